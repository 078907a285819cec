// Filling the package table: the built-in packages, then the plug-ins of
// the plug-in folders. A plug-in is an ELF library (".q7x") and a resource
// file (".rsr") inside "Contents/Linux/" of a bundle folder, or a plain file
// of a plug-in file type with its ".RSR" beside it. The application's
// "Plugins" folder is always read; the database's "Plugins" folder and its
// named plug-in folder only when loading from database folders is allowed.
// Every entry must resolve (through links) into the folder it was found in,
// and a library without the "QSevenPack" export is unloaded again.
#pragma once

#include <cstdint>
#include <string>

namespace packages {

inline constexpr int16_t kDatabasePluginsKind = 5;  // "Plugins" in the database's folder
inline constexpr int16_t kDatabasePluginFolderKind = 0;
inline constexpr int16_t kApplicationPluginsKind = 3;  // "Plugins" beside the program

// What the walk needs of other subsystems; a missing entry answers
// neutrally.
struct PluginLoaderHooks {
    // The folder of a plug-in folder kind ('/' path, empty for none).
    // Missing: the engine's folders.
    std::string (*pluginFolder)(int16_t kind) = nullptr;
    // The application file and the structure file lie in one folder.
    bool (*programBesideStructure)() = nullptr;
    // The structure's resource file (-1 for none).
    int16_t (*structureResFile)() = nullptr;
    void (*setCommandLayerGlobal)(int32_t value) = nullptr;
    // A bundle folder found in a "Plugins" folder.
    void (*addPluginFolder)(const std::string& path) = nullptr;
    // One 40-byte record of an 'ExtW' resource.
    void (*registerFileType)(const uint8_t* record) = nullptr;
    // The structure's plug-in references of that name take the file.
    void (*structurePluginFile)(const uint8_t* name, int16_t resourceFile) = nullptr;
};
void SetPluginLoaderHooks(const PluginLoaderHooks& hooks);
const PluginLoaderHooks& GetPluginLoaderHooks();

bool LoadAllPackages();
bool ReadPluginResources(int16_t kind);
// path: the folder entry; conflict may be null.
bool ScanPluginFolder(const std::string& path, int16_t kind, bool* conflict);
bool LoadPluginLibrary(const std::string& path, int16_t packageId, uint32_t* module, uint32_t* entry,
                       int16_t* packageIdCopy, uint16_t* codeKind, uint32_t* callKind);
// The resource file of the plug-in loaded last (the structure's before any).
int16_t CurrentPluginResFile();
void ResetPluginLoader();

}  // namespace packages
