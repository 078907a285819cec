// Record and index-page address tables over a data file on disk: bounds,
// page creation, the free chain and its count, and writes that survive
// running out of memory at every allocation.
#include "engine/records/RecordAddressTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/RecordLocks.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "tests/support/AddressTableWorld.h"
#include "tests/support/ProcessHarness.h"

namespace {

using World = AddressTableWorld;

int32_t RecordAddressOf(int32_t n) { return int32_t(0x100000 + 128 * n); }
int32_t RecordSizeOf(int32_t n) { return 100 + n % 50; }

TEST(RecordAddressTables, NumbersOutsideTheTableAreRefusedUnlessTheTransactionMadeThem) {
    World world;
    for (int32_t i = 0; i < 10; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    int32_t size = -1;
    EXPECT_EQ(GetRecordAddress(9, 1, &size), RecordAddressOf(9));
    EXPECT_EQ(size, RecordSizeOf(9));
    for (int32_t outside : {10, -1, kTransactionRecordBase}) {
        World::World().reported.clear();
        EXPECT_EQ(GetRecordAddress(outside, 1, &size), -2) << outside;
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(RecordTableIOError());
        EXPECT_EQ(World::World().reported, std::vector<int16_t>{kRecordOutsideTableErr});
    }

    ProcessHarness harness;
    World::World().transactionRecords = 2;
    std::vector<int32_t> seen;
    harness.Launch([&] {
        CurrentProcessRecord()->transactionId = 1;
        int32_t s = -1;
        World::World().reported.clear();
        seen.push_back(GetRecordAddress(kTransactionRecordBase, 1, &s));
        seen.push_back(GetRecordAddress(kTransactionRecordBase + 2, 1, &s));
        seen.push_back(int32_t(World::World().reported.size()));
        seen.push_back(GetRecordAddress(kTransactionRecordBase + 3, 1, &s));
        // In a transaction the table itself is left alone.
        SetRecordAddress(3, 1, 77, 1);
        seen.push_back(GetRecordAddress(3, 1, &s));
        CurrentProcessRecord()->transactionId = -1;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, -2, RecordAddressOf(3)}));
}

TEST(RecordAddressTables, RecordReadsFindImagesThroughTheTableAndTheCache) {
    World world;
    StartRecordTables();
    for (int32_t i = 0; i < 3; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    uint32_t address = 0;
    int32_t size = 0;
    ASSERT_TRUE(hooks.recordAddress(1, 2, &address, &size));
    EXPECT_EQ(address, uint32_t(RecordAddressOf(2)));
    EXPECT_EQ(size, RecordSizeOf(2));
    EXPECT_FALSE(hooks.recordAddress(1, 3, &address, &size));  // outside the table
    EXPECT_EQ(hooks.cachedRecordImage(1, 2), Handle(0));
    const Handle image = mac::NewHandleClear(16);
    ASSERT_TRUE(hooks.offerRecordImage(1, 2, image));
    EXPECT_EQ(hooks.cachedRecordImage(1, 2), image);
    DisposeRecordCache(1);
    SetRecordStorageHooks(RecordStorageHooks());
}

TEST(RecordAddressTables, TheFirstRecordOfAPageAddsAPageOf32768Bytes) {
    World world;
    for (int32_t i = 0; i < 4096; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    EXPECT_EQ(TableAddressPageCount(1), 1);
    const size_t spaces = World::World().spaceSizes.size();
    World::AppendRecord(RecordAddressOf(4096), 7);
    EXPECT_EQ(TableAddressPageCount(1), 2);
    ASSERT_EQ(World::World().spaceSizes.size(), spaces + 1);
    EXPECT_EQ(World::World().spaceSizes.back(), kRecordPageBytes);
    EXPECT_EQ(GetCacheHandleSize(World::World().runtime.directoryCopy), 8);
    EXPECT_EQ(+World::World().runtime.directoryChanged, 1);
    // Nothing reached the file: the pages wait for the flush, marked.
    EXPECT_FALSE(IsDataFileMarkedDirty());
    const Handle second = Handle(mac::LoadLE32(CacheHandleData(World::World().runtime.loadedPages) + 4));
    ASSERT_NE(second, 0u);
    EXPECT_EQ(mac::LoadLE32(CacheHandleData(second)),
              mac::LoadLE32(CacheHandleData(World::World().runtime.directoryCopy) + 4));
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(4096, 1, &size), RecordAddressOf(4096));
    EXPECT_EQ(size, 7);
    EXPECT_EQ(GetRecordAddress(4095, 1, &size), RecordAddressOf(4095));
}

TEST(RecordAddressTables, AFullDirectoryRefusesPage4096WithoutWriting) {
    World world;
    const int32_t full = kRecordDirectoryPages * kRecordPageEntries;
    SetTableSlotCount(1, full);
    uint8_t* entry = mac::HandleData(World::World().directory) + kTableDirectoryHeaderSize;
    mac::StoreLE32(entry + kTablePageCountOffset, kRecordDirectoryPages);
    SetTableAddressDirectory(1, 0x2000);
    SetRecordAddress(full, 1, 0x4000, 10);
    EXPECT_EQ(RecordTableLastError(), kRecordOutsideTableErr);
    EXPECT_EQ(World::World().reported, std::vector<int16_t>{kRecordOutsideTableErr});
    EXPECT_TRUE(World::World().spaceSizes.empty());
    EXPECT_FALSE(IsDataFileMarkedDirty());
    EXPECT_EQ(TableAddressPageCount(1), kRecordDirectoryPages);
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(full, 1, &size), -2);
}

TEST(RecordAddressTables, FreeSlotsChainAndAreNotCounted) {
    World world;
    for (int32_t i = 0; i < 10; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    // Slots 2 -> 5 -> 7 free, as deleting them leaves them.
    SetRecordAddress(7, 1, ~kEmptyFreeChain, 0);
    SetRecordAddress(5, 1, ~7, 0);
    SetRecordAddress(2, 1, ~5, 0);
    SetTableFreeHead(1, 2);
    EXPECT_EQ(CountTableRecords(1), 7);
    int32_t size = -1;
    EXPECT_EQ(GetRecordAddress(2, 1, &size), ~5);
    EXPECT_EQ(size, 0);
    // Cached until the code that changes the table resets it.
    SetTableFreeHead(1, kEmptyFreeChain);
    EXPECT_EQ(CountTableRecords(1), 7);
    World::World().runtime.cachedRecordCount = -1;
    EXPECT_EQ(CountTableRecords(1), 10);
    // A chain leading out of the table ends the walk, and that count is not kept.
    World::World().runtime.cachedRecordCount = -1;
    SetRecordAddress(4, 1, ~50, 0);
    SetTableFreeHead(1, 4);
    EXPECT_EQ(CountTableRecords(1), 8);
    EXPECT_EQ(+World::World().runtime.cachedRecordCount, -1);
}

// The directory moved to a grown copy, as a cache that moves or grows it
// leaves it: an entry of it kept from before is stale.
void MoveTableDirectory() {
    World::State& w = World::World();
    const int32_t size = mac::GetHandleSize(w.directory);
    const Handle moved = mac::NewHandleClear(size + kTableDirectoryEntrySize);
    std::memcpy(mac::HandleData(moved), mac::HandleData(w.directory), size_t(size));
    mac::DisposeHandle(w.directory);
    w.directory = moved;
}

TEST(RecordAddressTables, TheFreeHeadLinksFollowTheDirectoryMovedAtEachSlotWrite) {
    World world;
    World::World().onModified = MoveTableDirectory;
    // The first slots make and grow the page (the general path), the others
    // lie in it as loaded.
    for (int32_t number = 0; number < 40; ++number) {
        ASSERT_EQ(AddTableSlot(1, kRecordNumberLimit), number);
        const int32_t before = TableFreeHead(1);
        LinkAtFreeHead(1, number);
        ASSERT_FALSE(RecordTableIOError());
        ASSERT_EQ(TableFreeHead(1), number);
        int32_t size = -1;
        ASSERT_EQ(GetRecordAddress(number, 1, &size), ~before);
    }
    EXPECT_EQ(TableSlotCount(1), 40);
    EXPECT_EQ(AddTableSlot(1, 40), 40);
    EXPECT_EQ(TableSlotCount(1), 40);
    // Off the head in turn, every other one given its block at once: each
    // time the chain starts where the head linked.
    EXPECT_FALSE(UnlinkFreeHead(1, 38));
    EXPECT_FALSE(UnlinkFreeHeadAndSet(1, 38, RecordAddressOf(38), RecordSizeOf(38)));
    for (int32_t number = 39; number >= 0; --number) {
        if (number % 2 == 0) {
            ASSERT_TRUE(UnlinkFreeHeadAndSet(1, number, RecordAddressOf(number), RecordSizeOf(number)));
            int32_t size = -1;
            ASSERT_EQ(GetRecordAddress(number, 1, &size), RecordAddressOf(number));
            ASSERT_EQ(size, RecordSizeOf(number));
        } else {
            ASSERT_TRUE(UnlinkFreeHead(1, number));
            MoveTableDirectory();
        }
        ASSERT_EQ(TableFreeHead(1), number == 0 ? kEmptyFreeChain : number - 1);
    }
    EXPECT_EQ(CountTableRecords(1), 40);
}

// The directory's entry found before is read where the directory lies now:
// after another block changed (the entry kept serves), after the directory's
// own block moved with its handle kept (grown past its room, or compacted
// down in the cache zone), its words then written only where it moved to.
TEST(RecordAddressTables, TheTableEntryIsReadWhereTheDirectoryLiesAfterItsBlockMoved) {
    struct Case {
        const char* what;
        bool inZone;
        void (*move)(Handle directory, Handle* filler);
    };
    const Case cases[] = {
        {"another block freed", false, [](Handle, Handle*) { mac::DisposeHandle(mac::NewHandle(64)); }},
        {"grown past its room", false,
         [](Handle directory, Handle*) {
             const uint8_t* before = mac::HandleData(directory);
             mac::SetHandleSize(directory, mac::GetHandleSize(directory) + 65536);
             ASSERT_NE(mac::HandleData(directory), before);
         }},
        {"compacted down in the zone", true,
         [](Handle directory, Handle* filler) {
             const uint8_t* before = CacheHandleData(directory);
             DisposeCacheHandle(*filler);
             *filler = 0;
             CompactCacheZone();
             ASSERT_NE(CacheHandleData(directory), before);
         }},
    };
    std::vector<uint8_t> memory(size_t(8) << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        const Handle own = World::World().directory;
        Handle filler = 0;
        if (c.inZone) {
            // The same directory in a cache block laid after another one.
            filler = NewCacheHandle(4096, kCacheKindRecordImage);
            const int32_t size = mac::GetHandleSize(own);
            const Handle zoned = NewCacheHandle(size, kCacheKindRecordImage);
            ASSERT_NE(zoned, 0u);
            std::memcpy(CacheHandleData(zoned), mac::HandleData(own), size_t(size));
            World::World().directory = zoned;
        }
        const Handle directory = World::World().directory;
        SetTableFreeHead(1, 5);
        ASSERT_EQ(TableFreeHead(1), 5);
        c.move(directory, &filler);
        uint8_t* const bytes = c.inZone ? CacheHandleData(directory) : mac::HandleData(directory);
        mac::StoreLE32(bytes + kTableDirectoryHeaderSize + kTableFreeHeadOffset, 9);
        EXPECT_EQ(TableFreeHead(1), 9);
        SetTableFreeHead(1, 11);
        EXPECT_EQ(mac::LoadLE32(bytes + kTableDirectoryHeaderSize + kTableFreeHeadOffset), 11u);
        if (c.inZone) {
            World::World().directory = own;
            DisposeCacheHandle(directory);
            if (filler != 0) DisposeCacheHandle(filler);
        }
    }
    TearDownCacheZone();
}

// A slot given its block off the free head counts its record in the kept
// count (none kept stays none); one only unlinked counts nothing.
TEST(RecordAddressTables, ASlotGivenItsBlockOffTheFreeHeadCountsItsRecordWhereACountIsKept) {
    for (const int32_t kept : {-1, 0, 7}) {
        World world;
        for (int32_t number = 0; number < 2; ++number) {
            ASSERT_EQ(AddTableSlot(1, kRecordNumberLimit), number);
            LinkAtFreeHead(1, number);
        }
        World::World().runtime.cachedRecordCount = kept;
        ASSERT_TRUE(UnlinkFreeHeadAndSet(1, 1, RecordAddressOf(1), RecordSizeOf(1)));
        const int32_t counted = kept < 0 ? -1 : kept + 1;
        EXPECT_EQ(+World::World().runtime.cachedRecordCount, counted) << kept;
        ASSERT_TRUE(UnlinkFreeHead(1, 0));
        EXPECT_EQ(+World::World().runtime.cachedRecordCount, counted) << kept;
    }
}

// A new slot reserved at the free head in one step leaves what AddTableSlot
// and LinkAtFreeHead leave, and a failed change puts it all back; where the
// steps would look at more (a free slot to take, a full table, a page not
// in memory) it does nothing.
TEST(RecordAddressTables, ASlotAddedAtTheFreeHeadAtOnceLeavesWhatTheTwoStepsLeave) {
    World world;
    for (int32_t i = 0; i < 100; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    auto slotOf = [](int32_t number) {
        int32_t size = -1;
        const int32_t address = GetRecordAddress(number, 1, &size);
        return std::pair{address, size};
    };
    const int32_t marks = World::World().modifiedMarks;
    World::World().runtime.cachedRecordCount = 100;
    ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), 100);
    EXPECT_EQ(+World::World().runtime.cachedRecordCount, -1);
    EXPECT_FALSE(RecordTableIOError());
    EXPECT_EQ(World::World().modifiedMarks, marks + 1);
    EXPECT_EQ(TableSlotCount(1), 101);
    EXPECT_EQ(TableFreeHead(1), 100);
    EXPECT_EQ(slotOf(100), std::pair(~kEmptyFreeChain, 0));
    const Handle block = Handle(mac::LoadLE32(CacheHandleData(World::World().runtime.loadedPages)));
    EXPECT_EQ(mac::LoadLE32(CacheHandleData(block)),
              mac::LoadLE32(CacheHandleData(World::World().runtime.directoryCopy)));

    struct Refusal {
        const char* what;
        int32_t slots, head, limit;
    };
    for (const Refusal& r : {Refusal{"a reserved number heads the chain", 101, 100, kRecordNumberLimit},
                             Refusal{"a deleted number heads the chain", 101, 0, kRecordNumberLimit},
                             Refusal{"the table is full", 101, kEmptyFreeChain, 101},
                             Refusal{"the slot lies past its page's block", 700, kEmptyFreeChain, kRecordNumberLimit},
                             Refusal{"the slot opens a page not made", 4096, kEmptyFreeChain, kRecordNumberLimit}}) {
        SCOPED_TRACE(r.what);
        SetTableSlotCount(1, r.slots);
        SetTableFreeHead(1, r.head);
        const int32_t before = World::World().modifiedMarks;
        World::World().runtime.cachedRecordCount = 7;
        EXPECT_EQ(AddSlotAtFreeHead(1, r.limit), -1);
        EXPECT_EQ(+World::World().runtime.cachedRecordCount, 7);
        EXPECT_EQ(TableSlotCount(1), r.slots);
        EXPECT_EQ(TableFreeHead(1), r.head);
        EXPECT_EQ(World::World().modifiedMarks, before);
    }

    SetTableFreeHead(1, kEmptyFreeChain);
    SetRecordAddress(100, 1, RecordAddressOf(100), RecordSizeOf(100));
    SetTableSlotCount(1, 102);
    const auto unused = slotOf(101);
    SetTableSlotCount(1, 101);
    {
        ChangeScope change;
        ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), 101);
        EXPECT_EQ(TableFreeHead(1), 101);
        change.Fail();
    }
    EXPECT_EQ(TableSlotCount(1), 101);
    EXPECT_EQ(TableFreeHead(1), kEmptyFreeChain);
    EXPECT_EQ(slotOf(100), std::pair(RecordAddressOf(100), RecordSizeOf(100)));
    SetTableSlotCount(1, 102);
    EXPECT_EQ(slotOf(101), unused);
}

// The unlink of a number just reserved writes the slot its reservation
// found, without looking again; what another number's reservation found
// (its slot here made to point at record 7's) is not taken for it.
TEST(RecordAddressTables, AReservedNumberIsGivenItsBlockThroughWhatItsReservationFound) {
    for (const bool ownNumber : {true, false}) {
        SCOPED_TRACE(ownNumber ? "its own reservation" : "another number's");
        World world;
        for (int32_t i = 0; i < 100; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        FoundTableEntries found;
        ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit, &found), 100);
        ASSERT_TRUE(found.StillThere());
        ASSERT_EQ(found.number, 100);
        if (!ownNumber) {
            found.number = 99;
            found.slot -= 93 * kAddressEntrySize;
        }
        World::World().runtime.cachedRecordCount = 100;
        ASSERT_TRUE(UnlinkFreeHeadAndSet(1, 100, RecordAddressOf(100), RecordSizeOf(100), found.runtime,
                                         found.directoryEntry, &found));
        EXPECT_EQ(TableFreeHead(1), kEmptyFreeChain);
        EXPECT_EQ(+World::World().runtime.cachedRecordCount, 101);
        for (const int32_t number : {7, 100}) {
            int32_t size = -1;
            EXPECT_EQ(GetRecordAddress(number, 1, &size), RecordAddressOf(number));
            EXPECT_EQ(size, RecordSizeOf(number));
        }
    }
}

// A number reserved before a change and given its block in it: a failed
// change leaves it reserved at the head again, so that the store's own
// undo can give the last number back; a slot added after it in the same
// change goes too.
TEST(RecordAddressTables, ASlotGivenItsBlockInAFailedChangeIsReservedAtTheHeadAgain) {
    for (const bool slotAfter : {false, true}) {
        SCOPED_TRACE(slotAfter ? "a slot added after it" : "the slot alone");
        World world;
        for (int32_t i = 0; i < 100; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), 100);
        SetTableFreeHead(1, kEmptyFreeChain);
        SetRecordAddress(100, 1, RecordAddressOf(100), RecordSizeOf(100));
        ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), 101);
        World::World().runtime.cachedRecordCount = 101;
        {
            ChangeScope change;
            ASSERT_TRUE(UnlinkFreeHeadAndSet(1, 101, RecordAddressOf(101), RecordSizeOf(101)));
            EXPECT_EQ(TableFreeHead(1), kEmptyFreeChain);
            if (slotAfter) {
                ASSERT_EQ(AddTableSlot(1, kRecordNumberLimit), 102);
                EXPECT_EQ(TableSlotCount(1), 103);
            }
            change.Fail();
        }
        EXPECT_EQ(TableSlotCount(1), 102);
        EXPECT_EQ(TableFreeHead(1), 101);
        int32_t size = -1;
        EXPECT_EQ(GetRecordAddress(101, 1, &size), ~kEmptyFreeChain);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(CountTableRecords(1), 101);
    }
}

TEST(RecordAddressTables, IndexPagesAreAddressedUpTo262143) {
    World world;
    for (int32_t page : {0, 1, 511, 512, 1500, kMaxIndexPages - 1})
        SetIndexPageAddress(page, 1, 0x8000 + page * 128, page);
    EXPECT_EQ(RecordTableLastError(), 0);
    for (int32_t page : {0, 1, 511, 512, 1500, kMaxIndexPages - 1}) {
        int32_t size = -1;
        EXPECT_EQ(GetIndexPageAddress(page, 1, &size), 0x8000 + page * 128) << page;
        EXPECT_EQ(size, page);
    }
    const int32_t blocks = World::World().index.blockCount;
    SetIndexPageAddress(kMaxIndexPages, 1, 0x8000, 1);
    EXPECT_EQ(RecordTableLastError(), mac::eofErr);
    EXPECT_EQ(World::World().index.blockCount, blocks);
    EXPECT_EQ(World::World().index.pageCount, kMaxIndexPages);
    int32_t size = 0;
    EXPECT_EQ(GetIndexPageAddress(kMaxIndexPages, 1, &size), -2);
}

// Reads every slot back: from the page in memory when it is loaded, else
// straight from the file, where the direct writes put it.
void ExpectAllSlotsReadBack(int32_t count, const char* how) {
    const Handle pages = World::World().runtime.loadedPages;
    const Handle directory = World::World().runtime.directoryCopy;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t page = n / kRecordPageEntries;
        const Handle block = pages != 0 && GetCacheHandleSize(pages) > 4 * page
                                 ? Handle(mac::LoadLE32(CacheHandleData(pages) + 4 * page))
                                 : 0;
        int32_t address = 0;
        int32_t size = 0;
        if (block != 0) {
            size = -1;
            address = GetRecordAddress(n, 1, &size);
        } else {
            int32_t pageAddress = 0;
            int32_t unused = 0;
            if (directory != 0) {
                pageAddress = int32_t(mac::LoadLE32(CacheHandleData(directory) + 4 * page));
            } else {
                World::ReadFileWords(TableAddressDirectory(1), 4 * page, &pageAddress, &unused);
            }
            World::ReadFileWords(uint32_t(pageAddress), 8 * (n % kRecordPageEntries), &address, &size);
        }
        ASSERT_EQ(address, RecordAddressOf(n)) << how << " record " << n;
        ASSERT_EQ(size, RecordSizeOf(n)) << how << " record " << n;
    }
}

constexpr int32_t kManyRecords = 10000;

TEST(RecordAddressTables, EveryFailingAllocationStillKeepsEveryWrite) {
    int32_t allocations = 0;
    {
        World world;
        for (int32_t i = 0; i < kManyRecords; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        // At most: page array, directory, each page's block and growth steps.
        const Handle pages = World::World().runtime.loadedPages;
        allocations = 2 + GetCacheHandleSize(pages) / 4 * (1 + kRecordPageBytes / 512);
    }
    for (int32_t n = 1; n <= allocations; ++n) {
        World world;
        {
            mac::ScopedAllocationFailure failure(n);
            for (int32_t i = 0; i < kManyRecords; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        }
        ASSERT_FALSE(RecordTableIOError()) << n;
        ExpectAllSlotsReadBack(kManyRecords, "one failure");
    }
}

TEST(RecordAddressTables, WithMemoryGoneAfterAFailureWritesGoToTheFileInEitherByteOrder) {
    for (bool native : {true, false}) {
        // The first allocations, then growth steps of each of the three pages
        // (a page's block doubles its room: about 30 allocations in all).
        for (int32_t n : {1, 2, 3, 4, 5, 9, 16, 22, 28}) {
            World world(native);
            World::World().onPurge = [] { mac::FailAllAllocations(true); };
            {
                mac::ScopedAllocationFailure failure(n);
                for (int32_t i = 0; i < kManyRecords; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
            }
            ASSERT_FALSE(RecordTableIOError()) << n;
            EXPECT_GE(World::World().purges, 1);
            EXPECT_TRUE(IsDataFileMarkedDirty());
            EXPECT_GE(World::World().flushes, 1);
            ExpectAllSlotsReadBack(kManyRecords, native ? "native" : "other order");
        }
    }
}

// A purge asked for while a table's (an index's) entry is being written
// finds a change under way: the flush it would run would meet that table
// busy after gathering the rest of the cache, and is put off at once.
TEST(RecordAddressTables, APurgeAskedForDuringAWriteOfTheTableFindsAChangeUnderWay) {
    static std::vector<int32_t> writesSeen;
    for (bool indexPages : {false, true}) {
        writesSeen.clear();
        World world;
        World::World().onPurge = [] { writesSeen.push_back(WritesInProgress()); };
        {
            mac::ScopedAllocationFailure failure(1);
            for (int32_t i = 0; i < 10; ++i)
                if (indexPages)
                    SetIndexPageAddress(i, 1, 0x8000 + i * 128, 100);
                else
                    World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        }
        ASSERT_FALSE(RecordTableIOError()) << indexPages;
        ASSERT_FALSE(writesSeen.empty()) << indexPages;
        for (const int32_t writes : writesSeen) EXPECT_GT(writes, 0) << indexPages;
        EXPECT_EQ(WritesInProgress(), 0) << indexPages;
    }
}

TEST(RecordAddressTables, NoSpaceForANewPageIsReported) {
    World world;
    World::World().noSpace = true;
    World::AppendRecord(RecordAddressOf(0), 1);
    EXPECT_EQ(RecordTableLastError(), mac::dskFulErr);
    EXPECT_EQ(TableAddressPageCount(1), 0);
    EXPECT_EQ(World::World().reported, std::vector<int16_t>{mac::dskFulErr});
}

}  // namespace

namespace {

TEST(RecordAddressTables, ThePurgeDropsOnlyCleanPagesAndReadsComeBackFromTheFile) {
    for (bool native : {true, false}) {
        World world(native);
        StartRecordTables();
        World::World().onPurge = [] { mac::FailAllAllocations(true); };
        {
            // Everything goes to the file directly once the first block is refused.
            mac::ScopedAllocationFailure failure(1);
            for (int32_t i = 0; i < 5000; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
        }
        ASSERT_FALSE(RecordTableIOError());
        // The flush has nothing of the table's left to write.
        EXPECT_EQ(+World::World().runtime.directoryChanged, 0);
        int32_t size = 0;
        EXPECT_EQ(GetRecordAddress(4999, 1, &size), RecordAddressOf(4999));
        EXPECT_EQ(GetRecordAddress(0, 1, &size), RecordAddressOf(0));
        ASSERT_NE(+World::World().runtime.directoryCopy, 0u);
        const CachePurgeHooks& purge = GetCachePurgeHooks();
        ASSERT_NE(purge.purgeAddressTables, nullptr);
        // Both pages (the second as far as the slots go, each block with its
        // last word) and the directory.
        EXPECT_EQ(purge.purgeAddressTables(1 << 30), 4 + kRecordPageBytes + 4 + 4 + 8 * (5000 - 4096) + 4 + 8);
        EXPECT_EQ(+World::World().runtime.directoryCopy, 0u);
        EXPECT_EQ(GetRecordAddress(4999, 1, &size), RecordAddressOf(4999));
        EXPECT_EQ(size, RecordSizeOf(4999));
        // A changed page waits for the flush.
        SetRecordAddress(3, 1, 12345, 6);
        purge.purgeAddressTables(1 << 30);
        EXPECT_EQ(GetRecordAddress(3, 1, &size), 12345);
        EXPECT_EQ(+World::World().runtime.directoryChanged, 0);
    }
}

TEST(RecordAddressTables, ThePurgeFreesUnmodifiedImagesByUseCountAndAges) {
    World world;
    StartRecordTables();
    auto image = [](uint8_t flags) {
        const Handle h = NewCacheHandle(64, kCacheKindRecordImage);
        std::memset(CacheHandleData(h), 0, 64);
        CacheHandleData(h)[0] = flags;
        return h;
    };
    ASSERT_TRUE(AddCachedRecord(1, 1, image(0)));
    ASSERT_TRUE(AddCachedRecord(2, 1, image(0)));
    FindCachedRecord(2, 1);
    FindCachedRecord(2, 1);  // use count 3
    ASSERT_TRUE(AddCachedRecord(3, 1, image(kCachedImageModified)));
    const CachePurgeHooks& purge = GetCachePurgeHooks();
    EXPECT_EQ(purge.purgeRecordCaches(1, 1 << 30), 64);
    EXPECT_EQ(FindCachedRecord(1, 1), 0u);
    purge.ageRecordCaches();
    ASSERT_NE(FindCachedRecord(2, 1), 0u);
    EXPECT_EQ(RecordUseCount(2, 1), 3);  // aged to 2, then found
    EXPECT_EQ(purge.purgeRecordCaches(32767, 1 << 30), 64);
    EXPECT_EQ(FindCachedRecord(2, 1), 0u);
    EXPECT_NE(FindCachedRecord(3, 1), 0u);
}

}  // namespace

namespace {

TEST(RecordAddressTables, LockDirectoriesCoverTheSlotsIn512s) {
    World world;
    SetTableSlotCount(1, 1025);
    ASSERT_TRUE(PrepareRecordLockTables());
    EXPECT_EQ(LockDirectorySlots(1), 3);
    SetTableSlotCount(1, 1536);
    ASSERT_TRUE(FitRecordLockDirectory(1));
    EXPECT_EQ(LockDirectorySlots(1), 3);
    SetTableSlotCount(1, 1537);
    ASSERT_TRUE(FitRecordLockDirectory(1));
    EXPECT_EQ(LockDirectorySlots(1), 4);
    DropLockDirectories();
}

}  // namespace

namespace {

TEST(RecordAddressTables, AFailedDirectWriteIsReportedAndTheOthersStand) {
    for (int32_t failing : {1, 2, 3, 7, 40}) {
        World world;
        int32_t failedRecord = -1;
        {
            // No block at all: every slot goes to the file and is read from it.
            mac::ScopedAllocationFailure noMemory(0);
            mac::FailAllAllocations(true);
            mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, failing, mac::wrPermErr);
            for (int32_t i = 0; i < 100; ++i) {
                World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
                if (RecordTableIOError()) {
                    EXPECT_EQ(failedRecord, -1) << failing;
                    failedRecord = i;
                    EXPECT_EQ(RecordTableLastError(), mac::wrPermErr);
                }
            }
        }
        ASSERT_NE(failedRecord, -1) << failing;
        EXPECT_EQ(World::World().reported, std::vector<int16_t>{mac::wrPermErr});
        // Written again once the disk takes it, the table is whole.
        mac::FailAllAllocations(true);
        if (failedRecord > 0 || TableAddressPageCount(1) > 0) {
            SetRecordAddress(failedRecord, 1, RecordAddressOf(failedRecord), RecordSizeOf(failedRecord));
            EXPECT_FALSE(RecordTableIOError());
            int32_t size = 0;
            EXPECT_EQ(GetRecordAddress(99, 1, &size), RecordAddressOf(99));
            mac::FailAllAllocations(false);
            ExpectAllSlotsReadBack(100, "after a failed write");
        }
        mac::FailAllAllocations(false);
    }
}

}  // namespace

namespace {

// A slot whose page block is in memory and reaches it is read and written
// where it lies; the others go the general way (the block grown, a page
// made). Both leave the same: the entry in its block, the block marked
// with its page's address, one modified mark a write and one counted hit
// a read.
TEST(RecordAddressTables, SlotsReadAndWrittenWhereTheyLieLeaveWhatTheGeneralPathLeaves) {
    World world;
    for (int32_t i = 0; i < 100; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
    struct Case {
        const char* what;
        int32_t number;
        int32_t slots;  // the table's slot count before the write
    };
    const std::vector<Case> cases = {
        {"a slot in its block", 5, 100},
        {"the next slot, in its block", 100, 100},
        {"a slot past its block", 700, 701},
        {"the first slot of a new page", 4096, 4097},
        {"a slot of the new page, in its block", 4097, 4098},
        {"a slot of the first page again", 6, 4098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTableSlotCount(1, c.slots);
        const int32_t marks = World::World().modifiedMarks;
        SetRecordAddress(c.number, 1, 0x7000 + c.number, c.number % 90);
        ASSERT_FALSE(RecordTableIOError());
        EXPECT_EQ(World::World().modifiedMarks, marks + 1);
        const int32_t page = c.number / kRecordPageEntries;
        const Handle block = Handle(mac::LoadLE32(CacheHandleData(World::World().runtime.loadedPages) + 4 * page));
        ASSERT_NE(block, 0u);
        const uint8_t* bytes = CacheHandleData(block);
        EXPECT_EQ(mac::LoadLE32(bytes),
                  mac::LoadLE32(CacheHandleData(World::World().runtime.directoryCopy) + 4 * page));
        const int32_t at = 4 + 8 * (c.number % kRecordPageEntries);
        EXPECT_EQ(int32_t(mac::LoadLE32(bytes + at)), 0x7000 + c.number);
        EXPECT_EQ(int32_t(mac::LoadLE32(bytes + at + 4)), c.number % 90);
        if (c.number >= c.slots) SetTableSlotCount(1, c.number + 1);
        const CacheStatistics before = TheCacheStatistics();
        int32_t size = -1;
        EXPECT_EQ(GetRecordAddress(c.number, 1, &size), 0x7000 + c.number);
        EXPECT_EQ(size, c.number % 90);
        EXPECT_EQ(TheCacheStatistics().addressPageLookups, before.addressPageLookups + 1);
        EXPECT_EQ(TheCacheStatistics().addressPageHits, before.addressPageHits + 1);
        EXPECT_EQ(TheCacheStatistics().hits, before.hits + 1);
    }
    // A slot the table holds past what its block has written reads as none.
    int32_t size = -1;
    EXPECT_EQ(GetRecordAddress(4097 + 200, 1, &size), -2);
    SetTableSlotCount(1, 4400);
    EXPECT_EQ(GetRecordAddress(4300, 1, &size), -1);
    EXPECT_EQ(size, 0);
}

}  // namespace

namespace {

// Writes what one flush of the table gathers where it goes in the file, and
// marks it written.
void FlushTableToFile() {
    FlushPieces pieces;
    ASSERT_EQ(GatherRecordAddressTables(pieces), mac::noErr);
    for (const FlushPiece& p : pieces.Pieces()) {
        const int16_t ref = TheDataFile().segments[size_t(p.segment - 1)].fileRef;
        ASSERT_EQ(mac::SetFPos(ref, mac::fsFromStart, p.position), mac::noErr);
        int32_t count = int32_t(p.bytes.size());
        ASSERT_EQ(mac::FSWrite(ref, &count, p.bytes.data()), mac::noErr);
    }
    pieces.RunInPlace();
}

std::vector<uint8_t> FilePageBytes(int32_t page) {
    int32_t pageAddress = 0, unused = 0;
    World::ReadFileWords(TableAddressDirectory(1), 4 * page, &pageAddress, &unused);
    std::vector<uint8_t> bytes(kRecordPageBytes);
    const int16_t ref = TheDataFile().segments[0].fileRef;
    mac::SetFPos(ref, mac::fsFromStart, int64_t(uint32_t(pageAddress) & ~63u));
    int32_t count = kRecordPageBytes;
    mac::FSRead(ref, &count, bytes.data());
    return bytes;
}

// However much room a page's block has in memory, the file takes the page
// as far as its 512-byte steps have reached, whether the block was made
// new or read back from the file and grown: the written slots, 0xFF up to
// the step, and the file's own bytes (zeros here) past it. The steps are
// those the stored pages have always had.
// A record appended as a store appends it: its number added at the free
// head, then its slot given its block off the head; the two steps one by one
// where the addition is refused (false then).
bool AppendAsStored(int32_t address, int32_t size) {
    FoundTableEntries found;
    const int32_t number = AddSlotAtFreeHead(1, kRecordNumberLimit, &found);
    if (number < 0) {
        World::AppendRecord(address, size);
        return false;
    }
    EXPECT_TRUE(UnlinkFreeHeadAndSet(1, number, address, size, found.runtime, found.directoryEntry, &found));
    return true;
}

// Records appended one slot at a time or as a store appends them (the page
// block growing where its room holds the next step), the file takes each
// page in its steps; an addition reaching a new step in a failed change
// leaves the table as before it.
TEST(RecordAddressTables, TheFileTakesEachPageInItsStepsWhateverRoomItsBlockHas) {
    struct Checkpoint {
        const char* what;
        int32_t records;  // appended in all, then one flush
        bool purgeFirst;  // the pages dropped (clean) before appending: read back from the file
        std::vector<int32_t> reached;  // for each page, the slots the file holds (0xFF past the written ones)
    };
    const std::vector<Checkpoint> checkpoints = {
        {"a new page's first slot", 1, false, {1}},
        {"its first step", 2, false, {63}},
        {"its second step", 64, false, {127}},
        {"read back, inside what it read", 101, true, {127}},
        {"read back, grown in steps from what it read", 200, true, {255}},
        {"a step its block has room for", 330, false, {383}},
        {"a whole page and a new one", 4097, false, {4096, 1}},
        {"the new page's first step", 4100, false, {4096, 63}},
    };
    for (bool inZone : {false, true})
    for (bool asStored : {false, true}) {
        SCOPED_TRACE(inZone ? "blocks in a cache zone" : "blocks outside a zone");
        SCOPED_TRACE(asStored ? "appended as stored" : "appended a slot at a time");
        std::vector<uint8_t> memory(size_t(8) << 20);
        if (inZone) {
            ASSERT_TRUE(SetUpCacheZone(memory));
        }
        {
            World world;
            StartRecordTables();
            int32_t appended = 0;
            int32_t refused = 0;
            for (const Checkpoint& c : checkpoints) {
                SCOPED_TRACE(c.what);
                if (c.purgeFirst) GetCachePurgeHooks().purgeAddressTables(1 << 30);
                while (appended < c.records) {
                    if (asStored && appended == 127) {
                        ChangeScope change;
                        ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), inZone ? 127 : -1);
                        change.Fail();
                    }
                    if (asStored && appended == 127) {
                        ASSERT_EQ(TableSlotCount(1), 127);
                        ASSERT_EQ(TableFreeHead(1), kEmptyFreeChain);
                    }
                    if (!asStored) {
                        World::AppendRecord(RecordAddressOf(appended), RecordSizeOf(appended));
                    } else if (!AppendAsStored(RecordAddressOf(appended), RecordSizeOf(appended))) {
                        ++refused;
                    }
                    ++appended;
                }
                ASSERT_FALSE(RecordTableIOError());
                FlushTableToFile();
                ASSERT_EQ(TableAddressPageCount(1), int32_t(c.reached.size()));
                for (size_t page = 0; page < c.reached.size(); ++page) {
                    std::vector<uint8_t> expected(kRecordPageBytes, 0);
                    for (int32_t e = 0; e < c.reached[page]; ++e) {
                        const int32_t n = int32_t(page) * kRecordPageEntries + e;
                        uint8_t* at = expected.data() + e * kAddressEntrySize;
                        if (n < appended) {
                            mac::StoreLE32(at, uint32_t(RecordAddressOf(n)));
                            mac::StoreLE32(at + 4, uint32_t(RecordSizeOf(n)));
                        } else {
                            std::memset(at, 0xFF, kAddressEntrySize);
                        }
                    }
                    ASSERT_EQ(FilePageBytes(int32_t(page)), expected) << "page " << page;
                }
            }
            ExpectAllSlotsReadBack(appended, "after the flushes");
            // In a zone the steps one by one only where a page is made, read
            // back, or its block moved to double its room.
            if (asStored && inZone) {
                EXPECT_LE(refused, 20);
            }
            DropAddressTableMemory(1);
        }
        if (inZone) {
            EXPECT_TRUE(CheckCacheZone());
            TearDownCacheZone();
        }
    }
}

// A page filling up in a zone where every block has a neighbour (a save
// makes its record's blocks between two slots) is moved to grow a few
// times as its room doubles, not once for each 512-byte step of the page.
// The page block a slot of table 1 lies in.
Handle PageBlockOf(int32_t number) {
    return Handle(
        mac::LoadLE32(CacheHandleData(World::World().runtime.loadedPages) + 4 * (number / kRecordPageEntries)));
}

// The runtime entry the tables' hook answers, as a structure change that
// grows the runtime array leaves it: a copy elsewhere.
TableRuntimeEntry& MovedRuntime() {
    static TableRuntimeEntry moved;
    return moved;
}

// The store at a new number writes the slot its reservation found, and the
// next new number its own slot in the same page, wherever what ran between
// left the page: its block moved by compaction, dropped and read again with
// another block where it was, the runtime entry moved, the table grown by a
// page, its slots reaching past the block, a record deleted ahead of it.
// Each time the slot reads back, the chain and the count are as the steps
// leave them, and no other block is written; where the next slot is not in
// the block or a deleted number heads the chain, the next number is left to
// the steps one by one.
TEST(RecordAddressTables, NewNumbersWriteTheirSlotsWhereverWhatRanBetweenLeftThePage) {
    struct Case {
        const char* what;
        void (*between)(Handle* filler, Handle* other);
        bool deletedAhead;
        bool nextRefused;  // the next slot lies past the page's block
    };
    const Case cases[] = {
        {"nothing", [](Handle*, Handle*) {}, false, false},
        {"the zone compacts the page block down",
         [](Handle* filler, Handle*) {
             const uint8_t* before = CacheHandleData(PageBlockOf(100));
             DisposeCacheHandle(*filler);
             *filler = 0;
             CompactCacheZone();
             ASSERT_NE(CacheHandleData(PageBlockOf(100)), before);
         },
         false, false},
        {"the page is written, dropped and read again, another block where it was",
         [](Handle*, Handle* other) {
             const Handle page = PageBlockOf(100);
             const uint8_t* data = CacheHandleData(page);
             const int32_t size = GetCacheHandleSize(page);
             const Handle directory = World::World().runtime.directoryCopy;
             const int32_t directorySize = GetCacheHandleSize(directory);
             FlushTableToFile();
             GetCachePurgeHooks().purgeAddressTables(1 << 30);
             ASSERT_EQ(+World::World().runtime.directoryCopy, 0u);
             // Freed last, the directory's master pointer and place go first.
             const Handle spare = NewCacheHandle(directorySize, kCacheKindRecordImage);
             *other = NewCacheHandle(size, kCacheKindRecordImage);
             DisposeCacheHandle(spare);
             ASSERT_EQ(*other, page);
             ASSERT_EQ(CacheHandleData(*other), data);
             std::memset(CacheHandleData(*other), 0x5A, size_t(size));
             int32_t unused = 0;
             ASSERT_EQ(GetRecordAddress(5, 1, &unused), RecordAddressOf(5));
             ASSERT_NE(PageBlockOf(100), page);
         },
         false, true},
        {"the runtime entry moves",
         [](Handle*, Handle*) {
             MovedRuntime() = World::World().runtime;
             World::World().runtime.cachedRecordCount = 50;
             RecordTableHooks hooks = GetRecordTableHooks();
             hooks.runtimeEntry = [](int16_t table) { return table == 1 ? &MovedRuntime() : nullptr; };
             SetRecordTableHooks(hooks);
         },
         false, false},
        {"the table grows by a page",
         [](Handle*, Handle*) {
             SetTableSlotCount(1, kRecordPageEntries + 1);
             SetRecordAddress(kRecordPageEntries, 1, 0x9000, 9);
             ASSERT_FALSE(RecordTableIOError());
             SetTableSlotCount(1, 101);
         },
         false, false},
        {"the slots reach past the page's block", [](Handle*, Handle*) { SetTableSlotCount(1, 700); }, false, true},
        {"a record is deleted ahead of it", [](Handle*, Handle*) { LinkAtFreeHead(1, 5); }, true, false},
    };
    std::vector<uint8_t> memory(size_t(8) << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    for (const bool nextNumber : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(nextNumber ? "before the next number" : "before the store");
        const int32_t n = nextNumber ? 101 : 100;
        {
            World world;
            StartRecordTables();
            Handle filler = NewCacheHandle(4096, kCacheKindRecordImage);
            ASSERT_NE(filler, 0u);
            for (int32_t i = 0; i < 100; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
            ASSERT_EQ(AddSlotAtFreeHead(1, kRecordNumberLimit), 100);
            if (nextNumber) {
                ASSERT_TRUE(UnlinkFreeHeadAndSet(1, 100, RecordAddressOf(100), RecordSizeOf(100)));
            }
            World::World().runtime.cachedRecordCount = 100;
            Handle other = 0;
            c.between(&filler, &other);
            if (testing::Test::HasFatalFailure()) break;
            auto runtime = GetRecordTableHooks().runtimeEntry;
            const bool moved = runtime(1) != &World::World().runtime;
            int32_t size = -1;
            bool added = true;
            if (nextNumber) {
                const int32_t slots = TableSlotCount(1);
                const int32_t number = AddSlotAtFreeHead(1, kRecordNumberLimit);
                added = !c.deletedAhead && !c.nextRefused;
                EXPECT_EQ(number, added ? slots : -1);
                EXPECT_EQ(TableSlotCount(1), added ? slots + 1 : slots);
                EXPECT_EQ(TableFreeHead(1), added ? 101 : c.deletedAhead ? 5 : kEmptyFreeChain);
                if (added) {
                    EXPECT_EQ(GetRecordAddress(101, 1, &size), ~kEmptyFreeChain);
                    EXPECT_EQ(size, 0);
                    EXPECT_EQ(+runtime(1)->cachedRecordCount, -1);
                    runtime(1)->cachedRecordCount = 101;
                }
            }
            const int32_t counted = runtime(1)->cachedRecordCount;
            const bool stored = added && UnlinkFreeHeadAndSet(1, n, RecordAddressOf(n), RecordSizeOf(n));
            if (c.deletedAhead) {
                EXPECT_FALSE(stored);
                EXPECT_EQ(TableFreeHead(1), 5);
                if (!nextNumber) {
                    EXPECT_EQ(GetRecordAddress(5, 1, &size), ~100);
                    EXPECT_EQ(GetRecordAddress(100, 1, &size), ~kEmptyFreeChain);
                }
            } else if (added) {
                EXPECT_TRUE(stored);
                EXPECT_EQ(TableFreeHead(1), kEmptyFreeChain);
                EXPECT_EQ(GetRecordAddress(n, 1, &size), RecordAddressOf(n));
                EXPECT_EQ(size, RecordSizeOf(n));
                EXPECT_EQ(+runtime(1)->cachedRecordCount, counted + 1);
                // Changed, for the flush to write at the page's address.
                EXPECT_EQ(mac::LoadLE32(CacheHandleData(PageBlockOf(n))),
                          mac::LoadLE32(CacheHandleData(runtime(1)->directoryCopy)));
            }
            if (moved) {
                EXPECT_EQ(+World::World().runtime.cachedRecordCount, 50);
            }
            EXPECT_EQ(GetRecordAddress(99, 1, &size), RecordAddressOf(99));
            if (other != 0) {
                const uint8_t* bytes = CacheHandleData(other);
                EXPECT_TRUE(std::all_of(bytes, bytes + GetCacheHandleSize(other), [](uint8_t b) { return b == 0x5A; }));
                DisposeCacheHandle(other);
            }
            if (filler != 0) DisposeCacheHandle(filler);
        }
        EXPECT_TRUE(CheckCacheZone());
    }
    TearDownCacheZone();
}

TEST(RecordAddressTables, AGrowingPageMovesAsItsRoomDoublesNotAtEveryStep) {
    std::vector<uint8_t> memory(size_t(8) << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    {
        World world;
        StartRecordTables();
        std::vector<Handle> neighbours;
        int32_t movesToGrow = 0;
        const uint8_t* lastData = nullptr;
        int32_t lastSize = 0;
        for (int32_t i = 0; i < kRecordPageEntries; ++i) {
            World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
            const Handle page = Handle(mac::LoadLE32(CacheHandleData(World::World().runtime.loadedPages)));
            ASSERT_TRUE(IsCacheZoneHandle(page));
            // The zone may also move it to fill a hole, at the same size.
            if (CacheHandleData(page) != lastData && GetCacheHandleSize(page) != lastSize) ++movesToGrow;
            lastData = CacheHandleData(page);
            lastSize = GetCacheHandleSize(page);
            neighbours.push_back(NewCacheHandle(48, kCacheKindRecordImage));
            ASSERT_NE(neighbours.back(), 0u);
        }
        ASSERT_FALSE(RecordTableIOError());
        // Made, then 512 bytes, 1 K, ... 16 K and the whole page; when the
        // block grew with the page's steps, 65 places.
        EXPECT_LE(movesToGrow, 8);
        ExpectAllSlotsReadBack(kRecordPageEntries, "in the zone");
        for (const Handle h : neighbours) DisposeCacheHandle(h);
        DropAddressTableMemory(1);
        EXPECT_TRUE(CheckCacheZone());
    }
    TearDownCacheZone();
}

}  // namespace

namespace {

// An address entry asked of the memory ahead is read only where its page's block lies,
// whatever lies there now: with the page blocks where they were made, moved by a compaction,
// or dropped with another block in their place, for numbers in the table's pages, past them
// and out of range, of the table and of others, it writes nothing in the zone, leaves the
// error word as it stood, and the addresses read after it are the table's.
TEST(RecordAddressTables, APrefetchOfAnAddressEntryChangesNothingWhereverItsPageLies) {
    struct Case {
        const char* what;
        void (*change)(Handle* filler, Handle* other);
    };
    const Case cases[] = {
        {"left alone", [](Handle*, Handle*) {}},
        {"moved by a compaction",
         [](Handle* filler, Handle*) {
             const uint8_t* before = CacheHandleData(PageBlockOf(4100));
             DisposeCacheHandle(*filler);
             *filler = 0;
             CompactCacheZone();
             ASSERT_NE(CacheHandleData(PageBlockOf(4100)), before);
         }},
        {"dropped, another block in their place",
         [](Handle*, Handle* other) {
             FlushTableToFile();
             GetCachePurgeHooks().purgeAddressTables(1 << 30);
             ASSERT_EQ(+World::World().runtime.directoryCopy, 0u);
             *other = NewCacheHandle(kRecordPageBytes, kCacheKindRecordImage);
             ASSERT_NE(*other, 0u);
             std::memset(CacheHandleData(*other), 0xA5, size_t(kRecordPageBytes));
         }},
    };
    std::vector<uint8_t> memory(size_t(8) << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            World world;
            StartRecordTables();
            Handle filler = NewCacheHandle(4096, kCacheKindRecordImage);
            ASSERT_NE(filler, 0u);
            for (int32_t i = 0; i < 5000; ++i) World::AppendRecord(RecordAddressOf(i), RecordSizeOf(i));
            Handle other = 0;
            c.change(&filler, &other);
            if (testing::Test::HasFatalFailure()) break;
            SetLastToolboxError(uint16_t(mac::memFullErr));
            const std::vector<uint8_t> zone(memory.begin(), memory.end());
            for (const int32_t n : {0, 4095, 4096, 4999, 5000, 9000, -1, kRecordNumberLimit})
                for (const int16_t table : {int16_t(1), int16_t(2), int16_t(-1)}) PrefetchRecordAddressEntry(n, table);
            EXPECT_TRUE(zone == std::vector<uint8_t>(memory.begin(), memory.end()));
            EXPECT_EQ(LastToolboxError(), uint16_t(mac::memFullErr));
            for (const int32_t n : {0, 4095, 4096, 4999}) {
                int32_t size = 0;
                EXPECT_EQ(GetRecordAddress(n, 1, &size), RecordAddressOf(n)) << n;
                EXPECT_EQ(size, RecordSizeOf(n)) << n;
            }
            if (other != 0) DisposeCacheHandle(other);
            if (filler != 0) DisposeCacheHandle(filler);
        }
        EXPECT_TRUE(CheckCacheZone());
    }
    TearDownCacheZone();
}

}  // namespace
