// The engine's folders (see EngineFolders.h).
#include "database/open/EngineFolders.h"

#include <cstring>

#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/os/Files.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Finds folders by kind number and hands out a new folder object at each call. GetEngineFolder
// asks FolderOfKind for the object and then checks or makes the folder on disk; kinds that are
// sub-folders go back through GetEngineFolder for their parent, so a path is built from the top
// down. The application-data folder is searched for once, and its path is then kept in a global
// that later calls read. The hooks are global too, and ResetEngineFolders clears both.
EngineFolderHooks gEngineFolderHooks;

// The outcome of the search in ChooseEngineDataFolder. The path and the shared flag mean something
// only while chosen is true.
struct ChosenDataFolder {
    bool chosen = false;
    bool shared = false;
    std::string path;
};
ChosenDataFolder gChosenDataFolder;

constexpr const char* kEngineDataFolderDefault = "Q7";

// A folder object for a native path; none when the path cannot be one.
VFolder* FolderAtNativePath(const std::string& native) {
    if (native.empty()) return nullptr;
    VText text;
    NativeToPathText(native.c_str(), text);
    EnsureTrailingSeparator(text, true);
    VFolder* folder = new VFolder(text);
    // The constructor accepts any text, so the path is checked afterwards and a bad object is
    // freed here, before a caller can see it.
    if (folder != nullptr && !folder->HasValidPath()) {
        delete folder;
        return nullptr;
    }
    return folder;
}

// The folder's native path without its final '/' (the root keeps it).
std::string NativePathOfFolder(const VFolder& folder) {
    char native[kNativePathSize];
    if (!folder.GetNativePath(native, sizeof native)) return std::string();
    std::string path = native;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Makes the folder and every missing folder above it.
bool MakeFolderWithParents(VFolder* folder) {
    VText path;
    folder->GetPath(path);
    VFolder* made = VFolder::CreatePath(path);
    delete made;
    // The folders were made through another object, so this one drops what it knew and looks
    // again. Its own Resolve decides the result, whatever CreatePath answered.
    folder->Invalidate();
    return folder->Resolve();
}

void NameToText(const std::string& name, VText& out) { NativeToPathText(name.c_str(), out); }

// A folder without its owner's write bit is marked read-only.
void ClearReadOnlyMark(VFolder* folder) {
    constexpr uint32_t kOwnerWrite = 0200;
    if (folder == nullptr || !folder->Resolve()) return;
    char native[kNativePathSize];
    os::PathInfo info;
    if (!folder->GetNativePath(native, sizeof native) || os::GetPathInfo(native, &info) != 0) return;
    // Mode 0555 has no 0200 bit and gets full access; mode 0755 has it and is left alone.
    if ((info.mode & kOwnerWrite) == 0) folder->GrantFullAccess();
}

// The folder a shortcut leads to: an existing folder, or (with create) the
// missing folder it names, made.
VFolder* ShortcutTargetFolder(const std::string& basePath, const std::string& linkPath, bool create) {
    VText linkText;
    NativeToPathText(linkPath.c_str(), linkText);
    VFile link(linkText);
    // The object that comes back is owned here: a folder is passed on to the caller, and anything
    // else is freed and counts as no target.
    VPath* end = link.ResolveShortcut();
    if (end != nullptr) {
        if (end->IsFolder()) return static_cast<VFolder*>(end);
        delete end;
        return nullptr;
    }
    if (!create) return nullptr;
    std::string target;
    if (os::ReadLink(linkPath.c_str(), &target) != 0 || target.empty()) return nullptr;
    // A relative link counts from the folder that holds it: "Data/Q7" in a link under "/srv"
    // becomes "/srv/Data/Q7".
    if (target[0] != '/') target = basePath + "/" + target;
    VFolder* folder = FolderAtNativePath(target);
    if (folder != nullptr && !MakeFolderWithParents(folder)) {
        delete folder;
        return nullptr;
    }
    return folder;
}

VFolder* ProgramFolder() {
    std::string program;
    if (!mac::GetApplicationPath(&program)) return nullptr;
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return nullptr;
    // The last slash is kept: "/opt/q7/server" gives "/opt/q7/".
    return FolderAtNativePath(program.substr(0, slash + 1));
}

VFolder* StructureFolder() {
    CPseudoResFile* structure = StructureFile();
    if (structure == nullptr) return nullptr;
    const mac::FSSpec& fileSpec = structure->GetFileSpec();
    std::string path;
    if (mac::GetDirectoryPath(fileSpec.vRefNum, fileSpec.parID, &path) != mac::noErr) return nullptr;
    return FolderAtNativePath(path);
}

VFolder* LogFileFolder() {
    std::string path;
    if (gEngineFolderHooks.logFileFolder == nullptr || !gEngineFolderHooks.logFileFolder(&path)) return nullptr;
    return FolderAtNativePath(path);
}

VFolder* SubFolderOfKind(int16_t parentKind, const std::string& name, bool create) {
    // Items without a default name can come back empty; without this test the parent itself could
    // be taken for the sub-folder.
    if (name.empty()) return nullptr;
    VFolder* parent = GetEngineFolder(parentKind, create);
    if (parent == nullptr) return nullptr;
    VText text;
    NameToText(name, text);
    // The parent object is used up here. The last level is only named, not made: GetEngineFolder
    // makes it afterwards when create is set.
    return ReplaceBySubFolder(&parent, text, false);
}

VFolder* NamedSubFolderOfKind(int16_t parentKind, int16_t item, const char* defaultName, bool create) {
    return SubFolderOfKind(parentKind, EngineFolderName(item, defaultName), create);
}

// Gives an object for the kind without promising that the folder exists; that check belongs to
// GetEngineFolder. Kinds built on others recurse through it: kind 20 is "Cache" in kind 18, which
// is "Plugins" in kind 3, the structure's folder. The parent numbers must not form a circle, or
// the recursion would not end.
VFolder* FolderOfKind(int16_t kind, bool create) {
    switch (kind) {
        case 0:
        case 1: return ProgramFolder();
        case 2: return LogFileFolder();
        case 3: return StructureFolder();
        case 5: return ChooseEngineDataFolder(true, create);
        case 6: {
            std::string path;
            return GetExtensionsFolderPath(&path) ? FolderAtNativePath(path) : nullptr;
        }
        case 9: return NamedSubFolderOfKind(3, kWindowsPluginFolderItem, "WinQ7X", create);
        case 10: return NamedSubFolderOfKind(3, kMacPluginFolderItem, "MacQ7X", create);
        case 13: return NamedSubFolderOfKind(6, kComponentsFolderItem, "Components", create);
        case 14: return NamedSubFolderOfKind(5, kNetworkFolderItem, "Network", create);
        case 15: return NamedSubFolderOfKind(5, kFavouriteServersFolderItem, "", create);
        case 16: return SubFolderOfKind(0, "UpgradeQ7Client", create);
        case 18:
        case 19: return SubFolderOfKind(3, "Plugins", create);
        case 20: return SubFolderOfKind(18, "Cache", create);
        case 21:
        case 22: return SubFolderOfKind(0, "Plugins", create);
        case 23: return SubFolderOfKind(21, "Cache", create);
        case 24: return NamedSubFolderOfKind(3, kExtrasFolderItem, "", create);
        case 25: return SubFolderOfKind(24, "Cache", create);
        case 26: return NamedSubFolderOfKind(1, kLicencesFolderItem, "", create);
        case 27: return NamedSubFolderOfKind(5, kLicencesFolderItem, "", create);
        default: return nullptr;
    }
}

// Nobody (a tokenless process) counts as the first user.
int16_t CurrentUserResourceId() {
    const int16_t user = SecurityCurrentUserId();
    return user != 0 ? user : 1;
}

}  // namespace

void SetEngineFolderHooks(const EngineFolderHooks& hooks) { gEngineFolderHooks = hooks; }
const EngineFolderHooks& GetEngineFolderHooks() { return gEngineFolderHooks; }

VFolder* GetEngineFolder(int16_t kind, bool create) {
    VFolder* folder = FolderOfKind(kind, create);
    if (folder == nullptr) return nullptr;
    // Since each parent passes through this test as well, a missing folder anywhere on the way
    // ends the search when create is off.
    if (folder->Resolve()) return folder;
    if (create && MakeFolderWithParents(folder)) return folder;
    delete folder;
    return nullptr;
}

VFolder* ResolveEngineDataFolder(bool shared, bool create) {
    std::string basePath;
    if (os::GetDataFolderPath(shared, &basePath) != 0) return nullptr;
    VFolder* base = FolderAtNativePath(basePath);
    if (base == nullptr) return nullptr;
    // The base folder must exist before the shortcut or the sub-folder in it can be looked for.
    if (!base->Resolve() && (!create || !MakeFolderWithParents(base))) {
        delete base;
        return nullptr;
    }
    const std::string engineName = EngineFolderName(kEngineDataFolderItem, kEngineDataFolderDefault);
    const std::string linkPath = basePath + "/" + engineName + kEngineFolderAliasSuffix;
    // A shortcut that leads to no folder is not an error: the search goes on with the plain
    // sub-folder of the engine's name.
    if (os::IsSymbolicLink(linkPath.c_str())) {
        if (VFolder* target = ShortcutTargetFolder(basePath, linkPath, create)) {
            delete base;
            return target;
        }
    }
    VText name;
    NameToText(engineName, name);
    VFolder* folder = ReplaceBySubFolder(&base, name, create);
    // With create off, ReplaceBySubFolder can answer an object for a folder that is missing, so it
    // is checked here.
    if (folder != nullptr && !folder->Resolve()) {
        delete folder;
        return nullptr;
    }
    return folder;
}

bool IsUsableEngineDataFolder(VFolder* folder, bool requireItems) {
    if (folder == nullptr || !folder->Resolve() || !folder->HasWriteAccess()) return false;
    // Setting requireItems skips the licences test below; existence and write access are then
    // enough.
    if (requireItems) return true;
    const std::string licences = EngineFolderName(kLicencesFolderItem, "");
    if (licences.empty()) return false;
    VText name;
    NameToText(licences, name);
    VFolder* sub = folder->GetSubFolder(name);
    const bool found = sub != nullptr && sub->Resolve();
    delete sub;
    return found;
}

VFolder* ChooseEngineDataFolder(bool requireItems, bool create) {
    // After the first remembered choice both arguments are ignored. The caller still gets an
    // object of its own to free, and the folder is not checked again here.
    if (gChosenDataFolder.chosen) return FolderAtNativePath(gChosenDataFolder.path);
    VFolder* chosen = nullptr;
    bool shared = false;
    if (requireItems) {
        VFolder* user = ResolveEngineDataFolder(false, create);
        if (!IsUsableEngineDataFolder(user, true)) {
            delete user;
            // This second try makes the folder even when the caller passed create as false.
            user = ResolveEngineDataFolder(false, true);
        }
        // The mark has to be cleared before the write test that follows, or a read-only user
        // folder would be passed over for the shared one.
        ClearReadOnlyMark(user);
        if (user != nullptr && user->Resolve() && user->HasWriteAccess()) {
            chosen = user;
        } else {
            delete user;
            chosen = ResolveEngineDataFolder(true, true);
            ClearReadOnlyMark(chosen);
            shared = true;
        }
    } else {
        // Without requireItems the order is: a user folder with licences, a shared folder with
        // licences, a shared folder that is made if missing, and last a user folder that is made.
        // The first two tries create nothing, so looking for licences leaves no empty folders
        // behind.
        VFolder* user = ResolveEngineDataFolder(false, false);
        if (IsUsableEngineDataFolder(user, false)) {
            chosen = user;
        } else {
            delete user;
            VFolder* common = ResolveEngineDataFolder(true, false);
            if (!IsUsableEngineDataFolder(common, false)) {
                delete common;
                common = ResolveEngineDataFolder(true, true);
            }
            ClearReadOnlyMark(common);
            if (common != nullptr && common->Resolve()) {
                chosen = common;
                shared = true;
            } else {
                delete common;
                chosen = ResolveEngineDataFolder(false, true);
                ClearReadOnlyMark(chosen);
            }
        }
    }
    if (chosen == nullptr) return nullptr;
    // A choice that cannot be remembered whole is made again next time.
    const std::string path = NativePathOfFolder(*chosen);
    // A path of 1024 bytes is still remembered; one of 1025 is used for this call only.
    if (!path.empty() && path.size() <= kMaxEngineDataFolderPath) {
        gChosenDataFolder.chosen = true;
        gChosenDataFolder.shared = shared;
        gChosenDataFolder.path = path;
    }
    return chosen;
}

// False until a choice has been remembered, so ask after ChooseEngineDataFolder has run.
bool IsUsingSharedDataFolder() { return gChosenDataFolder.chosen && gChosenDataFolder.shared; }

VFolder* ReplaceBySubFolder(VFolder** folder, const VString& name, bool create) {
    if (*folder == nullptr) return nullptr;
    VFolder* sub = (*folder)->GetSubFolder(name);
    // The parent is freed on success and on failure alike, so the caller must not use or free it
    // afterwards.
    delete *folder;
    *folder = nullptr;
    if (sub == nullptr) return nullptr;
    // Create makes one level only, which is enough when the parent exists.
    if (create && !sub->Resolve() && sub->Create(false) != 0) {
        delete sub;
        return nullptr;
    }
    return sub;
}

void GetDefaultFolderForName(const uint8_t* name, int16_t* volume, int32_t* directory) {
    *volume = 0;
    *directory = 0;
    // The name is a Pascal string: name[0] is its length and name[1] its first character, so the
    // length is tested before that character is read.
    if (name != nullptr && name[0] > 0 && name[1] == '/') return;
    if (CPseudoResFile* structure = StructureFile()) {
        *volume = structure->GetFileSpec().vRefNum;
        *directory = structure->GetFileSpec().parID;
    }
}

// The user number serves as the resource id, and no user becomes id 1, the same rule
// SetCurrentUserPair writes by.
Handle GetCurrentUserResource(uint32_t type) { return PseudoGetResource(type, CurrentUserResourceId(), true); }

int16_t SetCurrentUserPair(uint32_t type, int32_t first, int32_t second) {
    uint8_t pair[8];
    std::memcpy(pair, &first, 4);
    std::memcpy(pair + 4, &second, 4);
    return WriteResourceBytes(type, CurrentUserResourceId(), pair, 8, true);
}

void ResetEngineFolders() {
    gChosenDataFolder = ChosenDataFolder();
    gEngineFolderHooks = EngineFolderHooks();
}
