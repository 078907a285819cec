// The engine's resource types by template: the package list with its count
// read in this machine's order both ways, the item style record, the
// application settings record whichever the direction, and types without a
// rule left alone.
#include "server/EngineResourceSwap.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/FourCharCode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Swapped(bool toNative, const char (&type)[5], Bytes data) {
    shell::SwapEngineResourceByType(toNative, mac::FourCharCode(type), data);
    return data;
}

TEST(EngineResourceSwapTest, PackageListsConvertTheirEntriesByTheirCount) {
    const Bytes stored = {0, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0xAA, 0xBB};
    const Bytes native = Swapped(true, "QBNX", stored);
    const Bytes expected = {2, 0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0, 5, 0, 6, 0, 0xAA, 0xBB};
    EXPECT_EQ(native, expected);  // bytes past the two entries stay
    EXPECT_EQ(Swapped(false, "QBNX", native), stored);
    EXPECT_EQ(shell::EngineResourceTemplate(mac::FourCharCode("QBNX")), 53);
}

TEST(EngineResourceSwapTest, ItemStylesAndSettingsRecordsConvertTheirNumbers) {
    // Item style: two words, the face byte and its pad, eight words.
    Bytes style(22);
    for (size_t i = 0; i < style.size(); ++i) style[i] = uint8_t(i);
    Bytes expected = style;
    for (size_t at : {0, 2, 6, 8, 10, 12, 14, 16, 18, 20}) std::swap(expected[at], expected[at + 1]);
    EXPECT_EQ(Swapped(true, "Item", style), expected);
    EXPECT_EQ(Swapped(false, "Item", expected), style);
    // Settings: words over 0 to 39, longs over 40 to 47, words to the end;
    // the same conversion in both directions.
    Bytes settings(52);
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = uint8_t(i);
    Bytes converted = settings;
    for (size_t at = 0; at < 40; at += 2) std::swap(converted[at], converted[at + 1]);
    for (size_t at : {40, 44}) {
        std::swap(converted[at], converted[at + 3]);
        std::swap(converted[at + 1], converted[at + 2]);
    }
    for (size_t at = 48; at < 52; at += 2) std::swap(converted[at], converted[at + 1]);
    EXPECT_EQ(Swapped(true, "CUST", settings), converted);
    EXPECT_EQ(Swapped(false, "CUST", settings), converted);
    // A type without a rule is left as it is.
    EXPECT_EQ(Swapped(true, "Byte", {1, 2, 3, 4}), (Bytes{1, 2, 3, 4}));
}

}  // namespace
