// The structure brought into memory while a database opens, and the data
// file brought in line with it: every table's definitions ('FIQ7', with
// their sub-tables) loaded into the runtime table array, the fields that
// relations point to marked, the project method names ('TPQ7' 0) kept,
// the tables the data file does not know yet added, and the data file's
// index entries bound to the indexed fields (entries nobody uses deleted,
// fields whose index is missing marked to be built). Also the creation of
// a new table and the question asked when the indexes were built under
// other comparison settings.
//
// The definitions are the engine's layout (engine/records/TableDefinition.h),
// read from the structure's pseudo resource file; the index entries are the
// engine's index table, read when the data file opened.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "platform/toolbox/Memory.h"

namespace opening {

// Action error codes of the steps.
inline constexpr int16_t kDefinitionsActionCode = 3;
inline constexpr int16_t kMethodNamesActionCode = 6;
inline constexpr int32_t kMethodNameEntrySize = 44;
inline constexpr int32_t kNewTableFirstLimit = 9000, kNewTableStep = 1, kNewTableSecondLimit = 10;
inline constexpr int16_t kNewTableNameList = 22, kNewTableNameItem = 15;
inline constexpr int16_t kNoTableRoom = 4001;

// Answers of AskIndexRebuild.
inline constexpr int16_t kKeepIndexes = 0;
inline constexpr int16_t kIndexQuestionCancelled = 1;
inline constexpr int16_t kRebuildAllIndexes = 2;

struct StructureLoadHooks {
    // The action error dialog with its code and the resource layer's error.
    void (*actionError)(int16_t code, int16_t error) = nullptr;
    // The language's method indexes rebuilt from the loaded names.
    void (*buildMethodIndexes)(bool build) = nullptr;
    // Builds the index of a field marked to be built. Missing: a request
    // to the indexing process.
    void (*buildIndex)(const IndexFieldPath& path) = nullptr;
    // The structure is being converted.
    bool (*converting)() = nullptr;
    // The comparison settings changed since the indexes were built.
    // Missing: 'cmps' -1 (the last reconciled) differs from 'cmps' -2.
    bool (*comparisonChanged)() = nullptr;
    // The "RIndex" dialog: true when accepted; *optionKey tells whether
    // the Option (Alt) key was down when it closed. Missing: cancelled.
    bool (*runIndexDialog)(bool* optionKey) = nullptr;
    // Per-table record contexts of every live process, one more table.
    void (*addTableContexts)(int16_t tables) = nullptr;
    // The user number of the current process's token (1 when none).
    int16_t (*currentUser)() = nullptr;
    // The structure change reaches the journal.
    void (*journalStructure)() = nullptr;
};
void SetStructureLoadHooks(const StructureLoadHooks& hooks);
const StructureLoadHooks& GetStructureLoadHooks();

// 'FIQ7' id with its table number cleared and its sub-tables loaded into
// their fields; 0, or the resource layer's error after the action error
// (code 3). A missing 'TFQ7' of any of them is an error too.
int16_t LoadTableDefinition(Handle* out, int16_t id);
// Frees a definition with the sub-tables loaded into it.
void DisposeTableDefinition(Handle definition);

// The table's definitions (and its sub-tables') written back to the
// structure after they changed in memory.
void WriteTableDefinitionBack(int16_t table);

void ClearRelationMarks(Handle definition);
void MarkRelationTargets(Handle definition);
void MarkAllRelationTargets();

// 'TPQ7' 0 kept (count = size / 44); the method indexes rebuilt either way.
int16_t LoadProjectMethodNames();
Handle ProjectMethodNames();
int16_t ProjectMethodCount();

// The table list, the runtime table array and every table's definitions
// from the open structure, relations marked, method names loaded; the
// first error (the open stops).
int16_t LoadTableDefinitions();
// Everything LoadTableDefinitions made, freed (the method indexes too:
// no list, no count).
void UnloadTableDefinitions();

// Marks with the complement of its number every indexed field whose index
// is not to be built, sub-tables too.
void InvertIndexNumbers(Handle definition);
// Binds the index entries to the fields (see above); used is one flag per
// entry, from 1. Every changed table's definition is written back.
void ScanIndexDescriptors(std::vector<bool>* used, bool rebuildAll);
int16_t ReconcileIndexes(bool deleteOrphans, bool rebuildAll);
// Missing tables added to the data file, indexes reconciled, the stamp
// and the table directory written; the first error.
int16_t SyncDataFileWithStructure(bool rebuildAll);
// The whole step of the opening: definitions, then the data file.
int16_t LoadStructure(bool rebuildAll);

// 0 keep the indexes, 1 cancelled, 2 rebuild them all.
int16_t AskIndexRebuild();

// A new table named item 15 of 'STR#' 22 and its number, its box the
// given one (or a default); its number, or the error negated.
struct TableBox {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};
int16_t AddTable(TableBox box);

}  // namespace opening
