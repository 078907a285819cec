// The value operators.
#include "forms/misc/ValueOperators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "language/interpreter/ValueOperators.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "toolbox/intl/NumberRoutines.h"

namespace forms {

using namespace lang;

namespace {

// Applies a binary language operator to two values and leaves either a new value or an error code.
// ApplyOperator clears the result, copies the operands, turns a string into a text when the other
// side is no string, widens numbers and hands the pair to Dispatch, which picks a routine by the
// two kinds. The routine writes the result and returns kOk, or returns an error, after which the
// result is cleared again. InstallValueOperators gives ApplyOperator and SamePointerValue to the
// language layer.
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kNotBoolean = 11;
inline constexpr uint16_t kNotNumber = 12;
inline constexpr uint16_t kNotText = 13;
inline constexpr uint16_t kNotDate = 14;
inline constexpr uint16_t kNoPair = 15;
inline constexpr int32_t kMaxText = 32000;

// These numbers are what callers pass as op, so they cannot be renumbered here alone. Codes
// without a name, such as 13 or 19, match no case and end in an error.
enum Op : uint8_t {
    kAdd = 0,
    kSub = 1,
    kDiv = 2,
    kMul = 3,
    kLess = 4,
    kGreater = 5,
    kEqual = 6,
    kNotEqual = 7,
    kAnd = 8,
    kOr = 9,
    kPower = 10,
    kLessEq = 11,
    kGreaterEq = 12,
    kIntDiv = 16,
    kMod = 17,
    kXor = 18,
    kShr = 20,
    kShl = 21,
    kSetBit = 22,
    kClearBit = 23,
    kTestBit = 24,
};

// kAnd and kOr also serve two booleans; that does no harm in Widen, which rounds only operands
// that are reals.
bool IsBitOperator(uint8_t op) { return op == kAnd || op == kOr || op == kXor || (op >= kShr && op <= kTestBit); }

int64_t Int64Of(const LangValue& v) {
    int64_t n;
    // The payload lies in a byte array, so it is copied out instead of being read through a cast
    // pointer, which could break alignment and aliasing rules.
    std::memcpy(&n, v.bytes + kOffPayload, 8);
    return n;
}
void SetInt64(LangValue& v, int64_t n) {
    v.SetKind(kKindInt64);
    std::memcpy(v.bytes + kOffPayload, &n, 8);
}
// Rounds to 64 bits first and then keeps the low 32, so a value beyond the long range wraps:
// 4294967297.0 gives 1.
int32_t RoundToLong(double d) { return int32_t(uint32_t(uint64_t(RoundRealToInt64(&d)))); }
double RealOf(const LangValue& v) {
    switch (v.Kind()) {
        case kKindReal: return v.Real(kOffPayload);
        case kKindLongint:
        case kKindTime: return double(v.I32(kOffPayload));
        case kKindInt64: return double(Int64Of(v));
        default: return 0;
    }
}
// A time is not counted as a number, so Dispatch answers kNoPair for a text times a time or a date
// plus a time.
bool IsNumber(uint8_t k) { return k == kKindReal || k == kKindLongint || k == kKindInt64; }

void ToReal(LangValue& v) { SetValueToReal(v, RealOf(v)); }

void SetBoolean(LangValue& out, bool on) { SetValueToBoolean(out, on); }

// Comparison results of the three-way orders.
bool Compared(uint8_t op, int order /* -1, 0, 1 */) {
    switch (op) {
        case kLess: return order < 0;
        case kGreater: return order > 0;
        case kEqual: return order == 0;
        case kNotEqual: return order != 0;
        case kLessEq: return order <= 0;
        case kGreaterEq: return order >= 0;
        default: return false;
    }
}
// kAnd, kOr and kPower lie between the two groups of comparison codes, so a single range would not
// do.
bool IsComparison(uint8_t op) { return (op >= kLess && op <= kNotEqual) || op == kLessEq || op == kGreaterEq; }

uint16_t RealWithReal(double a, double b, uint8_t op, LangValue& out) {
    switch (op) {
        case kAdd: SetValueToReal(out, a + b); return kOk;
        case kSub: SetValueToReal(out, a - b); return kOk;
        // A zero divisor is not caught here: floating-point division then gives an infinity or a
        // NaN, whereas kMod below answers 0.
        case kDiv: SetValueToReal(out, a / b); return kOk;
        case kMul: SetValueToReal(out, a * b); return kOk;
        case kLess: SetBoolean(out, RealBelowBeyondEpsilon(&a, &b)); return kOk;
        case kGreater: SetBoolean(out, RealAboveBeyondEpsilon(&a, &b)); return kOk;
        case kEqual: SetBoolean(out, EqualReals(&a, &b)); return kOk;
        case kNotEqual: SetBoolean(out, !EqualReals(&a, &b)); return kOk;
        case kLessEq: SetBoolean(out, RealLessOrEqual(&a, &b)); return kOk;
        case kGreaterEq: SetBoolean(out, RealGreaterOrEqual(&a, &b)); return kOk;
        case kPower: SetValueToReal(out, std::pow(a, b)); return kOk;
        // Rounds down, unlike the whole-number routines, which cut toward zero: -7.0 by 2.0 gives
        // -4, but the longints -7 and 2 give -3.
        case kIntDiv: SetValueToReal(out, std::floor(a / b)); return kOk;
        case kMod: {
            // Both operands are rounded to whole numbers before the remainder is taken, so 7.6
            // modulo 3 is 8 % 3 = 2. A divisor that rounds to 0, such as 0.2, gives 0.
            const int64_t x = RoundRealToInt64(&a), y = RoundRealToInt64(&b);
            SetValueToReal(out, y == 0 ? 0.0 : double(x % y));
            return kOk;
        }
        default: return kNotNumber;
    }
}

uint16_t LongWithLong(int32_t a, int32_t b, uint8_t op, LangValue& out) {
    // Sums, differences and products are computed unsigned, where overflow wraps by definition; in
    // signed arithmetic it would be undefined. 2147483647 + 1 gives -2147483648.
    const uint32_t ua = uint32_t(a), ub = uint32_t(b);
    switch (op) {
        case kAdd: SetValueToLongint(out, int32_t(ua + ub)); return kOk;
        case kSub: SetValueToLongint(out, int32_t(ua - ub)); return kOk;
        case kMul: SetValueToLongint(out, int32_t(ua * ub)); return kOk;
        // Plain division of two longints gives a real, so 7 by 2 is 3.5; kIntDiv is the one that
        // stays whole.
        case kDiv: SetValueToReal(out, double(a) / double(b)); return kOk;
        case kAnd: SetValueToLongint(out, int32_t(ua & ub)); return kOk;
        case kOr: SetValueToLongint(out, int32_t(ua | ub)); return kOk;
        case kXor: SetValueToLongint(out, int32_t(ua ^ ub)); return kOk;
        case kPower: SetValueToReal(out, std::pow(double(a), double(b))); return kOk;
        case kIntDiv:
            // Two cases must not reach the division: a divisor of 0, which answers 0, and
            // INT32_MIN by -1, whose quotient does not fit and which answers INT32_MIN.
            SetValueToLongint(out, b == 0 || (a == INT32_MIN && b == -1) ? (b == 0 ? 0 : a) : a / b);
            return kOk;
        // Any number leaves 0 when divided by -1; answering that directly avoids INT32_MIN % -1,
        // which is undefined.
        case kMod: SetValueToLongint(out, b == 0 || b == -1 ? 0 : a % b); return kOk;
        case kShr:
        case kShl: {
            // A negative count shifts by its low five bits; 32 or more gives 0.
            const uint32_t count = b < 0 ? (ub & 31u) : ub;
            // A C++ shift by 32 or more is undefined, hence the test. The right shift works on the
            // unsigned value and brings in zeros, so -1 shifted right by 28 gives 15.
            const uint32_t v = count >= 32 ? 0 : (op == kShr ? ua >> count : ua << count);
            SetValueToLongint(out, int32_t(v));
            return kOk;
        }
        // The bit number is taken modulo 32 here and in the next two cases, so 33 names bit 1.
        case kSetBit: SetValueToLongint(out, int32_t(ua | (1u << (ub & 31u)))); return kOk;
        case kClearBit: SetValueToLongint(out, int32_t(ua & ~(1u << (ub & 31u)))); return kOk;
        case kTestBit: SetBoolean(out, (ua >> (ub & 31u)) & 1u); return kOk;
        default:
            if (IsComparison(op)) {
                SetBoolean(out, Compared(op, a < b ? -1 : a > b ? 1 : 0));
                return kOk;
            }
            return kNotNumber;
    }
}

uint16_t TimeWithTime(int32_t a, int32_t b, uint8_t op, LangValue& out) {
    auto time = [&](int32_t seconds) {
        SetValueToLongint(out, seconds);
        // A time has the payload of a longint and differs only in kind, which has to be set last
        // because the call before it makes the value a longint.
        out.SetKind(kKindTime);
    };
    switch (op) {
        case kAdd: time(int32_t(uint32_t(a) + uint32_t(b))); return kOk;
        case kSub: time(int32_t(uint32_t(a) - uint32_t(b))); return kOk;
        // A time divided by a time is a plain ratio, so the result is a real: 7200 by 3600 gives
        // 2.0.
        case kDiv: SetValueToReal(out, double(a) / double(b)); return kOk;
        case kMul: SetValueToReal(out, double(int32_t(uint32_t(a) * uint32_t(b)))); return kOk;
        case kPower: SetValueToReal(out, std::pow(double(a), double(b))); return kOk;
        // Dividing by -1 negates in unsigned arithmetic, so INT32_MIN wraps to itself instead of
        // overflowing.
        case kIntDiv: time(b == 0 || b == -1 ? (b == 0 ? 0 : int32_t(0u - uint32_t(a))) : a / b); return kOk;
        case kMod: time(b == 0 || b == -1 ? 0 : a % b); return kOk;
        default:
            if (IsComparison(op)) {
                SetBoolean(out, Compared(op, a < b ? -1 : a > b ? 1 : 0));
                return kOk;
            }
            return kNotNumber;
    }
}

uint16_t Int64WithInt64(int64_t a, int64_t b, uint8_t op, LangValue& out) {
    const uint64_t ua = uint64_t(a), ub = uint64_t(b);
    switch (op) {
        case kAdd: SetInt64(out, int64_t(ua + ub)); return kOk;
        case kSub: SetInt64(out, int64_t(ua - ub)); return kOk;
        case kMul: SetInt64(out, int64_t(ua * ub)); return kOk;
        case kDiv:
        // Both divisions stay whole for this kind, so 7 by 2 gives 3 with either, where two
        // longints give 3.5 for kDiv. The guards are those of the longint routine.
        case kIntDiv: SetInt64(out, b == 0 || (a == INT64_MIN && b == -1) ? (b == 0 ? 0 : a) : a / b); return kOk;
        case kPower: SetValueToReal(out, std::pow(double(a), double(b))); return kOk;
        case kMod: SetInt64(out, b == 0 || b == -1 ? 0 : a % b); return kOk;
        default:
            if (IsComparison(op)) {
                SetBoolean(out, Compared(op, a < b ? -1 : a > b ? 1 : 0));
                return kOk;
            }
            // The bit operators end here too: only LongWithLong carries them out, apart from kAnd
            // and kOr on two booleans.
            return kNotNumber;
    }
}

// The characters of a text value (handle data valid until the next allocation).
int32_t TextLength(const LangValue& v) {
    const Handle h = v.HandleAt(kOffTextHandle);
    // Takes the smaller of the stored length and the block's size, so that a length larger than
    // its block cannot lead to reading past it.
    return h ? std::min<int32_t>(v.U16(kOffTextLength), mac::GetHandleSize(h)) : 0;
}

// Writes a followed by b, repeat times, into a new block that out then holds. The allocation may
// move other blocks, so a and b must not point into one. Callers keep the total small enough for
// the 16-bit length field: texts stop at kMaxText, and two strings reach 510 at most.
void MakeText(LangValue& out, const uint8_t* a, int32_t na, const uint8_t* b, int32_t nb, int32_t repeat) {
    out.MakeUndefined();
    out.SetKind(kKindText);
    const int32_t total = (na + nb) * repeat;
    const Handle h = mac::NewHandle(total);
    if (h == 0) return;
    uint8_t* p = mac::HandleData(h);
    for (int32_t r = 0; r < repeat; ++r) {
        if (na) std::memcpy(p, a, size_t(na)), p += na;
        if (nb) std::memcpy(p, b, size_t(nb)), p += nb;
    }
    out.SetU16(kOffTextLength, uint16_t(total));
    out.SetHandleAt(kOffTextHandle, h);
}

uint16_t TextWithText(const LangValue& a, const LangValue& b, uint8_t op, LangValue& out) {
    if (op == kAdd) {
        // The sum is cut to kMaxText, and the right side gives way first: 31990 and 20 characters
        // keep only 10 of the right.
        int32_t na = TextLength(a), nb = TextLength(b);
        if (na > kMaxText)
            na = kMaxText, nb = 0;
        else if (na + nb > kMaxText)
            nb = kMaxText - na;
        // Copies first: the new handle may move the operands' blocks.
        std::vector<uint8_t> left(static_cast<size_t>(na)), right(static_cast<size_t>(nb));
        if (na) std::memcpy(left.data(), mac::HandleData(a.HandleAt(kOffTextHandle)), size_t(na));
        if (nb) std::memcpy(right.data(), mac::HandleData(b.HandleAt(kOffTextHandle)), size_t(nb));
        MakeText(out, left.data(), na, right.data(), nb, 1);
        return kOk;
    }
    if (!IsComparison(op)) return kNotText;
    const uint8_t order = CompareTextValues(a, b);
    // Any answer that is neither equal nor greater counts as less.
    SetBoolean(out, Compared(op, order == kOrderEqual ? 0 : order == kOrderGreater ? 1 : -1));
    return kOk;
}

uint16_t TextTimesNumber(const LangValue& text, const LangValue& number, uint8_t op, LangValue& out) {
    if (op != kMul) return kNoPair;
    const int32_t n = TextLength(text);
    int32_t count = RoundToLong(RealOf(number));
    // Leaving here with an empty text also keeps the division below from meeting a length of 0.
    if (count < 1 || n == 0) {
        MakeText(out, nullptr, 0, nullptr, 0, 0);
        return kOk;
    }
    // Limits the result to whole copies that fit: a text of 300 characters is repeated at most 106
    // times, which makes 31800.
    count = std::min(count, kMaxText / n);
    std::vector<uint8_t> chars(static_cast<size_t>(n));
    std::memcpy(chars.data(), mac::HandleData(text.HandleAt(kOffTextHandle)), size_t(n));
    MakeText(out, chars.data(), n, nullptr, 0, count);
    return kOk;
}

uint16_t StringWithString(const LangValue& a, const LangValue& b, uint8_t op, LangValue& out) {
    // A string lies inside the value itself, its length in the first byte and the characters after
    // it, so these pointers are not affected when a block moves.
    const uint8_t* sa = a.bytes + kOffStringText;
    const uint8_t* sb = b.bytes + kOffStringText;
    if (op == kAdd) {
        const int32_t total = sa[0] + sb[0];
        // The length byte holds 255 at most, so a longer sum becomes a text: 200 and 100
        // characters give a text of 300, while 100 and 100 stay a string.
        if (total < 256) {
            uint8_t joined[256];
            joined[0] = uint8_t(total);
            std::memcpy(joined + 1, sa + 1, sa[0]);
            std::memcpy(joined + 1 + sa[0], sb + 1, sb[0]);
            SetValueToString(out, uint8_t(total), joined);
            return kOk;
        }
        MakeText(out, sa + 1, sa[0], sb + 1, sb[0], 1);
        return kOk;
    }
    if (!IsComparison(op)) return kNotText;
    const uint8_t order = CompareTextBuffers(sa + 1, sb + 1, sa[0], sb[0]);
    SetBoolean(out, Compared(op, order == kOrderEqual ? 0 : order == kOrderGreater ? 1 : -1));
    return kOk;
}

// The first part that differs decides, so year must come before month and month before day: 5
// March 2004 is before 1 April 2004 although its day is larger.
int DateOrder(const LangValue& a, const LangValue& b) {
    for (int32_t off : {kOffDateYear, kOffDateMonth, kOffDateDay}) {
        const int16_t x = a.I16(off), y = b.I16(off);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

DateRecord DateOf(const LangValue& v) {
    DateRecord d;
    d.day = v.I16(kOffDateDay);
    d.month = v.I16(kOffDateMonth);
    d.year = v.I16(kOffDateYear);
    return d;
}

uint16_t DateWithDate(const LangValue& a, const LangValue& b, uint8_t op, LangValue& out) {
    if (op == kSub) {
        const DateRecord da = DateOf(a), db = DateOf(b);
        // Both dates become day numbers, so the difference counts days across months and years; it
        // is given as a real.
        double x = 0, y = 0;
        DateToDayNumber(&da, &x);
        DateToDayNumber(&db, &y);
        SetValueToReal(out, x - y);
        return kOk;
    }
    if (!IsComparison(op)) return kNotDate;
    SetBoolean(out, Compared(op, DateOrder(a, b)));
    return kOk;
}

uint16_t DateWithNumber(const LangValue& date, const LangValue& number, uint8_t op, LangValue& out) {
    if (op != kAdd && op != kSub) return kNoPair;
    out.MakeUndefined();
    out.SetKind(kKindDate);
    MoveDateByDays(date, RealOf(number), op == kSub, out);
    return kOk;
}

void StringToText(const LangValue& s, LangValue& out) {
    out.MakeUndefined();
    // The text made here belongs to out, and ApplyOperator frees it with ClearValue after the
    // call.
    SetValueToText(s.bytes + kOffStringText, out);
}

// The left kind selects the case and the right kind the routine. It relies on Widen having run: a
// left longint that meets another kind arrives as a real or a 64-bit number, which is why the
// longint case accepts only a second longint.
uint16_t Dispatch(const LangValue& l, const LangValue& r, uint8_t op, LangValue& out) {
    const uint8_t lk = l.Kind(), rk = r.Kind();
    switch (lk) {
        case kKindReal:
            if (rk == kKindReal || rk == kKindLongint || rk == kKindInt64)
                return RealWithReal(l.Real(kOffPayload), RealOf(r), op, out);
            // TextTimesNumber takes the text first, so the operands are swapped; it accepts only
            // kMul, where the order does not matter.
            if (rk == kKindText) return TextTimesNumber(r, l, op, out);
            if (rk == kKindDate) return DateWithNumber(r, l, op, out);
            if (rk == kKindTime) return RealWithReal(l.Real(kOffPayload), RealOf(r), op, out);
            return kNoPair;
        case kKindLongint:
            if (rk == kKindLongint) return LongWithLong(l.I32(kOffPayload), r.I32(kOffPayload), op, out);
            return kNoPair;
        case kKindTime:
            if (rk == kKindTime) return TimeWithTime(l.I32(kOffPayload), r.I32(kOffPayload), op, out);
            // A time with a number is computed and returned as a real, so a time of 3600 plus 10
            // gives the real 3610 and not a time.
            if (IsNumber(rk)) return RealWithReal(RealOf(l), RealOf(r), op, out);
            return kNoPair;
        case kKindInt64:
            // A longint on the right is widened in this call, since Widen changes a longint only
            // on the left.
            if (rk == kKindInt64 || rk == kKindLongint)
                return Int64WithInt64(Int64Of(l), rk == kKindInt64 ? Int64Of(r) : r.I32(kOffPayload), op, out);
            return kNoPair;
        case kKindBoolean:
            if (rk != kKindBoolean) return kNoPair;
            switch (op) {
                // Any payload byte that is not 0 counts as true, so both sides are reduced to true
                // or false first; 1 and 2 then compare as equal.
                case kEqual: SetBoolean(out, (l.U8(kOffPayload) != 0) == (r.U8(kOffPayload) != 0)); return kOk;
                case kNotEqual: SetBoolean(out, (l.U8(kOffPayload) != 0) != (r.U8(kOffPayload) != 0)); return kOk;
                case kAnd: SetBoolean(out, l.U8(kOffPayload) && r.U8(kOffPayload)); return kOk;
                case kOr: SetBoolean(out, l.U8(kOffPayload) || r.U8(kOffPayload)); return kOk;
                default: return kNotBoolean;
            }
        case kKindText:
            if (rk == kKindText) return TextWithText(l, r, op, out);
            if (IsNumber(rk)) return TextTimesNumber(l, r, op, out);
            return kNoPair;
        case kKindString:
            if (rk == kKindString) return StringWithString(l, r, op, out);
            return kNoPair;
        case kKindDate:
            if (rk == kKindDate) return DateWithDate(l, r, op, out);
            if (IsNumber(rk)) return DateWithNumber(l, r, op, out);
            return kNoPair;
        case kKindPointer:
            if (rk != kKindPointer) return kNoPair;
            if (op == kEqual || op == kNotEqual) {
                SetBoolean(out, SamePointerValue(l, r) == (op == kEqual));
                return kOk;
            }
            return kNoPair;
        default: return kNoPair;
    }
}

// Kind changes of the operands, on copies that need no freeing (numbers).
void Widen(LangValue& l, LangValue& r, uint8_t op) {
    // Must come before the widening below: a real 5.0 with the longint 3 becomes two longints,
    // which LongWithLong can combine with kAnd to 1.
    if (IsBitOperator(op)) {
        if (l.Kind() == kKindReal) SetValueToLongint(l, RoundToLong(l.Real(kOffPayload)));
        if (r.Kind() == kKindReal) SetValueToLongint(r, RoundToLong(r.Real(kOffPayload)));
    }
    // A left longint follows the kind on its right. Facing a text or a date it becomes a real too,
    // and so 3 times "ab" reaches the text case under kKindReal and gives "ababab".
    if (l.Kind() == kKindLongint && r.Kind() != kKindLongint) {
        if (r.Kind() == kKindInt64)
            SetInt64(l, l.I32(kOffPayload));
        else
            ToReal(l);
    } else if (l.Kind() == kKindInt64 && r.Kind() != kKindInt64 && r.Kind() != kKindLongint) {
        // Dispatch pairs a left 64-bit number only with whole numbers, so for any other kind it
        // becomes a real; beyond 2 to the power of 53 that can lose the lowest digits.
        ToReal(l);
    }
}

bool IsScalar(uint8_t k) { return IsNumber(k) || k == kKindTime || k == kKindBoolean || k == kKindDate; }

// The evaluator calls for every operator: only the head of a value that is
// no string carries anything, so only the head is cleared or copied.
constexpr size_t kHeadBytes = 24;
// Overwrites the head without freeing anything, so a block that v still owned would be lost.
void ClearHead(LangValue& v) {
    std::memset(v.bytes, 0, kHeadBytes);
    v.SetKind(kKindUndefined);
    v.SetU8(kOffUndefinedArrayKind, kKindUndefined);
}
void CopyHead(LangValue& to, const LangValue& from) {
    const uint8_t k = from.Kind();
    // Strings and alphas keep their characters in the value, so they are copied whole. For other
    // kinds a handle is copied as it is, and the copy then shares its block with the original.
    std::memcpy(to.bytes, from.bytes, k == kKindString || k == kKindAlpha ? sizeof to.bytes : kHeadBytes);
}

}  // namespace

uint16_t ApplyOperator(const LangValue& left, LangValue& right, uint8_t op, LangValue& result, bool negateRight) {
    // Done before the operands are read, so result must be a different object from left and right,
    // and must own no block on entry.
    ClearHead(result);
    // Changes the caller's right operand itself, not a copy; kinds other than these three stay as
    // they are. The whole numbers are negated unsigned, so the smallest longint wraps to itself.
    if (negateRight) {
        if (right.Kind() == kKindReal)
            right.SetReal(kOffPayload, -right.Real(kOffPayload));
        else if (right.Kind() == kKindLongint)
            right.SetI32(kOffPayload, int32_t(0u - uint32_t(right.I32(kOffPayload))));
        else if (right.Kind() == kKindInt64)
            SetInt64(right, int64_t(0ull - uint64_t(Int64Of(right))));
    }
    // An undefined left operand under kMul answers a duplicate of the right one, with any sign
    // change already made. It has to be settled here, because Dispatch knows no undefined kind.
    if (left.Kind() == kKindUndefined && op == kMul) {
        DuplicateValue(right, result);
        return kOk;
    }
    // The common case of the evaluator, without copies.
    if (left.Kind() == kKindReal && right.Kind() == kKindReal && !IsBitOperator(op))
        return RealWithReal(left.Real(kOffPayload), right.Real(kOffPayload), op, result);
    LangValue l, r;
    CopyHead(l, left);
    CopyHead(r, right);
    // Strings meeting anything but a string become texts for the call.
    bool ownL = false, ownR = false;
    // Two strings stay strings, so that StringWithString can keep a short sum in place. A string
    // with a number goes on as a text, and "ab" times 3 then reaches TextTimesNumber.
    if (l.Kind() == kKindString && r.Kind() != kKindString) {
        StringToText(left, l);
        ownL = true;
    }
    if (r.Kind() == kKindString && l.Kind() != kKindString && l.Kind() != kKindText) {
        StringToText(right, r);
        ownR = true;
    } else if (r.Kind() == kKindString && l.Kind() == kKindText) {
        StringToText(right, r);
        ownR = true;
    }
    // Pairs without a scalar on either side, such as two texts, need no widening.
    if (IsScalar(l.Kind()) || IsScalar(r.Kind())) Widen(l, r, op);
    const uint16_t error = Dispatch(l, r, op, result);
    // Only a copy that was converted above owns its block. Clearing any other copy would release a
    // block that the caller's operand still uses.
    if (ownL) ClearValue(l);
    if (ownR) ClearValue(r);
    // The routines return an error before they write to out, so clearing without freeing loses no
    // block here.
    if (error != kOk) ClearHead(result);
    return error;
}

bool SamePointerValue(const LangValue& a, const LangValue& b) {
    const Handle ha = a.HandleAt(kOffPayload), hb = b.HandleAt(kOffPayload);
    // Two pointers without a block are equal, and one without a block differs from any that has
    // one.
    if (ha == 0 || hb == 0) return ha == hb;
    // A block shorter than a full record equals nothing, which also keeps the two copies below
    // within the blocks.
    if (mac::GetHandleSize(ha) < kPointerRecordSize || mac::GetHandleSize(hb) < kPointerRecordSize) return false;
    uint8_t x[kPointerRecordSize], y[kPointerRecordSize];
    std::memcpy(x, mac::HandleData(ha), sizeof x);
    std::memcpy(y, mac::HandleData(hb), sizeof y);
    if (x[kOffPtrKind] != y[kOffPtrKind]) return false;
    if (x[kOffPtrKind] == 0) {
        if (std::memcmp(x + kOffPtrField, y + kOffPtrField, 6) != 0) return false;
        int16_t depth;
        std::memcpy(&depth, x + kOffPtrDepth, 2);
        if (depth < 1) return true;
        // Capped so that the comparison stays within the path's room in the record; each step
        // takes two bytes, so a depth of 3 compares 6.
        depth = std::min<int16_t>(depth, kMaxPtrPathDepth);
        return std::memcmp(x + kOffPtrPath, y + kOffPtrPath, size_t(2 * depth)) == 0;
    }
    if (x[kOffPtrScope] != y[kOffPtrScope]) return false;
    // The length byte is compared first and then exactly that many characters, byte for byte, so
    // names that differ only in case are different.
    if (x[kOffPtrName] != y[kOffPtrName] || std::memcmp(x + kOffPtrName + 1, y + kOffPtrName + 1, x[kOffPtrName]) != 0)
        return false;
    return std::memcmp(x + kOffPtrElement, y + kOffPtrElement, 4) == 0;
}

// Fills in only these two functions; any other member of ValueOperators keeps its initial value
// when the set is handed over.
void InstallValueOperators() {
    ValueOperators operators;
    operators.apply = ApplyOperator;
    operators.samePointer = SamePointerValue;
    SetValueOperators(operators);
}

}  // namespace forms
