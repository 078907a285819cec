// Tests of the Windows ANSI strings: which charsets their appends convert,
// the fixed capacity, and the growable handle's sizes and NUL.
#include "toolbox/strings/VAnsiString.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/Memory.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VMacString.h"

namespace {

using test_support::StoredBytes;

}  // namespace

// Just text marked as Mac is converted: the Mac é, 0x8E, becomes the ANSI 0xE9. Text marked ANSI
// or native is stored byte for byte.
TEST(VAnsiString, AppendsConvertOnlyMacText) {
    struct Case {
        int32_t charset;
        const char* expected;
    } cases[] = {
        {kCharSetMac, "\xE9"},
        {kCharSetAnsi, "\x8E"},
        {kCharSetNative, "\x8E"},
    };
    for (const Case& c : cases) {
        VAnsiStr<255> s;
        s.AppendCString("\x8E", c.charset);
        EXPECT_EQ(StoredBytes(s), c.expected) << c.charset;
        VAnsiText t;
        const uint8_t pascal[] = {1, 0x8E};
        t.AppendPString(pascal, c.charset);
        t.AppendChar('\x8E', c.charset);
        // The text was filled once through a Pascal string and once through a single character, so
        // the expected byte appears twice.
        EXPECT_EQ(StoredBytes(t), std::string(c.expected) + c.expected) << c.charset;
    }
    VAnsiStr<8> s("x");
    s.AppendCString(nullptr, kCharSetAnsi);
    EXPECT_EQ(StoredBytes(s), "x");
    EXPECT_TRUE(s.IsAnsi());
    EXPECT_EQ(s.GetCharSet(), kCharSetAnsi);
    EXPECT_EQ(s.GetStringClassId(), kStrClassAnsiInMem);
}

TEST(VAnsiString, FixedCapacity) {
    VAnsiStr<4> s("abcdef");
    EXPECT_EQ(StoredBytes(s), "abcd");
    // A length beyond the capacity is refused, not cut, although the constructor above does cut
    // its text to 4 characters.
    EXPECT_FALSE(s.SetLength(5));
    EXPECT_EQ(StoredBytes(s), "abcd");
    // The clone has its own storage, so the later change to s does not reach it. The caller
    // deletes it.
    VValue* clone = s.Clone();
    s.SetUniCharAt(1, 'A');
    EXPECT_EQ(StoredBytes(*static_cast<VString*>(clone)), "abcd");
    delete clone;
}

TEST(VAnsiText, HandleSizesAndTheNul) {
    int32_t handles = mac::LiveHandleCount();
    {
        VAnsiText empty;
        EXPECT_EQ(mac::GetHandleSize(empty.GetHandle()), 0);
        EXPECT_EQ(empty.GetStringClassId(), kStrClassAnsiText);
        // No room for the NUL yet: the handle grows to hold it.
        empty.NulTerminate();
        EXPECT_EQ(mac::GetHandleSize(empty.GetHandle()), 1);
        EXPECT_EQ(mac::HandleData(empty.GetHandle())[0], 0);

        Handle h = 0;
        mac::PtrToHand("123456789", &h, 10);
        // With false the string takes the handle over and disposes of it. The 10 bytes include the
        // NUL, so the length is 9.
        VAnsiText taken(h, false);
        EXPECT_EQ(taken.GetLength(), 9);
        taken.AppendCString("0", kCharSetAnsi);
        EXPECT_EQ(StoredBytes(taken), "1234567890");
        // Ten characters and the NUL make 11 bytes.
        EXPECT_EQ(mac::GetHandleSize(h), 11);
        taken.SetEmpty(true);
        EXPECT_EQ(mac::GetHandleSize(h), 1);

        // A handle without a closing NUL gets one, outside the text.
        Handle open = 0;
        mac::PtrToHand("abcd", &open, 4);
        VAnsiText unterminated(open, false);
        // The last byte of a handle is the place of the NUL, so the d of this 4-byte handle is
        // given up.
        EXPECT_EQ(StoredBytes(unterminated), "abc");
        VMacText copy(unterminated);
        EXPECT_EQ(StoredBytes(copy), "abc");

        VAnsiText fromMac(VMacStr<8>("\xE9"));
        EXPECT_EQ(StoredBytes(fromMac), "\xE9");
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}
