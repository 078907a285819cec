// The language's date and time functions: the parts and the day of the
// week of a date, today and the time of day, dates and times read from and
// written as text, date arithmetic and the century of two-digit years.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/DateTimeText.h"
#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/DateFunctions.h"

namespace lang {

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
