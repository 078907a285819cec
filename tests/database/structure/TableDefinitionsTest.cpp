// Table and field definitions in memory: the computed layout, relation
// targets, the checked installing of a plug-in's definitions, and the
// pending records of processes.
#include "database/structure/TableDefinitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/structure/StructureSettings.h"
#include "database/structure/StructureStart.h"
#include "database/structure/StructureState.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StructureFiles.h"

namespace {

using namespace structure;

// Builds table definitions as raw memory blocks and runs the structure functions over them, first
// purely in memory and then through a structure file on disk. The in-memory fixture plants a table
// list, a runtime array and the definitions by way of the structure's setters, so the functions
// under test find them as shared state rather than as arguments. That state outlives a test body,
// which is why the fixtures reset it on the way out. The disk tests create tables and fields in a
// real file and compare its bytes, often with one chosen allocation made to fail. The last test
// has no fixture and puts the table list back itself.
struct TestFieldSpec {
    FieldType type;
    uint16_t attributes = 0;
    int16_t relatedTable = 0;
    int16_t relatedField = 0;
};

// Element i of the specs becomes field i + 1, since field numbers start at 1. The block is cleared
// first, so whatever a spec leaves out reads as 0. The caller owns the handle and must dispose it,
// or pass it to something that does.
Handle MakeTestDefinitions(const std::vector<TestFieldSpec>& fields) {
    const Handle h = mac::NewHandleClear(TableDefinitionSize(int32_t(fields.size())));
    TableDefinition header{};
    header.fieldCount = int16_t(fields.size());
    WriteDefinitionsHeader(h, header);
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldDefinition f{};
        // The name is a Pascal string: a length byte of 1, then one letter, so the third field is
        // called "c".
        f.name[0] = 1;
        f.name[1] = uint8_t('a' + i);
        f.type = uint8_t(fields[i].type);
        f.attributes = fields[i].attributes;
        f.relatedTable = fields[i].relatedTable;
        f.relatedField = fields[i].relatedField;
        // A number other than kNoIndexNumber, so that the install test can see it being replaced.
        f.indexNumber = 3;
        WriteFieldDefinition(h, int16_t(i + 1), f);
    }
    return h;
}

// Reads a copy, so changing the result leaves the block alone. A failed read marks the test as
// failed but still returns a definition, and the caller goes on with it.
FieldDefinition FieldOf(Handle defs, int16_t f) {
    FieldDefinition out{};
    EXPECT_TRUE(ReadFieldDefinition(defs, f, &out));
    return out;
}

class TableDefinitionsInMemory : public ::testing::Test {
protected:
    void SetUp() override { StartDatabaseStructure(); }
    // The structure is reset while the handles it was given still exist; the owned blocks are
    // freed after that.
    void TearDown() override {
        ResetDatabaseStructure();
        for (Handle h : fOwned) mac::DisposeHandle(h);
    }
    // A table list of count tables, each with its loaded definitions.
    void MakeOpenStructure(const std::vector<Handle>& tables) {
        // Every handle passed in is owned by the fixture afterwards, so a test must not also give
        // it to Own, or it would be disposed twice. The list and the runtime array are made before
        // the definitions are assigned to their table numbers.
        StructurePropertiesHeader header = NewStructurePropertiesHeader();
        header.tableCount = int16_t(tables.size());
        fList = mac::NewHandleClear(TableListSize(int32_t(tables.size())));
        std::memcpy(mac::HandleData(fList), &header, sizeof header);
        for (size_t t = 0; t < tables.size(); ++t) {
            TableListEntry entry{};
            // t counts from 0, so table 1 has definitions id 100 and table 2 has 101. The relation
            // test expects these numbers back.
            entry.definitionsId = int16_t(100 + t);
            std::memcpy(mac::HandleData(fList) + TableListEntryOffset(int32_t(t + 1)), &entry, sizeof entry);
        }
        fOwned.push_back(fList);
        SetTableList(fList);
        ASSERT_TRUE(MakeTableRuntimeArray(int16_t(tables.size())));
        for (size_t t = 0; t < tables.size(); ++t) {
            SetTableDefinitions(int16_t(t + 1), tables[t]);
            fOwned.push_back(tables[t]);
        }
    }
    // Registers a handle for disposal and hands it back, so a maker can be wrapped in place. Meant
    // for blocks that do not go through MakeOpenStructure, such as a plug-in's definitions.
    Handle Own(Handle h) {
        fOwned.push_back(h);
        return h;
    }

    // Points at the same block as an element of fOwned, and it is that element which frees it.
    Handle fList = 0;
    std::vector<Handle> fOwned;
};

TEST_F(TableDefinitionsInMemory, EmptyRecordLayoutFollowsTheTypes) {
    // A table without fields must come out with size 0 and both flags clear, not with values left
    // from an earlier computation.
    const Handle none = Own(MakeTestDefinitions({}));
    ComputeEmptyRecordLayout(none);
    TableDefinition header{};
    ReadDefinitionsHeader(none, &header);
    EXPECT_EQ(header.emptyRecordSize, 0);
    EXPECT_EQ(header.hasOutsideData, 0);
    EXPECT_EQ(header.hasSubtables, 0);

    // The blob and the subtable are here to raise one flag each, hasOutsideData and hasSubtables;
    // the other types give differing widths.
    const Handle defs = Own(MakeTestDefinitions({{FieldType::boolean},
                                                 {FieldType::subtable},
                                                 {FieldType::blob},
                                                 {FieldType::time},
                                                 {FieldType::number8},
                                                 {FieldType::integer}}));
    ComputeEmptyRecordLayout(defs);
    // The steps between offsets are the room the fields take: boolean 2, subtable 8, blob 0, time
    // 4, number8 8. The blob adds nothing, so the time field starts at 10 as well. The closing
    // integer at 22 takes 2, which gives the record size of 24.
    const int16_t offsets[] = {0, 2, 10, 10, 14, 22};
    for (int16_t f = 1; f <= 6; ++f) EXPECT_EQ(FieldOf(defs, f).dataOffset, offsets[f - 1]) << f;
    ReadDefinitionsHeader(defs, &header);
    EXPECT_EQ(header.emptyRecordSize, 24);
    EXPECT_EQ(header.hasOutsideData, 1);
    EXPECT_EQ(header.hasSubtables, 1);
}

TEST_F(TableDefinitionsInMemory, RelationTargetsAndIndexedFields) {
    const Handle one = MakeTestDefinitions({{FieldType::longInteger, kFieldIndexed}});
    // The third and fourth values are the related table and field. Field 1 points at field 1 of
    // table 1, field 2 does the same from a text field, and field 3 names table 7 of a list of
    // two.
    const Handle many = MakeTestDefinitions({{FieldType::longInteger, 0, 1, 1},
                                             {FieldType::text, 0, 1, 1},
                                             {FieldType::alpha, kFieldIndexed, 7, 1},
                                             {FieldType::subtable, 321}});
    MakeOpenStructure({one, many});
    int16_t id = 0, field = 0;
    // The answer is the target's definitions id from the table list, not its table number: table 1
    // gives 100.
    EXPECT_TRUE(ResolveRelationTarget(1, many, &id, &field));
    EXPECT_EQ(id, 100);
    EXPECT_EQ(field, 1);
    EXPECT_FALSE(ResolveRelationTarget(2, many, &id, &field));  // text
    EXPECT_FALSE(ResolveRelationTarget(3, many, &id, &field));  // outside the list
    // For a subtable field the related table value is itself the definitions id. 321 is far
    // outside the two-table list and still comes back, so the list's bound must not be applied to
    // this type.
    EXPECT_TRUE(ResolveRelationTarget(4, many, &id, &field));
    EXPECT_EQ(id, 321);
    // The alpha field counts although its relation cannot be resolved; the indexed attribute alone
    // decides.
    EXPECT_EQ(CountIndexedFields(many), 1);
    EXPECT_EQ(CountIndexedFields(one), 1);
}

TEST_F(TableDefinitionsInMemory, InstallClearsAttributesAndKeepsTheOldHeader) {
    const Handle old = MakeTestDefinitions({{FieldType::alpha}});
    TableDefinition oldHeader{};
    ReadDefinitionsHeader(old, &oldHeader);
    // Both values differ from the zeros in the plug-in's header, so finding them after the install
    // proves they were carried over from the old one.
    oldHeader.tableInfoId = 77;
    oldHeader.keptValue = 123456;
    WriteDefinitionsHeader(old, oldHeader);
    MakeOpenStructure({MakeTestDefinitions({{FieldType::longInteger}}), old});
    std::vector<std::pair<int16_t, int16_t>> builds;
    // The hook lambdas capture nothing and reach the test's own vector through this static
    // pointer. It is set again on each run, because a static would otherwise keep pointing at the
    // vector of an earlier run.
    static std::vector<std::pair<int16_t, int16_t>>* sBuilds;
    sBuilds = &builds;
    static int sChanged;
    sChanged = 0;
    StructureHooks hooks;
    hooks.queueIndexBuild = [](int16_t t, int16_t f) { sBuilds->push_back({t, f}); };
    hooks.resourceChanged = [](uint32_t, int16_t) { ++sChanged; };
    SetStructureHooks(hooks);

    // Field 1 carries attribute bits beside kFieldIndexed that must be dropped. Field 2 has the
    // older picture type and a relation, and must come out as a picture without one. Field 3 has a
    // valid relation that must stay.
    const Handle plugin = Own(MakeTestDefinitions({{FieldType::alpha, uint16_t(kFieldIndexed | 0x0388)},
                                                   {FieldType::olderPicture, kFieldIndexed, 1, 1},
                                                   {FieldType::longInteger, 0, 1, 1}}));
    ASSERT_EQ(InstallTableDefinition(plugin), 0);
    const Handle installed = TableDefinitions(2);
    // The install refills the table's existing block and keeps its handle, so code already holding
    // that handle sees the new definitions.
    EXPECT_EQ(installed, old);
    TableDefinition header{};
    ReadDefinitionsHeader(installed, &header);
    EXPECT_EQ(header.fieldCount, 3);
    EXPECT_EQ(header.tableInfoId, 77);
    EXPECT_EQ(int32_t{header.keptValue}, 123456);
    // The plug-in's header said 0. The number is set to that of the table taken over, here the
    // last one in the list.
    EXPECT_EQ(header.tableNumber, 2);
    EXPECT_EQ(header.hasOutsideData, 1);
    EXPECT_EQ(header.emptyRecordSize, 6);
    EXPECT_EQ(FieldOf(installed, 1).attributes, kFieldIndexed);
    // The plug-in's own index number, 3, means nothing in this structure and is replaced.
    EXPECT_EQ(FieldOf(installed, 1).indexNumber, kNoIndexNumber);
    const FieldDefinition picture = FieldOf(installed, 2);
    EXPECT_EQ(picture.type, uint8_t(FieldType::picture));
    EXPECT_EQ(picture.relatedTable, 0);
    EXPECT_EQ(picture.word46, 0xFFFF);
    EXPECT_EQ(FieldOf(installed, 3).relatedTable, 1);
    // One build is queued for each indexed field, as table and field number in field order. Field
    // 3 is not indexed and so is missing.
    EXPECT_EQ((std::vector<std::pair<int16_t, int16_t>>{{2, 1}, {2, 2}}), builds);
    EXPECT_EQ(sChanged, 4);
}

TEST_F(TableDefinitionsInMemory, BadPluginDefinitionsChangeNothing) {
    MakeOpenStructure({MakeTestDefinitions({{FieldType::longInteger}}), MakeTestDefinitions({{FieldType::alpha}})});
    // Table 2 is the one an accepted install would overwrite, so its bytes are the ones to watch.
    const std::vector<uint8_t> before = test_support::HandleBytes(TableDefinitions(2));
    // Makes a block with room for one number of fields while its first two bytes state another, so
    // that count and size can be set apart.
    auto sized = [this](int16_t stated, int32_t fields) {
        const Handle h = Own(mac::NewHandleClear(TableDefinitionSize(fields)));
        std::memcpy(mac::HandleData(h), &stated, 2);
        return h;
    };
    // Count and size agree here, so the refusal comes from the limit itself: 102 is one more than
    // the 101 accepted at the end.
    const Handle tooLong = sized(102, 102);
    // One byte less than three fields need, while the count says three.
    const Handle shortBlock = Own(mac::NewHandleClear(TableDefinitionSize(3) - 1));
    const int16_t three = 3;
    std::memcpy(mac::HandleData(shortBlock), &three, 2);
    const Handle negative = sized(-1, 0);
    const Handle badType = Own(MakeTestDefinitions({{FieldType(5)}}));
    const Handle badTable = Own(MakeTestDefinitions({{FieldType::longInteger, 0, 9, 1}}));
    // Table 1 exists but has a single field, so a relation to its field 2 has no target.
    const Handle badField = Own(MakeTestDefinitions({{FieldType::longInteger, 0, 1, 2}}));
    const Handle textRelation = Own(MakeTestDefinitions({{FieldType::text, 0, 1, 1}}));
    // The cleared block states 0 fields, so it is the block's size that has to give it away.
    const Handle tiny = Own(mac::NewHandleClear(10));
    for (Handle h : {tooLong, shortBlock, negative, badType, badTable, badField, textRelation, tiny}) {
        EXPECT_EQ(InstallTableDefinition(h), kBadFieldError);
        // Compared after each refusal, so a partial write by one bad block cannot hide behind the
        // next.
        EXPECT_EQ(test_support::HandleBytes(TableDefinitions(2)), before);
    }
    // Comes last because it does change table 2. The cleared fields have type 0, which passes the
    // type check.
    EXPECT_EQ(InstallTableDefinition(sized(101, 101)), 0);  // 101 fields are allowed
}

TEST_F(TableDefinitionsInMemory, InstallIsRefusedWhileHeldOrWithoutList) {
    // Runs before MakeOpenStructure, so no table list is set yet.
    EXPECT_EQ(InstallTableDefinition(Own(MakeTestDefinitions({}))), kNoTableListError);
    MakeOpenStructure({MakeTestDefinitions({})});
    StructureHooks hooks;
    // Definitions and list are in order this time, so the hook's answer is the one reason left to
    // refuse.
    hooks.heldExclusively = [] { return true; };
    SetStructureHooks(hooks);
    EXPECT_EQ(InstallTableDefinition(Own(MakeTestDefinitions({}))), kHeldExclusivelyError);
}

// The entries end with the array's last whole entry, a part of one past it
// found nothing, whatever the array's block holds beyond.
TEST_F(TableDefinitionsInMemory, RuntimeEntriesEndWithTheArraysLastWholeEntry) {
    MakeOpenStructure({MakeTestDefinitions({}), MakeTestDefinitions({})});
    const Handle array = TableRuntimeArray();
    // Works out the address anew on every call, since resizing the handle may move its block.
    // Table t sits at index t, so the array has an entry 0 that belongs to no table, and
    // RuntimeEntry(0) answers null although those bytes exist.
    const auto at = [&](int16_t t) {
        return reinterpret_cast<TableRuntimeEntry*>(mac::HandleData(array) + sizeof(TableRuntimeEntry) * size_t(t));
    };
    EXPECT_EQ(RuntimeEntry(1), at(1));
    EXPECT_EQ(RuntimeEntry(2), at(2));
    for (const int16_t outside : {int16_t(0), int16_t(-1), int16_t(3), int16_t(32767)})
        EXPECT_EQ(RuntimeEntry(outside), nullptr) << outside;
    const int32_t whole = mac::GetHandleSize(array);
    // With two tables the array holds three entries, 0 to 2. This makes it one byte short of four,
    // so table 3 must still be refused; the one missing byte added below makes it valid.
    mac::SetHandleSize(array, whole + int32_t(sizeof(TableRuntimeEntry)) - 1);
    EXPECT_EQ(RuntimeEntry(3), nullptr);
    EXPECT_EQ(RuntimeEntry(2), at(2));
    mac::SetHandleSize(array, whole + int32_t(sizeof(TableRuntimeEntry)));
    EXPECT_EQ(RuntimeEntry(3), at(3));
    EXPECT_EQ(RuntimeEntry(4), nullptr);
    // Puts the size back so that the teardown meets the array as it was made.
    mac::SetHandleSize(array, whole);
}

TEST_F(TableDefinitionsInMemory, PendingRecordsOfProcesses) {
    MakeOpenStructure({MakeTestDefinitions({}), MakeTestDefinitions({})});
    for (int32_t r = 0; r < 40; ++r) ASSERT_TRUE(AddPendingRecord(2, r));
    // 40 records leave a capacity of 48, so the block grows ahead of the count.
    EXPECT_EQ(int32_t{RuntimeEntry(2)->pending.capacity}, 48);
    ASSERT_TRUE(AddPendingRecord(1, kTransactionRecordBase + 4));
    ASSERT_TRUE(AddPendingRecord(1, 9));
    EXPECT_TRUE(IsRecordPending(1, kTransactionRecordBase + 4));
    // The same entries as another process's: its temporary number is hidden.
    auto* entries = reinterpret_cast<PendingRecordEntry*>(mac::HandleData(RuntimeEntry(1)->pending.entries));
    // The entries are rewritten in place, because AddPendingRecord files a record under the
    // running process. The pointer must not be kept across another add, which may move the block.
    entries[0].process = 5;
    entries[1].process = 5;
    EXPECT_FALSE(IsRecordPending(1, kTransactionRecordBase + 4));
    EXPECT_TRUE(IsRecordPending(1, 9));
    RemovePendingRecord(1, 9);  // not this process's: stays
    EXPECT_TRUE(IsRecordPending(1, 9));
    RemovePendingRecord(2, 1234);  // not pending: nothing
    RemovePendingRecord(2, 7);
    EXPECT_FALSE(IsRecordPending(2, 7));
    // 40 less record 7. The removal of 1234, which was not pending, took nothing off.
    EXPECT_EQ(int32_t{RuntimeEntry(2)->pending.count}, 39);

    std::vector<std::pair<int32_t, int16_t>> seen;
    // The callback gets the vector back through its untyped first argument, so it needs no
    // captures.
    ForEachPendingRecord(
        [](void* c, int32_t r, int16_t t) {
            static_cast<decltype(seen)*>(c)->push_back({r, t});
        },
        &seen);
    EXPECT_EQ(seen.size(), 40u);  // 39 of table 2 and record 9; the temporary one left out
    // Table 1 is visited first and reaches the callback as 0, so the numbers handed on count from
    // 0, unlike the table arguments elsewhere.
    EXPECT_EQ(seen.front(), (std::pair<int32_t, int16_t>{9, 0}));
    // Removal by process takes off the entry that RemovePendingRecord left alone for belonging to
    // process 5.
    RemoveProcessPendingRecords(1, 5);
    EXPECT_FALSE(IsRecordPending(1, 9));
}

// The one walk that answers and takes off at once leaves what the look and
// the removal after it leave: the same answer and the same list, entry for
// entry, for a number of this process, of another, of both, twice over,
// above the transaction base and none. The lists end with another's entry,
// or with this process's last reservation (what a store usually takes).
TEST_F(TableDefinitionsInMemory, TakingAPendingRecordAnswersAndLeavesTheListAsALookAndARemovalDo) {
    MakeOpenStructure({MakeTestDefinitions({})});
    // The test itself runs as process 0, so entries marked 0 below are its own and entries marked
    // 5 are another's.
    constexpr int16_t kOther = 5;
    constexpr int32_t kWithoutNumber = -3;  // a new record not given its number
    const int32_t temporary = kTransactionRecordBase + 4;
    const std::vector<PendingRecordEntry> mixed = {
        {9, kOther}, {9, 0}, {7, kOther}, {12, 0}, {3, 0}, {12, 0}, {temporary, kOther}, {temporary, 0},
        {temporary + 1, kOther}, {kWithoutNumber, 0}, {20, 0}, {12, kOther}};
    const std::vector<std::vector<PendingRecordEntry>> lists = {
        mixed,
        {{9, kOther}, {3, 0}, {12, 0}, {20, 0}, {9, 0}},
        {{3, 0}, {7, kOther}, {12, 0}, {3, 0}},
        {{temporary, kOther}, {12, 0}, {temporary, 0}},
        {{12, 0}, {kWithoutNumber, 0}},
        {{20, 0}},
    };
    for (const std::vector<PendingRecordEntry>& list : lists) {
        SCOPED_TRACE(list.size());
        // Empties the table's list for both processes, then builds it anew. Records are added as
        // this process's and then re-marked by position, which relies on each add appending one
        // entry, duplicates included. The entries pointer is fetched after the last add because
        // growth may move the block.
        auto fill = [&] {
            RemoveProcessPendingRecords(1, 0);
            RemoveProcessPendingRecords(1, kOther);
            for (const PendingRecordEntry& e : list) ASSERT_TRUE(AddPendingRecord(1, e.recordNumber));
            auto* entries = reinterpret_cast<PendingRecordEntry*>(mac::HandleData(RuntimeEntry(1)->pending.entries));
            for (size_t i = 0; i < list.size(); ++i) entries[i].process = list[i].process;
        };
        // Copies the entries up to the count, in order, so a removal that swaps entries about
        // would differ from one that closes the gap. Bytes left over in the spare capacity do not
        // count.
        auto held = [] {
            const TableRuntimeEntry& entry = *RuntimeEntry(1);
            const auto* entries = reinterpret_cast<const PendingRecordEntry*>(mac::HandleData(entry.pending.entries));
            std::vector<std::pair<int32_t, int16_t>> out;
            for (int32_t i = 0; i < entry.pending.count; ++i)
                out.push_back({int32_t{entries[i].recordNumber}, int16_t{entries[i].process}});
            return out;
        };
        // 1234 is in none of the lists and covers the answer false with nothing changed.
        for (const int32_t record : {9, 7, 12, 3, 20, temporary, temporary + 1, kWithoutNumber, 1234}) {
            SCOPED_TRACE(record);
            fill();
            const bool looked = IsRecordPending(1, record);
            // The removal depends on the look, just as a caller using the two separate functions
            // would have it. Its outcome is the yardstick for the single call after the second
            // fill.
            if (looked) RemovePendingRecord(1, record);
            const auto afterLookAndRemoval = held();
            fill();
            EXPECT_EQ(TakePendingRecord(1, record), looked);
            EXPECT_EQ(held(), afterLookAndRemoval);
        }
    }
    // With both processes cleared, the call also has to cope with an empty list.
    RemoveProcessPendingRecords(1, 0);
    RemoveProcessPendingRecords(1, kOther);
    EXPECT_FALSE(TakePendingRecord(1, 9));
}

TEST_F(TableDefinitionsInMemory, PendingListThatCannotGrowAnswersFalse) {
    MakeOpenStructure({MakeTestDefinitions({})});
    {
        // Makes the first allocation inside the braces fail, which is the one for the list's
        // block.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(AddPendingRecord(1, 3));
    }
    // The failed add must leave no trace, and the same add must work once memory is back.
    EXPECT_FALSE(IsRecordPending(1, 3));
    EXPECT_TRUE(AddPendingRecord(1, 3));
}

class TableDefinitionsOnDisk : public ::testing::Test {
protected:
    // The resource manager has to run before the file is created, and the file needs its structure
    // resources before a table can be added. The last step makes it the current file for the
    // look-ups that take no file.
    void SetUp() override {
        InitPseudoResManager();
        StartDatabaseStructure();
        fFile.Create();
        ASSERT_TRUE(CreateStructureResources(fFile.Ref()));
        PseudoUseResFile(fFile.Ref());
    }
    // Undoes the setup in reverse: the structure lets go first, then the file closes, and the
    // manager it depends on goes last.
    void TearDown() override {
        ResetDatabaseStructure();
        fFile.Close();
        ShutdownPseudoResManager();
    }
    test_support::StructureFile fFile{"tabledefs"};
};

TEST_F(TableDefinitionsOnDisk, FailedAllocationLeavesTheFileAsItWas) {
    const uint8_t name[] =
        "\x05"
        "Drugs";
    int16_t table = 0, field = 0;
    ASSERT_EQ(CreateTableDefinition(fFile.Ref(), name, false, true, 0, 0, &table), 0);
    const std::vector<uint8_t> before = fFile.DiskBytes();
    // Every allocation in turn fails until the call gets through.
    int32_t n = 1;
    // Run n makes the nth allocation fail. Each failed run must leave the disk bytes alike, so the
    // next one starts from the same file, and the loop ends with the first call that succeeds.
    for (;; ++n) {
        SCOPED_TRACE(n);
        mac::ScopedAllocationFailure fail(n);
        if (AddFieldDefinition(fFile.Ref(), name, table, 0, 0, 10, 0, &field) == 0) break;
        EXPECT_EQ(fFile.DiskBytes(), before);
    }
    // Shows that at least one run really failed; otherwise the comparison in the loop would have
    // checked nothing.
    EXPECT_GT(n, 1);
    EXPECT_EQ(field, 1);
    fFile.Reopen();
    EXPECT_EQ(fFile.Resource(kTableListType, 0)[78 + 12], 0);  // created visible
    // The box grew to hold the field line: 1 x 13 + top + 16 + 14.
    const std::vector<uint8_t> list = fFile.Resource(kTableListType, 0);
    // The first table entry begins at byte 78 of the list and opens with the definitions id, which
    // leads to the resource read next.
    int16_t id;
    std::memcpy(&id, list.data() + 78, 2);
    const std::vector<uint8_t> defs = fFile.Resource(kDefinitionsType, id);
    int16_t bottom;
    std::memcpy(&bottom, defs.data() + 18, 2);
    // The table was created with its top at 0, so one line of 13 with 16 and 14 added gives 43.
    EXPECT_EQ(bottom, 13 + 16 + 14);
}

TEST_F(TableDefinitionsOnDisk, FailedSubtableFieldLeavesNoDefinitionsBehind) {
    const uint8_t name[] = "\x04Pets";
    int16_t table = 0, field = 0;
    ASSERT_EQ(CreateTableDefinition(fFile.Ref(), name, false, false, 0, 0, &table), 0);
    const std::vector<uint8_t> before = fFile.DiskBytes();
    // Adding a subtable field also makes a second definitions resource. Counting them shows
    // whether a failed call left one behind in the open file that the disk bytes do not show yet.
    const int16_t definitions = PseudoCount1Resources(kDefinitionsType, true);
    int32_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        mac::ScopedAllocationFailure fail(n);
        if (AddFieldDefinition(fFile.Ref(), name, table, 0, uint8_t(FieldType::subtable), 0, 0, &field) == 0) break;
        EXPECT_EQ(PseudoCount1Resources(kDefinitionsType, true), definitions);
        EXPECT_EQ(fFile.DiskBytes(), before);
    }
    // At least two different allocations failed before the call got through.
    EXPECT_GT(n, 2);
    EXPECT_EQ(PseudoCount1Resources(kDefinitionsType, true), definitions + 1);
}

TEST_F(TableDefinitionsOnDisk, InstalledDefinitionsReachTheStructureFile) {
    const uint8_t name[] = "\x04Pets";
    int16_t table = 0;
    ASSERT_EQ(CreateTableDefinition(fFile.Ref(), name, false, false, 0, 0, &table), 0);
    SetStructureFile(FindPseudoFileByRef(fFile.Ref()));
    // This handle comes from the resource manager and is not disposed here, whereas the
    // definitions below are a copy that the test owns.
    SetTableList(PseudoGet1Resource(kTableListType, 0));
    TableListEntry entry{};
    ASSERT_TRUE(GetTableListEntry(1, &entry));
    ASSERT_TRUE(MakeTableRuntimeArray(1));
    const Handle loaded = PseudoGetResourceCopy(kDefinitionsType, entry.definitionsId, nullptr);
    SetTableDefinitions(1, loaded);
    const Handle plugin = MakeTestDefinitions({{FieldType::alpha}, {FieldType::real}});
    ASSERT_EQ(InstallTableDefinition(plugin), 0);
    // Reopening makes the comparison read what was written to disk. The structure file set above
    // was found before this, so it is cleared afterwards.
    fFile.Reopen();
    SetStructureFile(nullptr);
    const std::vector<uint8_t> stored = fFile.Resource(kDefinitionsType, entry.definitionsId);
    // The install refilled the loaded handle in place, so it holds what the file should contain.
    EXPECT_EQ(stored, test_support::HandleBytes(loaded));
    ASSERT_EQ(stored.size(), size_t(TableDefinitionSize(2)));
    SetTableList(0);
    mac::DisposeHandle(plugin);
    mac::DisposeHandle(loaded);
}

TEST_F(TableDefinitionsOnDisk, SubtablesLoadOnTheWayDown) {
    const uint8_t name[] = "\x04Pets";
    int16_t table = 0, field = 0;
    ASSERT_EQ(CreateTableDefinition(fFile.Ref(), name, false, false, 0, 0, &table), 0);
    ASSERT_EQ(AddFieldDefinition(fFile.Ref(), name, table, 0, uint8_t(FieldType::integer), 0, 0, &field), 0);
    ASSERT_EQ(AddFieldDefinition(fFile.Ref(), name, table, 0, uint8_t(FieldType::subtable), 0, 0, &field), 0);
    const std::vector<uint8_t> list = fFile.Resource(kTableListType, 0);
    int16_t id;
    std::memcpy(&id, list.data() + 78, 2);
    // A copy of the table's definitions, so what the walk notes in it stays out of the file's own
    // resource.
    const Handle defs = PseudoGetResourceCopy(kDefinitionsType, id, nullptr);
    SubtablePath path;
    // The handle looked for is 0, so the walk finds nothing, but it loads the subtable on its way.
    // That is why the next line gets a handle from field 2.
    EXPECT_FALSE(LoadSubtableDefinitionsToPath(defs, 0, 0, &path));
    const Handle sub = SubtableDefinitionsOf(FieldOf(defs, 2));
    ASSERT_NE(sub, Handle(0));
    EXPECT_EQ(DefinitionsFieldCount(sub), 0);
    EXPECT_TRUE(LoadSubtableDefinitionsToPath(defs, sub, 0, &path));
    // One step down, through field 2. The path holds field numbers counted from 1.
    EXPECT_EQ(path.depth, 1);
    EXPECT_EQ(path.fields[0], 2);
    EXPECT_EQ(SubtableDefinitionsOf(FieldOf(defs, 2)), sub);  // loaded once
    // The subtable's definitions are a block of their own and are disposed separately from the
    // table's.
    mac::DisposeHandle(sub);
    mac::DisposeHandle(defs);
}


// The groups read in place are the ones the entry's copy holds, and 0 for a
// table outside the list, whose stated count is bounded by its size.
TEST(TableGroups, ReadInPlaceAsTheEntryCopyHoldsThem) {
    // The count says three while the block has room for two entries, so the reader has to respect
    // the size as well.
    const int16_t stated = 3;
    const Handle list = mac::NewHandleClear(TableListSize(2));
    std::memcpy(mac::HandleData(list), &stated, sizeof stated);
    // All values differ and both signs occur, so a swapped field, a wrong table or an unsigned
    // read would show.
    const int16_t groups[2][4] = {{-4, 5, -6, 7}, {9, -10, 11, -12}};  // load, save, create, delete
    for (int16_t t = 1; t <= 2; ++t) {
        TableListEntry entry{};
        entry.definitionsId = int16_t(100 + t);
        entry.loadGroup = groups[t - 1][0];
        entry.saveGroup = groups[t - 1][1];
        entry.createGroup = groups[t - 1][2];
        entry.deleteGroup = groups[t - 1][3];
        std::memcpy(mac::HandleData(list) + TableListEntryOffset(t), &entry, sizeof entry);
    }
    SetTableList(list);
    // Stated beyond the size, within it, and none.
    for (const int16_t count : {stated, int16_t(1), int16_t(0)}) {
        std::memcpy(mac::HandleData(list), &count, sizeof count);
        for (int16_t t = -1; t <= 4; ++t) {
            TableListEntry entry{};
            const bool listed = GetTableListEntry(t, &entry);
            // With a count of 3 the size allows tables 1 and 2; with 1 just table 1 is listed;
            // with 0 none. The values -1, 0, 3 and 4 fall outside in every case.
            EXPECT_EQ(listed, t >= 1 && t <= std::min<int16_t>(count, 2)) << count << " " << t;
            EXPECT_EQ(TableLoadGroup(t), listed ? entry.loadGroup : int16_t(0)) << count << " " << t;
            EXPECT_EQ(TableSaveGroup(t), listed ? entry.saveGroup : int16_t(0)) << count << " " << t;
            EXPECT_EQ(TableCreateGroup(t), listed ? entry.createGroup : int16_t(0)) << count << " " << t;
        }
    }
    // Compares with the numbers written at the start, because the loop above would miss both ways
    // of reading being wrong alike.
    std::memcpy(mac::HandleData(list), &stated, sizeof stated);
    for (int16_t t = 1; t <= 2; ++t) {
        EXPECT_EQ(TableLoadGroup(t), groups[t - 1][0]) << t;
        EXPECT_EQ(TableSaveGroup(t), groups[t - 1][1]) << t;
        EXPECT_EQ(TableCreateGroup(t), groups[t - 1][2]) << t;
    }
    // The list is taken out of use before its block is freed, since no fixture does so here.
    SetTableList(0);
    mac::DisposeHandle(list);
}

}  // namespace
