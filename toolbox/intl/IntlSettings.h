// The international settings that text conversion of values reads, and the
// engine's formatters of reals, dates and times and its display formats,
// through the installed table of engine services (EngineDataHooks.h).
// Before the engine installs its own, the user's locale serves as VSystem
// read it, once VSystem exists; it installs SystemIntlSettings when it is
// made, from above this folder.
#pragma once

#include <cstdint>

// The user's locale as VSystem read it. Texts are Pascal strings in the Mac
// set, null when the locale has none; a separator of 0 counts as none.
struct SystemIntlSettings {
    uint16_t (*decimalSeparator)() = nullptr;
    uint16_t (*dateSeparator)() = nullptr;
    uint16_t (*timeSeparator)() = nullptr;
    const uint8_t* (*amText)() = nullptr;
    const uint8_t* (*pmText)() = nullptr;
    const uint8_t* (*falseWord)() = nullptr;
    const uint8_t* (*trueWord)() = nullptr;
    int16_t (*dateOrder)() = nullptr;
};

// Installs the system's settings (a copy is kept); a default-constructed
// table removes them.
void SetSystemIntlSettings(const SystemIntlSettings& settings);

// International settings through the installed table. Until the engine
// installs them, the system's settings once VSystem exists, else: '.', '/',
// ':', "AM", "PM", "False", "True", day-month-year order, and no pivot year
// (two-digit years take the current century).
inline constexpr int16_t kDateOrderDayMonthYear = 1;
uint16_t IntlDecimalSeparator();
uint16_t IntlDateSeparator();
uint16_t IntlTimeSeparator();
const uint8_t* IntlAMText();
const uint8_t* IntlPMText();
const uint8_t* IntlFalseWord();
const uint8_t* IntlTrueWord();
int16_t IntlDateOrder();
void EngineCenturyInfo(int32_t* pivot, int32_t* century);

// The engine's formatters. Defaults: the shortest text that reads back to
// the same real (with the decimal separator); the date with two-digit day
// and month and four-digit year in the date order; the time as
// hours:minutes:seconds with two-digit fields ("-" first when negative;
// the invalid time 0x80000000 gives an empty text).
void EngineFormatReal(double value, uint8_t* out);
void EngineDateToText(int16_t day, int16_t month, int16_t year, int16_t format, uint8_t* out);
void EngineTimeToText(int32_t seconds, int16_t format, uint8_t* out);
// Without an installed formatter the text is left as it is.
void EngineApplyTextFormat(uint8_t* text, const uint8_t* format);
void EngineApplyNumberFormat(uint8_t* text, const uint8_t* format);
