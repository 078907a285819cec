// A count of the changes to blocks that could leave an address or size taken
// from them stale: a handle resized, moved, emptied or disposed of, in the
// toolbox layer's memory or in another allocator that notes its own.
#pragma once

#include <cstdint>

namespace mac {

namespace detail {
inline uint64_t gBlockChanges = 0;
}  // namespace detail

// The changes since the program started: a reader that finds the same count
// knows each block it looked at lies where it lay, as large as it was.
inline uint64_t BlockChanges() { return detail::gBlockChanges; }
inline void NoteBlockChange() { ++detail::gBlockChanges; }

}  // namespace mac
