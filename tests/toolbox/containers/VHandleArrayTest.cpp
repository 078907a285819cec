// Tests of the handle array: ordering by handle value and owned disposal.
#include "toolbox/containers/VHandleArray.h"

#include <gtest/gtest.h>

namespace {

TEST(VHandleArray, OwningArrayFreesEveryHandleIncludingTheFirst) {
    const int32_t before = mac::LiveHandleCount();
    {
        VHandleArray a(2, true, 0);
        for (int i = 0; i < 3; ++i) a.AddHandle(mac::NewHandle(4));
        a.AddHandle(0);                                 // null items are skipped
        EXPECT_EQ(mac::LiveHandleCount(), before + 4);  // three items and the block
    }
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST(VHandleArray, DisposeHandlesClearsItemsAndKeepsTheCount) {
    VHandleArray a(2, false, 0);
    Handle h = mac::NewHandle(1);
    a.AddHandle(h);
    a.DisposeHandles();
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.GetHandleAt(0), 0u);
    EXPECT_FALSE(mac::IsValidHandle(h));
}

TEST(VHandleArray, NonOwningArrayLeavesHandlesAlone) {
    Handle h = mac::NewHandle(1);
    {
        VHandleArray a(2, false, kArraySorted);
        a.AddHandle(h);
    }
    EXPECT_TRUE(mac::IsValidHandle(h));
    mac::DisposeHandle(h);
}

TEST(VHandleArray, SortedByHandleValue) {
    VHandleArray a(2, false, kArraySorted);
    a.AddHandle(30);
    a.AddHandle(0xF0000000u);  // above INT32_MAX: ordered as unsigned
    a.AddHandle(10);
    EXPECT_EQ(a.GetHandleAt(0), 10u);
    EXPECT_EQ(a.GetHandleAt(1), 30u);
    EXPECT_EQ(a.GetHandleAt(2), 0xF0000000u);
}

}  // namespace
