// Relations and computations over a whole selection: the selection of a
// many table replaced by the records related to the current selection of
// its one table, the opposite along a path of relations, and the sum,
// average, maximum or minimum of an indexed field over a selection read
// from the field's index instead of the records.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexPages.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kNoRelationError = -9951;

// The reply a process serving a client sends when a relation over a
// selection cannot be made (installed from above, where the connection's
// no-reply flag is known; none: nothing is sent).
struct SelectionRelationHooks {
    void (*emptyReply)(int16_t status) = nullptr;
};
void SetSelectionRelationHooks(const SelectionRelationHooks& hooks);
const SelectionRelationHooks& GetSelectionRelationHooks();

// The many table's selection becomes the records whose relation field
// (field of table) equals the related field of some record of the one
// table's selection. -9951 (also in the last-error word) for a field
// without relation, the selection kept; else 0.
int16_t RelateManySelection(int16_t table, int16_t field);
// The one table's selection becomes the records reached from the many
// table's selection along the first path of relations found; false when
// there is none, nothing changed.
bool RelateOneSelection(int16_t manyTable, int16_t oneTable);

enum class IndexComputation : int16_t { sum = 1, average = 2, maximum = 3, minimum = 4 };
inline constexpr int32_t kNoReplacedRecord = -1;
// The computation over the table's selection of the keys of the index.
// A replaced record's key is out of date (it is being modified): its
// replacement value counts instead. 0 for an empty selection, a refused
// access or keys that are not numbers.
double ComputeOverSelectionByIndex(int16_t index, IndexComputation kind, int16_t table, int32_t replacedRecord,
                                   double replacementValue);

// The selection as the two bit tables of a search's result sets (the
// records of the data file; the transaction's own, from 0); false when
// memory runs out, nothing left allocated.
bool SelectionBitTables(int16_t table, Handle* records, Handle* transaction, int32_t* count);
// The distinct keys of the index over the table's selection, ascending.
bool DistinctSelectionKeys(int16_t table, int16_t index, std::vector<IndexKeyRecord>* out);

void ResetSelectionRelations();
