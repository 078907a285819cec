// Quick lines: the common case of a line made into a few typed steps over
// registers (FlatCode.h). A condition or an assignment of a variable, an
// array element or a parameter, made of longint and real constants,
// variables, parameters, elements of arrays of numbers and booleans,
// parentheses and the number and boolean operators, is read from its tokens
// once; its steps fold its numbers as the value operators fold them and
// store the result as the statement reader would. A step that meets
// anything else (a value of another kind, an index out of range, a record
// that is not there, an operator the numbers do not answer) stops before
// the line changed anything, and the line runs as before, from its decoded
// form or its tokens, which then decide (the error included).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/interpreter/FlatCode.h"
#include "language/interpreter/NumberFolds.h"
#include "language/values/DateFunctions.h"
#include "language/values/LangValueOps.h"
#include "language/values/NumberFunctions.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace lang::quick {

using decoded::Number;

// Registers of one line: an operand is read one above the value it is folded into, an
// index or a parenthesis where its value goes.
inline constexpr int32_t kRegisters = 24;

// The quick steps of a line's statement (its values, then its store), or of a
// condition (its value into r[0]), appended to out with the program's constants
// and slots; false (out as it was) when the line holds anything else.
bool ReadStatement(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out);
bool ReadCondition(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out);
// The slot of a For line's counter, -1 when it names none in place.
int32_t ReadForCounter(flat::Program& program, const DecodedLine& line);
// A line that is one command statement whose arguments are each a variable named alone (of
// any scope, neither indexed nor dereferenced): its command and the variables, named as
// slots name them; false for any other line. No slot is made.
bool ReadCommandOfVariables(flat::Program& program, const DecodedLine& line, int16_t& command,
                            std::vector<VariableSlot>& variables);

// A query line, "Query by criteria([T];[T]f;"op";value)" or its form within the selection, of
// a table's own field, a text constant for its comparator and a value of quick steps: the
// value's steps into r[0], then its call (kQueryLine), appended to out; false (out as it was)
// for any other line.
bool ReadQueryLine(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out);
// A line whose statement is a project method's call, alone or summed into a variable (see
// CallLineArguments): the steps of each argument of numbers into a register of its own, each a
// fold of constants, variables and parameters named alone, then its call (kCallLine), appended
// to out; false (out as it was) for any other line.
bool ReadCallLine(flat::Program& program, DecodedLine& line, std::vector<flat::Step>& out);
inline constexpr int16_t kQueryByCriteriaCommand = 277;
inline constexpr int16_t kQueryInSelectionCommand = 341;

// The arguments of a value function the quick steps compute (0: none they compute), and
// whether its first is a date (the others are numbers).
inline int32_t QuickFunctionArity(int16_t command) {
    switch (command) {
        case kIntegerPartCommand:
        case kAbsoluteValueCommand:
        case kSquareRootCommand:
        case kDayOfCommand:
        case kMonthOfCommand:
        case kYearOfCommand:
        case kDayNumberCommand: return 1;
        case kRoundCommand:
        case kTruncateCommand: return 2;
        case kAddToDateCommand: return 4;
        default: return command >= kSineCommand && command <= kLogarithmCommand ? 1 : 0;
    }
}
// Length, whose text a quick step reads where its variable holds it (the longest text its
// body reads is kQuickTextLimit characters).
inline constexpr int16_t kTextLengthCommand = 16;
inline constexpr int32_t kQuickTextLimit = 32000;
// Records in selection, which a quick step answers from its table's entry, and the kind of the
// syntax node of the table it is given.
inline constexpr int16_t kSelectionCountCommand = 76;
inline constexpr uint8_t kTableNode = 15;
// Position, whose body a quick step calls with its two texts lent to it.
inline constexpr int16_t kTextPositionCommand = 15;
// Position's body run over the two texts (which it only reads, making no block) into a
// number: false when its body is not there or its answer is no number.
bool FindTextPosition(const LangValue* const texts[2], MethodCallFrame* frame, Number& answer);
// The text commands whose answers a quick step puts in a text variable (see flat::TextCall).
inline constexpr int16_t kSubstringCommand = 12;
inline constexpr int16_t kInsertTextCommand = 231;
inline constexpr int16_t kDeleteTextCommand = 232;
inline constexpr int16_t kReplaceTextCommand = 233;
inline constexpr int16_t kOverwriteTextCommand = 234;
// A text command's body run over its arguments (made as the argument parser leaves them) into
// the undefined answer; false when its body is not there.
bool RunTextBody(int16_t command, std::span<LangValue*> arguments, MethodCallFrame* frame, LangValue& answer);
// Character, whose body a quick step calls with a number taken by its node (1 or 2).
inline constexpr int16_t kCharacterCommand = 90;
// Character's body run over the code (a longint or a real) into text, as it answers into an
// undefined result.
void MakeCharacter(const Number& code, uint8_t node, MethodCallFrame* frame, LangValue& text);

inline bool QuickFunctionTakesDate(int16_t command) {
    return (command >= kDayOfCommand && command <= kYearOfCommand) || command == kDayNumberCommand ||
           command == kAddToDateCommand;
}

// A date held in a number (see Number).
[[gnu::always_inline]] inline void SetDateNumber(Number& n, const DateRecord& date) {
    n.kind = kKindDate;
    n.i = int32_t(uint32_t(uint16_t(date.day)) | uint32_t(uint16_t(date.month)) << 16);
    n.year = uint16_t(date.year);
}
[[gnu::always_inline]] inline DateRecord DateOfNumber(const Number& n) {
    return DateRecord{int16_t(uint16_t(uint32_t(n.i))), int16_t(uint16_t(uint32_t(n.i) >> 16)), int16_t(n.year)};
}
// A number argument as the commands read a longint: a longint itself, a real rounded.
[[gnu::always_inline]] inline int32_t LongOfNumber(const Number& n) {
    return n.kind == kKindLongint ? n.i : int32_t(uint32_t(uint64_t(RealRoundedToInt64(n.d))));
}

// A number taken by a number node (1: as it is) or a real one (2: a longint made a real), as
// the argument parser takes it, then read as the function bodies read a real; false for
// anything else.
[[gnu::always_inline]] inline bool FunctionArgument(const Number& n, uint8_t node, double& x, bool& real) {
    if (n.kind == kKindReal) {
        x = n.d;
        real = true;
        return true;
    }
    if (n.kind != kKindLongint) return false;
    x = double(n.i);
    real = node == 2;
    return true;
}

// The value function's answer, as its body answers into an undefined result: a real, or a
// date for Add to date.
[[gnu::always_inline]] inline bool ComputeFunction(int16_t command, Number* args, uint8_t node1, uint8_t node2) {
    double x = 0, y = 0;
    bool real = false, second = false;
    if (QuickFunctionTakesDate(command)) {
        if (args[0].kind != kKindDate) return false;
        if (command != kAddToDateCommand) {
            args[0].kind = kKindReal;
            args[0].d = double(DatePartOf(command, DateOfNumber(args[0])));
            return true;
        }
        for (int32_t k = 1; k <= 3; ++k)
            if (args[k].kind != kKindLongint && args[k].kind != kKindReal) return false;
        SetDateNumber(args[0], AddToDate(DateOfNumber(args[0]), LongOfNumber(args[1]), LongOfNumber(args[2]),
                                         LongOfNumber(args[3])));
        return true;
    }
    if (!FunctionArgument(args[0], node1, x, real)) return false;
    switch (command) {
        case kIntegerPartCommand: y = real ? IntegerPartOfReal(x) : x; break;
        case kAbsoluteValueCommand:
            // A longint's magnitude wraps as on the machine.
            y = real ? std::fabs(x) : double(int32_t(args[0].i < 0 ? -int64_t(args[0].i) : int64_t(args[0].i)));
            break;
        case kSquareRootCommand: y = SquareRootOf(x); break;
        case kRoundCommand:
        case kTruncateCommand: {
            double places = 0;
            if (!FunctionArgument(args[1], node2, places, second)) return false;
            y = RoundOrCutOf(command, x, places);
            break;
        }
        default: y = ElementaryFunctionOf(command, x); break;
    }
    args[0].kind = kKindReal;
    args[0].d = y;
    return true;
}

// ---- what the steps read and write

// A record holding a longint, a real or a boolean (its bytes p, size bytes), read as
// ReadPlainVariable reads it.
[[gnu::always_inline]] inline bool ReadNumberRecord(const uint8_t* p, int32_t size, Number& n, bool& declared) {
    if (p == nullptr) return false;
    const uint8_t kind = p[kOffVarValue + kOffKind];
    if (size == kVariableRecordFixedSize + 4) {
        if (kind != kKindLongint) return false;
        std::memcpy(&n.i, p + kOffVarValue + kOffPayload, 4);
    } else if (size == kVariableRecordFixedSize + 8) {
        if (kind != kKindReal) return false;
        std::memcpy(&n.d, p + kOffVarValue + kOffPayload, 8);
    } else if (size == kVariableRecordFixedSize + 2) {
        if (kind != kKindBoolean) return false;
        n.b = p[kOffVarValue + kOffPayload] != 0;
    } else {
        return false;
    }
    n.kind = kind;
    declared = decoded::RecordDeclared(p);
    return true;
}

// An index as EvaluateIndex takes it: a longint, or a real rounded; false for anything else.
[[gnu::always_inline]] inline bool IndexOf(const Number& n, int32_t& index) {
    if (n.kind == kKindLongint) {
        index = n.i;
        return true;
    }
    if (n.kind != kKindReal) return false;
    index = int32_t(uint32_t(uint64_t(RealRoundedToInt64(n.d))));
    return true;
}

inline constexpr int32_t kArrayRecordSize = kOffVarValue + kOffArrayCurrent + 2;
inline bool IsQuickArray(uint8_t kind) {
    return kind == kKindLongintArray || kind == kKindRealArray || kind == kKindIntegerArray ||
           kind == kKindBooleanArray || kind == kKindArray2D;
}

// How many elements from 0 an array of numbers or booleans (or a two-dimensional one's rows)
// of that kind and count holds within its block of blockSize bytes: an index at or past it
// is one the element reads raise an error for; 0 for any other kind.
inline int32_t ElementsWithin(uint8_t kind, int32_t count, int32_t blockSize) {
    if (count < 0 || blockSize <= 0) return 0;
    int64_t within = 0;
    switch (kind) {
        case kKindLongintArray: within = blockSize / 4; break;
        case kKindRealArray: within = blockSize / 8; break;
        case kKindIntegerArray: within = blockSize / 2; break;
        case kKindBooleanArray: within = int64_t(blockSize) * 8; break;
        case kKindArray2D: within = blockSize / kValueHeadSize; break;
        default: return 0;
    }
    return int32_t(std::min<int64_t>(within, int64_t(count) + 1));
}
// Element n of an array of that kind in its block, n below ElementsWithin's answer for it.
[[gnu::always_inline]] inline uint8_t* ElementAtWithin(uint8_t kind, uint8_t* block, int32_t n) {
    assert(n >= 0);
    switch (kind) {
        case kKindLongintArray: return block + size_t(n) * 4;
        case kKindRealArray: return block + size_t(n) * 8;
        case kKindIntegerArray: return block + size_t(n) * 2;
        case kKindBooleanArray: return block + size_t(n) / 8;
        default: return block + size_t(n) * kValueHeadSize;
    }
}

// The kind and count of the array a record holds (its bytes p, at least kArrayRecordSize).
[[gnu::always_inline]] inline void ArrayHeadOf(const uint8_t* p, uint8_t& kind, int32_t& count) {
    kind = p[kOffVarValue + kOffKind];
    std::memcpy(&count, p + kOffVarValue + kOffArrayCount, 4);
}

// Element n of a one-dimensional array's block read as GetArrayElement reads it, its place
// and its read under one look at the kind (a read's step pays for one dispatch, not two); false
// for a kind of no such elements (a two-dimensional array's rows among them).
[[gnu::always_inline]] inline bool ReadElementWithin(uint8_t kind, const uint8_t* block, int32_t n, Number& out) {
    assert(n >= 0);
    switch (kind) {
        case kKindLongintArray:
            out.kind = kKindLongint;
            out.i = int32_t(mac::LoadLE32(block + size_t(n) * 4));
            return true;
        case kKindRealArray:
            out.kind = kKindReal;
            std::memcpy(&out.d, block + size_t(n) * 8, 8);
            return true;
        case kKindIntegerArray:
            out.kind = kKindLongint;
            out.i = int16_t(mac::LoadLE16(block + size_t(n) * 2));
            return true;
        case kKindBooleanArray:
            out.kind = kKindBoolean;
            out.b = mac::TestBitLsbFirst(block + size_t(n) / 8, uint32_t(n & 7));
            return true;
        default: return false;
    }
}

// An element written as StoreElement writes it (a real rounded into a longint or an
// integer); false for a value the array's kind does not take.
[[gnu::always_inline]] inline bool WriteElement(uint8_t kind, uint8_t* e, int32_t n, const Number& v) {
    switch (kind) {
        case kKindLongintArray:
            if (v.kind == kKindLongint)
                mac::StoreLE32(e, uint32_t(v.i));
            else if (v.kind == kKindReal)
                mac::StoreLE32(e, uint32_t(uint64_t(RealRoundedToInt64(v.d))));
            else
                return false;
            return true;
        case kKindRealArray: {
            if (v.kind != kKindReal && v.kind != kKindLongint) return false;
            const double d = v.kind == kKindReal ? v.d : double(v.i);
            std::memcpy(e, &d, 8);
            return true;
        }
        case kKindIntegerArray:
            if (v.kind == kKindLongint)
                mac::StoreLE16(e, uint16_t(uint32_t(v.i)));
            else if (v.kind == kKindReal)
                mac::StoreLE16(e, uint16_t(uint64_t(RealRoundedToInt64(v.d))));
            else
                return false;
            return true;
        case kKindBooleanArray: {
            if (v.kind != kKindBoolean) return false;
            const uint8_t bit = uint8_t(1u << (n & 7));
            *e = v.b ? uint8_t(*e | bit) : uint8_t(*e & ~bit);
            return true;
        }
        default: return false;
    }
}

// Element n of a one-dimensional array's block written as WriteElement writes it, its place
// and its write under one look at the kind (a store's step pays for one dispatch, not two).
[[gnu::always_inline]] inline bool WriteElementWithin(uint8_t kind, uint8_t* block, int32_t n, const Number& v) {
    assert(n >= 0);
    switch (kind) {
        case kKindRealArray:
            if (v.kind == kKindReal) {
                std::memcpy(block + size_t(n) * 8, &v.d, 8);
                return true;
            }
            return WriteElement(kKindRealArray, block + size_t(n) * 8, n, v);
        case kKindLongintArray: return WriteElement(kKindLongintArray, block + size_t(n) * 4, n, v);
        case kKindIntegerArray: return WriteElement(kKindIntegerArray, block + size_t(n) * 2, n, v);
        case kKindBooleanArray: return WriteElement(kKindBooleanArray, block + size_t(n) / 8, n, v);
        default: return false;
    }
}

// n op (-)v where a date meets a date or a number, as the value operators make it (a sign
// only ever changes a number): a date moved by days, the days between two dates, two dates
// compared; false for any other pair or operator.
[[gnu::noinline]] inline bool FoldDatesApart(Number& n, uint8_t op, bool negate, Number v) {
    if (negate && v.kind == kKindLongint) v.i = int32_t(0u - uint32_t(v.i));
    if (negate && v.kind == kKindReal) v.d = -v.d;
    const bool numberLeft = n.kind == kKindLongint || n.kind == kKindReal;
    const bool numberRight = v.kind == kKindLongint || v.kind == kKindReal;
    const auto realOf = [](const Number& x) { return x.kind == kKindReal ? x.d : double(x.i); };
    const auto moved = [&](const Number& date, const Number& days) {
        SetDateNumber(n, MoveDateRecordByDays(DateOfNumber(date), realOf(days), op == kOpMinus));
    };
    if (n.kind == kKindDate && v.kind == kKindDate) {
        if (op == kOpMinus) {
            const DateRecord a = DateOfNumber(n), c = DateOfNumber(v);
            double x = 0, y = 0;
            DateToDayNumber(&a, &x);
            DateToDayNumber(&c, &y);
            n.kind = kKindReal;
            n.d = x - y;
            return true;
        }
        int order = 0;
        const DateRecord a = DateOfNumber(n), c = DateOfNumber(v);
        const int16_t left[3] = {a.year, a.month, a.day}, right[3] = {c.year, c.month, c.day};
        for (int32_t k = 0; k < 3; ++k)
            if (left[k] != right[k]) {
                order = left[k] < right[k] ? -1 : 1;
                break;
            }
        switch (op) {
            case kOpLess: n.b = order < 0; break;
            case kOpGreater: n.b = order > 0; break;
            case kOpEqual: n.b = order == 0; break;
            case kOpNotEqual: n.b = order != 0; break;
            case kOpLessOrEqual: n.b = order <= 0; break;
            case kOpGreaterOrEqual: n.b = order >= 0; break;
            default: return false;
        }
        n.kind = kKindBoolean;
        return true;
    }
    if (op != kOpPlus && op != kOpMinus) return false;
    if (n.kind == kKindDate && numberRight) {
        moved(n, v);
        return true;
    }
    if (numberLeft && v.kind == kKindDate) {
        // The number before the date moves it, either way (a longint made a real first).
        const Number days = n;
        moved(v, days);
        return true;
    }
    return false;
}

// FoldDates, a date moved by a number within its month (most moves) made at once: its day
// alone changes, as MoveDateRecordByDays's first look changes it.
[[gnu::always_inline]] inline bool FoldDatesInLine(Number& n, uint8_t op, bool negate, Number v) {
    if (n.kind == kKindDate && (v.kind == kKindLongint || v.kind == kKindReal) && (op == kOpPlus || op == kOpMinus)) {
        // Its whole days: a longint's own, a real rounded.
        const int64_t whole =
            v.kind == kKindLongint ? int64_t(negate ? int32_t(0u - uint32_t(v.i)) : v.i)
                                   : int64_t(int32_t(uint32_t(uint64_t(RealRoundedToInt64(negate ? -v.d : v.d)))));
        DateRecord d = DateOfNumber(n);
        if (MoveWithinMonth(d, int64_t(d.day) + (op == kOpMinus ? -whole : whole))) {
            SetDateNumber(n, d);
            return true;
        }
    }
    return FoldDatesApart(n, op, negate, v);
}
// Out of line: the flat walk's steps that meet a date keep their registers. Only a day up to
// the 28th is made here (every month has it): the way here then calls nothing and saves no
// register, and any other move is FoldDatesApart's, which makes the same date.
[[gnu::noinline]] inline bool FoldDates(Number& n, uint8_t op, bool negate, Number v) {
    if (n.kind == kKindDate && (v.kind == kKindLongint || v.kind == kKindReal) && (op == kOpPlus || op == kOpMinus)) {
        const int64_t whole =
            v.kind == kKindLongint ? int64_t(negate ? int32_t(0u - uint32_t(v.i)) : v.i)
                                   : int64_t(int32_t(uint32_t(uint64_t(RealRoundedToInt64(negate ? -v.d : v.d)))));
        const DateRecord d = DateOfNumber(n);
        const int64_t day = int64_t(d.day) + (op == kOpMinus ? -whole : whole);
        if (d.year >= 1 && d.year <= 22000 && d.month >= 1 && d.month <= 12 && day >= 1 && day <= 28) {
            // SetDateNumber's day: the month and the year stay.
            n.i = int32_t(uint32_t(uint16_t(day)) | (uint32_t(n.i) & 0xFFFF0000u));
            return true;
        }
    }
    return FoldDatesApart(n, op, negate, v);
}

// FoldDates's own first way for a date plus or minus a number (not signed), in line in the
// walk's steps: a move to a day up to the 28th, in a date of the years and months it takes,
// changes the day alone. False (n as it was) for anything else, left to FoldDates.
[[gnu::always_inline]] inline bool MoveDateToADayUpTo28th(Number& n, uint8_t op, const Number& v) {
    if (n.kind != kKindDate || (v.kind != kKindLongint && v.kind != kKindReal) || (op != kOpPlus && op != kOpMinus))
        return false;
    // Its whole days as FoldDates takes them: a longint's own, a real rounded.
    const int64_t whole =
        v.kind == kKindLongint ? int64_t(v.i) : int64_t(int32_t(uint32_t(uint64_t(RealRoundedToInt64(v.d)))));
    const DateRecord d = DateOfNumber(n);
    const int64_t day = int64_t(d.day) + (op == kOpMinus ? -whole : whole);
    if (d.year < 1 || d.year > 22000 || d.month < 1 || d.month > 12 || day < 1 || day > 28) return false;
    n.i = int32_t(uint32_t(uint16_t(day)) | (uint32_t(n.i) & 0xFFFF0000u));
    return true;
}

// r[a] folded with an operand as the number pairs and the boolean pairs of the value
// operators fold it (and their integer division and power of numbers); false for anything
// else.
[[gnu::noinline]] inline bool FoldByValueOperators(Number& n, uint8_t op, bool negate, const Number& v) {
    if ((op != kOpBackslash && op != kOpPower) || (n.kind != kKindLongint && n.kind != kKindReal)) return false;
    int32_t i = v.i;
    double d = v.d;
    if (negate) {
        i = int32_t(0u - uint32_t(i));
        d = -d;
    }
    if (n.kind == kKindLongint && v.kind == kKindLongint && op == kOpBackslash) {
        const int32_t a = n.i;
        n.i = i == 0 || (a == INT32_MIN && i == -1) ? (i == 0 ? 0 : a) : a / i;
        return true;
    }
    const double a = n.kind == kKindReal ? n.d : double(n.i);
    const double c = v.kind == kKindReal ? d : double(i);
    n.d = op == kOpBackslash ? std::floor(a / c) : std::pow(a, c);
    n.kind = kKindReal;
    return true;
}
[[gnu::always_inline]] inline bool Fold(Number& n, uint8_t op, bool negate, const Number& v) {
    if (n.kind == kKindDate || v.kind == kKindDate) return FoldDates(n, op, negate, v);
    if (v.kind == kKindLongint || v.kind == kKindReal)
        return decoded::FoldOperand(n, false, op, negate, v.kind, v.i, v.d) || FoldByValueOperators(n, op, negate, v);
    if (v.kind != kKindBoolean || n.kind != kKindBoolean) return false;
    // A boolean is never signed.
    switch (op) {
        case kOpAnd: n.b = n.b && v.b; return true;
        case kOpOr: n.b = n.b || v.b; return true;
        case kOpEqual: n.b = n.b == v.b; return true;
        case kOpNotEqual: n.b = n.b != v.b; return true;
        default: return false;
    }
}

// n op v for an operator of kNumberOperators, as the number pairs fold a longint or a real
// operand (the comparisons of reals within the tolerance, as EqualReals and its kin make
// them); false for any other pair.
template <uint8_t kOp>
[[gnu::always_inline]] inline bool FoldNumbers(Number& n, const Number& v, double epsilon) {
    if (n.kind == kKindLongint && v.kind == kKindLongint) {
        const uint32_t a = uint32_t(n.i), c = uint32_t(v.i);
        switch (kOp) {
            case kOpPlus: n.i = int32_t(a + c); return true;
            case kOpMinus: n.i = int32_t(a - c); return true;
            case kOpTimes: n.i = int32_t(a * c); return true;
            case kOpModulo: n.i = int32_t(LongintModulo(a, c)); return true;
            case kOpDivide:
                n.d = double(n.i) / double(v.i);
                n.kind = kKindReal;
                return true;
            default: break;
        }
        bool answer = false;
        CompareLongints(kOp, n.i, v.i, answer);
        n.b = answer;
        n.kind = kKindBoolean;
        return true;
    }
    if ((n.kind != kKindReal && n.kind != kKindLongint) || (v.kind != kKindReal && v.kind != kKindLongint))
        return false;
    const double a = n.kind == kKindReal ? n.d : double(n.i);
    const double c = v.kind == kKindReal ? v.d : double(v.i);
    n.kind = kKindReal;
    switch (kOp) {
        case kOpPlus: n.d = a + c; return true;
        case kOpMinus: n.d = a - c; return true;
        case kOpTimes: n.d = a * c; return true;
        case kOpDivide: n.d = a / c; return true;
        case kOpModulo: n.d = RealModulo(a, c); return true;
        case kOpLess: n.b = c - a > epsilon; break;
        case kOpGreater: n.b = a - c > epsilon; break;
        case kOpEqual: n.b = std::fabs(c - a) <= epsilon; break;
        case kOpNotEqual: n.b = !(std::fabs(c - a) <= epsilon); break;
        case kOpLessOrEqual: n.b = !(a > c); break;
        case kOpGreaterOrEqual: n.b = !(a < c); break;
        default: return false;
    }
    n.kind = kKindBoolean;
    return true;
}

// A longint modulo a real constant that is a whole number (its value in whole): the real
// modulo of both rounded, which for these is the remainder of the two.
[[gnu::always_inline]] inline void ModuloByWhole(Number& n, int32_t whole) {
    // Both fit 32 bits, and so does their remainder: the narrower division answers the same
    // (x modulo -1 is 0, the one case the narrow one cannot divide), in fewer cycles.
    n.d = whole == 0 || whole == -1 ? 0.0 : double(n.i % whole);
    n.kind = kKindReal;
}

// What a slot's variable holds, found with its record (see flat::Slot): false for anything
// but a longint, a real or a boolean.
[[gnu::always_inline]] inline bool ReadSlot(const flat::Slot& slot, Number& n) {
    // The loops' usual kind tested first.
    if (slot.kind == kKindLongint) [[likely]] {
        n.kind = kKindLongint;
        std::memcpy(&n.i, slot.value + kOffPayload, 4);
        return true;
    }
    switch (slot.kind) {
        case kKindLongint:
            n.kind = kKindLongint;
            std::memcpy(&n.i, slot.value + kOffPayload, 4);
            return true;
        case kKindReal:
            n.kind = kKindReal;
            std::memcpy(&n.d, slot.value + kOffPayload, 8);
            return true;
        case kKindBoolean:
            n.kind = kKindBoolean;
            n.b = slot.value[kOffPayload] != 0;
            return true;
        case kKindDate:
            n.kind = kKindDate;
            std::memcpy(&n.i, slot.value + kOffDateDay, 4);
            std::memcpy(&n.year, slot.value + kOffDateYear, 2);
            return true;
        default: return false;
    }
}

// StoreNumberRecord for a slot's variable.
[[gnu::always_inline]] inline bool StoreSlot(const flat::Slot& slot, const Number& n) {
    uint8_t* const value = slot.value;
    if (slot.kind == n.kind) {
        if (n.kind == kKindLongint)
            std::memcpy(value + kOffPayload, &n.i, 4);
        else if (n.kind == kKindReal)
            std::memcpy(value + kOffPayload, &n.d, 8);
        else if (n.kind == kKindBoolean)
            value[kOffPayload] = n.b ? 1 : 0;
        else if (n.kind == kKindDate) {
            std::memcpy(value + kOffDateDay, &n.i, 4);
            std::memcpy(value + kOffDateYear, &n.year, 2);
        } else
            return false;
    } else if (slot.declared && slot.kind == kKindLongint && n.kind == kKindReal) {
        const int32_t i = int32_t(uint32_t(uint64_t(RealRoundedToInt64(n.d))));
        std::memcpy(value + kOffPayload, &i, 4);
    } else if (slot.declared && slot.kind == kKindReal && n.kind == kKindLongint) {
        const double d = double(n.i);
        std::memcpy(value + kOffPayload, &d, 8);
    } else {
        return false;
    }
    uint8_t* const record = value - kOffVarValue;
    mac::StoreLE32(record + kOffVarChangeCount, mac::LoadLE32(record + kOffVarChangeCount) + 1);
    value[kOffFlags] = 0;
    return true;
}

// A store into a record holding a longint, a real or a boolean (its bytes p, size bytes), as
// AssignToVariableRecord makes it: the same kind in place, a longint and a real converted when
// the kind is declared; false for anything else.
[[gnu::always_inline]] inline bool StoreNumberRecord(uint8_t* p, int32_t size, const Number& n, bool& declared) {
    if (p == nullptr) return false;
    const uint8_t stored = p[kOffVarValue + kOffKind];
    const int32_t wanted = stored == kKindLongint   ? kVariableRecordFixedSize + 4
                           : stored == kKindReal    ? kVariableRecordFixedSize + 8
                           : stored == kKindBoolean ? kVariableRecordFixedSize + 2
                                                    : 0;
    if (wanted == 0 || size != wanted) return false;
    declared = decoded::RecordDeclared(p);
    int32_t i = n.i;
    double d = n.d;
    if (stored != n.kind) {
        // The variable takes the value's kind: the by-name write makes it anew.
        if (!declared || stored == kKindBoolean || (n.kind != kKindLongint && n.kind != kKindReal)) return false;
        if (stored == kKindLongint)
            i = int32_t(uint32_t(uint64_t(RealRoundedToInt64(n.d))));
        else
            d = double(n.i);
    }
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    if (stored == kKindLongint)
        std::memcpy(p + kOffVarValue + kOffPayload, &i, 4);
    else if (stored == kKindReal)
        std::memcpy(p + kOffVarValue + kOffPayload, &d, 8);
    else
        p[kOffVarValue + kOffPayload] = n.b ? 1 : 0;
    p[kOffVarValue + kOffFlags] = 0;
    return true;
}

// The array's record once an element was stored, as writing the array back leaves it.
[[gnu::always_inline]] inline void ArrayWrittenBack(uint8_t* record) {
    mac::StoreLE32(record + kOffVarChangeCount, mac::LoadLE32(record + kOffVarChangeCount) + 1);
    record[kOffVarValue + kOffFlags] = 0;
}


}  // namespace lang::quick
