// The query of request 14 over records on disk (each operator of the query
// editor on longs, reals and alphas, the connectors joined left to right, a
// deleted record never found, lines it cannot run refused with the
// selection kept) and the sort of 13 on two levels through the engine.
#include "language/enginecalls/RequestSearches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/query/QueryLines.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "tests/support/RecordStateWorld.h"

namespace {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

// Makes a query line comparing the long field. The first line of a query passes 0 as join; later
// ones pass the connector that links them to the result so far.
RequestQueryLine LongLine(uint8_t join, uint8_t comparison, int32_t value) {
    RequestQueryLine l;
    l.lineOperator = join;
    l.comparison = comparison;
    l.table = kT;
    l.field = W::kLongField;
    l.type = uint8_t(FieldType::longInteger);
    l.number = value;
    return l;
}

// The value is stored with its length in the first byte, and an "@" in it acts as a wildcard when
// the query runs.
RequestQueryLine AlphaLine(uint8_t join, uint8_t comparison, const std::string& value) {
    RequestQueryLine l;
    l.lineOperator = join;
    l.comparison = comparison;
    l.table = kT;
    l.field = W::kAlphaField;
    l.type = uint8_t(FieldType::alpha);
    l.text[0] = uint8_t(value.size());
    std::memcpy(l.text + 1, value.data(), value.size());
    return l;
}

// Takes no connector and leaves lineOperator at its default, so it is meant for the first line of
// a query.
RequestQueryLine RealLine(uint8_t comparison, double value) {
    RequestQueryLine l;
    l.comparison = comparison;
    l.table = kT;
    l.field = W::kRealField;
    l.type = uint8_t(FieldType::real);
    l.real = value;
    return l;
}

class RequestSearchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The query reads the records' images through the address tables.
        StartRecordTables();
        const char* names[] = {"Ada", "Bob", "Alma", "Cy", "Abel"};
        // Records 0 to 4 get the longs 10 to 50 and the reals 0, 1.5, 3, 4.5 and 6. The expected
        // lists below are these record numbers.
        for (int32_t i = 0; i < 5; ++i) W::AddRecord(10 * (i + 1), 1.5 * i, 0, names[i]);
        SetTableFreeHead(kT, kEmptyFreeChain);
        SelectAll();
    }
    // Goes by the table's slot count, so records added later in a test are included: seven after
    // the sort test adds two. It does not look at whether a slot's record was deleted.
    void SelectAll() {
        ResizeSelection(kT, TableSlotCount(kT));
        for (int32_t i = 0; i < TableSlotCount(kT); ++i) SetSelectedRecordNumber(i, kT, i);
    }
    static std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < TableEntryOf(kT)->recordCount; ++i) out.push_back(GetSelectedRecordNumber(i, kT));
        return out;
    }
    W fWorld;
};

TEST_F(RequestSearchesTest, EachOperatorAndConnectorFindsItsRecordsInRecordOrder) {
    struct Case {
        const char* what;
        std::vector<RequestQueryLine> lines;
        std::vector<int32_t> found;
    };
    // Worked from the names: "A@" finds Ada, Alma and Abel (0, 2, 4), and excluding long 30, which
    // is record 2, leaves 0 and 4. "ada" finds Ada, so case does not count, and "b" is contained
    // in Bob and Abel.
    const std::vector<Case> cases = {
        {"equal", {LongLine(0, kQueryEqual, 30)}, {2}},
        {"not equal", {LongLine(0, kQueryNotEqual, 30)}, {0, 1, 3, 4}},
        {"greater", {LongLine(0, kQueryGreater, 30)}, {3, 4}},
        {"greater or equal", {LongLine(0, kQueryGreaterOrEqual, 30)}, {2, 3, 4}},
        {"less", {LongLine(0, kQueryLess, 30)}, {0, 1}},
        {"less or equal", {LongLine(0, kQueryLessOrEqual, 30)}, {0, 1, 2}},
        {"real", {RealLine(kQueryGreater, 2.9)}, {2, 3, 4}},
        {"alpha with wildcard", {AlphaLine(0, kQueryEqual, "A@")}, {0, 2, 4}},
        {"alpha exact", {AlphaLine(0, kQueryEqual, "ada")}, {0}},
        {"contains", {AlphaLine(0, kQueryContains, "b")}, {1, 4}},
        {"does not contain", {AlphaLine(0, kQueryNotContains, "b")}, {0, 2, 3}},
        {"and", {AlphaLine(0, kQueryEqual, "A@"), LongLine(kQueryAnd, kQueryGreater, 10)}, {2, 4}},
        {"or", {LongLine(0, kQueryEqual, 10), LongLine(kQueryOr, kQueryEqual, 40)}, {0, 3}},
        {"except", {AlphaLine(0, kQueryEqual, "A@"), LongLine(kQueryExcept, kQueryEqual, 30)}, {0, 4}},
    };
    for (const Case& c : cases) {
        // A query replaces the selection, so it is refilled to keep one case's result from
        // reaching the next.
        SelectAll();
        EXPECT_EQ(QueryTableForRequest(kT, c.lines), 0) << c.what;
        EXPECT_EQ(Selection(), c.found) << c.what;
    }
}

TEST_F(RequestSearchesTest, ADeletedRecordIsNeverFound) {
    // Record 1's slot gets a negative address built from the end-of-chain value, and the free head
    // is then pointed at that slot. Together they make it the one entry of the table's free chain.
    SetRecordAddress(1, kT, -(kEmptyFreeChain + 1), 0);
    SetTableFreeHead(kT, 1);
    // The longs of the five records are all below 100, so record 1 can be missing from the result
    // for no reason but its deletion.
    EXPECT_EQ(QueryTableForRequest(kT, std::vector{LongLine(0, kQueryLess, 100)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 2, 3, 4}));
}

TEST_F(RequestSearchesTest, LinesItCannotRunAreRefusedAndTheSelectionIsKept) {
    // Each of these lines is valid except for one value, so the refusal can be traced to the
    // table, the comparison or the connector.
    RequestQueryLine otherTable = LongLine(0, kQueryEqual, 10);
    otherTable.table = 2;
    RequestQueryLine badOperator = LongLine(0, 9, 10);
    RequestQueryLine badJoin = LongLine(7, kQueryEqual, 10);
    // No lines and no query editor, a table the query cannot reach: -1;
    // lines the engine's check refuses: its code for bad lines.
    struct Case {
        std::vector<RequestQueryLine> lines;
        int16_t answer;
    };
    const std::vector<Case> refused = {{{}, -1},
                                       {{otherTable}, -1},
                                       {{badOperator}, kBadQueryLines},
                                       {{LongLine(0, kQueryEqual, 10), badJoin}, kBadQueryLines}};
    // Two of the five records stay selected, a state that neither a full selection nor an empty
    // result resembles. It is not set up again between cases, because a refusal must leave it as
    // it was.
    TruncateSelection(kT, 2);
    for (const Case& c : refused) {
        EXPECT_EQ(QueryTableForRequest(kT, c.lines), c.answer);
        EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    }
}

TEST_F(RequestSearchesTest, TheSortRunsOnEveryLevelThroughTheEngine) {
    // Records 0 to 4 hold longs 10 to 50; two more share their long with others.
    W::AddRecord(20, 9, 0, "Zed");
    W::AddRecord(40, 0, 0, "Al");
    SelectAll();
    // The flag is true for ascending: longs run downwards, and names run upwards among equal
    // longs. Records 3 and 6 share 40, and Al (6) comes before Cy (3), against their record order,
    // which shows the second level at work.
    const std::vector<RequestSortCriterion> criteria = {{kT, W::kLongField, false}, {kT, W::kAlphaField, true}};
    EXPECT_EQ(SortSelectionForRequest(kT, criteria), 0);
    // 50 Abel; 40 Al, Cy; 30 Alma; 20 Bob, Zed; 10 Ada.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{4, 6, 3, 2, 1, 5, 0}));
    // Without criteria there is nothing to sort by, and the call answers -1 instead of reporting
    // success.
    EXPECT_EQ(SortSelectionForRequest(kT, {}), -1);
}

}  // namespace
