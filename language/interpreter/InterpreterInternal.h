// What the interpreter's files share: reading tokens at a cursor, the
// evaluator, the reference parser, the statement reader and the argument
// parser of built-in commands.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "language/interpreter/Interpreter.h"
#include "platform/fiber/Fiber.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValue.h"
#include "language/values/LangValueOps.h"
#include "language/values/RealRounding.h"

class taskuser;

namespace syntax {
struct SyntaxEntryHeader;
}  // namespace syntax

namespace lang {

// --- tokens
// The token at the cursor without moving; after receives the position behind it.
const uint8_t* PeekToken(const CodeCursor& cursor, int16_t& after);
// Reads the token and moves on, passing over control keywords.
const uint8_t* NextToken(CodeCursor& cursor);
inline uint8_t TokenKind(const uint8_t* token) { return token[0]; }
// Whether the token at the cursor is of that kind; passes over the token at the cursor.
bool PeekIs(const CodeCursor& cursor, uint8_t kind);
void Skip(CodeCursor& cursor);
inline int16_t TokenWord(const uint8_t* token, int32_t offset) {
    return int16_t(uint16_t(token[offset]) | uint16_t(token[offset + 1]) << 8);
}
bool IsControlKeyword(uint8_t kind);
// A project method's number by its name, 0 when none.
int16_t FindProjectMethod(const uint8_t* name);
// Raises a run-time error at the cursor's last token.
void RaiseAt(const CodeCursor& cursor, int16_t code);
// The pending error word (the language's PendingRuntimeError, read where it lives).
inline int16_t PendingError() { return PendingErrorWord(); }
// Rare on every path that asks: the compiler keeps what follows a pending error out of the
// straight line of the hot paths.
inline bool ErrorPending() { return __builtin_expect(PendingErrorWord() != 0, 0); }
bool ServesClient();

// --- values on the hot path: the evaluator makes and moves many values,
// most of them numbers, whose bytes beyond the head mean nothing.
inline constexpr int32_t kValueHeadBytes = 24;  // kind, flags and every payload but a string's
inline void SetUndefinedFast(LangValue& v) {
    std::memset(v.bytes, 0, kValueHeadBytes);
    v.bytes[kOffKind] = kKindUndefined;
    v.bytes[kOffUndefinedArrayKind] = kKindUndefined;
}
inline void MoveValueFast(LangValue& to, const LangValue& from) {
    const uint8_t k = from.Kind();
    // Two fixed sizes, so that each copy is a few moves and not a string move of a counted length.
    if (k == kKindAlpha || k == kKindString)
        std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    else
        std::memcpy(to.bytes, from.bytes, kValueHeadBytes);
}
// A value without handles of its own: a copy is a byte copy.
constexpr bool IsPlainScalar(uint8_t k) {
    return k == kKindReal || k == kKindLongint || k == kKindInteger || k == kKindBoolean || k == kKindDate ||
           k == kKindTime || k == kKindInt64 || k == kKindUndefined;
}
// CopyValueShallow of a number, date, time or boolean, made here: its
// payload and kind, nothing else of the target touched; false for any
// other kind (nothing done).
inline bool CopyScalarShallow(const LangValue& source, LangValue& target) {
    const uint8_t kind = source.Kind();
    switch (kind) {
        case kKindReal:
        case kKindInt64: std::memcpy(target.bytes + kOffPayload, source.bytes + kOffPayload, 8); break;
        case kKindLongint:
        case kKindTime: std::memcpy(target.bytes + kOffPayload, source.bytes + kOffPayload, 4); break;
        case kKindDate: std::memcpy(target.bytes + kOffPayload, source.bytes + kOffPayload, 6); break;
        case kKindInteger: std::memcpy(target.bytes + kOffPayload, source.bytes + kOffPayload, 2); break;
        case kKindBoolean: target.bytes[kOffPayload] = source.bytes[kOffPayload]; break;
        default: return false;
    }
    if (&source != &target) target.SetKind(kind);
    return true;
}

// --- variables holding plain values, read and written in their records
// The record of the running process's variable (no frame key), or 0 when
// compiled code or a missing variable leaves it to the by-name entries.
Handle PlainVariableRecord(uint8_t scope, const uint8_t* name);
// False when the record holds no plain value: the by-name read decides.
bool ReadPlainVariable(Handle record, LangValue& out, bool& declared);
// False when the record does not hold a plain value of the same kind.
bool WritePlainVariable(Handle record, const LangValue& value);
// Any value of a record found by PlainVariableRecord, read as the by-name
// read does (a shallow copy); false when the record is unusable.
bool ReadVariableRecord(Handle record, LangValue& out, bool& declared);
// The kind of the value a record holds (undefined when unusable).
uint8_t VariableRecordKind(Handle record);
// A text put over the text a record holds, as reading the old one, freeing
// it and storing the new one would; false (nothing done) when either is no
// text. The record takes over the value's block.
bool ReplaceVariableText(Handle record, const LangValue& value);

// --- the storage of calls: local tables and parameter blocks of ended calls, kept for the next ones
class VQ7Variables;
namespace detail {
// A call makes a parameter block and a local table and drops both when it
// returns; the next call takes them again from here instead of asking for
// new memory and a new registration. The interpreter runs on one thread.
// Only what nobody else holds comes here, emptied; it is all given back
// when no method runs any more in any process, and by ResetInterpreter.
struct CallStorage {
    static constexpr int32_t kKept = 32;
    // Parameter blocks by the parameters they hold (0 to 8) besides $0: a call of more makes
    // and frees its block each time.
    static constexpr int32_t kSizes = 9;
    Handle blocks[kSizes][kKept] = {};
    int32_t blockCount[kSizes] = {};
    VQ7Variables* tables[kKept] = {};
    int32_t tableCount = 0;
    // Small blocks of the texts and pointers ended calls were given, for the next calls'
    // arguments: taking one costs less than making one.
    static constexpr int32_t kKeptValueBlocks = 16;
    static constexpr int32_t kKeptValueBlockBytes = 256;
    Handle valueBlocks[kKeptValueBlocks] = {};
    int32_t valueBlockCount = 0;
    int32_t running = 0;  // methods running, in every process
};
inline CallStorage gCallStorage;  // inline: every call takes and gives back a block
}  // namespace detail
// NewParameterArrayFor when nothing is kept for that many parameters.
Handle NewParameterArraySlow(int32_t parameters);
// NewParameterArrayFor, a kept block taken here.
[[gnu::always_inline]] inline Handle TakeParameterArray(int32_t parameters) {
    detail::CallStorage& kept = detail::gCallStorage;
    if (uint32_t(parameters) < uint32_t(detail::CallStorage::kSizes) && kept.blockCount[parameters] > 0) {
        const Handle h = kept.blocks[parameters][--kept.blockCount[parameters]];
        SetUndefinedFast(*reinterpret_cast<LangValue*>(mac::HandleData(h)));
        return h;
    }
    return NewParameterArraySlow(parameters);
}
// The same with the block's data and size, found by the one look-up that makes $0 undefined.
[[gnu::always_inline]] inline Handle TakeParameterArray(int32_t parameters, mac::HandleBytes& bytes) {
    detail::CallStorage& kept = detail::gCallStorage;
    if (uint32_t(parameters) < uint32_t(detail::CallStorage::kSizes) && kept.blockCount[parameters] > 0) {
        const Handle h = kept.blocks[parameters][--kept.blockCount[parameters]];
        bytes = mac::BytesOfHandle(h);
        if (bytes.data != nullptr) SetUndefinedFast(*reinterpret_cast<LangValue*>(bytes.data));
        return h;
    }
    const Handle h = NewParameterArraySlow(parameters);
    bytes = mac::BytesOfHandle(h);
    return h;
}
VQ7Variables* TakeLocalTable();
// A call that takes no local table counts itself as running; null, for GiveBackLocalTable.
inline VQ7Variables* CallWithoutLocalTable() {
    ++detail::gCallStorage.running;
    return nullptr;
}
// Keeps the table when nobody else holds it, else lets it go.
void GiveBackLocalTable(VQ7Variables* table);
// FinishParameterArray where $0 and every parameter is a scalar and the
// block goes back to the kept ones: false (nothing done) otherwise.
inline bool FinishScalarParameterArray(Handle parameters, int16_t count, LangValue* result) {
    detail::CallStorage& kept = detail::gCallStorage;
    const int32_t held = count;
    if (result == nullptr || kept.running <= 0 || held < 0 || held >= detail::CallStorage::kSizes ||
        kept.blockCount[held] >= detail::CallStorage::kKept)
        return false;
    const mac::detail::MasterPointer* mp = mac::detail::Lookup(parameters);
    if (mp == nullptr || mp->flags != 0 || mp->size != (held + 1) * kLangValueSize) return false;
    LangValue* slots = reinterpret_cast<LangValue*>(mp->data);
    for (int32_t i = 1; i <= held; ++i)
        if (!IsPlainScalar(slots[i].Kind())) return false;
    if (slots[0].Kind() == kKindUndefined)
        result->SetKind(kKindUndefined);
    else if (!CopyScalarShallow(slots[0], *result))
        return false;
    kept.blocks[held][kept.blockCount[held]++] = parameters;
    mac::detail::gHandleTable.lastError = mac::noErr;  // as the look at the block's state leaves it
    return true;
}
// A block of size bytes an ended call's text or pointer argument left (0: none kept, or it
// could not take that size).
Handle TakeKeptValueBlockSlow(int32_t size);
// The same, with the block's data address (valid as HandleData's is), found by the one look-up.
[[gnu::always_inline]] inline Handle TakeKeptValueBlock(int32_t size, uint8_t*& data) {
    // The last one kept first: of that size, it is taken as the slow way's first look takes it.
    detail::CallStorage& kept = detail::gCallStorage;
    if (kept.valueBlockCount > 0) {
        const Handle h = kept.valueBlocks[kept.valueBlockCount - 1];
        if (const mac::detail::MasterPointer* mp = mac::detail::Lookup(h); mp != nullptr && mp->size == size) {
            --kept.valueBlockCount;
            mac::detail::gHandleTable.lastError = mac::noErr;  // as a new block leaves it
            data = mp->data;
            return h;
        }
    }
    const Handle h = TakeKeptValueBlockSlow(size);
    data = h != 0 ? mac::HandleData(h) : nullptr;
    return h;
}
[[gnu::always_inline]] inline Handle TakeKeptValueBlock(int32_t size) {
    uint8_t* data;
    return TakeKeptValueBlock(size, data);
}
// FinishParameterArray once FinishScalarParameterArray answered false.
void FinishParameterArrayOfValues(Handle parameters, int16_t count, LangValue* result);
// A parameter's value cleared, the small block of a text or a pointer it owned kept for the
// next calls' arguments while methods run.
[[gnu::always_inline]] inline void KeepBlockOrClear(LangValue& value) {
    detail::CallStorage& kept = detail::gCallStorage;
    const uint8_t kind = value.Kind();
    const int32_t at = kind == kKindText ? kOffTextHandle : kOffPayload;
    if ((kind == kKindText || kind == kKindPointer) && kept.running > 0 &&
        kept.valueBlockCount < detail::CallStorage::kKeptValueBlocks) {
        const Handle h = value.HandleAt(at);
        if (const mac::detail::MasterPointer* mp = h != 0 ? mac::detail::Lookup(h) : nullptr;
            mp != nullptr && mp->flags == 0 && mp->size <= detail::CallStorage::kKeptValueBlockBytes) {
            kept.valueBlocks[kept.valueBlockCount++] = h;
            // The slot owns the block no more: its kind says so (the block's next call sets its
            // slots anew).
            value.SetKind(kKindUndefined);
            mac::detail::gHandleTable.lastError = mac::noErr;  // as its disposal would leave it
            return;
        }
    }
    ClearValue(value);
}
// The two in one, for an ended call's own block: looked up once, and its parameters' kinds
// read once. In line: a method's call from a line gives its block back so at every call.
[[gnu::always_inline]] inline void FinishCallParameterArray(Handle parameters, int16_t count, LangValue& result) {
    detail::CallStorage& kept = detail::gCallStorage;
    const mac::detail::MasterPointer* mp = mac::detail::Lookup(parameters);
    if (mp == nullptr || mp->flags != 0 || kept.running <= 0 || count < 0 || count >= detail::CallStorage::kSizes ||
        kept.blockCount[count] >= detail::CallStorage::kKept || mp->size != (count + 1) * kLangValueSize) {
        FinishParameterArray(parameters, count, &result);
        return;
    }
    LangValue* const slots = reinterpret_cast<LangValue*>(mp->data);
    // The parameters that are no scalar, by bit: each kind looked up, without a branch of its own.
    static_assert(detail::CallStorage::kSizes == 9, "the cases below go up to the largest kept block");
    static constexpr std::array<uint8_t, 256> kOwns = [] {
        std::array<uint8_t, 256> owns{};
        for (int32_t kind = 0; kind < 256; ++kind) owns[size_t(kind)] = IsPlainScalar(uint8_t(kind)) ? 0 : 1;
        return owns;
    }();
    const auto notScalar = [slots](int32_t k) { return uint32_t(kOwns[slots[k].Kind()]) << k; };
    uint32_t owning = 0;
    switch (count) {
        case 8: owning |= notScalar(8); [[fallthrough]];
        case 7: owning |= notScalar(7); [[fallthrough]];
        case 6: owning |= notScalar(6); [[fallthrough]];
        case 5: owning |= notScalar(5); [[fallthrough]];
        case 4: owning |= notScalar(4); [[fallthrough]];
        case 3: owning |= notScalar(3); [[fallthrough]];
        case 2: owning |= notScalar(2); [[fallthrough]];
        case 1: owning |= notScalar(1); [[fallthrough]];
        default: break;
    }
    const bool owned = owning != 0;
    // FinishParameterArrayOfValues's way for those, the last first: the next call takes its
    // arguments' blocks in their order, each then the last one kept. Clearing moves no block
    // and changes no other slot's kind.
    while (owning != 0) {
        const int32_t k = 31 - std::countl_zero(owning);
        owning &= ~(1u << k);
        KeepBlockOrClear(slots[k]);
    }
    if (!owned) {
        // FinishScalarParameterArray's way.
        if (slots[0].Kind() == kKindUndefined) {
            result.SetKind(kKindUndefined);
        } else if (!CopyScalarShallow(slots[0], result)) {
            FinishParameterArrayOfValues(parameters, count, &result);
            return;
        }
        kept.blocks[count][kept.blockCount[count]++] = parameters;
        mac::detail::gHandleTable.lastError = mac::noErr;  // as the look at the block's state leaves it
        return;
    }
    // A method's answer is mostly a number or none: copied in line as the shallow copy makes it
    // (of none, the kind alone).
    if (!CopyScalarShallow(slots[0], result)) {
        if (slots[0].Kind() == kKindUndefined)
            result.SetKind(kKindUndefined);
        else
            CopyValueShallow(slots[0], result);
    }
    // Its state was found plain by the look-up above, and clearing or copying its values locks
    // no block: it is kept without a second look.
    if (kept.blockCount[count] < detail::CallStorage::kKept) {
        kept.blocks[count][kept.blockCount[count]++] = parameters;
        mac::detail::gHandleTable.lastError = mac::noErr;  // as the look at the block's state leaves it
        return;
    }
    mac::DisposeHandle(parameters);
}
// Gives back everything kept; the reset also forgets the methods running.
void ReleaseCallStorage();
void ResetCallStorage();

// --- the evaluator
void EvaluateExpression(LangValue& result, CodeCursor& cursor);
// The rest of an evaluation from the tokens, once the operand of a token
// of that kind was read (before its pointer, character or byte is looked
// at) with the pending operator and sign: where decoded code leaves an
// expression to them.
void EvaluateAfterOperand(LangValue& accumulator, LangValue& operand, uint8_t pending, bool negate, uint8_t kind,
                          CodeCursor& cursor, bool referenceMode);
// The start of every evaluation: the stack guard (false, the result
// undefined and the overflow raised, when it is short), the reference mode
// taken and cleared, the pending second index cleared.
bool BeginEvaluation(LangValue& result, CodeCursor& cursor, bool& referenceMode);
// The stack guard's slow side: false when the reserve leaves enough, else
// the overflow raised, the result undefined and the cursor closed.
bool ExpressionStackShort(int32_t free, int32_t guard, LangValue& result, CodeCursor& cursor);
namespace detail {
inline bool gReferenceMode = false;  // the engine's reference-mode switch, read by every evaluation
}  // namespace detail
// GetFreeStackSpace, inlined where a call or an expression starts.
[[gnu::always_inline]] inline int32_t FreeStackSpaceHere() {
    return int32_t(std::clamp<int64_t>(fiber::FreeStackBytes(), INT32_MIN, INT32_MAX));
}
// The same for the running process's record, already read; inline, as every
// expression starts with it.
[[gnu::always_inline]] inline bool BeginEvaluationIn(taskuser* process, LangValue& result, CodeCursor& cursor,
                                                     bool& referenceMode) {
    const bool servesClient = process != nullptr && process->networkComponent > 0;
    const int32_t free = FreeStackSpaceHere(), guard = ExpressionStackGuard(servesClient);
    if (free < guard && ExpressionStackShort(free, guard, result, cursor)) [[unlikely]]
        return false;
    referenceMode = detail::gReferenceMode;
    detail::gReferenceMode = false;
    if (process != nullptr) process->pendingSecondIndex = -1;
    return true;
}
// BeginEvaluationIn where the caller may know the stack clear of the expression guard (its
// frame far enough above the limit): the guard is then not measured again.
[[gnu::always_inline]] inline bool BeginEvaluationKnowing(bool stackClear, taskuser* process, LangValue& result,
                                                          CodeCursor& cursor, bool& referenceMode) {
    if (!stackClear) return BeginEvaluationIn(process, result, cursor, referenceMode);
    referenceMode = detail::gReferenceMode;
    detail::gReferenceMode = false;
    if (process != nullptr) process->pendingSecondIndex = -1;
    return true;
}
// The sign change the operators make of a negated operand.
inline void NegateNumber(LangValue& v) {
    if (v.Kind() == kKindReal) {
        v.SetReal(kOffPayload, -v.Real(kOffPayload));
    } else if (v.Kind() == kKindLongint) {
        v.SetI32(kOffPayload, int32_t(0u - uint32_t(v.I32(kOffPayload))));
    } else if (v.Kind() == kKindInt64) {
        uint64_t n;
        std::memcpy(&n, v.bytes + kOffPayload, 8);
        n = 0ull - n;
        std::memcpy(v.bytes + kOffPayload, &n, 8);
    }
}

// A longint modulo a longint as the value operators make it: 0 by 0 or -1.
inline uint32_t LongintModulo(uint32_t a, uint32_t b) {
    const int32_t x = int32_t(a), y = int32_t(b);
    return y == 0 || y == -1 ? 0u : uint32_t(x % y);
}
// A real modulo as the value operators make it: of both rounded to 8-byte
// integers, 0 by 0 or -1. Out of line: the number pairs are inlined everywhere.
double RealModulo(double a, double b);

// A comparison of two longints as the value operators make it: exact, the
// tolerance of reals left out. False when op is no comparison.
inline bool CompareLongints(uint8_t op, int32_t a, int32_t b, bool& answer) {
    switch (op) {
        case kOpLess: answer = a < b; return true;
        case kOpGreater: answer = a > b; return true;
        case kOpEqual: answer = a == b; return true;
        case kOpNotEqual: answer = a != b; return true;
        case kOpLessOrEqual: answer = a <= b; return true;
        case kOpGreaterOrEqual: answer = a >= b; return true;
        default: return false;
    }
}

// A date and a longint or a real (either first) by plus or minus, as the
// value operators move the date; false leaves anything else to them.
bool ApplyDateOperator(LangValue& accumulator, const LangValue& operand, uint8_t op, bool negate);

// Reals and longints by the commonest operators, answered as the value
// operators answer them (a longint beside a real counts as a real, a
// negated longint wraps before it does), and a date moved by one, without
// their call and copies; false leaves everything to them.
inline bool ApplyNumberOperator(LangValue& accumulator, const LangValue& operand, uint8_t op, bool negate) {
    static_assert(kOpPlus == 0 && kOpMinus == 1 && kOpDivide == 2 && kOpTimes == 3);
    const uint8_t left = accumulator.Kind(), right = operand.Kind();
    if (left == kKindLongint && right == kKindLongint) {
        const uint32_t a = uint32_t(accumulator.I32(kOffPayload));
        const uint32_t b = negate ? 0u - uint32_t(operand.I32(kOffPayload)) : uint32_t(operand.I32(kOffPayload));
        uint32_t number = 0;
        switch (op) {
            case kOpPlus: number = a + b; break;
            case kOpMinus: number = a - b; break;
            case kOpTimes: number = a * b; break;
            case kOpModulo: number = LongintModulo(a, b); break;
            case kOpDivide: {
                const double quotient = double(int32_t(a)) / double(int32_t(b));
                SetUndefinedFast(accumulator);
                accumulator.SetKind(kKindReal);
                accumulator.SetReal(kOffPayload, quotient);
                return true;
            }
            default: {
                bool answer = false;
                if (!CompareLongints(op, int32_t(a), int32_t(b), answer)) return false;
                SetUndefinedFast(accumulator);
                accumulator.SetKind(kKindBoolean);
                accumulator.SetU8(kOffPayload, answer ? 1 : 0);
                return true;
            }
        }
        SetUndefinedFast(accumulator);
        accumulator.SetKind(kKindLongint);
        accumulator.SetI32(kOffPayload, int32_t(number));
        return true;
    }
    if ((left != kKindReal && left != kKindLongint) || (right != kKindReal && right != kKindLongint))
        return (left == kKindDate || right == kKindDate) && ApplyDateOperator(accumulator, operand, op, negate);
    const double a = left == kKindReal ? accumulator.Real(kOffPayload) : double(accumulator.I32(kOffPayload));
    double b;
    if (right == kKindReal)
        b = negate ? -operand.Real(kOffPayload) : operand.Real(kOffPayload);
    else
        b = double(negate ? int32_t(0u - uint32_t(operand.I32(kOffPayload))) : operand.I32(kOffPayload));
    double number = 0;
    bool answer = false;
    switch (op) {
        case kOpPlus: number = a + b; break;
        case kOpMinus: number = a - b; break;
        case kOpTimes: number = a * b; break;
        case kOpDivide: number = a / b; break;
        case kOpModulo:
            SetUndefinedFast(accumulator);
            accumulator.SetKind(kKindReal);
            accumulator.SetReal(kOffPayload, RealModulo(a, b));
            return true;
        case kOpLess: answer = RealBelowBeyondEpsilon(&a, &b); break;
        case kOpGreater: answer = RealAboveBeyondEpsilon(&a, &b); break;
        case kOpEqual: answer = EqualReals(&a, &b); break;
        case kOpNotEqual: answer = !EqualReals(&a, &b); break;
        case kOpLessOrEqual: answer = RealLessOrEqual(&a, &b); break;
        case kOpGreaterOrEqual: answer = RealGreaterOrEqual(&a, &b); break;
        default: return false;
    }
    SetUndefinedFast(accumulator);
    if (op <= kOpTimes) {
        accumulator.SetKind(kKindReal);
        accumulator.SetReal(kOffPayload, number);
    } else {
        accumulator.SetKind(kKindBoolean);
        accumulator.SetU8(kOffPayload, answer ? 1 : 0);
    }
    return true;
}

// Folds an operand into the accumulator by the pending operator (negating
// it first when asked); the operand is consumed, a failing operator raised
// at the cursor's last token. The value operators answer what the number
// pairs do not.
void CombineByOperators(LangValue& accumulator, LangValue& operand, uint8_t pending, bool negate,
                        const CodeCursor& cursor);
inline void CombineOperand(LangValue& accumulator, LangValue& operand, uint8_t pending, bool negate,
                           const CodeCursor& cursor) {
    if (accumulator.Kind() == kKindUndefined && pending == kOpTimes) {
        // Nothing yet times the operand is the operand: it is ours, so it moves.
        if (negate) NegateNumber(operand);
        MoveValueFast(accumulator, operand);
        accumulator.bytes[kOffFlags] = 0;
        return;
    }
    if (ApplyNumberOperator(accumulator, operand, pending, negate)) return;
    CombineByOperators(accumulator, operand, pending, negate, cursor);
}
// The operands: a constant token's value; a whole variable (its record as
// PlainVariableRecord finds it, or 0); parameter n of the frame (the value
// left alone when there is none).
void ReadConstantToken(const uint8_t* token, LangValue& out);
void ReadWholeVariable(uint8_t scope, const uint8_t* name, Handle record, LangValue& out);
// A variable's value as read (shared) made the operand it is as a whole.
void WholeVariableOperand(const LangValue& v, LangValue& out);
void ReadParameter(MethodCallFrame* frame, int32_t n, LangValue& out);
// An element of a variable as an operand, its index's value read (and taken here): a
// number picks an element of what the variable holds (record: the variable's record when
// known, else 0 and found by name), a text names another variable; a second index is
// read at the cursor only when secondMayFollow. With lendText, an element of texts is read
// sharing the array's block instead of a copy of it: true when out holds such a block,
// which is valid only until anything else runs and is never freed by the reader.
bool VariableElementOperand(CodeCursor& cursor, uint8_t scope, const uint8_t* name, Handle record, LangValue& index,
                            LangValue& out, bool secondMayFollow, bool lendText = false);
// The pending element indexes back to none, as a reference parse starts.
void ResetPendingIndexes();
// The value of a number-valued index expression (the cursor after the
// opening token); false after raising `error` when it is no number.
bool EvaluateIndex(CodeCursor& cursor, int16_t error, int32_t& index);
bool IsNumberKind(uint8_t kind);

// A reference parsed for a target or a command argument.
enum ReferenceKind : uint8_t { kRefField = 3, kRefVariable = 9, kRefNone = 22 };
struct Reference {
    uint8_t kind = kRefNone;
    LangValue node;         // the field-reference node (kind 3)
    uint8_t name[32] = {};  // the variable's Pascal name
    uint8_t scope = 1;
    int32_t index = -1;
    int32_t secondIndex = -1;
    uint32_t frameKey = 0;
    bool parameter = false;  // a $n parameter (index holds its number)
};
void ParseReference(CodeCursor& cursor, Reference& reference);
// The target of an assignment statement at the cursor parsed as the statement reader parses it,
// and its ":=" read: false, the cursor back where it was, when the statement reader would go
// on in another way (no reference, or anything else behind it); true too when it raised.
bool ParseAssignmentTarget(CodeCursor& cursor, Reference& reference);
// The value evaluated for a parsed target put in it, as the statement reader assigns it.
void AssignToReference(const Reference& reference, LangValue& value, const CodeCursor& cursor);
// What a pointer's record designates read into out, as the evaluator reads the operand behind
// "->" (the cursor just past it); the record is only read.
void DereferencePointerRecord(CodeCursor& cursor, const uint8_t* record, LangValue& out);
// The field-reference node of a field token, as the reference parser and
// the evaluator make it.
LangValue FieldNodeOfToken(const uint8_t* token);
// The designator the argument parser makes of a variable's token standing alone (nothing
// behind it but ";" or ")"), its flag byte 1, as MatchReferenceNode leaves it; and the scope
// its parse leaves pending.
LangValue VariableDesignatorOfToken(const uint8_t* token);
inline bool IsProcessVariableNode(const LangValue& node) { return node.Kind() == tkProcessVariable; }

// --- project method calls
// The arguments of a call, read into its parameter array.
class CallArgumentReader {
public:
    // Appends each argument (a shallow copy) to parameters, which may be 0
    // when memory ran out, counting those appended; stops at an error.
    virtual void Read(Handle parameters, int16_t& count) = 0;
    // How many it will read when none fails (-1 when not known before).
    virtual int32_t Expected() const { return -1; }

protected:
    ~CallArgumentReader() = default;
};
// A call's method as found at a code epoch (see CodeEpoch): its number and
// line list, found again by name once the epoch has moved.
struct ResolvedCall {
    uint64_t epoch = UINT64_MAX;
    int16_t method = 0;
    Handle lines = 0;
    int16_t lineCount = 0;
};
// CallMethodInExpression with the arguments read by the reader; an unknown
// method is raised at the cursor's last token, before the arguments are read.
// resolved (when given) keeps what the name was found to be.
void CallMethodWithArguments(CodeCursor& cursor, const uint8_t* name, LangValue& result, CallArgumentReader& arguments,
                             ResolvedCall* resolved = nullptr);
// The rest of CallMethodWithArguments once the arguments of the method
// found are in their block (no error pending): the call, and $0 read back
// into result as the block is given back.
void CallFoundMethod(CodeCursor& cursor, const ResolvedCall& found, Handle parameters, int16_t count,
                     LangValue& result);
// ExecuteMethodLines for the interpreter's own calls, which have moved the
// code epoch where they had to.
void RunMethodLines(Handle lines, MethodCallFrame* frame, int16_t methodNumber, int16_t lineCount);
// CallFoundMethod's steps for a scanned method called from a frame of no
// object while no debugger hook is set and no compiled code is loaded.
void CallMethodInPlace(MethodCallFrame* caller, const ResolvedCall& found, Handle parameters, int16_t count,
                       LangValue& result);
// Whether the stack is short of the object call's guard (its reserve only
// raises the guard, so it is read only near it).
[[gnu::always_inline]] inline bool ObjectCallStackShort() {
    const int32_t free = FreeStackSpaceHere(), guard = ObjectCallStackGuard();
    return free < guard && free < guard - int32_t(CurrentLanguageState().stackReserve);
}
// A call made near the object call's guard goes on on a further stack of
// the process (see kExtraStackBytes): call() run there, true; false when
// the stack is not that short, or the process may take no more, and
// nothing ran.
template <typename Call>
[[gnu::noinline]] bool RunOnExtraStack(Call& call) {
    if (fiber::Fiber::ExtraStackDepth() >= kMaxExtraStacks) return false;
    return fiber::Fiber::RunOnExtraStack(
        kExtraStackBytes, [](void* c) { (*static_cast<Call*>(c))(); }, &call);
}
template <typename Call>
[[gnu::always_inline]] inline bool CallOnExtraStackWhenDeep(Call&& call) {
    if (FreeStackSpaceHere() >= ObjectCallStackGuard() + kExtraStackRoom) [[likely]]
        return false;
    return RunOnExtraStack(call);
}
// Whether any debugger hook is set: the debugger may change code between any two lines.
namespace detail {
inline bool gDebuggerInstalled = false;  // asked at every decoded call
}  // namespace detail
inline bool DebuggerInstalled() { return __builtin_expect(detail::gDebuggerInstalled, false); }

// --- statements and commands
void ExecuteStatement(CodeCursor& cursor);
void CallCommand(CodeCursor& cursor, LangValue& result, MethodCallFrame* frame);
// What the argument parser found for a decoded call, kept with it: the
// command's syntax entry (null: none kept yet) and whether it is a chain,
// both the syntax's own while its generation holds; and the walk of a call
// that read nothing but fields and parameters standing alone and the tokens
// the decoded call knows: such a walk reads no value and no token of its own, so it
// makes the same list each time its syntax entry is the same.
struct CommandTraits;
struct RecordedWalk {
    static constexpr int32_t kMaxFields = 6;
    static constexpr int32_t kMaxValues = 2;
    syntax::SyntaxEntryHeader* entry = nullptr;
    int16_t command = 0;
    uint32_t generation = 0;
    bool chain = false;
    bool values = false;    // a chain of values, each but the last taken (see CallWithValueChain)
    bool recorded = false;  // the walk below is kept
    int16_t position = 0;   // the cursor as the walk left it (it reads no expression's end)
    int16_t tokenStart = 0;
    bool resetPending = false;  // a field was read: the pending indexes went back to none
    int16_t pendingScope = -1;  // the scope the last variable read left pending, -1 for none
    int32_t count = 0;
    std::array<const LangValue*, kMaxFields> fields{};  // the nodes the list took, in order
    std::array<VariablePlace*, kMaxFields> places{};    // where a variable's node's was found, or null
    // Or the walk of a chain whose first valueCount nodes took values the decoded call read,
    // each matched against its node, and whose other nodes (at least one) took the fields
    // above: it reads the values again and makes the same list of fields.
    bool valuesThenFields = false;
    int32_t valueCount = 0;
    // Or the walk of a syntax with alternatives whose first count nodes took the fields above
    // and whose valueCount nodes after them took values the decoded call read, where each
    // began (and the token before it), by nodes of these kinds: no node took a marker, none
    // failed a value and the walk never started again. It reads the values again, each
    // matched against its node's kind; one its node does not take makes the walk again.
    bool fieldsThenValues = false;
    std::array<int16_t, kMaxValues> valueStarts{};
    std::array<int16_t, kMaxValues> valueTokenStarts{};
    std::array<uint8_t, kMaxValues> valueKinds{};
    // The command's traits when they give it a body: its call made again goes to the body's
    // dispatch, not looked up again (the table is the program's, read once).
    const CommandTraits* body = nullptr;
};

// Whether what was kept holds for a call of the command with the syntax now
// loaded: the entry, and the walk itself.
bool EntryKeptFor(const RecordedWalk& walk, int16_t command);
bool WalkKeptFor(const RecordedWalk& walk, int16_t command);
// The same, the syntax's generation read by the caller.
inline bool WalkKeptFor(const RecordedWalk& walk, int16_t command, uint32_t generation) {
    return walk.recorded && walk.entry != nullptr && walk.command == command && walk.generation == generation;
}
// The call of a command whose kept walk of fields only holds (WalkKeptFor), no error pending,
// the current command set to it: as CallCommandDecoded makes it, without the decoded values,
// which that walk never reads.
void CallCommandFromKeptWalk(const RecordedWalk& walk, CodeCursor& cursor, LangValue& result, MethodCallFrame* frame,
                             int16_t command);
// The generation of the syntax loaded when a command's syntax is a chain of values that a
// parenthesized list of that many arguments fills (the walk reads them all and ends where
// the list does, an error aside); 0 when it is not.
uint32_t ValuesFillSyntax(int16_t command, int32_t arguments);
// What the argument parser raises: a separator missing, after the last argument, a list its syntax does not take.
inline constexpr int16_t kErrSeparator = 24;
inline constexpr int16_t kErrLastSeparator = 58;
inline constexpr int16_t kErrSyntax = 59;
// Whether a value node of that kind takes the value, as the argument parser matches it (a
// time or a longint made the real a node wants, a string the text another wants).
[[gnu::always_inline]] inline bool AcceptsValue(uint8_t nodeKind, LangValue& v) {
    const uint8_t k = v.Kind();
    switch (nodeKind) {
        case 1:
            if (k == kKindTime) {
                SetValueToReal(v, double(v.I32(kOffPayload)));
                return true;
            }
            return k == kKindReal || k == kKindLongint || k == kKindInt64;
        case 2:
            if (k == kKindLongint || k == kKindTime) {
                SetValueToReal(v, double(v.I32(kOffPayload)));
                return true;
            }
            if (k == kKindInt64) {
                int64_t n;
                std::memcpy(&n, v.bytes + kOffPayload, 8);
                SetValueToReal(v, double(n));
                return true;
            }
            return k == kKindReal;
        case 3: return k == kKindText || k == kKindString;
        case 4:
            if (k == kKindString) {
                uint8_t chars[256];
                GetValueString255(v, chars);
                v.MakeUndefined();
                SetValueToText(chars, v);
                return v.Kind() == kKindText;
            }
            return k == kKindText;
        case 5: return k == kKindDate;
        case 6: return k == kKindBoolean;
        case 7: return k == kKindTime;
        case 8: return k == kKindPointer;
        case 9: return true;
        case 10: return k != kKindUndefined;
        default: return false;
    }
}

// The values of a built-in command's arguments as decoded code holds them:
// Evaluate does what EvaluateExpression does at the cursor (and moves it
// as far), or answers false when no decoded argument starts there; lent
// tells that out shares a variable's own text instead of a copy of it (the
// call reads it, and nobody frees it);
// FieldNode does what ParseReference does with a field or a parameter
// standing alone there and answers its node (a parameter's designator), or
// answers null; TokenAt gives the kind of the token at a
// position and where it ends when the decoded call read it there.
class DecodedCommandValues {
public:
    virtual bool Evaluate(LangValue& out, CodeCursor& cursor, bool& lent) = 0;
    virtual const LangValue* FieldNode(CodeCursor& cursor) = 0;
    virtual bool TokenAt(int16_t position, uint8_t& kind, int16_t& after) const = 0;
    // Whether a field, a parameter or a variable standing alone starts there: its token is
    // no operator.
    virtual bool FieldStartsAt(int16_t) const { return false; }
    // Where the call's walk is kept, or null when it is not kept.
    virtual RecordedWalk* Walk() { return nullptr; }
    // Where the variable of the designator FieldNode answered last was found last (kept
    // with the call), or null.
    virtual VariablePlace* FieldPlace() { return nullptr; }

protected:
    ~DecodedCommandValues() = default;
};
// CallCommand, the value arguments that start where a decoded one does
// taken from it; everything else is read from the tokens.
void CallCommandDecoded(CodeCursor& cursor, LangValue& result, MethodCallFrame* frame, DecodedCommandValues& values);
// A command token a statement reads as the start of an assignment's target.
bool IsTargetCommand(const uint8_t* token);
// The designator the argument parser makes of a reference to a variable or a
// parameter (its flag byte left), and of parameter n read alone.
void FillDesignator(const Reference& r, LangValue& a);
LangValue ParameterDesignator(int16_t n);
// The assignment of a whole variable (record: as PlainVariableRecord finds
// it, or 0) and of parameter n (characterIndex -1: the whole value); the
// value is consumed, errors raised at the cursor's last token.
void AssignToVariableRecord(uint8_t scope, const uint8_t* name, uint32_t frameKey, Handle record, LangValue& value,
                            const CodeCursor& cursor);
void AssignToParameterNumber(int32_t n, int32_t characterIndex, LangValue& value, const CodeCursor& cursor);
// The parameter reached by $n of the frame (a slot of its array), or null.
[[gnu::always_inline]] inline LangValue* ParameterSlot(MethodCallFrame* frame, int32_t n) {
    if (frame == nullptr || frame->parameters == 0 || n < 0 || n > frame->parameterCount) return nullptr;
    const mac::HandleBytes block = mac::BytesOfHandle(frame->parameters);
    if ((n + 1) * kLangValueSize > block.size) return nullptr;
    return reinterpret_cast<LangValue*>(block.data) + n;
}

// The reference-mode switch (engine global) and the field found through a pointer.
void SetReferenceMode(bool on);

}  // namespace lang
