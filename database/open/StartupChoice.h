// Choosing the database the server opens: the document handed over at
// launch (a structure, a backup archive, or a data file whose link names an
// existing structure), a reopen request left while another database was
// open, or else the open-database dialog, shown again until a database is
// open or the user gives up; then the database is opened or created. The
// server's main procedure calls ChooseDatabaseAtStartup each time it needs
// a database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/FourCharCode.h"

namespace openfolders {

inline constexpr uint32_t kStructureType = mac::FourCharCode("BAS5");
inline constexpr uint32_t kOlderStructureType = mac::FourCharCode("BASY");
inline constexpr uint32_t kBackupArchiveType = mac::FourCharCode("Q7BK");
inline constexpr uint32_t kDataFileKind = mac::FourCharCode("dat5");

// True when a database is open afterwards and the program is not to quit.
bool ChooseDatabaseAtStartup();
// One run of the open-database dialog; false when nothing was chosen or no
// dialog may be shown.
bool ChooseDatabaseToOpen(std::string* path, bool* create, int32_t startPage);
// Opens the structure through the main open procedure; *quit is set when it
// opened but nobody logged in. Always true.
bool OpenChosenDatabase(const std::string& path, bool* quit);
// The database's start-up method, run once before the main loop; 0.
int16_t RunServerStartupMethod();
bool StartupMethodHasRun();

// The launch document, the last one that names a database.
bool GetLaunchDocument(std::string* path);
// A data file's path in, its structure's path out when its link names an
// existing structure file.
bool FindStructureOfDataFile(std::string* path);
bool TakePendingReopenRequest(std::string* path, bool* create);
bool ReopenRequestPending();
void SetPendingReopenRequest(const std::string& path, bool create);

// The data file to open with the structure, set from a launch data file
// (empty when none); the flag that asks the clients' resources to be
// refreshed after the open.
const std::string& ExistingDataFileLocation();
void SetUpdateClientResourcesFlag(bool on);
bool UpdateClientResourcesFlag();
uint32_t StartupChoiceCalls();

// A file's type: the stored one, else what its extension stands for
// (".Q7B", ".Q7D", ".QBK"); 0 when the file does not exist.
uint32_t DatabaseFileKind(const std::string& path);
// The path of the shell's open command "[open(path)]"; empty for any other
// text.
std::string PathOfOpenCommand(std::string_view text);
// Adds 1 to the structure's client-resources counter ('Q7Q7' 0, made 4
// bytes first) and writes the structure; the resource error.
int16_t StampClientResources();

void ResetStartupChoice();

}  // namespace openfolders
