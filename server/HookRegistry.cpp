// The hook registry (see HookRegistry.h). Each table is listed with its
// setter and header and every entry of its struct; scripts/check-hooks
// holds this list to the headers, so a table or an entry added anywhere
// fails the build's tests until it is listed here. An entry is installed
// when it holds a routine: the lower library's own working default counts,
// while a placeholder it fills in (an answer of "none" or "cancelled" until
// the owner comes) counts only once something took its place
// (Q7_HOOK_OVER), and a routine a library finds for itself when it is not
// given one counts as its own (Q7_HOOK_BUILT_IN).
#include "server/HookRegistry.h"

#include <algorithm>
#include <map>
#include <set>

#include "backup/journal/BackupProcess.h"
#include "backup/journal/JournalEntries.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogViewer.h"
#include "backup/log/LogWriter.h"
#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupPages.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/restore/RestoreArchive.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/EngineFolders.h"
#include "database/open/LifecycleHooks.h"
#include "database/open/OpenDatabaseForm.h"
#include "database/open/StructureConversion.h"
#include "database/open/StructureUpgrade.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/properties/DatabaseProperties.h"
#include "database/properties/SortTableSelection.h"
#include "database/security/Login.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableTitles.h"
#include "design/debugger/ABreakManager.h"
#include "design/debugger/TraceDesc.h"
#include "design/environment/ResourceStringRefs.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/Alerts.h"
#include "engine/core/CheckedMemory.h"
#include "engine/core/ConstantLists.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/EngineColors.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/InputHelpers.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/PluginWindows.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/SslLibraryState.h"
#include "engine/core/TableContexts.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexingProcess.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/objects/DialogToolkit.h"
#include "engine/objects/EngineObjectDialog.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/VEngine.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/ServiceRequests.h"
#include "engine/process/ShellHooks.h"
#include "engine/process/WindowTable.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/query/Queries.h"
#include "engine/query/QueryByExample.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/ResourceScopes.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "forms/plugins/PackageCalls.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/DataArguments.h"
#include "language/commands/DeclarationCommands.h"
#include "language/commands/NumericCommands.h"
#include "language/commands/ParameterCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/commands/channel/ChannelHooks.h"
#include "language/commands/files/FileCommandHooks.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/compiled/ArgumentAccessors.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/compiled/SmallRoutines.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/enginecalls/LogRequests.h"
#include "language/enginecalls/QuickReportDocuments.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/PluginCalls.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/parser/CTokens2Text.h"
#include "language/parser/ParserLookups.h"
#include "language/values/CommandLookups.h"
#include "language/values/DisplayFormats.h"
#include "language/values/FormDialogs.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableBinding.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictPlayback.h"
#include "platform/toolbox/Resources.h"
#include "server/DebugLog.h"
#include "server/ApplicationMenuBars.h"
#include "server/EngineRecordAccess.h"
#include "server/IniOptions.h"
#include "server/ProgressDials.h"
#include "server/PropertySets.h"
#include "server/ServerHooks.h"
#include "server/ServerWindow.h"
#include "server/ServiceUnits.h"
#include "server/StandardMenuBars.h"
#include "server/WindowHandlers.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/VFileStreamCutter.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/system/VSystem.h"
#include "ui/graphics/PainterModule.h"
#include "ui/view/PopUpMenus.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/SystemServiceHooks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "toolbox/system/memory/PoolBlock.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/upper/UpperLayerServices.h"
#include "toolbox/values/BufferByteSwap.h"
#include "toolbox/values/ImageDataHook.h"
#include "toolbox/values/LangArrays.h"
#include "toolbox/values/PackedPointerRecord.h"
#include "web/WebLanguage.h"
#include "web/WebServer.h"
#include "web/soap/HttpClient.h"
#include "web/soap/SoapHooks.h"

namespace shell {

// The list's text, built in from UnownedHooks.txt.
std::string_view BuiltInUnownedHooksText();

namespace {

// The comparison with nullptr works for raw function pointers and for std::function members alike,
// so one template serves both kinds of table. It tells whether something is there, not whether it
// does useful work: a library's placeholder passes this test too, and only the extra comparison in
// Q7_HOOK_OVER tells it from an owner's routine.
template <class Routine>
bool HookIsSet(const Routine& routine) {
    return routine != nullptr;
}

// A table given as a pointer: no table, no entry.
template <class Table>
Table InstalledTable(const Table* table) {
    // The result is a copy, because the empty Table{} is a temporary that no reference could carry
    // out of the function. Value-initialising it makes plain routine pointers null, so a table
    // nobody installed still appears in the registry with its entries marked as not installed,
    // instead of being read through a null pointer or dropped from the count.
    return table ? *table : Table{};
}

// Adds one table to the registry. The three strings are plain data that the compiler doesn't check
// against the real setter or header. The name matters most at run time: AuditHooks looks tables up
// by it and builds every "Table.entry" name from it, so renaming a table here also means changing
// its lines in the unowned list.
void AddHookTable(std::vector<HookTableState>& out, const char* name, const char* setter, const char* header,
                  std::vector<HookEntryState> entries) {
    // The entries arrive by value from a braced list at each call, so moving them on avoids a
    // second copy of the vector. Tables and entries keep the order in which they are added, which
    // is the order in which the audit later reports missing ones.
    out.push_back(HookTableState{name, setter, header, std::move(entries)});
}

// t: the table as installed; d: the library's own defaults.
#define Q7_HOOK(member) \
    HookEntryState { #member, HookIsSet(t.member) }
// Needs two locals in scope, t for the installed table and d for the library's defaults, and a
// member type that can be compared with itself, which a std::function can't. Both tests count. A
// member cleared to null differs from a non-null default yet isn't installed, so the null test has
// to stay; a member holding the default itself passes the null test but fails the comparison.
#define Q7_HOOK_OVER(member) \
    HookEntryState { #member, HookIsSet(t.member) && t.member != d.member }
// Only the member's name is used, turned into text, so this needs no t and no include of the
// table's header, and the compiler won't notice a misspelt member. The entry counts as installed
// whatever the table holds. A table with such an entry therefore can't be listed as unowned by its
// table name alone: AuditHooks would report that line as listed but installed. Its other entries
// have to be listed one by one.
#define Q7_HOOK_BUILT_IN(member) \
    HookEntryState { #member, true }
// For a setter that takes one routine instead of a struct. There is no member to turn into text,
// so the caller writes the entry's name itself, and that name becomes the second half of the audit
// name: an empty grow zone is reported as "GrowZone.routine".
#define Q7_HOOK_VALUE(name, routine) \
    HookEntryState { name, HookIsSet(routine) }
// Takes a condition already worked out by the caller, for entries whose state isn't just "the
// member holds a routine". The condition is evaluated while the registry is being read, so it
// describes that moment and not the program's start.
#define Q7_HOOK_STATE(name, installed) \
    HookEntryState { name, installed }
// The second condition asks whether VSystem exists at the moment of reading. Before it is made, an
// entry without its own routine counts as empty; afterwards the same entry counts as installed
// although nobody called the setter. An audit taken too early can therefore report these as
// missing.
#define Q7_HOOK_LOCALE(member) \
    HookEntryState { #member, HookIsSet(t.member) || VSystem::Get() != nullptr }

// The lowest layer comes first. Its position matters for the log line: HookAuditLine names just
// the first three missing entries in registry order, so an empty entry here is shown ahead of
// those from the layers above.
void ListPlatformTables(std::vector<HookTableState>& out) {
    // The library's own when empty: routine: debugging messages go to standard error, the program's log.
    AddHookTable(out, "DebugMessageHook", "SetDebugMessageHook", "platform/toolbox/DebugMessage.h",
                 {Q7_HOOK_BUILT_IN(routine)});
    // No built-in rule applies to this one. An empty grow zone shows up as missing until a routine
    // is set or the list names it, unlike the debugging message hook above it, which counts either
    // way.
    AddHookTable(out, "GrowZone", "SetGrowZone", "platform/toolbox/Memory.h",
                 {Q7_HOOK_VALUE("routine", mac::GetGrowZone())});
    // Read through its own getter in the mac namespace and judged only by being non-null. Any
    // converter satisfies the entry, whoever set it.
    AddHookTable(out, "DefaultResourceConverter", "SetDefaultResourceConverter", "platform/toolbox/Resources.h",
                 {Q7_HOOK_VALUE("routine", mac::GetDefaultResourceConverter())});
    // The library's own when empty: routine: the display's and the text's few messages go to standard
    // error; the program's start hands them to its log.
    AddHookTable(out, "DisplayLogHook", "SetDisplayLogHook", "platform/display/Display.h",
                 {Q7_HOOK_BUILT_IN(routine)});
    // The entry is called routine here as well, like those of the other single-routine tables
    // around it. That causes no clash, because the audit joins the table's name in front:
    // "DisplayLogHook.routine" and "TextLogHook.routine" are separate entries.
    AddHookTable(out, "TextLogHook", "SetTextLogHook", "platform/text/Text.h", {Q7_HOOK_BUILT_IN(routine)});
    // The library's own when empty: routine: the reasons the media layer refuses a picture go to
    // standard error; the program's start hands them to its log.
    AddHookTable(out, "MediaLogHook", "SetMediaLogHook", "platform/media/MediaImage.h", {Q7_HOOK_BUILT_IN(routine)});
    // The pictures' codec-compressed images, decoded by the media layer.
    AddHookTable(out, "CompressedImageHook", "SetCompressedImageHook", "platform/toolbox/PictPlayback.h",
                 {Q7_HOOK_VALUE("routine", mac::GetCompressedImageHook())});
    // The library's own when empty: every entry: the headless window model, which the display's X11
    // backend mirrors once the program's start chose it.
    AddHookTable(out, "WindowSystemHooks", "SetWindowSystemHooks", "platform/toolbox/WindowSystem.h",
                 {Q7_HOOK_BUILT_IN(windowChanged), Q7_HOOK_BUILT_IN(windowDisposed), Q7_HOOK_BUILT_IN(windowFlushed),
                  Q7_HOOK_BUILT_IN(cursorChanged), Q7_HOOK_BUILT_IN(captureChanged),
                  Q7_HOOK_BUILT_IN(putClipboardText), Q7_HOOK_BUILT_IN(getClipboardText),
                  Q7_HOOK_BUILT_IN(frameExtents),
                  Q7_HOOK_BUILT_IN(compositionCompleted)});
}

// Tables are grouped here by the layer that uses them rather than strictly by the folder of their
// header: the file command hooks come from language/commands/files and the pointer relocation
// hooks sit in the lang namespace. The grouping has no effect on the audit, which finds tables by
// name, but it does set the order of the report.
void ListToolboxTables(std::vector<HookTableState>& out) {
    // The getter's result itself is tested against nullptr, so this tells whether a table of file
    // kinds was given at all and nothing about what is in it.
    AddHookTable(out, "FileKindTable", "SetFileKindTable", "toolbox/files/VFileKinds.h",
                 {Q7_HOOK_VALUE("routine", GetFileKindTable())});
    // The library's own when empty: currentProcessDeclinesAppearance: no process record here keeps the two
    // appearance bytes (nothing sets them), so no process declines the system's look.
    // The library's own when empty: the international settings (separators, the AM and PM texts, the
    // true and false words, the date order): the system's locale as VSystem read it, which the engine
    // reads too, once the engine layer's binding has made VSystem.
    {
        // Binding the getter's result to a const reference works whether the getter returns a
        // reference or a value: in the first case no copy is made, in the second the temporary
        // lives to the end of the block. Each block has its own scope so that the macros can
        // always find the table under the name t.
        const auto& t = GetEngineDataHooks();
        // The eight international entries from decimalSeparator to dateOrder share one fallback,
        // so they turn from missing to installed together once VSystem exists. centuryInfo and the
        // formatting entries after it have no such fallback and need a routine of their own, as do
        // the structure counts at the top.
        AddHookTable(out, "EngineDataHooks", "SetEngineDataHooks", "toolbox/intl/EngineDataHooks.h",
                     {Q7_HOOK(structureTableCount),
                      Q7_HOOK(structureFieldCount),
                      Q7_HOOK(engineBasePath),
                      Q7_HOOK(lookSetting),
                      Q7_HOOK(shellVersionFlag),
                      Q7_HOOK(currentProcessNumber),
                      Q7_HOOK_BUILT_IN(currentProcessDeclinesAppearance),
                      Q7_HOOK(openLogFile),
                      Q7_HOOK_LOCALE(decimalSeparator),
                      Q7_HOOK_LOCALE(dateSeparator),
                      Q7_HOOK_LOCALE(timeSeparator),
                      Q7_HOOK_LOCALE(amText),
                      Q7_HOOK_LOCALE(pmText),
                      Q7_HOOK_LOCALE(falseWord),
                      Q7_HOOK_LOCALE(trueWord),
                      Q7_HOOK_LOCALE(dateOrder),
                      Q7_HOOK(centuryInfo),
                      Q7_HOOK(formatReal),
                      Q7_HOOK(dateToText),
                      Q7_HOOK(timeToText),
                      Q7_HOOK(textToTime),
                      Q7_HOOK(applyTextFormat),
                      Q7_HOOK(applyNumberFormat)});
    }
    // This provider and the manager source below it are separate setters in separate headers, so
    // they are listed as two tables. Setting one leaves the other reported as empty.
    AddHookTable(out, "IntlByteSetContextProvider", "SetIntlByteSetContextProvider", "toolbox/intl/VIntlCodecs.h",
                 {Q7_HOOK_VALUE("routine", GetIntlByteSetContextProvider())});
    // Related to the isLeadByte entry of TextHooks, but not the same test: that one asks for the
    // default manager, this one only whether a source routine was set. One can count as installed
    // while the other is still empty.
    AddHookTable(out, "IntlManagerSource", "SetIntlManagerSource", "toolbox/intl/VIntlMgr.h",
                 {Q7_HOOK_VALUE("routine", GetIntlManagerSource())});
    {
        // All five entries follow the plain rule, so a partly filled table is reported entry by
        // entry. A table with settingsRecord set but storeSettings left null gives one installed
        // entry and one missing, not a table that counts as a whole.
        const auto& t = GetKeyboardHooks();
        AddHookTable(out, "KeyboardHooks", "SetKeyboardHooks", "toolbox/intl/registry/VKeyboards.h",
                     {Q7_HOOK(settingsRecord), Q7_HOOK(settingsObject), Q7_HOOK(storeSettings),
                      Q7_HOOK(disposeSettingsRecord), Q7_HOOK(activateLayout)});
    }
    {
        // This getter returns a pointer that can be null, so the table goes through InstalledTable
        // first and t is a copy. Without that step an uninstalled codec table would be
        // dereferenced by the macros. The copy is taken once, so both entries below are read from
        // the same state.
        const VBlockCodecTable t = InstalledTable(GetBlockCodecTable());
        AddHookTable(out, "BlockCodecTable", "SetBlockCodecTable", "toolbox/streams/archive/BlockCodecHooks.h",
                     {Q7_HOOK(compress), Q7_HOOK(expand)});
    }
    // The getter belongs to the VFileStreamCutter class and not to a namespace, but the entry
    // follows the same rule as the other single routines: non-null counts as installed.
    AddHookTable(out, "MissingSegmentHook", "SetMissingSegmentHook", "toolbox/streams/archive/VFileStreamCutter.h",
                 {Q7_HOOK_VALUE("routine", VFileStreamCutter::GetMissingSegmentHook())});
    {
        // Listed as three independent entries. Nothing here ties iconToPicture to the other two,
        // so a program without icons in pictures would need just that one entry in the unowned
        // list, written as "FileCommandHooks.iconToPicture" with an owner and a reason.
        const auto& t = lang::GetFileCommandHooks();
        AddHookTable(out, "FileCommandHooks", "SetFileCommandHooks", "language/commands/files/FileCommandHooks.h",
                     {Q7_HOOK(reportEvent), Q7_HOOK(isProgramResourceFile), Q7_HOOK(iconToPicture)});
    }
    {
        // With a single entry, a list line that names the table alone and one that names
        // "FileDialogHooks.runDialog" excuse the same thing. The longer form keeps its meaning if
        // the struct gains another member, while the short one would silently cover the new member
        // too.
        const auto& t = GetFileDialogHooks();
        AddHookTable(out, "FileDialogHooks", "SetFileDialogHooks", "toolbox/system/VFileDialogs.h",
                     {Q7_HOOK(runDialog)});
    }
    {
        // An entry called alert occurs in several other tables, and each is a hook of its own.
        // Filling it here leaves AlertHooks, RecordLockHooks or UpgradeHooks untouched, and the
        // audit counts them separately because it compares full names.
        const auto& t = GetEngineCallbacks();
        AddHookTable(
            out, "EngineCallbacks", "SetEngineCallbacks", "toolbox/system/hooks/EngineCallbacks.h",
            {Q7_HOOK(alert), Q7_HOOK(pendingEvent), Q7_HOOK(waitNextEvent), Q7_HOOK(yield), Q7_HOOK(yieldAbsolute)});
    }
    {
        // One routine, tested by presence alone. The audit can't tell which source of random
        // numbers was installed, only that there is one.
        const auto& t = GetSystemServiceHooks();
        AddHookTable(out, "SystemServiceHooks", "SetSystemServiceHooks", "toolbox/system/hooks/SystemServiceHooks.h",
                     {Q7_HOOK(random)});
    }
    {
        // The setter recorded here begins with Install rather than Set. The registry keeps the
        // setter's real name for each table, so code that reads these strings must not build a
        // setter's name from the table's name.
        const auto& t = GetUiHooks();
        AddHookTable(out, "UiHooks", "InstallUiHooks", "toolbox/system/hooks/UiHooks.h",
                     {Q7_HOOK(getClick), Q7_HOOK(setRectPosition), Q7_HOOK(setRectSize), Q7_HOOK(getFrameBorders),
                      Q7_HOOK(newKeySwitch), Q7_HOOK(newShortcut), Q7_HOOK(newCommand), Q7_HOOK(setCommandParent),
                      Q7_HOOK(addSubCommand), Q7_HOOK(chooseColor)});
    }
    {
        // Shares its header with UiHooks above but has its own getter and setter. The two are
        // therefore audited apart, and installing the user interface routines doesn't make the
        // look's three entries count.
        const auto& t = GetLookHooks();
        AddHookTable(out, "LookHooks", "InstallLookHooks", "toolbox/system/hooks/UiHooks.h",
                     {Q7_HOOK(currentLook), Q7_HOOK(lookColor), Q7_HOOK(lookSystemFont)});
    }
    // Here the entry is called memoryHandler and not routine. A list line must use this exact
    // spelling, "BlockPoolMemoryHandler.memoryHandler"; with ".routine" the audit would put the
    // line among the unknown ones and still count the handler as missing if it is empty.
    AddHookTable(out, "BlockPoolMemoryHandler", "SetBlockPoolMemoryHandler", "toolbox/system/memory/PoolBlock.h",
                 {Q7_HOOK_VALUE("memoryHandler", GetBlockPoolMemoryHandler())});
    // A null reader is reported as an empty entry. Nothing in this registry calls the reader or
    // any other routine it lists; reading the registry compares pointers and a few state flags and
    // leaves the hooks as they were.
    AddHookTable(out, "SharedBlockReader", "SetSharedBlockReader", "toolbox/system/memory/VMemoryMgr.h",
                 {Q7_HOOK_VALUE("routine", GetSharedBlockReader())});
    // The library's own when empty: clearPasswordChangeWord, clearTransactionWord: no such word is kept (the
    // transactions and the users' lists keep their own state).
    {
        // The widest table of this layer, and all but two of its entries follow the plain rule.
        // Because clearPasswordChangeWord and clearTransactionWord always count as installed, the
        // table can't be excused by a line with its name alone. Every empty service needs its own
        // line in the list or it ends up under missing.
        const auto& t = upper::GetUpperLayerServices();
        AddHookTable(out, "UpperLayerServices", "SetUpperLayerServices", "toolbox/upper/UpperLayerServices.h",
                     {Q7_HOOK(entrySkipsCheck),
                      Q7_HOOK(entryTable),
                      Q7_HOOK(entryRecord),
                      Q7_HOOK(formLastPage),
                      Q7_HOOK(chainCurrentPage),
                      Q7_HOOK(forEachPageObject),
                      Q7_HOOK(tableDescriptions),
                      Q7_HOOK(tableCurrentRecord),
                      Q7_HOOK(tableName),
                      Q7_HOOK(fieldCount),
                      Q7_HOOK(fieldInfo),
                      Q7_HOOK(fieldValue),
                      Q7_HOOK(subrecord),
                      Q7_HOOK(getString),
                      Q7_HOOK(nameQuotes),
                      Q7_HOOK(showAlert),
                      Q7_HOOK(showActionError),
                      Q7_HOOK(resolveStringRef),
                      Q7_HOOK(log),
                      Q7_HOOK(programResource),
                      Q7_HOOK(structureCount),
                      Q7_HOOK(structureResourceAt),
                      Q7_HOOK(resourceId),
                      Q7_HOOK(resourceName),
                      Q7_HOOK(setResourceName),
                      Q7_HOOK(uniqueId),
                      Q7_HOOK(addResource),
                      Q7_HOOK(writeResource),
                      Q7_HOOK(flushDatabaseVolumes),
                      Q7_HOOK(saveProcedures),
                      Q7_HOOK(readResourceBytes),
                      Q7_HOOK(replaceResourceBytes),
                      Q7_HOOK(isSuperUser),
                      Q7_HOOK(currentUserId),
                      Q7_HOOK(userCount),
                      Q7_HOOK(groupCount),
                      Q7_HOOK(ownerOfUser),
                      Q7_HOOK(ownerOfGroup),
                      Q7_HOOK(storeUsersAndGroups),
                      Q7_HOOK(reloadUsersAndGroups),
                      Q7_HOOK(checkedUsersLength),
                      Q7_HOOK(hashesAreReadable),
                      Q7_HOOK(pruneMemberships),
                      Q7_HOOK(importedGroupCount),
                      Q7_HOOK(importedUserCount),
                      Q7_HOOK(clearPasswordsWithoutHash),
                      Q7_HOOK_BUILT_IN(clearPasswordChangeWord),
                      Q7_HOOK(askFileToSave),
                      Q7_HOOK(askFileToOpen),
                      Q7_HOOK(restoreCursor),
                      Q7_HOOK(getVariable),
                      Q7_HOOK(autoTransactionsOn),
                      Q7_HOOK(contextHasTransaction),
                      Q7_HOOK(validateTransaction),
                      Q7_HOOK(cancelTransaction),
                      Q7_HOOK_BUILT_IN(clearTransactionWord),
                      Q7_HOOK(objectPrinting),
                      Q7_HOOK(finishPrintJobIfOwner),
                      Q7_HOOK(setControlFlag),
                      Q7_HOOK(copyListObjectField),
                      Q7_HOOK(externalControlKind),
                      Q7_HOOK(objectFourthLong),
                      Q7_HOOK(runStopLogDialog),
                      Q7_HOOK(stopUsingLogFile),
                      Q7_HOOK(closeLogFile),
                      Q7_HOOK(setRenewStampFlag),
                      Q7_HOOK(markCacheChanged),
                      Q7_HOOK(flushDataCache)});
    }
    {
        // Another table given as a pointer, copied through InstalledTable. With nothing installed
        // both directions, toStored and toNative, read as empty. With an interface installed each
        // is judged alone, so one that only converts one way shows up as half missing.
        const BufferByteSwapInterface t = InstalledTable(InstalledBufferByteSwapInterface());
        AddHookTable(out, "BufferByteSwapInterface", "InstallBufferByteSwapInterface",
                     "toolbox/values/BufferByteSwap.h", {Q7_HOOK(toStored), Q7_HOOK(toNative)});
    }
    // Set by its own setter and separate from the newPicture and pictureData entries of
    // EngineValueHooks. Both have to do with images, but filling one says nothing about the other.
    AddHookTable(out, "NewImageDataHook", "SetNewImageDataHook", "toolbox/values/ImageDataHook.h",
                 {Q7_HOOK_VALUE("routine", GetNewImageDataHook())});
    {
        // The factory also comes as a pointer. No factory at all and a factory with four null
        // routines look the same in the registry: four entries, none installed.
        const LangArrayFactory t = InstalledTable(GetLangArrayFactory());
        AddHookTable(out, "LangArrayFactory", "InstallLangArrayFactory", "toolbox/values/LangArrays.h",
                     {Q7_HOOK(newLongArray), Q7_HOOK(newWordArray), Q7_HOOK(newBoolArray), Q7_HOOK(newTextArray)});
    }
    {
        // relocationSwitch and relocate are counted separately. Nothing in the listing requires
        // them to be set as a pair, so a switch installed without its routine is seen as one
        // installed and one missing entry.
        const auto& t = lang::GetPointerRelocationHooks();
        AddHookTable(out, "PointerRelocationHooks", "SetPointerRelocationHooks", "toolbox/values/PackedPointerRecord.h",
                     {Q7_HOOK(relocationSwitch), Q7_HOOK(relocate)});
    }
}

// Tables whose headers lie under engine/. This part mixes all the rules: plain entries, entries
// with a built-in answer, entries that must differ from a placeholder, and states worked out from
// elsewhere. When a struct here gains a member, choosing the right macro matters, because the
// wrong one makes the audit count a placeholder as done or a working default as missing.
void ListEngineTables(std::vector<HookTableState>& out) {
    {
        // All five follow the plain rule, with no fallback. Leaving out just one, for instance
        // writeBack, is reported as a single missing entry even if the other four are in place.
        const auto& t = GetRedoCarryHooks();
        AddHookTable(out, "RedoCarryHooks", "SetRedoCarryHooks", "engine/cache/RedoFile.h",
                     {Q7_HOOK(gather), Q7_HOOK(carried), Q7_HOOK(beforeRecordsDropped), Q7_HOOK(recordsDropping),
                      Q7_HOOK(writeBack)});
    }
    {
        // writeJournalEntry also appears in TransactionReplayHooks. The two tables are filled by
        // separate setters, so both need the routine before both entries count.
        const auto& t = GetCacheFlushHooks();
        AddHookTable(
            out, "CacheFlushHooks", "SetCacheFlushHooks", "engine/cache/CacheFlush.h",
            {Q7_HOOK(transactionOpen), Q7_HOOK(writeJournalEntry), Q7_HOOK(isSpaceFree), Q7_HOOK(drawFlushProgress)});
    }
    // The library's own when empty: showFlushWindow: the structure's 'WFSH' setting; openFlushWindow and
    // closeFlushWindow: the flush window of CacheFlush.h.
    {
        // Three of the ten entries, those for the flush window, have working defaults and always
        // count. With nothing installed this table still adds three to the installed total and
        // leaves seven to be filled or listed.
        const auto& t = GetCacheProcessHooks();
        AddHookTable(
            out, "CacheProcessHooks", "SetCacheProcessHooks", "engine/cache/CacheProcess.h",
            {Q7_HOOK(databaseOpen), Q7_HOOK(flushInterval), Q7_HOOK_BUILT_IN(showFlushWindow),
             Q7_HOOK_BUILT_IN(openFlushWindow), Q7_HOOK_BUILT_IN(closeFlushWindow), Q7_HOOK(watchedFileSize),
             Q7_HOOK(watchedFileChanged), Q7_HOOK(refreshServerWindow), Q7_HOOK(backupDue), Q7_HOOK(backupProcess)});
    }
    {
        // Each of the caches named here has a purge or age routine of its own. They are counted
        // one at a time, so a missing purgeIndexPages isn't hidden by an installed
        // purgeRecordCaches.
        const auto& t = GetCachePurgeHooks();
        AddHookTable(out, "CachePurgeHooks", "SetCachePurgeHooks", "engine/cache/CachePurge.h",
                     {Q7_HOOK(purgeRecordCaches), Q7_HOOK(purgeIndexPages), Q7_HOOK(purgeAddressTables),
                      Q7_HOOK(purgeSegmentBitmaps), Q7_HOOK(writeRecordImagesAhead), Q7_HOOK(ageRecordCaches), Q7_HOOK(ageIndexPages),
                      Q7_HOOK(swapTransactionImages), Q7_HOOK(swapTransactionIndexPages), Q7_HOOK(pageOutSelections)});
    }
    // The library's own when empty: formatText: each %x code takes the next argument, %% is one %.
    {
        // Apart from formatText, nothing here has a default the audit accepts. The headless and
        // processQuitting entries are questions the alert code asks, and an empty question is
        // treated like any other empty routine: it counts as missing.
        const auto& t = GetAlertHooks();
        AddHookTable(out, "AlertHooks", "SetAlertHooks", "engine/core/Alerts.h",
                     {Q7_HOOK(runForm), Q7_HOOK(runToolboxDialog), Q7_HOOK(headless), Q7_HOOK(processQuitting),
                      Q7_HOOK(focusedWindow), Q7_HOOK(setFocusedWindow), Q7_HOOK(currentPort), Q7_HOOK(setPort),
                      Q7_HOOK(hidePendingDebugger), Q7_HOOK(closeSplashWindow), Q7_HOOK(setCurrentError),
                      Q7_HOOK_BUILT_IN(formatText)});
    }
    // The library's own when empty: ticks: the scheduler's ticks.
    {
        // Every cache that can give memory back has its own entry, beside the ones for the low
        // memory warning. These are different from the GrowZone routine of the toolbox layer: that
        // one is a single routine under its own setter, and either can be installed without the
        // other.
        const auto& t = GetGrowZoneHooks();
        AddHookTable(out, "GrowZoneHooks", "SetGrowZoneHooks", "engine/core/CheckedMemory.h",
                     {Q7_HOOK(designCache), Q7_HOOK(iconCache), Q7_HOOK(pseudoResources), Q7_HOOK(compiledCodeInUse),
                      Q7_HOOK(callCompiledCode), Q7_HOOK(webCache), Q7_HOOK(endIdleWebProcesses), Q7_HOOK(callPackages),
                      Q7_HOOK(debuggerCaches), Q7_HOOK(insideEventWait), Q7_HOOK(enterWarningModal),
                      Q7_HOOK(leaveWarningModal), Q7_HOOK(lowMemoryDialog), Q7_HOOK_BUILT_IN(ticks)});
    }
    {
        // The decimalSeparator listed here is a plain entry, unlike the one in EngineDataHooks,
        // which also accepts the system's locale. Once VSystem exists the other counts as
        // installed while this one still needs a routine.
        const auto& t = GetConstantListHooks();
        AddHookTable(out, "ConstantListHooks", "SetConstantListHooks", "engine/core/ConstantLists.h",
                     {Q7_HOOK(newTable), Q7_HOOK(pluginResourceFile), Q7_HOOK(decimalSeparator)});
    }
    {
        // The first table here compared with its defaults. Every entry uses Q7_HOOK_OVER, so a
        // freshly started program that never called the setter has four filled members and yet
        // none counted as installed.
        const auto& t = GetDataFileHooks();
        const auto& d = DefaultDataFileHooks();
        AddHookTable(out, "DataFileHooks", "SetDataFileHooks", "engine/core/DataSegmentIO.h",
                     {Q7_HOOK_OVER(allocateSpace), Q7_HOOK_OVER(setDatabaseErrorFlag), Q7_HOOK_OVER(tableDirectory),
                      Q7_HOOK_OVER(convertBlock)});
    }
    {
        // Setting colours by RGB, by classic number and by index are separate routines, and each
        // needs its own. The registry makes no assumption that one of them can replace another.
        const auto& t = GetColorHooks();
        AddHookTable(out, "ColorHooks", "SetColorHooks", "engine/core/EngineColors.h",
                     {Q7_HOOK(setForeColorRGB), Q7_HOOK(setBackColorRGB), Q7_HOOK(setForeColorClassic),
                      Q7_HOOK(setBackColorClassic), Q7_HOOK(setForeColorIndex), Q7_HOOK(setBackColorIndex),
                      Q7_HOOK(usesAlternateColors), Q7_HOOK(paletteInUse), Q7_HOOK(workingPalette)});
    }
    {
        // isSuperUser and currentUserId are also members of UpperLayerServices, and
        // isCurrentUserInGroup turns up in several language tables. Each library asks through its
        // own table, so the security code has to be installed in every one of them.
        const auto& t = GetEngineSecurityHooks();
        AddHookTable(
            out, "EngineSecurityHooks", "SetEngineSecurityHooks", "engine/core/EngineSecurityHooks.h",
            {Q7_HOOK(currentUserId), Q7_HOOK(isCurrentUserInGroup), Q7_HOOK(isSuperUser), Q7_HOOK(giveSystemToken)});
    }
    {
        // The five cache handle entries, the user name and the two colour routines sit in one
        // struct but are judged apart. A caller of the setter that fills only the handle routines
        // leaves the others to be reported by name.
        const auto& t = GetEngineUtilityHooks();
        AddHookTable(out, "EngineUtilityHooks", "SetEngineUtilityHooks", "engine/core/EngineUtilities.h",
                     {Q7_HOOK(handleListDisposing), Q7_HOOK(newCacheHandle), Q7_HOOK(cacheHandleSize),
                      Q7_HOOK(isCacheHandle), Q7_HOOK(cacheHandleData), Q7_HOOK(disposeCacheHandle),
                      Q7_HOOK(currentUserName), Q7_HOOK(applyInterfaceColors), Q7_HOOK(setPortColors)});
    }
    {
        // Four plain entries with no defaults. An empty setCursor is reported here although the
        // upper layer's restoreCursor may be set, since the two belong to different tables.
        const auto& t = GetMenuCursorHooks();
        AddHookTable(
            out, "MenuCursorHooks", "SetMenuCursorHooks", "engine/core/InputHelpers.h",
            {Q7_HOOK(menuChoice), Q7_HOOK(setCursor), Q7_HOOK(installProcessMenuBar), Q7_HOOK(reevaluateMenuBar)});
    }
    // The library's own when empty: isLeadByte: the default language manager's converter, once the
    // engine layer's binding has made the language registry.
    {
        // The state is computed from two sources: an installed routine or an existing default
        // language manager. As with VSystem above, the answer depends on when the registry is
        // read, because the manager has to be made first for the fallback to count.
        const auto& t = GetTextHooks();
        AddHookTable(out, "TextHooks", "SetTextHooks", "engine/core/PascalStringHelpers.h",
                     {Q7_HOOK_STATE("isLeadByte", HookIsSet(t.isLeadByte) || GetDefaultIntlMgr() != nullptr)});
    }
    {
        // Called services rather than hooks, but the rule is the same. windowOpened and
        // windowClosing are notices rather than questions, and still count as missing when empty.
        const auto& t = GetPluginWindowServices();
        AddHookTable(out, "PluginWindowServices", "SetPluginWindowServices", "engine/core/PluginWindows.h",
                     {Q7_HOOK(findAreaByName), Q7_HOOK(opensHidden), Q7_HOOK(callPluginArea), Q7_HOOK(newFormObject),
                      Q7_HOOK(deleteFormObject), Q7_HOOK(deleteOwnedObject), Q7_HOOK(defaultWindowTitle),
                      Q7_HOOK(mainContentRect), Q7_HOOK(resizeWindowWithin), Q7_HOOK(beginCursorOverlay),
                      Q7_HOOK(endCursorOverlay), Q7_HOOK(clearIdleRequest), Q7_HOOK(windowOpened),
                      Q7_HOOK(windowClosing)});
    }
    {
        // lockCount and the other questions about locks stand beside alert and recordBusyDialog,
        // which show something. An installation without a user interface can list the last two as
        // unowned and still have the questions checked.
        const auto& t = GetRecordLockHooks();
        AddHookTable(out, "RecordLockHooks", "SetRecordLockHooks", "engine/core/RecordLocks.h",
                     {Q7_HOOK(lockCount), Q7_HOOK(transactionHoldsRecord), Q7_HOOK(keptRecord), Q7_HOOK(currentRecord),
                      Q7_HOOK(tableReadOnly), Q7_HOOK(recordReadable), Q7_HOOK(tableCount), Q7_HOOK(alert),
                      Q7_HOOK(recordBusyDialog)});
    }
    // The library's own when empty: dateFormat: read from 'itl0' 0 of the resource chain.
    {
        // This struct and DialogScreenHooks below share one header and have separate setters.
        // dateFormat always counts, so this table can't be excused by its name alone, whereas
        // DialogScreenHooks can be as long as all its entries are empty.
        const auto& t = GetResourceStringHooks();
        AddHookTable(out, "ResourceStringHooks", "SetResourceStringHooks", "engine/core/ResourceStrings.h",
                     {Q7_HOOK_BUILT_IN(dateFormat), Q7_HOOK(packageThemeList), Q7_HOOK(tableList),
                      Q7_HOOK(markStructureChanged), Q7_HOOK(proceduresHandle)});
    }
    {
        // currentPort and setPort appear in AlertHooks as well. Each of the two structs keeps its
        // own pair, and installing the pair in one place leaves the other empty.
        const auto& t = GetDialogScreenHooks();
        AddHookTable(out, "DialogScreenHooks", "SetDialogScreenHooks", "engine/core/ResourceStrings.h",
                     {Q7_HOOK(mainWindowContent), Q7_HOOK(newDialog), Q7_HOOK(installDrawingProcs), Q7_HOOK(dialogSize),
                      Q7_HOOK(moveDialog), Q7_HOOK(showProcessWindow), Q7_HOOK(selectProcessWindow),
                      Q7_HOOK(currentPort), Q7_HOOK(setPort)});
    }
    // Installed with the library it frees (SecurityLibrary.cpp): until one is loaded there is nothing to free.
    AddHookTable(out, "FreeSslLibraryHook", "SetFreeSslLibraryHook", "engine/core/SslLibraryState.h",
                 {Q7_HOOK_STATE("routine", GetFreeSslLibraryHook() != nullptr || !IsSslLibraryLoaded())});
    {
        // A routine has to differ from the library's default to count. A setter call that hands
        // the default table back unchanged leaves all five entries as missing.
        const auto& t = GetTableContextHooks();
        const auto& d = DefaultTableContextHooks();
        AddHookTable(out, "TableContextHooks", "SetTableContextHooks", "engine/core/TableContexts.h",
                     {Q7_HOOK_OVER(tableCount), Q7_HOOK_OVER(tableDefinitions), Q7_HOOK_OVER(currentTableContext),
                      Q7_HOOK_OVER(newStructureContext), Q7_HOOK_OVER(dataFileError)});
    }
    {
        // Two rules apply side by side. inTransaction, automaticSegments and volumeFreeBytes count
        // as soon as they hold any routine; the other three must differ from the default. If one
        // of the first three were ever given a placeholder as its default, its macro would have to
        // change to Q7_HOOK_OVER, or the placeholder would count as the owner's routine.
        const auto& t = GetDataFileSpaceHooks();
        const auto& d = DefaultDataFileSpaceHooks();
        AddHookTable(out, "DataFileSpaceHooks", "SetDataFileSpaceHooks", "engine/datafile/DataFileSpace.h",
                     {Q7_HOOK(inTransaction), Q7_HOOK_OVER(writingValidatedTransaction), Q7_HOOK(automaticSegments),
                      Q7_HOOK(volumeFreeBytes), Q7_HOOK_OVER(reportDatabaseError), Q7_HOOK_OVER(setCacheModified)});
    }
    {
        // Only reportError is compared with the default. The routines for allocating and freeing
        // space are tested for presence, and allocateSpace here is separate from the entry of that
        // name in DataFileHooks, which uses the stricter rule.
        const auto& t = GetIndexHooks();
        const auto& d = DefaultIndexHooks();
        AddHookTable(out, "IndexHooks", "SetIndexHooks", "engine/index/IndexAccess.h",
                     {Q7_HOOK(inTransaction), Q7_HOOK(allocateSpace), Q7_HOOK(freeSpace), Q7_HOOK_OVER(reportError),
                      Q7_HOOK(indexDamaged)});
    }
    {
        // No defaults are involved, so t alone is needed. definitionsChanged and flushVolumes are
        // counted even though run is the entry that does the stopping work, so installing run
        // alone still leaves two missing.
        const auto& t = GetIndexStopHooks();
        AddHookTable(out, "IndexStopHooks", "SetIndexStopHooks", "engine/index/IndexBuilding.h",
                     {Q7_HOOK(run), Q7_HOOK(definitionsChanged), Q7_HOOK(flushVolumes)});
    }
    {
        // saveStructure, notifyClients and refreshServerWindow have placeholders and must be
        // replaced before they count. readField, writeField, flush and paused count when set.
        // refreshServerWindow exists in CacheProcessHooks too, where the plain rule applies.
        const auto& t = GetIndexingHooks();
        const auto& d = DefaultIndexingHooks();
        AddHookTable(out, "IndexingHooks", "SetIndexingHooks", "engine/index/IndexingProcess.h",
                     {Q7_HOOK(readField), Q7_HOOK(writeField), Q7_HOOK_OVER(saveStructure), Q7_HOOK_OVER(notifyClients),
                      Q7_HOOK_OVER(refreshServerWindow), Q7_HOOK(flush), Q7_HOOK(paused)});
    }
    // The library's own when empty: abortProcess: the quit's abort sets the record's abort flag, which the
    // interpreter and the dispatcher read before each statement.
    {
        // The getter lives in the lifecycle namespace, but the table is listed without it, and
        // that is the name an unowned line has to use: "ProcessEndHooks.endPrinting", not
        // "lifecycle::ProcessEndHooks.endPrinting", which would be reported as unknown.
        const auto& t = lifecycle::GetProcessEndHooks();
        AddHookTable(out, "ProcessEndHooks", "SetProcessEndHooks", "engine/lifecycle/ProcessEnd.h",
                     {Q7_HOOK(closeProcessWindows), Q7_HOOK(closeProcessDebugger), Q7_HOOK(removePendingRecords),
                      Q7_HOOK(endPrinting), Q7_HOOK(cancelTransaction), Q7_HOOK(releaseTransactionLock),
                      Q7_HOOK(releaseXmlObject), Q7_HOOK(releaseChannel), Q7_HOOK(releaseQueryState),
                      Q7_HOOK(setCacheModified),
                      Q7_HOOK_BUILT_IN(abortProcess)});
    }
    {
        // Fourteen steps of the quit, each with its own entry and none with a default. The
        // registry lists them as members and says nothing about the order in which the quit calls
        // them.
        const auto& t = lifecycle::GetQuitHooks();
        AddHookTable(
            out, "QuitHooks", "SetQuitHooks", "engine/lifecycle/QuitSequence.h",
            {Q7_HOOK(stopNetworkComponents), Q7_HOOK(closeWindowsOfCaller), Q7_HOOK(flushDataCache),
             Q7_HOOK(cacheModified), Q7_HOOK(stopWebProcesses), Q7_HOOK(purgeCache), Q7_HOOK(releasePackages),
             Q7_HOOK(closeSecurityManager), Q7_HOOK(closeDataFile), Q7_HOOK(closeStructure), Q7_HOOK(freeCacheZone),
             Q7_HOOK(closeNetworkComponents), Q7_HOOK(flushVolumes), Q7_HOOK(releasePrefsFile)});
    }
    {
        // newCommand is also a member of UiHooks. They are different routines for different
        // libraries, and their audit names differ in the table part,
        // "DialogToolkitHooks.newCommand" and "UiHooks.newCommand".
        const auto& t = GetDialogToolkitHooks();
        AddHookTable(out, "DialogToolkitHooks", "SetDialogToolkitHooks", "engine/objects/DialogToolkit.h",
                     {Q7_HOOK(areaEvent), Q7_HOOK(newKeyEvent), Q7_HOOK(shortcutCommand), Q7_HOOK(clipboardData),
                      Q7_HOOK(newCommandMgr), Q7_HOOK(loadCommands), Q7_HOOK(newCommand), Q7_HOOK(deleteCommand),
                      Q7_HOOK(getCommand)});
    }
    // A factory given as one pointer and read through its own getter. Null means that no dialog
    // factory was set, and the entry is then reported as missing unless it is listed.
    AddHookTable(out, "EngineObjectDialogFactory", "SetEngineObjectDialogFactory",
                 "engine/objects/EngineObjectDialog.h", {Q7_HOOK_VALUE("routine", GetEngineObjectDialogFactory())});
    {
        // lockBlob and unlockBlob are listed as two entries. Installing one without the other is
        // visible in the audit, since each is tested by itself.
        const auto& t = GetEngineValueHooks();
        AddHookTable(out, "EngineValueHooks", "SetEngineValueHooks", "engine/objects/EngineValueHooks.h",
                     {Q7_HOOK(newBlob), Q7_HOOK(blobSize), Q7_HOOK(lockBlob), Q7_HOOK(unlockBlob), Q7_HOOK(newPicture),
                      Q7_HOOK(pictureFormat), Q7_HOOK(pictureData), Q7_HOOK(detachPictureData)});
    }
    // Like the dialog factory above, this is a single pointer with no built-in fallback in the
    // registry. It has a line of its own because VEngine.h has a separate setter for it.
    AddHookTable(out, "DesignResFileFactory", "SetDesignResFileFactory", "engine/objects/VEngine.h",
                 {Q7_HOOK_VALUE("routine", GetDesignResFileFactory())});
    {
        // A long struct of window questions and actions, all under the plain rule. Since no entry
        // has a built-in answer, one list line with the table's name would excuse the whole of it,
        // but only while every entry is empty: the first routine installed turns that line into a
        // listed but installed one.
        const auto& t = GetProcessEventServices();
        AddHookTable(out, "ProcessEventServices", "SetProcessEventServices", "engine/process/ProcessEvents.h",
                     {Q7_HOOK(windowOwner),
                      Q7_HOOK(windowExists),
                      Q7_HOOK(windowVisible),
                      Q7_HOOK(windowKind),
                      Q7_HOOK(frontDocumentWindow),
                      Q7_HOOK(frontVisibleWindow),
                      Q7_HOOK(frontWindow),
                      Q7_HOOK(frontActivatableWindow),
                      Q7_HOOK(modalWindow),
                      Q7_HOOK(noModalInFront),
                      Q7_HOOK(keyTargetWindow),
                      Q7_HOOK(focusedWindow),
                      Q7_HOOK(findWindow),
                      Q7_HOOK(selectWindow),
                      Q7_HOOK(setFocusedWindow),
                      Q7_HOOK(dragWindow),
                      Q7_HOOK(updateWindowHilites),
                      Q7_HOOK(addToUpdateRegion),
                      Q7_HOOK(emptyUpdate),
                      Q7_HOOK(clearWindowUpdate),
                      Q7_HOOK(firstUpdateWindowOf),
                      Q7_HOOK(toolboxOwned),
                      Q7_HOOK(dispatchUpdate),
                      Q7_HOOK(hasProcessMenuRight),
                      Q7_HOOK(serviceMode),
                      Q7_HOOK(openDebuggingTools),
                      Q7_HOOK(quitApplication),
                      Q7_HOOK(runProcessListPopup),
                      Q7_HOOK(idleWork),
                      Q7_HOOK(installMenuBar)});
    }
    // The library's own when empty: setCurrentLanguageFrame, saveContext, restoreContext: the language keeps
    // its per-process state in the record's language block, which follows the current record.
    {
        // The three context entries are always counted, so the rest have to be listed one by one
        // when they are empty. databaseOpen and quitApplication are found in other tables too and
        // have to be installed there separately.
        const auto& t = GetProcessHooks();
        AddHookTable(out, "ProcessHooks", "SetProcessHooks", "engine/process/ProcessHooks.h",
                     {Q7_HOOK(endProcessCleanup),
                      Q7_HOOK(callPackages),
                      Q7_HOOK(newProcessVariables),
                      Q7_HOOK(disposeProcessVariables),
                      Q7_HOOK(releaseLanguageState),
                      Q7_HOOK(debuggerProcessCount),
                      Q7_HOOK(databaseOpen),
                      Q7_HOOK(allocateRecordContexts),
                      Q7_HOOK(disposeRecordContexts),
                      Q7_HOOK_BUILT_IN(setCurrentLanguageFrame),
                      Q7_HOOK_BUILT_IN(saveContext),
                      Q7_HOOK_BUILT_IN(restoreContext),
                      Q7_HOOK(eventQueued),
                      Q7_HOOK(takePendingEvent),
                      Q7_HOOK(cacheOperationOwner),
                      Q7_HOOK(pollNetworkActivity),
                      Q7_HOOK(pumpEvent),
                      Q7_HOOK(eventWakeDescriptor),
                      Q7_HOOK(releaseSecurityToken),
                      Q7_HOOK(releaseProcessEvents),
                      Q7_HOOK(processResourceFile),
                      Q7_HOOK(quitApplication)});
    }
    {
        // Both directions are needed for a complete table: getResource alone leaves putResource
        // missing.
        const auto& t = GetSchedulerResourceHooks();
        AddHookTable(out, "SchedulerResourceHooks", "SetSchedulerResourceHooks", "engine/process/SchedulerControl.h",
                     {Q7_HOOK(getResource), Q7_HOOK(putResource)});
    }
    {
        // The five entries cover one request from its arrival to its completion, and each is
        // counted alone. A program that fetches requests but has no completeRequest installed
        // would see that one name in the audit line.
        const auto& t = GetServiceRequestHooks();
        AddHookTable(out, "ServiceRequestHooks", "SetServiceRequestHooks", "engine/process/ServiceRequests.h",
                     {Q7_HOOK(wakeDescriptor), Q7_HOOK(takeControls), Q7_HOOK(getPendingRequest),
                      Q7_HOOK(completeRequest), Q7_HOOK(requestQuit)});
    }
    {
        // Memory and profile questions that the scheduler's shell answers. The audit checks that a
        // routine is present and doesn't call it, so a physicalMemorySize that answers zero still
        // counts as installed.
        const auto& t = GetShellHooks();
        AddHookTable(out, "ShellHooks", "SetShellHooks", "engine/process/ShellHooks.h",
                     {Q7_HOOK(readServerProfileInt), Q7_HOOK(getProcessStackSize), Q7_HOOK(allocateCacheMemory),
                      Q7_HOOK(freeCacheMemory), Q7_HOOK(systemPageSize), Q7_HOOK(physicalMemorySize)});
    }
    {
        // frontDocumentWindow is repeated from ProcessEventServices. Both tables need it, because
        // each is read by its own part of the process code.
        const auto& t = GetWindowTableServices();
        AddHookTable(
            out, "WindowTableServices", "SetWindowTableServices", "engine/process/WindowTable.h",
            {Q7_HOOK(mainWindow), Q7_HOOK(specialWindow), Q7_HOOK(auxiliaryWindow), Q7_HOOK(frontDocumentWindow),
             Q7_HOOK(postEvent), Q7_HOOK(handleActivation), Q7_HOOK(purgeWindowEvents), Q7_HOOK(inBackground),
             Q7_HOOK(updateMenuBarProcess), Q7_HOOK(isMenuShortcutKey), Q7_HOOK(currentDialogWindow),
             Q7_HOOK(clearCurrentDialogWindow), Q7_HOOK(toolBarHeight)});
    }
    {
        // One entry, emptyReply, so the table's state and the entry's state are the same. If it is
        // empty, it adds one to the entries and one to either missing or unowned.
        const auto& t = GetSelectionRelationHooks();
        AddHookTable(out, "SelectionRelationHooks", "SetSelectionRelationHooks",
                     "engine/query/AutomaticRelationsSelections.h", {Q7_HOOK(emptyReply)});
    }
    {
        // evaluateFormula and runFormula are both listed, as two separate entries. Neither is
        // taken as a fallback for the other.
        const auto& t = GetQueryHooks();
        AddHookTable(out, "QueryHooks", "SetQueryHooks", "engine/query/Queries.h",
                     {Q7_HOOK(evaluateFormula), Q7_HOOK(runFormula), Q7_HOOK(formulaReadsInPlace),
                      Q7_HOOK(storeCountInVariable), Q7_HOOK(isWebProcess), Q7_HOOK(showWaitMessage)});
    }
    {
        // Two entries, one for entering the example and one for running the search on the web. A
        // program without a web server could list runSearchOnWeb alone and keep the check on
        // enterExample.
        const auto& t = GetQueryByExampleHooks();
        AddHookTable(out, "QueryByExampleHooks", "SetQueryByExampleHooks", "engine/query/QueryByExample.h",
                     {Q7_HOOK(enterExample), Q7_HOOK(runSearchOnWeb)});
    }
    // The library's own when empty: purgeCache: the cache's own purge; flushDataCache: the cache's own flush.
    {
        // reportDatabaseError and setCacheModified are plain here, while DataFileSpaceHooks
        // compares its entries of those names with placeholders. The difference comes from the
        // defaults of each library, so a macro can't simply be copied from one table to another
        // because the member has the same name.
        const auto& t = GetRecordTableHooks();
        AddHookTable(out, "RecordTableHooks", "SetRecordTableHooks", "engine/records/RecordAddressTables.h",
                     {Q7_HOOK(runtimeEntry), Q7_HOOK(transactionRecordCount), Q7_HOOK(indexEntry),
                      Q7_HOOK_BUILT_IN(purgeCache), Q7_HOOK_BUILT_IN(flushDataCache), Q7_HOOK(reportDatabaseError),
                      Q7_HOOK(reportRecordIOError), Q7_HOOK(setCacheModified)});
    }
    {
        // Most entries only have to be set. The four compared with the default, offerRecordImage,
        // cachedRecordImage, recordAddress and reportActionError, hold something even when nobody
        // has installed a routine, and the plain test would wrongly count them.
        const auto& t = GetRecordStorageHooks();
        const auto& d = DefaultRecordStorageHooks();
        AddHookTable(
            out, "RecordStorageHooks", "SetRecordStorageHooks", "engine/records/RecordBuffers.h",
            {Q7_HOOK(newCacheBlock), Q7_HOOK(disposeCacheBlock), Q7_HOOK(setCacheBlockSize), Q7_HOOK(cacheBlockSize),
             Q7_HOOK(segmentAllocationUnit), Q7_HOOK_OVER(offerRecordImage), Q7_HOOK_OVER(cachedRecordImage),
             Q7_HOOK(cachedRecordImageNear), Q7_HOOK(recordImageCachedNear), Q7_HOOK(recordImagesCachedInLeaf),
             Q7_HOOK(cacheAdditions), Q7_HOOK(tableHasCachedImages), Q7_HOOK_OVER(recordAddress), Q7_HOOK(placeRecords),
             Q7_HOOK_OVER(reportActionError), Q7_HOOK(markRecordDamaged)});
    }
    {
        // Shares RecordBuffers.h with the storage hooks above and has its own setter. No default
        // table is read, so setCurrentRecord and the others count as soon as they hold a routine.
        const auto& t = GetCurrentRecordHooks();
        AddHookTable(out, "CurrentRecordHooks", "SetCurrentRecordHooks", "engine/records/RecordBuffers.h",
                     {Q7_HOOK(definitions), Q7_HOOK(currentRecord), Q7_HOOK(setCurrentRecord), Q7_HOOK(setKeepLocked),
                      Q7_HOOK(unloadCurrentRecord), Q7_HOOK(reloadCurrentRecord), Q7_HOOK(countRecordChange),
                      Q7_HOOK(currentSubrecord), Q7_HOOK(takeCurrentSubrecord), Q7_HOOK(setCurrentSubrecord),
                      Q7_HOOK(pushedRecords), Q7_HOOK(tableCount)});
    }
    // The library's own when empty: recordRoots, indexPageRoot: the running process's roots the record
    // caches keep per process and table or index, which the transactions use as they stand.
    {
        // Only readTransactionFile can ever be missing here. The other two always count, so an
        // untouched table gives two installed entries and one empty one.
        const auto& t = GetTransactionStoreHooks();
        AddHookTable(out, "TransactionStoreHooks", "SetTransactionStoreHooks", "engine/records/RecordCaches.h",
                     {Q7_HOOK_BUILT_IN(recordRoots), Q7_HOOK_BUILT_IN(indexPageRoot), Q7_HOOK(readTransactionFile)});
    }
    {
        // dateText, timeText and tableDelimiters follow the plain rule and all the others must
        // differ from the default. Before the language is bound, nearly the whole table reads as
        // missing although its members are filled, which keeps a forgotten binding from passing
        // unnoticed.
        const auto& t = GetRecordLanguageHooks();
        const auto& d = DefaultRecordLanguageHooks();
        AddHookTable(out, "RecordLanguageHooks", "SetRecordLanguageHooks", "engine/records/RecordLanguageHooks.h",
                     {Q7_HOOK_OVER(compareNames),
                      Q7_HOOK_OVER(getVariable),
                      Q7_HOOK_OVER(applyNumberFormat),
                      Q7_HOOK(dateText),
                      Q7_HOOK(timeText),
                      Q7_HOOK_OVER(alphaFormat),
                      Q7_HOOK_OVER(readCodeToken),
                      Q7_HOOK_OVER(tableFormCode),
                      Q7_HOOK_OVER(reportActionError),
                      Q7_HOOK_OVER(resolveResourceStringRef),
                      Q7_HOOK_OVER(tableByName),
                      Q7_HOOK_OVER(fieldByName),
                      Q7_HOOK(tableDelimiters),
                      Q7_HOOK_OVER(databaseOpen),
                      Q7_HOOK_OVER(forEachFormObject),
                      Q7_HOOK_OVER(formObjectKind),
                      Q7_HOOK_OVER(subformForms),
                      Q7_HOOK_OVER(selectTableForm),
                      Q7_HOOK_OVER(formObjectFont),
                      Q7_HOOK_OVER(groupObjects),
                      Q7_HOOK_OVER(fontNumberByName),
                      Q7_HOOK_OVER(layoutPageCount),
                      Q7_HOOK_OVER(layoutPageObjects)});
    }
    {
        // The entries for pending records, together with segmentVolumeFreeBytes, writeDelay and
        // transactionStoreFailed, count when set. The index, trigger, group and log entries start
        // as placeholders and count only when replaced, so saving can look fully installed in the
        // struct and still be reported here.
        const auto& t = GetRecordStoreHooks();
        const auto& d = DefaultRecordStoreHooks();
        AddHookTable(out, "RecordStoreHooks", "SetRecordStoreHooks", "engine/records/RecordStore.h",
                     {Q7_HOOK_OVER(checkUniqueValues), Q7_HOOK_OVER(replaceIndexKeys), Q7_HOOK_OVER(indexError),
                      Q7_HOOK_OVER(addImageIndexKeys), Q7_HOOK_OVER(countIndexedFields), Q7_HOOK_OVER(saveIndexWork),
                      Q7_HOOK_OVER(saveTrigger), Q7_HOOK_OVER(saveGroup), Q7_HOOK_OVER(createGroup), Q7_HOOK(addPending), Q7_HOOK(isPending),
                      Q7_HOOK(removePending), Q7_HOOK(takePending), Q7_HOOK_OVER(logEnabled), Q7_HOOK_OVER(logVolumeFreeBytes),
                      Q7_HOOK_OVER(writeLogEntry), Q7_HOOK(segmentVolumeFreeBytes), Q7_HOOK(writeDelay),
                      Q7_HOOK_OVER(dataFileBusy), Q7_HOOK(transactionStoreFailed)});
    }
    {
        // onLoadTrigger is the loading side of the triggers, while saveTrigger belongs to
        // RecordStoreHooks above. A complete installation has to fill both tables.
        const auto& t = GetRecordStateHooks();
        AddHookTable(out, "RecordStateHooks", "SetRecordStateHooks", "engine/records/TableEntries.h",
                     {Q7_HOOK(tableCount), Q7_HOOK(tableDefinitions), Q7_HOOK(loadGroup), Q7_HOOK(inTransaction),
                      Q7_HOOK(transactionRecord), Q7_HOOK(relateOne), Q7_HOOK(relatesNothing), Q7_HOOK(relateMany),
                      Q7_HOOK(onLoadTrigger), Q7_HOOK(newUserSet), Q7_HOOK(disposeUserSet), Q7_HOOK(releaseSelection),
                      Q7_HOOK(releaseProcessLists), Q7_HOOK(releaseStructureContext)});
    }
    {
        // The three routines are counted separately: count and resourceIdAt answer questions and
        // markHidden changes something. None has a fallback that the registry accepts.
        const auto& t = GetModuleMethodTableHooks();
        AddHookTable(out, "ModuleMethodTableHooks", "SetModuleMethodTableHooks", "engine/resources/ModuleManager.h",
                     {Q7_HOOK(count), Q7_HOOK(resourceIdAt), Q7_HOOK(markHidden)});
    }
    // The library's own when empty: swapToNative and swapToStored: the engine's conversion by type.
    {
        // The two byte order entries always count. That is unrelated to ByteSwapTemplateInterface
        // further down, whose convert routine is tested on its own and can be missing at the same
        // time.
        const auto& t = GetPseudoResHooks();
        AddHookTable(out, "PseudoResHooks", "SetPseudoResHooks", "engine/resources/PseudoResFile.h",
                     {Q7_HOOK(registerFile), Q7_HOOK(unregisterFile), Q7_HOOK(linkFile), Q7_HOOK(unlinkFile),
                      Q7_HOOK(currentFile), Q7_HOOK(getChainResource), Q7_HOOK(noteResourceChange),
                      Q7_HOOK(notifyListeners), Q7_HOOK(currentProcess), Q7_HOOK(confirm), Q7_HOOK(moduleKey),
                      Q7_HOOK_BUILT_IN(swapToNative), Q7_HOOK_BUILT_IN(swapToStored), Q7_HOOK(closeAlternateFile)});
    }
    {
        // currentProcess is asked for here and in PseudoResHooks above. Both structs must be given
        // it, since the audit sees two different entries.
        const auto& t = GetPseudoProcessHooks();
        AddHookTable(out, "PseudoProcessHooks", "SetPseudoProcessHooks", "engine/resources/PseudoResManager.h",
                     {Q7_HOOK(currentProcess), Q7_HOOK(sleepAndYield)});
    }
    {
        // A pointer table with one routine. A null interface and an interface with a null convert
        // give the same result, one empty entry, because InstalledTable replaces the missing table
        // by an empty one.
        const ByteSwapTemplateInterface t = InstalledTable(GetByteSwapTemplateInterface());
        AddHookTable(out, "ByteSwapTemplateInterface", "InstallByteSwapTemplateInterface",
                     "engine/resources/ResourceByteOrder.h", {Q7_HOOK(convert)});
    }
    {
        // structureResourceFile is listed here for the resource scopes and again in
        // NumericCommandHooks for the numeric commands. Installing it for one library doesn't
        // reach the other.
        const auto& t = GetResourceFileScopeHooks();
        AddHookTable(out, "ResourceFileScopeHooks", "SetResourceFileScopeHooks", "engine/resources/ResourceScopes.h",
                     {Q7_HOOK(dataFileKnown), Q7_HOOK(openDataResourceFile), Q7_HOOK(createDataResourceFile),
                      Q7_HOOK(structureResourceFile)});
    }
    {
        // Four entries, copyValue, freeValue, resizeArray and fastScanAllowed, are tested for
        // presence only. The rest, among them the access to variables and the runtime error
        // entries, have defaults that don't count, so the table is complete only after the
        // language has put its own routines in.
        const auto& t = GetCritArrayHooks();
        const auto& d = DefaultCritArrayHooks();
        AddHookTable(out, "CritArrayHooks", "SetCritArrayHooks", "engine/selection/ACVCritArray.h",
                     {Q7_HOOK_OVER(getVariable), Q7_HOOK_OVER(setVariable), Q7_HOOK(copyValue), Q7_HOOK(freeValue),
                      Q7_HOOK(resizeArray), Q7_HOOK_OVER(compiledMode), Q7_HOOK_OVER(readValue),
                      Q7_HOOK_OVER(writeValue), Q7_HOOK_OVER(clearRelatedTables), Q7_HOOK(fastScanAllowed),
                      Q7_HOOK_OVER(raiseRuntimeError), Q7_HOOK_OVER(runtimeErrorPending)});
    }
    {
        // A single plain entry. Left empty, it is one missing name, "AggregateHooks.mainLoopTick",
        // and nothing in the aggregates' other work appears in the registry.
        const auto& t = GetAggregateHooks();
        AddHookTable(out, "AggregateHooks", "SetAggregateHooks", "engine/selection/Aggregates.h",
                     {Q7_HOOK(mainLoopTick)});
    }
    {
        // open, update and close are judged separately from each other, so a progress window that
        // can be opened but not closed shows in the audit. onlyYields is a fourth entry under the
        // same rule.
        const auto& t = GetProgressHooks();
        AddHookTable(out, "ProgressHooks", "SetProgressHooks", "engine/selection/EngineStop.h",
                     {Q7_HOOK(open), Q7_HOOK(update), Q7_HOOK(close), Q7_HOOK(onlyYields)});
    }
    {
        // All eleven entries are compared with the defaults. Without an installed implementation
        // the table adds eleven to the entries and nothing to the installed count, even though
        // none of its members needs to be null.
        const auto& t = GetSelectionFileHooks();
        const auto& d = DefaultSelectionFileHooks();
        AddHookTable(out, "SelectionFileHooks", "SetSelectionFileHooks", "engine/selection/SelectionFiles.h",
                     {Q7_HOOK_OVER(swapSelectionToFile), Q7_HOOK_OVER(openSelectionFile), Q7_HOOK_OVER(readOpenFile),
                      Q7_HOOK_OVER(writeOpenFile), Q7_HOOK_OVER(openFileLength), Q7_HOOK_OVER(closeSelectionFile),
                      Q7_HOOK_OVER(deleteSelectionFile), Q7_HOOK_OVER(renameToNamedFile),
                      Q7_HOOK_OVER(renameFromNamedFile), Q7_HOOK_OVER(deleteNamedFile), Q7_HOOK_OVER(readNamedFile)});
    }
    {
        // The evaluator for sorting by formula has its own table, apart from evaluateFormula in
        // QueryHooks. Queries can therefore work by formula while this entry is still reported as
        // empty.
        const auto& t = GetSortFormulaHooks();
        AddHookTable(out, "SortFormulaHooks", "SetSortFormulaHooks", "engine/sort/SortCore.h", {Q7_HOOK(evaluate)});
    }
    {
        // This table takes the plain name SortSelectionHooks. A second struct of that name exists
        // in the properties namespace and is listed further down with its namespace in front, so
        // the audit can tell the two apart.
        const auto& t = GetSortSelectionHooks();
        AddHookTable(out, "SortSelectionHooks", "SetSortSelectionHooks", "engine/sort/SortSelections.h",
                     {Q7_HOOK(refused)});
    }
}

// The database layer's tables, from the data file through opening, packages and properties to the
// structure. Many getters are in their own namespaces, and the table names mostly leave these out;
// two tables from the properties code keep theirs.
void ListDatabaseTables(std::vector<HookTableState>& out) {
    {
        // Login questions and dialogs for linking a data file. Each is tested alone, so a server
        // that can't show the link dialog may list runLinkDialog and still have askLogin checked.
        const auto& t = datafile::GetDataLinkHooks();
        AddHookTable(out, "DataLinkHooks", "SetDataLinkHooks", "database/datafile/DataFileLink.h",
                     {Q7_HOOK(loggedIn), Q7_HOOK(designerOrAdministrator), Q7_HOOK(askLogin), Q7_HOOK(confirmAdoption),
                      Q7_HOOK(runLinkDialog)});
    }
    {
        // All five entries have defaults that answer for a missing owner, so each must be replaced
        // to count. askFileToSave and askFileToOpen also exist in UpperLayerServices, where being
        // set is enough.
        const auto& t = datafile::GetDataSegmentHooks();
        const auto& d = datafile::DefaultDataSegmentHooks();
        AddHookTable(out, "DataSegmentHooks", "SetDataSegmentHooks", "database/datafile/DataSegments.h",
                     {Q7_HOOK_OVER(askFileToSave), Q7_HOOK_OVER(askFileToOpen), Q7_HOOK_OVER(structurePath),
                      Q7_HOOK_OVER(findMovedSegments), Q7_HOOK_OVER(interactive)});
    }
    {
        // Both entries start from placeholders. textWidth is also in StructureHooks under the
        // plain rule, so the same routine installed in both is judged by two different tests.
        const auto& t = datafile::GetNewDataFileHooks();
        const auto& d = datafile::DefaultNewDataFileHooks();
        AddHookTable(out, "NewDataFileHooks", "SetNewDataFileHooks", "database/datafile/NewDataFile.h",
                     {Q7_HOOK_OVER(askDataFile), Q7_HOOK_OVER(textWidth)});
    }
    {
        // recoverFromRedoFile counts when set; the others must differ from the default. An
        // integrateLog that still holds the default is reported as missing even though calling it
        // would not go through a null pointer.
        const auto& t = datafile::GetDataFileOpenHooks();
        const auto& d = datafile::DefaultDataFileOpenHooks();
        AddHookTable(out, "DataFileOpenHooks", "SetDataFileOpenHooks", "database/datafile/OpenDataFile.h",
                     {Q7_HOOK(recoverFromRedoFile), Q7_HOOK_OVER(integrateLog), Q7_HOOK_OVER(confirmConversion),
                      Q7_HOOK_OVER(askIndexRebuild), Q7_HOOK_OVER(chooseDataFile), Q7_HOOK_OVER(optionKeyDown),
                      Q7_HOOK_OVER(applyRollback)});
    }
    {
        // One plain entry for the folder of the log files. It is looked at only for presence, so
        // the folder it returns isn't checked here.
        const auto& t = GetEngineFolderHooks();
        AddHookTable(out, "EngineFolderHooks", "SetEngineFolderHooks", "database/open/EngineFolders.h",
                     {Q7_HOOK(logFileFolder)});
    }
    // The library's own when empty: processHasToken: the server opens its database as its own user, with no
    // token to hold; each client logs in on its connection.
    {
        // createDataFile, closeDataFile and openDatabase stand beside questions like databaseOpen
        // and canShowDialogs. Only processHasToken counts without a routine, which means an empty
        // table leaves all the others to be installed or listed by name.
        const auto& t = openfolders::GetLifecycleHooks();
        AddHookTable(out, "LifecycleHooks", "SetLifecycleHooks", "database/open/LifecycleHooks.h",
                     {Q7_HOOK(createDataFile),
                      Q7_HOOK(closeDataFile),
                      Q7_HOOK(openDatabase),
                      Q7_HOOK(databaseOpen),
                      Q7_HOOK(rememberOpenedDatabase),
                      Q7_HOOK(bringUpNewDatabase),
                      Q7_HOOK(quitEngine),
                      Q7_HOOK(fileError),
                      Q7_HOOK(actionError),
                      Q7_HOOK(reportServiceRunning),
                      Q7_HOOK(waitForLaunchRequest),
                      Q7_HOOK(openCommandText),
                      Q7_HOOK(takeLaunchDocuments),
                      Q7_HOOK(canShowDialogs),
                      Q7_HOOK(closeSplashWindow),
                      Q7_HOOK(runOpenDatabaseDialog),
                      Q7_HOOK(structureOfDataFile),
                      Q7_HOOK_BUILT_IN(processHasToken),
                      Q7_HOOK(clearBackupDateTime),
                      Q7_HOOK(setBackupStartFlag),
                      Q7_HOOK(runStartupMethod)});
    }
    {
        // confirm, alert and databaseOpen repeat names from other tables. The dialog for opening a
        // database has its own copies, and they count only if this struct was filled.
        const auto& t = openfolders::GetOpenDialogHooks();
        AddHookTable(out, "OpenDialogHooks", "SetOpenDialogHooks", "database/open/OpenDatabaseForm.h",
                     {Q7_HOOK(recentItems), Q7_HOOK(saveRecentItems), Q7_HOOK(addRecentItem), Q7_HOOK(readOption),
                      Q7_HOOK(writeOption), Q7_HOOK(backupHistory), Q7_HOOK(chooseFile), Q7_HOOK(restoreArchive),
                      Q7_HOOK(confirm), Q7_HOOK(alert), Q7_HOOK(showFolder), Q7_HOOK(databaseOpen),
                      Q7_HOOK(setDatabaseFolder), Q7_HOOK(recentListFileExists), Q7_HOOK(importRecentList)});
    }
    {
        // confirmConversion is a plain entry here, whereas DataFileOpenHooks compares its own
        // confirmConversion with a placeholder. The first asks about the structure's tables of
        // hooks, the second about the data file's, and they are installed separately.
        const auto& t = openfolders::GetConversionHooks();
        AddHookTable(out, "ConversionHooks", "SetConversionHooks", "database/open/StructureConversion.h",
                     {Q7_HOOK(runConvertDialog), Q7_HOOK(alert), Q7_HOOK(compiledCodeInstalled), Q7_HOOK(methodLines),
                      Q7_HOOK(saveMethodLines), Q7_HOOK(confirmConversion), Q7_HOOK(runningAsService),
                      Q7_HOOK(loginAsFirstUser), Q7_HOOK(appendMaintenanceLog), Q7_HOOK(advanceProgress)});
    }
    {
        // readChoiceList and storeChoiceList are counted apart, so an upgrade that can read the
        // lists but not write them back is reported with one missing name.
        const auto& t = openfolders::GetUpgradeHooks();
        AddHookTable(out, "UpgradeHooks", "SetUpgradeHooks", "database/open/StructureUpgrade.h",
                     {Q7_HOOK(alert), Q7_HOOK(actionError), Q7_HOOK(storeChoiceList), Q7_HOOK(readChoiceList)});
    }
    // The library's own when empty: identifyUser: the server opens as its own user (each client logs in on its
    // connection); loadStructure: opening::LoadStructure; launchCacheFlush: the server's run starts the cache
    // process once its database is open; quit: the reason to the system log and exit status 1, before any
    // process serves.
    {
        // Four of the seventeen entries always count, so a server that installed nothing here
        // would still show four installed and thirteen empty. closeDataFile and
        // rememberOpenedDatabase are also in LifecycleHooks and have to be set there too.
        const auto& t = opening::GetOpenDatabaseHooks();
        AddHookTable(out, "OpenDatabaseHooks", "SetOpenDatabaseHooks", "database/opening/OpenDatabase.h",
                     {Q7_HOOK(alert), Q7_HOOK(actionError), Q7_HOOK(confirm), Q7_HOOK_BUILT_IN(identifyUser),
                      Q7_HOOK(chooseCompiledMode), Q7_HOOK(initCache), Q7_HOOK(openDataFile), Q7_HOOK(chooseDataFile),
                      Q7_HOOK(closeDataFile), Q7_HOOK_BUILT_IN(loadStructure), Q7_HOOK(applyNetworkSettings),
                      Q7_HOOK_BUILT_IN(launchCacheFlush), Q7_HOOK(convertStructure), Q7_HOOK(convertOlderStructure),
                      Q7_HOOK(rememberOpenedDatabase), Q7_HOOK_BUILT_IN(quit), Q7_HOOK(databaseOpened)});
    }
    // The library's own when empty: buildIndex: a request to the indexing process; comparisonChanged: 'cmps' -1
    // against 'cmps' -2.
    {
        // buildIndex and comparisonChanged always count; the other seven need a routine.
        // currentUser is asked for again by LogWriterHooks, in a struct of its own.
        const auto& t = opening::GetStructureLoadHooks();
        AddHookTable(out, "StructureLoadHooks", "SetStructureLoadHooks", "database/opening/StructureLoading.h",
                     {Q7_HOOK(actionError), Q7_HOOK(buildMethodIndexes), Q7_HOOK_BUILT_IN(buildIndex),
                      Q7_HOOK(converting), Q7_HOOK_BUILT_IN(comparisonChanged), Q7_HOOK(runIndexDialog),
                      Q7_HOOK(addTableContexts), Q7_HOOK(currentUser), Q7_HOOK(journalStructure)});
    }
    // The library's own when empty: alert: the system log.
    {
        // The alert entry counts without a routine here, while the alert of UpgradeHooks or
        // ConversionHooks doesn't. Whether an empty entry is acceptable is decided for each table,
        // by the macro chosen, and not by the entry's name.
        const auto& t = packages::GetPackageHooks();
        AddHookTable(out, "PackageHooks", "SetPackageHooks", "database/packages/PackageTable.h",
                     {Q7_HOOK(databaseOpen), Q7_HOOK(alertsOn), Q7_HOOK_BUILT_IN(alert), Q7_HOOK(currentProcess),
                      Q7_HOOK(processPackage), Q7_HOOK(setProcessPackage), Q7_HOOK(engineCall), Q7_HOOK(chartEntry),
                      Q7_HOOK(oleToolsEntry), Q7_HOOK(quickReportEntry)});
    }
    // The library's own when empty: pluginFolder: the engine's folders.
    {
        // pluginFolder counts always, the others when set. structureResFile is also needed by
        // PackageCallHooks, so the same routine may have to be installed twice.
        const auto& t = packages::GetPluginLoaderHooks();
        AddHookTable(out, "PluginLoaderHooks", "SetPluginLoaderHooks", "database/packages/PluginLoader.h",
                     {Q7_HOOK_BUILT_IN(pluginFolder), Q7_HOOK(programBesideStructure), Q7_HOOK(structureResFile),
                      Q7_HOOK(setCommandLayerGlobal), Q7_HOOK(addPluginFolder), Q7_HOOK(registerFileType),
                      Q7_HOOK(structurePluginFile)});
    }
    {
        // The name keeps its namespace because the engine's sort code already registered a
        // SortSelectionHooks. AuditHooks stores tables in a map that keeps the first of two equal
        // names, so without the prefix a list line meant for this table would be looked up in the
        // other one. The double colon does no harm, as names are split at the first dot.
        const auto& t = properties::GetSortSelectionHooks();
        AddHookTable(out, "properties::SortSelectionHooks", "SetSortSelectionHooks",
                     "database/properties/SortTableSelection.h",
                     {Q7_HOOK(resortNameTables), Q7_HOOK(setUpCharacterTables)});
    }
    {
        // Listed with its namespace too, so an unowned line has to begin with
        // "properties::PropertiesPageHooks". The bare name matches no table and would be reported
        // as unknown.
        const auto& t = properties::GetPropertiesPageHooks();
        AddHookTable(out, "properties::PropertiesPageHooks", "SetPropertiesPageHooks",
                     "database/properties/DatabaseProperties.h", {Q7_HOOK(open), Q7_HOOK(event), Q7_HOOK(close)});
    }
    // A single factory pointer in the security code. Null is reported as
    // "PasswordDialogFactory.routine", whether or not logging in ever asks for a dialog.
    AddHookTable(out, "PasswordDialogFactory", "SetPasswordDialogFactory", "database/security/Login.h",
                 {Q7_HOOK_VALUE("routine", GetPasswordDialogFactory())});
    {
        // get and set are separate entries, as are the two timeouts. A table that only reads
        // parameters is therefore shown with set missing.
        const auto& t = structure::GetDatabaseParameterHooks();
        AddHookTable(
            out, "DatabaseParameterHooks", "SetDatabaseParameterHooks", "database/structure/DatabaseParameters.h",
            {Q7_HOOK(get), Q7_HOOK(set), Q7_HOOK(networkTimeout), Q7_HOOK(processTimeout), Q7_HOOK(debuggerOutput)});
    }
    {
        // The list services and the field list hooks below share FieldHList.h. These are the calls
        // for building a list, and all nine must be set for the table to be complete, since none
        // has an accepted default.
        const auto& t = GetHListServices();
        AddHookTable(
            out, "HListServices", "SetHListServices", "database/structure/FieldHList.h",
            {Q7_HOOK(newList), Q7_HOOK(deleteList), Q7_HOOK(appendItem), Q7_HOOK(setItemChildren), Q7_HOOK(setItemIcon),
             Q7_HOOK(setTopChain), Q7_HOOK(setIconColumnWidth), Q7_HOOK(disposeItems), Q7_HOOK(pictureRefSize)});
    }
    {
        // One entry, tableDefinitions, which TableContextHooks and RecordStateHooks also have.
        // Here the plain rule applies, as in RecordStateHooks, while TableContextHooks demands a
        // routine other than its placeholder.
        const auto& t = GetFieldListHooks();
        AddHookTable(out, "FieldListHooks", "SetFieldListHooks", "database/structure/FieldHList.h",
                     {Q7_HOOK(tableDefinitions)});
    }
    // The library's own when empty: publication, serverPort: the server publishes the open structure's name
    // when it starts serving, on the port its operator set.
    {
        // Only rereadCustomizerOption depends on the installed table. The other two count always,
        // so the table contributes at least two installed entries at every reading.
        const auto& t = structure::GetNewDatabaseHooks();
        AddHookTable(out, "NewDatabaseHooks", "SetNewDatabaseHooks", "database/structure/StructureSettings.h",
                     {Q7_HOOK_BUILT_IN(publication), Q7_HOOK_BUILT_IN(serverPort), Q7_HOOK(rereadCustomizerOption)});
    }
    {
        // queueIndexBuild has its own entry here although StructureLoadHooks counts its buildIndex
        // as built in. An empty queueIndexBuild is still reported, because a default in one
        // library doesn't stand in for a hook in another.
        const auto& t = structure::GetStructureHooks();
        AddHookTable(
            out, "StructureHooks", "SetStructureHooks", "database/structure/StructureState.h",
            {Q7_HOOK(heldExclusively), Q7_HOOK(resourceChanged), Q7_HOOK(queueIndexBuild), Q7_HOOK(textWidth)});
    }
    {
        // A table of one entry. It is distinct from the TableNameSource routine of the language
        // layer, which is set by its own call.
        const auto& t = GetTableTitleHooks();
        AddHookTable(out, "TableTitleHooks", "SetTableTitleHooks", "database/structure/TableTitles.h",
                     {Q7_HOOK(tableNames)});
    }
}

// The language's tables, from commands through compiled code and the dispatcher to the parser and
// values. Several entries here belong to the debug log or to the compiled runtime, which install
// and remove their routines while the program runs, so presence alone would make the result change
// from one reading to the next. Those entries use a state or the built-in rule instead.
void ListLanguageTables(std::vector<HookTableState>& out) {
    // One routine under its own setter in BlobCommands.h. Empty means missing, as no built-in
    // folder is assumed by the registry.
    AddHookTable(out, "DocumentFolderSource", "SetDocumentFolderSource", "language/commands/BlobCommands.h",
                 {Q7_HOOK_VALUE("routine", lang::GetDocumentFolderSource())});
    // The library's own when empty: queryByFormula, applyFormula: the engine's query and formula run over the selection.
    {
        // queryByFormula and applyFormula always count, while runQuery has to be installed. A
        // table that nobody filled would thus show formula queries as present and plain queries as
        // missing.
        const auto& t = lang::GetDataCommandHooks();
        AddHookTable(out, "DataCommandHooks", "SetDataCommandHooks", "language/commands/DataArguments.h",
                     {Q7_HOOK(deleteRecord), Q7_HOOK(deleteSelection), Q7_HOOK(selectAll), Q7_HOOK(setReadOnly),
                      Q7_HOOK(runQuery), Q7_HOOK_BUILT_IN(queryByFormula), Q7_HOOK_BUILT_IN(applyFormula),
                      Q7_HOOK(sortRefused),
                      Q7_HOOK(statementTable), Q7_HOOK(interactiveProcess), Q7_HOOK(databaseEvent),
                      Q7_HOOK(databaseEventLevel), Q7_HOOK(runningMethodName), Q7_HOOK(tableInvisible)});
    }
    {
        // Process, client and form requests of the system commands. quitting and requestQuit are
        // two entries: the first asks, the second acts, and each needs a routine of its own.
        const auto& t = lang::GetSystemCommandHooks();
        AddHookTable(out, "SystemCommandHooks", "SetSystemCommandHooks",
                     "language/commands/system/SystemCommandHooks.h",
                     {Q7_HOOK(launchMethodProcess), Q7_HOOK(findProcessByName), Q7_HOOK(setProcessKind),
                      Q7_HOOK(registeredClients), Q7_HOOK(postClientProcedure), Q7_HOOK(clientConnectionCount),
                      Q7_HOOK(servesRemoteClient), Q7_HOOK(standingClientProcess), Q7_HOOK(clientAddress),
                      Q7_HOOK(usersChanged), Q7_HOOK(quitting), Q7_HOOK(requestQuit), Q7_HOOK(checkTableForm),
                      Q7_HOOK(trayNotice), Q7_HOOK(formObjectRequest), Q7_HOOK(formListRow)});
    }
    {
        // Opening, reading, writing and closing a port are listed one by one, along with the error
        // and wait routines. receivedValueLimit is a limit rather than an action but follows the
        // same test for null.
        const auto& t = lang::GetChannelHooks();
        AddHookTable(out, "ChannelHooks", "SetChannelHooks", "language/commands/channel/ChannelHooks.h",
                     {Q7_HOOK(openPort), Q7_HOOK(closePort), Q7_HOOK(readPort), Q7_HOOK(bytesWaiting),
                      Q7_HOOK(portError), Q7_HOOK(clearPortError), Q7_HOOK(writePort), Q7_HOOK(waitForPort),
                      Q7_HOOK(endPortWaits), Q7_HOOK(listPorts), Q7_HOOK(receivedValueLimit)});
    }
    // Lets the declaration commands ask for a field's type through one routine. It counts by being
    // non-null, and its entry is named routine like other single setters.
    AddHookTable(out, "FieldTypeSource", "SetFieldTypeSource", "language/commands/DeclarationCommands.h",
                 {Q7_HOOK_VALUE("routine", lang::GetFieldTypeSource())});
    {
        // toleranceChanged is a notice to others. The registry can't know whether anybody cares
        // about the notice, so an empty one must either be installed or be given an owner and a
        // reason in the list.
        const auto& t = lang::GetNumericCommandHooks();
        AddHookTable(out, "NumericCommandHooks", "SetNumericCommandHooks", "language/commands/NumericCommands.h",
                     {Q7_HOOK(structureResourceFile), Q7_HOOK(toleranceChanged)});
    }
    {
        // Shares its header with TitleListHooks below. segmentUnavailable and databaseParameter
        // are tested alone, so the title list can be complete while these are empty.
        const auto& t = lang::GetParameterCommandHooks();
        AddHookTable(out, "ParameterCommandHooks", "SetParameterCommandHooks", "language/commands/ParameterCommands.h",
                     {Q7_HOOK(databaseParameter), Q7_HOOK(segmentUnavailable)});
    }
    {
        // lock and unlock are two entries, and so are the routines for table and field titles.
        // With lock installed and unlock forgotten the audit names "TitleListHooks.unlock".
        const auto& t = lang::GetTitleListHooks();
        AddHookTable(out, "TitleListHooks", "SetTitleListHooks", "language/commands/ParameterCommands.h",
                     {Q7_HOOK(lock), Q7_HOOK(unlock), Q7_HOOK(entryCount), Q7_HOOK(findOrAddEntry), Q7_HOOK(entryIndex),
                      Q7_HOOK(setTableTitle), Q7_HOOK(markEntry), Q7_HOOK(keepMarkedEntries), Q7_HOOK(setFieldTitles),
                      Q7_HOOK(fieldTitleCount), Q7_HOOK(tableTitle), Q7_HOOK(fieldTitle)});
    }
    {
        // Interpreted and compiled methods have a pair each: count with parameter, and
        // compiledCount with compiledParameter. Filling just the interpreted pair gives two
        // installed and two missing entries.
        const auto& t = lang::GetMethodParameterSource();
        AddHookTable(out, "MethodParameterSource", "SetMethodParameterSource", "language/commands/VariableArguments.h",
                     {Q7_HOOK(count), Q7_HOOK(parameter), Q7_HOOK(compiledCount), Q7_HOOK(compiledParameter)});
    }
    {
        // contextOf and borrow come from the same header as the parameter source but through
        // another setter. Neither has a default, so compiled code has to provide both.
        const auto& t = lang::GetCompiledContextSource();
        AddHookTable(out, "CompiledContextSource", "SetCompiledContextSource", "language/commands/VariableArguments.h",
                     {Q7_HOOK(contextOf), Q7_HOOK(borrow)});
    }
    {
        // The getter is outside the language namespace although the header is under language/.
        // Errors about records, indexes and segments all pass through this one struct, so its
        // fifteen entries come from several owners, and a gap shows which of them hasn't installed
        // its part.
        const auto& t = GetErrorReportHooks();
        AddHookTable(out, "ErrorReportHooks", "SetErrorReportHooks",
                     "language/commands/support/errors/ErrorReporters.h",
                     {Q7_HOOK(silentErrors), Q7_HOOK(dialogsSuppressed), Q7_HOOK(errorHandlerInstalled),
                      Q7_HOOK(setLastError), Q7_HOOK(tableName), Q7_HOOK(recordImageRedirection),
                      Q7_HOOK(updateLockedState), Q7_HOOK(markRecordDamaged), Q7_HOOK(inTransaction),
                      Q7_HOOK(freeDamagedRecordSlot), Q7_HOOK(indexEntryNames), Q7_HOOK(isIndexingProcess),
                      Q7_HOOK(processDying), Q7_HOOK(addSegment), Q7_HOOK(afterSegmentAdded)});
    }
    {
        // readField and writeField are also in IndexingHooks, for another purpose. Here they serve
        // the arguments of compiled code and are checked separately.
        const auto& t = compiled::GetArgumentHooks();
        AddHookTable(out, "ArgumentHooks", "SetArgumentHooks", "language/compiled/ArgumentAccessors.h",
                     {Q7_HOOK(localSlot), Q7_HOOK(resolveField), Q7_HOOK(readField), Q7_HOOK(writeField),
                      Q7_HOOK(typeChangeGuard)});
    }
    // The library's own when empty: messageText: the runtime's texts of its own codes.
    {
        // messageText always counts and show must be installed. The text of an error can therefore
        // be had without a setter call, but showing it is still reported as missing.
        const auto& t = compiled::GetCompiledErrorHooks();
        AddHookTable(out, "CompiledErrorHooks", "SetCompiledErrorHooks", "language/compiled/CompiledErrors.h",
                     {Q7_HOOK_BUILT_IN(messageText), Q7_HOOK(show)});
    }
    {
        // dispatchCommand, the plug-in entries and the debugger each get an entry. Nothing is
        // compared with a default, so any non-null routine is taken as the owner's.
        const auto& t = compiled::GetRoutineHooks();
        AddHookTable(out, "RoutineHooks", "SetRoutineHooks", "language/compiled/RuntimeRoutines.h",
                     {Q7_HOOK(dispatchCommand), Q7_HOOK(freeStack), Q7_HOOK(pluginCommand), Q7_HOOK(pluginArea),
                      Q7_HOOK(debugMessage), Q7_HOOK(debugger), Q7_HOOK(fieldValue)});
    }
    {
        // A single entry under the compiled namespace. It isn't part of RoutineHooks above,
        // although both are used by compiled code, because it has its own setter and header.
        const auto& t = compiled::GetWindowRoutineHooks();
        AddHookTable(out, "WindowRoutineHooks", "SetWindowRoutineHooks", "language/compiled/SmallRoutines.h",
                     {Q7_HOOK(formActivation)});
    }
    // The library's own when empty: namedSetBlockCount: no blocks of named sets are kept, 275 answers 0.
    {
        // The two trace entries count if a routine is set now or if the debug log is installed and
        // could set one. Without the second condition, an audit taken while the log is off would
        // report them as missing. The transaction entries follow the plain rule and repeat names
        // found in LogRequestHooks and UpperLayerServices.
        const auto& t = lang::GetDispatcherServices();
        AddHookTable(out, "DispatcherServices", "SetDispatcherServices", "language/dispatch/CommandDispatcher.h",
                     {Q7_HOOK_STATE("traceCommandBegin", HookIsSet(t.traceCommandBegin) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("traceCommandEnd", HookIsSet(t.traceCommandEnd) || shell::DebugLogInstalled()),     Q7_HOOK(databaseFolder),
                      Q7_HOOK(compiledCodeRunning),  Q7_HOOK(compiledRequest),     Q7_HOOK(callErrorHandler),
                      Q7_HOOK(subRecordCommand),     Q7_HOOK(validateTransaction), Q7_HOOK(cancelTransaction),
                      Q7_HOOK(inTransaction),        Q7_HOOK(formRequest),         Q7_HOOK(closeXmlDocument),
                      Q7_HOOK(closeProcessDocument), Q7_HOOK_BUILT_IN(namedSetBlockCount),  Q7_HOOK(hideDebuggerWindow),
                      Q7_HOOK(designToolBar),        Q7_HOOK(formObjectProperty),  Q7_HOOK(isLiveHList),
                      Q7_HOOK(securityOperation),    Q7_HOOK(databaseUserSetting), Q7_HOOK(isCurrentUserInGroup),
                      Q7_HOOK(reportActionError),    Q7_HOOK(queryLine),           Q7_HOOK(queryLineBody)});
    }
    // The library's own when empty: filterString: no process keeps import or export filter strings.
    {
        // traceBegin and traceEnd depend on the debug log in the same way as the dispatcher's
        // pair. filterString always counts, and everything else needs a routine, so a request that
        // isn't implemented yet has to be listed as unowned by its full name, such as
        // "EngineCallHooks.showAbout".
        const auto& t = GetEngineCallHooks();
        AddHookTable(out, "EngineCallHooks", "SetEngineCallHooks", "language/enginecalls/EngineCallExecutor.h",
                     {Q7_HOOK_STATE("traceBegin", HookIsSet(t.traceBegin) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("traceEnd", HookIsSet(t.traceEnd) || shell::DebugLogInstalled()),
                      Q7_HOOK(createStructureResources),
                      Q7_HOOK(secondResourceFile),  Q7_HOOK(logFileReference), Q7_HOOK(dataFileReference),
                      Q7_HOOK(databaseName),        Q7_HOOK(engineFolderName), Q7_HOOK(preferencesFilePath),
                      Q7_HOOK(databaseReadOnly),
                      Q7_HOOK(runsCompiledCode),    Q7_HOOK(inPluginCall),     Q7_HOOK(isWebProcess),
                      Q7_HOOK(showsMessages),       Q7_HOOK(structureVersion), Q7_HOOK(shellRequest),
                      Q7_HOOK(runAggregate),        Q7_HOOK(currentPackage),   Q7_HOOK_BUILT_IN(filterString),
                      Q7_HOOK(setMessagesOff),      Q7_HOOK(databaseHeader),   Q7_HOOK(segmentTable),
                      Q7_HOOK(backupRunning),       Q7_HOOK(progressOpen),     Q7_HOOK(printJobOpen),
                      Q7_HOOK(printerResourceFile), Q7_HOOK(setWebPort),       Q7_HOOK(quitProgram),
                      Q7_HOOK(startWebServer),      Q7_HOOK(stopWebServer),    Q7_HOOK(webServerInfo),
                      Q7_HOOK(showAbout),
                      Q7_HOOK(convertPicture),      Q7_HOOK(repairPicture)});
    }
    {
        // orderBy, query and choiceListDirectory are plain entries. They are reached through
        // requests, apart from the commands' own runQuery in DataCommandHooks.
        const auto& t = GetFieldRequestHooks();
        AddHookTable(out, "FieldRequestHooks", "SetFieldRequestHooks", "language/enginecalls/FieldRequests.h",
                     {Q7_HOOK(orderBy), Q7_HOOK(query), Q7_HOOK(choiceListDirectory)});
    }
    {
        // Four routines, for turning text into tokens, running them, writing them back as text and
        // changing their byte order. Each is checked alone, so a runtime that can tokenise but not
        // write back is shown with detokenize missing.
        const auto& t = GetFormulaRuntime();
        AddHookTable(out, "FormulaRuntime", "SetFormulaRuntime", "language/enginecalls/FormulaRequests.h",
                     {Q7_HOOK(tokenize), Q7_HOOK(runAsFunction), Q7_HOOK(detokenize), Q7_HOOK(byteSwapTokens)});
    }
    {
        // tokenizeCode and runAsStatements handle statements, where FormulaRuntime above handles
        // an expression. The two structs are installed by different setters, and one being
        // complete says nothing about the other.
        const auto& t = GetPluginRuntime();
        AddHookTable(out, "PluginRuntime", "SetPluginRuntime", "language/enginecalls/CodeRequests.h",
                     {Q7_HOOK(tokenizeCode), Q7_HOOK(runAsStatements), Q7_HOOK(callMethod),
                      Q7_HOOK(readFieldByPointer), Q7_HOOK(writeFieldByPointer), Q7_HOOK(isPluginArea),
                      Q7_HOOK(toolBarShown), Q7_HOOK(toolBarKind), Q7_HOOK(showToolBar)});
    }
    {
        // saveRecord and deleteRecord on behalf of requests. deleteRecord is in DataCommandHooks
        // and LogRequestHooks as well, so three tables need it before no deleteRecord is reported
        // as missing.
        const auto& t = GetRecordRequestHooks();
        AddHookTable(out, "RecordRequestHooks", "SetRecordRequestHooks", "language/enginecalls/RecordRequests.h",
                     {Q7_HOOK(saveRecord), Q7_HOOK(deleteRecord), Q7_HOOK(packRecord)});
    }
    // The library's own when empty: findMethod: the method names of the method source.
    {
        // The six log entries count once the debug log is installed, whether it is on or off at
        // the moment. Of the sixteen entries findMethod counts always, six follow the log, and
        // nine need a routine, among them callCompiledMethod and stackOverflowAlert.
        const auto& t = lang::GetInterpreterHooks();
        AddHookTable(out, "InterpreterHooks", "SetInterpreterHooks", "language/interpreter/Interpreter.h",
                     {Q7_HOOK_BUILT_IN(findMethod), Q7_HOOK(methodAccessGroup), Q7_HOOK(isCurrentUserInGroup),
                      Q7_HOOK(loadMethodTokens), Q7_HOOK(reportActionError), Q7_HOOK(conditionsMustBeBoolean),
                      // The debug log sets these while it is on.
                      Q7_HOOK_STATE("logMethodStart", HookIsSet(t.logMethodStart) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("logMethodEnd", HookIsSet(t.logMethodEnd) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("logErrorMethodStart",
                                    HookIsSet(t.logErrorMethodStart) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("logErrorMethodEnd", HookIsSet(t.logErrorMethodEnd) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("logTriggerStart", HookIsSet(t.logTriggerStart) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("logTriggerEnd", HookIsSet(t.logTriggerEnd) || shell::DebugLogInstalled()),
                      Q7_HOOK(objectContext),
                      Q7_HOOK(stackOverflowAlert), Q7_HOOK(runCompiledCode), Q7_HOOK(callCompiledMethod)});
    }
    {
        // Shares Interpreter.h with the table above. The debugger's enter and leave routines are
        // plain entries and aren't covered by the debug log's state, so a program without a
        // debugger has to list them.
        const auto& t = lang::GetDebuggerHooks();
        AddHookTable(out, "DebuggerHooks", "SetDebuggerHooks", "language/interpreter/Interpreter.h",
                     {Q7_HOOK(traceMode), Q7_HOOK(traceLine), Q7_HOOK(enterMethod), Q7_HOOK(leaveMethod),
                      Q7_HOOK(beginMethodLines), Q7_HOOK(endMethodLines), Q7_HOOK(checkLineBreakpoint),
                      Q7_HOOK(pushProjectMethodFrame), Q7_HOOK(popFrame), Q7_HOOK(hideWindowIfPending)});
    }
    {
        // commandInfo and callCommand together let the interpreter call a plug-in. They are
        // separate entries, and one without the other leaves a missing name.
        const auto& t = lang::GetPluginCallHooks();
        AddHookTable(out, "PluginCallHooks", "SetPluginCallHooks", "language/interpreter/PluginCalls.h",
                     {Q7_HOOK(commandInfo), Q7_HOOK(callCommand)});
    }
    // The library's own when empty: preparePreferencesFile: a new preferences file stays empty until written.
    {
        // Three rules meet in one call. applicationPath counts when set; structurePath, logPath
        // and engineFolder must differ from the default in d; preparePreferencesFile always
        // counts. Both t and d must therefore be declared in this block even though only the
        // middle three use d.
        const auto& t = lang::GetRuntimeSupportHooks();
        const auto& d = lang::DefaultRuntimeSupportHooks();
        AddHookTable(out, "RuntimeSupportHooks", "SetRuntimeSupportHooks", "language/interpreter/RuntimeSupport.h",
                     {Q7_HOOK(applicationPath), Q7_HOOK_OVER(structurePath), Q7_HOOK_OVER(logPath),
                      Q7_HOOK_OVER(engineFolder), Q7_HOOK_BUILT_IN(preparePreferencesFile)});
    }
    {
        // Names of tables and fields for writing tokens as text. The reverse direction, from a
        // name to its number, belongs to ParserLookupHooks below, so the two tables have to be
        // filled for text to survive a round trip.
        const auto& t = GetTokenTextHooks();
        AddHookTable(out, "TokenTextHooks", "SetTokenTextHooks", "language/parser/CTokens2Text.h",
                     {Q7_HOOK(tableCount), Q7_HOOK(tableName), Q7_HOOK(fieldCount), Q7_HOOK(fieldName),
                      Q7_HOOK(contextFieldName), Q7_HOOK(subFieldName)});
    }
    // The library's own when empty: findCommand, findMethod, findPluginCommand: the parser's look-ups of the language.
    {
        // The three language look-ups always count, while finding tables, fields and constants
        // needs installed routines. tableCount and fieldCount are asked for separately from the
        // pair in TokenTextHooks.
        const auto& t = GetParserLookupHooks();
        AddHookTable(out, "ParserLookupHooks", "SetParserLookupHooks", "language/parser/ParserLookups.h",
                     {Q7_HOOK(findTable), Q7_HOOK(findField), Q7_HOOK(findContextField), Q7_HOOK(findSubField),
                      Q7_HOOK(tableCount), Q7_HOOK(fieldCount), Q7_HOOK_BUILT_IN(findCommand),
                      Q7_HOOK_BUILT_IN(findMethod), Q7_HOOK_BUILT_IN(findPluginCommand), Q7_HOOK(findConstant)});
    }
    // The library's own when empty: hasCompiledCode: the module manager's 'CCQ7' entries.
    {
        // methodList and methodCount are both required; only hasCompiledCode counts without a
        // routine. InterpreterHooks' built-in findMethod draws on the method source, so an empty
        // methodList here matters to that entry too, even though the audit counts findMethod as
        // installed.
        const auto& t = lang::GetMethodSource();
        AddHookTable(out, "MethodSource", "SetMethodSource", "language/values/CommandLookups.h",
                     {Q7_HOOK(methodList), Q7_HOOK(methodCount), Q7_HOOK_BUILT_IN(hasCompiledCode)});
    }
    {
        // The counts and the access by index are separate entries: packageCount with package,
        // commandCount with command. The member called package is an ordinary name in C++ and
        // needs no special treatment by the macro.
        const auto& t = lang::GetPluginSource();
        AddHookTable(out, "PluginSource", "SetPluginSource", "language/values/CommandLookups.h",
                     {Q7_HOOK(packageCount), Q7_HOOK(package), Q7_HOOK(commandCount), Q7_HOOK(command),
                      Q7_HOOK(structurePluginCount), Q7_HOOK(structurePluginKey)});
    }
    {
        // One plain entry for string references inside display formats. RecordLanguageHooks has a
        // resolveResourceStringRef too, but compares it with a placeholder, so the two can give
        // different answers before the language is bound.
        const auto& t = lang::GetDisplayFormatHooks();
        AddHookTable(out, "DisplayFormatHooks", "SetDisplayFormatHooks", "language/values/DisplayFormats.h",
                     {Q7_HOOK(resolveResourceStringRef)});
    }
    {
        // noInterface and serviceWithoutDesktop are questions that decide whether a dialog can
        // appear. Both are tested for presence only; the answer they would give isn't asked for
        // here.
        const auto& t = lang::GetFormDialogHooks();
        AddHookTable(
            out, "FormDialogHooks", "SetFormDialogHooks", "language/values/FormDialogs.h",
            {Q7_HOOK(noInterface), Q7_HOOK(serviceWithoutDesktop), Q7_HOOK(quitState), Q7_HOOK(pendingServerRequest),
             Q7_HOOK(windowActivatable), Q7_HOOK(preferencesFile), Q7_HOOK(largeFonts),
             Q7_HOOK(entryEventSafePoint)});
    }
    // Lets runtime errors name a table. It is a lone routine with the plain rule and no built-in
    // name lookup accepted by the registry.
    AddHookTable(out, "TableNameSource", "SetTableNameSource", "language/values/RuntimeErrors.h",
                 {Q7_HOOK_VALUE("routine", lang::GetTableNameSource())});
    // The library's own when empty: getCompiledVariable, setCompiledVariableByName, assignCompiledVariable,
    // processContextPointer, clearCompiledHookArgument: the compiled runtime installs them while compiled code is
    // loaded; without it there are no compiled variables.
    {
        // Five of the seven entries always count. Only findFrameVariables and reportEngineError
        // are read from t, so without them the table shows five installed and two missing, whether
        // or not compiled code is loaded.
        const auto& t = lang::GetVariableHooks();
        AddHookTable(
            out, "VariableHooks", "SetVariableHooks", "language/values/VQ7Variables.h",
            {Q7_HOOK_BUILT_IN(getCompiledVariable), Q7_HOOK_BUILT_IN(setCompiledVariableByName),
             Q7_HOOK_BUILT_IN(assignCompiledVariable), Q7_HOOK_BUILT_IN(processContextPointer),
             Q7_HOOK_BUILT_IN(clearCompiledHookArgument), Q7_HOOK(findFrameVariables), Q7_HOOK(reportEngineError)});
    }
    // The library's own when empty: findVariable, interprocessBlock, processBlock: the compiled runtime's, while
    // compiled code is loaded.
    AddHookTable(out, "VariableBindingHooks", "SetVariableBindingHooks", "language/values/VariableBinding.h",
                 {Q7_HOOK_BUILT_IN(findVariable), Q7_HOOK_BUILT_IN(interprocessBlock),
                  Q7_HOOK_BUILT_IN(processBlock)});
    // The library's own when empty: compiledVariableName: the compiled runtime's, while compiled code is loaded.
    AddHookTable(out, "VariableNameHooks", "SetVariableNameHooks", "language/values/VariableRefs.h",
                 {Q7_HOOK_BUILT_IN(compiledVariableName)});
}

// One table, in which the two trace entries follow the debug log's state and the other three the
// plain rule. An audit with the log installed but switched off counts the traces as present.
void ListFormsTables(std::vector<HookTableState>& out) {
    {
        const auto& t = forms::GetPackageCallHooks();
        AddHookTable(out, "PackageCallHooks", "SetPackageCallHooks", "forms/plugins/PackageCalls.h",
                     {Q7_HOOK(isCurrentUserInGroup), Q7_HOOK(reportEngineError), Q7_HOOK(structureResFile),
                      Q7_HOOK_STATE("traceCall", HookIsSet(t.traceCall) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("traceCallEnd", HookIsSet(t.traceCallEnd) || shell::DebugLogInstalled())});
    }
}

// Tables of the debugger, the resource string references and the replay of transactions. They are
// read like the others, so design features without an owner in this program have to appear in the
// unowned list.
void ListDesignTables(std::vector<HookTableState>& out) {
    {
        // getUserResource and putUserResource keep the breakpoints' data, and requestStop stops a
        // process. Each is checked on its own.
        const auto& t = GetBreakManagerHooks();
        AddHookTable(out, "BreakManagerHooks", "SetBreakManagerHooks", "design/debugger/ABreakManager.h",
                     {Q7_HOOK(getUserResource), Q7_HOOK(putUserResource), Q7_HOOK(requestStop)});
    }
    {
        // One routine that evaluates an expression in a frame. Left empty, it is reported as
        // "TraceHooks.evaluateInFrame".
        const auto& t = GetTraceHooks();
        AddHookTable(out, "TraceHooks", "SetTraceHooks", "design/debugger/TraceDesc.h", {Q7_HOOK(evaluateInFrame)});
    }
    {
        // databaseResourceFile is the only entry, so a line naming the table alone and a line
        // naming the entry have the same effect for as long as the struct has one member.
        const auto& t = GetResourceStringRefHooks();
        AddHookTable(out, "ResourceStringRefHooks", "SetResourceStringRefHooks",
                     "design/environment/ResourceStringRefs.h", {Q7_HOOK(databaseResourceFile)});
    }
    {
        // Four entries for the table count, selections and current records always count. The three
        // replay routines, for modified, new and deleted records, don't, so a replay that lacks
        // any one of them is visible in the audit.
        const auto& t = transactions::GetTransactionReplayHooks();
        // The library's own when empty: tableCount, emptySelection, saveCurrentRecords, restoreCurrentRecords: the
        // record state's own table count, selections and current records.
        AddHookTable(
            out, "TransactionReplayHooks", "SetTransactionReplayHooks", "design/transactions/ProcessTransactions.h",
            {Q7_HOOK_BUILT_IN(tableCount), Q7_HOOK(replayModified), Q7_HOOK(replayNew), Q7_HOOK(replayDelete),
             Q7_HOOK_BUILT_IN(emptySelection), Q7_HOOK_BUILT_IN(saveCurrentRecords),
             Q7_HOOK_BUILT_IN(restoreCurrentRecords),
             Q7_HOOK(databaseFrozen), Q7_HOOK(freezeOverride), Q7_HOOK(writeJournalEntry), Q7_HOOK(reportActionError)});
    }
}

// Two small tables of the drawing and menu code, each with the plain rule. Listing them here keeps
// the audit's totals complete even when a server has few windows of its own.
void ListInterfaceTables(std::vector<HookTableState>& out) {
    {
        const auto& t = GetPainterModuleHooks();
        AddHookTable(out, "PainterModuleHooks", "SetPainterModuleHooks", "ui/graphics/PainterModule.h",
                     {Q7_HOOK(newLook), Q7_HOOK(platformInterface)});
    }
    {
        const auto& t = GetPopUpMenuHooks();
        AddHookTable(out, "PopUpMenuHooks", "SetPopUpMenuHooks", "ui/view/PopUpMenus.h", {Q7_HOOK(popUpStringList)});
    }
}

// The backup tables, together with the quick report and log request tables, whose headers are
// under language/enginecalls. Those two are grouped here only for the listing, and their recorded
// headers still point to where they are declared.
void ListBackupTables(std::vector<HookTableState>& out) {
    {
        // processBody has to be installed before a backup has something to run, and
        // validationsInProgress answers a question. The two are counted separately.
        const auto& t = backup::GetBackupHooks();
        AddHookTable(out, "BackupHooks", "SetBackupHooks", "backup/journal/BackupProcess.h",
                     {Q7_HOOK(validationsInProgress), Q7_HOOK(processBody)});
    }
    {
        // logOpen and writeEntry are plain entries. logOpen is also a member of LogRequestHooks,
        // and backupDue of CacheProcessHooks, each with its own setter.
        const auto& t = backup::GetJournalHooks();
        AddHookTable(out, "JournalHooks", "SetJournalHooks", "backup/journal/JournalEntries.h",
                     {Q7_HOOK(logOpen), Q7_HOOK(writeEntry), Q7_HOOK(backupDue)});
    }
    {
        // requestBackup and backupPending are two entries, the first an action and the second a
        // question. structureSnapshot and logFailed need routines too, since none of the six has
        // an accepted default.
        const auto& t = backup::GetLogWriterHooks();
        AddHookTable(out, "LogWriterHooks", "SetLogWriterHooks", "backup/log/LogWriter.h",
                     {Q7_HOOK(processTakesPart), Q7_HOOK(currentUser), Q7_HOOK(structureSnapshot), Q7_HOOK(logFailed),
                      Q7_HOOK(requestBackup), Q7_HOOK(backupPending)});
    }
    {
        // A single printDocument entry. Its getter is outside the backup namespace, although the
        // blocks around it are inside.
        const auto& t = GetQuickReportHooks();
        AddHookTable(out, "QuickReportHooks", "SetQuickReportHooks", "language/enginecalls/QuickReportDocuments.h",
                     {Q7_HOOK(printDocument)});
    }
    {
        // The four transaction entries here are separate from those of DispatcherServices. Opening
        // a log by name, starting a new part and closing or reopening it have entries of their
        // own, so the audit shows exactly which log request has no routine behind it.
        const auto& t = GetLogRequestHooks();
        AddHookTable(out, "LogRequestHooks", "SetLogRequestHooks", "language/enginecalls/LogRequests.h",
                     {Q7_HOOK(inTransaction), Q7_HOOK(startTransaction), Q7_HOOK(validateTransaction),
                      Q7_HOOK(cancelTransaction), Q7_HOOK(deleteRecord), Q7_HOOK(setIntegrationMark),
                      Q7_HOOK(entriesLeft), Q7_HOOK(logOpen), Q7_HOOK(logPath), Q7_HOOK(syncLog), Q7_HOOK(syncPending),
                      Q7_HOOK(newLogPart), Q7_HOOK(openLogByName), Q7_HOOK(newLogByName), Q7_HOOK(checkLog),
                      Q7_HOOK(closeLog), Q7_HOOK(reopenLog), Q7_HOOK(workInProgress)});
    }
    {
        // Locations and names are listed with a reading and a storing routine each, such as
        // readLocation with storeLocation and readNextLogName with storeNextLogName. Each half is
        // tested alone, and a table that reads but never stores is reported as incomplete.
        const auto& t = backup::GetLogLifeHooks();
        AddHookTable(out, "LogLifeHooks", "SetLogLifeHooks", "backup/log/LogLife.h",
                     {Q7_HOOK(dataFilePath), Q7_HOOK(readLocation), Q7_HOOK(storeLocation), Q7_HOOK(deleteLocation),
                      Q7_HOOK(storeDataFilePath), Q7_HOOK(storedDataFilePath), Q7_HOOK(usesLogFile),
                      Q7_HOOK(setUsesLogFile), Q7_HOOK(compareHeader), Q7_HOOK(reportMismatch),
                      Q7_HOOK(saveDatabaseHeader), Q7_HOOK(flushCache), Q7_HOOK(alert), Q7_HOOK(integrateLog),
                      Q7_HOOK(readNextLogName), Q7_HOOK(storeNextLogName)});
    }
    {
        // Lets the log viewer show names instead of numbers. userName and fieldValue are tested
        // for presence only, so the audit says nothing about what they return for an unknown user
        // or field.
        const auto& t = backup::GetLogViewerHooks();
        AddHookTable(out, "LogViewerHooks", "SetLogViewerHooks", "backup/log/LogViewer.h",
                     {Q7_HOOK(listText), Q7_HOOK(tableName), Q7_HOOK(userName), Q7_HOOK(fieldValue)});
    }
    {
        // One entry, chooseDestination. A restore without a dialog needs either a routine here or
        // a listed reason.
        const auto& t = backup::GetRestoreHooks();
        AddHookTable(out, "RestoreHooks", "SetRestoreHooks", "backup/restore/RestoreArchive.h",
                     {Q7_HOOK(chooseDestination)});
    }
    {
        // canShowDialogs is asked for here and in LifecycleHooks. Installing it for the opening of
        // databases doesn't make it count for the backup dialogs.
        const auto& t = backup::GetBackupDialogHooks();
        AddHookTable(out, "BackupDialogHooks", "SetBackupDialogHooks", "backup/dialogs/BackupDialogs.h",
                     {Q7_HOOK(canShowDialogs), Q7_HOOK(runPropertiesDialog), Q7_HOOK(chooseFolder)});
    }
    {
        // chooseFile and chooseLogFile are different entries, and so are statusText and
        // setPendingLogFile. structurePath counts when set, unlike in DataSegmentHooks, where it
        // must differ from a placeholder.
        const auto& t = backup::GetBackupPagesHooks();
        AddHookTable(out, "BackupPagesHooks", "SetBackupPagesHooks", "backup/dialogs/BackupPages.h",
                     {Q7_HOOK(chooseFile), Q7_HOOK(chooseLogFile), Q7_HOOK(statusText), Q7_HOOK(setPendingLogFile),
                      Q7_HOOK(structurePath)});
    }
    {
        // The library's own when empty: closeDataSegments: the engine's segment table is closed.
        const auto& t = backup::GetRestoreProcessHooks();
        // Because closeDataSegments always counts, an untouched table shows one installed entry
        // and four empty ones. reopenDatabase, structurePath, showFolder and alert each need a
        // routine or a line in the list.
        AddHookTable(out, "RestoreProcessHooks", "SetRestoreProcessHooks", "backup/dialogs/RestoreProcesses.h",
                     {Q7_HOOK_BUILT_IN(closeDataSegments), Q7_HOOK(reopenDatabase), Q7_HOOK(structurePath),
                      Q7_HOOK(showFolder), Q7_HOOK(alert)});
    }
}

// The web tables are read like the others whether or not a web server is running. Installing the
// routines and starting the server are separate matters, and this listing only sees the first.
void ListWebTables(std::vector<HookTableState>& out) {
    {
        // The socket routines, from openListener to close, are counted one at a time, next to the
        // questions about users. An empty checkUser is therefore reported by itself even when
        // every socket routine is in place.
        const auto& t = web::GetWebServerHooks();
        AddHookTable(out, "WebServerHooks", "SetWebServerHooks", "web/WebServer.h",
                     {Q7_HOOK(startAtLaunch), Q7_HOOK(alert), Q7_HOOK(now), Q7_HOOK(webPort), Q7_HOOK(databaseName),
                      Q7_HOOK(databaseFolder), Q7_HOOK(findComponent), Q7_HOOK(openListener),
                      Q7_HOOK(closeListener), Q7_HOOK(accept), Q7_HOOK(waitForConnections), Q7_HOOK(receive),
                      Q7_HOOK(send), Q7_HOOK(close), Q7_HOOK(sendFile), Q7_HOOK(isSecure), Q7_HOOK(logLine), Q7_HOOK(quitting),
                      Q7_HOOK(passwordsNeeded), Q7_HOOK(checkUser)});
    }
    {
        // A table of one entry with the plain rule. It is installed apart from the web server's
        // hooks, so a working server can still leave "SoapHooks.methodComment" missing.
        const auto& t = web::GetSoapHooks();
        AddHookTable(out, "SoapHooks", "SetSoapHooks", "web/soap/SoapHooks.h", {Q7_HOOK(methodComment)});
    }
    {
        // receive, send, close and findComponent have the same names as entries of WebServerHooks.
        // These belong to outgoing connections and have their own setter, so both tables must be
        // filled.
        const auto& t = web::GetHttpClientHooks();
        AddHookTable(out, "HttpClientHooks", "SetHttpClientHooks", "web/soap/HttpClient.h",
                     {Q7_HOOK(findComponent), Q7_HOOK(resolve), Q7_HOOK(freeAddress), Q7_HOOK(open),
                      Q7_HOOK(startSecure), Q7_HOOK(receive), Q7_HOOK(send), Q7_HOOK(close)});
    }
    {
        // Calls for running database methods and for taking on and dropping a user. becomeUser and
        // dropUser are two entries, so a missing half is named. The trace pair counts through the
        // debug log's state, as in the other language tables.
        const auto& t = web::GetWebDynamicHooks();
        AddHookTable(out, "WebDynamicHooks", "SetWebDynamicHooks", "web/WebLanguage.h",
                     {Q7_HOOK(hasDatabaseMethod), Q7_HOOK(runDatabaseMethod), Q7_HOOK(methodAttributes),
                      Q7_HOOK(userInGroup), Q7_HOOK(passwordsApply), Q7_HOOK(checkUser), Q7_HOOK(isSuperUserNumber),
                      Q7_HOOK(becomeUser), Q7_HOOK(dropUser), Q7_HOOK(logLine),
                      Q7_HOOK_STATE("traceBegin", HookIsSet(t.traceBegin) || shell::DebugLogInstalled()),
                      Q7_HOOK_STATE("traceEnd", HookIsSet(t.traceEnd) || shell::DebugLogInstalled())});
    }
}

// The server's own tables come last, so a gap in a lower layer is named first in the log line and
// one here may be hidden behind the "..." that ends a long list of names.
void ListServerTables(std::vector<HookTableState>& out) {
    // The library's own when empty: routine: the structure's 'CCQ7' the definitions name.
    AddHookTable(out, "TableTriggerSource", "SetTableTriggerSource", "server/EngineRecordAccess.h",
                 {Q7_HOOK_BUILT_IN(routine)});
    {
        // refreshServerWindow is held here as well as in the cache process and indexing hooks.
        // Each of the three tables is filled separately, and only the indexing one compares the
        // routine with a placeholder.
        const auto& t = shell::GetShellForwardHooks();
        AddHookTable(out, "ShellForwardHooks", "SetShellForwardHooks", "server/IniOptions.h",
                     {Q7_HOOK(chooseDatabase), Q7_HOOK(refreshServerWindow), Q7_HOOK(anyTransactionOpen),
                      Q7_HOOK(databaseJournal)});
    }
    // The library's own when empty: routine: the "Thermo.QHK" of the program's folder when there is one, else the
    // built-in dial.
    AddHookTable(out, "ThermometerHook", "SetThermometerHook", "server/ProgressDials.h", {Q7_HOOK_BUILT_IN(routine)});
    // The library's own when empty: read and ids: the open structure's resources, else the toolbox chain.
    {
        // read and ids always count, so flaggedPluginNames is the only entry that can be missing
        // or listed as unowned. A line naming the whole table would always be reported as listed
        // but installed.
        const auto& t = shell::GetPropertyResourceSource();
        AddHookTable(out, "PropertyResourceSource", "SetPropertyResourceSource", "server/PropertySets.h",
                     {Q7_HOOK_BUILT_IN(read), Q7_HOOK_BUILT_IN(ids), Q7_HOOK(flaggedPluginNames)});
    }
    // The library's own when empty: canServeDatabase: every open database is served; exclusiveTransactionOwner:
    // the transaction services' owner of the exclusive lock; countTables: the structure's table count; passwordsOn,
    // logInUser, logInDefaultUser and testPassword: the security manager of the open database; logEvent: the system
    // log.
    {
        // Eight of the seventeen entries always count. With nothing installed this table still
        // adds eight to the installed total and leaves nine, among them chooseDatabase and
        // handleRequest, to be installed or listed. hasDatabaseMethod and runDatabaseMethod are
        // needed again by WebDynamicHooks.
        const auto& t = clientserver::GetServerHooks();
        AddHookTable(out, "ServerHooks", "SetServerHooks", "server/ServerHooks.h",
                     {Q7_HOOK(chooseDatabase), Q7_HOOK_BUILT_IN(canServeDatabase), Q7_HOOK(hasDatabaseMethod),
                      Q7_HOOK(runDatabaseMethod), Q7_HOOK_BUILT_IN(exclusiveTransactionOwner), Q7_HOOK(addTable),
                      Q7_HOOK(usersChangeCounter), Q7_HOOK_BUILT_IN(countTables), Q7_HOOK_BUILT_IN(passwordsOn),
                      Q7_HOOK_BUILT_IN(logInUser), Q7_HOOK_BUILT_IN(logInDefaultUser), Q7_HOOK_BUILT_IN(testPassword),
                      Q7_HOOK(structureFlags), Q7_HOOK(userRights), Q7_HOOK_BUILT_IN(logEvent), Q7_HOOK(handleRequest),
                      Q7_HOOK(serving)});
    }
    {
        // standardItemOfAction finds an item and appendMenuItem adds one. Both are plain entries,
        // so menus can't be shown as complete with only one of them.
        const auto& t = shell::GetMenuItemServices();
        AddHookTable(out, "MenuItemServices", "SetMenuItemServices", "server/ApplicationMenuBars.h",
                     {Q7_HOOK(standardItemOfAction), Q7_HOOK(appendMenuItem)});
    }
    {
        // A one-entry source for the backup page of the server's window. The entry is called read,
        // like the one of PropertyResourceSource, but here an empty routine isn't replaced by a
        // built-in answer.
        const auto& t = clientserver::GetServerBackupPageSource();
        AddHookTable(out, "ServerBackupPageSource", "SetServerBackupPageSource", "server/ServerWindow.h",
                     {Q7_HOOK(read)});
    }
    // The library's own when empty: isUnitStopped and reloadUnits: the real systemctl.
    AddHookTable(out, "ServiceUnitHooks", "SetServiceUnitHooks", "server/ServiceUnits.h",
                 {Q7_HOOK_BUILT_IN(isUnitStopped), Q7_HOOK_BUILT_IN(reloadUnits)});
    {
        // insertCustomMenus changes the menu bar and systemVersionAtLeast1000 answers a question.
        // Both count only when a routine is installed.
        const auto& t = shell::GetStandardMenuBarHooks();
        AddHookTable(out, "StandardMenuBarHooks", "SetStandardMenuBarHooks", "server/StandardMenuBars.h",
                     {Q7_HOOK(systemVersionAtLeast1000), Q7_HOOK(insertCustomMenus)});
    }
    // There is no table of routines to read for this one, only a function that tells whether the
    // handlers were registered. The registration as a whole is one entry, so a partly finished set
    // of handlers can't be seen from here beyond what that function answers.
    AddHookTable(out, "WindowHandler", "RegisterWindowHandler", "server/WindowHandlers.h",
                 {Q7_HOOK_STATE("engineHandlers", WindowHandlersRegistered())});
}

#undef Q7_HOOK
#undef Q7_HOOK_OVER
#undef Q7_HOOK_BUILT_IN
#undef Q7_HOOK_VALUE
#undef Q7_HOOK_STATE

}  // namespace

// Takes a fresh picture of the hooks at every call and keeps nothing. Because several states
// depend on what has been created so far, the result is worth reading only after the layers have
// been bound; a call before that lists as missing what is simply not installed yet.
std::vector<HookTableState> ReadHookRegistry() {
    std::vector<HookTableState> out;
    // The order of these calls becomes the order of the tables and, through AuditHooks, of the
    // missing names. A new group needs its call here: a List function that isn't called leaves its
    // tables out of the totals, and list lines naming them become unknown.
    ListPlatformTables(out);
    ListToolboxTables(out);
    ListEngineTables(out);
    ListDatabaseTables(out);
    ListLanguageTables(out);
    ListFormsTables(out);
    ListInterfaceTables(out);
    ListDesignTables(out);
    ListBackupTables(out);
    ListWebTables(out);
    // Called last so that the server's tables close the list. No group depends on what another has
    // added; each just appends to the same vector.
    ListServerTables(out);
    return out;
}

namespace {

// Strips blanks, tabs and carriage returns from both ends and leaves those inside alone. Dropping
// the carriage return lets a list saved with Windows line ends be read like any other. Line feeds
// needn't be handled, since the caller splits the text at them first.
std::string TrimmedHookText(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    // Text made of blanks alone has no first character to keep. This return has to come before the
    // substr below, which would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    // The end is inclusive, hence the one added. For " ab " the first kept position is 1 and the
    // last is 2, so the length is 2 - 1 + 1 = 2 and the result is "ab".
    return std::string(text.substr(first, last - first + 1));
}

// The first few names, so that the log line stays one short line.
std::string FirstHookNames(const std::vector<std::string>& names) {
    // Three names are shown at most, and the rest become "...". Three names give "a, b, c"; five
    // give "a, b, c, ...". The full number isn't lost, because HookAuditLine writes the count in
    // front.
    constexpr size_t kShown = 3;
    std::string text;
    // The separator goes before every name but the first, so nothing has to be cut off at the end.
    // An empty vector gives an empty text.
    for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown) text += ", ...";
    return text;
}

}  // namespace

// Reads one hook to a line, as "Table.entry | owner | reason", with anything after # ignored. The
// result owns copies of all the texts, so it doesn't depend on the view passed in. A faulty line
// doesn't stop the reading: its number is kept in badLines and the next line is tried.
UnownedHookList ParseUnownedHooks(std::string_view text) {
    UnownedHookList list;
    int32_t number = 0;
    while (!text.empty()) {
        // The last line may lack a line feed. The search then gives npos, and substr with that
        // length takes all that is left.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The npos case needs its own branch: npos + 1 wraps round to 0, so the same text would be
        // taken again and the loop would never end. After a final line feed the rest is empty and
        // the loop stops, without counting one more line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so the numbers start at 1 and match
        // those of the list as seen in an editor.
        ++number;
        // The comment is cut off before the bars are looked for, so a bar behind a # doesn't count
        // as a separator. It also means that a reason can't contain a #: "no. #4" would be kept as
        // "no.".
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        // Lines that are blank, or blank once the comment is gone, are neither hooks nor errors.
        // This must be decided before the bars are counted, or every empty line would end up in
        // badLines.
        if (TrimmedHookText(line).empty()) continue;
        const size_t bar1 = line.find('|');
        // With no bar at all the second position stays npos, as it does when there is only one
        // bar. In both cases the three texts below remain empty and the line is refused by the
        // test for empty parts.
        const size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
        UnownedHook hook;
        hook.line = number;
        if (bar2 != std::string_view::npos) {
            hook.hook = TrimmedHookText(line.substr(0, bar1));
            // The owner lies between the bars, without them. In "A.b | me | why" the bars are at 4
            // and 9, so 9 - 4 - 1 = 4 characters are taken from position 5, " me ", and trimming
            // leaves "me".
            hook.owner = TrimmedHookText(line.substr(bar1 + 1, bar2 - bar1 - 1));
            hook.reason = TrimmedHookText(line.substr(bar2 + 1));
        }
        // The hook's name must be a single word, so "Table entry" with a blank instead of the dot
        // is refused here rather than turning up later as an unknown table. Blanks around the name
        // were already trimmed and do no harm.
        const bool oneWord = hook.hook.find_first_of(" \t|") == std::string::npos;
        // Every part must be present, which makes an owner and a reason compulsory for each
        // excused hook. The reason runs to the end of the line, so a further bar would land in it;
        // such a line is refused instead of being split by guesswork.
        if (hook.hook.empty() || hook.owner.empty() || hook.reason.empty() || !oneWord ||
            hook.reason.find('|') != std::string::npos) {
            // The line's hook isn't kept, so it excuses nothing: if that hook is empty, it will
            // also be counted as missing.
            list.badLines.push_back(number);
            continue;
        }
        // The order of the list is kept, and a hook named twice is stored twice. The audit copes
        // with this, because it collects the accepted names in a set.
        list.hooks.push_back(std::move(hook));
    }
    return list;
}

// The list is parsed at the first call and kept for the rest of the program's run, so the
// reference stays valid. The initialisation of a function's static variable is guarded by the
// language, so two threads calling it first at the same time still parse it once.
const UnownedHookList& UnownedHooks() {
    static const UnownedHookList list = ParseUnownedHooks(BuiltInUnownedHooksText());
    return list;
}

// Works in two passes. The first goes through the list, sorts out lines that are unknown or no
// longer needed and gathers the excused names; the second goes through the tables and puts each
// entry into exactly one of installed, unowned or missing. So installed + unowned + missing.size()
// always equals entries. It reads only its arguments and can be tested with made-up tables.
HookAudit AuditHooks(const std::vector<HookTableState>& tables, const UnownedHookList& list) {
    HookAudit audit;
    // Unreadable lines are handed on as they are, so that one result carries everything
    // HookAuditLine has to report.
    audit.badLines = list.badLines;
    std::map<std::string, const HookTableState*> byName;
    // The map keeps pointers into the caller's vector, which stays unchanged during the call.
    // emplace ignores a second table of the same name, so list lines would reach the first one
    // only; table names in the registry therefore have to be unique.
    for (const HookTableState& table : tables) byName.emplace(table.name, &table);
    std::set<std::string> listed;
    for (const UnownedHook& line : list.hooks) {
        // Only the first dot divides table from entry. Without a dot find gives npos, substr takes
        // the whole text, and the line stands for the entire table.
        const size_t dot = line.hook.find('.');
        const std::string tableName = line.hook.substr(0, dot);
        const auto found = byName.find(tableName);
        if (found == byName.end()) {
            // The table doesn't exist under this name, perhaps because of a spelling mistake or a
            // renaming. The line excuses nothing, and it is reported so that it doesn't stay in
            // the list unnoticed.
            audit.listedUnknown.push_back(line.hook);
            continue;
        }
        const std::vector<HookEntryState>& entries = found->second->entries;
        if (dot == std::string::npos) {
            // A line for a whole table claims that nobody fills any of it, so a single installed
            // entry is enough to contradict it. For a table without entries any_of answers false
            // and the line passes.
            const bool anyInstalled =
                std::any_of(entries.begin(), entries.end(), [](const HookEntryState& e) { return e.installed; });
            if (anyInstalled) audit.listedButInstalled.push_back(line.hook);
            // All entries are added even when the line was just reported. Take table T with a
            // installed and b empty, and the line "T": T is listed but installed, a counts as
            // installed and b as unowned, and nothing is missing. Adding a does no harm, because
            // the second pass tests for installed first.
            for (const HookEntryState& entry : entries) listed.insert(tableName + "." + entry.name);
            continue;
        }
        // Everything behind the first dot, so "T.a.b" looks for an entry called "a.b". That
        // matches no member name and the line is reported as unknown, as is "T." with nothing
        // after the dot.
        const std::string entryName = line.hook.substr(dot + 1);
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const HookEntryState& e) { return entryName == e.name; });
        if (entry == entries.end()) {
            audit.listedUnknown.push_back(line.hook);
        } else if (entry->installed) {
            // The hook has got its routine since the line was written, so the line should go. It
            // isn't added to the excused names, which makes no difference to the totals as long as
            // the entry is installed.
            audit.listedButInstalled.push_back(line.hook);
        } else {
            // The text of the line is already in the "Table.entry" form that the second pass
            // builds, so it can be stored unchanged. Storing it in a set makes a repeated line
            // count once.
            listed.insert(line.hook);
        }
    }
    for (const HookTableState& table : tables) {
        for (const HookEntryState& entry : table.entries) {
            ++audit.entries;
            // The name is put together exactly as in the first pass. The explicit std::string
            // makes the following + signs join text. With the table in front, entries like alert
            // or currentProcess, which occur in many tables, stay distinct.
            const std::string name = std::string(table.name) + "." + entry.name;
            // Installed is tested before listed, so an entry that is both counts once, as
            // installed, and never as unowned.
            if (entry.installed) {
                ++audit.installed;
            } else if (listed.count(name)) {
                ++audit.unowned;
            } else {
                // Neither filled nor excused. The names are gathered in registry order, and this
                // is the group that shows a hook somebody forgot.
                audit.missing.push_back(name);
            }
        }
    }
    return audit;
}

// Joins the program's present state with its built-in list. The registry is read anew each time
// while the list is parsed once, so calling this again after more hooks were installed gives new
// counts. The temporary vector lives until the inner call has returned, which is long enough for
// the pointers kept there.
HookAudit AuditHooks() { return AuditHooks(ReadHookRegistry(), UnownedHooks()); }

// Makes one line for the log. The counts are always written and the complaints only when there are
// some, so a line that ends after "listed as unowned" means that nothing was found wrong. With
// eight entries, five of them installed, two listed and T.a left over, it reads "hooks: 5 of 8
// entries installed, 2 listed as unowned; 1 empty and not listed: T.a".
std::string HookAuditLine(const HookAudit& audit) {
    std::string line = "hooks: " + std::to_string(audit.installed) + " of " + std::to_string(audit.entries) +
                       " entries installed, " + std::to_string(audit.unowned) + " listed as unowned";
    // The size is the full count while FirstHookNames shows three names at most, so a long list
    // still fits in one line without hiding how many there are.
    if (!audit.missing.empty())
        line += "; " + std::to_string(audit.missing.size()) + " empty and not listed: " + FirstHookNames(audit.missing);
    // These entries aren't part of the sum in front: a listed but installed entry was already
    // counted as installed. The number here counts list lines and not entries, since one line can
    // stand for a whole table.
    if (!audit.listedButInstalled.empty())
        line += "; " + std::to_string(audit.listedButInstalled.size()) +
                " listed but installed: " + FirstHookNames(audit.listedButInstalled);
    // Also a count of list lines. An unknown line often comes with a missing hook, as when a name
    // is misspelt in the list: the wrong name appears here and the right one under empty and not
    // listed.
    if (!audit.listedUnknown.empty())
        line += "; " + std::to_string(audit.listedUnknown.size()) +
                " listed but unknown: " + FirstHookNames(audit.listedUnknown);
    // Only the first number is given. ParseUnownedHooks adds them in reading order, so it is the
    // lowest one; after that line is corrected, the next audit names the following one. The test
    // for empty must stay, because front() may not be called on an empty vector.
    if (!audit.badLines.empty()) line += "; unreadable list line " + std::to_string(audit.badLines.front());
    return line;
}

}  // namespace shell
