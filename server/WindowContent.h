// The invalidation of a window's whole content, so that all of it is redrawn
// at its next update.
#pragma once

#include <cstdint>

namespace shell {

// Adds the window's port rectangle to its update region; a window without an
// entry in the engine's window table is left unchanged. The caller makes the
// window the current port first.
void InvalWindowContent(uint32_t window);

}  // namespace shell
