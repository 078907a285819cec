// Small engine routines kept at the bottom of the toolbox (selection file
// names, the base-path marker of stored paths, the appearance test, opening
// the log file), and the table of engine services they and the query-line
// conversions read. The engine installs that table at start-up; until then
// every service answers its neutral value (no structure open, an empty base
// path, no appearance resource, no current process).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

struct EngineDataHooks {
    // Tables of the open structure, and fields of table t (1-based).
    int16_t (*structureTableCount)() = nullptr;
    int16_t (*structureFieldCount)(int16_t table) = nullptr;
    // Pascal string of the folder that stored paths are relative to.
    const uint8_t* (*engineBasePath)() = nullptr;
    // The structure's appearance resource ('Look' 128), 0 when there is none.
    Handle (*lookSetting)() = nullptr;
    // Set when the system's major version is 4 or more.
    bool (*shellVersionFlag)() = nullptr;
    // Number of the running engine process (0 when none) and whether either
    // appearance flag byte of its process record is set.
    int16_t (*currentProcessNumber)() = nullptr;
    bool (*currentProcessDeclinesAppearance)() = nullptr;
    // Opens the database log file, creating it unless dontCreate; a file error.
    int16_t (*openLogFile)(int32_t argument, bool dontCreate) = nullptr;

    // International settings that text conversion of values reads. Texts
    // are Pascal strings in the Mac set.
    uint16_t (*decimalSeparator)() = nullptr;
    uint16_t (*dateSeparator)() = nullptr;
    uint16_t (*timeSeparator)() = nullptr;
    const uint8_t* (*amText)() = nullptr;
    const uint8_t* (*pmText)() = nullptr;
    const uint8_t* (*falseWord)() = nullptr;
    const uint8_t* (*trueWord)() = nullptr;
    // Order in which day, month and year are written (0..5).
    int16_t (*dateOrder)() = nullptr;
    // Pivot year for two-digit years (0 = none) and the century (19 ...).
    void (*centuryInfo)(int32_t* pivot, int32_t* century) = nullptr;
    // Formatters; each writes a Pascal string of at most 255 characters.
    void (*formatReal)(double value, uint8_t* out) = nullptr;
    void (*dateToText)(int16_t day, int16_t month, int16_t year, int16_t format, uint8_t* out) = nullptr;
    void (*timeToText)(int32_t seconds, int16_t format, uint8_t* out) = nullptr;
    // Reads a Pascal text in the Mac set as a time of day, in seconds.
    int32_t (*textToTime)(const uint8_t* text) = nullptr;
    // Display formats applied in place to a Pascal text.
    void (*applyTextFormat)(uint8_t* text, const uint8_t* format) = nullptr;
    void (*applyNumberFormat)(uint8_t* text, const uint8_t* format) = nullptr;
};

// Installs the engine's services (a copy is kept); a default-constructed
// table uninstalls them.
void SetEngineDataHooks(const EngineDataHooks& hooks);
const EngineDataHooks& GetEngineDataHooks();

// Services through the installed table, with their neutral answers.
int16_t StructureTableCount();
int16_t StructureFieldCount(int16_t table);

// Answer of OpenOrCreateLogFile while no log service is installed.
inline constexpr int16_t kNoLogService = -1;

// dest (at least 64 bytes) = "<a>$<b>.sel", for example "12$3.sel".
void SelectionFileName(int16_t a, int16_t b, uint8_t* dest);

// A stored path starting with the marker 0xD7 (and at least 2 characters
// long) gets the engine base path in place of the marker, the whole cut to
// 255 characters.
inline constexpr uint8_t kBasePathMarker = 0xD7;
void ExpandPathMarker(uint8_t* path);

// The length of an open file (a toolbox file reference); the file error.
// A length a 32-bit result cannot hold answers an error (-1, length 0).
int16_t GetFileEOF(int16_t refNum, int32_t* length);

// The layer's file length and mark, for 32-bit callers; a mark a 32-bit
// result cannot hold answers an error (-1, position 0).
int16_t SetFileLength(int16_t refNum, int32_t length);
int16_t GetFileMark(int16_t refNum, int32_t* position);
int16_t SetFileMark(int16_t refNum, int16_t mode, int32_t offset);

// The plug-in picture resource 'Q7px' (lowerCase not 0) or 'Q7PX' of an id,
// from the resource chain; 0 when there is none.
Handle GetPluginPicture(int16_t lowerCase, int16_t id);

// Draws the index-th 16 x 16 one-bit icon of the 'SICN' resource
// resourceId into the current port in or mode, its top-left corner at
// (v, h), or its bottom-right corner there when whereIsTopLeft is false.
// Pixels outside the port's pixel map are left out.
void DrawSmallIcon(int16_t resourceId, uint16_t index, int16_t v, int16_t h, bool whereIsTopLeft);

// Whether the system's appearance applies to the current process.
bool UseSystemAppearance();

// Opens the database log file, creating a missing one; answers the file error.
int16_t OpenOrCreateLogFile(int32_t argument);

// International settings through the installed table. Until the engine
// installs them, VSystem's locale settings once it exists, else: '.', '/',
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
