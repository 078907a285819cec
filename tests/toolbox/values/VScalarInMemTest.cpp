// Tests of the scalar values: stream and flat forms in both byte orders, the
// conversion rules, the null-flag rules, comparison and the factories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

namespace {

using test_support::Flat;

using Bytes = std::vector<uint8_t>;

// A tag of kTagVVAL puts the kind in front of the data, and 0 writes the data alone. The order
// must be set before the value is saved, since it governs how each field is laid out.
Bytes Save(VObject& v, int32_t tag, int32_t order) {
    Handle h = 0;
    Bytes out;
    {
        VHandleStream st(&h);
        EXPECT_EQ(st.OpenWriting(), 0);
        st.SetByteOrder(order, kByteOrderLittle);
        EXPECT_EQ(v.SaveToStream(st, tag), 0);
        EXPECT_EQ(st.CloseWriting(true), 0);
        // The bytes are copied while the handle still exists, and the inner block ends the stream
        // before the handle is disposed of.
        const uint8_t* p = mac::HandleData(h);
        out.assign(p, p + mac::GetHandleSize(h));
    }
    mac::DisposeHandle(h);
    return out;
}

// Loads the data after a 'VVAL' head into a value of the kind read.
std::unique_ptr<VValue> LoadTagged(const Bytes& bytes, int32_t order, int32_t* pos = nullptr) {
    VPtrStream st(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(st.OpenReading(), 0);
    st.SetByteOrder(order, kByteOrderLittle);
    // The kind is read here, in the byte order just set, and LoadFromStream then continues
    // directly behind it. An unknown kind gives a null pointer, which the caller has to test for.
    std::unique_ptr<VValue> v(VValue::NewValueForStream(st.GetLong(), 0));
    if (!v) return v;
    EXPECT_EQ(v->LoadFromStream(st, kTagVVAL), 0);
    if (pos) *pos = st.GetPos();
    return v;
}

// Works on a copy and leaves the first bytes alone, so a head can be kept while the field behind
// it is turned round.
Bytes Reversed(Bytes b, size_t from) {
    std::reverse(b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
    return b;
}

}  // namespace

TEST(VScalarInMem, StreamFormRoundTripsInBothOrders) {
    VBoolean b(true);
    VWord w(-2);
    VLong l(0x01020304);
    VLong8 l8(0x0102030405060708LL);
    VReal r(1.5);
    VHour t(49510);
    // The expected bytes are those of the stream form, where a boolean takes two bytes although
    // its flat form has one. The time 49510 is 0xC166 and is stored as four bytes.
    struct Case {
        VValue* value;
        Bytes big;  // after the kind
    } cases[] = {
        {&b, {0, 1}},
        {&w, {0xFF, 0xFE}},
        {&l, {1, 2, 3, 4}},
        {&l8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {&r, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {&t, {0, 0, 0xC1, 0x66}},
    };
    for (const Case& c : cases) {
        const int32_t kind = c.value->GetValueKind();
        Bytes big = {0, 0, 0, static_cast<uint8_t>(kind)};
        big.insert(big.end(), c.big.begin(), c.big.end());
        EXPECT_EQ(Save(*c.value, kTagVVAL, kByteOrderBig), big) << kind;
        EXPECT_EQ(Save(*c.value, 0, kByteOrderBig), c.big) << kind;
        // Little-endian: each field reversed on its own.
        Bytes little = Reversed(big, 4);
        // The kind is a field of its own, so its four bytes are turned round separately. Reversing
        // everything in one go would also swap the places of the kind and the data.
        std::reverse(little.begin(), little.begin() + 4);
        EXPECT_EQ(Save(*c.value, kTagVVAL, kByteOrderLittle), little) << kind;

        for (auto [bytes, order] : {std::pair{big, kByteOrderBig}, std::pair{little, kByteOrderLittle}}) {
            std::unique_ptr<VValue> back = LoadTagged(bytes, order);
            ASSERT_NE(back, nullptr) << kind;
            EXPECT_EQ(back->GetValueKind(), kind);
            // Comparing the flat bytes works for all six kinds and shows a difference in any bit,
            // which a converting getter could hide.
            EXPECT_EQ(Flat(*back), Flat(*c.value)) << kind << " order " << order;
        }
    }
}

TEST(VScalarInMem, StreamWithoutStorageWritesZerosAndSkips) {
    VBoolInMem noBool(nullptr, false);
    // The kind 1 is still written, followed by the two zero bytes that a boolean takes in a
    // stream.
    EXPECT_EQ(Save(noBool, kTagVVAL, kByteOrderBig), (Bytes{0, 0, 0, 1, 0, 0}));
    VLong8InMem noLong8(nullptr, false);
    EXPECT_EQ(Save(noLong8, 0, kByteOrderBig), Bytes(8, 0));

    // Reading without storage consumes exactly the width; a real in the
    // extended order is 10 bytes wide.
    const Bytes data(12, 0x55);
    struct Case {
        VValue* value;
        int32_t order;
        int32_t width;
    };
    VWordInMem noWord(nullptr, false);
    VRealInMem noReal(nullptr, false);
    VHourInMem noHour(nullptr, false);
    for (const Case& c :
         {Case{&noBool, kByteOrderBig, 2}, Case{&noWord, kByteOrderLittle, 2}, Case{&noHour, kByteOrderBig, 4},
          Case{&noLong8, kByteOrderBig, 8}, Case{&noReal, kByteOrderBig, 8}, Case{&noReal, kByteOrderExtended, 10}}) {
        VPtrStream st(data.data(), static_cast<int32_t>(data.size()));
        ASSERT_EQ(st.OpenReading(), 0);
        st.SetByteOrder(c.order, kByteOrderLittle);
        // Loading reports success although there is nowhere to put the data. The position matters
        // here: skipping too few or too many bytes would make the next field in a stream start in
        // the wrong place.
        EXPECT_EQ(c.value->LoadFromStream(st, 0), 0);
        EXPECT_EQ(st.GetPos(), c.width) << c.value->GetValueKind();
    }
}

TEST(VScalarInMem, RealInExtendedOrderRoundTrips) {
    // The fraction is 1/16, which binary holds exactly, so the result can be compared for equality
    // after the change of format.
    VReal r(-1234.0625);
    const Bytes saved = Save(r, kTagVVAL, kByteOrderExtended);
    // Four bytes for the kind and ten for the number in the extended format.
    ASSERT_EQ(saved.size(), 14u);
    std::unique_ptr<VValue> back = LoadTagged(saved, kByteOrderExtended);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetReal(-1), -1234.0625);
}

TEST(VScalarInMem, ShortStreamLeavesValueAndFlag) {
    const Bytes data = {1, 2};
    VLong l(7);
    // The two bytes cannot fill the four of a long. Both the 7 and the flag must survive, so
    // nothing may be changed before the read has succeeded.
    l.SetNull(true, -1);
    VPtrStream st(data.data(), 2);
    ASSERT_EQ(st.OpenReading(), 0);
    EXPECT_NE(l.LoadFromStream(st, 0), 0);
    EXPECT_EQ(l.GetLong(-1), 7);
    EXPECT_TRUE(l.IsNull(-1));
}

TEST(VScalarInMem, FlatFormAtAnyOffset) {
    // Fields of a record buffer are not aligned.
    uint8_t record[32] = {};
    VLong8InMem field(reinterpret_cast<int64_t*>(record + 3), true);
    field.FromLong8(-0x0102030405060708LL, -1);
    VLong8 copy(0);
    copy.SetNull(true, -1);
    // The result is offset 3 plus the eight bytes read. FromBytes also clears the flag set just
    // before, which the wide integers do not do.
    EXPECT_EQ(copy.FromBytes(record + 3, -1), record + 11);
    EXPECT_FALSE(copy.IsNull(-1));
    EXPECT_EQ(copy.GetLong8(-1), -0x0102030405060708LL);

    VBoolean b(true);
    VWord w(1);
    VLong l(1);
    VReal r(1);
    VHour t(1);
    // These are the widths inside a record. The boolean differs from its stream form, which takes
    // two bytes.
    EXPECT_EQ(b.GetFlatSize(), 1);
    EXPECT_EQ(w.GetFlatSize(), 2);
    EXPECT_EQ(l.GetFlatSize(), 4);
    EXPECT_EQ(copy.GetFlatSize(), 8);
    EXPECT_EQ(r.GetFlatSize(), 8);
    EXPECT_EQ(t.GetFlatSize(), 4);
    // The flat form has the low byte first here, whatever order a stream would use.
    EXPECT_EQ(Flat(w), (Bytes{1, 0}));
}

TEST(VScalarInMem, InMemConstructorClearsOnlyWhenAsked) {
    int32_t storage = 99;
    VLongInMem kept(&storage, false);
    EXPECT_EQ(kept.GetLong(-1), 99);
    // Both values work on the same variable, so clearing through the second one also changes what
    // the first one reads.
    VLongInMem cleared(&storage, true);
    EXPECT_EQ(storage, 0);
    EXPECT_FALSE(cleared.IsNull(-1));
}

TEST(VScalarInMem, NarrowingKeepsLowBitsOfTheTruncation) {
    VWord w(0);
    // 70000 - 65536 = 4464: the low 16 bits are kept, and the number is not limited to 32767.
    w.FromLong(70000, -1);
    EXPECT_EQ(w.GetLong(-1), 4464);
    // The fraction is cut off first and the low bits are taken afterwards, so 70000.9 gives the
    // same 4464.
    w.FromReal(70000.9, -1);
    EXPECT_EQ(w.GetWord(-1), 4464);
    w.FromLong8(0x100000000LL + 5, -1);
    EXPECT_EQ(w.GetWord(-1), 5);

    EXPECT_EQ(VReal(2.5).GetLong(-1), 2);
    EXPECT_EQ(VReal(-2.5).GetLong(-1), -2);
    // A real outside the 64-bit range has no meaningful low bits. It gives the lowest int64_t,
    // even for a positive number, and so does NaN.
    EXPECT_EQ(VReal(1e30).GetLong8(-1), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(VReal(std::nan("")).GetLong8(-1), std::numeric_limits<int64_t>::min());
    // The low half has its top bit set, so a positive 64-bit number turns into a negative long.
    EXPECT_EQ(VLong8(0x1234567887654321LL).GetLong(-1), static_cast<int32_t>(0x87654321u));
    // All eight bytes are looked at. The low four are 0 here, and a wide integer with the same
    // number reads as false.
    EXPECT_TRUE(VLong8(0x100000000LL).GetBoolean(-1));
    EXPECT_EQ(VWord(-3).GetLong8(-1), -3);
    EXPECT_EQ(VBoolean(true).GetReal(-1), 1.0);

    VBoolean b(false);
    // NaN is not equal to zero and therefore counts as true.
    b.FromReal(std::nan(""), -1);
    EXPECT_TRUE(b.GetBoolean(-1));
    b.FromLong8(0x100000000LL, -1);
    EXPECT_TRUE(b.GetBoolean(-1));
}

TEST(VScalarInMem, SettersClearTheFlagExceptTheTimesBoolean) {
    VLong l(1);
    l.SetNull(true, -1);
    l.FromWord(-4, -1);
    EXPECT_FALSE(l.IsNull(-1));
    EXPECT_EQ(l.GetLong(-1), -4);

    VHour t(100);
    t.SetNull(true, -1);
    // A time takes nothing from a boolean: neither the seconds nor the null flag changes. In the
    // other direction it reads as false even though it holds 100.
    t.FromBoolean(true, -1);
    EXPECT_EQ(t.GetHour(-1), 100);
    EXPECT_TRUE(t.IsNull(-1));
    EXPECT_FALSE(t.GetBoolean(-1));
    EXPECT_FALSE(t.IsNumeric());
    EXPECT_FALSE(VBoolean(true).IsNumeric());
    EXPECT_TRUE(VLong8(0).IsNumeric());
}

TEST(VScalarInMem, NullSourceRules) {
    VBoolean trueButNull(true);
    trueButNull.SetNull(true, -1);

    // The boolean stores even from a null source; the integers keep theirs.
    VBoolean b(false);
    // The value and the flag are both taken over, so b is true and null at once.
    b.FromValueSameKind(trueButNull, -1);
    EXPECT_TRUE(b.GetBoolean(-1));
    EXPECT_TRUE(b.IsNull(-1));
    VLong l(42);
    l.FromValueSameKind(trueButNull, -1);
    EXPECT_EQ(l.GetLong(-1), 42);
    EXPECT_TRUE(l.IsNull(-1));

    VReal r(9.5);
    // FromValue follows the rule of the integers above: a null source passes on the flag, and the
    // 9.5 stays.
    r.FromValue(trueButNull, -1);
    EXPECT_EQ(r.GetReal(-1), 9.5);
    EXPECT_TRUE(r.IsNull(-1));
    // FromValueOrNull takes the number as well, so the real becomes 1.0 while remaining null.
    r.FromValueOrNull(trueButNull, -1);
    EXPECT_EQ(r.GetReal(-1), 1.0);
    EXPECT_TRUE(r.IsNull(-1));

    // Clones are never null.
    std::unique_ptr<VValue> clone(trueButNull.Clone());
    ASSERT_NE(clone, nullptr);
    // The flag is dropped but the value is kept. The wide integers and money differ: their clones
    // carry the flag along.
    EXPECT_FALSE(clone->IsNull(-1));
    EXPECT_TRUE(clone->GetBoolean(-1));
}

TEST(VScalarInMem, GetValueAndCopyUseTheSettersOfTheKind) {
    VHour t(3700);
    VReal r(0);
    // The time hands over its seconds as a plain number, without splitting them into hours.
    t.GetValue(r, -1);
    EXPECT_EQ(r.GetReal(-1), 3700.0);
    VWord w(0);
    // -70000.9 is cut to -70000, and its low 16 bits read as -70000 + 65536 = -4464.
    VReal(-70000.9).CopyToValue(w, -1);
    EXPECT_EQ(w.GetWord(-1), -4464);
    VHour fromReal(0);
    fromReal.FromValueSameKind(VReal(-59.9), -1);
    EXPECT_EQ(fromReal.GetHour(-1), -59);
}

TEST(VScalarInMem, Comparisons) {
    VLong five(5);
    // The members are references, so the operands are declared as named objects that outlive the
    // table. Temporaries would not do here.
    struct Case {
        const VValue& a;
        const VValue& b;
        int32_t expected;
    };
    const VBoolean yes(true), no(false);
    const VWord minusOne(-1);
    const VLong one(1);
    const VLong8 big(0x100000000LL), bigger(0x100000001LL);
    const VReal nan(std::nan("")), half(0.5), two(2.0);
    const VHour early(10), late(20);
    // The kind of the left operand decides how both are read. Against a boolean, 5 is simply true
    // and thus equal. Against a real, 1 is compared without cutting off the 0.5. NaN gives -1 on
    // either side and even against itself, so that result does not amount to an order.
    const Case cases[] = {
        {yes, five, 0},    {no, five, -1},    {yes, no, 1},     {minusOne, one, -1}, {one, minusOne, 1}, {one, yes, 0},
        {big, bigger, -1}, {bigger, big, 1},  {nan, half, -1},  {nan, nan, -1},      {half, nan, -1},    {two, one, 1},
        {half, one, -1},   {early, late, -1}, {late, early, 1}, {early, early, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.CompareTo(c.b, true, -1), c.expected);
}

// Every getter and setter of the four number kinds, from one value that
// needs the low bits and the truncation: -70000.75 and 2^32 + 70000.
TEST(VScalarInMem, NumberKindsConvertAlike) {
    struct Got {
        bool boolean;
        int16_t word;
        int32_t lng;
        int64_t long8;
        int32_t hour;
        double real;
    };
    // Calls the getters through the base class, so one table of expectations serves all four
    // kinds.
    auto got = [](const VValue& v) {
        return Got{v.GetBoolean(-1), v.GetWord(-1), v.GetLong(-1), v.GetLong8(-1), v.GetHour(-1), v.GetReal(-1)};
    };
    auto expect = [](const Got& g, const Got& want, const char* what) {
        EXPECT_EQ(g.boolean, want.boolean) << what;
        EXPECT_EQ(g.word, want.word) << what;
        EXPECT_EQ(g.lng, want.lng) << what;
        EXPECT_EQ(g.long8, want.long8) << what;
        EXPECT_EQ(g.hour, want.hour) << what;
        EXPECT_EQ(g.real, want.real) << what;
    };
    expect(got(VWord(-4464)), {true, -4464, -4464, -4464, -4464, -4464.0}, "word");
    expect(got(VLong(-70000)), {true, -4464, -70000, -70000, -70000, -70000.0}, "long");
    // The low 32 bits are 70000 and the low 16 bits 4464, so each width gives a different answer.
    // The whole number is below 2^53 and converts to double exactly.
    const int64_t wide = 0x100000000LL + 70000;
    expect(got(VLong8(wide)), {true, 4464, 70000, wide, 70000, double(wide)}, "long8");
    // The fraction is cut toward zero for the integers, and the word then takes the low 16 bits of
    // -70000, which are -4464.
    expect(got(VReal(-70000.75)), {true, -4464, -70000, -70000, -70000, -70000.75}, "real");
    expect(got(VReal(0.0)), {false, 0, 0, 0, 0, 0.0}, "zero");

    // Setters: each kind keeps what its width holds.
    VWord w;
    VLong l;
    VLong8 l8;
    VReal r;
    // Each result is read before the next setter overwrites it, and all are checked at the end.
    for (VValue* v : std::initializer_list<VValue*>{&w, &l, &l8, &r}) {
        v->FromLong8(wide, -1);
        const int64_t afterLong8 = v->GetLong8(-1);
        v->FromReal(-70000.75, -1);
        const double afterReal = v->GetReal(-1);
        v->FromHour(-70000, -1);
        const int32_t afterHour = v->GetLong(-1);
        v->FromBoolean(true, -1);
        const int32_t afterBoolean = v->GetLong(-1);
        const int32_t kind = v->GetValueKind();
        // The word keeps 16 bits and the long 32. The 64-bit integer and the real both hold the
        // whole number.
        EXPECT_EQ(afterLong8, v == &w ? 4464 : v == &l ? 70000 : wide) << kind;
        EXPECT_EQ(afterReal, v == &r ? -70000.75 : v == &w ? -4464.0 : -70000.0) << kind;
        EXPECT_EQ(afterHour, v == &w ? -4464 : -70000) << kind;
        EXPECT_EQ(afterBoolean, 1) << kind;
    }

    // Each kind passes itself on through the setter of its kind.
    VReal into;
    VWord(-2).GetValue(into, -1);
    EXPECT_EQ(into.GetReal(-1), -2.0);
    VLong8(wide).CopyToValue(into, -1);
    EXPECT_EQ(into.GetReal(-1), double(wide));
    VWord narrow;
    // The word receives the 64-bit number and narrows it itself, so the result is the same as from
    // its own FromLong8.
    VLong8(wide).CopyToValue(narrow, -1);
    EXPECT_EQ(narrow.GetWord(-1), 4464);
    VLong fromValue;
    fromValue.FromValue(VReal(-70000.75), -1);
    EXPECT_EQ(fromValue.GetLong(-1), -70000);
    fromValue.FromValueOrNull(VLong8(wide), -1);
    EXPECT_EQ(fromValue.GetLong(-1), 70000);
    VLong8 fromSame;
    // The real is far below the 64-bit range. The lowest integer stands for that, as it does for
    // the positive 1e30 and for NaN.
    fromSame.FromValueSameKind(VReal(-1e300), -1);
    EXPECT_EQ(fromSame.GetLong8(-1), INT64_MIN) << "out of range: the indefinite integer";
}

TEST(VScalarInMem, Factories) {
    struct Case {
        int32_t kind;
        double value;
    };
    // Kind 6 starts at -1 and the others at 0. Both factories must agree on that start value.
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{5, 0}, Case{6, -1}, Case{12, 0}}) {
        std::unique_ptr<VValue> made(VValue::NewValueOfKind(c.kind));
        ASSERT_NE(made, nullptr) << c.kind;
        // By kind, a 64-bit integer is created empty; a stream names its class.
        EXPECT_EQ(made->GetValueKind(), c.kind == 12 ? 0 : c.kind);
        // The object made for kind 12 reports kind 0, so it has no number to compare. The factory
        // for streams does make a true 64-bit integer of that kind, which the checks below
        // include.
        if (c.kind != 12) {
            EXPECT_EQ(made->GetReal(-1), c.value) << c.kind;
            EXPECT_FALSE(made->IsNull(-1));
        }
        std::unique_ptr<VValue> forStream(VValue::NewValueForStream(c.kind, 0));
        ASSERT_NE(forStream, nullptr) << c.kind;
        EXPECT_EQ(forStream->GetValueKind(), c.kind);
        EXPECT_EQ(forStream->GetReal(-1), c.value) << c.kind;
    }
    std::unique_ptr<VValue> wide(VValue::NewValueOfKind(kValueKindBigLong));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetValueKind(), kValueKindBigLong);
    // Created by kind, a wide integer gets the full width of 16 bytes.
    EXPECT_EQ(wide->GetFlatSize(), 16);
    // The factory for streams answers with a null pointer for wide integers and money, so code
    // that loads from a stream must test the result before using it.
    EXPECT_EQ(VValue::NewValueForStream(kValueKindBigLong, 0), nullptr);
    EXPECT_EQ(VValue::NewValueForStream(kValueKindMoney, 0), nullptr);
}
