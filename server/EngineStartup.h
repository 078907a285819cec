// Bringing the engine from nothing to the state in which a database can be
// opened: the help-text resource file, the engine's resource files
// ("ResQ7.RSR" in the program's folder, then the extension resource files
// of "Q7 Extensions" searched first, in name order), the service mode, the
// XML libraries, the tolerance of real comparisons and the HTTP proxy of
// the environment. Every other library's start comes from the composition
// root (StartSystem), which the program runs before this.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr const char* kEngineResourceFileName = "ResQ7.RSR";
inline constexpr const char* kExtensionsFolderName = "Q7 Extensions";
inline constexpr uint32_t kExtensionResourceType = 0x51375253;  // 'Q7RS'
inline constexpr uint64_t kRealEpsilonBits = 0x3EB0C6F7A0B5ED8Dull;
inline constexpr double kRealEpsilon = std::bit_cast<double>(kRealEpsilonBits);
inline constexpr uint32_t kVersionCode = 0xF0010805;
inline constexpr uint32_t kVersionCodeCompat = 0xF0010808;
inline constexpr uint32_t kDefaultProcessTimeout = 18000;
inline constexpr uint32_t kEngineReadyMarker = 0x44440502;

// What the start leaves for the rest of the run.
struct EngineStartupState {
    int16_t engineResFile = -1;
    int16_t helpTextResFile = -1;
    std::string httpProxyHost;
    int32_t httpProxyPort = 80;
    uint32_t readyMarker = 0;
    bool started = false;
};
const EngineStartupState& EngineStartup();

// The extension resource files of folder in the order they are searched:
// every file (not folder) of type 'Q7RS' or with the extension ".Qxr" in
// any case, by name without case.
std::vector<std::string> ExtensionResourceFiles(const std::string& folder);

// Opens "ResQ7.RSR" of programFolder and the extension files of its
// extensions folder (the first name searched first, then the others, then
// the engine file); the last one opened becomes the engine resource file
// and the current file.
void OpenEngineResourceFiles(const std::string& programFolder);
// The help texts: string 2 of 'STR#' 2 with the extension "rsr", looked for
// in the extensions folder; -1 when there is none.
void OpenHelpTextResFile(const std::string& programFolder);

// The proxy of an http_proxy value ("http://host:port/", "host:port",
// "host"); false when it names no host. The port is 80 unless given.
bool ParseHttpProxy(std::string_view text, std::string* host, int32_t* port);

// Runs once per run, after StartSystem and before any database opens.
void InitEngine(const std::string& programFolder);
void ResetEngineStartup();

}  // namespace shell
