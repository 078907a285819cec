// Date values: the value interface of dates, the day-number calendar and
// the XML text form.
//
// The calendar is computed in exact integer arithmetic (floor division), so
// every date of the 16-bit years, those before year 0 included, maps to its
// proleptic Gregorian day number and back; the day of the week is taken from
// the day number, so it holds for every date and not only for those that the
// C library's 32-bit time can reach.
#include "toolbox/values/VDate.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Days from 1 March to the first of each month, January first.
constexpr int32_t kDaysBeforeMonth[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
// Day number of 1 March of year 0 less one day; the calendar's origin.
constexpr int32_t kDayNumberBase = 1721118;
// Days of a 400-year cycle.
constexpr int64_t kDaysPerEra = 146097;

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Brings a month into 1..12, carrying whole years into the year.
void CarryMonth(int32_t& month, int32_t& year) {
    int32_t q = static_cast<int32_t>(FloorDiv(month - 1, 12));
    month -= 12 * q;
    year += q;
}

int64_t DayNumber64(int32_t day, int32_t month, int32_t year) {
    int64_t y = (month <= 2) ? int64_t{year} - 1 : int64_t{year};
    return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + kDaysBeforeMonth[month - 1] + day +
           kDayNumberBase;
}

// The date of a day number: the exact inverse of DayNumber64.
VDateRecord DateOfDayNumber(int64_t n) {
    int64_t z = n - kDayNumberBase - 1;  // days since 1 March of year 0
    int64_t era = FloorDiv(z, kDaysPerEra);
    int64_t doe = z - era * kDaysPerEra;                                  // 0..146096
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365, from 1 March
    int64_t mp = (5 * doy + 2) / 153;                                     // 0 = March
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    VDateRecord r;
    r.day = static_cast<int16_t>(day);
    r.month = static_cast<int16_t>(month);
    r.year = static_cast<int16_t>(year);  // years beyond 16 bits wrap, as the field does
    return r;
}

int64_t DayNumberOfYearStart(int32_t year) { return DayNumber64(1, 1, year); }

// Characters first..last (1-based) of the text read as a number by a
// string's own 16-bit conversion; characters beyond the text read as
// nothing, so a short text gives 0.
int16_t ReadField(const VString& text, int32_t first, int32_t last) {
    VStr<8> field;
    int32_t length = text.GetLength();
    for (int32_t pos = first; pos <= last && pos <= length; ++pos) field.AppendUniChar(text.GetUniCharAt(pos));
    return field.GetWord(-1);
}

}  // namespace

VDateInMem::VDateInMem(VDateRecord* record, bool clear) : fDate(record) {
    fNull = false;
    if (clear) VDateInMem::Clear();
}

int32_t VDateInMem::LoadFromStream(VStream& stream, int32_t) {
    int16_t year = stream.GetWord();
    int16_t month = stream.GetWord();
    int16_t day = stream.GetWord();
    // A short stream leaves the date as it was.
    if (stream.GetError() == 0 && fDate != nullptr) {
        fDate->year = year;
        fDate->month = month;
        fDate->day = day;
    }
    return stream.GetError();
}

int32_t VDateInMem::SaveToStream(VStream& stream, int32_t tag) {
    PutKindForTag(stream, tag);
    VDateRecord d = GetDate(-1);
    stream.PutWord(d.year);
    stream.PutWord(d.month);
    stream.PutWord(d.day);
    return stream.GetError();
}

VValue* VDateInMem::Clone() const { return new (std::nothrow) VDate(GetDate(-1)); }

void VDateInMem::Clear() {
    if (fDate != nullptr) *fDate = VDateRecord{};
    SetNull(false, -1);
}

VDateRecord VDateInMem::GetDate(int32_t) const { return fDate != nullptr ? *fDate : VDateRecord{}; }

void VDateInMem::GetText(VString& out, const VValue* format, int32_t) const {
    VDateRecord d = GetDate(-1);
    out.FromDateWithFormat(&d, format != nullptr ? format->GetLong(-1) : 0);
}

void VDateInMem::GetValue(VValue& target, int32_t) const {
    VDateRecord d = GetDate(-1);
    target.FromDate(&d, -1);
}

void VDateInMem::FromDate(const VDateRecord* d, int32_t) {
    if (d == nullptr) return;
    if (fDate != nullptr) *fDate = *d;
    SetNull(false, -1);
    Normalize();
}

void VDateInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) {
        if (fDate != nullptr) *fDate = source.GetDate(-1);
        Normalize();
    }
}

void VDateInMem::FromValueOrNull(const VValue& source, int32_t) {
    if (fDate != nullptr) *fDate = source.GetDate(-1);
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Normalize();
}

int32_t VDateInMem::CompareTo(const VValue& other, bool, int32_t) const {
    VDateRecord a = GetDate(-1);
    VDateRecord b = other.GetDate(-1);
    if (a.year != b.year) return a.year > b.year ? 1 : -1;
    if (a.month != b.month) return a.month > b.month ? 1 : -1;
    if (a.day != b.day) return a.day > b.day ? 1 : -1;
    return 0;
}

const void* VDateInMem::FromBytes(const void* p, int32_t) {
    if (fDate != nullptr) std::memcpy(fDate, p, sizeof(VDateRecord));
    SetNull(false, -1);
    return static_cast<const uint8_t*>(p) + sizeof(VDateRecord);
}

void* VDateInMem::ToBytes(void* p, int32_t) const {
    VDateRecord d = GetDate(-1);
    std::memcpy(p, &d, sizeof(VDateRecord));
    return static_cast<uint8_t*>(p) + sizeof(VDateRecord);
}

void VDateInMem::SetDay(int16_t day) {
    if (fDate != nullptr) fDate->day = day;
}

void VDateInMem::SetMonth(int16_t month) {
    if (fDate != nullptr) fDate->month = month;
}

void VDateInMem::SetYear(int16_t year) {
    if (fDate != nullptr) fDate->year = year;
}

VDateInMem& VDateInMem::operator=(const VDateInMem& other) {
    if (fDate != nullptr && this != &other) *fDate = other.GetDate(-1);
    return *this;
}

void VDateInMem::SetToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr && fDate != nullptr) {
        fDate->year = static_cast<int16_t>(local.tm_year + 1900);
        fDate->month = static_cast<int16_t>(local.tm_mon + 1);
        fDate->day = static_cast<int16_t>(local.tm_mday);
    }
    SetNull(false, -1);
}

int16_t VDateInMem::DaysInMonth(int16_t month, int16_t year) {
    static constexpr int16_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kLengths[month - 1];
}

bool VDateInMem::IsValid() const {
    VDateRecord d = GetDate(-1);
    return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= DaysInMonth(d.month, d.year);
}

int32_t VDateInMem::DayNumberOf(int32_t day, int32_t month, int32_t year) {
    // A month outside 1..12 would read past the month table.
    CarryMonth(month, year);
    return static_cast<int32_t>(DayNumber64(day, month, year));
}

int32_t VDateInMem::ToDayNumber() const {
    VDateRecord d = GetDate(-1);
    return DayNumberOf(d.day, d.month, d.year);
}

void VDateInMem::FromDayNumber(int32_t n) {
    if (fDate != nullptr) *fDate = DateOfDayNumber(n);
}

VDateRecord VDateInMem::DateOfDayNumber(int32_t n) { return ::DateOfDayNumber(n); }

int64_t VDateInMem::ToSeconds() const {
    VDateRecord d = GetDate(-1);
    int32_t month = d.month;
    int32_t year = d.year;
    CarryMonth(month, year);
    return (DayNumber64(d.day, month, year) - DayNumberOfYearStart(0)) * kSecondsPerDay;
}

void VDateInMem::FromSeconds(int64_t s) {
    // Floor division: a second before midnight belongs to the previous day,
    // before year 0 as after it.
    if (fDate != nullptr) *fDate = DateOfDayNumber(DayNumberOfYearStart(0) + FloorDiv(s, kSecondsPerDay));
}

void VDateInMem::Normalize() { FromSeconds(ToSeconds()); }

void VDateInMem::AddToDate(int16_t years, int16_t months, int16_t days) {
    if (fDate == nullptr) return;
    fDate->year = static_cast<int16_t>(fDate->year + years);
    fDate->month = static_cast<int16_t>(fDate->month + months);
    fDate->day = static_cast<int16_t>(fDate->day + days);
    Normalize();
}

void VDateInMem::FromSecondsSinceYear(int64_t s, int16_t year) {
    // Whole days are added to the year's first day rather than seconds to
    // the calendar's, so no count of seconds can overflow.
    if (fDate != nullptr) *fDate = DateOfDayNumber(DayNumberOfYearStart(year) + FloorDiv(s, kSecondsPerDay));
}

int16_t VDateInMem::GetWeekDay() const {
    const VDateRecord d = GetDate(-1);
    std::tm calendar{};
    calendar.tm_year = d.year - 1900;
    calendar.tm_mon = d.month - 1;
    calendar.tm_mday = d.day;
    calendar.tm_hour = 12;  // clear of any daylight-saving change at midnight
    calendar.tm_isdst = -1;
    if (std::mktime(&calendar) == std::time_t(-1)) return 0;
    return int16_t(calendar.tm_wday);
}

int16_t VDateInMem::GetDayOfWeek() const {
    // Day number 0 (Julian day 1) was a Tuesday.
    VDateRecord d = GetDate(-1);
    int32_t month = d.month;
    int32_t year = d.year;
    CarryMonth(month, year);
    int64_t n = DayNumber64(d.day, month, year);
    return static_cast<int16_t>(n - FloorDiv(n + 2, 7) * 7 + 2);
}

void VDateInMem::ToXMLText(VString& out) const {
    VDateRecord d = GetDate(-1);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", d.year, d.month, d.day);
    out.FromCString(text, kCharSetAnsi);
}

void VDateInMem::FromXMLText(const VString& text, int32_t) {
    SetNull(text.IsNull(-1), -1);
    if (IsNull(-1) || fDate == nullptr) return;
    fDate->year = ReadField(text, 1, 4);
    fDate->month = ReadField(text, 6, 7);
    fDate->day = ReadField(text, 9, 10);
    if (!IsValid()) *fDate = VDateRecord{};
}
