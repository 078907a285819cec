// DispatchCommand: runs a built-in command given its number and its
// evaluated arguments. The number and the result slot come from the
// running process's call state (set by the caller); a negated number runs
// the same command without the yield at the end. Around every body the
// dispatcher writes the debug log, applies the folder guard and the abort
// skip; 43 small commands are done here; afterwards compiled code's errors
// reach the error handler and the scheduler may switch processes.
//
// What the inline commands need of subsystems above the dispatcher comes
// through the services installed at start-up; a missing service leaves its
// command doing nothing (or answering false, 0 or an empty text).
#pragma once

#include <cstdint>

#include "language/dispatch/CallState.h"
#include "language/dispatch/CommandTable.h"
#include "language/values/CommandCall.h"

namespace lang {

inline constexpr int16_t kErrNotSubTable = 6;
inline constexpr int16_t kArgumentCountSkip = -1;

// Runs currentCommandNumber with the argument-pointer array (null: none)
// and its count; a count of -1 returns at once.
void DispatchCommand(LangValue* const* arguments, int16_t argumentCount);

// DispatchCommand of a command its traits give a body, by a caller that set the call state
// (the number, positive, a result slot and any output places) and holds the traits: the
// same steps, the output places taken, the log, the body, the compiled error step and the
// yield, without the command being looked up again.
struct CommandTraits;
void DispatchBody(const CommandTraits& traits, LangValue* const* arguments, int16_t argumentCount);
// DispatchBody of a command whose arguments its caller made, the call state set here as a
// value command's run sets it (the number, the result slot, the frame, no evaluator byte)
// and the frame put back after.
void DispatchMadeBody(const CommandTraits& traits, int16_t number, LangValue* const* arguments, int16_t argumentCount,
                      LangValue& result, MethodCallFrame* frame);
// DispatchMadeBody for a caller holding the running process's state, the output places none
// before the body and after it.
void DispatchBodyOfState(LanguageProcessState& state, const CommandTraits& traits, int16_t number,
                         LangValue* const* arguments, int16_t argumentCount, LangValue& result, MethodCallFrame* frame);
// DispatchMadeBody of a query line a quick line made, run by the services' queryLine in its
// body's place on what the line knows; the running process's state given: false, nothing done
// but the call state set, when the services have none for the body installed, the commands
// are traced or queryLine leaves the call to the body. The current frame is left to the
// caller to put back.
struct QuickQueryLine {
    const LangValue* table = nullptr;  // the table's node and the field's
    const LangValue* field = nullptr;
    uint8_t comparator = 0;  // as the comparator's text names it
    const LangValue* value = nullptr;
};
bool DispatchQuickQueryLine(LanguageProcessState& state, const CommandTraits& traits, int16_t number,
                            const QuickQueryLine& line, LangValue& result, MethodCallFrame* frame);

// The call globals of the running process.
inline int16_t CurrentCommandNumber() { return CurrentLanguageState().currentCommandNumber; }
inline void SetCurrentCommandNumber(int16_t number) { CurrentLanguageState().currentCommandNumber = number; }
inline LangValue* CurrentCommandResult() { return CurrentLanguageState().currentCommandResult; }
inline void SetCurrentCommandResult(LangValue* result) { CurrentLanguageState().currentCommandResult = result; }

// The result rule of the inline numeric functions: a longint result slot
// takes a 32-bit number, any other becomes a real.
void StoreNumericResult(LangValue& result, int32_t number);
void StoreBooleanResult(LangValue& result, bool on);
// A numeric argument of an inline command: a longint's low 16 bits, any
// other kind read as a real and rounded.
int16_t InlineNumberArgument(const LangValue& argument);

// The process's own default folder, which documents opened by a relative
// name are found in; the folder guard sets it to the database folder for
// the span of a body.
FolderRef ProcessDefaultFolder();
void SetProcessDefaultFolder(const FolderRef& folder);

struct DispatcherServices {
    // The debug log: a command begins, its entry ends. None: no log.
    void (*traceCommandBegin)(int16_t command) = nullptr;
    void (*traceCommandEnd)(int16_t command) = nullptr;
    // The structure file's folder (false: the guard leaves the default folder as it is).
    bool (*databaseFolder)(FolderRef* out) = nullptr;
    // Compiled code: whether its hook is set, a request to it (9: abort).
    bool (*compiledCodeRunning)() = nullptr;
    void (*compiledRequest)(int32_t selector) = nullptr;
    // The process's error-handler method run for compiled code (installed by the interpreter).
    void (*callErrorHandler)() = nullptr;
    // 96, 111, 201 on the field of argument 1: false when it is no sub-table field.
    bool (*subRecordCommand)(int16_t command, CommandCall& call) = nullptr;
    // 240, 241: the transaction ends; 397: whether one is open.
    void (*validateTransaction)() = nullptr;
    void (*cancelTransaction)() = nullptr;
    bool (*inTransaction)() = nullptr;
    // 241, 250, 251, 269: the request to the record-entry or list form of the object.
    void (*formRequest)(int16_t command, uint32_t objectInterface) = nullptr;
    // 267: an XML document reference is closed (true when it owned it); a
    // document the document commands opened, in any process, is closed
    // (false when the reference names no such document).
    bool (*closeXmlDocument)(CommandCall& call) = nullptr;
    bool (*closeProcessDocument)(int16_t reference) = nullptr;
    // 275: the named-set block count.
    int32_t (*namedSetBlockCount)() = nullptr;
    // 158: hides the debugger window when pending; clears the trace flag.
    void (*hideDebuggerWindow)() = nullptr;
    // 433, 434: the design tool bar.
    void (*designToolBar)(bool show) = nullptr;
    // 603, 706: a form-object property (kind 4 boolean, 5 numeric).
    void (*formObjectProperty)(CommandCall& call, int16_t kind) = nullptr;
    // 621: a live hierarchical list.
    bool (*isLiveHList)(int32_t list) = nullptr;
    // 688 to 691: the SSL library's operation 12 to 15 (false: no library).
    bool (*securityOperation)(int32_t operation, CommandCall& call) = nullptr;
    // 826: the structure's 'dusr' setting.
    int32_t (*databaseUserSetting)() = nullptr;
    // 2062: the current user belongs to the group.
    bool (*isCurrentUserInGroup)(int32_t group) = nullptr;
    // 240: an action error (item, code) is reported.
    void (*reportActionError)(int16_t item, int16_t code) = nullptr;
    // 277, 341 as DispatchQuickQueryLine makes them, while queryLineBody is their installed
    // body: what the body does with these arguments, or false, nothing done, for a call whose
    // arguments only the body's own reading takes (its errors among them).
    bool (*queryLine)(int16_t command, const LangValue& table, const LangValue& field, uint8_t comparator,
                      const LangValue& value) = nullptr;
    CommandBody queryLineBody = nullptr;
};
void SetDispatcherServices(const DispatcherServices& services);
// Whether a command dispatched now would be noted by the log (its calls are set only while it is on).
bool CommandsTraced();
const DispatcherServices& GetDispatcherServices();

// Everything back as at load: no services, the table to be read again, no
// bodies, the main fiber's call state cleared.
void ResetDispatcher();

}  // namespace lang
