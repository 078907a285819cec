// The purge's order of steps, its stop at the target, no re-entry, ageing,
// and the purge scope's top-up.
#include "engine/cache/CachePurge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/process/ShellHooks.h"

namespace {

std::vector<std::string> gPurgeSteps;
int32_t gPurgeRecordAnswer = 0;

CachePurgeHooks RecordingPurgeHooks() {
    CachePurgeHooks hooks;
    hooks.purgeRecordCaches = [](int16_t bound, int32_t wanted) {
        gPurgeSteps.push_back("records " + std::to_string(bound) + " " + std::to_string(wanted));
        return gPurgeRecordAnswer;
    };
    hooks.purgeAddressTables = [](int32_t wanted) {
        gPurgeSteps.push_back("tables " + std::to_string(wanted));
        EXPECT_EQ(PurgeCache(100), 0);  // not re-entered
        return int32_t(50);
    };
    hooks.purgeSegmentBitmaps = [](int32_t wanted) {
        gPurgeSteps.push_back("bitmaps " + std::to_string(wanted));
        return int32_t(1000);
    };
    hooks.ageRecordCaches = [] { gPurgeSteps.push_back("age"); };
    return hooks;
}

// The cache's memory from the heap, so a zone can be sized for real.
void UseHeapForCacheMemory() {
    ShellHooks shell;
    shell.allocateCacheMemory = [](size_t bytes, bool* locked) -> void* {
        *locked = false;
        return std::calloc(1, bytes);
    };
    shell.freeCacheMemory = [](void* p, size_t, bool) { std::free(p); };
    SetShellHooks(shell);
}

TEST(CachePurge, StepsInOrderUntilTarget) {
    gPurgeSteps.clear();
    gPurgeRecordAnswer = 10;
    SetCachePurgeHooks(RecordingPurgeHooks());
    const uint16_t counter = CachePurgeCounter();
    EXPECT_EQ(PurgeCache(200), 5 * 10 + 50 + 1000);
    EXPECT_EQ(CachePurgeCounter(), uint16_t(counter + 1));
    EXPECT_EQ(gPurgeSteps, (std::vector<std::string>{"records 1 200", "records 2 190", "records 3 180", "records 4 170",
                                                     "records 32767 160", "tables 150", "bitmaps 100", "age"}));
    EXPECT_FALSE(IsCachePurgeRunning());

    // Met by the first step: the others are skipped, the ageing still runs.
    gPurgeSteps.clear();
    gPurgeRecordAnswer = 500;
    EXPECT_EQ(PurgeCache(100), 500);
    EXPECT_EQ(gPurgeSteps, (std::vector<std::string>{"records 1 100", "age"}));
}

TEST(CachePurge, ScopeTopsUpOnlyAfterPurgesWhenShort) {
    std::vector<uint8_t> memory(4 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    gPurgeSteps.clear();
    gPurgeRecordAnswer = 0;
    SetCachePurgeHooks(RecordingPurgeHooks());
    // No sizing: the minimum is 0, so the scope never purges.
    uint16_t saved = CachePurgeCounter();
    PurgeCache(1);
    gPurgeSteps.clear();
    EndCachePurgeScope(saved);
    EXPECT_TRUE(gPurgeSteps.empty());
    TearDownCacheZone();

    UseHeapForCacheMemory();
    ASSERT_EQ(AllocateCacheZone(0x400000, 0x100000), 0x400000);
    const int32_t minimum = CurrentMinimumPurgeAmount();
    ASSERT_GT(minimum, 0);
    const Handle big = NewCacheHandle(int32_t(GetCacheZoneFreeBytes()) - minimum / 2, kCacheKindSortBuffer);
    ASSERT_TRUE(IsCacheZoneHandle(big));
    saved = CachePurgeCounter();
    EndCachePurgeScope(saved);
    EXPECT_TRUE(gPurgeSteps.empty());  // no purge happened since
    PurgeCache(1);
    gPurgeSteps.clear();
    EndCachePurgeScope(saved);
    ASSERT_FALSE(gPurgeSteps.empty());
    const int32_t shortfall = minimum - int32_t(GetCacheZoneFreeBytes());
    EXPECT_EQ(gPurgeSteps.front(), "records 1 " + std::to_string(shortfall));
    DisposeCacheHandle(big);
    FreeCacheZone();
}

// A block that no hole holds asks the purge for the whole minimum amount,
// not for what the free bytes lack of it: free bytes in holes too small
// for the block help it not, and a purge that freed only the difference
// came again a few records later, each time ageing the whole cache.
TEST(CachePurge, ABlockThatFitsNoHolePurgesTheWholeMinimum) {
    UseHeapForCacheMemory();
    ASSERT_EQ(AllocateCacheZone(0x400000, 0x100000), 0x400000);
    gPurgeSteps.clear();
    gPurgeRecordAnswer = 0;
    SetCachePurgeHooks(RecordingPurgeHooks());
    const int32_t minimum = CurrentMinimumPurgeAmount();
    ASSERT_GT(minimum, 0);
    const Handle big = NewCacheHandle(int32_t(GetCacheZoneFreeBytes()) - minimum / 2, kCacheKindSortBuffer);
    ASSERT_TRUE(IsCacheZoneHandle(big));
    const int32_t free = int32_t(GetCacheZoneFreeBytes());
    ASSERT_LT(free, minimum);
    EXPECT_EQ(NewCacheHandleWithFallback(free + 4096, false, kCacheKindRecordImage), 0u);
    ASSERT_FALSE(gPurgeSteps.empty());
    EXPECT_EQ(gPurgeSteps.front(), "records 1 " + std::to_string(minimum));
    DisposeCacheHandle(big);
    FreeCacheZone();
}

TEST(CachePurge, TransactionsAndSelectionsSwapOutLastInOrderUntilTarget) {
    gPurgeSteps.clear();
    gPurgeRecordAnswer = 0;
    CachePurgeHooks hooks = RecordingPurgeHooks();
    hooks.purgeSegmentBitmaps = [](int32_t wanted) {
        gPurgeSteps.push_back("bitmaps " + std::to_string(wanted));
        return int32_t(0);
    };
    hooks.swapTransactionImages = [](int32_t wanted) {
        gPurgeSteps.push_back("transaction images " + std::to_string(wanted));
        return int32_t(100);
    };
    hooks.swapTransactionIndexPages = [](int32_t wanted) {
        gPurgeSteps.push_back("transaction pages " + std::to_string(wanted));
        return int32_t(100);
    };
    hooks.pageOutSelections = [](int32_t wanted) {
        gPurgeSteps.push_back("selections " + std::to_string(wanted));
        return int32_t(100);
    };
    SetCachePurgeHooks(hooks);
    // No data file: the flush between writes nothing and the drops are not
    // tried again.
    EXPECT_EQ(PurgeCache(400), 50 + 300);
    EXPECT_EQ(gPurgeSteps, (std::vector<std::string>{"records 1 400", "records 2 400", "records 3 400",
                                                     "records 4 400", "records 32767 400", "tables 400", "bitmaps 350",
                                                     "transaction images 350", "transaction pages 250",
                                                     "selections 150", "age"}));
    // Met by the transactions' images: the index pages and selections stay.
    gPurgeSteps.clear();
    EXPECT_EQ(PurgeCache(120), 150);
    EXPECT_EQ(gPurgeSteps.back(), "age");
    EXPECT_EQ(gPurgeSteps[gPurgeSteps.size() - 2], "transaction images 70");
}

TEST(CachePurge, FlushDoesNothingYet) {
    FlushDataCache(true);
    FlushDataCache(false);
    EXPECT_FALSE(IsCachePurgeRunning());
}

}  // namespace
