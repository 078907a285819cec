// The numeric functions. They raise no run-time errors: an undefined
// remainder (a zero divisor, the one overflowing division) answers 0, and
// the elementary functions run in 80-bit extended precision so that the
// formulas through powers of two lose nothing before the final rounding.
#include "language/commands/NumericCommands.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/NumberText.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/NumberFunctions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Each body takes its arguments through the shared helpers, computes the answer and stores it in
// call.result in the form the result asks for; where a 64-bit integer is wanted, the bodies leave
// the result alone. The table at the end ties command numbers to bodies, and a body that serves
// several numbers tells them apart by call.commandNumber. The tolerance and the euro conversion
// also reach code outside through the hooks held here, each of which may be null and is tested
// before the call.
NumericCommandHooks gNumericHooks;

bool IsLongKind(uint8_t kind) { return kind == kKindLongint || kind == kKindTime; }

// The answer is a whole number held as a double, ready for the division in RemainderCommand.
double RoundedToNearest(double x) { return double(RoundRealToInt64(&x)); }

}  // namespace

void SetNumericCommandHooks(const NumericCommandHooks& hooks) { gNumericHooks = hooks; }
const NumericCommandHooks& GetNumericCommandHooks() { return gNumericHooks; }

// The code is three raw bytes without a terminator, hence the fixed length of the comparison. Case
// counts: "itl" gets 2 decimals, "ITL" gets 0.
int32_t CurrencyDecimals(const uint8_t code[3]) {
    static constexpr std::array<const char*, 4> kWhole = {"ESP", "BEF", "ITL", "LUF"};
    for (const char* c : kWhole)
        if (std::memcmp(code, c, 3) == 0) return 0;
    return 2;
}

// The result's kind picks the path: a long result goes through RoundRealToInt64, a real one
// through IntegerPartOfReal. An argument that is not numeric leaves a long result at 0.
void IntegerPartCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !call.result || ResultWantsInt64(call)) return;
    const uint8_t kind = a->Kind();
    if (ResultWantsLong(call)) {
        int32_t n = 0;
        if (IsLongKind(kind)) {
            n = a->I32(kOffPayload);
        } else if (IsNumericArgumentKind(kind)) {
            const double x = ValueAsReal(*a);
            // The narrowing keeps the low 32 bits, so 4294967297 is stored as 1.
            n = int32_t(RoundRealToInt64(&x));
        }
        call.result->SetI32(kOffPayload, n);
        return;
    }
    const double x = ValueAsReal(*a);
    if (kind != kKindReal) {
        SetValueToReal(*call.result, x);
        return;
    }
    SetValueToReal(*call.result, IntegerPartOfReal(x));
}

// Below 1e18 the fraction is cut out of the number's decimal text instead of subtracted, because
// 3.7 - 3 in binary gives 0.7000000000000002. The sign is dropped at the end: -2.25 answers 0.25.
void FractionPartCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !call.result || ResultWantsInt64(call)) return;
    if (ResultWantsLong(call) || a->Kind() != kKindReal) {
        ReturnRealResult(call, 0);
        return;
    }
    const double x = a->Real(kOffPayload);
    double fraction = 0;
    // From 2^53 on every finite double is whole, so the subtraction in the other branch loses no
    // decimals. Infinity and NaN also fail this test and go there, where infinity minus infinity
    // gives NaN.
    if (x < 1e18) {
        uint8_t text[256];
        RealToText(&x, text, true);
        for (int32_t i = 1; i <= text[0]; ++i) {
            if (text[i] != '.') continue;
            uint8_t digits[256];
            int32_t n = 0;
            // Byte 0 is the length of a Pascal string, so the characters start at index 1 and the
            // length is filled in last. "3.75" is rebuilt as "0.75"; the bound of 255 keeps both
            // the buffer and the length byte in range.
            digits[++n] = '0';
            digits[++n] = '.';
            for (int32_t j = i + 1; j <= text[0] && n < 255; ++j) digits[++n] = text[j];
            digits[0] = uint8_t(n);
            TextToReal(digits, &fraction, true);
            break;
        }
    } else {
        const double whole = std::floor(x);
        fraction = x - whole;
        if (fraction > 0.9999999999999991) fraction = x - (whole + 1);
        if (std::fabs(fraction) < 8.881784197001252e-16) fraction = 0;
    }
    SetValueToReal(*call.result, std::fabs(fraction));
}

void ElementaryFunctionCommand(CommandCall& call) {
    const double y = ElementaryFunctionOf(call.commandNumber, RealArgument(call, 1));
    if (call.commandNumber < kSineCommand || call.commandNumber > kLogarithmCommand) return;
    if (!ResultWantsInt64(call)) ReturnRealResult(call, y);
}

// Both commands share this body; the command number passed on is what tells them apart.
void RoundOrCutCommand(CommandCall& call) {
    if (!call.result || ResultWantsInt64(call)) return;
    ReturnRealResult(call, RoundOrCutOf(call.commandNumber, RealArgument(call, 1), RealArgument(call, 2)));
}

// The 32-bit path needs a long result and two long or time operands; there the remainder takes the
// sign of the dividend, -7 and 3 giving -1. Every other mix is computed in doubles as x - q * d.
void RemainderCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    const LangValue* b = CommandArgument(call, 2);
    if (!a || !b || !call.result || ResultWantsInt64(call)) return;
    if (ResultWantsLong(call) && IsLongKind(a->Kind()) && IsLongKind(b->Kind())) {
        const int32_t x = a->I32(kOffPayload), d = b->I32(kOffPayload);
        // Undefined on the machine (a trap): answered 0, as the modulo operator does.
        const int32_t r = (d == 0 || (x == INT32_MIN && d == -1)) ? 0 : x % d;
        call.result->SetI32(kOffPayload, r);
        return;
    }
    // Only reals need rounding to a whole number first. 7.6 and 3 become 8 and 3, the quotient
    // 2.67 is cut to 2, and the answer is 8 - 6 = 2.
    auto operand = [](const LangValue& v) {
        return v.Kind() == kKindReal ? RoundedToNearest(v.Real(kOffPayload)) : ValueAsReal(v);
    };
    const double x = operand(*a), d = operand(*b);
    // A quotient without a value stays what the division gives, so that a
    // divisor of 0 or an infinite operand answers NaN (7 - inf x 0), as the
    // division itself does, not a number that looks like a remainder.
    double q = x / d;
    // A quotient of 1e18 or more has no fraction left, so floor returns it unchanged; smaller and
    // negative ones are cut through their text.
    if (std::isfinite(q)) q = q >= 1e18 ? std::floor(q) : CutThroughText(q);
    ReturnRealResult(call, x - q * d);
}

void AbsoluteValueCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !call.result || ResultWantsInt64(call)) return;
    if (IsLongKind(a->Kind())) {
        // Held in 64 bits because negating INT32_MIN in 32 bits would overflow.
        const int64_t n = a->I32(kOffPayload);
        ReturnLongResult(call, int32_t(n < 0 ? -n : n));  // the magnitude of INT32_MIN wraps as on the machine
        return;
    }
    ReturnRealResult(call, std::fabs(ValueAsReal(*a)));
}

void RealToleranceCommand(CommandCall& call) {
    const double tolerance = RealArgument(call, 1);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
    // bounds are accepted; anything else, such as 0.01, leaves the old tolerance in force.
    if (!(tolerance >= 0 && tolerance <= 0.001)) return;
    // Stored before the hook runs, so code called from the hook already finds the new value.
    NumberTextState().realEpsilon = tolerance;
    if (gNumericHooks.toleranceChanged) gNumericHooks.toleranceChanged(tolerance);
}

namespace {

// The rate of a currency: units worth one euro; 0 when missing or unusable.
double EuroRate(const uint8_t code[3]) {
    uint8_t name[4] = {3, code[0], code[1], code[2]};
    // The resource name is a Pascal string: the length 3, then the code.
    const Handle rate = mac::GetNamedResource(0x6575726F /* 'euro' */, name);
    if (!rate) return 0;
    double value = 0;
    // The size is checked before eight bytes are read, and the number is copied out before the
    // release ends the handle's life. A shorter resource leaves 0.
    if (mac::GetHandleSize(rate) >= 8) std::memcpy(&value, mac::HandleData(rate), 8);
    mac::ReleaseResource(rate);
    // Infinity and NaN become 0 as well, so callers have one value to test before they divide.
    return std::isfinite(value) && value != 0 ? value : 0;
}

// A longer text is cut and a shorter one padded with zero bytes: "EURO" becomes EUR, "FR" becomes
// F, R, 0. Case is not changed here.
void CurrencyCode(const CommandCall& call, int32_t n, uint8_t code[3]) {
    const std::string text = TextArgument(call, n, 255);
    for (size_t i = 0; i < 3; ++i) code[i] = i < text.size() ? uint8_t(text[i]) : 0;
}

}  // namespace

// Conversions between two other currencies pass through euros, which are not rounded on the way.
// With rates of 2 and 10, an amount of 50 becomes 25 euros and then 250. Equal codes answer the
// amount as given, without a rate lookup or rounding.
void EuroConvertCommand(CommandCall& call) {
    if (!call.result || ResultWantsInt64(call)) return;
    const int16_t previous = mac::CurResFile();
    const int16_t structure = gNumericHooks.structureResourceFile ? gNumericHooks.structureResourceFile() : -1;
    // Makes the structure file current so that the rate lookup starts there. Nothing between here
    // and the restoring call may return early, or the caller would go on with the wrong resource
    // file.
    if (structure >= 0) mac::UseResFile(structure);
    const double amount = RealArgument(call, 1);
    uint8_t from[3], to[3];
    CurrencyCode(call, 2, from);
    CurrencyCode(call, 3, to);
    static constexpr uint8_t kEuro[3] = {'E', 'U', 'R'};
    double r = amount;
    bool ok = true;
    if (std::memcmp(from, to, 3) != 0) {
        if (std::memcmp(from, kEuro, 3) == 0) {
            const double rate = EuroRate(to);
            ok = rate != 0;
            r = RoundHalfAway(amount * rate, CurrencyDecimals(to));
        } else {
            const double fromRate = EuroRate(from);
            // The division waits for a usable rate; the failure itself is recorded in ok below.
            const double euros = fromRate != 0 ? amount / fromRate : 0;
            if (std::memcmp(to, kEuro, 3) == 0) {
                ok = fromRate != 0;
                r = RoundHalfAway(euros, 2);
            } else {
                const double toRate = EuroRate(to);
                ok = fromRate != 0 && toRate != 0;
                r = RoundHalfAway(euros * toRate, CurrencyDecimals(to));
            }
        }
        if (!ok) r = 0;
    }
    if (structure >= 0) mac::UseResFile(previous);
    // A missing rate is a failure the method can see.
    if (!ok) SetOK(false);
    if (ResultWantsLong(call)) {
        // Clamped first, since converting a double outside the range of int32_t is undefined: 3e9
        // gives 2147483647. Within the range decimals are cut, 9.99 giving 9.
        call.result->SetI32(kOffPayload, int32_t(std::trunc(std::fmin(std::fmax(r, INT32_MIN), INT32_MAX))));
        return;
    }
    SetValueToReal(*call.result, r);
}

std::span<const CommandBodyEntry> NumericCommandBodies() {
    // Static, because the returned span only points at the table.
    static constexpr CommandBodyEntry kBodies[] = {
        {8, IntegerPartCommand},         {9, FractionPartCommand},        {17, ElementaryFunctionCommand},
        {18, ElementaryFunctionCommand}, {19, ElementaryFunctionCommand}, {20, ElementaryFunctionCommand},
        {21, ElementaryFunctionCommand}, {22, ElementaryFunctionCommand}, {94, RoundOrCutCommand},
        {95, RoundOrCutCommand},         {98, RemainderCommand},          {99, AbsoluteValueCommand},
        {623, RealToleranceCommand},     {676, EuroConvertCommand},
    };
    return kBodies;
}

}  // namespace lang
