// 20,000 random records queried by the engine and by SQLite holding the
// same rows: random lines on an indexed long, an unindexed real and an
// indexed alpha, joined by AND, OR and EXCEPT strictly left to right (the
// SQL nests each step in parentheses), must find the same records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/TextComparison.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace query_sqlite_oracle_test {

// Checks the engine's query results against an independent oracle built from the same random
// draws. The fixture stores every generated row twice, in the engine's table and in an in-memory
// SQLite table whose id equals the record number. Each condition is then built in two forms at
// once, a binary query line and an SQL text, and the test folds the texts into one WHERE clause
// while it fills the engine's line array. Both answers end as lists of record numbers, which must
// match in content and order.
constexpr int16_t kT = IndexedTableWorld::kTable;
constexpr int32_t kRecords = 20000;
using W = IndexedTableWorld;

// Equality and order as queries see them: the wildcard form of the
// engine's comparison.
int QueryCollation(void*, int la, const void* a, int lb, const void* b) {
    const int16_t r =
        CompareTexts(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), int16_t(la), int16_t(lb), true);
    // SQLite reads only the sign of the result, so the engine's codes are mapped to 0, 1 and -1
    // here.
    return r == kTextsEqual ? 0 : (r == kTextAfter ? 1 : -1);
}

// One condition in both forms; a change to how either is built needs the same change in the other.
struct RandomLine {
    QueryLine line{};
    std::string sql;
};

class QuerySqliteOracleTest : public ::testing::Test {
protected:
    W fWorld;
    sqlite3* fDb = nullptr;
    // The fixed seed makes each run repeat the same rows and queries. An added or removed draw
    // shifts all the data after it.
    std::mt19937 fRandom{2027};
    // Some syllables differ only in case, such as Ka and ka. None holds a quote, so names can be
    // pasted into SQL literals as they are.
    const char* fSyllables[8] = {"Ka", "lo", "MI", "ne", "su", "Ta", "ka", "LO"};

    void SetUp() override {
        StartRecordTables();
        ResetQueryIndexPhase();
        ResetQueries();
        CurrentQueryOptions().noProgress = true;
        fWorld.IndexField(W::kLongField);
        fWorld.IndexField(W::kAlphaField);
        ASSERT_EQ(sqlite3_open(":memory:", &fDb), SQLITE_OK);
        // Registered before the table names it; comparisons on the name column then use it without
        // a COLLATE in each query.
        sqlite3_create_collation_v2(fDb, "Q7", SQLITE_UTF8, nullptr, QueryCollation, nullptr);
        sqlite3_exec(fDb, "CREATE TABLE t(id INTEGER PRIMARY KEY, l INTEGER, r REAL, name TEXT COLLATE Q7)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(fDb, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(fDb, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        for (int32_t i = 0; i < kRecords; ++i) {
            const int32_t l = int32_t(fRandom() % 2000) - 1000;
            // Multiples of 1/8 from 0 to 6.125 are exact in binary, so equality on reals is well
            // defined on both sides.
            const double r = double(fRandom() % 50) / 8;
            const std::string name = Name();
            // The record number must equal the SQLite id, since the two result lists are compared
            // by number.
            ASSERT_EQ(fWorld.Add(l, r, 0, name), i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, l);
            sqlite3_bind_double(insert, 3, r);
            sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        sqlite3_close(fDb);
        ResetQueryIndexPhase();
        ResetQueries();
    }

    std::string Name() {
        std::string name;
        for (int s = 0, n = 1 + int(fRandom() % 3); s < n; ++s) name += fSyllables[fRandom() % 8];
        return name;
    }

    RandomLine Line() {
        // Indexed by the line's operator, which starts at 1, so the first slot is only a filler.
        static const char* kSqlOps[] = {"", "=", "<>", ">", ">=", "<", "<="};
        RandomLine out;
        QueryLine& l = out.line;
        switch (fRandom() % 3) {
            case 0: {
                l.field = W::kLongField;
                l.type = 9;
                l.op = uint8_t(1 + fRandom() % 6);
                const int32_t v = int32_t(fRandom() % 2000) - 1000;
                std::memcpy(l.value, &v, 4);
                out.sql = "l " + std::string(kSqlOps[l.op]) + " " + std::to_string(v);
                break;
            }
            case 1: {
                l.field = W::kRealField;
                l.type = 1;
                l.op = uint8_t(1 + fRandom() % 6);
                const double v = double(fRandom() % 50) / 8;
                std::memcpy(l.value, &v, 8);
                // Six decimals hold any eighth exactly: 49 / 8 becomes 6.125000.
                out.sql = "r " + std::string(kSqlOps[l.op]) + " " + std::to_string(v);
                break;
            }
            default: {
                l.field = W::kAlphaField;
                l.type = 0;
                l.op = uint8_t(1 + fRandom() % 8);
                const std::string v = l.op >= kQueryContains ? std::string(fSyllables[fRandom() % 8]) : Name();
                // The value is a length byte followed by the characters: KaMI is stored as 4, K,
                // a, M, I. A name has at most 6 characters.
                l.value[0] = uint8_t(v.size());
                std::memcpy(l.value + 1, v.data(), v.size());
                if (l.op == kQueryContains) {
                    // The column's collation plays no part in instr, so both sides are put in
                    // upper case to ignore case.
                    out.sql = "instr(upper(name), upper('" + v + "')) > 0";
                } else if (l.op == kQueryNotContains) {
                    out.sql = "instr(upper(name), upper('" + v + "')) = 0";
                } else {
                    out.sql = "name " + std::string(kSqlOps[l.op]) + " '" + v + "'";
                }
                break;
            }
        }
        return out;
    }

    // Ids come back ascending, so the engine's selection must be in record order too. If the
    // statement does not prepare, the expectation fails and the list stays empty.
    std::vector<int32_t> Oracle(const std::string& where) {
        std::vector<int32_t> out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(
            sqlite3_prepare_v2(fDb, ("SELECT id FROM t WHERE " + where + " ORDER BY id").c_str(), -1, &s, nullptr),
            SQLITE_OK)
            << where;
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        return out;
    }
};

TEST_F(QuerySqliteOracleTest, RandomQueriesFindWhatSqliteFinds) {
    for (int32_t q = 0; q < 40; ++q) {
        const int32_t n = 1 + int32_t(fRandom() % 4);
        Handle lines = mac::NewHandleClear(n * int32_t(sizeof(QueryLine)));
        Handle paths = mac::NewHandleClear(n * int32_t(sizeof(SubfieldPath)));
        std::string where;
        for (int32_t i = 0; i < n; ++i) {
            RandomLine r = Line();
            r.line.connector = i == 0 ? kQueryFirst : uint8_t(1 + fRandom() % 3);
            std::memcpy(mac::HandleData(lines) + i * int32_t(sizeof(QueryLine)), &r.line, sizeof r.line);
            // For A, then OR B, then AND C, the text grows from (A) to ((A) OR B) to (((A) OR B)
            // AND C). Without the parentheses SQL would bind the AND first.
            switch (r.line.connector) {
                case kQueryFirst: where = "(" + r.sql + ")"; break;
                case kQueryAnd: where = "(" + where + " AND " + r.sql + ")"; break;
                case kQueryOr: where = "(" + where + " OR " + r.sql + ")"; break;
                // NOT binds looser than the comparison, so it negates the whole condition. No
                // column holds a NULL, so this is the exact complement.
                default: where = "(" + where + " AND NOT " + r.sql + ")"; break;
            }
        }
        int16_t count = int16_t(n);
        RunQuery(kT, false, &lines, &paths, &count, 0, 0);
        std::vector<int32_t> found;
        const TableSelectionEntry* e = TableEntryOf(kT);
        // A table without a selection entry counts as nothing found.
        for (int32_t p = 0; e && p < e->recordCount; ++p) found.push_back(GetSelectedRecordNumber(p, kT));
        EXPECT_EQ(found, Oracle(where)) << where;
        mac::DisposeHandle(lines);
        mac::DisposeHandle(paths);
    }
}

}  // namespace query_sqlite_oracle_test
