// 20,000 random records sorted and searched by the engine and by SQLite
// holding the same rows (alpha through a collation that calls the engine's
// text comparison; ties by record number up for one ascending level, down
// otherwise): both must give the same records in the same order, through
// the sort core, the index walk and the index searches.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "engine/core/TextComparison.h"
#include "engine/index/IndexSearch.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortSelections.h"
#include "tests/support/IndexedTableWorld.h"

namespace sqlite_oracle_test {

// Fills an engine table and an SQLite database in memory with the same random rows, then asks both
// the same questions and compares the lists of record numbers. The row id equals the engine's
// record number, which is what makes the lists comparable. SQLite orders and matches names through
// collations that call the engine's CompareTexts, so the name tests check sorting and searching,
// not the text comparison itself.
constexpr int16_t kT = IndexedTableWorld::kTable;
constexpr int32_t kRecords = 20000;

// Turns the engine's answer into the zero, positive or negative number SQLite expects. SQLite
// passes byte lengths, which are narrowed to 16 bits; the names here have at most 6 bytes.
int OracleCollation(void*, int la, const void* a, int lb, const void* b) {
    const int16_t r =
        CompareTexts(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), int16_t(la), int16_t(lb), false);
    return r == kTextsEqual ? 0 : (r == kTextAfter ? 1 : -1);
}

// Equality as searches see it: the comparison's wildcard form, which
// ignores case.
int OracleSearchCollation(void*, int la, const void* a, int lb, const void* b) {
    const int16_t r =
        CompareTexts(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), int16_t(la), int16_t(lb), true);
    return r == kTextsEqual ? 0 : (r == kTextAfter ? 1 : -1);
}

class SqliteOracleTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    sqlite3* fDb = nullptr;
    int16_t fLongIndex = 0, fNameIndex = 0;

    // Both indexes are set up before the first record is added. On the SQLite side the collations
    // have to be registered before the table whose column names one of them.
    void SetUp() override {
        StartSorting();
        fLongIndex = fWorld.IndexField(IndexedTableWorld::kLongField);
        fNameIndex = fWorld.IndexField(IndexedTableWorld::kAlphaField);
        ASSERT_EQ(sqlite3_open(":memory:", &fDb), SQLITE_OK);
        sqlite3_create_collation_v2(fDb, "Q7", SQLITE_UTF8, nullptr, OracleCollation, nullptr);
        sqlite3_create_collation_v2(fDb, "Q7SEARCH", SQLITE_UTF8, nullptr, OracleSearchCollation, nullptr);
        sqlite3_exec(fDb, "CREATE TABLE t(id INTEGER PRIMARY KEY, l INTEGER, r REAL, name TEXT COLLATE Q7)", nullptr,
                     nullptr, nullptr);
        // One transaction round all the inserts; otherwise SQLite would commit each of the 20,000
        // rows separately.
        sqlite3_exec(fDb, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(fDb, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        std::mt19937 random(2026);
        const char* syllables[] = {"Ka", "lo", "MI", "ne", "su", "Ta", "ka", "LO"};
        for (int32_t i = 0; i < kRecords; ++i) {
            // 2000 possible values over 20,000 records give about ten records to a value, so ties
            // are common. The reals are eighths, which both sides hold exactly.
            const int32_t l = int32_t(random() % 2000) - 1000;
            const double r = double(random() % 50) / 8;
            std::string name;
            // One to three syllables, some differing only in case. About a third of the names are
            // a single syllable, so each of those occurs some 800 times.
            for (int s = 0, n = 1 + int(random() % 3); s < n; ++s) name += syllables[random() % 8];
            // If the record number ever differed from the row id, the later comparisons would mean
            // nothing, so the setup stops here.
            ASSERT_EQ(fWorld.Add(l, r, 0, name), i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, l);
            sqlite3_bind_double(insert, 3, r);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, as the string is gone
            // after this pass of the loop.
            sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        // An unfinalized statement would keep sqlite3_close from closing the database.
        sqlite3_finalize(insert);
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        sqlite3_close(fDb);
        if (TableSelectionEntry* e = ExistingTableEntry(kT); e && e->sortList) {
            mac::DisposeHandle(e->sortList);
            e->sortList = 0;
        }
        ResetSorting();
    }

    // Returns the first column of each row. If the statement does not compile, the expectation
    // fails and the list stays empty, because stepping a null statement gives no row.
    std::vector<int32_t> Oracle(const std::string& sql) const {
        std::vector<int32_t> out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        return out;
    }

    // Sorts the whole table and returns the order. The threshold picks the way: 0 walks the index
    // and 100000 reads the records through the sort core. All records are selected afresh and the
    // criteria rewritten, since the sort before used up its list and left its order behind.
    static std::vector<int32_t> Sorted(const std::vector<SortCriterion>& criteria, int32_t threshold) {
        IndexedTableWorld::World().runtime.selectionValues[0] = threshold;
        IndexedTableWorld::SelectAll();
        TableSelectionEntry* e = TableEntryOf(kT);
        if (e->sortList) mac::DisposeHandle(e->sortList);
        e->sortList = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
        std::memcpy(mac::HandleData(e->sortList), criteria.data(), criteria.size() * sizeof(SortCriterion));
        e->sortStale = 0;  // as adding a criterion does
        e->sortCount = int16_t(criteria.size());
        EXPECT_TRUE(SortSelection(kT, false));
        std::vector<int32_t> out;
        for (int32_t p = 0, n = TableEntryOf(kT)->recordCount; p < n; ++p)
            out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
};

TEST_F(SqliteOracleTest, SortsGiveTheSameOrder) {
    constexpr int32_t kCore = 100000;  // above every share: the sort core
    constexpr int16_t kL = IndexedTableWorld::kLongField, kR = IndexedTableWorld::kRealField,
                      kN = IndexedTableWorld::kAlphaField;
    // Both ways of sorting must match the same SQLite list. The id at the end of the query spells
    // out the engine's rule for ties, upwards here and downwards for the descending sorts.
    const std::vector<int32_t> longUp = Oracle("SELECT id FROM t ORDER BY l ASC, id ASC");
    EXPECT_EQ(Sorted({{1, 1, kL, 0}}, kCore), longUp);
    EXPECT_EQ(Sorted({{1, 1, kL, 0}}, 0), longUp);
    const std::vector<int32_t> longDown = Oracle("SELECT id FROM t ORDER BY l DESC, id DESC");
    EXPECT_EQ(Sorted({{0, 1, kL, 0}}, kCore), longDown);
    EXPECT_EQ(Sorted({{0, 1, kL, 0}}, 0), longDown);
    const std::vector<int32_t> namesUp = Oracle("SELECT id FROM t ORDER BY name ASC, id ASC");
    EXPECT_EQ(Sorted({{1, 1, kN, 0}}, kCore), namesUp);
    EXPECT_EQ(Sorted({{1, 1, kN, 0}}, 0), namesUp);
    // With two levels the ties end by record number downwards, although the first level ascends.
    EXPECT_EQ(Sorted({{1, 1, kN, 0}, {0, 1, kR, 0}}, kCore),
              Oracle("SELECT id FROM t ORDER BY name ASC, r DESC, id DESC"));
}

TEST_F(SqliteOracleTest, IndexSearchesFindTheSameRecords) {
    // The results are read and disposed of while the index is still being accessed. Walking the
    // set bits yields record numbers in ascending order, hence the ORDER BY id in the queries.
    auto search = [&](int16_t index, IndexKeyRecord low, IndexKeyRecord high) {
        std::vector<int32_t> out;
        IndexedTableWorld::Access(index, [&] {
            SearchValue l = ScalarSearchValue(low);
            const SearchValue h = ScalarSearchValue(high);
            SearchIndex(0, 1, kT, &l, &h, false, false, false);
            const Handle set = CurrentSearchResults().records;
            for (int32_t r = NextSetBit(set, 0, kT); r >= 0; r = NextSetBit(set, r + 1, kT)) out.push_back(r);
            DisposeSearchResults();
        });
        return out;
    };
    // Both bounds are included: 250 searches 250 to 269, 20 values and about 200 records. The
    // first range starts at the lowest value, and the last, 990 to 1009, runs past the highest,
    // 999.
    for (int32_t a : {-1000, -3, 250, 990}) {
        IndexKeyRecord low, high;
        low.type = high.type = 9;
        low.integer = a;
        high.integer = a + 19;  // about 1 % of the records
        EXPECT_EQ(search(fLongIndex, low, high), Oracle("SELECT id FROM t WHERE l BETWEEN " + std::to_string(a) +
                                                        " AND " + std::to_string(a + 19) + " ORDER BY id"));
    }
    // Case is ignored, so kalo must also find Kalo, KaLO and kaLO.
    for (const char* name : {"kalo", "MIne", "Ta"}) {
        IndexKeyRecord k;
        k.type = 0;
        // The key holds the length in its first byte and the characters after it. The same key
        // serves as lower and upper bound, which makes the search one for equality.
        k.alpha[0] = uint8_t(std::strlen(name));
        std::memcpy(k.alpha + 1, name, k.alpha[0]);
        // The explicit COLLATE overrides the column's own collation, which is the one for sorting
        // and not for matching.
        EXPECT_EQ(search(fNameIndex, k, k),
                  Oracle(std::string("SELECT id FROM t WHERE name = '") + name + "' COLLATE Q7SEARCH ORDER BY id"));
    }
}

}  // namespace sqlite_oracle_test
