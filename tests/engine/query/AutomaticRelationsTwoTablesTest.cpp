// Relating selections between two tables on disk: patients (the indexed
// table, its long field the patient's number) and visits (a second table of
// the same fields, whose long field names the patient). Relating visits to
// their patients through the indexes and along the path record by record
// gives the same patients; relating patients to their visits through the
// index and by loop gives the same visits; the relation set is put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexKeys.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/query/AutomaticRelationsPaths.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace automatic_relations_two_tables_test {

constexpr int16_t kPatients = IndexedTableWorld::kTable;
constexpr int16_t kVisits = 2;
constexpr int16_t kNumber = IndexedTableWorld::kLongField;

// The indexed table and a second table of the same fields in the same file.
class TwoTableWorld : public IndexedTableWorld {
public:
    TwoTableWorld() {
        Visits() = record_test::MakeDefinitions(
            {{FieldType::longInteger, 0}, {FieldType::real, 4}, {FieldType::number8, 14}, {FieldType::alpha, 22}}, 44,
            kVisits);
        VisitsRuntime() = TableRuntimeEntry{};
        VisitsRuntime().cachedRecordCount = -1;
        Handle& directory = World().directory;
        mac::SetHandleSize(directory, kTableDirectoryHeaderSize + 2 * kTableDirectoryEntrySize);
        std::memset(mac::HandleData(directory) + kTableDirectoryHeaderSize + kTableDirectoryEntrySize, 0,
                    kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(directory), 2);
        SetTableFreeHead(kVisits, kEmptyFreeChain);
        SetTableAddressDirectory(kVisits, kUnsetDataAddress2);
        RecordTableHooks tables = GetRecordTableHooks();
        tables.runtimeEntry = [](int16_t t) {
            return t == kPatients ? &World().runtime : (t == kVisits ? &VisitsRuntime() : nullptr);
        };
        SetRecordTableHooks(tables);
        RecordStateHooks state = GetRecordStateHooks();
        state.tableCount = [] { return int16_t(2); };
        state.tableDefinitions = [](int16_t t) {
            return t == kPatients ? Definitions() : (t == kVisits ? Visits() : Handle(0));
        };
        SetRecordStateHooks(state);
        LockDirectory(kVisits, 0);
    }
    ~TwoTableWorld() {
        for (int16_t t : {kPatients, kVisits}) UnloadCurrentRecord(t);
        SetCurrentRecordContexts(0);
        DisposeRecordCache(kVisits);
        DropAddressTableMemory(kVisits);
        mac::DisposeHandle(Visits());
        Visits() = 0;
    }

    static Handle& Visits() {
        static Handle h = 0;
        return h;
    }
    static TableRuntimeEntry& VisitsRuntime() {
        static TableRuntimeEntry runtime{};
        return runtime;
    }

    // The visits' number field, indexed, related to the patients' number.
    void RelateVisitsToPatients(bool indexed) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(Visits()) + FieldDefinitionOffset(kNumber), sizeof d);
        d.relatedTable = kPatients;
        d.relatedField = kNumber;
        if (indexed) {
            IndexFieldPath path;
            path.words[0] = kNumber;
            path.words[1] = kVisits;
            fVisitIndex = AddIndexEntry(uint8_t(FieldType::longInteger), 21, path);
            d.attributes |= kFieldIndexed;
            d.indexNumber = uint16_t(fVisitIndex);
        }
        std::memcpy(mac::HandleData(Visits()) + FieldDefinitionOffset(kNumber), &d, sizeof d);
    }

    // A visit of the patient of that number.
    int32_t AddVisit(int32_t patient) {
        const int32_t record = TableSlotCount(kVisits);
        const record_test::ImageBytes block =
            record_test::MakeBlock(Image(patient, 0, 0, ""), false, record * 256 + kVisits);
        uint32_t address = 0;
        EXPECT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
        const int16_t ref = TheDataFile().segments[0].fileRef;
        int32_t count = int32_t(block.size());
        EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
        EXPECT_EQ(mac::FSWrite(ref, &count, block.data()), mac::noErr);
        SetTableSlotCount(kVisits, record + 1);
        SetRecordAddress(record, kVisits, int32_t(address), int32_t(block.size()));
        if (fVisitIndex > 0) {
            Handle buffer = 0;
            NewRecordBuffer(Visits(), &buffer, true);
            FieldValue v;
            v.number = patient;
            SetRecordFieldValue(Visits(), buffer, kNumber, v);
            Access(fVisitIndex,
                   [&] { AddRecordIndexKeys(Visits(), buffer, GetIndexEntry(fVisitIndex)->path, record); });
            DisposeRecord(Visits(), buffer);
        }
        VisitsRuntime().cachedRecordCount = -1;
        return record;
    }

private:
    int16_t fVisitIndex = 0;
};

void Select(int16_t table, const std::vector<int32_t>& records) {
    ResizeSelection(table, int32_t(records.size()));
    for (size_t p = 0; p < records.size(); ++p) SetSelectedRecordNumber(int32_t(p), table, records[p]);
}

std::vector<int32_t> Selected(int16_t table) {
    std::vector<int32_t> out;
    for (int32_t p = 0, n = TableEntryOf(table)->recordCount; p < n; ++p)
        out.push_back(GetSelectedRecordNumber(p, table));
    std::sort(out.begin(), out.end());
    return out;
}

// Patients 0..9 are records 0..9; visits 0..5 are of patients 3, 3, 5, 8,
// 42 (none) and 1.
void Fill(TwoTableWorld& world, bool patientsIndexed, bool visitsIndexed) {
    if (patientsIndexed) world.IndexField(kNumber);
    world.RelateVisitsToPatients(visitsIndexed);
    for (int32_t i = 0; i < 10; ++i) world.Add(i);
    for (int32_t patient : {3, 3, 5, 8, 42, 1}) world.AddVisit(patient);
}

TEST(AutomaticRelationsTwoTables, VisitsLeadToTheirPatientsThroughTheIndexesOrAlongThePath) {
    // Visits indexed: one array search; not: each visit loaded along the path.
    for (const bool visitsIndexed : {true, false}) {
        SCOPED_TRACE(visitsIndexed);
        TwoTableWorld world;
        StartAutomaticRelations();
        Fill(world, true, visitsIndexed);
        Select(kVisits, {0, 1, 3, 4});
        Select(kPatients, {9});
        RelationSet held;
        held.set(7);
        SetProcessRelationSet(held);
        EXPECT_TRUE(RelateOneSelection(kVisits, kPatients));
        EXPECT_EQ(Selected(kPatients), (std::vector<int32_t>{3, 8}));
        EXPECT_EQ(Selected(kVisits), (std::vector<int32_t>{0, 1, 3, 4}));
        EXPECT_EQ(ProcessRelationSet(), held);
        EXPECT_FALSE(AllManyToOneAutomatic());
        ResetAutomaticRelations();
    }
}

TEST(AutomaticRelationsTwoTables, PatientsLeadToTheirVisitsThroughTheIndexOrByLoop) {
    for (const bool patientsIndexed : {true, false}) {
        SCOPED_TRACE(patientsIndexed);
        TwoTableWorld world;
        Fill(world, patientsIndexed, true);
        Select(kPatients, {8, 3, 6});
        EXPECT_EQ(RelateManySelection(kVisits, kNumber), 0);
        EXPECT_EQ(Selected(kVisits), (std::vector<int32_t>{0, 1, 3}));
        ResetAutomaticRelations();
    }
}

// A patient made current selects its visits when their relation is
// automatic one to many, and leaves them alone when it is not.
TEST(AutomaticRelationsTwoTables, ALoadedPatientSelectsItsVisitsThroughAnAutomaticRelation) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        TwoTableWorld world;
        StartAutomaticRelations();
        Fill(world, true, true);
        if (automatic) {
            FieldDefinition d;
            std::memcpy(&d, mac::HandleData(TwoTableWorld::Visits()) + FieldDefinitionOffset(kNumber), sizeof d);
            d.attributes |= kFieldOneToManyAutomatic;
            std::memcpy(mac::HandleData(TwoTableWorld::Visits()) + FieldDefinitionOffset(kNumber), &d, sizeof d);
        }
        const struct {
            int32_t patient;
            std::vector<int32_t> visits;
        } cases[] = {{3, {0, 1}}, {8, {3}}, {0, {}}};
        for (const auto& c : cases) {
            Select(kVisits, {2, 5});
            LoadRecordAsCurrent(c.patient, kPatients, true, true, 0, 0, 0);
            const std::vector<int32_t> untouched = {2, 5};
            EXPECT_EQ(Selected(kVisits), automatic ? c.visits : untouched) << c.patient;
        }
        ResetAutomaticRelations();
    }
}

// A loaded visit makes its patient current as soon as the bytes of its definition relate them
// automatically, and stops as soon as they no longer do: the answer "relates nothing" is the
// definition's as it stands at each load, not one kept across a change of it (its writer moves
// the structure's epoch, as every writer of definitions does).
TEST(AutomaticRelationsTwoTables, ALoadedVisitFollowsItsRelationAsTheDefinitionBytesChange) {
    TwoTableWorld world;
    StartAutomaticRelations();
    world.IndexField(kNumber);
    for (int32_t i = 0; i < 10; ++i) world.Add(i);
    for (int32_t patient : {3, 5, 8, 1}) world.AddVisit(patient);
    const auto relate = [](bool related) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(TwoTableWorld::Visits()) + FieldDefinitionOffset(kNumber), sizeof d);
        d.relatedTable = related ? kPatients : int16_t(0);
        d.relatedField = related ? kNumber : int16_t(0);
        d.attributes = related ? uint16_t(d.attributes | kFieldRelationAutomatic)
                               : uint16_t(d.attributes & ~kFieldRelationAutomatic);
        std::memcpy(mac::HandleData(TwoTableWorld::Visits()) + FieldDefinitionOffset(kNumber), &d, sizeof d);
        StructureChanged();
    };
    const struct {
        bool related;
        int32_t visit;
        std::vector<int32_t> patients;
    } cases[] = {{false, 0, {9}}, {true, 1, {5}}, {true, 2, {8}}, {false, 3, {8}}, {true, 0, {3}}};
    Select(kPatients, {9});
    for (const auto& c : cases) {
        relate(c.related);
        LoadRecordAsCurrent(c.visit, kVisits, true, true, 0, 0, 0);
        EXPECT_EQ(Selected(kPatients), c.patients) << c.visit << " " << c.related;
    }
    ResetAutomaticRelations();
}

TEST(AutomaticRelationsTwoTables, ThePathWalkSelectsTheRecordsReached) {
    TwoTableWorld world;
    StartAutomaticRelations();
    Fill(world, true, false);
    Select(kVisits, {5, 2, 4});
    FieldDescriptorArray path;
    RelationPathSearch search;
    search.Prepare(kPatients, &path);
    ASSERT_TRUE(FindRelationPath(kVisits, search));
    search.excluded.reset(size_t(kVisits));
    EXPECT_TRUE(RelateSelectionByPath(kVisits, search));
    EXPECT_EQ(Selected(kPatients), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(TableEntryOf(kVisits)->currentRecord, kNoRecord);
    ResetAutomaticRelations();
}

}  // namespace automatic_relations_two_tables_test
