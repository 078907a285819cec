// The cache purge's index-page step: clean pages nobody holds leave the
// cache and are read back from the data file when next needed; a pinned,
// dirty or held page stays, and so does a page the change under way read,
// made or changed (until it ends, put back or kept), and a transaction's
// private pages, which are not the shared cache's.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/engine/index/IndexTestWorld.h"

namespace {

constexpr int32_t kKeys = 3000;

// A zone for the pages (laid out before the world, gone after it).
struct Zone {
    std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(8) << 20);
    Zone() { EXPECT_TRUE(SetUpCacheZone(memory)); }
    ~Zone() { TearDownCacheZone(); }
};

// An index of kKeys long keys (record r holds r % 700), written by a flush.
struct FlushedIndex {
    Zone zone;
    IndexTestWorld world{9};
    FlushedIndex() {
        StartIndexPageFlush();
        world.Access([&] {
            for (int32_t r = 0; r < kKeys; ++r) AddIndexKey(LongKey(r % 700), r);
        });
        FlushDataCache(true);
        EXPECT_EQ(LastCacheFlushError(), mac::noErr);
    }
    ~FlushedIndex() { ResetCacheFlush(); }
};

std::set<int32_t> CachedPages() {
    std::set<int32_t> pages;
    VisitCachedIndexPages(
        [](void* out, int16_t, int32_t page, Handle) {
            static_cast<std::set<int32_t>*>(out)->insert(page);
            return CachedPageStep::kKeep;
        },
        &pages);
    return pages;
}

// The cached block of a page, looked up without the hit a find counts.
Handle CachedHandle(int16_t index, int32_t page) {
    struct Wanted {
        int16_t index;
        int32_t page;
        Handle found = 0;
    } wanted{index, page};
    VisitCachedIndexPages(
        [](void* context, int16_t i, int32_t p, Handle h) {
            Wanted& w = *static_cast<Wanted*>(context);
            if (i != w.index || p != w.page) return CachedPageStep::kKeep;
            w.found = h;
            return CachedPageStep::kStop;
        },
        &wanted);
    return wanted.found;
}

bool Cached(int16_t index, int32_t page) { return CachedHandle(index, page) != 0; }

uint8_t* PageBytes(int16_t index, int32_t page) { return CacheHandleData(CachedHandle(index, page)); }

// The tree checks and holds the keys of records 0..kKeys-1 and the extra ones.
void ExpectKeys(IndexTestWorld& world, std::vector<std::pair<int64_t, int32_t>> extra) {
    std::vector<std::pair<int64_t, int32_t>> want = std::move(extra);
    for (int32_t r = 0; r < kKeys; ++r) want.emplace_back(r % 700, r);
    std::sort(want.begin(), want.end());
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        std::vector<IndexKeyRecord> keys;
        IndexTestWorld::Collect(world.Entry().root, &keys);
        std::vector<std::pair<int64_t, int32_t>> got;
        for (const IndexKeyRecord& k : keys) got.emplace_back(k.integer, k.record);
        EXPECT_EQ(got, want);
    });
    EXPECT_TRUE(IndexTestWorld::TheLog().errors.empty());
}

TEST(IndexPagePurge, CleanPagesNobodyHoldsGoAndAreReadBackFromTheFile) {
    FlushedIndex f;
    IndexTestWorld& world = f.world;
    const int16_t index = world.Index();
    const std::set<int32_t> before = CachedPages();
    ASSERT_GT(before.size(), 20u);
    int32_t held = kNoIndexPage;
    world.Access([&] {
        // The root pinned, a leaf made dirty by a new key, another page
        // held by a rebalance.
        Handle root = 0;
        LoadIndexPage(world.Entry().root, &root);
        AddIndexKey(LongKey(5000), kKeys);
        for (const int32_t page : before)
            if (page != world.Entry().root && PageBytes(index, page)[kPageDirty] == 0) held = page;
        ASSERT_NE(held, kNoIndexPage);
        PageBytes(index, held)[kPageFlags] |= kPageHeld;
        // The bytes answered are the zone's; a purge stops once it has what
        // it wants.
        const uint32_t freeBefore = GetCacheZoneFreeBytes();
        EXPECT_GE(PurgeIndexPages(32767, 1), 1);
        EXPECT_LT(CachedPages().size(), before.size());
        const int32_t released = PurgeIndexPages(32767, INT32_MAX);
        EXPECT_GT(released, 0);
        EXPECT_GT(GetCacheZoneFreeBytes(), freeBefore + uint32_t(released) - 1);
        // What stays is exactly what someone holds or the file does not hold yet.
        for (const int32_t page : CachedPages()) {
            const uint8_t* d = PageBytes(index, page);
            EXPECT_TRUE(mac::LoadLE16(d + kPageUseCount) != 0 || d[kPageDirty] != 0 || (d[kPageFlags] & kPageHeld))
                << page;
        }
        EXPECT_TRUE(Cached(index, world.Entry().root));
        EXPECT_TRUE(Cached(index, held));
        EXPECT_FALSE(world.Entry().dirtyPages.empty());
        for (const int32_t page : world.Entry().dirtyPages) EXPECT_TRUE(Cached(index, page)) << page;
        PageBytes(index, held)[kPageFlags] &= uint8_t(~kPageHeld);
        ReleaseIndexPage(&root);
    });
    // With the setting off nothing goes.
    SetIndexPagePurgeSetting(false);
    EXPECT_EQ(PurgeIndexPages(32767, INT32_MAX), 0);
    SetIndexPagePurgeSetting(true);
    // The pages gone are read back as the file holds them; once flushed
    // every page may go.
    ExpectKeys(world, {{5000, kKeys}});
    FlushDataCache(true);
    PurgeIndexPages(32767, INT32_MAX);
    EXPECT_TRUE(CachedPages().empty());
    ExpectKeys(world, {{5000, kKeys}});
}

// The least used go first: a bound keeps the pages whose priority is above
// it, and the ageing after every purge brings the priorities down.
TEST(IndexPagePurge, PagesAboveTheBoundStayAndAgeingLowersThem) {
    FlushedIndex f;
    const int16_t index = f.world.Index();
    const std::set<int32_t> pages = CachedPages();
    ASSERT_GE(pages.size(), 2u);
    const int32_t hot = *pages.begin(), cold = *pages.rbegin();
    mac::StoreLE16(PageBytes(index, hot), 9);
    mac::StoreLE16(PageBytes(index, cold), 1);
    PurgeIndexPages(4, INT32_MAX);
    EXPECT_TRUE(Cached(index, hot));
    EXPECT_FALSE(Cached(index, cold));
    for (const uint16_t expected : {8, 7}) {
        PurgeCache(0);
        EXPECT_EQ(mac::LoadLE16(PageBytes(index, hot)), expected);
    }
    mac::StoreLE16(PageBytes(index, hot), 30000);
    AgeIndexPages();
    EXPECT_EQ(mac::LoadLE16(PageBytes(index, hot)), 10);
}

// The ageing sees only the pages whose priority is above 1, as a look-up
// or a page put back with its priority leaves them. Over rounds of
// look-ups (some pages many times), pins, pages put back as a failed
// change puts its copies back and pages that leave the cache, each ageing
// leaves every page's priority as an ageing of every page would.
TEST(IndexPagePurge, EachAgeingLeavesEveryPriorityAsAnAgeingOfEveryPageWould) {
    FlushedIndex f;
    const int16_t index = f.world.Index();
    std::vector<int32_t> pages;
    for (const int32_t page : CachedPages()) pages.push_back(page);
    ASSERT_GT(pages.size(), 20u);
    std::mt19937 gen(11);
    auto any = [&] { return pages[gen() % pages.size()]; };
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> gone;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 40; ++k) {
            const int32_t page = any();
            const uint32_t times = gen() % 4 == 0 ? 1 + gen() % 30 : 1;
            for (uint32_t t = 0; t < times; ++t) ASSERT_NE(FindCachedIndexPage(page, index, true), 0u);
        }
        // A copy put back over the page, or where a page left a round before.
        auto putBack = [&](int32_t page, const std::vector<uint8_t>& bytes) {
            const Handle copy = NewCacheHandle(int32_t(bytes.size()), kCacheKindIndexPage);
            ASSERT_NE(copy, 0u);
            std::memcpy(CacheHandleData(copy), bytes.data(), bytes.size());
            mac::StoreLE16(CacheHandleData(copy) + kPagePriority, uint16_t(gen() % 20));
            ASSERT_TRUE(AddCachedIndexPage(page, index, copy));
        };
        auto bytesOf = [&](int32_t page) {
            const uint8_t* d = PageBytes(index, page);
            return std::vector<uint8_t>(d, d + GetCacheHandleSize(CachedHandle(index, page)));
        };
        if (round % 3 == 1) {
            const int32_t page = any();
            putBack(page, bytesOf(page));
        }
        if (!gone.empty()) {
            putBack(gone.back().first, gone.back().second);
            pages.push_back(gone.back().first);
            gone.pop_back();
        }
        if (round % 4 == 3) {
            const int32_t page = any();
            gone.emplace_back(page, bytesOf(page));
            RemoveCachedIndexPage(page, index);
            std::erase(pages, page);
        }
        std::vector<int32_t> pinned;
        for (const int32_t page : pages)
            if (gen() % 8 == 0) {
                mac::StoreLE16(PageBytes(index, page) + kPageUseCount, 1);
                pinned.push_back(page);
            }
        std::vector<uint16_t> expected;
        for (const int32_t page : pages) {
            const uint8_t* d = PageBytes(index, page);
            const int32_t priority = mac::LoadLE16(d + kPagePriority);
            const bool ages = mac::LoadLE16(d + kPageUseCount) == 0 && priority >= 1;
            expected.push_back(ages ? uint16_t(std::clamp(priority - 1, 1, 10)) : uint16_t(priority));
        }
        AgeIndexPages();
        for (size_t i = 0; i < pages.size(); ++i)
            ASSERT_EQ(mac::LoadLE16(PageBytes(index, pages[i]) + kPagePriority), expected[i]) << pages[i];
        for (const int32_t page : pinned) mac::StoreLE16(PageBytes(index, page) + kPageUseCount, 0);
    }
}

// A purge that found every page dirty does not walk them again until one
// may have become clean; each way a page does is seen. Keys added make
// every page dirty, and nothing goes at any bound; once a page is written
// (by the flush or by the index's own step) or a clean copy is put back,
// the next purge frees it.
TEST(IndexPagePurge, AfterAWalkFoundEveryPageDirtyAPageCleanedSinceGoes) {
    struct Case {
        const char* name;
        void (*clean)(IndexTestWorld& world);
    };
    const Case cases[] = {
        {"the flush", [](IndexTestWorld&) { FlushDataCache(true); }},
        {"the index's own step",
         [](IndexTestWorld& world) { EXPECT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr); }},
        {"a clean copy put back",
         [](IndexTestWorld& world) {
             const int32_t page = *CachedPages().rbegin();
             const Handle h = CachedHandle(world.Index(), page);
             const Handle copy = NewCacheHandle(GetCacheHandleSize(h), kCacheKindIndexPage);
             ASSERT_NE(copy, 0u);
             std::memcpy(CacheHandleData(copy), CacheHandleData(h), size_t(GetCacheHandleSize(h)));
             uint8_t* d = CacheHandleData(copy);
             d[kPageDirty] = 0;
             d[kPageChanged] = 0;
             d[kPageFlags] = 0;
             mac::StoreLE16(d + kPageUseCount, 0);
             ASSERT_TRUE(AddCachedIndexPage(page, world.Index(), copy));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone zone;
        IndexTestWorld world{9};
        StartIndexPageFlush();
        world.Access([&] {
            for (int32_t r = 0; r < kKeys; ++r) AddIndexKey(LongKey(r % 700), r);
        });
        ASSERT_GT(CachedPages().size(), 20u);
        for (const int16_t bound : {32767, 1, 32767}) {
            int32_t left = 0;
            EXPECT_EQ(PurgeIndexPages(bound, INT32_MAX, &left), 0);
            EXPECT_EQ(left, kNoPageLeftForAHigherBound);
        }
        c.clean(world);
        EXPECT_GT(PurgeIndexPages(32767, INT32_MAX), 0);
        ResetCacheFlush();
    }
}

// A purge asks for bounds 1, 2, 3, 4 and 32767 in turn, passing those
// below every priority the last walk kept a page for: the pages it frees
// are those a walk at every bound frees, up to the bytes it wants, in the
// same order. Held pages never go whatever their priority; 65535 is above
// every bound.
TEST(IndexPagePurge, APurgeFreesThePagesAWalkAtEachBoundInTurnWould) {
    constexpr uint16_t kPriorities[] = {3, 1, 7, 4, 65535, 3, 10, 1, 4, 7};
    constexpr int16_t kBounds[] = {1, 2, 3, 4, 32767};
    for (const int32_t share : {1, 5, 20, 35, 60, 100}) {
        SCOPED_TRACE(share);
        FlushedIndex f;
        const int16_t index = f.world.Index();
        const std::set<int32_t> pages = CachedPages();
        ASSERT_GT(pages.size(), 20u);
        std::vector<int32_t> held;
        size_t i = 0;
        for (const int32_t page : pages) {
            mac::StoreLE16(PageBytes(index, page) + kPagePriority, kPriorities[i % std::size(kPriorities)]);
            if (i % 6 == 5) {
                PageBytes(index, page)[kPageFlags] |= kPageHeld;
                held.push_back(page);
            }
            ++i;
        }
        // The model: every bound in turn, each page in the order the cache
        // holds them, until the bytes wanted are freed.
        int64_t freeable = 0;
        for (const int32_t page : pages) {
            const uint8_t* d = PageBytes(index, page);
            if ((d[kPageFlags] & kPageHeld) == 0 && mac::LoadLE16(d + kPagePriority) <= 32767)
                freeable += GetCacheBlockPhysicalSize(CachedHandle(index, page));
        }
        const int32_t target = int32_t(std::max<int64_t>(1, freeable * share / 100));
        std::set<int32_t> left = pages;
        int64_t released = 0;
        for (const int16_t bound : kBounds)
            for (const int32_t page : pages) {
                if (released >= target) break;
                const uint8_t* d = PageBytes(index, page);
                if (left.count(page) == 0 || (d[kPageFlags] & kPageHeld) != 0 ||
                    mac::LoadLE16(d + kPagePriority) > bound)
                    continue;
                released += GetCacheBlockPhysicalSize(CachedHandle(index, page));
                left.erase(page);
            }
        ASSERT_EQ(released >= target, true);
        PurgeCache(target);
        EXPECT_EQ(CachedPages(), left);
        for (const int32_t page : held) PageBytes(index, page)[kPageFlags] &= uint8_t(~kPageHeld);
    }
}

// A change under way keeps what it read from the file, made or changed:
// when it fails, the pages it changed are put back whatever the purge did
// meanwhile, and the index is as before; when it ends well, its clean
// pages may go.
TEST(IndexPagePurge, PagesOfTheChangeUnderWayStayUntilItEnds) {
    FlushedIndex f;
    IndexTestWorld& world = f.world;
    const int16_t index = world.Index();
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        PurgeIndexPages(32767, INT32_MAX);
        ASSERT_TRUE(CachedPages().empty());
        std::set<int32_t> ofTheChange;
        {
            ChangeScope change;
            world.Access([&] {
                AddIndexKey(LongKey(-1), kKeys + 1);
                ASSERT_FALSE(IndexIOError());
                // Read, made or changed by the change: none may go.
                ofTheChange = CachedPages();
                ASSERT_FALSE(ofTheChange.empty());
                PurgeIndexPages(32767, INT32_MAX);
                EXPECT_EQ(CachedPages(), ofTheChange);
            });
            if (fails) change.Fail();
        }
        if (fails) {
            ExpectKeys(world, {});
            continue;
        }
        // Kept: the dirty pages wait for the flush, the others may go.
        PurgeIndexPages(32767, INT32_MAX);
        for (const int32_t page : CachedPages()) EXPECT_NE(PageBytes(index, page)[kPageDirty], 0) << page;
        EXPECT_LT(CachedPages().size(), ofTheChange.size());
        ExpectKeys(world, {{-1, kKeys + 1}});
    }
}

// Keys added in one place split leaf after leaf, each split sending a key
// up to the page above: a change doing that to pages taken from the cache
// puts every one of them back when it fails, the pages above too.
TEST(IndexPagePurge, AFailedChangePutsBackThePagesAboveTheLeavesItSplit) {
    FlushedIndex f;
    IndexTestWorld& world = f.world;
    constexpr int32_t kAdded = 4000;
    // Read where it lies: a page handed out here would be the change's own.
    const auto rootKeys = [&] { return IndexPageKeyCount(CachedHandle(world.Index(), world.Entry().root)); };
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        int32_t keysBefore = 0;
        {
            ChangeScope change;
            world.Access([&] {
                keysBefore = rootKeys();
                ASSERT_GT(IndexPageFirstChild(CachedHandle(world.Index(), world.Entry().root)), kNoIndexPage);
                for (int32_t r = 0; r < kAdded; ++r) AddIndexKey(LongKey(350), kKeys + r);
                ASSERT_FALSE(IndexIOError());
                EXPECT_GT(rootKeys(), keysBefore + 10);
            });
            if (fails) change.Fail();
        }
        std::vector<std::pair<int64_t, int32_t>> added;
        for (int32_t r = 0; !fails && r < kAdded; ++r) added.emplace_back(350, kKeys + r);
        ExpectKeys(world, added);
    }
}

// Memory running out at any block a change of splits takes (the copies it
// keeps for putting back among them) stops the change there; failed then,
// it puts the index back whole, whatever it had changed.
TEST(IndexPagePurge, AChangeOfSplitsShortOfMemoryAtAnyBlockIsPutBackWhole) {
    IndexTestWorld world{9};
    world.Access([&] {
        for (int32_t r = 0; r < kKeys; ++r) AddIndexKey(LongKey(r % 700), r);
    });
    int32_t stopped = 0;
    for (int32_t failAt = 1; failAt <= 30; ++failAt) {
        SCOPED_TRACE(failAt);
        {
            ChangeScope change;
            mac::ScopedAllocationFailure shortOfMemory(failAt);
            world.Access([&] {
                for (int32_t r = 0; r < 1500 && !IndexIOError(); ++r) AddIndexKey(LongKey(350), kKeys + r);
                if (IndexIOError()) ++stopped;
            });
            change.Fail();
        }
        IndexTestWorld::TheLog().errors.clear();
        ExpectKeys(world, {});
    }
    EXPECT_EQ(stopped, 30);
}

// Every cached page's bytes past its priority (which look-ups move), as
// they lie.
std::map<int32_t, std::vector<uint8_t>> CachedPageBytes(int16_t index) {
    std::map<int32_t, std::vector<uint8_t>> bytes;
    for (const int32_t page : CachedPages()) {
        const Handle h = CachedHandle(index, page);
        const uint8_t* d = CacheHandleData(h);
        bytes[page].assign(d + kPageAddress, d + GetCacheHandleSize(h));
    }
    return bytes;
}

// Changes that ended well leave the blocks of their copies to the next
// changes' copies: a change failing after them, whatever the sizes of the
// leaves it grows or splits, still puts every page back byte for byte.
TEST(IndexPagePurge, AFailedChangeAfterOthersEndedWellPutsBackEveryPageByte) {
    FlushedIndex f;
    IndexTestWorld& world = f.world;
    const int16_t index = world.Index();
    std::vector<std::pair<int64_t, int32_t>> kept;
    int32_t record = kKeys;
    // Where each change adds its keys, how many, and whether it fails.
    struct Round {
        int64_t at;
        int32_t keys;
        bool fails;
    };
    const Round rounds[] = {{350, 1, false}, {350, 1, true},   {351, 40, false}, {352, 1, true},
                            {10, 90, false}, {351, 30, true},  {600, 1, false},  {10, 200, true},
                            {600, 60, false}, {350, 2, false}, {600, 1, true},   {10, 3, true},
                            {699, 300, false}, {699, 1, true}, {0, 1, false},    {351, 120, true},
                            {352, 40, false}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(testing::Message() << round.at << " x" << round.keys << (round.fails ? " failing" : ""));
        const std::map<int32_t, std::vector<uint8_t>> before = CachedPageBytes(index);
        {
            ChangeScope change;
            world.Access([&] {
                for (int32_t k = 0; k < round.keys; ++k) AddIndexKey(LongKey(round.at), record + k);
                ASSERT_FALSE(IndexIOError());
            });
            if (round.fails) change.Fail();
        }
        if (round.fails) {
            EXPECT_EQ(CachedPageBytes(index), before);
            continue;
        }
        for (int32_t k = 0; k < round.keys; ++k) kept.emplace_back(round.at, record + k);
        record += round.keys;
    }
    ExpectKeys(world, kept);
    // The blocks kept for copies go with the cached pages, before the zone
    // they lie in does.
    const auto spareOfAnySize = [] {
        for (int32_t size = kIndexPageBlock; size <= 64 * kIndexPageBlock; size += kIndexPageBlock)
            if (const Handle spare = TakeSpareIndexPageBlock(size)) {
                GiveSpareIndexPageBlock(spare);
                return true;
            }
        return false;
    };
    EXPECT_TRUE(spareOfAnySize());
    DisposeIndexPageCache();
    EXPECT_FALSE(spareOfAnySize());
}

// One leaf as the root of an index of this key type, written by a flush:
// half full, one key short of its capacity, or its entries' end just short
// of its first block's.
enum class Fill : uint8_t { kHalf, kFull, kToBlockEnd };
struct FlushedLeaf {
    static IndexKeyRecord Key(uint8_t type, int32_t value) {
        return type == 0 ? AlphaKey("key " + std::to_string(1000 + value)) : LongKey(value);
    }
    FlushedLeaf(uint8_t type, Fill fill) : world{type, 20} {
        StartIndexPageFlush();
        world.Access([&] {
            keys = fill == Fill::kFull ? CurrentIndexAccess().capacity - 1 : CurrentIndexAccess().capacity / 2;
            for (int32_t r = 0; r < keys; ++r) {
                AddIndexKey(Key(type, 2 * r), r);
                if (fill == Fill::kToBlockEnd &&
                    GetCacheHandleSize(CachedHandle(world.Index(), world.Entry().root)) > kIndexPageBlock) {
                    DeleteIndexKey(Key(type, 2 * r), r);
                    keys = r;
                }
            }
            ASSERT_EQ(GetCacheHandleSize(CachedHandle(world.Index(), world.Entry().root)) == kIndexPageBlock,
                      fill == Fill::kToBlockEnd);
        });
        FlushDataCache(true);
        EXPECT_EQ(LastCacheFlushError(), mac::noErr);
        EXPECT_EQ(IndexPageFirstChild(CachedHandle(world.Index(), world.Entry().root)), kNoIndexPage);
    }
    ~FlushedLeaf() { ResetCacheFlush(); }
    std::map<int32_t, uint16_t> Uses() const {
        std::map<int32_t, uint16_t> uses;
        for (const int32_t page : CachedPages()) uses[page] = mac::LoadLE16(PageBytes(world.Index(), page));
        return uses;
    }
    Zone zone;
    IndexTestWorld world;
    int32_t keys = 0;
};

// A key that went into its clean leaf in place is put back by being taken
// out again: a change that fails after that key alone (one that grew the
// leaf's block too), or after changing the same leaf once more (another
// key beside it, a key splitting the leaf it filled, a removal of another
// key or of the same one), puts back every page byte, in alpha and in
// whole-number leaves.
TEST(IndexPagePurge, ALeafChangedAgainAfterAKeyWentInPlaceIsPutBackByteForByte) {
    using Key = FlushedLeaf;
    struct Case {
        const char* what;
        Fill fill;
        std::function<void(uint8_t type)> then;
    };
    const Case cases[] = {
        {"nothing else", Fill::kHalf, [](uint8_t) {}},
        {"nothing else, the block grown", Fill::kToBlockEnd, [](uint8_t) {}},
        {"another key beside it", Fill::kHalf, [](uint8_t type) { AddIndexKey(Key::Key(type, 53), 5001); }},
        {"a key splitting the leaf", Fill::kFull, [](uint8_t type) { AddIndexKey(Key::Key(type, 53), 5001); }},
        {"another key taken out", Fill::kHalf, [](uint8_t type) { DeleteIndexKey(Key::Key(type, 20), 10); }},
        {"the same key taken out", Fill::kHalf, [](uint8_t type) { DeleteIndexKey(Key::Key(type, 51), 5000); }},
    };
    for (const uint8_t type : {uint8_t(9), uint8_t(0)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (type == 0 ? ", alpha" : ", long"));
            FlushedLeaf f(type, c.fill);
            IndexTestWorld& world = f.world;
            const std::map<int32_t, std::vector<uint8_t>> before = CachedPageBytes(world.Index());
            {
                ChangeScope change;
                world.Access([&] {
                    AddIndexKey(Key::Key(type, 51), 5000);
                    c.then(type);
                    ASSERT_FALSE(IndexIOError());
                });
                EXPECT_EQ(IndexPageFirstChild(CachedHandle(world.Index(), world.Entry().root)) != kNoIndexPage,
                          c.fill == Fill::kFull);
                change.Fail();
            }
            EXPECT_EQ(CachedPageBytes(world.Index()), before);
            world.Access([&] {
                int32_t count = 0;
                EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
                EXPECT_EQ(count, f.keys);
            });
        }
    }
}

// A leaf whose block is larger than its entries need (as a removal that
// deals pages out again leaves one) is cut to them by its next key in
// place: a change failing after that key puts back the whole block, the
// bytes past the entries too.
TEST(IndexPagePurge, AKeyCuttingItsLeafsBlockPutBackLeavesTheBytesPastTheEntries) {
    for (const uint8_t type : {uint8_t(9), uint8_t(0)}) {
        SCOPED_TRACE(type);
        FlushedLeaf f(type, Fill::kHalf);
        IndexTestWorld& world = f.world;
        const Handle leaf = CachedHandle(world.Index(), world.Entry().root);
        const int32_t size = GetCacheHandleSize(leaf);
        SetCacheHandleSize(leaf, size + 2 * kIndexPageBlock);
        ASSERT_EQ(GetCacheHandleSize(leaf), size + 2 * kIndexPageBlock);
        std::memset(CacheHandleData(leaf) + size, 0xA5, 2 * kIndexPageBlock);
        const std::map<int32_t, std::vector<uint8_t>> before = CachedPageBytes(world.Index());
        {
            ChangeScope change;
            world.Access([&] { AddIndexKey(FlushedLeaf::Key(type, 51), 5000); });
            EXPECT_LT(GetCacheHandleSize(CachedHandle(world.Index(), world.Entry().root)), size + 2 * kIndexPageBlock);
            change.Fail();
        }
        EXPECT_EQ(CachedPageBytes(world.Index()), before);
    }
}

// The use counts the purge goes by: a key put back leaves each page's
// where the same key kept leaves it (found on the way down, before its
// change, and where it is entered again).
TEST(IndexPagePurge, AKeyPutBackLeavesEachPagesUseWhereTheKeyKeptLeavesIt) {
    for (const uint8_t type : {uint8_t(9), uint8_t(0)}) {
        SCOPED_TRACE(type);
        std::map<int32_t, uint16_t> uses[2];
        for (const bool fails : {false, true}) {
            FlushedLeaf f(type, Fill::kHalf);
            {
                ChangeScope change;
                f.world.Access([&] { AddIndexKey(FlushedLeaf::Key(type, 51), 5000); });
                if (fails) change.Fail();
            }
            uses[fails] = f.Uses();
        }
        EXPECT_EQ(uses[true], uses[false]);
    }
}

// A transaction's private pages are its own: a purge of the shared cache
// leaves every one of them.
TEST(IndexPagePurge, ATransactionsPrivatePagesStay) {
    FlushedIndex f;
    IndexTestWorld& world = f.world;
    IndexTestWorld::TheLog().inTransaction = true;
    world.Access([&] {
        for (int32_t r = 0; r < 2000; ++r) AddIndexKey(LongKey(r % 97), kTransactionRecordBase + r);
        ASSERT_FALSE(IndexIOError());
        const int32_t pages = CountTransactionIndexPages(world.Index());
        ASSERT_GT(pages, 1);
        PurgeCache(INT32_MAX);
        PurgeIndexPages(32767, INT32_MAX);
        EXPECT_EQ(CountTransactionIndexPages(world.Index()), pages);
        CurrentIndexAccess().privateSwitch = 1;
        std::vector<IndexKeyRecord> added;
        IndexTestWorld::Collect(TransactionAddedRoot(), &added);
        CurrentIndexAccess().privateSwitch = 0;
        EXPECT_EQ(added.size(), 2000u);
        DisposeTransactionIndexPages();
    });
    IndexTestWorld::TheLog().inTransaction = false;
    ExpectKeys(world, {});
}

}  // namespace
