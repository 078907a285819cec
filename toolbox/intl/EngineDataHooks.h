// The table of engine services the toolbox reads: the open structure, the
// base path of stored paths, the appearance setting, the current process,
// the log file, the international settings and the formatters of text
// conversion, and the display formats. The engine installs it at start-up;
// until then every service answers its neutral value (no structure open, an
// empty base path, no appearance resource, no current process). The routines
// that read it live each with its subject: IntlSettings.h, EngineFiles.h,
// Appearance.h, and the query-line conversions of RealArrays.h.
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
