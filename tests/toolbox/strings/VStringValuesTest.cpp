// Tests of the text forms of values: the typed getters reading a string's
// text under the installed international settings, the typed setters, the
// number codes, display formats and "%" argument substitution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/strings/VAnsiString.h"
#include "toolbox/strings/VMacString.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"

namespace {

std::string Ascii(const VString& s) {
    std::string out;
    // Positions count from 1 up to and including the length. Each unit is narrowed to a char, so
    // this suits plain ASCII results only.
    for (int32_t i = 1; i <= s.GetLength(); ++i) out.push_back(char(s.GetUniCharAt(i)));
    return out;
}

VText Make(const char* text) {
    VText s;
    s.FromAnsiCString(text);
    return s;
}

// Installs settings for one test and restores the neutral table after it.
class SettingsTest : public ::testing::Test {
protected:
    // The settings are static so that the lambdas in Install can read them without a capture. A
    // test may change one at any time and the next call sees it, without installing again.
    static inline uint16_t sDecimal = '.';
    // With century 19 and pivot 30, the year 04 becomes 2004 and 45 becomes 1945. A pivot of 0
    // means the current century.
    static inline int32_t sPivot = 0;
    static inline int32_t sCentury = 19;
    // The order of the date parts: 0 month-day-year, 1 day-month-year, 2 year-month-day, 3
    // month-year-day, 4 day-year-month, 5 year-day-month.
    static inline int16_t sOrder = 1;

    void Install() {
        // Starts from a fresh table, so hooks that an earlier test added don't survive into this
        // one.
        EngineDataHooks hooks;
        hooks.decimalSeparator = [] { return sDecimal; };
        hooks.dateOrder = [] { return sOrder; };
        hooks.centuryInfo = [](int32_t* pivot, int32_t* century) {
            *pivot = sPivot;
            *century = sCentury;
        };
        SetEngineDataHooks(hooks);
    }
    // Statics outlive a test, so each one begins by putting the values back before installing.
    void SetUp() override {
        sDecimal = '.';
        sPivot = 0;
        sCentury = 19;
        sOrder = 1;
        Install();
    }
    // The table is shared by the whole program, and the plain TEST cases in this file run without
    // the fixture.
    void TearDown() override { SetEngineDataHooks(EngineDataHooks{}); }
};

TEST_F(SettingsTest, CommaSeparatorEndsIntegerPartAndStartsFraction) {
    sDecimal = ',';
    VText s = Make("12,5");
    // The integer getters stop at the installed separator, so the 5 is dropped and not appended as
    // 125.
    EXPECT_EQ(s.GetLong(-1), 12);
    EXPECT_EQ(s.GetWord(-1), 12);
    EXPECT_EQ(s.GetLong8(-1), 12);
    EXPECT_DOUBLE_EQ(s.GetReal(-1), 12.5);
    // A point is then just a skipped character.
    EXPECT_DOUBLE_EQ(Make("1.5").GetReal(-1), 15.0);
}

TEST_F(SettingsTest, LongAndRealScans) {
    struct Case {
        const char* text;
        int32_t asLong;
        double asReal;
    };
    // The integer scan drops the fraction but applies the exponent: "1.5e2" is 1 * 100 = 100,
    // where the real gives 150, and "15e-1" is 15 / 10 cut to 1. It skips a minus that stands
    // inside the digits, so "1-2" is 12.
    const Case cases[] = {
        {"", 0, 0.0},
        {"1.5e2", 100, 150.0},
        {"-0012", -12, -12.0},
        {"1-2", 12, -12.0},  // the real scan takes "-" wherever it stands
        {"abc", 0, 0.0},
        {"15e-1", 1, 1.5},
        {"-2147483648", INT32_MIN, -2147483648.0},
        {"0.1234567890123456", 0, 0.1234567890123456},  // beyond 9 fraction digits
        {"3.14159265358979", 3, 3.14159265358979},
    };
    for (const Case& c : cases) {
        VText s = Make(c.text);
        EXPECT_EQ(s.GetLong(-1), c.asLong) << c.text;
        EXPECT_DOUBLE_EQ(s.GetReal(-1), c.asReal) << c.text;
    }
    EXPECT_DOUBLE_EQ(Make("2e123").GetReal(-1), 2e123);
    // A value beyond the range stops at the largest long, while the real becomes infinite.
    EXPECT_EQ(Make("1e400").GetLong(-1), INT32_MAX);
    EXPECT_TRUE(std::isinf(Make("1e400").GetReal(-1)));
    // The smallest value has no positive counterpart in 64 bits, so it catches a scan that builds
    // the number first and negates it last.
    EXPECT_EQ(Make("-9223372036854775808").GetLong8(-1), INT64_MIN);
    EXPECT_EQ(Make("123456789012.9").GetLong8(-1), 123456789012);
}

TEST_F(SettingsTest, TimeTexts) {
    struct Case {
        const char* text;
        int32_t seconds;
    };
    // Negative times are valid, as "-1:00" shows, so -1 can't mark a failure; the smallest long
    // does.
    const int32_t kInvalid = INT32_MIN;
    // "10:30 PM" is 22 * 3600 + 30 * 60 = 81000. With AM 12 counts as 0, with PM it stays 12. A
    // lone "10" is refused, but "10 PM" is accepted. 99999999 hours would exceed 32 bits in
    // seconds and is refused too.
    const Case cases[] = {
        {"10:30", 37800},  {"10:30 PM", 81000}, {"10:30PM", 81000},  {"10 PM", 79200},          {"12 AM", 0},
        {"12:15 AM", 900}, {"12 PM", 43200},    {"1:02:03", 3723},   {"-1:00", -3600},          {"10:30 pm", 81000},
        {"", kInvalid},    {"10", kInvalid},    {"10:75", kInvalid}, {"1:2:3:4", kInvalid},     {"1:2:75", kInvalid},
        {":30", kInvalid}, {"1a:00", kInvalid}, {"PM", kInvalid},    {"99999999:00", kInvalid},
    };
    for (const Case& c : cases) EXPECT_EQ(Make(c.text).GetHour(-1), c.seconds) << c.text;
    // The same text held in Mac storage must give the same seconds.
    VMacStr<20> mac;
    mac.FromMacCString("10:30 PM");
    EXPECT_EQ(mac.GetHour(-1), 81000);
}

TEST_F(SettingsTest, DateTexts) {
    struct Case {
        const char* text;
        int16_t order, pivot;
        int16_t day, month, year;
    };
    // A refused text gives a record of zeros. That covers an order outside 0 to 5, a missing or
    // extra part, another separator, a sign and a day the month doesn't have: 29 February passes
    // in 2004 but not in 2003.
    const Case cases[] = {
        {"5/3/04", 1, 30, 5, 3, 2004},    {"5/3/45", 1, 30, 5, 3, 1945},
        {"3/5/2004", 0, 0, 5, 3, 2004},   {"2004/3/5", 2, 0, 5, 3, 2004},
        {"3/2004/5", 3, 0, 5, 3, 2004},   {"5/2004/3", 4, 0, 5, 3, 2004},
        {"2004/5/3", 5, 0, 5, 3, 2004},   {"5/3/2004", 6, 0, 0, 0, 0},
        {"5/3", 1, 0, 0, 0, 0},           {"0/3/2004", 1, 0, 0, 0, 0},
        {"532004", 1, 0, 0, 0, 0},        {"5/3/2004/1", 1, 0, 0, 0, 0},
        {"5.3.2004", 1, 0, 0, 0, 0},      {"-5/3/2004", 1, 0, 0, 0, 0},
        {"5/3/-2004", 1, 0, 0, 0, 0},     {"32/1/2004", 1, 0, 0, 0, 0},
        {"5/13/2004", 1, 0, 0, 0, 0},     {"31/4/2004", 1, 0, 0, 0, 0},
        {"29/2/2004", 1, 0, 29, 2, 2004}, {"29/2/2003", 1, 0, 0, 0, 0},
        {"1/1/99999", 1, 0, 0, 0, 0},     {"", 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        sOrder = c.order;
        sPivot = c.pivot;
        VDateRecord d = Make(c.text).GetDate(-1);
        EXPECT_EQ(d.day, c.day) << c.text;
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.year, c.year) << c.text;
    }
    // Without a pivot a two-digit year takes the current century.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    sOrder = 1;
    sPivot = 0;
    // Integer division drops the last two digits of the year: for 2031 it gives 20 * 100 + 4 =
    // 2004.
    EXPECT_EQ(Make("5/3/04").GetDate(-1).year, (parts.tm_year + 1900) / 100 * 100 + 4);
}

TEST_F(SettingsTest, BooleanWords) {
    EXPECT_TRUE(Make("TRUE").GetBoolean(-1));
    EXPECT_TRUE(Make("1").GetBoolean(-1));
    EXPECT_FALSE(Make("yes").GetBoolean(-1));
    EXPECT_FALSE(Make("").GetBoolean(-1));
    // The whole text has to match; a leading "1" is not enough.
    EXPECT_FALSE(Make("10").GetBoolean(-1));

    // Starts from the installed table, so adding the words keeps the fixture's other hooks.
    EngineDataHooks hooks = GetEngineDataHooks();
    // Words are Pascal strings: "\3" is the length byte. The literal lives as long as the program,
    // so returning its address is fine.
    hooks.trueWord = [] { return reinterpret_cast<const uint8_t*>("\3Oui"); };
    hooks.falseWord = [] { return reinterpret_cast<const uint8_t*>("\3Non"); };
    SetEngineDataHooks(hooks);
    EXPECT_TRUE(Make("oui").GetBoolean(-1));
    VText s;
    // The string starts out null to show that a typed setter clears the flag along with writing
    // the word.
    s.SetNull(true, -1);
    s.FromBoolean(false, -1);
    EXPECT_EQ(Ascii(s), "Non");
    EXPECT_FALSE(s.IsNull(-1));
    s.FromBoolean(true, -1);
    EXPECT_EQ(Ascii(s), "Oui");
}

TEST(VStringValuesTest, NumberCodes) {
    struct Case {
        int32_t value;
        int32_t code;
        const char* text;
    };
    // Code 16 writes the four bytes as characters, 0x54 being "T". Code 17 writes hex without
    // leading zeros, so 0 gives no text at all. Codes 18 to 20 keep the low 2, 4 and 8 digits, and
    // 21 pads to 16.
    const Case cases[] = {
        {0, 0, "0"},
        {-42, 0, "-42"},
        {INT32_MIN, 0, "-2147483648"},
        {0x54455854, 16, "TEXT"},
        {0x1ABC, 17, "1ABC"},
        {0, 17, ""},
        {-1, 17, "FFFFFFFF"},
        {0x1ABC, 18, "BC"},
        {0x1ABC, 19, "1ABC"},
        {0x1ABC, 20, "00001ABC"},
        {0x1ABC, 21, "0000000000001ABC"},
        {7, 5, "7"},
        {7, 25, "7"},  // codes no number text knows: decimal
        {7, 3, "7"},
    };
    for (const Case& c : cases) {
        // The leading "x" proves that the number is appended and the earlier text kept.
        VText s = Make("x");
        s.AppendLong(c.value, c.code);
        EXPECT_EQ(Ascii(s), std::string("x") + c.text) << c.value << " code " << c.code;
    }
    VText s;
    s.AppendLong8(INT64_MIN, 0);
    EXPECT_EQ(Ascii(s), "-9223372036854775808");
    s.SetEmpty(false);
    // Even with 16 digits only the low 32 bits are written: the upper half 12345678 comes out as
    // zeros.
    s.AppendLong8(0x123456789ABCDEF0, 21);
    EXPECT_EQ(Ascii(s), "000000009ABCDEF0");
    s.SetEmpty(false);
    // Read as a signed long, these bits would give "-1".
    s.AppendULong(0xFFFFFFFFu, 0);
    EXPECT_EQ(Ascii(s), "4294967295");
    s.FromULong(0xABu, 18);
    EXPECT_EQ(Ascii(s), "AB");

    uint32_t code = 0;
    Make("TEXT").GetTypeCode(&code);
    EXPECT_EQ(code, 0x54455854u);
    // Short text fills the code from the high end: 0x41 and 0x42, then two zero bytes.
    Make("AB").GetTypeCode(&code);
    EXPECT_EQ(code, 0x41420000u);
    s.FromTypeCode(0x434F4445);
    EXPECT_EQ(Ascii(s), "CODE");
}

TEST_F(SettingsTest, SettersWriteReadableText) {
    VText s;
    s.SetNull(true, -1);
    s.FromLong(-17, -1);
    EXPECT_EQ(Ascii(s), "-17");
    EXPECT_FALSE(s.IsNull(-1));
    s.FromWord(int16_t(-5), -1);
    EXPECT_EQ(Ascii(s), "-5");
    s.FromLong8(INT64_MAX, -1);
    EXPECT_EQ(s.GetLong8(-1), INT64_MAX);

    sDecimal = ',';
    // Writing uses the same separator as reading, so the text goes back to 12.5 under the comma
    // setting.
    s.FromReal(12.5, -1);
    EXPECT_EQ(Ascii(s), "12,5");
    EXPECT_DOUBLE_EQ(s.GetReal(-1), 12.5);
    s.FromReal(0.1, -1);
    EXPECT_DOUBLE_EQ(s.GetReal(-1), 0.1);
    // 9.75 is cut to 9, and code 18 writes it as two hex digits.
    s.FromRealWithFormat(9.75, 18);  // codes above 3: the truncated long's text
    EXPECT_EQ(Ascii(s), "09");

    // 81000 is 22 * 3600 + 1800, and the 1800 seconds are 30 minutes.
    s.FromHour(81000, -1);
    EXPECT_EQ(Ascii(s), "22:30:00");
    EXPECT_EQ(s.GetHour(-1), 81000);
    // The sign has to survive the text: -3723 is minus 1:02:03 and must read back as the same
    // number.
    s.FromHourWithFormat(-3723, 0);
    EXPECT_EQ(s.GetHour(-1), -3723);

    // The record's fields run day, month, year whatever order is installed; the order affects only
    // the text.
    VDateRecord d{5, 3, 2004};
    s.FromDate(&d, -1);
    EXPECT_EQ(Ascii(s), "05/03/2004");
    VDateRecord back = s.GetDate(-1);
    EXPECT_EQ(back.day, 5);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.year, 2004);
    sOrder = 2;
    s.FromDate(&d, -1);
    EXPECT_EQ(Ascii(s), "2004/03/05");

    // A fixed 8-bit storage truncates at its capacity.
    VAnsiStr<3> small;
    small.FromLong(123456, -1);
    EXPECT_EQ(Ascii(small), "123");
}

TEST_F(SettingsTest, InstalledFormattersAreUsed) {
    EngineDataHooks hooks = GetEngineDataHooks();
    // The formatter fills a Pascal buffer: the text starts at out + 1 and the length goes into
    // out[0] afterwards. The limit of 250 keeps that length within one byte.
    hooks.timeToText = [](int32_t seconds, int16_t format, uint8_t* out) {
        std::snprintf(reinterpret_cast<char*>(out + 1), 250, "t%d/%d", int(seconds), int(format));
        out[0] = uint8_t(std::strlen(reinterpret_cast<char*>(out + 1)));
    };
    hooks.applyTextFormat = [](uint8_t* text, const uint8_t* format) {
        // Puts the format's text in front.
        uint8_t copy[256];
        // The text is changed in place, so it is saved first, length byte included; the format's
        // bytes would otherwise overwrite it before it is moved back.
        std::memcpy(copy, text, size_t(text[0]) + 1);
        std::memcpy(text + 1, format + 1, format[0]);
        std::memcpy(text + 1 + format[0], copy + 1, copy[0]);
        // The new length is the sum of both, here 2 + 3 = 5 for "##abc".
        text[0] = uint8_t(format[0] + copy[0]);
    };
    SetEngineDataHooks(hooks);
    VText s;
    s.FromHourWithFormat(60, 4);
    EXPECT_EQ(Ascii(s), "t60/4");

    VText out;
    // Without a format the text is passed on as it is and the installed hook leaves no trace.
    Make("abc").GetText(out, nullptr, -1);
    EXPECT_EQ(Ascii(out), "abc");
    VText format = Make("##");
    Make("abc").GetText(out, &format, -1);
    EXPECT_EQ(Ascii(out), "##abc");
    VText empty;
    out.FormatAsNumber(empty);  // no number formatter, empty format: unchanged
    EXPECT_EQ(Ascii(out), "##abc");
}

TEST(VStringValuesTest, FormatArguments) {
    VText name = Make("Bob");
    const char* mac = "cat";
    // Each placeholder takes the next slot: "%S" a pointer to a string object, "%d" the number
    // stored in the slot itself, "%s" a C string. "%%" and the unknown "%x" stay in the text as
    // they are.
    const void* args[] = {&name, reinterpret_cast<const void*>(intptr_t(-12)), mac, nullptr};
    VText s = Make("%S has %d %s, 100%% %x");
    s.FormatArguments(0, args);
    EXPECT_EQ(Ascii(s), "Bob has -12 cat, 100%% %x");

    // The search resumes after the inserted text; a trailing "%" ends it.
    VText percent = Make("%S");
    // There is just one slot, so expanding the inserted "%S" again would read past the array.
    const void* one[] = {&percent};
    VText t = Make("[%S]%");
    t.FormatArguments(0, one);
    EXPECT_EQ(Ascii(t), "[%S]%");

    VText longText;
    for (int i = 0; i < 300; ++i) longText.AppendChar('z', kCharSetAnsi);
    const void* big[] = {&longText};
    VText u = Make("<%S>");
    u.FormatArguments(0, big);
    // 300 characters and the two brackets: an argument longer than 255 must arrive uncut.
    EXPECT_EQ(u.GetLength(), 302);
}

}  // namespace
