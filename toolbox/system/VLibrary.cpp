// Shared libraries (see VLibrary.h).
#include "toolbox/system/VLibrary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/Library.h"
#include "platform/os/Paths.h"
#include "toolbox/files/VFile.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Loads a shared library from one file after checking where it really lies against a process-wide
// policy. Load resolves the path, asks InDatabaseFolder about it and then opens it; GetFunction
// and IsLibraryFile work on what Load left. The folder list and the permission are shared by all
// VLibrary objects and are read during Load, so a later change does not affect a library already
// open.
struct LoadPolicy {
    bool allowDatabaseFolders = false;
    std::vector<std::string> databaseFolders;  // resolved, without a final '/'
};

LoadPolicy& Policy() {
    static LoadPolicy policy;
    return policy;
}

}  // namespace

VLibrary::VLibrary(const VFile& file) { Load(file); }

VLibrary::~VLibrary() { Unload(); }

void VLibrary::Load(const VFile& file) {
    // Comes first so that the early returns below leave the object empty instead of holding the
    // previous library.
    Unload();
    VFile target(file);
    if (!target.Resolve()) return;
    char native[kMaxPathBytes + 1];
    char resolved[kMaxPathBytes + 1];
    if (!target.GetNativePath(native, sizeof native) || native[0] != '/') return;
    if (os::RealPath(native, resolved, sizeof resolved) != 0) return;
    // The test uses the real path, so a link elsewhere that leads into a database folder is
    // refused as well.
    if (InDatabaseFolder(resolved) && !Policy().allowDatabaseFolders) return;
    fModule = os::OpenLibrary(resolved, nullptr);
    VText path;
    target.GetPath(path);
    fFile = new VFile(path, 0, 0, 0);
}

void VLibrary::Unload() {
    if (fModule) {
        os::CloseLibrary(fModule);
        fModule = nullptr;
    }
    delete fFile;
    fFile = nullptr;
}

void* VLibrary::GetFunction(const char* name) const {
    if (!fModule) return nullptr;
    return os::FindLibrarySymbol(fModule, name);
}

bool VLibrary::IsLibraryFile(const VFile& file) const {
    if (!fModule || !fFile) return false;
    VText mine, theirs;
    fFile->GetPath(mine);
    file.GetPath(theirs);
    return mine.CompareStrings(theirs, false) == 0 && fFile->GetType() == file.GetType();
}

void VLibrary::RegisterDatabaseFolder(const VString& folder) {
    VText text(folder);
    VFile probe(text);
    char native[kMaxPathBytes + 1];
    char resolved[kMaxPathBytes + 1];
    if (!probe.GetNativePath(native, sizeof native)) return;
    // A folder that cannot be resolved yet is kept as given.
    std::string path = os::RealPath(native, resolved, sizeof resolved) == 0 ? resolved : native;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<std::string>& folders = Policy().databaseFolders;
    // Trailing slashes are gone by now, so "/data/db/" and "/data/db" count as one folder.
    if (!path.empty() && std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
}

void VLibrary::ClearDatabaseFolders() { Policy().databaseFolders.clear(); }

void VLibrary::SetLoadFromDatabaseFolders(bool allow) { Policy().allowDatabaseFolders = allow; }

bool VLibrary::GetLoadFromDatabaseFolders() { return Policy().allowDatabaseFolders; }

bool VLibrary::InDatabaseFolder(const std::string& resolvedPath) {
    for (const std::string& folder : Policy().databaseFolders) {
        // The root ends in its slash, so the test below would look one character too far.
        if (folder == "/") return true;
        // The character after the prefix must be a slash: with folder "/data/db", "/data/db/x.so"
        // is inside and "/data/db2/x.so" is not.
        if (resolvedPath.size() > folder.size() && resolvedPath.compare(0, folder.size(), folder) == 0 &&
            resolvedPath[folder.size()] == '/') {
            return true;
        }
    }
    return false;
}
