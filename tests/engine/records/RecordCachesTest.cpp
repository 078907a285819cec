// The shared record cache: use counts, levels freed as they empty, and
// additions from several engine processes, one at a time.
#include "engine/records/RecordCaches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/AddressTableWorld.h"
#include "tests/support/ProcessHarness.h"

namespace {

Handle MakeCachedImage(uint8_t flags, int32_t bytes = 16) {
    const Handle h = NewCacheHandle(bytes, kCacheKindRecordImage);
    std::memset(CacheHandleData(h), 0, size_t(bytes));
    CacheHandleData(h)[0] = flags;
    return h;
}

// A reader skips looking records up again while the count stands still, so
// every image taken must move it, the first as the later ones.
TEST(RecordCache, EveryImageTakenMovesTheCountOfAdditions) {
    AddressTableWorld world;
    const uint32_t before = RecordCacheAdditions();
    ASSERT_TRUE(AddCachedRecord(5, 1, MakeCachedImage(0)));
    const uint32_t afterOne = RecordCacheAdditions();
    EXPECT_NE(afterOne, before);
    ASSERT_TRUE(AddCachedRecord(6, 1, MakeCachedImage(0)));
    EXPECT_NE(RecordCacheAdditions(), afterOne);
}

TEST(RecordCache, AnImageAddedAgainTakesTheOldUseCountPlusOneUpToTen) {
    AddressTableWorld world;
    const int32_t live = mac::LiveHandleCount();
    ASSERT_TRUE(AddCachedRecord(70000, 1, MakeCachedImage(0)));
    EXPECT_EQ(CacheHandleData(FindCachedRecord(70000, 1))[1], 2);
    for (int32_t i = 0; i < 12; ++i) {
        const Handle again = MakeCachedImage(0);
        ASSERT_TRUE(AddCachedRecord(70000, 1, again));
        EXPECT_EQ(CacheHandleData(again)[1], std::min(3 + i, 10)) << i;
    }
    // One image and three levels stay.
    EXPECT_EQ(mac::LiveHandleCount(), live + 4);
    EXPECT_EQ(TheCacheStatistics().recordLookups, 1u);
    EXPECT_EQ(TheCacheStatistics().recordHits, 1u);
    EXPECT_EQ(FindCachedRecord(70001, 1), 0u);
    EXPECT_EQ(FindCachedRecord(kRecordCacheLimit, 1), 0u);
    const Handle outside = MakeCachedImage(0);
    EXPECT_FALSE(AddCachedRecord(kRecordCacheLimit, 1, outside));
    DisposeCacheHandle(outside);

    const int32_t marks = AddressTableWorld::World().modifiedMarks;
    ASSERT_TRUE(AddCachedRecord(5, 1, MakeCachedImage(kCachedImageModified)));
    EXPECT_EQ(AddressTableWorld::World().modifiedMarks, marks + 1);
    RemoveCachedRecord(70000, 1);
    EXPECT_EQ(FindCachedRecord(70000, 1), 0u);
    RemoveCachedRecord(5, 1);
    // Empty levels went with their last image.
    EXPECT_EQ(+AddressTableWorld::World().runtime.recordCacheRoot, 0u);
}

// Agings counted at once and applied to a leaf when it is next reached, and
// purge walks left out where the last one shows they would free nothing,
// leave every use count and every purge's choice as walking every image at
// each aging and each bound did: a run of finds, images added again,
// agings, flushes, changes that fail and purges (each bound in turn, as the
// purge asks) over three leaves, some images modified, some locked and let
// go (also between the bounds of one purge), checked against a plain model.
TEST(RecordCache, AgingsAppliedLaterLeaveTheCountsAndPurgesOfAWalkAtEachOne) {
    AddressTableWorld world;
    ResetChangeJournal();
    constexpr int32_t kImages = 700;  // three leaves of 256
    constexpr int32_t kBytes = 16;
    struct Model {
        bool present = false;
        bool modified = false;
        bool locked = false;
        int32_t use = 0;
    };
    std::vector<Handle> handles(kImages, 0);
    std::vector<Model> model(kImages);
    const auto add = [&](int32_t n, bool modified) {
        const Handle image = MakeCachedImage(modified ? kCachedImageModified : 0, kBytes);
        mac::StoreLE32(CacheHandleData(image) + 2, uint32_t(6400 + 64 * n));
        Model& m = model[size_t(n)];
        if (m.locked) LockCacheHandle(image);
        ASSERT_TRUE(AddCachedRecord(n, 1, image));
        handles[size_t(n)] = image;
        m.use = m.present ? std::min(m.use + 1, int32_t(kMaxRecordUseCount)) : 1;
        m.present = true;
        m.modified = modified;
        ASSERT_EQ(RecordUseCount(n, 1), m.use) << n;
    };
    // The look-ups in turn: through one hint kept across the whole run, alone, and giving the
    // image's bytes.
    CachedLeafHint hint;
    int32_t way = 0;
    int32_t lastFound = 0;
    const auto find = [&](int32_t n) {
        way = (way + 1) % 3;
        mac::HandleBytes bytes;
        const Handle h = way == 0 ? FindCachedRecord(n, 1, hint)
                         : way == 1 ? FindCachedRecord(n, 1)
                                    : FindCachedRecord(n, 1, &bytes);
        Model& m = model[size_t(n)];
        ASSERT_EQ(h != 0, m.present) << n;
        if (way == 2) {
            EXPECT_EQ(bytes.data, h != 0 ? CacheHandleData(h) : nullptr) << n;
            EXPECT_EQ(bytes.size, h != 0 ? GetCacheHandleSize(h) : 0) << n;
        }
        if (h == 0) return;
        lastFound = n;
        m.use = std::min(m.use + 1, int32_t(kMaxRecordUseCount));
        ASSERT_EQ(RecordUseCount(n, 1), m.use) << n;
    };
    for (int32_t n = 0; n < kImages; ++n) add(n, n % 7 == 3);
    uint32_t seed = 12345;
    const auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % range);
    };
    // One of a few images, locked or let go: held images leave walks
    // at higher bounds to be made, until they are let go.
    const auto toggleLock = [&] {
        const int32_t n = 5 * next(6);
        Model& m = model[size_t(n)];
        m.locked = !m.locked;
        if (!m.present) return;
        if (m.locked) {
            LockCacheHandle(handles[size_t(n)]);
        } else {
            UnlockCacheHandle(handles[size_t(n)]);
        }
    };
    for (int32_t step = 0; step < 4000; ++step) {
        const int32_t what = next(100);
        if (what < 55) {
            find(next(kImages));
        } else if (what < 70) {
            add(next(kImages), next(5) == 0);
        } else if (what < 88) {
            AgeRecordCaches();
            for (Model& m : model)
                if (m.present && m.use > 1) --m.use;
        } else if (what < 90) {
            toggleLock();
        } else if (what < 92) {
            FlushPieces pieces;
            ASSERT_EQ(GatherModifiedRecordImages(pieces), mac::noErr);
            pieces.RunInPlace();
            for (Model& m : model) m.modified = false;
        } else if (what < 94) {
            // A change that replaced or removed an image fails: the old one
            // is back as it stood (one just found, whose count its leaf may
            // not have caught up with).
            const int32_t n = next(2) == 0 ? lastFound : next(kImages);
            {
                ChangeScope change;
                if (next(2) == 0) {
                    RemoveCachedRecord(n, 1);
                } else {
                    ASSERT_TRUE(
                        AddCachedRecord(n, 1, MakeCachedImage(next(5) == 0 ? kCachedImageModified : 0, kBytes)));
                }
                change.Fail();
            }
            const Model& m = model[size_t(n)];
            ASSERT_EQ(RecordUseCount(n, 1), m.present ? m.use : 0) << step << " " << n;
        } else {
            const int32_t target = kBytes * (1 + next(60));
            int32_t released = 0;
            for (const int16_t bound : {1, 2, 3, 4, 32767}) {
                if (released >= target) break;
                if (next(3) == 0) toggleLock();
                const int32_t wanted = target - released;
                int32_t expected = 0;
                for (Model& m : model) {
                    if (expected >= wanted) break;
                    if (!m.present || m.modified || m.locked || m.use > bound) continue;
                    m.present = false;
                    expected += kBytes;
                }
                ASSERT_EQ(PurgeRecordCacheImages(bound, wanted), expected) << step << " bound " << bound;
                released += expected;
            }
        }
    }
    for (int32_t n = 0; n < kImages; ++n) find(n);
    for (int32_t n = 0; n < kImages; ++n)
        if (model[size_t(n)].present && model[size_t(n)].locked) UnlockCacheHandle(handles[size_t(n)]);
    for (int32_t n = 0; n < kImages; ++n) RemoveCachedRecord(n, 1);
}

// A peek finds the image as a find does but changes no use count: neither
// its own nor, through the agings its leaf has not had, its neighbours'.
TEST(RecordCache, APeekLeavesTheUseCountsAndTheLeafsAgingsAsTheyStand) {
    AddressTableWorld world;
    const Handle peeked = MakeCachedImage(0);
    const Handle neighbour = MakeCachedImage(0);
    ASSERT_TRUE(AddCachedRecord(40, 1, peeked));
    ASSERT_TRUE(AddCachedRecord(41, 1, neighbour));
    for (const int32_t n : {40, 41, 41}) ASSERT_NE(FindCachedRecord(n, 1), 0u);
    AgeRecordCaches();
    EXPECT_EQ(PeekCachedRecord(40, 1), peeked);
    EXPECT_EQ(PeekCachedRecord(42, 1), 0u);
    EXPECT_EQ(PeekCachedRecord(kRecordCacheLimit, 1), 0u);
    EXPECT_EQ(CacheHandleData(peeked)[1], 2);
    EXPECT_EQ(CacheHandleData(neighbour)[1], 3);
    // The aging is still owed, and counts for a find.
    ASSERT_EQ(FindCachedRecord(40, 1), peeked);
    EXPECT_EQ(RecordUseCount(40, 1), 2);
    EXPECT_EQ(RecordUseCount(41, 1), 2);
    RemoveCachedRecord(40, 1);
    RemoveCachedRecord(41, 1);
}

// A record's look-up asked of the memory ahead reads where its leaf lay, whatever lies there
// now: for a record cached, one its leaf does not hold, one in no leaf or out of range, and
// after a compaction moved the leaf or its level was freed and the slot's place taken by
// another block, it counts, ages and changes nothing (telling only whether the slot held an
// image), and the look-up after it finds as before.
TEST(RecordCache, APrefetchOfALookUpChangesNothingWhereverItsLeafLies) {
    struct Case {
        const char* name;
        void (*change)(Handle spacer);
        bool stays;  // the image is still the record's
    };
    const Case cases[] = {
        {"left alone", [](Handle) {}, true},
        {"moved by a compaction",
         [](Handle spacer) {
             DisposeCacheHandle(spacer);
             CompactCacheZone();
         },
         true},
        {"its level freed, its place taken",
         [](Handle) {
             DisposeRecordCache(1);
             const Handle filler = NewCacheHandle(8192, kCacheKindRecordImage);
             std::memset(CacheHandleData(filler), 0xA5, 8192);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressTableWorld world;
        std::vector<uint8_t> memory(1 << 20);
        ASSERT_TRUE(SetUpCacheZone(memory));
        const Handle spacer = NewCacheHandle(4096, kCacheKindRecordImage);
        const Handle image = MakeCachedImage(0);
        ASSERT_TRUE(IsCacheZoneHandle(image));
        ASSERT_TRUE(AddCachedRecord(300, 1, image));
        ASSERT_EQ(FindCachedRecord(300, 1), image);
        c.change(spacer);
        // Asked before any look-up finds the leaf where it lies now.
        const CacheStatistics counted = TheCacheStatistics();
        const std::vector<uint8_t> zone(memory.begin(), memory.end());
        std::vector<uint32_t> slots;
        for (const int32_t n : {300, 301, 70000, -1, kRecordCacheLimit})
            for (const int16_t table : {int16_t(1), int16_t(2), int16_t(-1)})
                slots.push_back(PrefetchCachedRecordSlot(n, table));
        // Places no slot has, and past the zone's end, among those answered.
        for (const uint32_t at : {1u, 4096u, uint32_t(memory.size()) - 2, uint32_t(memory.size()), 0xFFFFFFFFu})
            slots.push_back(at);
        for (const uint32_t at : slots) {
            PrefetchRecordMasterPointer(at);
            PrefetchRecordImage(at);
        }
        if (c.stays) {
            EXPECT_NE(slots[0], 0u);
            // The slot of the record cached holds its image; its neighbour's, in the same leaf, none.
            EXPECT_TRUE(PrefetchRecordMasterPointer(slots[0]));
            EXPECT_NE(slots[3], 0u);
            EXPECT_FALSE(PrefetchRecordMasterPointer(slots[3]));
        }
        EXPECT_TRUE(zone == std::vector<uint8_t>(memory.begin(), memory.end()));
        EXPECT_EQ(TheCacheStatistics().lookups, counted.lookups);
        EXPECT_EQ(TheCacheStatistics().recordHits, counted.recordHits);
        EXPECT_EQ(FindCachedRecord(300, 1), c.stays ? image : Handle(0));
        EXPECT_EQ(FindCachedRecord(301, 1), 0u);
        DisposeRecordCache(1);
        TearDownCacheZone();
    }
}

// A count set in a leaf more agings behind than a stored count can carry
// is set with the leaf caught up, its neighbours aged as well.
TEST(RecordCache, ACountSetInALeafFarBehindItsAgingsStandsAsSet) {
    AddressTableWorld world;
    ASSERT_TRUE(AddCachedRecord(40, 1, MakeCachedImage(0)));
    ASSERT_TRUE(AddCachedRecord(41, 1, MakeCachedImage(0)));
    for (int32_t i = 0; i < 4; ++i) ASSERT_NE(FindCachedRecord(41, 1), 0u);
    for (int32_t i = 0; i < 300; ++i) AgeRecordCaches();
    ASSERT_NE(FindCachedRecord(40, 1), 0u);
    EXPECT_EQ(RecordUseCount(40, 1), 2);
    EXPECT_EQ(RecordUseCount(41, 1), 1);
    ASSERT_TRUE(AddCachedRecord(40, 1, MakeCachedImage(0)));
    EXPECT_EQ(RecordUseCount(40, 1), 3);
    RemoveCachedRecord(40, 1);
    RemoveCachedRecord(41, 1);
}

// A walk through a leaf whose images are all modified leaves the later
// walks to pass it by: an unmodified image put back there by a change that
// failed, whether the change replaced or removed it, is freed by the next
// purge as one never taken out.
TEST(RecordCache, AnUnmodifiedImagePutBackWhereAWalkFoundOnlyModifiedOnesIsPurged) {
    for (const bool removed : {false, true}) {
        AddressTableWorld world;
        ResetChangeJournal();
        const Handle clean = MakeCachedImage(0);
        for (int32_t n = 0; n < 8; ++n)
            ASSERT_TRUE(AddCachedRecord(n, 1, n == 3 ? clean : MakeCachedImage(kCachedImageModified)));
        {
            ChangeScope change;
            if (removed) {
                RemoveCachedRecord(3, 1);
            } else {
                ASSERT_TRUE(AddCachedRecord(3, 1, MakeCachedImage(kCachedImageModified)));
            }
            EXPECT_EQ(PurgeRecordCacheImages(32767, 1 << 20), 0) << removed;
            change.Fail();
        }
        ASSERT_EQ(FindCachedRecord(3, 1), clean) << removed;
        const int32_t space = GetCacheBlockSpace(clean);
        EXPECT_EQ(PurgeRecordCacheImages(32767, 1 << 20), space) << removed;
        EXPECT_EQ(FindCachedRecord(3, 1), 0u) << removed;
        // The modified ones stay for the flush.
        EXPECT_NE(FindCachedRecord(2, 1), 0u) << removed;
    }
}

// A slot touched again and again in one change, from empty (as a new
// record's) or from an image: a failed change puts back what it held, a
// good one leaves the last image added, and neither keeps an image nothing
// holds.
TEST(RecordCache, ASlotTouchedAgainInOneChangeIsPutBackOrLeftAsTheChangeLeftIt) {
    struct Case {
        bool heldBefore;
        const char* steps;  // a: an image added, r: the slot's removed
    };
    const Case cases[] = {{false, "a"}, {false, "aa"}, {false, "ar"}, {false, "ara"}, {false, "raa"},
                          {true, "a"},  {true, "ra"},  {true, "ar"},  {true, "rar"},  {true, "aara"}};
    for (const Case& c : cases) {
        for (const bool fails : {true, false}) {
            AddressTableWorld world;
            ResetChangeJournal();
            // A neighbour keeps the leaf's levels, whatever the slot holds.
            ASSERT_TRUE(AddCachedRecord(8, 1, MakeCachedImage(0)));
            const Handle before = c.heldBefore ? MakeCachedImage(kCachedImageModified) : 0;
            if (before != 0) {
                ASSERT_TRUE(AddCachedRecord(7, 1, before));
            }
            const int32_t live = mac::LiveHandleCount();
            Handle last = 0;
            {
                ChangeScope change;
                for (const char* step = c.steps; *step != 0; ++step) {
                    if (*step == 'a') {
                        last = MakeCachedImage(kCachedImageModified);
                        ASSERT_TRUE(AddCachedRecord(7, 1, last)) << c.steps;
                    } else {
                        RemoveCachedRecord(7, 1);
                        last = 0;
                    }
                    ASSERT_EQ(CachedImageInSlot(7, 1), last) << c.steps;
                }
                if (fails) change.Fail();
            }
            const std::string what =
                std::string(c.steps) + (c.heldBefore ? " held" : " empty") + (fails ? ", failed" : ", ended well");
            if (fails) {
                EXPECT_EQ(CachedImageInSlot(7, 1), before) << what;
                EXPECT_EQ(mac::LiveHandleCount(), live) << what;
            } else {
                EXPECT_EQ(CachedImageInSlot(7, 1), last) << what;
                EXPECT_EQ(mac::LiveHandleCount(), live + (last != 0) - (before != 0)) << what;
            }
        }
    }
}

// The main fiber goes on inside a process's change: a removal of its own
// that empties a leaf leaves the leaf in place, where the change, failing,
// puts back the image it had removed from the same leaf.
TEST(RecordCache, ALeafEmptiedInsideAnotherProcessesChangeStaysForItsPutBack) {
    AddressTableWorld world;
    ResetChangeJournal();
    ProcessHarness harness;
    const Handle kept = MakeCachedImage(0);
    ASSERT_TRUE(AddCachedRecord(1, 1, kept));
    ASSERT_TRUE(AddCachedRecord(2, 1, MakeCachedImage(0)));
    bool removed = false, release = false, done = false;
    harness.Launch([&] {
        {
            ChangeScope change;
            RemoveCachedRecord(1, 1);
            removed = true;
            ProcessHarness::WaitUntil([&] { return release; });
            change.Fail();
        }
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return removed; }));
    RemoveCachedRecord(2, 1);
    release = true;
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    EXPECT_EQ(FindCachedRecord(1, 1), kept);
    EXPECT_EQ(FindCachedRecord(2, 1), 0u);
    RemoveCachedRecord(1, 1);
    EXPECT_FALSE(TableHasCachedRecords(1));
}

// The two ways a level of record 300's caches in table 1 is freed.
struct LevelFreeing {
    const char* what;
    void (*free)();
};
const LevelFreeing kLevelFreeings[] = {{"the record removed", [] { RemoveCachedRecord(300, 1); }},
                                       {"the table's cache let go", [] { DisposeRecordCache(1); }}};

// A leaf kept by a walk stands for its 256 numbers until a level of the
// caches is freed: then it is looked for again, whatever block now holds
// the freed one's handle.
TEST(RecordCache, AKeptLeafIsLookedForAgainOnceALevelWasFreed) {
    for (const LevelFreeing& c : kLevelFreeings) {
        AddressTableWorld world;
        CachedLeafHint hint;
        const Handle first = MakeCachedImage(0);
        ASSERT_TRUE(AddCachedRecord(300, 1, first));
        EXPECT_EQ(FindCachedRecord(300, 1, hint), first) << c.what;
        EXPECT_EQ(FindCachedRecord(301, 1, hint), 0u) << c.what;
        c.free();
        // New levels, one of which may take a freed level's handle, and an
        // image in the slot the kept leaf would read.
        const Handle other = MakeCachedImage(0);
        ASSERT_TRUE(AddCachedRecord(70000 + (300 & 0xFF), 1, other));
        EXPECT_EQ(FindCachedRecord(300, 1, hint), 0u) << c.what;
        const Handle second = MakeCachedImage(0);
        ASSERT_TRUE(AddCachedRecord(300, 1, second));
        EXPECT_EQ(FindCachedRecord(300, 1, hint), second) << c.what;
        EXPECT_EQ(FindCachedRecord(70000 + (300 & 0xFF), 1, hint), other) << c.what;
        // Across leaves and back, as the plain look-up finds.
        for (const int32_t n : {299, 300, 555, 70044, 300, 0})
            EXPECT_EQ(FindCachedRecord(n, 1, hint), FindCachedRecord(n, 1)) << c.what << " " << n;
        RemoveCachedRecord(300, 1);
        RemoveCachedRecord(70000 + (300 & 0xFF), 1);
    }
}

// An addition beside the last one reaches its leaf again only while no
// level was freed: one freed meanwhile is made anew, the root it hangs
// from kept (by another record) or not.
TEST(RecordCache, AnAdditionBesideTheLastMakesItsLeafAgainOnceALevelWasFreed) {
    for (const LevelFreeing& c : kLevelFreeings) {
        AddressTableWorld world;
        ASSERT_TRUE(AddCachedRecord(70000, 1, MakeCachedImage(0)));  // the root's other branch
        ASSERT_TRUE(AddCachedRecord(300, 1, MakeCachedImage(0)));
        c.free();
        const Handle beside = MakeCachedImage(0);
        ASSERT_TRUE(AddCachedRecord(301, 1, beside)) << c.what;
        EXPECT_EQ(FindCachedRecord(301, 1), beside) << c.what;
        EXPECT_EQ(FindCachedRecord(300, 1), 0u) << c.what;
        RemoveCachedRecord(301, 1);
        RemoveCachedRecord(70000, 1);
    }
}

// A leaf's answer for its 256 numbers is each number's own, counting no look-up, for a leaf
// partly held, one never made, one beyond the cache's numbers, and a kept leaf once a level was
// freed (another block may now hold its handle).
TEST(RecordCache, ALeafAnswersForEachOfItsNumbersAsEachIsAsked) {
    AddressTableWorld world;
    for (const int32_t n : {256, 257, 300, 511, 70000, 70100}) ASSERT_TRUE(AddCachedRecord(n, 1, MakeCachedImage(0)));
    const auto sameAsEach = [](int32_t first, CachedLeafHint& hint, const char* what) {
        const uint32_t lookups = TheCacheStatistics().recordLookups;
        uint64_t held[4] = {~0ull, ~0ull, ~0ull, ~0ull};
        RecordImagesCachedInLeaf(first, 1, hint, held);
        CachedLeafHint own;
        for (int32_t i = 0; i < 256; ++i)
            EXPECT_EQ(((held[i >> 6] >> (i & 63)) & 1) != 0, RecordImageCached(first + i, 1, own))
                << what << " " << first + i;
        EXPECT_EQ(TheCacheStatistics().recordLookups, lookups) << what;
    };
    CachedLeafHint hint;
    for (const int32_t first : {256, 0, 512, kRecordCacheLimit, 69888}) sameAsEach(first, hint, "held");
    // The kept leaf's last two images go, and its level with them.
    RemoveCachedRecord(70000, 1);
    RemoveCachedRecord(70100, 1);
    ASSERT_TRUE(AddCachedRecord(1024 + (70000 & 0xFF), 1, MakeCachedImage(0)));
    sameAsEach(69888, hint, "freed");
    sameAsEach(1024, hint, "made since");
}

// A leaf a look-up found serves its table's later look-ups: every answer
// stays the slot's own, and a record of another table with the same
// number that table's, across what frees or moves leaves and images
// between look-ups (a freed leaf's handle may go to another table's new
// leaf, whose slot of the same place then holds an image).
TEST(RecordCache, KeptLeavesAnswerAsTheSlotsHoldAcrossChangesBetweenLookUps) {
    struct Change {
        const char* what;
        void (*make)();
        bool freesSpacer;
        bool takes300;    // table 1's record 300 is gone after it
        bool takesTable;  // every record of table 1 is
    };
    static Handle spacer = 0;
    const Change changes[] = {
        {"the record removed", [] { RemoveCachedRecord(300, 1); }, false, true, false},
        {"the table's cache let go", [] { DisposeRecordCache(1); }, false, true, true},
        {"a purge", [] { EXPECT_GT(PurgeRecordCacheImages(32767, 1 << 20), 0); }, false, true, false},
        {"the zone compacted",
         [] {
             DisposeCacheHandle(spacer);
             CompactCacheZone();
         },
         true, false, false},
    };
    static TableRuntimeEntry second{};
    for (const Change& c : changes) {
        AddressTableWorld world;
        second = TableRuntimeEntry{};
        RecordTableHooks hooks = GetRecordTableHooks();
        hooks.runtimeEntry = [](int16_t table) {
            return table == 1 ? &AddressTableWorld::World().runtime : table == 2 ? &second : nullptr;
        };
        SetRecordTableHooks(hooks);
        std::vector<uint8_t> memory(1 << 20);
        ASSERT_TRUE(SetUpCacheZone(memory));
        spacer = NewCacheHandle(4096, kCacheKindRecordImage);
        std::map<std::pair<int16_t, int32_t>, Handle> held;
        const auto add = [&](int16_t table, int32_t number, uint8_t flags) {
            const Handle image = MakeCachedImage(flags);
            ASSERT_TRUE(IsCacheZoneHandle(image));
            ASSERT_TRUE(AddCachedRecord(number, table, image));
            held[{table, number}] = image;
        };
        CachedLeafHint hint;
        const auto sameAsHeld = [&](const char* when) {
            for (const int16_t table : {int16_t(1), int16_t(2)})
                for (const int32_t n : {300, 556, 70000, 70044}) {
                    const auto at = held.find({table, n});
                    const Handle expected = at == held.end() ? 0 : at->second;
                    EXPECT_EQ(FindCachedRecord(n, table), expected) << c.what << " " << when << " " << table << "/" << n;
                    EXPECT_EQ(FindCachedRecord(n, table, hint), expected) << c.what << " " << when << " " << n;
                    EXPECT_EQ(PeekCachedRecord(n, table), expected) << c.what << " " << when << " " << n;
                    EXPECT_EQ(RecordImageCached(n, table, hint), expected != 0) << c.what << " " << when << " " << n;
                }
        };
        // Modified images outlive the purge, and 70000 keeps table 1's root.
        add(1, 300, 0);
        add(1, 70000, kCachedImageModified);
        add(2, 300, kCachedImageModified);
        sameAsHeld("before");
        c.make();
        if (c.takes300) held.erase({1, 300});
        if (c.takesTable) held.erase({1, 70000});
        // Leaves made afresh, which may take freed ones' handles; 556 and 70044 sit in the slot
        // 300 had in its leaf.
        add(2, 556, kCachedImageModified);
        add(1, 70044, kCachedImageModified);
        sameAsHeld("after");
        add(1, 300, 0);
        sameAsHeld("added again");
        DisposeRecordCache(1);
        DisposeRecordCache(2);
        if (!c.freesSpacer) DisposeCacheHandle(spacer);
        EXPECT_TRUE(CheckCacheZone()) << c.what;
        TearDownCacheZone();
    }
}

// The flush writes the images named to it since it last wrote them: each
// modified image once however often it was added, none once written, an
// image changed where it lies once named, none of a removed record.
TEST(RecordCache, TheFlushWritesEachNamedModifiedImageOnce) {
    AddressTableWorld world;
    const auto image = [](uint8_t flags, uint32_t address) {
        const Handle h = MakeCachedImage(flags, kRecordImagePrefixBytes + 10);
        mac::StoreLE32(CacheHandleData(h) + 2, address);
        return h;
    };
    const auto gathered = [](FlushPieces& pieces) {
        pieces.Clear();
        EXPECT_EQ(GatherModifiedRecordImages(pieces), mac::noErr);
        std::vector<int64_t> at;
        for (const FlushPiece& p : pieces.Pieces()) at.push_back(p.position);
        return at;
    };
    for (int32_t n = 0; n < 300; ++n)
        ASSERT_TRUE(AddCachedRecord(n, 1, image(n % 3 == 0 ? kCachedImageModified : 0, 6400 + 64 * n)));
    ASSERT_TRUE(AddCachedRecord(3, 1, image(kCachedImageModified, 6400 + 64 * 3)));
    ASSERT_TRUE(AddCachedRecord(70000, 1, image(kCachedImageModified, 64 * 1000)));
    FlushPieces pieces;
    std::vector<int64_t> at = gathered(pieces);
    ASSERT_EQ(at.size(), 101u);
    for (int32_t k = 0; k < 100; ++k) EXPECT_EQ(at[size_t(k)], 6400 + 64 * 3 * k);
    EXPECT_EQ(at.back(), 64 * 1000);
    pieces.RunInPlace();
    EXPECT_TRUE(gathered(pieces).empty());

    CacheHandleData(FindCachedRecord(7, 1))[0] |= kCachedImageModified;
    NoteCachedRecordModified(7, 1);
    ASSERT_TRUE(AddCachedRecord(8, 1, image(kCachedImageModified, 6400 + 64 * 8)));
    RemoveCachedRecord(8, 1);
    at = gathered(pieces);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], 6400 + 64 * 7);
    // Not written (a failed flush): still named to the next one.
    at = gathered(pieces);
    EXPECT_EQ(at.size(), 1u);
    pieces.Clear();
    for (int32_t n = 0; n < 300; ++n) RemoveCachedRecord(n, 1);
    RemoveCachedRecord(70000, 1);
}

// Numbers named in one rising run, two (merged) or more (sorted), some
// again: the flush gathers each modified image once, in number order.
TEST(RecordCache, TheFlushGathersNumbersNamedInRunsInNumberOrderOnce) {
    const auto run = [](int32_t from, int32_t to) {
        std::vector<int32_t> numbers;
        for (int32_t n = from; n <= to; ++n) numbers.push_back(n);
        return numbers;
    };
    const auto joined = [](std::vector<std::vector<int32_t>> runs) {
        std::vector<int32_t> all;
        for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
        return all;
    };
    const std::vector<std::vector<int32_t>> cases = {
        joined({run(0, 9), run(0, 9)}),
        joined({run(0, 9), run(2, 14)}),
        joined({run(5, 9), run(0, 4)}),
        joined({run(3, 6), run(0, 20)}),
        {10, 300, 700, 5, 299, 301, 900},
        joined({run(0, 5), run(3, 8), run(1, 2)}),
        {9, 8, 7, 7, 600, 3},
    };
    for (const std::vector<int32_t>& named : cases) {
        AddressTableWorld world;
        for (const int32_t n : named) {
            const Handle cached = FindCachedRecord(n, 1);
            if (cached) {
                CacheHandleData(cached)[0] |= kCachedImageModified;
                NoteCachedRecordModified(n, 1);
                continue;
            }
            const Handle h = MakeCachedImage(kCachedImageModified, kRecordImagePrefixBytes + 10);
            mac::StoreLE32(CacheHandleData(h) + 2, uint32_t(6400 + 64 * n));
            ASSERT_TRUE(AddCachedRecord(n, 1, h));
        }
        std::vector<int32_t> expected = named;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        FlushPieces pieces;
        ASSERT_EQ(GatherModifiedRecordImages(pieces), mac::noErr);
        std::vector<int64_t> at, want;
        for (const FlushPiece& p : pieces.Pieces()) at.push_back(p.position);
        for (const int32_t n : expected) want.push_back(6400 + 64 * n);
        EXPECT_EQ(at, want) << "first named " << named.front() << ", " << named.size() << " named";
        pieces.RunInPlace();
        for (const int32_t n : expected) RemoveCachedRecord(n, 1);
    }
}

// Each gathered block is the image behind its 14-byte header: the tag, the
// XOR of the image's little-endian 16-bit words (an odd last byte left out),
// the record's number and table, the length. Images of every length up to
// past two 16-byte steps, named out of order across three leaves, some
// twice.
TEST(RecordCache, EachGatheredBlockHoldsItsImageBehindItsHeaderAndChecksum) {
    AddressTableWorld world;
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < 40; ++k) numbers.push_back((k % 3) * 256 + 200 + k);
    std::vector<int32_t> named = numbers;
    std::reverse(named.begin(), named.begin() + 20);
    named.push_back(numbers[5]);
    named.push_back(numbers[30]);
    uint32_t seed = 7;
    const auto byte = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    std::vector<std::vector<uint8_t>> images(numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k)
        for (size_t i = 0; i < k; ++i) images[k].push_back(byte());
    const auto slot = [&](int32_t number) {
        return size_t(std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
    };
    for (const int32_t number : named) {
        const std::vector<uint8_t>& bytes = images[slot(number)];
        const Handle h = MakeCachedImage(kCachedImageModified, kRecordImagePrefixBytes + int32_t(bytes.size()));
        mac::StoreLE32(CacheHandleData(h) + 2, uint32_t(8192 + 256 * number));
        if (!bytes.empty()) std::memcpy(CacheHandleData(h) + kRecordImagePrefixBytes, bytes.data(), bytes.size());
        ASSERT_TRUE(AddCachedRecord(number, 1, h));
    }
    // Room used before: what a block leaves of it must not show through.
    FlushPieces pieces;
    for (int32_t k = 0; k < 64; ++k) std::memset(pieces.AddRoom(uint32_t(64 * k), 0, 512).data(), 0xA5, 512);
    pieces.Clear();
    ASSERT_EQ(GatherModifiedRecordImages(pieces), mac::noErr);
    std::vector<int32_t> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(pieces.Pieces().size(), sorted.size());
    for (size_t p = 0; p < sorted.size(); ++p) {
        const int32_t number = sorted[p];
        const std::vector<uint8_t>& image = images[slot(number)];
        const FlushPiece& piece = pieces.Pieces()[p];
        SCOPED_TRACE("record " + std::to_string(number) + ", " + std::to_string(image.size()) + " bytes");
        EXPECT_EQ(piece.position, 8192 + 256 * number);
        ASSERT_GE(piece.bytes.size(), kRecordBlockHeaderBytes + image.size());
        const uint8_t* block = piece.bytes.data();
        uint16_t sum = 0;
        for (size_t i = 0; i + 2 <= image.size(); i += 2) sum ^= uint16_t(image[i] | image[i + 1] << 8);
        EXPECT_EQ(mac::LoadLE16(block + 2), sum);
        EXPECT_EQ(mac::LoadLE32(block + 6), uint32_t(number * 256 + 1));
        EXPECT_EQ(mac::LoadLE32(block + 10), uint32_t(image.size()));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), block + kRecordBlockHeaderBytes));
        // Zeros up to the end of its allocation unit.
        EXPECT_EQ(piece.bytes.size(), 128u);
        EXPECT_TRUE(std::all_of(block + kRecordBlockHeaderBytes + image.size(), block + piece.bytes.size(),
                                [](uint8_t b) { return b == 0; }));
    }
    pieces.RunInPlace();
    for (const int32_t number : numbers) {
        EXPECT_EQ(CacheHandleData(FindCachedRecord(number, 1))[0] & kCachedImageModified, 0) << number;
        RemoveCachedRecord(number, 1);
    }
}

TEST(RecordCache, MissingMemoryForALevelKeepsNothing) {
    for (int32_t n = 1; n <= 3; ++n) {
        AddressTableWorld world;
        const Handle image = MakeCachedImage(0);
        {
            mac::ScopedAllocationFailure failure(n);
            EXPECT_FALSE(AddCachedRecord(300000, 1, image)) << n;
        }
        EXPECT_EQ(FindCachedRecord(300000, 1), 0u);
        EXPECT_EQ(RecordCacheAdder(), 0);
        DisposeCacheHandle(image);
    }
}

TEST(RecordCache, AddersFromSeveralProcessesGoOneAtATime) {
    AddressTableWorld world;
    ProcessHarness harness;
    // Slot 1 holds an image the flush is writing: an adder replacing it waits inside.
    const Handle busy = MakeCachedImage(kCachedImageBeingWritten);
    ASSERT_TRUE(AddCachedRecord(1, 1, busy));
    std::vector<int> order;
    const int16_t first = harness.Launch([&] {
        EXPECT_TRUE(AddCachedRecord(1, 1, MakeCachedImage(0)));
        order.push_back(1);
    });
    ASSERT_TRUE(harness.RunUntil([&] { return RecordCacheAdder() == uint16_t(first); }));
    harness.Launch([&] {
        EXPECT_TRUE(AddCachedRecord(2, 1, MakeCachedImage(0)));
        order.push_back(2);
    });
    harness.RunUntil([] { return false; }, 20);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(FindCachedRecord(2, 1), 0u);
    // The flush is done with the old image.
    CacheHandleData(busy)[0] = 0;
    ASSERT_TRUE(harness.RunUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(FindCachedRecord(2, 1), 0u);
}

// A removal waits while the store writes the image, then takes it; one
// that need not wait takes its image at once.
TEST(RecordCache, ARemovalWaitsForTheFlushThenTakesTheImage) {
    AddressTableWorld world;
    ProcessHarness harness;
    const Handle busy = MakeCachedImage(kCachedImageBeingWritten);
    ASSERT_TRUE(AddCachedRecord(1, 1, busy));
    ASSERT_TRUE(AddCachedRecord(2, 1, MakeCachedImage(0)));
    bool removed = false;
    harness.Launch([&] {
        RemoveCachedRecord(2, 1);
        EXPECT_EQ(FindCachedRecord(2, 1), 0u);
        RemoveCachedRecord(1, 1);
        removed = true;
    });
    harness.RunUntil([] { return false; }, 5);
    ASSERT_FALSE(removed);
    EXPECT_EQ(FindCachedRecord(1, 1), busy);
    CacheHandleData(busy)[0] = 0;
    ASSERT_TRUE(harness.RunUntil([&] { return removed; }));
    EXPECT_EQ(FindCachedRecord(1, 1), 0u);
}

// While a remover or an adder waits for the store of the image in its
// slot, the image is removed and freed with its emptied levels, and their
// handles are given out again to blocks of other use, one of them flagged
// as being written: the waiter follows the slot, not the freed handle, and
// touches none of those blocks. In a cache zone, whose freed handles go
// out again last freed first.
TEST(RecordCache, AWaiterFollowsTheSlotWhenTheImageItWaitsForIsFreed) {
    for (const bool adder : {false, true}) {
        SCOPED_TRACE(adder ? "adder" : "remover");
        std::vector<uint8_t> memory(size_t(1) << 20);
        ASSERT_TRUE(SetUpCacheZone(memory));
        struct ZoneEnd {
            ~ZoneEnd() { TearDownCacheZone(); }
        } zoneEnd;
        AddressTableWorld world;
        ProcessHarness harness;
        const Handle busy = MakeCachedImage(kCachedImageBeingWritten);
        ASSERT_TRUE(AddCachedRecord(1, 1, busy));
        const Handle replacement = MakeCachedImage(0);
        bool done = false;
        harness.Launch([&] {
            if (adder)
                EXPECT_TRUE(AddCachedRecord(1, 1, replacement));
            else
                RemoveCachedRecord(1, 1);
            done = true;
        });
        harness.RunUntil([] { return false; }, 5);
        ASSERT_FALSE(done);
        RemoveCachedRecord(1, 1);
        ASSERT_EQ(FindCachedRecord(1, 1), 0u);
        // Other blocks take the freed handles (the image's among them), each
        // filled with its own pattern over a busy flag.
        constexpr int32_t kOtherBytes = 64;
        std::vector<Handle> others;
        bool reused = false;
        for (int32_t i = 0; i < 8 && !reused; ++i) {
            others.push_back(MakeCachedImage(kCachedImageBeingWritten, kOtherBytes));
            std::memset(CacheHandleData(others.back()) + 1, 0x40 + i, size_t(kOtherBytes - 1));
            reused = others.back() == busy;
        }
        ASSERT_TRUE(reused);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }));
        EXPECT_EQ(FindCachedRecord(1, 1), adder ? replacement : 0u);
        for (size_t i = 0; i < others.size(); ++i) {
            const uint8_t* d = CacheHandleData(others[i]);
            EXPECT_EQ(GetCacheHandleSize(others[i]), kOtherBytes) << i;
            EXPECT_EQ(d[0], kCachedImageBeingWritten) << i;
            EXPECT_EQ(std::count(d + 1, d + kOtherBytes, uint8_t(0x40 + i)), kOtherBytes - 1) << i;
        }
        EXPECT_TRUE(CheckCacheZone());
        for (const Handle h : others) DisposeCacheHandle(h);
        if (!adder) DisposeCacheHandle(replacement);
    }
}

TEST(RecordCache, TheAddersMarkDiesWithItsProcess) {
    AddressTableWorld world;
    ProcessHarness harness;
    // The first adder ends inside: the modified mark's notice ends its process.
    static int16_t dying = 0;
    AddressTableWorld::World().onModified = [] {
        if (GetCurrentProcessNumber() == uint16_t(dying)) EndCurrentProcess();
    };
    bool ended = false;
    dying = harness.Launch([&] {
        ended = true;
        AddCachedRecord(7, 1, MakeCachedImage(kCachedImageModified));
        ended = false;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return ended && !IsProcessAlive(dying); }));
    EXPECT_EQ(RecordCacheAdder(), uint16_t(dying));
    bool added = false;
    harness.Launch([&] { added = AddCachedRecord(8, 1, MakeCachedImage(0)); });
    ASSERT_TRUE(harness.RunUntil([&] { return added; }));
    EXPECT_NE(FindCachedRecord(8, 1), 0u);
    EXPECT_EQ(RecordCacheAdder(), 0);
}

TEST(RecordCache, AnAdderGivesUpAfter1200Ticks) {
    AddressTableWorld world;
    ProcessHarness harness;
    const Handle busy = MakeCachedImage(kCachedImageBeingWritten);
    ASSERT_TRUE(AddCachedRecord(1, 1, busy));
    const int16_t first = harness.Launch([&] { AddCachedRecord(1, 1, MakeCachedImage(0)); });
    ASSERT_TRUE(harness.RunUntil([&] { return RecordCacheAdder() == uint16_t(first); }));
    int result = -1;
    const Handle late = MakeCachedImage(0);
    harness.Launch([&] { result = AddCachedRecord(2, 1, late) ? 1 : 0; });
    harness.RunUntil([] { return false; }, 5);
    EXPECT_EQ(result, -1);
    ProcessHarness::AdvanceTicks(kCacheAdderWaitTicks + 1);
    ASSERT_TRUE(harness.RunUntil([&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    DisposeCacheHandle(late);
    CacheHandleData(busy)[0] = 0;
    ASSERT_TRUE(harness.RunUntil([] { return RecordCacheAdder() == 0; }));
}

}  // namespace

namespace {

Handle MakeIndexPage(int16_t use, uint8_t modified) {
    const Handle h = NewCacheHandle(32, kCacheKindIndexPage);
    std::memset(CacheHandleData(h), 0, 32);
    mac::StoreLE16(CacheHandleData(h), uint16_t(use));
    CacheHandleData(h)[kIndexPageModifiedOffset] = modified;
    return h;
}

TEST(IndexPageCache, UseCountsRiseAndRestartAt100PastTheLimit) {
    AddressTableWorld world;
    const int32_t live = mac::LiveHandleCount();
    ASSERT_TRUE(AddCachedIndexPage(600, 3, MakeIndexPage(0, 0)));
    const Handle page = FindCachedIndexPage(600, 3, true);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(mac::LoadLE16(CacheHandleData(page)), 2);
    EXPECT_EQ(TheCacheStatistics().indexPageLookups, 1u);
    EXPECT_EQ(TheCacheStatistics().indexPageHits, 1u);
    FindCachedIndexPage(600, 3, false);
    EXPECT_EQ(TheCacheStatistics().indexPageLookups, 1u);
    mac::StoreLE16(CacheHandleData(page), kIndexPageUseLimit);
    FindCachedIndexPage(600, 3, true);
    EXPECT_EQ(mac::LoadLE16(CacheHandleData(page)), kIndexPageUseReset);
    // A miss counts as a look-up and no hit.
    const CacheStatistics before = TheCacheStatistics();
    EXPECT_EQ(FindCachedIndexPage(601, 3, true), 0u);
    EXPECT_EQ(FindCachedIndexPage(600, 2, true), 0u);
    EXPECT_EQ(TheCacheStatistics().lookups, before.lookups + 2);
    EXPECT_EQ(TheCacheStatistics().indexPageLookups, before.indexPageLookups + 2);
    EXPECT_EQ(TheCacheStatistics().hits, before.hits);
    EXPECT_EQ(TheCacheStatistics().indexPageHits, before.indexPageHits);
    EXPECT_FALSE(AddCachedIndexPage(kMaxIndexPages, 3, page));

    const int32_t marks = AddressTableWorld::World().modifiedMarks;
    ASSERT_TRUE(AddCachedIndexPage(0, 1, MakeIndexPage(5, 1)));
    EXPECT_EQ(AddressTableWorld::World().modifiedMarks, marks + 1);
    static int32_t released = 0;
    released = 0;
    SetIndexPageRelease([](Handle h) {
        ++released;
        DisposeCacheHandle(h);
    });
    RemoveCachedIndexPage(600, 3);
    RemoveCachedIndexPage(0, 1);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(FindCachedIndexPage(600, 3, true), 0u);
    // Only the per-index array is left.
    EXPECT_EQ(mac::LiveHandleCount(), live + 1);
}

// The table's own answer for a page, by a walk of every cached page.
Handle WalkedIndexPage(int16_t index, int32_t page) {
    std::pair<std::pair<int16_t, int32_t>, Handle> wanted{{index, page}, 0};
    VisitCachedIndexPages(
        [](void* c, int16_t i, int32_t p, Handle h) {
            auto& w = *static_cast<std::pair<std::pair<int16_t, int32_t>, Handle>*>(c);
            if (w.first == std::pair{i, p}) w.second = h;
            return CachedPageStep::kKeep;
        },
        &wanted);
    return wanted.second;
}

// Pages found are remembered for the next look-ups: each way a page leaves
// the table is seen, though its handle's number goes at once to a new page
// elsewhere. A page written again where it was found counts its use and
// its modified mark as an addition does.
TEST(IndexPageCache, APageFoundBeforeIsLookedForAgainOnceAnyPageLeft) {
    struct Case {
        const char* name;
        void (*leave)();
    };
    const Case cases[] = {
        {"removed", [] { RemoveCachedIndexPage(600, 3); }},
        {"replaced", [] { ASSERT_TRUE(AddCachedIndexPage(600, 3, MakeIndexPage(0, 0))); }},
        {"dropped by a walk",
         [] {
             VisitCachedIndexPages(
                 [](void*, int16_t, int32_t p, Handle) { return p == 600 ? CachedPageStep::kDrop : CachedPageStep::kKeep; },
                 nullptr);
         }},
        {"cache disposed", [] { DisposeIndexPageCache(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressTableWorld world;
        SetIndexPageRelease(nullptr);
        ASSERT_TRUE(AddCachedIndexPage(600, 3, MakeIndexPage(0, 0)));
        ASSERT_TRUE(AddCachedIndexPage(9, 3, MakeIndexPage(0, 0)));
        const Handle page = FindCachedIndexPage(600, 3, true);
        ASSERT_EQ(page, WalkedIndexPage(3, 600));
        c.leave();
        // Numbers of handles let go are given again first.
        ASSERT_TRUE(AddCachedIndexPage(1200, 3, MakeIndexPage(0, 0)));
        for (const int32_t number : {600, 9, 1200}) EXPECT_EQ(FindCachedIndexPage(number, 3, true), WalkedIndexPage(3, number)) << number;
        const Handle now = FindCachedIndexPage(600, 3, true);
        if (now != 0) {
            CacheHandleData(now)[kIndexPageModifiedOffset] = 1;
            const uint16_t use = mac::LoadLE16(CacheHandleData(now));
            const int32_t marks = AddressTableWorld::World().modifiedMarks;
            ASSERT_TRUE(AddCachedIndexPage(600, 3, now));
            EXPECT_EQ(mac::LoadLE16(CacheHandleData(now)), use + 1);
            EXPECT_EQ(AddressTableWorld::World().modifiedMarks, marks + 1);
            EXPECT_EQ(WalkedIndexPage(3, 600), now);
        }
        DisposeIndexPageCache();
    }
}

// A page remembered as found is read where its block lay then while its
// master pointer still points there: once the zone moved or resized it, the
// descent's look-up gives the block where it lies now, as large as it is, its
// bytes and the use count raised there.
TEST(IndexPageCache, APageFoundBeforeIsReadWhereItLiesAfterTheZoneMovedOrResizedIt) {
    struct Case {
        const char* name;
        void (*change)(Handle spacer, Handle page);
        int32_t size;  // the page's after the change
    };
    const Case cases[] = {
        {"left alone", [](Handle, Handle) {}, 32},
        {"moved by a compaction",
         [](Handle spacer, Handle) {
             DisposeCacheHandle(spacer);
             CompactCacheZone();
         },
         32},
        {"shrunk where it lies", [](Handle, Handle page) { SetCacheHandleSize(page, 24); }, 24},
        {"grown past its neighbour", [](Handle, Handle page) { SetCacheHandleSize(page, 4096); }, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressTableWorld world;
        SetIndexPageRelease(nullptr);
        std::vector<uint8_t> memory(1 << 20);
        ASSERT_TRUE(SetUpCacheZone(memory));
        const Handle spacer = NewCacheHandle(4096, kCacheKindRecordImage);
        const Handle page = MakeIndexPage(0, 0);
        ASSERT_TRUE(IsCacheZoneHandle(page));
        CacheHandleData(page)[20] = 0x5A;
        const Handle after = NewCacheHandle(64, kCacheKindRecordImage);
        ASSERT_TRUE(AddCachedIndexPage(600, 3, page));
        mac::HandleBytes block{};
        ASSERT_EQ(FindCachedIndexPageBlock(600, 3, true, &block), page);
        const uint8_t* before = block.data;
        c.change(spacer, page);
        const uint16_t use = mac::LoadLE16(CacheHandleData(page));
        block = {};
        Handle found = 0;
        ASSERT_TRUE(RememberedIndexPageBlock(600, 3, &found, &block));
        EXPECT_EQ(found, page);
        EXPECT_EQ(block.data, CacheHandleData(page));
        EXPECT_EQ(block.size, c.size);
        EXPECT_EQ(block.data[20], 0x5A);
        EXPECT_EQ(mac::LoadLE16(CacheHandleData(page)), use + 1);
        if (std::strcmp(c.name, "left alone") == 0) {
            EXPECT_EQ(block.data, before);
        }
        DisposeIndexPageCache();
        DisposeCacheHandle(after);
        if (std::strcmp(c.name, "moved by a compaction") != 0) DisposeCacheHandle(spacer);
        EXPECT_TRUE(CheckCacheZone());
        TearDownCacheZone();
    }
}

// Every leaf of several indexes found stays remembered, past the levels'
// bounds and more pages than the remembering holds: after any one page
// leaves, with its handle's number given again at once, each is found as
// the table holds it (the model here), none as it was.
TEST(IndexPageCache, ThousandsOfPagesFoundBeforeAreEachLookedForAgainOnceAnyPageLeft) {
    constexpr int16_t kIndexes = 6;
    constexpr int32_t kPages = 1500;
    using Model = std::map<std::pair<int16_t, int32_t>, Handle>;
    struct Case {
        const char* name;
        void (*leave)(Model&);
    };
    const Case cases[] = {
        {"removed", [](Model& m) { RemoveCachedIndexPage(700, 4); m[{4, 700}] = 0; }},
        {"replaced",
         [](Model& m) {
             const Handle page = MakeIndexPage(0, 0);
             ASSERT_TRUE(AddCachedIndexPage(700, 4, page));
             m[{4, 700}] = page;
         }},
        {"dropped by a walk",
         [](Model& m) {
             VisitCachedIndexPages(
                 [](void*, int16_t i, int32_t p, Handle) { return i == 4 && p == 700 ? CachedPageStep::kDrop : CachedPageStep::kKeep; },
                 nullptr);
             m[{4, 700}] = 0;
         }},
        {"cache disposed",
         [](Model& m) {
             DisposeIndexPageCache();
             for (auto& [key, page] : m) page = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressTableWorld world;
        SetIndexPageRelease(nullptr);
        Model model;
        for (int16_t index = 1; index <= kIndexes; ++index)
            for (int32_t page = 0; page < kPages; ++page) {
                const Handle h = MakeIndexPage(0, 0);
                ASSERT_TRUE(AddCachedIndexPage(page, index, h));
                model[{index, page}] = h;
            }
        for (const auto& [key, page] : model) ASSERT_EQ(FindCachedIndexPage(key.second, key.first, true), page);
        c.leave(model);
        const Handle again = MakeIndexPage(0, 0);
        ASSERT_TRUE(AddCachedIndexPage(kPages, 2, again));
        model[{2, kPages}] = again;
        for (const auto& [key, page] : model)
            ASSERT_EQ(FindCachedIndexPage(key.second, key.first, true), page) << key.first << " " << key.second;
        DisposeIndexPageCache();
    }
}

// A transaction file of the test's own: blocks set aside as a length and
// their bytes.
std::vector<uint8_t>& TransactionFile() {
    static std::vector<uint8_t> file;
    return file;
}

int32_t SetAside(const std::vector<uint8_t>& block) {
    std::vector<uint8_t>& file = TransactionFile();
    const size_t at = (file.size() + 1) & ~size_t(1);
    file.resize(at + 4 + block.size());
    mac::StoreLE32(file.data() + at, uint32_t(block.size()));
    std::memcpy(file.data() + at + 4, block.data(), block.size());
    return int32_t(at);
}

struct TransactionFileHooks {
    TransactionFileHooks() {
        TransactionFile().clear();
        TransactionStoreHooks hooks;
        hooks.readTransactionFile = [](int32_t position, void* bytes, int32_t count) {
            const std::vector<uint8_t>& file = TransactionFile();
            if (position < 0 || size_t(position) + size_t(count) > file.size()) return false;
            std::memcpy(bytes, file.data() + position, size_t(count));
            return true;
        };
        SetTransactionStoreHooks(hooks);
    }
    ~TransactionFileHooks() {
        DisposeTransactionStore();
        SetTransactionStoreHooks({});
    }
};

TEST(TransactionStore, ImagesDeletionsAndBlocksSetAsideAreKeptByNumber) {
    AddressTableWorld world;
    const int32_t live = mac::LiveHandleCount();
    {
        TransactionFileHooks file;
        EXPECT_EQ(GetTransactionRecord(5, false, 1), 0u);
        const Handle image = MakeCachedImage(0, 20);
        ASSERT_TRUE(SetTransactionRecord(5, 1, image));
        EXPECT_EQ(GetTransactionRecord(5, false, 1), image);
        EXPECT_EQ(GetTransactionRecord(5, false, 2), 0u);  // per table
        ASSERT_TRUE(SetTransactionRecord(kTransactionRecordBase + 5, 1, kTransactionDeleted));
        EXPECT_EQ(GetTransactionRecord(kTransactionRecordBase + 5, false, 1), kTransactionDeleted);
        EXPECT_EQ(GetTransactionRecord(5, false, 1), image);  // the two roots apart
        EXPECT_FALSE(SetTransactionRecord(-1, 1, image));
        EXPECT_FALSE(SetTransactionRecord(kRecordCacheLimit, 1, image));

        // Set aside in the file: looking answers the leaf, reading brings it
        // back with its position in its first word.
        const std::vector<uint8_t> bytes = {9, 9, 9, 9, 1, 2, 3, 4};
        TransactionFile().resize(6);  // not at 0
        const int32_t at = SetAside(bytes);
        const Handle leaf = Handle(at + 1);
        ASSERT_TRUE(SetTransactionRecordAside(70000, 1, at));
        EXPECT_EQ(GetTransactionRecord(70000, true, 1), leaf);
        const Handle back = GetTransactionRecord(70000, false, 1);
        ASSERT_NE(back, 0u);
        ASSERT_TRUE(IsValidCacheHandle(back));
        ASSERT_EQ(GetCacheHandleSize(back), 8);
        EXPECT_EQ(mac::LoadLE32(CacheHandleData(back)), uint32_t(leaf - 1));
        EXPECT_EQ(CacheHandleData(back)[4], 1);
        EXPECT_EQ(GetTransactionRecord(70000, true, 1), back);
        // A new image of a slot set aside keeps the place in the file.
        ASSERT_TRUE(SetTransactionRecordAside(70001, 1, SetAside(bytes)));
        const Handle newer = MakeCachedImage(0, 20);
        ASSERT_TRUE(SetTransactionRecord(70001, 1, newer));
        EXPECT_EQ(mac::LoadLE32(CacheHandleData(newer)), uint32_t(TransactionFile().size() - 12));
        // A leaf that cannot be read back gives nothing.
        EXPECT_FALSE(SetTransactionRecordAside(70002, 1, 7));  // odd: not a place
        ASSERT_TRUE(SetTransactionRecordAside(70002, 1, int32_t(TransactionFile().size() + 100)));
        EXPECT_EQ(GetTransactionRecord(70002, false, 1), 0u);
        // Replaced images are freed; cleared slots free their levels.
        ASSERT_TRUE(SetTransactionRecord(5, 1, MakeCachedImage(0, 20)));
        for (int32_t n : {5, 70000, 70001, 70002}) ASSERT_TRUE(SetTransactionRecord(n, 1, 0));
        EXPECT_EQ(GetTransactionRecord(70000, true, 1), 0u);
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST(TransactionStore, PrivateIndexPagesAreReleasedAndTheirLevelsFreed) {
    AddressTableWorld world;
    const int32_t live = mac::LiveHandleCount();
    {
        TransactionFileHooks file;
        static int32_t released = 0;
        released = 0;
        SetIndexPageRelease([](Handle h) {
            ++released;
            DisposeCacheHandle(h);
        });
        const int32_t marks = AddressTableWorld::World().modifiedMarks;
        ASSERT_TRUE(SetTransactionIndexPage(1000, 2, MakeIndexPage(1, 1)));
        EXPECT_EQ(AddressTableWorld::World().modifiedMarks, marks + 1);
        EXPECT_NE(GetTransactionIndexPage(1000, 2, false), 0u);
        EXPECT_EQ(GetTransactionIndexPage(1000, 3, false), 0u);
        const Handle refused = MakeIndexPage(1, 0);
        EXPECT_FALSE(SetTransactionIndexPage(kMaxTransactionIndexPage, 2, refused));
        DisposeCacheHandle(refused);
        ASSERT_TRUE(SetTransactionIndexPage(1001, 2, kTransactionDeleted));
        EXPECT_EQ(GetTransactionIndexPage(1001, 2, false), kTransactionDeleted);
        RemoveTransactionIndexPage(1000, 2);
        RemoveTransactionIndexPage(1001, 2);
        EXPECT_EQ(released, 1);
        EXPECT_EQ(GetTransactionIndexPage(1000, 2, true), 0u);
        SetIndexPageRelease(nullptr);
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

}  // namespace
