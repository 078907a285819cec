// The multi-element value base: its place among the values, the object it
// owns, and a value that hands out no references.
#include "toolbox/values/VValueMultiple.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class Counted : public VObject {
public:
    explicit Counted(int32_t* deaths) : fDeaths(deaths) {}
    ~Counted() override { ++*fDeaths; }

private:
    int32_t* fDeaths;
};

// A multi-value without references of its own, as the language arrays are.
class ThreeElements : public VValueMultiple {
public:
    ThreeElements() : VValueMultiple(-1) {}
    int32_t GetCount() const override { return 3; }
};

TEST(VValueMultiple, IsAnUnorderedValueOfKindZero) {
    ThreeElements value;
    EXPECT_EQ(value.GetValueKind(), kValueKindEmpty);
    EXPECT_FALSE(value.IsArray());
    EXPECT_FALSE(value.IsComparable());
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.CompareTo(value, true, -1), kCompareNotComparable);
    EXPECT_EQ(value.GetListTag(), -1);
    EXPECT_EQ(value.GetTotalCount(), 3);
    EXPECT_EQ(value.CreateIterator(), nullptr);
    EXPECT_EQ(value.NewIterator(1, 0), nullptr);
}

TEST(VValueMultiple, OwnsTheAttachedObject) {
    int32_t deaths = 0;
    {
        ThreeElements value;
        value.SetAttachedObject(new Counted(&deaths));
        value.SetAttachedObject(value.GetAttachedObject());
        EXPECT_EQ(deaths, 0);
        value.SetAttachedObject(new Counted(&deaths));
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

}  // namespace
