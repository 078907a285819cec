// The error method and the method-run steps (see ErrorMethod.h).
#include "language/interpreter/ErrorMethod.h"

#include <cstring>

#include "engine/process/ProcessTable.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/HandleLock.h"

namespace lang {

namespace {

// Codes that stop code rather than report an error: the error method does
// not take them, and is not armed again after them.
bool StopsCode(int16_t code) {
    return code == kErrProcessKilled || code == kErrUserInterrupt || code == kErrUserAbort;
}

// The language's own stack error and the engine's stack-full code, raw or
// as they are stored once reported.
bool IsStackError(int16_t code) {
    return code == kErrStackOverflow || code == kStackFullError || code == StoredErrorCode(kErrStackOverflow) ||
           code == StoredErrorCode(kStackFullError);
}

// The error method on the current error, with the reserve a stack error needs.
void RunErrorMethodOn(int16_t code) {
    const bool stack = IsStackError(code);
    if (stack) CurrentLanguageState().stackReserve = kErrorMethodStackReserve;
    RunProcessErrorMethod();
    if (stack) CurrentLanguageState().stackReserve = 0;
}

bool ErrorMethodArmed(const taskuser* record) {
    return record != nullptr && record->handlerArmed != 0 && record->handlerMethod[0] != 0;
}

}  // namespace

namespace {

// The flag a run by name sets: the caller's, or (null) the process's
// started flag, read where it lives each time (its block may move while
// the method runs).
uint8_t& StartedFlag(uint8_t* startedOut) { return startedOut ? *startedOut : CurrentLanguageState().handlerCall; }

// Steps 2 to 5 of a run by name: the method found, its group checked, its
// lines run outside any form.
void RunNamedMethod(const uint8_t* name, uint8_t* startedOut) {
    const InterpreterHooks& hooks = GetInterpreterHooks();
    const int16_t method = FindProjectMethod(name);
    if (method == 0 || !hooks.loadMethodTokens) return;
    if (!CurrentUserMayRunMethod(method)) return;
    const uint8_t before = StartedFlag(startedOut);
    StartedFlag(startedOut) = 1;
    int16_t lineCount = 0;
    const Handle lines = hooks.loadMethodTokens(method, &lineCount);
    if (lines != 0 || lineCount == 0) {
        taskuser* record = CurrentProcessRecord();
        const uint32_t formContext = record ? record->formContext : 0;
        if (record) record->formContext = 0;
        const DebuggerHooks& debugger = GetDebuggerHooks();
        if (debugger.pushProjectMethodFrame) debugger.pushProjectMethodFrame(method);
        CallMethodByNumber(lines, lineCount, -1, 0, method);
        if (debugger.popFrame) debugger.popFrame();
        if (taskuser* again = CurrentProcessRecord()) again->formContext = formContext;
    }
    // An error method that never started (no code, or the stack refused
    // it) leaves the process's flag as it found it: the next method the
    // process runs is no error method.
    if (startedOut == nullptr && StartedFlag(nullptr) != 0) StartedFlag(nullptr) = before;
}

}  // namespace

void RunMethodByName(const uint8_t* name, uint8_t* startedOut) {
    ++CurrentLanguageState().methodsByName;
    RunNamedMethod(name, startedOut);
    if (taskuser* record = CurrentProcessRecord()) record->pendingErrorCode = 0;
    --CurrentLanguageState().methodsByName;
}

void RunProcessErrorMethod() {
    taskuser* record = CurrentProcessRecord();
    if (record == nullptr || record->handlerMethod[0] == 0) return;
    uint8_t name[32];
    std::memcpy(name, record->handlerMethod, sizeof name);
    const InterpreterHooks& hooks = GetInterpreterHooks();
    if (hooks.logErrorMethodStart) hooks.logErrorMethodStart();
    RunMethodByName(name, nullptr);
    if (hooks.logErrorMethodEnd) hooks.logErrorMethodEnd();
}

bool StartErrorMethodRun(taskuser* record) {
    LanguageProcessState& state = CurrentLanguageState();
    if (state.handlerCall == 0) return false;
    state.handlerCall = 0;
    if (record) record->handlerArmed = 0;
    SetErrorVariable(PendingRuntimeError());
    ClearPendingRuntimeError();
    return true;
}

void EndErrorMethodRun(taskuser* record) {
    if (record && !StopsCode(PendingRuntimeError())) record->handlerArmed = 1;
}

void CheckRunInterruption(MethodCallFrame*) {
    const taskuser* record = CurrentProcessRecord();
    if (record != nullptr && record->killRequested != 0) {
        SetPendingRuntimeError(kErrProcessKilled);
        return;
    }
    if (EditRequestWord() != 0) {
        const DebuggerHooks& debugger = GetDebuggerHooks();
        if (debugger.hideWindowIfPending) debugger.hideWindowIfPending();
        SetPendingRuntimeError(kErrUserInterrupt);
        SetEditRequestWord(0);
    }
}

// -1000 (a kill) never reaches the error method: neither raw nor stored.
bool RunErrorMethodAfterLine() {
    const int16_t pending = PendingRuntimeError();
    if (pending == 0 || pending == kErrNoHandler || StopsCode(pending) ||
        pending == StoredErrorCode(kErrProcessKilled))
        return false;
    const taskuser* record = CurrentProcessRecord();
    if (!ErrorMethodArmed(record) || record->abortFlag != 0) return false;
    RunErrorMethodOn(pending);
    return true;
}

void RunErrorMethodAtEntryEvent(uint16_t eventKind) {
    const taskuser* record = CurrentProcessRecord();
    if (record == nullptr || record->pendingErrorCode == 0 || eventKind == kUpdateEntryEvent ||
        !ErrorMethodArmed(record))
        return;
    const int16_t code = record->pendingErrorCode;
    if (code == kErrNoHandler || code == kErrUserInterrupt || code == kErrUserAbort) return;
    SetPendingRuntimeError(code);
    RunErrorMethodOn(code);
}

CodeHandle CopyArgumentExpression(CodeHandle code, int16_t position, int16_t* end) {
    *end = position;
    const CodeHandle copy = NewCodeHandle();
    if (copy == 0) return 0;
    int32_t depth = 0;
    for (;;) {
        int16_t after = *end;
        CodeToken token;
        ReadCodeToken(code, token, after);
        const uint8_t kind = token.Kind();
        if (kind == tkEnd) break;
        if (kind == tkOpenParen) {
            ++depth;
        } else if (kind == tkCloseParen || kind == tkSeparator) {
            if (depth == 0) break;
            if (kind == tkCloseParen) --depth;
        }
        if (AppendCodeToken(copy, token) != 0) {
            mac::DisposeHandle(copy);
            return 0;
        }
        *end = after;
    }
    return copy;
}

void EvaluateArgumentExpression(CodeCursor& cursor, LangValue& value) {
    int16_t end = 0;
    const CodeHandle copy = CopyArgumentExpression(cursor.code, cursor.position, &end);
    if (copy == 0) {
        SetUndefinedFast(value);
        SetPendingRuntimeError(int16_t(mac::memFullErr));
        return;
    }
    MethodCallFrame* frame = cursor.frame;
    const Handle lineCode = frame ? frame->code : Handle(0);
    RunCode(frame ? frame->recordContext : 0, frame ? frame->formContext : 0, copy, false, &value,
            frame ? int16_t(frame->tableNumber) : int16_t(0), frame ? frame->flags : 0,
            frame ? frame->objectInterface : 0, frame ? frame->parameterCount : int16_t(-1),
            frame ? frame->parameters : Handle(0), frame);
    // The frame's line is the one it was running, not the copy.
    if (frame) frame->code = lineCode;
    mac::DisposeHandle(copy);
    // Past the argument and what ended it, as the evaluator leaves the cursor.
    int16_t after = end;
    CodeToken token;
    ReadCodeToken(cursor.code, token, after);
    const uint8_t last = token.Kind();
    cursor.position = last == tkEnd ? end : after;
    cursor.separator = last == tkSeparator ? 1 : 0;
    cursor.closing = last == tkCloseParen ? 1 : 0;
}

}  // namespace lang
