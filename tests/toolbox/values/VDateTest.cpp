// Tests of the date values: the day-number calendar, normalisation,
// validity, the day of the week, comparison, the stream, flat and XML forms,
// and the factory.
#include "toolbox/values/VDate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/strings/VUniString.h"

namespace {

// The order is day, month, year: D(9, 7, 2004) is 9 July 2004. Nothing is checked, so impossible
// dates can be built on purpose.
VDateRecord D(int16_t day, int16_t month, int16_t year) { return VDateRecord{day, month, year}; }

// Reads through the base class, so it serves dates, in-memory dates and clones alike. It does not
// look at the null flag; tests that care check it themselves.
void ExpectDate(const VValue& v, int16_t day, int16_t month, int16_t year) {
    VDateRecord r = v.GetDate(-1);
    EXPECT_EQ(r.day, day);
    EXPECT_EQ(r.month, month);
    EXPECT_EQ(r.year, year);
}

// Streams here are big-endian, so the bytes read as the words they hold.
std::vector<uint8_t> SavedBigEndian(VObject& object, int32_t tag) {
    // The stream is given the address of this handle and may fill it in while writing. The inner
    // block ends the stream's life before the handle is disposed of, and the bytes are copied out
    // before that as well.
    Handle h = 0;
    std::vector<uint8_t> out;
    {
        VHandleStream st(&h);
        st.SetByteOrder(kByteOrderBig, -3);
        EXPECT_EQ(st.OpenWriting(), 0);
        EXPECT_EQ(object.SaveToStream(st, tag), 0);
        EXPECT_EQ(st.CloseWriting(true), 0);
        const uint8_t* p = mac::HandleData(h);
        out.assign(p, p + mac::GetHandleSize(h));
    }
    mac::DisposeHandle(h);
    return out;
}

// Returns the code of LoadFromStream, 0 on success, so a caller can test for a failed load. The
// tag passed is 0, which means the bytes start directly with the year and carry no kind in front.
int16_t Loaded(VObject& object, const std::vector<uint8_t>& bytes) {
    Handle h = mac::NewHandle(static_cast<int32_t>(bytes.size()));
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for a length of 0.
    if (!bytes.empty()) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    int16_t answer;
    {
        VHandleStream st(&h);
        st.SetByteOrder(kByteOrderBig, -3);
        EXPECT_EQ(st.OpenReading(), 0);
        answer = static_cast<int16_t>(object.LoadFromStream(st, 0));
        st.CloseReading();
    }
    mac::DisposeHandle(h);
    return answer;
}

TEST(VDate, DayNumberIsJulianDayLessOneAndRoundTrips) {
    VDate d(D(1, 1, 2000));
    // 1 January 2000 has the Julian day 2451545, so the day number is 2451544.
    EXPECT_EQ(d.ToDayNumber(), 2451545 - 1);
    EXPECT_EQ(VDate(D(1, 1, 1970)).ToDayNumber(), 2440588 - 1);
    EXPECT_EQ(VDate(D(15, 10, 1582)).ToDayNumber(), 2299161 - 1);

    // Every day of 1900..2600 maps to the next day number and back.
    VDate walk(D(1, 1, 1900));
    // The walk covers about 256,000 days. It steps with AddToDate while the number is simply
    // counted up, so a skipped or repeated day makes the two drift apart. ASSERT stops at the
    // first difference and avoids a message for each later day.
    int32_t n = walk.ToDayNumber();
    for (int32_t i = 0; walk.GetDate(-1).year <= 2600; ++i) {
        VDate back;
        back.FromDayNumber(n + i);
        VDateRecord a = walk.GetDate(-1);
        VDateRecord b = back.GetDate(-1);
        ASSERT_TRUE(a.day == b.day && a.month == b.month && a.year == b.year) << "day number " << n + i;
        ASSERT_EQ(back.ToDayNumber(), n + i);
        ASSERT_TRUE(walk.IsValid());
        walk.AddToDate(0, 0, 1);
    }
}

TEST(VDate, DayNumbersAreExactOutsideTheModernRange) {
    // The years where a floating-point inverse lands on 29 February, and
    // dates before year 0, still round-trip.
    for (int16_t year : {-4713, -401, -1, 0, 1, 700, 1500, 2700, 3100, 5100, 9900, 32000}) {
        // 28 February and 1 March enclose the leap day, and 1 January and 31 December enclose the
        // change of year; these are the places where an inverse that is off by one lands on the
        // wrong date.
        for (VDateRecord r : {D(28, 2, year), D(1, 3, year), D(1, 1, year), D(31, 12, year)}) {
            VDate d(r);
            VDate back;
            // Early dates of the year -4713 have negative day numbers, so the inverse must round
            // down there and not toward zero.
            back.FromDayNumber(d.ToDayNumber());
            ExpectDate(back, r.day, r.month, r.year);
        }
    }
    EXPECT_EQ(VDate(D(24, 11, -4713)).ToDayNumber(), -1);  // Julian day 0
}

TEST(VDate, FromDateNormalises) {
    struct Case {
        VDateRecord in, out;
    };
    // Days and months out of range carry over in both directions. 31 February 2001 is three days
    // past the 28th, so 3 March. Day 0 is the last day of the month before, and day -30 of January
    // lies 31 days before the 1st, on 1 December. Month 0 is the previous December and month 13
    // the next January.
    const Case cases[] = {
        {D(31, 2, 2001), D(3, 3, 2001)},   {D(0, 3, 2000), D(29, 2, 2000)},    {D(15, 13, 2000), D(15, 1, 2001)},
        {D(15, 0, 2000), D(15, 12, 1999)}, {D(15, -1, 2000), D(15, 11, 1999)}, {D(366, 1, 2001), D(1, 1, 2002)},
        {D(-30, 1, 2000), D(1, 12, 1999)}, {D(29, 2, 1900), D(1, 3, 1900)},
    };
    for (const Case& c : cases) {
        VDate v;
        // The flag is set first so that FromDate can be seen to clear it.
        v.SetNull(true, -1);
        v.FromDate(&c.in, -1);
        EXPECT_FALSE(v.IsNull(-1));
        ExpectDate(v, c.out.day, c.out.month, c.out.year);
    }
    // The constructor keeps the record as given.
    ExpectDate(VDate(D(31, 2, 2001)), 31, 2, 2001);
}

TEST(VDate, AddToDateAndSeconds) {
    VDate a(D(31, 1, 2001));
    // The month is added first, giving 31 February 2001, and the result is then normalised to 3
    // March. The day is not cut back to the end of the shorter month. A year added to 29 February
    // below behaves the same way.
    a.AddToDate(0, 1, 0);
    ExpectDate(a, 3, 3, 2001);
    VDate b(D(1, 3, 2000));
    b.AddToDate(0, 0, -1);
    ExpectDate(b, 29, 2, 2000);
    VDate c(D(29, 2, 2000));
    c.AddToDate(1, 0, 0);
    ExpectDate(c, 1, 3, 2001);

    // Seconds are counted from the start of 1 January of year 0, so this date is the zero point.
    EXPECT_EQ(VDate(D(1, 1, 0)).ToSeconds(), 0);
    EXPECT_EQ(VDate(D(2, 1, 0)).ToSeconds(), 86400);
    VDate s;
    // The 86399 extra seconds stay within the day that starts after 366 full days, so the date is
    // 1 January of year 1.
    s.FromSeconds(86400LL * 366 + 86399);  // year 0 is a leap year
    ExpectDate(s, 1, 1, 1);
    // Negative counts have to round down to whole days. Cut toward zero, -1 would still fall on 1
    // January of year 0.
    s.FromSeconds(-1);  // the last second of 31 December of year -1
    ExpectDate(s, 31, 12, -1);
    // 59 days after 1 January: 31 for January and 28 for February lead to the 29th, which exists
    // because 2004 is a leap year.
    s.FromSecondsSinceYear(86400LL * 59, 2004);
    ExpectDate(s, 29, 2, 2004);
    // Extreme counts wrap the year but stay defined.
    s.FromSeconds(INT64_MAX);
    s.FromSeconds(INT64_MIN);
    // The resulting dates are not compared; these calls have to return without trouble even when
    // the start year is itself at the limit of int16_t.
    s.FromSecondsSinceYear(INT64_MAX, 32767);
    s.FromSecondsSinceYear(INT64_MIN, -32768);
    s.FromDayNumber(INT32_MIN);
    // 32767 months and 32767 days on top of the year 32767 reach about the year 35,600, or some
    // 1.1e12 seconds. Sums kept in 16 or 32 bits would overflow on the way.
    EXPECT_GT(VDate(D(INT16_MAX, INT16_MAX, INT16_MAX)).ToSeconds(), 0);
}

TEST(VDate, Validity) {
    // 1900 is divisible by 100 but not by 400 and has no leap day, while 2000 has one.
    EXPECT_FALSE(VDate(D(29, 2, 1900)).IsValid());
    EXPECT_TRUE(VDate(D(29, 2, 2000)).IsValid());
    EXPECT_TRUE(VDate(D(29, 2, 2004)).IsValid());
    // The calendar arithmetic accepts year 0, but a valid date starts at year 1. The zero date
    // that Clear leaves behind is therefore not valid either.
    EXPECT_FALSE(VDate(D(1, 1, 0)).IsValid());
    EXPECT_FALSE(VDate(D(0, 0, 0)).IsValid());
    EXPECT_FALSE(VDate(D(31, 4, 2001)).IsValid());
    EXPECT_FALSE(VDate(D(1, 13, 2001)).IsValid());
    EXPECT_TRUE(VDate(D(31, 12, 1)).IsValid());
}

TEST(VDate, DayOfWeekOfKnownDates) {
    struct Case {
        VDateRecord d;
        int16_t weekday;  // 0 = Sunday
    };
    // The Gregorian rules are applied backwards as well, so 1 January of year 1 comes out as a
    // Monday.
    const Case cases[] = {
        {D(1, 1, 1900), 1},  {D(20, 7, 1969), 0},  {D(29, 2, 2000), 2},  {D(1, 1, 2000), 6},
        {D(1, 1, 1970), 4},  {D(14, 7, 1789), 2},  {D(15, 10, 1582), 5}, {D(11, 11, 1918), 1},
        {D(19, 1, 2038), 2}, {D(31, 12, 2600), 3}, {D(1, 1, 1), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VDate(c.d).GetDayOfWeek(), c.weekday) << c.d.day << "/" << c.d.month << "/" << c.d.year;
    }
    // Consecutive days step through the week.
    VDate d(D(25, 12, 1899));
    // 25 December 1899 was a Monday, hence i + 1. Thirty steps pass through the week four times
    // and cross the end of the year.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(d.GetDayOfWeek(), (i + 1) % 7);
        d.AddToDate(0, 0, 1);
    }
}

TEST(VDate, ComparisonIsYearThenMonthThenDay) {
    VDate a(D(31, 12, 1999));
    VDate b(D(1, 1, 2000));
    VDate c(D(2, 1, 2000));
    EXPECT_EQ(a.CompareTo(b, false, -1), -1);
    EXPECT_EQ(b.CompareTo(a, false, -1), 1);
    EXPECT_EQ(b.CompareTo(c, true, -1), -1);
    EXPECT_EQ(b.CompareTo(VDate(D(1, 1, 2000)), false, -1), 0);
    // The month decides before the day is looked at: the 1st of December is later than the 31st of
    // January.
    EXPECT_EQ(VDate(D(1, 12, 2000)).CompareTo(VDate(D(31, 1, 2000)), false, -1), 1);
    // Years are compared with their sign, so -1 comes before 0.
    EXPECT_EQ(VDate(D(1, 1, -1)).CompareTo(VDate(D(1, 1, 0)), false, -1), -1);
    EXPECT_TRUE(a.IsComparable());
    EXPECT_FALSE(a.IsNumeric());
    EXPECT_EQ(a.GetValueKind(), kValueKindDate);
}

TEST(VDate, NullFlagAcrossCopies) {
    // An impossible date makes it visible which ways of copying normalise and which hand the
    // record on as it is.
    VDate source(D(31, 2, 2001));
    source.SetNull(true, -1);

    VDate same(D(5, 5, 2005));
    same.FromValueSameKind(source, -1);  // null source keeps the old date
    EXPECT_TRUE(same.IsNull(-1));
    ExpectDate(same, 5, 5, 2005);

    VDate orNull(D(5, 5, 2005));
    orNull.FromValueOrNull(source, -1);  // replaced, not normalised, null
    EXPECT_TRUE(orNull.IsNull(-1));
    ExpectDate(orNull, 31, 2, 2001);

    source.SetNull(false, -1);
    // With the flag gone the same call takes the date over and normalises it, turning 31 February
    // into 3 March.
    same.FromValueSameKind(source, -1);
    EXPECT_FALSE(same.IsNull(-1));
    ExpectDate(same, 3, 3, 2001);

    VDate target(D(1, 1, 1));
    target.SetNull(true, -1);
    // The target receives the date by way of normalisation, like FromValueSameKind, and loses its
    // null flag. The source itself stays at 31 February, as the clone below shows.
    source.GetValue(target, -1);
    EXPECT_FALSE(target.IsNull(-1));
    ExpectDate(target, 3, 3, 2001);

    std::unique_ptr<VValue> clone(source.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->IsNull(-1));
    ExpectDate(*clone, 31, 2, 2001);

    // Clear stores the zero date and does not make the value null: an empty date and a null date
    // are different states.
    target.Clear();
    EXPECT_FALSE(target.IsNull(-1));
    ExpectDate(target, 0, 0, 0);
}

TEST(VDate, InMemWorksOnTheGivenRecord) {
    VDateRecord field = D(9, 7, 2004);
    {
        // The second argument tells whether the record is cleared at the start; false keeps what
        // the caller had in it.
        VDateInMem kept(&field, false);
        ExpectDate(kept, 9, 7, 2004);
        kept.SetYear(2005);
        // The single setters write through to the caller's record at once and carry nothing over,
        // so month 14 can stand there until Normalize is called.
        kept.SetMonth(14);
        kept.SetDay(40);
        EXPECT_EQ(field.year, 2005);
        EXPECT_EQ(field.month, 14);
        // Month 14 of 2005 is February 2006, and day 40 lies 12 days past its 28, so the result is
        // 12 March 2006.
        kept.Normalize();
        ExpectDate(kept, 12, 3, 2006);
        VDate other(D(1, 2, 3));
        // Assignment copies the date into the record this value works on. It does not attach the
        // value to the other one's storage, which is why field.day is 1 afterwards.
        kept = other;
    }
    EXPECT_EQ(field.day, 1);  // destroying the value leaves the record
    VDateInMem cleared(&field, true);
    ExpectDate(cleared, 0, 0, 0);

    // Without storage the value reads as the zero date and ignores writes.
    VDateInMem none(nullptr, false);
    VDateRecord d = D(1, 1, 2000);
    none.FromDate(&d, -1);
    none.AddToDate(1, 1, 1);
    ExpectDate(none, 0, 0, 0);
    // Saving still writes the full six bytes, so the layout of the stream does not depend on
    // whether storage is present.
    EXPECT_EQ(SavedBigEndian(none, 0), std::vector<uint8_t>(6, 0));
}

TEST(VDate, StreamIsYearFirstAndFlatIsDayFirst) {
    VDate d(D(9, 7, 2004));
    // With the tag, the kind goes first as four bytes, here 7, followed by year 0x07D4, month and
    // day as words. Without it the three words stand alone.
    EXPECT_EQ(SavedBigEndian(d, kTagVVAL), (std::vector<uint8_t>{0, 0, 0, 7, 0x07, 0xD4, 0, 7, 0, 9}));
    EXPECT_EQ(SavedBigEndian(d, 0), (std::vector<uint8_t>{0x07, 0xD4, 0, 7, 0, 9}));

    VDate back;
    back.SetNull(true, -1);
    EXPECT_EQ(Loaded(back, {0x07, 0xD1, 0, 2, 0, 31}), 0);
    ExpectDate(back, 31, 2, 2001);  // not normalised
    EXPECT_TRUE(back.IsNull(-1));   // flag untouched

    // A short stream reports the end of data and leaves the date alone.
    EXPECT_NE(Loaded(back, {0x07, 0xD4, 0, 7}), 0);
    // The year and the month could still be read from those four bytes. The date may therefore be
    // replaced only after all three words have arrived, or it would end up half new.
    ExpectDate(back, 31, 2, 2001);

    EXPECT_EQ(d.GetFlatSize(), 6);
    // The fourth word is a guard: if it is still -1 afterwards, ToBytes has written no more than
    // its six bytes.
    int16_t words[4] = {-1, -1, -1, -1};
    EXPECT_EQ(d.ToBytes(words, -1), static_cast<void*>(words + 3));
    EXPECT_EQ(words[0], 9);
    EXPECT_EQ(words[1], 7);
    EXPECT_EQ(words[2], 2004);
    EXPECT_EQ(words[3], -1);
    const int16_t flat[3] = {31, 2, 2001};
    // Set again so that FromBytes can be seen to clear the flag, unlike loading from a stream. The
    // date itself is not normalised in either case.
    back.SetNull(true, -1);
    EXPECT_EQ(back.FromBytes(flat, -1), static_cast<const void*>(flat + 3));
    EXPECT_FALSE(back.IsNull(-1));
    ExpectDate(back, 31, 2, 2001);
}

TEST(VDate, XMLText) {
    VStr<80> text;
    VDate(D(9, 7, 2004)).ToXMLText(text);
    EXPECT_EQ(text.CompareToCString("2004-07-09T00:00:00", kCharSetAnsi, true), 0);
    // The year is padded to four digits, so 33 is written as 0033.
    VDate(D(1, 2, 33)).ToXMLText(text);
    EXPECT_EQ(text.CompareToCString("0033-02-01T00:00:00", kCharSetAnsi, true), 0);

    struct Case {
        const char* text;
        VDateRecord out;
    };
    // The time part may be absent and the separators may be slashes. An impossible day gives the
    // zero date and is not carried over: 30 February 2004 does not become 1 March. A missing day
    // and the year 0 give the zero date too.
    const Case cases[] = {
        {"2004-07-09T00:00:00", D(9, 7, 2004)},
        {"2004-02-29", D(29, 2, 2004)},
        {"2004-02-30T00:00:00", D(0, 0, 0)},
        {"2004/12/31", D(31, 12, 2004)},
        {"2004-07", D(0, 0, 0)},
        {"", D(0, 0, 0)},
        {"abcd-ef-gh", D(0, 0, 0)},
        {"0000-01-01", D(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Starting from a real date that is null shows that text without a usable date still
        // replaces the date and clears the flag.
        VDate d(D(5, 5, 2005));
        d.SetNull(true, -1);
        text.FromCString(c.text, kCharSetAnsi);
        d.FromXMLText(text, -1);
        EXPECT_FALSE(d.IsNull(-1)) << c.text;
        ExpectDate(d, c.out.day, c.out.month, c.out.year);
    }

    // A null text makes the date null and keeps it.
    VDate kept(D(5, 5, 2005));
    text.FromCString("2004-07-09", kCharSetAnsi);
    // The text would be readable as a date, so it is the flag alone that keeps the old one in
    // place.
    text.SetNull(true, -1);
    kept.FromXMLText(text, -1);
    EXPECT_TRUE(kept.IsNull(-1));
    ExpectDate(kept, 5, 5, 2005);
}

TEST(VDate, TodayIsAValidDate) {
    VDate d;
    d.SetNull(true, -1);
    d.SetToday();
    EXPECT_FALSE(d.IsNull(-1));
    EXPECT_TRUE(d.IsValid());
    // The bound relies on the clock of the machine that runs the test.
    EXPECT_GE(d.GetDate(-1).year, 2020);
}

TEST(VDate, Factory) {
    // Both ways of creation must give the same start: a zero date that is not null. The caller
    // owns the objects made.
    for (VValue* made : {VValue::NewValueOfKind(kValueKindDate), VValue::NewValueForStream(kValueKindDate, 0)}) {
        std::unique_ptr<VValue> v(made);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetValueKind(), kValueKindDate);
        EXPECT_FALSE(v->IsNull(-1));
        ExpectDate(*v, 0, 0, 0);
    }
}

}  // namespace
