// Tests of XML escaping under a double-byte script: both bytes of a two-byte
// character are kept, whatever their values.
#include "toolbox/values/XmlEscaping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ScriptManager.h"
#include "tests/toolbox/values/ValueBytes.h"

namespace {

using test_support::Escaped;

// Lead bytes 0x81 to 0x9F; a lead byte takes any byte after it.
bool Lead(const uint8_t* p) { return *p >= 0x81 && *p <= 0x9F; }

// What the escaping must give: the layer's byte kind decides per byte.
std::string EscapedByByteKind(const std::string& text) {
    std::string out;
    for (int32_t i = 0; i < int32_t(text.size()); ++i) {
        const char c = text[size_t(i)];
        if (mac::ByteKindAtOffset(text.data(), i, mac::kCurrentScript) != 0) {
            out += c;
            continue;
        }
        switch (c) {
            case '<': out += "&lt;"; break;
            case '&': out += "&amp;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#009;"; break;
            case '\n':
            case '\r': out += c; break;
            default:
                if (uint8_t(c) >= 32) out += c;
        }
    }
    return out;
}

class EscapingDoubleByteTest : public ::testing::Test {
protected:
    void SetUp() override { mac::SetCurrentScriptLeadByteTest(&Lead); }
    void TearDown() override { mac::SetCurrentScriptLeadByteTest(nullptr); }
};

TEST_F(EscapingDoubleByteTest, SecondBytesAreKeptEvenWhenReserved) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a\x90<b<", "a\x90<b&lt;"},
        {"\x90&&", "\x90&&amp;"},
        {std::string("\x90\x07\x07", 3), std::string("\x90\x07", 2)},
        {"\x90\x90<", "\x90\x90&lt;"},  // the second 0x90 is a second byte
        {"<\x90", "&lt;\x90"},          // a lead byte at the end stays
    };
    for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.expected) << c.text;
}

TEST_F(EscapingDoubleByteTest, AgreesWithTheLayersByteKinds) {
    const char alphabet[] = {'a', '<', '&', '"', '\t', '\x07', '\n', '\x90', '\x85', '\xC0'};
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int n = 1 + int(rng() % 24);
        for (int i = 0; i < n; ++i) text += alphabet[rng() % sizeof alphabet];
        ASSERT_EQ(Escaped(text), EscapedByByteKind(text)) << round;
    }
    // The same texts under a single-byte script escape every reserved byte.
    mac::SetCurrentScriptLeadByteTest(nullptr);
    EXPECT_EQ(Escaped("\x90<"), "\x90&lt;");
}

}  // namespace
