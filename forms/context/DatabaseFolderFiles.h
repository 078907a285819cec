// Files the database's opening keeps beside its own: the open-database
// preference file, named by item 3 of 'STR#' 2 with the extension "XML" in
// the folder of the preferences resource file, and the maintenance log (item
// 1 of 'STR#' 8006 in the database's folder), a text file of dated runs.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// Empty when the preferences file's place is not known.
std::string GetOpenDatabasePrefsFile();

// Opens the log for appending (created 0600 when missing) with a dated
// header line; false when it cannot be opened.
bool OpenMaintenanceLog(const std::string& databaseFolder);
// The text and "\r\n"; nothing while the log is closed.
void WriteMaintenanceLogLine(std::string_view text);
void CloseMaintenanceLog();
std::string MaintenanceLogPath(const std::string& databaseFolder);

}  // namespace forms
