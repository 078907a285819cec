// The toolbox-handle memory manager, memory blocks and the byte routines.
#include "toolbox/system/memory/VMemoryMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One handle goes through creation, growth, locking, shrinking, a refused resize and duplication,
// so each step depends on the size and bytes the previous one left.
TEST(VMemoryMgr, BlocksThroughTheDefaultManager) {
    VMemoryMgr* m = DefaultMemoryMgr();
    ASSERT_EQ(m, DefaultMemoryMgr());

    // An empty block is still a real handle of size 0, which keeps it distinct from handle 0, the
    // answer of a failed allocation.
    Handle empty = m->NewEmptyBlock();
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(m->GetBlockSize(empty), 0u);

    Handle h = m->NewBlockFromData("0123456789", 10);
    ASSERT_TRUE(m->SetBlockSizeCleared(h, 20));
    auto* p = static_cast<uint8_t*>(m->LockBlock(h));
    EXPECT_TRUE(m->IsBlockLocked(h));
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0) << i;
    m->UnlockBlock(h);
    EXPECT_FALSE(m->IsBlockLocked(h));

    // Shrinking clears nothing; a size the layer cannot reach answers false.
    ASSERT_TRUE(m->SetBlockSizeCleared(h, 4));
    EXPECT_EQ(m->GetBlockSize(h), 4u);
    // A refused resize must leave the block as it was, so the size is still 4 afterwards.
    EXPECT_FALSE(m->SetBlockSize(h, 0xFFFFFFF0u));
    EXPECT_EQ(m->GetBlockSize(h), 4u);

    Handle copy = m->DuplicateBlock(h);
    ASSERT_NE(copy, h);
    EXPECT_EQ(std::memcmp(mac::HandleData(copy), "0123", 4), 0);
    EXPECT_EQ(m->GetShareCount(copy), 1);
    EXPECT_EQ(m->GetShareCount(0), 0);

    void* ptr = m->NewPointerFromBlock(copy);
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(std::memcmp(ptr, "0123", 4), 0);
    // The pointer holds its own copy of the bytes and is freed apart from the block it came from.
    m->DisposePointer(ptr);

    for (Handle x : {empty, h, copy}) m->DisposeBlock(x);
}

TEST(VMemoryMgr, FailedAllocationsAnswerNull) {
    VMemoryMgr* m = DefaultMemoryMgr();
    {
        // The inner scope ends this injected failure before the next one is set up, so the handle
        // and the pointer allocation are each tested alone.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(m->NewBlock(8, 0), 0u);
    }
    mac::ScopedAllocationFailure fail(1);
    EXPECT_EQ(m->NewPointer(8), nullptr);
}

// The count runs 1, 2, 1, 0, -1. The manager's lock is released only when the count comes back to
// 0, and the locked pointer then reads as null.
TEST(VMemBlock, LockCountingNestsAndGoesNegative) {
    VMemBlock b(16u);
    void* p = b.Lock();
    EXPECT_EQ(b.Lock(), p);
    b.Unlock();
    EXPECT_TRUE(DefaultMemoryMgr()->IsBlockLocked(b.GetHandle()));
    EXPECT_EQ(b.GetLockedPointer(), p);
    b.Unlock();
    EXPECT_FALSE(DefaultMemoryMgr()->IsBlockLocked(b.GetHandle()));
    EXPECT_EQ(b.GetLockedPointer(), nullptr);
    // An unmatched Unlock is counted rather than clamped at zero: two locks less three unlocks
    // give -1.
    b.Unlock();
    EXPECT_EQ(b.GetLockCount(), -1);
}

TEST(VMemBlock, WriteGrowsReadStaysInside) {
    VMemBlock b(12u, uint8_t(0xAA));
    EXPECT_EQ(b.GetSize(), 12u);
    // Four bytes at offset 10 end at 14, so the 12-byte block grows by two. The read from offset 8
    // then sees two fill bytes followed by the written text.
    ASSERT_TRUE(b.WriteAt("WXYZ", 4, 10));
    EXPECT_EQ(b.GetSize(), 14u);
    char out[6] = {};
    b.ReadAt(out, 6, 8);
    EXPECT_EQ(std::memcmp(out, "\xAA\xAAWXYZ", 6), 0);
    char untouched[4] = {'k', 'k', 'k', 'k'};
    b.ReadAt(untouched, 4, 12);  // would run past the end: moves nothing
    EXPECT_EQ(untouched[0], 'k');

    // Growing from 14 to 16 fills only the new bytes 14 and 15, which are the two read back.
    ASSERT_TRUE(b.SetSizeFilled(16, 0x55));
    b.ReadAt(out, 2, 14);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x55);
}

TEST(VMemBlock, CopiesAdoptionDetachAndManagers) {
    VMemBlock a("abc", 3);
    VMemBlock b(a);
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(b.GetSize(), 3u);

    VMemoryMgr_Mac other;
    EXPECT_TRUE(a.MoveToManager(DefaultMemoryMgr()));
    // Taken after the move to the manager the block already has, so the comparison below covers
    // only the real change of manager.
    Handle before = a.GetHandle();
    ASSERT_TRUE(a.MoveToManager(&other));
    EXPECT_NE(a.GetHandle(), before);
    EXPECT_EQ(a.GetManager(), &other);
    EXPECT_FALSE(mac::IsValidHandle(before));

    VMemoryMgr* from = nullptr;
    // Detach gives up the handle together with its manager and leaves the block holding 0. From
    // here the test owns h until Adopt passes it on.
    Handle h = a.Detach(&from);
    EXPECT_EQ(from, &other);
    EXPECT_EQ(a.GetHandle(), 0u);
    // c is declared after other and so is destroyed first, while the manager of its handle still
    // exists.
    VMemBlock c(h, &other, nullptr);  // copy across managers
    EXPECT_EQ(std::memcmp(mac::HandleData(c.GetHandle()), "abc", 3), 0);
    c.Adopt(h, &other);
    EXPECT_EQ(c.GetHandle(), h);
    c.Clear();
    EXPECT_EQ(c.GetSize(), 0u);
}

TEST(VAutoDispose, FreesItsPointerOnce) {
    // Counts are compared with this starting value, so pointers that were already live do not
    // matter.
    int32_t live = mac::LivePtrCount();
    {
        VAutoDispose guard(DefaultMemoryMgr()->NewPointer(8));
        EXPECT_EQ(mac::LivePtrCount(), live + 1);
        guard.Dispose();
        EXPECT_EQ(mac::LivePtrCount(), live);
        EXPECT_EQ(guard.GetPointer(), nullptr);
    }
    { VAutoDispose guard(DefaultMemoryMgr()->NewPointer(8)); }
    EXPECT_EQ(mac::LivePtrCount(), live);
}

TEST(FillBytes, HeadWordsAndTailAtEveryAlignment) {
    alignas(8) uint8_t buf[40];
    // Eight offsets cover each start position within an 8-byte word. The furthest fill ends at 7 +
    // 17 = 24, and all 40 bytes are checked so that a write outside the range shows up.
    for (uint32_t offset = 0; offset < 8; ++offset) {
        for (uint32_t count : {0u, 1u, 3u, 7u, 9u, 17u}) {
            std::memset(buf, 0x11, sizeof buf);
            FillBytes(buf + offset, count, 0xEE);
            for (uint32_t i = 0; i < sizeof buf; ++i) {
                bool inside = i >= offset && i < offset + count;
                ASSERT_EQ(buf[i], inside ? 0xEE : 0x11) << offset << " " << count << " " << i;
            }
        }
    }
}

TEST(MoveBytes, OverlappingMoves) {
    char buf[] = "abcdefgh";
    // The source comes first. Copying upwards byte by byte would overwrite "c" before it was read,
    // so this move and the reverse one below need opposite copy directions.
    MoveBytes(buf, buf + 2, 5);
    EXPECT_STREQ(buf, "ababcdeh");
    MoveBytes(buf + 2, buf, 5);
    EXPECT_STREQ(buf, "abcdedeh");
}

}  // namespace
