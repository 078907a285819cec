// The opening of a data file whose n-th allocation fails, for every n until
// an opening needs none of them: each refuses with the memory error and
// leaves no block behind, and the file opens whole afterwards.
#include <gtest/gtest.h>

#include "platform/toolbox/Memory.h"
#include "tests/support/StoredTableWorld.h"

namespace open_without_memory_test {
namespace {

using W = StoredTableWorld;

TEST(OpenWithoutMemory, EveryFailedAllocationRefusesTheOpeningWithTheMemoryError) {
    const int status = W::InChild([] {
        W world("openmemory");
        world.CreateFile();
        ASSERT_EQ(world.Open(), 0);
        for (int32_t n = 0; n < 40; ++n) ASSERT_TRUE(W::StoreNew(n)) << n;
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        world.Close();
        // The blocks an opening and its close leave (the close keeps some
        // that the first opening made).
        ASSERT_EQ(world.Open(), 0);
        world.Close();
        const int32_t handles = mac::LiveHandleCount();
        const int32_t pointers = mac::LivePtrCount();
        // Past the opening's last allocation every opening succeeds: the
        // sweep ends after a run of them.
        int32_t refused = 0, opened = 0;
        for (int32_t n = 1; opened < 20; ++n) {
            ASSERT_LT(n, 20000) << "the opening never ran out of allocations to fail";
            int16_t err = 0;
            {
                mac::ScopedAllocationFailure failing(n);
                err = world.Open();
            }
            if (err == 0) {
                // An allocation the opening does without: it opened whole.
                ++opened;
                EXPECT_EQ(TableSlotCount(W::kT), 40) << "allocation " << n;
            } else {
                opened = 0;
                ++refused;
                EXPECT_EQ(err, mac::memFullErr) << "allocation " << n;
            }
            world.Close();
            EXPECT_EQ(mac::LiveHandleCount(), handles) << "allocation " << n;
            EXPECT_EQ(mac::LivePtrCount(), pointers) << "allocation " << n;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(refused, 0);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace open_without_memory_test
