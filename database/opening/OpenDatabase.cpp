// Opening a database (see OpenDatabase.h).
#include "database/opening/OpenDatabase.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "database/datafile/DataFileLink.h"
#include "database/open/ChoiceListResources.h"
#include "database/open/DatabaseSettings.h"
#include "database/open/SettingResources.h"
#include "database/open/StructureConversion.h"
#include "database/open/StructureUpgrade.h"
#include "database/opening/DataFileTables.h"
#include "database/opening/PluginReferences.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/PseudoResFormat.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VLibrary.h"

namespace opening {

namespace {

using namespace openfolders;

// The table list follows the 78-byte header, as every structure stores it
// and the loading reads it.
constexpr int32_t kPrefsTableRecords = kTableListHeaderSize, kPrefsTableRecordSize = int32_t(sizeof(TableListEntry));
constexpr int32_t kPrefsFlags = 2, kPrefsVersion = 4, kPrefsSignature = 10;
constexpr uint16_t kConfirmFlag = 0x10;
constexpr uint8_t kConvertibleStructureVersion = 9;
constexpr int16_t kNeedsConversion = -30001;  // inside this file only

struct OpeningState {
    OpenDatabaseHooks hooks;
    bool open = false;
    bool flushLaunched = false;
    int16_t structureFile = mac::kNoResFile;  // the companion ".RSR", when there is one
    int16_t structurePseudoFile = 0;          // the structure itself
    bool companionWritable = false;
    std::string structurePath;
    std::string folder;
    NetworkSettings network;
    std::vector<uint8_t> databasePreferences;
    int16_t tables = 0;
    ModuleMgr* modules = nullptr;  // the open structure's
};

OpeningState& State() {
    static OpeningState state;
    return state;
}

void Alert(int16_t list, int16_t item) {
    if (State().hooks.alert) State().hooks.alert(list, item);
}

constexpr int16_t kModuleAlertList = 444;

// The structure's modules, loaded once its checks are passed and before
// anything asks which methods have code; modules that are damaged or of
// another version abandon an opening for use, not a conversion.
int16_t LoadStructureModules(bool converted) {
    ModuleMgr* manager = new (std::nothrow) ModuleMgr;
    if (manager == nullptr) return int16_t(mac::memFullErr);
    const int16_t answer = manager->LoadModules(false);
    if (answer != kModulesLoaded && !converted) {
        delete manager;
        Alert(kModuleAlertList, answer == kModulesTooOld ? 4 : answer == kModulesTooNew ? 5 : 3);
        return kStopped;
    }
    State().modules = manager;
    SetCurrentModuleMgr(manager);
    return 0;
}

// The manager's destructor takes itself out of the structure file and
// out of the current one.
void ReleaseStructureModules() {
    delete State().modules;
    State().modules = nullptr;
}

void ActionError(int16_t code) {
    if (State().hooks.actionError) State().hooks.actionError(code);
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string DefaultDataFilePath(const std::string& structure) {
    const size_t slash = structure.find_last_of('/');
    const size_t dot = structure.find_last_of('.');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? structure.substr(0, dot) : structure;
    return stem + ".Q7D";
}

std::string CompanionPath(const std::string& structure) {
    const size_t slash = structure.find_last_of('/');
    const size_t dot = structure.find_last_of('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extension ? structure.substr(0, dot) : structure) + ".RSR";
}

// Writable when it opens for writing: nothing of it is rewritten to find out.
bool CanWriteInPlace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A file of the resource layer's first format: its signature in either
// byte order. Only read, so that nothing of it changes before the
// conversion.
bool IsOlderStructureFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[4] = {};
    const bool read = ::pread(fd, head, 4, 0) == 4;
    ::close(fd);
    const uint32_t big = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    const uint32_t little = uint32_t(head[3]) << 24 | uint32_t(head[2]) << 16 | uint32_t(head[1]) << 8 | head[0];
    return read && (big == pseudo::kSignatureVersion1 || little == pseudo::kSignatureVersion1);
}

// The structure as the pseudo layer's structure file, made current; the
// layer's error (kOlderStructureError for a file of its first format).
int16_t OpenStructureFile(const std::string& path) {
    OpeningState& s = State();
    // Told apart before the open, which would mark the header as open.
    if (IsOlderStructureFile(path)) return kOlderStructureError;
    PseudoResError = 0;
    const int16_t ref = PseudoOpenResFileAt(path.c_str());
    const int16_t openError = PseudoResError;
    CPseudoResFile* file = ref > 0 ? FindOpenResFile(ref) : nullptr;
    if (ref <= 0) PseudoResError = openError;
    if (file == nullptr) return PseudoResError != 0 ? PseudoResError : int16_t(mac::fnfErr);
    s.structurePseudoFile = ref;
    SetStructureFile(file);
    PseudoUseResFile(ref);
    return 0;
}

// Every setting reached the disk as it was written; only an open database
// has more to write back.
void CloseStructureFile(bool update) {
    OpeningState& s = State();
    if (s.structureFile != mac::kNoResFile) mac::CloseResourceFile(s.structureFile);
    s.structureFile = mac::kNoResFile;
    if (s.structurePseudoFile > 0) {
        CPseudoResFile* file = FindPseudoFileByRef(s.structurePseudoFile);
        if (file != nullptr && StructureFile() == file) SetStructureFile(nullptr);
        if (file != nullptr) PseudoCloseResFile(s.structurePseudoFile, update);
    }
    s.structurePseudoFile = 0;
}

// The structure current in both layers (the toolbox one only with a
// companion file).
void UseStructureFiles() {
    OpeningState& s = State();
    if (s.structureFile != mac::kNoResFile) mac::UseResFile(s.structureFile);
    if (s.structurePseudoFile > 0) PseudoUseResFile(s.structurePseudoFile);
}

// The companion resource file beside the structure, through the toolbox
// layer, when there is one; its error.
int16_t OpenCompanionFile() {
    OpeningState& s = State();
    const std::string companion = CompanionPath(s.structurePath);
    if (::access(companion.c_str(), F_OK) != 0) return 0;
    s.companionWritable = CanWriteInPlace(companion);
    s.structureFile = datafile::OpenStructureResFile(s.structurePath, !s.companionWritable);
    return s.structureFile == mac::kNoResFile ? (mac::ResError() != 0 ? mac::ResError() : int16_t(mac::fnfErr)) : 0;
}

// The structure's own checks and the user; 0 to go on.
int16_t CheckStructure() {
    OpeningState& s = State();
    if (HasSetting(mac::FourCharCode("CPRO"), 0)) {
        ActionError(kRefusedStructure);
        return kRefusedStructure;
    }
    std::vector<uint8_t> prefs;
    if (!ReadSetting(mac::FourCharCode("PRQ7"), 0, &prefs) || prefs.size() < size_t(kPrefsTableRecords)) {
        Alert(kOpenAlertList, 1);
        return kStopped;
    }
    int16_t tables = 0;
    std::memcpy(&tables, prefs.data(), 2);
    if (tables < 0 || kPrefsTableRecords + int64_t(tables) * kPrefsTableRecordSize > int64_t(prefs.size())) {
        Alert(kOpenAlertList, 1);  // a table count beyond the record is a damaged structure
        return kStopped;
    }
    s.tables = tables;
    // A header that fails its checks is not written to at all: the open
    // stops naming the file before anything else is read or changed.
    int16_t signature = 0;
    std::memcpy(&signature, prefs.data() + kPrefsSignature, 2);
    if (signature != kStructureSignature) {
        syslog(LOG_WARNING, "The structure %s has a damaged header (signature %d)", s.structurePath.c_str(),
               int(signature));
        ActionError(kBadSignature);
        return kBadSignature;
    }
    if (const int16_t error = OpenCompanionFile(); error != 0) {
        ActionError(error);
        return error;
    }
    if (CheckStructureVersionRange(kEngineVersionNumber) != 0) return kOutOfRangeError;
    if (CheckCompiledCodeKind() != 0) {
        Alert(164, 7);
        return kStopped;
    }
    if (s.hooks.chooseCompiledMode) s.hooks.chooseCompiledMode();
    const uint16_t format = ReadStructureFormat();
    const uint8_t version = prefs[kPrefsVersion];
    if (version == kConvertibleStructureVersion && s.hooks.convertStructure) return kNeedsConversion;
    if (version != kCurrentStructureVersion) {
        // Other older structures go through an upgrade not written yet:
        // they are refused, and the log says why.
        syslog(LOG_WARNING, "The structure %s has format %d, which this server does not convert or upgrade",
               s.structurePath.c_str(), int(version));
        Alert(kOpenAlertList, version > kCurrentStructureVersion ? 12 : 14);
        return kStopped;
    }
    if (!StructureFormatAccepted(format)) {
        Alert(kOpenAlertList, 17);
        return kStopped;
    }
    uint16_t flags = 0;
    std::memcpy(&flags, prefs.data() + kPrefsFlags, 2);
    // A structure whose version resource was left at 5 beside a 6 takes
    // the 6 (once: afterwards there is no id 1).
    PromoteVersionResource();
    if (flags & kConfirmFlag) {
        if (!s.hooks.confirm || !s.hooks.confirm(kOpenAlertList, 9)) return kStopped;
        flags &= uint16_t(~kConfirmFlag);
        std::memcpy(prefs.data() + kPrefsFlags, &flags, 2);
        WriteSetting(mac::FourCharCode("PRQ7"), 0, prefs);
    }
    if (!HasSetting(mac::FourCharCode("Look"), 128)) WriteSetting(mac::FourCharCode("Look"), 128, {3});
    if (s.hooks.identifyUser && !s.hooks.identifyUser(false)) return kStopped;
    return 0;
}

// The conversion works on the file itself, which must be writable; the
// structure is opened again on what it made.
int16_t ConvertAndReopen(bool olderFile) {
    OpeningState& s = State();
    const auto convert = olderFile ? s.hooks.convertOlderStructure : s.hooks.convertStructure;
    if (!convert) {
        syslog(LOG_WARNING, "The structure %s has an older format, which this server does not convert",
               s.structurePath.c_str());
        Alert(kOpenAlertList, 14);
        return kStopped;
    }
    if (!CanWriteInPlace(s.structurePath)) {
        ActionError(kReadOnlyStructureError);
        return kReadOnlyStructureError;
    }
    const int16_t status = convert(s.structurePath);
    int16_t error = status != 0 ? kStopped : OpenStructureFile(s.structurePath);
    if (error == kOlderStructureError) error = kStopped;
    if (error == 0) {
        error = CheckStructure();
        if (error == kNeedsConversion) error = kStopped;
    }
    return error;
}

int16_t OpenTheDataFile() {
    OpeningState& s = State();
    std::string path;
    const bool recorded = GetStructureDataPath(&path) == 0 && !path.empty();
    if (!recorded) path = DefaultDataFilePath(s.structurePath);
    bool rebuildAll = false;
    int16_t indexNumber = 0;
    int16_t error = s.hooks.openDataFile ? s.hooks.openDataFile(path, &rebuildAll, &indexNumber) : 0;
    if ((error == -43 || error == -50) && s.hooks.chooseDataFile)
        error = s.hooks.chooseDataFile(DefaultDataFilePath(s.structurePath), &rebuildAll, &indexNumber);
    if (error != 0 && error != kStopped) ActionError(error);
    if (error == 0) {
        error = s.hooks.loadStructure ? s.hooks.loadStructure(rebuildAll) : LoadStructure(rebuildAll);
        if (error != 0) ActionError(error);
    }
    if (error == 0) {
        // A structure has one menu bar at least; an old 'MEQ7' that does
        // not count its bars holds that one.
        error = LoadOrConvertMenuBars(1);
        if (error == 0) ConvertChoiceListResources();
        if (error == 0) openfolders::LoadChoiceListDirectory();
    }
    return error;
}

void ApplySettings() {
    OpeningState& s = State();
    s.network.port = ReadServerPort();
    s.network.publicationName = ReadPublicationName();
    s.network.publish = ReadPublishFlag();
    ReadSetting(mac::FourCharCode("ALDN"), -1, &s.network.allowedAddresses);
    if (s.hooks.applyNetworkSettings) s.hooks.applyNetworkSettings(s.network);
    // A temporary folder moves the database folder; a path that names no
    // folder leaves it where it was.
    if (ReadSettingLong(mac::FourCharCode("tmpm"), -1, 0) != 0) {
        std::vector<uint8_t> tmpf;
        if (ReadSetting(mac::FourCharCode("tmpf"), -1, &tmpf) && !tmpf.empty() && tmpf[0] > 1 &&
            size_t(tmpf[0]) < tmpf.size()) {
            const std::string path(reinterpret_cast<const char*>(tmpf.data() + 1), tmpf[0]);
            int16_t volume = 0;
            int32_t folderId = 0;
            std::string name;
            if (PathToFileReference(path + "a", &volume, &folderId, &name) == 0) s.folder = ParentFolder(path + "a");
        }
    }
}

}  // namespace

void SetOpenDatabaseHooks(const OpenDatabaseHooks& hooks) { State().hooks = hooks; }
const OpenDatabaseHooks& GetOpenDatabaseHooks() { return State().hooks; }

CPseudoResFile* FindOpenResFile(int16_t reference) {
    CPseudoResFile* file = reference > 0 ? FindPseudoFileByRef(reference) : nullptr;
    if (file == nullptr) PseudoResError = pseudo::kErrNoFile;
    return file;
}
bool IsDatabaseOpen() { return State().open; }
int16_t StructureResFile() { return State().structureFile; }
int16_t StructurePseudoFile() { return State().structurePseudoFile; }
bool StructureResourcesWritable() { return State().companionWritable; }
const std::string& DatabaseFolder() { return State().folder; }

int16_t DatabaseMethodId(int16_t kind) {
    const OpeningState& s = State();
    if (!s.open || kind < 1 || kind > kDatabaseMethodKinds || s.databasePreferences.size() < size_t(2 * kind)) return 0;
    uint16_t id = 0;
    std::memcpy(&id, s.databasePreferences.data() + 2 * (kind - 1), 2);
    return id == 0 || id == 0xFFFF ? int16_t(0) : int16_t(id);
}
const NetworkSettings& CurrentNetworkSettings() { return State().network; }

int16_t PathToFileReference(const std::string& path, int16_t* volume, int32_t* folderId, std::string* name) {
    mac::FSSpec reference;
    const std::string resolved = path.substr(0, kMostPathCharacters);
    const OSErr error = mac::GetToolboxSpecFromPath(resolved.c_str(), &reference);
    if (error != 0 && error != mac::fnfErr) return error;
    *volume = reference.vRefNum;
    *folderId = reference.parID;
    name->assign(reinterpret_cast<const char*>(reference.name + 1), reference.name[0]);
    return 0;
}

void CloseOpenedDatabase() {
    OpeningState& s = State();
    if (s.hooks.closeDataFile) s.hooks.closeDataFile();
    ReleaseStructureModules();
    CloseStructureFile(s.open);
    s.open = false;
    s.companionWritable = false;
    ClearPluginReferences();
    UnloadTableDefinitions();
    structure::SetChoiceListDirectory(0);
    ClearMenuBarTable();
}

int16_t OpenDatabase(const std::string& structurePath) {
    OpeningState& s = State();
    if (s.open) CloseOpenedDatabase();
    s.structurePath = structurePath;
    s.folder = ParentFolder(structurePath);
    s.network = NetworkSettings{};
    // Code in the database's own folder is not loaded unless allowed.
    VText folder;
    folder.FromCString(s.folder.c_str(), kCharSetUTF8);
    VLibrary::RegisterDatabaseFolder(folder);

    const int16_t saved = mac::CurResFile();
    const int16_t savedPseudo = PseudoCurResFile();
    ResetConversionFlags();
    int16_t error = OpenStructureFile(structurePath);
    const bool olderFile = error == kOlderStructureError;
    bool convert = olderFile;
    if (error != 0 && !convert) {
        if (error != -128) ActionError(error);
        mac::UseResFile(saved);
        return error;
    }
    if (!convert) {
        error = CheckStructure();
        convert = error == kNeedsConversion;
    }
    if (convert) {
        CloseStructureFile(false);
        error = ConvertAndReopen(olderFile);
    }
    if (error == 0 && s.hooks.initCache && !s.hooks.initCache()) error = kStopped;
    if (error == 0) error = LoadStructureModules(convert);
    if (error == 0) error = OpenTheDataFile();
    if (error == 0) {
        s.databasePreferences = ReadDatabasePreferences();
        ReadLogEntries();
        ClearMenuItemFlagA();
        ClearMenuItemFlagB();
        if (!HasSetting(mac::FourCharCode("Look"), 128)) WriteSetting(mac::FourCharCode("Look"), 128, {255});
        s.open = true;
        LoadPluginReferences();
        InstallPluginReferences();
        // The opening's own two; what the server installed stays.
        packages::PluginLoaderHooks loader = packages::GetPluginLoaderHooks();
        loader.structureResFile = [] { return State().structureFile; };
        loader.structurePluginFile = SetPluginReferenceFile;
        packages::SetPluginLoaderHooks(loader);
        if (!packages::LoadAllPackages()) {
            const char* reason = "The packages could not be registered; the server stops.";
            if (s.hooks.quit) {
                s.hooks.quit(reason);
            } else {
                syslog(LOG_ERR, "%s", reason);
                std::exit(1);
            }
        }
        UseStructureFiles();
        packages::CallPackages(packages::kSelectorInit, 0);
        UseStructureFiles();
        ApplySettings();
        PseudoUpdateResFile(s.structurePseudoFile);
        if (s.hooks.rememberOpenedDatabase) s.hooks.rememberOpenedDatabase(structurePath);
    } else {
        CloseOpenedDatabase();
    }
    if (!s.flushLaunched && s.hooks.launchCacheFlush) {
        s.hooks.launchCacheFlush();
        s.flushLaunched = true;
    }
    if (s.open) {
        UseStructureFiles();
        if (s.hooks.databaseOpened) s.hooks.databaseOpened();
    } else {
        mac::UseResFile(saved);
        if (savedPseudo > 0) PseudoUseResFile(savedPseudo);
    }
    return s.open ? 0 : error;
}

void ResetOpening() {
    ClearPluginReferences();
    UnloadTableDefinitions();
    structure::SetChoiceListDirectory(0);
    SetStructureLoadHooks({});
    ReleaseStructureModules();
    CloseStructureFile(State().open);
    State() = OpeningState{};
}

}  // namespace opening
