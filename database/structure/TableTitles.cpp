// Table and field titles (see TableTitles.h).
#include "database/structure/TableTitles.h"

#include <cassert>
#include <cstring>

#include "engine/process/Scheduler.h"
#include "engine/records/TableDefinition.h"

namespace {

// Holds custom titles in two sets, each an array of entry handles, and works out the name to show
// for a table or field. Lookups scan a set from the front and copy an entry's header out by value,
// so every change to a header is read, altered and written back. A rebuild marks the entries worth
// keeping, then a sweep frees the rest and clears the marks. The lock is a separate owner word
// that the title functions do not test, so it holds back only those who call LockTitles first.
struct TitleSet {
    Handle entries = 0;  // entry handles, 4 bytes each
    int32_t count = 0;
};

struct TitleState {
    TitleSet sets[kTitleSetCount];
    uint16_t lockOwner = 0;
    TableTitleHooks hooks;
};
TitleState gTitles;

// A set number outside 0 and 1 gives null, which the public functions turn into 0, -1 or no
// action.
TitleSet* SetOf(int16_t set) { return set >= 0 && set < kTitleSetCount ? &gTitles.sets[set] : nullptr; }

// The index must be below the set's count; it is not tested here. The data pointer is fetched anew
// on each call, so resizing the list between calls does no harm.
Handle EntryAt(const TitleSet& s, int32_t index) {  // 0-based
    uint32_t h = 0;
    std::memcpy(&h, mac::HandleData(s.entries) + 4 * size_t(index), 4);
    return h;
}

void SetEntryAt(TitleSet& s, int32_t index, Handle entry) {
    std::memcpy(mac::HandleData(s.entries) + 4 * size_t(index), &entry, 4);
}

// The result is a copy: changes to it reach the entry only through WriteHeader.
TitleEntryHeader ReadHeader(Handle entry) {
    TitleEntryHeader header;
    std::memcpy(&header, mac::HandleData(entry), sizeof header);
    return header;
}

void WriteHeader(Handle entry, const TitleEntryHeader& header) {
    std::memcpy(mac::HandleData(entry), &header, sizeof header);
}

// A title (Pascal) copied into a 32-byte slot, cut to 31 characters.
void CopyTitle(uint8_t* slot, const uint8_t* title) {
    // The whole slot is cleared first, so no characters of a longer earlier title remain. For the
    // same reason the title must not lie in the slot itself.
    std::memset(slot, 0, kTitleSize);
    if (title == nullptr) return;
    // A length byte of 40 becomes 31, leaving one byte of the slot for the length.
    const uint8_t length = title[0] < kTitleSize - 1 ? title[0] : uint8_t(kTitleSize - 1);
    slot[0] = length;
    std::memcpy(slot + 1, title + 1, length);
}

// Keys are compared as handles, not by the definitions they hold, so the same definitions under a
// new handle are not found.
int32_t FindIndex(Handle definitions, const TitleSet& s) {
    for (int32_t i = 0; i < s.count; ++i)
        if (ReadHeader(EntryAt(s, i)).key == definitions) return i;
    return -1;
}

void FreeSet(TitleSet& s) {
    // The entries go before the list, which is the only place here that holds their handles. The
    // reset at the end makes a second call harmless.
    for (int32_t i = 0; i < s.count; ++i) mac::DisposeHandle(EntryAt(s, i));
    if (s.entries != 0) mac::DisposeHandle(s.entries);
    s = TitleSet();
}

int16_t TableNumberOf(Handle definitions) {
    // A block too short for a header answers 0, which GetTableTitle takes as no table name to fall
    // back on.
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return 0;
    TableDefinition header;
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    return header.tableNumber;
}

}  // namespace

void SetTableTitleHooks(const TableTitleHooks& hooks) { gTitles.hooks = hooks; }
const TableTitleHooks& GetTableTitleHooks() { return gTitles.hooks; }

void InitTitleLists() {
    for (TitleSet& s : gTitles.sets) {
        FreeSet(s);
        // Room for one entry handle. If this allocation fails, FindOrAddTitleEntry tries again
        // when it adds the first entry.
        s.entries = mac::NewHandleClear(4);
    }
}

void DisposeTitleLists() {
    for (TitleSet& s : gTitles.sets) FreeSet(s);
    gTitles.lockOwner = 0;
}

int32_t TitleEntryCount(int16_t set) {
    const TitleSet* s = SetOf(set);
    return s ? s->count : 0;
}

Handle FindTitleEntry(Handle definitions, int16_t set) {
    const TitleSet* s = SetOf(set);
    if (s == nullptr) return 0;
    const int32_t index = FindIndex(definitions, *s);
    return index >= 0 ? EntryAt(*s, index) : 0;
}

int32_t TitleEntryIndex(Handle definitions, int16_t set) {
    const TitleSet* s = SetOf(set);
    if (s == nullptr) return -1;
    const int32_t index = FindIndex(definitions, *s);
    // Position 0 is reported as 1, and a missing entry as -1 rather than 0.
    return index >= 0 ? index + 1 : -1;
}

Handle FindOrAddTitleEntry(Handle definitions, int16_t set) {
    TitleSet* s = SetOf(set);
    if (s == nullptr) return 0;
    if (Handle found = FindTitleEntry(definitions, set)) return found;
    // Room for one field title makes 40 + 34 = 74 bytes.
    Handle entry = mac::NewHandleClear(TitleEntrySize(1));
    if (entry == 0) return 0;
    TitleEntryHeader header{};
    header.key = definitions;
    // Not the same as 0: with 0 the field titles count as set and GetFieldTitle answers empty,
    // while this value sends it to the field's own name.
    header.fieldTitleCount = kNoFieldTitles;
    WriteHeader(entry, header);
    // The list grows first, so a failure leaves it as it was.
    if (s->entries == 0) s->entries = mac::NewHandleClear(4);
    // With 3 entries held, a fourth needs 16 bytes. A block that is already large enough is left
    // alone.
    if (s->entries != 0 && mac::GetHandleSize(s->entries) < 4 * (s->count + 1))
        mac::SetHandleSize(s->entries, 4 * (s->count + 1));
    if (s->entries == 0 || mac::MemError() != mac::noErr || mac::GetHandleSize(s->entries) < 4 * (s->count + 1)) {
        // The new entry is not in the list yet, so nothing else would free it.
        mac::DisposeHandle(entry);
        return 0;
    }
    SetEntryAt(*s, s->count, entry);
    ++s->count;
    return entry;
}

void SweepTitleEntries(int16_t set) {
    TitleSet* s = SetOf(set);
    if (s == nullptr) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < s->count; ++i) {
        Handle entry = EntryAt(*s, i);
        TitleEntryHeader header = ReadHeader(entry);
        if (header.keepMark != 0) {
            header.keepMark = 0;
            WriteHeader(entry, header);
            // Kept entries slide down over freed ones. With A, B and C where only B is unmarked, C
            // moves to slot 1 and the count becomes 2. The write position never passes the read
            // position, so no unread handle is overwritten.
            SetEntryAt(*s, kept++, entry);
        } else {
            mac::DisposeHandle(entry);
        }
    }
    s->count = kept;
    // Shrinking never fails; an empty list keeps its 4 bytes.
    if (s->entries != 0) mac::SetHandleSize(s->entries, 4 * (kept > 0 ? kept : 1));
}

void SetEntryTableTitle(Handle entry, const uint8_t* title) {
    if (entry == 0) return;
    TitleEntryHeader header = ReadHeader(entry);
    CopyTitle(header.tableTitle, title);
    WriteHeader(entry, header);
}

void MarkTitleEntry(Handle entry) {
    if (entry == 0) return;
    TitleEntryHeader header = ReadHeader(entry);
    header.keepMark = 1;
    WriteHeader(entry, header);
}

bool SetEntryFieldTitles(Handle entry, uint16_t count, const uint8_t* const* titles, const uint16_t* fields) {
    if (entry == 0 || count == kNoFieldTitles) return false;
    // The block is resized before anything is written, so a failure leaves the old titles in
    // place. Three titles make 40 + 4 * 34 = 176 bytes.
    mac::SetHandleSize(entry, TitleEntrySize(int32_t(count) + 1));
    if (mac::MemError() != mac::noErr) return false;
    TitleEntryHeader header = ReadHeader(entry);
    header.fieldTitleCount = count;
    WriteHeader(entry, header);
    for (uint16_t i = 0; i < count; ++i) {
        FieldTitle title{};
        CopyTitle(title.title, titles[i]);
        title.field = fields[i];
        std::memcpy(mac::HandleData(entry) + TitleEntrySize(i), &title, sizeof title);
    }
    return true;
}

void GetTableTitle(Handle definitions, uint8_t* out, int16_t set) {
    std::memset(out, 0, kTitleSize);
    if (Handle entry = FindTitleEntry(definitions, set)) {
        const TitleEntryHeader header = ReadHeader(entry);
        // An entry may exist with an empty table title, for example when only field titles were
        // set; the structure's own name is then used.
        if (header.tableTitle[0] != 0) {
            CopyTitle(out, header.tableTitle);
            return;
        }
    }
    const int16_t table = TableNumberOf(definitions);
    if (table < 1 || gTitles.hooks.tableNames == nullptr) return;
    const Handle names = gTitles.hooks.tableNames();
    // The names block must reach the end of the table's slot: table 3 needs 96 bytes, and its name
    // starts at 64.
    if (names == 0 || mac::GetHandleSize(names) < kTableNameSlotSize * table) return;
    CopyTitle(out, mac::HandleData(names) + kTableNameSlotSize * (table - 1));
}

void GetFieldTitle(Handle definitions, int16_t field, uint8_t* out, int16_t set) {
    std::memset(out, 0, kTitleSize);
    if (Handle entry = FindTitleEntry(definitions, set)) {
        const TitleEntryHeader header = ReadHeader(entry);
        if (header.fieldTitleCount != kNoFieldTitles) {
            // Only the titles the block really holds are read.
            const int32_t room = (mac::GetHandleSize(entry) - TitleEntrySize(0)) / int32_t(sizeof(FieldTitle));
            // A count of 5 in a 74-byte entry is cut to 1, because (74 - 40) / 34 = 1.
            const int32_t count = header.fieldTitleCount < room ? header.fieldTitleCount : room;
            for (int32_t i = 0; i < count; ++i) {
                FieldTitle title;
                std::memcpy(&title, mac::HandleData(entry) + TitleEntrySize(i), sizeof title);
                if (title.field == uint16_t(field)) {
                    CopyTitle(out, title.title);
                    return;
                }
            }
            return;
        }
    }
    if (definitions == 0 || field < 1) return;
    // The field's whole record must lie inside the definitions; otherwise the title stays empty.
    if (mac::GetHandleSize(definitions) < FieldDefinitionOffset(field) + kFieldDefinitionRecordSize) return;
    FieldDefinition definition;
    std::memcpy(&definition, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof definition);
    CopyTitle(out, definition.name);
}

void LockTitles() {
    const uint16_t me = GetCurrentProcessNumber();
    if (gTitles.lockOwner != 0 && gTitles.lockOwner != me) {
        // The wait flag is given the owner word's address, and the word is tested again after each
        // yield until it is 0.
        SetProcessWaitFlag(&gTitles.lockOwner);
        while (gTitles.lockOwner != 0) YieldAbsolute();
        ClearProcessWaitFlag(int16_t(me));
    }
    gTitles.lockOwner = me;
}

// There is no nesting count: one call frees the lock even if its owner took it twice, and ends the
// wait of others in LockTitles.
void UnlockTitles() { gTitles.lockOwner = 0; }

uint16_t TitlesLockOwner() { return gTitles.lockOwner; }

void ResetTableTitles() {
    DisposeTitleLists();
    gTitles.hooks = TableTitleHooks();
}
