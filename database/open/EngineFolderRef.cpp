// The engine's folders by toolbox kinds (see EngineFolderRef.h).
#include "database/open/EngineFolderRef.h"

#include <memory>

#include "database/open/EngineFolders.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/VString.h"

namespace openfolders {

// Turns a toolbox folder kind into a volume and folder id in three steps: the kind to an engine
// folder kind, that to a path, and the path to the two numbers. The file type matters for kind 0
// alone. The folder is looked up with create off, and a step that fails ends the search as
// kFolderNotFound.
int16_t EngineFolderKindOf(int16_t kind, uint32_t fileType) {
    switch (kind) {
        case 0: return fileType == kMacPluginFolderType ? 10 : 9;
        case 3: return 21;
        case 4: return 16;
        case 5: return 18;
        case 6: return 20;
        case 7: return 23;
        case 8: return 24;
        case 9: return 25;
        default: return -1;
    }
}

std::string EngineFolderPath(int16_t engineKind) {
    std::unique_ptr<VFolder> folder(GetEngineFolder(engineKind, false));
    if (!folder) return {};
    char path[4097];
    if (folder->GetPathCString(path, int32_t(sizeof path), kCharSetUTF8) <= 0) return {};
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

int16_t FindEngineFolderRef(int16_t kind, uint32_t fileType, int16_t* volume, int32_t* folderId) {
    const int16_t engineKind = EngineFolderKindOf(kind, fileType);
    if (engineKind < 0) return kFolderNotFound;
    const std::string path = EngineFolderPath(engineKind);
    if (path.empty()) return kFolderNotFound;
    int32_t id = 0;
    mac::FSSpec reference;
    // Both lookups must succeed before either output is written, so a failed call leaves the
    // caller's values as they were.
    if (mac::GetDirectoryID(path.c_str(), &id) != 0 || mac::GetToolboxSpecFromPath(path.c_str(), &reference) != 0)
        return kFolderNotFound;
    *volume = reference.vRefNum;
    *folderId = id;
    return 0;
}

}  // namespace openfolders
