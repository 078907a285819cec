// The invalidation of a window's whole content, so that all of it is redrawn
// at its next update, and the dropping of a floating window's pending redraw.
#pragma once

#include <cstdint>

namespace shell {

// Adds the window's port rectangle to its update region; a window without an
// entry in the engine's window table is left unchanged. The caller makes the
// window the current port first.
void InvalWindowContent(uint32_t window);
// For a floating window, begins and ends its update at once, which drops a
// pending redraw; answers whether the window was floating.
bool ValidateFloatingWindowUpdate(uint32_t window);

}  // namespace shell
