// Files the database's opening keeps: the open-database preference file
// (the recent databases), named by item 3 of 'STR#' 2 with the extension
// "XML" in the program's state folder of the user, so that a read-only
// installation keeps it too, and the maintenance log (item 1 of 'STR#' 8006
// in the database's folder), a text file of dated runs.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// The program's state folder: "Q7" in the user's state folder
// (XDG_STATE_HOME, else ~/.local/state); made (0700) when make is true and
// it is missing. Empty when no state folder can be named.
std::string ProgramStateFolder(bool make);

// In the program's state folder (made when missing); empty when that
// cannot be named.
std::string GetOpenDatabasePrefsFile();

// Opens the log for appending (created 0600 when missing) with a dated
// header line; false when it cannot be opened.
bool OpenMaintenanceLog(const std::string& databaseFolder);
// The text and "\r\n"; nothing while the log is closed.
void WriteMaintenanceLogLine(std::string_view text);
void CloseMaintenanceLog();
std::string MaintenanceLogPath(const std::string& databaseFolder);

}  // namespace forms
