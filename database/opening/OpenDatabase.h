// Opening a database: the structure opened as the pseudo resource layer's
// structure file, with its companion ".RSR" in the toolbox layer when there
// is one, and checked (refusals, version range, format number, structure
// preferences), the user identified, the cache laid out, the data file
// opened or chosen and reconciled, the settings read with their defaults,
// the packages registered and initialised, the network settings handed on,
// and the cache flush process started. Most steps belong to other
// subsystems and come through the hooks below; a missing hook is the least
// form of its step (no compiled mode, older structures refused, no recent
// list, nothing shown).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPseudoResFile;

namespace opening {

inline constexpr int16_t kStopped = 3;  // the reason was shown, or the user cancelled
inline constexpr int16_t kRefusedStructure = -1;
inline constexpr int16_t kBadSignature = -10005;
inline constexpr int16_t kOlderStructureError = 4;     // the resource layer's first format
inline constexpr int16_t kReadOnlyStructureError = 5;  // an older structure that cannot be converted in place
inline constexpr int16_t kCurrentStructureVersion = 15;
inline constexpr int16_t kStructureSignature = 4444;
inline constexpr uint16_t kEngineVersionNumber = 0x0808;  // the low word of the engine's version
inline constexpr int16_t kOpenAlertList = 400;

// What the network component, the web server and the SSL layer receive.
struct NetworkSettings {
    int16_t port = 0;
    std::string publicationName;
    int32_t publish = 1;
    std::vector<uint8_t> allowedAddresses;  // 'ALDN', empty when none
};

struct OpenDatabaseHooks {
    void (*alert)(int16_t list, int16_t item) = nullptr;
    void (*actionError)(int16_t code) = nullptr;
    // 'STR#' 400 item 9: true to go on. Missing: refused.
    bool (*confirm)(int16_t list, int16_t item) = nullptr;
    // Identifies the user; false when nobody logged in. Missing: the open
    // goes on as the server's own user.
    bool (*identifyUser)(bool upgrade) = nullptr;
    // Compiled mode; missing: interpreted.
    bool (*chooseCompiledMode)() = nullptr;
    // The database's cache, sized from the structure's settings, before
    // the data file is used; false stops the opening (the reason was
    // shown). Missing: no cache of its own.
    bool (*initCache)() = nullptr;
    // The data file at path, or the user's choice; the error.
    int16_t (*openDataFile)(const std::string& path, bool* rebuildAll, int16_t* indexNumber) = nullptr;
    int16_t (*chooseDataFile)(const std::string& defaultPath, bool* rebuildAll, int16_t* indexNumber) = nullptr;
    void (*closeDataFile)() = nullptr;
    // The table definitions loaded and the data file reconciled; the error.
    int16_t (*loadStructure)(bool rebuildAll) = nullptr;
    void (*applyNetworkSettings)(const NetworkSettings& settings) = nullptr;
    void (*launchCacheFlush)() = nullptr;
    // An older structure (header version 9) converted in place; 0 when it
    // was, else the reason it was not (missing: refused).
    int16_t (*convertStructure)(const std::string& structurePath) = nullptr;
    // A file of the resource layer's first format converted in place, its
    // long header rebuilt; the same answers (missing: refused).
    int16_t (*convertOlderStructure)(const std::string& structurePath) = nullptr;
    // The opened structure goes to the head of the recent databases.
    void (*rememberOpenedDatabase)(const std::string& structurePath) = nullptr;
    // The packages could not be registered: the program ends (missing: the
    // reason goes to the system log and the process exits with status 1).
    void (*quit)(const char* reason) = nullptr;
    // The database is open, its structure files current: the backup
    // objects are made and the schedule starts.
    void (*databaseOpened)() = nullptr;
};
void SetOpenDatabaseHooks(const OpenDatabaseHooks& hooks);
const OpenDatabaseHooks& GetOpenDatabaseHooks();

// Success is IsDatabaseOpen(); the error (0 when open) is also answered.
int16_t OpenDatabase(const std::string& structurePath);
bool IsDatabaseOpen();
// The structure's companion ".RSR" in the toolbox layer (-1 without one),
// and whether it could be written in place.
int16_t StructureResFile();
bool StructureResourcesWritable();
// The open pseudo resource file of a reference; null, with the layer's
// error -4, when none is open under it.
CPseudoResFile* FindOpenResFile(int16_t reference);
// The structure itself: the pseudo layer's structure file while open (0
// while closed).
int16_t StructurePseudoFile();
const std::string& DatabaseFolder();
// The 'CCQ7' id of the open database's method of a kind (1 to 10, from its
// table of database methods); 0 when it has none.
inline constexpr int16_t kDatabaseMethodKinds = 10;
int16_t DatabaseMethodId(int16_t kind);
const NetworkSettings& CurrentNetworkSettings();
// Undoes a partly opened database (also what closing does for now).
void CloseOpenedDatabase();
void ResetOpening();

// A file reference (volume, folder id, name) of a '/' path whose folder
// exists (of its first 4000 characters); the error otherwise, the
// reference untouched.
inline constexpr size_t kMostPathCharacters = 4000;
int16_t PathToFileReference(const std::string& path, int16_t* volume, int32_t* folderId, std::string* name);

}  // namespace opening
