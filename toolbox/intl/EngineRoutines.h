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

// Whether the system's appearance applies to the current process.
bool UseSystemAppearance();

// Opens the database log file, creating a missing one; answers the file error.
int16_t OpenOrCreateLogFile(int32_t argument);
