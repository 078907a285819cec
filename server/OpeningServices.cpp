// The opening's services from the subsystems above it (see
// OpeningServices.h).
#include "server/OpeningServices.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/ConversionCheck.h"
#include "database/open/LifecycleHooks.h"
#include "database/open/OpenDatabaseForm.h"
#include "database/open/StructureConversion.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "design/environment/ModuleTipsManager.h"
#include "engine/core/Alerts.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/ResourceScopes.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/CompiledMode.h"
#include "language/dispatch/CallState.h"
#include "language/values/CommandLookups.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "server/NetworkHost.h"
#include "server/PropertySets.h"
#include "server/ReplyPath.h"
#include "server/ServerHooks.h"
#include "server/ShellServices.h"
#include "server/SystemText.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/system/VFileDialogs.h"

namespace shell {

namespace {

// The item of 'STR#' 1012 that asks before a version 1 or 2 data file is
// converted.
constexpr int16_t kDataFileConversionItem = 25;
// The action of the opening's error dialogs, which name no action.
constexpr int16_t kNoAction = 0;
// A change notice that a resource changed.
constexpr uint8_t kResourceChangedNotice = 1;
// A project method entry: the 'CCQ7' id after the name, then its flags
// byte (bit 0: hidden).
constexpr int32_t kMethodFlagsOffset = lang::kMethodOffId + 2;
constexpr uint8_t kMethodHiddenBit = 0x01;
// markHidden writes the flags byte at this offset, so it must lie inside one entry; past the end,
// the write would land in the next method's entry.
static_assert(kMethodFlagsOffset < opening::kMethodNameEntrySize);
// An 'ExtW' record: its file type, then the three characters of its
// extension.
constexpr int32_t kFileTypeExtensionOffset = 4;
constexpr int32_t kFileTypeExtensionLength = 3;

const uint8_t kNoPrompt[1] = {0};

// A Pascal copy of a text, cut to 255 bytes.
void ToPascal(const std::string& text, uint8_t out[256]) {
    // The length has to fit its byte: a text of 300 bytes gives a length of 255 and fills out
    // exactly, while bytes after a shorter text stay unset.
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// --- the data file

// Version 0 is converted whole after the conversion dialog; versions 1 and
// 2 after the conversion's confirmation.
bool ConfirmDataFileConversion(int16_t version) {
    if (version == 0) {
        // The hook is fetched at each question, so a dialog installed after these services is
        // still found. With no dialog the answer is false and the conversion is not confirmed.
        const auto dialog = openfolders::GetConversionHooks().runConvertDialog;
        return dialog != nullptr && dialog(true);
    }
    // Every version other than 0 comes here; the caller decides which versions need the question
    // at all.
    return openfolders::ConfirmConversion(
        std::string(BuiltInString(openfolders::kConversionStrings, kDataFileConversionItem)));
}

// The drawing layer measures every font alike.
int32_t LayerTextWidth(const std::string& text, int16_t, int16_t, uint8_t) {
    uint8_t pascal[256];
    ToPascal(text, pascal);
    // Measuring starts at byte 1 to skip the length byte. A text over 255 bytes is measured by its
    // first 255 only, and the font arguments play no part.
    return mac::TextWidth(pascal, 1, pascal[0]);
}

void InstallDataFileServices() {
    // Each table is copied, changed in a few entries and stored back whole. Starting from a fresh
    // table instead would drop the entries that other code has set.
    datafile::DataSegmentHooks segments = datafile::GetDataSegmentHooks();
    segments.askFileToSave = [](uint32_t type, std::string* path) { return AskFileToSave(kNoPrompt, type, path); };
    segments.askFileToOpen = [](uint32_t type, std::string* path) { return AskFileToOpen(kNoPrompt, type, path); };
    datafile::SetDataSegmentHooks(segments);
    datafile::NewDataFileHooks created = datafile::GetNewDataFileHooks();
    created.textWidth = LayerTextWidth;
    datafile::SetNewDataFileHooks(created);
    datafile::DataFileOpenHooks opened = datafile::GetDataFileOpenHooks();
    opened.confirmConversion = ConfirmDataFileConversion;
    datafile::SetDataFileOpenHooks(opened);
}

// The data file's tables keep an entry given none: theirs put back.
void ResetDataFileServices() {
    datafile::DataSegmentHooks segments = datafile::GetDataSegmentHooks();
    segments.askFileToSave = datafile::DefaultDataSegmentHooks().askFileToSave;
    segments.askFileToOpen = datafile::DefaultDataSegmentHooks().askFileToOpen;
    datafile::SetDataSegmentHooks(segments);
    // The current table is the base here too, not the default one, so that only the entries set by
    // the install go back and the rest keep their values.
    datafile::NewDataFileHooks created = datafile::GetNewDataFileHooks();
    created.textWidth = datafile::DefaultNewDataFileHooks().textWidth;
    datafile::SetNewDataFileHooks(created);
    datafile::DataFileOpenHooks opened = datafile::GetDataFileOpenHooks();
    opened.confirmConversion = datafile::DefaultDataFileOpenHooks().confirmConversion;
    datafile::SetDataFileOpenHooks(opened);
}

// --- the start-up choice, the creation, the dialogs and the conversion

void ReportFileError(int16_t kind, int16_t error, const std::string& name) {
    // The error dialog takes its text as a Pascal string in the Mac encoding, so the UTF-8 name is
    // converted first.
    uint8_t pascal[256];
    Utf8ToMac(name, pascal);
    ShowActionErrorWithText(kind, error, pascal);
}

void InstallLifecycleServices() {
    openfolders::LifecycleHooks life = openfolders::GetLifecycleHooks();
    life.fileError = ReportFileError;
    life.actionError = [](int16_t kind, int16_t error) { ReportActionError(kind, error); };
    life.closeSplashWindow = design::CloseSplash;
    // The last integration's date and time are cleared before the choice;
    // the schedule runs once a database is open.
    life.clearBackupDateTime = [] { backup::SetLastIntegration(VDateRecord{}, 0); };
    // Storing the function starts nothing; the scheduler starts when the opening calls this entry.
    life.setBackupStartFlag = backup::StartBackupScheduler;
    openfolders::SetLifecycleHooks(life);
    openfolders::OpenDialogHooks dialog = openfolders::GetOpenDialogHooks();
    // The entry passes only a list and an item, so the lambda supplies the fixed first argument.
    dialog.confirm = [](int16_t list, int16_t item) { return ShowConfirmDialogFormatted(0, list, item); };
    dialog.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    openfolders::SetOpenDialogHooks(dialog);
    openfolders::ConversionHooks conversion = openfolders::GetConversionHooks();
    conversion.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    // The function itself is stored, not its present answer, so the conversion learns the state at
    // the moment it asks.
    conversion.compiledCodeInstalled = lang::CompiledCodeLoaded;
    openfolders::SetConversionHooks(conversion);
}

// These tables are cleared with nullptr and not with defaults. An entry added to the install needs
// its line here as well, or it stays in place after a reset.
void ResetLifecycleServices() {
    openfolders::LifecycleHooks life = openfolders::GetLifecycleHooks();
    life.fileError = nullptr;
    life.actionError = nullptr;
    life.closeSplashWindow = nullptr;
    life.clearBackupDateTime = nullptr;
    life.setBackupStartFlag = nullptr;
    openfolders::SetLifecycleHooks(life);
    openfolders::OpenDialogHooks dialog = openfolders::GetOpenDialogHooks();
    dialog.confirm = nullptr;
    dialog.alert = nullptr;
    openfolders::SetOpenDialogHooks(dialog);
    openfolders::ConversionHooks conversion = openfolders::GetConversionHooks();
    conversion.alert = nullptr;
    conversion.compiledCodeInstalled = nullptr;
    openfolders::SetConversionHooks(conversion);
}

// --- the opening and the structure

// The structure's properties header, as the table list holds it; false
// while no structure is open.
bool StructureHeader(structure::StructurePropertiesHeader* out) {
    const Handle list = structure::TableList();
    // A list shorter than the header counts as no structure, which keeps the copy within the
    // handle. On false, out is left as it was, so callers must test the answer before reading it.
    if (list == 0 || mac::GetHandleSize(list) < int32_t(sizeof *out)) return false;
    // The caller gets its own copy and keeps no pointer into the handle's storage, which may move
    // when the list is resized.
    std::memcpy(out, mac::HandleData(list), sizeof *out);
    return true;
}

// The allowed and refused client addresses reach the TCP/IP component;
// none lets every client in. The port stays the operator's and the
// publication name is read when the server publishes.
void ApplyNetworkSettings(const opening::NetworkSettings& settings) {
    NetSetAccessFilter(AllowedAddressPatterns(settings.allowedAddresses));
}

// Every other client hears of a structure resource that changed.
void StructureResourceChanged(uint32_t type, int16_t id) {
    // The file number passes through uint16_t so that a negative one is not sign-extended: -2 goes
    // out as 0x0000FFFE, not 0xFFFFFFFE.
    clientserver::NotifyOtherClientsOfChange(type, id, uint32_t(uint16_t(opening::StructurePseudoFile())),
                                             kResourceChangedNotice);
}

void InstallOpeningHooks() {
    opening::OpenDatabaseHooks open = opening::GetOpenDatabaseHooks();
    // This table reports a bare code, so the action is filled in as none; the structure load's
    // entry below passes its own action along with the error.
    open.actionError = [](int16_t code) { ReportActionError(kNoAction, code); };
    open.confirm = [](int16_t list, int16_t item) { return ShowConfirmDialogFormatted(0, list, item); };
    open.chooseCompiledMode = [] { return compiled::ChooseCompiledMode(0); };
    open.applyNetworkSettings = ApplyNetworkSettings;
    opening::SetOpenDatabaseHooks(open);
    opening::StructureLoadHooks load = opening::GetStructureLoadHooks();
    load.actionError = [](int16_t code, int16_t error) { ReportActionError(code, error); };
    // The flag is read at each call, because a conversion may begin or end long after the install.
    load.converting = [] { return openfolders::TheConversionFlags().structureConverted; };
    load.currentUser = [] {
        const int16_t user = VSecurityManager::GetCurrentUserID();
        // An id of 0 or below is answered as user 1, while an id of 3 stays 3. The cast keeps the
        // lambda's deduced return type int16_t; a plain 1 would make it int.
        return user > 0 ? user : int16_t(1);
    };
    opening::SetStructureLoadHooks(load);
    structure::StructureHooks structureHooks = structure::GetStructureHooks();
    structureHooks.resourceChanged = StructureResourceChanged;
    // The text is already a Pascal string and can be measured in place, without the copy
    // LayerTextWidth needs. The second argument is ignored.
    structureHooks.textWidth = [](const uint8_t* text, bool) { return mac::TextWidth(text, 1, text[0]); };
    structure::SetStructureHooks(structureHooks);
}

// Clears exactly the entries InstallOpeningHooks sets in the same three tables; the two lists must
// be kept in step.
void ResetOpeningHooks() {
    opening::OpenDatabaseHooks open = opening::GetOpenDatabaseHooks();
    open.actionError = nullptr;
    open.confirm = nullptr;
    open.chooseCompiledMode = nullptr;
    open.applyNetworkSettings = nullptr;
    opening::SetOpenDatabaseHooks(open);
    opening::StructureLoadHooks load = opening::GetStructureLoadHooks();
    load.actionError = nullptr;
    load.converting = nullptr;
    load.currentUser = nullptr;
    opening::SetStructureLoadHooks(load);
    structure::StructureHooks structureHooks = structure::GetStructureHooks();
    structureHooks.resourceChanged = nullptr;
    structureHooks.textWidth = nullptr;
    structure::SetStructureHooks(structureHooks);
}

// --- the packages and the plug-ins

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    // Resolving links and dot segments lets two spellings of one folder match, as "/a/b/../c" and
    // "/a/c" do. The weak form also accepts a path whose last parts do not exist.
    const std::filesystem::path x = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path y = std::filesystem::weakly_canonical(b, eb);
    // A path that cannot be resolved matches nothing, so an error reads as different folders.
    return !ea && !eb && x == y;
}

// An 'ExtW' record's type takes its extension in the file kinds, unless the
// type has one already.
void RegisterPluginFileType(const uint8_t* record) {
    VFileKindTable* kinds = GetFileKindTable();
    if (kinds == nullptr) return;
    // The fourth byte stays zero after three characters are copied, so "abc" read big-endian below
    // becomes 0x61626300. The record must hold at least 7 bytes, as no length comes with it.
    uint8_t extension[4] = {};
    std::memcpy(extension, record + kFileTypeExtensionOffset, kFileTypeExtensionLength);
    // The type is stored little-endian, unlike the extension, whose first character must end up in
    // the high byte.
    const uint32_t type = mac::LoadLE32(record);
    kinds->RegisterFileKind(type, type, mac::LoadBE32(extension));
}

// The routines of the plug-in table whose name is marked.
std::vector<std::string> FlaggedPluginNames() {
    std::vector<std::string> names;
    // Plug-in routines are numbered from 1, so the count itself is a valid index. Numbers without
    // an entry are skipped.
    for (int16_t i = 1; i <= packages::PluginCommandCount(); ++i) {
        const packages::PluginCommandEntry* entry = packages::GetPluginCommand(i);
        if (entry == nullptr || entry->markedName == 0) continue;
        // The stored length is cut to what the name array can hold after its length byte, so a bad
        // length cannot carry the read past the array.
        const uint8_t length = std::min<uint8_t>(entry->name[0], sizeof entry->name - 1);
        names.emplace_back(reinterpret_cast<const char*>(entry->name + 1), length);
    }
    return names;
}

void InstallPackageServices() {
    packages::PackageHooks hooks = packages::GetPackageHooks();
    // Alerts follow the process's messages switch.
    hooks.alertsOn = [] { return lang::CurrentLanguageState().progressOff == 0; };
    packages::SetPackageHooks(hooks);
    packages::PluginLoaderHooks loader = packages::GetPluginLoaderHooks();
    // Both folders are asked for at the time of the test, so a database opened after the install
    // is the one compared.
    loader.programBesideStructure = [] { return SameFolder(ProgramFolderPath(), opening::DatabaseFolder()); };
    loader.registerFileType = RegisterPluginFileType;
    packages::SetPluginLoaderHooks(loader);
    PropertyResourceSource source = GetPropertyResourceSource();
    source.flaggedPluginNames = FlaggedPluginNames;
    SetPropertyResourceSource(source);
}

void ResetPackageServices() {
    packages::PackageHooks hooks = packages::GetPackageHooks();
    hooks.alertsOn = nullptr;
    packages::SetPackageHooks(hooks);
    packages::PluginLoaderHooks loader = packages::GetPluginLoaderHooks();
    loader.programBesideStructure = nullptr;
    loader.registerFileType = nullptr;
    packages::SetPluginLoaderHooks(loader);
    PropertyResourceSource source = GetPropertyResourceSource();
    source.flaggedPluginNames = nullptr;
    SetPropertyResourceSource(source);
}

// --- the server, the module manager and the resource scopes

uint8_t* MethodEntry(int32_t index) {
    // Method numbers run from 1 to the count; with no list, or a number outside that range, the
    // answer is null, which callers must test.
    const Handle list = opening::ProjectMethodNames();
    if (list == 0 || index < 1 || index > opening::ProjectMethodCount()) return nullptr;
    // The count is kept apart from the list, so the handle must also prove long enough to hold the
    // whole entry: number 3 needs three full entries and starts after the second.
    if (mac::GetHandleSize(list) < index * opening::kMethodNameEntrySize) return nullptr;
    // The pointer leads into the handle's data and is good only until the list is resized or
    // released; use it at once and do not keep it.
    return mac::HandleData(list) + (index - 1) * opening::kMethodNameEntrySize;
}

void InstallStructureServices() {
    clientserver::ServerHooks server = clientserver::GetServerHooks();
    server.structureFlags = [] {
        structure::StructurePropertiesHeader header;
        // While no structure is open the server sees no flags set.
        return StructureHeader(&header) ? header.flags : uint16_t(0);
    };
    clientserver::SetServerHooks(server);
    // This table is built fresh, not read first as the others are, so the install replaces it
    // whole.
    ModuleMethodTableHooks methods;
    methods.count = [] { return int32_t(opening::ProjectMethodCount()); };
    methods.resourceIdAt = [](int32_t index) {
        const uint8_t* entry = MethodEntry(index);
        int16_t id = 0;
        // The bytes are copied because an entry need not be aligned for a 16-bit read. A method
        // without an entry answers id 0.
        if (entry != nullptr) std::memcpy(&id, entry + lang::kMethodOffId, sizeof id);
        return id;
    };
    methods.markHidden = [](int32_t index) {
        // The bit is added in the loaded list itself and the other flags are kept; a number
        // without an entry is ignored.
        if (uint8_t* entry = MethodEntry(index)) entry[kMethodFlagsOffset] |= kMethodHiddenBit;
    };
    SetModuleMethodTableHooks(methods);
    ResourceFileScopeHooks scopes = GetResourceFileScopeHooks();
    scopes.structureResourceFile = opening::StructureResFile;
    SetResourceFileScopeHooks(scopes);
}

void ResetStructureServices() {
    clientserver::ServerHooks server = clientserver::GetServerHooks();
    server.structureFlags = nullptr;
    clientserver::SetServerHooks(server);
    // An empty table takes all three method entries back at once, matching the whole replacement
    // at install.
    SetModuleMethodTableHooks(ModuleMethodTableHooks());
    ResourceFileScopeHooks scopes = GetResourceFileScopeHooks();
    scopes.structureResourceFile = nullptr;
    SetResourceFileScopeHooks(scopes);
}

}  // namespace

std::vector<std::string> AllowedAddressPatterns(std::span<const uint8_t> list) {
    constexpr size_t kEntryBytes = 34;
    constexpr size_t kPatternOffset = 2;
    std::vector<std::string> patterns;
    // A size that is no multiple of 34 means the entry boundaries cannot be relied on, so nothing
    // is read. An empty list passes the test and simply yields no patterns.
    if (list.size() % kEntryBytes != 0) return patterns;
    for (size_t at = 0; at < list.size(); at += kEntryBytes) {
        const uint8_t* entry = list.data() + at;
        // At most 34 - 2 - 1 = 31 characters fit after the length byte. A stored length of 40 is
        // cut to 31, and the last byte read is the entry's own last.
        const size_t length = std::min<size_t>(entry[kPatternOffset], kEntryBytes - kPatternOffset - 1);
        if (length == 0) continue;
        // Any first byte other than '+' is taken as a refusal. The bytes '+', 0, 3, "10." become
        // the pattern "+10.".
        std::string pattern(1, entry[0] == '+' ? '+' : '-');
        pattern.append(reinterpret_cast<const char*>(entry + kPatternOffset + 1), length);
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

// Each group works on tables no other group touches, and a second call stores the same functions
// again.
void InstallOpeningServices() {
    InstallDataFileServices();
    InstallLifecycleServices();
    InstallOpeningHooks();
    InstallPackageServices();
    InstallStructureServices();
}

// The groups are undone in reverse order. Entries go to null or their defaults, not to whatever
// they held before the install.
void ResetOpeningServices() {
    ResetStructureServices();
    ResetPackageServices();
    ResetOpeningHooks();
    ResetLifecycleServices();
    ResetDataFileServices();
}

}  // namespace shell
