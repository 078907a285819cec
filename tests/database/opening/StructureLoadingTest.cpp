// The structure loaded at opening and the data file's indexes reconciled
// with it: definitions with their sub-tables, relation targets marked,
// method names, index entries bound to fields, missing ones marked to be
// built, orphans deleted (deleted entries kept), everything rebuilt on
// demand, the index question, and a new table.
#include "database/opening/StructureLoading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexChanges.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/TempFolder.h"

using namespace opening;

namespace {

std::vector<std::pair<int16_t, int16_t>> gLoadErrors;
std::vector<IndexFieldPath> gLoadBuilt;
bool gLoadAccept = false, gLoadOption = false;
int gLoadDialogs = 0;

std::vector<uint8_t> LoadingName(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

class StructureLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fRef = PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                     mac::FourCharCode("Q7>6"));
        ASSERT_GT(fRef, 0);
        PseudoUseResFile(fRef);
        SetStructureFile(FindPseudoFileByRef(fRef));
        ASSERT_EQ(openfolders::WriteSetting(structure::kTableListType, 0, std::vector<uint8_t>(78, 0)), 0);
        ASSERT_EQ(openfolders::WriteSetting(structure::kTableNamesType, 0, {}), 0);
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, std::vector<uint8_t>(88, 0)), 0);
        gLoadErrors.clear();
        gLoadBuilt.clear();
        gLoadAccept = gLoadOption = false;
        gLoadDialogs = 0;
        StructureLoadHooks hooks;
        hooks.actionError = [](int16_t code, int16_t error) { gLoadErrors.emplace_back(code, error); };
        hooks.buildIndex = [](const IndexFieldPath& path) { gLoadBuilt.push_back(path); };
        hooks.runIndexDialog = [](bool* option) {
            ++gLoadDialogs;
            *option = gLoadOption;
            return gLoadAccept;
        };
        SetStructureLoadHooks(hooks);
        ClearIndexTable();
    }
    void TearDown() override {
        UnloadTableDefinitions();
        SetStructureLoadHooks({});
        ClearIndexTable();
        SetStructureFile(nullptr);
        PseudoCloseResFile(fRef, false);
        ShutdownPseudoResManager();
    }
    int16_t Table(const std::string& name) {
        int16_t number = 0;
        EXPECT_EQ(structure::CreateTableDefinition(fRef, LoadingName(name).data(), false, true, 10, 10, &number), 0);
        return number;
    }
    int16_t Field(int16_t table, const std::string& name, FieldType type, uint16_t attributes = 0,
                  int16_t subtableField = 0) {
        int16_t field = 0;
        EXPECT_EQ(structure::AddFieldDefinition(fRef, LoadingName(name).data(), table, subtableField, uint8_t(type), 20,
                                                attributes, &field),
                  0);
        return field;
    }
    static FieldDefinition Loaded(int16_t table, int16_t field, int16_t subtableField = 0) {
        Handle definition = structure::TableDefinitions(table);
        FieldDefinition record{};
        if (subtableField != 0) {
            structure::ReadFieldDefinition(definition, subtableField, &record);
            definition = SubtableDefinitionsOf(record);
        }
        EXPECT_TRUE(structure::ReadFieldDefinition(definition, field, &record));
        return record;
    }
    static int16_t AddEntry(int16_t table, int16_t field, FieldType type, int16_t depth = 0, int16_t step = 0) {
        IndexFieldPath path;
        path.words[0] = field;
        path.words[1] = table;
        path.words[2] = depth;
        path.words[3] = step;
        return AddIndexEntry(uint8_t(type), 20, path);
    }

    TempFolder fFolder{"loading"};
    int16_t fRef = 0;
};

TEST_F(StructureLoadingTest, DefinitionsLoadWithSubtablesAndTheTargetsOfRelationsMarked) {
    const int16_t people = Table("People");
    const int16_t name = Field(people, "Name", FieldType::alpha);
    const int16_t lines = Field(people, "Lines", FieldType::subtable);
    Field(people, "Line", FieldType::longInteger, 0, lines);
    const int16_t visits = Table("Visits");
    const int16_t who = Field(visits, "Who", FieldType::alpha);
    ASSERT_EQ(structure::SetFieldRelation(fRef, visits, who, people, name), 0);

    ASSERT_EQ(LoadTableDefinitions(), 0);
    EXPECT_EQ(structure::RuntimeTableCount(), 2);
    EXPECT_NE(Loaded(people, name).attributes & kFieldRelationTarget, 0);
    EXPECT_EQ(Loaded(visits, who).attributes & kFieldRelationTarget, 0);
    EXPECT_NE(SubtableDefinitionsOf(Loaded(people, lines)), Handle(0));
    EXPECT_EQ(Loaded(people, 1, lines).type, uint8_t(FieldType::longInteger));
    const TableRuntimeEntry* entry = structure::RuntimeEntry(visits);
    EXPECT_EQ(int32_t(entry->selectionValues[0]), kNewTableFirstLimit);
    EXPECT_EQ(int32_t(entry->selectionValues[2]), kNewTableSecondLimit);
    EXPECT_EQ(int32_t(entry->cachedRecordCount), -1);
    EXPECT_EQ(ProjectMethodCount(), 2);  // 88 bytes of 44-byte names
    EXPECT_TRUE(gLoadErrors.empty());

    // A mark a relation no longer makes goes at the next marking.
    structure::WriteFieldDefinition(structure::TableDefinitions(visits), who, FieldDefinition{});
    MarkAllRelationTargets();
    EXPECT_EQ(Loaded(people, name).attributes & kFieldRelationTarget, 0);
}

TEST_F(StructureLoadingTest, AMissingDefinitionOrMethodListStopsWithItsActionError) {
    const int16_t people = Table("People");
    Field(people, "Name", FieldType::alpha);
    TableDefinition header{};
    std::vector<uint8_t> bytes;
    TableListEntry entry{};
    ASSERT_TRUE(openfolders::ReadSetting(structure::kTableListType, 0, &bytes));
    std::memcpy(&entry, bytes.data() + TableListEntryOffset(people), sizeof entry);
    ASSERT_TRUE(openfolders::ReadSetting(structure::kDefinitionsType, entry.definitionsId, &bytes));
    std::memcpy(&header, bytes.data(), sizeof header);
    openfolders::RemoveSetting(structure::kTableInfoType, header.tableInfoId);
    EXPECT_NE(LoadTableDefinitions(), 0);
    ASSERT_EQ(gLoadErrors.size(), 1u);
    EXPECT_EQ(gLoadErrors[0].first, kDefinitionsActionCode);

    gLoadErrors.clear();
    openfolders::RemoveSetting(mac::FourCharCode("TPQ7"), 0);
    EXPECT_NE(LoadProjectMethodNames(), 0);
    ASSERT_EQ(gLoadErrors.size(), 1u);
    EXPECT_EQ(gLoadErrors[0].first, kMethodNamesActionCode);
}

TEST_F(StructureLoadingTest, IndexEntriesAreBoundMissingOnesMarkedAndOrphansDeleted) {
    const int16_t people = Table("People");
    const int16_t name = Field(people, "Name", FieldType::alpha, kFieldIndexed);
    const int16_t age = Field(people, "Age", FieldType::longInteger, kFieldIndexed);
    const int16_t lines = Field(people, "Lines", FieldType::subtable);
    const int16_t line = Field(people, "Line", FieldType::longInteger, kFieldIndexed, lines);
    const int16_t plain = Field(people, "Note", FieldType::alpha);
    const int16_t bound = AddEntry(people, name, FieldType::alpha);
    const int16_t orphan = AddEntry(9, 1, FieldType::alpha);             // a table that does not exist
    const int16_t mistyped = AddEntry(people, plain, FieldType::alpha);  // a field without an index
    const int16_t deleted = AddEntry(people, age, FieldType::longInteger);
    GetIndexEntry(deleted)->keyType = kDeletedIndexType;
    const int16_t inner = AddEntry(people, line, FieldType::longInteger, 1, lines);
    ASSERT_EQ(LoadTableDefinitions(), 0);

    ASSERT_EQ(ReconcileIndexes(true, false), 0);
    EXPECT_EQ(Loaded(people, name).indexNumber, uint16_t(bound));
    EXPECT_EQ(Loaded(people, name).attributes & kFieldIndexToBuild, 0);
    EXPECT_EQ(Loaded(people, line, lines).indexNumber, uint16_t(inner));
    EXPECT_EQ(Loaded(people, age).indexNumber, kNoIndexNumber);
    EXPECT_NE(Loaded(people, age).attributes & kFieldIndexToBuild, 0);
    EXPECT_EQ(GetIndexEntry(orphan)->keyType, kDeletedIndexType);
    EXPECT_EQ(GetIndexEntry(mistyped)->keyType, kDeletedIndexType);
    EXPECT_EQ(GetIndexEntry(bound)->keyType, uint8_t(FieldType::alpha));
    ASSERT_EQ(gLoadBuilt.size(), 1u);
    EXPECT_EQ(gLoadBuilt[0].Field(), age);
    EXPECT_EQ(gLoadBuilt[0].Table(), people);

    // What was decided reached the structure: loaded again, the same.
    ASSERT_EQ(LoadTableDefinitions(), 0);
    EXPECT_EQ(Loaded(people, name).indexNumber, uint16_t(bound));
    EXPECT_NE(Loaded(people, age).attributes & kFieldIndexToBuild, 0);
}

// A field still marked to build when its descriptor was written (a build
// cut short) gets a new index: the one on file may lack keys.
TEST_F(StructureLoadingTest, AnEntryOfAFieldStillToBuildIsDeletedAndBuiltAgain) {
    const int16_t people = Table("People");
    const int16_t age = Field(people, "Age", FieldType::longInteger, kFieldIndexed | kFieldIndexToBuild);
    const int16_t partial = AddEntry(people, age, FieldType::longInteger);
    ASSERT_EQ(LoadTableDefinitions(), 0);
    FieldDefinition field = Loaded(people, age);
    field.indexNumber = uint16_t(partial);
    structure::WriteFieldDefinition(structure::TableDefinitions(people), age, field);

    ASSERT_EQ(ReconcileIndexes(true, false), 0);
    EXPECT_EQ(GetIndexEntry(partial)->keyType, kDeletedIndexType);
    EXPECT_EQ(Loaded(people, age).indexNumber, kNoIndexNumber);
    EXPECT_NE(Loaded(people, age).attributes & kFieldIndexToBuild, 0);
    ASSERT_EQ(gLoadBuilt.size(), 1u);
    EXPECT_EQ(gLoadBuilt[0].Field(), age);
    ASSERT_EQ(LoadTableDefinitions(), 0);
    EXPECT_EQ(Loaded(people, age).indexNumber, kNoIndexNumber);
}

TEST_F(StructureLoadingTest, RebuildingAllDeletesEveryEntryButDeletedOnesAndMarksEveryIndexedField) {
    const int16_t people = Table("People");
    const int16_t name = Field(people, "Name", FieldType::alpha, kFieldIndexed);
    const int16_t age = Field(people, "Age", FieldType::longInteger, kFieldIndexed);
    const int16_t first = AddEntry(people, name, FieldType::alpha);
    const int16_t second = AddEntry(people, age, FieldType::longInteger);
    const int16_t kept = AddEntry(people, age, FieldType::longInteger);
    GetIndexEntry(kept)->keyType = kDeletedIndexType;
    GetIndexEntry(kept)->root = 77;  // untouched: not deleted again
    ASSERT_EQ(LoadTableDefinitions(), 0);

    ASSERT_EQ(ReconcileIndexes(true, true), 0);
    EXPECT_EQ(GetIndexEntry(first)->keyType, kDeletedIndexType);
    EXPECT_EQ(GetIndexEntry(second)->keyType, kDeletedIndexType);
    EXPECT_EQ(GetIndexEntry(kept)->root, 77);
    for (int16_t f : {name, age}) {
        EXPECT_EQ(Loaded(people, f).indexNumber, kNoIndexNumber) << f;
        EXPECT_NE(Loaded(people, f).attributes & kFieldIndexToBuild, 0) << f;
    }
    EXPECT_EQ(gLoadBuilt.size(), 2u);
}

TEST_F(StructureLoadingTest, TheIndexQuestionIsAskedOnlyWhenTheComparisonChanged) {
    StructureLoadHooks hooks;
    hooks.runIndexDialog = [](bool* option) {
        ++gLoadDialogs;
        *option = gLoadOption;
        return gLoadAccept;
    };
    hooks.comparisonChanged = [] { return true; };
    SetStructureLoadHooks(hooks);
    EXPECT_EQ(AskIndexRebuild(), kKeepIndexes);  // no index at all: nothing to rebuild
    EXPECT_EQ(gLoadDialogs, 0);

    AddEntry(1, 1, FieldType::alpha);
    const struct {
        bool accept, option;
        int16_t answer;
    } cases[] = {
        {true, false, kRebuildAllIndexes}, {false, false, kIndexQuestionCancelled}, {true, true, kKeepIndexes}};
    for (const auto& c : cases) {
        gLoadAccept = c.accept;
        gLoadOption = c.option;
        EXPECT_EQ(AskIndexRebuild(), c.answer) << c.accept << c.option;
    }
    EXPECT_EQ(gLoadDialogs, 3);

    hooks.converting = [] { return true; };
    SetStructureLoadHooks(hooks);
    EXPECT_EQ(AskIndexRebuild(), kRebuildAllIndexes);
    EXPECT_EQ(gLoadDialogs, 3);  // a conversion rebuilds without asking

    hooks = StructureLoadHooks{};
    hooks.comparisonChanged = [] { return true; };
    SetStructureLoadHooks(hooks);
    EXPECT_EQ(AskIndexRebuild(), kIndexQuestionCancelled);  // nobody to ask: the open does not go on
}

TEST_F(StructureLoadingTest, AChangedComparisonIsAskedAboutOnceAndRecordedWhenReconciled) {
    AddEntry(1, 1, FieldType::alpha);
    ASSERT_EQ(openfolders::WriteSettingWord(mac::FourCharCode("cmps"), -1, 1), 0);
    ASSERT_EQ(openfolders::WriteSettingWord(mac::FourCharCode("cmps"), -2, 2), 0);
    gLoadAccept = true;
    EXPECT_EQ(AskIndexRebuild(), kRebuildAllIndexes);
    EXPECT_EQ(gLoadDialogs, 1);
    ASSERT_EQ(LoadStructure(true), 0);
    EXPECT_EQ(openfolders::ReadSettingWord(mac::FourCharCode("cmps"), -1, 0), 2);
    EXPECT_EQ(AskIndexRebuild(), kKeepIndexes);
    EXPECT_EQ(gLoadDialogs, 1);
}

TEST_F(StructureLoadingTest, ANewTableIsNamedAfterItsNumberAndGetsItsRuntimeEntry) {
    for (int i = 0; i < 7; ++i) Table("T" + std::to_string(i + 1));
    ASSERT_EQ(LoadTableDefinitions(), 0);
    const int16_t made = AddTable(TableBox{});
    ASSERT_EQ(made, 8);
    EXPECT_EQ(structure::TableCount(), 8);
    EXPECT_EQ(structure::RuntimeTableCount(), 8);
    EXPECT_NE(structure::TableDefinitions(8), Handle(0));
    EXPECT_EQ(int32_t(structure::RuntimeEntry(8)->selectionValues[0]), kNewTableFirstLimit);
    std::vector<uint8_t> names;
    ASSERT_TRUE(openfolders::ReadSetting(structure::kTableNamesType, 0, &names));
    ASSERT_GE(names.size(), size_t(8 * 32));
    const uint8_t* slot = names.data() + 7 * 32;
    const std::string shown(reinterpret_cast<const char*>(slot + 1), slot[0]);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '8');
    TableListEntry entry{};
    ASSERT_TRUE(structure::GetTableListEntry(8, &entry));
    EXPECT_EQ(int16_t(entry.setting), 1);  // no process: user 1
}

}  // namespace
