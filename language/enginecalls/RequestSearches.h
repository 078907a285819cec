// The sort and the query that requests 13 and 14 run on a table: the sort
// through the engine's own sort of a selection, the query a record-by-record
// search of the table's records by the query editor's comparison and line
// operators. Installed as the field requests' hooks at start-up.
#pragma once

#include <cstdint>
#include <span>

#include "language/enginecalls/FieldRequests.h"

// The table's sort criteria become the criteria given, and its selection
// is sorted by them; 0, or -1 when the sort was refused or nothing could be
// sorted (no criteria: no order-by dialog runs here).
int16_t SortSelectionForRequest(int16_t table, std::span<const RequestSortCriterion> criteria);

// The table's selection becomes its records that match the lines, in
// record order; 0, or -1 for lines this search cannot run (none, a line on
// another table, an unknown operator) with the selection left as it was.
int16_t QueryTableForRequest(int16_t table, std::span<const RequestQueryLine> lines);

// The field requests' hooks bound to the two above.
FieldRequestHooks EngineSearchRequestHooks();
