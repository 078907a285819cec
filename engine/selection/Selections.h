// Current selections: the ordered record numbers of a table's selection in
// the current process, held as a plain array, as pages of 1,024 numbers
// swapped to the table's selection file, or as a record bit table. Reading
// and writing positions, resizing and truncating, a selection from a set,
// and the temporary named selections "zzsel<n>".
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/cache/CacheZone.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kPagePositions = 1024;
inline constexpr int32_t kPageFileBytes = 4096;
inline constexpr int32_t kPageBlockBytes = 4100;  // the numbers, then a modified word
inline constexpr int16_t kTransactionTableOffset = 1024;

// The plain form's block size for a count: a multiple of 512 (8 bytes for 1).
int32_t PlainSelectionBytes(int32_t count);

// -1 outside 0 to count - 1.
int32_t GetSelectedRecordNumber(int32_t position, int16_t table);
// The same from the table's entry, already at hand.
int32_t SelectedRecordNumberOf(TableSelectionEntry& e, int16_t table, int32_t position);
// SelectedRecordNumberOf with a plain selection's number read inline: a query's first record is
// made current from it at every find.
[[gnu::always_inline]] inline int32_t SelectedRecordNumberInline(TableSelectionEntry& e, int16_t table,
                                                                 int32_t position) {
    if (e.bitTable || e.paged || position < 0 || position >= e.recordCount)
        return SelectedRecordNumberOf(e, table, position);
    int32_t record;
    std::memcpy(&record, CacheHandleData(e.selection) + size_t(position) * 4, 4);
    return record;
}
// The numbers at positions from, from + 1, ... into out, as many as fit
// before the selection's end; answers how many were written. Each is what
// GetSelectedRecordNumber answers for its position; a bit table hands them
// out 64 bits at a time, so a walk in order costs little more than a copy.
int32_t ReadSelectedRecordNumbers(int16_t table, int32_t from, std::span<int32_t> out);
void SetSelectedRecordNumber(int32_t position, int16_t table, int32_t record);
// The records at positions from on (those within the count), as that many
// calls of SetSelectedRecordNumber would write them.
void WriteSelectedRecordNumbers(int16_t table, int32_t from, std::span<const int32_t> records);
// Table 0: every table's selection.
void ResizeSelection(int16_t table, int32_t count);
void TruncateSelection(int16_t table, int32_t count);
// A bit table's last member, when it is record, leaves it (its bit
// cleared, the table kept): true then. False for any other form or record,
// nothing changed. Taken from the end one by one, a bit table is emptied
// without its members ever being listed.
bool RemoveLastSelectedRecord(int16_t table, int32_t record);
// The selection becomes the records marked in marks (bit n in byte n / 8,
// high bit first), in order, count of them. When they are the records 0 to
// count - 1 the selection is held as a bit table full from its start, so
// that selecting a whole table costs a fill of its bits.
void SelectMarkedRecords(int16_t table, std::span<const uint8_t> marks, int32_t count);
// The selection becomes the records 0 to count - 1, as SelectMarkedRecords
// makes it from their marks, without marks to read; a selection that is
// that bit table already is kept as it is. Its bits are held unwritten
// until something reads the selection as bits.
void SelectLeadingRecords(int16_t table, int32_t count);
// Before the selection's bit table is read as bits (copied, moved or made a
// set): the bits of one held unwritten are written. False when memory runs
// out (the selection is left as it was).
bool WriteHeldSelectionBits(int16_t table);
// The selection is known, without reading it, to hold every record of the
// table once (a full bit table over every slot, none of them free, outside
// a transaction).
bool SelectionIsWholeTable(int16_t table);
void SelectOneRecord(int16_t table, int32_t record);
// A table above 1,024 is that table, with the members the running
// transaction deleted dropped from the bits first. No member of bits lies
// outside [firstMember, endMember): only that span is counted and listed.
void SelectionFromSet(Handle bits, int16_t table, int32_t firstMember = 0, int32_t endMember = INT32_MAX);
// A dense set its owner gives up (of the table's size exactly, no transaction's) becomes the
// selection's bit table itself, bits then 0: no block of the table's bits is made for a copy,
// which at a full cache found no hole and purged megabytes of records. False, nothing changed,
// for a set SelectionFromSet would list or that is not of that size.
bool SelectionTakesFoundSet(Handle& bits, int16_t table);
void AppendTransactionRecords(Handle companionBits, int16_t table);
int32_t SaveSelectionTemporarily(int16_t table);
void RestoreTemporarySelection(int32_t number);

// The storage of an entry goes (pages, page table, file), at process end.
void ReleaseSelectionStorage(int16_t table, TableSelectionEntry& entry);
// The page p of a paged selection, loaded when missing; 0 when it cannot be.
Handle SelectionPage(TableSelectionEntry& entry, int16_t table, int32_t page, bool clearModified);
// Writes the changed pages of a paged selection to its file.
void WriteChangedPages(TableSelectionEntry& entry, int16_t table);
// The page table's handles (count = last page + 1 of the count).
int32_t PageTableEntries(Handle pages);
Handle PageAt(Handle pages, int32_t page);
void SetPageAt(Handle pages, int32_t page, Handle block);

// The engine-wide counter of the temporary selections.
void ResetSelections();
