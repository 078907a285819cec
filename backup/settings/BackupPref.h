// The backup settings' owner: their two sets of defaults and their file,
// "Backup.xml" in "Preferences/Backup/" of the structure's folder, which
// several databases may share (the "/DataBase" lists keep each one's last
// backup at the same position). The record is the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "backup/scheduler/BackupScheduler.h"
#include "backup/scheduler/BackupSettings.h"
#include "toolbox/objects/VObject.h"

namespace backup {

// Where the settings live and what they ask of the rest of the system.
// Every entry left null takes the running server's own.
struct BackupPlace {
    // The structure's folder, ending with '/'; empty when none is open.
    std::string (*structureFolder)() = nullptr;
    std::string (*dataFilePath)() = nullptr;
    // The data file's creation date and local time of day.
    bool (*dataFileCreated)(VDateRecord* date, int32_t* time) = nullptr;
    void (*storeSettingsPath)(const std::string& path) = nullptr;
    // The destination is missing: choose another one?
    bool (*askForOtherFolder)() = nullptr;
    // The folder chooser; false when cancelled.
    bool (*chooseFolder)(std::string* path) = nullptr;
    void (*alert)(const std::string& text) = nullptr;
    // Opens or creates the log file for settings made on creation.
    int16_t (*startLogFile)() = nullptr;
};
void SetBackupPlace(const BackupPlace& place);
const BackupPlace& GetBackupPlace();

// The backup's texts in the engine's resources.
inline constexpr int16_t kBackupStringsList = 3100;
inline constexpr int32_t kSettingsFileMissing = 208;
inline constexpr int32_t kSettingsNoFileObject = 100;
inline constexpr const char* kNetworkFolderRefused = "Please choose a folder on your computer.";

class VBackupPref : public VObject {
public:
    // The scheduler (may be null) has its failed attempts cleared at every
    // write.
    VBackupPref(BackupSettings* settings, VBackupScheduler* scheduler);
    ~VBackupPref() override = default;

    int32_t LoadSettings(bool createIfMissing);
    // 0, or 208 when path is empty or no file is there.
    int32_t ReadSettings(const std::string& path);
    int32_t WriteSettings();
    void SetDefaults();
    void SetCreationDefaults();
    bool IsUntouched() const;
    void EncodeDestinationFolder(std::string& out) const;
    void DecodeDestinationFolder(const std::string& stored, std::string& out) const;

    // "<structure folder>Preferences/Backup/Backup.xml"; empty without a
    // structure.
    std::string SettingsFilePath() const;
    bool newLogFileChosen = false;

private:
    void ApplyDefaults(bool creation);
    void CheckDestination();

    BackupSettings* fSettings;
    VBackupScheduler* fScheduler;
};

// The last backup a settings file lists for a data file: 208 when the file
// is missing, does not read or its two lists differ in length; 0 with an
// empty path when the data file is not listed.
int32_t FindListedBackupPath(const std::string& settingsFile, const std::string& dataFile, std::string* out);

// A folder on a network file system (NFS, SMB/CIFS, FUSE such as sshfs).
bool IsNetworkFolder(const std::string& path);

}  // namespace backup
