// The flush's index-page step: every dirty page of an index goes out with
// the flush, in its stored form, and reads back from the file; a page an
// open access holds puts the flush off.
#include <gtest/gtest.h>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/records/RecordCaches.h"
#include "tests/engine/index/IndexTestWorld.h"

namespace {

TEST(IndexPageFlush, DirtyPagesGoOutWithTheFlushAndReadBack) {
    IndexTestWorld world(9);
    StartIndexPageFlush();
    world.Access([&] {
        for (int32_t r = 0; r < 3000; ++r) AddIndexKey(LongKey(r % 700), r);
        ASSERT_FALSE(IndexIOError());
        // Inside the access a held page puts the whole flush off.
        Handle root = 0;
        LoadIndexPage(world.Entry().root, &root);
        FlushDataCache(true);
        EXPECT_TRUE(LastCacheFlushDeferred());
        ReleaseIndexPage(&root);
    });
    ASSERT_FALSE(world.Entry().dirtyPages.empty());
    FlushDataCache(true);
    EXPECT_EQ(LastCacheFlushError(), mac::noErr);
    EXPECT_FALSE(LastCacheFlushDeferred());
    EXPECT_TRUE(world.Entry().dirtyPages.empty());
    DisposeIndexPageCache();
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, 3000);
    });
    ResetCacheFlush();
}

}  // namespace
