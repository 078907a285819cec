// RunCode, the method calls with their frames and parameter arrays, the
// stack guards, and the token reading every part of the interpreter uses.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/ErrorMethod.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/fiber/Fiber.h"

namespace lang {

namespace {

InterpreterHooks gHooks;
DebuggerHooks gDebugger;

inline constexpr int16_t kErrMethodNotFound = 44;
inline constexpr int32_t kParameterRoom = 3;  // a block shrunk below a quarter is given back
inline constexpr int32_t kMaxParameterRoom = 64;  // more than a call ever names


taskuser* RunningProcess() { return CurrentProcessRecord(); }

// Real constants are stored as 80-bit reals and read as doubles, and a loop
// reads the same few again and again: each conversion is kept, found by the
// token's place and checked against its stored bytes (so a stale entry only
// costs a conversion), and the token is handed out in a rotating slot as the
// block's own reader does, valid while the next reals are read.
struct RealConstants {
    static constexpr int32_t kStoredSize = 10;
    static constexpr uintptr_t kWays = 64;
    struct Converted {
        const uint8_t* token = nullptr;
        uint8_t stored[kStoredSize] = {};
        double value = 0;
    };
    Converted converted[kWays];
    CodeToken slots[kRealSlotCount];
    int32_t current = 0;
};
RealConstants gReals;

constexpr CodeToken kEndOfCode = [] {
    CodeToken t;
    t.bytes[kTokOffKind] = tkEnd;
    return t;
}();

const uint8_t* RealConstantToken(const uint8_t* token) {
    // The address mixed: the lines' blocks share their low bits, and the
    // constants of a loop's lines would take each other's ways.
    const uintptr_t way = uintptr_t((uint64_t(uintptr_t(token)) * 0x9E3779B97F4A7C15ull) >> 58);
    static_assert(RealConstants::kWays == 64, "six bits of the mixed address");
    RealConstants::Converted& c = gReals.converted[way];
    if (c.token != token || std::memcmp(c.stored, token + kTokOffValue, RealConstants::kStoredSize) != 0) {
        c.token = token;
        std::memcpy(c.stored, token + kTokOffValue, RealConstants::kStoredSize);
        c.value = ConvertTokenReal(token)->Real();
    }
    gReals.current = (gReals.current + 1) % kRealSlotCount;
    CodeToken& slot = gReals.slots[gReals.current];
    std::memcpy(slot.bytes, token, kTokOffValue);
    slot.SetReal(c.value);
    return slot.bytes;
}

// Every token is peeked several times: its size is answered from a table
// of the kinds (the size the general measure gives them), names and the
// kinds of a counted size apart.
inline constexpr int8_t kNameSize = -1;
inline constexpr int8_t kCountedSize = -2;
constexpr auto kTokenSizes = [] {
    std::array<int8_t, kLastTokenKind + 1> sizes{};
    sizes.fill(2);              // the keywords, the brackets and the marks
    sizes[tkNeverWritten] = 0;  // no token: the block's reader answers
    for (const uint8_t k : {tkOperator, tkCommand, tkParameter}) sizes[k] = 4;
    for (const uint8_t k : {tkConstant, tkField, tkComment, tkUnresolved}) sizes[k] = kCountedSize;
    for (const uint8_t k :
         {tkProcessVariable, tkMethodCall, tkPluginCommand, tkLocalVariable, tkInterprocessVariable, tkConstantName})
        sizes[k] = kNameSize;
    return sizes;
}();

// The size of a token of a name or of a counted kind.
int32_t CountedTokenSize(const uint8_t* token, int8_t sizeKind, int32_t available) {
    if (sizeKind == kNameSize) {
        // A name padded to an even size after its length byte.
        if (available < kTokOffName + 1 || token[kTokOffName] > kMaxTokenName) return -1;
        return kTokOffName + ((token[kTokOffName] + 2) & ~1);
    }
    return StoredTokenSize(token, available);
}

// The reserve only raises the guard, so it is read only near it.
bool StackBelow(int32_t guard) {
    const int32_t free = GetFreeStackSpace();
    return free < guard && free < guard - int32_t(CurrentLanguageState().stackReserve);
}

// Compiled code: its length word is 0xFFFF, its entry words at 16 and 20.
inline constexpr int32_t kCompiledHeaderWord = 16;
inline constexpr int32_t kCompiledEntryWord = 20;

bool IsCompiledCode(const uint8_t* data, int32_t size, uint32_t* entry, uint32_t* header) {
    if (size < kCompiledEntryWord + 4) return false;
    if (data == nullptr || (uint16_t(data[kCodeOffUsed]) | uint16_t(data[kCodeOffUsed + 1]) << 8) != 0xFFFF)
        return false;
    std::memcpy(header, data + kCompiledHeaderWord, 4);
    std::memcpy(entry, data + kCompiledEntryWord, 4);
    return true;
}

}  // namespace

// ---- tokens

bool IsControlKeyword(uint8_t kind) {
    return (kind >= tkWhile && kind <= tkEndCase) || (kind >= tkFor && kind <= tkUntil);
}

namespace {

// The cursor's token bytes from the block's bytes and size.
void BindTokensOf(CodeCursor& cursor, const uint8_t* data, int32_t size) {
    cursor.tokens = nullptr;
    cursor.used = 0;
    if (size < kCodeHeaderSize || data == nullptr) return;
    const int16_t used = int16_t(uint16_t(data[kCodeOffUsed]) | uint16_t(data[kCodeOffUsed + 1]) << 8);
    if (used <= 0) return;
    cursor.tokens = data + kCodeHeaderSize;
    cursor.used = std::min<int32_t>(used, size - kCodeHeaderSize);
}

}  // namespace

void BindCursorTokens(CodeCursor& cursor) {
    cursor.tokens = nullptr;
    cursor.used = 0;
    if (cursor.code == 0) return;
    BindTokensOf(cursor, mac::HandleData(cursor.code), mac::GetHandleSize(cursor.code));
}

const uint8_t* PeekToken(const CodeCursor& cursor, int16_t& after) {
    const int32_t at = cursor.position;
    if (cursor.tokens != nullptr) [[likely]] {
        // Every line is read to its end: answered here, as the block's reader would, without asking the handle.
        if (uint32_t(at) >= uint32_t(cursor.used)) {
            after = cursor.position;
            return kEndOfCode.bytes;
        }
        const uint8_t* token = cursor.tokens + at;
        const uint8_t kind = token[kTokOffKind];
        const int32_t available = cursor.used - at;
        if (kind <= kLastTokenKind) {
            const int8_t fixed = kTokenSizes[kind];
            if (fixed > 0 && fixed <= available) {
                after = int16_t(at + fixed);
                return token;
            }
            if (fixed < 0) {
                const int32_t size = CountedTokenSize(token, fixed, available);
                if (size >= 2 && size <= available) {
                    after = int16_t(at + size);
                    if (kind == tkConstant && token[kTokOffValueKind] == kKindReal) return RealConstantToken(token);
                    return token;
                }
            }
        }
    }
    // The end, an invalid or a damaged token: the block's own reader says how far to move.
    after = cursor.position;
    return PeekCodeToken(cursor.code, after);
}

const uint8_t* NextToken(CodeCursor& cursor) {
    for (;;) {
        int16_t after = 0;
        const uint8_t* token = PeekToken(cursor, after);
        cursor.tokenStart = cursor.position;
        cursor.position = after;
        if (!IsControlKeyword(TokenKind(token))) return token;
    }
}

bool PeekIs(const CodeCursor& cursor, uint8_t kind) {
    int16_t after = 0;
    return TokenKind(PeekToken(cursor, after)) == kind;
}

void Skip(CodeCursor& cursor) {
    int16_t after = 0;
    PeekToken(cursor, after);
    cursor.tokenStart = cursor.position;
    cursor.position = after;
}

void RaiseAt(const CodeCursor& cursor, int16_t code) {
    RaiseRuntimeError(code, 0, int32_t(cursor.code), cursor.tokenStart, nullptr, 0);
}

bool ServesClient() {
    const taskuser* record = RunningProcess();
    return record != nullptr && record->networkComponent > 0;
}

// ---- stack guards

void ReportStackOverflow() {
    NoteCodeMayChange();
    if (gDebugger.hideWindowIfPending) gDebugger.hideWindowIfPending();
    const int16_t pendingBefore = PendingRuntimeError();
    if (gHooks.stackOverflowAlert) gHooks.stackOverflowAlert();
    // The alert leaves the engine's stack-full code (-9996) as the current
    // error; what the overflow raises is its own code.
    if (PendingRuntimeError() != pendingBefore) SetPendingRuntimeError(pendingBefore);
    MethodCallFrame* frame = CurrentFrame();
    RaiseRuntimeError(kErrStackOverflow, 0, frame ? int32_t(frame->code) : 0, -1, nullptr, 0);
    if (PendingRuntimeError() == 0) SetPendingRuntimeError(StoredErrorCode(kErrStackOverflow));
}

// ---- parameter arrays

namespace {

using detail::CallStorage;
using detail::gCallStorage;

// Empties a local table by removing its variables from the last; false when
// one does not go (the table is then not reused).
bool EmptyLocalTable(VQ7Variables* table) {
    static constexpr uint32_t kMostEmptied = 64;
    if (table->Count() > kMostEmptied) return false;
    while (table->Count() > 0) {
        const uint32_t before = table->Count();
        uint8_t name[32];
        GetVariableRecordName(table->RecordAt(before), name);
        DeleteVariable(table, name);
        if (table->Count() >= before) return false;
    }
    return true;
}

}  // namespace

VQ7Variables* TakeLocalTable() {
    CallStorage& kept = gCallStorage;
    ++kept.running;
    if (kept.tableCount > 0) return kept.tables[--kept.tableCount];
    return VQ7Variables::Create();
}

void GiveBackLocalTable(VQ7Variables* table) {
    CallStorage& kept = gCallStorage;
    if (kept.running > 0) --kept.running;
    if (table != nullptr) {
        if (kept.running > 0 && table->GetRefCount() == 1 && kept.tableCount < CallStorage::kKept &&
            EmptyLocalTable(table))
            kept.tables[kept.tableCount++] = table;
        else
            table->Release();
    }
    if (kept.running == 0) ReleaseCallStorage();
}

void ReleaseCallStorage() {
    ReleaseRetiredDecodedCode();
    CallStorage& kept = gCallStorage;
    while (kept.tableCount > 0) kept.tables[--kept.tableCount]->Release();
    for (int32_t n = 0; n < CallStorage::kSizes; ++n)
        while (kept.blockCount[n] > 0) mac::DisposeHandle(kept.blocks[n][--kept.blockCount[n]]);
    while (kept.valueBlockCount > 0) mac::DisposeHandle(kept.valueBlocks[--kept.valueBlockCount]);
}

Handle TakeKeptValueBlockSlow(int32_t size) {
    CallStorage& kept = gCallStorage;
    if (kept.valueBlockCount == 0 || size < 0 || size > CallStorage::kKeptValueBlockBytes) return 0;
    // One of that size first: texts and pointers come back in turn, and a call takes them in
    // the order its arguments name them.
    for (int32_t k = kept.valueBlockCount - 1; k >= 0; --k) {
        const Handle h = kept.valueBlocks[k];
        if (const mac::detail::MasterPointer* mp = mac::detail::Lookup(h); mp == nullptr || mp->size != size)
            continue;
        kept.valueBlocks[k] = kept.valueBlocks[--kept.valueBlockCount];
        mac::detail::gHandleTable.lastError = mac::noErr;  // as a new block leaves it
        return h;
    }
    const Handle h = kept.valueBlocks[--kept.valueBlockCount];
    mac::SetHandleSize(h, size);
    if (mac::GetHandleSize(h) == size) return h;
    mac::DisposeHandle(h);
    return 0;
}

void ResetCallStorage() {
    ReleaseCallStorage();
    ForgetDecodedCode();
    gCallStorage.running = 0;
}

Handle NewParameterArray() { return NewParameterArrayFor(0); }

Handle NewParameterArrayFor(int32_t parameters) { return TakeParameterArray(parameters); }

Handle NewParameterArraySlow(int32_t parameters) {
    CallStorage& kept = gCallStorage;
    Handle h = 0;
    const bool keptSize = parameters >= 0 && parameters < CallStorage::kSizes;
    const int32_t n = parameters > 0 && parameters <= kMaxParameterRoom ? parameters : 0;
    if (keptSize && kept.blockCount[n] > 0) {
        h = kept.blocks[n][--kept.blockCount[n]];
    } else if (n > 0) {
        // Room for them all at once, so that placing them never moves the block.
        h = mac::NewHandle(kLangValueSize * (1 + n));
        if (h == 0) return NewParameterArrayFor(0);
    } else {
        // Room for a few parameters from the start, so that appending them does not move the block.
        h = mac::NewHandle(kLangValueSize * kParameterRoom);
        if (h != 0)
            mac::SetHandleSize(h, kLangValueSize);
        else
            h = mac::NewHandle(kLangValueSize);
        if (h == 0) return 0;
    }
    SetUndefinedFast(*reinterpret_cast<LangValue*>(mac::HandleData(h)));
    return h;
}

bool AppendParameter(Handle parameters, const LangValue& value) {
    const int32_t size = mac::GetHandleSize(parameters);
    mac::SetHandleSize(parameters, size + kLangValueSize);
    if (mac::GetHandleSize(parameters) != size + kLangValueSize) return false;
    // A new slot is untyped: the shallow copy leaves the flag byte as it finds it, and a kept
    // block's bytes are those of an earlier call.
    LangValue& slot = *reinterpret_cast<LangValue*>(mac::HandleData(parameters) + size);
    SetUndefinedFast(slot);
    CopyValueShallow(value, slot);
    return true;
}

bool PlaceParameter(Handle parameters, int32_t n, const LangValue& value) {
    const mac::HandleBytes block = mac::BytesOfHandle(parameters);
    if (block.size < (n + 1) * kLangValueSize) return AppendParameter(parameters, value);
    LangValue& slot = reinterpret_cast<LangValue*>(block.data)[n];
    SetUndefinedFast(slot);
    if (!CopyScalarShallow(value, slot)) CopyValueShallow(value, slot);
    return true;
}

void FinishParameterArray(Handle parameters, int16_t count, LangValue* result) {
    if (FinishScalarParameterArray(parameters, count, result)) return;
    FinishParameterArrayOfValues(parameters, count, result);
}


void FinishParameterArrayOfValues(Handle parameters, int16_t count, LangValue* result) {
    if (parameters == 0) {
        if (result) result->MakeUndefined();
        return;
    }
    // Clearing and copying values moves no block: the array is looked up once.
    const mac::HandleBytes block = mac::BytesOfHandle(parameters);
    LangValue* slots = reinterpret_cast<LangValue*>(block.data != nullptr ? block.data : mac::HandleData(parameters));
    const int32_t available = block.size / kLangValueSize;
    // A number owns nothing: its slot needs no clearing (a kept block's slots are set anew).
    for (int32_t i = 1; i <= count && i < available; ++i)
        if (!IsPlainScalar(slots[i].Kind())) KeepBlockOrClear(slots[i]);
    if (result)
        CopyValueShallow(slots[0], *result);
    else
        ClearValue(slots[0]);
    // A block in its first state (no lock, no mark) is kept for a next call of as many parameters.
    CallStorage& kept = gCallStorage;
    const int32_t held = available - 1;
    if (kept.running > 0 && held >= 0 && held < CallStorage::kSizes && available * kLangValueSize == block.size &&
        kept.blockCount[held] < CallStorage::kKept && mac::HGetState(parameters) == 0) {
        kept.blocks[held][kept.blockCount[held]++] = parameters;
        return;
    }
    mac::DisposeHandle(parameters);
}

// ---- RunCode and the calls

void RunCode(uint32_t recordContext, uint32_t formContext, CodeHandle code, bool noResult, LangValue* result,
             int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount, Handle parameters,
             MethodCallFrame* frame) {
    // Code run from its tokens may call anything: what the interpreter kept of tokens is looked at again.
    NoteCodeMayChange();
    LangValue ignored;
    LangValue& out = result ? *result : ignored;
    SetUndefinedFast(out);
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    const int32_t codeSize = code != 0 ? mac::GetHandleSize(code) : 0;
    const uint8_t* codeData = code != 0 ? mac::HandleData(code) : nullptr;
    if (uint32_t entry = 0, header = 0; IsCompiledCode(codeData, codeSize, &entry, &header)) {
        // Compiled code runs at the given frame; a statement's result stays undefined.
        if (frame != nullptr) {
            state.currentFrame = frame;
            frame->code = 0;
        }
        const LangValue* answer = gHooks.runCompiledCode ? gHooks.runCompiledCode(entry, header) : nullptr;
        if (!noResult && answer != nullptr) std::memcpy(out.bytes, answer->bytes, sizeof out.bytes);
        CurrentLanguageState().currentFrame = caller;
        return;
    }
    MethodCallFrame own;
    if (frame == nullptr) {
        own.recordContext = recordContext;
        own.tableNumber = uint16_t(tableNumber < 0 ? -tableNumber : tableNumber);
        own.object = objectInterface;
        own.formContext = formContext;
        own.objectInterface = objectInterface;
        own.flags = flags;
        own.parameterCount = parameterCount;
        own.parameters = parameters;
        own.methodNumber = caller ? caller->methodNumber : int16_t(0);
        frame = &own;
    }
    state.currentFrame = frame;
    frame->code = code;
    const taskuser* record = RunningProcess();
    if (record != nullptr && record->abortFlag != 0) {
        SetPendingRuntimeError(kErrWebAbort);
        CurrentLanguageState().currentFrame = caller;
        return;
    }
    if (ErrorPending() || code == 0) {
        CurrentLanguageState().currentFrame = caller;
        return;
    }
    CodeCursor cursor;
    cursor.code = code;
    cursor.frame = frame;
    const int8_t lockState = mac::HGetState(code);
    mac::HLock(code);
    // Nothing has asked for memory since the block was looked at: its bytes are where they were.
    BindTokensOf(cursor, codeData, codeSize);
    const int32_t savedMethod = RunningMethodRef();
    SetRunningMethodRef(int32_t(code));
    if (noResult)
        ExecuteStatement(cursor);
    else
        EvaluateExpression(out, cursor);
    SetRunningMethodRef(savedMethod);
    mac::HSetState(code, lockState);
    CurrentLanguageState().currentFrame = caller;
}

void RunCodeAlone(CodeHandle code, bool noResult, LangValue* result, int16_t tableNumber) {
    const int32_t size = code != 0 ? mac::GetHandleSize(code) : 0;
    uint32_t entry = 0, header = 0;
    if (code == 0 || !UsesDecodedLines() || CompiledCodeLoaded() || DebuggerInstalled() ||
        IsCompiledCode(code != 0 ? mac::HandleData(code) : nullptr, size, &entry, &header)) {
        RunCode(0, 0, code, noResult, result, tableNumber, 0, 0, 0, 0, nullptr);
        return;
    }
    // The frame RunCode makes for code run alone.
    const MethodCallFrame* caller = CurrentLanguageState().currentFrame;
    MethodCallFrame own;
    own.tableNumber = uint16_t(tableNumber < 0 ? -tableNumber : tableNumber);
    own.methodNumber = caller ? caller->methodNumber : int16_t(0);
    MethodLines l(code);
    taskuser* record = RunningProcess();
    CallTables tables(record, LocalVariablesOf(record));
    if (noResult) {
        RunLineStatement(l.Line(1), &own, tables);
    } else {
        LangValue ignored;
        RunLineExpression(l.Line(1), &own, tables, result ? *result : ignored);
    }
}

bool CodeAloneReadsOnlyNumberFields(CodeHandle code, int16_t table) {
    const int32_t size = code != 0 ? mac::GetHandleSize(code) : 0;
    uint32_t entry = 0, header = 0;
    // Only the decoded expression RunCodeAlone runs is looked at.
    if (code == 0 || !UsesDecodedLines() || CompiledCodeLoaded() || DebuggerInstalled() ||
        IsCompiledCode(mac::HandleData(code), size, &entry, &header))
        return false;
    MethodLines l(code);
    return ExpressionReadsOnlyNumberFields(l.Line(1), table);
}

namespace {

// The ways RunCodeAlone runs a block decoded rather than from its tokens.
bool RunsAloneDecoded(CodeHandle code) {
    const int32_t size = code != 0 ? mac::GetHandleSize(code) : 0;
    uint32_t entry = 0, header = 0;
    return code != 0 && UsesDecodedLines() && !CompiledCodeLoaded() && !DebuggerInstalled() &&
           !IsCompiledCode(mac::HandleData(code), size, &entry, &header);
}

}  // namespace

struct CodeAloneRuns::Held {
    explicit Held(CodeHandle code) : lines(code) {}
    MethodLines lines;
    MethodCallFrame frame;
    // Its operands and operators taken out once, when it folds numbers of the table's fields.
    std::unique_ptr<NumberFieldFormula> formula;
    // The slices opened when the block's tokens and the fields' types were last found as taken:
    // only another process, in a slice of its own, changes them while the walk runs nothing else.
    uint64_t checkedSlices = 0;
};

CodeAloneRuns::CodeAloneRuns(CodeHandle code, int16_t tableNumber) : code_(code), tableNumber_(tableNumber) {
    if (!RunsAloneDecoded(code)) return;
    held_ = std::make_unique<Held>(code);
    // The frame RunCodeAlone makes, its caller's the same for every run of the walk.
    const MethodCallFrame* caller = CurrentLanguageState().currentFrame;
    held_->frame.tableNumber = uint16_t(tableNumber < 0 ? -tableNumber : tableNumber);
    held_->frame.methodNumber = caller ? caller->methodNumber : int16_t(0);
    held_->formula = NumberFieldFormulaOf(held_->lines.Line(1), int16_t(held_->frame.tableNumber));
    held_->checkedSlices = SlicesOpened();
}

CodeAloneRuns::~CodeAloneRuns() = default;

void CodeAloneRuns::Evaluate(LangValue& result) {
    // Compiled code, the debugger or the block's tokens may have come since it was made ready.
    if (held_ == nullptr || !UsesDecodedLines() || CompiledCodeLoaded() || DebuggerInstalled() ||
        !LineHoldsTokensOf(held_->lines.Line(1), code_)) {
        held_.reset();
        RunCodeAlone(code_, false, &result, tableNumber_);
        return;
    }
    if (held_->formula != nullptr && NumberFieldFormulaValue(*held_->formula, result)) return;
    taskuser* record = RunningProcess();
    CallTables tables(record, LocalVariablesOf(record));
    // Each run starts from the frame as made: a run leaves its line in it.
    MethodCallFrame frame = held_->frame;
    RunLineExpression(held_->lines.Line(1), &frame, tables, result);
}

bool CodeAloneRuns::TestImage(const PlainStoredImage& image, bool* value) {
    if (held_ == nullptr || held_->formula == nullptr || !UsesDecodedLines() || CompiledCodeLoaded() ||
        DebuggerInstalled())
        return false;
    if (const uint64_t slices = SlicesOpened(); slices != held_->checkedSlices) {
        if (!LineHoldsTokensOf(held_->lines.Line(1), code_) || !NumberFieldFormulaTypesHold(*held_->formula))
            return false;
        held_->checkedSlices = slices;
    }
    return NumberFieldFormulaImageTest(*held_->formula, image, value);
}

bool CodeAloneRuns::TestImageAgain(const PlainStoredImage& image, bool* value) {
    if (held_ == nullptr || held_->formula == nullptr) return false;
    return NumberFieldFormulaImageTestAgain(*held_->formula, image, value);
}

namespace {
void CallMethodIn(LanguageProcessState& state, Handle lines, int16_t lineCount, uint32_t recordContext,
                  uint32_t object, uint32_t formContext, int16_t tableNumber, uint8_t flags, int16_t parameterCount,
                  Handle parameters, int16_t methodNumber);
}  // namespace

void CallMethod(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t object, uint32_t formContext,
                int16_t tableNumber, uint8_t flags, int16_t parameterCount, Handle parameters, int16_t methodNumber) {
    // A caller from outside may have changed tokens since the interpreter last looked.
    NoteCodeMayChange();
    const taskuser* record = RunningProcess();
    if (record != nullptr && record->abortFlag != 0) return;
    CallMethodIn(CurrentLanguageState(), lines, lineCount, recordContext, object, formContext, tableNumber, flags,
                 parameterCount, parameters, methodNumber);
}

namespace {

// CallMethod past its abort test, with the running process's state at hand.
void CallMethodIn(LanguageProcessState& state, Handle lines, int16_t lineCount, uint32_t recordContext,
                  uint32_t object, uint32_t formContext, int16_t tableNumber, uint8_t flags, int16_t parameterCount,
                  Handle parameters, int16_t methodNumber) {
    const uint8_t savedByte = state.savedCallByte;
    state.savedCallByte = 0;
    MethodCallFrame frame;
    frame.recordContext = recordContext;
    frame.tableNumber = uint16_t(tableNumber < 0 ? -tableNumber : tableNumber);
    frame.object = object;
    frame.formContext = formContext;
    frame.objectInterface = object;
    frame.flags = flags;
    frame.parameterCount = parameterCount;
    frame.parameters = parameters;
    frame.code = 0;
    frame.methodNumber = methodNumber;
    MethodCallFrame* caller = state.currentFrame;
    state.currentFrame = &frame;
    if (CompiledCodeLoaded() && gHooks.callCompiledMethod) {
        NoteCodeMayChange();
        gHooks.callCompiledMethod(methodNumber, parameterCount, parameters);
    } else {
        RunMethodLines(lines, &frame, methodNumber, lineCount);
    }
    LanguageProcessState& after = CurrentLanguageState();
    after.currentFrame = caller;
    after.savedCallByte = savedByte;
}

}  // namespace

namespace {
void CallMethodForObjectHere(Handle lines, int16_t lineCount, uint32_t object, uint8_t flags, int16_t parameterCount,
                             Handle parameters, int16_t methodNumber);
void ExecuteMethodCheckedHere(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t formContext,
                              int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount,
                              Handle parameters, int16_t methodNumber);
int16_t CallMethodByNumberHere(Handle lines, int16_t lineCount, int16_t parameterCount, Handle parameters,
                               int16_t methodNumber);
}  // namespace

// The calls of methods for objects, of triggers and plug-ins, and by number go on on a further
// stack when the stack runs short, as a project method's call does (see CallFoundMethod).
void CallMethodForObject(Handle lines, int16_t lineCount, uint32_t object, uint8_t flags, int16_t parameterCount,
                         Handle parameters, int16_t methodNumber) {
    if (CallOnExtraStackWhenDeep([&] {
            CallMethodForObjectHere(lines, lineCount, object, flags, parameterCount, parameters, methodNumber);
        }))
        return;
    CallMethodForObjectHere(lines, lineCount, object, flags, parameterCount, parameters, methodNumber);
}

void ExecuteMethodChecked(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t formContext,
                          int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount,
                          Handle parameters, int16_t methodNumber) {
    if (CallOnExtraStackWhenDeep([&] {
            ExecuteMethodCheckedHere(lines, lineCount, recordContext, formContext, tableNumber, flags,
                                     objectInterface, parameterCount, parameters, methodNumber);
        }))
        return;
    ExecuteMethodCheckedHere(lines, lineCount, recordContext, formContext, tableNumber, flags, objectInterface,
                             parameterCount, parameters, methodNumber);
}

int16_t CallMethodByNumber(Handle lines, int16_t lineCount, int16_t parameterCount, Handle parameters,
                           int16_t methodNumber) {
    int16_t answer = 0;
    if (CallOnExtraStackWhenDeep([&] {
            answer = CallMethodByNumberHere(lines, lineCount, parameterCount, parameters, methodNumber);
        }))
        return answer;
    return CallMethodByNumberHere(lines, lineCount, parameterCount, parameters, methodNumber);
}

namespace {

void CallMethodForObjectHere(Handle lines, int16_t lineCount, uint32_t object, uint8_t flags, int16_t parameterCount,
                             Handle parameters, int16_t methodNumber) {
    // Compiled code names its methods by number; interpreted code needs lines.
    if (CompiledCodeLoaded() && gHooks.callCompiledMethod ? methodNumber == 0 : (lines == 0 || lineCount == 0)) return;
    if (StackBelow(ObjectCallStackGuard())) {
        ReportStackOverflow();
        return;
    }
    uint32_t recordContext = 0, formContext = 0;
    int16_t table = 1;
    NoteCodeMayChange();
    if (gHooks.objectContext) gHooks.objectContext(object, &recordContext, &formContext, &table);
    CallMethod(lines, lineCount, recordContext, object, formContext, table, flags, parameterCount, parameters,
               methodNumber);
}

void ExecuteMethodCheckedHere(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t formContext,
                              int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount,
                              Handle parameters, int16_t methodNumber) {
    if (StackBelow(ObjectCallStackGuard())) {
        ReportStackOverflow();
        return;
    }
    CallMethod(lines, lineCount, recordContext, objectInterface, formContext, tableNumber, flags, parameterCount,
               parameters, methodNumber);
}

int16_t CallMethodByNumberHere(Handle lines, int16_t lineCount, int16_t parameterCount, Handle parameters,
                               int16_t methodNumber) {
    CurrentLanguageState().callWord = 0;
    if (lineCount == 0) {
        RunCode(0, 0, 0, true, nullptr, 0, 0, 0, parameterCount, parameters, nullptr);
        return 0;
    }
    if (StackBelow(MethodCallStackGuard(ServesClient()))) {
        ReportStackOverflow();
        return kErrStackOverflow;
    }
    CallMethod(lines, lineCount, 0, 0, 0, 0, 0, parameterCount, parameters, methodNumber);
    return 0;
}

}  // namespace

int16_t FindProjectMethod(const uint8_t* name) {
    if (gHooks.findMethod) return gHooks.findMethod(name);
    const MethodSource& source = GetMethodSource();
    if (!source.methodList || !source.methodCount) return 0;
    return FindMethodByName(source.methodList(), source.methodCount(), name, true);
}

namespace {

// The arguments of a call written in tokens after the method's name.
class TokenArguments final : public CallArgumentReader {
public:
    explicit TokenArguments(CodeCursor& cursor) : fCursor(cursor) {}
    void Read(Handle parameters, int16_t& count) override {
        CodeCursor& cursor = fCursor;
        int16_t after = 0;
        if (TokenKind(PeekToken(cursor, after)) != tkOpenParen) return;
        cursor.tokenStart = cursor.position;
        cursor.position = after;
        if (TokenKind(PeekToken(cursor, after)) == tkCloseParen) {
            cursor.position = after;
            return;
        }
        do {
            LangValue argument;
            EvaluateExpression(argument, cursor);
            if (parameters != 0 && AppendParameter(parameters, argument)) {
                ++count;
            } else {
                ClearValue(argument);
            }
        } while (cursor.separator && !ErrorPending());
    }

private:
    CodeCursor& fCursor;
};

}  // namespace

void CallMethodInExpression(CodeCursor& cursor, const uint8_t* name, LangValue& result) {
    TokenArguments arguments(cursor);
    CallMethodWithArguments(cursor, name, result, arguments);
}

void CallMethodWithArguments(CodeCursor& cursor, const uint8_t* name, LangValue& result, CallArgumentReader& arguments,
                             ResolvedCall* resolved) {
    SetUndefinedFast(result);
    int16_t method = 0;
    Handle lines = 0;
    int16_t lineCount = 0;
    bool refused = false;
    if (resolved != nullptr && resolved->epoch == CodeEpoch() && !detail::gDebuggerInstalled) {
        // Nothing that could change the method list, its lines or the user's groups ran since.
        method = resolved->method;
        lines = resolved->lines;
        lineCount = resolved->lineCount;
    } else if (method = FindProjectMethod(name); method == 0) {
        RaiseAt(cursor, kErrMethodNotFound);
    } else if (!CurrentUserMayRunMethod(method)) {
        NoteCodeMayChange();
        ReportMethodAccessRefused();
        refused = true;
    } else {
        // The loader hands out the lines it keeps, or new ones: nothing seen before changes.
        if (gHooks.loadMethodTokens) lines = gHooks.loadMethodTokens(method, &lineCount);
        if (resolved != nullptr) *resolved = ResolvedCall{CodeEpoch(), method, lines, lineCount};
    }
    // The arguments are read in any case, so that the code after the call is where it should be.
    const int32_t expected = arguments.Expected();
    Handle parameters = NewParameterArrayFor(expected);
    int16_t count = 0;
    arguments.Read(parameters, count);
    // The array holds what was read: a block made for more is cut to it.
    if (parameters != 0 && count < expected && mac::GetHandleSize(parameters) > (count + 1) * kLangValueSize)
        mac::SetHandleSize(parameters, (count + 1) * kLangValueSize);
    if (method == 0 || refused || ErrorPending() || parameters == 0) {
        FinishParameterArray(parameters, count, nullptr);
        return;
    }
    CallFoundMethod(cursor, ResolvedCall{0, method, lines, lineCount}, parameters, count, result);
}

namespace {
void CallFoundMethodHere(CodeCursor& cursor, const ResolvedCall& found, Handle parameters, int16_t count,
                         LangValue& result);
}  // namespace

void CallFoundMethod(CodeCursor& cursor, const ResolvedCall& found, Handle parameters, int16_t count,
                     LangValue& result) {
    if (CallOnExtraStackWhenDeep([&] { CallFoundMethodHere(cursor, found, parameters, count, result); })) return;
    CallFoundMethodHere(cursor, found, parameters, count, result);
}

namespace {
void CallFoundMethodHere(CodeCursor& cursor, const ResolvedCall& found, Handle parameters, int16_t count,
                         LangValue& result) {
    const int16_t method = found.method;
    const Handle lines = found.lines;
    const int16_t lineCount = found.lineCount;
    MethodCallFrame* const caller = cursor.frame;
    if (!detail::gDebuggerInstalled && caller != nullptr && caller->object == 0 && lineCount < 0 &&
        !CompiledCodeLoaded()) {
        // The same steps, with what no hook and no compiled code can change left out.
        CallMethodInPlace(caller, found, parameters, count, result);
        return;
    }
    LanguageProcessState& state = CurrentLanguageState();
    const uint32_t savedWord = state.callWord;
    state.callWord = 0;
    if (gDebugger.pushProjectMethodFrame) gDebugger.pushProjectMethodFrame(method);
    if (caller == nullptr || caller->object == 0) {
        // ExecuteMethodChecked, with the state already found when the debugger left it alone.
        if (StackBelow(ObjectCallStackGuard())) {
            ReportStackOverflow();
        } else if (const taskuser* record = RunningProcess(); record == nullptr || record->abortFlag == 0) {
            CallMethodIn(gDebugger.pushProjectMethodFrame ? CurrentLanguageState() : state, lines, lineCount,
                         caller ? caller->recordContext : 0, caller ? caller->formContext : 0,
                         int16_t(caller ? caller->tableNumber : 0), caller ? caller->flags : 0,
                         caller ? caller->objectInterface : 0, count, parameters, method);
        }
    } else {
        CallMethodForObject(lines, lineCount, caller->object, caller->flags, count, parameters, method);
    }
    if (gDebugger.popFrame) gDebugger.popFrame();
    LanguageProcessState& back = CurrentLanguageState();
    back.callWord = savedWord;
    back.currentFrame = caller;
    FinishParameterArray(parameters, count, &result);
}
}  // namespace

void CheckLineInterrupt() { CheckRunInterruption(CurrentFrame()); }

uint8_t ReadLineKeyword(CodeHandle line) {
    // The cursor's reader answers as the block's own reader does, without locating the token again.
    CodeCursor cursor;
    cursor.code = line;
    BindCursorTokens(cursor);
    int16_t after = 0;
    return TokenKind(PeekToken(cursor, after));
}

void EvaluateLineArgument(CodeCursor& cursor, LangValue& value) {
    if (cursor.frame != nullptr)
        EvaluateArgumentExpression(cursor, value);
    else
        EvaluateExpression(value, cursor);
}

void SetInterpreterHooks(const InterpreterHooks& hooks) {
    NoteCodeMayChange();
    gHooks = hooks;
}
const InterpreterHooks& GetInterpreterHooks() { return gHooks; }

bool CurrentUserMayRunMethod(int16_t methodNumber) {
    const int16_t group = gHooks.methodAccessGroup ? gHooks.methodAccessGroup(methodNumber) : int16_t(0);
    return group == 0 || (gHooks.isCurrentUserInGroup && gHooks.isCurrentUserInGroup(group));
}

void ReportMethodAccessRefused() {
    if (gHooks.reportActionError) gHooks.reportActionError(kMethodAccessAction, kMethodAccessRefused);
}

void SetDebuggerHooks(const DebuggerHooks& hooks) {
    NoteCodeMayChange();
    gDebugger = hooks;
    const DebuggerHooks none;
    detail::gDebuggerInstalled = std::memcmp(&hooks, &none, sizeof none) != 0;
}
const DebuggerHooks& GetDebuggerHooks() { return gDebugger; }

}  // namespace lang
