// The database's log file as the routines that turn it off see it: whether
// one is open and used, closing it, giving it up, and the dialog that asks
// first ("OkStopLog"). The file itself is the writer's (LogWriter.h).
#pragma once

#include "backup/log/LogWriter.h"

namespace backup {

bool IsLogFileUsed();
void SetLogFileUsed(bool used);
// Closes it and the database uses no log file any more.
void StopUsingLogFile();
// True when the user confirmed with the dialog's "bStop" that the log file
// is given up; false when cancelled or when no dialog can be shown.
bool RunStopLogDialog();

// No log open or used (closed without a closing entry).
void ResetLogFile();

}  // namespace backup
