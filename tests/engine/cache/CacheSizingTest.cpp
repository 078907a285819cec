// Sizing the cache zone from the settings and the machine, reserving it page
// by page down to the lowest size, and the purge minimum.
#include "engine/cache/CacheSizing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/process/ShellHooks.h"
#include "platform/toolbox/DebugMessage.h"

namespace {

// The shell hooks read these globals when they are called, so a test changes the machine it
// simulates without new hook functions.
int64_t gSizingPhysical = 0;
size_t gSizingLargestGranted = 0;
std::vector<size_t> gSizingAttempts;

void* SizingTestAllocate(size_t bytes, bool* locked) {
    // Recorded before the size check, so refused sizes count as attempts too.
    gSizingAttempts.push_back(bytes);
    *locked = false;
    if (bytes > gSizingLargestGranted) return nullptr;
    return std::calloc(1, bytes);
}
void SizingTestFree(void* memory, size_t, bool) { std::free(memory); }

void InstallSizingShell(int64_t physical, size_t largest) {
    gSizingPhysical = physical;
    gSizingLargestGranted = largest;
    gSizingAttempts.clear();
    ShellHooks hooks;
    hooks.allocateCacheMemory = SizingTestAllocate;
    hooks.freeCacheMemory = SizingTestFree;
    hooks.systemPageSize = [] { return int32_t(4096); };
    hooks.physicalMemorySize = [] { return gSizingPhysical; };
    SetShellHooks(hooks);
}

TEST(CacheSizing, AutomaticSize) {
    InstallSizingShell(int64_t(8) << 30, 0);
    // With the limit and the minimum equal, the result is pinned whatever the percentage gives.
    EXPECT_EQ(ComputeAutomaticCacheSize(0x2000000, 0x2000000, kMemReserveDefault, 50), 0x2000000);
    // 8 GB counts as 0x7D000000.
    EXPECT_EQ(ComputeAutomaticCacheSize(0x7FFFFFFF, 1, 0, 100), 0x7D000000);
    EXPECT_EQ(ComputeCacheSize(), 104857600);
    // 981467100 lies under the 1 << 30 limit (1073741824), so here the reserve and the percentage
    // decide.
    EXPECT_EQ(ComputeAutomaticCacheSize(1 << 30, kMemMinimumDefault, kMemReserveDefault, kMemPercentDefault),
              981467100);
    // At or below the reserve: the minimum.
    InstallSizingShell(kMemReserveDefault, 0);
    EXPECT_EQ(ComputeCacheSize(), kMemMinimumDefault);
    InstallSizingShell(0, 0);
    EXPECT_EQ(ComputeAutomaticCacheSize(1 << 30, 0x1000000, 0, 50), 0x1000000);
}

TEST(CacheSizing, MinimumPurgeAmount) {
    struct Case {
        int32_t size;
        int32_t amount;
    };
    // The two small zones give a quarter of their size. The larger ones follow a natural
    // logarithm: 1048576 * ln(64) is 4360904 and 1048576 * ln(1024) is 7268174, so a zone 16 times
    // larger asks only 5/3 as much.
    for (const Case c :
         {Case{0x200000, 524288}, Case{0x4000000, 4360904}, Case{0x100000, 0x40000}, Case{0x40000000, 7268174}}) {
        EXPECT_EQ(MinimumPurgeAmount(c.size), c.amount) << c.size;
    }
}

TEST(CacheSizing, AllocationRoundsAndShrinksByPages) {
    InstallSizingShell(0, size_t(8) << 20);
    // 1000001 bytes take 244 pages and a part of another, so 245 * 4096 = 1003520 is asked for,
    // already rounded at the first attempt.
    EXPECT_EQ(AllocateCacheZone(1000001, kLowestCacheSize), 1003520);
    EXPECT_EQ(gSizingAttempts.front(), 1003520u);
    EXPECT_TRUE(CacheZoneExists());
    EXPECT_EQ(CurrentMinimumPurgeAmount(), MinimumPurgeAmount(1003520));
    gSizingAttempts.clear();
    EXPECT_EQ(AllocateCacheZone(0x1000000, kLowestCacheSize), 8 << 20);
    // From 16 MB down to 8 MB is 2048 pages: 2048 refusals, then the attempt that is granted.
    EXPECT_EQ(gSizingAttempts.size(), size_t((0x1000000 - (8 << 20)) / 4096 + 1));
    EXPECT_EQ(CurrentCacheSize(), 8 << 20);
    // The floor of 12 MB is above the 8 MB the allocator grants, so this fails, and the zone from
    // the call before is gone as well.
    EXPECT_EQ(AllocateCacheZone(0x1000000, 12 << 20), 0);
    EXPECT_FALSE(CacheZoneExists());
    FreeCacheZone();
}

TEST(CacheSizing, OpeningWithLessCacheGoesOnLogged) {
    std::vector<std::string> logged;
    mac::SetDebugMessageHook([&](std::string_view text) { logged.emplace_back(text); });
    InstallSizingShell(0, size_t(32) << 20);
    EXPECT_TRUE(InitDatabaseCache());
    EXPECT_EQ(CurrentCacheSize(), kMemMinimumDefault);
    EXPECT_TRUE(logged.empty());
    // Less than the default minimum can be had: opening still succeeds, but with a smaller zone
    // and a message.
    InstallSizingShell(0, size_t(6) << 20);
    EXPECT_TRUE(InitDatabaseCache());
    EXPECT_EQ(CurrentCacheSize(), 6 << 20);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("CacheAlert"), std::string::npos);
    logged.clear();
    InstallSizingShell(0, size_t(1) << 20);
    EXPECT_FALSE(InitDatabaseCache());
    EXPECT_FALSE(CacheZoneExists());
    EXPECT_FALSE(logged.empty());
    // The hook holds a reference to the local vector, so it must be removed before the test
    // returns.
    mac::SetDebugMessageHook(nullptr);
}

TEST(CacheSizing, ReallocateReplacesTheZone) {
    InstallSizingShell(0, size_t(32) << 20);
    EXPECT_TRUE(ReallocateCache(true, 0x1000000));
    const Handle h = NewCacheHandle(100, kCacheKindRecordImage);
    EXPECT_TRUE(IsCacheZoneHandle(h));
    // The handle above is never disposed: replacing the zone drops its blocks, and the handle must
    // not be used afterwards.
    EXPECT_TRUE(ReallocateCache(false, kLowestCacheSize));
    // An empty zone is one free block, whose 16-byte header the first area's size leaves out.
    EXPECT_EQ(GetCacheZoneFreeBytes(), GetCacheZoneFirstAreaSize() + 16);
    FreeCacheZone();
    EXPECT_FALSE(CacheZoneExists());
    // Without a zone the minimum is 0, which also keeps a purge scope from topping up.
    EXPECT_EQ(CurrentMinimumPurgeAmount(), 0);
}

}  // namespace
