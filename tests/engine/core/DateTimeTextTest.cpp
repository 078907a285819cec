// Date and time text in the numbered formats, the ISO form, the century
// window, validity, comparisons and day numbers.
#include "engine/core/DateTimeText.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/PascalStrings.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/IntlSettings.h"

namespace {

using test_support::PascalBytes;
using test_support::PascalText;

// Checks the conversions between dates, times and Pascal strings, mostly by exact text. The
// fixture's hooks fix the separator and take the date order from gOrder, so the results do not
// follow the machine's settings; a test that changes gOrder keeps the new order until its end, and
// SetUp sets it back to 0. The century settings and the time validity flag are shared state too,
// which TearDown restores. The static helpers turn each call into a std::string or plain value
// that can be compared directly.
int16_t gOrder = 0;

// Month-day-year order with "/" (or the order of gOrder), automatic century.
class DateTimeTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSaved = GetEngineDataHooks();
        fSettings = DateTimeTextState();
        gOrder = 0;
        // Starts from the hooks in place, so only the two date hooks change.
        EngineDataHooks hooks = fSaved;
        hooks.dateOrder = [] { return gOrder; };
        hooks.dateSeparator = [] { return uint16_t('/'); };
        SetEngineDataHooks(hooks);
    }
    void TearDown() override {
        SetEngineDataHooks(fSaved);
        DateTimeTextState() = fSettings;
    }
    static std::string Date(int16_t day, int16_t month, int16_t year, int16_t format) {
        // Day comes first: Date(6, 5, 1930, 0) is 6 May, written 05/06 in month-day order.
        const DateRecord d{day, month, year};
        uint8_t out[256];
        DateToText(&d, out, format);
        return PascalText(out);
    }
    static std::string Time(int32_t seconds, int16_t format) {
        uint8_t out[256];
        TimeToText(seconds, out, format);
        return PascalText(out);
    }
    static DateRecord ReadDate(const std::string& text, bool* iso = nullptr) {
        // Not 0, so a zero date must have been written by the call.
        DateRecord d{9, 9, 9};
        // The result tells whether the text had the ISO form, not whether it held a date.
        const bool r = TextToDate(PascalBytes(text).c_str(), &d);
        if (iso) *iso = r;
        return d;
    }
    static uint32_t ReadTime(const std::string& text) {
        uint32_t seconds = 99;
        TextToTime(PascalBytes(text).c_str(), &seconds);
        return seconds;
    }
    EngineDataHooks fSaved;
    DateTimeTextSettings fSettings;
};

bool Same(const DateRecord& d, int16_t day, int16_t month, int16_t year) {
    return d.day == day && d.month == month && d.year == year;
}

}  // namespace

TEST_F(DateTimeTextTest, NumericDateFormats) {
    EXPECT_EQ(Date(0, 0, 0, 0), "00/00/00");
    EXPECT_EQ(Date(0, 0, 0, 3), "00/00/00");
    EXPECT_EQ(Date(0, 0, 0, 8), "0000-00-00T00:00:00");
    // With century 19 and pivot 30 two digits stand for 1930 to 2029. 1929 keeps four digits,
    // because 29 would be read back as 2029.
    EXPECT_EQ(Date(6, 5, 1930, 0), "05/06/30");
    EXPECT_EQ(Date(6, 5, 1929, 0), "05/06/1929");
    EXPECT_EQ(Date(6, 5, 2029, 0), "05/06/29");
    EXPECT_EQ(Date(6, 5, 2030, 0), "05/06/2030");
    EXPECT_EQ(Date(6, 5, 1930, 7), "05/06/1930");
    EXPECT_EQ(Date(29, 2, 2004, 8), "2004-02-29T00:00:00");
    gOrder = 1;
    EXPECT_EQ(Date(6, 5, 1999, 4), "06/05/99");
    gOrder = 2;
    EXPECT_EQ(Date(6, 5, 1999, 15), "1999/05/06");
    gOrder = 7;  // an order that cannot be written gives an empty text
    EXPECT_EQ(Date(6, 5, 1999, 0), "");
}

TEST_F(DateTimeTextTest, DatesInWords) {
    EXPECT_EQ(Date(6, 5, 2029, 1), "05/06/2029");
    EXPECT_EQ(Date(6, 5, 2029, 2), "Sun, May 6, 2029");
    EXPECT_EQ(Date(6, 5, 2029, 3), "Sunday, May 6, 2029");
    EXPECT_EQ(Date(6, 5, 2029, 5), "Sunday, May 6, 2029");
    EXPECT_EQ(Date(6, 5, 2029, 6), "Sun, May 6, 2029");
    EXPECT_EQ(Date(6, 5, 12029, 3).substr(Date(6, 5, 12029, 3).size() - 5), "12029");
}

TEST_F(DateTimeTextTest, CenturyWindowReadsTwoDigitYears) {
    EXPECT_TRUE(Same(ReadDate("5/6/29"), 6, 5, 2029));
    EXPECT_TRUE(Same(ReadDate("5/6/30"), 6, 5, 1930));
    EXPECT_TRUE(Same(ReadDate("5/6/1850"), 6, 5, 1850));
    EXPECT_TRUE(Same(ReadDate("0/0/0"), 0, 0, 0));
    EXPECT_TRUE(Same(ReadDate("5/6"), 0, 0, 0));
    // The pivot is kept modulo 100. Years below it belong to the next century: 49 becomes 2149, 50
    // becomes 2050.
    SetDefaultCentury(20, 150);  // 2000, pivot 50
    EXPECT_TRUE(Same(ReadDate("5/6/49"), 6, 5, 2149));
    EXPECT_TRUE(Same(ReadDate("5/6/50"), 6, 5, 2050));
    EXPECT_EQ(Date(6, 5, 2050, 0), "05/06/50");
    SetDefaultCentury(0, -7);
    EXPECT_EQ(DateTimeTextState().defaultCentury, 0);
    EXPECT_EQ(DateTimeTextState().centuryPivot, 0);
    gOrder = 1;
    EXPECT_TRUE(Same(ReadDate("31.13.2004"), 31, 13, 2004));  // only validity rejects it
    bool iso = false;
    EXPECT_TRUE(Same(ReadDate("2004-02-29T10:00:00", &iso), 29, 2, 2004));
    EXPECT_TRUE(iso);
    ReadDate("1/2/2003", &iso);
    EXPECT_FALSE(iso);
}

TEST_F(DateTimeTextTest, TimeFormats) {
    EXPECT_EQ(Time(3725, 0), "01:02:05");
    EXPECT_EQ(Time(3725, 1), "01:02:05");
    EXPECT_EQ(Time(3725, 2), "01:02");
    EXPECT_EQ(Time(0, 5), "12:00 AM");
    EXPECT_EQ(Time(12 * 3600 + 300, 5), "12:05 PM");
    EXPECT_EQ(Time(13 * 3600, 5), "1:00 PM");
    EXPECT_EQ(Time(0, 3), "0 second");
    // 3725 is 3600 + 2 * 60 + 5. The parts follow each other without a space, and each takes its
    // plural by its own number.
    EXPECT_EQ(Time(3725, 3), "1 hour2 minutes5 seconds");
    EXPECT_EQ(Time(7260, 4), "2 hours1 minute");
    EXPECT_EQ(Time(5, 6), "0000-00-00T00:00:05");
    // Hours do not wrap at a day: 90000 / 3600 = 25.
    EXPECT_EQ(Time(90000, 0), "25:00:00");
}

TEST_F(DateTimeTextTest, IsoFormKeepsFullHours) {
    uint8_t out[256];
    const DateRecord d{29, 2, 2004};
    DateTimeToISOText(&d, out, 25 * 3600);
    EXPECT_EQ(PascalText(out), "2004-02-29T25:00:00");
    DateTimeToISOText(&d, out, -1);
    EXPECT_EQ(PascalText(out), "");
    DateRecord back;
    uint32_t seconds = 0;
    EXPECT_TRUE(ISOTextToDateTime(PascalBytes("2004-02-29T25:00:00").c_str(), &back, &seconds));
    EXPECT_EQ(seconds, 90000u);
    EXPECT_TRUE(Same(back, 29, 2, 2004));
    // Each text breaks one rule: a space for the T, one digit short, slashes for hyphens, a letter
    // among the digits.
    for (const char* bad :
         {"2004-02-29 10:00:00", "2004-02-29T10:00:0", "2004/02/29T10:00:00", "2004-0x-29T10:00:00"}) {
        EXPECT_FALSE(ISOTextToDateTime(PascalBytes(bad).c_str(), &back, &seconds)) << bad;
        // After the good text above, back and seconds hold its values, so the first failure must
        // clear them itself.
        EXPECT_TRUE(Same(back, 0, 0, 0));
        EXPECT_EQ(seconds, 0u);
    }
}

TEST_F(DateTimeTextTest, TextToTimeWithMarks) {
    // 12 AM is hour 0, leaving 30 * 60 seconds, while 12 PM stays at 12: 45000 = 12 * 3600 + 1800.
    EXPECT_EQ(ReadTime("12:30 AM"), 1800u);
    EXPECT_EQ(ReadTime("12:30 pm"), 45000u);
    EXPECT_EQ(ReadTime("1:30 PM"), 48600u);
    EXPECT_EQ(ReadTime("10:20:30"), 37230u);
    EXPECT_EQ(DateTimeTextState().timeTextValid, 1);
    // Out of range minutes still count, 3600 + 75 * 60 = 8100; only the flag tells that the text
    // was not valid.
    EXPECT_EQ(ReadTime("1:75"), 8100u);
    EXPECT_EQ(DateTimeTextState().timeTextValid, 0);
    EXPECT_EQ(ReadTime("0000-00-00T01:00:00"), 3600u);
    EXPECT_EQ(DateTimeTextState().timeTextValid, 0);  // the ISO form leaves it
    EXPECT_EQ(ReadTime(""), 0u);
}

// Times beyond a long's seconds are refused whole, whichever field is too
// large, instead of overflowing.
TEST_F(DateTimeTextTest, TextToTimeRefusesTimesBeyondALong) {
    // The limit is 2147483647 = 596523 * 3600 + 14 * 60 + 7, and one second more is refused.
    // 35791395 minutes alone exceed it by 53 seconds, and 4294967297 is 2^32 + 1, which would pass
    // for 1 if cut to 32 bits. PM adds no 12 hours to an hour already past 12.
    const struct {
        const char* text;
        bool fits;
        uint32_t seconds;
    } cases[] = {
        {"596523:14:07", true, 2147483647u},
        {"596523:14:08", false, 0},
        {"600000:0", false, 0},
        {"2147483647:0:0", false, 0},
        {"0:35791395", false, 0},
        {"0:0:2147483647", true, 2147483647u},
        {"4294967297:0", false, 0},
        {"596523:14:07 PM", true, 2147483647u},
    };
    for (const auto& c : cases) {
        uint32_t seconds = 1;
        EXPECT_EQ(TextToTime(PascalBytes(c.text).c_str(), &seconds), c.fits) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
        if (!c.fits) {
            EXPECT_EQ(DateTimeTextState().timeTextValid, 0) << c.text;
        }
    }
}

TEST_F(DateTimeTextTest, ValidityAndComparisons) {
    // 0/0/0 is valid as the empty date. 1900 is no leap year because it divides by 100 but not by
    // 400; 2000 is one.
    struct Case {
        DateRecord d;
        bool valid;
    } cases[] = {{{29, 2, 2000}, true},  {{29, 2, 1900}, false}, {{1, 1, 22001}, false}, {{0, 0, 0}, true},
                 {{31, 4, 2001}, false}, {{30, 4, 2001}, true},  {{29, 2, 2004}, true},  {{1, 13, 2004}, false}};
    for (const Case& c : cases) EXPECT_EQ(IsValidDate(&c.d), c.valid) << c.d.day << "/" << c.d.month << "/" << c.d.year;
    // a has the later month but the earlier year, so the year must be compared first.
    const DateRecord a{1, 2, 2003}, b{2, 1, 2004};
    EXPECT_TRUE(DateBefore(&a, &b));
    EXPECT_TRUE(DateAfter(&b, &a));
    EXPECT_TRUE(DateNotBefore(&a, &a));
    EXPECT_TRUE(DateNotAfter(&a, &b));
    EXPECT_FALSE(EqualDates(&a, &b));
    const DateRecord anyYear{1, 2, kAnyDateField};
    EXPECT_TRUE(DateMatchesPattern(&anyYear, &a));
    EXPECT_FALSE(DateMatchesPattern(&anyYear, &b));
}

TEST_F(DateTimeTextTest, DayNumbersCountFromTheOrigin) {
    const DateRecord origin{1, 1, 1904}, next{2, 3, 1904};
    double days = -1;
    DateToDayNumber(&origin, &days);
    EXPECT_EQ(days, 0);
    DateToDayNumber(&next, &days);
    // 31 days of January, 29 of February and one more.
    EXPECT_EQ(days, 61);  // 1904 is a leap year
    DateRecord back;
    DayNumberToDate(&days, &back);
    EXPECT_TRUE(Same(back, 2, 3, 1904));
    // Too large for any day number that has a date, so the zero date comes back.
    const double huge = 1e300;
    DayNumberToDate(&huge, &back);
    EXPECT_TRUE(Same(back, 0, 0, 0));
}

TEST_F(DateTimeTextTest, HooksAndWords) {
    InstallEngineTextHooks();
    uint8_t out[256];
    EngineDateToText(6, 5, 1930, 0, out);
    EXPECT_EQ(PascalText(out), "05/06/30");
    EngineTimeToText(3725, 2, out);
    EXPECT_EQ(PascalText(out), "01:02");
    EngineFormatReal(0.1, out);
    EXPECT_EQ(PascalText(out), "0.1");
    int32_t pivot = 0, century = 0;
    EngineCenturyInfo(&pivot, &century);
    EXPECT_EQ(century, 19);
    EXPECT_EQ(pivot, 30);
    GetYesNoText(true, out);
    EXPECT_GT(out[0], 0);
    uint16_t packed = 0;
    // The macro takes packed by reference and compares after the call, so it sees the value just
    // written.
    EXPECT_EQ(PackedCurrentDate(&packed), packed);
    EXPECT_GE(packed >> 11, 1);
}
