// Table context maintenance: record structure contexts following the
// structure in every live process (real fibers), sort criteria, sub-table
// parents, table marks, the directory's stamp and record counts.
#include "engine/core/TableContexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/ProcessHarness.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Tests fill this by position: {9, 0, 2} is a field of type 9 related to table 2, and
// {kFieldTypeSubtable, sub} is a sub-table field with sub as its definitions.
struct ContextFieldSpec {
    uint8_t type = 9;
    Handle subtable = 0;      // sub-table field: its definitions
    int16_t related = 0;      // other fields: the related table
    uint16_t attributes = 0;  // sub-table field: its definitions' id
    const char* name = "Field";
};

// Blocks a test makes, freed after it.
std::vector<Handle>& TestMadeHandles() {
    static std::vector<Handle> handles;
    return handles;
}

// Builds a definitions block: a header, then one fixed-size record per field. The block starts
// cleared, so whatever isn't set here reads as 0. The pointer stays good through the loop because
// nothing in it allocates a handle.
Handle MakeTableDefs(int16_t number, const std::vector<ContextFieldSpec>& fields) {
    const Handle defs = mac::NewHandleClear(kDefsFieldsOffset + kFieldDefinitionSize * int32_t(fields.size()));
    TestMadeHandles().push_back(defs);
    uint8_t* p = mac::HandleData(defs);
    mac::StoreLE16(p + kDefsFieldCountOffset, uint16_t(fields.size()));
    mac::StoreLE16(p + kDefsTableNumberOffset, uint16_t(number));
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* f = p + kDefsFieldsOffset + kFieldDefinitionSize * int32_t(i);
        const size_t n = std::strlen(fields[i].name);
        f[0] = uint8_t(n);
        std::memcpy(f + 1, fields[i].name, n);
        f[kFieldTypeOffset] = fields[i].type;
        // The same place in a field record has two uses: a 32-bit handle for a sub-table field, a
        // 16-bit table number for others. The type decides which is read, and the header also
        // notes that there is a sub-table.
        if (fields[i].type == kFieldTypeSubtable) {
            mac::StoreLE32(f + kFieldRelatedTableOffset, fields[i].subtable);
            p[kDefsHasSubtablesOffset] = 1;
        } else {
            mac::StoreLE16(f + kFieldRelatedTableOffset, uint16_t(fields[i].related));
        }
        mac::StoreLE16(f + kFieldAttributesOffset, fields[i].attributes);
    }
    return defs;
}

// Grows the definitions in place. The handle stays the same, so contexts and parent fields that
// refer to it see the new field without being changed.
void AddTableField(Handle defs, const ContextFieldSpec& field) {
    const int32_t count = mac::LoadLE16(mac::HandleData(defs));
    mac::SetHandleSize(defs, kDefsFieldsOffset + kFieldDefinitionSize * (count + 1));
    // Taken only after the resize, which may move the block; a pointer from before could lead to
    // the old place.
    uint8_t* p = mac::HandleData(defs);
    uint8_t* f = p + kDefsFieldsOffset + kFieldDefinitionSize * count;
    // Growing a handle does not clear the added bytes, so the record is zeroed before its parts
    // are set.
    std::memset(f, 0, kFieldDefinitionSize);
    f[0] = 3;
    std::memcpy(f + 1, "New", 3);
    f[kFieldTypeOffset] = field.type;
    if (field.type == kFieldTypeSubtable) {
        mac::StoreLE32(f + kFieldRelatedTableOffset, field.subtable);
        p[kDefsHasSubtablesOffset] = 1;
    }
    mac::StoreLE16(f + kFieldAttributesOffset, field.attributes);
    mac::StoreLE16(p, uint16_t(count + 1));
}

// The field number counts from 1. When the field stops being a sub-table, the old handle is wiped
// so that it can't be read as a related table number.
void SetTableFieldType(Handle defs, int32_t field, uint8_t type) {
    uint8_t* f = mac::HandleData(defs) + kDefsFieldsOffset + kFieldDefinitionSize * (field - 1);
    f[kFieldTypeOffset] = type;
    if (type != kFieldTypeSubtable) mac::StoreLE32(f + kFieldRelatedTableOffset, 0);
}

// One process's table contexts.
struct TestTableContext {
    // The context owns this handle, the children below it and its sort list; TestDisposeContexts
    // frees them.
    Handle structure = 0;
    Handle sortList = 0;
    int16_t sortCount = 0;
    uint8_t sortStale = 0;
};
struct TestProcessContexts {
    std::vector<TestTableContext> tables;
};

// The structure and every process's contexts, as the hooks see them.
struct TestStructure {
    std::vector<Handle> tables;
    // Held by pointer, so a process's contexts stay where they are when another launch makes the
    // vector grow. References to them, such as the one from UseOwnContexts, stay good.
    std::vector<std::unique_ptr<TestProcessContexts>> contexts;  // id = index + 1
    int16_t dataFileError = 0;
    Handle directory = 0;
};
TestStructure& TestTableStructure() {
    static TestStructure s;
    return s;
}

// Stands in for the engine's own constructor through a hook. The first four bytes get the
// definitions' handle; everything else but the name is zero, so each field starts without a child.
Handle TestNewStructureContext(Handle defs, const uint8_t* name) {
    const int32_t fields = mac::LoadLE16(mac::HandleData(defs));
    const Handle context = NewHandleChecked(StructureContextSize(fields));
    // On a shortage the caller gets 0 and nothing has been made.
    if (context == 0) return 0;
    std::memset(mac::HandleData(context), 0, size_t(StructureContextSize(fields)));
    mac::StoreLE32(mac::HandleData(context), defs);
    std::memcpy(mac::HandleData(context) + kStructureContextNameOffset, name, size_t(name[0]) + 1);
    return context;
}

// Ids start at 1 because 0 means that no contexts are current; that and an id past the end give
// null.
TestProcessContexts* ContextsById(uint32_t id) {
    auto& all = TestTableStructure().contexts;
    return id >= 1 && id <= all.size() ? all[id - 1].get() : nullptr;
}

// Hands out pointers into the process's own record, so the code under test changes the structure,
// sort list, count and stale mark directly. It answers false when no contexts are current or the
// table number is out of range.
bool TestCurrentTableContext(int16_t table, TableContextFields* fields) {
    TestProcessContexts* contexts = ContextsById(CurrentRecordContexts());
    if (!contexts || table < 1 || size_t(table) > contexts->tables.size()) return false;
    TestTableContext& t = contexts->tables[size_t(table) - 1];
    *fields = TableContextFields{&t.structure, &t.sortList, &t.sortCount, &t.sortStale};
    return true;
}

// Makes one context per table. The size after the push is the new id, so the first set gets 1.
uint32_t TestAllocateContexts() {
    auto contexts = std::make_unique<TestProcessContexts>();
    for (const Handle defs : TestTableStructure().tables) {
        TestTableContext t;
        const uint8_t name[] = "\x05Table";
        t.structure = TestNewStructureContext(defs, name);
        // The new context has no children yet; this call makes them for the sub-table fields.
        SyncRecordStructureContext(t.structure, defs, name, 0);
        contexts->tables.push_back(t);
    }
    TestTableStructure().contexts.push_back(std::move(contexts));
    return uint32_t(TestTableStructure().contexts.size());
}

// The handles are zeroed but the set keeps its place, so other ids don't shift, and TearDown can
// go over a set again that a process's end already disposed of.
void TestDisposeContexts(uint32_t id) {
    if (TestProcessContexts* contexts = ContextsById(id))
        for (TestTableContext& t : contexts->tables) {
            DisposeRecordStructureContext(t.structure);
            t.structure = 0;
            if (t.sortList) mac::DisposeHandle(t.sortList);
            t.sortList = 0;
        }
}

class TableContextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestTableStructure() = TestStructure{};
        // The hooks answer from the test's structure: the table count, a table's definitions (0
        // for a number out of range), the current context, a new context and the data file error.
        SetTableContextHooks({[] { return int16_t(TestTableStructure().tables.size()); },
                              [](int16_t t) {
                                  auto& v = TestTableStructure().tables;
                                  return t >= 1 && size_t(t) <= v.size() ? v[size_t(t) - 1] : Handle(0);
                              },
                              TestCurrentTableContext, TestNewStructureContext,
                              [] { return TestTableStructure().dataFileError; }});
        SetDataFileHooks({nullptr, nullptr, [] { return TestTableStructure().directory; }, nullptr});
    }
    void TearDown() override {
        // The contexts go first, with their children and sort lists, while the definitions they
        // refer to still exist.
        for (uint32_t id = 1; id <= TestTableStructure().contexts.size(); ++id) TestDisposeContexts(id);
        SetCurrentRecordContexts(0);
        if (TestTableStructure().directory) TestMadeHandles().push_back(TestTableStructure().directory);
        for (const Handle h : TestMadeHandles())
            if (mac::IsValidHandle(h)) mac::DisposeHandle(h);
        TestMadeHandles().clear();
        TestTableStructure() = TestStructure{};
    }
    // A context of this test's own, current as if a process's.
    TestTableContext& UseOwnContexts() {
        // The tables must be set before this call, since the contexts are made from them and the
        // first one is returned.
        SetCurrentRecordContexts(TestAllocateContexts());
        return TestTableStructure().contexts.back()->tables[0];
    }
};

// Fields count from 1, so field 4 is three entries past the header. The result is 0 for a field
// without a child.
Handle StructureChildAt(Handle context, int32_t field) {
    return mac::LoadLE32(mac::HandleData(context) + kStructureContextHeaderSize +
                         kStructureContextEntrySize * (field - 1) + kEntryChildOffset);
}

TEST_F(TableContextsTest, EveryLiveProcessFollowsAFieldAddedAndASubtableRetyped) {
    ProcessHarness harness;
    const Handle sub = MakeTableDefs(1, {{}, {}, {}});
    const Handle defs = MakeTableDefs(1, {{}, {2}});
    TestTableStructure().tables = {defs};
    ProcessHooks hooks;
    hooks.databaseOpen = [] { return true; };
    hooks.allocateRecordContexts = TestAllocateContexts;
    hooks.disposeRecordContexts = TestDisposeContexts;
    SetProcessHooks(hooks);
    bool done = false;
    const int16_t awake = harness.Launch([&] { ProcessHarness::WaitUntil([&] { return done; }); }, "awake");
    const int16_t asleep = harness.Launch([&] { ProcessHarness::WaitUntil([&] { return done; }); }, "asleep");
    ASSERT_NE(awake, 0);
    ASSERT_NE(asleep, 0);
    harness.RunUntil([] { return false; }, 3);
    // With so long a delay this process can't run during the test, so its contexts can only be
    // updated from outside it.
    PutProcessToSleep(asleep, 100000);
    harness.RunUntil([] { return false; }, 2);
    ASSERT_EQ(GetProcessState(asleep), kProcessDelayed);
    ASSERT_EQ(TestTableStructure().contexts.size(), 2u);
    auto structureOf = [](size_t p) { return TestTableStructure().contexts[p]->tables[0].structure; };

    AddTableField(defs, {});
    SyncTableContextsInAllProcesses(defs);
    for (size_t p = 0; p < 2; ++p) EXPECT_EQ(mac::GetHandleSize(structureOf(p)), StructureContextSize(3));
    // The call goes through other processes' contexts, and here it was made outside any process.
    // Afterwards there must again be no current process, no current contexts and no borrowing.
    EXPECT_EQ(CurrentProcessRecord(), nullptr);
    EXPECT_EQ(CurrentRecordContexts(), 0u);
    EXPECT_FALSE(BorrowedContexts());

    AddTableField(defs, {kFieldTypeSubtable, sub, 0, 77});
    SyncTableContextsInAllProcesses(defs);
    // Counted with one child in each process, for comparison when the children go away below.
    const int32_t withChildren = mac::LiveHandleCount();
    for (size_t p = 0; p < 2; ++p) {
        ASSERT_EQ(mac::GetHandleSize(structureOf(p)), StructureContextSize(4));
        const Handle child = StructureChildAt(structureOf(p), 4);
        ASSERT_NE(child, 0u);
        // The child is sized by the sub-table's three fields, not by the four of the table around
        // it.
        EXPECT_EQ(mac::GetHandleSize(child), StructureContextSize(3));
        // The number comes from the attributes of the parent's field, 77, and not from the 1
        // stored in the sub-table's definitions.
        EXPECT_EQ(mac::LoadLE16(mac::HandleData(child) + kStructureContextNumberOffset), 77);
        EXPECT_EQ(mac::HandleData(child)[kStructureContextNameOffset], 3);  // "New"
    }
    // Each process has a child of its own; a shared one would be freed twice.
    EXPECT_NE(StructureChildAt(structureOf(0), 4), StructureChildAt(structureOf(1), 4));

    // A sub-table's own definitions find the child in each process.
    AddTableField(sub, {});
    SyncTableContextsInAllProcesses(sub);
    for (size_t p = 0; p < 2; ++p)
        EXPECT_EQ(mac::GetHandleSize(StructureChildAt(structureOf(p), 4)), StructureContextSize(4));

    SetTableFieldType(defs, 4, kFieldTypeText);
    SyncTableContextsInAllProcesses(defs);
    for (size_t p = 0; p < 2; ++p) EXPECT_EQ(StructureChildAt(structureOf(p), 4), 0u);
    // One child less in each of the two processes. The growth in between resized blocks and made
    // no new ones.
    EXPECT_EQ(mac::LiveHandleCount(), withChildren - 2);
    done = true;
}

TEST_F(TableContextsTest, AContextThatCannotGrowStaysAsItWas) {
    const Handle sub = MakeTableDefs(1, {{}});
    const Handle defs = MakeTableDefs(1, {{}, {kFieldTypeSubtable, sub}});
    TestTableStructure().tables = {defs};
    TestTableContext& own = UseOwnContexts();
    const Handle child = StructureChildAt(own.structure, 2);
    ASSERT_NE(child, 0u);
    // A copy of the bytes, since the size alone wouldn't show a child handle lost in the failed
    // attempt.
    const std::vector<uint8_t> before(mac::HandleData(own.structure),
                                      mac::HandleData(own.structure) + StructureContextSize(2));
    AddTableField(defs, {});
    {
        // Fails the next allocation, which is the growth of the context from two entries to three.
        mac::ScopedAllocationFailure failure(1);
        SyncRecordStructureContext(own.structure, defs, nullptr, kKeepStructureNumber);
    }
    EXPECT_EQ(LastToolboxError(), uint16_t(mac::memFullErr));
    ASSERT_EQ(mac::GetHandleSize(own.structure), StructureContextSize(2));
    EXPECT_EQ(std::memcmp(before.data(), mac::HandleData(own.structure), before.size()), 0);
    // The next try grows it.
    SyncRecordStructureContext(own.structure, defs, nullptr, kKeepStructureNumber);
    EXPECT_EQ(LastToolboxError(), 0);
    EXPECT_EQ(mac::GetHandleSize(own.structure), StructureContextSize(3));
    // The same handle as before, so growing keeps the existing child and does not build it anew.
    EXPECT_EQ(StructureChildAt(own.structure, 2), child);
}

TEST_F(TableContextsTest, FewerFieldsFreeTheChildrenPastTheEnd) {
    const Handle inner = MakeTableDefs(1, {{}});
    const Handle sub = MakeTableDefs(1, {{kFieldTypeSubtable, inner}});
    const Handle defs = MakeTableDefs(1, {{}, {kFieldTypeSubtable, sub}});
    TestTableStructure().tables = {defs};
    TestTableContext& own = UseOwnContexts();
    // Two levels down: the child of field 2 and, in it, the child of field 1. Both must exist for
    // the count below to mean something.
    ASSERT_NE(StructureChildAt(StructureChildAt(own.structure, 2), 1), 0u);
    const int32_t live = mac::LiveHandleCount();
    // Only the field count drops to 1; the definitions block keeps its size. The count alone
    // decides how many entries the context keeps.
    mac::StoreLE16(mac::HandleData(defs), 1);
    SyncRecordStructureContext(own.structure, defs, nullptr, kKeepStructureNumber);
    EXPECT_EQ(mac::GetHandleSize(own.structure), StructureContextSize(1));
    // Shrinking the context frees no handle by itself, so a difference of 2 shows that disposal
    // reaches below the first level.
    EXPECT_EQ(mac::LiveHandleCount(), live - 2);  // the child and its own child
}

TEST_F(TableContextsTest, YieldingWhileOtherContextsAreCurrentIsCaught) {
#ifdef NDEBUG
    // With NDEBUG the assert is compiled out and there would be no death to observe.
    GTEST_SKIP() << "asserts are off in this build";
#else
    const Handle sub = MakeTableDefs(1, {{}});
    const Handle defs = MakeTableDefs(1, {{}});
    TestTableStructure().tables = {defs};
    UseOwnContexts();
    auto yielding = GetTableContextHooks();
    // Yields in the middle of the update, at a point where another process's contexts are current.
    // A process scheduled then would work on contexts that aren't its own.
    yielding.newStructureContext = [](Handle d, const uint8_t* n) {
        Yield();
        return TestNewStructureContext(d, n);
    };
    SetTableContextHooks(yielding);
    ProcessHooks hooks;
    hooks.databaseOpen = [] { return true; };
    hooks.allocateRecordContexts = TestAllocateContexts;
    SetProcessHooks(hooks);
    uint8_t name[] = "\x04Self";
    ASSERT_NE(LaunchProcess(nullptr, 0, 0, name, false, kOrdinaryProcessKind), 0);
    // A sub-table field is needed here: it calls for a new child context, and that reaches the
    // yielding hook.
    AddTableField(defs, {kFieldTypeSubtable, sub});
    // The death happens in a separate process, so the assert doesn't end the test run. The text
    // must appear in its error output.
    EXPECT_DEATH(SyncTableContextsInAllProcesses(defs), "borrowedContexts");
    // No harness is used here, so the hooks and the process records are put back by hand.
    SetProcessHooks(ProcessHooks{});
    DisposeProcessRecords();
#endif
}

TEST_F(TableContextsTest, SortCriteriaSkipFieldsThatCannotSortAndDropStaleLists) {
    const Handle defs = MakeTableDefs(1, {{9}, {kFieldTypeText}, {kFieldTypePicture}, {kFieldTypeBlob}});
    TestTableStructure().tables = {defs};
    TestTableContext& own = UseOwnContexts();
    // Text, picture and blob fields are skipped, and so are the numbers 0 and 9, as the table has
    // four fields. The list isn't even allocated.
    for (int16_t field : {2, 3, 4, 0, 9}) AddSortCriterion(1, true, 1, field, 0, 0);
    AddSortCriterion(1, false, 1, 0, 0, 0);
    EXPECT_EQ(own.sortCount, 0);
    EXPECT_EQ(own.sortList, 0u);

    AddSortCriterion(1, true, 1, 1, 0, 0);
    const Handle formula = mac::NewHandle(8);
    TestMadeHandles().push_back(formula);
    // The list takes over the formula: it is freed together with the list, as the stale case below
    // shows.
    AddSortCriterion(1, false, 0, 0, 0, formula);
    ASSERT_EQ(own.sortCount, 2);
    ASSERT_EQ(mac::GetHandleSize(own.sortList), 2 * kSortEntrySize);
    const uint8_t* e = mac::HandleData(own.sortList);
    // Each entry takes 6 bytes. In the first, the field number 1 starts at byte 2, low byte first;
    // the second begins at byte 6 and holds the formula's handle in bytes 8 to 11.
    EXPECT_EQ(std::vector<uint8_t>(e, e + 6), (std::vector<uint8_t>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(e[6], 0);
    EXPECT_EQ(e[7], 0);
    EXPECT_EQ(mac::LoadLE32(e + 8), formula);

    {
        // The list can't grow, so the new criterion is dropped, and the count and size stay at two
        // entries.
        mac::ScopedAllocationFailure failure(1);
        AddSortCriterion(1, true, 1, 1, 0, 0);
    }
    EXPECT_EQ(own.sortCount, 2);
    EXPECT_EQ(mac::GetHandleSize(own.sortList), 2 * kSortEntrySize);

    // A stale list goes, formula and all, before the next criterion.
    own.sortStale = 1;
    AddSortCriterion(1, true, 0, 1, 0, 0);
    EXPECT_FALSE(mac::IsValidHandle(formula));
    // Just the new criterion remains: the two old ones went with the stale list, and the mark is
    // cleared so that the next call adds to this list.
    EXPECT_EQ(own.sortCount, 1);
    EXPECT_EQ(own.sortStale, 0);
    DisposeTableHandleList(1);
    EXPECT_EQ(own.sortList, 0u);
    EXPECT_EQ(own.sortCount, 0);
}

TEST_F(TableContextsTest, SubtablesLeadToTheirParentsAndTopTable) {
    // Two trees: field 3 of table 2 leads to middle, whose field 2 leads to deep; field 1 of table
    // 1 leads to other.
    const Handle deep = MakeTableDefs(1, {{}});
    const Handle middle = MakeTableDefs(1, {{}, {kFieldTypeSubtable, deep}});
    const Handle other = MakeTableDefs(1, {{}});
    const Handle table1 = MakeTableDefs(1, {{kFieldTypeSubtable, other}});
    const Handle table2 = MakeTableDefs(2, {{}, {}, {kFieldTypeSubtable, middle}});
    TestTableStructure().tables = {table1, table2};
    // The answer is the direct parent, middle, and not the table at which the search starts.
    EXPECT_EQ(FindParentOfSubtable(table2, deep), middle);
    EXPECT_EQ(FindParentTable(middle), table2);
    EXPECT_EQ(FindParentTable(table2), 0u);
    // The definitions of deep store the number 1, so the 2 can only come from climbing to the top
    // table.
    EXPECT_EQ(TableNumberOfSubtable(deep), 2);
    EXPECT_EQ(TableNumberOfSubtable(middle), 2);
    EXPECT_EQ(TableNumberOfSubtable(other), 1);
    EXPECT_EQ(TableNumberOfSubtable(table2), 2);
    // Definitions that no table leads to have no table number, whatever number they store.
    EXPECT_EQ(TableNumberOfSubtable(MakeTableDefs(1, {})), 0);

    // The current process's context of a sub-table, through its table.
    SetCurrentRecordContexts(TestAllocateContexts());
    const Handle top = TestTableStructure().contexts.back()->tables[1].structure;
    EXPECT_EQ(FindTableOfRecord(table2), top);
    // The context is reached by the same way as the definitions: field 3 of the table, then field
    // 2 of the sub-table.
    EXPECT_EQ(FindTableOfRecord(deep), StructureChildAt(StructureChildAt(top, 3), 2));
    // Rules out that the line above compared 0 with 0.
    EXPECT_NE(FindTableOfRecord(deep), 0u);
    SetCurrentRecordContexts(0);
    EXPECT_EQ(FindTableOfRecord(deep), 0u);
}

// The set is stored from its end: table t is bit t % 8 of byte 31 - t / 8, so table 9 is bit 1 of
// byte 30. The 32 bytes hold the numbers 0 to 255.
bool MarkedTable(const uint8_t set[32], int t) { return (set[31 - t / 8] >> (t % 8)) & 1; }
void MarkTable(uint8_t set[32], int t) { set[31 - t / 8] = uint8_t(set[31 - t / 8] | (1u << (t % 8))); }

TEST_F(TableContextsTest, MarksStayOnlyWhereEveryRelatedTableIsMarked) {
    // Tables 1 and 2 relate to each other, so following the relations comes back to the start; the
    // visited set is there to end such a circle.
    const Handle a = MakeTableDefs(1, {{9, 0, 2}});
    const Handle b = MakeTableDefs(2, {{9, 0, 1}, {9, 0, 4, kFieldAutomaticRelation}});
    const Handle sub = MakeTableDefs(1, {{9, 0, 2}});
    const Handle c = MakeTableDefs(3, {{kFieldTypeSubtable, sub}});
    const Handle d = MakeTableDefs(4, {{}});
    TestTableStructure().tables = {a, b, c, d};
    uint8_t marks[32] = {};
    uint8_t visited[32] = {};
    for (int t : {1, 2, 3}) MarkTable(marks, t);
    // Table 4 is unmarked, but only an automatic relation leads there.
    EXPECT_FALSE(PropagateTableMarks(marks, visited, a));
    EXPECT_TRUE(MarkedTable(marks, 1));
    EXPECT_TRUE(MarkedTable(marks, 2));
    // The visited set comes back empty, which lets the next call use it again.
    EXPECT_EQ(std::vector<uint8_t>(visited, visited + 32), std::vector<uint8_t>(32, 0));

    marks[31] = uint8_t(marks[31] & ~(1u << 2));  // unmark B
    // True reports that a mark was removed: table 1 relates to table 2, which is no longer marked.
    EXPECT_TRUE(PropagateTableMarks(marks, visited, a));
    EXPECT_FALSE(MarkedTable(marks, 1));
    // Through its sub-table, C relates to B; the sub-table's stored number 1
    // is not table 1's mark.
    TestTableStructure().tables = {MakeTableDefs(1, {{}}), MakeTableDefs(2, {{}}), c};
    uint8_t marks2[32] = {};
    for (int t : {1, 3}) MarkTable(marks2, t);
    EXPECT_TRUE(PropagateTableMarks(marks2, visited, c));
    EXPECT_FALSE(MarkedTable(marks2, 3));
    // Table 1 keeps its mark; had the sub-table's stored number been taken for a table, it could
    // have lost it.
    EXPECT_TRUE(MarkedTable(marks2, 1));
}

TEST_F(TableContextsTest, RenewingTheStampCountsCarriesAndRenewsOnce) {
    TestTableStructure().directory = mac::NewHandleClear(kTableDirectoryHeaderSize + 2 * kTableDirectoryEntrySize);
    uint8_t* h = mac::HandleData(TestTableStructure().directory);
    mac::StoreLE16(h, 2);
    // Skips the header and one entry, so this is the record count of table 2.
    mac::StoreLE32(h + kTableDirectoryHeaderSize + kTableDirectoryEntrySize + kDirectoryEntryCountOffset, 4321);
    mac::StoreLE32(h + kDirectoryStampOffset, 0x12345678);
    mac::StoreLE32(h + kDirectoryCounterHighOffset, 7);
    // With the low half at its maximum, one more step must turn it to 0 and raise the high half
    // from 7 to 8.
    mac::StoreLE32(h + kDirectoryCounterLowOffset, 0xFFFFFFFF);
    h[kDirectoryFlagOffset] = 1;
    RenewStructureStamp();
    // Read again after the call, which may have moved the directory's block.
    h = mac::HandleData(TestTableStructure().directory);
    EXPECT_EQ(mac::LoadLE32(h + kDirectoryCounterHighOffset), 8u);
    EXPECT_EQ(mac::LoadLE32(h + kDirectoryCounterLowOffset), 0u);
    // The renew mark is not set, so only the counter moves and the stamp stays.
    EXPECT_EQ(mac::LoadLE32(h + kDirectoryStampOffset), 0x12345678u);
    EXPECT_EQ(h[kDirectoryFlagOffset], 0);

    h[kDirectoryRenewOffset] = 1;
    h[kDirectoryFlagOffset] = 1;
    TestTableStructure().dataFileError = -36;  // a failed file step renews nothing
    RenewStructureStamp();
    // The counter goes up even though the file step failed, from 0 to 1. The renew mark and the
    // flag stay set, so a later call can still do the work.
    EXPECT_EQ(mac::LoadLE32(h + kDirectoryCounterLowOffset), 1u);
    EXPECT_EQ(h[kDirectoryRenewOffset], 1);
    EXPECT_EQ(h[kDirectoryFlagOffset], 1);
    TestTableStructure().dataFileError = 0;
    RenewStructureStamp();
    // With the error gone the same call renews the stamp and clears both marks, so the renewal
    // isn't repeated.
    EXPECT_NE(mac::LoadLE32(h + kDirectoryStampOffset), 0x12345678u);
    EXPECT_EQ(h[kDirectoryRenewOffset], 0);
    EXPECT_EQ(h[kDirectoryFlagOffset], 0);

    EXPECT_EQ(TableRecordCountOf(2), 4321u);
    // Table 1 has an entry whose count is 0, while 3 and 0 lie outside the directory's two entries
    // and also give 0.
    EXPECT_EQ(TableRecordCountOf(1), 0u);
    EXPECT_EQ(TableRecordCountOf(3), 0u);
    EXPECT_EQ(TableRecordCountOf(0), 0u);
    // Goes on the list of blocks to free before the field is set to 0, or TearDown would no longer
    // find it.
    TestMadeHandles().push_back(TestTableStructure().directory);
    TestTableStructure().directory = 0;
    RenewStructureStamp();  // no directory: nothing to do
    EXPECT_EQ(TableRecordCountOf(2), 0u);
}

}  // namespace
