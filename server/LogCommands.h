// The language's log file commands: 345 (the log stopped, another started;
// a super user's), 799 (no longer available), 926 (a new log file, the
// previous one kept under its archive name), 927 (another log file taken
// as the log) and 928 (the log file's path). Each sets "OK"; 926 and 927
// raise their error, 345 reports it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"

namespace shell {

inline constexpr int16_t kLogFileCommand = 345;
inline constexpr int16_t kLogUnavailableCommand = 799;
inline constexpr int16_t kNewLogFileCommand = 926;
inline constexpr int16_t kIntegrateLogFileCommand = 927;
inline constexpr int16_t kDatabaseLogFileCommand = 928;
// 345's action in its error report, and its refusal to other users.
inline constexpr int16_t kLogFileAction = 91;
inline constexpr int16_t kErrNotSuperUser = -9949;

// Language errors of the commands.
inline constexpr int16_t kErrNoLogFile = 1403;
inline constexpr int16_t kErrInTransaction = 1409;
inline constexpr int16_t kErrTransactionsOpen = 1411;
inline constexpr int16_t kErrRecordsLocked = 1420;
inline constexpr int16_t kErrCommandUnavailable = 1421;
inline constexpr int16_t kErrIntegrationFailed = 1422;

std::span<const lang::CommandBodyEntry> LogCommandBodies();

// The name a log is kept under: the data file's name without its extension,
// "[set-part]" with four digits each, ".Q7L".
std::string MakeLogArchiveName(const std::string& dataFilePath, int32_t set, uint32_t part);

}  // namespace shell
