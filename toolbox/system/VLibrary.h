// A shared library loaded from a file: its exported functions by name, and
// whether it stands for a given file. Only absolute paths are loaded, never
// searched for, and a library inside a folder registered as a database
// folder is refused unless loading from there has been allowed.
#pragma once

#include <string>
#include <vector>

#include "toolbox/objects/VObject.h"

class VFile;
class VString;

class VLibrary : public VObject {
public:
    VLibrary() = default;
    explicit VLibrary(const VFile& file);
    ~VLibrary() override;
    VLibrary(const VLibrary&) = delete;
    VLibrary& operator=(const VLibrary&) = delete;

    // Unloads first. A missing file leaves the object empty; an existing
    // one is held even when it could not be loaded.
    void Load(const VFile& file);
    void Unload();
    bool IsLoaded() const { return fModule != nullptr; }
    // Null when not loaded or not exported.
    void* GetFunction(const char* name) const;
    // The same lookup by the name the spell checker's binding uses.
    void* GetSymbol(const char* name) const { return GetFunction(name); }
    // Loaded from a file of the same path (letter case ignored) and type.
    bool IsLibraryFile(const VFile& file) const;

    // Folders of open databases: code there is not loaded unless allowed.
    static void RegisterDatabaseFolder(const VString& folder);
    static void ClearDatabaseFolders();
    static void SetLoadFromDatabaseFolders(bool allow);
    static bool GetLoadFromDatabaseFolders();

private:
    static bool InDatabaseFolder(const std::string& resolvedPath);

    VFile* fFile = nullptr;
    void* fModule = nullptr;
};
