// Table and field titles: the two sets, the fall-back on the structure's own
// names, the sweep, memory shortage, and the lock between real processes.
#include "database/structure/TableTitles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/records/TableDefinition.h"
#include "tests/support/FreshEachTest.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"

namespace {

// Gives two small tables titles in two separate sets and reads them back, then contends for the
// titles lock from two harness processes. The fixture supplies the tables' own names through a
// hook, and its helpers turn the Pascal results into strings for comparing. The title lists are
// shared state, so this constant exists for its initialiser, which registers a reset to run before
// each test.
const bool kFreshTitles = test_support::ResetBeforeEachTest({&ResetTableTitles});

using test_support::PascalText;

// Writes a length byte and the characters after it. The name has to fit the slot.
void PutName(uint8_t* slot, const std::string& name) {
    slot[0] = uint8_t(name.size());
    std::memcpy(slot + 1, name.data(), name.size());
}

// Definitions of a table with the named fields.
Handle TitleTestDefinitions(int16_t table, const std::vector<std::string>& fields) {
    Handle h = mac::NewHandleClear(TableDefinitionSize(int32_t(fields.size())));
    TableDefinition header{};
    header.fieldCount = int16_t(fields.size());
    // The table number ties the definitions to their own name and title entry; 0 is used for a
    // subtable, which has no name.
    header.tableNumber = table;
    std::memcpy(mac::HandleData(h), &header, sizeof header);
    for (size_t f = 0; f < fields.size(); ++f) {
        FieldDefinition field{};
        PutName(field.name, fields[f]);
        std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(int32_t(f) + 1), &field, sizeof field);
    }
    return h;
}

// Global because the hook is a plain function without arguments and must find the names here.
Handle gTitleTestNames = 0;
Handle TitleTestNames() { return gTitleTestNames; }

class TableTitlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTitleLists();
        // One fixed-size slot per table in number order: table 1 in the first slot, table 2 in the
        // second.
        gTitleTestNames = mac::NewHandleClear(2 * kTableNameSlotSize);
        PutName(mac::HandleData(gTitleTestNames), "Patients");
        PutName(mac::HandleData(gTitleTestNames) + kTableNameSlotSize, "Visits");
        SetTableTitleHooks({&TitleTestNames});
        fPatients = TitleTestDefinitions(1, {"Name", "Born", "Ward"});
        fVisits = TitleTestDefinitions(2, {"Date"});
    }
    void TearDown() override {
        DisposeTitleLists();
        mac::DisposeHandle(fPatients);
        mac::DisposeHandle(fVisits);
        mac::DisposeHandle(gTitleTestNames);
        gTitleTestNames = 0;
    }
    // The set chooses between the two title lists, 0 or 1.
    static std::string Table(Handle definitions, int16_t set) {
        uint8_t out[kTitleSize];
        GetTableTitle(definitions, out, set);
        return PascalText(out);
    }
    static std::string Field(Handle definitions, int16_t field, int16_t set) {
        uint8_t out[kTitleSize];
        GetFieldTitle(definitions, field, out, set);
        return PascalText(out);
    }
    Handle fPatients = 0;
    Handle fVisits = 0;
};

TEST_F(TableTitlesTest, TablesShowTheirTitleElseTheirOwnName) {
    EXPECT_EQ(Table(fPatients, 0), "Patients");
    Handle entry = FindOrAddTitleEntry(fPatients, 0);
    ASSERT_NE(entry, 0u);
    // A second request finds the existing entry instead of adding another.
    EXPECT_EQ(FindOrAddTitleEntry(fPatients, 0), entry);
    EXPECT_EQ(mac::GetHandleSize(entry), TitleEntrySize(1));
    // The new entry has no title yet, so having an entry is not enough to replace the table's own
    // name.
    EXPECT_EQ(Table(fPatients, 0), "Patients");  // an empty title
    SetEntryTableTitle(entry, test_support::PascalBytes(std::string(40, 'T')).data());
    // 40 characters go in and 31 come back.
    EXPECT_EQ(Table(fPatients, 0), std::string(31, 'T'));
    EXPECT_EQ(Table(fPatients, 1), "Patients");  // the other set has none
    EXPECT_EQ(TitleEntryIndex(fPatients, 0), 1);
    EXPECT_EQ(TitleEntryIndex(fPatients, 1), -1);
    EXPECT_EQ(FindTitleEntry(fVisits, 0), 0u);

    Handle subtable = TitleTestDefinitions(0, {"Line"});
    EXPECT_EQ(Table(subtable, 0), "");  // no table number: no name
    mac::DisposeHandle(subtable);
}

TEST_F(TableTitlesTest, FieldsWithoutATitleAreHiddenOnceTitlesAreSet) {
    Handle entry = FindOrAddTitleEntry(fPatients, 0);
    ASSERT_NE(entry, 0u);
    // An entry without field titles shows the fields' own names.
    EXPECT_EQ(Field(fPatients, 2, 0), "Born");
    const auto first = test_support::PascalBytes("Full name");
    const auto third = test_support::PascalBytes("Ward name");
    // Titles and field numbers run in parallel: the first title is for field 1, the second for
    // field 3.
    const uint8_t* titles[] = {first.data(), third.data()};
    const uint16_t fields[] = {1, 3};
    ASSERT_TRUE(SetEntryFieldTitles(entry, 2, titles, fields));
    // Two titles were given, but the entry has room for three fields, so field 2 has a place that
    // stays empty and reads as hidden.
    EXPECT_EQ(mac::GetHandleSize(entry), TitleEntrySize(3));
    EXPECT_EQ(Field(fPatients, 1, 0), "Full name");
    EXPECT_EQ(Field(fPatients, 2, 0), "");
    EXPECT_EQ(Field(fPatients, 3, 0), "Ward name");
    EXPECT_EQ(Field(fVisits, 1, 0), "Date");
    EXPECT_EQ(Field(fVisits, 9, 0), "");  // no such field

    {
        mac::ScopedAllocationFailure failure(1);
        const uint8_t* more[] = {first.data(), first.data(), first.data()};
        const uint16_t numbers[] = {1, 2, 3};
        // Makes all allocations fail, not just the first one, so no second attempt can rescue the
        // call.
        mac::FailAllAllocations(true);
        EXPECT_FALSE(SetEntryFieldTitles(entry, 3, more, numbers));
    }
    EXPECT_EQ(Field(fPatients, 2, 0), "");  // unchanged
}

TEST_F(TableTitlesTest, SweepKeepsTheMarkedEntriesInOrder) {
    Handle a = FindOrAddTitleEntry(fPatients, 1);
    Handle b = FindOrAddTitleEntry(fVisits, 1);
    Handle third = TitleTestDefinitions(3, {});
    Handle c = FindOrAddTitleEntry(third, 1);
    ASSERT_TRUE(a && b && c);
    // Marked in the opposite order to their adding. The sweep must keep the order of the list, so
    // the first table stays at 1 and the third moves up to 2.
    MarkTitleEntry(c);
    MarkTitleEntry(a);
    SweepTitleEntries(1);
    EXPECT_EQ(TitleEntryCount(1), 2);
    EXPECT_EQ(TitleEntryIndex(fPatients, 1), 1);
    EXPECT_EQ(TitleEntryIndex(third, 1), 2);
    EXPECT_EQ(TitleEntryIndex(fVisits, 1), -1);
    SweepTitleEntries(1);  // the marks were cleared: nothing stays
    EXPECT_EQ(TitleEntryCount(1), 0);
    mac::DisposeHandle(third);

    {
        mac::ScopedAllocationFailure failure(1);
        // An entry that cannot be allocated gives 0 and must not leave an empty place in the list,
        // hence the count of 0 below.
        EXPECT_EQ(FindOrAddTitleEntry(fPatients, 0), 0u);
    }
    EXPECT_EQ(TitleEntryCount(0), 0);
    const int32_t live = mac::LiveHandleCount();
    ASSERT_NE(FindOrAddTitleEntry(fPatients, 0), 0u);
    DisposeTitleLists();
    EXPECT_EQ(mac::LiveHandleCount(), live - 2);  // the entry and the list
    EXPECT_EQ(TitleEntryCount(0), 0);
}

TEST(TitlesLockTest, ASecondProcessWaitsUntilTheOwnerUnlocks) {
    ProcessHarness harness;
    int16_t first = 0;
    bool release = false, secondHolds = false;
    first = harness.Launch([&] {
        LockTitles();
        // Taking the lock again does not nest: the single unlock below is enough to let the second
        // process in.
        LockTitles();  // its own lock again
        ProcessHarness::WaitUntil([&] { return release; });
        UnlockTitles();
    });
    ASSERT_NE(first, 0);
    // Waits for the first process to hold the lock before the second is launched, so the order of
    // the two is certain.
    ASSERT_TRUE(harness.RunUntil([&] { return TitlesLockOwner() == uint16_t(first); }));
    const int16_t second = harness.Launch([&] {
        LockTitles();
        secondHolds = true;
        UnlockTitles();
    });
    ASSERT_NE(second, 0);
    // The condition stays false, so this just gives the second process its chance to run and
    // wrongly get through.
    harness.RunUntil([] { return false; }, 10);
    EXPECT_FALSE(secondHolds);
    release = true;
    EXPECT_TRUE(harness.RunUntil([&] { return secondHolds; }));
    EXPECT_EQ(TitlesLockOwner(), 0);
}

}  // namespace
