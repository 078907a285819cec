// Date values: a day, month and year over the proleptic Gregorian calendar,
// with a day-number calendar (dates to and from a count of days or seconds),
// normalisation of out-of-range fields, validity, the day of the week,
// today's date and the XML text form.
#pragma once

#include <cstdint>

#include "toolbox/strings/VValue.h"

class VStream;
class VString;

// A date whose record lives at a pointer owned by someone else (a field of
// a record buffer). A null pointer reads as 0/0/0 and ignores writes.
inline constexpr int64_t kSecondsPerDay = 86400;

class VDateInMem : public VValueSingle {
public:
    VDateInMem(VDateRecord* record, bool clear);
    VDateInMem(const VDateInMem& other) : VValueSingle(other), fDate(other.fDate) {}
    ~VDateInMem() override = default;

    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return false; }
    void Clear() override;
    int32_t GetValueKind() const override { return kValueKindDate; }
    VDateRecord GetDate(int32_t index) const override;
    // The date text in the display format numbered format.GetLong (0 without).
    void GetText(VString& out, const VValue* format, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void FromDate(const VDateRecord* d, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    const void* FromBytes(const void* p, int32_t index) override;
    void* ToBytes(void* p, int32_t index) const override;
    int32_t GetFlatSize() const override { return static_cast<int32_t>(sizeof(VDateRecord)); }

    // The fields alone: no normalisation, the flag untouched.
    void SetDay(int16_t day);
    void SetMonth(int16_t month);
    void SetYear(int16_t year);
    // Copies the record, not the pointer.
    VDateInMem& operator=(const VDateInMem& other);

    // The current local date; not null.
    void SetToday();
    // Year 1 or later, month 1..12, day within the month.
    bool IsValid() const;

    // The day number: the Julian day number less one. A month outside 1..12
    // is first carried into the year, as normalisation does.
    int32_t ToDayNumber() const;
    // Stores the date of day number n; the flag is untouched.
    void FromDayNumber(int32_t n);
    // Seconds from 1 January of year 0, 86,400 a day.
    int64_t ToSeconds() const;
    void FromSeconds(int64_t s);
    // Carries out-of-range days and months into the following fields:
    // 31/2/2001 becomes 3/3/2001, 0/3/2000 becomes 29/2/2000.
    void Normalize();
    // Adds each amount to its field (16-bit arithmetic), then normalises.
    void AddToDate(int16_t years, int16_t months, int16_t days);
    void FromSecondsSinceYear(int64_t s, int16_t year);
    // 0 for Sunday to 6 for Saturday.
    int16_t GetDayOfWeek() const;
    // The same through the C library's local calendar; 0 for a date that
    // calendar cannot convert (callers walking days rely on that bound).
    int16_t GetWeekDay() const;
    // Seconds on continuous day numbers (day 0 is the last day of the month
    // before, months outside 1..12 carry into the year), and back.
    int64_t GetSeconds() const { return ToSeconds(); }
    void SetFromSeconds(int64_t s) { FromSeconds(s); }

    // "yyyy-mm-ddT00:00:00".
    void ToXMLText(VString& out) const;
    // Reads yyyy?mm?dd (the separators are not checked); a date that is not
    // valid becomes 0/0/0. Nothing is normalised.
    void FromXMLText(const VString& text, int32_t index);

    // Day number of a date whose month is 1..12.
    static int32_t DayNumberOf(int32_t day, int32_t month, int32_t year);
    // The date of day number n, as FromDayNumber stores it.
    static VDateRecord DateOfDayNumber(int32_t n);
    // Days in the month (1..12) of the year.
    static int16_t DaysInMonth(int16_t month, int16_t year);

protected:
    VDateRecord* fDate = nullptr;
};

// A date holding its own record.
class VDate : public VDateInMem {
public:
    VDate() : VDateInMem(&fRecord, true) {}
    // Holds d as given: not null, not normalised.
    explicit VDate(const VDateRecord& d) : VDateInMem(&fRecord, false), fRecord(d) {}
    VDate(const VDate& other) : VDateInMem(other), fRecord(other.fRecord) { fDate = &fRecord; }
    VDate& operator=(const VDate& other) {
        VDateInMem::operator=(other);
        return *this;
    }
    ~VDate() override = default;

private:
    VDateRecord fRecord;
};
