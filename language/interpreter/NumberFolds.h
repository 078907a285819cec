// The number pairs of the language's operators as decoded and quick lines
// fold them without a value per operand: a longint, a real or a boolean
// held in a few words, the records of variables holding a longint or a
// real read in place, and an operand folded in by its operator and sign as
// the value operators would fold it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace lang::decoded {

// A record holding a longint or a real, as ReadPlainVariable finds one.
[[gnu::always_inline]] inline uint8_t* NumberRecord(Handle record, uint8_t& kind) {
    if (record == 0) return nullptr;
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    uint8_t* p = bytes.data;
    if (p == nullptr) return nullptr;
    kind = p[kOffVarValue + kOffKind];
    if (bytes.size == kVariableRecordFixedSize + 4 ? kind != kKindLongint
        : bytes.size == kVariableRecordFixedSize + 8 ? kind != kKindReal
                                                      : true)
        return nullptr;
    return p;
}
// A record holding a date, as the flat walk's slots find one.
[[gnu::always_inline]] inline const uint8_t* DateVariableRecord(Handle record) {
    if (record == 0) return nullptr;
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size != kVariableRecordFixedSize + 6 ||
        bytes.data[kOffVarValue + kOffKind] != kKindDate)
        return nullptr;
    return bytes.data;
}
inline bool RecordDeclared(const uint8_t* p) { return (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0; }
// As SetLastReadDeclared for the running process's record.
inline void NoteRead(taskuser* process, bool declared) {
    if (process != nullptr) process->lastReadDeclared = declared ? 1 : 0;
}

// What a chain of longints and reals folds into: a longint, a real, or
// (after a comparison) a boolean; in quick lines a date too (its day and
// month in i, its year beside them).
struct Number {
    uint8_t kind = kKindUndefined;
    bool b = false;
    uint16_t year = 0;  // a date's; no gap: a number is made in two stores
    int32_t i = 0;
    double d = 0;
};
static_assert(sizeof(Number) == 16, "held in every call's parameters");

// The number as a value, as the number pairs (and a date's operators) leave one.
inline void NumberValue(const Number& n, LangValue& out) {
    SetUndefinedFast(out);
    out.SetKind(n.kind);
    if (n.kind == kKindLongint) {
        out.SetI32(kOffPayload, n.i);
    } else if (n.kind == kKindReal) {
        out.SetReal(kOffPayload, n.d);
    } else if (n.kind == kKindDate) {
        out.SetI32(kOffDateDay, n.i);
        out.SetU16(kOffDateYear, n.year);
    } else {
        out.SetU8(kOffPayload, n.b ? 1 : 0);
    }
}

// A longint or a real operand folded into n by its operator and sign, as the number pairs
// fold it (first: nothing yet, which only times takes); false (n as it was) when the pair
// is not theirs.
[[gnu::always_inline]] inline bool FoldOperand(Number& n, bool first, uint8_t op, bool negate, uint8_t kind, int32_t i,
                                               double d) {
    if (negate) {
        i = int32_t(0u - uint32_t(i));
        d = -d;
    }
    if (first) {
        // Nothing yet times the operand is the operand.
        if (op != kOpTimes) return false;
        n.kind = kind;
        n.i = i;
        n.d = d;
        return true;
    }
    // The pairs met most are tested before the tables of the others: a branch that follows the
    // line is foreseen where a jump through a table is not.
    if (n.kind == kKindLongint && kind == kKindLongint) {
        const uint32_t a = uint32_t(n.i), c = uint32_t(i);
        if (op == kOpPlus) {
            n.i = int32_t(a + c);
            return true;
        }
        switch (op) {
            case kOpPlus: n.i = int32_t(a + c); break;
            case kOpMinus: n.i = int32_t(a - c); break;
            case kOpTimes: n.i = int32_t(a * c); break;
            case kOpModulo: n.i = int32_t(LongintModulo(a, c)); break;
            case kOpDivide:
                n.d = double(n.i) / double(i);
                n.kind = kKindReal;
                break;
            default:
                if (!CompareLongints(op, n.i, i, n.b)) return false;
                n.kind = kKindBoolean;
                break;
        }
        return true;
    }
    if (n.kind != kKindReal && n.kind != kKindLongint) return false;
    const double a = n.kind == kKindReal ? n.d : double(n.i);
    const double c = kind == kKindReal ? d : double(i);
    if (op <= kOpTimes) {
        if (op == kOpPlus)
            n.d = a + c;
        else if (op == kOpTimes)
            n.d = a * c;
        else if (op == kOpMinus)
            n.d = a - c;
        else
            n.d = a / c;
        n.kind = kKindReal;
        return true;
    }
    switch (op) {
        case kOpPlus: n.d = a + c; break;
        case kOpMinus: n.d = a - c; break;
        case kOpTimes: n.d = a * c; break;
        case kOpDivide: n.d = a / c; break;
        case kOpModulo:
            n.d = RealModulo(a, c);
            n.kind = kKindReal;
            return true;
        case kOpLess: n.b = RealBelowBeyondEpsilon(&a, &c); break;
        case kOpGreater: n.b = RealAboveBeyondEpsilon(&a, &c); break;
        case kOpEqual: n.b = EqualReals(&a, &c); break;
        case kOpNotEqual: n.b = !EqualReals(&a, &c); break;
        case kOpLessOrEqual: n.b = RealLessOrEqual(&a, &c); break;
        case kOpGreaterOrEqual: n.b = RealGreaterOrEqual(&a, &c); break;
        default: return false;
    }
    n.kind = op <= kOpTimes ? kKindReal : kKindBoolean;
    return true;
}

}  // namespace lang::decoded
