// The date and time functions, over the toolbox layer's calendar and the
// engine's date and time texts.
#include "language/commands/DateTimeCommands.h"

#include <algorithm>
#include <cmath>

#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RealRounding.h"
#include "platform/toolbox/Calendar.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Command bodies that read a call's arguments into plain dates, texts and long integers, pass them
// to the calendar and date-text routines and put the answer in the call's result slot. The readers
// give an empty date, a zero or an empty text for an argument that is absent, so the bodies do no
// checks of their own. The two writers set the kind of the result together with its payload. The
// table at the end ties command numbers to bodies.
DateRecord DateArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || a->Kind() != kKindDate) return {};
    return DateRecord{a->I16(kOffDateDay), a->I16(kOffDateMonth), a->I16(kOffDateYear)};
}

void ReturnDate(const CommandCall& call, const DateRecord& date) {
    // A call may come without a result slot; the answer is then dropped.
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

// Argument n as a longint: longint and time as they are, reals rounded. A real or a
// longint, the most common, is read here as GetLongParameter reads it.
int32_t LongArgument(const CommandCall& call, int32_t n) {
    // An argument that was not passed counts as 0, which lets AddToDateCommand be called with
    // fewer amounts.
    if (n > call.argumentCount) return 0;
    if (const LangValue* a = CommandArgument(call, n)) {
        // The rounded real is cut to its low 32 bits, not clamped: 4294967297.0 gives 1. Going
        // through unsigned types keeps the narrowing well defined.
        if (a->Kind() == kKindReal) return int32_t(uint32_t(uint64_t(RealRoundedToInt64(a->Real(kOffPayload)))));
        if (a->Kind() == kKindLongint) return a->I32(kOffPayload);
    }
    // Times and the remaining kinds take the general reader.
    return GetLongParameter(call, int16_t(n));
}

// At most 80 characters of a text or string argument.
void Text80Argument(const CommandCall& call, uint8_t out[256]) {
    // The length byte is cleared first, so a missing argument leaves an empty Pascal string.
    out[0] = 0;
    if (const LangValue* a = CommandArgument(call, 1)) GetValueString80(*a, out);
}

}  // namespace

void DatePartCommand(CommandCall& call) {
    switch (call.commandNumber) {
        case kDayOfCommand:
        case kMonthOfCommand:
        case kYearOfCommand:
        case kDayNumberCommand: ReturnLongResult(call, DatePartOf(call.commandNumber, DateArgument(call, 1))); return;
        default: return;
    }
}

void CurrentDateCommand(CommandCall& call) {
    const mac::DateTimeRecord now = mac::SecondsToDate(mac::CurrentSeconds());
    ReturnDate(call, DateRecord{now.day, now.month, now.year});
}

void CurrentTimeCommand(CommandCall& call) {
    const mac::DateTimeRecord now = mac::SecondsToDate(mac::CurrentSeconds());
    // Seconds since midnight: 13:05:09 gives (13 * 60 + 5) * 60 + 9 = 47109.
    ReturnTime(call, (int32_t(now.hour) * 60 + now.minute) * 60 + now.second);
}

void TextToDateCommand(CommandCall& call) {
    uint8_t text[256];
    Text80Argument(call, text);
    // Starts out empty, so whatever TextToDate leaves unset is returned as empty.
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
    // Without a second argument the pivot now in force is handed back, so only the century
    // changes.
    const int32_t pivot = call.argumentCount >= 2 ? LongArgument(call, 2) : DateTimeTextState().centuryPivot;
    SetDefaultCentury(century, pivot);
}

void AddToDateCommand(CommandCall& call) {
    ReturnDate(call,
               AddToDate(DateArgument(call, 1), LongArgument(call, 2), LongArgument(call, 3), LongArgument(call, 4)));
}

std::span<const CommandBodyEntry> DateTimeCommandBodies() {
    // Static storage, because the returned span points into the table after the function has
    // ended.
    static constexpr CommandBodyEntry kBodies[] = {
        {23, DatePartCommand},    {24, DatePartCommand},        {25, DatePartCommand},     {33, CurrentDateCommand},
        {102, TextToDateCommand}, {114, DatePartCommand},       {178, CurrentTimeCommand}, {179, TextToTimeCommand},
        {180, TimeToTextCommand}, {392, DefaultCenturyCommand}, {393, AddToDateCommand},
    };
    return kBodies;
}

}  // namespace lang
