// The shell's services the engine reads: integers and texts of section
// "Q7_Server" of the profile file "Q7.INI" (its folder from Q7_INI_DIR, else
// the current folder) and the stack size of each kind of process from the
// 'QSTK' resources, and the preferences resource file with its fallback
// open. InstallShellHooks hands them to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// Key of section "Q7_Server": 1 lets code be loaded from a database's own
// folders (its "Plugins"); 0, the default, refuses it.
inline constexpr const char* kDatabaseCodeKey = "DATABASECODE";

// The integer of key in section "Q7_Server", or defaultValue when the file,
// the section or the key is missing. A value that is not a number reads 0.
int32_t GetServerProfileInt(const char* key, int32_t defaultValue);

// The integer of key in section of the profile file at path.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue);
// The text of key (trimmed; empty when missing).
std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key);
std::string GetServerProfileText(const char* key);

// The path of "Q7.INI": in the folder Q7_INI_DIR names, else in the
// program's own folder.
std::string ServerProfilePath();

// The folder of the running program file (no trailing '/'); the current
// folder "." when it cannot be read.
std::string ProgramFolderPath();

// The engine's preferences resource file, "Q7 Preferences" beside "Q7.INI".
std::string PreferencesFilePath();

// Opens the resource file at path through the toolbox layer; when that
// fails, once more with the name's extension (a '.' and at most three
// characters) replaced by ".RSR" (nothing appended past 251 characters).
// The first try runs with the layer's option 107 set to 1 (put back right
// after it). The reference, or -1.
int16_t OpenResFileWithRsrFallback(std::string_view path);

// The first 32-bit word of 'QSTK' id through the resource chain; 524,288
// when the resource is missing, shorter than 4 bytes, or outside
// 16 KB .. 256 MB.
uint32_t GetProcessStackSize(int16_t id);

// The cache zone's memory: an anonymous mapping, advised onto huge pages and
// locked when the process's limit allows (unlocked otherwise); the page size
// and the physical memory.
void* AllocateCacheMemory(size_t bytes, bool* locked);
void FreeCacheMemory(void* memory, size_t bytes, bool locked);
int32_t SystemPageSize();
int64_t PhysicalMemorySize();

void InstallShellHooks();

}  // namespace shell
