// The plug-ins' engine services (see PluginServices.h).
#include "server/PluginServices.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "backup/journal/BackupProcess.h"
#include "database/datafile/DataSegments.h"
#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/plugins/PackageCalls.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/CompiledProcesses.h"
#include "language/dispatch/CallState.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "server/PrintingProcesses.h"
#include "server/ProgressDials.h"
#include "server/ShellRequestTable.h"
#include "server/ShellServices.h"
#include "server/SystemText.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace shell {

namespace {

// Numbers outside this range are turned away by RunAggregateCommand before it touches any language
// state.
constexpr int16_t kFirstAggregateCommand = 1, kLastAggregateCommand = 4;
// Both limits count text bytes without the length byte, so the caller's buffers need 248 and 81
// bytes.
constexpr uint8_t kDatabaseNameLimit = 247, kEngineFolderNameLimit = 80;
// Designator layout: field at 2, table at 4, depth at 6.
constexpr int32_t kOffDesignatorField = 2, kOffDesignatorTable = 4;

// Works on length-prefixed strings: byte 0 is the count, and no terminator is written. A 100-byte
// name with limit 80 gives out[0] = 80 and its first 80 bytes. The two buffers must not overlap,
// as memcpy requires.
void CopyPascal(const uint8_t* source, uint8_t* out, uint8_t limit) {
    const uint8_t n = source[0] < limit ? source[0] : limit;
    out[0] = n;
    std::memcpy(out + 1, source + 1, n);
}

void DatabaseName(uint8_t* out) {
    // Set first, so that the answer is an empty name when no structure file is open.
    out[0] = 0;
    if (const CPseudoResFile* file = StructureFile(); file != nullptr)
        CopyPascal(file->GetFileSpec().name, out, kDatabaseNameLimit);
}

void EngineFolderName(uint8_t* out) {
    uint8_t name[256] = {};
    // The conversion comes before the cut, so the limit counts converted bytes and not UTF-8 ones.
    Utf8ToMac(std::filesystem::path(ProgramFolderPath()).filename().string(), name);
    CopyPascal(name, out, kEngineFolderNameLimit);
}

// The version byte of the structure's properties.
uint8_t StructureVersion() {
    const Handle list = structure::TableList();
    // The properties header sits at the start of the table list. A missing or shorter list answers
    // version 0, which also keeps the copy below within the block.
    if (list == 0 || mac::GetHandleSize(list) < int32_t(sizeof(structure::StructurePropertiesHeader))) return 0;
    structure::StructurePropertiesHeader header;
    std::memcpy(&header, mac::HandleData(list), sizeof header);
    return header.version;
}

int16_t DataFileReference() {
    return datafile::TheOpenDataFile().open ? TheDataFile().currentDataFile : int16_t(0);
}

// A refused package: the error reported with its name, kept as the
// process's error and as the engine's last error.
void ReportPackageError(int16_t item, const std::string& name, int32_t code) {
    uint8_t text[256] = {};
    // The length must fit one byte: a 300-byte name is reported by its first 255.
    text[0] = uint8_t(name.size() < 255 ? name.size() : 255);
    std::memcpy(text + 1, name.data(), text[0]);
    ReportActionErrorWithText(item, code, text);
    // Set after the report, so this code stays the last error whatever the report itself left
    // there. Only the low 16 bits are kept: -43 is stored as 65493.
    SetLastToolboxError(uint16_t(code));
}

}  // namespace

// Builds a field reference, runs the command on it as its one argument and widens the numeric
// answer to a double. *result is written only when the function returns true.
bool RunAggregateCommand(int16_t command, int16_t table, int16_t field, double* result) {
    if (command < kFirstAggregateCommand || command > kLastAggregateCommand) return false;
    lang::LangValue designator = lang::UndefinedValue();
    // Clears every byte before the kind and numbers go in, so parts not set below, such as the
    // depth, are 0. Doing this later would wipe the kind.
    std::memset(designator.bytes, 0, sizeof designator.bytes);
    designator.SetKind(lang::kKindReference);
    designator.SetU8(lang::kOffFlags, 1);
    designator.SetI16(kOffDesignatorField, field);
    designator.SetI16(kOffDesignatorTable, table);
    lang::LangValue value = lang::UndefinedValue();
    lang::LangValue* arguments[] = {&designator};
    // The command number and result pointer are shared language state. An outer command may be
    // running when a plug-in calls in, so both are put back after the dispatch; otherwise the
    // result pointer would be left aimed at a local of this function.
    const int16_t savedNumber = lang::CurrentCommandNumber();
    lang::LangValue* const savedResult = lang::CurrentCommandResult();
    lang::SetCurrentCommandNumber(command);
    lang::SetCurrentCommandResult(&value);
    lang::DispatchCommand(arguments, 1);
    lang::SetCurrentCommandNumber(savedNumber);
    lang::SetCurrentCommandResult(savedResult);
    bool number = true;
    switch (value.Kind()) {
        case lang::kKindReal: *result = value.Real(lang::kOffPayload); break;
        case lang::kKindLongint:
        case lang::kKindTime: *result = double(value.I32(lang::kOffPayload)); break;
        // An integer fills only 16 bits of the payload, so it is read at that width and not with
        // the longint case.
        case lang::kKindInteger: *result = double(value.I16(lang::kOffPayload)); break;
        default: number = false; break;
    }
    // Done after the payload is read, and for non-numeric answers too, so whatever the value holds
    // is released on both outcomes.
    lang::ClearValue(value);
    return number;
}

int16_t CurrentPackageNumber() {
    const int16_t id = packages::CurrentPackageId();
    if (id == 0) return 0;
    int16_t found = 0;
    // Package numbers start at 1. The loop runs on after a match, so with ids 7, 9, 7 and current
    // id 7 the answer is 3.
    for (int16_t n = 1; n <= packages::PackageCount(); ++n)
        if (const packages::PackageEntry* entry = packages::GetPackage(n); entry && entry->packageId == id) found = n;
    return found;
}

void InstallPluginServices() {
    // Starts from the hooks already in place, so those not assigned here keep their values.
    EngineCallHooks hooks = GetEngineCallHooks();
    hooks.secondResourceFile = opening::StructureResFile;
    hooks.dataFileReference = DataFileReference;
    hooks.databaseName = DatabaseName;
    hooks.engineFolderName = EngineFolderName;
    hooks.preferencesFilePath = PreferencesFilePath;
    hooks.databaseReadOnly = [] {
        const CPseudoResFile* file = StructureFile();
        return file != nullptr && file->IsReadOnly();
    };
    hooks.runsCompiledCode = compiled::CompiledCodeRunning;
    hooks.showsMessages = [] { return lang::CurrentLanguageState().progressOff == 0; };
    hooks.structureVersion = StructureVersion;
    hooks.shellRequest = HandleShellRequest;
    hooks.runAggregate = RunAggregateCommand;
    hooks.currentPackage = CurrentPackageNumber;
    hooks.backupRunning = backup::IsBackupRunning;
    hooks.progressOpen = [] { return clientserver::CurrentProgressDial() != nullptr; };
    hooks.printJobOpen = PrintJobOpen;
    SetEngineCallHooks(hooks);
    forms::PackageCallHooks packageCalls = forms::GetPackageCallHooks();
    packageCalls.isCurrentUserInGroup = [](uint32_t group) { return IsCurrentUserInGroup(int32_t(group)); };
    packageCalls.reportEngineError = ReportPackageError;
    packageCalls.structureResFile = opening::StructureResFile;
    forms::SetPackageCallHooks(packageCalls);
}

// Undoes the engine hooks one by one, leaving others alone; a hook added to InstallPluginServices
// needs its line here as well.
void ResetPluginServices() {
    EngineCallHooks hooks = GetEngineCallHooks();
    hooks.secondResourceFile = nullptr;
    hooks.dataFileReference = nullptr;
    hooks.databaseName = nullptr;
    hooks.engineFolderName = nullptr;
    hooks.preferencesFilePath = nullptr;
    hooks.databaseReadOnly = nullptr;
    hooks.runsCompiledCode = nullptr;
    hooks.showsMessages = nullptr;
    hooks.structureVersion = nullptr;
    hooks.shellRequest = nullptr;
    hooks.runAggregate = nullptr;
    hooks.currentPackage = nullptr;
    hooks.backupRunning = nullptr;
    hooks.progressOpen = nullptr;
    hooks.printJobOpen = nullptr;
    SetEngineCallHooks(hooks);
    // Unlike the engine hooks, the package call hooks are replaced as a whole by an empty set,
    // including any that InstallPluginServices did not set.
    forms::SetPackageCallHooks({});
}

}  // namespace shell
