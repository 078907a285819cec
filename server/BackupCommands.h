// The language's backup commands: 887 (a backup now, waited for), 888 (the
// last backup, its status and the next one) and 889 (the last log
// integration). 887 sets "OK"; the others write their two variables.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"

namespace clientserver {
struct ServerBackupPage;
}

namespace shell {

inline constexpr int16_t kBackupCommand = 887;
inline constexpr int16_t kBackupInfoCommand = 888;
inline constexpr int16_t kLogIntegrationInfoCommand = 889;
// 887 inside a transaction; a backup asked for while one runs.
inline constexpr int16_t kBackupInTransaction = 1404;
inline constexpr int16_t kBackupAlreadyRunning = -1;

std::span<const lang::CommandBodyEntry> BackupCommandBodies();

// The server window's backup page: the last run, its status and the next
// one; false without backup settings.
bool ReadServerBackupPage(clientserver::ServerBackupPage* page);

// The text of the last backup's status (empty for a code without one).
std::string LastBackupStatusText();

}  // namespace shell
