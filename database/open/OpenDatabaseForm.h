// The open-database dialog on its form "OpenDatabase2004.1": the recent
// rows, the backup choices, the two options kept in the preferences file,
// what each object of the form does, and what acceptance hands to the
// opening (the path, and the open request the main open procedure reads).
// The recent list, the options, the file dialogs and the restore belong to
// the layers above and come through OpenDialogHooks; a missing hook is
// nothing chosen, nothing stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/VDialQ7.h"

namespace openfolders {

inline constexpr const char* kOpenDatabaseFormName = "OpenDatabase2004.1";
inline constexpr int16_t kCreateFolderOption = 128, kDefaultBackupOption = 130;
inline constexpr int16_t kBackupStrings = 3100;
inline constexpr int16_t kRestoreFailedItem = 83, kNoStructureInArchiveItem = 80, kOpenRestoredItem = 119;
inline constexpr int16_t kRestoreCancelledStatus = 218;

using RecentRows = std::vector<std::pair<std::string, int32_t>>;

// The file kinds of the file dialogs.
enum class FileChoice { kAnyDatabase, kBackupArchive, kDataFile, kNewDataFile, kNewDatabase };

struct OpenDialogHooks {
    // The recent list, head first (path, mark); its replacement (an empty
    // list deletes the preference file); one path added at the head.
    RecentRows (*recentItems)() = nullptr;
    void (*saveRecentItems)(const RecentRows& rows) = nullptr;
    void (*addRecentItem)(const std::string& path, int32_t mark) = nullptr;
    // A one-byte option of the preferences file, added with its default
    // when missing; its writing.
    uint8_t (*readOption)(int16_t id, uint8_t defaultValue) = nullptr;
    void (*writeOption)(int16_t id, uint8_t value) = nullptr;
    // The open database's backup history, oldest first.
    void (*backupHistory)(std::vector<std::string>* archives, std::vector<std::string>* structures,
                          std::vector<std::string>* datas) = nullptr;
    // A file dialog from start; false when nothing was chosen. For a data
    // file, *wantsNew tells that a new one was asked for.
    bool (*chooseFile)(FileChoice kind, const std::string& start, std::string* path, bool* wantsNew) = nullptr;
    // Restores the archive; 0 with the folder restored into, 218 cancelled.
    int16_t (*restoreArchive)(const std::string& archive, std::string* destination) = nullptr;
    bool (*confirm)(int16_t list, int16_t item) = nullptr;
    void (*alert)(int16_t list, int16_t item) = nullptr;
    void (*showFolder)(const std::string& folder) = nullptr;
    bool (*databaseOpen)() = nullptr;
    // The engine's current database folder becomes the new database's.
    void (*setDatabaseFolder)(const std::string& folder) = nullptr;
    // Whether the open-database preference file exists; the preference
    // file made from the older list (true when it was made and saved).
    bool (*recentListFileExists)() = nullptr;
    bool (*importRecentList)(std::span<const uint8_t> oldList) = nullptr;
};
void SetOpenDialogHooks(const OpenDialogHooks& hooks);
const OpenDialogHooks& GetOpenDialogHooks();

// What the dialog hands to the main open procedure beside the path.
struct OpenRequest {
    std::string newDataFileLocation;  // a new data file chosen for the structure
    int16_t openModeRequest = 0;      // 0 none, 1 compiled, 2 interpreted
    bool updateClientResources = false;
    bool checkStructure = false, checkData = false;
};
OpenRequest& TheOpenRequest();
// The dialog is showing (set by its constructor, cleared by its destructor).
bool OpenDatabaseDialogShowing();
// The two options as the dialog last read or set them.
bool CreateFolderOption();
bool DefaultBackupOption();
// An option's byte in the engine's preferences resource file ('bprf' id),
// added there with its name and the default when missing; its writing.
// Without a preferences file the default is answered and nothing kept.
inline constexpr uint32_t kOptionType = 0x62707266;  // 'bprf'
uint8_t ReadDialogOption(int16_t id, uint8_t defaultValue);
void WriteDialogOption(int16_t id, uint8_t value);
// The older recent list ('TXT#' 128 of the preferences resource file) made
// into the open-database preference file when that does not exist yet; the
// resource goes once its paths are kept (or when it holds none).
inline constexpr uint32_t kOldRecentListType = 0x54585423;  // 'TXT#'
inline constexpr int16_t kOldRecentListId = 128;
void ImportOldRecentList();
void ResetOpenDatabaseDialog();

class VOpenDatabaseDialog : public VDialQ7 {
public:
    // mode 0 open an existing database, 1 create one.
    VOpenDatabaseDialog(std::string* result, uint8_t mode, int32_t startPage);
    ~VOpenDatabaseDialog() override;

    bool InitDialog() override;
    bool CanValidate(const VString& name, int16_t page) override;
    void DoObjectEvent(const VString& name, int16_t page) override;

    // What the form's own scripts report: its acceptance (also CanValidate),
    // and a double click in the recent rows or the backup choices.
    bool CanAccept();
    void DoObjectNotify();

    // Adds the structure's row unless it is there; remembered in the recent
    // list when asked.
    void AddDatabaseRow(const std::string& path, int32_t mark, bool remember);
    void LoadRecentListIntoDialog();
    void SaveRecentListFromDialog();
    void FillBackupChoices();
    void RefreshBackupContent();
    // Accepted from inside a hook (a chosen file, a restored archive).
    bool Accepted() const { return fAccepted; }
    uint8_t Mode() const { return fMode; }

private:
    std::string TextOf(const char* name);
    void SetTextOf(const char* name, const std::string& text);
    bool AcceptExistingStructure();
    bool ChooseNewDatabaseFile();
    void ChooseDataFile();
    void RestoreAndOpenBackup(const std::string& archive);
    void SetOption(int16_t id, bool* option, const char* variable);
    void Accept();

    std::string* fResult;
    uint8_t fMode;
    int32_t fStartPage;
    bool fPrefsChanged = false;
    bool fAccepted = false;
};

// The dialog run once: 1 when nothing was chosen, else the final mode + 2
// (2 open *path, 3 create it).
int16_t RunOpenDatabaseDialog(uint8_t mode, int32_t startPage, std::string* path);

// The structure's data file as its link gives it (else the one named after
// it) made absolute, and its compile state: 3 it cannot be opened, 1 no
// compiled code, 2 compiled.
struct DatabaseInfo {
    int32_t compileState = 3;
    std::string dataPath, absoluteDataPath, backupPath;
};
DatabaseInfo GetDatabaseInfo(const std::string& structurePath);
// Stores the data path as the structure's data-file link (the open
// structure's own file when it is the one named).
int16_t LinkDataFileToStructure(const std::string& structurePath, const std::string& dataPath);

}  // namespace openfolders
