// The engine's checked memory wrappers: each call keeps its memory error in
// the last-toolbox-error word, so callers that make a run of allocations can
// test one place afterwards.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace checked_memory_detail {
extern uint16_t gLastToolboxError;
}  // namespace checked_memory_detail

// Result of the last call made through the checked wrappers (0 = success),
// the layer's memory error taken as an unsigned word.
inline uint16_t LastToolboxError() { return checked_memory_detail::gLastToolboxError; }
// Sets the word: the engine's checked calls that are not memory calls keep
// their results here too, and each process switch saves and restores it
// (inline for that reason).
inline void SetLastToolboxError(uint16_t err) { checked_memory_detail::gLastToolboxError = err; }

// A relocatable block; 0 with the error stored when it cannot be had. A
// negative size allocates nothing.
Handle NewHandleChecked(int32_t size);
// Resizes the block in place; on failure the block and its data are left as
// they were and the error is stored.
void SetHandleSizeChecked(Handle h, int32_t size);
// Frees a block; stores and answers the layer's error.
uint16_t DisposeHandleChecked(Handle h);
