// Tests of the key tables, the standard palette and its look override, hex
// digits and the 7-bit transport form of Mac text.
#include "toolbox/resources/KeyCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/UiHooks.h"

namespace {

// One table row: an input and the answer expected for it. Both are 32 bits wide so that a row can
// hold values outside the tested parameter's range; the loops narrow them where the function takes
// a byte.
struct Case {
    int32_t in;
    int32_t out;
};

// 0 is the answer for a character without a key ID here, so letters such as 65, the 0 character,
// 127 and negative values all share it.
TEST(KeyCodes, CharactersToKeyIDs) {
    const Case cases[] = {{3, 34},  {8, 37},  {9, 30},  {13, 37}, {27, 35}, {28, 26}, {29, 27},
                          {30, 28}, {31, 29}, {32, 31}, {0, 0},   {65, 0},  {-1, 0},  {127, 0}};
    for (const Case& c : cases) EXPECT_EQ(CharCodeToKeyID(int8_t(c.in)), c.out) << c.in;
}

TEST(KeyCodes, MacKeyCodesToKeyIDs) {
    // The last rows hold the edges of int8_t: 0x7F and -0x80 must both answer 0, so a negative
    // code may not be used as a table index.
    const Case cases[] = {{0x24, 37}, {0x30, 30}, {0x33, 33}, {0x35, 35}, {0x4C, 34}, {0x60, 9},
                          {0x63, 7},  {0x6D, 14}, {0x71, 19}, {0x72, 20}, {0x75, 21}, {0x76, 8},
                          {0x78, 6},  {0x7A, 5},  {0x7B, 26}, {0x7C, 27}, {0x7D, 29}, {0x7E, 28},
                          {0x00, 0},  {0x66, 0},  {0x7F, 0},  {-0x80, 0}, {-6, 0}};
    for (const Case& c : cases) EXPECT_EQ(MacKeyCodeToKeyID(int8_t(c.in)), c.out) << c.in;
}

TEST(KeyCodes, KeyCharactersToKeyIDs) {
    // The input is passed without a cast. 0x1009 ends in the byte 9, which alone gives 30, so its
    // 0 shows that the whole value is compared and not just the low byte.
    const Case cases[] = {{9, 30},   {13, 37},  {32, 31},  {138, 22}, {145, 29}, {149, 33},
                          {150, 21}, {152, 34}, {153, 35}, {154, 20}, {155, 17}, {157, 19},
                          {158, 5},  {169, 16}, {151, 0},  {170, 0},  {-1, 0},   {0x1009, 0}};
    for (const Case& c : cases) EXPECT_EQ(KeyCharToKeyID(c.in), c.out) << c.in;
}

TEST(KeyCodes, MacKeyCodesToKeyCharacters) {
    // 0xD2 is 0x52 with the high bit set and gives the same 128. Code 0 is a real key here ('A'),
    // although MacKeyCodeToKeyID answers 0 for it.
    const Case cases[] = {{0x12, '1'}, {0x16, '6'}, {0x17, '5'}, {0x1D, '0'}, {0x24, 13},  {0x2C, '='},
                          {0x4C, 152}, {0x4E, '-'}, {0x52, 128}, {0x59, 135}, {0x5B, 136}, {0x5C, 137},
                          {0x63, 160}, {0x71, 157}, {0x7A, 158}, {0x7E, 144}, {0xD2, 128}, {0x00, 'A'},
                          {0x2E, 'M'}, {0x27, 0},   {0x5A, 0},   {0xFF, 0}};
    for (const Case& c : cases) EXPECT_EQ(MacKeyCodeToKeyChar(uint8_t(c.in)), c.out) << c.in;
}

TEST(KeyCodes, HexDigits) {
    // 0 is a valid digit value, so failure is -1. '/' lies just below '0', and 'g' and 'G' just
    // past the last letter digits.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10},
                          {'f', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(HexDigitValue(int8_t(c.in)), c.out) << c.in;
}

TEST(StandardColors, PaletteWithoutALook) {
    // Colours hold red in the lowest byte: entry 11, 0x0000FF, is pure red. An index outside 0 to
    // 16 gives all ones, which no 24-bit colour can equal.
    const uint32_t expected[17] = {0xFFFFFF, 0xE6E6E6, 0xCCCCCC, 0xB3B3B3, 0x999999, 0x808080,
                                   0x686868, 0x4D4D4D, 0x343434, 0x1A1A1A, 0x000000, 0x0000FF,
                                   0x00FF00, 0xFF0000, 0x00FFFF, 0xFF0FFF, 0xFFFF00};
    for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(GetStandardColor(i), expected[i]) << i;
    EXPECT_EQ(GetStandardColor(17), 0xFFFFFFFFu);
    EXPECT_EQ(GetStandardColor(-1), 0xFFFFFFFFu);

    uint8_t r, g, b;
    GetStandardColorRGB(11, &r, &g, &b);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    SplitColorRef(0x123456, &r, &g, &b);
    EXPECT_EQ(r, 0x56);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(GrayColor(0x80), 0x808080u);

    VStr<63> name;
    uint16_t size = 7;
    // Without a look the call fails before writing anything: size keeps its 7, and null flag
    // pointers are accepted.
    EXPECT_FALSE(GetLookSystemFont(nullptr, 5, name, &size, nullptr, nullptr));
    EXPECT_EQ(size, 7);
}

// A stand-in look: every colour is index * 2, and font kind 5 is "Sans" 11.
VLookHandler* const kLook = reinterpret_cast<VLookHandler*>(uintptr_t(0x1000));
VLookHandler* CurrentLook() { return kLook; }
VLookHandler* NoLook() { return nullptr; }
// The handler is ignored here and in LookFont, so the made-up address in kLook only has to be
// non-null.
uint32_t LookColor(VLookHandler&, int32_t index) { return uint32_t(index) * 2; }
bool LookFont(VLookHandler&, void*, int32_t kind, VString& name, uint16_t* size, uint8_t* f1, uint8_t* f2) {
    if (kind != 5) return false;
    name.FromCString("Sans", kCharSetAnsi);
    *size = 11;
    *f1 = 1;
    *f2 = 0;
    return true;
}

TEST(StandardColors, CurrentLookAnswers) {
    const LookHooks withLook{CurrentLook, LookColor, LookFont};
    // The table is shared by the whole program, so the previous one is put back at the end;
    // otherwise PaletteWithoutALook would depend on the order of the tests.
    const LookHooks* previous = InstallLookHooks(&withLook);
    EXPECT_EQ(GetStandardColor(15), 30u);
    // Index 40 is past the palette's 17 entries, yet the look answers 80: its range is its own,
    // and the palette's limit doesn't apply.
    EXPECT_EQ(GetStandardColor(40), 80u);
    VStr<63> name;
    uint16_t size = 0;
    uint8_t f1 = 0, f2 = 9;
    EXPECT_TRUE(GetLookSystemFont(nullptr, 5, name, &size, &f1, &f2));
    EXPECT_EQ(name.CompareToCString("Sans", kCharSetAnsi, true), 0);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 0);
    EXPECT_FALSE(GetLookSystemFont(nullptr, 8, name, &size, &f1, &f2));

    // A look table whose current slot is empty falls back on the palette.
    const LookHooks emptySlot{NoLook, LookColor, LookFont};
    InstallLookHooks(&emptySlot);
    // LookColor would have given 30, so the palette value shows that it was not asked.
    EXPECT_EQ(GetStandardColor(15), 0xFF0FFFu);
    EXPECT_FALSE(GetLookSystemFont(nullptr, 5, name, &size, &f1, &f2));
    InstallLookHooks(previous);
}

// Encodes text and returns the result as bytes. A zero handle means that nothing needed replacing
// and the input itself is the result; replaced tells the two cases apart. Otherwise the caller
// owns the handle, so the bytes are copied out before it is disposed of.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& text, bool* replaced) {
    Handle out = 0;
    uint32_t length = 0;
    EXPECT_EQ(EncodeHighCharacters(text.data(), int32_t(text.size()), &out, &length), 0);
    *replaced = out != 0;
    if (!out) {
        EXPECT_EQ(length, text.size());
        return text;
    }
    EXPECT_EQ(uint32_t(mac::GetHandleSize(out)), length);
    std::vector<uint8_t> encoded(mac::HandleData(out), mac::HandleData(out) + length);
    mac::DisposeHandle(out);
    return encoded;
}

TEST(Transport, EveryByteRoundTrips) {
    const int32_t liveBefore = mac::LiveHandleCount();
    std::vector<uint8_t> all;
    for (int32_t c = 0; c < 256; ++c) {
        bool replaced = false;
        std::vector<uint8_t> encoded = Encode({uint8_t(c)}, &replaced);
        // The escape byte 27 is below 128 and stays as it is; it survives decoding because alone
        // it starts no entry.
        EXPECT_EQ(replaced, c >= 128) << c;
        for (uint8_t e : encoded) EXPECT_LT(e, 128) << c;
        std::vector<uint8_t> decoded(encoded.size());
        // The decoder returns the length it wrote. A buffer of the encoded size is enough, since
        // decoding shortens entries and keeps other bytes.
        decoded.resize(size_t(DecodeHighCharacters(encoded.data(), decoded.data(), int32_t(encoded.size()))));
        EXPECT_EQ(decoded, std::vector<uint8_t>{uint8_t(c)}) << c;
        all.push_back(uint8_t(c));
    }
    // All at once, which also grows the block past its first room, decoded in place.
    bool replaced = false;
    std::vector<uint8_t> encoded = Encode(all, &replaced);
    EXPECT_TRUE(replaced);
    EXPECT_GT(encoded.size(), all.size() + 128);
    // Source and destination may be the same block because the output never gets ahead of the
    // input.
    encoded.resize(size_t(DecodeHighCharacters(encoded.data(), encoded.data(), int32_t(encoded.size()))));
    EXPECT_EQ(encoded, all);
    EXPECT_EQ(mac::LiveHandleCount(), liveBefore);
}

TEST(Transport, EntryForms) {
    bool replaced = false;
    EXPECT_EQ(Encode({'x', 0x80, 'y'}, &replaced), (std::vector<uint8_t>{'x', 27, 'N', 'H', 'A', 'y'}));
    // The nibble form adds 0x20 to the high nibble and 0x30 to the low one: 0xB0 gives 0x2B '+'
    // and 0x30 '0', and 0xFF gives '/' and '?'. 0x80 above uses a letter form instead.
    EXPECT_EQ(Encode({0xB0}, &replaced), (std::vector<uint8_t>{27, '+', '0'}));
    EXPECT_EQ(Encode({0xFF}, &replaced), (std::vector<uint8_t>{27, '/', '?'}));
    EXPECT_EQ(Encode({'a', 'b'}, &replaced), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_FALSE(replaced);
}

TEST(Transport, DecodeKeepsEscapesThatStartNoEntry) {
    // Entries cut short or with an unknown second or third byte must come out unchanged. In the
    // last row '(' and '0' would spell 0x80, which is written as N, H, A.
    const std::vector<std::vector<uint8_t>> kept = {{27},
                                                    {'a', 27},
                                                    {27, 'N', 'H'},
                                                    {27, 'N', 'Z', 'A'},
                                                    {27, '+'},
                                                    {27, 'Q', '0'},
                                                    // A nibble form of a character that has a letter form is no entry.
                                                    {27, '(', '0'}};
    for (const std::vector<uint8_t>& text : kept) {
        std::vector<uint8_t> out(text.size());
        out.resize(size_t(DecodeHighCharacters(text.data(), out.data(), int32_t(text.size()))));
        EXPECT_EQ(out, text);
    }
    EXPECT_EQ(DecodeHighCharacters(nullptr, nullptr, 0), 0);
}

TEST(Transport, EmptyTextAndFailedAllocation) {
    const uint8_t high[] = {0x80, 0x81};
    // Starting at 77 shows that both outputs are set to zero even when there is no text to encode.
    Handle out = 77;
    uint32_t length = 77;
    EXPECT_EQ(EncodeHighCharacters(high, 0, &out, &length), 0);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(length, 0u);

    const int32_t liveBefore = mac::LiveHandleCount();
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(EncodeHighCharacters(high, 2, &out, &length), mac::memFullErr);
    }
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(length, 0u);

    // Growing past the first room fails: nothing is handed out or leaked.
    std::vector<uint8_t> text(100, 0xA0);
    {
        // The first allocation succeeds and the second fails. 100 high characters need at least
        // 300 bytes, which forces the growth, and the live count below shows that the first block
        // was released.
        mac::ScopedAllocationFailure fail(2);
        EXPECT_EQ(EncodeHighCharacters(text.data(), int32_t(text.size()), &out, &length), mac::memFullErr);
    }
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(mac::LiveHandleCount(), liveBefore);
}

}  // namespace
