// Run-time errors of the language: the pending error word that the
// interpreter and the dispatcher test after each line and command, the one
// routine that raises an error (first error wins, negative codes stored as
// 1000 - code), its thin entry points for commands and arrays, the message
// of an error as the error dialog shows it, and the edit request the
// dialog's Edit button leaves for the line loop.
//
// The error dialog itself needs the form dialogs, which live above this
// library: they install a presenter. With none installed an error that
// would show the dialog is only recorded, as for a process that may not
// show dialogs.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace lang {

// String lists of the messages.
constexpr int16_t kPositiveErrorList = 29;
constexpr int16_t kNegativeErrorList = 35;
constexpr int16_t kExpectedTokensList = 142;
constexpr int16_t kExpectedTokensOpenItem = 3, kExpectedTokensCloseItem = 4, kExpectedTokensSeparatorItem = 5;
constexpr int16_t kTokenNamesList = 143;
constexpr int16_t kCompiledPlaceList = 164;
constexpr int16_t kCompiledNameItem = 3, kCompiledNumberItem = 4;

// Codes raised by the runtime itself.
constexpr int16_t kErrNotAnArray = 52;
constexpr int16_t kErrIndexOutOfRange = 53;
constexpr int16_t kErrWrongElementKind = 54;
constexpr int16_t kErrCompiledArrayChange = 61;
constexpr int16_t kErrUnknownCommand = 67;
constexpr int16_t kErrCommandForbidden = 79;
constexpr int16_t kErrUserInterrupt = 2001;
constexpr int16_t kErrProcessKilled = -1000;

// --- the pending error word of the running process (0 = none)
int16_t PendingRuntimeError();
void SetPendingRuntimeError(int16_t word);
void ClearPendingRuntimeError();
// A code as the word stores it: c >= 0 as is, c < 0 as 1000 - c.
int16_t StoredErrorCode(int16_t code);

// --- the edit request (1 after the dialog's Edit button); a plain global
namespace detail {
inline uint16_t gEditRequest = 0;  // inline: every interpreted line clears it
}  // namespace detail
inline uint16_t EditRequestWord() { return detail::gEditRequest; }
inline void SetEditRequestWord(uint16_t word) { detail::gEditRequest = word; }

// Raises an error; answers the pending word afterwards. methodRef 0: no
// method to show; position: character position in the method text (-1
// unknown); expected: token codes the syntax checker expected, or null.
int16_t RaiseRuntimeError(int16_t code, int16_t tableNumber, int32_t methodRef, int32_t position,
                          const uint8_t* expected, int16_t expectedCount);
// The error placed in the running method; nothing when none runs.
void RaiseErrorInMethod(int16_t code);
// The error of a command body (no method in compiled mode).
void RaiseErrorInCommand(int16_t code);
// RaiseErrorInCommand with code -n and the table for the message's "^".
void RaiseNegatedErrorInCommand(int16_t n, int16_t tableNumber);
// False, after raising error 79, when the current process may not run the
// calling command.
bool CheckProcessMayRun();

// The message of an error as the dialog shows it (code as raised; out is a
// Pascal buffer of 256 bytes): the expected tokens when a list is given,
// else the text of list 29 (positive codes) or 35 (0 and below, with its
// first "^" replaced by the table's name when tableNumber is not 0).
void ComposeRuntimeErrorMessage(int16_t code, int16_t tableNumber, const uint8_t* expected, int16_t expectedCount,
                                uint8_t* out);
// The compiled-method place ("mess1" in compiled mode): list 164 item 3,
// the name, a return, item 4 and the number; empty when the name is empty.
void ComposeCompiledPlace(const uint8_t* methodName, int32_t methodNumber, uint8_t* out);

// The selection shown in the method text of the error dialog: an empty
// selection becomes one character, the next one when the end lies below
// length - 2, otherwise the previous one (when there is one); a non-empty
// selection is kept.
void ErrorLocationSelection(int32_t length, int32_t* start, int32_t* end);

// The method text laid out for the error dialog: its characters (a handle
// of length bytes) and the selection at the error.
struct ErrorTextRecord {
    Handle text = 0;
    int32_t length = 0;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
};
// The error dialog's place object ("mess1"), as the form dialogs show it.
class ErrorPlaceObject {
public:
    virtual ~ErrorPlaceObject() = default;
    // The object becomes a text holding these characters.
    virtual void SetText(const uint8_t* chars, int32_t length) = 0;
    // Brought up to date, focused, and the selection set.
    virtual void FocusAndSelect(int32_t start, int32_t end) = 0;
};
// Fills the place: the record's text with the error selected (see
// ErrorLocationSelection); without a record, in compiled mode, the
// compiled method's name and number; otherwise it stays empty.
void ShowErrorLocation(ErrorPlaceObject& place, const ErrorTextRecord* record);

// Where table names come from (the structure's table list). Missing or
// answering false: the "^" stays.
using TableNameSource = bool (*)(int16_t table, uint8_t* nameOut /* 32 bytes */);
void SetTableNameSource(TableNameSource source);
TableNameSource GetTableNameSource();

// The error dialog ("s_mess"), installed by the form dialogs. open shows it
// with the message, the method text to lay out with the error position
// selected (methodRef 0: none), the compiled method's place (Pascal, empty
// when none) and whether Trace is enabled; false when it cannot be shown
// (the error is then only recorded). step runs one turn of the modal
// dialog and names what was hit; close frees the dialog.
// A debugger call chain, as the debugger names it (0 = empty).
using CallChainId = uint32_t;

enum class ErrorDialogHit : uint8_t { kNothing, kContinue, kEdit, kTrace, kClosed };
struct RuntimeErrorPresenter {
    bool (*open)(const uint8_t* message, int32_t methodRef, int32_t position, const uint8_t* compiledPlace,
                 bool traceEnabled) = nullptr;
    ErrorDialogHit (*step)() = nullptr;
    void (*close)() = nullptr;
    // The compiled code's running method: name (Pascal, 32 bytes) and
    // number; false when none.
    bool (*compiledPlace)(uint8_t* nameOut, int32_t* numberOut) = nullptr;
    // The number of calls a debugger call chain reports.
    int32_t (*callChainDepth)(CallChainId callChain) = nullptr;
    // Asks for the debugger on the current process (reason 2: Trace).
    void (*requestDebugger)(int32_t reason) = nullptr;
};
constexpr int32_t kDebuggerReasonTrace = 2;
// Installs the presenter (a copy); a default-constructed one removes it.
void SetRuntimeErrorPresenter(const RuntimeErrorPresenter& presenter);
const RuntimeErrorPresenter& GetRuntimeErrorPresenter();

}  // namespace lang
