// The services of this program as systemd units: one unit per database,
// named from the database's name, written into the unit folder (the
// system's as root, else the user's; a setting, so tests use their own).
//
// A unit of this program is one whose file name begins with the escaped
// "Q7S " prefix; install and removal only ever touch those whose ExecStart
// names this very executable. No unit runs as root or may interact with a
// desktop. Whether a unit is stopped is asked of systemctl through one hook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/FileManager.h"

namespace shell {

// A database's file reference.
using DatabaseFile = mac::FSSpec;

// The prefix of every key name of this program's services.
inline constexpr std::string_view kServiceKeyPrefix = "Q7S ";
inline constexpr std::string_view kServiceDisplayPrefix = "Q7 Server: ";

// Results of InstallService and RemoveService besides 0 and errno values.
inline constexpr int32_t kServiceApiMissing = -1;
// A unit of this program for another database is running.
inline constexpr int32_t kServiceOtherRunning = -2;
// The unit would run as root (the database belongs to root).
inline constexpr int32_t kServiceWouldRunAsRoot = -3;
// A unit of that name belongs to another program or installation.
inline constexpr int32_t kServiceNotOurs = -4;

// --- names, from a database name in the Windows ANSI set
// "Q7S " + the name, each backslash as "..", then the accents escaped;
// false (out untouched) when the name and its backslashes reach 251.
bool MakeServiceKeyNameFromAnsi(std::string_view ansiName, std::string* keyOut);
// "Q7 Server: " + the name up to its last period (not one at the start),
// backslashes as ".."; no escaping. False as for the key name, or when it
// would pass 255 characters.
bool MakeServiceDisplayNameFromAnsi(std::string_view ansiName, std::string* displayOut);
// The same from a database name in UTF-8 (converted to ANSI first, at most
// 255 characters), and from a database's file reference.
bool MakeServiceKeyName(std::string_view utf8Name, std::string* keyOut);
bool MakeServiceDisplayName(std::string_view utf8Name, std::string* displayOut);
bool MakeServiceKeyName(const DatabaseFile& database, std::string* keyOut);
bool MakeServiceDisplayName(const DatabaseFile& database, std::string* displayOut);
// Fifteen small accented letters become ':' + mark + base letter, in place;
// false (text unchanged) when the result would pass 255 characters.
bool EscapeServiceNameAccents(std::string* text);

// The unit file name of a key name: the key's bytes outside [A-Za-z0-9_.-]
// written "\xNN", then ".service"; a name that would pass systemd's 255
// characters is cut and ends with a digest of the whole key.
std::string ServiceUnitName(std::string_view keyName);
// Whether a unit file name is one of this program's (any installation).
bool IsServiceUnitName(std::string_view unitName);

// The unit command line: the program's path in double quotes, " -s ", the
// database's path in double quotes, written for systemd (backslashes and
// quotes escaped, '%' doubled, and '$' in the database's path).
std::string MakeServiceCommand(std::string_view programPath, std::string_view databasePath);
// The program part of a command line: what stands before the first " -s "
// that is followed by '/' or by a double quote and '/'; true when found,
// else the whole line and false. A quoted part is taken without its quotes
// and with systemd's escapes undone.
bool SplitServiceCommand(std::string_view commandLine, std::string* programOut);

// --- the unit folder and systemctl
struct ServiceUnitSettings {
    // Empty: "/etc/systemd/system" as root, else the user's
    // "$XDG_CONFIG_HOME/systemd/user" (or "~/.config/systemd/user").
    std::string folder;
    // Units for the user's manager (no User= line); by default when not root.
    bool userScope = false;
    bool userScopeSet = false;
    // This program's path; empty: the running executable.
    std::string programPath;
};
void SetServiceUnitSettings(const ServiceUnitSettings& settings);
std::string ServiceUnitFolder();
bool ServiceUnitsForUser();
std::string ServiceProgramPath();

// What is asked of systemctl. Missing entries use the real systemctl.
struct ServiceUnitHooks {
    // Whether the unit is stopped (inactive or failed, or unknown to a
    // manager that is not running).
    bool (*isUnitStopped)(const std::string& unitName, bool userScope) = nullptr;
    // Makes the manager read the unit folder again.
    void (*reloadUnits)(bool userScope) = nullptr;
};
void SetServiceUnitHooks(const ServiceUnitHooks& hooks);
const ServiceUnitHooks& GetServiceUnitHooks();

// What the service-mode half answers (installed by it); missing entries:
// not running as a service, nothing to wait for.
struct ServiceModeQueries {
    bool (*isRunningAsService)() = nullptr;
    void (*waitForDispatcher)() = nullptr;
};
void SetServiceModeQueries(const ServiceModeQueries& queries);

// --- the operations
// The number of this program's units in the folder (any installation).
int32_t CountInstalledServices();
// Units of this program are never interactive; an unreadable one is not
// either, since a daemon has no one to ask.
bool IsServiceInteractive(std::string_view keyName);
// Writes the unit of the key: 0, kServiceOtherRunning,
// kServiceWouldRunAsRoot, kServiceNotOurs or an errno. Stopped units of this
// executable for other databases go first.
int32_t InstallService(std::string_view keyName, std::string_view displayName, std::string_view databasePath);
// 0 also when there is no such unit; kServiceNotOurs for another
// program's.
int32_t RemoveService(std::string_view keyName);

bool IsDatabaseServiceInstalled(const DatabaseFile& database);
bool InstallDatabaseService(const DatabaseFile& database);
bool RemoveDatabaseService(const DatabaseFile& database);
// Removes every stopped unit of this executable.
bool RemoveAllStoppedServices();
// The installed cache: 0 unknown, 1 installed, 2 not installed.
int8_t ServiceInstalledCache();
void ClearServiceInstalledCache();

// Back to the defaults: settings, hooks, queries and cache.
void ResetServiceUnits();

}  // namespace shell
