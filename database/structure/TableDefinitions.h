// The operations over a structure's table and field definitions: their
// computed layout, relation targets, sub-table loading, the structure
// changes of the engine requests (new table, new field, new relation), the
// installing of definitions a plug-in built, and each table's list of
// records being created.
#pragma once

#include <cstdint>

#include "engine/records/TableDefinition.h"
#include "platform/toolbox/Memory.h"

namespace structure {

// Error words of these operations.
inline constexpr int16_t kBadTableError = 4001;
inline constexpr int16_t kBadSubtableFieldError = 4002;
inline constexpr int16_t kBadFieldError = 4003;
inline constexpr int16_t kHeldExclusivelyError = -9976;
inline constexpr int16_t kNoTableListError = -9980;

inline constexpr uint32_t kTableListType = 0x50525137;    // 'PRQ7'
inline constexpr uint32_t kTableNamesType = 0x574E5137;   // 'WNQ7'
inline constexpr uint32_t kDefinitionsType = 0x46495137;  // 'FIQ7'
inline constexpr uint32_t kTableInfoType = 0x54465137;    // 'TFQ7'
inline constexpr int32_t kTableInfoSize = 6;

// The field count a definitions block really holds: the stated count bounded
// by its size; 0 for a block shorter than the header.
int16_t DefinitionsFieldCount(Handle definitions);
// Copies of a header or field record (false outside the block), and writes.
bool ReadDefinitionsHeader(Handle definitions, TableDefinition* header);
void WriteDefinitionsHeader(Handle definitions, const TableDefinition& header);
bool ReadFieldDefinition(Handle definitions, int16_t field, FieldDefinition* out);
void WriteFieldDefinition(Handle definitions, int16_t field, const FieldDefinition& field_);

int16_t CountIndexedFields(Handle definitions);
void ComputeEmptyRecordLayout(Handle definitions);
// For a sub-table field its definitions' id (field 0); for a related field
// the related table's (or innermost sub-table's) id and the related field.
bool ResolveRelationTarget(int16_t field, Handle definitions, int16_t* resourceId, int16_t* targetField);

// The path from a table down to a sub-table: the sub-table field numbers
// and how many there are.
struct SubtablePath {
    int16_t fields[8] = {};
    int16_t depth = 0;
};
// Loads the sub-tables' definitions found on the way (from the current
// resource file) into their fields.
bool LoadSubtableDefinitionsToPath(Handle definitions, Handle wanted, int32_t value, SubtablePath* path);

// The structure requests, in the resource file given (current for the call).
int16_t CreateTableDefinition(int16_t file, const uint8_t* name, bool subtable, bool visible, int16_t left, int16_t top,
                              int16_t* newNumber);
int16_t AddFieldDefinition(int16_t file, const uint8_t* name, int16_t table, int16_t subtableField, uint8_t type,
                           int16_t alphaLength, uint16_t attributes, int16_t* newField);
int16_t SetFieldRelation(int16_t file, int16_t manyTable, int16_t manyField, int16_t oneTable, int16_t oneField);

// Definitions a plug-in built for the table list's last table. Checked
// whole first: bad input gets kBadFieldError and changes nothing. The
// plug-in keeps its handle.
int16_t InstallTableDefinition(Handle definitions);

// Records being created or saved, per table, of the current process.
// known: the table's runtime entry, where the caller has just looked it up.
bool AddPendingRecord(int16_t table, int32_t record, TableRuntimeEntry* known = nullptr);
bool IsRecordPending(int16_t table, int32_t record);
void RemovePendingRecord(int16_t table, int32_t record);
// IsRecordPending's answer, and this process's entry taken off as
// RemovePendingRecord takes it, in one walk of the list.
bool TakePendingRecord(int16_t table, int32_t record, TableRuntimeEntry* known = nullptr);
void RemoveProcessPendingRecords(int16_t table, int16_t process);
// Every pending record below the transaction base with its 0-based table.
using PendingRecordVisitor = void (*)(void* context, int32_t record, int16_t tableIndex);
void ForEachPendingRecord(PendingRecordVisitor visit, void* context);

}  // namespace structure
