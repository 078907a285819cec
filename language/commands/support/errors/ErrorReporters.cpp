// The reporters: each composes its texts, shows the error dialog while error
// dialogs are on and records the code; one re-entrancy word per reporter
// kind keeps a second dialog of that kind from opening over the first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Alerts.h"
#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ActionErrors.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/DebugMessage.h"

namespace {

// Items of the connecting phrases.
constexpr int16_t kBeforeName = 1, kBeforeNumber = 6, kBeforeTable = 7, kBeforeRecord = 8, kBeforeField = 9;
// Items of the record-damage phrases.
constexpr int16_t kIndexDamageFirst = 3, kIndexDamageSecond = 4, kDamagedRecordItem = 5, kReadErrorItem = 6;
constexpr int16_t kSaveRecordAction = 22, kRedirectedSaveAction = 78;
// Compiled-code errors are recorded below this base: code 5 becomes -20005.
constexpr int32_t kCompiledErrorBase = -20000;
// The lock codes form an inclusive range, while kDamageCodes is an upper bound: that code and
// those below it count as damage.
constexpr int16_t kFirstLockCode = -10504, kLastLockCode = -10501, kDamageCodes = -10500;
constexpr int16_t kDamagedFileCode = -39;
constexpr int16_t kRecordOutsideTableCode = -10503;
constexpr size_t kShortTextLimit = 80, kFieldNameLimit = 31;

// The one state that the reporters share. Hooks may be unset, so each is tested before it is
// called.
struct ReporterState {
    ErrorReportHooks hooks;
    int16_t dialogsOn = 1;
    // Re-entrancy words: the code being reported, 0 when none.
    int32_t actionWord = 0, pluginAreaWord = 0, listWord = 0, textWord = 0, textOrEmptyWord = 0;
    // These two words are tested and set directly by ReportOdbcError and ReportHttpClientError,
    // which do not go through ShowGuarded.
    int32_t odbcWord = 0, httpWord = 0;
};

// The state is built at the first call, so it does not depend on the order in which other static
// objects are initialized.
ReporterState& State() {
    static ReporterState state;
    return state;
}

// A Pascal string that is built up in place: bytes[0] is the length and stays within 255. The
// appending methods cut what does not fit and return the object itself, so that calls can be
// chained.
struct Text {
    uint8_t bytes[256] = {};
    const uint8_t* p() const { return bytes; }
    // Reads a Pascal string; null adds nothing. `limit` counts the characters taken from this
    // piece, not the total length.
    Text& Append(const uint8_t* pascal, size_t limit = 255) {
        if (!pascal) return *this;
        return AppendChars(pascal + 1, std::min<size_t>(pascal[0], limit));
    }
    Text& AppendChars(const void* chars, size_t n) {
        // Keeps the length byte from wrapping: with 250 characters already held, a piece of 10
        // adds just its first 5.
        n = std::min<size_t>(n, 255 - bytes[0]);
        std::memcpy(bytes + 1 + bytes[0], chars, n);
        bytes[0] = uint8_t(bytes[0] + n);
        return *this;
    }
    // The pointer type decides how text is read: const char* is a zero-terminated string and must
    // not be null, while const uint8_t* is a Pascal string.
    Text& Append(const char* chars) { return AppendChars(chars, std::strlen(chars)); }
    Text& AppendItem(int16_t list, int16_t item) {
        // Zeroed first, so a lookup that writes nothing adds nothing.
        uint8_t s[256] = {};
        GetResourceString(s, list, item);
        return Append(s);
    }
    Text& AppendNumber(int32_t number) {
        uint8_t s[256] = {};
        PStringFromNumber(s, number);
        return Append(s);
    }
};

Text Item(int16_t list, int16_t item) { return Text().AppendItem(list, item); }

bool DialogsOn() { return State().dialogsOn != 0; }

// The code recorded for the running method: the process's last error
// (when it handles errors) and the run-time error word.
void RecordProcessError(int32_t code) {
    // The code is passed on only when both hooks are set and the first one says that an error
    // handler is installed.
    const ErrorReportHooks& h = State().hooks;
    if (h.errorHandlerInstalled && h.errorHandlerInstalled() && h.setLastError) h.setLastError(code);
}

void Record(int32_t code) {
    RecordProcessError(code);
    // The run-time error word takes 16 bits, while the process's last error receives the full
    // 32-bit code.
    lang::SetPendingRuntimeError(int16_t(code));
}

// Shows the dialog unless the word shows one of its kind already up.
void ShowGuarded(int32_t& word, const Text& t0, const Text& t1, const Text& t3, int32_t code) {
    // `word` is a field of the shared state. A report of the same kind made while the dialog is up
    // finds it set and returns without a second dialog; its caller still records the code.
    if (!DialogsOn() || word != 0) return;
    // Zero means that no dialog is up, so a reported code of 0 is held as -1 to keep the guard
    // closed.
    word = code == 0 ? -1 : code;
    RunErrorDialog(t0.p(), t1.p(), t3.p(), code);
    word = 0;
}

// Changes just the action named in the dialog: a record save (22) is shown as action 78 while the
// redirection hook answers true.
int16_t DatabaseAction(int16_t action) {
    const ErrorReportHooks& h = State().hooks;
    if (action == kSaveRecordAction && h.recordImageRedirection && h.recordImageRedirection())
        return kRedirectedSaveAction;
    return action;
}

// The table and record phrase of the database reporters.
Text TablePhrase(int16_t table, int32_t record) {
    Text t = Item(kConnectingPhraseList, kBeforeTable);
    // The hook fills this buffer with a Pascal string, so a table name has at most 31 characters.
    uint8_t name[32] = {};
    const ErrorReportHooks& h = State().hooks;
    if (h.tableName && h.tableName(table, name)) t.Append(name);
    // A negative number stands for no record and leaves the phrase out; record 0 is printed.
    if (record >= 0) t.AppendItem(kConnectingPhraseList, kBeforeRecord).AppendNumber(record);
    return t;
}

bool IsLockCode(int32_t code) { return code >= kFirstLockCode && code <= kLastLockCode; }

// Runs the side effects of a database error, whether or not a dialog follows. `quiet` holds back
// only the damage mark. For example, code -39 with record 12 marks that record, but with record -1
// it marks nothing.
void NoteDatabaseError(int32_t code, int16_t table, int32_t record, bool quiet) {
    const ErrorReportHooks& h = State().hooks;
    if (IsLockCode(code) && h.updateLockedState) h.updateLockedState(int16_t(code), table);
    const bool damage = code <= kDamageCodes || code == kDamagedFileCode;
    // A number outside the table, or none, names no stored record: marked,
    // it would flag the healthy record that later takes that number.
    const bool namesRecord = record >= 0 && code != kRecordOutsideTableCode;
    if (damage && namesRecord && !quiet && h.markRecordDamaged) h.markRecordDamaged(table, record);
}

// The add-segment code is recorded with its sign reversed, while the dialog still gets the code as
// it was reported.
int32_t RecordedDatabaseCode(int32_t code) { return code == kAddSegmentCode ? -kAddSegmentCode : code; }

// Adapter with the 16-bit error parameter that the language's reporter hook takes;
// InstallErrorReporters registers it.
void LanguageActionReporter(int16_t action, int16_t error) { ReportActionError(action, error); }

// The handle holds plain characters without a length byte, so its size gives the length, cut to
// `limit`. A null or invalid handle gives an empty text.
Text FromHandle(Handle h, size_t limit) {
    Text t;
    if (h && mac::IsValidHandle(h)) {
        const uint8_t* data = mac::HandleData(h);
        if (data) t.AppendChars(data, std::min<size_t>(size_t(mac::GetHandleSize(h)), limit));
    }
    return t;
}

// Replaces the whole contents of the caller's handle, without a length byte; n of 0 empties it.
void FillHandle(Handle h, const uint8_t* chars, size_t n) {
    if (!h || !mac::IsValidHandle(h)) return;
    mac::SetHandleSize(h, int32_t(n));
    // Reading the size back shows whether the resize worked; copying after a failed one would
    // write past the block.
    if (mac::GetHandleSize(h) != int32_t(n)) return;
    // The data pointer is fetched after the resize, because resizing can move the block.
    if (n) std::memcpy(mac::HandleData(h), chars, n);
}

}  // namespace

void SetErrorReportHooks(const ErrorReportHooks& hooks) { State().hooks = hooks; }
// Answers a reference to the shared state, so a later SetErrorReportHooks or reset shows through
// it.
const ErrorReportHooks& GetErrorReportHooks() { return State().hooks; }
int16_t ErrorDialogsOn() { return State().dialogsOn; }
void SetErrorDialogsOn(int16_t on) { State().dialogsOn = on; }
// Drops the hooks, turns dialogs back on and clears the re-entrancy words. It also unregisters the
// language's reporter, so InstallErrorReporters must be called again afterwards.
void ResetErrorReporters() {
    State() = ReporterState();
    lang::SetActionErrorReporter(nullptr);
}
void InstallErrorReporters() { lang::SetActionErrorReporter(&LanguageActionReporter); }

void ShowActionErrorDialog(int16_t action, int32_t code) {
    // The temporary texts live until the end of the full expression, so the pointers taken from
    // them stay valid for the whole dialog. Nothing is recorded here, and no re-entrancy word is
    // used.
    if (DialogsOn()) RunErrorDialog(Item(kActionNameList, action).p(), Text().p(), Text().p(), code);
}

// The code is recorded even when dialogs are off or another action error is already on screen.
void ReportActionError(int16_t action, int32_t code) {
    ShowGuarded(State().actionWord, Item(kActionNameList, action), Text(), Text(), code);
    Record(code);
}

// Sets the run-time error word but leaves the process's last error as it was.
void ShowActionErrorSetCode(int16_t action, int32_t code) {
    ShowActionErrorDialog(action, code);
    lang::SetPendingRuntimeError(int16_t(code));
}

void ReportActionErrorWithText(int16_t action, int32_t code, const uint8_t* text) {
    if (DialogsOn()) {
        const Text t1 = Item(kConnectingPhraseList, kBeforeName).Append(text);
        RunErrorDialog(Item(kActionNameList, action).p(), t1.p(), Text().p(), code);
    }
    Record(code);
}

// Differs from ReportActionErrorWithText in two ways: the text is cut to 80 characters, and no
// code is recorded.
void ShowActionErrorWithText(int16_t action, int32_t code, const uint8_t* text) {
    if (!DialogsOn()) return;
    const Text t1 = Item(kConnectingPhraseList, kBeforeName).Append(text, kShortTextLimit);
    RunErrorDialog(Item(kActionNameList, action).p(), t1.p(), Text().p(), code);
}

void ShowActionErrorWithNumber(int16_t action, int32_t code, int32_t number) {
    if (!DialogsOn()) return;
    const Text t1 = Item(kConnectingPhraseList, kBeforeNumber).AppendNumber(number);
    RunErrorDialog(Item(kActionNameList, action).p(), t1.p(), Text().p(), code);
}

// Lock state and damage marks are updated before the dialog opens and the code is recorded after
// it closes. Both happen with dialogs off too.
void ReportDatabaseError(int16_t action, int32_t code, int16_t table, int32_t record, bool quiet) {
    NoteDatabaseError(code, table, record, quiet);
    if (DialogsOn())
        RunErrorDialog(Item(kActionNameList, DatabaseAction(action)).p(), TablePhrase(table, record).p(), Text().p(),
                       code);
    Record(RecordedDatabaseCode(code));
}

// Works like ReportDatabaseError, but is never quiet, so damage to a named record is marked, and
// the field name, cut to 31 characters, ends the second text.
void ReportStructureError(int16_t action, int32_t code, int16_t table, int32_t record, const uint8_t* fieldName) {
    NoteDatabaseError(code, table, record, false);
    if (DialogsOn()) {
        Text t1 = TablePhrase(table, record);
        t1.AppendItem(kConnectingPhraseList, kBeforeField).Append(fieldName, kFieldNameLimit);
        RunErrorDialog(Item(kActionNameList, DatabaseAction(action)).p(), t1.p(), Text().p(), code);
    }
    Record(RecordedDatabaseCode(code));
}

void ReportPluginAreaError(int16_t action, int32_t code, const uint8_t* text) {
    ShowGuarded(State().pluginAreaWord, Item(kActionNameList, action), Text().Append(text), Text(), code);
    Record(code);
}

// The name comes from the list operations, not the actions. Only the process's last error is
// recorded; the run-time error word stays untouched.
void ReportListError(int16_t operation, int32_t code, const uint8_t* text) {
    ShowGuarded(State().listWord, Item(kListOperationList, operation), Text().Append(text), Text(), code);
    RecordProcessError(code);
}

void ReportIndexError(int16_t action, int32_t code, bool withTable) {
    const ErrorReportHooks& h = State().hooks;
    const bool indexing = h.isIndexingProcess && h.isIndexingProcess();
    // Turning dialogs off silences this report only in an indexing process. Elsewhere, or when the
    // hook is not set, the dialog is still run.
    if (DialogsOn() || !indexing) {
        Text t1;
        // The hook writes straight into the text's buffer, so it must leave a Pascal string there,
        // length byte included, within 256 bytes.
        if (withTable && h.indexEntryNames) h.indexEntryNames(t1.bytes);
        Text t3 = Item(kRecordDamageList, kIndexDamageFirst);
        t3.AppendItem(kRecordDamageList, kIndexDamageSecond);
        RunErrorDialog(Item(kActionNameList, action).p(), t1.p(), t3.p(), code);
    }
    Record(code);
}

// Marks the record whatever the code is, unlike NoteDatabaseError, which first checks the code and
// the record number.
void ReportRecordReadError(int16_t action, int32_t code, int16_t table, int32_t record) {
    const ErrorReportHooks& h = State().hooks;
    if (h.markRecordDamaged) h.markRecordDamaged(table, record);
    if (DialogsOn())
        RunErrorDialog(Item(kActionNameList, DatabaseAction(action)).p(), TablePhrase(table, record).p(),
                       Item(kRecordDamageList, kReadErrorItem).p(), code);
    Record(RecordedDatabaseCode(code));
}

bool ReportDamagedRecordError(int16_t action, int32_t code, int16_t table, int32_t record) {
    bool accepted = false;
    if (DialogsOn())
        accepted = RunErrorDialog(Item(kActionNameList, DatabaseAction(action)).p(), TablePhrase(table, record).p(),
                                  Item(kRecordDamageList, kDamagedRecordItem).p(), code);
    // Only the damaged record's slot is freed: the record count stays, so
    // no later record is renumbered or lost.
    const ErrorReportHooks& h = State().hooks;
    // Freeing the slot needs both an accepted dialog and an open transaction. With dialogs off,
    // `accepted` stays false and the slot is kept.
    if (accepted && h.inTransaction && h.inTransaction() && h.freeDamagedRecordSlot)
        h.freeDamagedRecordSlot(table, record);
    Record(RecordedDatabaseCode(code));
    return accepted;
}

// The two recorded values differ in sign: code 12 gives the process -12 as its last error, while
// the run-time error word gets 12.
void ReportWithText(int32_t code, const uint8_t* text) {
    ShowGuarded(State().textWord, Text().Append(text), Text(), Text(), code);
    RecordProcessError(-code);
    lang::SetPendingRuntimeError(int16_t(code));
}

void ReportCodeOnly(int32_t code) {
    if (DialogsOn()) RunErrorDialog(Text().p(), Text().p(), Text().p(), code);
    Record(code);
}

// Has a word of its own, so its dialog can open while one from ReportWithText is up, and the other
// way round.
void ReportWithTextOrEmpty(int32_t code, const uint8_t* text) {
    ShowGuarded(State().textOrEmptyWord, Text().Append(text), Text(), Text(), code);
    RecordProcessError(-code);
    lang::SetPendingRuntimeError(int16_t(code));
}

// A negative code selects the message alone: 5 records -20005 and shows item 5, while -5 shows the
// same item and leaves the run-time error word unchanged.
void ReportCompiledCodeError(int32_t code, const uint8_t* methodName, int32_t line) {
    if (code >= 0) lang::SetPendingRuntimeError(int16_t(kCompiledErrorBase - code));
    const int16_t item = int16_t(code < 0 ? -code : code);
    ShowCompiledCodeMessage(methodName, line, Item(kCompiledErrorList, item).p());
}

// Does not look at the dialogs-on setting. The number is shown only together with a method name;
// without one, a title from the resources takes the name's place and the third text stays empty.
void ShowCompiledCodeMessage(const uint8_t* methodName, int32_t number, const uint8_t* message) {
    const ErrorReportHooks& h = State().hooks;
    // A dying process gets neither the log line nor the dialog.
    if (h.processDying && h.processDying()) return;
    Text mess[3];
    if (methodName && methodName[0] != 0) {
        mess[0].Append(methodName);
        mess[2].AppendNumber(number);
    } else {
        mess[0] = Item(kCompiledTitleList, 1);
    }
    mess[1].Append(message);
    // The program's log keeps what a screen would have shown.
    const Text logged = Text().Append("Compiled code: ").Append(mess[0].p()).Append(": ").Append(mess[1].p());
    // Logged before the dialog is created, so the message is kept even if no context can be made.
    // The line number is not part of it.
    mac::ShowDebugMessage(logged.p());
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (!dialog) return;
    const char* names[] = {"mess0", "mess1", "mess2"};
    for (int i = 0; i < 3; ++i) {
        uint8_t name[32] = {};
        lang::DialogNameToPString(names[i], name);
        lang::SetDialogTextVariable(dialog, name, mess[i].bytes);
    }
    if (lang::OpenFormDialogByName("MessageComp", nullptr, nullptr, 1, 5, false, dialog, false)) {
        uint8_t hit[32] = {};
        bool cancelled = false;
        // The step does the work, so the body is empty. The message offers no choice to act on:
        // the hit name and the cancelled flag are ignored.
        while (!lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr)) {
        }
    }
    lang::DisposeFormDialogContext(dialog, false);
}

void ReportOdbcError(int32_t code, Handle message, const char* sqlState, int32_t nativeError) {
    if (DialogsOn() && State().odbcWord == 0) {
        Text t0, t1, t3;
        if (code == kOdbcDriverDiagnostic) {
            t0.Append("ODBC error");
            t1 = FromHandle(message, 255);
            t3.Append("SQLState : ").Append(sqlState ? sqlState : "").Append("\r\nNative Error : ");
            t3.AppendNumber(nativeError);
        } else {
            t0.Append("Q7 ODBC error");
            // The range maps to list items 1 to 10: 9902 gives item 1 and 9911 gives item 10.
            // Other codes leave the second text empty and the handle unchanged.
            if (code >= 9902 && code <= 9911) {
                t1 = Item(kOdbcErrorList, int16_t(code - 9901));
                // The message also goes back to the caller through its handle, but only on this
                // path, when a dialog is about to be shown.
                FillHandle(message, t1.bytes + 1, t1.bytes[0]);
            }
        }
        // The same guard as in ShowGuarded, with -1 held for code 0.
        State().odbcWord = code == 0 ? -1 : code;
        RunErrorDialog(t0.p(), t1.p(), t3.p(), code);
        State().odbcWord = 0;
    }
    Record(code);
}

void ReportXsltError(bool failed, Handle message, int32_t line, int32_t column) {
    if (!failed) return;
    if (DialogsOn()) {
        Text t0, t3;
        t0.Append("XSLT Error");
        const Text t1 = FromHandle(message, kShortTextLimit);
        if (line != 0) {
            char place[64];
            std::snprintf(place, sizeof place, "Line : %d, Column : %d", int(line), int(column));
            t3.Append(place);
        }
        RunErrorDialog(t0.p(), t1.p(), t3.p(), kXsltErrorCode);
    }
    Record(kXsltErrorCode);
}

void ReportHttpClientError(int16_t messageNumber, int32_t code, const uint8_t* text, int32_t textLength, Handle work) {
    uint8_t item[256] = {};
    GetResourceString(item, kHttpClientList, messageNumber);
    // A null text or a length that is not positive counts as empty, leaving the item followed by "
    // : ".
    const size_t length = textLength > 0 && text ? size_t(textLength) : 0;
    std::string composed(reinterpret_cast<const char*>(item + 1), item[0]);
    composed += " : ";
    composed.append(reinterpret_cast<const char*>(text), length);
    // Filled before the dialog test, so the caller gets the whole message even with dialogs off;
    // the dialog's copy is cut to 255 characters.
    FillHandle(work, reinterpret_cast<const uint8_t*>(composed.data()), composed.size());
    if (DialogsOn() && State().httpWord == 0) {
        Text t1;
        t1.AppendChars(composed.data(), composed.size());
        State().httpWord = code == 0 ? -1 : code;
        RunErrorDialog(Text().Append(item).p(), t1.p(), Text().p(), code);
        State().httpWord = 0;
    }
    Record(code);
}

void ShowSimpleAlert(const uint8_t* text) { ShowTextDialog(text); }

// Shows item 69 of the list when `alternate` is set and item 67 otherwise, whatever the dialogs-on
// setting. An empty item shows no alert.
void ShowListAlert(int16_t list, bool show, bool alternate) {
    if (!show) return;
    uint8_t item[256] = {};
    GetResourceString(item, list, alternate ? 69 : 67);
    if (item[0] != 0) ShowSimpleAlert(item);
}
