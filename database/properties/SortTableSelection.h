// Which sort table is in effect: the application side's and the
// structure side's choice, each a sort-table word that names an entry of
// the application's sort translations, and the current slot the engine's
// comparisons follow (word 0: the built-in order).
//
// The properties dialog's sort page comes with the engine dialogs; its
// values are read here and in the comparison settings.
#pragma once

#include <cstdint>

#include "database/structure/ComparisonSettings.h"

namespace properties {

struct SortTableSlot {
    uint16_t word = 0;
    const structure::SortTables* tables = nullptr;
};
SortTableSlot ApplicationSortSlot();
SortTableSlot StructureSortSlot();
SortTableSlot CurrentSortSlot();
// Tells the character-table code that the current slot holds a table.
bool StructureTableFlag();
// The string list the language runtime reads its names from.
int16_t NameStringList();

// What the choice asks of the application shell: re-sorting the engine's
// name tables, and setting up its character tables at start-up.
struct SortSelectionHooks {
    void (*resortNameTables)() = nullptr;
    void (*setUpCharacterTables)() = nullptr;
};
void SetSortSelectionHooks(const SortSelectionHooks& hooks);
const SortSelectionHooks& GetSortSelectionHooks();

uint16_t SelectSortTable(bool useStructure);
void UseStructureSortTable(bool useStructure);
void InitSortTables();

void ResetSortTableSelection();

}  // namespace properties
