// The open structure as the engine holds it in memory: the structure
// properties record with its table list ('PRQ7' 0), the table array of
// runtime entries (entry t at position t, position 0 unused), the table-box
// metrics of the structure editor and the interface fonts' measures. And
// what the structure code asks of subsystems above it (the save path's
// exclusive hold, the client notices, the index-build queue, text widths),
// with neutral answers while they are missing.
#pragma once

#include <cstdint>

#include "engine/records/TableDefinition.h"
#include "platform/toolbox/Memory.h"

namespace structure {

// The table-box metrics: 0 until a structure file has been created.
struct TableBoxMetrics {
    int16_t fieldLineHeight = 0;
    int16_t titleHeight = 0;
};
TableBoxMetrics& BoxMetrics();

// One measured interface font: its line height and widest character.
struct FontMeasure {
    int16_t lineHeight = 0;
    int16_t widestChar = 0;
};
// The second font at the second size, the default font at its regular and
// at its large size (MeasureInterfaceFonts).
struct InterfaceFontMeasures {
    FontMeasure second;
    FontMeasure regular;
    FontMeasure large;
};
InterfaceFontMeasures& FontMeasures();

struct StructureHooks {
    // The save path holds the database exclusively.
    bool (*heldExclusively)() = nullptr;
    // Tells the connected clients from the second on that a resource of the
    // structure changed.
    void (*resourceChanged)(uint32_t type, int16_t id) = nullptr;
    // Queues the building of a field's index.
    void (*queueIndexBuild)(int16_t table, int16_t field) = nullptr;
    // Width of a Pascal string in the default interface font at its regular
    // size, plain or bold. Missing: a fixed width a character.
    int16_t (*textWidth)(const uint8_t* text, bool bold) = nullptr;
};
void SetStructureHooks(const StructureHooks& hooks);
const StructureHooks& GetStructureHooks();

// The width as the hook gives it, or kFallbackCharWidth a character.
inline constexpr int16_t kFallbackCharWidth = 7;
int16_t InterfaceTextWidth(const uint8_t* text, bool bold);

// The structure properties record (it stays its installer's: the resource
// layer's, or the open procedure's, which frees it at close) and the runtime
// table array, whose entries name each table's definitions. 0 for none.
void SetTableList(Handle tableList);
Handle TableList();
// The count at the list's start, bounded by the list's size; 0 without one.
int16_t TableCount();
// A copy of a table's entry; false outside 1..TableCount().
bool GetTableListEntry(int16_t table, TableListEntry* entry);
// The groups that may load, save and create a table's records, read in
// place; 0 outside 1..TableCount().
int16_t TableLoadGroup(int16_t table);
int16_t TableSaveGroup(int16_t table);
int16_t TableCreateGroup(int16_t table);

// The directory of the structure's choice lists, made at opening from its
// 'List' resources: a 16-bit count, a 32-bit change stamp, then a 34-byte
// entry a list (its name, a Pascal string of at most 31 characters in 32
// bytes, and the id of its resource). Owned here: a new one frees the old.
inline constexpr int32_t kChoiceListsHeaderSize = 6;
inline constexpr int32_t kChoiceListsEntrySize = 34;
inline constexpr int32_t kChoiceListsNameSize = 32;
void SetChoiceListDirectory(Handle directory);
Handle ChoiceListDirectory();

// A runtime array for count tables, every entry cleared (the record counts
// -1); false when memory is out (the old array stays).
bool MakeTableRuntimeArray(int16_t count);
void SetTableRuntimeArray(Handle entries);
Handle TableRuntimeArray();
int16_t RuntimeTableCount();
// Entry t (1-based); null outside the array. Valid until the array moves.
TableRuntimeEntry* RuntimeEntry(int16_t table);
// The handle of a table's loaded definitions; 0 when none.
Handle TableDefinitions(int16_t table);
void SetTableDefinitions(int16_t table, Handle definitions);

// Forgets the table list, frees the runtime array with its pending lists
// and the choice-list directory (the definitions belong to whoever loaded
// them), resets the metrics.
void ClearStructureState();

}  // namespace structure
