// The walk over the plug-in folders and the binding of plug-in libraries
// (see PluginLoader.h).
#include "database/packages/PluginLoader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "database/open/EngineFolderRef.h"
#include "database/packages/PackageTable.h"
#include "database/structure/ResourceChain.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VLibrary.h"

namespace packages {

namespace {

constexpr mac::ResType kPackageResource = mac::FourCharCode("QBNX");
constexpr mac::ResType kPluginStrList = mac::FourCharCode("STR#");
constexpr mac::ResType kPluginThemeNames = mac::FourCharCode("THM#");
constexpr mac::ResType kAccessGroup = mac::FourCharCode("grac");
constexpr mac::ResType kFileTypes = mac::FourCharCode("ExtW");
constexpr uint32_t kPluginTypes[] = {mac::FourCharCode("Q7PY"), mac::FourCharCode("Q7PX"), mac::FourCharCode("Q7CB")};
constexpr uint32_t kPluginReservedCode = mac::FourCharCode("0000");
constexpr int32_t kFileTypeRecordSize = 40;
constexpr const char* kBundleFolder = "/Contents/Linux";

struct LoaderState {
    PluginLoaderHooks hooks;
    int16_t currentPluginFile = -1;
    std::vector<std::string> allowedFolders;  // resolved
};

LoaderState& Loader() {
    static LoaderState state;
    return state;
}

std::string Resolved(const std::string& path) {
    char out[4097];
    return os::RealPath(path.c_str(), out, int32_t(sizeof out)) == 0 ? std::string(out) : std::string();
}

bool InsideAllowedFolder(const std::string& path) {
    const std::string real = Resolved(path);
    if (real.empty()) return false;
    for (const std::string& folder : Loader().allowedFolders)
        if (real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/')
            return true;
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of a folder, in a fixed order so that a walk is repeatable.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (dirent* e = readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string WithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

uint32_t FileTypeOf(const std::string& path) {
    OSType type = 0, creator = 0;
    bool stored = false;
    if (mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored) == 0 && stored && type) return type;
    VText name;
    name.FromCString(BaseName(path).c_str(), kCharSetUTF8);
    return VFileKindTable::GetTypeOfName(name);
}

bool IsPluginType(uint32_t type) {
    return std::find(std::begin(kPluginTypes), std::end(kPluginTypes), type) != std::end(kPluginTypes);
}

std::string DefaultPluginFolder(int16_t kind) {
    constexpr uint32_t kWindowsPluginFolderType = mac::FourCharCode("WQ7X");
    const int16_t engineKind = openfolders::EngineFolderKindOf(kind, kWindowsPluginFolderType);
    return engineKind < 0 ? std::string() : openfolders::EngineFolderPath(engineKind);
}

std::string PluginFolderOf(int16_t kind) {
    return Loader().hooks.pluginFolder ? Loader().hooks.pluginFolder(kind) : DefaultPluginFolder(kind);
}

bool DatabaseKind(int16_t kind) { return kind == kDatabasePluginsKind || kind == kDatabasePluginFolderKind; }

bool SameClass(uint16_t a, uint16_t b) {
    auto cls = [](uint16_t k) { return k == 0 || k == 3 ? 1 : k == 1 || k == 5 ? 2 : 0; };
    return cls(a) != 0 && cls(a) == cls(b);
}

void PluginAlert(int16_t list, int16_t item, const std::string& detail, int32_t error) {
    const PackageHooks& hooks = GetPackageHooks();
    if (!hooks.alertsOn || !hooks.alertsOn()) return;
    if (hooks.alert) hooks.alert(list, item, detail, error);
}

// The items of a 'STR#' image, each checked against the image's size.
std::vector<std::string> ListItems(Handle list) {
    std::vector<std::string> items;
    const int32_t size = mac::GetHandleSize(list);
    const uint8_t* data = mac::HandleData(list);
    if (!data || size < 2) return items;
    int16_t count = 0;
    std::memcpy(&count, data, 2);
    int32_t p = 2;
    for (int16_t i = 0; i < count && p < size && p + 1 + data[p] <= size; ++i) {
        items.emplace_back(reinterpret_cast<const char*>(data + p + 1), data[p]);
        p += 1 + data[p];
    }
    return items;
}

std::string PluginText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The package's name, number and command list from its first 'QBNX'.
bool ReadPackageResource(std::string* name, int16_t* packageId, uint16_t* listId) {
    const Handle qbnx = mac::GetIndexedResourceFromCurrentFile(kPackageResource, 1);
    if (!qbnx || mac::GetHandleSize(qbnx) < 10) return false;
    int16_t id = 0;
    mac::ResType type = 0;
    uint8_t pname[256] = {};
    mac::GetResourceInfo(qbnx, &id, &type, pname);
    uint16_t list = 0;
    std::memcpy(&list, mac::HandleData(qbnx) + 8, 2);
    *packageId = id;
    *listId = list;
    *name = PluginText(pname);
    if (name->empty()) {
        if (const Handle themes = mac::GetResourceFromCurrentFile(kPluginThemeNames, id)) {
            int16_t tid = 0;
            mac::ResType ttype = 0;
            uint8_t tname[256] = {};
            mac::GetResourceInfo(themes, &tid, &ttype, tname);
            *name = PluginText(tname);
            if (name->empty()) {
                const std::vector<std::string> items = ListItems(themes);
                if (!items.empty()) *name = items.front();
            }
        }
    }
    if (name->size() > 31) name->resize(31);
    return true;
}

int16_t OpenPluginResources(const std::string& path) {
    std::vector<std::string> candidates{path};
    if (BaseName(path).size() > 4 && Lower(path.substr(path.size() - 4)) == ".rsr")
        candidates.push_back(path.substr(0, path.size() - 4) + ".rsr");
    for (const std::string& candidate : candidates) {
        if (!IsFile(candidate) || !InsideAllowedFolder(candidate)) continue;
        const int16_t ref = mac::OpenResourceFile(candidate);
        if (ref != mac::kNoResFile) return ref;
    }
    return mac::kNoResFile;
}

bool LoadAll() {
    if (!RegisterChartPackage() || !RegisterOleToolsPackage() || !RegisterQuickReportPackage()) return false;
    for (int16_t kind : {kDatabasePluginsKind, kDatabasePluginFolderKind, kApplicationPluginsKind})
        if (!ReadPluginResources(kind)) return false;
    return true;
}

}  // namespace

void SetPluginLoaderHooks(const PluginLoaderHooks& hooks) { Loader().hooks = hooks; }
const PluginLoaderHooks& GetPluginLoaderHooks() { return Loader().hooks; }

int16_t CurrentPluginResFile() { return Loader().currentPluginFile; }

void ResetPluginLoader() { Loader() = LoaderState{}; }

bool LoadAllPackages() {
    LoaderState& s = Loader();
    if (s.hooks.setCommandLayerGlobal) s.hooks.setCommandLayerGlobal(0);
    s.currentPluginFile = s.hooks.structureResFile ? s.hooks.structureResFile() : -1;
    s.allowedFolders.clear();
    for (int16_t kind : {kDatabasePluginsKind, kDatabasePluginFolderKind, kApplicationPluginsKind}) {
        if (DatabaseKind(kind) && !VLibrary::GetLoadFromDatabaseFolders()) continue;
        const std::string folder = Resolved(PluginFolderOf(kind));
        if (!folder.empty()) s.allowedFolders.push_back(folder);
    }
    const int16_t saved = mac::CurResFile();
    const bool ok = LoadAll();
    mac::UseResFile(saved);
    TrimPluginCommands();
    return ok;
}

bool ReadPluginResources(int16_t kind) {
    LoaderState& s = Loader();
    // Code in the database's own folders runs only when allowed.
    if (DatabaseKind(kind) && !VLibrary::GetLoadFromDatabaseFolders()) return true;
    if (kind == kDatabasePluginFolderKind && s.hooks.programBesideStructure && s.hooks.programBesideStructure())
        return true;
    const std::string folder = PluginFolderOf(kind);
    if (folder.empty() || !IsFolder(folder)) return true;
    for (const std::string& name : FolderNames(folder)) {
        const std::string entry = folder + "/" + name;
        if (!InsideAllowedFolder(entry)) continue;  // a link leading out of the folders is not followed
        if (IsFolder(entry)) {
            ScanPluginFolder(entry, kind, nullptr);
        } else if (IsFile(entry) && IsPluginType(FileTypeOf(Resolved(entry)))) {
            ScanPluginFolder(entry, kind, nullptr);
        } else {
            continue;
        }
        if (s.hooks.addPluginFolder && Lower(BaseName(ParentOf(entry))) == "plugins" && IsFolder(entry))
            s.hooks.addPluginFolder(entry + kBundleFolder);
    }
    return true;
}

bool ScanPluginFolder(const std::string& path, int16_t kind, bool* conflict) {
    LoaderState& s = Loader();
    if (conflict) *conflict = false;
    std::string resources = path, library = path;
    bool bundle = false;
    if (IsFolder(path)) {
        const std::string contents = path + kBundleFolder;
        std::vector<std::string> files;
        for (const std::string& name : FolderNames(contents))
            if (IsFile(contents + "/" + name)) files.push_back(name);
        if (files.size() >= 2) {
            for (const std::string& name : files) {
                const std::string lower = Lower(name);
                if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".rsr") == 0)
                    resources = contents + "/" + name, bundle = true;
                if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".q7x") == 0)
                    library = contents + "/" + name, bundle = true;
            }
        }
    }
    if (!bundle) resources = WithoutExtension(path) + ".RSR";

    const int16_t ref = OpenPluginResources(resources);
    if (ref == mac::kNoResFile) return false;
    mac::UseResFile(ref);
    std::string name;
    int16_t packageId = 0;
    uint16_t listId = 0;
    const Handle commands = ReadPackageResource(&name, &packageId, &listId)
                                ? mac::GetResourceFromCurrentFile(kPluginStrList, int16_t(listId))
                                : Handle(0);
    if (!commands || IsOlderPackageLoaded(packageId, 0, uint16_t(kind))) {
        mac::CloseResourceFile(ref);
        return false;
    }
    for (int16_t i = 1; i <= PackageCount(); ++i) {
        const PackageEntry* e = GetPackage(i);
        const bool same = packageId < kFirstNamedPackageId
                              ? e->packageId == packageId
                              : e->packageId >= kFirstNamedPackageId && PluginText(e->name) == name;
        if (!same) continue;
        if (SameClass(e->folderKind, uint16_t(kind))) {
            if (conflict) *conflict = true;
            PluginAlert(kPluginAlertList, kPluginConflictItem, name, kPluginConflictError);
        }
        mac::CloseResourceFile(ref);
        return false;
    }
    uint32_t module = 0, entry = 0, callKind = 0;
    int16_t idCopy = 0;
    uint16_t codeKind = 0;
    if (!LoadPluginLibrary(library, packageId, &module, &entry, &idCopy, &codeKind, &callKind)) {
        mac::CloseResourceFile(ref);
        return false;
    }
    uint8_t pname[256];
    pname[0] = uint8_t(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    uint8_t reference[262] = {};
    const std::string file = BaseName(library).substr(0, 255);
    reference[6] = uint8_t(file.size());
    std::memcpy(reference + 7, file.data(), file.size());
    const int16_t index = AddPackage(pname, reference, ref, packageId, listId, kPluginReservedCode, 0, uint16_t(kind),
                                     module, entry, codeKind, callKind, 0);
    if (index == 0) return false;

    // The access group is the structure's (its own resources, then its
    // companion's), never one the plug-in brings.
    if (packageId < kFirstNamedPackageId) {
        const int16_t companion = s.hooks.structureResFile ? s.hooks.structureResFile() : mac::kNoResFile;
        std::vector<uint8_t> group;
        if (structure::StructureResourceBytes(kAccessGroup, packageId, &group, companion) && group.size() >= 4)
            std::memcpy(&GetPackage(index)->accessGroup, group.data(), 4);
        mac::UseResFile(ref);
    }
    GetPackage(index)->enabled = 1;

    mac::HNoPurge(commands);
    mac::HLock(commands);
    const std::vector<std::string> items = ListItems(commands);
    mac::HUnlock(commands);
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t text[256];
        text[0] = uint8_t(items[i].size());
        std::memcpy(text + 1, items[i].data(), items[i].size());
        AddPluginCommand(listId, uint16_t(index), uint16_t(i + 1), text);
    }
    BuildPackageThemes(index, GetPackage(index)->commandBase);
    if (s.hooks.structurePluginFile) s.hooks.structurePluginFile(GetPackage(index)->name, ref);

    for (int16_t i = mac::CountResourcesInCurrentFile(kFileTypes); i >= 1; --i) {
        const Handle types = mac::GetIndexedResourceFromCurrentFile(kFileTypes, i);
        const int32_t size = types ? mac::GetHandleSize(types) : 0;
        if (size % kFileTypeRecordSize != 0) continue;  // a damaged list is not read
        for (int32_t r = 0; r + kFileTypeRecordSize <= size; r += kFileTypeRecordSize)
            if (s.hooks.registerFileType) s.hooks.registerFileType(mac::HandleData(types) + r);
    }
    s.currentPluginFile = ref;
    return true;
}

bool LoadPluginLibrary(const std::string& path, int16_t packageId, uint32_t* module, uint32_t* entry,
                       int16_t* packageIdCopy, uint16_t* codeKind, uint32_t* callKind) {
    *module = 0;
    *entry = 0;
    *codeKind = 2;
    *callKind = 2;
    *packageIdCopy = packageId;
    auto library = std::make_unique<VLibrary>();
    if (InsideAllowedFolder(path)) library->Load(VFile(path.c_str(), kCharSetUTF8));
    void* pack = library->GetFunction("QSevenPack");
    if (!pack) {
        // Unloaded at once: nothing of a library without the entry stays.
        library.reset();
        PluginAlert(kPluginAlertList, kPluginLibraryItem, "", -1);
        return false;
    }
    if (void* swap = library->GetFunction("SwapRsrcProc"))
        mac::SetResourceFileConverter(mac::CurResFile(), reinterpret_cast<mac::ResourceConverterProc>(swap));
    *entry = RegisterPackageEntry(reinterpret_cast<PackageEntryFunction*>(pack));
    *module = AdoptPackageLibrary(library.release());
    return true;
}

}  // namespace packages
