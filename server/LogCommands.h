// The language's log file commands: 799 (no longer available), 926 (a new
// log file, the previous one kept under its archive name) and 927 (another
// log file taken as the log). Each sets "OK" and raises its error.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"

namespace shell {

inline constexpr int16_t kLogUnavailableCommand = 799;
inline constexpr int16_t kNewLogFileCommand = 926;
inline constexpr int16_t kIntegrateLogFileCommand = 927;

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

// The backup set number of the settings (0 until the backup settings are
// installed) and the seconds 926 waits for other transactions.
void SetLogCommandSettings(int32_t (*backupSet)(), int32_t (*transactionTimeout)());

}  // namespace shell
