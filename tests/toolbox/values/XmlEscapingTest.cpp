// Tests of XML escaping onto the byte buffer and of hexadecimal conversion.
#include "toolbox/values/XmlEscaping.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/Memory.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/strings/VUniString.h"

namespace {

using test_support::Contents;
using test_support::Escaped;

TEST(XmlEscapingTest, ReservedBytesBecomeEntitiesAndControlsGo) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Tab is written as a numeric entity, carriage return and line feed pass unchanged, and the
    // other control bytes used here vanish. The length 6 is given for the fourth text because it
    // holds a zero byte, at which a plain literal would end.
    const Case cases[] = {
        {"a<b&\"", "a&lt;b&amp;&quot;"},
        {"'>'", "&apos;&gt;&apos;"},
        {"x\ty", "x&#009;y"},
        {std::string("p\x07q\x00r\x1F", 6), "pqr"},
        {"\r\n", "\r\n"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.expected) << c.text;

    // Bytes from 128 up are passed through one by one, whatever character set they belong to.
    std::string high;
    for (int b = 128; b < 256; ++b) high += char(b);
    EXPECT_EQ(Escaped(high), high);
}

TEST(XmlEscapingTest, EmptyTextsAndPendingErrors) {
    CBufferTemp buffer;
    EXPECT_EQ(BufferTempPutEscapedCString(buffer.Record(), ""), 0);
    EXPECT_EQ(BufferTempPutEscapedCString(buffer.Record(), nullptr), 0);
    EXPECT_EQ(BufferTempPutEscapedText(buffer.Record(), "abc", 0), 0);
    // A null text writes nothing even when its length says 3, and it is not an error.
    EXPECT_EQ(BufferTempPutEscapedText(buffer.Record(), nullptr, 3), 0);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(BufferTempPutEscapedCString(buffer.Record(), "<"), 0);
    EXPECT_EQ(Contents(buffer), "&lt;");

    // An error already in the record is returned as it is and nothing is appended: the length
    // stays at 4, the size of the entity written above.
    buffer.Record()->error = kBufferReadPastEnd;
    EXPECT_EQ(BufferTempPutEscapedCString(buffer.Record(), "a&b"), kBufferReadPastEnd);
    EXPECT_EQ(buffer.GetLength(), 4);
}

TEST(XmlEscapingTest, StringsGoOutInTheMacSet) {
    VStr<80> text;
    text.FromCString("caf\x8E <x>", 0);  // Mac Roman e-acute
    CBufferTemp raw;
    // The second argument chooses between raw text (true) and escaped text (false). The accented
    // byte is the same in both, only the angle brackets differ.
    EXPECT_EQ(raw.PutVString(text, true), 0);
    EXPECT_EQ(Contents(raw), "caf\x8E <x>");
    CBufferTemp escaped;
    EXPECT_EQ(escaped.PutVString(text, false), 0);
    EXPECT_EQ(Contents(escaped), "caf\x8E &lt;x&gt;");

    // Past 255 characters the text goes through a scratch block.
    std::string longText(400, 'a');
    longText += "&";
    VText big;
    big.FromCString(longText.c_str(), 0);
    CBufferTemp buffer;
    EXPECT_EQ(buffer.PutVString(big, false), 0);
    EXPECT_EQ(Contents(buffer), std::string(400, 'a') + "&amp;");

    int32_t pointers = mac::LivePtrCount();
    {
        // The first allocation in this scope fails, which is the scratch block needed for the long
        // text. The error is returned to the caller but not kept in the buffer, whose length stays
        // 405: 400 letters and the five bytes of the entity.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(buffer.PutVString(big, true), uint16_t(mac::memFullErr));
    }
    EXPECT_EQ(buffer.GetError(), 0);
    EXPECT_EQ(buffer.GetLength(), 405);
    EXPECT_EQ(mac::LivePtrCount(), pointers);
}

TEST(XmlEscapingTest, HexRoundTrips) {
    // One length byte and two digits, with no terminating zero. That is why the digits are read
    // from out + 1 below.
    uint8_t out[3] = {};
    ByteToHexPString(0x3A, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], '3');
    EXPECT_EQ(out[2], 'A');
    const uint8_t lower[] = {'3', 'a'};
    const uint8_t upper[] = {'3', 'A'};
    EXPECT_EQ(HexPairToByte(lower), 0x3A);
    EXPECT_EQ(HexPairToByte(upper), 0x3A);
    for (int b = 0; b < 256; ++b) {
        ByteToHexPString(uint16_t(b), out);
        EXPECT_EQ(HexPairToByte(out + 1), b);
    }
    ByteToHexPString(0x1FF, out);  // only the low byte counts
    EXPECT_EQ(std::string(out + 1, out + 3), "FF");
    // A character that is no hex digit counts as 0 and raises no error, so only the 5 is left in
    // the result.
    const uint8_t bad[] = {'g', '5'};
    EXPECT_EQ(HexPairToByte(bad), 0x05);
}

}  // namespace
