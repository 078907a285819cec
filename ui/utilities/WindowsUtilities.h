// The toolkit's few routines on the window system: the height of a
// window's menu bar, the default palette of palette displays, the window
// longs native controls are subclassed through, the program's key code of
// a virtual key, and 8-bit components widened into a toolbox colour.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"
#include "platform/toolbox/QuickDrawText.h"

// Windows are named by their system handles.
int32_t GetMenuBarHeight(uint32_t window);
// The default palette's entries and a 6 x 6 x 6 colour cube; the caller
// owns it (0 without memory).
gdi::HPALETTE MakeDefaultPalette();
int32_t GetWindowId(uint32_t window);
int32_t GetWindowUserData(uint32_t window);
int32_t GetWindowProc(uint32_t window);
// Answers the previous procedure.
int32_t SetWindowProc(uint32_t window, int32_t procedure);
// 0 for a key without a code.
uint16_t VirtualKeyToKeyCode(uint32_t virtualKey);
// Each component c becomes c x 257.
void RGBColorFromBytes(uint8_t red, uint8_t green, uint8_t blue, mac::RGBColor* out);
