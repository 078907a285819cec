// Tests of the time-of-day operations of times: the fields of the seconds,
// the setters that keep the other fields, and the XML text form.
#include "toolbox/values/VHour.h"

#include <gtest/gtest.h>

#include "toolbox/strings/VUniString.h"

namespace {

TEST(VHourTimeOfDay, FieldsTruncateTowardZero) {
    struct Case {
        int32_t value, hours;
        int16_t minutes, seconds;
    };
    // Hours are not limited to a day, so 90000 is 25 hours. -3661 is -(3600 + 60 + 1) and gives -1
    // in each field; rounding down would give -2 hours, 58 minutes and 59 seconds.
    const Case cases[] = {{49510, 13, 45, 10}, {90000, 25, 0, 0}, {-3661, -1, -1, -1}, {59, 0, 0, 59}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        VHour h(c.value);
        EXPECT_EQ(h.GetHours(), c.hours) << c.value;
        EXPECT_EQ(h.GetMinutes(), c.minutes) << c.value;
        EXPECT_EQ(h.GetSeconds(), c.seconds) << c.value;
    }
}

TEST(VHourTimeOfDay, SettersKeepTheOtherFieldsAndTheFlag) {
    VHour h(49510);  // 13:45:10
    h.SetNull(true, -1);
    h.SetHours(30);
    EXPECT_EQ(h.GetHour(-1), 30 * 3600 + 45 * 60 + 10);
    // The total becomes 112210 seconds, which the getters split anew as 31:10:10. SetSeconds below
    // therefore starts from 31 hours and 10 minutes, not from 30 and 70.
    h.SetMinutes(70);  // not limited: carries into the hours
    EXPECT_EQ(h.GetHour(-1), 30 * 3600 + 70 * 60 + 10);
    EXPECT_EQ(h.GetHours(), 31);
    h.SetSeconds(0);
    EXPECT_EQ(h.GetHour(-1), 31 * 3600 + 10 * 60);
    EXPECT_TRUE(h.IsNull(-1));
}

TEST(VHourTimeOfDay, XMLText) {
    VStr<80> text;
    VHour h;
    h.SetNull(true, -1);
    text.FromCString("0000-00-00T13:45:10", kCharSetAnsi);
    h.FromXMLText(text, -1);
    EXPECT_FALSE(h.IsNull(-1));
    EXPECT_EQ(h.GetHour(-1), 49510);

    // The date in front of the T has no influence. The parts are simply added up: 356400 + 5940 +
    // 99 = 362439 seconds.
    text.FromCString("2004-07-09T99:99:99", kCharSetAnsi);  // not limited
    h.FromXMLText(text, -1);
    EXPECT_EQ(h.GetHour(-1), 99 * 3600 + 99 * 60 + 99);
    text.FromCString("0000-00-00T", kCharSetAnsi);  // missing parts read as 0
    h.FromXMLText(text, -1);
    EXPECT_EQ(h.GetHour(-1), 0);

    VHour kept(60);
    text.FromCString("0000-00-00T13:45:10", kCharSetAnsi);
    text.SetNull(true, -1);
    // The null text passes on its flag, and the 60 seconds stay although the text holds a readable
    // time.
    kept.FromXMLText(text, -1);
    EXPECT_TRUE(kept.IsNull(-1));
    EXPECT_EQ(kept.GetHour(-1), 60);

    VStr<80> out;
    VHour(49510).ToXMLText(out);
    EXPECT_EQ(out.CompareToCString("0000-00-00T13:45:10", kCharSetAnsi, true), 0);
}

TEST(VHourTimeOfDay, NowIsATimeOfDay) {
    VHour h;
    h.SetNull(true, -1);
    h.SetToNow();
    EXPECT_FALSE(h.IsNull(-1));
    EXPECT_GE(h.GetHour(-1), 0);
    EXPECT_LT(h.GetHour(-1), 86400);
}

}  // namespace
