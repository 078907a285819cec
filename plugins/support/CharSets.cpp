// The byte sets' tables (see CharSets.h).
#include "plugins/support/CharSets.h"

namespace q7plugin {

namespace {

#define P(from, to) to,
constexpr uint8_t kAnsiToMac[128] = {
#include "resources/charsets/ansi_to_mac.tbl"
};
constexpr uint8_t kMacToAnsi[128] = {
#include "resources/charsets/mac_to_ansi.tbl"
};
#undef P

}  // namespace

uint8_t MacToAnsi(uint8_t b) { return b < 0x80 ? b : kMacToAnsi[b - 0x80]; }
uint8_t AnsiToMac(uint8_t b) { return b < 0x80 ? b : kAnsiToMac[b - 0x80]; }

}  // namespace q7plugin
