// The engine's side files as the toolbox names and opens them: selection
// files, the database log file, and stored paths relative to the engine's
// base path.
#pragma once

#include <cstdint>

// dest (at least 64 bytes) = "<a>$<b>.sel", for example "12$3.sel".
void SelectionFileName(int16_t a, int16_t b, uint8_t* dest);

// A stored path starting with the marker 0xD7 (and at least 2 characters
// long) gets the engine base path in place of the marker, the whole cut to
// 255 characters.
inline constexpr uint8_t kBasePathMarker = 0xD7;
void ExpandPathMarker(uint8_t* path);

// Answer of OpenOrCreateLogFile while no log service is installed.
inline constexpr int16_t kNoLogService = -1;

// Opens the database log file, creating a missing one; answers the file error.
int16_t OpenOrCreateLogFile(int32_t argument);
