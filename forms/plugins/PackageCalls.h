// Calling one package: its entry with one selector (a command's number or
// an event), only when the package is enabled and the current user may use
// it, with the package's resource file current and the current package id
// set for the call; and one command of the command table by its position.
#pragma once

#include <cstdint>
#include <string>

namespace forms {

inline constexpr int16_t kPackageRefusedItem = 100;
inline constexpr int16_t kPackageRefusedAltItem = 125;
inline constexpr int32_t kPackageRefused = -9949;
inline constexpr int32_t kPackageRefusedAlt = -15507;
inline constexpr int32_t kNoSuchPluginCommand = -9939;

struct PackageCallHooks {
    // Whether the current user belongs to the group (0 is everyone).
    // Missing: only group 0 may call.
    bool (*isCurrentUserInGroup)(uint32_t group) = nullptr;
    // An engine error: item of 'STR#' 91, the package's name, the code.
    void (*reportEngineError)(int16_t item, const std::string& name, int32_t code) = nullptr;
    // The structure's resource file, for packages without one of their own.
    int16_t (*structureResFile)() = nullptr;
    // The debug log: a package is about to be called with the selector and
    // its parameters, and the call's entry ends.
    void (*traceCall)(int16_t index, int32_t selector, void* params) = nullptr;
    void (*traceCallEnd)() = nullptr;
};
void SetPackageCallHooks(const PackageCallHooks& hooks);
const PackageCallHooks& GetPackageCallHooks();

// False when the package was not called (the error reported unless silent).
bool CallPackage(int16_t index, int32_t selector, void* params, void* result, bool silent);
bool CallPluginCommand(int16_t command, void** params, void* result, bool silent);

}  // namespace forms
