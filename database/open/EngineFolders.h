// The engine's folders by kind: the program's, the structure's, the log
// file's, the engine's application-data folder (the user's or the one shared
// by all users, or where a "<name>_alias.lnk" shortcut in it leads) and the
// sub-folders for extensions, plug-ins, components, the network, caches and
// the client upgrade; plus the default folder for a file name and the
// per-user resources of the structure. Folder objects answered belong to the
// caller; paths are '/' paths.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/Memory.h"

class VFolder;
class VString;

// Items of 'STR#' 10135 that name folders (the default in brackets where
// there is one): 1 Mac plug-ins ("MacQ7X"), 2 Windows plug-ins ("WinQ7X"),
// 5 extensions ("Q7 Extensions"), 10 the engine's data folder ("Q7"),
// 11 network ("Network"), 12 components ("Components"), 14 favourite
// servers, 15 extras, 16 licences (the mark of a usable data folder).
inline constexpr int16_t kMacPluginFolderItem = 1;
inline constexpr int16_t kWindowsPluginFolderItem = 2;
inline constexpr int16_t kEngineDataFolderItem = 10;
inline constexpr int16_t kNetworkFolderItem = 11;
inline constexpr int16_t kComponentsFolderItem = 12;
inline constexpr int16_t kFavouriteServersFolderItem = 14;
inline constexpr int16_t kExtrasFolderItem = 15;
inline constexpr int16_t kLicencesFolderItem = 16;

// The shortcut that redirects the engine's data folder: its name followed
// by this.
inline constexpr const char* kEngineFolderAliasSuffix = "_alias.lnk";

// What the folders need of other subsystems; a missing entry answers none.
struct EngineFolderHooks {
    // The folder of the database's log file, a '/' path; false when none.
    bool (*logFileFolder)(std::string* path) = nullptr;
};
void SetEngineFolderHooks(const EngineFolderHooks& hooks);
const EngineFolderHooks& GetEngineFolderHooks();

// The folder of a kind (0..27); none for kinds without a folder. The answer
// exists: without create a missing folder gives none, with create it is
// made (none when that fails).
VFolder* GetEngineFolder(int16_t kind, bool create);

// The engine's data folder in the user's (shared false) or the shared
// application-data folder: where the shortcut leads when it leads to a
// folder, else the sub-folder of the engine's name; made with create, else
// none when it is missing.
VFolder* ResolveEngineDataFolder(bool shared, bool create);
// The engine's data folder, chosen at the first call of a run and then
// remembered (its path, of at most 1024 bytes, and whether it is the shared
// one); none when no folder could be found or made.
VFolder* ChooseEngineDataFolder(bool requireItems, bool create);
bool IsUsingSharedDataFolder();
// True when the folder exists and may be written and, unless requireItems
// is set, holds the licences sub-folder.
bool IsUsableEngineDataFolder(VFolder* folder, bool requireItems);

// The sub-folder name of *folder; *folder is freed and cleared. With create
// a missing sub-folder is made (none when that fails).
VFolder* ReplaceBySubFolder(VFolder** folder, const VString& name, bool create);

// A full path (a name that begins with '/') gives volume 0 and directory 0;
// any other name (empty, a plain or a relative name) the structure file's
// volume and folder (0 and 0 without a structure).
void GetDefaultFolderForName(const uint8_t* name, int16_t* volume, int32_t* directory);

// The structure's resource of the type whose id is the current user's
// number (1 without a user); 0 when there is none.
Handle GetCurrentUserResource(uint32_t type);
// Writes the two values (8 bytes, machine order) as the structure's resource
// of the type under the current user's id, made when missing. 0, or the
// resource layer's error.
int16_t SetCurrentUserPair(uint32_t type, int32_t first, int32_t second);

// Longest remembered path of the chosen data folder.
inline constexpr size_t kMaxEngineDataFolderPath = 1024;

// Forgets the chosen data folder and the hooks.
void ResetEngineFolders();
