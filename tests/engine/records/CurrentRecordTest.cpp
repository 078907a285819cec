// The current record: loads from the data file, keeping, releasing and
// starting records, the load group, read-only loads and the locks between
// processes under the real scheduler, and the second read after a failure.
#include "engine/records/CurrentRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableEntries.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"

namespace current_record_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

class CurrentRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < 4; ++i) W::AddRecord(10 * i);
    }
    void TearDown() override { SetEngineSecurityHooks(EngineSecurityHooks()); }
    RecordStateWorld fWorld;
    static TableSelectionEntry& E() { return *TableEntryOf(kT); }
};

TEST_F(CurrentRecordTest, ALoadReadsLocksAndCounts) {
    LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
    EXPECT_FALSE(LoadFailed());
    EXPECT_EQ(E().currentRecord, 2);
    EXPECT_EQ(E().loaded, 1);
    EXPECT_EQ(W::CurrentLong(), 20);
    EXPECT_GT(E().storedSize, 0);
    const uint32_t changes = E().recordChanges;
    // -2 keeps the record and its lock and counts nothing.
    LoadRecordAsCurrent(kKeepCurrentRecord, kT, true, false, 0, 0, 0);
    EXPECT_EQ(E().currentRecord, 2);
    EXPECT_EQ(E().recordChanges, changes);
    EXPECT_EQ(W::CurrentLong(), 20);
    // -1 releases; -3 starts a new, modified record.
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    EXPECT_EQ(E().currentRecord, kNoRecord);
    EXPECT_EQ(E().recordBuffer, 0u);
    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    EXPECT_EQ(E().modified, 1);
    EXPECT_NE(E().recordBuffer, 0u);
}

TEST_F(CurrentRecordTest, ANumberBeyondTheAddressesFailsWithoutARead) {
    mac::FailFileCallAfter(mac::FileCallKind::kRead, 1, mac::ioErr, 1);
    LoadRecordAsCurrent(9, kT, false, false, 0, 0, 0);
    // The armed failure is still waiting: the load read nothing.
    uint8_t bytes[4];
    int32_t count = 4;
    mac::SetFPos(TheDataFile().segments[0].fileRef, mac::fsFromStart, 0);
    EXPECT_EQ(mac::FSRead(TheDataFile().segments[0].fileRef, &count, bytes), mac::ioErr);
    mac::ClearFileCallFailures();
    EXPECT_TRUE(LoadFailed());
    EXPECT_EQ(LastLoadError(), kRecordMissing);
    EXPECT_EQ(E().currentRecord, kNoRecord);
    EXPECT_TRUE(AddressTableWorld::World().reported.empty());
}

// Inside a transaction a record it keeps no copy of is the file's, found in
// the cache before the disk (a record stored and not flushed yet is only
// there); a number beyond the addresses it keeps no copy of fails unread.
TEST_F(CurrentRecordTest, InATransactionAnUntouchedRecordComesFromTheCacheAndAnUnkeptNumberFails) {
    RecordStateHooks hooks = GetRecordStateHooks();
    const RecordStateHooks saved = hooks;
    hooks.inTransaction = [] { return true; };
    hooks.transactionRecord = [](int16_t, int32_t) { return Handle(0); };
    SetRecordStateHooks(hooks);
    const record_test::ImageBytes image = W::Image(777, 0, 0, "");
    ASSERT_TRUE(W::CacheImage(1, image));
    LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
    EXPECT_FALSE(LoadFailed());
    EXPECT_EQ(W::CurrentLong(), 777);
    mac::FailFileCallAfter(mac::FileCallKind::kRead, 1, mac::ioErr, 1);
    LoadRecordAsCurrent(kTransactionRecordBase + 1, kT, false, false, 0, 0, 0);
    uint8_t bytes[4];
    int32_t count = 4;
    mac::SetFPos(TheDataFile().segments[0].fileRef, mac::fsFromStart, 0);
    EXPECT_EQ(mac::FSRead(TheDataFile().segments[0].fileRef, &count, bytes), mac::ioErr);
    mac::ClearFileCallFailures();
    EXPECT_TRUE(LoadFailed());
    EXPECT_EQ(E().currentRecord, kNoRecord);
    SetRecordStateHooks(saved);
}

TEST_F(CurrentRecordTest, AUserOutsideTheLoadGroupLoadsNothing) {
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.loadGroup = [](int16_t) { return int16_t(5); };
    SetRecordStateHooks(hooks);
    EngineSecurityHooks security;
    security.isCurrentUserInGroup = [](int32_t group) { return group != 5; };
    SetEngineSecurityHooks(security);
    LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
    EXPECT_TRUE(LoadFailed());
    EXPECT_EQ(LastLoadError(), kNoLoadAccess);
    EXPECT_EQ(E().loaded, 0);
    EXPECT_EQ(E().recordBuffer, 0u);
}

// The load group is kept between loads and asked again once the structure changes: a group
// set between finds refuses the next one, and lifted lets the one after load.
TEST_F(CurrentRecordTest, TheLoadGroupIsAskedAgainWhenTheStructureChanges) {
    static int16_t group = 0;
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.loadGroup = [](int16_t) { return group; };
    SetRecordStateHooks(hooks);
    EngineSecurityHooks security;
    security.isCurrentUserInGroup = [](int32_t g) { return g != 5; };
    SetEngineSecurityHooks(security);
    for (const int16_t set : {int16_t(0), int16_t(5), int16_t(0)}) {
        group = set;
        StructureChanged();
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        EXPECT_EQ(LoadFailed(), set == 5) << set;
        EXPECT_EQ(E().loaded, set == 5 ? 0 : 1) << set;
        LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
        EXPECT_EQ(LastLoadError() == kNoLoadAccess, set == 5) << set;
    }
    group = 0;
}

TEST_F(CurrentRecordTest, ADeletedRecordLoadsEmptyAndMissing) {
    SetRecordAddress(3, kT, ~kEmptyFreeChain, 0);
    Handle buffer = 0;
    FetchRecordBuffer(W::Definitions(), &buffer, 3, kT, false);
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(E().missing, 1);
    EXPECT_EQ(E().lockedElsewhere, 1);
    DisposeRecord(W::Definitions(), buffer);
}

TEST_F(CurrentRecordTest, LocksBetweenProcesses) {
    ProcessHarness harness;
    int step = 0;
    uint8_t firstElsewhere = 9, secondElsewhere = 9, readOnlyElsewhere = 9;
    int16_t readOnlyOwner = -1, firstOwner = -1, me = 0;
    int32_t secondValue = 0;
    harness.Launch([&] {
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        LoadRecordAsCurrent(kKeepCurrentRecord, kT, false, false, 0, 0, 0);
        firstElsewhere = E().lockedElsewhere;
        firstOwner = GetRecordLockOwner(kT, 1);
        me = int16_t(GetCurrentProcessNumber());
        // A read-only load takes no lock.
        E().readOnlyLoad = 1;
        LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
        readOnlyElsewhere = E().lockedElsewhere;
        readOnlyOwner = GetRecordLockOwner(kT, 2);
        E().readOnlyLoad = 0;
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        step = 1;
        ProcessHarness::WaitUntil([&] { return step == 2; });
        UnloadCurrentRecord(kT);
        step = 3;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return step == 1; });
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        secondElsewhere = E().lockedElsewhere;
        secondValue = W::CurrentLong();
        step = 2;
        ProcessHarness::WaitUntil([&] { return step == 3; });
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        secondElsewhere += uint8_t(E().lockedElsewhere * 10);
        step = 4;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return step == 4; }, 500));
    EXPECT_EQ(firstElsewhere, 0);
    EXPECT_EQ(firstOwner, me);
    EXPECT_EQ(readOnlyElsewhere, 1);
    EXPECT_EQ(readOnlyOwner, 0);
    EXPECT_EQ(secondElsewhere, 1);  // read-only while the first held it, locked after
    EXPECT_EQ(secondValue, 10);
}

// A process loading one record after another, as finds in turn do (most in
// another lock range than the one before), holds each while it stands: the
// other process's load of it meanwhile is read-only and names it the owner,
// and once it has moved on the records it gave up load locked.
TEST_F(CurrentRecordTest, EachRecordOfFindsInTurnStaysLockedToAnotherProcess) {
    while (TableSlotCount(kT) < 2 * kRecordsPerLockPage) W::AddRecord(TableSlotCount(kT) * 10);
    const std::vector<int32_t> finds = {1, kRecordsPerLockPage + 18, 2, kRecordsPerLockPage + 19, 3, 3, 700};
    ProcessHarness harness;
    int32_t step = 0;
    int16_t finder = 0;
    bool finderDone = false;
    std::vector<int32_t> finderSaw, otherSaw, givenUpSaw;
    harness.Launch([&] {
        finder = int16_t(GetCurrentProcessNumber());
        for (size_t i = 0; i < finds.size(); ++i) {
            LoadRecordAsCurrent(finds[i], kT, false, false, 0, 0, 0);
            finderSaw.push_back(E().lockedElsewhere * 100 + E().recordLockCount);
            step = int32_t(2 * i + 1);
            ProcessHarness::WaitUntil([&] { return step >= int32_t(2 * i + 2); });
        }
        ProcessHarness::WaitUntil([&] { return step == 100; });
        finderDone = true;
    });
    harness.Launch([&] {
        for (size_t i = 0; i < finds.size(); ++i) {
            ProcessHarness::WaitUntil([&] { return step == int32_t(2 * i + 1); });
            LoadRecordAsCurrent(finds[i], kT, false, false, 0, 0, 0);
            otherSaw.push_back(E().lockedElsewhere * 100000 + GetRecordLockOwner(kT, finds[i]) * 1000 +
                               W::CurrentLong() / 10);
            UnloadCurrentRecord(kT);
            step = int32_t(2 * i + 2);
        }
        for (const int32_t r : {1, kRecordsPerLockPage + 18, 2, kRecordsPerLockPage + 19}) {
            LoadRecordAsCurrent(r, kT, false, false, 0, 0, 0);
            givenUpSaw.push_back(E().lockedElsewhere);
        }
        UnloadCurrentRecord(kT);
        step = 100;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return finderDone; }, 2000));
    EXPECT_EQ(finderSaw, std::vector<int32_t>(finds.size(), 1));  // locked, the one lock counted
    std::vector<int32_t> held;
    for (const int32_t r : finds) held.push_back(100000 + finder * 1000 + r);
    EXPECT_EQ(otherSaw, held);
    EXPECT_EQ(givenUpSaw, std::vector<int32_t>(4, 0));
}

// A walk in place reads each range's lock page once between its
// interruptions: a lock taken while it was interrupted keeps the record
// from being read in place, and the lock given back lets it be read again.
TEST_F(CurrentRecordTest, AWalkInPlaceSeesTheLocksTakenWhileItWasInterrupted) {
    ProcessHarness harness;
    bool done = false;
    std::vector<int> opened;
    harness.Launch([&] {
        for (int32_t r = 0; r < 4; ++r) {
            ASSERT_TRUE(W::CacheImage(r, W::PackedImage(r)));
        }
        RecordInPlaceOpener opener;
        RecordInPlace read;
        const auto open = [&](int32_t r) { opened.push_back(opener.Open(kT, r, &read) ? 1 : 0); };
        open(0);
        open(1);
        EXPECT_TRUE(LockRecord(kT, 2));
        opener.Interrupted();
        open(2);
        open(3);
        UnlockRecord(2, kT);
        opener.Interrupted();
        open(2);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 500));
    EXPECT_EQ(opened, (std::vector<int>{1, 1, 0, 1, 1}));
}

// Images whose fields come after an alpha of a length of their own, each laid out as packing
// lays it out or damaged in one way, opened by a walk in place one after another: each opens, or
// not, as the full checks open it alone, at the same bytes and stored size.
TEST_F(CurrentRecordTest, AWalkInPlaceOpensShiftedLayoutsAsTheFullChecksDo) {
    const Handle held = W::Definitions();
    W::Definitions() = record_test::MakeDefinitions(
        {{FieldType::longInteger, 0}, {FieldType::alpha, 4}, {FieldType::real, 86}, {FieldType::boolean, 96}}, 98);
    struct Shape {
        const char* what;
        int32_t length;    // the alpha's characters
        int32_t shift;     // added to the real's offset
        int32_t extra;     // data bytes past the last field
        uint8_t lastType;  // the last entry's type
        uint8_t firstType = uint8_t(FieldType::longInteger);
        int32_t alphaShift = 0;  // added to the alpha's offset
        int32_t laidOutFor = -1;  // the alpha length the offsets after it are laid out for (-1: its own)
    };
    const uint8_t boolean = uint8_t(FieldType::boolean);
    // A number for each shape within the table's addresses (four are made by the fixture).
    for (int32_t r = 4; r < 15; ++r) W::AddRecord(r);
    const Shape shapes[] = {
        {"as kept", 3, 0, 0, boolean},
        {"longer", 9, 0, 0, boolean},
        {"empty", 0, 0, 0, boolean},
        {"the longest", 80, 0, 0, boolean},
        {"too long", 81, 0, 0, boolean},
        {"a real over the boolean", 5, 2, 0, boolean},
        {"data past the fields", 5, 0, 2, boolean},
        {"another type", 5, 0, 0, uint8_t(FieldType::integer)},
        {"shorter again", 1, 0, 0, boolean},
        {"another type before the alpha", 5, 0, 0, boolean, uint8_t(FieldType::integer)},
        {"the alpha moved", 5, 0, 0, boolean, uint8_t(FieldType::longInteger), 2},
        {"the real within the alpha", 9, -4, 0, boolean},
        // The data size and entries of one opened before ("longer"), which the walk keeps.
        {"as longer, a character fewer", 8, 0, 0, boolean},
        {"as longer, a length past its bytes", 11, 0, 0, boolean, uint8_t(FieldType::longInteger), 0, 9},
        {"as longer, another type", 9, 0, 0, uint8_t(FieldType::integer)},
    };
    ProcessHarness harness;
    bool done = false;
    std::vector<int> opened;
    harness.Launch([&] {
        int32_t record = 0;
        for (const Shape& shape : shapes) {
            const int32_t span = ((shape.laidOutFor < 0 ? shape.length : shape.laidOutFor) + 2) & ~1;
            record_test::ImageWriter w(false);
            w.Field(FieldType(shape.firstType), 0, 0);
            w.Field(FieldType::alpha, 0, int16_t(4 + shape.alphaShift));
            w.Field(FieldType::real, 0, int16_t(4 + span + shape.shift));
            w.Field(FieldType(shape.lastType), 0, int16_t(14 + span));
            record_test::ImageBytes d(size_t(16 + span + shape.extra), 0);
            record_test::Put32(d, 0, 100 + record, false);
            d[4] = uint8_t(shape.length);
            for (int32_t c = 0; c < shape.length && 5 + c < int32_t(d.size()); ++c) d[size_t(5 + c)] = 'a';
            w.Data(d);
            ASSERT_TRUE(W::CacheImage(record++, w.Bytes(0, 0)));
        }
        RecordInPlaceOpener opener;
        for (int32_t r = 0; r < record; ++r) {
            SCOPED_TRACE(shapes[r].what);
            RecordInPlace walked, alone;
            const bool walkOpened = opener.Open(kT, r, &walked);
            const bool aloneOpened = OpenRecordInPlace(kT, r, &alone);
            EXPECT_EQ(walkOpened, aloneOpened);
            opened.push_back(walkOpened ? 1 : 0);
            if (!walkOpened || !aloneOpened) continue;
            EXPECT_EQ(walked.plain.image, alone.plain.image);
            EXPECT_EQ(walked.plain.data, alone.plain.data);
            EXPECT_EQ(walked.plain.count, alone.plain.count);
            EXPECT_EQ(walked.plain.fixed, alone.plain.fixed);
            EXPECT_EQ(walked.storedSize, alone.storedSize);
        }
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 500));
    EXPECT_EQ(opened, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
    mac::DisposeHandle(W::Definitions());
    W::Definitions() = held;
}

// Records read in place as current in turn leave the table's entry, the load's words and the
// locks as loading each leaves them: the one before unlocked, this one locked by the process,
// one change for each load and each unload, its stored place and size; its number fields are
// read from its image; a record another process locks is left to the load, and the walk's end
// loads the last one as its load would have left it.
TEST_F(CurrentRecordTest, RecordsReadInPlaceStandAsTheirLoadsLeaveThem) {
    const int32_t uncached = W::AddRecord(50);
    ProcessHarness harness;
    int step = 0;
    int16_t other = 0;
    harness.Launch([&] {
        for (int32_t r = 0; r < 4; ++r) {
            // The alpha of a length of its own.
            const std::string alpha(size_t(1 + 2 * r), 'a');
            ASSERT_TRUE(W::CacheImage(r, W::PackedImage(100 + r, alpha), 4096 * (r + 1)));
        }
        EXPECT_TRUE(LockRecord(kT, 3));
        other = int16_t(GetCurrentProcessNumber());
        step = 1;
        ProcessHarness::WaitUntil([&] { return step == 2; });
        UnlockRecord(3, kT);
        step = 3;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return step == 1; });
        struct Stand {
            uint32_t changes;
            uint8_t elsewhere, modified, missing;
            int32_t address, size;
            int16_t owner, ownerBefore, loadError;
            bool failed;
            bool operator==(const Stand&) const = default;
        };
        const auto stand = [&](int32_t r, int32_t before, uint32_t changesBefore) {
            return Stand{E().recordChanges - changesBefore,
                         E().lockedElsewhere,
                         E().modified,
                         E().missing,
                         E().storedAddress,
                         E().storedSize,
                         GetRecordLockOwner(kT, r),
                         before >= 0 ? GetRecordLockOwner(kT, before) : int16_t(-1),
                         LastLoadError(),
                         LoadFailed()};
        };
        const int32_t order[] = {0, 1, 2, 1, 0, 2};
        std::vector<Stand> loaded, inPlace;
        int32_t before = -1;
        for (const int32_t r : order) {
            const uint32_t changes = E().recordChanges;
            LoadRecordAsCurrent(r, kT, false, false, 0, 0, 0);
            loaded.push_back(stand(r, before, changes));
            before = r;
        }
        UnloadCurrentRecord(kT);
        std::vector<int32_t> read;
        before = -1;
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);  // standing when the walk starts
        {
            RecordsInPlaceAsCurrent walk(kT);
            // A record the cache does not hold: left to the load, the one loaded with it.
            EXPECT_FALSE(walk.Open(uncached));
            EXPECT_EQ(E().loaded, 1);
            EXPECT_EQ(E().currentRecord, 1);
            EXPECT_EQ(GetRecordLockOwner(kT, uncached), 0);
            for (const int32_t r : order) {
                const uint32_t changes = E().recordChanges;
                EXPECT_TRUE(walk.Open(r)) << r;
                ASSERT_NE(E().readInPlace, nullptr);
                EXPECT_EQ(E().loaded, 0);
                uint8_t type = 0;
                ScalarFieldValue v;
                EXPECT_TRUE(ReadScalarImageField(W::Definitions(), E().readInPlace->plain, W::kLongField, &type, &v));
                read.push_back(v.number);
                walk.Close();
                EXPECT_EQ(E().readInPlace, nullptr);
                inPlace.push_back(stand(r, before, changes));
                before = r;
            }
            walk.Finish();
            EXPECT_EQ(E().loaded, 1);
            EXPECT_EQ(E().currentRecord, 2);
            EXPECT_EQ(E().lockedElsewhere, 0);
            EXPECT_EQ(W::CurrentLong(), 102);
            // Another process's lock: left to the load, which reads the record read-only.
            EXPECT_FALSE(walk.Open(3));
            EXPECT_EQ(GetRecordLockOwner(kT, 2), 0);
            EXPECT_EQ(GetRecordLockOwner(kT, 3), other);
            walk.Release();
            LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
            EXPECT_EQ(E().lockedElsewhere, 1);
            EXPECT_EQ(W::CurrentLong(), 103);
        }
        {
            // A record the cache does not hold after one standing in place: neither keeps a lock.
            UnloadCurrentRecord(kT);
            RecordsInPlaceAsCurrent walk(kT);
            EXPECT_TRUE(walk.Open(0));
            walk.Close();
            EXPECT_EQ(GetRecordLockOwner(kT, 0), int16_t(GetCurrentProcessNumber()));
            EXPECT_FALSE(walk.Open(uncached));
            EXPECT_EQ(GetRecordLockOwner(kT, 0), 0);
            EXPECT_EQ(GetRecordLockOwner(kT, uncached), 0);
        }
        // The first open gave up the record standing (one change) before its own load's.
        ASSERT_FALSE(inPlace.empty());
        inPlace.front().changes -= 1;
        EXPECT_TRUE(inPlace == loaded);
        EXPECT_EQ(read, (std::vector<int32_t>{100, 101, 102, 101, 100, 102}));
        EXPECT_EQ(GetRecordLockOwner(kT, 1), 0);
        UnloadCurrentRecord(kT);
        step = 2;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return step == 3; }, 500));
}

// A walk in place keeps the table's definitions for the reads of its records' fields while
// no other process runs; once one has run (and changed the structure), the next record
// comes with the definitions as they are then.
TEST_F(CurrentRecordTest, AWalkInPlaceTakesTheDefinitionsAgainAfterAnotherProcessRan) {
    ProcessHarness harness;
    const Handle before = W::Definitions();
    const int32_t size = mac::GetHandleSize(before);
    const Handle changed = mac::NewHandle(size);
    std::memcpy(mac::HandleData(changed), mac::HandleData(before), size_t(size));
    bool walked = false, swapped = false;
    std::vector<Handle> seen;
    std::vector<int32_t> values;
    harness.Launch([&] {
        for (int32_t r = 0; r < 3; ++r) {
            ASSERT_TRUE(W::CacheImage(r, W::PackedImage(100 + r)));
        }
        RecordsInPlaceAsCurrent walk(kT);
        const auto visit = [&](int32_t r) {
            ASSERT_TRUE(walk.Open(r)) << r;
            seen.push_back(E().readInPlace->definitions);
            uint8_t type = 0;
            ScalarFieldValue v;
            EXPECT_TRUE(ReadScalarImageField(E().readInPlace->definitions, E().readInPlace->plain, W::kLongField,
                                             &type, &v));
            values.push_back(v.number);
            walk.Close();
        };
        visit(0);
        visit(1);
        walked = true;
        ProcessHarness::WaitUntil([&] { return swapped; });
        visit(2);
        walk.Release();
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return walked; });
        W::Definitions() = changed;
        swapped = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return !seen.empty() && seen.size() == 3; }, 500));
    W::Definitions() = before;
    mac::DisposeHandle(changed);
    EXPECT_EQ(seen, (std::vector<Handle>{before, before, changed}));
    EXPECT_EQ(values, (std::vector<int32_t>{100, 101, 102}));
}

// A record whose data area is as long as its alpha value packs, written to the file.
int32_t AddRecordNamed(int32_t number, const std::string& name) {
    record_test::ImageWriter w(false);
    w.Field(FieldType::longInteger, 0, 0);
    w.Field(FieldType::real, 0, 4);
    w.Field(FieldType::number8, 0, 14);
    w.Field(FieldType::alpha, 0, 22);
    record_test::ImageBytes d(size_t(22 + 2 + name.size() + name.size() % 2), 0);
    record_test::Put32(d, 0, number, false);
    record_test::PutReal(d, 4, -number * 0.5);
    record_test::PutAlpha(d, 22, name);
    w.Data(d);
    return W::AddRecordImage(w.Bytes(0, 0));
}

// Records loaded in turn under a reuse scope, each freed before the next,
// show their own values in blocks of their own sizes, as each alone does;
// the kept blocks go when the scope ends.
TEST_F(CurrentRecordTest, RecordsLoadedInTurnOnKeptBlocksAreEachAsAlone) {
    // Data areas of different sizes, as alpha values of different lengths pack.
    const std::string names[] = {"a name longer than the area of the others", "b", "", "mid name"};
    std::vector<int32_t> records;
    for (int32_t i = 0; i < 4; ++i) records.push_back(AddRecordNamed(100 + i, names[i]));
    struct Seen {
        int32_t number = 0;
        std::string alpha;
        int32_t bufferSize = 0, entriesSize = 0;
        bool operator==(const Seen&) const = default;
    };
    const auto load = [](int32_t record) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        Seen seen;
        const Handle buffer = E().recordBuffer;
        if (buffer == 0 || RecordBlockSize(buffer) < int32_t(sizeof(RecordBufferHeader))) return seen;
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        FieldValue v;
        GetRecordFieldValue(W::Definitions(), buffer, W::kAlphaField, &v);
        seen = {W::CurrentLong(), std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]),
                RecordBlockSize(buffer), RecordBlockSize(h.entries)};
        UnloadCurrentRecord(kT);
        return seen;
    };
    std::vector<Seen> alone;
    for (const int32_t record : records) alone.push_back(load(record));
    Handle buffer = 0, entries = 0;
    {
        const RecordBlockReuseScope reuse;
        for (int32_t pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < records.size(); ++i) {
                const Seen seen = load(records[i]);
                EXPECT_EQ(seen.number, 100 + int32_t(i));
                EXPECT_EQ(seen.alpha, names[i]);
                EXPECT_TRUE(seen == alone[i]) << i;
                if (i > 0) {
                    EXPECT_NE(seen.bufferSize, alone[i - 1].bufferSize) << i;
                }
            }
        ASSERT_TRUE(TakeSpareRecordBlocks(8, 8, &buffer, &entries));
        EXPECT_EQ(RecordBlockSize(buffer), 8);
        DisposeRecordBlock(buffer);
        DisposeRecordBlock(entries);
        load(records[0]);
    }
    EXPECT_FALSE(TakeSpareRecordBlocks(8, 8, &buffer, &entries));
}

// A record buffer's bytes and its entries' bytes, the header's serial and
// entries' handle left out (they differ between equal records); none when
// there is no buffer.
struct RecordBufferBytes {
    std::vector<uint8_t> buffer, entries;
    bool operator==(const RecordBufferBytes&) const = default;
};

RecordBufferBytes BytesOfRecordBuffer(Handle buffer) {
    RecordBufferBytes b;
    if (buffer == 0) return b;
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(buffer), sizeof h);
    const Handle entries = h.entries;
    h.serial = 0;
    h.entries = 0;
    b.buffer.assign(CacheHandleData(buffer), CacheHandleData(buffer) + RecordBlockSize(buffer));
    std::memcpy(b.buffer.data(), &h, sizeof h);
    b.entries.assign(CacheHandleData(entries), CacheHandleData(entries) + RecordBlockSize(entries));
    return b;
}

// The bytes of a new current record's buffer under the world's definitions: a new buffer's, its
// state before its changes marked the empty record; none when it could not be made.
RecordBufferBytes EmptyRecordBytes() {
    Handle fresh = 0;
    NewRecordBuffer(W::Definitions(), &fresh, true);
    if (fresh == 0) return {};
    RecordBufferBytes empty = BytesOfRecordBuffer(fresh);
    std::memcpy(empty.buffer.data() + offsetof(RecordBufferHeader, previous), &kEmptyPreviousMark, 4);
    DisposeRecord(W::Definitions(), fresh);
    return empty;
}

// A record loaded over the one current takes the blocks that one gives up: each record so
// loaded, longer or shorter than the one before, is byte for byte what it is loaded alone (its
// serial and entry handle aside), and once the load is done no block is kept for another.
TEST_F(CurrentRecordTest, ARecordLoadedOverAnotherIsByteForByteAsAlone) {
    const std::string names[] = {"a name longer than the area of the others", "b", "", "mid name", "z"};
    std::vector<int32_t> records;
    for (int32_t i = 0; i < 5; ++i) records.push_back(AddRecordNamed(100 + i, names[i]));
    const auto current = [] { return BytesOfRecordBuffer(E().recordBuffer); };
    std::vector<RecordBufferBytes> alone;
    for (const int32_t record : records) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        alone.push_back(current());
        UnloadCurrentRecord(kT);
    }
    // Each after each of the others: longer after shorter and shorter after longer.
    for (size_t before = 0; before < records.size(); ++before)
        for (size_t i = 0; i < records.size(); ++i) {
            if (i == before) continue;
            LoadRecordAsCurrent(records[before], kT, false, false, 0, 0, 0);
            LoadRecordAsCurrent(records[i], kT, false, false, 0, 0, 0);
            SCOPED_TRACE(testing::Message() << "record " << i << " after " << before);
            EXPECT_FALSE(LoadFailed());
            EXPECT_EQ(E().currentRecord, records[i]);
            EXPECT_EQ(W::CurrentLong(), 100 + int32_t(i));
            EXPECT_TRUE(current() == alone[i]);
            Handle buffer = 0, entries = 0;
            EXPECT_FALSE(TakeSpareRecordBlocks(8, 8, &buffer, &entries));
            UnloadCurrentRecord(kT);
        }
}

// A record loaded over one changed and not saved, within a scope that keeps the blocks given
// up, stands as when loaded alone: its bytes, no change marked, its lock and the counts of a
// load, and the record before neither saved nor left locked.
TEST_F(CurrentRecordTest, ARecordLoadedOverAChangedOneStandsAsLoadedAlone) {
    // In a process of its own: its loads take real locks.
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        const int32_t target = AddRecordNamed(7, "a name that is longer than any before");
        LoadRecordAsCurrent(target, kT, false, false, 0, 0, 0);
        const RecordBufferBytes alone = BytesOfRecordBuffer(E().recordBuffer);
        const int16_t lockAlone = GetRecordLockOwner(kT, target);
        const uint8_t elsewhereAlone = E().lockedElsewhere;
        EXPECT_EQ(elsewhereAlone, 0);
        EXPECT_NE(lockAlone, 0);
        UnloadCurrentRecord(kT);
        struct Case {
            int32_t before;  // the record changed first (kNewRecord: a new one)
            bool scoped;
        } const cases[] = {{2, true}, {2, false}, {kNewRecord, true}, {target, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "before " << c.before << (c.scoped ? " scoped" : ""));
            LoadRecordAsCurrent(c.before, kT, false, false, 0, 0, 0);
            FieldValue v;
            v.real = 4.5;
            SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kRealField, v);
            E().modified = 1;
            const uint32_t changes = E().recordChanges;
            {
                std::optional<RecordBlockReuseScope> reuse;
                if (c.scoped) reuse.emplace();
                LoadRecordAsCurrent(target, kT, false, false, 0, 0, 0);
            }
            EXPECT_FALSE(LoadFailed());
            EXPECT_EQ(E().currentRecord, target);
            EXPECT_EQ(E().modified, 0);
            EXPECT_EQ(E().lockedElsewhere, elsewhereAlone);
            EXPECT_EQ(E().recordChanges, changes + 2);
            EXPECT_TRUE(BytesOfRecordBuffer(E().recordBuffer) == alone);
            EXPECT_EQ(GetRecordLockOwner(kT, target), lockAlone);
            if (c.before >= 0 && c.before != target) {
                EXPECT_EQ(GetRecordLockOwner(kT, c.before), 0);
            }
            UnloadCurrentRecord(kT);
            LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
            GetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kRealField, &v);
            EXPECT_EQ(v.real, 0.0) << "the change was not saved";
            UnloadCurrentRecord(kT);
        }
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// An image held in the cache unpacks only to the end its block has: an end
// given past it cuts the image there, which then lacks its data. The unpack
// reads it through a cursor of its own.
TEST_F(CurrentRecordTest, AnImageInTheCacheUnpacksNoFurtherThanItsBlock) {
    const record_test::ImageBytes image = W::PackedImage(41, "abcdef");
    const int32_t whole = int32_t(kRecordImagePrefix + image.size());
    struct Case {
        int32_t held;  // bytes of the image the block holds
        int32_t end;   // the end the unpack is given
        bool unpacks;
    } const cases[] = {{whole, whole, true},
                       {whole, whole + 64, true},
                       {whole - 4, whole, false},
                       {whole - 4, whole - 4, false},
                       {kRecordImagePrefix + 1, whole, false}};
    std::vector<uint8_t> memory(size_t(1) << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << " end " << c.end);
        const Handle block = NewCacheHandle(whole, kCacheKindRecordImage);
        ASSERT_TRUE(IsCacheZoneHandle(block));
        std::memset(CacheHandleData(block), 0, kRecordImagePrefix);
        std::memcpy(CacheHandleData(block) + kRecordImagePrefix, image.data(), image.size());
        SetCacheHandleSize(block, c.held);
        ASSERT_EQ(GetCacheHandleSize(block), c.held);
        Handle buffer = 0;
        int32_t packedSize = 0;
        // A caller's own image, part read: the unpack leaves it as it stands.
        const RecordImageCursor callers{block, c.held, kRecordImagePrefix + 2};
        CurrentRecordImage() = callers;
        UnpackImageBlock(0, block, c.end, &buffer, 1, kT, &packedSize);
        EXPECT_EQ(buffer != 0, c.unpacks);
        EXPECT_EQ(RecordErrors().failed != 0, !c.unpacks);
        EXPECT_EQ(CurrentRecordImage().image, callers.image);
        EXPECT_EQ(CurrentRecordImage().end, callers.end);
        EXPECT_EQ(CurrentRecordImage().position, callers.position);
        CurrentRecordImage() = RecordImageCursor{};
        if (buffer != 0) {
            FieldValue v;
            GetRecordFieldValue(kHeldTypes, buffer, 1, &v);
            EXPECT_EQ(v.number, 41);
            DisposeRecord(0, buffer);
        }
        DisposeCacheHandle(block);
    }
    TearDownCacheZone();
}

// A new record made while a scope keeps the unloaded record's blocks takes
// them, and is the empty record whole: nothing of the record before stays.
TEST_F(CurrentRecordTest, ANewRecordTakesTheUnloadedRecordsBlocksAndIsEmptyWhole) {
    const RecordBufferBytes empty = EmptyRecordBytes();
    ASSERT_FALSE(empty.buffer.empty());
    LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
    ASSERT_EQ(W::CurrentLong(), 30);
    FieldValue v;
    v.real = 4.5;
    SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kRealField, v);
    {
        const RecordBlockReuseScope reuse;
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        Handle buffer = 0, entries = 0;
        EXPECT_FALSE(TakeSpareRecordBlocks(8, 8, &buffer, &entries)) << "the blocks freed were not taken";
        if (buffer != 0) DisposeRecordBlock(buffer);
        if (entries != 0) DisposeRecordBlock(entries);
    }
    ASSERT_NE(E().recordBuffer, 0u);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    EXPECT_TRUE(BytesOfRecordBuffer(E().recordBuffer) == empty);
    EXPECT_EQ(W::CurrentLong(), 0);
}

// A new record made over a record loaded and left unchanged takes that
// record's buffer itself, made the empty record whole; the record stored is
// untouched.
TEST_F(CurrentRecordTest, ANewRecordOverAnUnchangedOneIsEmptyInItsBuffer) {
    const RecordBufferBytes empty = EmptyRecordBytes();
    ASSERT_FALSE(empty.buffer.empty());
    LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
    ASSERT_EQ(W::CurrentLong(), 30);
    const Handle loaded = E().recordBuffer;
    ASSERT_NE(loaded, 0u);
    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    EXPECT_EQ(E().modified, 1);
    EXPECT_EQ(E().recordBuffer, loaded);
    EXPECT_TRUE(BytesOfRecordBuffer(E().recordBuffer) == empty);
    LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
    EXPECT_EQ(W::CurrentLong(), 30);
}

// A record made current new holds the empty record as its state before its changes, in a buffer
// made for it or in the one of the record unloaded; a stored record loaded holds its stored values.
TEST_F(CurrentRecordTest, ARecordsStateBeforeItsChangesIsTheEmptyRecordOnlyWhenNew) {
    struct Case {
        const char* what;
        bool overLoaded;  // made with record 3 loaded (its buffer renewed)
        int32_t record;
        int32_t old;
    } const cases[] = {
        {"new, its buffer made", false, kNewRecord, 0},
        {"new, over a loaded record", true, kNewRecord, 0},
        {"loaded", false, 3, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnloadCurrentRecord(kT);
        if (c.overLoaded) LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
        LoadRecordAsCurrent(c.record, kT, false, false, 0, 0, 0);
        ASSERT_NE(E().recordBuffer, 0u);
        FieldValue v;
        v.number = 77;
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
        FieldValue old;
        GetOldRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, &old);
        EXPECT_EQ(old.number, c.old);
        EXPECT_EQ(W::CurrentLong(), 77);
    }
    UnloadCurrentRecord(kT);
    LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
    EXPECT_EQ(W::CurrentLong(), 30);
}

// The entry asked for last is remembered: another array, or a new one made
// after an array goes, must not be answered with it.
TEST_F(CurrentRecordTest, AnEntryIsTheRunningArraysAfterArraysSwitchAndGo) {
    TableSelectionEntry* mine = TableEntryOf(kT);
    ASSERT_NE(mine, nullptr);
    const uint32_t first = CurrentRecordContexts();
    EXPECT_EQ(ExistingTableEntry(kT), mine);
    const uint32_t second = AllocateTableEntries();
    SetCurrentRecordContexts(second);
    EXPECT_EQ(ExistingTableEntry(kT), nullptr);
    TableSelectionEntry* theirs = TableEntryOf(kT);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(ExistingTableEntry(kT), theirs);
    SetCurrentRecordContexts(first);
    EXPECT_EQ(ExistingTableEntry(kT), mine);
    DisposeTableEntries(second);
    const uint32_t third = AllocateTableEntries();
    SetCurrentRecordContexts(third);
    EXPECT_EQ(ExistingTableEntry(kT), nullptr);
    SetCurrentRecordContexts(first);
    DisposeTableEntries(third);
    EXPECT_EQ(ExistingTableEntry(kT), mine);
}

TEST_F(CurrentRecordTest, ARefusedLoadKeepsNoLock) {
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.onLoadTrigger = [](int16_t, Handle) { return int16_t(-5); };
    SetRecordStateHooks(hooks);
    ProcessHarness harness;
    bool done = false;
    int16_t owner = -1;
    bool failed = false;
    harness.Launch([&] {
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        failed = LoadFailed();
        owner = GetRecordLockOwner(kT, 1);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    EXPECT_TRUE(failed);
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(AddressTableWorld::World().reported, (std::vector<int16_t>{-5}));
}

// A record made current from its cached image stands on the image until its buffer is asked
// for, which then holds what the load read: the image pinned against the purge and the
// compaction while it stands and let go with the record, even unread; a record another process
// holds (and may change) never stands; a refused load pins nothing.
TEST_F(CurrentRecordTest, ARecordStandingOnItsCachedImageReadsAsItsLoad) {
    ProcessHarness harness;
    int step = 0;
    harness.Launch([&] {
        ASSERT_TRUE(W::CachePackedImage(1, 10));
        ASSERT_TRUE(W::CachePackedImage(2, 20));
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        const Handle image = E().recordBuffer.StandingImage();
        ASSERT_NE(image, 0u);
        EXPECT_TRUE(IsCacheHandleLocked(image));
        PurgeRecordCacheImages(32767, 1 << 30);
        CompactCacheZone();
        EXPECT_EQ(CachedImageInSlot(1, kT), image);
        EXPECT_EQ(W::CurrentLong(), 10);
        EXPECT_EQ(E().recordBuffer.StandingImage(), 0u);
        EXPECT_FALSE(IsCacheHandleLocked(image));
        UnloadCurrentRecord(kT);
        LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
        EXPECT_EQ(E().recordBuffer.StandingImage(), image);
        UnloadCurrentRecord(kT);
        EXPECT_FALSE(IsCacheHandleLocked(image));
        EXPECT_EQ(GetRecordLockOwner(kT, 1), 0);
        {
            const RecordStateHooks kept = GetRecordStateHooks();
            RecordStateHooks refusing = kept;
            refusing.onLoadTrigger = [](int16_t, Handle) { return int16_t(-5); };
            SetRecordStateHooks(refusing);
            LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
            SetRecordStateHooks(kept);
            EXPECT_TRUE(LoadFailed());
            EXPECT_EQ(GetRecordLockOwner(kT, 1), 0);
            EXPECT_FALSE(IsCacheHandleLocked(image));
        }
        step = 1;
        ProcessHarness::WaitUntil([&] { return step == 2; });
        LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
        EXPECT_EQ(E().lockedElsewhere, 1);
        EXPECT_EQ(E().recordBuffer.StandingImage(), 0u);
        step = 3;
        ProcessHarness::WaitUntil([&] { return step == 4; });
        EXPECT_EQ(W::CurrentLong(), 20);
        UnloadCurrentRecord(kT);
        step = 5;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return step == 1; });
        // Record 2 locked here; then its save's new image.
        LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
        step = 2;
        ProcessHarness::WaitUntil([&] { return step == 3; });
        EXPECT_TRUE(W::CacheImage(2, W::PackedImage(99)));
        step = 4;
        ProcessHarness::WaitUntil([&] { return step == 5; });
        UnloadCurrentRecord(kT);
        step = 6;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return step == 6; }, 500));
}

// A record read from the file stands on the image its read left in the cache, as one found
// there does; a read-only load is unpacked.
TEST_F(CurrentRecordTest, ARecordReadFromTheFileStandsOnTheImageItsReadLeftInTheCache) {
    const int32_t plain = W::AddRecordImage(W::PackedImage(70));
    // The cache keeps what the file gives, as the program's record tables do.
    const RecordStorageHooks kept = GetRecordStorageHooks();
    RecordStorageHooks keeping = kept;
    keeping.offerRecordImage = [](int16_t table, int32_t record, Handle image) {
        return AddCachedRecord(record, table, image);
    };
    SetRecordStorageHooks(keeping);
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        ASSERT_EQ(CachedImageInSlot(plain, kT), 0u);
        LoadRecordAsCurrent(plain, kT, false, false, 0, 0, 0);
        EXPECT_FALSE(LoadFailed());
        const Handle image = E().recordBuffer.StandingImage();
        ASSERT_NE(image, 0u);
        EXPECT_EQ(CachedImageInSlot(plain, kT), image);
        EXPECT_TRUE(IsCacheHandleLocked(image));
        EXPECT_NE(GetRecordLockOwner(kT, plain), 0);
        EXPECT_EQ(W::CurrentLong(), 70);
        UnloadCurrentRecord(kT);
        EXPECT_FALSE(IsCacheHandleLocked(image));
        EXPECT_EQ(GetRecordLockOwner(kT, plain), 0);
        DisposeRecordCache(kT);
        E().readOnlyLoad = 1;
        LoadRecordAsCurrent(plain, kT, false, false, 0, 0, 0);
        E().readOnlyLoad = 0;
        EXPECT_FALSE(LoadFailed());
        EXPECT_EQ(E().recordBuffer.StandingImage(), 0u);
        EXPECT_EQ(W::CurrentLong(), 70);
        UnloadCurrentRecord(kT);
        done = true;
    });
    const bool ran = harness.RunUntil([&] { return done; });
    SetRecordStorageHooks(kept);
    ASSERT_TRUE(ran);
}

// A record standing on its image is related only where the relations' hook says something
// follows (relating makes its buffer): the hook's answer, kept, is asked again when the
// structure changes.
TEST_F(CurrentRecordTest, TheRelationsNothingAnswerIsAskedAgainWhenTheStructureChanges) {
    static bool nothing = true;
    static int32_t related = 0;
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.relatesNothing = [](Handle) { return nothing; };
    hooks.relateOne = [](int16_t, Handle, Handle) { ++related; };
    SetRecordStateHooks(hooks);
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        ASSERT_TRUE(W::CachePackedImage(1, 10));
        ASSERT_TRUE(W::CachePackedImage(2, 20));
        for (const bool set : {true, false, true}) {
            nothing = set;
            StructureChanged();
            related = 0;
            for (const int32_t record : {1, 2, 1}) {
                LoadRecordAsCurrent(record, kT, true, false, 0, 0, 0);
                EXPECT_EQ(E().recordBuffer.StandingImage() != 0, set) << set << " " << record;
            }
            EXPECT_EQ(related, set ? 0 : 3) << set;
        }
        UnloadCurrentRecord(kT);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

TEST_F(CurrentRecordTest, AFailedReadIsTriedAgainAfterASleepThatLetsOthersRun) {
    ProcessHarness harness;
    int32_t otherRounds = 0;
    bool done = false;
    uint32_t second = 0;
    int32_t value = 0;
    harness.Launch([&] {
        // The data file's own retry fails too: the load's second read is the one that succeeds.
        mac::FailFileCallAfter(mac::FileCallKind::kRead, 1, mac::ioErr, 2);
        LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
        mac::ClearFileCallFailures();
        value = W::CurrentLong();
        second = SecondAttemptReads();
        done = true;
    });
    harness.Launch([&] {
        while (!done) {
            ++otherRounds;
            YieldAbsolute();
        }
    });
    for (int32_t i = 0; i < 400 && !done; ++i) {
        ProcessHarness::AdvanceTicks(1);
        harness.RunUntil([] { return false; }, 1);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(second, 1u);
    EXPECT_GT(otherRounds, 3);
}

// Another process's load that fails while this one's on-load trigger
// waits: the record read and the trigger accepting it, the load is this
// one's and succeeds at once, neither failed, nor taken for locked
// elsewhere, nor read (and its trigger run) again.
TEST_F(CurrentRecordTest, AnotherProcessesFailedLoadWhileALoadsTriggerWaitsIsNotTakenForItsOwn) {
    static bool inTrigger = false, otherDone = false;
    static int32_t triggers = 0;
    inTrigger = otherDone = false;
    triggers = 0;
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.onLoadTrigger = [](int16_t, Handle) {
        inTrigger = true;
        ++triggers;
        ProcessHarness::WaitUntil([] { return otherDone; });
        return int16_t(0);
    };
    SetRecordStateHooks(hooks);
    ProcessHarness harness;
    bool done = false, failed = true, otherFailed = false;
    uint8_t lockedElsewhere = 1;
    int32_t value = 0;
    const uint32_t seconds = SecondAttemptReads();
    harness.Launch([&] {
        LoadRecordAsCurrent(3, kT, false, false, 0, 0, 0);
        failed = LoadFailed();
        lockedElsewhere = E().lockedElsewhere;
        value = W::CurrentLong();
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        done = true;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([] { return inTrigger; });
        // Its own contexts: a record of its own, beyond the table's addresses.
        const uint32_t shared = CurrentRecordContexts();
        const uint32_t own = AllocateTableEntries();
        SetCurrentRecordContexts(own);
        LoadRecordAsCurrent(9, kT, false, false, 0, 0, 0);
        otherFailed = LoadFailed();
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        SetCurrentRecordContexts(shared);
        DisposeTableEntries(own);
        otherDone = true;
    });
    // The clock moves, so that a second read's sleep ends.
    for (int32_t i = 0; i < 400 && !(done && otherDone); ++i) {
        ProcessHarness::AdvanceTicks(1);
        harness.RunUntil([] { return false; }, 1);
    }
    ASSERT_TRUE(done && otherDone);
    EXPECT_TRUE(otherFailed);
    EXPECT_EQ(SecondAttemptReads(), seconds) << "the other's failure taken for its first read's";
    EXPECT_EQ(triggers, 1);
    EXPECT_FALSE(failed) << "the other's failed load read as its own";
    EXPECT_EQ(lockedElsewhere, 0);
    EXPECT_EQ(value, 30);
}

}  // namespace current_record_test
