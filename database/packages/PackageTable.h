// The package table: the built-in packages and every plug-in library, their
// declared commands (numbered from 1 across all packages) and command
// themes, and the sending of event selectors to the packages' entries.
// Both tables are also sent to clients byte for byte, so their records are
// fixed layouts. In memory the module and entry slots of a record hold
// registry ids (never machine addresses) and each package's data slot is a
// pointer-sized cell kept beside its record; the copy for clients has those
// zeroed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace packages {

static_assert(std::endian::native == std::endian::little, "the tables are sent in machine order, little-endian");

inline constexpr uint32_t kEngineVersion = 0xF0010808;
inline constexpr int32_t kPackageEntrySize = 350;
inline constexpr int32_t kPluginCommandSize = 76;
inline constexpr int32_t kTableGrowth = 10;
inline constexpr int32_t kMaxPluginParameters = 25;
inline constexpr int16_t kChartPackageId = 14500;
inline constexpr int16_t kQuickReportPackageId = 14900;
inline constexpr int16_t kOleToolsPackageId = 14950;
inline constexpr int16_t kFirstNamedPackageId = 15000;  // from here packages are told apart by name
inline constexpr int32_t kAnswerUninitialised = 1022;

// Selectors the engine sends.
inline constexpr int32_t kSelectorInit = -1;
inline constexpr int32_t kSelectorTeardown = -2;
inline constexpr int32_t kSelectorProcessStart = -3;
inline constexpr int32_t kSelectorProcessEnd = -4;
inline constexpr int32_t kSelectorFreeMemory = -10;
inline constexpr int32_t kSelectorInitAgain = -200;
inline constexpr int32_t kSelectorClientList = -201;
inline constexpr int32_t kSelectorClientEnd = -202;

// Alert lists.
inline constexpr int16_t kPackageAlertList = 90;
inline constexpr int16_t kNoChartCommandsItem = 79;
inline constexpr int16_t kPluginAlertList = 91;
inline constexpr int16_t kPluginConflictItem = 1;
inline constexpr int16_t kPluginLibraryItem = 100;
inline constexpr int16_t kDeclarationAlertList = 162;
inline constexpr int16_t kTooManyParametersItem = 1;
inline constexpr int16_t kBadParameterItem = 2;
inline constexpr int16_t kBadResultItem = 3;
inline constexpr int32_t kPluginConflictError = -9983;

#pragma pack(push, 2)
struct PackageEntry {
    uint8_t name[32];  // Pascal, at most 31 characters
    int16_t packageId;
    uint16_t commandListId;
    uint16_t reserved36;
    uint16_t commandBase;
    uint32_t accessGroup;
    uint32_t packageData;  // 0 in memory: the data slot lives beside the record
    uint8_t normalInit;
    uint8_t enabled;
    int16_t themeCount;
    uint32_t themeLists;  // handle of themeCount handles
    uint32_t callKind;
    uint8_t called;
    uint8_t reserved61;
    uint16_t codeKind;
    uint32_t module;  // registry id of the library; 0xFFFFFFFF for built-ins
    uint32_t entry;   // registry id of the entry function
    int16_t resourceFile;
    uint16_t folderKind;
    uint32_t reserved76;
    uint8_t api600;
    uint8_t api650;
    uint8_t reserved82;
    uint8_t api660;
    uint8_t fileReference[262];  // volume (i16), directory (i32), name (Pascal, 256)
    uint16_t reserved346;
    uint8_t reserved348;
    uint8_t pad;
};
#pragma pack(pop)
static_assert(sizeof(PackageEntry) == kPackageEntrySize);
static_assert(offsetof(PackageEntry, packageId) == 32 && offsetof(PackageEntry, commandBase) == 38);
static_assert(offsetof(PackageEntry, accessGroup) == 40 && offsetof(PackageEntry, packageData) == 44);
static_assert(offsetof(PackageEntry, normalInit) == 48 && offsetof(PackageEntry, themeCount) == 50);
static_assert(offsetof(PackageEntry, themeLists) == 52 && offsetof(PackageEntry, callKind) == 56);
static_assert(offsetof(PackageEntry, called) == 60 && offsetof(PackageEntry, codeKind) == 62);
static_assert(offsetof(PackageEntry, module) == 64 && offsetof(PackageEntry, entry) == 68);
static_assert(offsetof(PackageEntry, resourceFile) == 72 && offsetof(PackageEntry, folderKind) == 74);
static_assert(offsetof(PackageEntry, reserved76) == 76 && offsetof(PackageEntry, api600) == 80);
static_assert(offsetof(PackageEntry, api660) == 83 && offsetof(PackageEntry, fileReference) == 84);
static_assert(offsetof(PackageEntry, reserved346) == 346 && offsetof(PackageEntry, pad) == 349);

struct PluginCommandEntry {
    uint8_t name[32];  // Pascal, at most 30 characters
    uint32_t callKind;
    uint16_t listId;
    uint16_t packageIndex;
    uint16_t itemNumber;
    uint16_t parameterCount;
    uint8_t resultKind;
    uint8_t markedName;
    uint8_t underscoreName;
    uint8_t reserved47;
    uint8_t parameterKinds[kMaxPluginParameters];
    uint8_t pad[3];
};
static_assert(sizeof(PluginCommandEntry) == kPluginCommandSize);
static_assert(offsetof(PluginCommandEntry, callKind) == 32 && offsetof(PluginCommandEntry, listId) == 36);
static_assert(offsetof(PluginCommandEntry, packageIndex) == 38 && offsetof(PluginCommandEntry, itemNumber) == 40);
static_assert(offsetof(PluginCommandEntry, parameterCount) == 42 && offsetof(PluginCommandEntry, resultKind) == 44);
static_assert(offsetof(PluginCommandEntry, markedName) == 45 && offsetof(PluginCommandEntry, underscoreName) == 46);
static_assert(offsetof(PluginCommandEntry, parameterKinds) == 48 && offsetof(PluginCommandEntry, pad) == 73);

// The block the entry receives with selectors -1 and -200.
struct PackageInitBlock {
    uint32_t version;
    uint32_t size;
    uint32_t three;
    uint32_t engineCall;        // registry id of the engine-call executor
    uint32_t interfaceVersion;  // written by the package
};
static_assert(sizeof(PackageInitBlock) == 20 && offsetof(PackageInitBlock, engineCall) == 12);

// The block of selectors -201 and -202 (only the two values are set).
#pragma pack(push, 2)
struct PackageClientBlock {
    uint8_t unused[10];
    int32_t startParameter;
    int32_t processNumber;
};
#pragma pack(pop)
static_assert(sizeof(PackageClientBlock) == 18 && offsetof(PackageClientBlock, processNumber) == 14);

// The entry of a package: selector, parameters (a block or a number), the
// address of its data slot and of the answer (preset to -1). Plug-ins
// export it as "QSevenPack".
using PackageEntryFunction = void(int32_t selector, void* params, void** data, int32_t* answer);
// How an entry reaches the engine: the function whose registry id travels
// at offset 12 of the initialisation block.
using EngineCallFunction = void(int16_t selector, void* block);

// What the table needs of other subsystems; a missing entry answers
// neutrally (no database open, alerts off, no process).
struct PackageHooks {
    bool (*databaseOpen)() = nullptr;
    bool (*alertsOn)() = nullptr;
    // An alert: item of a 'STR#' list, the detail text after it and the
    // error code. Missing: the system log.
    void (*alert)(int16_t list, int16_t item, const std::string& detail, int32_t error) = nullptr;
    // The current process: its number, start parameter and current-package
    // index (false when there is none or it is ending).
    bool (*currentProcess)(int32_t* number, int32_t* startParameter) = nullptr;
    int16_t (*processPackage)() = nullptr;
    void (*setProcessPackage)(int16_t index) = nullptr;
    // The engine-call executor handed to packages.
    EngineCallFunction* engineCall = nullptr;
    // The built-in packages' entries; missing: an entry that answers -1.
    PackageEntryFunction* chartEntry = nullptr;
    PackageEntryFunction* oleToolsEntry = nullptr;
    PackageEntryFunction* quickReportEntry = nullptr;
};
void SetPackageHooks(const PackageHooks& hooks);
const PackageHooks& GetPackageHooks();

// ---- the table
int16_t PackageCount();
// 1-based; null outside the table. The pointer lasts until the next add.
PackageEntry* GetPackage(int16_t index);
// The data slot of a package (null outside the table).
void** PackageDataSlot(int16_t index);
int32_t PackageCapacity();
PackageEntryFunction* PackageEntryOf(int16_t index);
// The engine-call executor's registry id, as the initialisation block has it.
uint32_t EngineCallId();

// Appends a package; its 1-based index, 0 when memory runs out (nothing
// written). module and entry are registry ids.
int16_t AddPackage(const uint8_t* name, const uint8_t* fileReference, int16_t resourceFile, int16_t packageId,
                   uint16_t commandListId, uint32_t reservedCode, uint8_t reservedFlag, uint16_t folderKind,
                   uint32_t module, uint32_t entry, uint16_t codeKind, uint32_t callKind, uint16_t reservedWord);
bool RegisterChartPackage();
bool RegisterOleToolsPackage();
bool RegisterQuickReportPackage();
bool IsOlderPackageLoaded(int16_t packageId, int16_t flag, uint16_t folderKind);
void BuildPackageThemes(int16_t packageIndex, uint16_t commandBase);

// ---- the commands
int16_t PluginCommandCount();
PluginCommandEntry* GetPluginCommand(int16_t position);  // 1-based
void AddPluginCommand(uint16_t listId, uint16_t packageIndex, uint16_t itemNumber, const uint8_t* declaration);
// Trims the command table to its count.
void TrimPluginCommands();

// ---- calls
int32_t CallPackages(int32_t selector, int16_t index);
// What the callers of -3 and -4 hand over.
void SetPackageHandOver(int32_t value);
int16_t CurrentPackageId();
int16_t PackageCallDepthFlag();
// While one package is called from outside: the current package id and the
// call-depth flag set, both restored at the end.
class PackageCallScope {
public:
    explicit PackageCallScope(int16_t packageId);
    ~PackageCallScope();
    PackageCallScope(const PackageCallScope&) = delete;
    PackageCallScope& operator=(const PackageCallScope&) = delete;

private:
    int16_t fSavedId;
    int16_t fSavedDepth;
};

// The bytes sent to clients: count × 350 with module and entry zeroed.
std::vector<uint8_t> ClientPackageTable();
// count × 76.
std::vector<uint8_t> ClientCommandTable();

// Back to the state at load: tables freed, libraries unloaded, resource
// files of plug-ins closed, hooks cleared.
void ResetPackageTable();
// The quit's release: every package told to tear down (-2, last first),
// then the tables freed, the libraries unloaded and the plug-ins' resource
// files closed; the hooks stay for the next opening, which loads them anew.
void ReleasePackages();
// The registry id of an entry, kept until the reset.
uint32_t RegisterPackageEntry(PackageEntryFunction* entry);
// Takes over a loaded library for the life of the table; its registry id.
uint32_t AdoptPackageLibrary(void* library /* VLibrary* */);

// The lookups of the language read the tables through this.
void InstallPackageLookups();

}  // namespace packages
