// Running language code: RunCode runs one piece of tokenized code as a
// statement or as an expression in a call frame; the CallMethod entries run
// a method's line list with its parameters; ExecuteMethodLines walks the
// lines and their control structures, arms and runs the process's error
// handler and lets the debugger follow. Statements, expressions and the
// argument parser over the commands' syntax are in the files beside this
// one; all of them read tokens through a CodeCursor.
//
// Every entry guards the fiber's stack: a call, an expression or an
// argument list that would leave less than its guard raises -10000 (stack
// overflow) instead of running, so endless recursion ends with an error and
// never on the stack's guard page.
#pragma once

#include <cstdint>
#include <memory>

#include "language/dispatch/CallState.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValue.h"
#include "platform/os/Sanitizers.h"

struct PlainStoredImage;

namespace lang {

inline constexpr int16_t kErrStackOverflow = -10000;
inline constexpr int16_t kErrWebAbort = 4448;
inline constexpr int16_t kErrUserAbort = 2000;
inline constexpr int16_t kErrNoHandler = 10001;

// The reader state of one piece of interpreted code.
struct CodeCursor {
    CodeHandle code = 0;
    int16_t position = 0;    // byte offset in the token stream
    uint8_t separator = 0;   // the last expression ended at ";"
    uint8_t closing = 0;     // the last expression ended at ")"
    int16_t tokenStart = 0;  // start of the last token read, for error reports
    MethodCallFrame* frame = nullptr;
    // The token bytes of the locked code, so that reading a token asks no
    // handle; null reads through the code handle.
    const uint8_t* tokens = nullptr;
    int32_t used = 0;
};

// Binds the cursor to its code's token bytes; the code must stay locked
// while the cursor reads through them.
void BindCursorTokens(CodeCursor& cursor);

// Stack guards in bytes, measured for this build (a 64-bit frame of the
// evaluator and the statement reader is larger than a 32-bit one): the
// method call, the call from a client's process, the object call, the
// expression and the expression of a client's process.
// The guards in bytes of a 32-bit build, scaled for the frames of this one:
// a 64-bit build's evaluator and statement frames are about twice as large,
// and the sanitizer's redzones make them larger again.
#if defined(Q7_ADDRESS_SANITIZER)
inline constexpr int32_t kStackGuardScale = 6;
#else
inline constexpr int32_t kStackGuardScale = 2;
#endif
constexpr int32_t MethodCallStackGuard(bool servesClient) { return (servesClient ? 6000 : 12000) * kStackGuardScale; }
constexpr int32_t ObjectCallStackGuard() { return 32000 * kStackGuardScale; }
constexpr int32_t ExpressionStackGuard(bool servesClient) { return (servesClient ? 4000 : 8000) * kStackGuardScale; }
// A method called with less than the object call's guard and this room
// left runs on a further stack of the process (kExtraStackBytes, at most
// kMaxExtraStacks of them): a method calling itself goes about as deep as
// those stacks hold before the guard raises the overflow.
inline constexpr int32_t kExtraStackRoom = 4096 * kStackGuardScale;
inline constexpr uint32_t kExtraStackBytes = (uint32_t(1) << 20) * kStackGuardScale;
inline constexpr int32_t kMaxExtraStacks = 16;
// Alert 999 (answered at once without a person), then -10000 pending.
void ReportStackOverflow();

void RunCode(uint32_t recordContext, uint32_t formContext, CodeHandle code, bool noResult, LangValue* result,
             int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount, Handle parameters,
             MethodCallFrame* frame);

// RunCode of code run alone at no frame, for a table (a query's formula, run for one
// record after another): decoded once and run from that form while the block holds the
// same bytes, from its tokens where RunCode would run it so.
void RunCodeAlone(CodeHandle code, bool noResult, LangValue* result, int16_t tableNumber);
// Whether RunCodeAlone of the code as an expression would read nothing but constant numbers and
// the table's own number, date and boolean fields (see ExpressionReadsOnlyNumberFields).
bool CodeAloneReadsOnlyNumberFields(CodeHandle code, int16_t table);
// RunCodeAlone of the code as an expression again and again (a formula tested on each record of
// a walk), its decoded line and frame made once: the block's bytes and the interpreter's ways are
// looked at on each run, and RunCodeAlone runs it once either is not as they were.
class CodeAloneRuns {
public:
    CodeAloneRuns(CodeHandle code, int16_t tableNumber);
    ~CodeAloneRuns();
    CodeAloneRuns(const CodeAloneRuns&) = delete;
    CodeAloneRuns& operator=(const CodeAloneRuns&) = delete;
    void Evaluate(LangValue& result);
    // Evaluate's boolean answer for a record read in place whose plain image in the table's own
    // layout is given, read straight from the image where the formula folds numbers of the
    // table's fields; false, nothing done, where Evaluate is to answer.
    bool TestImage(const PlainStoredImage& image, bool* value);
    // TestImage for the next record of a run with nothing else run since a TestImage that
    // answered: its checks and what it left hold.
    bool TestImageAgain(const PlainStoredImage& image, bool* value);

private:
    struct Held;
    CodeHandle code_;
    int16_t tableNumber_;
    std::unique_ptr<Held> held_;
};

// lineCount: 0 empty, > 0 a linked line list, < 0 a scanned one of |count| lines.
void CallMethod(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t object, uint32_t formContext,
                int16_t tableNumber, uint8_t flags, int16_t parameterCount, Handle parameters, int16_t methodNumber);
// The object's record context, form context and form table come from the
// object (the form services); 32000 bytes of stack are needed.
void CallMethodForObject(Handle lines, int16_t lineCount, uint32_t object, uint8_t flags, int16_t parameterCount,
                         Handle parameters, int16_t methodNumber);
// The same call after the object-call stack check.
void ExecuteMethodChecked(Handle lines, int16_t lineCount, uint32_t recordContext, uint32_t formContext,
                          int16_t tableNumber, uint8_t flags, uint32_t objectInterface, int16_t parameterCount,
                          Handle parameters, int16_t methodNumber);
// Answers the stack check's error (0 when the call was made).
int16_t CallMethodByNumber(Handle lines, int16_t lineCount, int16_t parameterCount, Handle parameters,
                           int16_t methodNumber);
// A project method named in an expression, the cursor after its name.
void CallMethodInExpression(CodeCursor& cursor, const uint8_t* name, LangValue& result);

void ExecuteMethodLines(Handle lines, MethodCallFrame* frame, int16_t methodNumber, int16_t lineCount);

// The parameter array: slot 0 is $0.
Handle NewParameterArray();
bool AppendParameter(Handle parameters, const LangValue& value);  // a shallow copy
// An array with room made for that many parameters, which PlaceParameter
// puts in their slots (n from 1; past the room it appends).
Handle NewParameterArrayFor(int32_t parameters);
bool PlaceParameter(Handle parameters, int32_t n, const LangValue& value);
// Clears slots 1..n, copies slot 0 into result and disposes of the array.
void FinishParameterArray(Handle parameters, int16_t count, LangValue* result);

// --- the steps of the line loop
// After a line: a kill request becomes -1000; an edit request 2001
// (CheckRunInterruption at the current frame).
void CheckLineInterrupt();
// The first token kind of a line.
uint8_t ReadLineKeyword(CodeHandle line);
// The value of the argument after the cursor's separator (at a frame, the
// argument run on its own: EvaluateArgumentExpression).
void EvaluateLineArgument(CodeCursor& cursor, LangValue& value);

// What the interpreter calls of subsystems above it; each entry has a
// neutral default (the method list of the language's lookups, no access
// groups, no loader, no debugger, no log).
struct InterpreterHooks {
    // A project method's number by name (0 none), its access group (0 none)
    // and whether the current user belongs to a group.
    int16_t (*findMethod)(const uint8_t* name) = nullptr;
    int16_t (*methodAccessGroup)(int16_t methodNumber) = nullptr;
    bool (*isCurrentUserInGroup)(int16_t group) = nullptr;
    // The line list of a method (kept by the loader) and its signed line count; 0 when none.
    Handle (*loadMethodTokens)(int16_t methodNumber, int16_t* lineCount) = nullptr;
    // The action error reporter (item, code).
    void (*reportActionError)(int16_t item, int16_t code) = nullptr;
    // The database requires boolean conditions.
    bool (*conditionsMustBeBoolean)() = nullptr;
    // The debug log: a method starts and ends.
    void (*logMethodStart)(int16_t methodNumber) = nullptr;
    void (*logMethodEnd)(int16_t methodNumber) = nullptr;
    // The debug log: the process's error method is called and returns.
    void (*logErrorMethodStart)() = nullptr;
    void (*logErrorMethodEnd)() = nullptr;
    // The debug log: a table's trigger runs for an event, and returns.
    void (*logTriggerStart)(int16_t table, uint8_t event) = nullptr;
    void (*logTriggerEnd)() = nullptr;
    // An object's record context, form context and form table (1 when no form).
    void (*objectContext)(uint32_t object, uint32_t* recordContext, uint32_t* formContext, int16_t* table) = nullptr;
    // The stack-overflow alert (999); without it the alert is only logged.
    void (*stackOverflowAlert)() = nullptr;
    // Compiled code (the compiled runtime installs these): a piece of code
    // whose length word marks it compiled, called at the current frame with
    // its two entry words (at 20 and 16), answering the address of its
    // result or null; and a method called by number with its parameters
    // (count -1 and no array: none). Without them compiled code runs nothing.
    const LangValue* (*runCompiledCode)(uint32_t entry, uint32_t header) = nullptr;
    void (*callCompiledMethod)(int16_t methodNumber, int16_t parameterCount, Handle parameters) = nullptr;
};
void SetInterpreterHooks(const InterpreterHooks& hooks);
const InterpreterHooks& GetInterpreterHooks();

// Whether the current user may run the project method: its entry names no
// access group, or the user belongs to that group.
bool CurrentUserMayRunMethod(int16_t methodNumber);
// A call the method's access group refuses reports this action error (the
// caller goes on, as after any refused action).
inline constexpr int16_t kMethodAccessAction = 63;
inline constexpr int16_t kMethodAccessRefused = -9991;
void ReportMethodAccessRefused();

// The debugger follows the interpreter through these (design/debugger
// installs them); with none installed nothing is traced.
struct DebuggerHooks {
    bool (*traceMode)() = nullptr;  // the process is being traced and may be
    void (*traceLine)(int16_t line, int16_t linked, int16_t* lineInOut) = nullptr;
    void (*enterMethod)(int16_t* currentLine) = nullptr;
    void (*leaveMethod)() = nullptr;
    uint32_t (*beginMethodLines)(int16_t* currentLine, int16_t count) = nullptr;
    void (*endMethodLines)(uint32_t key) = nullptr;
    bool (*checkLineBreakpoint)(int16_t* line, uint32_t marker) = nullptr;
    void (*pushProjectMethodFrame)(int16_t methodNumber) = nullptr;
    void (*popFrame)() = nullptr;
    void (*hideWindowIfPending)() = nullptr;
};
void SetDebuggerHooks(const DebuggerHooks& hooks);
const DebuggerHooks& GetDebuggerHooks();

// Back to the state at load (hooks, the operators, the record access).
void ResetInterpreter();

}  // namespace lang
