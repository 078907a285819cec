// Dates and times to Pascal-string text and back: the engine's numbered date
// and time formats, the ISO 8601 date-time form, date comparison and
// validity, day numbers counted from the date origin (1 January 1904), and
// the yes/no words of booleans. Outputs need 256 bytes and hold at most 80
// characters.
#pragma once

#include <cstdint>

#include "toolbox/strings/VValue.h"

// Day, month and year; 0/0/0 is the null date.
using DateRecord = VDateRecord;
static_assert(sizeof(DateRecord) == 6);

inline constexpr int16_t kDateOriginYear = 1904;
// A pattern field that matches any value.
inline constexpr int16_t kAnyDateField = int16_t(0xFFFF);

// The time words: units after 0 or 1 and after 2 or more, the separator, the
// morning and afternoon suffixes and the afternoon mark read in times.
inline constexpr int16_t kTimeWordsList = 149;
inline constexpr int16_t kTimeSeparatorItem = 7;
inline constexpr int16_t kMorningItem = 8;
inline constexpr int16_t kAfternoonItem = 9;
inline constexpr int16_t kAfternoonMarkItem = 10;
// The list of the yes and no words.
inline constexpr int16_t kMainStringList = 1;
inline constexpr int16_t kYesItem = 214;
inline constexpr int16_t kNoItem = 215;

// Date formats with a meaning of their own.
inline constexpr int16_t kDateFormatISO = 8;
inline constexpr int16_t kTimeFormatISO = 6;

struct DateTimeTextSettings {
    // Century of two-digit years (19 for 1900), 0 automatic, and its pivot.
    uint16_t defaultCentury = 0;
    uint16_t centuryPivot = 0;
    // The characters that stand for zero in three scripts.
    uint16_t zeroDigitChars[3] = {'0', '0', '0'};
    uint16_t useShortDateCalls = 0;
    // 1 when the last TextToTime found minutes and seconds in range.
    uint16_t timeTextValid = 1;
};

DateTimeTextSettings& DateTimeTextState();
// What the century command stores: a century below 1 is automatic (0), the
// pivot is taken modulo 100 (a negative remainder is 0).
void SetDefaultCentury(int32_t century, int32_t pivot);

// The base year and pivot that complete two-digit years.
void CenturyWindow(int32_t* base, int32_t* pivot);

void DateToText(const DateRecord* date, uint8_t* out, int16_t format);
// True only when the text was in the ISO form.
bool TextToDate(const uint8_t* text, DateRecord* out);
void TimeToText(int32_t seconds, uint8_t* out, int16_t format);
// False for a time beyond a long's seconds (a field too large among them):
// seconds is then 0 and TimeTextValid 0.
bool TextToTime(const uint8_t* text, uint32_t* seconds);
bool ISOTextToDateTime(const uint8_t* text, DateRecord* date, uint32_t* seconds);
// Hours are written in full (25 hours is T25:00:00); a negative time cannot
// be written in this form and gives an empty text.
void DateTimeToISOText(const DateRecord* date, uint8_t* out, int32_t seconds);

bool IsValidDate(const DateRecord* date);
bool EqualDates(const DateRecord* a, const DateRecord* b);
bool DateBefore(const DateRecord* a, const DateRecord* b);
bool DateAfter(const DateRecord* a, const DateRecord* b);
bool DateNotBefore(const DateRecord* a, const DateRecord* b);
bool DateNotAfter(const DateRecord* a, const DateRecord* b);
bool DateMatchesPattern(const DateRecord* pattern, const DateRecord* date);

// Days since the date origin, and back.
void DateToDayNumber(const DateRecord* date, double* out);
void DayNumberToDate(const double* days, DateRecord* out);

// Today as day << 11 | month << 7 | year & 127.
uint16_t PackedCurrentDate(uint16_t* out);
void GetYesNoText(bool flag, uint8_t* out);

// Installs these conversions as the toolbox's formatters of reals, dates and
// times, its reading of times and its century window (the other engine
// services are kept), and the engine's double-byte switch as the platform
// layer's current script.
void InstallEngineTextHooks();
