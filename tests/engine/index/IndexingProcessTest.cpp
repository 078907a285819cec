// The indexing process: a requested index built record by record over the
// stored records and marked built only after the flush, a field that cannot
// be indexed left without index, a stop emptying the queue, and the stores
// made while a build runs keying only the records it has passed; built at
// once from the sorted records when nothing else can store meanwhile; a
// process waiting for the queue woken as it is served.
#include "engine/index/IndexingProcess.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/cache/CacheFlush.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexCreation.h"
#include "engine/records/RecordAddressTables.h"
#include "tests/engine/index/StoreIndexWorld.h"
#include "tests/support/ProcessHarness.h"

namespace {

using Keys = std::vector<std::pair<int64_t, int32_t>>;
using W = StoreIndexWorld;

IndexFieldPath PathOf(int16_t field) {
    IndexFieldPath p;
    p.words[0] = field;
    p.words[1] = W::kT;
    return p;
}

FieldDefinition FieldOf(int16_t field) {
    FieldDefinition d;
    EXPECT_TRUE(ReadPathField(PathOf(field), &d));
    return d;
}

struct Seen {
    int32_t flushes = 0;
    bool builtAtFlush = false;
    int32_t saves = 0;
};
Seen& TheSeen() {
    static Seen seen;
    return seen;
}

void StoreValues(std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        W::NewRecord(v);
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed());
    }
}

TEST(IndexingProcess, ARequestedIndexIsBuiltFromTheStoredRecordsThenMarkedBuilt) {
    StoreIndexWorld world;
    StoreValues({30, 10, 20});
    TheSeen() = Seen{};
    IndexingHooks hooks;
    hooks.flush = [] {
        ++TheSeen().flushes;
        TheSeen().builtAtFlush = (FieldOf(RecordStateWorld::kLongField).attributes & kFieldIndexToBuild) == 0;
        return true;
    };
    hooks.saveStructure = [] { ++TheSeen().saves; };
    SetIndexingHooks(hooks);
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest});
    IndexingProcessMain();
    EXPECT_TRUE(IndexRequests().empty());
    const FieldDefinition f = FieldOf(RecordStateWorld::kLongField);
    ASSERT_EQ(f.indexNumber, 1);
    EXPECT_EQ(f.attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed);
    EXPECT_EQ(TheSeen().flushes, 1);
    EXPECT_FALSE(TheSeen().builtAtFlush);
    EXPECT_GE(TheSeen().saves, 1);
    EXPECT_EQ(W::Keys(1), (Keys{{10, 1}, {20, 2}, {30, 0}}));
    // Stores after the build keep the index up to date.
    StoreValues({15});
    EXPECT_EQ(W::Keys(1), (Keys{{10, 1}, {15, 3}, {20, 2}, {30, 0}}));
}

TEST(IndexingProcess, AFieldThatCannotBeIndexedStaysWithoutIndex) {
    StoreIndexWorld world;
    FieldDefinition d = FieldOf(RecordStateWorld::kRealField);
    d.type = uint8_t(FieldType::text);
    d.attributes = kFieldIndexed | kFieldIndexToBuild;
    ASSERT_TRUE(WritePathField(PathOf(RecordStateWorld::kRealField), d));
    EXPECT_EQ(RunIndexRequest(IndexRequest{PathOf(RecordStateWorld::kRealField), 0, kCreateIndexRequest}), 0);
    d = FieldOf(RecordStateWorld::kRealField);
    EXPECT_EQ(d.indexNumber, kNoIndexNumber);
    EXPECT_EQ(d.attributes & (kFieldIndexed | kFieldIndexToBuild), 0);
    EXPECT_EQ(IndexCount(), 0);
}

TEST(IndexingProcess, StoppingEmptiesTheQueue) {
    StoreIndexWorld world;
    IndexingHooks hooks;
    hooks.paused = [] {
        StopIndexing();
        return false;
    };
    SetIndexingHooks(hooks);
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest});
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kAlphaField), 0, kCreateIndexRequest});
    IndexingProcessMain();
    EXPECT_TRUE(IndexRequests().empty());
    EXPECT_FALSE(IndexingStopRequested());
    // The first was already taken: its field is left without index.
    EXPECT_EQ(FieldOf(RecordStateWorld::kLongField).indexNumber, kNoIndexNumber);
}

TEST(IndexingProcess, StoresDuringABuildKeyOnlyTheRecordsItHasPassed) {
    StoreIndexWorld world;
    StoreValues({1, 2, 3});
    const int16_t index = CreateIndexEntry(9, PathOf(RecordStateWorld::kLongField));
    FieldDefinition d = FieldOf(RecordStateWorld::kLongField);
    d.indexNumber = uint16_t(index);
    d.attributes = kFieldIndexed | kFieldIndexToBuild;
    WritePathField(PathOf(RecordStateWorld::kLongField), d);
    // Not under build: a pending index takes no keys.
    StoreValues({4});
    EXPECT_EQ(W::Keys(index), Keys{});
    SetIndexBuildPosition(index, 1);
    W::Load(0);
    W::SetValues(100, "");
    SaveCurrentRecord(W::kT, false);
    StoreValues({5});  // record 4, beyond the build's position
    EXPECT_EQ(W::Keys(index), (Keys{{100, 0}}));
    SetIndexBuildPosition(0, -1);
}

// Once the build has passed every record, the keys are flushed before the
// field is marked built, and the flush may let other processes run: a
// record stored or changed meanwhile is keyed as after the build, so the
// index misses no record and keeps no old key.
TEST(IndexingProcess, StoresWhileTheBuiltKeysAreFlushedAreKeyed) {
    StoreIndexWorld world;
    StoreValues({30, 10, 20});
    IndexingHooks hooks;
    hooks.flush = [] {
        StoreValues({40});
        W::Load(0);
        W::SetValues(35, "");
        SaveCurrentRecord(W::kT, false);
        return !StoreFailed();
    };
    SetIndexingHooks(hooks);
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest});
    IndexingProcessMain();
    EXPECT_EQ(FieldOf(RecordStateWorld::kLongField).attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed);
    EXPECT_EQ(W::Keys(1), (Keys{{10, 1}, {20, 2}, {35, 0}, {40, 3}}));
    // Built, it goes on taking every store's keys.
    StoreValues({5});
    EXPECT_EQ(W::Keys(1), (Keys{{5, 4}, {10, 1}, {20, 2}, {35, 0}, {40, 3}}));
}

// A record whose image cannot be read fails the build: the index is
// dropped and the field left without one, rather than key an empty record.
TEST(IndexingProcess, ARecordThatCannotBeReadFailsTheBuildInsteadOfKeyingAnEmptyRecord) {
    StoreIndexWorld world;
    StoreValues({30, 10, 20});
    RemoveCachedRecord(1, W::kT);
    SetRecordAddress(1, W::kT, 0x7ff00000, 64);
    SetIndexingHooks(IndexingHooks{});
    EXPECT_NE(RunIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest}), 0);
    const FieldDefinition f = FieldOf(RecordStateWorld::kLongField);
    EXPECT_EQ(f.indexNumber, kNoIndexNumber);
    EXPECT_EQ(f.attributes & (kFieldIndexed | kFieldIndexToBuild), 0);
}

// The default flush: put off by a change half done, the build stays
// pending (marked to build), so a cut cannot leave a field said built
// whose keys never reached the file; flushed, it is marked built.
TEST(IndexingProcess, AFlushPutOffLeavesTheBuildPending) {
    StoreIndexWorld world;
    StoreValues({30, 10, 20});
    SetIndexingHooks(IndexingHooks{});
    {
        WriteInProgressScope elsewhere;
        QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest});
        IndexingProcessMain();
    }
    FieldDefinition f = FieldOf(RecordStateWorld::kLongField);
    ASSERT_EQ(f.indexNumber, 1);
    EXPECT_EQ(f.attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed | kFieldIndexToBuild);
    EXPECT_EQ(W::Keys(1), (Keys{{10, 1}, {20, 2}, {30, 0}}));
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kAlphaField), 0, kCreateIndexRequest});
    IndexingProcessMain();
    f = FieldOf(RecordStateWorld::kAlphaField);
    EXPECT_EQ(f.attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed);
}

// The records 30, 10, 20 sorted; meanwhile another process stores 40.
ProcessHarness*& StoringHarness() {
    static ProcessHarness* harness = nullptr;
    return harness;
}
bool SortLettingAStoreIn(int16_t, int16_t, SortedIndexKeys* out) {
    out->records = {1, 2, 0};
    out->keys = [](size_t p, uint8_t) {
        IndexKeyRecord k;
        k.integer = int64_t(10 * (p + 1));
        return k;
    };
    bool stored = false;
    StoringHarness()->Launch([&] {
        StoreValues({40});
        stored = true;
    });
    StoringHarness()->RunUntil([&] { return stored; });
    return true;
}

// A build at once that lets another process run all the same (a wait in
// it gives way) cannot know what was stored meanwhile: the index is built
// again record by record, with the stored record's key.
TEST(IndexingProcess, AStoreWhileABuildAtOnceRunsIsKeyedAfterAll) {
    StoreIndexWorld world;
    ProcessHarness harness;
    StoringHarness() = &harness;
    StoreValues({30, 10, 20});
    SetIndexBuildSorter(SortLettingAStoreIn);
    SetIndexingHooks(IndexingHooks{});
    EXPECT_EQ(RunIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest}), 0);
    StoringHarness() = nullptr;
    const FieldDefinition f = FieldOf(RecordStateWorld::kLongField);
    EXPECT_EQ(f.attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed);
    EXPECT_EQ(W::Keys(int16_t(f.indexNumber)), (Keys{{10, 1}, {20, 2}, {30, 0}, {40, 3}}));
}

// A process waiting for the queue, as Set index waits, wakes as soon as
// the indexing process has served it, long before its sleep would end (the
// clock stands still here).
TEST(IndexingProcess, AProcessWaitingForTheQueueWakesOnceItIsServed) {
    StoreIndexWorld world;
    ProcessHarness harness;
    StoreValues({30, 10, 20});
    SetIndexingHooks(IndexingHooks{});
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kLongField), 0, kCreateIndexRequest});
    QueueIndexRequest(IndexRequest{PathOf(RecordStateWorld::kRealField), 0, kCreateIndexRequest});
    ASSERT_NE(StartIndexingProcess(), 0);
    int32_t waits = 0;
    bool done = false;
    harness.Launch([&] {
        while (!IndexRequests().empty() && IndexingProcessNumber() != 0) {
            ++waits;
            WaitForIndexingStep(1000000);
        }
        done = true;
    });
    EXPECT_TRUE(harness.RunUntil([&] { return done; }));
    EXPECT_GE(waits, 1);
    EXPECT_TRUE(IndexRequests().empty());
    EXPECT_EQ(FieldOf(RecordStateWorld::kRealField).attributes & (kFieldIndexed | kFieldIndexToBuild), kFieldIndexed);
}

}  // namespace
