// Request 14 through the executor on a data file on disk, with criteria
// after the block: a line on an indexed field is served by its index, a line
// on a field inside a sub-table field finds the records whose sub-records
// match, lines on a related table (either way) find the records the
// relation leads to, and entries naming no field are refused; the found
// records are those a plain filter of the stored values gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/query/QueryLines.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/RequestSearches.h"
#include "tests/support/StoredTableWorld.h"

namespace query_request_test {

using W = StoredTableWorld;
constexpr int16_t kPatients = W::kT;
constexpr int16_t kVisits = 2;
// A visit: the patient's number (related to the patients' long field) and
// its kind.
constexpr int16_t kVisitPatient = 1, kVisitKind = 2;
constexpr int32_t kPatientCount = 60;

// Visits 0 to 4 are of the patients stored 3, 3, 5, 8 and of a number no
// patient has; visit v is of kind 100 + v.
const std::vector<int32_t> kVisitOf = {W::LongOf(3), W::LongOf(3), W::LongOf(5), W::LongOf(8), -1};

// The stored table of patients and a second table of visits in the same file.
class QueryRequestWorld : public W {
public:
    QueryRequestWorld() : W("queryrequest") {
        Visits() = record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8, kVisits);
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(Visits()) + FieldDefinitionOffset(kVisitPatient), sizeof d);
        d.relatedTable = kPatients;
        d.relatedField = W::kLongField;
        std::memcpy(mac::HandleData(Visits()) + FieldDefinitionOffset(kVisitPatient), &d, sizeof d);
        VisitsRuntime() = TableRuntimeEntry{};
        VisitsRuntime().cachedRecordCount = -1;
        RecordTableHooks tables = GetRecordTableHooks();
        tables.runtimeEntry = [](int16_t t) {
            return t == kPatients ? &Runtime() : (t == kVisits ? &VisitsRuntime() : nullptr);
        };
        SetRecordTableHooks(tables);
        RecordStateHooks state = GetRecordStateHooks();
        state.tableCount = [] { return int16_t(2); };
        state.tableDefinitions = [](int16_t t) {
            return t == kPatients ? Definitions() : (t == kVisits ? Visits() : Handle(0));
        };
        SetRecordStateHooks(state);
    }
    ~QueryRequestWorld() {
        for (int16_t t : {kPatients, kVisits}) UnloadCurrentRecord(t);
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

    // A new file with both tables and the patients' two indexes, opened.
    void CreateAndOpen() {
        ASSERT_EQ(Files().Create(Path()), 0);
        Files().Close();
        ASSERT_EQ(Open(), 0);
        const Handle tables = datafile::TheOpenDataFile().tables;
        ASSERT_NE(tables, 0u);
        mac::SetHandleSize(tables, kTableDirectoryHeaderSize + 2 * kTableDirectoryEntrySize);
        std::memset(mac::HandleData(tables) + kTableDirectoryHeaderSize, 0, 2 * kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(tables), 2);
        for (int16_t t : {kPatients, kVisits}) {
            SetTableFreeHead(t, kEmptyFreeChain);
            SetTableAddressDirectory(t, kUnsetDataAddress2);
        }
        SaveTableDirectory();
        ASSERT_EQ(LastToolboxError(), 0);
        for (const auto& [type, field] : {std::pair<uint8_t, int16_t>{9, W::kLongField}, {0, W::kAlphaField}}) {
            IndexFieldPath path;
            path.words[0] = field;
            path.words[1] = kPatients;
            ASSERT_GT(CreateIndexEntry(type, path), 0);
        }
        LockDirectory(kVisits, 0);
    }

    static void StoreVisit(int32_t patient, int32_t kind) {
        LoadRecordAsCurrent(kNewRecord, kVisits, false, false, 0, 0, 0);
        TableSelectionEntry& e = *TableEntryOf(kVisits);
        FieldValue v;
        v.number = patient;
        SetRecordFieldValue(Visits(), e.recordBuffer, kVisitPatient, v);
        v.number = kind;
        SetRecordFieldValue(Visits(), e.recordBuffer, kVisitKind, v);
        e.modified = 1;
        SaveCurrentRecord(kVisits, false);
        ASSERT_FALSE(StoreFailed());
    }
};

// One criterion as a plug-in writes it after its block.
struct Entry {
    uint8_t join = 0;
    int16_t field = 0;
    int16_t table = 0;
    uint8_t comparison = kQueryEqual;
    uint8_t subfield = 0;
    int32_t number = 0;
    std::string alpha;
};

Entry Long(uint8_t join, int16_t field, int16_t table, uint8_t comparison, int32_t value) {
    Entry e;
    e.join = join;
    e.field = field;
    e.table = table;
    e.comparison = comparison;
    e.number = value;
    return e;
}
// A field inside the sub-table field, by its number there.
Entry Inside(uint8_t join, int16_t subtable, uint8_t subfield, uint8_t comparison, int32_t value) {
    Entry e = Long(join, int16_t(-subtable), 0, comparison, value);
    e.subfield = subfield;
    return e;
}
Entry Alpha(int16_t field, int16_t table, const std::string& text) {
    Entry e = Long(0, field, table, kQueryEqual, 0);
    e.alpha = text;
    return e;
}

class QueryRequest : public ::testing::Test {
protected:
    void SetUp() override {
        fWorld.CreateAndOpen();
        ResetQueryIndexPhase();
        fList = mac::NewHandleClear(TableListSize(2));
        mac::StoreLE16(mac::HandleData(fList), 2);
        structure::SetTableList(fList);
        ASSERT_TRUE(structure::MakeTableRuntimeArray(2));
        structure::SetTableDefinitions(kPatients, W::Definitions());
        structure::SetTableDefinitions(kVisits, QueryRequestWorld::Visits());
        SetFieldRequestHooks(EngineSearchRequestHooks());
        for (int32_t n = 0; n < kPatientCount; ++n) ASSERT_TRUE(W::StoreNew(n)) << n;
        for (size_t v = 0; v < kVisitOf.size(); ++v) QueryRequestWorld::StoreVisit(kVisitOf[v], int32_t(100 + v));
    }
    void TearDown() override {
        // The write path's lists of pending records go with the tables.
        for (TableRuntimeEntry* runtime : {&W::Runtime(), &QueryRequestWorld::VisitsRuntime()}) {
            if (runtime->pending.entries) mac::DisposeHandle(runtime->pending.entries);
            runtime->pending = PendingRecordList{};
        }
        SetFieldRequestHooks(FieldRequestHooks());
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
        ResetQueryIndexPhase();
    }

    // Request 14 on the table with the entries after the block: its error.
    static int16_t Query(int16_t table, const std::vector<Entry>& entries) {
        const int16_t count = int16_t(entries.size());
        const Handle h = mac::NewHandleClear(kFirstCriterionOffset + count * kCriterionSize);
        mac::HLock(h);
        uint8_t* bytes = mac::HandleData(h);
        std::memcpy(bytes + kCriteriaCountOffset, &count, 2);
        for (int16_t i = 0; i < count; ++i) {
            const Entry& e = entries[size_t(i)];
            uint8_t* at = bytes + kFirstCriterionOffset + i * kCriterionSize;
            at[0] = e.join;
            std::memcpy(at + 2, &e.field, 2);
            std::memcpy(at + 4, &e.table, 2);
            at[6] = e.comparison;
            at[7] = e.subfield;
            if (e.alpha.empty()) {
                std::memcpy(at + 8, &e.number, 4);
            } else {
                at[8] = uint8_t(e.alpha.size());
                std::memcpy(at + 9, e.alpha.data(), e.alpha.size());
            }
        }
        auto* block = reinterpret_cast<EngineBlock*>(bytes);
        block->tableNumber = table;
        ExecuteEngineCall(-14, block);
        const int16_t error = block->error;
        mac::DisposeHandle(h);
        return error;
    }
    static std::vector<int32_t> Selected(int16_t table) {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < TableEntryOf(table)->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, table));
        return out;
    }
    // The patients stored n-th (record n) for which keep holds.
    template <typename Keep>
    static std::vector<int32_t> Patients(Keep keep) {
        std::vector<int32_t> out;
        for (int32_t n = 0; n < kPatientCount; ++n)
            if (keep(n)) out.push_back(n);
        return out;
    }

    QueryRequestWorld fWorld;
    Handle fList = 0;
    const QueryIndexSearchTrace fTrace;
};

TEST_F(QueryRequest, ALineOnAnIndexedFieldIsServedByItsIndex) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<int32_t> found;
    };
    const std::vector<Case> cases = {
        {"long equal", {Long(0, W::kLongField, 0, kQueryEqual, W::LongOf(17))}, {17}},
        {"long range",
         {Long(0, W::kLongField, 0, kQueryGreaterOrEqual, W::LongOf(50)),
          Long(kQueryAnd, W::kLongField, kPatients, kQueryLess, W::LongOf(55))},
         Patients([](int32_t n) { return n >= 50 && n < 55; })},
        {"alpha equal", {Alpha(W::kAlphaField, 0, "patient 12")}, {12}},
    };
    for (const Case& c : cases) {
        ResetQueryIndexPhase();
        EXPECT_EQ(Query(kPatients, c.entries), 0) << c.what;
        EXPECT_EQ(Selected(kPatients), c.found) << c.what;
        EXPECT_FALSE(LastQueryIndexSearches().empty()) << c.what;
        // The first record found is the current one.
        EXPECT_EQ(TableEntryOf(kPatients)->currentRecord, c.found.front()) << c.what;
    }
}

TEST_F(QueryRequest, ALineInsideASubtableFieldFindsTheRecordsOfMatchingSubrecords) {
    // Patient n has sub-records n and -n when n is a multiple of 3.
    EXPECT_EQ(Query(kPatients, {Inside(0, W::kSubField, 1, kQueryEqual, -9)}), 0);
    EXPECT_EQ(Selected(kPatients), std::vector<int32_t>{9});
    EXPECT_EQ(Query(kPatients, {Inside(0, W::kSubField, 1, kQueryGreater, 50)}), 0);
    EXPECT_EQ(Selected(kPatients), Patients([](int32_t n) { return n % 3 == 0 && n > 50; }));
    // Joined with a line on the table's own field.
    EXPECT_EQ(Query(kPatients, {Inside(0, W::kSubField, 1, kQueryLess, -40),
                                Long(kQueryOr, W::kLongField, 0, kQueryEqual, W::LongOf(1))}),
              0);
    EXPECT_EQ(Selected(kPatients), Patients([](int32_t n) { return (n % 3 == 0 && n > 40) || n == 1; }));
}

TEST_F(QueryRequest, LinesOnARelatedTableFollowTheRelationEitherWay) {
    // Many to one: the visits of the patient named.
    EXPECT_EQ(Query(kVisits, {Alpha(W::kAlphaField, kPatients, "Patient 3")}), 0);
    EXPECT_EQ(Selected(kVisits), (std::vector<int32_t>{0, 1}));
    // One to many: the patients with a visit of the kinds asked.
    EXPECT_EQ(Query(kPatients, {Long(0, kVisitKind, kVisits, kQueryEqual, 102),
                                Long(kQueryOr, kVisitKind, kVisits, kQueryEqual, 103)}),
              0);
    EXPECT_EQ(Selected(kPatients), (std::vector<int32_t>{5, 8}));
    // A visit of no patient sees an empty patient, whose number is 0.
    EXPECT_EQ(Query(kVisits, {Long(0, W::kLongField, kPatients, kQueryGreater, 0)}), 0);
    EXPECT_EQ(Selected(kVisits), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(QueryRequest, AnEntryNamingNoFieldIsRefusedAndTheSelectionKept) {
    ASSERT_EQ(Query(kPatients, {Long(0, W::kLongField, 0, kQueryLess, W::LongOf(3))}), 0);
    const std::vector<int32_t> before = Selected(kPatients);
    ASSERT_EQ(before, (std::vector<int32_t>{0, 1, 2}));
    const std::vector<Entry> bad = {
        Long(0, 99, 0, kQueryEqual, 0),               // no such field
        Inside(0, W::kLongField, 1, kQueryEqual, 0),  // not a sub-table field
        Inside(0, W::kSubField, 0, kQueryEqual, 0),   // no field inside it
        Inside(0, W::kSubField, 2, kQueryEqual, 0),
        Inside(0, int16_t(INT16_MIN + 1), 1, kQueryEqual, 0),
        Long(0, kVisitKind, 7, kQueryEqual, 0),  // no such table
    };
    for (const Entry& e : bad) {
        EXPECT_EQ(Query(kPatients, {e}), 4003) << e.field << " " << int(e.subfield);
        EXPECT_EQ(Selected(kPatients), before);
    }
}

}  // namespace query_request_test
