// Keeps the per-process table contexts in step with the structure: every
// live process's record structure context follows a field added or retyped
// while the database is in use; the sort criteria a table collects before a
// sort; the parents of sub-tables; table marks carried through relations; a
// table's record count and the renewal of the table directory's stamp.
//
// The table list, the per-process table contexts and the record structure
// context's constructor belong to the subsystems above; they are reached
// through TableContextHooks, with neutral defaults (no tables, no contexts,
// no constructor). The table directory is DataFileHooks::tableDirectory.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// Table definitions (machine order): the field count, the table number, the
// sub-table flag, then one field definition a field.
inline constexpr int32_t kDefsFieldCountOffset = 0;
inline constexpr int32_t kDefsTableNumberOffset = 6;
inline constexpr int32_t kDefsHasSubtablesOffset = 9;
inline constexpr int32_t kDefsFieldsOffset = 30;
inline constexpr int32_t kFieldDefinitionSize = 66;
// Inside a field definition.
inline constexpr int32_t kFieldNameOffset = 0;
inline constexpr int32_t kFieldTypeOffset = 32;
inline constexpr int32_t kFieldRelatedTableOffset = 40;  // sub-table field: its definitions handle
inline constexpr int32_t kFieldAttributesOffset = 48;    // sub-table field: its definitions' id
inline constexpr uint16_t kFieldAutomaticRelation = 0x0040;

inline constexpr uint8_t kFieldTypeText = 2;
inline constexpr uint8_t kFieldTypePicture = 3;
inline constexpr uint8_t kFieldTypeSubtable = 7;
inline constexpr uint8_t kFieldTypeBlob = 30;

// Record structure context: a header, then one entry a field; a sub-table
// field's entry holds the sub-table's definitions and its child context.
inline constexpr int32_t kStructureContextHeaderSize = 130;
inline constexpr int32_t kStructureContextEntrySize = 24;
inline constexpr int32_t kStructureContextDefsOffset = 0;
inline constexpr int32_t kStructureContextNameOffset = 10;  // Pascal, 31 characters
inline constexpr int32_t kStructureContextNumberOffset = 42;
inline constexpr int32_t kStructureContextFormRefsOffset = 44;  // two form references
inline constexpr int32_t kStructureContextFormRefSize = 42;
inline constexpr int32_t kEntrySubtableDefsOffset = 0;
inline constexpr int32_t kEntryChildOffset = 4;
static_assert(kStructureContextNameOffset + 32 == kStructureContextNumberOffset);
static_assert(kStructureContextFormRefsOffset + 2 * kStructureContextFormRefSize + 2 == kStructureContextHeaderSize);
static_assert(kEntryChildOffset + 4 <= kStructureContextEntrySize);

inline constexpr int32_t StructureContextSize(int32_t fields) {
    return kStructureContextHeaderSize + kStructureContextEntrySize * fields;
}

// Sort list entry: the caller's flag, the kind (1 field, 0 formula), then
// the field and its table or the formula's handle.
inline constexpr int32_t kSortEntrySize = 6;
inline constexpr uint16_t kKeepStructureNumber = 0xFFFF;

// Table directory (machine order): a 42-byte header, then 32 bytes a table.
inline constexpr int32_t kDirectoryStampOffset = 8;
inline constexpr int32_t kDirectoryCounterHighOffset = 14;
inline constexpr int32_t kDirectoryCounterLowOffset = 18;
inline constexpr int32_t kDirectoryRenewOffset = 26;
inline constexpr int32_t kDirectoryFlagOffset = 27;
inline constexpr int32_t kDirectoryEntryCountOffset = 12;

// The fields of one table's context in the current process that are kept
// here; any pointer may be null when the owner has no such field.
struct TableContextFields {
    Handle* structureContext = nullptr;
    Handle* sortList = nullptr;
    int16_t* sortCount = nullptr;
    uint8_t* sortStale = nullptr;
};

struct TableContextHooks {
    // Tables of the structure, and a table's definitions (0 = none).
    int16_t (*tableCount)();
    Handle (*tableDefinitions)(int16_t table);
    // The current process's context of a table; false when it has none.
    bool (*currentTableContext)(int16_t table, TableContextFields* fields);
    // A new record structure context for definitions and a Pascal name
    // (0 when none can be made).
    Handle (*newStructureContext)(Handle definitions, const uint8_t* name);
    // The last data-file error word (0 = none).
    int16_t (*dataFileError)();
};
// A null entry restores that entry's default.
void SetTableContextHooks(const TableContextHooks& hooks);
// What this library fills in for an entry left empty.
const TableContextHooks& DefaultTableContextHooks();
const TableContextHooks& GetTableContextHooks();
void ResetTableContextHooks();

// Brings a context in step with definitions. number kKeepStructureNumber
// keeps the header's name and number. A context that cannot grow stays as it
// was (its existing entries still follow) and the memory error is left in
// LastToolboxError.
void SyncRecordStructureContext(Handle context, Handle definitions, const uint8_t* name, uint16_t number);
// The same for the context of definitions in every live process.
void SyncTableContextsInAllProcesses(Handle definitions);
// Frees a context with its children.
void DisposeRecordStructureContext(Handle context);

// The child context of target below a context; 0 when none.
Handle FindSubtableRecordContext(Handle definitions, Handle context, Handle target);
// The current process's record structure context of a table's or a
// sub-table's definitions; 0 when none.
Handle FindTableOfRecord(Handle definitions);

void AddSortCriterion(int16_t table, bool isField, uint8_t flag, int16_t field, int16_t subtable, Handle formula);
void DisposeTableHandleList(int16_t table);

// The definitions holding target as a sub-table field; 0 when none.
Handle FindParentOfSubtable(Handle definitions, Handle target);
Handle FindParentTable(Handle target);
// The 1-based number of the table that holds definitions (itself for a
// table); 0 when none.
int16_t TableNumberOfSubtable(Handle definitions);

// Table sets of 256 bits, one a table number, counted from the end of the
// 32 bytes: table t is bit t % 8 of byte 31 - t / 8. A marked table stays
// marked only when every table reachable from it through manual relations
// and sub-tables is marked; true when the walk unmarked a table.
bool PropagateTableMarks(uint8_t marks[32], uint8_t visited[32], Handle definitions);

uint32_t TableRecordCountOf(int16_t table);
void RenewStructureStamp();
// The data file's stamp (0 without a table directory), and the flag that
// makes the next change renew it.
uint32_t DataFileStamp();
void SetRenewStampFlag(bool renew);
