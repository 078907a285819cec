// The hierarchical list of a table's fields, built on the real list
// records: order, flags, icons, sub-tables, relations and their cycles,
// the type filter, invisible fields and custom titles.
#include "database/structure/FieldHList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/structure/TableTitles.h"
#include "engine/records/TableDefinition.h"
#include "forms/objects/HierarchicalLists.h"
#include "tests/support/FreshEachTest.h"
#include "tests/support/PascalStrings.h"

namespace {

// Builds small table definitions in memory, lets BuildFieldHList turn them into a list of items,
// and compares that list as text. SetUp hands the builder a lookup for two tables, so relations
// are followed by table number, while sub-tables are reached by the handle stored in a field.
// Build fills fList and passes its chain to Describe; a second build in one test needs
// DisposeHList and InitHList first. TearDown compares the count of live handles with the one from
// SetUp, so a leaked item fails the test.
const bool kFreshFieldLists =
    test_support::ResetBeforeEachTest({&ResetFieldHList, &ResetTableTitles, &ResetHierarchicalLists});

struct TestField {
    std::string name;
    FieldType type;
    uint16_t attributes = 0;
    int16_t relatedTable = 0;
    int16_t relatedField = 0;
    Handle subtable = 0;
    uint8_t hiddenByte = 0;
};

// Lays out one block: the table header, then the definitions, whose offsets count from 1, so entry
// 0 of the vector becomes field 1. The caller owns the handle. Names become a length byte and
// characters and must fit the definition's name array.
Handle FieldListDefinitions(int16_t table, const std::vector<TestField>& fields) {
    Handle h = mac::NewHandleClear(TableDefinitionSize(int32_t(fields.size())));
    TableDefinition header{};
    header.fieldCount = int16_t(fields.size());
    header.tableNumber = table;
    std::memcpy(mac::HandleData(h), &header, sizeof header);
    for (size_t f = 0; f < fields.size(); ++f) {
        FieldDefinition d{};
        d.name[0] = uint8_t(fields[f].name.size());
        std::memcpy(d.name + 1, fields[f].name.data(), fields[f].name.size());
        d.type = uint8_t(fields[f].type);
        d.reserved33 = fields[f].hiddenByte;
        d.attributes = fields[f].attributes;
        d.relatedTable = fields[f].relatedTable;
        d.relatedField = fields[f].relatedField;
        d.indexNumber = kNoIndexNumber;
        std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(int32_t(f) + 1), &d, sizeof d);
        // The sub-table's handle goes in at byte 40 after the whole definition has been copied;
        // the other way round the copy could overwrite it.
        if (fields[f].subtable != 0) {
            const uint32_t sub = fields[f].subtable;
            std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(int32_t(f) + 1) + 40, &sub, 4);
        }
    }
    return h;
}

std::map<int16_t, Handle> gFieldListTables;
// An unknown number answers 0. The count is checked first because the map's index operator would
// insert an entry for it.
Handle FieldListTable(int16_t table) { return gFieldListTables.count(table) ? gFieldListTables[table] : 0; }

// An item tree as text: "name(param,flags)[children]" for each item.
std::string Describe(Handle first) {
    // Walks the siblings by next and recurses into firstChild. A chain that led back to itself
    // would never end here, so the tests rely on the builder to cut cyclic relations.
    std::string out;
    for (Handle item = first; item != 0;) {
        const HListItem fields = ReadHListItem(item);
        uint8_t text[256];
        GetHListItemText(item, text);
        if (!out.empty()) out += " ";
        out += test_support::PascalText(text) + "(" + std::to_string(fields.param) + "," +
               std::to_string(fields.value) + ")";
        if (fields.firstChild != 0) out += "[" + Describe(fields.firstChild) + "]";
        item = fields.next;
    }
    return out;
}

class FieldHListTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallHListServices();
        SetFieldListHooks({&FieldListTable});
        InitTitleLists();
        fLines = FieldListDefinitions(1, {{"Line", FieldType::alpha}, {"Qty", FieldType::integer}});
        fDoctors = FieldListDefinitions(2, {{"Id", FieldType::longInteger, kFieldIndexed},
                                            {"Patient", FieldType::alpha, 0, 1, 1},
                                            {"Rooms", FieldType::subtable, 0, 0, 0, fLines}});
        // Field numbers follow this order: Secret is 5, Gone 6 and Backup doctor 7. Secret is
        // invisible by its attribute, Gone by its hidden byte. Doctor, Photo and Backup doctor
        // relate to field 1 of table 2, whose Patient field relates back to this table.
        fPatients = FieldListDefinitions(1, {{"Name", FieldType::alpha, kFieldIndexed},
                                             {"Visits", FieldType::subtable, 0, 0, 0, fLines},
                                             {"Doctor", FieldType::longInteger, 0, 2, 1},
                                             {"Photo", FieldType::picture, 0, 2, 1},
                                             {"Secret", FieldType::text, kFieldHidden},
                                             {"Gone", FieldType::subtable, 0, 0, 0, fLines, 1},
                                             {"Backup doctor", FieldType::longInteger, 0, 2, 1}});
        gFieldListTables = {{1, fPatients}, {2, fDoctors}};
        // Taken once the definitions and title lists exist but before the list is set up, so a
        // difference in TearDown comes from the test itself.
        fLive = mac::LiveHandleCount();
        InitHList(&fList, 0, 31);
    }
    void TearDown() override {
        DisposeHList(&fList);
        DisposeTitleLists();
        // Setting the title lists up afresh drops the entries a test added and restores the state
        // in which fLive was taken.
        InitTitleLists();
        EXPECT_EQ(mac::LiveHandleCount(), fLive);  // every item went with the list
        DisposeTitleLists();
        for (Handle h : {fLines, fDoctors, fPatients}) mac::DisposeHandle(h);
        gFieldListTables.clear();
    }
    std::string Build(bool subtables, bool relations, const uint8_t* filter = nullptr, bool titles = false) {
        BuildFieldHList(fPatients, &fList, subtables, relations, titles, false, false, filter, 0);
        return Describe(fList.firstItem);
    }
    Handle fLines = 0, fDoctors = 0, fPatients = 0;
    HListRecord fList;
    int32_t fLive = 0;
};

TEST_F(FieldHListTest, FieldsInOrderWithTheirFlagsAndNoInvisibleOnes) {
    // Backup doctor keeps 7 although Secret and Gone are missing: the first number is the field's
    // place in its table, not in the list. The second is 1 for the indexed Name.
    EXPECT_EQ(Build(false, false), "Name(1,1) Visits(2,0) Doctor(3,0) Photo(4,0) Backup doctor(7,0)");
    // The list's last item is the chain's last.
    uint8_t text[256];
    GetHListItemText(fList.lastItem, text);
    EXPECT_EQ(test_support::PascalText(text), "Backup doctor");
}

TEST_F(FieldHListTest, SubTablesAndRelationsNestWithCyclesCut) {
    EXPECT_EQ(Build(true, false),
              "Name(1,1) Visits(2,2)[Line(1,0) Qty(2,0)] Doctor(3,0) Photo(4,0) Backup doctor(7,0)");
    DisposeHList(&fList);
    InitHList(&fList, 0, 31);
    // The doctors' relation back to the patients is cut; the doctors are
    // listed under both relating fields; the shared sub-table only once; a
    // picture's relation is not followed.
    EXPECT_EQ(Build(true, true),
              "Name(1,1) Visits(2,2)[Line(1,0) Qty(2,0)] "
              "Doctor(3,0)[Id(1,1) Patient(2,0) Rooms(3,2)] Photo(4,0) "
              "Backup doctor(7,0)[Id(1,1) Patient(2,0) Rooms(3,2)]");
}

TEST_F(FieldHListTest, TheTypeFilterLeavesOutSubTableFieldsAndTheirChildren) {
    // The first byte counts the entries, and each entry is a type plus one. Photo therefore goes
    // too, and Visits takes Line and Qty with it although sub-tables are asked for.
    const uint8_t filter[] = {2, uint8_t(FieldType::subtable) + 1, uint8_t(FieldType::picture) + 1};
    EXPECT_EQ(Build(true, false, filter), "Name(1,1) Doctor(3,0) Backup doctor(7,0)");
}

TEST_F(FieldHListTest, CustomTitlesOrderAndNameTheFields) {
    Handle entry = FindOrAddTitleEntry(fPatients, 0);
    ASSERT_NE(entry, 0u);
    const auto doctor = test_support::PascalBytes("Physician");
    const auto name = test_support::PascalBytes("Full name");
    const auto bad = test_support::PascalBytes("No such field");
    const uint8_t* titles[] = {doctor.data(), name.data(), bad.data()};
    // Order and selection both come from this list: 3 puts Doctor first, 1 follows, and 40 lies
    // beyond the table's seven fields and is dropped with its title.
    const uint16_t fields[] = {3, 1, 40};
    ASSERT_TRUE(SetEntryFieldTitles(entry, 3, titles, fields));
    // Titles in use, none for the related doctors: they show no field.
    EXPECT_EQ(Build(false, true, nullptr, true), "Physician(3,0) Full name(1,1)");
    DisposeHList(&fList);
    InitHList(&fList, 0, 31);
    // An entry without field titles shows the fields under their names;
    // the other set is read when asked for.
    FindOrAddTitleEntry(fPatients, 1);
    BuildFieldHList(fPatients, &fList, false, true, true, false, false, nullptr, 1);
    EXPECT_EQ(Describe(fList.firstItem), "Name(1,1) Visits(2,0) Doctor(3,0) Photo(4,0) Backup doctor(7,0)");
}

TEST_F(FieldHListTest, IconsAndTheirColumn) {
    fList.iconColumnWidth = 77;
    BuildFieldHList(fPatients, &fList, false, false, false, true, true, nullptr, 0);
    EXPECT_EQ(+ReadHListItem(fList.firstItem).iconRef, 1150);                      // alpha
    EXPECT_EQ(+ReadHListItem(ReadHListItem(fList.firstItem).next).iconRef, 1157);  // sub-table
    // No field-type pictures exist: the column is the margin alone.
    EXPECT_EQ(fList.iconColumnWidth, 3);
}

TEST_F(FieldHListTest, MemoryShortageLeavesNoItemBehind) {
    for (int32_t n = 1; n < 12; ++n) {
        DisposeHList(&fList);
        InitHList(&fList, 0, 31);
        {
            mac::ScopedAllocationFailure failure(n);
            BuildFieldHList(fPatients, &fList, true, true, false, false, false, nullptr, 0);
        }
        // The inner block has lifted the failure by now. The handles are counted while the list is
        // disposed; the InitHList after that leaves a live list for the next round or for
        // TearDown.
        DisposeHList(&fList);
        EXPECT_EQ(mac::LiveHandleCount(), fLive) << n;
        InitHList(&fList, 0, 31);
    }
}

}  // namespace
