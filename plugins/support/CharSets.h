// The Mac Roman and Windows-1252 ("ANSI") byte sets, from the same tables
// the engine is built with: one byte to one byte, the lower half unchanged.
#pragma once

#include <cstdint>

namespace q7plugin {

uint8_t MacToAnsi(uint8_t b);
uint8_t AnsiToMac(uint8_t b);

}  // namespace q7plugin
