// The language's date and time functions: the parts and the day of the
// week of a date, today and the time of day, dates and times read from and
// written as text, date arithmetic and the century of two-digit years.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/DateTimeText.h"
#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// 1 Sunday .. 7 Saturday; 2 for the empty date.
int16_t DayOfWeekOf(const DateRecord& date);
// The date moved by whole years and months (a day past the month's end
// becomes its last day), then by days. A month or year of 0 gives the
// empty date.
DateRecord AddToDate(DateRecord date, int32_t years, int32_t months, int32_t days);

void DatePartCommand(CommandCall& call);        // 23, 24, 25, 114
void CurrentDateCommand(CommandCall& call);     // 33
void CurrentTimeCommand(CommandCall& call);     // 178
void TextToDateCommand(CommandCall& call);      // 102
void TextToTimeCommand(CommandCall& call);      // 179
void TimeToTextCommand(CommandCall& call);      // 180
void DefaultCenturyCommand(CommandCall& call);  // 392
void AddToDateCommand(CommandCall& call);       // 393

std::span<const CommandBodyEntry> DateTimeCommandBodies();

}  // namespace lang
