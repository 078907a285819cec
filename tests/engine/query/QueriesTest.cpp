// Queries over real records, with and without indexes: lines joined
// strictly left to right, EXCEPT, contains, reals within the tolerance of
// equality, the limit, every destination, queries in a selection, refused
// lines, formulas through hooks, and the single-field index query (a find of a
// key held once selecting its record alone).
#include "engine/query/Queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexSearch.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"
#include "tests/support/ProcessHarness.h"

namespace queries_test {

constexpr int16_t kT = IndexedTableWorld::kTable;
using W = IndexedTableWorld;

struct Crit {
    int16_t field;
    uint8_t op;
    uint8_t connector;
    int64_t integer = 0;
    double real = 0;
    std::string alpha;
};

Crit Long(uint8_t op, uint8_t connector, int32_t v) { return {W::kLongField, op, connector, v, 0, ""}; }
Crit Alpha(uint8_t op, uint8_t connector, const std::string& v) { return {W::kAlphaField, op, connector, 0, 0, v}; }
Crit Real(uint8_t op, uint8_t connector, double v) { return {W::kRealField, op, connector, 0, v, ""}; }

void PutValue(QueryLine* l, const Crit& c) {
    l->field = c.field;
    l->op = c.op;
    l->connector = c.connector;
    l->type = W::Field(c.field).type;
    if (c.field == W::kRealField) {
        std::memcpy(l->value, &c.real, 8);
    } else if (c.field == W::kAlphaField) {
        l->value[0] = uint8_t(c.alpha.size());
        std::memcpy(l->value + 1, c.alpha.data(), c.alpha.size());
    } else if (c.field == W::kNumber8Field) {
        std::memcpy(l->value, &c.integer, 8);
    } else {
        const int32_t v = int32_t(c.integer);
        std::memcpy(l->value, &v, 4);
    }
}

class QueriesTest : public ::testing::TestWithParam<bool> {
protected:
    W fWorld;
    Handle fLines = 0, fPaths = 0;
    int16_t fCount = 0;
    const QueryIndexSearchTrace fTrace;

    void SetUp() override {
        // The record reads find images through the address tables.
        StartRecordTables();
        ResetQueryIndexPhase();
        ResetQueries();
        CurrentQueryOptions().noProgress = true;
    }
    void TearDown() override {
        if (fLines) mac::DisposeHandle(fLines);
        if (fPaths) mac::DisposeHandle(fPaths);
        ResetQueryIndexPhase();
        ResetQueries();
    }

    // Records 0 to 19: long i, real i / 2, number8 -i, alpha "even" or "odd"
    // (record 7 "xxABCxx"); indexed when the parameter says so.
    void Fill(int32_t n = 20) {
        if (GetParam()) {
            fWorld.IndexField(W::kLongField);
            fWorld.IndexField(W::kAlphaField);
            fWorld.IndexField(W::kRealField);
        }
        for (int32_t i = 0; i < n; ++i) fWorld.Add(i, i / 2.0, -i, i == 7 ? "xxABCxx" : (i % 2 == 0 ? "even" : "odd"));
    }

    void Lines(const std::vector<Crit>& crits) {
        if (fLines) mac::DisposeHandle(fLines);
        if (fPaths) mac::DisposeHandle(fPaths);
        fCount = int16_t(crits.size());
        fLines = mac::NewHandleClear(int32_t(crits.size() * sizeof(QueryLine)));
        fPaths = mac::NewHandleClear(int32_t(crits.size() * sizeof(SubfieldPath)));
        for (size_t i = 0; i < crits.size(); ++i)
            PutValue(reinterpret_cast<QueryLine*>(mac::HandleData(fLines)) + i, crits[i]);
    }

    // Runs the lines into the current selection; its records in order.
    std::vector<int32_t> Query(const std::vector<Crit>& crits) {
        Lines(crits);
        RunQuery(kT, false, &fLines, &fPaths, &fCount, 0, 0);
        return Selected();
    }

    static std::vector<int32_t> Selected() {
        std::vector<int32_t> out;
        const TableSelectionEntry* e = TableEntryOf(kT);
        for (int32_t p = 0; e && p < e->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }

    static void Select(const std::vector<int32_t>& records) {
        ResizeSelection(kT, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), kT, records[i]);
    }
};

INSTANTIATE_TEST_SUITE_P(IndexedOrNot, QueriesTest, ::testing::Bool());

TEST_P(QueriesTest, LinesJoinLeftToRightAndExceptRemoves) {
    Fill();
    // (long < 3 OR long > 15) AND alpha = "even": 0, 2, 16, 18.
    EXPECT_EQ(Query({Long(kQueryLess, kQueryFirst, 3), Long(kQueryGreater, kQueryOr, 15),
                     Alpha(kQueryEqual, kQueryAnd, "even")}),
              (std::vector<int32_t>{0, 2, 16, 18}));
    EXPECT_EQ(StatusWord(), 1);
    // long <= 5 EXCEPT alpha = "odd": 0, 2, 4.
    EXPECT_EQ(Query({Long(kQueryLessOrEqual, kQueryFirst, 5), Alpha(kQueryEqual, kQueryExcept, "odd")}),
              (std::vector<int32_t>{0, 2, 4}));
    // An OR after the others joins the running result: (>= 18 AND even) OR = 1.
    EXPECT_EQ(Query({Long(kQueryGreaterOrEqual, kQueryFirst, 18), Alpha(kQueryEqual, kQueryAnd, "even"),
                     Long(kQueryEqual, kQueryOr, 1)}),
              (std::vector<int32_t>{1, 18}));
    EXPECT_EQ(Query({Long(kQueryNotEqual, kQueryFirst, 0), Long(kQueryLess, kQueryAnd, 3)}),
              (std::vector<int32_t>{1, 2}));
    // The 8-byte integer (-i), which no index serves: > -3 OR = -17.
    EXPECT_EQ(Query({Crit{W::kNumber8Field, kQueryGreater, kQueryFirst, -3, 0, ""},
                     Crit{W::kNumber8Field, kQueryEqual, kQueryOr, -17, 0, ""}}),
              (std::vector<int32_t>{0, 1, 2, 17}));
}

TEST_P(QueriesTest, ContainsMatchesInsideTextsAndNeverNumbers) {
    Fill();
    EXPECT_EQ(Query({Alpha(kQueryContains, kQueryFirst, "ABC")}), (std::vector<int32_t>{7}));
    EXPECT_EQ(Query({Alpha(kQueryNotContains, kQueryFirst, "v"), Long(kQueryLess, kQueryAnd, 8)}),
              (std::vector<int32_t>{1, 3, 5, 7}));
    EXPECT_EQ(Query({Long(kQueryContains, kQueryFirst, 1)}), std::vector<int32_t>{});
    EXPECT_EQ(Query({Long(kQueryNotContains, kQueryFirst, 1)}), std::vector<int32_t>{});
    // A wildcard at the end begins the text.
    EXPECT_EQ(Query({Alpha(kQueryEqual, kQueryFirst, "xx@")}), (std::vector<int32_t>{7}));
}

TEST_P(QueriesTest, RealsHonourTheToleranceOfEquality) {
    if (GetParam()) fWorld.IndexField(W::kRealField);
    fWorld.Add(1, 0.1 + 0.2);
    fWorld.Add(2, 0.5);
    fWorld.Add(3, 0.2);
    EXPECT_EQ(Query({Real(kQueryEqual, kQueryFirst, 0.3)}), (std::vector<int32_t>{0}));
    EXPECT_EQ(Query({Real(kQueryGreater, kQueryFirst, 0.3)}), (std::vector<int32_t>{1}));
    EXPECT_EQ(Query({Real(kQueryGreaterOrEqual, kQueryFirst, 0.3)}), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Query({Real(kQueryLess, kQueryFirst, 0.3)}), (std::vector<int32_t>{2}));
    EXPECT_EQ(Query({Real(kQueryLessOrEqual, kQueryFirst, 0.3)}), (std::vector<int32_t>{0, 2}));
}

TEST_P(QueriesTest, ALimitKeepsTheLowestRecordNumbers) {
    Fill();
    CurrentQueryOptions().limit = 5;
    // Unindexed lines, so the records are tested one by one.
    EXPECT_EQ(Query({Real(kQueryGreaterOrEqual, kQueryFirst, 0)}), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The same with the records made current one by one (the locking scan).
    CurrentQueryOptions().locking = true;
    EXPECT_EQ(Query({Long(kQueryGreater, kQueryFirst, 2), Alpha(kQueryNotEqual, kQueryAnd, "zz")}),
              (std::vector<int32_t>{3, 4, 5, 6, 7}));
    EXPECT_FALSE(CurrentQueryOptions().locking);  // reset after the query
}

TEST_P(QueriesTest, DestinationsCountSetAndNamedSelection) {
    Fill();
    Select({1, 2, 3});
    QueryProcessOptions& o = CurrentQueryOptions();
    // A count leaves the selection.
    o.destination = kQueryToCount;
    EXPECT_EQ(Query({Long(kQueryLess, kQueryFirst, 10)}), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(o.lastCount, 10);
    // A named set of the found records, saved record -1.
    o.destination = kQueryToSet;
    const uint8_t set[] =
        "\x05"
        "Found";
    std::memcpy(o.destinationName, set, sizeof set);
    EXPECT_EQ(Query({Alpha(kQueryEqual, kQueryFirst, "odd"), Long(kQueryLess, kQueryAnd, 6)}),
              (std::vector<int32_t>{1, 2, 3}));
    const Handle s = FindNamedSet(set);
    ASSERT_NE(s, 0u);
    const NamedSetHeader h = ReadSetHeader(s);
    const int32_t savedRecord = h.savedRecord, bitCount = h.bitCount;
    const int16_t table = h.table;
    EXPECT_EQ(savedRecord, -1);
    EXPECT_EQ(table, kT);
    EXPECT_EQ(bitCount, 20);
    EXPECT_EQ(CountNamedSet(set), 3);
    EXPECT_TRUE(IsRecordInNamedSet(set, 3));
    EXPECT_FALSE(IsRecordInNamedSet(set, 7));
    // A named selection: the current selection is put back.
    o.destination = kQueryToNamedSelection;
    const uint8_t named[] =
        "\x04"
        "Some";
    std::memcpy(o.destinationName, named, sizeof named);
    EXPECT_EQ(Query({Long(kQueryGreater, kQueryFirst, 16)}), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(UseNamedSelection(named), kT);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{17, 18, 19}));
}

TEST_P(QueriesTest, AQueryInTheSelectionLooksOnlyAtItsRecords) {
    Fill();
    Select({5, 2, 14, 9});
    CurrentQueryOptions().inSelection = true;
    EXPECT_EQ(Query({Alpha(kQueryEqual, kQueryFirst, "even"), Long(kQueryEqual, kQueryOr, 9)}),
              (std::vector<int32_t>{2, 9, 14}));
    EXPECT_FALSE(CurrentQueryOptions().inSelection);
    Select({});
    CurrentQueryOptions().inSelection = true;
    EXPECT_EQ(Query({Long(kQueryGreaterOrEqual, kQueryFirst, 0)}), std::vector<int32_t>{});
    EXPECT_EQ(StatusWord(), 1);
}

// A query over every record starts from all of them, less the free slots,
// whatever its first line: a free slot whose keys are still in the index (a
// deletion under way) is never found, and a first line joined by OR or
// EXCEPT joins every record.
TEST_P(QueriesTest, AQueryOverEveryRecordStartsFromAllButTheFreeSlots) {
    Fill();
    SetRecordAddress(4, kT, -(kEmptyFreeChain + 1), 0);
    SetTableFreeHead(kT, 4);
    std::vector<int32_t> all;
    for (int32_t r = 0; r < 20; ++r)
        if (r != 4) all.push_back(r);
    const auto without = [&](int32_t gone) {
        std::vector<int32_t> out;
        for (const int32_t r : all)
            if (r != gone) out.push_back(r);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Crit> lines;
        std::vector<int32_t> found;
    };
    const Case cases[] = {
        {"= a free slot's value", {Long(kQueryEqual, kQueryFirst, 4)}, {}},
        {"a range over it", {Long(kQueryGreater, kQueryFirst, 2), Long(kQueryLess, kQueryAnd, 6)}, {3, 5}},
        {"not equal", {Long(kQueryNotEqual, kQueryFirst, 3)}, without(3)},
        {"a first line joined by OR", {Long(kQueryEqual, kQueryOr, 3)}, all},
        {"a first line joined by EXCEPT", {Long(kQueryEqual, kQueryExcept, 3)}, without(3)},
        {"an unindexed line", {Real(kQueryLess, kQueryFirst, 3)}, {0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(Query(c.lines), c.found) << c.what;
}

// A query of one line of equality finds, through the index or by reading the
// records, the same records in record order: the duplicates of a key, a
// limit's lowest numbers among them, the patterns of a wildcard; the status
// word and the selection's position set as after any query.
TEST_P(QueriesTest, OneLineOfEqualityFindsAsTheRecordsAnswer) {
    Fill();
    struct Case {
        const char* what;
        Crit line;
        int32_t limit;
        std::vector<int32_t> found;
    };
    const Case cases[] = {
        {"one record", Long(kQueryEqual, kQueryFirst, 12), 0, {12}},
        {"no record", Long(kQueryEqual, kQueryFirst, 40), 0, {}},
        {"a key of many records", Alpha(kQueryEqual, kQueryFirst, "odd"), 0, {1, 3, 5, 9, 11, 13, 15, 17, 19}},
        {"the lowest under a limit", Alpha(kQueryEqual, kQueryAnd, "even"), 3, {0, 2, 4}},
        {"a wildcard at the end", Alpha(kQueryEqual, kQueryFirst, "ev@"), 0, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {"wildcards at both ends", Alpha(kQueryEqual, kQueryFirst, "@dd@"), 2, {1, 3}},
        {"a real within the tolerance", Real(kQueryEqual, kQueryFirst, 1.5), 0, {3}},
    };
    for (const Case& c : cases) {
        CurrentQueryOptions().limit = c.limit;
        Select({7, 8});
        if (TableSelectionEntry* e = TableEntryOf(kT)) e->currentPosition = 1;
        EXPECT_EQ(Query({c.line}), c.found) << c.what;
        EXPECT_EQ(StatusWord(), 1) << c.what;
        EXPECT_EQ(TableEntryOf(kT)->currentPosition, 0) << c.what;
        ASSERT_EQ(LastQueryIndexSearches().size(), GetParam() ? 1u : 0u) << c.what;
        if (!GetParam()) continue;
        // The search as traced: the line's key both bounds, taken, but for a pattern.
        const QueryIndexSearch& s = LastQueryIndexSearches()[0];
        EXPECT_EQ(s.hasHigh, c.line.alpha.empty() || c.line.alpha[0] != '@') << c.what;
        EXPECT_FALSE(s.excludeLow || s.excludeHigh) << c.what;
        EXPECT_EQ(s.limit, c.limit) << c.what;
        EXPECT_EQ(s.index, W::Field(c.line.field).indexNumber) << c.what;
        EXPECT_TRUE(s.low.type == s.high.type && s.low.integer == s.high.integer && s.low.real == s.high.real &&
                    std::memcmp(s.low.alpha, s.high.alpha, sizeof s.low.alpha) == 0)
            << c.what;
        if (c.line.field == W::kLongField) {
            EXPECT_EQ(s.low.integer, c.line.integer) << c.what;
        }
        if (c.line.field == W::kAlphaField) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.low.alpha + 1), s.low.alpha[0]), c.line.alpha)
                << c.what;
        }
    }
}

// A line made in place rather than in blocks runs as the same line from blocks where the
// equality find serves it (the same records, status word and position), and is left to the
// blocks, nothing done, where it does not; a field whose index cannot be searched has its
// records read instead.
TEST_P(QueriesTest, ALineInPlaceFindsAsTheLineInBlocks) {
    Fill();
    const QueryDescription q{kT, W::Definitions(), 0, 0, 1};
    const auto inPlace = [&](const Crit& c, const FieldDefinition& d) {
        Select({7, 8});
        if (TableSelectionEntry* e = TableEntryOf(kT)) e->currentPosition = 1;
        QueryLine line{};
        PutValue(&line, c);
        return RunEqualityLine(q, line, d, CurrentQueryOptions());
    };
    const Crit lines[] = {Long(kQueryEqual, kQueryFirst, 12), Long(kQueryEqual, kQueryAnd, 40),
                          Alpha(kQueryEqual, kQueryFirst, "odd"), Alpha(kQueryEqual, kQueryFirst, "@dd@"),
                          Real(kQueryEqual, kQueryFirst, 1.5), Long(kQueryLess, kQueryFirst, 3),
                          Long(kQueryEqual, kQueryOr, 12)};
    for (const Crit& c : lines) {
        const std::vector<int32_t> inBlocks = Query({c});
        const bool served = GetParam() && c.op == kQueryEqual && c.connector != kQueryOr;
        EXPECT_EQ(inPlace(c, W::Field(c.field)), served) << c.field << " " << c.integer << c.alpha;
        if (!served) {
            EXPECT_EQ(Selected(), (std::vector<int32_t>{7, 8})) << c.field << " " << c.integer << c.alpha;
            continue;
        }
        EXPECT_EQ(Selected(), inBlocks) << c.field << " " << c.integer << c.alpha;
        EXPECT_EQ(StatusWord(), 1);
        EXPECT_EQ(TableEntryOf(kT)->currentPosition, 0);
    }
    if (!GetParam()) return;
    FieldDefinition gone = W::Field(W::kLongField);
    gone.indexNumber = 900;
    EXPECT_TRUE(inPlace(Long(kQueryEqual, kQueryFirst, 12), gone));
    EXPECT_EQ(Selected(), std::vector<int32_t>{12});
    EXPECT_EQ(StatusWord(), 1);
}

// A find of a key one record holds selects that record whatever the selection held before
// (none, one, several, every record) and however large the table (its set of bits within
// one position or past it), as the found set of that record selects it; a key held twice,
// one held by none and a key added again after a find find their records as well.
TEST_P(QueriesTest, AFindOfAKeyHeldOnceSelectsItsRecordWhateverTheSelectionHeld) {
    Fill(12);
    const auto findEach = [&](int32_t records, const char* what) {
        const std::vector<std::vector<int32_t>> before = {{}, {3}, {1, 2, 3}, {}};
        for (size_t b = 0; b < before.size(); ++b) {
            for (const int32_t key : {0, 5, records / 2, records - 1, records, -1}) {
                if (b + 1 == before.size())
                    SelectLeadingRecords(kT, records);
                else
                    Select(before[b]);
                if (TableSelectionEntry* e = TableEntryOf(kT)) e->currentPosition = 1;
                const std::vector<int32_t> expected =
                    key >= 0 && key < records ? std::vector<int32_t>{key} : std::vector<int32_t>{};
                EXPECT_EQ(Query({Long(kQueryEqual, kQueryFirst, key)}), expected) << what << " " << b << " " << key;
                EXPECT_EQ(TableEntryOf(kT)->currentPosition, 0) << what << " " << b << " " << key;
                EXPECT_EQ(StatusWord(), 1) << what;
            }
        }
    };
    findEach(12, "a table of 12");
    for (int32_t i = 12; i < 3000; ++i) fWorld.Add(i);
    findEach(3000, "a table of 3,000");
    // The key of record 5 held by another record too: both found; a key held once after it,
    // its one.
    fWorld.Add(5);
    EXPECT_EQ(Query({Long(kQueryEqual, kQueryFirst, 5)}), (std::vector<int32_t>{5, 3000}));
    EXPECT_EQ(Query({Long(kQueryEqual, kQueryFirst, 7)}), std::vector<int32_t>{7});
}

TEST_P(QueriesTest, BadLinesAreRefusedAndChangeNothing) {
    Fill();
    Select({4});
    struct Case {
        const char* name;
        void (*spoil)(QueryLine&);
    };
    const Case cases[] = {
        {"operator 9", [](QueryLine& l) { l.op = 9; }},
        {"connector 4", [](QueryLine& l) { l.connector = 4; }},
        {"unknown field", [](QueryLine& l) { l.field = 40; }},
        {"alpha of 81",
         [](QueryLine& l) {
             l.field = W::kAlphaField;
             l.value[0] = 81;
         }},
        {"unknown table", [](QueryLine& l) { l.table = 9; }},
    };
    for (const Case& c : cases) {
        Lines({Long(kQueryEqual, kQueryFirst, 1)});
        c.spoil(*reinterpret_cast<QueryLine*>(mac::HandleData(fLines)));
        SetStatusWord(1);
        RunQuery(kT, false, &fLines, &fPaths, &fCount, 0, 0);
        EXPECT_EQ(StatusWord(), 0) << c.name;
        EXPECT_EQ(RecordErrors().lastError, kBadQueryLines) << c.name;
        EXPECT_EQ(Selected(), std::vector<int32_t>{4}) << c.name;
        RecordErrors().lastError = 0;
    }
    // A count beyond what the handles hold.
    Lines({Long(kQueryEqual, kQueryFirst, 1)});
    fCount = 2;
    RunQuery(kT, false, &fLines, &fPaths, &fCount, 0, 0);
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(Selected(), std::vector<int32_t>{4});
    RecordErrors().lastError = 0;
}

TEST_P(QueriesTest, WithoutLinesAndWithoutFrontEndsNothingRuns) {
    Fill(3);
    Select({1});
    int16_t count = 0;
    Handle lines = 0, paths = 0;
    RunQuery(kT, true, &lines, &paths, &count, 0, 0);
    EXPECT_EQ(StatusWord(), 0);
    RunQuery(kT, false, &lines, &paths, &count, 0, 0);
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(Selected(), std::vector<int32_t>{1});
}

// The current record's long field as a formula would read it.
bool LongAbove(int16_t table, Handle, bool* value) {
    *value = W::CurrentLong() > 16;
    return table == kT;
}

TEST_P(QueriesTest, FormulasRunThroughTheirHooksOrAreRefused) {
    Fill();
    Select({0, 1});
    const Handle formula = mac::NewHandle(4);
    // No formulas installed: refused, nothing changed.
    QueryByFormula(kT, 0, 0, formula);
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 1}));
    ApplyFormulaToSelection(kT, formula);
    EXPECT_EQ(StatusWord(), 0);
    QueryHooks hooks;
    hooks.evaluateFormula = LongAbove;
    hooks.runFormula = [](int16_t, Handle) { return true; };
    SetQueryHooks(hooks);
    QueryByFormula(kT, 0, 0, formula);
    EXPECT_EQ(StatusWord(), 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{17, 18, 19}));
    // Among candidates only.
    const Handle candidates = NewRecordBlock(0, 3);
    ASSERT_TRUE(ResizeSetForTable(candidates, kT));
    ClearBitTable(candidates, kT);
    SetBit(mac::HandleData(candidates), 3);
    SetBit(mac::HandleData(candidates), 18);
    QueryByFormula(kT, candidates, 0, formula);
    EXPECT_EQ(Selected(), std::vector<int32_t>{18});
    // A formula that fails stops the query.
    hooks.evaluateFormula = [](int16_t, Handle, bool* value) {
        *value = true;
        return false;
    };
    SetQueryHooks(hooks);
    QueryByFormula(kT, 0, 0, formula);
    EXPECT_EQ(StatusWord(), 0);
    DisposeRecordBlock(candidates);
    mac::DisposeHandle(formula);
}

TEST_P(QueriesTest, AFormulaAppliedPassesOverARecordLockedElsewhere) {
    Fill(8);
    static std::vector<int32_t> seen;
    seen.clear();
    QueryHooks hooks;
    hooks.evaluateFormula = LongAbove;
    hooks.runFormula = [](int16_t, Handle) {
        seen.push_back(W::CurrentLong());
        return true;
    };
    SetQueryHooks(hooks);
    ProcessHarness harness;
    bool locked = false, applied = false;
    harness.Launch([&] {
        ASSERT_TRUE(LockRecord(kT, 5));
        locked = true;
        ProcessHarness::WaitUntil([&] { return applied; });
        UnlockRecord(5, kT);
    });
    int16_t status = -1;
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return locked; });
        CurrentQueryOptions().noProgress = true;
        Select({2, 5, 6});
        const Handle formula = mac::NewHandle(4);
        ApplyFormulaToSelection(kT, formula);
        status = StatusWord();
        mac::DisposeHandle(formula);
        const uint8_t lockedSet[] = "\x09LockedSet";
        EXPECT_EQ(CountNamedSet(lockedSet), 1);
        EXPECT_TRUE(IsRecordInNamedSet(lockedSet, 5));
        applied = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return applied; }, 5000));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 6}));
}

// A locking query that finds a record another process holds waits for it
// up to the wait time: freed during the wait, it is taken; held past it or
// with no wait, it goes to "LockedSet". Found it is in every case, by a
// line the records are tested by and by one an index answers whole.
TEST_P(QueriesTest, ALockingQueryWaitsForARecordLockedElsewhere) {
    Fill(8);
    struct Case {
        uint32_t waitTicks;
        bool freedDuringWait;
        bool waitShown;
        bool inLockedSet;
    };
    const Case cases[] = {
        {600, true, true, false},
        {3, false, true, true},
        {0, false, false, true},
    };
    static bool waitShown = false;
    QueryHooks hooks;
    hooks.showWaitMessage = [](const uint8_t*) { waitShown = true; };
    SetQueryHooks(hooks);
    // A field no index serves, so the records are made current; and the
    // long field, indexed in the indexed run, so that the index finds all.
    const Crit lines[] = {Crit{W::kNumber8Field, kQueryLessOrEqual, kQueryFirst, -4, 0, ""},
                          Crit{W::kLongField, kQueryGreaterOrEqual, kQueryFirst, 4, 0, ""}};
    for (const Case& c : cases) {
        for (const Crit& line : lines) {
            SCOPED_TRACE(c.waitTicks);
            SCOPED_TRACE(line.field);
            waitShown = false;
            ProcessHarness harness;
            bool locked = false, done = false;
            harness.Launch([&] {
                ASSERT_TRUE(LockRecord(kT, 5));
                locked = true;
                ProcessHarness::WaitUntil([&] { return done || (c.freedDuringWait && waitShown); });
                UnlockRecord(5, kT);
            });
            std::vector<int32_t> found;
            harness.Launch([&] {
                ProcessHarness::WaitUntil([&] { return locked; });
                QueryProcessOptions& o = CurrentQueryOptions();
                o.noProgress = true;
                o.locking = true;
                o.waitTicks = c.waitTicks;
                found = Query({line});
                const uint8_t lockedSet[] = "\x09LockedSet";
                EXPECT_EQ(IsRecordInNamedSet(lockedSet, 5), c.inLockedSet);
                EXPECT_EQ(CountNamedSet(lockedSet), c.inLockedSet ? 1 : 0);
                done = true;
            });
            ASSERT_TRUE(harness.RunUntil(
                [&] {
                    ProcessHarness::AdvanceTicks(2);
                    return done;
                },
                1000000));  // the wait runs on the real clock
            EXPECT_EQ(waitShown, c.waitShown);
            EXPECT_EQ(found, (std::vector<int32_t>{4, 5, 6, 7}));
        }
    }
}

TEST_P(QueriesTest, TheIndexQueryGoesToTheDestination) {
    Fill();
    const int16_t index = GetParam() ? int16_t(W::Field(W::kLongField).indexNumber) : 0;
    IndexQueryDescription d;
    d.table = kT;
    d.field = W::kLongField;
    IndexKeyRecord low, high;
    low.type = high.type = 9;
    low.integer = 4;
    high.integer = 6;
    d.low = ScalarSearchValue(low);
    d.high = ScalarSearchValue(high);
    int32_t result = -1;
    Select({1});
    EXPECT_EQ(QueryByIndexToDestination(d, &result), 0);
    if (index == 0) {
        // No index: refused, nothing changed.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Selected(), std::vector<int32_t>{1});
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(W::CurrentLong(), 4);
    CurrentQueryOptions().destination = kQueryToCount;
    d.high = OpenSearchBound();
    QueryByIndexToDestination(d, &result);
    EXPECT_EQ(CurrentQueryOptions().lastCount, 16);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4, 5, 6}));
}

// Inside a transaction: record 3 now holds 1000, record 5 is deleted, and
// the transaction made 18,000,000 (4, "odd") and 18,000,001 (1001, "new"),
// their keys in the transaction's private trees when indexed.
class QueriesInTransactionTest : public QueriesTest {
protected:
    void SetUp() override {
        QueriesTest::SetUp();
        Fill();
        RecordStateHooks hooks = GetRecordStateHooks();
        hooks.inTransaction = [] { return true; };
        hooks.transactionRecord = [](int16_t table, int32_t record) {
            return GetTransactionRecord(record, false, table);
        };
        SetRecordStateHooks(hooks);
        W::TheLog().inTransaction = true;
        TableEntryOf(kT)->transactionRecordCount = 2;
        Keep(3, 3, 1.5, "odd", 1000);
        ASSERT_TRUE(SetTransactionRecord(5, kT, kTransactionDeleted));
        Keys(5, 5, 2.5, "odd", false);
        Keep(kTransactionRecordBase, -1, 0, "", 4, 9, "odd");
        Keep(kTransactionRecordBase + 1, -1, 0, "", 1001, 0, "new");
    }
    void TearDown() override {
        DisposeTransactionStore();
        DisposeTransactionIndexPages();
        W::TheLog().inTransaction = false;
        RecordStateHooks hooks = GetRecordStateHooks();
        hooks.inTransaction = nullptr;
        hooks.transactionRecord = nullptr;
        SetRecordStateHooks(hooks);
        QueriesTest::TearDown();
    }

    // The keys of a record's values in every index, added or removed.
    void Keys(int32_t record, int32_t value, double real, const std::string& alpha, bool add) {
        if (!GetParam()) return;
        for (const int16_t field : {W::kLongField, W::kRealField, W::kAlphaField}) {
            IndexKeyRecord k;
            k.type = field == W::kAlphaField ? 0 : W::Field(field).type;
            k.integer = value;
            k.real = real;
            k.alpha[0] = uint8_t(alpha.size());
            std::memcpy(k.alpha + 1, alpha.data(), alpha.size());
            W::Access(int16_t(W::Field(field).indexNumber), [&] {
                add ? AddIndexKey(k, record) : DeleteIndexKey(k, record);
                EXPECT_FALSE(IndexIOError());
            });
        }
    }
    // The transaction's image of a record whose long was old (-1: new).
    void Keep(int32_t record, int32_t old, double real, const std::string& alpha, int32_t value, double newReal = -1,
              const std::string& newAlpha = "") {
        const double r = newReal < 0 ? real : newReal;
        const std::string a = old < 0 ? newAlpha : alpha;
        const record_test::ImageBytes image = W::Image(value, r, 0, a);
        const Handle block = NewRecordBlock(kRecordImagePrefix + int32_t(image.size()), kRecordImageBlockKind);
        ASSERT_NE(block, 0u);
        std::memset(CacheHandleData(block), 0, kRecordImagePrefix);
        std::memcpy(CacheHandleData(block) + kRecordImagePrefix, image.data(), image.size());
        ASSERT_TRUE(SetTransactionRecord(record, kT, block));
        if (old >= 0) Keys(record, old, real, alpha, false);
        Keys(record, value, r, a, true);
    }
};

INSTANTIATE_TEST_SUITE_P(IndexedOrNot, QueriesInTransactionTest, ::testing::Bool());

TEST_P(QueriesInTransactionTest, AQuerySeesTheTransactionsRecordsAndNotItsDeletions) {
    constexpr int32_t kOwn = kTransactionRecordBase;
    struct Case {
        std::vector<Crit> lines;
        std::vector<int32_t> found;
    };
    const Case cases[] = {
        {{Long(kQueryGreaterOrEqual, kQueryFirst, 1000)}, {3, kOwn + 1}},
        {{Long(kQueryLess, kQueryFirst, 6)}, {0, 1, 2, 4, kOwn}},
        {{Alpha(kQueryEqual, kQueryFirst, "odd"), Long(kQueryLess, kQueryAnd, 8)}, {1, kOwn}},
        {{Long(kQueryNotEqual, kQueryFirst, 2), Long(kQueryLess, kQueryAnd, 5)}, {0, 1, 4, kOwn}},
        {{Alpha(kQueryEqual, kQueryFirst, "odd"), Long(kQueryEqual, kQueryOr, 1001)},
         {1, 3, 9, 11, 13, 15, 17, 19, kOwn, kOwn + 1}},
        // A line no index serves: the records are tested one by one.
        {{Long(kQueryLess, kQueryFirst, 6), Crit{W::kNumber8Field, kQueryLessOrEqual, kQueryAnd, 0, 0, ""}},
         {0, 1, 2, 4, kOwn}},
    };
    for (const bool locking : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << locking << " " << c.found.size());
            CurrentQueryOptions().locking = locking;
            EXPECT_EQ(Query(c.lines), c.found);
            EXPECT_EQ(StatusWord(), 1);
        }
    }
    QueryProcessOptions& o = CurrentQueryOptions();
    o.destination = kQueryToCount;
    Query({Long(kQueryLess, kQueryFirst, 6)});
    EXPECT_EQ(o.lastCount, 5);
}

// One line against a value, by type.
// A query's options and an index search's results are each process's own,
// whichever asked last, and a reset of either leaves a new process none of
// the old ones.
TEST(QueryProcessState, EachProcessFindsItsOwnOptionsAndSearchResults) {
    ProcessHarness harness;
    bool aSet = false, bSet = false, aChecked = false;
    harness.Launch([&] {
        CurrentQueryOptions().limit = 7;
        CurrentSearchResults().matchLimit = 7;
        aSet = true;
        ProcessHarness::WaitUntil([&] { return bSet; });
        EXPECT_EQ(CurrentQueryOptions().limit, 7);
        EXPECT_EQ(CurrentSearchResults().matchLimit, 7);
        aChecked = true;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return aSet; });
        EXPECT_EQ(CurrentQueryOptions().limit, 0);
        EXPECT_EQ(CurrentSearchResults().matchLimit, 0);
        CurrentQueryOptions().limit = 9;
        CurrentSearchResults().matchLimit = 9;
        bSet = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return aChecked; }, 5000));
    EXPECT_EQ(CurrentQueryOptions().limit, 0);  // the scheduler's own
    EXPECT_EQ(CurrentSearchResults().matchLimit, 0);
    ResetIndexSearch();
    ResetQueryIndexPhase();
    bool checked = false;
    harness.Launch([&] {
        EXPECT_EQ(CurrentQueryOptions().limit, 0);
        EXPECT_EQ(CurrentSearchResults().matchLimit, 0);
        checked = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return checked; }, 5000));
}

TEST(QueryLineComparison, EachTypeComparesAsItsTable) {
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t op;
        FieldValue field;
        std::vector<uint8_t> value;
        bool expected;
    };
    auto alpha = [](const char* s) {
        FieldValue v;
        v.alpha[0] = uint8_t(std::strlen(s));
        std::memcpy(v.alpha + 1, s, v.alpha[0]);
        return v;
    };
    auto pascal = [](const char* s) {
        std::vector<uint8_t> v{uint8_t(std::strlen(s))};
        v.insert(v.end(), s, s + std::strlen(s));
        return v;
    };
    auto bytes = [](const auto& x) {
        std::vector<uint8_t> v(sizeof x);
        std::memcpy(v.data(), &x, sizeof x);
        return v;
    };
    FieldValue date;
    date.date = {10, 3, 2024};
    FieldValue word;
    word.word = -5;
    FieldValue big;
    big.number8 = -(int64_t(1) << 40);
    FieldValue flag;
    flag.word = 1;
    const int16_t dateLater[3] = {1, 4, 2024};
    const int16_t dateSame[3] = {10, 3, 2024};
    const Case cases[] = {
        {"alpha equal ignores case", 0, kQueryEqual, alpha("Smith"), pascal("SMITH"), true},
        {"alpha wildcard at the start", 0, kQueryEqual, alpha("Goldsmith"), pascal("@smith"), true},
        {"alpha greater", 0, kQueryGreater, alpha("Jones"), pascal("Brown"), true},
        {"alpha less or equal", 0, kQueryLessOrEqual, alpha("Jones"), pascal("Brown"), false},
        {"alpha contains", 0, kQueryContains, alpha("xxABCxx"), pascal("ABC"), true},
        {"alpha does not contain", 0, kQueryNotContains, alpha("xxABCxx"), pascal("ABD"), true},
        {"date before", 4, kQueryLess, date, bytes(dateLater), true},
        {"date equal", 4, kQueryEqual, date, bytes(dateSame), true},
        {"date contains never", 4, kQueryContains, date, bytes(dateSame), false},
        {"integer signed", 8, kQueryLess, word, bytes(int16_t(3)), true},
        {"boolean true", 6, kQueryEqual, flag, bytes(int16_t(1)), true},
        {"8-byte signed", 25, kQueryLess, big, bytes(int64_t(1)), true},
        {"8-byte greater", 25, kQueryGreater, big, bytes(int64_t(-(int64_t(1) << 41))), true},
        {"picture never", 3, kQueryEqual, FieldValue{}, {}, false},
        {"blob never", 30, kQueryNotEqual, FieldValue{}, {}, false},
    };
    for (const Case& c : cases) {
        QueryLine l{};
        l.type = c.type;
        l.op = c.op;
        if (!c.value.empty()) std::memcpy(l.value, c.value.data(), c.value.size());
        EXPECT_EQ(CompareQueryLine(l, c.field), c.expected) << c.name;
    }
}

// Tables 1 (a patient's number), 2 (visits, whose field relates to the
// patient's number) and 3 (unrelated).
Handle& RelatedDefinitions(int16_t table) {
    static Handle h[4] = {};
    return h[table];
}

TEST(QueryLineRelations, KindsFollowTheRelationsBetweenTables) {
    const RecordStateHooks saved = GetRecordStateHooks();
    for (int16_t t = 1; t <= 3; ++t)
        RelatedDefinitions(t) = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4, t);
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(RelatedDefinitions(2)) + FieldDefinitionOffset(1), sizeof d);
    d.relatedTable = 1;
    d.relatedField = 1;
    std::memcpy(mac::HandleData(RelatedDefinitions(2)) + FieldDefinitionOffset(1), &d, sizeof d);
    RecordStateHooks hooks;
    hooks.tableCount = [] { return int16_t(3); };
    hooks.tableDefinitions = [](int16_t t) { return t >= 1 && t <= 3 ? RelatedDefinitions(t) : Handle(0); };
    SetRecordStateHooks(hooks);
    struct Case {
        int16_t queryTable, lineTable;
        uint8_t kind;
    } const cases[] = {{2, 1, kLineManyToOne},
                       {1, 2, kLineOneToMany},
                       {1, 0, kLineOwnTable},
                       {2, 2, kLineOwnTable},
                       {1, 3, kLineOwnTable}};
    for (const Case& c : cases) {
        QueryLine l{};
        l.field = 1;
        l.table = c.lineTable;
        EXPECT_EQ(GetLineRelationKind(c.queryTable, l), c.kind) << c.queryTable << " " << c.lineTable;
    }
    SetRecordStateHooks(saved);
    for (int16_t t = 1; t <= 3; ++t) mac::DisposeHandle(RelatedDefinitions(t));
}

// A line on a field of a sub-table matches when any sub-record does.
TEST(QueryLineRelations, ASubtableLineMatchesAnyOfTheSubrecords) {
    const RecordStateHooks saved = GetRecordStateHooks();
    const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    RelatedDefinitions(1) =
        record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}}, 12);
    RecordStateHooks hooks;
    hooks.tableCount = [] { return int16_t(1); };
    hooks.tableDefinitions = [](int16_t t) { return t == 1 ? RelatedDefinitions(1) : Handle(0); };
    SetRecordStateHooks(hooks);
    const Handle main = RelatedDefinitions(1);
    Handle buffer = 0, first = 0, second = 0;
    NewRecordBuffer(main, &buffer, true);
    NewRecordBuffer(sub, &first, true);
    NewRecordBuffer(sub, &second, true);
    ASSERT_NE(buffer, 0u);
    FieldValue v;
    v.number = 20;
    SetRecordFieldValue(sub, first, 1, v);
    v.number = 10;
    SetRecordFieldValue(sub, second, 1, v);
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(first), sizeof h);
    h.next = second;
    std::memcpy(mac::HandleData(first), &h, sizeof h);
    SetSubrecordList(main, buffer, 2, first);

    QueryContext c;
    c.table = 1;
    c.count = 2;
    c.lines = mac::NewHandleClear(2 * int32_t(sizeof(QueryLine)));
    c.paths = mac::NewHandleClear(2 * int32_t(sizeof(SubfieldPath)));
    QueryLine* lines = reinterpret_cast<QueryLine*>(mac::HandleData(c.lines));
    SubfieldPath* paths = reinterpret_cast<SubfieldPath*>(mac::HandleData(c.paths));
    for (int32_t i = 0; i < 2; ++i) {
        lines[i].field = -2;
        lines[i].type = 9;
        paths[i].count = 1;
        paths[i].fields[0] = 1;
    }
    struct Case {
        uint8_t op1;
        int32_t v1;
        uint8_t connector;
        uint8_t op2;
        int32_t v2;
        bool expected;
    } const cases[] = {
        {kQueryEqual, 10, kQueryAnd, kQueryEqual, 20, true},      // each by another sub-record
        {kQueryEqual, 15, kQueryOr, kQueryGreater, 19, true},     // the second sub-record
        {kQueryGreater, 20, kQueryOr, kQueryLess, 10, false},     // none is
        {kQueryEqual, 20, kQueryExcept, kQueryEqual, 10, false},  // EXCEPT removes it
        {kQueryNotEqual, 10, kQueryAnd, kQueryLess, 30, true},    // 20 is not 10
    };
    const std::vector<uint8_t> kinds(3, kLineOwnTable);
    for (const Case& k : cases) {
        lines[0].op = k.op1;
        std::memcpy(lines[0].value, &k.v1, 4);
        lines[1].op = k.op2;
        lines[1].connector = k.connector;
        std::memcpy(lines[1].value, &k.v2, 4);
        EXPECT_EQ(EvaluateQueryLines(c, buffer, kinds, 1), k.expected) << int(k.op1) << " " << k.v1;
    }
    SetSubrecordList(main, buffer, 2, 0);
    std::memcpy(&h, mac::HandleData(first), sizeof h);
    h.next = 0;
    std::memcpy(mac::HandleData(first), &h, sizeof h);
    DisposeRecord(sub, first);
    DisposeRecord(sub, second);
    DisposeRecord(main, buffer);
    mac::DisposeHandle(c.lines);
    mac::DisposeHandle(c.paths);
    SetRecordStateHooks(saved);
    mac::DisposeHandle(main);
    mac::DisposeHandle(sub);
}

}  // namespace queries_test
