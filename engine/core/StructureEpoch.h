// The structure's epoch: a count that moves whenever a table's field or index
// definitions may have changed, or the blocks the engine reads them from are
// others (a database closed or opened, a table added, the look-up hooks
// replaced). What a caller derives from the definitions and keeps (a field's
// definition, whether an index serves it) holds while the epoch it kept them
// at is still the current one. Every writer of the definitions moves it.
#pragma once

#include <cstdint>

namespace structure_epoch_detail {
extern uint32_t gEpoch;
}

// Inline: a query in a loop asks for it at every run.
inline uint32_t StructureEpoch() { return structure_epoch_detail::gEpoch; }
// After a change to the definitions, or to which blocks hold them.
inline void StructureChanged() { ++structure_epoch_detail::gEpoch; }
