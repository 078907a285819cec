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

}  // namespace
