// Tests of the always-owning object array.
#include "toolbox/containers/VObjectArray.h"

#include <gtest/gtest.h>

namespace {

// Checks by a static count of live objects that the array deletes what it holds on removal,
// clearing and destruction, and that plain Add is refused.
struct Counted : VObject {
    static inline int live = 0;
    Counted() { ++live; }
    ~Counted() override { --live; }
};

TEST(VObjectArray, AddIsRefused) {
    VObjectArray a(1, 0);
    VObject* o = new Counted;
    EXPECT_EQ(a.Add(&o), -1);
    EXPECT_EQ(a.GetCount(), 0);
    // A refused object was never taken over, so it still belongs to the caller.
    delete o;
}

TEST(VObjectArray, RemovalClearAndDestructionDeleteTheObjects) {
    Counted::live = 0;
    {
        VObjectArray a(1, 0);
        for (int i = 0; i < 5; ++i) a.AppendObject(new Counted);
        a.AppendObject(nullptr);
        // Indexes start at 0 here. Four objects and the null remain, at 0 to 4.
        a.DeleteAt(0);
        EXPECT_EQ(Counted::live, 4);
        a.DeleteRange(3, 10);  // cut at the last item: one object and the null
        EXPECT_EQ(Counted::live, 3);
        EXPECT_EQ(a.GetCount(), 3);
        a.DeleteLast();
        EXPECT_EQ(Counted::live, 2);
        const int32_t size = a.GetDataSize();
        a.Clear();
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(a.GetCount(), 0);
        // Clear drops the items but keeps the storage for reuse.
        EXPECT_EQ(a.GetDataSize(), size);
        a.AppendObject(new Counted);
        a.AppendObject(new Counted);
    }
    EXPECT_EQ(Counted::live, 0);
}

}  // namespace
