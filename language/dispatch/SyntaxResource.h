// The commands' syntax at run time: 'SYNT' 0 found in the open resource
// files, then in the pseudo resource files, then among the program's own
// resources; checked before use (the command count against the offsets, each
// entry against the resource's size, each node's links against its entry's
// node count), so that a damaged resource is refused and the next source
// taken. The loaded copy is locked and kept until reset; the argument parser
// raises an entry's busy count in it while it parses a call.
//
// Also the byte-order conversion of 'SYNT', installed as the resource layer's
// shell converter.
#pragma once

#include <cstdint>
#include <span>

#include "language/dispatch/SyntaxFormat.h"

namespace syntax {

// Where the loaded resource came from.
enum class SyntaxSource : uint8_t { kNone, kResourceFile, kPseudoFile, kProgram };

// Whether data (machine order) is a sound 'SYNT' resource.
bool IsSoundSyntaxResource(std::span<const uint8_t> data);

// Converts 'SYNT' data in place (kToMachineOrder: stored to machine order;
// kToStoredOrder the other way): the command count and the offsets as 32-bit
// words, then each entry, walked back to back, its header as two 16-bit words
// and in each node the words at +2, +8 and +10. Data that ends early sets
// gSwapFailed and is converted up to there.
void SwapSyntaxResource(int32_t direction, std::span<uint8_t> data);

// The converter the resource layer calls for the shell's types ('SYNT').
void ConvertShellResourceByteOrder(int32_t direction, uint32_t type, std::span<uint8_t> data);

// Loads 'SYNT' 0 when none is loaded; false when no source holds a sound one.
bool LoadSyntaxResource();
SyntaxSource LoadedSyntaxSource();
// Number of entries of the loaded resource (0 when none).
uint32_t SyntaxCommandCount();
// Changes whenever a resource is loaded or the loaded one let go, so that
// what was found from an entry can tell the entry is still the same. Read in
// line: every value command's run asks it.
namespace detail {
extern uint32_t gSyntaxGeneration;
}
inline uint32_t SyntaxGeneration() { return detail::gSyntaxGeneration; }
// The entry of command number `command` (loading the resource first); null
// when there is no resource or the number is outside 1..count.
SyntaxEntryHeader* SyntaxEntryFor(int32_t command);
// Node `index` (1-based) of an entry; null outside 1..nodeCount.
const SyntaxNode* SyntaxNodeAt(const SyntaxEntryHeader* entry, int32_t index);

// Start-up: installs the 'SYNT' byte-order converter.
void StartSyntaxResources();
// Back to the state at load: nothing loaded, no converter installed.
void ResetSyntaxResources();

}  // namespace syntax
