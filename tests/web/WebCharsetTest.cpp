// The web's character-set conversions: set 0 through the ISO tables, sets 1
// to 3 unchanged, any other set through the loaded tables, each way; the
// identity until the settings are loaded.
#include "web/WebCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Converted(std::string text, bool toWeb) {
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
    toWeb ? web::ConvertTextToWebCharset(bytes) : web::ConvertTextFromWebCharset(bytes);
    return text;
}

TEST(WebCharset, EachSetConvertsThroughItsTablesOrNotAtAll) {
    web::ResetWebCharset();
    EXPECT_EQ(Converted("caf\x8E", true), "caf\x8E");  // nothing loaded yet
    web::WebCharsetSettings& s = web::WebCharset();
    s.isoOutgoing[0x8E] = 0xE9;  // Mac e-acute to Latin-1
    s.isoIncoming[0xE9] = 0x8E;
    s.outgoing[0x8E] = 0x82;  // a loaded set of its own
    s.incoming[0x82] = 0x8E;
    struct Case {
        int32_t charset;
        std::string web;
    };
    for (const Case& c : std::vector<Case>{{0, "caf\xE9"}, {1, "caf\x8E"}, {3, "caf\x8E"}, {4, "caf\x82"}}) {
        s.charset = c.charset;
        EXPECT_EQ(Converted("caf\x8E", true), c.web) << c.charset;
        EXPECT_EQ(Converted(c.web, false), "caf\x8E") << c.charset;
    }
    web::ResetWebCharset();
    EXPECT_EQ(web::WebCharset().charset, 0);
    EXPECT_EQ(web::WebCharset().isoOutgoing[0x8E], 0x8E);
}

// Texts of every length up to a few words, with a byte above 127 at each
// place or none, come out byte by byte as the table says: under a table
// that keeps ASCII and under one that changes an ASCII byte too.
TEST(WebCharset, EveryByteOfALongTextGoesThroughTheTable) {
    for (const bool keepsAscii : {true, false}) {
        web::ResetWebCharset();
        web::WebCharsetSettings& s = web::WebCharset();
        s.isoOutgoing[0x8E] = 0xE9;
        s.isoOutgoing[0xE9] = 0x8E;
        if (!keepsAscii) s.isoOutgoing['a'] = 'A';
        for (size_t size = 0; size <= 40; ++size)
            for (size_t high = 0; high <= size; ++high) {
                std::string text;
                for (size_t i = 0; i < size; ++i) text += char('a' + i % 3);
                if (high < size) text[high] = '\x8E';
                std::string expected = text;
                for (char& c : expected) c = char(s.isoOutgoing[uint8_t(c)]);
                ASSERT_EQ(Converted(text, true), expected) << size << " " << high << " " << keepsAscii;
            }
    }
    web::ResetWebCharset();
}

}  // namespace
