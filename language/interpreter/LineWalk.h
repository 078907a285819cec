// The pieces of the scanned walk over a method's lines that its walks
// share: the loop records of While, Repeat and For, the For line and its
// End for, the error handler after a line, and a statement's line with the
// kill and edit checks after it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/DecodedProgram.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"

namespace lang::walk {

inline constexpr double kForTolerance = 0.000001;

// One open While, Repeat or For.
struct LoopRecord {
    uint16_t returnLine = 0;
    uint8_t name[32] = {};
    uint8_t scope = 0;
    VariableSlot variable;  // the For variable's record, found once
    uint8_t started = 0;
    double step = 1.0;
    double end = 0.0;
    int64_t wholeStep = 1;  // the step rounded, as a longint counter moves by it
    // The whole values a longint counter goes on within, as the real test with the tolerance
    // finds them (SetWholeBounds; these are a step of 1 up to 0's).
    int64_t wholeLow = INT64_MIN;
    int64_t wholeHigh = 0;
    int8_t statementsOnly = -1;  // its lines hold no control keyword (-1: not looked at yet)
};

// The record's whole bounds from its step and end. A longint is exact as a real, and a whole
// v is <= end + tolerance (the sum rounded as the real test rounds it) exactly when it is <=
// the sum's floor, and >= end - tolerance exactly when >= its ceiling: the test on integers
// answers as the real one for every longint. A floor past the longint range is held just past it.
void SetWholeBounds(LoopRecord& loop);
// The End for test of a longint counter's value, on the bounds.
[[gnu::always_inline]] inline bool WholeGoesOn(const LoopRecord& loop, int32_t value) {
    return value >= loop.wholeLow && value <= loop.wholeHigh;
}

bool ConditionsMustBeBoolean();
// CheckLineInterrupt for the running process's record, already read (a
// line ends on the fiber it started on, with its record current again).
void CheckLineInterruptOf(const taskuser* record);
// The Case of line's scan: the line after the branch taken, or past the end.
int32_t ScanCaseOf(MethodLines& l, int32_t line, MethodCallFrame* frame, CallTables& tables);
// The For line: the record's variable, start, end and step pushed; answers the End for line.
int32_t StartFor(MethodLines& l, int32_t line, MethodCallFrame* frame, std::vector<LoopRecord>& loops);
int32_t EndForByValue(int32_t line, std::vector<LoopRecord>& loops, Handle record);
// The error handler after a line, when one is armed and takes the error; answers whether it ran.
bool ErrorHandlerStep();

// The End for test of a longint or real counter moved in its record: false (nothing done,
// record its record) for any other, which EndForByValue moves. Inlined.
[[gnu::always_inline]] inline bool EndForInRecord(int32_t line, std::vector<LoopRecord>& loops, CallTables& tables,
                                                  int32_t& next, Handle& record) {
    LoopRecord& loop = loops.back();
    record = CompiledCodeLoaded() ? Handle(0) : SlotRecord(loop.variable, tables);
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (loop.started && bytes.data != nullptr && bytes.size == kVariableRecordFixedSize + 4 &&
        bytes.data[kOffVarValue + kOffKind] == kKindLongint) {
        // A longint counter moved in its record, as reading it, adding the step and writing it back would.
        uint8_t* p = bytes.data;
        SetLastReadDeclared(tables.Current(), (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0);
        uint32_t n;
        std::memcpy(&n, p + kOffVarValue + kOffPayload, 4);
        n += uint32_t(int32_t(loop.wholeStep));
        mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
        std::memcpy(p + kOffVarValue + kOffPayload, &n, 4);
        p[kOffVarValue + kOffFlags] = 0;
        const double value = double(int32_t(n));
        if (loop.step >= 0 ? value <= loop.end + kForTolerance : value >= loop.end - kForTolerance) {
            next = loop.returnLine;
            return true;
        }
        loops.pop_back();
        next = line + 1;
        return true;
    }
    if (loop.started && bytes.data != nullptr && bytes.size == kVariableRecordFixedSize + 8 &&
        bytes.data[kOffVarValue + kOffKind] == kKindReal) {
        // The same for a real counter.
        uint8_t* p = bytes.data;
        SetLastReadDeclared(tables.Current(), (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0);
        double value;
        std::memcpy(&value, p + kOffVarValue + kOffPayload, 8);
        value += loop.step;
        mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
        std::memcpy(p + kOffVarValue + kOffPayload, &value, 8);
        p[kOffVarValue + kOffFlags] = 0;
        if (!std::isnan(value) &&
            (loop.step >= 0 ? value <= loop.end + kForTolerance : value >= loop.end - kForTolerance)) {
            next = loop.returnLine;
            return true;
        }
        loops.pop_back();
        next = line + 1;
        return true;
    }
    return false;
}

// The End for test; answers the next line.
[[gnu::always_inline]] inline int32_t EndFor(int32_t line, std::vector<LoopRecord>& loops, CallTables& tables) {
    int32_t next = 0;
    Handle record = 0;
    return EndForInRecord(line, loops, tables, next, record) ? next : EndForByValue(line, loops, record);
}

// A statement's line past its start: the statement, then the kill and edit checks, made again
// once the handler has run (without it they would find what they found). Answers whether they
// left no error pending, so that no handler was looked for.
[[gnu::always_inline]] inline bool StepStatement(DecodedLine& code, MethodCallFrame* frame, CallTables& tables,
                                                 bool stackClear) {
    if (PlainStatement(code))
        RunPlainStatement(code, frame, tables, stackClear);
    else if (code.statement == nullptr || code.statement->kind != LineProgram::kCommandStatement ||
             !RunKeptCommandLine(code, frame, tables))
        RunLineStatement(code, frame, tables);
    CheckLineInterruptOf(tables.Current());
    if (PendingError() == 0) return true;
    if (ErrorHandlerStep()) CheckLineInterruptOf(tables.Current());
    return false;
}

// The scanned walk from the start of line n (its yield and tests not yet made, or made when
// startMade) with the loops open, the line's number kept in line.
void ContinueScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line, int16_t n,
                          std::vector<LoopRecord>& loops, bool startMade);

}  // namespace lang::walk
