// The shell's services the process kernel reads: integers of section
// "Q7_Server" of the profile file "Q7.INI" (its folder from Q7_INI_DIR, else
// the current folder) and the stack size of each kind of process from the
// 'QSTK' resources. InstallShellHooks hands both to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The integer of key in section "Q7_Server", or defaultValue when the file,
// the section or the key is missing. A value that is not a number reads 0.
int32_t GetServerProfileInt(const char* key, int32_t defaultValue);

// The integer of key in section of the profile file at path.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue);

// The path of "Q7.INI".
std::string ServerProfilePath();

// The first 32-bit word of 'QSTK' id through the resource chain; 524,288
// when the resource is missing, shorter than 4 bytes, or outside
// 16 KB .. 256 MB.
uint32_t GetProcessStackSize(int16_t id);

void InstallShellHooks();

}  // namespace shell
