// Money amounts: scaling of whole units, rounding of reals, comparison and the
// flat form of the amount.
#include "toolbox/values/VMoney.h"

#include <cmath>

namespace {

constexpr int32_t kMoneyScale = 10000;

}  // namespace

VMoney::VMoney(const VBigLongInMem& amount) {
    fAmount.CopyFrom(amount);
    const VLong12 scale(kMoneyScale);
    fAmount.MultiplyBy(scale);
}

VMoney::VMoney(const VMoney& other) : VValueSingle(), fAmount(other.fAmount) { fNull = other.fNull; }

VValue* VMoney::Clone() const { return new VMoney(*this); }

void VMoney::GetText(VString& out, const VValue* format, int32_t index) const { fAmount.GetText(out, format, index); }

void VMoney::FromLong(int32_t v, int32_t) { fAmount.FromLong8(static_cast<int64_t>(v) * kMoneyScale, -1); }

// Out of the 64-bit range (and NaN) the amount takes the indefinite integer,
// as a truncating conversion would.
void VMoney::FromReal(double v, int32_t) {
    const double scaled = std::round(v * kMoneyScale);
    int64_t amount = INT64_MIN;
    if (scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0) amount = static_cast<int64_t>(scaled);
    fAmount.FromLong8(amount, -1);
}

void VMoney::FromLong8(int64_t v, int32_t) { fAmount.FromLong8(v, -1); }

void VMoney::FromValueSameKind(const VValue& source, int32_t index) { fAmount.FromValueSameKind(source, index); }

// Two amounts compare directly: money has no wide-integer form of its own to
// hand to the amount's comparison.
int32_t VMoney::CompareTo(const VValue& other, bool strict, int32_t index) const {
    if (auto* money = dynamic_cast<const VMoney*>(&other)) return fAmount.CompareTo(money->fAmount, strict, index);
    return fAmount.CompareTo(other, strict, index);
}

const void* VMoney::FromBytes(const void* p, int32_t index) { return fAmount.FromBytes(p, index); }

void* VMoney::ToBytes(void* p, int32_t index) const { return fAmount.ToBytes(p, index); }
