// Tests of the current script's byte kinds.
#include "platform/toolbox/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A double-byte script whose lead bytes are 0x81 to 0x9F.
bool LeadFrom81To9F(const uint8_t* p) { return *p >= 0x81 && *p <= 0x9F; }

class ScriptManagerTest : public ::testing::Test {
protected:
    void TearDown() override { mac::SetCurrentScriptLeadByteTest(nullptr); }
};

TEST_F(ScriptManagerTest, SingleByteScriptAnswersZeroEverywhere) {
    const std::string text = "a\x90<b";
    EXPECT_FALSE(mac::CurrentScriptIsDoubleByte());
    for (int32_t i = 0; i < int32_t(text.size()); ++i)
        EXPECT_EQ(mac::ByteKindAtOffset(text.data(), i, mac::kCurrentScript), mac::kSingleByte) << i;
}

TEST_F(ScriptManagerTest, DoubleByteScriptReportsPairs) {
    mac::SetCurrentScriptLeadByteTest(&LeadFrom81To9F);
    ASSERT_TRUE(mac::CurrentScriptIsDoubleByte());
    // A lead byte takes whatever follows as its second byte, even another
    // lead byte; the pairing is counted from the first byte.
    const std::string text = "a\x90<\x90\x90\x90z";
    const int16_t expected[] = {0, -1, 1, -1, 1, -1, 1};
    for (int32_t i = 0; i < int32_t(text.size()); ++i)
        EXPECT_EQ(mac::ByteKindAtOffset(text.data(), i, mac::kCurrentScript), expected[i]) << i;
    // Another script is not known; outside offsets are single bytes.
    EXPECT_EQ(mac::ByteKindAtOffset(text.data(), 1, 0), 0);
    EXPECT_EQ(mac::ByteKindAtOffset(text.data(), -1, mac::kCurrentScript), 0);
}

TEST_F(ScriptManagerTest, BoundedTextCountsALastLeadByteAsSingle) {
    const uint8_t text[] = {'a', 0x90, 'b', 0x90};
    EXPECT_EQ(mac::ByteKindInText(text, 4, 1, &LeadFrom81To9F), -1);
    EXPECT_EQ(mac::ByteKindInText(text, 4, 2, &LeadFrom81To9F), 1);
    EXPECT_EQ(mac::ByteKindInText(text, 4, 3, &LeadFrom81To9F), 0);
    EXPECT_EQ(mac::ByteKindInText(text, 4, 4, &LeadFrom81To9F), 0);
    EXPECT_EQ(mac::ByteKindInText(text, 4, 1, nullptr), 0);
}

TEST_F(ScriptManagerTest, TruncatedPStringsKeepTwoByteCharactersWhole) {
    auto cut = [](std::string text, int32_t maxLength, bool byteAfterCutExists) {
        std::string s = char(text.size()) + text;
        mac::TruncatePString(reinterpret_cast<uint8_t*>(s.data()), maxLength, &LeadFrom81To9F, byteAfterCutExists);
        return int(uint8_t(s[0]));
    };
    // "ab", a pair, "c": a cut inside the pair keeps one byte less.
    const std::string text = "ab\x90xc";
    EXPECT_EQ(cut(text, 9, false), 5) << "shorter than the maximum: unchanged";
    EXPECT_EQ(cut(text, 3, false), 2);
    EXPECT_EQ(cut(text, 4, false), 4);
    EXPECT_EQ(cut(text, 2, false), 2);
    EXPECT_EQ(cut(text, 0, false), 0);
    // A lead byte that ends the string is a pair's start only when the byte
    // after the cut is taken to exist.
    EXPECT_EQ(cut("ab\x90", 3, false), 3);
    EXPECT_EQ(cut("ab\x90", 3, true), 2);
    // Single-byte scripts cut where asked.
    std::string s =
        "\x05"
        "ab\x90xc";
    mac::TruncatePString(
        reinterpret_cast<uint8_t*>(s.data()), 3, [](const uint8_t*) { return false; }, false);
    EXPECT_EQ(s[0], 3);
}

}  // namespace
