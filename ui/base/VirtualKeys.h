// The virtual keys the toolkit reads from the layer's keyboard state, and
// whether one is down now.
#pragma once

#include <cstdint>

#include "platform/toolbox/SystemLayer.h"

inline constexpr uint8_t kVkLeftButton = 0x01;
inline constexpr uint8_t kVkRightButton = 0x02;
inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkAlt = 0x12;
inline constexpr uint8_t kVkCapsLock = 0x14;

inline bool IsVirtualKeyDown(uint8_t virtualKey) { return (mac::AsyncKeyState(virtualKey) & 0x8000) != 0; }
