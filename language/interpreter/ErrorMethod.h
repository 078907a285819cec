// The process's error method and the steps the method-call frame takes
// around each method run. A process names its error method ("On err
// call"); when an error is pending at a safe point (after a line, at an
// entry event) the method runs by its name, takes the error (the language's
// Error), and is armed again afterwards unless it was itself killed or
// stopped. A method run by name is checked like any call: its access group,
// the free stack.
#pragma once

#include <cstdint>

#include "engine/process/ProcessRecords.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/Interpreter.h"

namespace lang {

// The stack kept back while the error method runs for a stack error.
inline constexpr uint32_t kErrorMethodStackReserve = 4000;
// The entry event that never runs the error method: an update.
inline constexpr uint16_t kUpdateEntryEvent = 6;

// Runs the project method of that name with no parameters. A name no
// method has, or a method the user's groups may not run, runs nothing;
// otherwise *startedOut is set (null: the process's started flag, with
// which a method starts as the error method and takes the pending error).
// Either way the process's pending error code is cleared afterwards.
void RunMethodByName(const uint8_t* name, uint8_t* startedOut);
// The process's error method on the pending error, between the debug
// log's entries for it.
void RunProcessErrorMethod();

// The method-call frame's part of RunMethodCode: a method started as the
// error method takes the current error (answers true); once it ends, the
// error method is armed again unless a kill or a stop ended it.
bool StartErrorMethodRun(taskuser* record);
void EndErrorMethodRun(taskuser* record);

// One method run: the debug log's entries around it and the error
// method's hand-over; run() runs the method's lines.
template <class Run>
[[gnu::always_inline]] inline void RunMethodCode(LanguageProcessState& state, taskuser* record, int16_t methodNumber,
                                                 Run&& run) {
    const InterpreterHooks& hooks = GetInterpreterHooks();
    if (hooks.logMethodStart) hooks.logMethodStart(methodNumber);
    const bool errorMethod = state.handlerCall != 0 && StartErrorMethodRun(record);
    run();
    if (errorMethod) EndErrorMethodRun(record);
    if (hooks.logMethodEnd) hooks.logMethodEnd(methodNumber);
}

// After a line of the frame: a kill request becomes -1000; a stop asked
// for (the edit request) 2001.
void CheckRunInterruption(MethodCallFrame* frame);

// The error method after a line, when one is armed and takes the pending
// error; answers whether it ran. A stack error gives it a reserve.
bool RunErrorMethodAfterLine();
// The record-entry safe point: the process's pending error code runs its
// error method, unless the event is an update, the method is not armed,
// or the code is a stop (2000, 2001) or "no handler" (10001).
void RunErrorMethodAtEntryEvent(uint16_t eventKind);

// The tokens of one argument expression from position: up to the end of
// the statement, or the ")" or ";" that closes it at its own depth (not
// included); *end receives where the copy stopped. A new code handle, 0
// without memory.
CodeHandle CopyArgumentExpression(CodeHandle code, int16_t position, int16_t* end);
// The argument expression at the cursor run on its own, with the frame's
// variables and contexts; the cursor moves past it and the ";" or ")"
// that ends it, as the evaluator's reading would.
void EvaluateArgumentExpression(CodeCursor& cursor, LangValue& value);

}  // namespace lang
