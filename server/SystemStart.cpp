// The start-up and reset sequences (see SystemStart.h).
#include "server/SystemStart.h"
#include "platform/media/MediaImage.h"
#include "platform/net/Sockets.h"
#include "server/BackupInstall.h"
#include "server/BackupRun.h"
#include "server/LanguageServices.h"
#include "server/NetworkHost.h"
#include "server/DebugLog.h"
#include "server/PluginRuntimeServices.h"
#include "server/PluginServices.h"
#include "server/OpeningServices.h"
#include "server/SecurityLibrary.h"
#include "server/StandardMenuBars.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "backup/journal/BackupProcess.h"
#include "backup/journal/JournalEntries.h"
#include "backup/restore/RestoreArchive.h"
#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataFileStart.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/DataFileLinkBlock.h"
#include "database/open/EngineFolders.h"
#include "database/open/LifecycleHooks.h"
#include "database/open/NewDatabase.h"
#include "database/open/OpenDatabaseForm.h"
#include "database/open/StartupChoice.h"
#include "database/open/StructureConversion.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PackagesStart.h"
#include "database/properties/SortTableSelection.h"
#include "database/security/SecurityManager.h"
#include "database/security/SecurityStart.h"
#include "database/structure/CharAndNameTables.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureStart.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "database/structure/TableTitles.h"
#include "design/debugger/DebuggerStart.h"
#include "design/debugger/MethodFrames.h"
#include "design/environment/MethodTokens.h"
#include "design/environment/ResourceStringRefs.h"
#include "design/transactions/ProcessTransactions.h"
#include "design/transactions/SelectionSwapFiles.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/Alerts.h"
#include "engine/core/ConstantLists.h"
#include "engine/core/EngineStart.h"
#include "engine/core/RecordLocks.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/index/IndexingProcess.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/DamageRegisters.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/selection/SelectionStart.h"
#include "engine/sort/SortSelections.h"
#include "engine/support/StartupObjects.h"
#include "forms/context/DatabaseFolderFiles.h"
#include "forms/misc/ValueOperators.h"
#include "forms/objects/HierarchicalLists.h"
#include "forms/plugins/PackageCalls.h"
#include "language/commands/files/DocumentSelectCommands.h"
#include "language/commands/DataArguments.h"
#include "language/commands/FieldCommands.h"
#include "language/commands/ParameterCommands.h"
#include "language/commands/QueryCommands.h"
#include "language/commands/RecordCommands.h"
#include "language/commands/RelationCommands.h"
#include "language/commands/RelationSelectionCommands.h"
#include "language/commands/SetCommands.h"
#include "language/commands/SubrecordCommands.h"
#include "language/commands/TableStateCommands.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/files/ResourceCommands.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/interpreter/Constants.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/PluginCalls.h"
#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/LanguageStart.h"
#include "language/parser/ParserLookups.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/ActionErrors.h"
#include "language/values/CommandArguments.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/LaunchDocuments.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/gdi/Gdi.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "server/ApplicationMain.h"
#include "server/CharacterTables.h"
#include "server/ClientTable.h"
#include "server/CommandBodies.h"
#include "server/CommandFrame.h"
#include "server/CompiledCalls.h"
#include "server/CompiledCodeCallbacks.h"
#include "server/DatabaseServices.h"
#include "server/DialogAvailability.h"
#include "server/EngineRecordAccess.h"
#include "server/EngineServices.h"
#include "server/EngineStartup.h"
#include "server/EventLogger.h"
#include "server/FormulaServices.h"
#include "server/IniOptions.h"
#include "server/KeyboardMapping.h"
#include "server/PlatformServices.h"
#include "server/ProgressDials.h"
#include "server/PropertySets.h"
#include "server/ReplyPath.h"
#include "server/ResourceByteOrderByType.h"
#include "server/ServerHooks.h"
#include "server/LogFileInstall.h"
#include "server/ServiceMode.h"
#include "server/ServiceUnits.h"
#include "server/ShellServices.h"
#include "server/PrintingProcesses.h"
#include "server/StartupLog.h"
#include "server/TickClock.h"
#include "server/StorageServices.h"
#include "server/StructureNames.h"
#include "server/SystemCommandServices.h"
#include "server/ChannelServices.h"
#include "server/FileCommandServices.h"
#include "server/SystemText.h"
#include "server/TableFormInfo.h"
#include "server/ToolboxGlue.h"
#include "server/TrayNotify.h"
#include "server/BackupCommands.h"
#include "server/ServerWindow.h"
#include "server/UpperLayerBinding.h"
#include "server/SoapHost.h"
#include "server/WebDynamicHost.h"
#include "server/WebServerHost.h"
#include "web/WebServer.h"
#include "web/soap/SoapClient.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/system/ToolboxStart.h"
#include "toolbox/system/VLibrary.h"
#include "ui/areas/VPlugIn.h"
#include "ui/base/UiObjects.h"
#include "ui/dialogs/VEngineObjectDialog.h"
#include "ui/events/VNativeEvent.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VResBitmapCache.h"
#include "ui/looks/PainterLooks.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/tasks/TaskFramesUi.h"
#include "ui/view/VWindow.h"
#include "xml/RecentDatabases.h"
#include "xml/XmlLibraries.h"
#include "engine/core/InputHelpers.h"
#include "platform/display/Display.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/text/Text.h"
#include "server/PrintingProcesses.h"
#include "server/StartupLog.h"
#include "xml/commands/XsltCommands.h"
#include "xml/commands/XmlProcessOptions.h"
#include "xml/commands/SaxCommands.h"
#include "xml/XmlDataPrefs.h"


namespace {

// A change notice that a resource changed.
constexpr uint8_t kResourceChangedNotice = 1;

// A variable's value as the record state reads it: the numeric, date and
// string kinds (values with handles of their own are not taken).
bool RecordVariable(const uint8_t* name, bool interprocess, RecordVariableValue* out) {
    lang::LangValue value{};
    if (!lang::GetVariable(interprocess ? 2 : 1, name, &value, 0)) return false;
    switch (value.Kind()) {
        case lang::kKindReal: out->real = value.Real(lang::kOffPayload); break;
        case lang::kKindInteger: out->number = value.I16(lang::kOffPayload); break;
        case lang::kKindLongint:
        case lang::kKindTime: out->number = value.I32(lang::kOffPayload); break;
        case lang::kKindInt64: std::memcpy(&out->number8, value.bytes + lang::kOffPayload, 8); break;
        case lang::kKindDate:
            out->date[0] = value.I16(lang::kOffDateDay);
            out->date[1] = value.I16(lang::kOffDateMonth);
            out->date[2] = value.I16(lang::kOffDateYear);
            break;
        case lang::kKindString:
            std::memcpy(out->text, value.bytes + lang::kOffStringText, size_t(value.bytes[lang::kOffStringText]) + 1);
            out->type = 0;
            return true;
        default: return false;
    }
    out->type = value.Kind() == lang::kKindInteger ? 8 : value.Kind();
    return true;
}

// A token of tokenised code as the accumulators' registration reads it.
void RecordCodeTokenOf(Handle code, RecordCodeToken* out, int16_t* offset) {
    lang::CodeToken token;
    lang::ReadCodeToken(code, token, *offset);
    *out = RecordCodeToken{};
    out->kind = token.Kind();
    out->function = token.Word(lang::kTokOffCommand);
    out->field = token.Word(lang::kTokOffField);
    out->table = token.Word(lang::kTokOffTable);
    if (out->kind == 9) {
        const uint8_t* name = token.PString(lang::kTokOffName);
        out->name[0] = std::min<uint8_t>(name[0], lang::kMaxTokenName);
        std::memcpy(out->name + 1, name + 1, out->name[0]);
    }
}

// The language's services as the record state reaches them.
void InstallRecordLanguage() {
    RecordLanguageHooks hooks;
    hooks.getVariable = RecordVariable;
    hooks.readCodeToken = RecordCodeTokenOf;
    hooks.compareNames = [](const uint8_t* a, const uint8_t* b) { return lang::CompareNames(a, b); };
    hooks.applyNumberFormat = [](uint8_t* text, const uint8_t* format) { EngineApplyNumberFormat(text, format); };
    hooks.reportActionError = [](int16_t action, int16_t error) { lang::ReportActionError(action, error); };
    hooks.alphaFormat = [](uint8_t* text, const uint8_t* format) { EngineApplyTextFormat(text, format); };
    hooks.resolveResourceStringRef = ResolveResourceStringRef;
    hooks.databaseOpen = opening::IsDatabaseOpen;
    // The drawing layer numbers the fonts by their names.
    hooks.fontNumberByName = [](const uint8_t* name) { return mac::GetFontNumberByName(shell::MacToUtf8(name)); };
    SetRecordLanguageHooks(hooks);
    // The group that may load a table's records, from the structure's table list.
    RecordStateHooks state = GetRecordStateHooks();
    state.loadGroup = structure::TableLoadGroup;
    SetRecordStateHooks(state);
}

// The store's access groups and its list of records being created, from the
// structure.
void InstallRecordStore() {
    RecordStoreHooks hooks;
    hooks.saveGroup = structure::TableSaveGroup;
    hooks.createGroup = structure::TableCreateGroup;
    hooks.addPending = structure::AddPendingRecord;
    hooks.isPending = structure::IsRecordPending;
    hooks.removePending = structure::RemovePendingRecord;
    hooks.takePending = structure::TakePendingRecord;
    SetRecordStoreHooks(hooks);
}

}  // namespace

namespace {

// The interpreter loads project methods through the design environment's
// loader; the command bodies built so far join the dispatcher's table.
// The language finds project methods in the open structure's method list
// as the opening keeps it ('CCQ7' presence from the module manager, the
// language's own answer), and its name indexes follow every load and
// unload of that list.
void InstallMethodLoader() {
    static_assert(opening::kMethodNameEntrySize == lang::kMethodEntrySize);
    lang::InterpreterHooks hooks = lang::GetInterpreterHooks();
    hooks.loadMethodTokens = design::LoadMethodTokens;
    // A method's access group is the one its entry in the method list names.
    hooks.methodAccessGroup = [](int16_t method) {
        return lang::MethodAccessGroup(opening::ProjectMethodNames(), opening::ProjectMethodCount(), method);
    };
    lang::SetInterpreterHooks(hooks);
    lang::MethodSource methods;
    methods.methodList = opening::ProjectMethodNames;
    methods.methodCount = opening::ProjectMethodCount;
    lang::SetMethodSource(methods);
    opening::StructureLoadHooks load = opening::GetStructureLoadHooks();
    load.buildMethodIndexes = lang::BuildMethodIndexes;
    opening::SetStructureLoadHooks(load);
    shell::InstallCommandBodies();
}

// Plug-ins reach the engine through the executor, and code reaches their
// commands through the package table.
void InstallPackageCalls() {
    packages::StartPackages();
    packages::PackageHooks hooks = packages::GetPackageHooks();
    hooks.databaseOpen = opening::IsDatabaseOpen;
    hooks.engineCall = ExecutePluginEngineCall;
    packages::SetPackageHooks(hooks);
    lang::PluginCallHooks calls;
    calls.commandInfo = [](int16_t command, lang::PluginCommandInfo* out) {
        const packages::PluginCommandEntry* entry = packages::GetPluginCommand(command);
        if (!entry) return false;
        out->parameterCount = int16_t(entry->parameterCount);
        std::memcpy(out->parameterKinds, entry->parameterKinds, sizeof out->parameterKinds);
        out->resultKind = entry->resultKind;
        return true;
    };
    calls.callCommand = [](int16_t command, void** parameters, int16_t, void* result) {
        forms::CallPluginCommand(command, parameters, result, false);
    };
    lang::SetPluginCallHooks(calls);
    opening::OpenDatabaseHooks open;
    // The cache zone is laid out from the structure's memory settings
    // before the data file's first read; the quit frees it. A zone an
    // earlier opening laid out is kept: blocks of it may still be held (a
    // process's selections), and a new zone would leave them dangling.
    open.initCache = [] { return CacheZoneExists() || InitDatabaseCache(); };
    open.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    // A rollback the restore left is put in place before the file opens.
    open.openDataFile = [](const std::string& path, bool* rebuildAll, int16_t* indexNumber) {
        datafile::GetDataFileOpenHooks().applyRollback();
        return datafile::OpenDataFile(path, rebuildAll, indexNumber);
    };
    open.chooseDataFile = [](const std::string& defaultPath, bool* rebuildAll, int16_t* indexNumber) {
        bool created = false;
        return datafile::OpenDataFileForDatabase(defaultPath, rebuildAll, indexNumber, &created);
    };
    open.closeDataFile = datafile::CloseDataFile;
    open.convertStructure = openfolders::ConvertStructure;
    open.convertOlderStructure = openfolders::ConvertOlderStructure;
    open.rememberOpenedDatabase = [](const std::string& path) {
        xml::RememberOpenedDatabase(forms::GetOpenDatabasePrefsFile(), path);
        // The XML documents of the database before close with it.
        xml::ReplaceXmlManager();
        // The constants come from the opened database's resource chain.
        LoadConstantLists();
        // The opening process gets every table's context.
        shell::CreateTableContexts(0);
        // The resource files its methods open are the database's, and so
        // are the folders its document choices remember.
        lang::CreateOpenResourceFileList();
        lang::CreateRememberedDocumentFolders();
    };
    // The constants go with the database they came from, and the
    // documents its methods opened close with it.
    open.closeDataFile = [] {
        shell::SoapDatabaseClosing();
        lang::CloseAllDocuments();
        lang::CloseOpenResourceFiles();
        lang::ForgetRememberedDocumentFolders();
        ReleaseConstantsTable();
        datafile::CloseDataFile();
    };
    // The backup settings, scheduler and journal of the opened database.
    open.databaseOpened = [] {
        // The published methods of the opened structure.
        shell::SoapDatabaseOpened();
        backup::CreateBackupObjects(backup::BackupCreationSettingSet());
        backup::StartBackupScheduler();
    };
    opening::SetOpenDatabaseHooks(open);
    // The data file asks the opening whether indexes built under other
    // comparison settings are rebuilt.
    datafile::DataFileOpenHooks dataOpen;
    dataOpen.askIndexRebuild = opening::AskIndexRebuild;
    datafile::SetDataFileOpenHooks(dataOpen);
}

}  // namespace

namespace {

int32_t gStartupForcedDialect = shell::kNoForcedDialect;

// What the program's start reads and loads once every library is in place,
// in the order of its start: whether code may come from a database's
// folders, the clipboard options of "Q7.INI", the forced
// keyboard dialect, the character tables and name indexes, the document
// types (with a desktop only), the secure-socket library of the extensions
// folder and the network components of the "Network" folder. Each step
// copes with what is missing, so a headless start without any of these
// files still succeeds, with the built-in TCP/IP component alone.
void RunShellStartSteps() {
    // Code in a database's own folders (its "Plugins") is loaded only when
    // the administrator's settings say so.
    const bool databaseCode = shell::GetServerProfileInt(shell::kDatabaseCodeKey, 0) != 0;
    VLibrary::SetLoadFromDatabaseFolders(databaseCode);
    if (databaseCode)
        shell::LogStartupLine(shell::StartupLogLevel::kNotice, "code in the database's folders may be loaded");
    shell::ReadClipboardOptions();
    gStartupForcedDialect = shell::ReadForcedDialect();
    // From here on the toolbox's objects reach the engine through the
    // executor, with the language managers of the forced dialect.
    BindEngineLayerToExecutor(gStartupForcedDialect);
    structure::InitCharAndNameTables();
    shell::RegisterDocumentTypes();
    LoadSecurityLibrary();
    LoadNetworkComponents();
}

// The transactions and the flush write their log entries through the
// backup's journal (no log open until the backup is built).
void InstallTransactionsAndJournal() {
    transactions::StartProcessTransactions();
    transactions::InstallTransactionReads();
    transactions::TransactionReplayHooks replay;
    replay.writeJournalEntry = [](int16_t kind, std::span<const uint8_t> data) {
        backup::WriteJournalEntry(kind, data);
    };
    // The replay saves through the record store and deletes through the
    // interpreter's deletion, triggers and index keys included.
    replay.replayModified = transactions::ReplayModifiedThroughStore;
    replay.replayNew = transactions::ReplayNewThroughStore;
    replay.replayDelete = [](int16_t table, int32_t record) {
        return lang::DeleteRecordOfTable(table, record, false, false) ? int16_t(0) : transactions::kValidationFailed;
    };
    // A backup holds the database: transactions wait to start, and the
    // backup waits for the validations under way.
    replay.databaseFrozen = backup::IsDatabaseFrozen;
    transactions::SetTransactionReplayHooks(replay);
    backup::BackupHooks backups;
    backups.validationsInProgress = transactions::ValidationsInProgress;
    backups.processBody = shell::BackupProcessMain;
    backup::SetBackupHooks(backups);
    // The cache process's backup question is the scheduler's.
    backup::JournalHooks journal = backup::GetJournalHooks();
    journal.backupDue = backup::SchedulerBackupDue;
    backup::SetJournalHooks(journal);
    CacheFlushHooks flush = GetCacheFlushHooks();
    flush.writeJournalEntry = [](int16_t kind) { backup::WriteJournalEntry(kind, {}); };
    SetCacheFlushHooks(flush);
}

// The formulas of queries run in the interpreter, for the table's current
// record, decoded once for all the records; a pending runtime error fails them.
bool QueryFormulaValue(int16_t table, Handle formula, bool* value) {
    lang::LangValue result;
    lang::RunCodeAlone(formula, false, &result, table);
    *value = result.Kind() == lang::kKindBoolean && result.U8(lang::kOffPayload) != 0;
    lang::ClearValue(result);
    return lang::PendingRuntimeError() == 0;
}

void InstallQueryFormulas() {
    QueryHooks hooks = GetQueryHooks();
    hooks.evaluateFormula = QueryFormulaValue;
    hooks.formulaReadsInPlace = shell::FormulaReadsInPlace;
    hooks.runFormula = [](int16_t table, Handle formula) {
        lang::RunCodeAlone(formula, true, nullptr, table);
        return lang::PendingRuntimeError() == 0;
    };
    hooks.storeCountInVariable = [](const uint8_t* name, int32_t count) {
        lang::LangValue value;
        lang::SetValueToReal(value, double(count));
        lang::SetVariable(1, name, &value, 0);
    };
    SetQueryHooks(hooks);
}

// A damage code reported on a stored record marks the record in the data
// file's register, as the record engine does when it reads a damaged image;
// a lock code brings the process's count of locks in the table back to the
// locks it holds.
void InstallErrorReportHooks() {
    ErrorReportHooks hooks = GetErrorReportHooks();
    hooks.markRecordDamaged = [](int16_t table, int32_t record) { RecordDamagedRecord(table, record); };
    hooks.updateLockedState = [](int16_t, int16_t table) {
        RecountProcessLocks(table, int16_t(GetCurrentProcessNumber()));
    };
    SetErrorReportHooks(hooks);
}

// A database method of the open structure (its 'CCQ7' from the table of
// database methods) run in the current process with long-integer
// parameters; its $0 read as a long integer, 0 without a method.
int32_t RunDatabaseMethod(int16_t kind, std::span<const int32_t> parameters) {
    const int16_t id = opening::DatabaseMethodId(kind);
    int16_t lineCount = 0;
    const Handle lines = id != 0 ? design::LoadMethodTokensById(id, &lineCount) : Handle(0);
    if (lines == 0 || lineCount == 0) return 0;
    const Handle values = lang::NewParameterArray();
    for (const int32_t parameter : parameters) {
        lang::LangValue value;
        lang::SetValueToLongint(value, parameter);
        lang::AppendParameter(values, value);
    }
    int32_t answer = 0;
    {
        debugger::ScopedDatabaseMethodFrame frame(kind);
        // A count of 0, not "no parameters": the method's $0 is its answer
        // (the backup's start method refuses with it).
        lang::CallMethodByNumber(lines, lineCount, int16_t(parameters.size()), values, 0);
    }
    lang::LangValue result;
    result.MakeUndefined();
    lang::FinishParameterArray(values, int16_t(parameters.size()), &result);
    if (result.Kind() == lang::kKindLongint || result.Kind() == lang::kKindReal || result.Kind() == lang::kKindInt64)
        answer = lang::GetValueAsLong(result);
    lang::ClearValue(result);
    return answer;
}

// Once the data file is closed, what the cache held for it goes before the
// zone does: a block the zone had no room for was taken outside it, and only
// the zone's own blocks name it.
void ReleaseCachedBlocks() {
    for (int16_t table = 1; table <= structure::RuntimeTableCount(); ++table) {
        DisposeRecordCache(table);
        DropAddressTableMemory(table);
    }
    for (int16_t index = 1; index <= IndexCount(); ++index) DropIndexAddressMemory(index);
    DisposeIndexPageCache();
}

// The database's lifecycle: creation and the start-up choice reach the data
// file, the main open procedure, the recent list and the shell; the quit
// reaches the cache, the data file and the structure.
void InstallDatabaseLifecycle() {
    openfolders::LifecycleHooks life;
    life.createDataFile = [](const std::string& path) {
        datafile::TheOpenDataFile().namedInAdvance = path;
        return datafile::CreateDataFile(false);
    };
    life.closeDataFile = datafile::CloseDataFile;
    life.openDatabase = opening::OpenDatabase;
    life.databaseOpen = opening::IsDatabaseOpen;
    life.rememberOpenedDatabase = [](const std::string& path) {
        xml::RememberOpenedDatabase(forms::GetOpenDatabasePrefsFile(), path);
    };
    life.takeLaunchDocuments = [] {
        std::vector<std::string> documents;
        for (int16_t n = 1; n <= mac::CountLaunchDocuments(); ++n) {
            if (std::string d = mac::GetLaunchDocument(n); !d.empty()) documents.push_back(std::move(d));
            mac::ClearLaunchDocument(n);
        }
        return documents;
    };
    life.canShowDialogs = shell::CanShowDialogs;
    // The start-up choice's own run of the start-up method is the server's.
    life.runStartupMethod = [] { RunDatabaseMethod(clientserver::kServerStartupMethod, {}); };
    life.reportServiceRunning = [] { shell::ReportServiceRunning(0); };
    // A launched data file names its structure in its link document.
    life.structureOfDataFile = [](const std::string& dataPath, std::string* structure) {
        std::vector<uint8_t> block;
        if (!openfolders::ReadDataFilePrefsBlock(dataPath, &block)) return false;
        const std::unique_ptr<datafile::DataPrefsDocument> document = datafile::MakeDataPrefsDocument();
        while (!block.empty() && (block.back() == ' ' || block.back() == 0)) block.pop_back();
        return document && document->Parse(block) && document->GetText(datafile::kStructurePathPath, structure);
    };
    life.quitEngine = [] {
        lifecycle::SetFinalQuit(true);
        lifecycle::QuitEngine(true);
    };
    life.runOpenDatabaseDialog = openfolders::RunOpenDatabaseDialog;
    openfolders::OpenDialogHooks dialog;
    dialog.recentItems = [] {
        const auto prefs = xml::OpenRecentDatabasesPrefs(forms::GetOpenDatabasePrefsFile());
        return prefs ? prefs->RecentItems() : openfolders::RecentRows{};
    };
    dialog.saveRecentItems = [](const openfolders::RecentRows& rows) {
        const std::string path = forms::GetOpenDatabasePrefsFile();
        if (rows.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            return;
        }
        if (const auto prefs = xml::OpenRecentDatabasesPrefs(path); prefs && prefs->WriteRecentItems(rows))
            prefs->Save();
    };
    dialog.addRecentItem = [](const std::string& path, int32_t mark) {
        if (const auto prefs = xml::OpenRecentDatabasesPrefs(forms::GetOpenDatabasePrefsFile())) {
            prefs->AddRecentItem(path, mark);
            if (prefs->Changed()) prefs->Save();
        }
    };
    dialog.readOption = openfolders::ReadDialogOption;
    dialog.writeOption = openfolders::WriteDialogOption;
    dialog.recentListFileExists = [] {
        std::error_code ec;
        const std::string path = forms::GetOpenDatabasePrefsFile();
        return path.empty() || std::filesystem::exists(path, ec);
    };
    dialog.importRecentList = [](std::span<const uint8_t> oldList) {
        return xml::ImportOldRecentList(forms::GetOpenDatabasePrefsFile(), oldList);
    };
    dialog.databaseOpen = opening::IsDatabaseOpen;
    openfolders::SetOpenDialogHooks(dialog);
    openfolders::SetLifecycleHooks(life);
    // The server chooses its database on the main fiber before each run; a
    // structure named by the caller counts as a launch document.
    clientserver::ServerHooks server = clientserver::GetServerHooks();
    server.hasDatabaseMethod = [](int16_t kind) { return opening::DatabaseMethodId(kind) != 0; };
    server.runDatabaseMethod = RunDatabaseMethod;
    server.chooseDatabase = [](const std::string& structurePath) {
        // A reopen asked while a database is open (a rollback) closes it
        // first, its cache written.
        if (opening::IsDatabaseOpen() && openfolders::ReopenRequestPending()) {
            FlushDataCache(true);
            opening::CloseOpenedDatabase();
        }
        if (!structurePath.empty()) {
            const char* const documents[] = {"q7server", structurePath.c_str()};
            mac::SetLaunchDocuments(documents);
        }
        return openfolders::ChooseDatabaseAtStartup();
    };
    clientserver::SetServerHooks(server);
    openfolders::ConversionHooks conversion;
    conversion.methodLines = design::MethodLinesFromResource;
    conversion.saveMethodLines = design::SaveMethodTokens;
    conversion.runningAsService = shell::RunningAsService;
    conversion.loginAsFirstUser = [] {
        LoginAsFirstUser();
        if (ProcessToken(CurrentProcessRecord()) == nullptr) return openfolders::FirstUserLogin::kNoToken;
        return VSecurityManager::IsSuperUser() ? openfolders::FirstUserLogin::kSuperUser
                                               : openfolders::FirstUserLogin::kOtherUser;
    };
    conversion.appendMaintenanceLog = [](const std::string& folder, std::string_view text) {
        if (!forms::OpenMaintenanceLog(folder)) return;
        if (text.ends_with("\r\n")) text.remove_suffix(2);
        forms::WriteMaintenanceLogLine(text);
        forms::CloseMaintenanceLog();
    };
    openfolders::SetConversionHooks(conversion);
    lifecycle::ProcessEndHooks end;
    end.setCacheModified = [] { GetDataFileSpaceHooks().setCacheModified(); };
    end.removePendingRecords = structure::RemoveProcessPendingRecords;
    end.closeProcessDebugger = debugger::EndProcessCallChain;
    end.releaseTransactionLock = transactions::ForgetEndedProcess;
    end.closeProcessWindows = DisposeProcessWindows;
    end.cancelTransaction = transactions::CancelEndingProcessTransaction;
    end.releaseXmlObject = [](taskuser& record) {
        xmlcmd::ReleaseProcessXmlObjects(record);
        web::ReleaseProcessSoapClient(record);
    };
    end.releaseChannel = lang::ReleaseProcessChannel;
    end.releaseQueryState = lang::ReleaseProcessQueryState;
    end.endPrinting = shell::EndPrintingOfEndingProcess;
    lifecycle::SetProcessEndHooks(end);
    lifecycle::QuitHooks quit;
    // No new client gets in while the quit runs; the connection process
    // publishes again when a database opens after it.
    quit.stopNetworkComponents = [] {
        for (int16_t i = 1; i <= CountNetworkComponents(); ++i) NetUnpublish(i);
    };
    // Every other process is ended in the next stage, its windows with it.
    quit.closeWindowsOfCaller = [] { DisposeProcessWindows(int16_t(GetCurrentProcessNumber())); };
    quit.releasePackages = packages::ReleasePackages;
    quit.flushDataCache = [] { FlushDataCache(true); };
    // A flush that failed (a full disk) left changes only the cache holds,
    // as one put off did: the data file is not closed over them.
    quit.cacheModified = [] {
        return LastCacheFlushDeferred() || LastCacheFlushError() != mac::noErr || CurrentCacheManager() != nullptr;
    };
    quit.closeStructure = opening::CloseOpenedDatabase;
    quit.closeDataFile = [] {
        shell::SoapDatabaseClosing();
        datafile::CloseDataFile();
        ReleaseCachedBlocks();
    };
    quit.purgeCache = [] { PurgeCache(INT32_MAX); };
    quit.stopWebProcesses = web::AskWebProcessesToEnd;
    quit.closeSecurityManager = VSecurityManager::Close;
    quit.freeCacheZone = FreeCacheZone;
    quit.closeNetworkComponents = CloseNetworkComponents;
    quit.flushVolumes = [] { ::sync(); };
    quit.releasePrefsFile = [] {
        if (VEngine* engine = GetLayerEngine(); engine && engine->GetPreferencesFile()) engine->ClosePreferencesFile();
    };
    lifecycle::SetQuitHooks(quit);
}

void ResetDatabaseLifecycle() {
    openfolders::SetLifecycleHooks({});
    openfolders::ResetOpenDatabaseDialog();
    openfolders::SetConversionHooks({});
    openfolders::ResetStartupChoice();
    openfolders::ResetNewDatabase();
    lifecycle::ResetQuitSequence();
    forms::CloseMaintenanceLog();
    mac::ResetLaunchDocuments();
    shell::ResetDialogAvailability();
}

}  // namespace

namespace {

// The data commands (records, selections, sets, queries, sorts, fields) by
// number, reached through one adapter per shared body.
using DataCommandBody = void (*)(lang::CommandCall&);

std::array<DataCommandBody, lang::kCommandCount + 1>& DataCommandBodies() {
    static std::array<DataCommandBody, lang::kCommandCount + 1> bodies{};
    return bodies;
}

void CallDataCommand(lang::CommandCall& call, std::span<const int32_t>) {
    const int32_t n = call.commandNumber;
    if (n >= 1 && n <= lang::kCommandCount && DataCommandBodies()[size_t(n)])
        DataCommandBodies()[size_t(n)](call);
    else
        lang::RaiseErrorInCommand(lang::kErrUnknownCommand);
}

// The transaction commands: 239's body starts one (exclusive, new stamp by
// its selectors); the dispatcher validates, cancels and asks through these.
void StartTransactionCommand(lang::CommandCall&, std::span<const int32_t> selectors) {
    transactions::StartTransaction(!selectors.empty() && selectors[0] != 0, selectors.size() > 1 && selectors[1] != 0);
}

void InstallTransactionCommands() {
    lang::InstallCommandBody(239, &StartTransactionCommand);
    lang::DispatcherServices services = lang::GetDispatcherServices();
    // OK tells whether the validation stored everything.
    services.validateTransaction = [] {
        transactions::ValidateTransaction(true);
        lang::SetOK(transactions::TransactionOK() == 1);
    };
    services.cancelTransaction = [] { transactions::CancelTransaction(true); };
    services.inTransaction = [] { return transactions::InTransaction(); };
    lang::SetDispatcherServices(services);
}

// Closing a document file first closes what the SAX commands keep on it.
void InstallXmlDocumentClosing() {
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.closeXmlDocument = xmlcmd::SaxCloseDocument;
    lang::SetDispatcherServices(services);
}

// Deletion, selecting all and the read-only use come from the interpreter's
// record access.
void InstallDataCommands() {
    InstallTransactionCommands();
    lang::DataCommandHooks hooks;
    hooks.deleteRecord = lang::DeleteRecordOfTable;
    hooks.deleteSelection = lang::DeleteSelectionOfTable;
    hooks.selectAll = lang::SelectAllRecords;
    hooks.runQuery = lang::RunQueryThroughEngine;
    hooks.setReadOnly = [](int16_t table, bool readOnly) {
        if (lang::RecordAccess* access = lang::GetRecordAccess()) access->SetTableReadOnly(table, readOnly);
    };
    shell::FillDataCommandContext(hooks);
    lang::SetDataCommandHooks(hooks);
    lang::InstallTableEntryRecordHooks();
    lang::ParameterCommandHooks parameters;
    parameters.databaseParameter = [](int16_t table, int16_t selector, bool set, int32_t value, uint8_t* text) {
        return structure::GetOrSetDatabaseParameter(table, selector, set, value, nullptr, text);
    };
    lang::SetParameterCommandHooks(parameters);
    lang::TitleListHooks titles;
    shell::FillTitleListHooks(titles);
    lang::SetTitleListHooks(titles);
    for (const auto list :
         {lang::RecordCommandBodies(), lang::SetCommandBodies(), lang::QueryCommandBodies(), lang::FieldCommandBodies(),
          lang::RelationCommandBodies(), lang::TableStateCommandBodies(), lang::RelationSelectionCommandBodies(),
          lang::SubrecordCommandBodies(), lang::ParameterCommandBodies()}) {
        for (const lang::CommandBodyEntry& entry : list) {
            if (entry.number < 1 || entry.number > lang::kCommandCount) continue;
            DataCommandBodies()[size_t(entry.number)] = entry.body;
            const lang::CommandTraits& traits = lang::CommandTraitsOf(entry.number);
            if (traits.kind == lang::CommandClass::kBody) lang::InstallCommandBody(traits.body, &CallDataCommand);
        }
    }
    // A query line of quick lines reaches its command's run without the call of its body.
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.queryLine = lang::QueryLineOfQuickLine;
    services.queryLineBody = &CallDataCommand;
    lang::SetDispatcherServices(services);
}

void ResetDataCommands() {
    lang::SetDataCommandHooks({});
    SetCurrentRecordHooks({});
    lang::ResetQueryCommands();
    lang::ResetCurrentSubrecords();
    lang::SetParameterCommandHooks({});
    lang::SetTitleListHooks({});
    DataCommandBodies().fill(nullptr);
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.queryLine = nullptr;
    services.queryLineBody = nullptr;
    lang::SetDispatcherServices(services);
}

// The cache process's database and backup; the layers' changes set the
// cache-modified flag, and the released records' step asks the data
// file's space whether a block is still free.
void InstallCacheProcess() {
    CacheProcessHooks hooks;
    hooks.databaseOpen = opening::IsDatabaseOpen;
    hooks.flushInterval = [] {
        const Handle list = structure::TableList();
        if (list == 0 || mac::GetHandleSize(list) < int32_t(sizeof(structure::StructurePropertiesHeader))) return 0;
        structure::StructurePropertiesHeader header;
        std::memcpy(&header, mac::HandleData(list), sizeof header);
        return int32_t(header.autoSavePeriod);
    };
    hooks.backupDue = backup::IsBackupDue;
    hooks.backupProcess = backup::BackupProcessEntry;
    SetCacheProcessHooks(hooks);
    CacheFlushHooks flush = GetCacheFlushHooks();
    flush.isSpaceFree = [](uint32_t address, int32_t size) { return IsDataFileSpaceFree(int32_t(address), size); };
    SetCacheFlushHooks(flush);
    RecordTableHooks tables = GetRecordTableHooks();
    tables.setCacheModified = MarkCacheModified;
    SetRecordTableHooks(tables);
    DataFileSpaceHooks space = GetDataFileSpaceHooks();
    space.setCacheModified = MarkCacheModified;
    SetDataFileSpaceHooks(space);
}

// The indexing process writes a field's new index into the structure as
// well as into the loaded definitions, so that the index is bound to its
// field again at the next opening; a finished index is told in the log.
void InstallIndexingProcess() {
    IndexingHooks hooks;
    hooks.writeField = [](const IndexFieldPath& path, const FieldDefinition& field) {
        if (!WritePathField(path, field)) return false;
        if (opening::IsDatabaseOpen()) opening::SaveTableDefinitions(path.Table());
        if ((field.attributes & (kFieldIndexed | kFieldIndexToBuild)) == kFieldIndexed) {
            const std::string name(reinterpret_cast<const char*>(field.name + 1), std::min<size_t>(field.name[0], 31));
            shell::LogStartupLine(shell::StartupLogLevel::kNotice, "the index of field " + name + " of table " +
                                                                       std::to_string(path.Table()) + " is built");
        }
        return true;
    };
    hooks.saveStructure = [] {
        if (const int16_t file = opening::StructurePseudoFile(); file > 0) PseudoUpdateResFile(file);
    };
    // Every connected client hears that the table's definitions changed.
    hooks.notifyClients = [](int16_t table) {
        TableListEntry entry{};
        if (!structure::GetTableListEntry(table, &entry)) return;
        clientserver::NotifyOtherClientsOfChange(structure::kDefinitionsType, entry.definitionsId,
                                                 uint32_t(uint16_t(opening::StructurePseudoFile())),
                                                 kResourceChangedNotice);
    };
    SetIndexingHooks(hooks);
}

}  // namespace

int32_t StartupForcedDialect() { return gStartupForcedDialect; }

bool StartSystem() {
    StartToolbox();
    // The painters' looks and module state, before any painter is made.
    InstallPainterLooks();
    InitPainterModule();
    StartEngine();
    // The engine's cursors go to the layer, which hands them to the display.
    MenuCursorHooks cursors = GetMenuCursorHooks();
    cursors.setCursor = &mac::SetCursor;
    SetMenuCursorHooks(cursors);
    lifecycle::StartProcessEnd();
    StartDataFileSpace();
    datafile::StartDataFile();
    xml::InstallDataPrefsDocuments();
    StartRecordTables();
    StartSelections();
    StartSelectionSwapFiles();
    InstallTransactionsAndJournal();
    InstallCacheProcess();
    StartIndexes();
    InstallIndexingProcess();
    StartSorting();
    StartAutomaticRelations();
    InstallQueryFormulas();
    clientserver::InstallProgressDials();
    InstallRecordStore();
    StartIndexPageFlush();
    InitTitleLists();
    const bool language = lang::StartLanguage();
    compiled::StartCompiledRuntime();
    lang::StartInterpreter();
    ParserLookupHooks parserLookups = GetParserLookupHooks();
    parserLookups.findConstant = lang::FindConstantPayload;
    SetParserLookupHooks(parserLookups);
    forms::InstallValueOperators();
    InstallMethodLoader();
    shell::InstallCompiledCalls();
    shell::InitCompiledCodeCallbacks();
    // The application menu's separator follows the layer's system version.
    shell::StandardMenuBarHooks menuBars;
    menuBars.systemVersionAtLeast1000 = [] {
        int32_t version = 0;
        return mac::QueryEnvironment(mac::kEnvironmentSystemVersion, &version) == mac::noErr && version >= 0x1000;
    };
    shell::SetStandardMenuBarHooks(menuBars);
    shell::BuildStandardMenuBars();
    const bool security = StartSecurity();
    InstallBlockCodecs();
    structure::StartDatabaseStructure();
    StartEngineCalls();
    InstallErrorReportHooks();
    shell::InstallCommandFrame();
    shell::InstallWebServerHost();
    shell::InstallHttpClientHost();
    shell::InstallWebDynamicHost();
    shell::InstallSoapHost();
    InstallUiObjects();
    InstallWindowObjects();
    InstallNativeEventConverter();
    InstallPictureValues();
    InstallEngineLayerUi();
    InstallDialogToolkit();
    InstallEngineObjectDialog();
    InstallTaskFrames();
    shell::InstallShellHooks();
    shell::InstallCharacterTables();
    shell::InstallKeyboardMapping();
    shell::InstallShellResourceConversion();
    shell::InstallTableFormInfo();
    InstallHListServices();
    shell::InstallUpperLayerServices();
    StartDebugger();
    StartDesign();
    InstallRecordLanguage();
    shell::InstallEngineRecordAccess();
    InstallDataCommands();
    shell::InstallSystemCommandServices();
    InstallXmlDocumentClosing();
    shell::InstallChannelServices();
    shell::InstallFileCommandServices();
    shell::InstallStructureNames();
    shell::InstallFormulaServices();
    shell::InstallDatabaseServices();
    shell::InstallEngineServices();
    shell::InstallStorageServices();
    InstallPackageCalls();
    RunShellStartSteps();
    InstallDatabaseLifecycle();
    shell::InstallOpeningServices();
    shell::InstallLanguageServices();
    shell::InstallPluginServices();
    shell::InstallPluginRuntimeServices();
    shell::InstallDebugLog();
    clientserver::InstallServerWindow();
    clientserver::SetServerBackupPageSource({shell::ReadServerBackupPage});
    // Last: the log wraps the opening's and the quit's data file routines.
    shell::InstallLogFile();
    shell::InstallBackup();
    if (shell::InstallTickClock())
        shell::LogStartupLine(shell::StartupLogLevel::kNotice, std::string("the tick clock runs ahead by the ticks in ") +
                                                                   std::getenv(shell::kTickClockVariable));
    return language && security;
}

void StartSystemDisplay(bool serviceMode) {
    display::SetDisplayLogHook([](std::string_view line) { shell::LogStartupLine(shell::StartupLogLevel::kError, line); });
    text::SetTextLogHook([](std::string_view line) { shell::LogStartupLine(shell::StartupLogLevel::kWarning, line); });
    media::SetMediaLogHook([](std::string_view line) { shell::LogStartupLine(shell::StartupLogLevel::kWarning, line); });
    const char* setting = std::getenv("Q7_DISPLAY");
    const std::string_view value = setting ? std::string_view(setting) : std::string_view();
    if (!value.empty() && value != display::kDisplayX11 && value != display::kDisplayHeadless) {
        shell::LogStartupLine(shell::StartupLogLevel::kWarning,
                              "Q7_DISPLAY is neither \"x11\" nor \"headless\"; the windows are headless");
        return;
    }
    const display::BackendKind kind = display::StartDisplay(value, serviceMode);
    shell::LogStartupLine(shell::StartupLogLevel::kNotice,
                          kind == display::BackendKind::kX11 ? "windows on the X display" : "windows headless");
}

void ResetSystem() {
    display::StopDisplay();
    display::SetDisplayLogHook(nullptr);
    text::SetTextLogHook(nullptr);
    media::SetMediaLogHook(nullptr);
    shell::ResetLogFile();
    shell::ResetTrayNotice();
    shell::ResetEventLogger();
    shell::ResetServiceUnits();
    shell::ResetOpeningServices();
    ResetDatabaseLifecycle();
    shell::ResetApplicationMain();
    // The transformers still held go while their library is up.
    xmlcmd::XSLTCommands::ReleaseAll();
    shell::ResetEngineStartup();
    shell::ResetServiceMode();
    shell::ResetDebugLog();
    shell::ResetPluginRuntimeServices();
    shell::ResetPluginServices();
    shell::ResetLanguageServices();
    ResetDataCommands();
    shell::ResetSystemCommandServices();
    shell::ResetChannelServices();
    shell::ResetFileCommandServices();
    shell::ResetStorageServices();
    shell::ResetEngineServices();
    shell::ResetDatabaseServices();
    shell::ResetFormulaServices();
    shell::ResetStructureNames();
    clientserver::ResetServerWindow();
    clientserver::ResetClientServer();
    clientserver::SetServerHooks({});
    shell::ResetCommandFrame();
    shell::ResetWebDynamicHost();
    shell::ResetSoapHost();
    shell::ResetEngineRecordAccess();
    lang::SetPluginCallHooks({});
    forms::SetPackageCallHooks({});
    packages::ResetPackages();
    opening::ResetOpening();
    gStartupForcedDialect = shell::kNoForcedDialect;
    ReleaseResBitmapCache();
    shell::ResetUpperLayerServices();
    shell::ResetPlatformServices();
    shell::ResetIniOptions();
    shell::ResetCharacterTables();
    structure::ResetCharAndNameTables();
    ResetSelectionSwapFiles();
    transactions::ResetProcessTransactions();
    backup::ResetJournalHooks();
    backup::ResetBackupProcess();
    shell::ResetBackup();
    backup::DisposeBackupObjects();
    ResetCacheFlush();
    ResetSelectionState();
    ResetNetworkHost();
    net::ResetSockets();
    ResetDesign();
    ResetDebugger();
    ResetHierarchicalLists();
    shell::ResetToolboxGlue();
    shell::ResetPropertySets();
    ResetFieldHList();
    ResetEngineCalls();
    ResetSecurity();
    ResetEngineFolders();
    ResetTableTitles();
    properties::ResetSortTableSelection();
    structure::ResetDatabaseStructure();
    shell::ResetCompiledCodeCallbacks();
    shell::ResetStandardMenuBars();
    compiled::ResetCompiledRuntime();
    design::DropMethodTokens();
    lang::ResetInterpreter();
    lang::ResetDispatcher();
    lang::ResetLanguage();
    ResetEngineSupport();
    datafile::ResetDataFile();
    ResetDataFileSpace();
    ResetIndexes();
    ResetSorting();
    ResetAutomaticRelations();
    ResetQueries();
    ResetSelectionRelations();
    ResetRecordStorage();
    lifecycle::ResetProcessEnd();
    ResetEngine();
    // After the last painter, the painters' module; then the drawing layer.
    ReleasePainterModule();
    SetPainterModuleHooks({});
    gdi::ResetGdi();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
}
