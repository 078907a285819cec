// Sorting selections over real records: the order of equal keys by
// direction and levels, alpha and real levels against the comparison, the
// index walk when the threshold allows it, a short stack, a formula with no
// formulas installed and a refused sort.
#include "engine/sort/SortSelections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

#include "engine/core/TextComparison.h"
#include "engine/process/ProcessTable.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace sort_selections_test {

// Runs SortSelection against a table of real records and checks the order it leaves behind. A test
// adds records, sets up the selection, writes a criteria list straight into the table's selection
// entry, sorts, then reads the record numbers back position by position. Most expected orders are
// worked out from the values the test itself put in, so the sort is not checked against its own
// comparison. The criteria have to be written again before a further sort, because a sort marks
// its list as used.
constexpr int16_t kT = IndexedTableWorld::kTable;

// The three vectors mirror the table: the entry at index i is the value of record i. That holds
// only while AddRecords is what fills the table, so tests that add records another way keep their
// own arrays.
class SortSelectionsTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    std::vector<int32_t> fLongs;
    std::vector<double> fReals;
    std::vector<std::string> fNames;

    void SetUp() override { StartSorting(); }
    // The criteria list hangs off the table's entry and not off the fixture, so it has to be
    // disposed of here. The entry may not exist, hence the null check, and the handle is zeroed so
    // that nothing can reach the freed list through the entry.
    void TearDown() override {
        if (TableSelectionEntry* e = ExistingTableEntry(kT); e && e->sortList) {
            mac::DisposeHandle(e->sortList);
            e->sortList = 0;
        }
        ResetSorting();
    }

    // The value ranges are narrow on purpose of having ties: 20 longs from -10 to 9 and 7 reals
    // from 0 to 1.5. The reals are quarters, which binary holds exactly, so the tests can compare
    // them with plain inequality. The seed fixes the data, so a failure repeats.
    void AddRecords(int32_t count, uint32_t seed) {
        std::mt19937 random(seed);
        // Holds a pair differing in case, a name starting with a byte above 127 and an empty name.
        // The hex escape ends before the r, which is not a hex digit.
        const char* names[] = {"Adams", "adams", "Baker", "Zola", "\x80rger", "Brown", "Clark", ""};
        for (int32_t i = 0; i < count; ++i) {
            // The cast comes before the subtraction because the generator's result is unsigned,
            // and 3 - 10 would wrap round instead of giving -7.
            fLongs.push_back(int32_t(random() % 20) - 10);
            fReals.push_back(double(random() % 7) / 4);
            fNames.emplace_back(names[random() % 8]);
            fWorld.Add(fLongs.back(), fReals.back(), 0, fNames.back());
        }
    }

    // Replaces the table's criteria list. The criteria are copied as raw bytes, so SortCriterion
    // must stay trivially copyable, and sortCount must agree with the size of the handle. Clearing
    // sortStale matters: a list still marked as used is thrown away by the next sort without
    // sorting.
    static void Criteria(const std::vector<SortCriterion>& criteria) {
        TableSelectionEntry* e = TableEntryOf(kT);
        if (e->sortList) mac::DisposeHandle(e->sortList);
        e->sortList = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
        std::memcpy(mac::HandleData(e->sortList), criteria.data(), criteria.size() * sizeof(SortCriterion));
        e->sortStale = 0;  // as adding a criterion does
        e->sortCount = int16_t(criteria.size());
    }

    // Gives the record numbers in selection order, positions counted from 0.
    static std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t p = 0, n = TableEntryOf(kT)->recordCount; p < n; ++p)
            out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
};

// Ties go by record number upwards for a single ascending level. A single descending level, or an
// ascending level followed by a descending one, turns them downwards.
TEST_F(SortSelectionsTest, EqualKeysEndByRecordUpAscendingAndDownOtherwise) {
    AddRecords(300, 1);
    IndexedTableWorld::SelectAll();
    struct Case {
        std::vector<SortCriterion> criteria;
        bool byRecordUp;
    };
    // A criterion reads as direction (1 ascending, 0 descending), 1 for a field or 0 for a
    // formula, the field number and the table, where 0 names none.
    const std::vector<Case> cases = {
        {{{1, 1, IndexedTableWorld::kLongField, 0}}, true},
        {{{0, 1, IndexedTableWorld::kLongField, 0}}, false},
        {{{1, 1, IndexedTableWorld::kLongField, 0}, {0, 1, IndexedTableWorld::kRealField, 0}}, false},
    };
    for (const Case& c : cases) {
        Criteria(c.criteria);
        ASSERT_TRUE(SortSelection(kT, false));
        EXPECT_EQ(StatusWord(), 1);
        std::vector<int32_t> expected(fLongs.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = int32_t(i);
        std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            for (const SortCriterion& k : c.criteria) {
                // Field 1 is read from the longs and any other field from the reals, so a case on
                // a third field would need a branch here. A 32-bit integer converts to double
                // without loss.
                const double x = k.field == 1 ? fLongs[size_t(a)] : fReals[size_t(a)];
                const double y = k.field == 1 ? fLongs[size_t(b)] : fReals[size_t(b)];
                if (x != y) return k.ascending ? x < y : x > y;
            }
            // Record numbers differ, so this last step leaves no two records equal and std::sort,
            // which is not stable, has just one possible answer.
            return c.byRecordUp ? a < b : a > b;
        });
        EXPECT_EQ(Selection(), expected);
    }
}

TEST_F(SortSelectionsTest, OneLevelOfNumbersOrdersByValueThenRecordWhateverTheirRange) {
    // Values that need every bit of their type, -0 beside 0, and ties; the
    // selection given in a shuffled order.
    const int64_t kHuge = std::numeric_limits<int64_t>::max();
    // The smallest value is written as -kHuge - 1 because its positive counterpart does not fit
    // the type.
    const std::vector<int64_t> number8s = {kHuge, -kHuge - 1, 0, -1, kHuge, 5, -kHuge - 1, 0, 1, 5};
    // Records 0, 1, 5 and 9 hold zeros of both signs, which compare equal. They must come out by
    // record number, which an order taken from the raw bits would not give.
    const std::vector<double> reals = {-0.0, 0.0, -1e300, 1e300, 2.5, -0.0, 2.5, -2.5, 1e-300, 0.0};
    const std::vector<int32_t> longs = {7, -7, 7, 0, 2147483647, -2147483647 - 1, 0, 7, -7, 3};
    for (size_t i = 0; i < number8s.size(); ++i) fWorld.Add(longs[i], reals[i], number8s[i]);
    // A permutation of the ten records. Ties such as 3 and 6 in the longs start next to others out
    // of turn, so a sort that merely kept the incoming order of equal keys would fail.
    std::vector<int32_t> shuffled = {3, 9, 0, 5, 8, 1, 7, 2, 6, 4};
    for (const int16_t field :
         {IndexedTableWorld::kLongField, IndexedTableWorld::kRealField, IndexedTableWorld::kNumber8Field}) {
        for (const uint8_t ascending : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "field " << field << " ascending " << int(ascending));
            // The selection is rebuilt for each direction, since the sort before it left its own
            // order there.
            ResizeSelection(kT, int32_t(shuffled.size()));
            for (size_t p = 0; p < shuffled.size(); ++p) SetSelectedRecordNumber(int32_t(p), kT, shuffled[p]);
            Criteria({{ascending, 1, field, 0}});
            ASSERT_TRUE(SortSelection(kT, false));
            std::vector<int32_t> expected = shuffled;
            // Each field is compared in its own type, as 64-bit integers turned into doubles would
            // lose low bits. For the longs, ascending, this gives records 5, 1, 8, 3, 6, 9, 0, 2,
            // 7, 4.
            const auto less = [&](int32_t a, int32_t b) {
                const size_t x = size_t(a), y = size_t(b);
                if (field == IndexedTableWorld::kLongField && longs[x] != longs[y]) return longs[x] < longs[y];
                if (field == IndexedTableWorld::kRealField && reals[x] != reals[y]) return reals[x] < reals[y];
                if (field == IndexedTableWorld::kNumber8Field && number8s[x] != number8s[y])
                    return number8s[x] < number8s[y];
                return a < b;
            };
            std::sort(expected.begin(), expected.end(), less);
            // Reversing the whole list turns the ties round as well, which is the rule for one
            // descending level: equal keys by record number downwards.
            if (!ascending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Selection(), expected);
        }
    }
}

// Enough records that each half is sorted alone and the two merged: in
// record order and shuffled, both directions, many ties, odd and even
// counts, and records of one key, which leave no bit to sort.
TEST_F(SortSelectionsTest, ManyNumbersSortedByHalvesOrderAsOneSortWould) {
    // The first 4500 records take 97 keys from -48 to 48, about 46 records to a key. The rest all
    // have key 5, which also occurs among the first, so ties run across both parts.
    constexpr int32_t kRecords = 9000, kOneKeyFrom = 4500;
    std::mt19937 random(9);
    std::vector<int32_t> longs;
    for (int32_t i = 0; i < kRecords; ++i) {
        longs.push_back(i < kOneKeyFrom ? int32_t(random() % 97) - 48 : 5);
        fWorld.Add(longs.back());
    }
    struct Case {
        int32_t from, count;
        bool shuffled;
    };
    // The third case has an odd count of 8999 and leaves out record 0. The last takes records 4500
    // to 8999, where the key is 5 throughout and the record number alone decides.
    for (const Case k : {Case{0, kRecords, false}, Case{0, kRecords, true}, Case{1, kRecords - 1, true},
                         Case{kOneKeyFrom, kRecords - kOneKeyFrom, false}}) {
        std::vector<int32_t> selected(size_t(k.count));
        std::iota(selected.begin(), selected.end(), k.from);
        if (k.shuffled) std::shuffle(selected.begin(), selected.end(), random);
        for (const uint8_t ascending : {1, 0}) {
            SCOPED_TRACE(testing::Message() << k.from << "+" << k.count << (k.shuffled ? " shuffled " : " in order ")
                                            << int(ascending));
            ResizeSelection(kT, int32_t(selected.size()));
            for (size_t p = 0; p < selected.size(); ++p) SetSelectedRecordNumber(int32_t(p), kT, selected[p]);
            Criteria({{ascending, 1, IndexedTableWorld::kLongField, 0}});
            ASSERT_TRUE(SortSelection(kT, false));
            std::vector<int32_t> expected = selected;
            std::sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
                return longs[size_t(x)] != longs[size_t(y)] ? longs[size_t(x)] < longs[size_t(y)] : x < y;
            });
            if (!ascending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Selection(), expected);
        }
    }
}

// Over every record from the first on (put in order where they lie) and
// over a selection in record order with gaps, in both directions.
TEST_F(SortSelectionsTest, AlphaLevelsFollowTheTextComparison) {
    AddRecords(200, 2);
    // There is no expected list here. The result must hold the same records as the selection, and
    // each neighbouring pair must stand in the right order, which together settle the whole order.
    for (const auto& [gaps, ascending] : {std::pair{false, 1}, {false, 0}, {true, 1}, {true, 0}}) {
        SCOPED_TRACE(gaps ? "with gaps" : "every record");
        std::vector<int32_t> selected;
        // With gaps, record 0 and the multiples of 37 up to 185 are left out, so 194 of the 200
        // records remain.
        for (int32_t r = gaps ? 1 : 0; r < 200; ++r)
            if (!gaps || r % 37 != 0) selected.push_back(r);
        ResizeSelection(kT, int32_t(selected.size()));
        for (size_t p = 0; p < selected.size(); ++p) SetSelectedRecordNumber(int32_t(p), kT, selected[p]);
        Criteria({{uint8_t(ascending), 1, IndexedTableWorld::kAlphaField, 0}});
        ASSERT_TRUE(SortSelection(kT, false));
        const std::vector<int32_t> sorted = Selection();
        ASSERT_EQ(sorted.size(), selected.size());
        // Sorting a copy back into record order shows that no record was lost or doubled; the
        // selected list is already ascending.
        std::vector<int32_t> members = sorted;
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, selected);
        for (size_t i = 1; i < sorted.size(); ++i) {
            // The comparison takes strings with their length in the first byte and the characters
            // after it, so an empty name is a single zero byte.
            uint8_t a[82], b[82];
            a[0] = uint8_t(fNames[size_t(sorted[i - 1])].size());
            std::memcpy(a + 1, fNames[size_t(sorted[i - 1])].data(), a[0]);
            b[0] = uint8_t(fNames[size_t(sorted[i])].size());
            std::memcpy(b + 1, fNames[size_t(sorted[i])].data(), b[0]);
            // Swapping the arguments for a descending sort lets one answer, kTextBefore, mean the
            // right order in both directions.
            const int16_t r = ascending ? ComparePStringsIntl(a, b, false) : ComparePStringsIntl(b, a, false);
            const bool recordsInTurn = ascending ? sorted[i - 1] < sorted[i] : sorted[i - 1] > sorted[i];
            EXPECT_TRUE(r == kTextBefore || (r == kTextsEqual && recordsInTurn)) << ascending << " " << i;
        }
    }
}

TEST_F(SortSelectionsTest, AThresholdOfZeroWalksTheIndex) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    // Keys that disagree with the records: only a walk of the index follows them.
    for (int32_t i = 0; i < 50; ++i) {
        // Record i holds the long i, but its index key is -i. Walking the index therefore gives 49
        // down to 0, while reading the records gives 0 up to 49, and the result tells which way
        // was taken.
        const int32_t record = IndexedTableWorld::AddRecord(i);
        IndexedTableWorld::Access(index, [&] {
            IndexKeyRecord k;
            k.type = 9;
            k.integer = -i;
            AddIndexKey(k, record);
        });
    }
    IndexedTableWorld::World().runtime.cachedRecordCount = -1;
    IndexedTableWorld::World().runtime.selectionValues[0] = 0;
    IndexedTableWorld::SelectAll();
    Criteria({{1, 1, IndexedTableWorld::kLongField, 0}});
    ASSERT_TRUE(SortSelection(kT, false));
    std::vector<int32_t> expected;
    for (int32_t i = 49; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(Selection(), expected);
    // A threshold above the selection's share: the sort core reads the records
    // (the criteria are given again: a sort uses up its list).
    IndexedTableWorld::World().runtime.selectionValues[0] = 100000;
    Criteria({{1, 1, IndexedTableWorld::kLongField, 0}});
    ASSERT_TRUE(SortSelection(kT, false));
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Selection(), expected);
}

// A sort that finds too little stack must fail through its return value, the status word and the
// pending error, leaving the selection as it was and raising no engine stop.
TEST_F(SortSelectionsTest, AShortStackStopsTheSortWithStatusZero) {
    AddRecords(20, 3);
    IndexedTableWorld::SelectAll();
    const std::vector<int32_t> before = Selection();
    Criteria({{1, 1, IndexedTableWorld::kLongField, 0}});
    SetSortStackProbe([] { return int32_t(3000); });
    // Cleared first so that the error checked below can only come from this sort, and cleared
    // again at the end so that it does not reach a later test.
    SetPendingErrorWord(0);
    EXPECT_FALSE(SortSelection(kT, false));
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(PendingErrorWord(), kStackFullError);
    EXPECT_EQ(Selection(), before);
    EXPECT_FALSE(EngineStopRaised());
    SetPendingErrorWord(0);
}

TEST_F(SortSelectionsTest, RefusedAndFormulaSortsAnswerFalseWithStatusZero) {
    AddRecords(20, 4);
    IndexedTableWorld::SelectAll();
    const std::vector<int32_t> before = Selection();
    // A formula level, refused while no formula hooks are installed. The second attempt has a good
    // field level and is refused because of the true argument instead.
    Criteria({{1, 0, 1, 0}});
    EXPECT_FALSE(SortSelection(kT, false));
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(Selection(), before);
    Criteria({{1, 1, IndexedTableWorld::kLongField, 0}});
    EXPECT_FALSE(SortSelection(kT, true));
    EXPECT_EQ(StatusWord(), 0);
    EXPECT_EQ(Selection(), before);
    // With formulas installed, a formula level sorts.
    SetSortFormulaHooks({[](int16_t, const SortCriterion&, IndexKeyRecord* v) {
        // The key is the negated long of the current record, so an ascending sort must give the
        // longs in descending order. This works only if the sort makes each record current before
        // asking for its key.
        v->type = 9;
        v->integer = -IndexedTableWorld::CurrentLong();
        return true;
    }});
    Criteria({{1, 0, 1, 0}});
    EXPECT_TRUE(SortSelection(kT, false));
    const std::vector<int32_t> sorted = Selection();
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(fLongs[size_t(sorted[i - 1])], fLongs[size_t(sorted[i])]);
}

TEST_F(SortSelectionsTest, OneRecordIsNotSortedAndSucceeds) {
    AddRecords(1, 5);
    IndexedTableWorld::SelectAll();
    Criteria({{1, 1, IndexedTableWorld::kLongField, 0}});
    EXPECT_TRUE(SortSelection(kT, false));
    EXPECT_EQ(StatusWord(), 1);
    EXPECT_EQ(Selection(), std::vector<int32_t>{0});
}

TEST_F(SortSelectionsTest, ASortUsesUpItsCriteria) {
    AddRecords(10, 6);
    IndexedTableWorld::SelectAll();
    Criteria({{0, 1, IndexedTableWorld::kLongField, 0}});
    ASSERT_TRUE(SortSelection(kT, false));
    // The first sort leaves the list in place and just marks it as used; the second one disposes
    // of it and succeeds. Had it sorted again, the descending criterion would have changed the
    // record order checked at the end.
    EXPECT_EQ(TableEntryOf(kT)->sortStale, 1);
    // Sorting again without new criteria: the used list goes, nothing moves.
    IndexedTableWorld::SelectAll();
    EXPECT_TRUE(SortSelection(kT, false));
    EXPECT_EQ(TableEntryOf(kT)->sortList, Handle(0));
    EXPECT_EQ(TableEntryOf(kT)->sortCount, 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Carries what the progress hook saw out to the test, as the hook is a lambda without captures.
RelationSet& SeenDuringSort() {
    static RelationSet seen;
    return seen;
}

TEST_F(SortSelectionsTest, TheRelationsOfASortReachOnlyTheTablesOfItsCriteria) {
    AddRecords(10, 7);
    SetSortFormulaHooks({[](int16_t, const SortCriterion&, IndexKeyRecord* v) {
        v->type = 9;
        v->integer = IndexedTableWorld::CurrentLong();
        return true;
    }});
    ProgressHooks progress;
    progress.update = [](int32_t, int32_t) { SeenDuringSort() = ProcessRelationSet(); };
    SetProgressHooks(progress);
    // One arbitrary bit makes the process's own set easy to tell from the one used during a sort
    // and from an empty one.
    RelationSet before;
    before.set(7);
    RelationSet allButSorted;
    allButSorted.set();
    allButSorted.reset(size_t(kT));
    struct Case {
        const char* name;
        SortCriterion criterion;
        bool related;  // an automatic many-to-one relation of the table leads to itself
        RelationSet during;
    };
    // The set changes during the sort when the criterion's field belongs to the sorted table, or
    // when the named table is reached by a relation. Otherwise, and for a formula even with the
    // relation present, it stays as it was.
    const Case cases[] = {
        {"a field of the sorted table", {1, 1, IndexedTableWorld::kLongField, 0}, false, allButSorted},
        {"the table named, reached by a relation", {1, 1, IndexedTableWorld::kLongField, kT}, true, allButSorted},
        {"the table named, no relation reaches it", {1, 1, IndexedTableWorld::kLongField, kT}, false, before},
        {"a formula", {1, 0, 1, 0}, true, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The definition is read, changed and put back so that its other properties survive. The
        // relation is switched off as explicitly as on, because the cases share one table.
        FieldDefinition d = IndexedTableWorld::Field(IndexedTableWorld::kRealField);
        d.relatedTable = c.related ? kT : 0;
        d.relatedField = c.related ? IndexedTableWorld::kLongField : 0;
        d.attributes =
            uint16_t(c.related ? d.attributes | kFieldRelationAutomatic : d.attributes & ~kFieldRelationAutomatic);
        IndexedTableWorld::PutField(IndexedTableWorld::kRealField, d);
        SetProcessRelationSet(before);
        // Emptied for each case; a sort that made no progress call would otherwise pass on the set
        // left by the case before.
        SeenDuringSort().reset();
        IndexedTableWorld::SelectAll();
        Criteria({c.criterion});
        EXPECT_TRUE(SortSelection(kT, false));
        EXPECT_EQ(SeenDuringSort(), c.during);
        // Whatever the sort did to the set, the process must have its own back afterwards.
        EXPECT_EQ(ProcessRelationSet(), before);
    }
    SetProgressHooks(ProgressHooks{});
    ResetAutomaticRelations();
}

}  // namespace sort_selections_test
