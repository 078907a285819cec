// The Mac Roman case tables, built once from the list of letter pairs.
#include "platform/toolbox/TextCase.h"

#include <array>
#include <cstddef>

namespace mac {

namespace {

// Changes the case of Mac Roman bytes by table lookup. CaseTables fills an upper and a lower table
// of 256 entries at compile time, and the four public functions index them. A byte reaches each of
// the 256 entries and no other, so no range check is needed.
struct CasePair {
    uint8_t lower;
    uint8_t upper;
};

// The accented letters of the set, lower case first.
constexpr CasePair kAccentedPairs[] = {
    {0x8A, 0x80}, {0x8C, 0x81}, {0x8D, 0x82}, {0x8E, 0x83}, {0x96, 0x84}, {0x9A, 0x85}, {0x9F, 0x86}, {0x88, 0xCB},
    {0x8B, 0xCC}, {0x9B, 0xCD}, {0xCF, 0xCE}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xD8, 0xD9}, {0x87, 0xE7}, {0x89, 0xE5},
    {0x90, 0xE6}, {0x91, 0xE8}, {0x8F, 0xE9}, {0x92, 0xEA}, {0x94, 0xEB}, {0x95, 0xEC}, {0x93, 0xED}, {0x97, 0xEE},
    {0x99, 0xEF}, {0x98, 0xF1}, {0x9C, 0xF2}, {0x9E, 0xF3}, {0x9D, 0xF4},
};
constexpr uint8_t kDotlessI = 0xF5;

struct CaseTables {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    constexpr CaseTables() {
        // Each byte first maps to itself, so digits, signs and letters without a pair pass through
        // unchanged; the later steps overwrite single entries.
        for (int i = 0; i < 256; ++i) upper[size_t(i)] = lower[size_t(i)] = uint8_t(i);
        for (int c = 'a'; c <= 'z'; ++c) {
            upper[size_t(c)] = uint8_t(c - 32);
            lower[size_t(c - 32)] = uint8_t(c);
        }
        for (const CasePair& p : kAccentedPairs) {
            upper[p.lower] = p.upper;
            lower[p.upper] = p.lower;
        }
        // This goes one way: 0xF5 gives 'I', while lower['I'] stays 'i' from the loop above.
        upper[kDotlessI] = 'I';
    }
};
constexpr CaseTables kTables;

}  // namespace

uint8_t UppercaseMacRoman(uint8_t c) { return kTables.upper[c]; }
uint8_t LowercaseMacRoman(uint8_t c) { return kTables.lower[c]; }

// A zero or negative length changes nothing.
void UppercaseMacRomanText(uint8_t* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) text[i] = kTables.upper[text[i]];
}
void LowercaseMacRomanText(uint8_t* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) text[i] = kTables.lower[text[i]];
}

}  // namespace mac
