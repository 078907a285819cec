// Which file is the database log file, where that is remembered beside the
// data file, opening and checking it when the database opens, starting new
// ones and stopping. The remembered location, the structure's use-log-file
// byte, the header comparison and the cache come through LogLifeHooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backup/log/LogFormat.h"

namespace backup {

// A new log asked for before a backup made the data file ready for one.
inline constexpr int16_t kErrLogNotReady = -4447;
inline constexpr int16_t kErrBadLogName = -37;
inline constexpr int16_t kErrLogMissing = -37;
// The longest name a default log gets.
inline constexpr size_t kLogNameLimit = 29;
// The names the engine-callback requests pass for a new log at the current
// place and for opening the current log.
inline constexpr char kNewLogMarker[] = "\xC5\xA9\xC4";
inline constexpr char kOpenLogMarker[] = "\xC5\xA9\xD7";

// Header checks (the shell's CompareLogWithDatabase).
inline constexpr int16_t kLogMatches = 0;
inline constexpr int16_t kLogOtherDatabase = 1;
inline constexpr int16_t kLogPartAhead = 2;
inline constexpr int16_t kLogMissingOperations = 3;
inline constexpr int16_t kLogToIntegrate = 4;
inline constexpr int16_t kLogOlderThanData = 5;

struct LogLifeHooks {
    // The open data file's full path ("" when none).
    std::string (*dataFilePath)() = nullptr;
    // The stored location as written ("rLOG", else the older full path);
    // false when none.
    bool (*readLocation)(std::string* stored) = nullptr;
    void (*storeLocation)(const std::string& stored) = nullptr;
    // 1 the older full path, 2 the location, 4 the data file's path.
    void (*deleteLocation)(int16_t flags) = nullptr;
    void (*storeDataFilePath)(const std::string& path) = nullptr;
    // The data file's path the location was set up with ("" when none).
    std::string (*storedDataFilePath)() = nullptr;
    bool (*usesLogFile)() = nullptr;
    void (*setUsesLogFile)(bool uses) = nullptr;
    // 0 to 5 (the constants above); missing: kLogMatches.
    int16_t (*compareHeader)(const LogFileHeader& header) = nullptr;
    void (*reportMismatch)(int16_t result) = nullptr;
    // The data file's header written back (part number, marks, flags).
    void (*saveDatabaseHeader)() = nullptr;
    void (*flushCache)() = nullptr;
    // The alert of a list and item (171/14, 171/15, 175/3, ...).
    void (*alert)(int16_t list, int16_t item) = nullptr;
    // Integrates the (closed) log at path into the data file when the
    // settings say so; 0 or the error. Missing: nothing is integrated.
    int16_t (*integrateLog)(const std::string& path) = nullptr;
    // The name chosen for the next log ("nLOG", "" when none) and its
    // change ("" deletes it).
    std::string (*readNextLogName)() = nullptr;
    void (*storeNextLogName)(const std::string& name) = nullptr;
};
void SetLogLifeHooks(const LogLifeHooks& hooks);
const LogLifeHooks& GetLogLifeHooks();
void ResetLogLifeHooks();

// The data file's folder and name with ".Q7L" for its extension, the name
// cut to 29 characters.
std::string DefaultLogPath(const std::string& dataFilePath);
// The form a location is stored in: "/sub/Name.Q7L" relative to the data
// file's folder when inside it, else the full path; and back.
std::string StoredLocationForm(const std::string& logPath, const std::string& dataFilePath);
std::string ResolveStoredLocation(const std::string& stored, const std::string& dataFilePath);
// The stored location resolved; empty when none. *full: a full path.
std::string GetLogFilePath(bool* full = nullptr);
// The data file is not where the location was set up.
bool DataFileMoved();

// Checks an opened log's header; on 1, 2 and 5 the mismatch is reported
// and the log closed. The result.
int16_t CheckOpenedLogHeader();
// Opens and checks the log when the database opens (path: the stored one
// when none is given). True when it failed: a required log is missing.
bool OpenLogFileAtStartup(const std::optional<std::string>& path = std::nullopt);
// A new log of that bare name (".Q7L", no folder) in the data file's
// folder, or the two markers; 0 or the error.
int16_t SelectLogFileByName(const std::string& name);
// Creates the log at path (part number given, a file there is renamed
// aside) and logs to it from now on, as a backup does. 0 or the error.
int16_t StartNewLogFile(const std::string& path, uint32_t part);
// Ends logging: the log closed, the location forgotten, the data file's
// stamp renewed at the next change so the old log no longer matches.
void StopUsingLog();
// The name for the next log file, kept beside the data file.
std::string GetNextLogName();
void SetNextLogName(const std::string& name);

}  // namespace backup
