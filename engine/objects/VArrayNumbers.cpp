// The numeric language arrays.
#include "engine/objects/VArrayNumbers.h"

#include <cmath>

#include "toolbox/strings/VString.h"

namespace {

// Implements the word, long, real and time arrays over one scalar template, with a shared macro
// for construction, cloning and streaming. Each kind adds its conversions, and passes a three-way
// comparison to the common search. Values go in through Store and come out through Load. The
// setter for an array's own type and the buffer loaders call ResortIfKept after storing, while the
// setters taking a VValue only store.
template <typename T>
int32_t ThreeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int32_t CompareReals(double a, double b) {
    // NaN has no place in the order, so it gets its own code instead of passing for smaller or
    // larger. Searches of real arrays use this comparison.
    if (std::isnan(a) || std::isnan(b)) return kCompareUnordered;
    return a == b ? 0 : (a < b ? -1 : 1);
}

// One element is one stream unit, so the unit size given to the macro is also the element's size
// in the stream.
int64_t OneUnitEach(int64_t count) { return count; }

// Compares two raw slots by value. T must match the array's stored type, because sizeof(T) bytes
// are read from each address.
template <typename T>
int32_t CompareSlots(const void* a, const void* b) {
    T x;
    T y;
    // Copying into locals avoids assuming that the slots are aligned for T.
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    return ThreeWay(x, y);
}

}  // namespace

// Construction, copies, clone and the stream form are alike in every kind.
#define Q7_NUMERIC_ARRAY_COMMON(Class, UnitSize)                                  \
    Class::Class(int32_t count) { SetCount(count, false); }                       \
    Class::Class(const Class& source) : VArrayScalarOf() { CopyStorage(source); } \
    Class& Class::operator=(const Class& source) {                                \
        CopyStorage(source);                                                      \
        return *this;                                                             \
    }                                                                             \
    VValue* Class::Clone() const {                                                \
        Class* copy = new Class(*this);                                           \
        if (copy && copy->GetCount() != GetCount()) {                             \
            delete copy;                                                          \
            copy = nullptr;                                                       \
        }                                                                         \
        return copy;                                                              \
    }                                                                             \
    int32_t Class::SaveToStream(VStream& stream, int32_t tag) {                   \
        return SaveBlockToStream(stream, tag, UnitSize, OneUnitEach);             \
    }                                                                             \
    int32_t Class::LoadFromStream(VStream& stream, int32_t) {                     \
        return LoadBlockFromStream(stream, UnitSize, OneUnitEach);                \
    }

// The second argument is the byte size of one stream unit. Clone answers null when the copy's
// count differs from the source's, and loading ignores its tag argument.
Q7_NUMERIC_ARRAY_COMMON(VArrayWord, 2)
Q7_NUMERIC_ARRAY_COMMON(VArrayLong, 4)
Q7_NUMERIC_ARRAY_COMMON(VArrayReal, 8)
Q7_NUMERIC_ARRAY_COMMON(VArrayHour, 4)

#undef Q7_NUMERIC_ARRAY_COMMON

// ---- words

void VArrayWord::CopyToValue(VValue& target, int32_t index) const { target.FromLong(Load(index), -1); }
// Hands over a word, where CopyToValue widens the same element to a long.
void VArrayWord::GetValue(VValue& target, int32_t index) const { target.FromWord(Load(index), -1); }
void VArrayWord::GetText(VString& out, const VValue* format, int32_t index) const {
    out.FromWord(Load(index), -1);
    // True is passed for the plain number kinds; times and dates pass false.
    ApplyDisplayFormat(out, format, true);
}
void VArrayWord::FromWord(int16_t v, int32_t index) {
    // Re-sorting is tried only after a successful store. It can move the new value, so index may
    // name another element afterwards.
    if (Store(v, index)) ResortIfKept();
}
// Reads a long and keeps its low 16 bits: 70000 is stored as 4464. The next two setters ask the
// source for a word instead.
void VArrayWord::FromValue(const VValue& source, int32_t index) { Store(int16_t(source.GetLong(-1)), index); }
void VArrayWord::FromValueSameKind(const VValue& source, int32_t index) { Store(source.GetWord(-1), index); }
void VArrayWord::FromValueOrNull(const VValue& source, int32_t index) { Store(source.GetWord(-1), index); }
int32_t VArrayWord::CompareTo(const VValue& other, bool, int32_t index) const {
    // The other value is read as a word too, so both sides have the same width.
    return ThreeWay(Load(index), other.GetWord(-1));
}
int32_t VArrayWord::CompareElements(const void* a, const void* b) const { return CompareSlots<int16_t>(a, b); }
int32_t VArrayWord::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    return FindValue(value.GetWord(-1), start, forward, comparison);
}
int32_t VArrayWord::FindValue(int16_t value, int32_t start, bool forward, int32_t comparison) const {
    // The sought value and every element have the same type here, so the plain three-way
    // comparison is enough.
    return FindScalar(value, start, forward, comparison, ThreeWay<int16_t>);
}
void VArrayWord::SetFromBuffer(const int16_t* values, int32_t n) {
    if (!values || n < 0) return;
    // The buffer replaces the whole content, so the count is set to exactly n first.
    SetCount(n, true);
    // SetCount can fall short when memory is out, so the count is checked before copying. An empty
    // array has no element 1 to take the address of.
    if (fCount == n && n > 0) std::memcpy(ElementAt(1), values, size_t(n) * 2);
    ResortIfKept();
}
int16_t VArrayWord::GetMax() const {
    // Starting from the lowest word makes any element at least equal to it; an empty array answers
    // -32768.
    int16_t best = INT16_MIN;
    for (int32_t i = 1; i <= fCount; ++i) {
        if (Load(i) > best) best = Load(i);
    }
    return best;
}

// ---- longs

void VArrayLong::CopyToValue(VValue& target, int32_t index) const { target.FromLong(Load(index), -1); }
// Same result as CopyToValue, as a long is already this array's own type.
void VArrayLong::GetValue(VValue& target, int32_t index) const { target.FromLong(Load(index), -1); }
void VArrayLong::GetText(VString& out, const VValue* format, int32_t index) const {
    out.FromLong(Load(index), -1);
    ApplyDisplayFormat(out, format, true);
}
void VArrayLong::FromLong(int32_t v, int32_t index) {
    // A refused store leaves the elements untouched, so there is nothing to sort again.
    if (Store(v, index)) ResortIfKept();
}
// This setter and the two below store the same long; none of them re-sorts, so a series of them
// keeps its positions.
void VArrayLong::FromValue(const VValue& source, int32_t index) { Store(source.GetLong(-1), index); }
void VArrayLong::FromValueSameKind(const VValue& source, int32_t index) { Store(source.GetLong(-1), index); }
void VArrayLong::FromValueOrNull(const VValue& source, int32_t index) { Store(source.GetLong(-1), index); }
int32_t VArrayLong::CompareTo(const VValue& other, bool, int32_t index) const {
    // Compares directly instead of subtracting, which could overflow for values of opposite sign.
    return ThreeWay(Load(index), other.GetLong(-1));
}
int32_t VArrayLong::CompareElements(const void* a, const void* b) const { return CompareSlots<int32_t>(a, b); }
int32_t VArrayLong::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    return FindValue(value.GetLong(-1), start, forward, comparison);
}
int32_t VArrayLong::FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const {
    return FindScalar(value, start, forward, comparison, ThreeWay<int32_t>);
}
void VArrayLong::SetFromBuffer(const int32_t* values, int32_t n) {
    // A null buffer or negative count keeps the old content, while n of 0 with a valid pointer
    // empties the array.
    if (!values || n < 0) return;
    SetCount(n, true);
    // Values must hold n longs, as n * 4 bytes are read in one copy. The size is computed as
    // size_t to keep the product out of 32-bit signed arithmetic.
    if (fCount == n && n > 0) std::memcpy(ElementAt(1), values, size_t(n) * 4);
    ResortIfKept();
}

// ---- reals

void VArrayReal::CopyToValue(VValue& target, int32_t index) const { target.FromReal(Load(index), -1); }
void VArrayReal::GetValue(VValue& target, int32_t index) const { target.FromReal(Load(index), -1); }
void VArrayReal::GetText(VString& out, const VValue* format, int32_t index) const {
    out.FromReal(Load(index), -1);
    ApplyDisplayFormat(out, format, true);
}
void VArrayReal::FromReal(double v, int32_t index) {
    // As with words and longs, the new value may end up at another index once the array is sorted
    // again.
    if (Store(v, index)) ResortIfKept();
}
// All three read the source as a real and leave the element order alone.
void VArrayReal::FromValue(const VValue& source, int32_t index) { Store(source.GetReal(-1), index); }
void VArrayReal::FromValueSameKind(const VValue& source, int32_t index) { Store(source.GetReal(-1), index); }
void VArrayReal::FromValueOrNull(const VValue& source, int32_t index) { Store(source.GetReal(-1), index); }
int32_t VArrayReal::CompareTo(const VValue& other, bool, int32_t index) const {
    const double a = Load(index);
    const double b = other.GetReal(-1);
    return a == b ? 0 : (a > b ? 1 : -1);
}
int32_t VArrayReal::CompareElements(const void* a, const void* b) const {
    double x;
    double y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y ? 0 : (x < y ? -1 : 1);
}
int32_t VArrayReal::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    return FindValue(value.GetReal(-1), start, forward, comparison);
}
int32_t VArrayReal::FindValue(double value, int32_t start, bool forward, int32_t comparison) const {
    // CompareReals is passed rather than ThreeWay, which would report a NaN as equal to any
    // number.
    return FindScalar(value, start, forward, comparison, CompareReals);
}
void VArrayReal::SetFromBuffer(const double* values, int32_t n) {
    if (!values || n < 0) return;
    SetCount(n, true);
    // Each real takes 8 bytes in the buffer; nothing is copied unless the array really reached n
    // elements.
    if (fCount == n && n > 0) std::memcpy(ElementAt(1), values, size_t(n) * 8);
    ResortIfKept();
}
void VArrayReal::AppendFromBuffer(const double* values, int32_t n) {
    // The sum is formed in 64 bits, so a total above INT32_MAX is refused before the 32-bit
    // addition below could overflow.
    if (!values || n <= 0 || int64_t(fCount) + n > INT32_MAX) return;
    // Taken before growing, because fCount changes in SetCount and the new values start right
    // after the old last element.
    const int32_t old = fCount;
    SetCount(old + n, true);
    // With 3 old elements and n of 2, the copy starts at element 4 and the count must be 5. If
    // growing failed, no values are added.
    if (fCount == old + n) std::memcpy(ElementAt(old + 1), values, size_t(n) * 8);
    ResortIfKept();
}
double VArrayReal::GetSum() const {
    double sum = 0.0;
    for (int32_t i = 1; i <= fCount; ++i) sum += Load(i);
    return sum;
}
// The count test avoids dividing by zero; an empty array has a mean of 0.0.
double VArrayReal::GetMean() const { return fCount > 0 ? GetSum() / fCount : 0.0; }
// Sums squared distances from the mean, not the squares of the values themselves. It takes two
// passes, since the mean must be known first: 1 and 3 have mean 2 and give 1 + 1 = 2.
double VArrayReal::GetSumOfSquares() const {
    const double mean = GetMean();
    double sum = 0.0;
    for (int32_t i = 1; i <= fCount; ++i) sum += (Load(i) - mean) * (Load(i) - mean);
    return sum;
}
// Divides by the count, not the count less one: 1 and 3 give 2 / 2 = 1. An empty array answers
// 0.0.
double VArrayReal::GetVariance() const { return fCount > 0 ? GetSumOfSquares() / fCount : 0.0; }

// ---- times

void VArrayHour::CopyToValue(VValue& target, int32_t index) const { target.FromLong(Load(index), -1); }
// Keeps the value a time, where CopyToValue passes the bare seconds as a long.
void VArrayHour::GetValue(VValue& target, int32_t index) const { target.FromHour(Load(index), -1); }
void VArrayHour::GetText(VString& out, const VValue* format, int32_t index) const {
    out.FromHour(Load(index), -1);
    // A time is not formatted as a plain number, hence false here.
    ApplyDisplayFormat(out, format, false);
}
void VArrayHour::FromHour(int32_t seconds, int32_t index) {
    // Storage is a number of seconds, so sorting by the number also sorts by time.
    if (Store(seconds, index)) ResortIfKept();
}
// The source is asked for its time form, not its long form, in all three value setters.
void VArrayHour::FromValue(const VValue& source, int32_t index) { Store(source.GetHour(-1), index); }
void VArrayHour::FromValueSameKind(const VValue& source, int32_t index) { Store(source.GetHour(-1), index); }
void VArrayHour::FromValueOrNull(const VValue& source, int32_t index) { Store(source.GetHour(-1), index); }
int32_t VArrayHour::CompareTo(const VValue& other, bool, int32_t index) const {
    // Both sides are compared as seconds: 3600 comes before 7200.
    return ThreeWay(Load(index), other.GetHour(-1));
}
int32_t VArrayHour::CompareElements(const void* a, const void* b) const { return CompareSlots<int32_t>(a, b); }
int32_t VArrayHour::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    return FindValue(value.GetHour(-1), start, forward, comparison);
}
int32_t VArrayHour::FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const {
    // Searching compares seconds exactly as the long array compares its numbers; only the
    // conversion of the sought value differs.
    return FindScalar(value, start, forward, comparison, ThreeWay<int32_t>);
}
