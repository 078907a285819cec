// The database's log file as far as the routines that turn it off need it:
// whether one is open and used, closing it, giving it up, and the dialog
// that asks first ("OkStopLog"). Writing the log comes with the journal.
#pragma once

namespace backup {

bool IsLogFileOpen();
bool IsLogFileUsed();
// Closes the open log file; nothing when none is open.
void CloseLogFile();
// Closes it and the database uses no log file any more.
void StopUsingLogFile();
// True when the user confirmed with the dialog's "bStop" that the log file
// is given up; false when cancelled or when no dialog can be shown.
bool RunStopLogDialog();

// What a later journal sets: a log file open and in use.
void SetLogFileState(bool open, bool used);
void ResetLogFile();

}  // namespace backup
