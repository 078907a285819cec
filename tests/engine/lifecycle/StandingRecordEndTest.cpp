// A process's end with its current record standing on its cached image: the
// image is let go with the record's lock, so no cache block stays locked.
#include <gtest/gtest.h>

#include "engine/cache/CacheZone.h"
#include "engine/core/RecordLocks.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableEntries.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"

namespace standing_record_end_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

// Unread, the record ends with its process: the purge may take the image
// afterwards, and another process loads the record locked.
TEST(StandingRecordEnd, AProcessEndingWithItsRecordStandingLeavesNoBlockLocked) {
    RecordStateWorld world;
    for (int32_t i = 0; i < 2; ++i) W::AddRecord(10 * i);
    ProcessHarness harness;
    lifecycle::StartProcessEnd();
    Handle image = 0;
    bool pinned = false;
    const int16_t ending = harness.Launch([&] {
        ASSERT_TRUE(W::CachePackedImage(1, 10));
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        image = TableEntryOf(kT)->recordBuffer.StandingImage();
        pinned = image != 0 && IsCacheHandleLocked(image);
    });
    ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(ending); }, 500));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(GetRecordLockOwner(kT, 1), 0);
    ASSERT_EQ(CachedImageInSlot(1, kT), image);
    EXPECT_FALSE(IsCacheHandleLocked(image));
    int step = 0;
    harness.Launch([&] {
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        EXPECT_EQ(TableEntryOf(kT)->lockedElsewhere, 0);
        EXPECT_EQ(W::CurrentLong(), 10);
        UnloadCurrentRecord(kT);
        step = 1;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return step == 1; }, 100));
    lifecycle::ResetProcessEnd();
}

}  // namespace standing_record_end_test
