// Tests of the small value helpers: reading a value as a 32-bit number
// (rounded in the current direction, narrowed) and storing a number into a
// value that keeps its integer type.
#include "language/values/ValueHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/LangValues.h"
#include "toolbox/intl/NumberRoutines.h"

namespace {

using namespace lang;

using test_values::Real;

// Builds values by hand and checks how they are read as 32-bit numbers and how a short is stored
// into them. Int64 copies its eight bytes to offset 2, the same payload offset that the store test
// reads back. The reads depend on the rounding direction, which is shared state, so the test that
// changes it also puts it back.
LangValue Int64(int64_t n) {
    LangValue v;
    v.MakeUndefined();
    v.SetKind(kKindInt64);
    std::memcpy(v.bytes + 2, &n, 8);
    return v;
}

TEST(ValueHelpers, GetValueAsLongByKind) {
    struct Case {
        LangValue value;
        int32_t expected;
    };
    LangValue longint;
    longint.MakeUndefined();
    longint.SetKind(kKindLongint);
    longint.SetI32(2, -123456);
    // Both copies keep the payload -123456, so the expected 0 shows that the kind decides, not the
    // bytes.
    LangValue time = longint;
    time.SetKind(kKindTime);
    LangValue integer = longint;
    integer.SetKind(kKindInteger);
    // 1e10 is 2 * 2^32 + 1410065408, so narrowing leaves 1410065408; (5 << 32) | 7 leaves 7.
    const Case cases[] = {
        {longint, -123456},
        {Real(2.5), 2},  // to even in the default direction
        {Real(3.5), 4},
        {Real(-2.6), -3},
        {Real(1e10), int32_t(uint32_t(uint64_t(int64_t(1e10))))},
        {Int64((int64_t(5) << 32) | 7), 7},
        {Int64(-2), -2},
        {time, 0},
        {integer, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetValueAsLong(c.value), c.expected) << int(c.value.Kind());
}

TEST(ValueHelpers, GetValueAsLongFollowsTheRoundingDirection) {
    SetRoundingMode(kRoundUpward);
    EXPECT_EQ(GetValueAsLong(Real(2.1)), 3);
    // Put back because the direction outlives the test, and the case of 2.5 giving 2 relies on it.
    SetRoundingMode(kRoundToNearest);
    EXPECT_EQ(GetValueAsLong(Real(2.1)), 2);
}

TEST(ValueHelpers, SetValueToShortKeepsIntegerTypes) {
    LangValue big = Int64(99);
    SetValueToShort(-7, big);
    EXPECT_EQ(big.Kind(), kKindInt64);
    int64_t n = 0;
    std::memcpy(&n, big.bytes + 2, 8);
    EXPECT_EQ(n, -7);

    LangValue longint;
    longint.MakeUndefined();
    longint.SetKind(kKindLongint);
    SetValueToShort(42, longint);
    EXPECT_EQ(longint.Kind(), kKindLongint);
    EXPECT_EQ(longint.I32(2), 42);

    for (uint8_t kind : {kKindUndefined, kKindInteger, kKindBoolean, kKindReal}) {
        LangValue v;
        v.MakeUndefined();
        v.SetKind(kind);
        SetValueToShort(5, v);
        EXPECT_EQ(v.Kind(), kKindReal);
        EXPECT_EQ(v.Real(2), 5.0);
    }
}

}  // namespace
