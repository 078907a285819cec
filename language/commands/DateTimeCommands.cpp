// The date and time functions, over the toolbox layer's calendar and the
// engine's date and time texts.
#include "language/commands/DateTimeCommands.h"

#include <algorithm>
#include <cmath>

#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Calendar.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

DateRecord DateArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || a->Kind() != kKindDate) return {};
    return DateRecord{a->I16(kOffDateDay), a->I16(kOffDateMonth), a->I16(kOffDateYear)};
}

void ReturnDate(const CommandCall& call, const DateRecord& date) {
    if (!call.result) return;
    LangValue& r = *call.result;
    r.SetKind(kKindDate);
    r.SetI16(kOffDateDay, date.day);
    r.SetI16(kOffDateMonth, date.month);
    r.SetI16(kOffDateYear, date.year);
}

void ReturnTime(const CommandCall& call, int32_t seconds) {
    if (!call.result) return;
    call.result->SetKind(kKindTime);
    call.result->SetI32(kOffPayload, seconds);
}

// Argument n as a longint: longint and time as they are, reals rounded.
int32_t LongArgument(const CommandCall& call, int32_t n) {
    return n <= call.argumentCount ? GetLongParameter(call, int16_t(n)) : 0;
}

// At most 80 characters of a text or string argument.
void Text80Argument(const CommandCall& call, uint8_t out[256]) {
    out[0] = 0;
    if (const LangValue* a = CommandArgument(call, 1)) GetValueString80(*a, out);
}

bool DayExists(int32_t year, int32_t month, int32_t day) {
    return day >= 1 && month >= 1 && month <= 12 && day <= mac::DaysInMonth(year, month);
}

}  // namespace

int16_t DayOfWeekOf(const DateRecord& date) {
    if (date.day == 0 && date.month == 0 && date.year == 0) return 2;
    mac::DateTimeRecord record;
    record.year = date.year;
    record.month = date.month;
    record.day = date.day;
    return mac::SecondsToDate(mac::DateToSeconds(record)).dayOfWeek;
}

DateRecord AddToDate(DateRecord date, int32_t years, int32_t months, int32_t days) {
    int64_t d = date.day, m = date.month, y = int64_t(date.year) + years;
    if (months < 0) {
        const int64_t magnitude = -int64_t(months);
        y -= magnitude / 12;
        m -= magnitude % 12;
        if (m <= 0) {
            m += 12;
            y -= 1;
        }
    } else {
        const int64_t shifted = m + months - 1;
        y += shifted / 12;
        m = shifted % 12 + 1;
    }
    // Years beyond 16 bits cannot be held by a date.
    if (m == 0 || y == 0 || y < INT16_MIN || y > INT16_MAX) return {};
    if (d != 0) {
        while (d >= 1 && !DayExists(int32_t(y), int32_t(m), int32_t(d))) --d;
        if (d < 1) d = 1;
    }
    DateRecord result{int16_t(d), int16_t(m), int16_t(y)};
    if (days != 0 && m >= 1) {
        double number = 0;
        DateToDayNumber(&result, &number);
        number += days;
        DayNumberToDate(&number, &result);
    }
    return result;
}

void DatePartCommand(CommandCall& call) {
    const DateRecord date = DateArgument(call, 1);
    int32_t n = 0;
    switch (call.commandNumber) {
        case 23: n = date.day; break;
        case 24: n = date.month; break;
        case 25: n = date.year; break;
        case 114: n = DayOfWeekOf(date); break;
        default: return;
    }
    ReturnLongResult(call, n);
}

void CurrentDateCommand(CommandCall& call) {
    const mac::DateTimeRecord now = mac::SecondsToDate(mac::CurrentSeconds());
    ReturnDate(call, DateRecord{now.day, now.month, now.year});
}

void CurrentTimeCommand(CommandCall& call) {
    const mac::DateTimeRecord now = mac::SecondsToDate(mac::CurrentSeconds());
    ReturnTime(call, (int32_t(now.hour) * 60 + now.minute) * 60 + now.second);
}

void TextToDateCommand(CommandCall& call) {
    uint8_t text[256];
    Text80Argument(call, text);
    DateRecord date{};
    TextToDate(text, &date);
    ReturnDate(call, date);
}

void TextToTimeCommand(CommandCall& call) {
    uint8_t text[256];
    Text80Argument(call, text);
    uint32_t seconds = 0;
    TextToTime(text, &seconds);
    ReturnTime(call, int32_t(seconds));
}

void TimeToTextCommand(CommandCall& call) {
    uint8_t text[256];
    TimeToText(LongArgument(call, 1), text, 1);
    ReturnPString(call, text);
}

void DefaultCenturyCommand(CommandCall& call) {
    const int32_t century = LongArgument(call, 1);
    const int32_t pivot = call.argumentCount >= 2 ? LongArgument(call, 2) : DateTimeTextState().centuryPivot;
    SetDefaultCentury(century, pivot);
}

void AddToDateCommand(CommandCall& call) {
    ReturnDate(call,
               AddToDate(DateArgument(call, 1), LongArgument(call, 2), LongArgument(call, 3), LongArgument(call, 4)));
}

std::span<const CommandBodyEntry> DateTimeCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {23, DatePartCommand},    {24, DatePartCommand},        {25, DatePartCommand},     {33, CurrentDateCommand},
        {102, TextToDateCommand}, {114, DatePartCommand},       {178, CurrentTimeCommand}, {179, TextToTimeCommand},
        {180, TimeToTextCommand}, {392, DefaultCenturyCommand}, {393, AddToDateCommand},
    };
    return kBodies;
}

}  // namespace lang
