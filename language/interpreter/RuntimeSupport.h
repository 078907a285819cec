// Small engine services beside the language runtime: giving a file name its
// extension, testing that a file can be written, flushing the volumes of the
// open database, making sure the engine's preferences file exists, freeing a
// handle and clearing it, the font number or the application font, and the
// four-byte colour record of the report engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"

namespace lang {

// name: Pascal, changed in place; extension: three characters. An existing
// extension (a "." among the last four characters) is replaced; a name of
// 252 characters or more keeps none.
void SetFileNameExtension(uint8_t* name, const char* extension);

// True on any failure: the file can not be opened for writing, or its first
// byte can not be read and written back. useResourceName tests the ".RSR"
// file of the name.
bool CheckFileWritable(const mac::FSSpec& fileSpec, bool useResourceName);
bool CheckFileWritableInFolder(int32_t folderId, int16_t volume, bool useResourceName);

// What the routines ask of the program: the paths of its own application
// file, the structure and the log ("" when none), the engine folder of a
// kind ("" when it has none; not created), and the preparation of a new
// preferences file. Defaults: the running program, none, none, nothing.
struct RuntimeSupportHooks {
    std::string (*applicationPath)() = nullptr;
    std::string (*structurePath)() = nullptr;
    std::string (*logPath)() = nullptr;
    std::string (*engineFolder)(int16_t kind) = nullptr;
    void (*preparePreferencesFile)(const std::string& path) = nullptr;
};
void SetRuntimeSupportHooks(const RuntimeSupportHooks& hooks);
const RuntimeSupportHooks& GetRuntimeSupportHooks();
// What this library fills in for an entry left empty.
const RuntimeSupportHooks& DefaultRuntimeSupportHooks();
void ResetRuntimeSupport();

// Flushes each volume holding a file of the open database once, then the
// default volume unless it was one of them. Results in the last-error word.
void FlushDatabaseVolumes();
// The number of volumes the last flush flushed.
int32_t LastFlushedVolumeCount();

// True once the engine's preferences file is known (made when missing).
bool EnsurePreferencesFile();
const std::string& PreferencesFilePath();

void DisposeHandleAndZero(Handle* h);
int16_t FontNumberOrDefault(int16_t font);

struct ColorSpec {
    uint8_t kind = 255;  // 255 unset, 1 to 4 set, 0 a colour by value
    uint8_t red = 1;
    uint8_t green = 2;
    uint8_t blue = 3;
};
static_assert(sizeof(ColorSpec) == 4);
inline constexpr int32_t kColorSetSize = 6;

uint8_t ColorSpecKind(const ColorSpec& colour);
void SetColorSpecKind(ColorSpec& colour, uint8_t kind);
ColorSpec DefaultColorSpec();
ColorSpec UnsetColorSpec();
// A platform colour value (0x00BBGGRR); -1 gives 1, 2, 3. The kind stays.
void SetColorSpecFromColor(ColorSpec& colour, uint32_t color);
ColorSpec StandardColorSpec10();
int16_t IsColorSpecSet(const ColorSpec& colour);
int16_t IsColorSpecKind4(const ColorSpec& colour);
bool ColorSpecsEqual(const ColorSpec& a, const ColorSpec& b);
void MakeDefaultColorSet(ColorSpec* set);
ColorSpec* ColorSetEntry(ColorSpec* set, int32_t index);
// Entry 1 to 5 takes the value's four bytes, high byte first as the kind.
void ReplaceColorSetEntry(ColorSpec* set, int32_t index, uint32_t value);

}  // namespace lang
