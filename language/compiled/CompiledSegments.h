// A segment's fixups as a byte transform. The trailer's marker says whether
// they are applied (0xFEFD) or not (0xFDFE); applying adds base + o - 1 to
// the little-endian word at o + 1 for each offset o of the table, undoing
// subtracts the same, so that a purged segment holds its stored bytes again.
// The base is the segment block's registry id, never a machine address.
#pragma once

#include <cstdint>
#include <span>

namespace compiled {

// True when every fixed word lies inside the code part: o + 5 <= size - 4 - 4N.
bool FixupsFit(std::span<const uint8_t> segment);
// Unfixed -> fixed (the count kept). False, with the segment unchanged, when
// it is not marked unfixed or a fixup does not fit.
bool ApplyFixups(std::span<uint8_t> segment, uint32_t base);
// Fixed -> unfixed; false, unchanged, when it is not marked fixed or does not fit.
bool UndoFixups(std::span<uint8_t> segment, uint32_t base);

}  // namespace compiled
