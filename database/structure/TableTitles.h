// Custom titles of tables and fields: two title sets (0 for the editors,
// dialogs, reports, import/export and plug-ins; 1 for the method-text
// tools), each a handle of entry handles with a 32-bit count, one entry a
// table or sub-table keyed by the handle of its field definitions. The name
// under which a table or field is shown comes from here, falling back on the
// structure's own names; a lock between processes guards the commands that
// change the titles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int16_t kTitleSetCount = 2;
inline constexpr uint16_t kNoFieldTitles = 65535;
inline constexpr int32_t kTitleSize = 32;  // a length byte and at most 31 characters

#pragma pack(push, 2)
// The head of an entry; the field titles follow it.
struct TitleEntryHeader {
    uint32_t key;  // the definitions handle of the table or sub-table
    uint8_t tableTitle[kTitleSize];
    uint16_t fieldTitleCount;  // kNoFieldTitles: none set
    uint8_t keepMark;          // set while a set is rebuilt
    uint8_t reserved;
};
static_assert(sizeof(TitleEntryHeader) == 40);
static_assert(offsetof(TitleEntryHeader, key) == 0);
static_assert(offsetof(TitleEntryHeader, tableTitle) == 4);
static_assert(offsetof(TitleEntryHeader, fieldTitleCount) == 36);
static_assert(offsetof(TitleEntryHeader, keepMark) == 38);

struct FieldTitle {
    uint8_t title[kTitleSize];
    uint16_t field;
};
static_assert(sizeof(FieldTitle) == 34);
static_assert(offsetof(FieldTitle, field) == 32);
#pragma pack(pop)

inline constexpr int32_t TitleEntrySize(int32_t fieldTitles) {
    return int32_t(sizeof(TitleEntryHeader)) + int32_t(sizeof(FieldTitle)) * fieldTitles;
}

// What the titles read elsewhere; a missing entry answers none.
struct TableTitleHooks {
    // The structure's table names, 32 bytes a table ('WNQ7' 0).
    Handle (*tableNames)() = nullptr;
};
void SetTableTitleHooks(const TableTitleHooks& hooks);
const TableTitleHooks& GetTableTitleHooks();

// Both sets empty; at engine start-up and after each close.
void InitTitleLists();
// Frees every entry and both lists; counts and the lock's owner become 0.
void DisposeTitleLists();
int32_t TitleEntryCount(int16_t set);

Handle FindTitleEntry(Handle definitions, int16_t set);
// 1-based position, or -1.
int32_t TitleEntryIndex(Handle definitions, int16_t set);
// The entry, added when missing (room for one field title, no titles set,
// empty title, no mark); 0 when memory is out.
Handle FindOrAddTitleEntry(Handle definitions, int16_t set);
// Keeps the marked entries (their marks cleared) in their order and frees
// the others.
void SweepTitleEntries(int16_t set);

// What the title commands store: the table's title (cut to 31 characters),
// the keep mark, and n field titles with their numbers (the entry resized to
// hold n + 1; false and nothing changed when memory is out).
void SetEntryTableTitle(Handle entry, const uint8_t* title);
void MarkTitleEntry(Handle entry);
bool SetEntryFieldTitles(Handle entry, uint16_t count, const uint8_t* const* titles, const uint16_t* fields);

// out (32 bytes): the custom title, else the table's own name (empty for a
// table number below 1).
void GetTableTitle(Handle definitions, uint8_t* out, int16_t set);
// out (32 bytes): with field titles set for the table, the field's title
// (empty for a field without one); else the field's own name.
void GetFieldTitle(Handle definitions, int16_t field, uint8_t* out, int16_t set);

// The lock of the title commands: taken by the running process, waiting
// (yielding) while another holds it; taken again by its owner at once.
void LockTitles();
void UnlockTitles();
uint16_t TitlesLockOwner();

// Everything freed, the hooks dropped.
void ResetTableTitles();
