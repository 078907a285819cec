// Selections in index order: a table's selection sorted by walking the
// index of its one sort field, the first or last n records of a table by
// key, and the check of an index's pages.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// Sorts the table's selection on the indexed field (outside a transaction;
// the sort core serves the transaction's own keys). Records of the
// selection the index does not hold keep their place after the others.
void SortSelectionByIndex(Handle definitions, int16_t field, int16_t table, bool ascending);
// A positive table: its n records of smallest key; -table: of largest. The
// marked records become the selection; false when nothing could be done.
bool ScanIndex(int16_t table, int16_t field, int32_t n);
// Every page of the index passes the page check, and the keys are in order.
bool VerifyIndex(int16_t index);
