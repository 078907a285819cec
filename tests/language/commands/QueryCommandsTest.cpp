// The query and sort commands over records on disk, with SQLite loaded with
// the same rows as the oracle: criteria lines and their values, queries in
// the whole table and in the selection, sorts by several fields, and the
// limits and refusals of both.
#include "language/commands/QueryCommands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/records/TableDefinition.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/IndexedTableWorld.h"

namespace lang::test_data {
namespace {

using test_values::Longint;
using test_values::Text;

// The rows are kept in the order they were added, so a record number is also the index of its row
// in fRows.
struct Row {
    int32_t n;
    double real;
    std::string alpha;
};

// The table's rows, in SQLite too (rowid = record number + 1); in the
// indexed world the long and alpha fields are indexed first.
template <class World>
class QueryOracleTest : public DataCommandsTestOf<World> {
protected:
    using W = RecordStateWorld;
    static constexpr int16_t kT = W::kTable;

    void SetUp() override {
        DataCommandsTestOf<World>::SetUp();
        // The branch is compiled for the indexed world alone, so the other world needs no
        // IndexField. The base class depends on the template parameter, hence this-> to reach its
        // members.
        if constexpr (std::is_same_v<World, IndexedTableWorld>) {
            this->fWorld->IndexField(W::kLongField);
            this->fWorld->IndexField(W::kAlphaField);
        }
        ASSERT_EQ(sqlite3_open(":memory:", &fDb), SQLITE_OK);
        Exec("CREATE TABLE t (n INTEGER, r REAL, a TEXT)");
        // The fixed seed repeats the same rows from run to run. The tests take their expected
        // answers from SQLite, so they do not depend on which rows these are.
        std::mt19937 random(277);
        for (int32_t i = 0; i < 300; ++i) {
            // The long values run from -20 to 79, so 300 rows must contain duplicates. The reals
            // are eighths up to 124.875, which a double holds exactly and the six decimals of
            // to_string write out in full, so both sides store the same number. The alpha values
            // are two letters, AA to EC.
            const Row row{int32_t(random() % 100) - 20, double(random() % 1000) / 8,
                          std::string(1, char('A' + random() % 5)) + char('A' + random() % 3)};
            fRows.push_back(row);
            if constexpr (std::is_same_v<World, IndexedTableWorld>)
                this->fWorld->Add(row.n, row.real, 0, row.alpha);
            else
                W::AddRecord(row.n, row.real, 0, row.alpha);
            Exec("INSERT INTO t VALUES (" + std::to_string(row.n) + "," + std::to_string(row.real) + ",'" + row.alpha +
                 "')");
        }
    }
    void TearDown() override {
        sqlite3_close(fDb);
        ResetRecordSets();
        ResetNamedSelections();
        // These options reach beyond one command: a destination left set would send the next
        // test's queries into a set or a count instead of the selection.
        CurrentQueryOptions() = QueryProcessOptions{};
        DataCommandsTestOf<World>::TearDown();
    }
    void Exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Record numbers (rowid - 1) in the order SQLite gives them.
    std::vector<int32_t> Oracle(const std::string& sql) {
        std::vector<int32_t> out;
        sqlite3_stmt* s = nullptr;
        // A failed prepare leaves the statement null. Stepping it then gives no row, so the result
        // is an empty list and the run goes on with the failure recorded.
        EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0) - 1);
        sqlite3_finalize(s);
        return out;
    }
    double OracleValue(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        // An aggregate over no rows gives NULL, which SQLite reads out as 0.0, the same as the
        // answer here when there is no row at all.
        double v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : 0;
        sqlite3_finalize(s);
        return v;
    }
    // Used where a query's result is compared as a collection of records, without regard to the
    // order in which the query delivered them. It sorts its own copy.
    static std::vector<int32_t> Sorted(std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    sqlite3* fDb = nullptr;
    std::vector<Row> fRows;
};
using QueryCommandsTest = QueryOracleTest<RecordStateWorld>;
using IndexedQueryCommandsTest = QueryOracleTest<IndexedTableWorld>;

TEST_F(QueryCommandsTest, TheLinesTakeTheFieldsTypeAndTheComparatorsText) {
    struct Case {
        const char* comparator;
        uint8_t op;
    };
    // The last two cases show the fallback: a comparator that is not known, such as "=>", and an
    // empty one both become 1, the number for equality.
    const std::vector<Case> cases = {{"=", 1}, {"#", 2}, {">", 3}, {">=", 4}, {"<", 5}, {"<=", 6}, {"=>", 1}, {"", 1}};
    // The star at the end of every call makes the line wait instead of running the query, so all
    // eight lines gather in one description. The text "12" is turned into the number 12 for the
    // long field.
    for (const Case& c : cases)
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(c.comparator), Text("12"),
                            OperatorArg(kArgOpStar)}),
                  0);
    const QueryDescription* q = PendingQueryLines(kT);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->count, int16_t(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        // Lines are numbered from 1, while the cases count from 0.
        const QueryLine* line = QueryLineAt(*q, int32_t(i + 1));
        EXPECT_EQ(line->op, cases[i].op) << cases[i].comparator;
        EXPECT_EQ(line->type, uint8_t(FieldType::longInteger));
        EXPECT_EQ(QueryLineLong(*line), 12);
        EXPECT_EQ(line->field, W::kLongField);
    }
    // An operator token and a real into a long field: rounded.
    ResetQueryCommands();
    ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), OperatorArg(kArgOpGreaterOrEqual),
                        test_values::Real(2.6), OperatorArg(kArgOpStar)}),
              0);
    EXPECT_EQ(QueryLineAt(*PendingQueryLines(kT), 1)->op, kQueryGreaterOrEqual);
    EXPECT_EQ(QueryLineLong(*QueryLineAt(*PendingQueryLines(kT), 1)), 3);
    // A value the field cannot take; a table where the field should be.
    EXPECT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text("="), test_values::DateValue(1, 2, 2003)}),
              kErrWrongArrayKind);
    EXPECT_EQ(Run(277, {TableArg(kT), TableArg(kT), Text("="), Text("1")}), kErrNotAField);
}

// A real into a long field: rounded half away from zero and held at the longint's bounds,
// a whole one taken as it is.
TEST_F(QueryCommandsTest, ARealIntoALongFieldIsRoundedAndHeldInRange) {
    struct Case {
        double value;
        int32_t stored;
    };
    // Besides the halves, the cases lie around the bounds: 3e9 is held at 2147483647, while
    // 2147483646.6 reaches the same number by ordinary rounding.
    const std::vector<Case> cases = {{7.0, 7},       {-7.0, -7},          {2.5, 3},
                                     {-2.5, -3},     {2.4999, 2},         {-0.0, 0},
                                     {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {2147483647.0, INT32_MAX},
                                     {-2147483648.0, INT32_MIN}, {2147483646.6, INT32_MAX}};
    for (const Case& c : cases)
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text("="), test_values::Real(c.value),
                            OperatorArg(kArgOpStar)}),
                  0);
    const QueryDescription* q = PendingQueryLines(kT);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->count, int16_t(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(QueryLineLong(*QueryLineAt(*q, int32_t(i + 1))), cases[i].stored) << cases[i].value;
}

// The lines a process's end releases are gone for good: the same process
// record's next line starts the table's lines anew.
TEST_F(QueryCommandsTest, AProcessEndReleasesItsWaitingLines) {
    // Adds one line that waits, because of its star, and gives back the command's error number.
    const auto waitingLine = [&](int32_t value) {
        return Run(277,
                   {TableArg(kT), FieldArg(kT, W::kLongField), Text("="), Longint(value), OperatorArg(kArgOpStar)});
    };
    ASSERT_EQ(waitingLine(1), 0);
    ASSERT_EQ(waitingLine(2), 0);
    ASSERT_NE(PendingQueryLines(kT), nullptr);
    ASSERT_NE(CurrentProcessRecord(), nullptr);
    ReleaseProcessQueryState(*CurrentProcessRecord());
    EXPECT_EQ(PendingQueryLines(kT), nullptr);
    ASSERT_EQ(waitingLine(3), 0);
    const QueryDescription* q = PendingQueryLines(kT);
    ASSERT_NE(q, nullptr);
    // The count is 1 and not 3, and the one line holds the value 3, so neither of the released
    // lines came back in front of it.
    EXPECT_EQ(q->count, 1);
    EXPECT_EQ(QueryLineLong(*QueryLineAt(*q, 1)), 3);
}

TEST_F(QueryCommandsTest, TwoLinesSelectWhatTheWhereClauseSelects) {
    struct Case {
        std::vector<LangValue> first;
        uint16_t conjunction;
        std::vector<LangValue> second;
        std::string where;
    };
    // The not-equal token between two lines means "except": the second line's matches are taken
    // away from the first's. Taking away a # 'AB' leaves the records above 10 whose alpha is
    // exactly AB.
    const std::vector<Case> cases = {
        {{Text(">="), Longint(30)}, kArgOpAnd, {Text("<"), Text("BB")}, "n >= 30 AND a < 'BB'"},
        {{Text("="), Text("CA")}, kArgOpOr, {Text("<="), Longint(-15)}, "a = 'CA' OR n <= -15"},
        {{Text(">"), Longint(10)}, kArgOpNotEqual, {Text("#"), Text("AB")}, "n > 10 AND NOT (a <> 'AB')"},
    };
    for (const Case& c : cases) {
        // The field follows from the kind of the value: a longint is compared with the long field
        // and a text with the alpha field.
        const int16_t firstField = c.first[1].Kind() == kKindLongint ? W::kLongField : W::kAlphaField;
        const int16_t secondField = c.second[1].Kind() == kKindLongint ? W::kLongField : W::kAlphaField;
        // The star keeps this line waiting. The next call ends without one, so it adds its line,
        // runs both together and leaves no line pending.
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, firstField), c.first[0], c.first[1], OperatorArg(kArgOpStar)}),
                  0);
        ASSERT_EQ(
            Run(277, {TableArg(kT), OperatorArg(c.conjunction), FieldArg(kT, secondField), c.second[0], c.second[1]}),
            0);
        EXPECT_EQ(PendingQueryLines(kT), nullptr);
        EXPECT_EQ(Sorted(Selection()), Oracle("SELECT rowid FROM t WHERE " + c.where + " ORDER BY rowid")) << c.where;
        EXPECT_EQ(OK(), 1);
        // The first record found is current.
        EXPECT_EQ(Current(), E().recordCount > 0 ? GetSelectedRecordNumber(0, kT) : -1);
    }
    // Within the selection: what is left of it.
    Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">"), Longint(50)});
    ASSERT_EQ(Run(341, {TableArg(kT), FieldArg(kT, W::kAlphaField), Text("<"), Text("C")}), 0);
    EXPECT_EQ(Sorted(Selection()), Oracle("SELECT rowid FROM t WHERE n > 50 AND a < 'C' ORDER BY rowid"));
    // Nothing found: no current record.
    ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">"), Longint(1000)}), 0);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(Current(), -1);
}

TEST_F(QueryCommandsTest, AThousandAndTwentyFiveLinesAtMost) {
    // None of these lines runs, because of the star, so they pile up until the limit is reached
    // exactly.
    for (int32_t i = 0; i < kMaxQueryLines; ++i)
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text("#"), Longint(i), OperatorArg(kArgOpStar)}),
                  0)
            << i;
    EXPECT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text("#"), Longint(-1), OperatorArg(kArgOpStar)}),
              kErrTooManyLines);
    // The refused line was not stored, and the lines before it are still there.
    ASSERT_EQ(PendingQueryLines(kT)->count, kMaxQueryLines);
}

TEST_F(QueryCommandsTest, SortingByTwoFieldsAgreesWithOrderBy) {
    // Fills the selection with all records of the table, as the sort orders what is selected and
    // the oracle lists every row.
    Run(47, {TableArg(kT)});
    ASSERT_EQ(Run(49, {FieldArg(kT, W::kAlphaField), OperatorArg(kArgOpGreater), FieldArg(kT, W::kLongField),
                       OperatorArg(kArgOpLess)}),
              0);
    // The lists are compared without sorting them first, so the order of ties counts too: records
    // equal in both fields have to come by descending record number.
    EXPECT_EQ(Selection(), Oracle("SELECT rowid FROM t ORDER BY a, n DESC, rowid DESC"));
    EXPECT_EQ(Current(), GetSelectedRecordNumber(0, kT));
    // The levels stay with the table; a list with a non-field is kept, not applied.
    EXPECT_EQ(E().sortCount, 2);
    ASSERT_EQ(Run(49, {FieldArg(kT, W::kRealField), TableArg(kT)}), 0);
    // A negative count marks a list that waits without having been applied: -1 is one level, the
    // real field.
    EXPECT_EQ(E().sortCount, -1);
    EXPECT_EQ(Selection(), Oracle("SELECT rowid FROM t ORDER BY a, n DESC, rowid DESC"));
    // A table before its fields names the sorted table, and the list set up
    // before goes on and sorts; a table alone, or fields followed by a star,
    // set up a list that waits.
    ASSERT_EQ(Run(49, {TableArg(kT), FieldArg(kT, W::kLongField), OperatorArg(kArgOpGreater),
                       FieldArg(kT, W::kAlphaField), OperatorArg(kArgOpLess)}),
              0);
    // The waiting real level is followed by the two new ones, which makes three. That is why the
    // expected order starts with r, although this call does not name the real field.
    EXPECT_EQ(E().sortCount, 3);
    const std::vector<int32_t> sorted = Oracle("SELECT rowid FROM t ORDER BY r, n, a DESC, rowid");
    EXPECT_EQ(Selection(), sorted);
    EXPECT_EQ(Current(), GetSelectedRecordNumber(0, kT));
    ASSERT_EQ(Run(49, {TableArg(kT)}), 0);
    // The table alone discards the three levels and starts an empty list, so the field added by
    // the next call is the first level again.
    EXPECT_EQ(E().sortCount, 0);
    ASSERT_EQ(Run(49, {TableArg(kT), FieldArg(kT, W::kAlphaField), OperatorArg(kArgOpStar)}), 0);
    EXPECT_EQ(E().sortCount, -1);
    EXPECT_EQ(Selection(), sorted);
}

TEST_F(QueryCommandsTest, SortLimitsAndRefusals) {
    std::vector<LangValue> many;
    // 31 levels: the 31st raises 25.
    test_values::ValueCall call(49, {}, kKindReal);
    // Repeating one field is enough to reach the limit, since every entry counts as a level.
    std::vector<LangValue> fields(31, FieldArg(kT, W::kLongField));
    std::vector<LangValue*> pointers;
    for (LangValue& f : fields) pointers.push_back(&f);
    CommandCall raw;
    raw.commandNumber = 49;
    raw.arguments = pointers.data();
    raw.argumentCount = int16_t(pointers.size());
    SortByFieldsCommand(raw);
    EXPECT_EQ(PendingRuntimeError(), kErrTooManySortLevels);
    // The command was called directly and its error is still pending; it is cleared so that it
    // cannot be taken for the result of the next command.
    ClearPendingRuntimeError();
    // A text field cannot be sorted: error 10.
    FieldDefinition d;
    // The definition is copied out of the block, changed and copied back, as its offset need not
    // suit the alignment of the structure.
    std::memcpy(&d, mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kAlphaField), sizeof d);
    const uint8_t type = d.type;
    d.type = uint8_t(FieldType::text);
    std::memcpy(mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kAlphaField), &d, sizeof d);
    EXPECT_EQ(Run(49, {FieldArg(kT, W::kAlphaField)}), kErrFieldNotSortable);
    // The field gets its own type back before the further sorts, which read the same definitions.
    d.type = type;
    std::memcpy(mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kAlphaField), &d, sizeof d);
    // The disabled sort stores its list and shows the alert instead.
    static int32_t alerts = 0;
    // A static is reachable from a lambda that captures nothing, but it keeps its value between
    // runs, so it is set back here.
    alerts = 0;
    DataCommandHooks hooks;
    hooks.sortRefused = [](bool) { ++alerts; };
    SetDataCommandHooks(hooks);
    // The records are deliberately out of numerical order, and the refused sort has to leave them
    // exactly like this.
    Select({5, 1, 3});
    ASSERT_EQ(Run(296, {TableArg(kT), FieldArg(kT, W::kLongField), OperatorArg(kArgOpLess)}), 0);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 1, 3}));
    EXPECT_EQ(E().sortCount, 1);
    ASSERT_EQ(Run(300, {TableArg(kT), FieldArg(kT, W::kLongField), OperatorArg(kArgOpGreater)}), 0);
    // Row ids are record numbers plus one, so 6, 2 and 4 are the selected records 5, 1 and 3.
    std::vector<int32_t> expected = Oracle("SELECT rowid FROM t WHERE rowid IN (6, 2, 4) ORDER BY n, rowid");
    EXPECT_EQ(Sorted(Selection()), Sorted(expected));
    // The check above shows that no record was lost or added. This one shows that the long values
    // do not fall along the selection, and it leaves the order of equal values open.
    for (size_t i = 1; i < Selection().size(); ++i)
        EXPECT_LE(fRows[size_t(Selection()[i - 1])].n, fRows[size_t(Selection()[i])].n);
    fRecord->defaultTable = 0;
    EXPECT_EQ(Run(49, {}), kErrNoTableChosen);
}

TEST_F(QueryCommandsTest, AggregatesAgreeWithSqlite) {
    Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">"), Longint(0)});
    // Makes sure that enough records are selected for the sums and averages to tell something.
    ASSERT_GT(E().recordCount, 10);
    const std::string where = " FROM t WHERE n > 0";
    struct Case {
        int16_t command;
        int16_t field;
        const char* sql;
    };
    // Commands 1 to 4 are sum, average, maximum and minimum. The sum and the average are taken
    // over both a long and a real field.
    for (const Case& c :
         {Case{1, W::kLongField, "SUM(n)"}, Case{2, W::kLongField, "AVG(n)"}, Case{3, W::kRealField, "MAX(r)"},
          Case{4, W::kRealField, "MIN(r)"}, Case{1, W::kRealField, "SUM(r)"}, Case{2, W::kRealField, "AVG(r)"}}) {
        EXPECT_NEAR(RunReal(c.command, {FieldArg(kT, c.field)}), OracleValue(std::string("SELECT ") + c.sql + where),
                    1e-9)
            << c.sql;
    }
    // Over no records every answer is 0, the extremes included.
    Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">"), Longint(1000)});
    for (int16_t command = 1; command <= 4; ++command)
        EXPECT_EQ(RunReal(command, {FieldArg(kT, W::kRealField)}), 0.0) << command;
}

TEST_F(IndexedQueryCommandsTest, LinesOnIndexedFieldsGoThroughTheIndex) {
    // Stays in scope for the whole test, as the searches are read after each query.
    const QueryIndexSearchTrace trace;
    struct Case {
        LangValue firstValue;
        int16_t secondField;
        LangValue secondValue;
        std::string where;
    };
    // Both lines indexed, and an indexed line before one the scan must test.
    const std::vector<Case> cases = {
        {Longint(30), W::kAlphaField, Text("BB"), "n >= 30 AND a < 'BB'"},
        {Longint(-10), W::kRealField, test_values::Real(60), "n >= -10 AND r < 60"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(
            Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">="), c.firstValue, OperatorArg(kArgOpStar)}),
            0);
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, c.secondField), Text("<"), c.secondValue}), 0);
        // The records found would be the same with a plain scan, so this is the check that tells
        // whether the index took part.
        EXPECT_FALSE(LastQueryIndexSearches().empty()) << c.where;
        EXPECT_EQ(Sorted(Selection()), Oracle("SELECT rowid FROM t WHERE " + c.where + " ORDER BY rowid")) << c.where;
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(Current(), GetSelectedRecordNumber(0, kT));
    }
}

TEST_F(QueryCommandsTest, TheDestinationTakesTheFoundRecordsAndTheSelectionStays) {
    const std::vector<int32_t> expected = Oracle("SELECT rowid FROM t WHERE n >= 30 ORDER BY rowid");
    ASSERT_FALSE(expected.empty());
    // The length byte and the letters are separate literals because F is a hexadecimal digit and
    // would be read into the \x05. The array is 7 bytes long: the length, five letters and the
    // terminating zero.
    const uint8_t name[] =
        "\x05"
        "Found";
    for (const int16_t destination : {kQueryToSet, kQueryToNamedSelection, kQueryToCount}) {
        Select({5, 1, 3});
        // Positions count from 0, so position 1 of the selection 5, 1, 3 is record 1. Being
        // neither the first of the selection nor the first found by default, it shows whether the
        // current record was kept.
        MakePositionCurrent(kT, 1);
        ASSERT_EQ(Current(), 1);
        // Taken by reference: the command reads the destination from these options, and the count
        // it writes is read back through the same name.
        QueryProcessOptions& o = CurrentQueryOptions();
        o.destination = destination;
        std::memcpy(o.destinationName, name, sizeof name);
        ASSERT_EQ(Run(277, {TableArg(kT), FieldArg(kT, W::kLongField), Text(">="), Longint(30)}), 0);
        EXPECT_EQ(OK(), 1);
        // The selection and the current record are left as they were.
        EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 1, 3})) << destination;
        EXPECT_EQ(Current(), 1) << destination;
        if (destination == kQueryToSet) {
            // The right number of members together with every expected record being one of them
            // means that the set holds exactly those records.
            ASSERT_EQ(CountNamedSet(name), int32_t(expected.size()));
            for (const int32_t record : expected) EXPECT_TRUE(IsRecordInNamedSet(name, record)) << record;
        } else if (destination == kQueryToNamedSelection) {
            // This replaces the selection, so it has to come after the checks that the selection
            // stayed the same. The answer is the table the named selection belongs to.
            ASSERT_EQ(UseNamedSelection(name), kT);
            EXPECT_EQ(Sorted(Selection()), expected);
        } else {
            EXPECT_EQ(o.lastCount, int32_t(expected.size()));
        }
    }
    // A formula query into a destination keeps the current record as well;
    // into the selection its first record becomes current.
    DataCommandHooks hooks;
    // Stands in for the formula search. It unloads the current record and leaves the selection
    // alone, so a record that is current afterwards was put back by the command itself.
    hooks.queryByFormula = [](int16_t table, const LangValue*, int32_t, bool) {
        UnloadCurrentRecord(table);
        return true;
    };
    SetDataCommandHooks(hooks);
    for (const int16_t destination : {kQueryToSet, kQueryToSelection}) {
        Select({5, 1, 3});
        MakePositionCurrent(kT, 1);
        CurrentQueryOptions().destination = destination;
        ASSERT_EQ(Run(48, {TableArg(kT), Text("formula")}), 0);
        // With a set as the destination record 1 is current again. With the selection as the
        // destination it is 5, the first record of the unchanged selection 5, 1, 3.
        EXPECT_EQ(Current(), destination == kQueryToSet ? 1 : 5) << destination;
    }
}

}  // namespace
}  // namespace lang::test_data
