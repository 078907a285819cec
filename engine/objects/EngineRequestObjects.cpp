// The selection, report and array-sort request objects (see
// EngineRequestObjects.h).
#include "engine/objects/EngineRequestObjects.h"

#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

using namespace lang;

// ---- the selection copied into arrays

void VSelectionToArrayRequest::ClearFields() {
    if (fFields) DefaultMemoryMgr()->DisposeBlock(fFields);
    fFields = 0;
}

void VSelectionToArrayRequest::SetTable(int16_t table) {
    ClearFields();
    fTable = table;
}

int16_t VSelectionToArrayRequest::GetFieldCount() const {
    if (mac::GetHandleSize(fFields) < kSelectionRequestHeader) return 0;
    return int16_t(mac::LoadLE16(mac::HandleData(fFields) + 10));
}

void VSelectionToArrayRequest::AddField(int16_t table, int16_t field) {
    VMemoryMgr* memory = DefaultMemoryMgr();
    int32_t n = 0;
    if (!fFields) {
        const Handle block = memory->NewClearedBlock(kSelectionRequestHeader + kSelectionRequestEntry, 0);
        if (!block) return;
        fFields = block;
        uint8_t* p = static_cast<uint8_t*>(memory->LockBlock(fFields));
        mac::StoreLE16(p + 8, uint16_t(fTable));
        memory->UnlockBlock(fFields);
    } else {
        n = GetFieldCount();
        if (n >= INT16_MAX) return;
        if (!memory->SetBlockSize(fFields, memory->GetBlockSize(fFields) + kSelectionRequestEntry)) return;
    }
    uint8_t* p = static_cast<uint8_t*>(memory->LockBlock(fFields));
    uint8_t* entry = p + kSelectionRequestHeader + kSelectionRequestEntry * n;
    mac::StoreLE16(entry, uint16_t(table));
    mac::StoreLE16(entry + 2, uint16_t(field));
    mac::StoreLE16(p + 10, uint16_t(n + 1));
    memory->UnlockBlock(fFields);
}

Handle VSelectionToArrayRequest::Execute(uint32_t start, uint32_t count) {
    if (!fFields) return 0;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    {
        mac::HandleLock lock(fFields);
        uint8_t* p = lock.Data();
        mac::StoreLE32(p, start);
        mac::StoreLE32(p + 4, count);
        ScopedPointerId<uint8_t> id(p);
        b.handle = id.Id();
        SendEngineRequest(kRequestKeyedRecordRange, b);
    }
    if (b.error != 0 || b.handle == 0 || !mac::IsValidHandle(b.handle)) return 0;
    return b.handle;
}

namespace {

// The answer's array count, cut to the entries its handle holds.
int32_t ResultArrayCount(Handle result) {
    const int32_t size = mac::GetHandleSize(result);
    if (size < kSelectionResultHeader) return 0;
    const int32_t n = mac::LoadLE16(mac::HandleData(result));
    const int32_t held = (size - kSelectionResultHeader) / kSelectionResultEntry;
    return n < held ? n : held;
}

// The handles of elements 0..count of a text or picture element block,
// those inside it.
void DisposeElementHandlesOf(uint8_t type, Handle elements, uint32_t count) {
    const int32_t width = type == kKindTextArray ? kTextElementSize : 4;
    const int32_t offset = type == kKindTextArray ? 2 : 0;
    const int32_t size = mac::GetHandleSize(elements);
    for (int64_t i = 0; i <= int64_t(count) && (i + 1) * width <= size; ++i) {
        const Handle h = mac::LoadLE32(mac::HandleData(elements) + i * width + offset);
        if (h && mac::IsValidHandle(h)) mac::DisposeHandle(h);
    }
}

}  // namespace

bool VSelectionToArrayRequest::GetResult(Handle result, int32_t i, uint8_t* type, LangValue& array) {
    if (i < 1 || i > ResultArrayCount(result)) return false;
    const uint8_t* entry = mac::HandleData(result) + kSelectionResultHeader + kSelectionResultEntry * (i - 1);
    *type = uint8_t(mac::LoadLE16(entry));
    array.SetKind(*type);
    array.SetU32(kOffArrayCount, mac::LoadLE32(entry + 2));
    array.SetU32(kOffArrayBlock, mac::LoadLE32(entry + 6));
    array.SetI16(kOffArrayCurrent, 0);
    return true;
}

void VSelectionToArrayRequest::DisposeResult(Handle result) {
    if (!result || !mac::IsValidHandle(result)) return;
    {
        mac::HandleLock lock(result);
        const int32_t n = ResultArrayCount(result);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* entry = lock.Data() + kSelectionResultHeader + kSelectionResultEntry * i;
            const uint8_t type = uint8_t(mac::LoadLE16(entry));
            const Handle elements = mac::LoadLE32(entry + 6);
            if (!elements || !mac::IsValidHandle(elements)) continue;
            if (type == kKindTextArray || type == kKindPictureArray)
                DisposeElementHandlesOf(type, elements, mac::LoadLE32(entry + 2));
            mac::DisposeHandle(elements);
        }
    }
    DefaultMemoryMgr()->DisposeBlock(result);
}

// ---- the quick report

namespace {

void SendReportRequest(int16_t request, EngineBlock& b) { SendEngineRequest(request, b); }

}  // namespace

VEngineReport::~VEngineReport() { ReleaseReport(); }

void VEngineReport::ReleaseReport() {
    if (!fReport) return;
    EngineFrame frame;
    frame.block.handle = fReport;
    SendReportRequest(kRequestReleaseReport, frame.block);
    fReport = 0;
}

bool VEngineReport::OpenReport() {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = fTable;
    b.handle = fReport;
    SendReportRequest(kRequestOpenReport, b);
    if (b.error != 0 || b.handle == 0) return false;
    fReport = b.handle;
    return true;
}

bool VEngineReport::LoadReport(uint32_t data, int32_t flag) {
    ReleaseReport();
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = fTable;
    b.handle = data;
    b.param1 = flag;
    SendReportRequest(kRequestLoadReport, b);
    // Only a report the engine made is kept.
    fReport = b.error == 0 ? b.handle : 0;
    return b.error == 0;
}

void VEngineReport::AddColumn(int16_t table, int16_t field, uint8_t flagA, uint8_t flagB) {
    if (!fReport) {
        EngineFrame frame;
        frame.block.tableNumber = fTable;
        SendReportRequest(kRequestNewReport, frame.block);
        if (frame.block.error == 0) fReport = frame.block.handle;
    }
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = table;
    b.fieldNumber = field;
    b.handle = fReport;
    b.manyToOne = flagA;
    b.oneToMany = flagB;
    SendReportRequest(kRequestAddReportColumn, b);
    if (b.error == 0) fReport = b.handle;
}

bool VEngineReport::GetReportText(VString& out) {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = fTable;
    b.handle = fReport;
    SendReportRequest(kRequestReportText, b);
    const Handle text = Handle(b.param1);
    if (b.error != 0 || text == 0 || !mac::IsValidHandle(text)) return false;
    out.FromHandle(text, kCharSetMac);
    mac::DisposeHandle(text);
    return true;
}

void VEngineReport::ShowColumn(int32_t column, bool show) {
    if (!fReport) return;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.handle = fReport;
    b.param1 = int32_t(mac::FourCharCode(show ? "SHOW" : "HIDE"));
    b.param2 = column;
    SendReportRequest(kRequestSetReportOption, b);
}

void VEngineReport::SetColumnTotals(int32_t a, int32_t b2, int32_t kind) {
    if (!fReport) return;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.handle = fReport;
    b.param1 = int32_t(mac::FourCharCode("STAT"));
    b.param2 = a;
    b.param3 = b2;
    if (kind >= 0 && kind <= 4) b.param4 = 1 << kind;
    SendReportRequest(kRequestSetReportOption, b);
}

void VEngineReport::SetReportTitle(int32_t a, int32_t b2, const VString& title) {
    if (!fReport) return;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.handle = fReport;
    b.param1 = int32_t(mac::FourCharCode("TITL"));
    b.param2 = a;
    b.param3 = b2;
    PutBlockText(b.name, title, 255);
    SendReportRequest(kRequestSetReportOption, b);
}

void VEngineReport::SetRepeatedValues(int32_t column, bool repeat) {
    if (!fReport) return;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.handle = fReport;
    b.param1 = int32_t(mac::FourCharCode("REPT"));
    b.param2 = column;
    b.param3 = repeat ? 1 : 0;
    SendReportRequest(kRequestSetReportOption, b);
}

// ---- arrays sorted together

void VArraySortList::AddArraySort(const VString& name, int16_t scope, int32_t order) {
    ArraySortRecord record;
    std::memset(&record, 0, sizeof record);
    uint8_t pascal[256];
    name.ToPString(pascal, 255, kCharSetMac);
    uint8_t bare[256];
    record.scope = uint32_t(ParseVariableName(bare, pascal, scope));
    // The record keeps at most 31 characters of the name.
    const uint8_t length = bare[0] < 31 ? bare[0] : 31;
    record.name[0] = length;
    std::memcpy(record.name + 1, bare + 1, length);
    record.order = int8_t(order >= 1 ? 1 : (order < 0 ? -1 : 0));
    fSorts.AddTail(record);
}
