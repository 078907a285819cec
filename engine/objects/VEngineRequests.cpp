// The engine object's request methods: one request each, a fresh frame each,
// and only the documented answer field read back.
#include <algorithm>
#include <cstring>

#include "engine/objects/EngineRequests.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VMacString.h"

namespace er = engine_request;

// maxLength counts characters without the length byte, so field needs maxLength + 1 bytes: callers
// pass 255 for a 256 byte buffer.
void PutBlockText(uint8_t* field, const VString& text, int32_t maxLength) {
    text.ToPString(field, maxLength, kCharSetMac);
}

// The length byte is limited to what the field can hold, so a bad one cannot read past it: with
// fieldSize 81 and a length byte of 200, 80 characters are taken. The copy is needed because the
// corrected length cannot be written into the const field.
void GetBlockText(VString& out, const uint8_t* field, int32_t fieldSize) {
    uint8_t pascal[256];
    int32_t n = std::min<int32_t>(field[0], std::min<int32_t>(fieldSize - 1, 255));
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, field + 1, size_t(n));
    out.FromPStringInCharSet(pascal, kCharSetMac);
}

namespace {

// A text in a new handle of Mac characters, without terminator; 0 when it
// cannot be had.
Handle EngineTextHandle(const VString& text, int32_t charset) {
    // charset decides the bytes: OpenURL asks for kCharSetAnsi when its text is not a URL. The
    // caller disposes the handle.
    Handle h = text.ToNewHandle(charset, false);
    return mac::IsValidHandle(h) ? h : 0;
}

// The size a data handle travels with: -1 when it does not fit 16 bits.
int16_t EngineValueLength(Handle h) {
    // 32767 bytes travel as 32767 and 40000 bytes as -1. The handle itself goes along in
    // valueHandle, so the text is not shortened by this. No handle counts as 0.
    int32_t size = h ? mac::GetHandleSize(h) : 0;
    return size > 32767 ? int16_t(-1) : int16_t(size);
}

// A path the engine wrote into a buffer: refused (false) without a NUL
// inside the buffer.
bool EnginePathFromBuffer(VString& out, const uint8_t* buffer, int32_t size) {
    // The search must come first, because FromCString reads up to the NUL and would run past a
    // buffer that has none.
    const void* nul = std::memchr(buffer, 0, size_t(size));
    if (!nul) return false;
    out.FromCString(reinterpret_cast<const char*>(buffer), kCharSetMac);
    return true;
}

}  // namespace

// ---- tables, fields and records

int16_t VEngine::CountTables(bool isVirtual) {
    // param4 carries the marker that selects the real or the virtual structure, here and in the
    // other methods with isVirtual. The error field is not looked at; the count is param1 cut to
    // 16 bits.
    EngineFrame f;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kCountTables, f.block);
    return int16_t(f.block.param1);
}

int16_t VEngine::CountFields(int16_t table, bool isVirtual) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kCountFields, f.block);
    return int16_t(f.block.param1);
}

// An engine error empties out, so the caller does not go on with an earlier name.
void VEngine::GetTableName(VString& out, int16_t table, bool isVirtual) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kGetTableInfo, f.block);
    if (f.block.error != 0)
        out.SetEmpty(false);
    else
        GetBlockText(out, f.block.name, sizeof f.block.name);
}

// The request that gives the table's name also answers visibility, in param3. An error counts as
// not visible.
bool VEngine::IsTableVisible(int16_t table, bool isVirtual) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kGetTableInfo, f.block);
    return f.block.error == 0 && f.block.param3 != 0;
}

// Shared by the readers of a field's name, type, index state and flags, which pass their own frame
// and read the answer from it. param4 carries the marker in and the flag bits out, so the flags
// mean something only after error has been found to be 0.
void VEngine::FieldInfo(EngineFrame& f, int16_t table, int16_t field, bool isVirtual) {
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kGetFieldInfo, f.block);
}

void VEngine::GetFieldName(VString& out, int16_t table, int16_t field, bool isVirtual) {
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    if (f.block.error != 0)
        out.SetEmpty(false);
    else
        GetBlockText(out, f.block.name, sizeof f.block.name);
}

// A zero table or field is answered without asking the engine. -1 covers that case and an engine
// error alike.
int16_t VEngine::GetFieldType(int16_t table, int16_t field, bool isVirtual) {
    if (table == 0 || field == 0) return -1;
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    return f.block.error != 0 ? int16_t(-1) : int16_t(f.block.param1);
}

bool VEngine::IsFieldIndexed(int16_t table, int16_t field, bool isVirtual) {
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    return f.block.error == 0 && f.block.param3 != 0;
}

// Bit 8 means hidden, so the test is inverted: param4 of 0x0100 answers false and 0x0400 answers
// true. An error answers false.
bool VEngine::IsFieldVisible(int16_t table, int16_t field, bool isVirtual) {
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    return f.block.error == 0 && (f.block.param4 & (1 << 8)) == 0;
}

// Bits 10 and 11 are read in their plain sense, unlike bit 8 above: set means true. An error reads
// as a clear flag.
bool VEngine::IsFieldFlag10(int16_t table, int16_t field, bool isVirtual) {
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    return f.block.error == 0 && (f.block.param4 & (1 << 10)) != 0;
}

bool VEngine::IsFieldFlag11(int16_t table, int16_t field, bool isVirtual) {
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    return f.block.error == 0 && (f.block.param4 & (1 << 11)) != 0;
}

// The unnamed third parameter is ignored. Each output may be null, and those given are set to 0 on
// an error, so the caller need not initialise them.
void VEngine::GetFieldRelation(int16_t table, int16_t field, int32_t, int16_t* relatedTable, int16_t* relatedField,
                               int32_t* kind, bool isVirtual) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kGetFieldRelations, f.block);
    bool ok = f.block.error == 0;
    if (relatedTable) *relatedTable = ok ? int16_t(f.block.param1) : 0;
    if (relatedField) *relatedField = ok ? int16_t(f.block.param2) : 0;
    if (kind) *kind = ok ? f.block.param3 : 0;
}

namespace {

// The engine's error is dropped, so the methods built on this, such as CreateRecord and
// SaveRecord, cannot tell the caller of a failure.
void SendTableRequest(int16_t request, int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(request, f.block);
}

// The two flags say which related records the move also loads, as 0 or 1 in their own block
// fields. NextRecord and PreviousRecord differ just in the request number.
void SendRecordMove(int16_t request, int16_t table, bool manyToOne, bool oneToMany) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.manyToOne = manyToOne ? 1 : 0;
    f.block.oneToMany = oneToMany ? 1 : 0;
    SendEngineRequest(request, f.block);
}

}  // namespace

void VEngine::CreateRecord(int16_t table) { SendTableRequest(er::kCreateRecord, table); }
void VEngine::SaveRecord(int16_t table) { SendTableRequest(er::kSaveRecord, table); }

void VEngine::NextRecord(int16_t table, bool manyToOne, bool oneToMany) {
    SendRecordMove(er::kNextRecord, table, manyToOne, oneToMany);
}

void VEngine::PreviousRecord(int16_t table, bool manyToOne, bool oneToMany) {
    SendRecordMove(er::kPreviousRecord, table, manyToOne, oneToMany);
}

// Positions count from 1 for callers and from 0 in the engine: position 5 is sent as recordNumber
// 4. GetSelectedRecordNumber adds the 1 back, so the two must change together.
int16_t VEngine::GotoSelectedRecord(int16_t table, int32_t position, bool manyToOne, bool oneToMany) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.recordNumber = position - 1;
    f.block.manyToOne = manyToOne ? 1 : 0;
    f.block.oneToMany = oneToMany ? 1 : 0;
    SendEngineRequest(er::kGotoSelectedRecord, f.block);
    return f.block.error;
}

int32_t VEngine::RecordsInSelection(int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(er::kRecordsInSelection, f.block);
    return f.block.param1;
}

// The number is passed on as the engine gives it, without the shift by one that positions in the
// selection get.
int32_t VEngine::GetRecordNumber(int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(er::kRecordNumber, f.block);
    return f.block.recordNumber;
}

// An engine answer of 4 becomes position 5. An error answers 0, which is no valid position because
// they start at 1.
int32_t VEngine::GetSelectedRecordNumber(int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(er::kSelectedRecordNumber, f.block);
    return f.block.error == 0 ? f.block.param1 + 1 : 0;
}

int32_t VEngine::CountSubRecords(int16_t table, int16_t field) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    SendEngineRequest(er::kCountSubRecords, f.block);
    return f.block.param1;
}

void VEngine::RelateOne(int16_t table) { SendTableRequest(er::kRelateOne, table); }
void VEngine::RelateMany(int16_t table) { SendTableRequest(er::kRelateMany, table); }

// The answer comes back in manyToOne, a field the record moves use as an input.
bool VEngine::RelateOneSelection(int16_t table, int16_t field) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    SendEngineRequest(er::kRelateOneSelection, f.block);
    return f.block.manyToOne != 0;
}

void VEngine::RelateManySelection(int16_t table, int16_t field) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    SendEngineRequest(er::kRelateManySelection, f.block);
}

// A count of 0 past the block: the engine shows its own dialog.
void VEngine::OrderByDialog(int16_t table) { SendTableRequest(er::kOrderBy, table); }
void VEngine::QueryDialog(int16_t table) { SendTableRequest(er::kQuery, table); }

// Here tableNumber is the answer and nothing is sent.
int16_t VEngine::GetProcessTable() {
    EngineFrame f;
    SendEngineRequest(er::kGetProcessTable, f.block);
    return f.block.tableNumber;
}

// Copy and cut share one request and differ in this byte, 1 for copy and 0 for cut. Use and clear
// send table 0 and are told apart by request number. Since all four pass here, a name is limited
// to 80 characters the same way when it is stored and when it is looked up.
void VEngine::SendNamedSelection(int16_t request, int16_t table, const VString& name, uint8_t copy) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.manyToOne = copy;
    PutBlockText(f.block.name, name, 80);
    SendEngineRequest(request, f.block);
}

void VEngine::CopyNamedSelection(int16_t table, const VString& name) {
    SendNamedSelection(er::kCopyNamedSelection, table, name, 1);
}
void VEngine::CutNamedSelection(int16_t table, const VString& name) {
    SendNamedSelection(er::kCopyNamedSelection, table, name, 0);
}
void VEngine::UseNamedSelection(const VString& name) { SendNamedSelection(er::kUseNamedSelection, 0, name, 0); }
void VEngine::ClearNamedSelection(const VString& name) { SendNamedSelection(er::kClearNamedSelection, 0, name, 0); }

// Sends table, field and handle and gets one long back. EngineCall345 goes the other way with the
// same block fields: the long in, the three values out.
int32_t VEngine::EngineCall344(int16_t table, int16_t field, uint32_t handle, bool isVirtual) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.handle = handle;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kEngineCall344, f.block);
    return f.block.longValue;
}

// The outputs are optional, and error is not read, so they receive what the block holds after the
// request.
void VEngine::EngineCall345(int32_t value, int16_t* table, int16_t* field, uint32_t* handle, bool isVirtual) {
    EngineFrame f;
    f.block.longValue = value;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(er::kEngineCall345, f.block);
    if (table) *table = f.block.tableNumber;
    if (field) *field = f.block.fieldNumber;
    if (handle) *handle = f.block.handle;
}

// ---- processes and windows

namespace {

// For requests that need no input and answer in param1. The error field is ignored, so callers
// cannot tell a failed request from its param1.
int32_t SendForParam1(int16_t request) {
    EngineFrame f;
    SendEngineRequest(request, f.block);
    return f.block.param1;
}

void SendNothing(int16_t request) {
    EngineFrame f;
    SendEngineRequest(request, f.block);
}

void SendWithParam1(int16_t request, int32_t param1) {
    EngineFrame f;
    f.block.param1 = param1;
    SendEngineRequest(request, f.block);
}

// handle is a plain 32-bit field: InstallSpeller and EngineCall181 send values through here that
// are not windows.
void SendWithWindow(int16_t request, uint32_t window) {
    EngineFrame f;
    f.block.handle = window;
    SendEngineRequest(request, f.block);
}

}  // namespace

int32_t VEngine::GetCurrentProcessNumber() { return SendForParam1(er::kGetCurrentProcessNumber); }

// A which of 1 is sent as 1; other values are sent as 0.
int32_t VEngine::GetFrontWindowProcess(int32_t which) {
    EngineFrame f;
    f.block.param2 = which == 1 ? 1 : 0;
    SendEngineRequest(er::kGetWindowProcess, f.block);
    return f.block.param1;
}

void VEngine::KillCurrentProcess() { SendNothing(er::kKillProcess); }
void VEngine::FreezeProcess(int32_t process) { SendWithParam1(er::kFreezeProcess, process); }

void VEngine::UnfreezeProcess(int32_t process) {
    // Process 0 stands for the current process here, in BringProcessToFront and in
    // PutProcessToSleep, at the cost of one more request. FreezeProcess has no such rule and sends
    // 0 as it is.
    SendWithParam1(er::kUnfreezeProcess, process ? process : GetCurrentProcessNumber());
}

void VEngine::BringProcessToFront(int32_t process) {
    SendWithParam1(er::kBringProcessToFront, process ? process : GetCurrentProcessNumber());
}

// ticks travels in param2, because param1 names the process as in the other process requests.
void VEngine::PutProcessToSleep(int32_t ticks, int32_t process) {
    EngineFrame f;
    f.block.param1 = process ? process : GetCurrentProcessNumber();
    f.block.param2 = ticks;
    SendEngineRequest(er::kPutProcessToSleep, f.block);
}

// A count below 1 sends one kYieldAbsolute and returns; a count of 3 sends kYield three times.
void VEngine::Yield(int32_t count) {
    if (count < 1) {
        SendNothing(er::kYieldAbsolute);
        return;
    }
    for (int32_t i = 0; i < count; ++i) SendNothing(er::kYield);
}

// The size asked about goes in through param1 and the answer comes back in param2, so
// SendForParam1 cannot serve here.
int32_t VEngine::CheckFreeStack(int32_t bytes) {
    EngineFrame f;
    f.block.param1 = bytes;
    SendEngineRequest(er::kCheckFreeStack, f.block);
    return f.block.param2;
}

void VEngine::SetWindowProcess(uint32_t window, int32_t process) {
    EngineFrame f;
    f.block.handle = window;
    f.block.param1 = process;
    SendEngineRequest(er::kSetWindowProcess, f.block);
}

void VEngine::SetWindowFocusable(uint32_t window, bool focusable) {
    EngineFrame f;
    f.block.handle = window;
    f.block.manyToOne = focusable ? 1 : 0;
    SendEngineRequest(er::kSetWindowFocusable, f.block);
}

void VEngine::SetWindowFocused(uint32_t window) { SendWithWindow(er::kSetWindowFocused, window); }

bool VEngine::IsWindowFocused(uint32_t window) {
    EngineFrame f;
    f.block.handle = window;
    SendEngineRequest(er::kIsWindowFocused, f.block);
    return f.block.error == 0 && f.block.manyToOne != 0;
}

void VEngine::NewWindowOp(int32_t code) { SendWithParam1(er::kNewWindowOp, code); }
int32_t VEngine::GetCurrentPage() { return SendForParam1(er::kGetCurrentPage); }
int32_t VEngine::GetPlatformInterface() { return SendForParam1(er::kGetPlatformInterface); }
int32_t VEngine::GetQ7HInstance() { return SendForParam1(er::kGetQ7HInstance); }
int16_t VEngine::GetFrontmostProcessNumber() { return int16_t(SendForParam1(er::kGetFrontmostProcessNumber)); }

// ParseVariableName works on a Pascal string, so the name is converted first. It writes the name
// into the block and answers the scope. Scopes other than process and interprocess, a local
// variable's for one, end here without a request. param1 is 1 for an interprocess name.
void VEngine::GotoArea(const VString& name, int16_t scope) {
    EngineFrame f;
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    int16_t parsed = ParseVariableName(f.block.name, pascal, scope);
    if (parsed != kScopeProcess && parsed != kScopeInterprocess) return;
    f.block.param1 = parsed == kScopeInterprocess ? 1 : 0;
    SendEngineRequest(er::kGotoArea, f.block);
}

// The engine is given the address of the record through an id, so it gets a copy and the caller's
// const event cannot be changed. The copy and its id must both last until the request returns.
void VEngine::PostMacEvent(const mac::EventRecord& event, int16_t process) {
    mac::EventRecord copy = event;
    ScopedPointerId<mac::EventRecord> id(&copy);
    EngineFrame f;
    f.block.handle = id.Id();
    f.block.param1 = process;
    SendEngineRequest(er::kPostMacEvent, f.block);
}

// The engine writes the event straight into the caller's record through the id. Only the low 16
// bits of param4 are the answer: 0x00010000 would count as no event. A null event returns at once,
// without the sleep.
bool VEngine::WaitNextEvent(int32_t mask, mac::EventRecord* event, int32_t sleep) {
    if (!event) return false;
    ScopedPointerId<mac::EventRecord> id(event);
    EngineFrame f;
    f.block.param1 = mask;
    f.block.param2 = sleep;
    f.block.handle = id.Id();
    SendEngineRequest(er::kWaitNextEvent, f.block);
    return int16_t(f.block.param4) != 0;
}

// Works like WaitNextEvent but has no sleep time, and its answer is in manyToOne instead of
// param4.
bool VEngine::GetNextProcessEvent(int32_t mask, mac::EventRecord* event) {
    if (!event) return false;
    ScopedPointerId<mac::EventRecord> id(event);
    EngineFrame f;
    f.block.param1 = mask;
    f.block.handle = id.Id();
    SendEngineRequest(er::kGetNextProcessEvent, f.block);
    return f.block.manyToOne != 0;
}

void VEngine::EngineCall560(uint32_t a, int32_t b) {
    EngineFrame f;
    f.block.handle = a;
    f.block.param1 = b;
    SendEngineRequest(er::kEngineCall560, f.block);
}

uint32_t VEngine::GetPendingProcessEvent() {
    EngineFrame f;
    SendEngineRequest(er::kGetPendingProcessEvent, f.block);
    return f.block.handle;
}

void VEngine::BeginEventPatches() { SendNothing(er::kBeginEventPatches); }
void VEngine::EndEventPatches() { SendNothing(er::kEndEventPatches); }
void VEngine::RestoreTrapPatches() { SendNothing(er::kRestoreTrapPatches); }
void VEngine::InstallTrapPatches() { SendNothing(er::kInstallTrapPatches); }

// ---- variables, formulas and texts

bool VEngine::GetVariable(lang::LangValue& value, const VString& name, int16_t scope) {
    // The scope found in the name selects the request, since process and interprocess variables
    // have one each. The engine fills value through the id. With another scope the method answers
    // false and leaves value untouched.
    EngineFrame f;
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    int16_t parsed = ParseVariableName(f.block.name, pascal, scope);
    if (parsed != kScopeProcess && parsed != kScopeInterprocess) return false;
    ScopedPointerId<lang::LangValue> id(&value);
    f.block.handle = id.Id();
    SendEngineRequest(parsed == kScopeProcess ? er::kGetVariableValue : er::kGetInterprocessVariable, f.block);
    return f.block.error == 0;
}

// The engine edits the text inside the handle. If param1 is 0 afterwards, formula stays as it was
// and the answer is 0. Otherwise the edited text is copied to formula and tokenized from the same
// handle, which is therefore disposed last. The tokens returned belong to the caller.
Handle VEngine::FormulaEditor(int16_t table, VString& formula) {
    Handle text = EngineTextHandle(formula, kCharSetMac);
    if (!text) return 0;
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.handle = text;
    SendEngineRequest(er::kFormulaEditor, f.block);
    Handle tokens = 0;
    if (f.block.param1 != 0) {
        formula.FromHandle(text, kCharSetMac);
        EngineFrame t;
        t.block.tableNumber = table;
        t.block.handle = text;
        SendEngineRequest(er::kTokenize, t.block);
        tokens = Handle(t.block.param1);
    }
    mac::DisposeHandle(text);
    return tokens;
}

// param1 names the kind of value: 11 goes with longValue here and in FormatTime, 1 with realValue
// in FormatReal. The text is limited to 80 characters, and no error is reported to the caller.
int32_t VEngine::TextToTime(const VString& text) {
    EngineFrame f;
    f.block.param1 = 11;
    PutBlockText(f.block.stringValue, text, 80);
    SendEngineRequest(er::kEvalFormula, f.block);
    return f.block.longValue;
}

// stringValue carries the format in and the formatted text out, so the format must be in place
// before the request and is gone after it.
void VEngine::FormatReal(double value, const VString& format, VString& out) {
    EngineFrame f;
    f.block.param1 = 1;
    f.block.realValue = value;
    PutBlockText(f.block.stringValue, format, 80);
    SendEngineRequest(er::kFormatValue, f.block);
    GetBlockText(out, f.block.stringValue, sizeof f.block.stringValue);
}

// The format is a code in param2, so stringValue is used just for the answer.
void VEngine::FormatTime(int32_t seconds, int32_t formatCode, VString& out) {
    EngineFrame f;
    f.block.param1 = 11;
    f.block.param2 = formatCode;
    f.block.longValue = seconds;
    SendEngineRequest(er::kFormatValue, f.block);
    GetBlockText(out, f.block.stringValue, sizeof f.block.stringValue);
}

// A text a that holds the wildcard character is sent second, and the answer is negated to match
// the caller's order: if the engine answers 1 for the swapped pair, the method returns -1. Texts
// are passed by length and need no terminator.
int32_t VEngine::CompareTexts(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB) {
    bool swapped = a && lengthA > 0 && std::memchr(a, GetWildcardChar(), size_t(lengthA)) != nullptr;
    if (swapped) {
        std::swap(a, b);
        std::swap(lengthA, lengthB);
    }
    ScopedPointerId<uint8_t> first(const_cast<uint8_t*>(a));
    ScopedPointerId<uint8_t> second(const_cast<uint8_t*>(b));
    EngineFrame f;
    f.block.param1 = first.AsParam();
    f.block.param3 = lengthA;
    f.block.param2 = second.AsParam();
    f.block.param4 = lengthB;
    SendEngineRequest(er::kCompareStrings, f.block);
    // The engine's 0 and 1 are kept, and whatever else it answers becomes -1, so callers can rely
    // on three values.
    int32_t answer = f.block.param1 == 0 ? 0 : f.block.param1 == 1 ? 1 : -1;
    return swapped ? -answer : answer;
}

void VEngine::GetCenturyInfo(int32_t* a, int32_t* b) {
    EngineFrame f;
    SendEngineRequest(er::kGetCenturyInfo, f.block);
    if (a) *a = f.block.param1;
    if (b) *b = f.block.param2;
}

// name is input and output: on success it is replaced by the form the engine returns, which may
// differ from the one given. On an error it is left alone.
bool VEngine::CheckVariableName(VString& name, bool interprocess) {
    EngineFrame f;
    f.block.manyToOne = interprocess ? 1 : 0;
    PutBlockText(f.block.name, name, 255);
    SendEngineRequest(er::kCheckVariableName, f.block);
    if (f.block.error != 0) return false;
    GetBlockText(name, f.block.name, sizeof f.block.name);
    return true;
}

// 2 is the one answer that counts as true. Because -1 is sent in the same field, a request that
// leaves param1 alone reads as false.
bool VEngine::EngineCall535() {
    EngineFrame f;
    f.block.param1 = -1;
    SendEngineRequest(er::kEngineCall535, f.block);
    return f.block.param1 == 2;
}

void VEngine::EngineCall563(VString& out) {
    EngineFrame f;
    SendEngineRequest(er::kEngineCall563, f.block);
    GetBlockText(out, f.block.name, sizeof f.block.name);
}

void VEngine::EngineCall564(const VString& text) {
    EngineFrame f;
    // Written without PutBlockText, because that helper converts to the Mac character set and this
    // request is given kCharSetAnsi.
    text.ToPString(f.block.name, 255, kCharSetAnsi);
    SendEngineRequest(er::kEngineCall564, f.block);
}

void VEngine::EngineCall181(uint32_t x) { SendWithWindow(er::kEngineCall181, x); }

// ---- files, folders, logs and exclusive access

VFolder* VEngine::GetPreferencesFolder() {
    // The path does not fit the block's own fields, so the engine writes it into this buffer, told
    // of by its id in param3 and its size in param4. The new VFolder belongs to the caller.
    uint8_t buffer[260] = {};
    ScopedPointerId<uint8_t> id(buffer);
    EngineFrame f;
    f.block.param2 = int32_t(mac::FourCharCode("PATH"));
    f.block.param3 = id.AsParam();
    f.block.param4 = sizeof buffer;
    SendEngineRequest(er::kGetQ7PreferencesFolder, f.block);
    VStr<260> path;
    // The NUL must be found before strrchr runs, since that also reads up to it. The cut then
    // keeps the last slash: "/a/b/prefs" becomes "/a/b/". A path without a slash stays whole.
    if (f.block.error != 0 || std::memchr(buffer, 0, sizeof buffer) == nullptr) return nullptr;
    // The engine names the preferences file: its folder is wanted.
    if (char* slash = std::strrchr(reinterpret_cast<char*>(buffer), '/')) slash[1] = 0;
    if (!EnginePathFromBuffer(path, buffer, sizeof buffer)) return nullptr;
    return new VFolder(path);
}

void VEngine::GetApplicationFullPath(VString& out) {
    EngineFrame f;
    SendEngineRequest(er::kGetApplicationFullPath, f.block);
    GetBlockText(out, f.block.name, sizeof f.block.name);
}

void VEngine::GetStructureFullPath(VString& out) {
    EngineFrame f;
    SendEngineRequest(er::kGetStructureFullPath, f.block);
    GetBlockText(out, f.block.name, sizeof f.block.name);
}

void VEngine::GetStructureFolder(VString& out) { GetStructureFullPath(out); }

Handle VEngine::GetApplicationFolderPath(int32_t which, int32_t flag) {
    EngineFrame f;
    f.block.param1 = which;
    f.block.param2 = flag;
    SendEngineRequest(er::kGetApplicationFolderPath, f.block);
    return Handle(f.block.handle);
}

// Paths here are POSIX paths: the folder separator is '/'.
void VEngine::GetBaseFolderPath(VString& out) {
    // A client takes the application's path where other environments take the structure's. What
    // follows the last '/' is dropped and the slash is kept: "/Apps/Data/x.db" gives keep 11 and
    // "/Apps/Data/". Without a slash the result is empty.
    VStr<255> path;
    if (IsClient())
        GetApplicationFullPath(path);
    else
        GetStructureFullPath(path);
    uint8_t pascal[256];
    PutBlockText(pascal, path, 255);
    int32_t keep = 0;
    for (int32_t i = 1; i <= pascal[0]; ++i)
        if (pascal[i] == '/') keep = i;
    pascal[0] = uint8_t(keep);
    out.FromPStringInCharSet(pascal, kCharSetMac);
}

bool VEngine::PathHasFolderSeparator(const VString& text) {
    uint8_t pascal[256];
    PutBlockText(pascal, text, 255);
    // The search starts after the length byte, which would itself look like a '/' for a text of 47
    // characters. Text past the first 255 characters is not searched.
    return std::memchr(pascal + 1, '/', pascal[0]) != nullptr;
}

// The engine answers with the id of its own record, so the 36 bytes are copied out. When it gives
// none, out keeps the zeros set first.
void VEngine::GetLogInfo(uint8_t out[36]) {
    std::memset(out, 0, 36);
    EngineFrame f;
    SendEngineRequest(er::kGetLogInfo, f.block);
    if (const uint8_t* record = mac::PointerFromId<uint8_t>(f.block.handle)) std::memcpy(out, record, 36);
}

// Same request as GetLogInfo, but the answer read is the name in the block, so no record is
// needed.
void VEngine::GetLogFileName(VString& out) {
    EngineFrame f;
    SendEngineRequest(er::kGetLogInfo, f.block);
    GetBlockText(out, f.block.name, sizeof f.block.name);
}

VFile* VEngine::GetLogFile() {
    uint8_t buffer[512] = {};
    ScopedPointerId<uint8_t> id(buffer);
    EngineFrame f;
    // This tag in param2, with the buffer in param3 and param4, makes the log request write the
    // full path there as well.
    f.block.param2 = int32_t(mac::FourCharCode("MMMM"));
    f.block.param3 = id.AsParam();
    f.block.param4 = sizeof buffer;
    SendEngineRequest(er::kGetLogInfo, f.block);
    const uint8_t* word = mac::PointerFromId<uint8_t>(uint32_t(f.block.param1));
    // No record, or one whose first two bytes are zero, answers null before the buffer is looked
    // at. The VFile returned otherwise belongs to the caller.
    if (!word || (word[0] == 0 && word[1] == 0)) return nullptr;
    VStr<512> path;
    if (!EnginePathFromBuffer(path, buffer, sizeof buffer)) return nullptr;
    return new VFile(path);
}

namespace {

// Both log requests take the name in the block and -1 in param1. The error is not passed on, so
// NewLog and OpenLog give no sign of failure.
void SendLogName(int16_t request, const VString& name) {
    EngineFrame f;
    PutBlockText(f.block.name, name, 255);
    f.block.param1 = -1;
    SendEngineRequest(request, f.block);
}

}  // namespace

void VEngine::NewLog(const VString& name) { SendLogName(er::kNewLog, name); }
void VEngine::OpenLog(const VString& name) { SendLogName(er::kOpenLog, name); }

// Both public forms send the same request. valueForm matters when the data cannot be copied:
// GetLogFieldValueText then leaves out empty, while GetLogFieldText leaves it as it was. A
// negative size is taken as 0.
void VEngine::SendLogFieldValue(int32_t a, int16_t b, const void* data, int32_t size, VString& out, bool valueForm) {
    if (valueForm) out.SetEmpty(false);
    Handle copy = 0;
    if (mac::PtrToHand(data, &copy, std::max(size, 0)) != mac::noErr) return;
    EngineFrame f;
    f.block.param1 = a;
    f.block.param2 = b;
    f.block.handle = copy;
    SendEngineRequest(er::kGetLogFieldValue, f.block);
    GetBlockText(out, f.block.stringValue, sizeof f.block.stringValue);
    mac::DisposeHandle(copy);
}

void VEngine::GetLogFieldText(int32_t a, int16_t b, const void* data, int32_t size, VString& out) {
    SendLogFieldValue(a, b, data, size, out, false);
}

void VEngine::GetLogFieldValueText(int32_t a, int16_t b, const void* data, int32_t size, VString& out) {
    SendLogFieldValue(a, b, data, size, out, true);
}

// Compares bytes 4 to 23 of the 24 byte headers, so two entries that differ just in their first
// four bytes count as the same.
bool VEngine::SameLogEntryHeader(const uint8_t* a, const uint8_t* b) { return std::memcmp(a + 4, b + 4, 20) == 0; }

int16_t VEngine::PerformLogAction(const uint8_t header[24], const void* data, int32_t size, int32_t flag) {
    // The header is remembered before anything can fail, so it is the last one even when the copy
    // below fails and 100 is returned.
    SetLastLogHeader(header);
    uint8_t kind = header[8];
    Handle copy = 0;
    // The byte at offset 8 is the kind of entry. Kinds 1, 3 and 5 bring data along; for the others
    // data and size are ignored and the handle sent is 0.
    if (kind == 1 || kind == 3 || kind == 5) {
        if (mac::PtrToHand(data, &copy, std::max(size, 0)) != mac::noErr) return 100;
    }
    ScopedPointerId<uint8_t> id(const_cast<uint8_t*>(header));
    EngineFrame f;
    f.block.param1 = id.AsParam();
    f.block.param2 = flag;
    f.block.handle = copy;
    SendEngineRequest(er::kPerformLogAction, f.block);
    return f.block.error;
}

bool VEngine::IsBackupRunning() { return SendForParam1(er::kGetBackupStatus) != 0; }
void VEngine::LockDatabase() { SendNothing(er::kLockDatabase); }
void VEngine::UnlockDatabase() { SendNothing(er::kUnlockDatabase); }

// The tag tells the plain form from the final one. The End methods send the same two tags, so
// access begun with BeginExclusiveAccessFinal is to be ended with EndExclusiveAccessFinal, and
// likewise for the plain pair.
int16_t VEngine::SendExclusiveAccess(int32_t tag, bool a, bool b, bool c) {
    EngineFrame f;
    f.block.param1 = tag;
    f.block.param2 = a ? 1 : 0;
    f.block.param3 = b ? 1 : 0;
    f.block.param4 = c ? 1 : 0;
    SendEngineRequest(er::kBeginExclusiveAccess, f.block);
    return f.block.error;
}

int16_t VEngine::BeginExclusiveAccess(bool a, bool b, bool c) {
    return SendExclusiveAccess(kExclusiveAccessTag, a, b, c);
}
int16_t VEngine::BeginExclusiveAccessFinal(bool a, bool b, bool c) {
    return SendExclusiveAccess(kExclusiveAccessFinalTag, a, b, c);
}
void VEngine::EndExclusiveAccess() { SendWithParam1(er::kEndExclusiveAccess, kExclusiveAccessTag); }
void VEngine::EndExclusiveAccessFinal() { SendWithParam1(er::kEndExclusiveAccess, kExclusiveAccessFinalTag); }

int32_t VEngine::GetPrinterResourceFile() {
    EngineFrame f;
    SendEngineRequest(er::kGetPrinterResourceFile, f.block);
    return f.block.param4;
}

// Both requests answer a process number as the owner. Say this process is 7. When waiting, owner 7
// gives false with alreadyOwned true, and another owner gives true. When trying, owner 0 gives
// true, owner 7 gives false with alreadyOwned true, and owner 3 gives false with alreadyOwned
// false.
bool VEngine::OpenPrinterSession(bool wait, bool* alreadyOwned) {
    int32_t owner = SendForParam1(wait ? er::kOpenPrinterSession : er::kTryToOpenPrinterSession);
    int32_t me = GetCurrentProcessNumber();
    bool mine = owner == me;
    if (wait) {
        if (alreadyOwned) *alreadyOwned = mine;
        return !mine;
    }
    if (owner == 0) {
        if (alreadyOwned) *alreadyOwned = false;
        return true;
    }
    if (alreadyOwned) *alreadyOwned = mine;
    return false;
}

void VEngine::ClosePrinterSession() { SendNothing(er::kClosePrinterSession); }

bool VEngine::DocumentExistOnServer(const VString& name) {
    EngineFrame f;
    PutBlockText(f.block.name, name, 255);
    SendEngineRequest(er::kDocumentExistOnServer, f.block);
    // An error answers false, so a failed request looks the same as a missing document.
    return f.block.error == 0 && f.block.param1 != 0;
}

bool VEngine::ReceiveDocumentFromServer(Handle memoryBlock, const VString& name, uint32_t fileType, uint32_t creator) {
    EngineFrame f;
    f.block.param3 = int32_t(fileType);
    f.block.param4 = int32_t(creator);
    PutBlockText(f.block.name, name, 255);
    SendEngineRequest(er::kReceiveDocumentFromServer, f.block);
    if (f.block.error != 0) {
        // Second try, with the file type as an extension: "Notes" of type 'TEXT' is asked for as
        // "Notes.TEXT". A fresh frame is used so that nothing left by the failed request goes
        // along.
        EngineFrame again;
        again.block.param3 = int32_t(fileType);
        again.block.param4 = int32_t(creator);
        uint8_t pascal[256];
        PutBlockText(pascal, name, 255);
        uint8_t suffix[6] = {
            5, '.', uint8_t(fileType >> 24), uint8_t(fileType >> 16), uint8_t(fileType >> 8), uint8_t(fileType)};
        // At most 250 characters of the name are kept, so that with the dot and four letters the
        // length still fits its one byte. suffix starts with its own length byte, which the copy
        // below skips.
        int32_t n = std::min<int32_t>(pascal[0], 255 - 5);
        std::memcpy(again.block.name, pascal, size_t(n) + 1);
        std::memcpy(again.block.name + 1 + n, suffix + 1, 5);
        again.block.name[0] = uint8_t(n + 5);
        SendEngineRequest(er::kReceiveDocumentFromServer, again.block);
        if (again.block.error != 0) return false;
        // From here on the code reads f, whichever of the two tries succeeded.
        f = again;
    }
    Handle received = Handle(f.block.valueHandle);
    if (!received || !mac::IsValidHandle(received) || !memoryBlock) return false;
    int32_t size = mac::GetHandleSize(received);
    // SetHandleSize reports through MemError, which must be read before another Memory Manager
    // call replaces it. The bytes are copied just when the resize worked, but the engine's handle
    // is disposed either way.
    mac::SetHandleSize(memoryBlock, size);
    bool ok = mac::MemError() == mac::noErr;
    if (ok) std::memcpy(mac::HandleData(memoryBlock), mac::HandleData(received), size_t(size));
    mac::DisposeHandle(received);
    return ok;
}

// The size takes param1, so type and creator move to param2 and param3, one place lower than in
// ReceiveDocumentFromServer. memoryBlock stays the caller's.
bool VEngine::SendDocumentToServer(Handle memoryBlock, const VString& name, uint32_t fileType, uint32_t creator) {
    EngineFrame f;
    f.block.handle = memoryBlock;
    f.block.param1 = memoryBlock ? mac::GetHandleSize(memoryBlock) : 0;
    f.block.param2 = int32_t(fileType);
    f.block.param3 = int32_t(creator);
    PutBlockText(f.block.name, name, 255);
    SendEngineRequest(er::kSendDocumentToServer, f.block);
    return f.block.error == 0;
}

// ---- user interface, pictures and drag and drop

void VEngine::EngineAlert(const VString& text) {
    // The text goes as a Pascal string outside the block, by its id in param1, so the buffer must
    // last until the request returns. It is limited to 255 characters.
    uint8_t pascal[256];
    PutBlockText(pascal, text, 255);
    ScopedPointerId<uint8_t> id(pascal);
    EngineFrame f;
    f.block.param1 = id.AsParam();
    SendEngineRequest(er::kAlert, f.block);
}

bool VEngine::EngineConfirm(const VString& text) {
    uint8_t pascal[256];
    PutBlockText(pascal, text, 255);
    ScopedPointerId<uint8_t> id(pascal);
    EngineFrame f;
    f.block.param1 = id.AsParam();
    SendEngineRequest(er::kConfirm, f.block);
    // An answer of 1 in param2 is a yes; everything else, a failed request that leaves another
    // value included, is a no.
    return f.block.param2 == 1;
}

// An empty string shows no alert, so a resource string that yields no text is passed over
// silently.
void VEngine::AlertResourceString(VResourceFile& file, int16_t listId, int16_t index) {
    VStr<255> text;
    file.GetIndString(text, listId, index);
    if (!text.IsEmpty()) EngineAlert(text);
}

bool VEngine::ConfirmResourceString(VResourceFile& file, int16_t listId, int16_t index) {
    VStr<255> text;
    file.GetIndString(text, listId, index);
    // Without a text the user is not asked and the answer is false, the same as a refusal.
    return !text.IsEmpty() && EngineConfirm(text);
}

void VEngine::CreateTip(const VString& text, const EngineRect& frame, const EnginePoint& origin,
                        const EnginePoint* where) {
    // The engine gets the address of a copy, since frame is const. The copy is not shifted by
    // origin; that offset is applied to the point alone.
    EngineRect r = frame;
    ScopedPointerId<uint8_t> id(reinterpret_cast<uint8_t*>(&r));
    EngineFrame f;
    f.block.param1 = id.AsParam();
    // where is relative to origin: (10, 20) with origin (100, 50) is sent as (110, 70). The tag in
    // param2 announces the point, so without where neither is sent.
    if (where) {
        f.block.param2 = int32_t(mac::FourCharCode("WHER"));
        f.block.param3 = where->x + origin.x;
        f.block.param4 = where->y + origin.y;
    }
    PutBlockText(f.block.name, text, 255);
    f.block.longValue = int32_t(mac::FourCharCode("TIPS"));
    SendEngineRequest(er::kCreateTip, f.block);
}

// The two texts have different limits, 255 characters in name and 80 in stringValue, so a long
// second text is cut sooner.
void VEngine::UpdateEditMenu(int32_t code, const VString& text1, const VString& text2) {
    EngineFrame f;
    f.block.param1 = code;
    PutBlockText(f.block.name, text1, 255);
    PutBlockText(f.block.stringValue, text2, 80);
    SendEngineRequest(er::kUpdateEditMenu, f.block);
}

// isURL decides three things: the character set, the tag in param1 and whether flag is sent. For
// other texts flag is ignored. The text handle is ours and is disposed after the request.
void VEngine::OpenURL(const VString& text, bool isURL, int32_t flag) {
    Handle h = EngineTextHandle(text, isURL ? kCharSetMac : kCharSetAnsi);
    EngineFrame f;
    f.block.handle = h;
    if (isURL) {
        f.block.param1 = int32_t(mac::FourCharCode("URL "));
        f.block.param2 = flag ? 1 : 0;
    }
    SendEngineRequest(er::kOpenURL, f.block);
    if (h) mac::DisposeHandle(h);
}

int32_t VEngine::PictureEditor(uint32_t handle, int32_t b, const VString& name) {
    EngineFrame f;
    f.block.handle = handle;
    f.block.param4 = b;
    PutBlockText(f.block.name, name, 255);
    SendEngineRequest(er::kPictureEditor, f.block);
    return f.block.param1;
}

// A table number from 1 to the table count offers that table's fields. With 12 tables, a value of
// 0 or 13, or a null table, opens the popup of tables and fields, with 0 sent. Both outputs are
// overwritten with the block's numbers afterwards.
void VEngine::FieldPopup(const EnginePoint& point, int16_t* table, int16_t* field, bool isVirtual) {
    int16_t t = table ? *table : 0;
    bool known = t >= 1 && t <= CountTables(isVirtual);
    EngineFrame f;
    f.block.tableNumber = known ? t : 0;
    f.block.param1 = point.x;
    f.block.param2 = point.y;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(known ? er::kFieldPopup : er::kTableAndFieldPopup, f.block);
    if (table) *table = f.block.tableNumber;
    if (field) *field = f.block.fieldNumber;
}

int16_t VEngine::MeasureText(const VString& text, int16_t* width, int16_t* height, int32_t maxWidth) {
    // The outputs are zeroed first, so an empty text or one without a handle measures 0 by 0 with
    // no request sent.
    if (width) *width = 0;
    if (height) *height = 0;
    Handle h = text.IsEmpty() ? 0 : EngineTextHandle(text, kCharSetMac);
    if (!h) return 0;
    EngineFrame f;
    f.block.valueLength = EngineValueLength(h);
    f.block.valueHandle = h;
    f.block.param1 = maxWidth;
    SendEngineRequest(er::kMeasureText, f.block);
    mac::DisposeHandle(h);
    // This request answers in fields named for other uses: the width in tableNumber, the height in
    // fieldNumber and the method's result in recordNumber.
    if (width) *width = f.block.tableNumber;
    if (height) *height = f.block.fieldNumber;
    return int16_t(f.block.recordNumber);
}

void VEngine::DrawTextInRect(const VString& text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int16_t mode) {
    // An empty text draws nothing and sends no request. Otherwise it travels as in MeasureText, by
    // length and handle, with the rectangle in the four params and the mode in shortValue.
    Handle h = text.IsEmpty() ? 0 : EngineTextHandle(text, kCharSetMac);
    if (!h) return;
    EngineFrame f;
    f.block.valueLength = EngineValueLength(h);
    f.block.valueHandle = h;
    f.block.param1 = left;
    f.block.param2 = top;
    f.block.param3 = right;
    f.block.param4 = bottom;
    f.block.shortValue = mode;
    SendEngineRequest(er::kDrawTextInRect, f.block);
    mac::DisposeHandle(h);
}

namespace {

// The result is a handle in param1, separate from the picture passed in, which is not disposed
// here. kind must have four characters, hence the space that ends "EMF " and "WMF ".
Handle SendConvertPicture(Handle picture, const char* kind) {
    EngineFrame f;
    f.block.handle = picture;
    f.block.param2 = int32_t(mac::FourCharCode(kind));
    SendEngineRequest(er::kConvertPicture, f.block);
    return Handle(f.block.param1);
}

}  // namespace

Handle VEngine::ConvertPictureToEMF(Handle picture) { return SendConvertPicture(picture, "EMF "); }
Handle VEngine::ConvertPictureToWMF(Handle picture) { return SendConvertPicture(picture, "WMF "); }

bool VEngine::SendDragAndDrop(uint32_t kind, int32_t param1, const EnginePoint& point, int32_t value, int32_t longValue,
                              uint8_t out[186]) {
    // kind goes into handle and tells the engine how to read param1: the id of a rectangle for
    // "MREC", a region for "HRGN".
    EngineFrame f;
    f.block.handle = kind;
    f.block.param1 = param1;
    f.block.param2 = value;
    f.block.param3 = point.x;
    f.block.param4 = point.y;
    f.block.longValue = longValue;
    SendEngineRequest(er::kDragAndDrop, f.block);
    // param1 now holds the answer in place of the shape that was sent: 0, or the id of the
    // engine's record of 186 bytes. The record is copied to out if one was given; without it the
    // answer is still true.
    if (f.block.param1 == 0) return false;
    const uint8_t* result = mac::PointerFromId<uint8_t>(uint32_t(f.block.param1));
    if (!result) return false;
    if (out) std::memcpy(out, result, 186);
    return true;
}

bool VEngine::DragAndDrop(const EnginePoint& point, const EngineRect& frame, int32_t value, int32_t longValue,
                          uint8_t out[186]) {
    // The rectangle is passed by id and has to be a copy that is not const; it and the id last
    // until SendDragAndDrop returns.
    EngineRect r = frame;
    ScopedPointerId<uint8_t> id(reinterpret_cast<uint8_t*>(&r));
    return SendDragAndDrop(mac::FourCharCode("MREC"), id.AsParam(), point, value, longValue, out);
}

bool VEngine::DragAndDropRegion(const EnginePoint& point, uint32_t region, int32_t value, int32_t longValue,
                                uint8_t out[186]) {
    return SendDragAndDrop(mac::FourCharCode("HRGN"), int32_t(region), point, value, longValue, out);
}

void VEngine::DragDropCall524(int32_t a, uint32_t b) {
    EngineFrame f;
    f.block.param1 = a;
    f.block.handle = b;
    SendEngineRequest(er::kDragDropCall524, f.block);
}

uint32_t VEngine::DragDropCall525(int32_t a) {
    EngineFrame f;
    f.block.param1 = a;
    SendEngineRequest(er::kDragDropCall525, f.block);
    return f.block.handle;
}

// The same field carries the value in and the answer out.
uint32_t VEngine::DragDropCall536(uint32_t a) {
    EngineFrame f;
    f.block.handle = a;
    SendEngineRequest(er::kDragDropCall536, f.block);
    return f.block.handle;
}

// ---- spelling, keyboard, users and compression

void VEngine::InstallSpeller(uint32_t procedure) { SendWithWindow(er::kInstallSpeller, procedure); }

uint32_t VEngine::GetSpellerProc() {
    EngineFrame f;
    SendEngineRequest(er::kGetSpellerProc, f.block);
    return f.block.handle;
}

// c is read and written: its value is sent in param3 and replaced by the answer, with 0 sent when
// it is null. The tag sent in param1 is likewise replaced by the answer for a. The outputs are
// optional.
void VEngine::GetSpellerSettings(int32_t* c, uint32_t* handle, int32_t* a, int16_t* b) {
    EngineFrame f;
    f.block.param1 = int32_t(mac::FourCharCode("USID"));
    f.block.param3 = c ? *c : 0;
    SendEngineRequest(er::kGetSpellerSettings, f.block);
    if (handle) *handle = f.block.handle;
    if (a) *a = f.block.param1;
    if (b) *b = int16_t(f.block.param2);
    if (c) *c = f.block.param3;
}

Handle VEngine::GetKeyboardLayouts() {
    EngineFrame f;
    SendEngineRequest(er::kGetKeyboardLayouts, f.block);
    return Handle(f.block.handle);
}

int16_t VEngine::LoadKeyboardMapping(Handle mapping) {
    EngineFrame f;
    f.block.handle = mapping;
    SendEngineRequest(er::kLoadKeyboardMapping, f.block);
    return f.block.error;
}

// The handle is stored whatever the error, so the caller should look at the returned error before
// using it.
int16_t VEngine::EngineCall598(Handle* out) {
    EngineFrame f;
    SendEngineRequest(er::kEngineCall598, f.block);
    if (out) *out = Handle(f.block.handle);
    return f.block.error;
}

int16_t VEngine::EngineCall599(Handle mapping) {
    EngineFrame f;
    f.block.handle = mapping;
    SendEngineRequest(er::kEngineCall599, f.block);
    return f.block.error;
}

void VEngine::EngineCall607(uint8_t out[16]) {
    // The engine writes straight into out through the id; clearing it first gives the 16 bytes a
    // known value even if the request writes nothing.
    std::memset(out, 0, 16);
    ScopedPointerId<uint8_t> id(out);
    EngineFrame f;
    f.block.handle = id.Id();
    SendEngineRequest(er::kEngineCall607, f.block);
}

int16_t VEngine::GetCurrentUserID() { return int16_t(SendForParam1(er::kGetCurrentUserID)); }

// manyToOne set to 1 asks for compression; ExpandBlock sends the same request without setting it.
// No destination size is sent, so the caller must provide enough room. The method code goes in
// handle and the answer is longValue.
int32_t VEngine::CompressBlock(uint32_t method, const void* source, int32_t sourceSize, void* destination) {
    ScopedPointerId<uint8_t> from(static_cast<uint8_t*>(const_cast<void*>(source)));
    ScopedPointerId<uint8_t> to(static_cast<uint8_t*>(destination));
    EngineFrame f;
    f.block.manyToOne = 1;
    f.block.handle = method;
    f.block.param1 = from.AsParam();
    f.block.param2 = sourceSize;
    f.block.param3 = to.AsParam();
    SendEngineRequest(er::kCompressBlock, f.block);
    return f.block.longValue;
}

// The destination comes before the source here, the other way round from CompressBlock, but the
// block keeps its order: source in param1 and param2, destination in param3. The room at the
// destination is sent too, in param4.
int32_t VEngine::ExpandBlock(uint32_t method, void* destination, int32_t destinationSize, const void* source,
                             int32_t sourceSize) {
    ScopedPointerId<uint8_t> from(static_cast<uint8_t*>(const_cast<void*>(source)));
    ScopedPointerId<uint8_t> to(static_cast<uint8_t*>(destination));
    EngineFrame f;
    f.block.handle = method;
    f.block.param1 = from.AsParam();
    f.block.param2 = sourceSize;
    f.block.param3 = to.AsParam();
    f.block.param4 = destinationSize;
    SendEngineRequest(er::kCompressBlock, f.block);
    return f.block.longValue;
}
