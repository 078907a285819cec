// The four-character code: first character in the high byte, from a literal
// or from the first four characters of a text.
#include "platform/toolbox/FourCharCode.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/ByteOrder.h"

TEST(FourCharCode, FirstCharacterInTheHighByte) {
    static_assert(mac::FourCharCode("TEXT") == 0x54455854u);
    EXPECT_EQ(mac::FourCharCode("TXT\0"), 0x54585400u);
    EXPECT_EQ(mac::FourCharCode("\xFF\x80\x01 "), 0xFF800120u) << "bytes above 0x7F are not sign-extended";
    uint8_t stored[4];
    mac::StoreBE32(stored, mac::FourCharCode("STR#"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), 4), "STR#");
}

TEST(FourCharCode, FromTheFirstFourCharactersOfAText) {
    EXPECT_EQ(mac::FourCharCode(std::string("PICT and more")), mac::FourCharCode("PICT"));
    const char* text = "icn#";
    EXPECT_EQ(mac::FourCharCode(text), mac::FourCharCode("icn#"));
}
