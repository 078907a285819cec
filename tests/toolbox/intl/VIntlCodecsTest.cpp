// Tests of the UTF-8 codec (strict decoding, lone surrogates, full output)
// and of the byte conversions between the Windows ANSI and Mac sets.
#include "toolbox/intl/VIntlCodecs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolbox/intl/VIntlConverterData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// Input copied into a block of exactly its size, so that reading past it is
// caught by the address sanitizer.
template <class T>
std::unique_ptr<T[]> Exact(const std::vector<T>& v) {
    std::unique_ptr<T[]> p(new T[v.size()]);
    std::copy(v.begin(), v.end(), p.get());
    return p;
}

struct Utf8Case {
    Bytes input;
    Units units;
};

TEST(VIntlCodecs, UTF8DecodesStrictly) {
    const Utf8Case cases[] = {
        {{0x41, 0xC3, 0xA9}, {0x41, 0xE9}},
        {{0xE2, 0x82, 0xAC}, {0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {{0xEF, 0xBF, 0xBF}, {0xFFFF}},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        // Over-long forms.
        {{0xC0, 0xAF}, {0xFFFD, 0xFFFD}},
        {{0xE0, 0x80, 0xAF}, {0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xF0, 0x8F, 0xBF, 0xBF}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // An encoded surrogate, and values past U+10FFFF.
        {{0xED, 0xA0, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xF4, 0x90, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // A stray trailing byte; a sequence broken by another character.
        {{0x80, 0x41}, {0xFFFD, 0x41}},
        {{0xE2, 0x82, 0x41}, {0xFFFD, 0x41}},
        // Sequences cut off by the end of the input.
        {{0x41, 0xE2, 0x82}, {0x41, 0xFFFD}},
        {{0xF0, 0x9F, 0x98}, {0xFFFD}},
        {{0xC3}, {0xFFFD}},
    };
    for (const Utf8Case& c : cases) {
        auto input = Exact(c.input);
        Units out(16, 0);
        uint32_t consumed = 99, produced = 99;
        EXPECT_TRUE(ConvertUTF8ToUTF16(input.get(), uint32_t(c.input.size()), &consumed, out.data(),
                                       uint32_t(out.size()), &produced));
        EXPECT_EQ(consumed, c.input.size());
        out.resize(produced);
        EXPECT_EQ(out, c.units) << "input starting " << std::hex << int(c.input[0]);
    }
}

TEST(VIntlCodecs, UTF8StopsWhenTheOutputIsFull) {
    const Bytes input = {0x41, 0xF0, 0x9F, 0x98, 0x80};
    uint16_t out[2];
    uint32_t consumed, produced;
    EXPECT_TRUE(ConvertUTF8ToUTF16(input.data(), 5, &consumed, out, 2, &produced));
    // The pair needs two units; only one is left after the A.
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 1u);
    EXPECT_TRUE(ConvertUTF8ToUTF16(input.data(), 5, &consumed, out, 0, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
}

struct Utf16Case {
    Units input;
    Bytes bytes;
    uint32_t consumed;
};

TEST(VIntlCodecs, UTF16Encodes) {
    const Utf16Case cases[] = {
        {{0x41, 0xE9, 0x20AC}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3},
        {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {{0xDE00}, {0xED, 0xB8, 0x80}, 1},
        // A high surrogate without its partner keeps the next character.
        {{0xD83D, 0x41}, {0xED, 0xA0, 0xBD, 0x41}, 2},
        // ... but one at the end waits for the rest of the pair.
        {{0x41, 0xD83D}, {0x41}, 1},
    };
    for (const Utf16Case& c : cases) {
        auto input = Exact(c.input);
        Bytes out(16, 0);
        uint32_t consumed, produced;
        EXPECT_TRUE(ConvertUTF16ToUTF8(input.get(), uint32_t(c.input.size()), &consumed, out.data(),
                                       uint32_t(out.size()), &produced));
        EXPECT_EQ(consumed, c.consumed);
        out.resize(produced);
        EXPECT_EQ(out, c.bytes);
    }
    // A character that does not fit whole is not begun.
    const uint16_t euro[] = {0x41, 0x20AC};
    uint8_t out[3];
    uint32_t consumed, produced;
    EXPECT_TRUE(ConvertUTF16ToUTF8(euro, 2, &consumed, out, 3, &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 1u);
}

// Converts bytes under a context; answers the output and the result.
Bytes Convert(bool ansiToMac, const Bytes& in, const VIntlByteSetContext& context, bool* all = nullptr,
              size_t room = 64) {
    Bytes out(room, 0);
    const uint8_t* src = in.data();
    uint8_t* dst = out.data();
    const bool done = ansiToMac ? AnsiToMacBytes(&src, &dst, out.data() + room, uint32_t(in.size()), context)
                                : MacToAnsiBytes(&src, &dst, out.data() + room, uint32_t(in.size()), context);
    if (all != nullptr) *all = done;
    out.resize(size_t(dst - out.data()));
    return out;
}

TEST(VIntlCodecs, WesternTableRoundTrips) {
    const VIntlByteSetContext english{1033, nullptr};
    EXPECT_EQ(Convert(true, {0x41, 0xE9, 0x80, 0xA4}, english), (Bytes{0x41, 0x8E, 0xDB, 0xDB}));
    EXPECT_EQ(Convert(false, {0x8E, 0xDB, 0xAD}, english), (Bytes{0xE9, 0x80, 0x80}));
    // Every byte comes back, except the two that share a partner.
    for (int b = 0; b < 256; ++b) {
        if (b != 0xA4) {
            EXPECT_EQ(MacToAnsiByte(AnsiToMacByte(uint8_t(b))), b) << b;
        }
        if (b != 0xAD) {
            EXPECT_EQ(AnsiToMacByte(MacToAnsiByte(uint8_t(b))), b) << b;
        }
    }
}

TEST(VIntlCodecs, ByteConversionRules) {
    // Far East languages copy the bytes.
    EXPECT_EQ(Convert(true, {0x80, 0xE9}, {1041, nullptr}), (Bytes{0x80, 0xE9}));
    // The room limits the work, and the result tells.
    bool all = true;
    EXPECT_EQ(Convert(true, {0xE9, 0xE9, 0xE9}, {1033, nullptr}, &all, 2), (Bytes{0x8E, 0x8E}));
    EXPECT_FALSE(all);
    // Other languages go through UTF-16 with their converter's tables: Russian
    // CP1251 C0 and Mac Cyrillic 80 are both U+0410.
    VIntlConverterData cyrillic(uint32_t(ConverterIdForLanguage(1049)));
    ASSERT_TRUE(cyrillic.IsComplete());
    const VIntlByteSetContext russian{1049, &cyrillic};
    EXPECT_EQ(Convert(true, {0x41, 0xC0, 0xE0}, russian, &all), (Bytes{0x41, 0x80, 0xE0}));
    EXPECT_TRUE(all);
    EXPECT_EQ(Convert(false, {0x80, 0xE0}, russian), (Bytes{0xC0, 0xE0}));
    // Hong Kong Chinese, a double-byte set: Big5 and CP950 agree on U+4E00.
    VIntlConverterData chinese(uint32_t(ConverterIdForLanguage(0x0C04)));
    EXPECT_EQ(Convert(true, {0xA4, 0x40, 0x41}, {0x0C04, &chinese}), (Bytes{0xA4, 0x40, 0x41}));
}

TEST(VIntlCodecs, DefaultContextComesFromTheProvider) {
    const Bytes euro = {0x80};
    const uint8_t* src = euro.data();
    uint8_t out[1];
    uint8_t* dst = out;
    EXPECT_TRUE(AnsiToMacBytes(&src, &dst, out + 1, 1));
    EXPECT_EQ(out[0], 0xDB);  // 1033 when no manager is installed

    SetIntlByteSetContextProvider([](VIntlByteSetContext* c) {
        *c = {1041, nullptr};
        return true;
    });
    src = euro.data();
    dst = out;
    EXPECT_TRUE(AnsiToMacBytes(&src, &dst, out + 1, 1));
    EXPECT_EQ(out[0], 0x80);
    SetIntlByteSetContextProvider(nullptr);
}

}  // namespace
