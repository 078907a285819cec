// The distinct values of a field over a table's current selection, in
// ascending order: walked from the field's index when it serves a large
// part of the table, else read record by record; inside a transaction the
// records it changed or created are always read, since the index holds
// their keys as the data file has them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexPages.h"

// The selection's distinct values as keys of the field's kind (a text
// field by its first 80 characters, as alpha keys). Answers 0, or -1 for a
// field whose values cannot be listed (picture, blob, sub-table, unknown);
// out is then empty.
int16_t DistinctSelectionValues(int16_t table, int16_t field, std::vector<IndexKeyRecord>* out);

// The index walk serves when the selection holds at least this share
// (1 / n) of the table's records.
inline constexpr int32_t kDistinctIndexShare = 8;
