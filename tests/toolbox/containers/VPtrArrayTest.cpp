// Tests of the pointer array: whole machine pointers kept and ordered by value.
#include "toolbox/containers/VPtrArray.h"

#include <gtest/gtest.h>

namespace {

TEST(VPtrArray, KeepsWholePointersAndSortsByValue) {
    int values[3];
    VPtrArray a(2);
    a.AddPtr(&values[2]);
    a.AddPtr(&values[0]);
    a.AddPtr(&values[1]);
    EXPECT_EQ(a.GetPtr(0), &values[2]);
    a.Sort(true);
    EXPECT_EQ(a.GetPtr(0), &values[0]);
    EXPECT_EQ(a.GetPtr(1), &values[1]);
    EXPECT_EQ(a.GetPtr(2), &values[2]);
    EXPECT_EQ(a.GetPtr(3), nullptr);
    void* p = &values[1];
    EXPECT_EQ(a.Find(&p), 1);
}

}  // namespace
