// Tests of the font and character-set commands: the line ends and the
// ellipsis of the two conversions, the limit of 32000 bytes, the inverse
// on texts without LF and ellipsis, the square root against the C library,
// font numbers and names, and the font list against fontconfig.
#include "language/commands/FontCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"
#include "toolbox/system/VFontList.h"

#ifdef Q7_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace lang {
namespace {

using namespace test_values;

// Builds a text value from raw bytes and an explicit length, so zero bytes and texts of thousands
// of bytes can be passed in. The length field has 16 bits, so s must stay below 65536 bytes; the
// longest used here is 32000.
LangValue LongText(const std::string& s) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    const Handle h = mac::NewHandle(int32_t(s.size()));
    std::memcpy(mac::HandleData(h), s.data(), s.size());
    v.SetU16(kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(kOffTextHandle, h);
    return v;
}

// Only 463 selects the Mac to Windows direction; another number runs the inverse. The result is
// copied into a std::string before the call object goes out of scope.
std::string Convert(int16_t command, const std::string& text) {
    ValueCall call(command, {LongText(text)}, kKindText);
    call.Run(command == 463 ? MacToWindowsCommand : WindowsToMacCommand);
    const LangValue& r = call.Result();
    const Handle h = r.HandleAt(kOffTextHandle);
    // The length comes from the value and not from a terminator, so a zero byte inside the text
    // survives. A result without a handle reads as the empty string.
    return h ? std::string(reinterpret_cast<const char*>(mac::HandleData(h)), r.U16(kOffTextLength)) : std::string();
}

TEST(FontCommandsTest, ConversionsTranslateLineEndsAndTheEllipsis) {
    EXPECT_EQ(Convert(463, "a\rb"), "a\r\nb");
    // One byte grows to three here, so the output can be longer than the input even without line
    // ends.
    EXPECT_EQ(Convert(463, "\xC9"), "...");
    EXPECT_EQ(Convert(463, "\x80\x8E"), "\xC4\xE9");
    EXPECT_EQ(Convert(464, "a\r\nb"), "a\rb");
    // The length 3 is given because a string made from the bare literal would end at the zero
    // byte.
    EXPECT_EQ(Convert(464, std::string("x\0y", 3)), std::string("x\0y", 3));
    // Each return becomes two bytes, so 32000 of them would need 64000. The result stops at 32000
    // bytes, which is 16000 whole pairs, and the loop below checks that no pair is broken.
    const std::string returns(32000, '\r');
    const std::string converted = Convert(463, returns);
    ASSERT_EQ(converted.size(), 32000u);
    for (size_t i = 0; i < converted.size(); i += 2) ASSERT_EQ(converted.substr(i, 2), "\r\n");
}

TEST(FontCommandsTest, WindowsToMacUndoesMacToWindows) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            uint8_t c = uint8_t(random());
            // These two bytes cannot make the round trip: an LF after a CR is folded into the line
            // end, and the ellipsis leaves as three periods. With 200 bytes a text grows to 400 at
            // most, far from the length limit.
            if (c == 10 || c == 0xC9) c = 'x';
            text += char(c);
        }
        ASSERT_EQ(WindowsToMacText(MacToWindowsText(text)), text);
    }
    // The tables are inverse on every byte but the ellipsis.
    for (int c = 0x80; c < 0x100; ++c) {
        if (c == 0xC9) continue;
        // Both tables cover only the upper half, so a byte is looked up at its value less 0x80.
        // Mac 0x80 gives Windows 0xC4, and entry 0x44 of the other table has to give 0x80 again.
        // The inner result must itself be 0x80 or more, or the outer index falls before the table.
        EXPECT_EQ(kWindowsToMacHigh[kMacToWindowsHigh[c - 0x80] - 0x80], c) << c;
    }
}

TEST(FontCommandsTest, SquareRootIsTheCLibrarys) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> spread(0, 1e12);
    for (int i = 0; i < 100000; ++i) {
        // The first hundred arguments are the whole numbers 0 to 99, which bring in zero and the
        // perfect squares; the rest are spread up to 1e12. The comparison is exact, without a
        // tolerance.
        const double x = i < 100 ? double(i) : spread(random);
        ValueCall call(539, {Real(x)});
        call.Run(SquareRootCommand);
        ASSERT_EQ(call.Real(), std::sqrt(x)) << x;
    }
    ValueCall sixteen(539, {Longint(16)});
    sixteen.Run(SquareRootCommand);
    EXPECT_EQ(sixteen.Real(), 4.0);
}

TEST(FontCommandsTest, FontNumbersAndNames) {
    ValueCall number(461, {Text("Q7 Test Sans")}, kKindLongint);
    number.Run(FontNumberCommand);
    // The number found for the name is fed straight back, so the test depends on no particular
    // font number.
    ValueCall name(462, {Longint(number.Long())}, kKindText);
    name.Run(FontNameCommand);
    EXPECT_EQ(name.Text(), "Q7 Test Sans");
    ValueCall none(462, {Longint(30000)}, kKindText);
    none.Run(FontNameCommand);
    EXPECT_EQ(none.Text(), "");
}

// The font list command leaves its array in a process variable, so this test needs the fixture
// that provides Load and Store.
class FontListTest : public ProcessVariablesTest {};

TEST_F(FontListTest, TheListHoldsTheMachinesFamilies) {
    LangValue d = UndefinedValue();
    // The clearing has to come before the setters, since it would wipe the kind and the name as
    // well.
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    d.SetU8(kOffFlags, 1);
    // The name is a length byte followed by its characters: 1, then 'f', which is the variable
    // loaded after the call.
    d.SetU8(kOffPtrName, 1);
    d.SetU8(kOffPtrName + 1, 'f');
    d.SetI32(kOffPtrElement, -1);
    {
        ValueCall call(460, {d}, kKindUndefined);
        call.Run(FontListCommand);
    }
    LangValue list = Load("f");
    ASSERT_EQ(list.Kind(), kKindTextArray);
    std::set<std::string> listed;
    for (int32_t i = 1; i <= list.I32(kOffArrayCount); ++i) {
        // Room for the length byte and the 255 characters allowed in the call below.
        uint8_t pascal[256];
        GetArrayElementText(list, i, pascal, 255);
        listed.insert(std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]));
    }
#ifdef Q7_HAVE_FONTCONFIG
    std::set<std::string> families;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // Only the first family name of a font is taken. The string belongs to the font's pattern,
        // so it is copied before the font set is destroyed.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family) {
            const std::string name(reinterpret_cast<const char*>(family));
            // Names outside ASCII go through the Mac set; compare the rest.
            if (std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; }) && name.size() <= 31)
                families.insert(name);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // The check goes one way: each family collected must be listed, while further names in the
    // list are accepted.
    for (const std::string& family : families) EXPECT_TRUE(listed.count(family)) << family;
#endif
    ClearValue(list);
    Store("f", UndefinedValue());
    FreeFontList();  // the process-wide record list, made on the way
}

}  // namespace
}  // namespace lang
