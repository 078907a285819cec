// The index phase of a query search over real records and indexes: the
// servable lines moved to the front, a range pair as one search, an
// inverted search with the free slots removed, reals within the tolerance
// of equality; and the set walk's visit list with its replay.
#include "engine/query/QueryIndexPhase.h"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/query/RecordScan.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/selection/BitTables.h"
#include "tests/support/IndexedTableWorld.h"

namespace query_index_phase_test {

constexpr int16_t kT = IndexedTableWorld::kTable;

// One query line in a form easy to write down. MakeQuery picks one of the three values by the
// field, so a test passes zeros for those standing before the one it needs.
struct Line {
    Line(int16_t f, uint8_t o, uint8_t c, int64_t i = 0, double r = 0, std::string a = "")
        : field(f), op(o), connector(c), integer(i), real(r), alpha(std::move(a)) {}
    int16_t field;
    uint8_t op;
    uint8_t connector;
    int64_t integer;
    double real;
    std::string alpha;
};

class QueryIndexPhaseTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    QueryDescription fQuery;
    Handle fFound = 0;
    const QueryIndexSearchTrace fTrace;

    // The found set comes from NewRecordBlock and goes back through DisposeRecordBlock; the lines
    // and paths are plain handles and are disposed as such.
    ~QueryIndexPhaseTest() override {
        if (fQuery.lines) mac::DisposeHandle(fQuery.lines);
        if (fQuery.paths) mac::DisposeHandle(fQuery.paths);
        if (fFound) DisposeRecordBlock(fFound);
    }

    // Packs the lines into the handles the index phase reads, with one cleared path for each line.
    // It overwrites the handles in fQuery without disposing them, so a test that builds a second
    // query must dispose the first one's handles itself.
    void MakeQuery(const std::vector<Line>& lines) {
        fQuery.table = kT;
        fQuery.definitions = IndexedTableWorld::Definitions();
        fQuery.count = int16_t(lines.size());
        fQuery.lines = mac::NewHandleClear(int32_t(lines.size() * sizeof(QueryLine)));
        fQuery.paths = mac::NewHandleClear(int32_t(lines.size() * sizeof(SubfieldPath)));
        for (size_t i = 0; i < lines.size(); ++i) {
            QueryLine* l = QueryLineAt(fQuery, int32_t(i + 1));
            l->field = lines[i].field;
            l->op = lines[i].op;
            l->connector = lines[i].connector;
            l->type = IndexedTableWorld::Field(lines[i].field).type;
            if (lines[i].field == IndexedTableWorld::kRealField) {
                std::memcpy(l->value, &lines[i].real, 8);
            } else if (lines[i].field == IndexedTableWorld::kAlphaField) {
                // The length byte comes first and the characters follow it, as in the lines of an
                // entered form.
                l->value[0] = uint8_t(lines[i].alpha.size());
                std::memcpy(l->value + 1, lines[i].alpha.data(), lines[i].alpha.size());
            } else {
                const int32_t v = int32_t(lines[i].integer);
                std::memcpy(l->value, &v, 4);
            }
        }
    }

    // Starts from a set with every slot of the table in it, because the index phase narrows this
    // set: where no index serves, it stays full. The set must be sized for the table before it is
    // filled. The returned state points to fQuery and fFound, so it is usable only while the
    // fixture keeps them.
    QuerySearchState Run(bool sequentialOnly = false) {
        fFound = NewRecordBlock(0, 3);
        EXPECT_TRUE(ResizeSetForTable(fFound, kT));
        FillBitTable(fFound, kT);
        QuerySearchState s;
        s.found = fFound;
        s.query = &fQuery;
        AnalyseQueryLines(s, sequentialOnly);
        return s;
    }

    std::vector<int32_t> Found() const {
        std::vector<int32_t> out;
        // Each search begins one past the last hit, since starting at the hit itself would find it
        // again; a negative result ends the walk.
        for (int32_t r = NextSetBit(fFound, 0, kT); r >= 0; r = NextSetBit(fFound, r + 1, kT)) out.push_back(r);
        return out;
    }
};

TEST_F(QueryIndexPhaseTest, ServableLinesComeFirstAndNarrowTheFoundSet) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    fWorld.IndexField(IndexedTableWorld::kAlphaField);
    // The long value is 0 for multiples of 4 and the text is "Smith" for multiples of 5, so both
    // hold for 0 and 20 among the 40 records.
    for (int32_t i = 0; i < 40; ++i) fWorld.Add(i % 4, i, 0, i % 5 == 0 ? "Smith" : "Jones");
    MakeQuery({{IndexedTableWorld::kLongField, kQueryEqual, kQueryFirst, 0},
               {IndexedTableWorld::kRealField, kQueryGreater, kQueryAnd, 0, 3.0},
               {IndexedTableWorld::kAlphaField, kQueryEqual, kQueryAnd, 0, 0, "Smith"}});
    const QuerySearchState s = Run();
    // The real field has no index, so the alpha line moves ahead of it. The three lines are joined
    // by AND, so the new order does not change what the query means.
    EXPECT_EQ(QueryLineAt(fQuery, 1)->field, IndexedTableWorld::kLongField);
    EXPECT_EQ(QueryLineAt(fQuery, 2)->field, IndexedTableWorld::kAlphaField);
    EXPECT_EQ(QueryLineAt(fQuery, 3)->field, IndexedTableWorld::kRealField);
    EXPECT_EQ(QueryLineAt(fQuery, 1)->connector, kQueryFirst);
    EXPECT_EQ(QueryLineAt(fQuery, 2)->connector, kQueryAnd);
    EXPECT_EQ(QueryLineAt(fQuery, 3)->connector, kQueryAnd);
    EXPECT_EQ(s.indexLines, 2);
    // The line on the real field is still to be tested. Record 0 shows it: its real value 0 is not
    // above 3.0, yet it stays in the found set below.
    EXPECT_FALSE(s.allByIndex);
    EXPECT_TRUE(s.indexUsed);
    EXPECT_EQ(LastQueryIndexSearches().size(), 2u);
    EXPECT_EQ(Found(), (std::vector<int32_t>{0, 20}));
}

TEST_F(QueryIndexPhaseTest, ARangePairOnOneFieldIsOneSearch) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 30; ++i) fWorld.Add(i);
    MakeQuery({{IndexedTableWorld::kLongField, kQueryGreater, kQueryFirst, 5},
               {IndexedTableWorld::kLongField, kQueryLess, kQueryAnd, 10}});
    const QuerySearchState s = Run();
    ASSERT_EQ(LastQueryIndexSearches().size(), 1u);
    const QueryIndexSearch& search = LastQueryIndexSearches()[0];
    // For whole numbers the open bounds become closed ones: above 5 is from 6, below 10 is up to
    // 9. That is why neither end needs to be excluded.
    EXPECT_EQ(search.low.integer, 6);
    EXPECT_EQ(search.high.integer, 9);
    EXPECT_FALSE(search.excludeLow);
    EXPECT_FALSE(search.excludeHigh);
    EXPECT_TRUE(s.allByIndex);
    EXPECT_EQ(Found(), (std::vector<int32_t>{6, 7, 8, 9}));
}

TEST_F(QueryIndexPhaseTest, OrAfterServableLinesBeforeAnUnservableOneUsesNoIndex) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 10; ++i) fWorld.Add(i);
    // The first two lines could each use the index, but they are joined by OR and a line without
    // an index follows. No search is made, and all ten records stay in the set for the later test
    // of the lines.
    MakeQuery({{IndexedTableWorld::kLongField, kQueryEqual, kQueryFirst, 1},
               {IndexedTableWorld::kLongField, kQueryEqual, kQueryOr, 2},
               {IndexedTableWorld::kRealField, kQueryEqual, kQueryAnd, 0, 1.0}});
    const QuerySearchState s = Run();
    EXPECT_EQ(s.indexLines, 0);
    EXPECT_TRUE(LastQueryIndexSearches().empty());
    EXPECT_EQ(Found().size(), 10u);
}

TEST_F(QueryIndexPhaseTest, NotEqualInvertsAndDropsTheFreeSlots) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    // Record 2 holds 7; each other record holds its own number.
    for (int32_t i = 0; i < 6; ++i) fWorld.Add(i == 2 ? 7 : i);
    // Slot 4 is free: the chain holds it alone.
    SetRecordAddress(4, kT, -(kEmptyFreeChain + 1), 0);
    SetTableFreeHead(kT, 4);
    // The limit must not reach the index search. A search for 7 that stopped early would leave
    // some matches unfound, and the inversion would then count them as different from 7. The
    // search therefore runs with limit 0, and the option is 3 again afterwards.
    CurrentQueryOptions().limit = 3;
    MakeQuery({{IndexedTableWorld::kLongField, kQueryNotEqual, kQueryFirst, 7}});
    const QuerySearchState s = Run();
    ASSERT_EQ(LastQueryIndexSearches().size(), 1u);
    // The search looks for the value itself, from 7 to 7, and its result is then inverted.
    EXPECT_EQ(LastQueryIndexSearches()[0].low.integer, 7);
    EXPECT_EQ(LastQueryIndexSearches()[0].high.integer, 7);
    EXPECT_EQ(LastQueryIndexSearches()[0].limit, 0);
    EXPECT_EQ(CurrentQueryOptions().limit, 3);
    EXPECT_TRUE(s.allByIndex);
    // Inverting leaves all but record 2; slot 4 must then go too, as it holds no record. Four
    // records remain although the limit is 3, so this phase does not cut the set.
    EXPECT_EQ(Found(), (std::vector<int32_t>{0, 1, 3, 5}));
}

TEST_F(QueryIndexPhaseTest, RealsMatchWithinTheToleranceOfEquality) {
    fWorld.IndexField(IndexedTableWorld::kRealField);
    // As a double, 0.1 + 0.2 is slightly more than 0.3, so an exact comparison would miss it for
    // equality and wrongly accept it for greater. The two queries check both sides.
    fWorld.Add(0, 0.1 + 0.2);
    fWorld.Add(1, 0.5);
    MakeQuery({{IndexedTableWorld::kRealField, kQueryEqual, kQueryFirst, 0, 0.3}});
    Run();
    EXPECT_EQ(Found(), (std::vector<int32_t>{0}));
    // MakeQuery and Run are about to store new handles over these three, and the destructor
    // disposes only the last ones.
    DisposeRecordBlock(fFound);
    mac::DisposeHandle(fQuery.lines);
    mac::DisposeHandle(fQuery.paths);
    MakeQuery({{IndexedTableWorld::kRealField, kQueryGreater, kQueryFirst, 0, 0.3}});
    Run();
    EXPECT_EQ(Found(), (std::vector<int32_t>{1}));
}

TEST_F(QueryIndexPhaseTest, SequentialOnlyServesNoLineButRewritesTheConnectors) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    fWorld.Add(1);
    // The first line arrives with AND, although nothing stands before it. It must come out as the
    // first connector even when no index is used, and the indexed long line must not move ahead.
    MakeQuery({{IndexedTableWorld::kRealField, kQueryEqual, kQueryAnd, 0, 1.0},
               {IndexedTableWorld::kLongField, kQueryEqual, kQueryAnd, 1}});
    const QuerySearchState s = Run(true);
    EXPECT_EQ(QueryLineAt(fQuery, 1)->field, IndexedTableWorld::kRealField);
    EXPECT_EQ(QueryLineAt(fQuery, 1)->connector, kQueryFirst);
    EXPECT_EQ(s.indexLines, 0);
    EXPECT_TRUE(LastQueryIndexSearches().empty());
}

TEST_F(QueryIndexPhaseTest, BadClientLinesAreRefused) {
    MakeQuery({{IndexedTableWorld::kLongField, kQueryEqual, kQueryFirst, 1},
               {IndexedTableWorld::kAlphaField, kQueryEqual, kQueryAnd, 0, 0, "abc"}});
    // The unspoiled lines must pass, or the refusals below would prove nothing.
    EXPECT_EQ(CheckClientQueryLines(fQuery), 0);
    struct Case {
        const char* what;
        void (*spoil)(QueryDescription& q);
    };
    // Each case breaks one rule and leaves the rest intact. The alpha length is one above the 80
    // characters a line can hold; the count claims three lines where the handle has two; the paths
    // handle is cut to 12 bytes.
    const Case cases[] = {
        {"operator", [](QueryDescription& q) { QueryLineAt(q, 1)->op = 9; }},
        {"connector", [](QueryDescription& q) { QueryLineAt(q, 2)->connector = 4; }},
        {"field", [](QueryDescription& q) { QueryLineAt(q, 1)->field = 40; }},
        {"table", [](QueryDescription& q) { QueryLineAt(q, 1)->table = 9; }},
        {"alpha length", [](QueryDescription& q) { QueryLineAt(q, 2)->value[0] = 81; }},
        {"count", [](QueryDescription& q) { q.count = 3; }},
        {"paths", [](QueryDescription& q) { mac::SetHandleSize(q.paths, 12); }},
    };
    for (const Case& c : cases) {
        // Copying the description copies only the handles, not their blocks. Without blocks of its
        // own, the copy would spoil the lines in fQuery and with them each later case.
        QueryDescription copy = fQuery;
        copy.lines = mac::NewHandle(mac::GetHandleSize(fQuery.lines));
        copy.paths = mac::NewHandle(mac::GetHandleSize(fQuery.paths));
        std::memcpy(mac::HandleData(copy.lines), mac::HandleData(fQuery.lines),
                    size_t(mac::GetHandleSize(fQuery.lines)));
        std::memcpy(mac::HandleData(copy.paths), mac::HandleData(fQuery.paths),
                    size_t(mac::GetHandleSize(fQuery.paths)));
        c.spoil(copy);
        EXPECT_EQ(CheckClientQueryLines(copy), kBadQueryLines) << c.what;
        mac::DisposeHandle(copy.lines);
        mac::DisposeHandle(copy.paths);
    }
}

// What a quick find keeps of its field answers as the line's own test would, for every field
// type and index state: any value of a field it serves, a text field left to the test.
TEST(IndexServesEqualityOf, AnswersAsTheLineTestForEveryValueOfTheField) {
    constexpr uint8_t kTypes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 25, 30};
    constexpr uint16_t kAttributes[] = {0, kFieldIndexed, kFieldIndexed | kFieldIndexToBuild,
                                        kFieldIndexed | kFieldUnique, kFieldIndexToBuild};
    // The description has no lines or paths; the line under test is passed on its own.
    const QueryDescription q{kT, 0, 0, 0, 1};
    for (const uint8_t type : kTypes) {
        for (const uint16_t attributes : kAttributes) {
            FieldDefinition d{};
            d.type = type;
            d.attributes = attributes;
            // Decided once from the field alone, before there is a connector or a value. The loops
            // below then check that neither changes the answer.
            const bool kept = IndexServesEqualityOf(d);
            for (const uint8_t connector : {kQueryFirst, kQueryAnd}) {
                for (const int32_t value : {0, 7, -1, 81}) {
                    QueryLine line{};
                    line.table = kT;
                    line.field = 3;
                    line.op = kQueryEqual;
                    line.connector = connector;
                    line.type = type;
                    std::memcpy(line.value, &value, sizeof value);
                    const bool text = type == uint8_t(FieldType::alpha) || type == uint8_t(FieldType::text);
                    // For a text field that is not kept, the line's own answer may depend on the
                    // value, so it is not compared. A kept field must agree in every case,
                    // whatever its type.
                    if (kept || !text) {
                        EXPECT_EQ(EqualityLineServedBy(q, line, d), kept)
                            << int(type) << " " << attributes << " " << int(connector) << " " << value;
                    }
                }
            }
            // Text fields are never kept, not even when indexed or unique.
            EXPECT_FALSE(kept && (type == uint8_t(FieldType::alpha) || type == uint8_t(FieldType::text)));
        }
    }
}

TEST(SetVisit, RecordsItsWalkAndReplaysIt) {
    RecordStateWorld world;
    // The slot count lies above 32767 so that the gap before record 40000 does not fit in one
    // 16-bit entry.
    SetTableSlotCount(RecordStateWorld::kTable, 50000);
    const Handle set = NewRecordBlock(0, 3);
    ASSERT_TRUE(ResizeSetForTable(set, RecordStateWorld::kTable));
    // The bits are set only after the set has its size. No records stand behind them: the walk
    // reads the set alone.
    for (int32_t r : {1, 2, 3, 40000}) SetBit(mac::HandleData(set), r);
    SetVisit v;
    StartSetVisit(v, set, RecordStateWorld::kTable);
    std::vector<int32_t> first, second;
    for (int32_t r = NextSetVisit(v); r >= 0; r = NextSetVisit(v)) first.push_back(r);
    // A negative entry is the step from the last record visited, or from 0 at the start, to the
    // next; a positive one is the length of the run beginning there. So -1 and 3 give records 1, 2
    // and 3. The step to 40000 is 39997, too long for one entry, and is split into 32767, which is
    // 32769 read as a signed word, and 7230.
    EXPECT_EQ(v.visits, (std::vector<int16_t>{-1, 3, int16_t(32769), -7230, 1}));
    // The visit is not started again: after the negative result that ended the first walk, the
    // next call begins the replay.
    for (int32_t r = NextSetVisit(v); r >= 0; r = NextSetVisit(v)) second.push_back(r);
    EXPECT_EQ(first, (std::vector<int32_t>{1, 2, 3, 40000}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(v.walks, 2);
    DisposeRecordBlock(set);
}

// Both scans hand out every readable record once with its own image, in
// data-file order; a set scan's walk is recorded for its replay.
TEST(RecordScan, ReadsEveryRecordOnceInFileOrder) {
    IndexedTableWorld world;
    StartRecordTables();
    constexpr int16_t kT = IndexedTableWorld::kTable;
    // Each record holds 100 plus its own number, so an image handed out with the wrong record is
    // noticed.
    for (int32_t i = 0; i < 6; ++i) world.Add(100 + i);
    // Reads a started scan to its end and closes it, so the same scan object can be started again
    // for the set.
    const auto readAll = [&](RecordScan& scan) {
        std::vector<int32_t> records;
        uint32_t last = 0;
        const uint8_t* image = nullptr;
        int32_t size = 0;
        for (int32_t r = NextScannedRecord(scan, &image, &size); r >= 0; r = NextScannedRecord(scan, &image, &size)) {
            FieldValue v;
            EXPECT_TRUE(ReadStoredFieldValue(image, size, IndexedTableWorld::kLongField,
                                             IndexedTableWorld::Field(IndexedTableWorld::kLongField).type, &v));
            EXPECT_EQ(v.number, 100 + r);
            int32_t stored = 0;
            const uint32_t address = uint32_t(GetRecordAddress(r, kT, &stored));
            // Strictly rising addresses prove two things at once: the records come in file order,
            // and none comes twice.
            EXPECT_GT(address, last);
            last = address;
            records.push_back(r);
        }
        EndScan(scan);
        return records;
    };
    RecordScan scan;
    // Deliberately out of order: the scan must follow the addresses, not the array, and so returns
    // 0, 1, 4, 5.
    const int32_t array[] = {4, 1, 5, 0};
    StartArrayScan(scan, kT, world.Definitions(), array, 4);
    EXPECT_EQ(readAll(scan), (std::vector<int32_t>{0, 1, 4, 5}));
    const Handle set = NewRecordBlock(0, 3);
    ASSERT_TRUE(ResizeSetForTable(set, kT));
    for (int32_t r : {2, 3, 5}) SetBit(mac::HandleData(set), r);
    StartSetScan(scan, kT, world.Definitions(), set);
    // The list is complete before the first record is read, so the reads that follow are the
    // replay. From 0, a step of 2 and a run of 2 give records 2 and 3; from 3, a step of 2 and a
    // run of 1 give record 5.
    EXPECT_EQ(scan.visit.visits, (std::vector<int16_t>{-2, 2, -2, 1}));
    EXPECT_EQ(readAll(scan), (std::vector<int32_t>{2, 3, 5}));
    DisposeRecordBlock(set);
}

}  // namespace query_index_phase_test
