// A method's lines: its local variables, the walk over a linked or a
// scanned line list with the control structures, the loop stack, the error
// handler after each line and the debugger's view of the current line.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/DecodedProgram.h"
#include "language/interpreter/ErrorMethod.h"
#include "language/interpreter/FlatCode.h"
#include "language/interpreter/LineWalk.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace walk {

inline constexpr int16_t kErrNotBoolean = 55;
inline constexpr int16_t kErrBadFor = 45;

bool ConditionsMustBeBoolean() {
    const auto& hooks = GetInterpreterHooks();
    return hooks.conditionsMustBeBoolean && hooks.conditionsMustBeBoolean();
}

taskuser* LineProcess() { return CurrentProcessRecord(); }

// CheckLineInterrupt for the running process's record, already read (a
// line ends on the fiber it started on, with its record current again).
void CheckLineInterruptOf(const taskuser* record) {
    if (record != nullptr && record->killRequested != 0) {
        SetPendingRuntimeError(kErrProcessKilled);
        return;
    }
    if (EditRequestWord() != 0) {
        const auto& d = GetDebuggerHooks();
        if (d.hideWindowIfPending) d.hideWindowIfPending();
        SetPendingRuntimeError(kErrUserInterrupt);
        SetEditRequestWord(0);
    }
}

bool AbortSet() {
    const taskuser* record = LineProcess();
    return record != nullptr && record->abortFlag != 0;
}

// Evaluates a condition line: 1 true, 0 false, -1 not a boolean.
int32_t Condition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables) {
    return RunLineCondition(line, frame, tables);
}

// The scans of the control structures: the line after the matching
// keyword, or past the end when there is none.
int32_t ScanIfFalse(MethodLines& l, int32_t line) {
    int32_t depth = 0;
    for (int32_t n = line + 1; n <= l.Count(); ++n) {
        const uint8_t k = l.Keyword(n);
        if (k == tkIf || k == tkCaseOf)
            ++depth;
        else if (k == tkEndCase) {
            if (depth > 0) --depth;
        } else if (k == tkEndIf) {
            if (depth == 0) return n + 1;
            --depth;
        } else if (k == tkElse && depth == 0) {
            return n + 1;
        }
    }
    return l.Count() + 1;
}

int32_t ScanElse(MethodLines& l, int32_t line) {
    int32_t depth = 0;
    for (int32_t n = line + 1; n <= l.Count(); ++n) {
        const uint8_t k = l.Keyword(n);
        if (k == tkIf || k == tkCaseOf)
            ++depth;
        else if (k == tkEndIf || k == tkEndCase) {
            if (depth == 0) return n + 1;
            --depth;
        }
    }
    return l.Count() + 1;
}

int32_t ScanCaseOf(MethodLines& l, int32_t line, MethodCallFrame* frame, CallTables& tables) {
    int32_t depth = 0;
    for (int32_t n = line + 1; n <= l.Count(); ++n) {
        const uint8_t k = l.Keyword(n);
        if (k == tkIf || k == tkCaseOf)
            ++depth;
        else if (k == tkEndIf) {
            if (depth > 0) --depth;
        } else if (k == tkEndCase) {
            if (depth == 0) return n + 1;
            --depth;
        } else if (k == tkElse && depth == 0) {
            return n + 1;
        } else if (k == tkCaseBranch && depth == 0) {
            if (Condition(l.Line(n), frame, tables) == 1) return n + 1;
            if (PendingError() != 0) return n + 1;
        }
    }
    return l.Count() + 1;
}

int32_t ScanCaseBranchEnd(MethodLines& l, int32_t line) {
    int32_t depth = 0;
    for (int32_t n = line + 1; n <= l.Count(); ++n) {
        const uint8_t k = l.Keyword(n);
        if (k == tkCaseOf)
            ++depth;
        else if (k == tkEndCase) {
            if (depth == 0) return n + 1;
            --depth;
        }
    }
    return l.Count() + 1;
}

int32_t ScanPair(MethodLines& l, int32_t line, uint8_t open, uint8_t close, bool onCloseLine) {
    int32_t depth = 0;
    for (int32_t n = line + 1; n <= l.Count(); ++n) {
        const uint8_t k = l.Keyword(n);
        if (k == open)
            ++depth;
        else if (k == close) {
            if (depth == 0) return onCloseLine ? n : n + 1;
            --depth;
        }
    }
    return l.Count() + 1;
}

double AsReal(const LangValue& v) {
    switch (v.Kind()) {
        case kKindReal: return v.Real(kOffPayload);
        case kKindLongint:
        case kKindTime: return double(v.I32(kOffPayload));
        case kKindInt64: {
            int64_t n;
            std::memcpy(&n, v.bytes + kOffPayload, 8);
            return double(n);
        }
        default: return NAN;
    }
}

void AssignLoopVariable(const LoopRecord& loop, LangValue& value) {
    AssignVariableInContext(nullptr, loop.scope, loop.name, 0, &value, false, true, nullptr, nullptr);
    ClearValue(value);
}

// The For line: the record's variable, start, end and step; answers the End for line.
int32_t StartFor(MethodLines& l, int32_t line, MethodCallFrame* frame, std::vector<LoopRecord>& loops) {
    LoopRecord loop;
    loop.returnLine = uint16_t(line + 1);
    CodeCursor cursor;
    cursor.code = l.At(line);
    cursor.frame = frame;
    const int8_t lockState = mac::HGetState(cursor.code);
    mac::HLock(cursor.code);
    BindCursorTokens(cursor);
    int16_t after = 0;
    PeekToken(cursor, after);  // the For keyword
    cursor.position = after;
    bool good = true;
    if (TokenKind(PeekToken(cursor, after)) == tkOpenParen) {
        cursor.position = after;
        const uint8_t* token = PeekToken(cursor, after);
        const uint8_t kind = TokenKind(token);
        cursor.tokenStart = cursor.position;
        cursor.position = after;
        if (kind == tkProcessVariable || kind == tkLocalVariable || kind == tkInterprocessVariable) {
            const uint8_t n = std::min<uint8_t>(token[kTokOffName], 31);
            loop.name[0] = n;
            std::memcpy(loop.name + 1, token + kTokOffName + 1, n);
            loop.scope = kind == tkLocalVariable          ? kScopeLocal
                         : kind == tkInterprocessVariable ? kScopeInterprocess
                                                          : kScopeProcess;
            loop.variable.scope = loop.scope;
            std::memcpy(loop.variable.name, loop.name, sizeof loop.name);
            const uint8_t next = TokenKind(PeekToken(cursor, after));
            if (next == tkPointer || next == tkOpenElement || next == tkOpenCharRef) {
                RaiseAt(cursor, kErrBadFor);
                good = false;
            } else if (next == tkSeparator) {
                cursor.position = after;
                LangValue start;
                EvaluateLineArgument(cursor, start);
                if (PendingError() == 0)
                    AssignLoopVariable(loop, start);
                else
                    ClearValue(start);
                double* targets[2] = {&loop.end, &loop.step};
                for (double* target : targets) {
                    if (!cursor.separator || PendingError() != 0) break;
                    LangValue v;
                    EvaluateLineArgument(cursor, v);
                    if (const double d = AsReal(v); !std::isnan(d)) *target = d;
                    ClearValue(v);
                }
            }
        } else {
            RaiseAt(cursor, kErrBadFor);
            good = false;
        }
    }
    mac::HSetState(cursor.code, lockState);
    loop.wholeStep = RoundRealToInt64(&loop.step);
    SetWholeBounds(loop);
    loops.push_back(loop);
    (void)good;
    return l.Line(line).jump;
}

void SetWholeBounds(LoopRecord& loop) {
    constexpr double kPastHigh = 2147483648.0;
    constexpr double kPastLow = -2147483649.0;
    if (loop.step >= 0) {
        const double high = std::floor(loop.end + kForTolerance);
        loop.wholeLow = INT64_MIN;
        loop.wholeHigh = high >= kPastHigh ? int64_t(kPastHigh) : high <= kPastLow ? int64_t(kPastLow) : int64_t(high);
    } else {
        const double low = std::ceil(loop.end - kForTolerance);
        loop.wholeLow = low >= kPastHigh ? int64_t(kPastHigh) : low <= kPastLow ? int64_t(kPastLow) : int64_t(low);
        loop.wholeHigh = INT64_MAX;
    }
}

// EndFor for any other counter: read, moved and written back as a value.
[[gnu::noinline]] int32_t EndForByValue(int32_t line, std::vector<LoopRecord>& loops, Handle record) {
    LoopRecord& loop = loops.back();
    LangValue v;
    bool declared = false;
    const bool plain = ReadPlainVariable(record, v, declared);
    if (!plain) GetVariable(loop.scope, loop.name, &v, 0);
    if (loop.started) {
        switch (v.Kind()) {
            case kKindLongint:
            case kKindTime: {
                const double step = loop.step;
                v.SetI32(kOffPayload,
                         int32_t(uint32_t(v.I32(kOffPayload)) + uint32_t(int32_t(RoundRealToInt64(&step)))));
                break;
            }
            case kKindInt64: {
                int64_t n;
                std::memcpy(&n, v.bytes + kOffPayload, 8);
                const double step = loop.step;
                n += RoundRealToInt64(&step);
                std::memcpy(v.bytes + kOffPayload, &n, 8);
                break;
            }
            case kKindReal: v.SetReal(kOffPayload, v.Real(kOffPayload) + loop.step); break;
            default: {
                // Anything else becomes a real, as adding a real to it would make it.
                const double base = AsReal(v);
                v.MakeUndefined();
                SetValueToReal(v, (std::isnan(base) ? 0.0 : base) + loop.step);
                break;
            }
        }
        // A number now: both writes copy it and leave it as it is.
        if (!plain || !WritePlainVariable(record, v))
            AssignVariableInContext(nullptr, loop.scope, loop.name, 0, &v, false, true, nullptr, nullptr);
    } else {
        loop.started = 1;
    }
    const double value = AsReal(v);
    const bool goOn =
        !std::isnan(value) && (loop.step >= 0 ? value <= loop.end + kForTolerance : value >= loop.end - kForTolerance);
    if (goOn) return loop.returnLine;
    loops.pop_back();
    return line + 1;
}

bool ErrorHandlerStep() { return RunErrorMethodAfterLine(); }

bool TraceAllowed() {
    const auto& d = GetDebuggerHooks();
    return d.traceMode && d.traceMode();
}

void LinkedExecution(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line) {
    line = 1;
    while (line >= 1 && line <= l.Count() && PendingError() == 0 && !AbortSet()) {
        Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        const auto& d = GetDebuggerHooks();
        if (TraceAllowed() && d.traceLine) {
            d.traceLine(line, 1, &line);
            CheckLineInterrupt();
        }
        int16_t next = 0;
        if (PendingError() == 0) {
            // The debugger may have moved the line outside the list: its code is none.
            DecodedLine* code = line >= 1 && line <= l.Count() ? &l.Line(line) : nullptr;
            LangValue result;
            if (code == nullptr)
                RunCode(frame->recordContext, frame->formContext, 0, true, &result, int16_t(frame->tableNumber),
                        frame->flags, frame->objectInterface, frame->parameterCount, frame->parameters, frame);
            else if (code->condition)
                RunLineExpression(*code, frame, tables, result);
            else {
                SetUndefinedFast(result);
                RunLineStatement(l.Line(line), frame, tables);
            }
            CheckLineInterrupt();
            const bool isTrue = result.Kind() == kKindBoolean && result.U8(kOffPayload) != 0;
            if (code != nullptr) next = isTrue ? code->trueNext : code->next;
            ClearValue(result);
        }
        ErrorHandlerStep();
        line = next;
    }
}

// Where each control keyword goes, found once for the method's lines.
void FindJumps(MethodLines& l) {
    for (int32_t n = 1; n <= l.Count(); ++n) {
        DecodedLine& line = l.Line(n);
        switch (line.keyword) {
            case tkIf: line.jump = int16_t(ScanIfFalse(l, n)); break;
            case tkElse: line.jump = int16_t(ScanElse(l, n)); break;
            case tkCaseBranch: line.jump = int16_t(ScanCaseBranchEnd(l, n)); break;
            case tkWhile: line.jump = int16_t(ScanPair(l, n, tkWhile, tkEndWhile, false)); break;
            case tkFor: line.jump = int16_t(ScanPair(l, n, tkFor, tkEndFor, true)); break;
            default: line.jump = 0; break;
        }
    }
    l.SetJumpsKnown();
}

// The keywords that ScannedStep's table steps; every other line is a statement.
constexpr uint64_t kSteppedKeywords = 1ull << tkEnd | 1ull << tkEndIf | 1ull << tkEndCase | 1ull << tkComment |
                                      1ull << tkIf | 1ull << tkElse | 1ull << tkCaseOf | 1ull << tkCaseBranch |
                                      1ull << tkWhile | 1ull << tkEndWhile | 1ull << tkRepeat | 1ull << tkUntil |
                                      1ull << tkFor | 1ull << tkEndFor;
inline bool HasStep(uint8_t kind) { return kind < 64 && ((kSteppedKeywords >> kind) & 1) != 0; }

// Whether the lines of the loop that ends at endLine hold statements only, looked at once
// per loop (a line that changes while the loop runs is tested again when it is met).
bool StatementsOnly(MethodLines& l, LoopRecord& loop, int32_t endLine) {
    if (loop.statementsOnly < 0) {
        bool only = true;
        for (int32_t n = loop.returnLine; n < endLine && only; ++n) only = !HasStep(l.Keyword(n));
        loop.statementsOnly = only ? 1 : 0;
    }
    return loop.statementsOnly != 0;
}

// The passes of a For loop of statements, from its first line on, with each line's steps as
// ScannedExecution and ScannedStep make them, without looking up each line's keyword in
// their tables; answers the line where the walk goes on. A line that is not what the loop
// held (the method changed while it ran) goes back to the walk, which makes its start again,
// as does anything the walk's own tests meet.
[[gnu::noinline]] int32_t WalkStatementPasses(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                              std::vector<LoopRecord>& loops, int32_t endLine, int16_t& line,
                                              bool stackClear) {
    const auto& d = GetDebuggerHooks();
    const int32_t first = loops.back().returnLine;
    for (;;) {
        for (int32_t n = first;; ++n) {
            if (PendingError() != 0 || (tables.Current() != nullptr && tables.Current()->abortFlag != 0) || d.traceMode)
                return n;
            line = int16_t(n);
            Yield();
            tables.Refresh();
            SetEditRequestWord(0);
            if (PendingError() != 0) {
                ErrorHandlerStep();
                return n + 1;
            }
            DecodedLine& code = l.Line(n);
            // Made again there, the start takes nothing from the line but a yield.
            if (n == endLine ? code.keyword != tkEndFor : HasStep(code.keyword)) return n;
            if (n == endLine) {
                const int32_t next = EndFor(n, loops, tables);
                if (PendingError() != 0) {
                    ErrorHandlerStep();
                    return next;
                }
                if (next > n) return next;
                break;
            }
            // An error the handler left goes back to the walk at the next line's tests.
            StepStatement(code, frame, tables, stackClear);
        }
    }
}

// One line of the scanned walk past its start (the line's keyword read, no
// error pending): its keyword's step, then the error handler; answers the
// next line.
[[gnu::always_inline]] inline int32_t ScannedStep(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                                  std::vector<LoopRecord>& loops, int16_t n, uint8_t kind,
                                                  int16_t& line, bool stackClear) {
    const int32_t count = l.Count();
    // A control keyword's line is one of the list's: its jump was found for it.
    int32_t next = n + 1;
    if (!HasStep(kind)) [[likely]] {
        // A statement, tested apart: the lines met most reach it without the keywords' table.
        // A keyword's line has no kill and edit checks after it.
        StepStatement(l.Line(n), frame, tables, stackClear);
        return next;
    }
    if (kind == tkEndFor) {
        // The keyword a loop meets at every pass, tested apart too.
        next = loops.empty() ? count + 1 : EndFor(n, loops, tables);
        if (PendingError() != 0)
            ErrorHandlerStep();
        else if (next <= n && !loops.empty() && StatementsOnly(l, loops.back(), n))
            next = WalkStatementPasses(l, frame, tables, loops, n, line, stackClear);
        return next;
    }
    switch (kind) {
        case tkEnd:
        case tkEndIf:
        case tkEndCase:
        case tkComment: break;
        case tkIf:
            if (Condition(l.Line(n), frame, tables) != 1 && PendingError() == 0) next = l.Line(n).jump;
            break;
        case tkElse: next = l.Line(n).jump; break;
        case tkCaseOf: next = ScanCaseOf(l, n, frame, tables); break;
        case tkCaseBranch: next = l.Line(n).jump; break;
        case tkWhile:
            if (Condition(l.Line(n), frame, tables) == 1) {
                LoopRecord loop;
                loop.returnLine = uint16_t(n);
                loops.push_back(loop);
            } else if (PendingError() == 0) {
                next = l.Line(n).jump;
            }
            break;
        case tkEndWhile:
            if (loops.empty()) {
                next = count + 1;
            } else {
                next = loops.back().returnLine;
                loops.pop_back();
            }
            break;
        case tkRepeat: {
            LoopRecord loop;
            loop.returnLine = uint16_t(n);
            loops.push_back(loop);
            break;
        }
        case tkUntil:
            if (loops.empty()) {
                next = count + 1;
            } else if (const int32_t c = Condition(l.Line(n), frame, tables); c == 0) {
                next = loops.back().returnLine + 1;
            } else {
                loops.pop_back();
            }
            break;
        case tkFor: next = StartFor(l, n, frame, loops); break;
        default: break;  // statements and End for were stepped above
    }
    if (PendingError() != 0) ErrorHandlerStep();
    return next;
}

// The walk's loop from the start of line n, with the loops open.
void WalkLinesFrom(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line, int16_t n,
                   std::vector<LoopRecord>& loops, bool stackClear) {
    const auto& d = GetDebuggerHooks();
    const int32_t count = l.Count();
    while (n >= 1 && n <= count && PendingError() == 0 &&
           !(tables.Current() != nullptr && tables.Current()->abortFlag != 0)) {
        line = n;
        Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        uint8_t kind = l.Keyword(n);
        if (d.traceMode && d.traceMode() && kind != tkEnd && kind != tkComment && d.traceLine) {
            d.traceLine(n, 0, &line);
            n = line;
            CheckLineInterrupt();
            if (n > count) break;
            // The debugger may have moved the line before the first: no code, an empty line.
            kind = l.Keyword(n);
        }
        if (PendingError() != 0) {
            ErrorHandlerStep();
            ++n;
            continue;
        }
        n = int16_t(ScannedStep(l, frame, tables, loops, n, kind, line, stackClear));
    }
    line = n;
}

// Measured once: the walk's plain statements run from this frame.
bool WalkStackClear() { return FreeStackSpaceHere() >= ExpressionStackGuard(false) + kPlainStatementRoom; }

// resume: 0 for the walk from the first line; else the line whose start the
// caller made, with no loop open, where the walk goes on.
void ScannedExecution(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line, int16_t resume = 0) {
    std::vector<LoopRecord> loops;
    const auto& d = GetDebuggerHooks();
    uint32_t key = 0;
    // The line runs in a register; the caller's variable, which the debugger may hold, follows it.
    int16_t n = 1;
    const bool stackClear = WalkStackClear();
    if (resume == 0) {
        key = d.beginMethodLines ? d.beginMethodLines(&line, int16_t(l.Count() + 1)) : 0;
        if (!l.JumpsKnown()) FindJumps(l);
    } else {
        n = int16_t(ScannedStep(l, frame, tables, loops, resume, l.Keyword(resume), line, stackClear));
    }
    WalkLinesFrom(l, frame, tables, line, n, loops, stackClear);
    if (d.endMethodLines) d.endMethodLines(key);
}

void ContinueScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line, int16_t n,
                          std::vector<LoopRecord>& loops, bool startMade) {
    if (!l.JumpsKnown()) FindJumps(l);
    const bool stackClear = WalkStackClear();
    if (startMade) n = int16_t(ScannedStep(l, frame, tables, loops, n, l.Keyword(n), line, stackClear));
    WalkLinesFrom(l, frame, tables, line, n, loops, stackClear);
    if (const auto& d = GetDebuggerHooks(); d.endMethodLines) d.endMethodLines(0);
}

}  // namespace walk

void ExecuteMethodLines(Handle lines, MethodCallFrame* frame, int16_t methodNumber, int16_t lineCount) {
    // A caller from outside may have changed tokens since the interpreter last looked.
    NoteCodeMayChange();
    RunMethodLines(lines, frame, methodNumber, lineCount);
}

void RunMethodLines(Handle lines, MethodCallFrame* frame, int16_t methodNumber, int16_t lineCount) {
    taskuser* record = walk::LineProcess();
    RunMethodCode(CurrentLanguageState(), record, methodNumber, [&] {
        std::optional<MethodLines> l;
        if (lineCount != 0) l.emplace(lines, lineCount > 0 ? lineCount : -int32_t(lineCount));
        // Nothing such a method runs asks for the process's local table: it is left as the caller's.
        const bool withoutLocals = lineCount < 0 && !DebuggerInstalled() && l->RunsWithoutLocals();
        VQ7Variables* locals = withoutLocals ? CallWithoutLocalTable() : TakeLocalTable();
        // The caller's table as the record names it: it outlives this call, so its number is put back as it was.
        const uint32_t previous = record ? record->variables : 0;
        if (record && !withoutLocals) SetLocalVariablesOf(record, locals);
        int16_t line = 0;
        const auto& d = GetDebuggerHooks();
        if (d.enterMethod) d.enterMethod(&line);
        if (l) {
            CallTables tables(record, locals);
            if (lineCount > 0)
                walk::LinkedExecution(*l, frame, tables, line);
            else if (FlatWalkAllowed())
                RunFlatLines(*l, frame, tables, line);
            else
                walk::ScannedExecution(*l, frame, tables, line);
        }
        if (record) record->variables = previous;
        GiveBackLocalTable(locals);
        if (d.leaveMethod) d.leaveMethod();
    });
}

bool RunLineErrorHandler() { return walk::ErrorHandlerStep(); }

void CheckLineInterruptIn(const taskuser* record) { walk::CheckLineInterruptOf(record); }

int32_t NotBooleanCondition(LangValue& result) {
    if (!IsPlainScalar(result.Kind())) ClearValue(result);
    if (walk::ConditionsMustBeBoolean() && PendingError() == 0) RaiseErrorInMethod(walk::kErrNotBoolean);
    return -1;
}


void KnowJumps(MethodLines& l) {
    if (!l.JumpsKnown()) walk::FindJumps(l);
}

void RunScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line) {
    if (FlatWalkAllowed())
        RunFlatLines(l, frame, tables, line);
    else
        walk::ScannedExecution(l, frame, tables, line);
}

void ResumeScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t at) {
    int16_t line = at;
    walk::ScannedExecution(l, frame, tables, line, at);
}

}  // namespace lang
