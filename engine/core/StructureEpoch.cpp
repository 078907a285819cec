// The structure's epoch (see StructureEpoch.h).
#include "engine/core/StructureEpoch.h"

namespace structure_epoch_detail {
// Starts above 0, so that a decision kept at 0 (none yet) is never current.
uint32_t gEpoch = 1;
}  // namespace structure_epoch_detail
