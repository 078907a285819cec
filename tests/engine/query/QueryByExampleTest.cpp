// Query by example and the web query page: the operator at the start of an
// entered text, booleans by their state, the conversions by type, the rows
// of the web page, and a web process's query run from them; without the
// window or the dialog nothing runs.
#include "engine/query/QueryByExample.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace query_by_example_test {

constexpr int16_t kT = IndexedTableWorld::kTable;
using W = IndexedTableWorld;

// Owns the handles that building the lines leaves in the context. The destructor disposes
// whichever were allocated, so an object of this type must not be copied: both copies would
// dispose the same blocks.
struct OwnedContext : QueryContext {
    OwnedContext() { table = kT; }
    ~OwnedContext() {
        if (lines) mac::DisposeHandle(lines);
        if (paths) mac::DisposeHandle(paths);
    }
    // Counts from 1, as the query lines do: Line(1) lies at offset 0. There is no range check, so
    // a test asserts the count first. The reference points into the handle's data and is good only
    // while that block stays in place.
    const QueryLine& Line(int32_t i) const {
        return *reinterpret_cast<const QueryLine*>(mac::HandleData(lines) + (i - 1) * int32_t(sizeof(QueryLine)));
    }
};

class QueryByExampleTest : public ::testing::Test {
protected:
    W fWorld;
    // The query options and the index phase live outside the fixture, so they are reset both
    // before and after each test; otherwise the state of one test would reach the next.
    void SetUp() override {
        StartRecordTables();
        ResetQueryIndexPhase();
        ResetQueries();
        CurrentQueryOptions().noProgress = true;
    }
    void TearDown() override {
        ResetQueryIndexPhase();
        ResetQueries();
    }
};

int16_t Word(const QueryLine& l) { return QueryLineWord(l); }

TEST_F(QueryByExampleTest, EnteredTextsBecomeLinesWithTheirOperators) {
    struct Case {
        const char* text;
        uint8_t type;
        uint8_t op;
        int32_t number;  // integer and long values
        const char* alpha;
    };
    // A two-character operator has to be recognised whole: taking only ">" from ">=100" would
    // leave "=100" as the value. A text without an operator means equality, so "--12" is an
    // equality whose two minus signs cancel to 12.
    const Case cases[] = {
        {">=100", 8, kQueryGreaterOrEqual, 100, nullptr},
        {">7", 9, kQueryGreater, 7, nullptr},
        {"<=-3", 9, kQueryLessOrEqual, -3, nullptr},
        {"<2", 8, kQueryLess, 2, nullptr},
        {"=5", 9, kQueryEqual, 5, nullptr},
        {"#Smith", 0, kQueryNotEqual, 0, "Smith"},
        {"Smith", 0, kQueryEqual, 0, "Smith"},
        {"--12", 9, kQueryEqual, 12, nullptr},
    };
    for (const Case& c : cases) {
        OwnedContext context;
        // An entry holds the field number, its type, the state of a boolean and the entered text.
        LinesFromEnteredForm(context, {{1, c.type, 0, c.text}});
        ASSERT_EQ(context.count, 1) << c.text;
        const QueryLine& l = context.Line(1);
        EXPECT_EQ(l.op, c.op) << c.text;
        EXPECT_EQ(l.connector, kQueryFirst) << c.text;
        // The context names kT, yet a line made from the form carries table 0.
        EXPECT_EQ(l.table, 0) << c.text;
        EXPECT_EQ(l.type, c.type) << c.text;
        if (c.alpha != nullptr) {
            // An alpha value is a length byte followed by its characters, without a terminator, so
            // the string is built from the length.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.value + 1), l.value[0]), c.alpha) << c.text;
        } else if (c.type == 8) {
            EXPECT_EQ(Word(l), c.number) << c.text;
        } else {
            EXPECT_EQ(QueryLineLong(l), c.number) << c.text;
        }
    }
}

TEST_F(QueryByExampleTest, BooleansCountOnlyWhenSetAndLaterLinesAreJoinedByAnd) {
    OwnedContext c;
    // State 0 and an empty text give no line, which drops fields 1 and 3. State 2 is a boolean
    // entered as false and state 1 one entered as true, so fields 2, 4 and 5 remain.
    LinesFromEnteredForm(c,
                         {{1, 6, 0, ""}, {2, 6, 2, ""}, {3, 0, 0, ""}, {4, 6, 1, ""}, {5, 0, 0, std::string(90, 'a')}});
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.Line(1).field, 2);
    EXPECT_EQ(Word(c.Line(1)), 0);
    // The connector follows the lines kept, not the entries: field 2 opens the query although
    // field 1 stood before it in the form.
    EXPECT_EQ(c.Line(1).connector, kQueryFirst);
    EXPECT_EQ(c.Line(2).field, 4);
    EXPECT_EQ(Word(c.Line(2)), 1);
    EXPECT_EQ(c.Line(2).connector, kQueryAnd);
    // A long text is cut to 80 characters.
    EXPECT_EQ(c.Line(3).value[0], 80);
}

TEST_F(QueryByExampleTest, TextsConvertByFieldType) {
    uint8_t value[84] = {};
    // Letters between digits are skipped and do not end the number: 12 and 3 join to 123, and the
    // leading minus applies to the whole.
    TextToQueryValue("-12abc3", 9, value);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(value), -123);
    // A number too large for the 64-bit type stops at the greatest value instead of wrapping.
    TextToQueryValue("99999999999999999999999", 25, value);
    int64_t big;
    std::memcpy(&big, value, 8);
    EXPECT_EQ(big, INT64_MAX);
    // The 16-bit type keeps the low 16 bits instead of clamping: 70000 - 65536 = 4464.
    TextToQueryValue("70000", 8, value);
    EXPECT_EQ(*reinterpret_cast<int16_t*>(value), int16_t(70000 - 65536));
    TextToQueryValue("nonsense", 1, value);
    double d;
    std::memcpy(&d, value, 8);
    EXPECT_EQ(d, 0);
    // Other types leave the value as it was.
    std::memset(value, 0x5A, sizeof value);
    TextToQueryValue("1", 3, value);
    EXPECT_EQ(value[0], 0x5A);
}

// The dialog as a browser would fill it: rows chosen by the test.
WebQueryPage& Chosen() {
    // FillPage receives nothing but the page, so the test hands it the choices through this static
    // object. It outlives a test, which is why the test clears it before setting rows.
    static WebQueryPage page;
    return page;
}

bool FillPage(WebQueryPage* page) {
    // The popups as the page offered them, the choices of the test.
    EXPECT_EQ(page->fieldNumbers, (std::vector<int16_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(page->rows[0].field.items.size(), 5u);
    EXPECT_EQ(page->rows[0].comparison.items.size(), 9u);
    EXPECT_EQ(page->rows[0].comparison.items[1], "is equal to");
    EXPECT_EQ(page->rows[5].connector.items.size(), 4u);
    for (int32_t r = 0; r < kWebQueryRows; ++r) {
        // Only the choices and the value are copied; the items the page offered stay as they were.
        page->rows[r].field.choice = Chosen().rows[r].field.choice;
        page->rows[r].comparison.choice = Chosen().rows[r].comparison.choice;
        page->rows[r].connector.choice = Chosen().rows[r].connector.choice;
        page->rows[r].value = Chosen().rows[r].value;
    }
    return true;
}

TEST_F(QueryByExampleTest, TheWebPageRowsBecomeTheQueryOfAWebProcess) {
    // Long values 7, 8 and 9 exceed 6, and of these records only 8 holds "even", so one record
    // must remain.
    for (int32_t i = 0; i < 10; ++i) fWorld.Add(i, 0, 0, i % 2 ? "odd" : "even");
    Chosen() = WebQueryPage{};
    // Row 1: long > 6; row 2: a field with no comparison (ignored);
    // row 3: alpha = "even" with the connector left empty (counts as AND).
    Chosen().rows[0] = {{{}, 2}, {{}, 4}, {{}, 1}, "6"};
    Chosen().rows[1] = {{{}, 3}, {{}, 1}, {{}, 3}, "1"};
    Chosen().rows[2] = {{{}, 5}, {{}, 2}, {{}, 1}, "even"};
    EXPECT_EQ(WebQueryVariableName("comp", 3), "comp3");
    QueryHooks hooks;
    hooks.isWebProcess = [] { return true; };
    SetQueryHooks(hooks);
    QueryByExampleHooks example;
    example.runSearchOnWeb = FillPage;
    SetQueryByExampleHooks(example);
    int16_t count = 0;
    // The query starts with no lines at all, so whatever it runs must come from the hook.
    Handle lines = 0, paths = 0;
    RunQuery(kT, false, &lines, &paths, &count, 0, 0);
    EXPECT_EQ(StatusWord(), 1);
    const TableSelectionEntry* e = TableEntryOf(kT);
    ASSERT_NE(e, nullptr);
    std::vector<int32_t> selected;
    for (int32_t p = 0; p < e->recordCount; ++p) selected.push_back(GetSelectedRecordNumber(p, kT));
    EXPECT_EQ(selected, (std::vector<int32_t>{8}));
    // A cancelled page runs nothing.
    example.runSearchOnWeb = [](WebQueryPage*) { return false; };
    SetQueryByExampleHooks(example);
    RunQuery(kT, false, &lines, &paths, &count, 0, 0);
    EXPECT_EQ(StatusWord(), 0);
    // The selection of the earlier run is still there, one record: cancelling does not empty it.
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 1);
}

TEST_F(QueryByExampleTest, TheExampleWindowSuppliesTheLines) {
    // The long values are 0, 50, 100, 150, 200 and 250, so ">=100" selects records 2 to 5: four
    // records, the first being 2.
    for (int32_t i = 0; i < 6; ++i) fWorld.Add(i * 50);
    QueryByExampleHooks example;
    example.enterExample = [](int16_t table, int16_t, int16_t, std::vector<EnteredExampleField>* fields) {
        EXPECT_EQ(table, kT);
        fields->push_back({W::kLongField, 9, 0, ">=100"});
        return true;
    };
    SetQueryByExampleHooks(example);
    int16_t count = 0;
    Handle lines = 0, paths = 0;
    RunQuery(kT, true, &lines, &paths, &count, 0, 0);
    EXPECT_EQ(StatusWord(), 1);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 4);
    EXPECT_EQ(GetSelectedRecordNumber(0, kT), 2);
}

}  // namespace query_by_example_test
