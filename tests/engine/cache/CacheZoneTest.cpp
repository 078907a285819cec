// The cache zone: random work against a reference, compaction around blocks
// that cannot move, resizing rules, areas, and toolbox handles passed through.
#include "engine/cache/CacheZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/cache/CacheLentArrays.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/OffsetRadixSort.h"
#include "engine/core/EngineUtilities.h"
#include "tests/support/ZoneFillers.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

int16_t ZoneLastError() { return int16_t(LastToolboxError()); }

// A zone over a vector the test owns.
class ZoneMemory {
public:
    explicit ZoneMemory(size_t bytes, uint32_t firstArea = 0) : fBytes(bytes) {
        EXPECT_TRUE(SetUpCacheZone(fBytes, firstArea));
    }
    ~ZoneMemory() { TearDownCacheZone(); }

private:
    std::vector<uint8_t> fBytes;
};

std::set<uint8_t*> MasterPointerBlocks() {
    std::set<uint8_t*> blocks;
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area))
        if (CacheBlockHeaderOf(data)->kind == kCacheKindMasterPointers) blocks.insert(data);
    return blocks;
}

struct ReferenceBlock {
    std::vector<uint8_t> bytes;
    bool locked = false;
    uint8_t* lockedAt = nullptr;
};

void FillBlock(Handle h, ReferenceBlock& ref, std::mt19937& gen) {
    ref.bytes.resize(size_t(GetCacheHandleSize(h)));
    const uint32_t seed = gen();
    for (size_t i = 0; i < ref.bytes.size(); ++i) ref.bytes[i] = uint8_t(seed + i * (seed >> 24 | 1));
    if (!ref.bytes.empty()) std::memcpy(CacheHandleData(h), ref.bytes.data(), ref.bytes.size());
}

void ExpectMatchesReference(const std::map<Handle, ReferenceBlock>& reference) {
    for (const auto& [h, ref] : reference) {
        ASSERT_EQ(GetCacheHandleSize(h), int32_t(ref.bytes.size()));
        ASSERT_TRUE(ref.bytes.empty() || std::memcmp(CacheHandleData(h), ref.bytes.data(), ref.bytes.size()) == 0);
        if (ref.locked) {
            ASSERT_EQ(CacheHandleData(h), ref.lockedAt);
        }
        ASSERT_EQ(IsCacheHandleLocked(h), ref.locked);
    }
}

TEST(CacheZone, RandomOperationsAgreeWithReference) {
    ZoneMemory zone(3 << 19);
    std::mt19937 gen(20261216);
    std::map<Handle, ReferenceBlock> reference;
    std::vector<Handle> live;
    int failures = 0;
    for (int op = 1; op <= 100000; ++op) {
        const int what = int(gen() % 100);
        if (live.empty() || (what < 33 && live.size() < 1500)) {
            const int32_t size = int32_t(gen() % (gen() % 8 == 0 ? 9000 : 700));
            const Handle h = NewCacheHandleWithFallback(size, false, int16_t(2 + gen() % 20));
            if (!h) {
                ASSERT_EQ(ZoneLastError(), mac::memFullErr);
                ++failures;
            } else {
                ASSERT_TRUE(IsCacheZoneHandle(h));
                ASSERT_EQ(reference.count(h), 0u);
                FillBlock(h, reference[h], gen);
                live.push_back(h);
            }
        } else if (what < 60) {
            const size_t i = gen() % live.size();
            const Handle h = live[i];
            DisposeCacheHandle(h);
            reference.erase(h);
            live[i] = live.back();
            live.pop_back();
        } else if (what < 85) {
            const Handle h = live[gen() % live.size()];
            ReferenceBlock& ref = reference[h];
            const int32_t size = int32_t(gen() % (gen() % 8 == 0 ? 9000 : 900));
            SetCacheHandleSize(h, size);
            if (ref.locked) {
                ASSERT_EQ(ZoneLastError(), mac::memLockedErr);
            } else if (ZoneLastError() == mac::memFullErr) {
                ++failures;
            } else {
                ASSERT_EQ(ZoneLastError(), 0);
                const size_t kept = std::min(ref.bytes.size(), size_t(size));
                ASSERT_TRUE(kept == 0 || std::memcmp(CacheHandleData(h), ref.bytes.data(), kept) == 0);
                FillBlock(h, ref, gen);
            }
            ASSERT_EQ(GetCacheHandleSize(h), int32_t(ref.bytes.size()));
        } else {
            const Handle h = live[gen() % live.size()];
            ReferenceBlock& ref = reference[h];
            if (ref.locked) {
                UnlockCacheHandle(h);
                ref.locked = false;
            } else if (gen() % 3 == 0) {
                LockCacheHandle(h);
                ref.locked = true;
                ref.lockedAt = CacheHandleData(h);
            }
        }
        if (op % 50 == 0) {
            ASSERT_TRUE(CheckCacheZone()) << "op " << op << " what " << what;
        }
        if (op % 1000 == 0) {
            const auto masterBlocks = MasterPointerBlocks();
            CompactCacheZone();
            ASSERT_TRUE(CheckCacheZone()) << "after op " << op;
            const auto after = MasterPointerBlocks();
            ASSERT_TRUE(std::includes(after.begin(), after.end(), masterBlocks.begin(), masterBlocks.end()));
            ExpectMatchesReference(reference);
        }
    }
    ASSERT_TRUE(CheckCacheZone());
    ExpectMatchesReference(reference);
    EXPECT_GT(failures, 0);  // the zone ran full and recovered
    for (const Handle h : live) DisposeCacheHandle(h);
    CompactCacheZone();
    ASSERT_TRUE(CheckCacheZone());
}

// A zone taken whole by 48-byte handles, what the last master-pointer block
// left filled with blocks of no handle (no hole of more than 48 bytes), and
// a way to free every other handle and see where the rest lie.
struct SmallBlockZone {
    std::vector<Handle> blocks;
    std::vector<void*> pointers;

    void Fill() {
        while (const Handle h = NewCacheHandleWithFallback(48, false, 2)) blocks.push_back(h);
        for (int32_t size = 4096; size >= 0; size = size > 4 ? size / 2 : size - 4)
            while (void* p = NewCachePointer(size, false)) pointers.push_back(p);
    }
    void FreeWhere(const std::function<bool(size_t)>& freed) {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i] && freed(i)) {
                DisposeCacheHandle(blocks[i]);
                blocks[i] = 0;
            }
    }
    std::vector<uint8_t*> Places() const {
        std::vector<uint8_t*> places;
        for (const Handle h : blocks) places.push_back(h ? CacheHandleData(h) : nullptr);
        return places;
    }
    void Release() {
        FreeWhere([](size_t) { return true; });
        for (void* p : pointers) FreeCacheBlock(CacheBlockHeaderOf(p));
        pointers.clear();
    }
};

// A zone full of small holes that the first fit gives up walking: the block
// asked for goes to a hole that fits, found through the lists of free
// blocks by size, and no block moves (the whole zone is not compacted).
TEST(CacheZone, AHoleThatFitsIsFoundPastTooManySmallOnesWithoutCompacting) {
    ZoneMemory zone(1 << 20);
    SmallBlockZone small;
    small.Fill();
    std::vector<Handle>& blocks = small.blocks;
    ASSERT_GT(blocks.size(), size_t(4 * kCacheSearchSmallFreeLimit));
    // Every other block freed, then five neighbours in the middle: the only
    // hole larger than 48 bytes.
    const size_t middle = blocks.size() / 2 & ~size_t(1);
    uint8_t* const hole = CacheHandleData(blocks[middle]);
    small.FreeWhere([&](size_t i) { return i % 2 == 1 || (i >= middle && i < middle + 5); });
    ASSERT_TRUE(CheckCacheZone());
    const std::vector<uint8_t*> before = small.Places();
    const Handle big = NewCacheHandleWithFallback(200, false, 2);
    ASSERT_NE(big, 0u);
    EXPECT_EQ(CacheHandleData(big), hole - 64);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i]) {
            ASSERT_EQ(CacheHandleData(blocks[i]), before[i]) << i;
        }
    }
    EXPECT_TRUE(CheckCacheZone());
    // A request no hole can hold still compacts and is served.
    const Handle larger = NewCacheHandleWithFallback(4096, false, 2);
    EXPECT_NE(larger, 0u);
    EXPECT_TRUE(CheckCacheZone());
    for (const Handle h : {big, larger})
        if (h) DisposeCacheHandle(h);
    small.Release();
    EXPECT_TRUE(CheckCacheZone());
}

// The lists answer for the zone once the first fit has looked near the
// rover: a hole that fits far past blocks in use, or behind many holes of
// its own size class that are too small, is taken without moving a block.
TEST(CacheZone, AHoleThatFitsIsFoundThroughTheListsFarFromTheRover) {
    struct Case {
        const char* name;
        bool smallRuns;  // runs of three freed blocks (176 bytes) all over the zone, freed after the fitting run
        size_t fitRun;   // neighbours freed for the fitting hole
    };
    const Case cases[] = {
        {"past thousands of blocks in use", false, 5},
        {"behind hundreds of holes of its class", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneMemory zone(1 << 20);
        std::vector<Handle> blocks;
        while (const Handle h = NewCacheHandleWithFallback(48, false, 2)) blocks.push_back(h);
        std::vector<void*> pointers;
        for (int32_t size = 4096; size >= 0; size = size > 4 ? size / 2 : size - 4)
            while (void* p = NewCachePointer(size, false)) pointers.push_back(p);
        ASSERT_GT(blocks.size(), size_t(12000));
        auto freeRun = [&](size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i) {
                DisposeCacheHandle(blocks[i]);
                blocks[i] = 0;
            }
        };
        // The first block freed draws the rover to the zone's start. The
        // fitting hole lies three quarters up; the small ones every 40
        // blocks, freed after it, so that it is far down its list. Each
        // run has a block in use on both sides.
        freeRun(1, 1);
        const size_t fit = blocks.size() * 3 / 4;
        uint8_t* const hole = CacheHandleData(blocks[fit]);
        freeRun(fit, c.fitRun);
        if (c.smallRuns)
            for (size_t at = 41; at + 4 < blocks.size(); at += 40)
                if (at + 50 < fit || at > fit + 50) freeRun(at, 3);
        ASSERT_TRUE(CheckCacheZone());
        std::vector<uint8_t*> before;
        for (const Handle h : blocks) before.push_back(h ? CacheHandleData(h) : nullptr);
        const Handle big = NewCacheHandleWithFallback(200, false, 2);
        ASSERT_NE(big, 0u);
        EXPECT_EQ(CacheHandleData(big), hole);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i]) {
                ASSERT_EQ(CacheHandleData(blocks[i]), before[i]) << i;
            }
        }
        EXPECT_TRUE(CheckCacheZone());
        DisposeCacheHandle(big);
        for (const Handle h : blocks)
            if (h) DisposeCacheHandle(h);
        for (void* p : pointers) FreeCacheBlock(CacheBlockHeaderOf(p));
        EXPECT_TRUE(CheckCacheZone());
    }
}

// A request none of the holes of its size class holds, among blocks that
// cannot move, fails; once the blocks may move again, a hole of that class
// and of just that size freed afterwards, anywhere, serves the next
// request without a move.
TEST(CacheZone, AHoleListedAfterASearchOfItsClassFoundNoneServesTheNextRequest) {
    ZoneMemory zone(1 << 20);
    SmallBlockZone small;
    small.Fill();
    std::vector<Handle>& blocks = small.blocks;
    for (const Handle h : blocks) LockCacheHandle(h);
    auto freeRun = [&](size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) {
            UnlockCacheHandle(blocks[i]);
            DisposeCacheHandle(blocks[i]);
            blocks[i] = 0;
        }
    };
    // Holes of 176 bytes every 40 blocks; four blocks freed side by side
    // make a hole of exactly the size asked for.
    constexpr int32_t kFits = 4 * 64 - 16;
    freeRun(1, 1);
    for (size_t at = 41; at + 4 < blocks.size(); at += 40) freeRun(at, 3);
    ASSERT_TRUE(CheckCacheZone());
    EXPECT_EQ(NewCacheHandleWithFallback(kFits, false, 2), 0u);
    for (const Handle h : blocks)
        if (h) UnlockCacheHandle(h);
    const std::vector<uint8_t*> before = small.Places();
    std::vector<Handle> served;
    const size_t quarter = blocks.size() / 160;
    for (const size_t at : {51 + 40 * quarter, 51 + 120 * quarter, 51 + 40 * quarter + 80}) {
        SCOPED_TRACE(at);
        uint8_t* const hole = CacheHandleData(blocks[at]);
        freeRun(at, 4);
        const Handle h = NewCacheHandleWithFallback(kFits, false, 2);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(CacheHandleData(h), hole);
        served.push_back(h);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i]) {
                ASSERT_EQ(CacheHandleData(blocks[i]), before[i]) << i;
            }
        }
    }
    EXPECT_TRUE(CheckCacheZone());
    for (const Handle h : served) DisposeCacheHandle(h);
    small.Release();
    EXPECT_TRUE(CheckCacheZone());
}

// A zone of small holes only, none large enough: the blocks slide down
// from the zone's start only until one hole holds the request and the
// blocks after it (a sixteenth of this zone, 64 KB). Every block keeps its
// bytes; the blocks past that point do not move.
TEST(CacheZone, ARequestNoHoleHoldsMovesOnlyTheBlocksBeforeItsRoom) {
    ZoneMemory zone(1 << 20);
    SmallBlockZone small;
    small.Fill();
    std::vector<Handle>& blocks = small.blocks;
    ASSERT_GT(blocks.size(), size_t(12000));
    for (size_t i = 0; i < blocks.size(); ++i) std::memset(CacheHandleData(blocks[i]), int(i % 251), 48);
    small.FreeWhere([](size_t i) { return i % 2 == 1; });
    ASSERT_TRUE(CheckCacheZone());
    const std::vector<uint8_t*> before = small.Places();
    const Handle big = NewCacheHandleWithFallback(4096, false, 2);
    ASSERT_NE(big, 0u);
    EXPECT_TRUE(CheckCacheZone());
    size_t moved = 0, live = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        ++live;
        moved += CacheHandleData(blocks[i]) != before[i];
        const uint8_t* d = CacheHandleData(blocks[i]);
        ASSERT_TRUE(std::all_of(d, d + 48, [&](uint8_t v) { return v == uint8_t(i % 251); })) << i;
    }
    // 64 KB of 64-byte holes: about a thousand blocks of the six thousand.
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, live / 3);
    // What is left still serves, and a whole compaction still merges it all.
    const Handle more = NewCacheHandleWithFallback(8192, false, 2);
    EXPECT_NE(more, 0u);
    CompactCacheZone();
    EXPECT_TRUE(CheckCacheZone());
    for (const Handle h : {big, more})
        if (h) DisposeCacheHandle(h);
    small.Release();
    EXPECT_TRUE(CheckCacheZone());
}

// Free bytes only in holes too small for a request: the blocks of one
// window move into holes and the request takes the window; a block as large
// as the request is no window (it would need such a hole itself), and the
// rest of the zone stays where it is.
TEST(CacheZone, ARequestNoHoleHoldsMovesOneWindowNotTheZone) {
    ZoneMemory zone(1 << 20);
    SetCachePurgeHooks(CachePurgeHooks{});
    const Handle large = NewCacheHandleWithFallback(8192, false, 2);
    ASSERT_NE(large, 0u);
    SmallBlockZone small;
    small.Fill();
    const std::vector<Handle>& blocks = small.blocks;
    small.FreeWhere([](size_t i) { return i % 2 == 1; });
    ASSERT_TRUE(CheckCacheZone());
    uint8_t* const largeAt = CacheHandleData(large);
    const std::vector<uint8_t*> before = small.Places();
    const Handle request = NewCacheHandleWithFallback(4096, false, 2);
    ASSERT_NE(request, 0u);
    EXPECT_TRUE(CheckCacheZone());
    EXPECT_EQ(CacheHandleData(large), largeAt);
    size_t moved = 0;
    for (size_t i = 0; i < blocks.size(); ++i) moved += blocks[i] != 0 && CacheHandleData(blocks[i]) != before[i];
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, blocks.size() / 8);
    for (const Handle h : {large, request}) DisposeCacheHandle(h);
    small.Release();
    EXPECT_TRUE(CheckCacheZone());
}

// The zone filled a unit at a time, a block as large as a request then
// kSmallPerUnit small ones, and what is left with pointers of falling sizes.
constexpr int32_t kRequest = 4096;
constexpr size_t kSmallPerUnit = 48;
void FillZoneInUnits(std::vector<Handle>& blocks, std::vector<void*>& pointers) {
    for (;;) {
        const Handle large = NewCacheHandleWithFallback(kRequest, false, 2);
        if (!large) break;
        blocks.push_back(large);
        for (size_t i = 0; i < kSmallPerUnit; ++i) blocks.push_back(NewCacheHandleWithFallback(48, false, 2));
        if (blocks.back() == 0) break;
    }
    for (int32_t size = 4096; size >= 0; size = size > 4 ? size / 2 : size - 4)
        while (void* p = NewCachePointer(size, false)) pointers.push_back(p);
}

// Holes thin over most of the zone and thick in one stretch of its middle,
// none large enough, and a block as large as the request every 3 KB (so no
// window of small blocks can be emptied for it): the blocks slide only
// within the thick stretch, where the fewest have to move; those below it,
// where the zone's start and the rover lie, stay put.
TEST(CacheZone, ARequestNoHoleHoldsSlidesOnlyTheStretchThickWithHoles) {
    ZoneMemory zone(1 << 20);
    SetCachePurgeHooks(CachePurgeHooks{});
    std::vector<Handle> blocks;
    std::vector<void*> pointers;
    FillZoneInUnits(blocks, pointers);
    const size_t units = blocks.size() / (kSmallPerUnit + 1);
    ASSERT_GT(units, size_t(100));
    const size_t thickFrom = units * 35 / 100, thickTo = units * 65 / 100;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i]) std::memset(CacheHandleData(blocks[i]), int(i % 251), 48);
        const size_t unit = i / (kSmallPerUnit + 1), small = i % (kSmallPerUnit + 1);
        const bool thick = unit >= thickFrom && unit < thickTo;
        if (blocks[i] && small != 0 && (thick ? small % 4 != 0 : small % 4 == 0)) {
            DisposeCacheHandle(blocks[i]);
            blocks[i] = 0;
        }
    }
    ASSERT_TRUE(CheckCacheZone());
    std::vector<uint8_t*> before;
    for (const Handle h : blocks) before.push_back(h ? CacheHandleData(h) : nullptr);
    const Handle request = NewCacheHandleWithFallback(kRequest, false, 2);
    ASSERT_NE(request, 0u);
    EXPECT_TRUE(CheckCacheZone());
    size_t moved = 0, movedOutside = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        const uint8_t* d = CacheHandleData(blocks[i]);
        ASSERT_TRUE(std::all_of(d, d + 48, [&](uint8_t v) { return v == uint8_t(i % 251); })) << i;
        if (d == before[i]) continue;
        ++moved;
        const size_t unit = i / (kSmallPerUnit + 1);
        movedOutside += unit < thickFrom || unit >= thickTo;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(movedOutside, 0u);
    DisposeCacheHandle(request);
    for (const Handle h : blocks)
        if (h) DisposeCacheHandle(h);
    for (void* p : pointers) FreeCacheBlock(CacheBlockHeaderOf(p));
    EXPECT_TRUE(CheckCacheZone());
}

// The free blocks in place order, each with its bytes and its area, and the
// start of the run of them within one area that holds target bytes with the
// fewest bytes in use between: where a slide for a request no hole holds
// begins.
struct PlacedHole {
    const uint8_t* at;  // header
    uint64_t bytes;
    uint32_t area;
};

const uint8_t* DensestStretchOf(uint64_t target) {
    std::vector<PlacedHole> holes;
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area)) {
        const CacheBlockHeader* h = CacheBlockHeaderOf(data);
        if (h->flags == 0 && h->size >= 8)
            holes.push_back({reinterpret_cast<const uint8_t*>(h), sizeof(CacheBlockHeader) + h->size + h->slack, area});
    }
    const uint8_t* best = nullptr;
    uint64_t bestMoved = UINT64_MAX, held = 0;
    for (size_t first = 0, last = 0; last < holes.size(); ++last) {
        if (holes[last].area != holes[first].area) {
            first = last;
            held = 0;
        }
        held += holes[last].bytes;
        while (first < last && held - holes[first].bytes >= target) held -= holes[first++].bytes;
        if (held < target) continue;
        const uint64_t moved = uint64_t(holes[last].at + holes[last].bytes - holes[first].at) - held;
        if (moved < bestMoved) {
            bestMoved = moved;
            best = holes[first].at;
        }
    }
    return best;
}

// Asks kRequest bytes, which no hole holds, and checks that the slide made
// for them began where the place-order reference finds the densest stretch:
// no block below it moved, and the first one past it moved down. Answers
// the request (0 when refused).
Handle RequestSlidingFromTheDensestStretch(const std::vector<Handle>& blocks) {
    constexpr uint64_t kTarget = (64 << 10) + sizeof(CacheBlockHeader);  // the least gather, with its header
    const uint8_t* stretch = DensestStretchOf(kTarget);
    EXPECT_NE(stretch, nullptr);
    std::vector<uint8_t*> before;
    for (const Handle h : blocks) before.push_back(h ? CacheHandleData(h) : nullptr);
    const Handle request = NewCacheHandleWithFallback(kRequest, false, 2);
    EXPECT_NE(request, 0u);
    EXPECT_TRUE(CheckCacheZone());
    const uint8_t* firstPast = nullptr;
    bool firstPastMoved = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        const uint8_t* now = CacheHandleData(blocks[i]);
        if (before[i] < stretch) {
            EXPECT_EQ(now, before[i]) << "block " << i << " below the stretch moved";
        } else if (!firstPast || before[i] < firstPast) {
            firstPast = before[i];
            firstPastMoved = now < before[i];
        }
    }
    EXPECT_TRUE(firstPastMoved) << "the slide did not start at the densest stretch";
    return request;
}

// Zones of small blocks with a large one every 3 KB, holes freed in
// patterns (thin, thick, thick in one or two stretches, in places across
// the zone, in one area or two): a request no hole holds slides from where the place-order
// reference finds the densest stretch, no block below it moving and the
// first one past it moving down.
TEST(CacheZone, ARequestNoHoleHoldsSlidesFromTheStretchThePlaceOrderFinds) {
    struct Stretch {
        int fromPercent, toPercent;
        int freedOfFour;  // small blocks freed of every four
    };
    struct Shape {
        int thinFreedOfFour;
        std::vector<Stretch> stretches;
        bool twoAreas = false;  // the zone's middle an area's end
    };
    const Shape shapes[] = {
        {1, {{35, 65, 3}}},
        {1, {{2, 30, 3}}},
        {1, {{70, 99, 3}}},
        {1, {{10, 40, 2}, {55, 85, 3}}},
        {1, {{10, 40, 3}, {55, 85, 2}}},
        {2, {{40, 80, 3}}},
        {2, {}},
        {1, {{35, 65, 3}}, true},
        {1, {{10, 48, 2}, {52, 90, 3}}, true},
    };
    for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        SCOPED_TRACE(shape);
        ZoneMemory zone(1 << 20, shapes[shape].twoAreas ? 480 << 10 : 0);
        if (shapes[shape].twoAreas) {
            ASSERT_TRUE(AddCacheZoneArea(500 << 10));
        }
        SetCachePurgeHooks(CachePurgeHooks{});
        std::vector<Handle> blocks;
        std::vector<void*> pointers;
        FillZoneInUnits(blocks, pointers);
        const size_t units = blocks.size() / (kSmallPerUnit + 1);
        ASSERT_GT(units, size_t(100));
        for (size_t i = 0; i < blocks.size(); ++i) {
            const size_t unit = i / (kSmallPerUnit + 1), small = i % (kSmallPerUnit + 1);
            int freed = shapes[shape].thinFreedOfFour;
            for (const Stretch& s : shapes[shape].stretches)
                if (unit * 100 >= units * size_t(s.fromPercent) && unit * 100 < units * size_t(s.toPercent))
                    freed = s.freedOfFour;
            if (blocks[i] && small != 0 && int(small % 4) < freed) {
                DisposeCacheHandle(blocks[i]);
                blocks[i] = 0;
            }
        }
        ASSERT_TRUE(CheckCacheZone());
        const Handle request = RequestSlidingFromTheDensestStretch(blocks);
        ASSERT_NE(request, 0u);
        DisposeCacheHandle(request);
        for (const Handle h : blocks)
            if (h) DisposeCacheHandle(h);
        for (void* p : pointers) FreeCacheBlock(CacheBlockHeaderOf(p));
        EXPECT_TRUE(CheckCacheZone());
    }
}

// A second slide, after holes were made in another stretch and some or all
// of them taken again by new blocks: it begins where the place-order
// reference finds the densest stretch now, as the first one did, though
// the zone brings the holes it listed for the first up to date from the
// changes since rather than walking them again.
TEST(CacheZone, ASlideAfterHolesWereMadeAndTakenStartsAtTheStretchTheyLeft) {
    struct Case {
        int fromPercent, toPercent;  // where every small block is freed after the first slide
        int refilledOfFour;          // of those holes, how many new small blocks take again
    };
    const Case cases[] = {{5, 25, 0}, {75, 95, 0}, {5, 25, 2}, {75, 95, 4}, {40, 60, 0}};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        const Case& k = cases[c];
        ZoneMemory zone(1 << 20);
        SetCachePurgeHooks(CachePurgeHooks{});
        std::vector<Handle> blocks;
        std::vector<void*> pointers;
        FillZoneInUnits(blocks, pointers);
        const size_t units = blocks.size() / (kSmallPerUnit + 1);
        ASSERT_GT(units, size_t(100));
        auto unitIn = [&](size_t i, int from, int to) {
            const size_t unit = i / (kSmallPerUnit + 1);
            return unit * 100 >= units * size_t(from) && unit * 100 < units * size_t(to);
        };
        for (size_t i = 0; i < blocks.size(); ++i) {
            const size_t small = i % (kSmallPerUnit + 1);
            if (blocks[i] && small != 0 && int(small % 4) < (unitIn(i, 35, 65) ? 3 : 1)) {
                DisposeCacheHandle(blocks[i]);
                blocks[i] = 0;
            }
        }
        const Handle first = RequestSlidingFromTheDensestStretch(blocks);
        ASSERT_NE(first, 0u);
        // What the first slide gathered beyond its request taken whole, so
        // that the second finds no hole either.
        uint32_t largest = 0;
        uint8_t* data = nullptr;
        uint32_t area = 0;
        for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area))
            if (CacheBlockHeaderOf(data)->flags == 0) largest = std::max(largest, CacheBlockHeaderOf(data)->size);
        ASSERT_GE(largest, uint32_t(kRequest));
        std::vector<Handle> taken{NewCacheHandleWithFallback(int32_t(largest), false, 2)};
        ASSERT_NE(taken.back(), 0u);
        size_t freed = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i] && i % (kSmallPerUnit + 1) != 0 && unitIn(i, k.fromPercent, k.toPercent)) {
                DisposeCacheHandle(blocks[i]);
                blocks[i] = 0;
                ++freed;
            }
        }
        for (size_t n = 0; n < freed * size_t(k.refilledOfFour) / 4; ++n) {
            taken.push_back(NewCacheHandleWithFallback(48, false, 2));
            ASSERT_NE(taken.back(), 0u);
        }
        ASSERT_TRUE(CheckCacheZone());
        const Handle second = RequestSlidingFromTheDensestStretch(blocks);
        ASSERT_NE(second, 0u);
        for (const Handle h : taken) DisposeCacheHandle(h);
        for (const Handle h : {first, second}) DisposeCacheHandle(h);
        for (const Handle h : blocks)
            if (h) DisposeCacheHandle(h);
        for (void* p : pointers) FreeCacheBlock(CacheBlockHeaderOf(p));
        EXPECT_TRUE(CheckCacheZone());
    }
}

// The digit sort the slide lists its holes with orders as a stable
// comparison sort: keys within a small zone (the high digits shared), over
// the whole 32 bits, sharing their low digits, and many equal.
// Room gathered ahead of blocks that will grow, in a zone thin with holes
// but for two short stretches thick with them, a block that cannot move
// in the lower one: its slide runs on into the upper one, slid first, and
// nothing but the blocks between them and the one in the upper moves.
TEST(CacheZone, RoomIsGatheredFromTheStretchesThickWithHoles) {
    ZoneMemory zone(1 << 20);
    SetCachePurgeHooks(CachePurgeHooks{});
    SmallBlockZone small;
    small.Fill();
    std::vector<Handle>& blocks = small.blocks;
    ASSERT_GT(blocks.size(), size_t(12000));
    for (size_t i = 0; i < blocks.size(); ++i) std::memset(CacheHandleData(blocks[i]), int(i % 251), 48);
    constexpr size_t kLower = 6000, kLocked = kLower + 9, kUpper = kLower + 30, kUpperKept = kUpper + 8;
    LockCacheHandle(blocks[kLocked]);
    small.FreeWhere([&](size_t i) {
        if (i >= kLower && i < kLower + 18) return i != kLocked;
        if (i >= kUpper && i < kUpper + 18) return i != kUpperKept;
        return (i < kLower || i >= kUpper + 18) && i % 4 == 1;
    });
    ASSERT_TRUE(CheckCacheZone());
    EXPECT_EQ(GetCacheRoomInHoles(1024), 0u);
    uint8_t* const lockedAt = CacheHandleData(blocks[kLocked]);
    const std::vector<uint8_t*> before = small.Places();
    GatherCacheRoom(2048, 1024);
    ASSERT_TRUE(CheckCacheZone());
    EXPECT_GE(GetCacheRoomInHoles(1024), 1024u);
    EXPECT_EQ(CacheHandleData(blocks[kLocked]), lockedAt);
    size_t moved = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        const bool slid = (i >= kLower + 18 && i < kUpper) || i == kUpperKept;
        moved += CacheHandleData(blocks[i]) != before[i];
        EXPECT_TRUE(slid || CacheHandleData(blocks[i]) == before[i]) << i;
        const uint8_t* d = CacheHandleData(blocks[i]);
        ASSERT_TRUE(std::all_of(d, d + 48, [&](uint8_t v) { return v == uint8_t(i % 251); })) << i;
    }
    EXPECT_EQ(moved, kUpper - kLower - 18 + 1);
    // The room serves a block of the piece's size with nothing moved.
    const std::vector<uint8_t*> gathered = small.Places();
    const Handle grown = NewCacheHandleWithFallback(1024, false, kCacheKindIndexPage);
    ASSERT_NE(grown, 0u);
    EXPECT_TRUE(small.Places() == gathered);
    DisposeCacheHandle(grown);
    UnlockCacheHandle(blocks[kLocked]);
    small.Release();
    EXPECT_TRUE(CheckCacheZone());
}

TEST(CacheZone, HolesSortedByDigitsAsAComparisonSortOrdersThem) {
    struct Case {
        size_t count;
        uint32_t mask;
        uint32_t scale;
    };
    const Case cases[] = {{0, 0, 1}, {1, ~0u, 1}, {5000, (1u << 20) - 1, 1}, {20000, ~0u, 1},
                          {3000, 0xFFFFFu, 2048}, {4000, 15, 1}, {700, 0, 1}};
    std::mt19937 random(62);
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> items;  // key, where it was
        for (size_t i = 0; i < c.count; ++i) items.push_back({(uint32_t(random()) & c.mask) * c.scale, uint32_t(i)});
        std::vector<std::pair<uint32_t, uint32_t>> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
        SortByKeyDigits(items, [](const std::pair<uint32_t, uint32_t>& p) { return p.first; });
        EXPECT_EQ(items, expected) << c.count << " keys, mask " << c.mask << ", scale " << c.scale;
    }
}

TEST(CacheZone, LockedBlockIsNeverResized) {
    ZoneMemory zone(64 << 10);
    const Handle h = NewCacheHandle(100, kCacheKindRecordImage);
    LockCacheHandle(h);
    for (const int32_t size : {200, 50, 0, 100}) {
        SetCacheHandleSize(h, size);
        EXPECT_EQ(ZoneLastError(), mac::memLockedErr) << size;
        EXPECT_EQ(GetCacheHandleSize(h), 100);
    }
    UnlockCacheHandle(h);
    SetCacheHandleSize(h, 50);
    EXPECT_EQ(ZoneLastError(), 0);
    EXPECT_EQ(GetCacheHandleSize(h), 50);
}

TEST(CacheZone, GrowsInPlaceIntoFreeNeighbour) {
    ZoneMemory zone(64 << 10);
    const Handle a = NewCacheHandle(100, kCacheKindRecordImage);
    const Handle b = NewCacheHandle(400, kCacheKindRecordImage);
    const Handle c = NewCacheHandle(100, kCacheKindRecordImage);
    std::memset(CacheHandleData(a), 0x5A, 100);
    uint8_t* before = CacheHandleData(a);
    DisposeCacheHandle(b);
    SetCacheHandleSize(a, 450);
    EXPECT_EQ(ZoneLastError(), 0);
    EXPECT_EQ(CacheHandleData(a), before);
    EXPECT_EQ(GetCacheHandleSize(a), 450);
    EXPECT_EQ(CacheHandleData(a)[99], 0x5A);
    EXPECT_TRUE(CheckCacheZone());
    // Growing beyond the neighbour moves the block and keeps its bytes.
    SetCacheHandleSize(a, 2000);
    EXPECT_NE(CacheHandleData(a), before);
    EXPECT_EQ(CacheHandleData(a)[0], 0x5A);
    EXPECT_EQ(GetCacheHandleKind(a), kCacheKindRecordImage);
    EXPECT_TRUE(CheckCacheZone());
    DisposeCacheHandle(c);
}

// A block growing in a full zone whose holes are all small: the few small
// blocks after it move into holes and it grows where it lies, the rest of
// the zone unmoved (also when the rover rests on a hole among them). A
// follower that finds no hole leaves the block to grow elsewhere, and
// whatever moved or was held for it stays whole.
TEST(CacheZone, ABlockGrowsWhereItLiesByMovingItsFollowersIntoHoles) {
    enum Case { kFollowersMove, kRoverAmongFollowers, kFollowerFindsNoHole };
    for (const Case c : {kFollowersMove, kRoverAmongFollowers, kFollowerFindsNoHole}) {
        ZoneMemory zone(1 << 20);
        SetCachePurgeHooks(CachePurgeHooks{});
        const Handle page = NewCacheHandleWithFallback(1024, false, kCacheKindIndexPage);
        ASSERT_NE(page, 0u);
        std::memset(CacheHandleData(page), 0x3C, 1024);
        // The followers: the last too large for any hole when it is asked.
        const Handle near = NewCacheHandleWithFallback(48, false, kCacheKindRecordImage);
        const Handle gap = c == kRoverAmongFollowers ? NewCacheHandleWithFallback(1024, false, kCacheKindRecordImage) : 0;
        const Handle wide = NewCacheHandleWithFallback(c == kFollowerFindsNoHole ? 200 : 48, false, kCacheKindRecordImage);
        std::memset(CacheHandleData(near), 0x11, 48);
        std::memset(CacheHandleData(wide), 0x22, size_t(GetCacheHandleSize(wide)));
        SmallBlockZone small;
        small.Fill();
        std::vector<Handle>& blocks = small.blocks;
        for (size_t i = 0; i < blocks.size(); ++i) std::memset(CacheHandleData(blocks[i]), int(i % 251), 48);
        small.FreeWhere([](size_t i) { return i % 2 == 1; });
        // A hole of a kilobyte draws the rover.
        if (gap) DisposeCacheHandle(gap);
        ASSERT_TRUE(CheckCacheZone());
        uint8_t* const pageAt = CacheHandleData(page);
        uint8_t* const nearAt = CacheHandleData(near);
        const std::vector<uint8_t*> before = small.Places();
        const uint32_t freeBefore = GetCacheZoneFreeBytes();
        SetCacheHandleSize(page, 2048);
        ASSERT_EQ(ZoneLastError(), 0);
        ASSERT_TRUE(CheckCacheZone()) << c;
        ASSERT_EQ(GetCacheHandleSize(page), 2048);
        // Every block moved fits its hole exactly: nothing held is kept.
        EXPECT_EQ(freeBefore - GetCacheZoneFreeBytes(), 1024u) << c;
        const uint8_t* p = CacheHandleData(page);
        EXPECT_TRUE(std::all_of(p, p + 1024, [](uint8_t v) { return v == 0x3C; }));
        EXPECT_EQ(CacheHandleData(page) == pageAt, c != kFollowerFindsNoHole) << c;
        const uint8_t* n = CacheHandleData(near);
        const uint8_t* w = CacheHandleData(wide);
        EXPECT_TRUE(std::all_of(n, n + 48, [](uint8_t v) { return v == 0x11; }));
        EXPECT_TRUE(std::all_of(w, w + GetCacheHandleSize(wide), [](uint8_t v) { return v == 0x22; }));
        size_t moved = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (!blocks[i]) continue;
            moved += CacheHandleData(blocks[i]) != before[i];
            const uint8_t* d = CacheHandleData(blocks[i]);
            ASSERT_TRUE(std::all_of(d, d + 48, [&](uint8_t v) { return v == uint8_t(i % 251); })) << i;
        }
        // About a kilobyte of followers: a dozen blocks of the six thousand.
        if (c != kFollowerFindsNoHole) {
            EXPECT_NE(CacheHandleData(near), nearAt) << c;
            EXPECT_LT(moved, 16u) << c;
        }
        for (const Handle h : {page, near, wide}) DisposeCacheHandle(h);
        small.Release();
        EXPECT_TRUE(CheckCacheZone());
    }
}

TEST(CacheZone, FirstAreaSizeIsTheLargestRequest) {
    ZoneMemory zone(64 << 10);
    const int32_t whole = int32_t(GetCacheZoneFirstAreaSize());
    EXPECT_EQ(NewCacheHandleWithFallback(whole + 4, false, kCacheKindSortBuffer), 0u);
    EXPECT_EQ(ZoneLastError(), mac::memFullErr);
    const Handle h = NewCacheHandleWithFallback(whole, false, kCacheKindSortBuffer);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(IsCacheZoneHandle(h));
    EXPECT_EQ(GetCacheZoneFreeBytes(), 0u);
    DisposeCacheHandle(h);
    EXPECT_EQ(GetCacheZoneFreeBytes(), uint32_t(whole) + 16);
}

TEST(CacheZone, MasterPointerBlockOnlyWhenListEmptyAndNeverMoved) {
    ZoneMemory zone(256 << 10);
    std::vector<Handle> handles;
    for (int i = 0; i < 8; ++i) handles.push_back(NewCacheHandle(32, kCacheKindFieldText));
    EXPECT_TRUE(MasterPointerBlocks().empty());
    handles.push_back(NewCacheHandle(32, kCacheKindFieldText));
    const auto blocks = MasterPointerBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    for (int i = 0; i < 1000; ++i) handles.push_back(NewCacheHandle(32, kCacheKindFieldText));
    EXPECT_EQ(MasterPointerBlocks().size(), 1u);
    for (size_t i = 0; i < handles.size(); i += 2) DisposeCacheHandle(handles[i]);
    CompactCacheZone();
    EXPECT_EQ(MasterPointerBlocks(), blocks);
    EXPECT_TRUE(CheckCacheZone());
}

// A full zone asked for a master pointer block moves one window of blocks
// into what the purge let go rather than compact the whole zone: a few
// blocks move, the others stay where they are, every block keeps its bytes.
TEST(CacheZone, AMasterPointerBlockInAFullZoneMovesOneWindowAfterThePurge) {
    ZoneMemory zone(512 << 10);
    std::mt19937 gen(81);
    static std::vector<Handle> purgeable;
    purgeable.clear();
    std::map<Handle, ReferenceBlock> reference;
    // Every master pointer taken, the zone filled with small blocks.
    const int32_t handles = 8 + int32_t(kMasterPointersPerBlock);
    const int32_t size = int32_t((GetCacheZoneFreeBytes() - kMasterPointersPerBlock * 4 - 4096) / uint32_t(handles)) - 24;
    for (int32_t i = 0; i < handles; ++i) {
        const Handle h = NewCacheHandleWithFallback(size, false, kCacheKindRecordImage);
        ASSERT_TRUE(IsCacheZoneHandle(h));
        FillBlock(h, reference[h], gen);
        if (i > handles / 2 && i % 2 == 0) purgeable.push_back(h);
    }
    ASSERT_EQ(MasterPointerBlocks().size(), 1u);
    void* rest = NewCachePointer(int32_t(GetCacheZoneFreeBytes()) - 64, false);
    ASSERT_NE(rest, nullptr);
    CachePurgeHooks hooks;
    hooks.purgeRecordCaches = [](int16_t, int32_t) -> int32_t {
        int32_t bytes = 0;
        for (const Handle h : purgeable) {
            bytes += GetCacheBlockPhysicalSize(h);
            DisposeCacheHandle(h);
        }
        purgeable.clear();
        return bytes;
    };
    SetCachePurgeHooks(hooks);
    std::vector<Handle> kept;
    for (const auto& [h, ref] : reference)
        if (std::find(purgeable.begin(), purgeable.end(), h) == purgeable.end()) kept.push_back(h);
    std::map<Handle, uint8_t*> before;
    for (const Handle h : kept) before[h] = CacheHandleData(h);
    const Handle next = NewCacheHandleWithFallback(size, false, kCacheKindRecordImage);
    ASSERT_TRUE(IsCacheZoneHandle(next));
    EXPECT_TRUE(purgeable.empty());
    EXPECT_EQ(MasterPointerBlocks().size(), 2u);
    int32_t moved = 0;
    for (const Handle h : kept) {
        moved += CacheHandleData(h) != before[h] ? 1 : 0;
        ASSERT_EQ(std::memcmp(CacheHandleData(h), reference[h].bytes.data(), reference[h].bytes.size()), 0);
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 64) << "of " << kept.size();
    EXPECT_TRUE(CheckCacheZone());
    SetCachePurgeHooks(CachePurgeHooks{});
}

TEST(CacheZone, ToolboxHandleTakesTheToolboxCalls) {
    for (const bool withZone : {false, true}) {
        std::vector<uint8_t> memory(withZone ? 64 << 10 : 0);
        if (withZone) {
            ASSERT_TRUE(SetUpCacheZone(memory));
        }
        const Handle h = mac::NewHandle(10);
        ASSERT_EQ(h & kCacheHandleBit, 0u);
        EXPECT_FALSE(IsCacheZoneHandle(h));
        EXPECT_EQ(CacheHandleData(h), mac::HandleData(h));
        SetCacheHandleSize(h, 300);
        EXPECT_EQ(mac::GetHandleSize(h), 300);
        EXPECT_EQ(GetCacheHandleSize(h), 300);
        EXPECT_EQ(GetCacheBlockPhysicalSize(h), 0);
        LockCacheHandle(h);
        EXPECT_TRUE(mac::HGetState(h) & mac::kHandleLocked);
        EXPECT_TRUE(IsCacheHandleLocked(h));
        EXPECT_EQ(GetCacheHandleState(h), uint8_t(mac::HGetState(h)));
        UnlockCacheHandle(h);
        EXPECT_FALSE(mac::HGetState(h) & mac::kHandleLocked);
        SetCacheHandlePurgeable(h, true);
        EXPECT_TRUE(mac::HGetState(h) & mac::kHandlePurgeable);
        SetCacheHandleState(h, 0);
        EXPECT_EQ(mac::HGetState(h), 0);
        DisposeCacheHandle(h);
        EXPECT_FALSE(mac::IsValidHandle(h));
        TearDownCacheZone();
    }
    // Without a zone every new block is the toolbox layer's.
    const Handle t = NewCacheHandle(20, kCacheKindRecordImage);
    EXPECT_TRUE(mac::IsValidHandle(t));
    DisposeCacheHandle(t);
}

TEST(CacheZone, StateByteAndMarks) {
    ZoneMemory zone(64 << 10);
    const Handle h = NewCacheHandle(10, kCacheKindIndexPage);
    EXPECT_EQ(GetCacheHandleState(h), 0);
    SetCacheHandleState(h, kCacheStateLocked | kCacheStateMark2 | kCacheStatePurgeable);
    EXPECT_TRUE(IsCacheHandleLocked(h));
    EXPECT_TRUE(IsCacheMarkSet(h, 2));
    EXPECT_TRUE(IsCacheMarkSet(h, 1));
    EXPECT_TRUE(IsCacheHandlePurgeable(h));
    EXPECT_EQ(GetCacheHandleState(h), 0xE0);
    SetCacheMark(h, 3, true);
    SetCacheMark(h, 4, true);
    SetCacheMark(h, 2, false);
    EXPECT_EQ(GetCacheHandleState(h), 0xA0);
    EXPECT_TRUE(IsCacheMarkSet(h, 3) && IsCacheMarkSet(h, 4));
    SetCacheHandleState(h, 0);
    EXPECT_FALSE(IsCacheHandleLocked(h) || IsCacheHandlePurgeable(h));
    EXPECT_TRUE(IsCacheMarkSet(h, 3));  // the state byte leaves marks 3 and 4 alone
}

// A handle is the zone's while it has the handle bit and its master pointer
// (the bit dropped, times 4) lies from 4 up to the end of the last area: the
// same answer at the edges, and for any word, as the zone grows and goes.
TEST(CacheZone, AHandleIsTheZonesWhileItsMasterPointerLiesInTheAreas) {
    auto byDefinition = [](Handle h) {
        const uint32_t used = cache_zone_detail::gBounds.used;
        const uint32_t mp = (h & ~kCacheHandleBit) * 4u;
        return cache_zone_detail::gBounds.base != nullptr && (h & kCacheHandleBit) != 0 && mp >= 4 && mp < used;
    };
    auto expectAgreement = [&](const char* stage) {
        const uint32_t quarter = cache_zone_detail::gBounds.used / 4;
        std::vector<Handle> words = {0,           1,           kCacheHandleBit,     kCacheHandleBit | 1,
                                     quarter - 1, quarter,     kCacheHandleBit | (quarter - 1),
                                     kCacheHandleBit | quarter, kCacheHandleBit | (quarter + 1),
                                     0xC0000001u, 0xFFFFFFFFu, 0x7FFFFFFFu};
        std::mt19937 gen(20261228);
        for (int i = 0; i < 2000; ++i) words.push_back(Handle(gen()));
        for (const Handle h : words) EXPECT_EQ(IsCacheZoneHandle(h), byDefinition(h)) << stage << " " << h;
    };
    expectAgreement("no zone");
    {
        ZoneMemory zone(256 << 10, 32 << 10);
        const Handle made = NewCacheHandleWithFallback(100, false, kCacheKindSelection);
        EXPECT_TRUE(IsCacheZoneHandle(made));
        expectAgreement("first area");
        const uint32_t before = cache_zone_detail::gBounds.used;
        ASSERT_TRUE(AddCacheZoneArea(64 << 10));
        EXPECT_FALSE(byDefinition(kCacheHandleBit | (cache_zone_detail::gBounds.used / 4)));
        EXPECT_TRUE(IsCacheZoneHandle(kCacheHandleBit | (before / 4)));
        expectAgreement("second area");
    }
    EXPECT_FALSE(IsCacheZoneHandle(kCacheHandleBit | 1));
    expectAgreement("torn down");
}

TEST(CacheZone, AreasChainAndCompact) {
    ZoneMemory zone(256 << 10, 32 << 10);
    ASSERT_TRUE(AddCacheZoneArea(64 << 10));
    ASSERT_TRUE(AddCacheZoneArea(64 << 10));
    EXPECT_FALSE(AddCacheZoneArea(1 << 20));
    std::vector<Handle> handles;
    for (int i = 0; i < 120; ++i) {
        const Handle h = NewCacheHandleWithFallback(1000, false, kCacheKindSelection);
        ASSERT_NE(h, 0u) << i;
        std::memset(CacheHandleData(h), i, 1000);
        handles.push_back(h);
    }
    EXPECT_TRUE(CheckCacheZone());
    for (size_t i = 0; i < handles.size(); i += 3) LockCacheHandle(handles[i]);
    for (size_t i = 1; i < handles.size(); i += 3) DisposeCacheHandle(handles[i]);
    CompactCacheZone();
    EXPECT_TRUE(CheckCacheZone());
    for (size_t i = 0; i < handles.size(); ++i) {
        if (i % 3 == 1) continue;
        EXPECT_EQ(CacheHandleData(handles[i])[999], uint8_t(i));
    }
    int blocks = 0;
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area)) ++blocks;
    EXPECT_GE(blocks, 80);
    CacheKindStatistics table[kCacheBlockKindCount];
    CollectCacheBlockStatistics(table, 0, 0x7FFFFFFF);
    EXPECT_EQ(table[kCacheKindSelection].count, 80);
    EXPECT_EQ(table[kCacheKindSelection].logicalBytes, 80000);
    EXPECT_GE(table[kCacheKindSelection].physicalBytes, 80 * 1016);
    int32_t histogram[4];
    CacheBlockSizeHistogram(histogram, 512, false);
    EXPECT_EQ(histogram[1], 80);  // 1,016 bytes each
}

// A block used again at another size within its space stays where it is,
// whole (no free block split off), its data and the zone's free bytes as
// they were; a size past its space, or one leaving more than the slack
// byte holds, is refused and changes nothing.
uint32_t HighBit(uint32_t n) { return 1u << (31 - __builtin_clz(n)); }

// A block carved from a listed hole leaves the rest listed by its own size:
// the hole's part, another part of its class, a lower class, too small to
// list, each from a hole alone in its list, ahead of another and behind one.
TEST(CacheZone, TheRestOfACarvedHoleIsListedByItsOwnSize) {
    constexpr uint32_t kHeaderBytes = sizeof(CacheBlockHeader);
    struct Case {
        const char* what;
        uint32_t (*rest)(uint32_t hole);
    };
    const Case cases[] = {
        {"the same part", [](uint32_t hole) { return hole - 100 - kHeaderBytes; }},
        {"another part", [](uint32_t hole) { return hole - HighBit(hole) / 16; }},
        {"a lower class", [](uint32_t hole) { return HighBit(hole) - 64; }},
        {"too small to list", [](uint32_t) { return 4u; }},
    };
    enum class Other { kNone, kBehind, kAhead };  // another hole of the class, listed behind the tail or ahead
    for (const Other other : {Other::kNone, Other::kBehind, Other::kAhead}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", other hole " + std::to_string(int(other)));
            ZoneMemory zone(1 << 20);
            ASSERT_NE(NewCacheHandle(16, kCacheKindFieldText), 0u);
            uint32_t otherHole = 0;
            if (other != Other::kNone) {
                // The tail cut into the class below, with a smaller hole of
                // that class made before it, listed behind the tail or ahead
                // of it: the rover stays on the larger tail, which serves the
                // request.
                const uint32_t high = HighBit(GetCacheZoneFreeBytes() - kHeaderBytes);
                const Handle first = NewCacheHandle(int32_t(high / 2 + 64), kCacheKindFieldText);
                ASSERT_NE(first, 0u);
                ASSERT_NE(NewCacheHandle(16, kCacheKindFieldText), 0u);
                otherHole = GetCacheBlockSpace(first) + kHeaderBytes;
                if (other == Other::kBehind) DisposeCacheHandle(first);
                const uint32_t left = GetCacheZoneFreeBytes() - (other == Other::kBehind ? otherHole : 0) - kHeaderBytes;
                ASSERT_NE(NewCacheHandle(int32_t(left - (high - 4096) - kHeaderBytes), kCacheKindFieldText), 0u);
                if (other == Other::kAhead) DisposeCacheHandle(first);
                ASSERT_TRUE(CheckCacheZone());
                const uint32_t tail = GetCacheZoneFreeBytes() - otherHole - kHeaderBytes;
                ASSERT_EQ(HighBit(otherHole - kHeaderBytes), HighBit(tail));
                ASSERT_GT(tail, otherHole);
            }
            const uint32_t free = GetCacheZoneFreeBytes();
            const uint32_t hole = free - otherHole - kHeaderBytes;
            const uint32_t rest = c.rest(hole);
            ASSERT_LT(rest, hole);
            const Handle h = NewCacheHandle(int32_t(hole - rest - kHeaderBytes), kCacheKindFieldText);
            ASSERT_NE(h, 0u);
            EXPECT_TRUE(CheckCacheZone());
            EXPECT_EQ(GetCacheZoneFreeBytes(), free - (hole - rest));
            // The rest, right behind the block, serves a request of its whole size.
            if (rest >= 8) {
                const Handle all = NewCacheHandle(int32_t(rest), kCacheKindFieldText);
                ASSERT_NE(all, 0u);
                EXPECT_EQ(CacheHandleData(all), CacheHandleData(h) + GetCacheBlockSpace(h) + kHeaderBytes);
                EXPECT_TRUE(CheckCacheZone());
                DisposeCacheHandle(all);
            }
            DisposeCacheHandle(h);
            EXPECT_TRUE(CheckCacheZone());
            EXPECT_EQ(GetCacheZoneFreeBytes(), free);
        }
    }
}

TEST(CacheZone, ABlockReusedWithinItsSpaceStaysWhole) {
    ZoneMemory zone(64 << 10);
    const Handle h = NewCacheHandle(81, kCacheKindFieldText);
    const Handle after = NewCacheHandle(40, kCacheKindRecordImage);
    ASSERT_NE(h, 0u);
    ASSERT_NE(after, 0u);
    std::memset(CacheHandleData(h), 0x5A, 81);
    uint8_t* const at = CacheHandleData(h);
    const int32_t space = GetCacheBlockSpace(h);
    const uint32_t free = GetCacheZoneFreeBytes();
    struct Case {
        int32_t size;
        bool reused;
    };
    for (const Case c : {Case{1, true}, Case{40, true}, Case{0, true}, Case{space, true}, Case{space + 1, false},
                         Case{-1, false}}) {
        SCOPED_TRACE(c.size);
        const int32_t before = GetCacheHandleSize(h);
        EXPECT_EQ(ReuseCacheBlockAtSize(h, c.size), c.reused);
        EXPECT_EQ(GetCacheHandleSize(h), c.reused ? c.size : before);
        EXPECT_EQ(CacheHandleData(h), at);
        EXPECT_EQ(GetCacheBlockSpace(h), space);
        EXPECT_EQ(GetCacheZoneFreeBytes(), free);
        EXPECT_TRUE(CheckCacheZone());
    }
    EXPECT_EQ(CacheHandleData(h)[0], 0x5A);
    // More room than the slack byte holds is left to the resize.
    const Handle large = NewCacheHandle(400, kCacheKindFieldText);
    EXPECT_FALSE(ReuseCacheBlockAtSize(large, 100));
    EXPECT_EQ(GetCacheHandleSize(large), 400);
    EXPECT_TRUE(ReuseCacheBlockAtSize(large, 400 - 255));
    // A toolbox handle is not the zone's to resize so.
    const Handle toolbox = mac::NewHandle(16);
    EXPECT_FALSE(ReuseCacheBlockAtSize(toolbox, 8));
    EXPECT_EQ(mac::GetHandleSize(toolbox), 16);
    mac::DisposeHandle(toolbox);
    DisposeCacheHandle(large);
    DisposeCacheHandle(after);
    DisposeCacheHandle(h);
    EXPECT_TRUE(CheckCacheZone());
}

// The run of blocks filled 10, 11, ... freed in place order (or the reverse)
// into the hole beside it, each keeping its bytes and the zone whole after
// each free; the merged hole then made again whole at its start, the zone
// full and the guard's bytes kept.
template <typename Make, typename Kept>
void FreeRunIntoHoleAndMakeItWhole(Make& make, Kept& kept, const std::vector<Handle>& run, bool reverse,
                                   const uint8_t* at, int32_t merged, Handle guard) {
    for (size_t n = 0; n < run.size(); ++n) {
        const size_t i = reverse ? run.size() - 1 - n : n;
        EXPECT_TRUE(kept(run[i], uint8_t(10 + i)));
        DisposeCacheHandle(run[i]);
        ASSERT_TRUE(CheckCacheZone()) << i;
    }
    EXPECT_EQ(int32_t(GetCacheZoneFreeBytes()), merged + int32_t(sizeof(CacheBlockHeader)));
    const Handle whole = make(merged, 3);
    EXPECT_EQ(CacheHandleData(whole), at);
    EXPECT_EQ(GetCacheZoneFreeBytes(), 0u);
    EXPECT_TRUE(kept(guard, 2));
}

// Blocks made at the rover and freed into the hole before them, where a
// short way through would hide a fault: each case places its blocks where
// the first fit from the rover puts them, and the zone stays whole, its
// free bytes counted and every block's bytes kept.
TEST(CacheZone, BlocksMadeAndFreedInTheCommonCaseLandWhereTheFirstFitPutsThem) {
    constexpr int32_t kHeaderBytes = int32_t(sizeof(CacheBlockHeader));
    // A block filled with its own byte, and the check that it kept it.
    const auto make = [](int32_t size, uint8_t fill) {
        const Handle h = NewCacheHandleWithFallback(size, false, kCacheKindRecordImage);
        EXPECT_TRUE(IsCacheZoneHandle(h));
        if (h) std::memset(CacheHandleData(h), fill, size_t(size));
        return h;
    };
    const auto kept = [](Handle h, uint8_t fill) {
        const std::span<uint8_t> bytes = CheckedCacheBlock(h);
        return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [fill](uint8_t b) { return b == fill; });
    };
    const auto end = [](Handle h) { return CacheHandleData(h) + GetCacheBlockSpace(h) + sizeof(CacheBlockHeader); };
    // The rest of the zone taken whole, so the next block needs a hole freed.
    const auto takeTail = [&] { return make(int32_t(GetCacheZoneFreeBytes()) - kHeaderBytes, 0x7E); };
    static Handle purgeable = 0;
    struct Case {
        const char* what;
        void (*run)(decltype(make)&, decltype(kept)&, decltype(end)&, decltype(takeTail)&);
    };
    const Case cases[] = {
        {"freed in place order into a large hole",
         [](auto& make, auto& kept, auto& end, auto& takeTail) {
             // Handles ahead, so that no master pointers' block is made among the run.
             for (int i = 0; i < 24; ++i) make(16, 1);
             const Handle first = make(40000, 1);
             std::vector<Handle> run;
             for (int i = 0; i < 20; ++i) run.push_back(make(100 + 4 * (i % 3), uint8_t(10 + i)));
             const Handle guard = make(16, 2);
             uint8_t* const at = CacheHandleData(first);
             const int32_t merged = int32_t(end(run.back()) - at) - kHeaderBytes;  // the hole's size
             ASSERT_TRUE(IsCacheZoneHandle(takeTail()));
             DisposeCacheHandle(first);
             FreeRunIntoHoleAndMakeItWhole(make, kept, run, false, at, merged, guard);
         }},
        {"freed in reverse place order into a large hole",
         [](auto& make, auto& kept, auto& end, auto& takeTail) {
             for (int i = 0; i < 24; ++i) make(16, 1);
             const Handle guard = make(16, 2);
             std::vector<Handle> run;
             for (int i = 0; i < 20; ++i) run.push_back(make(100 + 4 * (i % 3), uint8_t(10 + i)));
             const Handle last = make(40000, 1);
             uint8_t* const at = CacheHandleData(run.front());
             const int32_t merged = int32_t(end(last) - at) - kHeaderBytes;
             ASSERT_TRUE(IsCacheZoneHandle(takeTail()));
             DisposeCacheHandle(last);
             FreeRunIntoHoleAndMakeItWhole(make, kept, run, true, at, merged, guard);
         }},
        {"made after a hole of another size was freed",
         [](auto& make, auto& kept, auto& end, auto&) {
             const Handle hole = make(300, 1);
             const Handle guard = make(100, 2);
             DisposeCacheHandle(hole);
             // The freed hole is passed: the rover rests on the large one.
             const Handle a = make(100, 3);
             EXPECT_EQ(CacheHandleData(a), end(guard));
             const Handle b = make(284, 4);
             EXPECT_EQ(CacheHandleData(b), end(a));
             EXPECT_TRUE(kept(guard, 2) && kept(a, 3) && kept(b, 4));
         }},
        {"made in a zone that must purge",
         [](auto& make, auto& kept, auto& end, auto& takeTail) {
             purgeable = make(20000, 1);
             const Handle guard = make(16, 2);
             uint8_t* const at = CacheHandleData(purgeable);
             ASSERT_TRUE(IsCacheZoneHandle(takeTail()));
             CachePurgeHooks hooks;
             hooks.purgeRecordCaches = [](int16_t, int32_t) -> int32_t {
                 if (!purgeable) return 0;
                 const int32_t bytes = GetCacheBlockPhysicalSize(purgeable);
                 DisposeCacheHandle(purgeable);
                 purgeable = 0;
                 return bytes;
             };
             SetCachePurgeHooks(hooks);
             const Handle a = make(4000, 3);
             SetCachePurgeHooks(CachePurgeHooks{});
             EXPECT_EQ(purgeable, 0u);
             EXPECT_EQ(CacheHandleData(a), at);
             const Handle b = make(1000, 4);
             EXPECT_EQ(CacheHandleData(b), end(a));
             EXPECT_TRUE(kept(guard, 2) && kept(a, 3) && kept(b, 4));
         }},
        {"made and freed after compaction moved the blocks",
         [](auto& make, auto& kept, auto& end, auto&) {
             std::vector<Handle> blocks;
             for (int i = 0; i < 12; ++i) blocks.push_back(make(200 + 40 * i, uint8_t(20 + i)));
             for (int i = 0; i < 12; i += 2) DisposeCacheHandle(blocks[size_t(i)]);
             uint8_t* const before = CacheHandleData(blocks[11]);
             CompactCacheZone();
             ASSERT_TRUE(CheckCacheZone());
             EXPECT_LT(CacheHandleData(blocks[11]), before);
             const Handle a = make(500, 3);
             EXPECT_EQ(CacheHandleData(a), end(blocks[11]));
             for (int i = 1; i < 12; i += 2) {
                 EXPECT_TRUE(kept(blocks[size_t(i)], uint8_t(20 + i))) << i;
                 DisposeCacheHandle(blocks[size_t(i)]);
                 ASSERT_TRUE(CheckCacheZone()) << i;
             }
             EXPECT_TRUE(kept(a, 3));
             DisposeCacheHandle(a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoneMemory zone(256 << 10);
        c.run(make, kept, end, takeTail);
        EXPECT_TRUE(CheckCacheZone());
    }
}

TEST(CacheZone, MoveIntoAndPointerBlocks) {
    ZoneMemory zone(64 << 10);
    const Handle a = NewCacheHandle(600, kCacheKindRecordImage);
    const Handle b = NewCacheHandle(500, kCacheKindFieldText);
    std::memset(CacheHandleData(b), 0x77, 500);
    uint8_t* aData = CacheHandleData(a);
    MoveCacheHandleInto(a, b);
    EXPECT_EQ(CacheHandleData(b), aData);
    EXPECT_EQ(CacheHandleData(b)[499], 0x77);
    EXPECT_EQ(GetCacheHandleKind(b), kCacheKindFieldText);
    EXPECT_TRUE(CheckCacheZone());

    void* p = NewCachePointer(300, true);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 300);
    CompactCacheZone();
    EXPECT_EQ(static_cast<uint8_t*>(p)[299], 1);
    EXPECT_EQ(CacheBlockHeaderOf(p)->masterPointer, 0u);
    const uint32_t before = GetCacheZoneFreeBytes();
    FreeCacheBlock(CacheBlockHeaderOf(p));
    EXPECT_EQ(GetCacheZoneFreeBytes(), before + 316);
    EXPECT_TRUE(CheckCacheZone());
}

TEST(CacheZone, FullZonePurgesThenFallsBack) {
    ZoneMemory zone(32 << 10);
    static Handle held = 0;
    held = NewCacheHandleWithFallback(int32_t(GetCacheZoneFirstAreaSize()) - 1000, false, kCacheKindRecordImage);
    ASSERT_NE(held, 0u);
    CachePurgeHooks hooks;
    hooks.purgeRecordCaches = [](int16_t, int32_t) -> int32_t {
        if (!held) return 0;
        const int32_t bytes = GetCacheBlockPhysicalSize(held);
        DisposeCacheHandle(held);
        held = 0;
        return bytes;
    };
    SetCachePurgeHooks(hooks);
    const Handle h = NewCacheHandleWithFallback(4000, false, kCacheKindRecordImage);
    EXPECT_TRUE(IsCacheZoneHandle(h));
    EXPECT_EQ(held, 0u);
    // Nothing left to purge: the fallback takes a toolbox handle, or fails with it.
    const Handle big = NewCacheHandle(64 << 10, kCacheKindRecordImage);
    EXPECT_TRUE(mac::IsValidHandle(big));
    DisposeCacheHandle(big);
    {
        mac::ScopedAllocationFailure failing(1);
        EXPECT_EQ(NewCacheHandle(64 << 10, kCacheKindRecordImage), 0u);
        EXPECT_EQ(ZoneLastError(), mac::memFullErr);
    }
    const Handle fallback = NewCacheHandleNoFallback(64 << 10, kCacheKindRecordImage);  // on until start-up
    EXPECT_TRUE(mac::IsValidHandle(fallback));
    DisposeCacheHandle(fallback);
    StartCacheZone();
    EXPECT_EQ(NewCacheHandleNoFallback(64 << 10, kCacheKindRecordImage), 0u);
    EXPECT_TRUE(CheckCacheZone());
}

using zone_fillers::ZoneFillers;

// A job's large array lent from the zone takes the room a purge makes in a
// full zone, 8-aligned; arrays lent together stay within a quarter of the
// first area, the heap serving past it, as it serves a zone with that much
// free (room perhaps never touched); any array frees either kind. A
// lending leaves the toolbox error as it was.
TEST(CacheZone, LentArraysTakeAPurgesRoomUpToAQuarterOfTheZone) {
    ZoneMemory zone(1 << 20);
    const size_t share = GetCacheZoneFirstAreaSize() / 4;
    {
        CacheLentVector<int64_t> roomy((share / 2) / 8, CacheLentAllocator<int64_t>(true));
        EXPECT_FALSE(IsCacheLentBytes(roomy.data()));
    }
    while (GetCacheZoneFreeBytes() > (16u << 10))
        ZoneFillers().push_back(NewCacheHandleWithFallback(8 << 10, false, kCacheKindRecordImage));
    CachePurgeHooks hooks;
    hooks.purgeRecordCaches = zone_fillers::PurgeZoneFillers;
    SetCachePurgeHooks(hooks);
    SetLastToolboxError(uint16_t(-43));
    {
        const size_t fillers = ZoneFillers().size();
        CacheLentVector<int64_t> first((share / 2) / 8, CacheLentAllocator<int64_t>(true));
        EXPECT_TRUE(IsCacheLentBytes(first.data()));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data()) % 8, 0u);
        EXPECT_LT(ZoneFillers().size(), fillers);
        CacheLentVector<int32_t> past((share / 2) / 4, CacheLentAllocator<int32_t>(true));
        EXPECT_FALSE(IsCacheLentBytes(past.data()));
        CacheLentVector<int32_t> within(kCacheLentMinimumBytes / 4, CacheLentAllocator<int32_t>(true));
        EXPECT_TRUE(IsCacheLentBytes(within.data()));
        CacheLentVector<int32_t> small(100, CacheLentAllocator<int32_t>(true));
        EXPECT_FALSE(IsCacheLentBytes(small.data()));
        CacheLentVector<int64_t> heap;
        heap = std::move(first);  // freed from the zone by an array made not lending
        EXPECT_TRUE(IsCacheLentBytes(heap.data()));
        EXPECT_EQ(ZoneLastError(), -43);
    }
    EXPECT_EQ(ZoneLastError(), -43);
    EXPECT_TRUE(CheckCacheZone());
    ZoneFillers().clear();
    SetCachePurgeHooks(CachePurgeHooks{});
}

// While nothing can be flushed out of the zone, its last quarter is kept
// for the blocks it holds to grow: new blocks fill it to there, then go
// outside, and a block of the zone still grows into what is left.
TEST(CacheZone, WhileNoFlushCanEmptyItTheZoneKeepsRoomForItsBlocksToGrow) {
    ZoneMemory zone(256 << 10);
    const Handle page = NewCacheHandle(512, kCacheKindIndexPage);
    ASSERT_TRUE(IsCacheZoneHandle(page));
    std::vector<Handle> blocks;
    {
        CacheGrowthRoomScope room;
        for (int i = 0; i < 200; ++i) blocks.push_back(NewCacheHandle(4000, kCacheKindRecordImage));
        const auto inZone = std::count_if(blocks.begin(), blocks.end(), [](Handle h) { return IsCacheZoneHandle(h); });
        EXPECT_GT(inZone, 0);
        EXPECT_LT(inZone, 200);
        EXPECT_GE(GetCacheZoneFreeBytes(), GetCacheZoneFirstAreaSize() / 4 - 4100);
        for (int32_t size = 1024; size <= 16 << 10; size += 512) {
            SetCacheHandleSize(page, size);
            ASSERT_EQ(GetCacheHandleSize(page), size);
        }
    }
    // Without the scope the zone is filled, as before.
    const Handle after = NewCacheHandle(4000, kCacheKindRecordImage);
    EXPECT_TRUE(IsCacheZoneHandle(after));
    DisposeCacheHandle(after);
    for (const Handle h : blocks) DisposeCacheHandle(h);
    DisposeCacheHandle(page);
    EXPECT_TRUE(CheckCacheZone());
}

TEST(CacheZone, EngineUtilityCopiesUseTheZone) {
    ZoneMemory zone(64 << 10);
    StartCacheZone();
    Handle source = mac::NewHandle(5);
    std::memcpy(mac::HandleData(source), "abcde", 5);
    Handle inZone = 0;
    CopyHandleToCachePool(source, &inZone, kCacheKindFieldText);
    ASSERT_TRUE(IsCacheZoneHandle(inZone));
    EXPECT_EQ(GetCacheHandleKind(inZone), kCacheKindFieldText);
    EXPECT_EQ(std::memcmp(CacheHandleData(inZone), "abcde", 5), 0);
    Handle again = 0;
    CopyCacheBlockToCachePool(inZone, &again, kCacheKindRecordBufferCopy);
    ASSERT_TRUE(IsCacheZoneHandle(again));
    EXPECT_EQ(GetCacheHandleSize(again), 5);
    Handle back = 0;
    CopyCacheBlockToHandle(again, &back);
    ASSERT_TRUE(mac::IsValidHandle(back));
    EXPECT_EQ(std::memcmp(mac::HandleData(back), "abcde", 5), 0);
    mac::DisposeHandle(source);
    mac::DisposeHandle(back);
    DisposeCacheHandle(inZone);
    DisposeCacheHandle(again);
    EXPECT_TRUE(CheckCacheZone());
}

TEST(CacheZone, ACheckedBlockIsTheDataOfAValidHandleOnly) {
    ZoneMemory memory(64 << 10);
    const Handle moved = NewCacheHandle(100, kCacheKindRecordImage);
    const Handle live = NewCacheHandle(40, kCacheKindRecordBuffer);
    const Handle empty = NewCacheHandle(0, kCacheKindRecordBuffer);
    const Handle gone = NewCacheHandle(24, kCacheKindRecordBuffer);
    const Handle toolbox = mac::NewHandle(12);
    DisposeCacheHandle(gone);
    // Blocks move when the one before them goes and the zone is compacted.
    DisposeCacheHandle(moved);
    CompactCacheZone();
    for (const Handle h : {live, empty, toolbox}) {
        const std::span<uint8_t> block = CheckedCacheBlock(h);
        EXPECT_EQ(block.data(), CacheHandleData(h)) << h;
        EXPECT_EQ(block.size(), size_t(GetCacheHandleSize(h))) << h;
    }
    // A freed handle, a master pointer past the zone, none, a freed toolbox handle.
    DisposeCacheHandle(toolbox);
    for (const Handle h : {gone, Handle(kCacheHandleBit | 0x7FFFFFu), Handle(0), toolbox}) {
        EXPECT_FALSE(IsValidCacheHandle(h)) << h;
        EXPECT_EQ(CheckedCacheBlock(h).data(), nullptr) << h;
    }
    DisposeCacheHandle(live);
    DisposeCacheHandle(empty);
}

}  // namespace
