// Locale settings: the C locale's English defaults, named locales, date
// formats, and day and month names.
#include <gtest/gtest.h>

#include "platform/os/Locale.h"

// Checks the locale calls against known text, in three independent tests. Settings are read into a
// struct that the caller owns, date patterns are reduced to a field order and a separator, and
// names come back by number. The tests preset out-parameters before a call, so a value that was
// left alone can be told from one that was written.
TEST(LocaleTest, DefaultsOfTheCLocale) {
    for (const char* name : {static_cast<const char*>(nullptr), "C", "C.UTF-8"}) {
        os::LocaleSettings s;
        // The wrong preset shows that the call writes the field, since a null name must also end
        // with the point.
        s.decimalSeparator = "?";
        EXPECT_TRUE(os::ReadLocaleSettings(&s, name));
        EXPECT_EQ(s.decimalSeparator, ".");
        EXPECT_EQ(s.thousandsSeparator, ",");
        EXPECT_EQ(s.dateSeparator, "/");
        EXPECT_EQ(s.timeSeparator, ":");
        EXPECT_EQ(s.amDesignator, "AM");
        EXPECT_EQ(s.pmDesignator, "PM");
        EXPECT_EQ(s.dateOrder, os::kDateOrderMonthDayYear);
        EXPECT_EQ(s.firstDayOfWeek, 0);
    }
    os::LocaleSettings s;
    // An unknown locale answers false, yet the date separator is still usable.
    EXPECT_FALSE(os::ReadLocaleSettings(&s, "xx_NOWHERE.UTF-8"));
    EXPECT_EQ(s.dateSeparator, "/");
}

TEST(LocaleTest, DateFormats) {
    const struct {
        const char* format;
        bool ok;
        int32_t order;
        const char* separator;
    } cases[] = {
        {"%m/%d/%y", true, os::kDateOrderMonthDayYear, "/"},
        {"%d.%m.%Y", true, os::kDateOrderDayMonthYear, "."},
        {"%Y-%m-%d", true, os::kDateOrderYearMonthDay, "-"},
        {"%D", true, os::kDateOrderMonthDayYear, "/"},
        {"%F", true, os::kDateOrderYearMonthDay, "-"},
        {"%e/%m/%Y", true, os::kDateOrderDayMonthYear, "/"},
        {"%Y年%m月%d日", true, os::kDateOrderYearMonthDay, "年"},
        {"%H:%M", false, 0, "/"},
        {"%d", false, 0, "/"},
        {"", false, 0, "/"},
    };
    // The order follows the first appearance of the fields, and the separator is the text between
    // the first two: "%Y年%m月%d日" gives 年, not 月. A refused pattern must leave the preset "/" in
    // place.
    for (const auto& c : cases) {
        int32_t order = -1;
        std::string separator = "/";
        EXPECT_EQ(os::ParseDateFormat(c.format, &order, &separator), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(order, c.order) << c.format;
        }
        EXPECT_EQ(separator, c.separator) << c.format;
    }
}

TEST(LocaleTest, DayAndMonthNames) {
    EXPECT_EQ(os::LocaleDayName(0, false), "Sunday");
    EXPECT_EQ(os::LocaleDayName(1, true), "Mon");
    EXPECT_EQ(os::LocaleDayName(6, false, "C.UTF-8"), "Saturday");
    // Days count from 0 and months from 1, so 7 and 0 are the first numbers out of range; they
    // give empty text.
    EXPECT_EQ(os::LocaleDayName(7, false), "");
    EXPECT_EQ(os::LocaleDayName(-1, true), "");
    EXPECT_EQ(os::LocaleMonthName(1, false), "January");
    EXPECT_EQ(os::LocaleMonthName(12, true), "Dec");
    EXPECT_EQ(os::LocaleMonthName(0, false), "");
    EXPECT_EQ(os::LocaleMonthName(13, true), "");
}
