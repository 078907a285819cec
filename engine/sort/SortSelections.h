// The entry of sorting: a table's selection sorted by the criteria stored
// with it, through the field's index when one criterion on an indexed field
// covers enough of the table, else through the sort core; and all of a
// table's records sorted on one field for an index build.
#pragma once

#include <cstdint>

#include "engine/sort/SortCore.h"

// The alert of a refused sort (inside a transaction or not), from above.
struct SortSelectionHooks {
    void (*refused)(bool inTransaction) = nullptr;
};
void SetSortSelectionHooks(const SortSelectionHooks& hooks);
const SortSelectionHooks& GetSortSelectionHooks();

// Sorts by the entry's criteria (sortList, sortCount). True when the
// status word is 1; a refused sort (by the caller, or a formula criterion
// with no formulas installed) answers false with status 0 and changes
// nothing.
bool SortSelection(int16_t table, bool refuse);

// Saves the process's relation set in the context and, when every
// criterion is a field of the sorted table or of a table one of its
// automatic many-to-one relations reaches, holds every other table out of
// the relations of the sort's record loads. A formula criterion, or a
// table no such relation reaches, leaves the set as it was.
void LimitRelationsToSortCriteria(SortContext& context);

// The records at positions first to last (0-based, clipped to the
// selection) of the table's selection, sorted by the criteria into
// records; the selection itself keeps its order. False on a stop (the
// records then in their selection order).
bool SortSelectionRange(int16_t table, int32_t first, int32_t last, const std::vector<SortCriterion>& criteria,
                        std::vector<int32_t>* records);

// Sorts every record of the table ascending on the field; the context
// then holds the sorted records and their keys. False with no records, on
// a stop or an error, every record then selected in the order the sort
// left them.
bool SortRecordsForIndex(int16_t table, int16_t field, SortContext* context);

// Installs the sorted build of indexes in the index layer.
void StartSorting();
void ResetSorting();
