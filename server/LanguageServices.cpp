// The language's services from the engine, the database and the server
// (see LanguageServices.h).
#include "server/LanguageServices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "backup/journal/JournalEntries.h"
#include "backup/log/LogFile.h"
#include "database/datafile/DataSegments.h"
#include "database/security/SecurityManager.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/objects/HierarchicalLists.h"
#include "language/commands/DataArguments.h"
#include "language/commands/NumericCommands.h"
#include "language/commands/ParameterCommands.h"
#include "language/commands/SubrecordCommands.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledProcesses.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/dispatch/CallState.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/ErrorMethod.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CTokens2Text.h"
#include "language/values/FormDialogs.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/DialogAvailability.h"
#include "server/SecurityLibrary.h"
#include "server/StructureNames.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace shell {

namespace {

// Fills the hook tables through which the language, its error reporters, the dispatcher,
// transactions and the journal call into the engine and the server. An install step reads a table,
// replaces the members it can answer and sets the table back, so members put there by other
// installers survive. The functions look the running process up at the time of the call, so one
// installed table serves whichever process is running. CurrentIndexEntryNames builds a name text
// for error reports and is itself installed as a hook. ResetLanguageServices clears the same
// members again.
constexpr int16_t kSortAlertList = 160;
// Item numbers within the alert list above; the sortRefused hook picks the second when the process
// is in a transaction.
constexpr int16_t kSortRefusedItem = 3, kSortRefusedInTransactionItem = 4;

// The running process's record, null outside one.
taskuser* Record() { return CurrentProcessRecord(); }

// The length byte tells whether there was a name: an empty Pascal string in out comes back as
// false.
bool TableName(int16_t table, uint8_t* out) {
    StructureTableName(table, out);
    return out[0] != 0;
}

// The data file lost a segment it could not open.
bool SegmentUnavailable() {
    // With no data file open there is no segment to have lost, so the list is not looked at.
    if (!datafile::TheOpenDataFile().open) return false;
    // An entry whose file reference is 0 has no open file behind it, and one such entry is enough
    // for true.
    for (const DataSegmentEntry& segment : TheDataFile().segments)
        if (segment.fileRef == 0) return true;
    return false;
}

// A process that has no table entry is not called dying; with an entry, either being no longer
// alive or having a kill request pending is enough.
bool ProcessDying() {
    const ProcessTableEntry* entry = GetProcessEntry(int16_t(GetCurrentProcessNumber()));
    return entry != nullptr && (entry->alive == 0 || entry->killRequested != 0);
}

// A number of 0 means there is no indexing process. It is ruled out first, so that a caller whose
// own number is 0 does not match it.
bool IsIndexingProcess() {
    const int16_t indexing = IndexingProcessNumber();
    return indexing != 0 && indexing == int16_t(GetCurrentProcessNumber());
}

// Pascal text appended to out (256 bytes), cut at 255 characters.
void AppendText(uint8_t* out, const uint8_t* text, size_t count) {
    // The length byte is at most 255, so this cannot go below zero. With 250 characters in out the
    // room is 5, and a text of 9 loses its last 4.
    const size_t room = 255 - size_t(out[0]);
    const size_t n = count < room ? count : room;
    std::memcpy(out + 1 + out[0], text, n);
    // Raised after the copy, because the copy's destination is worked out from the old length.
    out[0] = uint8_t(out[0] + n);
}

// For literals such as the brackets and the apostrophe; the closing zero is not copied, as Pascal
// text carries its length in front.
void AppendText(uint8_t* out, const char* text) { AppendText(out, reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

// The source's first byte is its length. Source and out must be different buffers, since the bytes
// are moved with memcpy.
void AppendPascal(uint8_t* out, const uint8_t* pascal) { AppendText(out, pascal + 1, pascal[0]); }

// Adapts the hook's signature: its leading number has no place in the message and is dropped.
void ShowCompiledError(int16_t, const uint8_t* methodName, int32_t methodNumber, const uint8_t* message) {
    ShowCompiledCodeMessage(methodName, methodNumber, message);
}

// The variables' engine errors: the alert while alerts are on, the code in
// the last-error word always.
void ReportVariableError(int16_t item, int16_t code) {
    // The dialog comes first and the word is stored after it returns, so nothing done while it is
    // up can leave another code there. The word is unsigned: -43 is kept as 65493.
    ShowActionErrorDialog(item, code);
    SetLastToolboxError(uint16_t(code));
}

// One plain function of two numbers that three tables share: transaction replay, the dispatcher
// and the interpreter.
void ReportActionErrorOf(int16_t item, int16_t code) { ReportActionError(item, code); }

void InstallDataCommandServices() {
    lang::DataCommandHooks data = lang::GetDataCommandHooks();
    data.sortRefused = [](bool inTransaction) {
        ShowAlertStrings(kSortAlertList, inTransaction ? kSortRefusedInTransactionItem : kSortRefusedItem, 0, 0);
    };
    data.statementTable = [] {
        // Outside a method there is no frame, and the answer is table 0.
        const lang::MethodCallFrame* frame = lang::CurrentFrame();
        return frame ? int16_t(frame->tableNumber) : int16_t(0);
    };
    // Only a person at the screen can use the query editor.
    data.interactiveProcess = CanShowDialogs;
    lang::SetDataCommandHooks(data);
    lang::NumericCommandHooks numeric = lang::GetNumericCommandHooks();
    // Compiled code reads the engine's tolerance again when told.
    numeric.toleranceChanged = [](double) { compiled::SendCompiledRequest(compiled::kSelPrecisionChanged); };
    lang::SetNumericCommandHooks(numeric);
    lang::ParameterCommandHooks parameters = lang::GetParameterCommandHooks();
    // Asked at the time of the command, so the answer follows the segments as they are then.
    parameters.segmentUnavailable = SegmentUnavailable;
    lang::SetParameterCommandHooks(parameters);
}

void InstallErrorReportServices() {
    ErrorReportHooks errors = GetErrorReportHooks();
    // A browser's request being served keeps the dialogs back.
    errors.dialogsSuppressed = [] {
        // Outside a process there is no counter and the dialogs stay allowed. The field is a
        // count, so they are held back until it is down to 0 again.
        const taskuser* record = Record();
        return record != nullptr && record->noDialogCounter != 0;
    };
    errors.errorHandlerInstalled = [] {
        // Both conditions are needed: a method name that is not armed, or an armed handler with an
        // empty name, does not count as installed.
        const taskuser* record = Record();
        return record != nullptr && record->handlerArmed != 0 && record->handlerMethod[0] != 0;
    };
    // The error is the handler's to see at the next safe point as well.
    errors.setLastError = [](int32_t code) {
        // The code is cut to 16 bits for both places. The error variable is set even without a
        // process record; the pending code needs one.
        lang::SetErrorVariable(int16_t(code));
        if (taskuser* record = Record()) record->pendingErrorCode = int16_t(code);
    };
    errors.tableName = TableName;
    errors.inTransaction = transactions::InTransaction;
    errors.indexEntryNames = CurrentIndexEntryNames;
    errors.isIndexingProcess = IsIndexingProcess;
    errors.processDying = ProcessDying;
    SetErrorReportHooks(errors);
    compiled::CompiledErrorHooks compiledErrors = compiled::GetCompiledErrorHooks();
    compiledErrors.show = ShowCompiledError;
    compiled::SetCompiledErrorHooks(compiledErrors);
    // The same lookup as the error reports use, so a table has the same name in both kinds of
    // text.
    lang::SetTableNameSource(TableName);
    lang::VariableHooks variables = lang::GetVariableHooks();
    variables.reportEngineError = ReportVariableError;
    lang::SetVariableHooks(variables);
    transactions::TransactionReplayHooks replay = transactions::GetTransactionReplayHooks();
    replay.reportActionError = ReportActionErrorOf;
    transactions::SetTransactionReplayHooks(replay);
    backup::JournalHooks journal = backup::GetJournalHooks();
    // InstallLogFile puts the same function into this member, so the order of the two installers
    // makes no difference to it.
    journal.logOpen = backup::IsLogFileOpen;
    backup::SetJournalHooks(journal);
}

void InstallDispatcherServices() {
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.subRecordCommand = lang::SubrecordListCommand;
    // List references are the registry ids of their records.
    services.isLiveHList = [](int32_t list) {
        // The language holds a list reference as a signed number and the registry takes an
        // unsigned id; the cast keeps the bits, so a negative reference still finds its record.
        return IsLiveHList(mac::PointerFromId<HListRecord>(uint32_t(list)));
    };
    services.securityOperation = RunSecurityOperation;
    // The dispatcher passes a 32-bit group and the interpreter, below, a 16-bit one; a lambda for
    // each lets both reach the same membership test.
    services.isCurrentUserInGroup = [](int32_t group) { return IsCurrentUserInGroup(group); };
    services.reportActionError = ReportActionErrorOf;
    lang::SetDispatcherServices(services);
    lang::InterpreterHooks interpreter = lang::GetInterpreterHooks();
    interpreter.isCurrentUserInGroup = [](int16_t group) { return IsCurrentUserInGroup(group); };
    interpreter.reportActionError = ReportActionErrorOf;
    interpreter.stackOverflowAlert = [] { ShowStackFullAlert(); };
    lang::SetInterpreterHooks(interpreter);
}

// A process marked as having no interface of its own (the mark that keeps
// the error dialog back) runs its dialogs server-side; a process the server
// is ending passes its quit state to the dialog.
void InstallFormDialogServices() {
    lang::FormDialogHooks dialogs = lang::GetFormDialogHooks();
    dialogs.noInterface = [] {
        // Without a record the process counts as having an interface, so its dialogs take the
        // ordinary way.
        const taskuser* record = Record();
        return record != nullptr && record->showsDialogs == 0;
    };
    dialogs.serviceWithoutDesktop = ServiceWithoutDesktop;
    dialogs.quitState = [] {
        // 0 is also the answer outside a process, where there is no quit state to pass on.
        const taskuser* record = Record();
        return record ? int16_t(record->quitState) : int16_t(0);
    };
    dialogs.pendingServerRequest = [] {
        // Any value but 0 in the record means a request is pending; without a record there is
        // none.
        const taskuser* record = Record();
        return record != nullptr && record->inRequest != 0;
    };
    dialogs.entryEventSafePoint = lang::RunErrorMethodAtEntryEvent;
    lang::SetFormDialogHooks(dialogs);
}

}  // namespace

// Appends piece by piece to out, whose length byte is set to 0 first so that an early return
// leaves a valid empty string. For table Orders, field Lines and sub-field Price the result is
// [Orders]Lines'Price.
void CurrentIndexEntryNames(uint8_t* out) {
    out[0] = 0;
    const IndexEntry* entry = GetIndexEntry(CurrentIndexAccess().index);
    const TokenTextHooks& names = GetTokenTextHooks();
    // Tested before the first bracket is written, so out is either empty or starts with the
    // bracketed table.
    if (entry == nullptr || !names.tableName || !names.fieldName) return;
    const IndexFieldPath& path = entry->path;
    uint8_t name[256] = {};
    AppendText(out, "[");
    // When the lookup finds no name the brackets stay, and the text begins with "[]".
    if (names.tableName(path.Table(), false, name)) AppendPascal(out, name);
    AppendText(out, "]");
    // The buffer is used again; without this a lookup that writes nothing could repeat the name
    // before it.
    name[0] = 0;
    if (names.fieldName(path.Table(), path.Field(), false, name)) AppendPascal(out, name);
    // The sub-fields of each sub-table level, as the language writes them.
    const int32_t depth = std::clamp<int32_t>(path.Depth(), 0, 5);
    std::array<int16_t, 6> steps = {path.Field()};
    // Without a sub-field lookup the loop does not start, and the text ends after the field.
    for (int32_t level = 1; level <= depth && names.subFieldName; ++level) {
        // The path's words for the sub-levels begin at index 3: level 1 reads words[3], level 5
        // reads words[7].
        steps[size_t(level)] = path.words[2 + level];
        name[0] = 0;
        // The lookup gets the whole way down so far; at level 2 that is three numbers, the field
        // and two sub-fields. A failed lookup stops before the apostrophe is written, so no
        // separator is left hanging.
        if (!names.subFieldName(path.Table(), 0, std::span<const int16_t>(steps.data(), size_t(level) + 1), name)) break;
        AppendText(out, "'");
        AppendPascal(out, name);
    }
}

// The four steps touch different tables, so their order among themselves is free, and running them
// again sets the same functions.
void InstallLanguageServices() {
    InstallDataCommandServices();
    InstallErrorReportServices();
    InstallDispatcherServices();
    InstallFormDialogServices();
}

// Mirrors the install steps member by member. A hook added to one of them needs its line here too,
// or it stays installed after the reset.
void ResetLanguageServices() {
    lang::DataCommandHooks data = lang::GetDataCommandHooks();
    data.sortRefused = nullptr;
    data.statementTable = nullptr;
    data.interactiveProcess = nullptr;
    lang::SetDataCommandHooks(data);
    lang::NumericCommandHooks numeric = lang::GetNumericCommandHooks();
    numeric.toleranceChanged = nullptr;
    lang::SetNumericCommandHooks(numeric);
    lang::ParameterCommandHooks parameters = lang::GetParameterCommandHooks();
    parameters.segmentUnavailable = nullptr;
    lang::SetParameterCommandHooks(parameters);
    ErrorReportHooks errors = GetErrorReportHooks();
    errors.dialogsSuppressed = nullptr;
    errors.errorHandlerInstalled = nullptr;
    errors.setLastError = nullptr;
    errors.tableName = nullptr;
    errors.inTransaction = nullptr;
    errors.indexEntryNames = nullptr;
    errors.isIndexingProcess = nullptr;
    errors.processDying = nullptr;
    SetErrorReportHooks(errors);
    compiled::CompiledErrorHooks compiledErrors = compiled::GetCompiledErrorHooks();
    compiledErrors.show = nullptr;
    compiled::SetCompiledErrorHooks(compiledErrors);
    lang::SetTableNameSource(nullptr);
    lang::VariableHooks variables = lang::GetVariableHooks();
    variables.reportEngineError = nullptr;
    lang::SetVariableHooks(variables);
    transactions::TransactionReplayHooks replay = transactions::GetTransactionReplayHooks();
    replay.reportActionError = nullptr;
    transactions::SetTransactionReplayHooks(replay);
    backup::JournalHooks journal = backup::GetJournalHooks();
    // The member InstallLogFile also fills; after this the journal has no log state to ask for
    // until one of the two installers runs again.
    journal.logOpen = nullptr;
    backup::SetJournalHooks(journal);
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.subRecordCommand = nullptr;
    services.isLiveHList = nullptr;
    services.securityOperation = nullptr;
    services.isCurrentUserInGroup = nullptr;
    services.reportActionError = nullptr;
    lang::SetDispatcherServices(services);
    lang::InterpreterHooks interpreter = lang::GetInterpreterHooks();
    interpreter.isCurrentUserInGroup = nullptr;
    interpreter.reportActionError = nullptr;
    interpreter.stackOverflowAlert = nullptr;
    lang::SetInterpreterHooks(interpreter);
    // This table is emptied whole, so members set by others go as well, unlike the tables above.
    lang::SetFormDialogHooks({});
}

}  // namespace shell
