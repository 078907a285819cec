// The backup's hooks installed from the start-up root: the backup and
// restore dialogs and processes, the backups' clock (a test's clock file
// named by Q7_BACKUP_CLOCK), the restore of a damaged data file at
// opening, the open dialog's restore and history of archives.
#pragma once

#include <string>

namespace shell {

// The environment variable of a clock file: a line "YYYY-MM-DD HH:MM:SS"
// that the backups read as today and now (tests move it).
inline constexpr const char* kBackupClockVariable = "Q7_BACKUP_CLOCK";

void InstallBackup();
void ResetBackup();

}  // namespace shell
