// The index keys of stored records: a key a new record, the old key of a
// changed field replaced, a duplicate unique value refused with the record
// left without number, the keys of an image stored as a new record, the
// keys a failed store leaves, a store of a table it first found without
// index keyed or refused all the same when an index came meanwhile, and the
// stores of a table whose index comes or goes between them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/index/IndexCreation.h"
#include "engine/records/RecordAddressTables.h"
#include "platform/toolbox/FileManager.h"
#include "tests/engine/index/StoreIndexWorld.h"
#include "tests/support/HeldChange.h"
#include "tests/support/ProcessHarness.h"

namespace {

using Keys = std::vector<std::pair<int64_t, int32_t>>;
using W = StoreIndexWorld;

TEST(StoredRecordKeys, NewAndChangedRecordsKeepTheirKeysEqualToTheirValues) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, false);
    for (int32_t value : {30, 10, 20}) {
        W::NewRecord(value, "v");
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
    }
    EXPECT_EQ(W::Keys(longs), (Keys{{10, 1}, {20, 2}, {30, 0}}));
    W::Load(1);
    W::SetValues(40, "v");
    SaveCurrentRecord(W::kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    EXPECT_EQ(W::Keys(longs), (Keys{{20, 2}, {30, 0}, {40, 1}}));
    // A save that changes no indexed value leaves the index alone.
    W::Load(2);
    W::SetValues(20, "other");
    SaveCurrentRecord(W::kT, false);
    EXPECT_EQ(W::Keys(longs), (Keys{{20, 2}, {30, 0}, {40, 1}}));
    EXPECT_TRUE(W::Reports().empty());
}

TEST(StoredRecordKeys, ADuplicateUniqueValueIsRefusedAndItsNumberGoesToTheNextStore) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, true);
    W::NewRecord(5);
    SaveCurrentRecord(W::kT, false);
    W::NewRecord(5);
    SaveCurrentRecord(W::kT, false);
    EXPECT_TRUE(StoreFailed());
    ASSERT_EQ(W::Reports().size(), 1u);
    EXPECT_EQ(W::Reports()[0].kind, kStoreReportKind);
    EXPECT_EQ(W::Reports()[0].code, kDuplicateValueCode);
    EXPECT_EQ(W::E().currentRecord, kNewRecord);
    EXPECT_EQ(W::E().modified, 1);
    EXPECT_EQ(W::Keys(longs), (Keys{{5, 0}}));
    // The record itself may keep its value; the next store takes number 1.
    W::SetValues(6, "");
    SaveCurrentRecord(W::kT, false);
    ASSERT_FALSE(StoreFailed());
    EXPECT_EQ(W::E().currentRecord, 1);
    W::Load(1);
    W::SetValues(6, "again");
    SaveCurrentRecord(W::kT, false);
    EXPECT_FALSE(StoreFailed());
    EXPECT_EQ(W::Keys(longs), (Keys{{5, 0}, {6, 1}}));
}

TEST(StoredRecordKeys, AnImageStoredAsNewGetsItsKeys) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, false);
    const int16_t alphas = W::IndexField(RecordStateWorld::kAlphaField, false);
    EXPECT_EQ(StoreRecordImageAsNew(W::kT, RecordStateWorld::Image(77, 0, 0, "abc"), true), 0);
    EXPECT_EQ(W::Keys(longs), (Keys{{77, 0}}));
    EXPECT_EQ(W::Keys(alphas), (Keys{{3, 0}}));
    EXPECT_EQ(CountIndexedFields(RecordStateWorld::Definitions()), 2);
}

// The main fiber's store inside a process's change that fails once it has
// replaced or added keys (the keys of one index done, another's failing, or
// the slot failing after them) leaves every index as it found it.
TEST(StoredRecordKeys, TheMainFibersFailedStoreInsideAProcessesChangeLeavesTheKeysAsBefore) {
    enum class Failing : uint8_t { kKeysOnceReplaced, kSlot };
    enum class Through : uint8_t { kChange, kNew, kArrayImageAsNew };
    struct Case {
        const char* name;
        Through through;
        Failing failing;
    };
    const Case cases[] = {
        {"changed record, its keys failing once replaced", Through::kChange, Failing::kKeysOnceReplaced},
        {"new record, its keys failing once added", Through::kNew, Failing::kKeysOnceReplaced},
        {"an array's image as a new record, its keys failing once added", Through::kArrayImageAsNew,
         Failing::kKeysOnceReplaced},
        // Last: the world's address pages never reach its file, and the
        // failure drops them, so its table takes no later store.
        {"changed record moved, its slot failing", Through::kChange, Failing::kSlot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreIndexWorld world;
        const int16_t longs = W::IndexField(RecordStateWorld::kLongField, false);
        const int16_t alphas = W::IndexField(RecordStateWorld::kAlphaField, false);
        for (const int32_t value : {10, 20}) {
            W::NewRecord(value, "v");
            SaveCurrentRecord(W::kT, false);
            ASSERT_FALSE(StoreFailed()) << LastStoreError();
        }
        FlushDataCache(true);
        const Keys longKeys = W::Keys(longs), alphaKeys = W::Keys(alphas);
        ASSERT_EQ(longKeys, (Keys{{10, 0}, {20, 1}}));
        // Longer than the stored record: a change moves.
        const std::string alpha(70, 'z');
        if (c.through == Through::kChange) {
            W::Load(1);
            W::SetValues(40, alpha);
        } else if (c.through == Through::kNew) {
            W::NewRecord(30, alpha);
        }
        RecordStoreHooks hooks;
        if (c.failing == Failing::kKeysOnceReplaced) {
            hooks.replaceIndexKeys = [](int16_t table, Handle definitions, Handle buffer, Handle stored,
                                        int32_t record) {
                EXPECT_TRUE(ReplaceRecordIndexKeys(table, definitions, buffer, stored, record));
                return false;
            };
            hooks.addImageIndexKeys = [](int16_t table, int32_t record, std::span<const uint8_t> image) {
                EXPECT_TRUE(AddImageIndexKeys(table, record, image));
                return false;
            };
        } else {
            hooks.logEnabled = [] { return true; };
            hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
                FailSlotWriteOnceCached(W::kT);
            };
        }
        SetRecordStoreHooks(hooks);
        ProcessHarness harness;
        HeldChange held;
        ASSERT_TRUE(LaunchHoldingAChange(harness, held));
        if (c.through == Through::kArrayImageAsNew) {
            EXPECT_EQ(StoreRecordImageAsNew(W::kT, RecordStateWorld::Image(30, 0, 0, "abc"), true), -1);
        } else {
            SaveCurrentRecord(W::kT, false);
        }
        mac::FailAllAllocations(false);
        mac::ClearFileCallFailures();
        SetRecordStoreHooks(RecordStoreHooks{});
        EXPECT_TRUE(StoreFailed());
        held.release = true;
        EXPECT_TRUE(harness.RunUntil([&] { return held.done; }));
        EXPECT_EQ(W::Keys(longs), longKeys);
        EXPECT_EQ(W::Keys(alphas), alphaKeys);
        LoadRecordAsCurrent(kNoRecord, W::kT, false, false, 0, 0, 0);
    }
}

// The long field indexed, the index holding the key of record 0, which
// was stored with the value 7 before there was any index.
void IndexTheLongField(bool unique) {
    const int16_t index = W::IndexField(RecordStateWorld::kLongField, unique);
    FieldValue seven;
    seven.number = 7;
    ASSERT_TRUE(BeginTableIndexAccess(index));
    AddIndexKey(FieldIndexKey(seven, GetIndexEntry(index)->keyType), 0);
    EndTableIndexAccess();
}

// The field indexed by another process when the store asks for its record's
// block: a store of a table without index lets other processes run there.
ProcessHarness*& IndexingHarness() {
    static ProcessHarness* harness = nullptr;
    return harness;
}
bool gUniqueIndex = false;
int32_t gRecordBlock = 0;
bool (*gWorldSpace)(int32_t, uint32_t*) = nullptr;
bool SpaceLettingAnIndexIn(int32_t size, uint32_t* address) {
    if (size != gRecordBlock) return gWorldSpace(size, address);
    if (ProcessHarness* harness = std::exchange(IndexingHarness(), nullptr)) {
        bool indexed = false;
        harness->Launch([&] {
            IndexTheLongField(gUniqueIndex);
            indexed = true;
        });
        EXPECT_TRUE(harness->RunUntil([&] { return indexed; }));
    }
    return gWorldSpace(size, address);
}

// The store learns once what its table's indexes ask of it, as it asks for
// its record's block; an index that another process adds meanwhile still
// takes the record's key, or refuses its duplicate value, as one there
// before it does.
TEST(StoredRecordKeys, AnIndexAddedWhileTheStoreFoundItsSpaceKeysOrRefusesTheRecord) {
    struct Case {
        const char* name;
        bool unique;
        bool meanwhile;
    };
    const Case cases[] = {
        {"an index there before the store", false, false},
        {"an index added by another process while the store finds its space", false, true},
        {"a unique index there before the store", true, false},
        {"a unique index added by another process while the store finds its space", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreIndexWorld world;
        ProcessHarness harness;
        W::NewRecord(7, "v");
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        if (!c.meanwhile) IndexTheLongField(c.unique);
        W::NewRecord(7, "v");
        gRecordBlock =
            kRecordBlockHeaderSize + PackedRecordImageSize(RecordStateWorld::Definitions(), W::E().recordBuffer);
        const DataFileHooks saved = GetDataFileHooks();
        DataFileHooks hooks = saved;
        gWorldSpace = saved.allocateSpace;
        hooks.allocateSpace = SpaceLettingAnIndexIn;
        SetDataFileHooks(hooks);
        gUniqueIndex = c.unique;
        if (c.meanwhile) IndexingHarness() = &harness;
        SaveCurrentRecord(W::kT, false);
        SetDataFileHooks(saved);
        IndexingHarness() = nullptr;
        ASSERT_EQ(IndexCount(), 1);
        if (c.unique) {
            EXPECT_TRUE(StoreFailed());
            EXPECT_EQ(LastStoreError(), kDuplicateValueCode);
            EXPECT_EQ(W::Keys(1), (Keys{{7, 0}}));
        } else {
            EXPECT_FALSE(StoreFailed()) << LastStoreError();
            EXPECT_EQ(W::Keys(1), (Keys{{7, 0}, {7, 1}}));
        }
    }
}

// The index side's answer of no index work speaks for its own hooks only:
// a unique check set in its place is asked by a store of a table without
// index, and its refusal holds.
TEST(StoredRecordKeys, AUniqueCheckSetInTheIndexSidesPlaceIsAskedWhereNoFieldIsIndexed) {
    StoreIndexWorld world;
    const RecordStoreHooks saved = GetRecordStoreHooks();
    RecordStoreHooks hooks = saved;
    hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t) { return false; };
    SetRecordStoreHooks(hooks);
    W::NewRecord(7, "v");
    SaveCurrentRecord(W::kT, false);
    SetRecordStoreHooks(saved);
    EXPECT_TRUE(StoreFailed());
    EXPECT_EQ(LastStoreError(), kDuplicateValueCode);
    EXPECT_EQ(W::E().currentRecord, kNewRecord);
}

// The definitions as the engine's own look-up keeps them: the structure's
// epoch moves only where the definitions are written, as in a running
// database (the world's own look-up moves it at every access).
Handle& SteadyDefinitions() {
    static Handle h = 0;
    return h;
}

void SetSteadyField(int16_t field, uint16_t attributes, uint16_t indexNumber) {
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(SteadyDefinitions()) + FieldDefinitionOffset(field), sizeof d);
    d.attributes = attributes;
    d.indexNumber = indexNumber;
    IndexFieldPath path;
    path.words[0] = field;
    path.words[1] = W::kT;
    ASSERT_TRUE(WritePathField(path, d));
}

// Records saved while the table's field has no index in its definition
// (the index itself made before them), then the index written into the
// definition: the next save is keyed. The index taken out of the definition
// again, the save after is told it has no index work.
TEST(StoredRecordKeys, AnIndexWrittenInOrOutBetweenSavesIsSeenByTheNext) {
    StoreIndexWorld world;
    SteadyDefinitions() = RecordStateWorld::Definitions();
    RecordStateHooks state = GetRecordStateHooks();
    state.tableDefinitions = [](int16_t t) { return t == W::kT ? SteadyDefinitions() : Handle(0); };
    SetRecordStateHooks(state);
    const auto save = [](int32_t value) {
        LoadRecordAsCurrent(kNewRecord, W::kT, false, false, 0, 0, 0);
        FieldValue v;
        v.number = value;
        SetRecordFieldValue(SteadyDefinitions(), W::E().recordBuffer, RecordStateWorld::kLongField, v);
        W::E().modified = 1;
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
    };
    const auto work = [] { return GetRecordStoreHooks().saveIndexWork(W::kT, SteadyDefinitions()); };
    const int16_t index = AddIndexEntry(uint8_t(FieldType::longInteger), 0, IndexFieldPath{});
    save(7);
    save(8);
    EXPECT_EQ(work().indexedFields, 0);

    SetSteadyField(RecordStateWorld::kLongField, kFieldIndexed, uint16_t(index));
    save(9);
    EXPECT_EQ(W::Keys(index), (Keys{{9, 2}}));

    SetSteadyField(RecordStateWorld::kLongField, 0, kNoIndexNumber);
    EXPECT_EQ(work().indexedFields, 0);
    EXPECT_FALSE(work().uniqueFields);
    save(10);
    EXPECT_EQ(W::Keys(index), (Keys{{9, 2}}));
    EXPECT_TRUE(W::Reports().empty());
}

}  // namespace
