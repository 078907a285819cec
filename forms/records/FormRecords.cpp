// The records of a loaded form: field access, the page chains, the event
// test and the records' life cycle.
#include "forms/records/FormRecords.h"

#include <cassert>
#include <cstring>

namespace forms {

namespace {

uint8_t* FieldAt(Handle record, size_t offset, size_t width) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    // The whole field must fit: in a block of 200 bytes, 4 bytes at 196 pass and at 198 give null.
    // The pointer is good only until the block moves, so callers use it at once.
    if (bytes.data == nullptr || offset + width > size_t(bytes.size)) return nullptr;
    return bytes.data + offset;
}

size_t PageEntryOffset(int16_t page) { return sizeof(FormRecordLayout) + sizeof(PageEntry) * size_t(page); }

bool HasPage(Handle form, int16_t page) {
    return RecordKind(form) == kKindForm && page >= 0 && page <= FormLastPage(form);
}

size_t EventMaskOffset(Handle record) {
    switch (RecordKind(record)) {
        case kKindForm: return offsetof(FormRecordLayout, eventMask);
        case kKindActive: return offsetof(ActiveObjectLayout, eventMask);
        case kKindField: return offsetof(FieldObjectLayout, eventMask);
        // 0 can stand for no mask because offset 0 holds the link to the next record in each
        // layout.
        default: return 0;
    }
}

// The object method's id; kinds without an object method answer 0.
uint16_t ObjectMethodId(Handle record) {
    switch (RecordKind(record)) {
        case kKindActive: return Record16(record, offsetof(ActiveObjectLayout, methodId));
        case kKindField: return Record16(record, offsetof(FieldObjectLayout, methodId));
        default: return 0;
    }
}

}  // namespace

uint8_t RecordByte(Handle record, size_t offset) {
    const uint8_t* p = FieldAt(record, offset, 1);
    return p ? *p : 0;
}

uint16_t Record16(Handle record, size_t offset) {
    uint16_t v = 0;
    if (const uint8_t* p = FieldAt(record, offset, 2)) std::memcpy(&v, p, 2);
    return v;
}

uint32_t Record32(Handle record, size_t offset) {
    uint32_t v = 0;
    // Copied bytewise since some fields are not aligned to their width, such as the 4-byte text
    // handle at offset 86.
    if (const uint8_t* p = FieldAt(record, offset, 4)) std::memcpy(&v, p, 4);
    return v;
}

void SetRecordByte(Handle record, size_t offset, uint8_t value) {
    if (uint8_t* p = FieldAt(record, offset, 1)) *p = value;
}

void SetRecord16(Handle record, size_t offset, uint16_t value) {
    if (uint8_t* p = FieldAt(record, offset, 2)) std::memcpy(p, &value, 2);
}

void SetRecord32(Handle record, size_t offset, uint32_t value) {
    if (uint8_t* p = FieldAt(record, offset, 4)) std::memcpy(p, &value, 4);
}

void RecordName(Handle record, size_t offset, uint8_t out[32]) {
    std::memset(out, 0, 32);
    const uint8_t* p = FieldAt(record, offset, 32);
    if (p == nullptr) return;
    const uint8_t length = p[0] > 31 ? 31 : p[0];
    out[0] = length;
    std::memcpy(out + 1, p + 1, length);
}

void SetRecordName(Handle record, size_t offset, const uint8_t* pascal) {
    uint8_t* p = FieldAt(record, offset, 32);
    if (p == nullptr) return;
    std::memset(p, 0, 32);
    if (pascal == nullptr) return;
    const uint8_t length = pascal[0] > 31 ? 31 : pascal[0];
    p[0] = length;
    std::memcpy(p + 1, pascal + 1, length);
}

int16_t FormLastPage(Handle form) {
    // Answering -1 for anything but a form makes HasPage fail and ForEachObject visit no page.
    if (RecordKind(form) != kKindForm) return -1;
    return int16_t(Record16(form, offsetof(FormRecordLayout, lastPage)));
}

Handle PageFirstRecord(Handle form, int16_t page) {
    return HasPage(form, page) ? Record32(form, PageEntryOffset(page) + offsetof(PageEntry, first)) : 0;
}

Handle PageLastRecord(Handle form, int16_t page) {
    return HasPage(form, page) ? Record32(form, PageEntryOffset(page) + offsetof(PageEntry, last)) : 0;
}

Handle BuildPageChain(Handle form, int16_t page) {
    if (!HasPage(form, page)) return 0;
    const Handle firstShared = PageFirstRecord(form, 0);
    const Handle lastShared = PageLastRecord(form, 0);
    if (page == 0) {
        // Cut the join a call for another page made.
        if (lastShared != 0) SetNextRecord(lastShared, 0);
        return firstShared;
    }
    const Handle first = PageFirstRecord(form, page);
    if (firstShared == 0) return first;
    // The join is written into page 0's last record, so only one page's chain is joined at a time.
    // With A, B on page 0 and C on page 1, page 1 gives A, B, C, and a later call for page 0 cuts
    // after B. An empty page has first 0, which ends the chain after B too.
    SetNextRecord(lastShared, first);
    return firstShared;
}

bool IsPluginAreaObject(Handle record) {
    // The kind comes first because offset 84 means something else in other layouts; in a static
    // text it is paintsBackground.
    if (RecordKind(record) != kKindActive) return false;
    const uint8_t control = RecordByte(record, offsetof(ActiveObjectLayout, controlKind));
    return control == kControlPluginArea || control == kControlExternalArea;
}

uint64_t RecordEventMask(Handle record) {
    const size_t offset = EventMaskOffset(record);
    if (offset == 0) return 0;
    return uint64_t(Record32(record, offset)) | uint64_t(Record32(record, offset + 4)) << 32;
}

void SetRecordEventMask(Handle record, uint64_t mask) {
    const size_t offset = EventMaskOffset(record);
    if (offset == 0) return;
    SetRecord32(record, offset, uint32_t(mask));
    SetRecord32(record, offset + 4, uint32_t(mask >> 32));
}

bool IsFormEventEnabled(Handle record, uint8_t event, uint8_t* delivered) {
    assert(event < kFormEventCount);
    if (delivered) *delivered = event;
    // These two pass before the method test, so they answer true even for an object without a
    // method.
    if (event == kFormEventLoad || event == kFormEventClicked) return true;
    // Repeats the assert for builds without it: shifting a 64-bit mask by 64 or more is undefined.
    if (event >= kFormEventCount) return false;
    if (RecordKind(record) != kKindForm && ObjectMethodId(record) == 0) return false;
    const uint64_t mask = RecordEventMask(record);
    if (mask >> event & 1) return true;
    // With only bit 4 set, event 13 is delivered as 4; with bit 13 set, the test above has already
    // returned it unchanged.
    if (event == kFormEventDoubleClicked && (mask >> kFormEventOnClick & 1)) {
        if (delivered) *delivered = kFormEventOnClick;
        return true;
    }
    return false;
}

Handle NewFormRecord(int16_t lastPage) {
    if (lastPage < 0 || lastPage > kMaxLastPage) return 0;
    // Cleared memory gives each page first and last handles of 0, an empty chain. Three pages take
    // 162 + 24 = 186 bytes.
    const Handle form = mac::NewHandleClear(FormRecordSize(lastPage));
    if (form == 0) return 0;
    SetRecordByte(form, offsetof(RecordHeader, kind), kKindForm);
    SetRecord16(form, offsetof(FormRecordLayout, lastPage), uint16_t(lastPage));
    return form;
}

Handle NewObjectRecord(uint8_t kind) {
    assert(kind != kKindForm);
    const Handle object = mac::NewHandleClear(kObjectRecordSize);
    if (object != 0) SetRecordByte(object, offsetof(RecordHeader, kind), kind);
    return object;
}

void AppendToPage(Handle form, int16_t page, Handle object) {
    assert(HasPage(form, page) && object != 0);
    const size_t entry = PageEntryOffset(page);
    // The table's last handle saves walking the chain. On page 0 the append overwrites a join made
    // by BuildPageChain, so the chain must be built again afterwards.
    const Handle last = PageLastRecord(form, page);
    SetNextRecord(object, 0);
    if (last == 0) SetRecord32(form, entry + offsetof(PageEntry, first), object);
    else SetNextRecord(last, object);
    SetRecord32(form, entry + offsetof(PageEntry, last), object);
}

void DisposeForm(Handle form) {
    if (form == 0) return;
    // ForEachObject stops at each page's last handle, not at a zero link, so objects joined behind
    // page 0 are not freed twice. It reads the next link before the visit, which lets the visitor
    // free the record.
    ForEachObject(form, [](Handle record, int16_t) {
        const uint8_t kind = RecordKind(record);
        // Only these kinds keep a text handle at this offset; in an active object the bytes there
        // begin with the method id.
        if (kind == kKindStaticText || kind == kKindTextWithReferences) {
            const Handle text = Record32(record, offsetof(StaticTextLayout, text));
            if (text != 0) mac::DisposeHandle(text);
        }
        mac::DisposeHandle(record);
        return true;
    });
    // Freed last, because the walk reads the page table from this block.
    mac::DisposeHandle(form);
}

}  // namespace forms
