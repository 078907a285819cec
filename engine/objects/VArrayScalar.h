// What the typed arrays with unboxed elements share: reading and writing an
// element of type T by number, the typed search frame over a three-way
// comparison, the stream transfer of the element block in one call, and the
// text formats that the getters apply.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/objects/VArrayValue.h"

class VStream;

// Three-way comparison of an element with a searched value; unordered (a
// real that is not a number) matches no comparison code.
inline constexpr int32_t kCompareUnordered = 2;

// Whether an element whose comparison with the value gave c stands in the
// relation that the comparison code asks for (-2 >=, -1 >, 0 =, 1 <, 2 <=).
bool MatchesComparison(int32_t c, int32_t comparison);

// Applies a display format held in a string value when one is given and
// not empty: the number format, or the alpha (text) format.
void ApplyDisplayFormat(VString& dest, const VValue* format, bool numberFormat);

// The answer of a refused load: the stream's own error when it has one.
int32_t FailStream(VStream& stream, int16_t error);

// Truncates toward zero into 32 bits; out of range saturates, NaN gives 0.
int32_t TruncateReal(double value);

template <typename T>
class VArrayScalarOf : public VArrayValue {
protected:
    VArrayScalarOf() { fElementSize = sizeof(T); }

    // The element, or the zero value for an invalid number.
    T Load(int32_t index) const {
        T value{};
        if (CheckIndex(&index)) std::memcpy(&value, ElementAt(index), sizeof(T));
        return value;
    }
    // Stores at a valid number; false when the number is invalid.
    bool Store(T value, int32_t index) {
        if (!CheckIndex(&index)) return false;
        std::memcpy(ElementAt(index), &value, sizeof(T));
        return true;
    }

    // The typed search: binary over a keep-sorted array for an equality
    // search from element 1 forward, otherwise linear.
    template <typename Compare>
    int32_t FindScalar(const T& value, int32_t start, bool forward, int32_t comparison, Compare compare) const {
        if (fCount == 0 || start < 1 || start > fCount) return -1;
        if (fKeepSorted && start == 1 && forward && comparison == 0) {
            int32_t lo = 0;
            int32_t hi = fCount - 1;
            while (lo <= hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                const int32_t c = compare(Load(mid + 1), value);
                if (c == 0) return mid + 1;
                if (c == 1)
                    hi = mid - 1;
                else
                    lo = mid + 1;
            }
            return -1;
        }
        for (int32_t i = start; i >= 1 && i <= fCount; i += forward ? 1 : -1) {
            if (MatchesComparison(compare(Load(i), value), comparison)) return i;
        }
        return -1;
    }
};
