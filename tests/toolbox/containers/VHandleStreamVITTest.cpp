// Tests of the handle record stream: append-only writing, short reads and
// handing the bytes over.
#include "toolbox/containers/VHandleStreamVIT.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VHandleStreamVIT, WritesOnlyAtTheEnd) {
    VHandleStreamVIT s;
    EXPECT_EQ(s.WriteBytes("abcd", 4), 0);
    EXPECT_EQ(s.GetLastCount(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
    s.SetPosition(0);
    // The position is 0 and the end is 4, so the write is refused. The last count keeps the 4 of
    // the earlier write.
    EXPECT_EQ(s.WriteBytes("xy", 2), -1);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetLastCount(), 4);
    EXPECT_EQ(std::memcmp(s.GetData().GetData(), "abcd", 4), 0);
}

TEST(VHandleStreamVIT, ShortReadCopiesWhatRemains) {
    VHandleStreamVIT s;
    s.WriteBytes("abcdefgh", 8);
    s.SetPosition(4);
    char out[10] = {};
    // Eight bytes less position 4 leave four. The read returns an error and still delivers them,
    // so callers need GetLastCount.
    EXPECT_EQ(s.ReadBytes(out, 10), -39);
    EXPECT_EQ(s.GetError(), -39);
    EXPECT_EQ(s.GetLastCount(), 4);
    EXPECT_EQ(s.GetPosition(), 8);
    EXPECT_EQ(std::string(out), "efgh");
    s.SetPosition(0);
    // An earlier short read does not block a later one that fits.
    EXPECT_EQ(s.ReadBytes(out, 2), 0);
    EXPECT_EQ(s.GetLastCount(), 2);
}

TEST(VHandleStreamVIT, FailedGrowthReportsMemoryShortage) {
    VHandleStreamVIT s;
    char big[200] = {};
    s.WriteBytes(big, 99);  // room 100
    mac::ScopedAllocationFailure fail(1);
    // 99 + 2 = 101 bytes exceed the room, which forces the failing allocation.
    EXPECT_EQ(s.WriteBytes(big, 2), -108);
    EXPECT_EQ(s.GetLastCount(), 0);
    EXPECT_EQ(s.GetSize(), 99);
}

TEST(VHandleStreamVIT, TakeAndSetHandle) {
    const int32_t before = mac::LiveHandleCount();
    {
        VHandleStreamVIT s;
        s.WriteBytes("abc", 3);
        Handle h = 0;
        // The handle passes to the caller and the stream starts again empty, ready for the write
        // below.
        EXPECT_EQ(s.TakeHandle(&h), 0);
        EXPECT_EQ(mac::GetHandleSize(h), 3);  // trimmed from the room of 100
        EXPECT_EQ(s.GetSize(), 0);
        EXPECT_EQ(s.GetPosition(), 0);
        EXPECT_EQ(s.WriteBytes("z", 1), 0);

        VHandleStreamVIT r;
        // Reading starts at the first byte without a SetPosition.
        EXPECT_EQ(r.SetHandle(h), 0);  // r owns it now
        char out[3];
        EXPECT_EQ(r.ReadBytes(out, 3), 0);
        EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    }
    // Both streams are gone, and each handle has been freed once.
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

}  // namespace
