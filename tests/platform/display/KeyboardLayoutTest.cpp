// ToAscii on a keymap compiled by xkbcommon: levels by Shift, Caps Lock and
// AltGr, control characters, dead keys that combine with the next key, and
// characters the code page lacks.
#include "platform/display/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/KeyTranslation.h"

namespace {

constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanE = 0x12;
constexpr uint8_t kScan1 = 0x02;
constexpr uint8_t kScanQuote = 0x28;
constexpr uint8_t kScanSpace = 0x39;

struct Keys {
    uint8_t state[256] = {};
    Keys& Down(uint8_t vk) {
        state[vk] |= 0x80;
        return *this;
    }
    Keys& Toggled(uint8_t vk) {
        state[vk] |= 0x01;
        return *this;
    }
};

// The characters of one key, or -1 for a dead key.
std::vector<int> Press(uint8_t scan, const Keys& keys) {
    uint16_t out[2] = {};
    const int32_t n = mac::ToAscii(0, scan, keys.state, out, 0);
    if (n < 0) return {-1};
    return std::vector<int>(out, out + n);
}

class KeyboardLayoutTest : public ::testing::Test {
protected:
    void TearDown() override { display::StopKeymap(); }
};

TEST_F(KeyboardLayoutTest, TheUsKeymapGivesLevelsAndControlCharacters) {
    ASSERT_TRUE(display::UseKeymap({}));
    struct Case {
        uint8_t scan;
        Keys keys;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {kScanA, Keys{}, {'a'}},
        {kScanA, Keys{}.Down(0x10), {'A'}},
        {kScanA, Keys{}.Toggled(0x14), {'A'}},
        {kScanA, Keys{}.Down(0x10).Toggled(0x14), {'a'}},
        {kScanA, Keys{}.Down(0x11), {0x01}},
        {kScan1, Keys{}.Down(0x10), {'!'}},
        {kScanQuote, Keys{}, {'\''}},
        {kScanSpace, Keys{}, {' '}},
        {0x00, Keys{}, {}},  // no key
    };
    for (const Case& c : cases) EXPECT_EQ(Press(c.scan, c.keys), c.expected) << int(c.scan);
}

TEST_F(KeyboardLayoutTest, ADeadKeyCombinesWithTheNextKey) {
    ASSERT_TRUE(display::UseKeymap({"evdev", "pc105", "us", "intl", ""}));
    EXPECT_EQ(Press(kScanQuote, Keys{}), std::vector<int>{-1});
    EXPECT_EQ(Press(kScanE, Keys{}), std::vector<int>{0xE9});
    EXPECT_EQ(Press(kScanQuote, Keys{}), std::vector<int>{-1});
    EXPECT_EQ(Press(kScanE, Keys{}.Down(0x10)), std::vector<int>{0xC9});
    // AltGr (Control with Alt) reaches the third level.
    EXPECT_EQ(Press(kScanE, Keys{}.Down(0x11).Down(0x12)), std::vector<int>{0xE9});
    // Without a translator every key answers nothing.
    display::StopKeymap();
    EXPECT_TRUE(Press(kScanA, Keys{}).empty());
}

TEST_F(KeyboardLayoutTest, ACharacterTheCodePageLacksGivesNothing) {
    ASSERT_TRUE(display::UseKeymap({"evdev", "pc105", "ru", "", ""}));
    EXPECT_TRUE(Press(kScanA, Keys{}).empty());  // Cyrillic ef
    EXPECT_FALSE(display::UseKeymap({"evdev", "pc105", "no-such-layout", "", ""}));
}

}  // namespace
