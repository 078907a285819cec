// One-value settings kept as resources: a number, a Pascal string or a short
// block, read with a default and written creating the resource when needed.
// A negative id addresses the open structure (the current pseudo resource
// file); a non-negative one the engine's preferences resource file of the
// toolbox layer, opened on demand and shared through a use count.
//
// Values are stored in the processor's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

// Answers of the reads.
inline constexpr int16_t kResourceValueNoFile = -1;
inline constexpr int16_t kResourceValueMissing = -2;
inline constexpr int16_t kResourceValueTooShort = -3;

// The preferences file: its path and the shell's opener (the layer's open
// with its fallback name), which answers a reference or -1. Without an
// opener the file never opens.
using PrefsFileOpener = int16_t (*)(std::string_view path);
void SetPrefsFile(std::string_view path, PrefsFileOpener opener);
const std::string& PrefsFilePath();

// The counted open: the first use saves the current resource file, opens the
// preferences file and makes it current; false (and nothing changed) when it
// cannot be opened.
bool OpenPrefsResourceFile();
// The last use restores the saved current file and closes the preferences
// file; a release without an open does nothing.
void ReleasePrefsResourceFile();
int32_t PrefsFileUseCount();
int16_t PrefsFileRef();  // -1 while closed

// 0, or one of the answers above.
int16_t ReadResourceBytes(mac::ResType type, int16_t id, void* buffer, int32_t size, bool structure);
// out receives a new handle with the whole resource (0 on failure).
int16_t GetResourceCopy(mac::ResType type, int16_t id, Handle* out, bool structure);
// 0, -1 without a file, or the first resource, memory or file error met; a
// failed write leaves the old resource as it was.
int16_t WriteResourceBytes(mac::ResType type, int16_t id, const void* buffer, int32_t size, bool structure);
// Writes the handle's bytes; the handle's state is kept.
int16_t WriteResourceHandle(mac::ResType type, int16_t id, Handle h, bool structure);

// The structure when id < 0; the default on any failure (a resource shorter
// than the value included).
int32_t ReadResourceLong(mac::ResType type, int16_t id, int32_t defaultValue);
int16_t ReadResourceWord(mac::ResType type, int16_t id, int16_t defaultValue);
uint8_t ReadResourceByte(mac::ResType type, int16_t id, uint8_t defaultValue);
int16_t WriteResourceLong(mac::ResType type, int16_t id, int32_t value);
int16_t WriteResourceWord(mac::ResType type, int16_t id, int16_t value);
int16_t WriteResourceByte(mac::ResType type, int16_t id, uint8_t value);

// out (256 bytes) is empty on failure.
int16_t ReadResourcePString(mac::ResType type, int16_t id, uint8_t* out);
int16_t WriteResourcePString(mac::ResType type, int16_t id, const uint8_t* text);

// The structure's table list ('PRQ7' 0). The reload gets and claims it for
// the running process and hands it to the installer (the database engine's
// table list; without one it is only claimed); it answers true when another
// process holds it, or when a reload is already running.
using TableListInstaller = void (*)(Handle tableList);
void SetTableListInstaller(TableListInstaller install);
bool ReloadTableList();
bool TableListExists();

// Closes the preferences file if open and forgets its path, its opener and the
// table list's installer.
void ResetResourceValues();
