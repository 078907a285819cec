// The sort and the query that requests 13 and 14 run on a table: the sort
// through the engine's own sort of a selection, the query through the
// engine's query (its indexes, related tables and sub-table fields).
// Installed as the field requests' hooks at start-up.
#pragma once

#include <cstdint>
#include <span>

#include "language/enginecalls/FieldRequests.h"

// The table's sort criteria become the criteria given, and its selection
// is sorted by them; 0, or -1 when the sort was refused or nothing could be
// sorted (no criteria: no order-by dialog runs here).
int16_t SortSelectionForRequest(int16_t table, std::span<const RequestSortCriterion> criteria);

// The lines run as a query of the table, delivered to the process's query
// destination (the selection, in record order, with its first record made
// current); 0, or the engine's error (-1 when it gave none) for lines it
// refused (no lines and no query editor, a line on an unrelated table, an
// unknown operator or connector), with the selection left as it was.
int16_t QueryTableForRequest(int16_t table, std::span<const RequestQueryLine> lines);

// The field requests' hooks bound to the two above.
FieldRequestHooks EngineSearchRequestHooks();
