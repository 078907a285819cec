// The records of a loaded form: one form record and, for each page, a
// chain of object records, each a relocatable block. Every part of the
// forms runtime reads and writes these records in place, so their layout
// is fixed here: byte offsets inside a block, numbers in the host's order,
// names as Pascal strings. The records are blocks of bytes rather than C++
// objects because they are linked by handle and a block may move.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace forms {

// Record kinds (the byte at offset 8).
inline constexpr uint8_t kKindField = 1;
inline constexpr uint8_t kKindRectangle = 2;
inline constexpr uint8_t kKindRoundRectangle = 3;
inline constexpr uint8_t kKindOval = 4;
inline constexpr uint8_t kKindStaticText = 5;
inline constexpr uint8_t kKindLine = 6;
inline constexpr uint8_t kKindActive = 9;
inline constexpr uint8_t kKindSubform = 11;
inline constexpr uint8_t kKindForm = 17;
inline constexpr uint8_t kKindTextWithReferences = 20;

// Control kinds of active objects (the byte at offset 84) that this layer
// tells apart.
inline constexpr uint8_t kControlPluginArea = 10;
inline constexpr uint8_t kControlExternalArea = 11;

// Flag bits of the byte at offset 16.
inline constexpr uint8_t kFlagHidden = 2;

// Form events the event test treats apart.
inline constexpr uint8_t kFormEventLoad = 0;
inline constexpr uint8_t kFormEventClicked = 2;
inline constexpr uint8_t kFormEventOnClick = 4;
inline constexpr uint8_t kFormEventDoubleClicked = 13;
inline constexpr uint8_t kFormEventCount = 64;

// The header every record opens with.
struct RecordHeader {
    uint8_t next[4];          // handle of the next record of the chain, 0 at its end
    uint8_t runtimeObject[4]; // the run-time object made for the record, 0 when none
    uint8_t kind;
    uint8_t reserved9[2];
    uint8_t rowCondition;     // list forms: 0 every row, 1 selected rows, 2 the others
    uint8_t reserved12[4];
    uint8_t flags;
    uint8_t name[32];         // Pascal
    uint8_t reserved49;
    uint8_t rect[8];          // top, left, bottom, right
};
static_assert(offsetof(RecordHeader, next) == 0);
static_assert(offsetof(RecordHeader, runtimeObject) == 4);
static_assert(offsetof(RecordHeader, kind) == 8);
static_assert(offsetof(RecordHeader, rowCondition) == 11);
static_assert(offsetof(RecordHeader, flags) == 16);
static_assert(offsetof(RecordHeader, name) == 17);
static_assert(offsetof(RecordHeader, rect) == 50);
static_assert(sizeof(RecordHeader) == 58);

// The form record (kind 17); its page table follows it, one entry a page
// from page 0 (the objects shown on every page) to the last page.
struct FormRecordLayout {
    RecordHeader header;
    uint8_t lastPage[2];      // signed
    uint8_t eventMask[8];     // two words: bit n of the first is form event n
    uint8_t reserved68[7];
    uint8_t scrollBars;
    uint8_t reserved76[46];
    uint8_t unmirrored;
    uint8_t reserved123;
    uint8_t look[4];          // look element painting the background
    uint8_t reserved128[34];
};
struct PageEntry {
    uint8_t first[4];
    uint8_t last[4];
};
static_assert(offsetof(FormRecordLayout, lastPage) == 58);
static_assert(offsetof(FormRecordLayout, eventMask) == 60);
static_assert(offsetof(FormRecordLayout, scrollBars) == 75);
static_assert(offsetof(FormRecordLayout, unmirrored) == 122);
static_assert(offsetof(FormRecordLayout, look) == 124);
static_assert(sizeof(FormRecordLayout) == 162);
static_assert(sizeof(PageEntry) == 8);

// An active object (kind 9): a control bound to a variable.
struct ActiveObjectLayout {
    RecordHeader header;
    uint8_t reserved58[26];
    uint8_t controlKind;
    uint8_t reserved85;
    uint8_t methodId[2];      // 0: no object method
    uint8_t reserved88[2];
    uint8_t shortcutCharacter;
    uint8_t shortcutKeyCode;
    uint8_t shortcutModifiers[2];
    uint8_t reserved94[6];
    uint8_t borderStyle[2];
    uint8_t reserved102[2];
    uint8_t entryProperties[4];
    uint8_t reserved108[8];
    uint8_t interprocess;     // 1: an interprocess variable, else a process one
    uint8_t reserved117[27];
    uint8_t variableName[32]; // Pascal
    uint8_t eventMask[8];
    uint8_t reserved184[10];
    uint8_t language[4];
    uint8_t reserved198[2];
};
static_assert(offsetof(ActiveObjectLayout, controlKind) == 84);
static_assert(offsetof(ActiveObjectLayout, methodId) == 86);
static_assert(offsetof(ActiveObjectLayout, shortcutCharacter) == 90);
static_assert(offsetof(ActiveObjectLayout, shortcutKeyCode) == 91);
static_assert(offsetof(ActiveObjectLayout, shortcutModifiers) == 92);
static_assert(offsetof(ActiveObjectLayout, borderStyle) == 100);
static_assert(offsetof(ActiveObjectLayout, entryProperties) == 104);
static_assert(offsetof(ActiveObjectLayout, interprocess) == 116);
static_assert(offsetof(ActiveObjectLayout, variableName) == 144);
static_assert(offsetof(ActiveObjectLayout, eventMask) == 176);
static_assert(offsetof(ActiveObjectLayout, language) == 194);

// A field (kind 1).
struct FieldObjectLayout {
    RecordHeader header;
    uint8_t reserved58[6];
    uint8_t fieldNumber[2];
    uint8_t reserved66;
    uint8_t tableNumber;      // 0: the context's table
    uint8_t reserved68[12];
    uint8_t methodId[2];
    uint8_t reserved82[32];
    uint8_t eventMask[8];
    uint8_t reserved122[2];
    uint8_t language[4];
    uint8_t reserved128[72];
};
static_assert(offsetof(FieldObjectLayout, fieldNumber) == 64);
static_assert(offsetof(FieldObjectLayout, tableNumber) == 67);
static_assert(offsetof(FieldObjectLayout, methodId) == 80);
static_assert(offsetof(FieldObjectLayout, eventMask) == 114);
static_assert(offsetof(FieldObjectLayout, language) == 124);

// A static text (kinds 5 and 20).
struct StaticTextLayout {
    RecordHeader header;
    uint8_t reserved58[8];
    uint8_t fontStyle;
    uint8_t reserved67;
    uint8_t fontNumber[2];
    uint8_t fontSize[2];
    uint8_t justification[2];
    uint8_t foreground[4];
    uint8_t background[4];
    uint8_t reserved82[2];
    uint8_t paintsBackground;
    uint8_t reserved85;
    uint8_t text[4];          // handle of the text shown
    uint8_t reserved90[110];
};
static_assert(offsetof(StaticTextLayout, fontStyle) == 66);
static_assert(offsetof(StaticTextLayout, fontNumber) == 68);
static_assert(offsetof(StaticTextLayout, fontSize) == 70);
static_assert(offsetof(StaticTextLayout, justification) == 72);
static_assert(offsetof(StaticTextLayout, foreground) == 74);
static_assert(offsetof(StaticTextLayout, background) == 78);
static_assert(offsetof(StaticTextLayout, paintsBackground) == 84);
static_assert(offsetof(StaticTextLayout, text) == 86);

// Every object record has room for the widest layout above, so a reader
// of any offset of any kind stays inside the block.
inline constexpr int32_t kObjectRecordSize = 200;
static_assert(sizeof(ActiveObjectLayout) == kObjectRecordSize);
static_assert(sizeof(FieldObjectLayout) == kObjectRecordSize);
static_assert(sizeof(StaticTextLayout) == kObjectRecordSize);

// The pages a form may have (0 to this number); bounds the page table.
inline constexpr int16_t kMaxLastPage = 255;

constexpr int32_t FormRecordSize(int16_t lastPage) {
    return int32_t(sizeof(FormRecordLayout)) + int32_t(sizeof(PageEntry)) * (lastPage + 1);
}

// ---- Reading and writing fields of a record ----

// Host-order numbers at a byte offset of a block; a read past its end
// answers 0 and a write past it does nothing (the layouts above keep every
// caller inside, the check keeps a wrong handle harmless).
uint8_t RecordByte(Handle record, size_t offset);
uint16_t Record16(Handle record, size_t offset);
uint32_t Record32(Handle record, size_t offset);
void SetRecordByte(Handle record, size_t offset, uint8_t value);
void SetRecord16(Handle record, size_t offset, uint16_t value);
void SetRecord32(Handle record, size_t offset, uint32_t value);
// A Pascal string of up to 31 characters at the offset, and its setter
// (longer texts are cut).
void RecordName(Handle record, size_t offset, uint8_t out[32]);
void SetRecordName(Handle record, size_t offset, const uint8_t* pascal);

inline uint8_t RecordKind(Handle record) { return RecordByte(record, offsetof(RecordHeader, kind)); }
inline Handle NextRecord(Handle record) { return Record32(record, offsetof(RecordHeader, next)); }
inline void SetNextRecord(Handle record, Handle next) { SetRecord32(record, offsetof(RecordHeader, next), next); }
int16_t FormLastPage(Handle form);
Handle PageFirstRecord(Handle form, int16_t page);
Handle PageLastRecord(Handle form, int16_t page);

// ---- Pages and tests ----

// The chain to walk for a page: page 0's own chain (cut after its last
// record) for page 0; for another page, page 0's objects followed by the
// page's when page 0 has any, else the page's own. 0 for a page the form
// does not have.
Handle BuildPageChain(Handle form, int16_t page);

// A plug-in area: an active object of control kind 10 or 11.
bool IsPluginAreaObject(Handle record);

// The 64-bit event mask of a form or an object record (both words).
uint64_t RecordEventMask(Handle record);
void SetRecordEventMask(Handle record, uint64_t mask);
// Whether the event reaches the form method (form record) or the object
// method (object record); delivered receives the event that does: events 0
// and 2 always do, an object without a method never does, and a
// double-click whose bit is clear arrives as a click when that bit is set.
bool IsFormEventEnabled(Handle record, uint8_t event, uint8_t* delivered);

// ---- Life cycle ----

// A form record with an empty page table for pages 0 to lastPage; 0 when
// memory is short or lastPage is outside 0 to kMaxLastPage.
Handle NewFormRecord(int16_t lastPage);
// A cleared object record of that kind; 0 when memory is short.
Handle NewObjectRecord(uint8_t kind);
// Appends an object record to a page's chain.
void AppendToPage(Handle form, int16_t page, Handle object);
// Frees the form record, every object record of its pages and the texts
// they own. Safe on 0.
void DisposeForm(Handle form);

// Calls visit(record, page) for every object record, page by page in
// chain order; stops early when visit answers false.
template <typename Visit>
void ForEachObject(Handle form, Visit visit) {
    const int16_t last = FormLastPage(form);
    for (int16_t page = 0; page <= last; ++page) {
        const Handle end = PageLastRecord(form, page);
        for (Handle r = PageFirstRecord(form, page); r != 0;) {
            const Handle next = r == end ? 0 : NextRecord(r);
            if (!visit(r, page)) return;
            r = next;
        }
    }
}

}  // namespace forms
