// What the creation of a database and the start-up choice ask of the layers
// above the structure: the data file, the main open procedure, the recent
// list, the shell's launch documents and dialogs, the engine's bring-up and
// the backup. Installed at start-up; a missing hook is the least form of its
// step (no dialog, nothing remembered, nothing brought up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace openfolders {

struct LifecycleHooks {
    // A new, empty data file at path beside the current structure, left
    // open; the error. Missing: the creation fails (-1).
    int16_t (*createDataFile)(const std::string& path) = nullptr;
    // Closes the open data file (its files written and closed).
    void (*closeDataFile)() = nullptr;
    // The main open procedure; 0 when the database is open.
    int16_t (*openDatabase)(const std::string& structurePath) = nullptr;
    bool (*databaseOpen)() = nullptr;
    // Adds the structure at the head of the recent list.
    void (*rememberOpenedDatabase)(const std::string& structurePath) = nullptr;
    // The engine brought up on the newly opened database (tables,
    // processes, packages, web server, cache process, backup).
    void (*bringUpNewDatabase)() = nullptr;
    // The quit sequence after a creation that failed once its files existed.
    void (*quitEngine)() = nullptr;
    // A file error of a kind with the file's name; an action error.
    void (*fileError)(int16_t kind, int16_t error, const std::string& name) = nullptr;
    void (*actionError)(int16_t kind, int16_t error) = nullptr;

    // The shell: the service report, the wait for a launch request, the open
    // command text (false when none) and the launch documents, in order.
    void (*reportServiceRunning)() = nullptr;
    void (*waitForLaunchRequest)() = nullptr;
    bool (*openCommandText)(std::string* text) = nullptr;
    std::vector<std::string> (*takeLaunchDocuments)() = nullptr;
    // False headless or as a service without the desktop. Missing: false.
    bool (*canShowDialogs)() = nullptr;
    void (*closeSplashWindow)() = nullptr;
    // The open-database dialog: 1 nothing chosen, 2 open *path, 3 create.
    int16_t (*runOpenDatabaseDialog)(uint8_t mode, int32_t startPage, std::string* path) = nullptr;
    // The structure path stored in a data file's link; false when the data
    // file cannot be opened or names none.
    bool (*structureOfDataFile)(const std::string& dataPath, std::string* structurePath) = nullptr;
    // The current process holds a security token (the user logged in).
    bool (*processHasToken)() = nullptr;
    // The backup: its date and time values cleared before the dialog, its
    // start flag set once a database is open.
    void (*clearBackupDateTime)() = nullptr;
    void (*setBackupStartFlag)() = nullptr;
    // The database's start-up method (database method 2), when it has one.
    void (*runStartupMethod)() = nullptr;
};
void SetLifecycleHooks(const LifecycleHooks& hooks);
const LifecycleHooks& GetLifecycleHooks();

}  // namespace openfolders
