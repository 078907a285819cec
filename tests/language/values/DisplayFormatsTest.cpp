// Display formats: text formats (placeholders taken from the end, left-over
// suppress placeholders removed, never a "#" of the text), number formats
// (sections, fraction and integer fill, the four kinds of left-over
// placeholders, overflow), the escape forms, named formats from the
// structure, the format characters read from 'COM#' 8, and results that
// stay within a Pascal string whatever the input.
#include "language/values/DisplayFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/LangValues.h"
#include "tests/support/TempFolder.h"
#include "toolbox/intl/IntlSettings.h"

namespace lang {
namespace {

using test_values::P;
using test_values::StringOf;

// Suppress "#", fill "^", keep "0", plain "*", decimal ".", sections ";",
// fill character " ", escape "&".
const std::vector<uint8_t> kCharacters{'#', '^', '0', '*', '.', ';', ' ', '&', 0, 0};

class DisplayFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { SetFormatCharacters(kCharacters); }
    void TearDown() override { ResetDisplayFormats(); }
    static std::string Text(const std::string& text, const std::string& format) {
        auto t = P(text);
        ApplyTextFormat(t.data(), P(format).data());
        return StringOf(t.data());
    }
    static std::string Number(const std::string& text, const std::string& format, const double* number = nullptr) {
        auto t = P(text);
        ApplyNumberFormat(t.data(), P(format).data(), number);
        return StringOf(t.data());
    }
};

TEST_F(DisplayFormatsTest, TextFormatsFillFromTheEnd) {
    EXPECT_EQ(Text("AB", "(###)"), "(AB)");
    EXPECT_EQ(Text("ABCD", "(###)"), "(BCD)");
    // A "#" of the text itself stays; only left-over placeholders go.
    EXPECT_EQ(Text("A#", "(###)"), "(A#)");
    EXPECT_EQ(Text("#", "[##-##]"), "[#]");
    // Literals between the left-over suppress placeholders go with them,
    // the one after the last stays.
    EXPECT_EQ(Text("12", "#-#-##"), "-12");
    // Other placeholders keep their characters when left over.
    EXPECT_EQ(Text("abc", "**-**"), "*a-bc");
    EXPECT_EQ(Text("abc", "00000"), "00abc");
    // One character is no format; an empty text stays empty.
    EXPECT_EQ(Text("abc", "#"), "abc");
    EXPECT_EQ(Text("", "(###)"), "");
    // An unknown named format leaves nothing.
    EXPECT_EQ(Text("abc", "|No such format"), "");
}

TEST_F(DisplayFormatsTest, NumberFormatsPlaceDigitsAroundTheDecimalMark) {
    struct Case {
        const char* text;
        const char* format;
        const char* shown;
    };
    for (const Case& c : {
             Case{"1234.5", "###,##0.00", "1,234.50"},
             Case{"1234.5", "#####", "1234"},  // fraction digits beyond the format are dropped
             Case{"0", "##0.00", "0.00"},
             Case{"0", "###.##", ""},   // nothing left of a zero
             Case{"7.0", "#.##", "7"},  // a zero fraction leaves its placeholders
             Case{"12.3", "##0.0#", "12.3"},
             Case{"5", "#.^^", "5   "},  // fill from the decimal mark on
             Case{"0.25", "0.*****", "0.25***"},
             Case{"-5", "###", "-5"},  // the minus next to the first digit
             Case{"-5", "^^^", " -5"},
             Case{"-5", "0000", "00-5"},
             Case{"-12", "##", "<<"},  // the minus found no place
             Case{"123456", "###", "<<<"},
             Case{"42", "Total: ###", "Total: 42"},
             Case{"100", "##0", "100"},
             Case{"1.5e+20", "###.##", "1.5e+20"},  // exponent forms stay
             Case{"8", "", "8"},
         }) {
        EXPECT_EQ(Number(c.text, c.format), c.shown) << c.text << " with " << c.format;
    }
}

TEST_F(DisplayFormatsTest, SectionsForPositiveNegativeAndZero) {
    EXPECT_EQ(Number("0", "##0;(##0);zero"), "zero");
    EXPECT_EQ(Number("0", "##0;(##0)"), "0");  // no zero section: the positive one
    EXPECT_EQ(Number("-42", "##0;(##0);zero"), "(42)");
    EXPECT_EQ(Number("42", "##0;(##0);zero"), "42");
    EXPECT_EQ(Number("-42", "##0;"), "");  // an empty negative section
}

TEST_F(DisplayFormatsTest, EscapeForms) {
    EXPECT_EQ(Number("255", "&$0000"), "$00FF");
    EXPECT_EQ(Number("255", "&$"), "$FF");
    EXPECT_EQ(Number("31", "&x"), "0x001F");
    EXPECT_EQ(Number("65536", "&X"), "0x00010000");
    EXPECT_EQ(Number("1", std::string("&$") + std::string(60, '0')).size(), 31u);  // at most 31 characters

    uint8_t expected[256];
    TimeToText(3661, expected, 2);
    EXPECT_EQ(Number("3661", "&/2"), StringOf(expected));
    const std::string rounded = std::string("3661") + char(DecimalSeparatorChar()) + "4";
    EXPECT_EQ(Number(rounded, "&/2"), StringOf(expected));
    TimeToText(3661, expected, 0);
    EXPECT_EQ(Number("3661", "&/"), StringOf(expected));

    // The scientific form writes the number it is given, not what the
    // buffer holds after the text.
    const double number = 1234.5;
    auto mantissaDigits = [](const std::string& s) {
        return std::count_if(s.begin(), s.begin() + std::ptrdiff_t(s.find('e')),
                             [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string three = Number("whatever", "&3", &number);
    EXPECT_EQ(three.substr(three.find('e')), "e+03");
    EXPECT_EQ(mantissaDigits(three), 3);
    EXPECT_EQ(mantissaDigits(Number("x", "&", &number)), 3);     // 0 digits: 3
    EXPECT_EQ(mantissaDigits(Number("x", "&25", &number)), 18);  // at most 18
    // Without a number the text is read.
    EXPECT_EQ(mantissaDigits(Number("1234" + std::string(1, char(DecimalSeparatorChar())) + "5", "&5")), 5);
}

TEST_F(DisplayFormatsTest, FormatCharactersComeFromTheResource) {
    TempFolder folder("q7-formats");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("App.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GT(file, 0);
    const std::vector<uint8_t> bytes{'@', '_', '9', '?', ',', '|', '-', '!', 'a', 'b'};
    mac::AddResourceToFile(test_support::MakeHandle(bytes), mac::FourCharCode("COM#"), 8,
                           reinterpret_cast<const uint8_t*>(""));
    LoadFormatCharacters();
    std::vector<uint8_t> expected = bytes;
    expected[kDecimalMark] = DecimalSeparatorChar();
    EXPECT_EQ(std::vector<uint8_t>(FormatCharacters().begin(), FormatCharacters().end()), expected);
    EXPECT_EQ(Text("AB", "(@@@)"), "(AB)");
    EXPECT_EQ(Text("AB", "(###)"), "(###)");  // "#" is no placeholder now
    mac::CloseResourceFile(file);

    // Without the file the program's own come back.
    LoadFormatCharacters();
    EXPECT_EQ(FormatCharacters()[kSuppressPlaceholder], '#');
    EXPECT_EQ(Text("AB", "(###)"), "(AB)");
}

TEST_F(DisplayFormatsTest, NamedFormatsComeFromTheStructure) {
    TempFolder folder("q7-named-formats");
    ASSERT_TRUE(folder.Ok());
    InitPseudoResManager();
    ASSERT_GT(PseudoCreateResFileAt(folder.Join("Base.Q7B").c_str(), 0x51374253, 0x51373737), 0);
    auto entry = [](const std::string& name, const std::string& format) {
        std::vector<uint8_t> e(114, 0);
        e[0] = uint8_t(name.size());
        std::memcpy(e.data() + 1, name.data(), name.size());
        e[32] = uint8_t(format.size());
        std::memcpy(e.data() + 33, format.data(), format.size());
        return e;
    };
    std::vector<uint8_t> data{3, 0};
    for (const auto& e : {entry("Phone", "(###) ###-####"), entry("Reference", ":100,2"), entry("Money", "###,##0.00")})
        data.insert(data.end(), e.begin(), e.end());
    ASSERT_TRUE(PseudoAddResource(test_support::MakeHandle(data), mac::FourCharCode("STQ7"), 0));

    EXPECT_EQ(Text("5551234567", "|Phone"), "(555) 123-4567");
    EXPECT_EQ(Number("1234.5", "|Money"), "1,234.50");
    EXPECT_EQ(Number("1234.5", "|Nothing"), "1234.5");  // a number stays as it was
    uint8_t out[256];
    FindNamedFormat(out, P("|Reference").data());
    EXPECT_EQ(StringOf(out), ":100,2");  // nothing resolves it yet
    DisplayFormatHooks hooks;
    hooks.resolveResourceStringRef = [](uint8_t* text) {
        if (StringOf(text) == ":100,2") std::memcpy(text, "\x05(###)", 6);
    };
    SetDisplayFormatHooks(hooks);
    EXPECT_EQ(Text("42", "|Reference"), "(42)");
    ShutdownPseudoResManager();
}

TEST_F(DisplayFormatsTest, TheToolboxValuesUseTheInstalledFormats) {
    auto t = P("AB");
    EngineApplyTextFormat(t.data(), P("(###)").data());
    EXPECT_EQ(StringOf(t.data()), "AB");  // nothing installed
    InstallDisplayFormats();
    EngineApplyTextFormat(t.data(), P("(###)").data());
    EXPECT_EQ(StringOf(t.data()), "(AB)");
    auto n = P("255");
    EngineApplyNumberFormat(n.data(), P("&$0000").data());
    EXPECT_EQ(StringOf(n.data()), "$00FF");
    ResetDisplayFormats();
    auto u = P("AB");
    EngineApplyTextFormat(u.data(), P("(###)").data());
    EXPECT_EQ(StringOf(u.data()), "AB");
}

// Any text with any format: a Pascal string, never longer than 255, and no
// access outside the buffers (the sanitizer build watches).
TEST_F(DisplayFormatsTest, AnyFormatGivesAPascalString) {
    std::mt19937 random(3);
    const std::string alphabet = "#^0*.;&$x/|-e123456789 (),";
    auto pick = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int32_t round = 0; round < 3000; ++round) {
        const std::string text = pick(random() % 256), format = pick(random() % 120);
        uint8_t buffer[256];
        std::memcpy(buffer, P(text).data(), 256);
        ApplyTextFormat(buffer, P(format).data());
        ASSERT_LE(buffer[0], 255);
        std::memcpy(buffer, P(text).data(), 256);
        const double number = double(random()) / 7.0;
        ApplyNumberFormat(buffer, P(format).data(), round % 2 ? &number : nullptr);
        ASSERT_LE(buffer[0], 255);
    }
}

}  // namespace
}  // namespace lang
