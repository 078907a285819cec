// A scanned method's lines as one list of steps: each line's start (the
// yield and the tests the walk makes at every line), its control keyword
// with the lines it goes to found once, and its statement or condition,
// either quick (QuickLines.h: typed steps over registers, with the line as
// before to fall back on) or run as before. The flat walk runs them as the
// scanned walk runs the lines, with the same loop records, and hands the
// rest of a call to the scanned walk when a line changed under it or a
// debugger hook was set.
#pragma once

#include <cstdint>
#include <vector>

#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/NumberFolds.h"

namespace lang {

namespace flat {

enum class Op : uint8_t {
    // the walk's steps
    kLine,       // a line's start; bail: its line as before, when quick steps may not run
    kStatement,  // a statement's line as before, its kill and edit checks and the handler after it
    kNothing,    // empty, a comment, End if, End case
    kIf,         // x: where a condition that is not true goes
    kGoto,       // Else and a case branch reached after its lines: x
    kWhile,      // x: past its End while
    kEndWhile,
    kRepeat,
    kUntil,
    kFor,
    kEndFor,
    kUntilOpen,  // an Until line's quick steps go on only with a loop open
    kArm,        // a Case of branch whose condition is quick; bail: its condition as before
    kCaseBranch,  // a Case of branch's condition as before: next when true, other when not
    kExit,        // past the last line
    // quick steps (bail: their line as before)
    kConstant,        // r[a] := constants[x]
    kVariable,        // r[a] := the variable of slot x
    kParameter,       // r[a] := $x
    kElement,         // r[a] := element r[b] of the array of slot x
    kElement2,        // r[a] := element r[c] of row r[b] of the array of slot x
    kNegate,          // r[a] := -r[a]
    kFold,            // r[a] := r[a] fold (-)r[b]
    kFoldConstant,    // r[a] := r[a] fold constants[x] (its sign already in it)
    kStoreVariable,   // the variable of slot x := r[a], then next
    kStoreParameter,  // $x := r[a], then next
    kStoreElement,    // element r[b] of the array of slot x := r[a], then next
    kStoreElement2,   // element r[c] of row r[b] of the array of slot x := r[a], then next
    kIfTest,          // r[a] a boolean: next when true, other when false
    kWhileTest,       // the same, its loop opened when true
    kUntilTest,       // r[a] a boolean: the loop's next pass when false, next (the loop closed) when true
    kCaseTest,        // r[a] a boolean: next when true, other (the next branch) when false
};

struct Step {
    Op op = Op::kExit;
    uint8_t a = 0, b = 0, c = 0;  // registers
    uint8_t fold = 0;             // the operator
    bool negate = false;
    int16_t line = 0;
    int32_t x = 0;      // a constant, a slot or a parameter; the line a walk step goes to
    int32_t next = 0;   // the step where the walk goes on
    int32_t other = 0;  // the step when a test is false
    int32_t bail = 0;   // the step that runs the line (or the branch's condition) as before
};

// A variable quick steps name, with its record found once for each epoch (see
// Program::epoch): no block moves while only quick steps run, so its bytes, and those of
// the elements of the array it holds, stay where they were found.
struct Slot {
    VariableSlot variable;
    uint64_t epoch = 0;
    uint8_t* data = nullptr;  // null: no record
    int32_t size = 0;
    uint8_t* block = nullptr;  // an array's elements (null: none)
    int32_t blockSize = 0;
};

struct Program {
    std::vector<Step> steps;
    std::vector<int32_t> starts;  // the step of each line's start, from line 1; then the exit
    int32_t count = 0;
    std::vector<decoded::Number> constants;
    std::vector<Slot> slots;
    // Moved each time a walk's quick steps start again after anything else ran (a line as
    // before, a slow yield): a slot's record is found again once for the new epoch.
    uint64_t epoch = 1;
    // The step where line n starts; past either end, the exit.
    int32_t Start(int32_t n) const { return n >= 1 && n <= count ? starts[size_t(n - 1)] : starts[size_t(count)]; }
};

}  // namespace flat

// Whether the scanned lines of a call may run flat: no debugger hook, no
// compiled code, decoded lines in use.
bool FlatWalkAllowed();
// The scanned walk of a call's lines, made flat (its frame current, its
// locals installed); line follows the current line as the walk's does.
void RunFlatLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line);

}  // namespace lang
