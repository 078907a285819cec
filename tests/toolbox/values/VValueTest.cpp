// Tests of the value base: the defaults a value keeps unless it overrides
// them, the empty value, the kind mappings and the factories.
#include "toolbox/strings/VValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/strings/VByteString.h"
#include "toolbox/strings/VUniString.h"

namespace {

// A value that overrides only what the base leaves abstract.
class Bare : public VValueSingle {
public:
    VValue* Clone() const override { return new Bare; }
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return 99; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    // The flag only ever goes from false to true: a later SetDirty(false) leaves it set, so a test
    // can ask at the end whether the value was dirtied at any point.
    void SetDirty(bool dirty) override { fDirtied = fDirtied || dirty; }
    bool fDirtied = false;
};

// Writes the object to a new handle and returns the bytes that ended up there. The expected result
// of SaveToStream is a parameter, so a refused save goes through the same path as a good one: the
// caller passes the error it expects and then compares the bytes, which are none if nothing was
// written.
std::vector<uint8_t> Saved(VObject& object, int32_t tag, int32_t answer = 0) {
    Handle h = 0;
    std::vector<uint8_t> out;
    {
        VHandleStream st(&h);
        EXPECT_EQ(st.OpenWriting(), 0);
        EXPECT_EQ(object.SaveToStream(st, tag), answer);
        EXPECT_EQ(st.CloseWriting(true), 0);
        const uint8_t* p = mac::HandleData(h);
        // The pointer belongs to the handle, so the bytes are copied out here, before
        // DisposeHandle ends its life.
        out.assign(p, p + mac::GetHandleSize(h));
    }
    mac::DisposeHandle(h);
    return out;
}

}  // namespace

TEST(VValue, BaseDefaults) {
    Bare v;
    EXPECT_FALSE(v.IsNull(-1));
    EXPECT_FALSE(v.IsArray());
    EXPECT_FALSE(v.IsNumeric());
    EXPECT_FALSE(v.IsSpecialKind());
    EXPECT_FALSE(v.GetBoolean(-1));
    EXPECT_EQ(v.GetWord(-1), 0);
    EXPECT_EQ(v.GetLong(-1), 0);
    EXPECT_EQ(v.GetLong8(-1), 0);
    // Starts at a nonzero number so that the zero checked below must have been written by the call
    // and cannot be left over.
    int64_t wide = 7;
    v.GetLong8(&wide, -1);
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(v.GetHour(-1), 0);
    EXPECT_EQ(v.GetReal(-1), 0.0);
    VDateRecord d = v.GetDate(-1);
    // The OR is zero only when day, month and year are all zero.
    EXPECT_EQ(d.day | d.month | d.year, 0);
    EXPECT_EQ(v.GetFlatSize(), 0);
    uint8_t buf[4];
    // A flat size of 0 means that writing and reading both hand back the pointer they were given,
    // not moved forward.
    EXPECT_EQ(v.ToBytes(buf, -1), buf);
    EXPECT_EQ(v.FromBytes(buf, -1), buf);

    v.SetNull(true, -1);
    EXPECT_TRUE(v.IsNull(-1));
    EXPECT_TRUE(v.fDirtied);
    // The null flag is part of what the copy constructor carries over.
    Bare copy(v);
    EXPECT_TRUE(copy.IsNull(-1));

    // The text of a value that gives none is empty and not null.
    VStr<31> text("old");
    // The target is made null first, so the check below shows that GetText itself takes the null
    // flag away, even though v is null at this point.
    text.SetNull(true, -1);
    v.GetText(text, nullptr, -1);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_FALSE(text.IsNull(-1));

    // Handing the value over clears the target (GetValue) or copies the
    // null flag through FromValueOrNull (CopyToValue).
    VStr<31> target("old");
    // GetValue and CopyToValue differ for a null source: after GetValue the target is empty but
    // not null, after CopyToValue it is null. The target is refilled in between so that the second
    // result does not rest on the first.
    v.GetValue(target, -1);
    EXPECT_EQ(target.GetLength(), 0);
    EXPECT_FALSE(target.IsNull(-1));
    target.FromCString("old", kCharSetAnsi);
    v.CopyToValue(target, -1);
    EXPECT_TRUE(target.IsNull(-1));

    // No stream form of its own.
    EXPECT_EQ(Saved(v, kTagVVAL, kErrNotSupported), std::vector<uint8_t>{});
}

TEST(VValue, KindMappings) {
    // An array kind is its element kind plus 99, for elements that have one: 1 gives 100, 8 gives
    // 107, 10 gives 109, and 103 leads back to 4. Kinds outside the mapping, such as 11, 13, 110
    // and -1, answer 0 in both directions.
    struct Case {
        int32_t kind, element, array;
    } cases[] = {
        {0, 0, 0},   {1, 0, 100}, {8, 0, 107},  {10, 0, 109}, {11, 0, 0}, {13, 0, 0},
        {100, 1, 0}, {103, 4, 0}, {109, 10, 0}, {110, 0, 0},  {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VValue::GetElementKindOf(c.kind), c.element) << c.kind;
        EXPECT_EQ(VValue::GetArrayKindOf(c.kind), c.array) << c.kind;
    }
}

TEST(VEmpty, AlwaysNullAndWithoutOrder) {
    // The factory answers these kinds with an empty value and not with null, so the kind read back
    // is kValueKindEmpty and not the one asked for.
    for (int32_t kind : {0, 9, 10, 11, 13, 103, 108, 109, 500}) {
        std::unique_ptr<VValue> v(VValue::NewValueOfKind(kind));
        ASSERT_NE(v, nullptr) << kind;
        EXPECT_EQ(v->GetValueKind(), kValueKindEmpty) << kind;
        EXPECT_TRUE(v->IsNull(-1));
        v->SetNull(false, -1);
        EXPECT_TRUE(v->IsNull(-1));
        EXPECT_FALSE(v->IsComparable());
        EXPECT_EQ(v->CompareTo(*v, true, -1), kCompareNotComparable);
        std::unique_ptr<VValue> clone(v->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(clone->IsNull(-1));
    }

    VEmpty empty;
    // The tag decides whether the kind is written: with kTagVVAL the empty value is its kind 0 as
    // four bytes, with tag 0 it leaves no bytes.
    EXPECT_EQ(Saved(empty, kTagVVAL), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Saved(empty, 0), std::vector<uint8_t>{});
}

TEST(VValue, StringsFromTheFactories) {
    std::unique_ptr<VValue> v(VValue::NewValueOfKind(kValueKindString));
    ASSERT_NE(v, nullptr);
    auto* s = static_cast<VString*>(v.get());
    EXPECT_EQ(s->GetStringClassId(), kStrClassUniInMem);
    EXPECT_EQ(s->GetCapacity(), 255);
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_FALSE(s->IsNull(-1));

    // The loop relies on the class ids being consecutive. Both ends are included, and each id has
    // to come back from the string made for it.
    for (int32_t id = kStrClassUniInMem; id <= kStrClassAnsiText; ++id) {
        std::unique_ptr<VValue> made(VValue::NewValueForStream(kValueKindString, id));
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(static_cast<VString*>(made.get())->GetStringClassId(), id);
    }
    // Unlike an unknown kind given to NewValueOfKind, an unknown string class id gives null, so a
    // caller has to check the result.
    EXPECT_EQ(VValue::NewValueForStream(kValueKindString, 7), nullptr);
    EXPECT_EQ(VValue::NewValueForStream(kValueKindString, 0), nullptr);
}
