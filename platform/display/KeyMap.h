// The keys of the window system (USB usage codes, as SDL names them) in the
// layer's terms: virtual key, the PC keyboard's scan code and its extended
// flag.
#pragma once

#include <cstdint>

namespace display {

struct KeyCodes {
    uint8_t virtualKey = 0;  // 0: a key the layer has no code for
    uint8_t scanCode = 0;
    bool extended = false;
};

KeyCodes KeyCodesOfScancode(int32_t scancode);

// Virtual keys the layer's key state tracks besides the generic ones.
inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkAlt = 0x12;
inline constexpr uint8_t kVkCapsLock = 0x14;
inline constexpr uint8_t kVkNumLock = 0x90;
inline constexpr uint8_t kVkLeftButton = 0x01;
inline constexpr uint8_t kVkRightButton = 0x02;
inline constexpr uint8_t kVkMiddleButton = 0x04;
inline constexpr uint8_t kVkReturn = 0x0D;
inline constexpr uint8_t kVkBack = 0x08;
inline constexpr uint8_t kVkTab = 0x09;
inline constexpr uint8_t kVkEscape = 0x1B;

}  // namespace display
