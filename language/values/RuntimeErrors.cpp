// Raising run-time errors: the pending word with its first-error-wins rule,
// the record-only path, the error dialog loop through the installed
// presenter, and the texts the dialog shows.
#include "language/values/RuntimeErrors.h"

#include <algorithm>
#include <cstring>

#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/HandleLock.h"

namespace lang {
namespace {

// Turns an error code into the pending word, on the way giving the user a say through a dialog
// when the process allows one. Each raising function ends in RaiseRuntimeError, which leaves an
// error already pending in place, records the code silently, or runs the dialog, whose answer may
// clear the error. The dialog itself and the table names come from hooks kept in this one state.
// Until a presenter with both an open and a step hook is set, errors are only recorded.
struct ErrorState {
    TableNameSource tableNames = nullptr;
    RuntimeErrorPresenter presenter;
};

ErrorState& TheErrorState() {
    static ErrorState state;
    return state;
}

constexpr int32_t kMaxMessage = 255;

// Appends a Pascal string, keeping the total at most 255 characters.
void AppendPascal(uint8_t* out, const uint8_t* more) {
    // out must already hold a valid Pascal string in a 256-byte buffer. With 250 characters there
    // and 10 to add, n is 5 and the rest is dropped, so the length byte cannot wrap.
    const int32_t n = std::min<int32_t>(more[0], kMaxMessage - out[0]);
    std::memcpy(out + 1 + out[0], more + 1, size_t(n));
    out[0] = uint8_t(out[0] + n);
}

void AppendListItem(uint8_t* out, int16_t list, int16_t item) {
    uint8_t text[256];
    GetResourceString(text, list, item);
    AppendPascal(out, text);
}

// Any one of the three conditions silences the dialog. Without a process record the answer is
// false, so the dialog may still open.
bool RecordOnly(const taskuser* record) {
    return record && (record->handlerArmed || record->showsDialogs == 0 || record->noDialogCounter != 0);
}

// Trace is offered only for interpreted code with at least one call on the process's chain; a
// missing hook or record turns it off.
bool TraceEnabled(const taskuser* record) {
    const auto& p = TheErrorState().presenter;
    if (CompiledCodeLoaded() || !record || record->callChain == 0 || !p.callChainDepth) return false;
    return p.callChainDepth(record->callChain) >= 1;
}

// Leaves place empty unless compiled code is loaded and the error carries no method reference, as
// the place is then the only hint of where it happened.
void CompiledPlace(int32_t methodRef, uint8_t* place) {
    place[0] = 0;
    const auto& p = TheErrorState().presenter;
    if (methodRef != 0 || !CompiledCodeLoaded() || !p.compiledPlace) return;
    uint8_t name[32] = {};
    int32_t number = 0;
    if (p.compiledPlace(name, &number)) {
        // The buffer has room for a length byte and 31 characters, so a larger length from the
        // hook is cut before anything reads by it.
        name[0] = std::min<uint8_t>(name[0], 31);
        ComposeCompiledPlace(name, number, place);
    }
}

// The dialog: answers the result word (0 after Continue or Trace).
int16_t RunErrorDialog(int16_t code, int16_t tableNumber, int32_t methodRef, int32_t position, const uint8_t* expected,
                       int16_t expectedCount, taskuser* record) {
    const auto& p = TheErrorState().presenter;
    const int16_t shown = StoredErrorCode(code);
    uint8_t message[256];
    ComposeRuntimeErrorMessage(code, tableNumber, expected, expectedCount, message);
    uint8_t place[256];
    CompiledPlace(methodRef, place);
    // Set before the dialog opens and cleared after it on every path, so the record reads as modal
    // just while the dialog runs.
    if (record) record->modal = 1;
    // The error stands unless the user picks Continue or Trace; a dialog that fails to open
    // therefore still leaves the code recorded.
    int16_t result = shown;
    // open and step are called untested because RaiseRuntimeError checks them first; the other
    // hooks are optional and tested here.
    if (p.open(message, methodRef, position, place, TraceEnabled(record))) {
        for (bool done = false; !done;) {
            switch (p.step()) {
                case ErrorDialogHit::kTrace:
                    result = 0;
                    if (p.requestDebugger) p.requestDebugger(kDebuggerReasonTrace);
                    done = true;
                    break;
                case ErrorDialogHit::kContinue:
                    result = 0;
                    done = true;
                    break;
                case ErrorDialogHit::kEdit:
                    // Edit keeps the error code as the result, and the request word tells of the
                    // wish to edit.
                    SetEditRequestWord(1);
                    done = true;
                    break;
                case ErrorDialogHit::kClosed: done = true; break;
                // An idle step goes round again, unless the process has been told to stop; the
                // error code then stays the result.
                case ErrorDialogHit::kNothing: done = record && record->stop; break;
            }
        }
        if (p.close) p.close();
    }
    if (record) record->modal = 0;
    return result;
}

// Compiled code raises with method reference 0, which lets CompiledPlace supply the location.
// Interpreted code passes its running method and position -1; with no method running, nothing is
// raised.
void RaiseInCommand(int16_t code, int16_t tableNumber) {
    if (CompiledCodeLoaded()) {
        RaiseRuntimeError(code, tableNumber, 0, 0, nullptr, 0);
        return;
    }
    if (const int32_t method = RunningMethodRef(); method != 0)
        RaiseRuntimeError(code, tableNumber, method, -1, nullptr, 0);
}

}  // namespace

int16_t PendingRuntimeError() { return PendingErrorWord(); }
void SetPendingRuntimeError(int16_t word) { SetPendingErrorWord(word); }
void ClearPendingRuntimeError() { SetPendingErrorWord(0); }

// Negative codes move above 1000, so the stored word is never negative: -5 becomes 1005, and
// -31767 becomes 32767, the last that fits.
int16_t StoredErrorCode(int16_t code) {
    if (code >= 0) return code;
    // Codes below -31767 would wrap; they are kept at the largest word.
    return int16_t(std::min<int32_t>(1000 - int32_t(code), INT16_MAX));
}


int16_t RaiseRuntimeError(int16_t code, int16_t tableNumber, int32_t methodRef, int32_t position,
                          const uint8_t* expected, int16_t expectedCount) {
    // The new code is dropped without a dialog. The earlier word is normalised on the way, as it
    // may have been set directly as a negative code.
    if (const int16_t pending = PendingErrorWord(); pending != 0) {
        SetPendingErrorWord(StoredErrorCode(pending));
        return PendingErrorWord();
    }
    taskuser* record = CurrentProcessRecord();
    const auto& p = TheErrorState().presenter;
    int16_t result = StoredErrorCode(code);
    if (!RecordOnly(record) && p.open && p.step)
        result = RunErrorDialog(code, tableNumber, methodRef, position, expected, expectedCount, record);
    // A result of 0, from Continue or Trace, leaves no error pending, and the caller gets the same
    // 0.
    SetPendingErrorWord(result);
    return result;
}

// Unlike RaiseInCommand, this does not ask whether compiled code is loaded: without a running
// method it does nothing.
void RaiseErrorInMethod(int16_t code) {
    if (const int32_t method = RunningMethodRef(); method != 0) RaiseRuntimeError(code, 0, method, -1, nullptr, 0);
}

void RaiseErrorInCommand(int16_t code) { RaiseInCommand(code, 0); }

// For n = 5 the code is -5: the message is item 5 of the negative list, while the pending word
// becomes 1005.
void RaiseNegatedErrorInCommand(int16_t n, int16_t tableNumber) { RaiseInCommand(int16_t(-n), tableNumber); }

// A process without a record may run. On false the caller should give up its command, even if an
// earlier error kept this one from being recorded.
bool CheckProcessMayRun() {
    const taskuser* record = CurrentProcessRecord();
    if (!record || !record->forbidsCommands) return true;
    RaiseErrorInCommand(kErrCommandForbidden);
    return false;
}

// A token list takes precedence over the code. Zero entries are skipped and separators go only
// between names, so {0, 12, 0, 7} gives the opening, name 12, a separator, name 7 and the closing.
void ComposeRuntimeErrorMessage(int16_t code, int16_t tableNumber, const uint8_t* expected, int16_t expectedCount,
                                uint8_t* out) {
    out[0] = 0;
    if (expected) {
        AppendListItem(out, kExpectedTokensList, kExpectedTokensOpenItem);
        bool first = true;
        for (int16_t i = 0; i < expectedCount; ++i) {
            if (expected[i] == 0) continue;
            if (!first) AppendListItem(out, kExpectedTokensList, kExpectedTokensSeparatorItem);
            AppendListItem(out, kTokenNamesList, expected[i]);
            first = false;
        }
        AppendListItem(out, kExpectedTokensList, kExpectedTokensCloseItem);
        return;
    }
    if (code > 0) {
        GetResourceString(out, kPositiveErrorList, code);
        return;
    }
    if (code == INT16_MIN) return;  // no item number for it
    uint8_t text[256];
    GetResourceString(text, kNegativeErrorList, int16_t(-code));
    uint8_t name[32] = {};
    const TableNameSource source = TheErrorState().tableNames;
    // The table name replaces the caret only when a table is given and the source knows it;
    // otherwise the text is copied with its caret, if any.
    if (tableNumber != 0 && source && source(tableNumber, name)) {
        name[0] = std::min<uint8_t>(name[0], 31);
        ReplaceCaretInPString(out, text, name);
    } else {
        std::memcpy(out, text, size_t(text[0]) + 1);
    }
}

void ComposeCompiledPlace(const uint8_t* methodName, int32_t methodNumber, uint8_t* out) {
    out[0] = 0;
    if (methodName[0] == 0) return;
    AppendListItem(out, kCompiledPlaceList, kCompiledNameItem);
    AppendPascal(out, methodName);
    const uint8_t ret[2] = {1, '\r'};
    AppendPascal(out, ret);
    AppendListItem(out, kCompiledPlaceList, kCompiledNumberItem);
    uint8_t number[16];
    NumberToPString(methodNumber, number);
    AppendPascal(out, number);
}

// Widens an empty selection to one character, forward if possible, else backward. In a text of 10,
// position 3 gives 3 to 4 and position 8 gives 7 to 8; position 0 of a one-character text stays
// empty.
void ErrorLocationSelection(int32_t length, int32_t* start, int32_t* end) {
    if (*start != *end) return;
    if (*end < length - 2) {
        *end = *start + 1;
    } else if (*start > 0) {
        *start = *end - 1;
    }
}

void ShowErrorLocation(ErrorPlaceObject& place, const ErrorTextRecord* record) {
    if (record) {
        // The lock holds the text block still while chars points into it, so it must outlive the
        // SetText call.
        const mac::HandleLock lock(record->text);
        const uint8_t* chars = lock.Data();
        const int32_t size = chars ? mac::GetHandleSize(record->text) : 0;
        // The recorded length is not taken beyond the block's real size, and is 0 when there is no
        // data.
        const int32_t length = std::clamp<int32_t>(record->length, 0, size);
        static const uint8_t kNoChars = 0;
        place.SetText(chars ? chars : &kNoChars, length);
        int32_t start = std::clamp<int32_t>(record->selectionStart, 0, length);
        // Clamping from start upwards keeps the end from falling before the start.
        int32_t end = std::clamp<int32_t>(record->selectionEnd, start, length);
        ErrorLocationSelection(length, &start, &end);
        place.FocusAndSelect(start, end);
        return;
    }
    uint8_t text[256];
    CompiledPlace(0, text);
    if (text[0] != 0) place.SetText(text + 1, text[0]);
}

void SetTableNameSource(TableNameSource source) { TheErrorState().tableNames = source; }
TableNameSource GetTableNameSource() { return TheErrorState().tableNames; }

// The presenter is copied in, while the getter below returns a reference to the stored one, which
// shows later replacements.
void SetRuntimeErrorPresenter(const RuntimeErrorPresenter& presenter) { TheErrorState().presenter = presenter; }
const RuntimeErrorPresenter& GetRuntimeErrorPresenter() { return TheErrorState().presenter; }

}  // namespace lang
