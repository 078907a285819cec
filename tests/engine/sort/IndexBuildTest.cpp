// Bulk building of indexes from the sorted records: the fill of the pages
// by the fill percentage, a small table in one leaf that is the root, an
// empty table, and a bulk-built index answering every range, array and
// pattern search exactly as an index built key by key, both verified.
#include "engine/index/IndexBuilding.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/selection/BitTables.h"
#include "engine/sort/SortSelections.h"
#include "tests/support/IndexedTableWorld.h"

namespace index_build_test {

constexpr int16_t kT = IndexedTableWorld::kTable;

class IndexBuildTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    void SetUp() override { StartSorting(); }
    void TearDown() override { ResetSorting(); }

    // A second index on the field, built in one pass.
    static int16_t Build(int16_t field, int32_t percent) {
        IndexFieldPath path;
        path.words[0] = field;
        path.words[1] = kT;
        const uint8_t type = IndexedTableWorld::Field(field).type;
        const int16_t index = AddIndexEntry(type, 21, path);
        IndexWork work;
        work.kind = kFieldPathKind;
        work.path = path;
        BuildIndex(work, index, percent);
        EXPECT_FALSE(IndexIOError()) << IndexLastError();
        EXPECT_FALSE(IndexBuildRunning());
        return index;
    }

    // The key counts of the leaves and of the other pages.
    static void PageFills(int16_t index, std::vector<int32_t>* leaves, std::vector<int32_t>* inner) {
        IndexedTableWorld::Access(index, [&] {
            std::vector<int32_t> stack = {GetIndexEntry(index)->root};
            while (!stack.empty()) {
                const int32_t page = stack.back();
                stack.pop_back();
                Handle h = 0;
                LoadIndexPage(page, &h);
                IndexPageContents c;
                ASSERT_TRUE(DecodeIndexPage(h, &c));
                ReleaseIndexPage(&h);
                (c.firstChild == kNoIndexPage ? leaves : inner)->push_back(int32_t(c.entries.size()));
                if (c.firstChild != kNoIndexPage) stack.push_back(c.firstChild);
                for (const IndexKeyRecord& e : c.entries)
                    if (e.child != kNoIndexPage) stack.push_back(e.child);
            }
        });
    }
};

TEST_F(IndexBuildTest, TheFillPercentageSetsTheKeysAPage) {
    for (int32_t i = 0; i < 3000; ++i) fWorld.Add(int32_t((int64_t(i) * 7919) % 3000));
    const int32_t half = IndexPageCapacity(9, 0) / 2;
    EXPECT_EQ(BuildFill(half, 0), half);
    EXPECT_EQ(BuildFill(half, 100), 2 * half - 1);
    for (int32_t percent : {0, 100}) {
        const int16_t index = Build(IndexedTableWorld::kLongField, percent);
        EXPECT_TRUE(VerifyIndex(index));
        std::vector<int32_t> leaves, inner;
        PageFills(index, &leaves, &inner);
        int32_t full = 0, keys = 0;
        for (int32_t n : leaves) full += n == BuildFill(half, percent) ? 1 : 0;
        for (int32_t n : leaves) keys += n;
        for (int32_t n : inner) keys += n;
        EXPECT_EQ(keys, 3000);
        EXPECT_GE(full, int32_t(leaves.size()) - 2) << percent;
        EXPECT_FALSE(inner.empty());
    }
}

TEST_F(IndexBuildTest, AFewKeysMakeOneLeafThatIsTheRoot) {
    for (int32_t i = 0; i < 40; ++i) fWorld.Add(40 - i);
    const int16_t index = Build(IndexedTableWorld::kLongField, 50);
    std::vector<int32_t> leaves, inner;
    PageFills(index, &leaves, &inner);
    EXPECT_EQ(leaves, std::vector<int32_t>{40});
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
}

TEST_F(IndexBuildTest, AnEmptyTableLeavesTheIndexEmpty) {
    const int16_t index = Build(IndexedTableWorld::kLongField, 50);
    EXPECT_EQ(GetIndexEntry(index)->root, kNoIndexPage);
}

std::vector<int32_t> Members() {
    std::vector<int32_t> out;
    const SearchResults& r = CurrentSearchResults();
    for (int32_t m = NextSetBit(r.records, 0, kT); m >= 0; m = NextSetBit(r.records, m + 1, kT)) out.push_back(m);
    return out;
}

std::vector<int32_t> Search(int16_t index, SearchValue low, const SearchValue* high) {
    std::vector<int32_t> out;
    IndexedTableWorld::Access(index, [&] {
        SearchIndex(0, 1, kT, &low, high, false, false, false);
        out = Members();
        DisposeSearchResults();
    });
    return out;
}

TEST_F(IndexBuildTest, BulkAndKeyByKeyIndexesGiveTheSameAnswers) {
    const int16_t longs = fWorld.IndexField(IndexedTableWorld::kLongField);
    const int16_t names = fWorld.IndexField(IndexedTableWorld::kAlphaField);
    std::mt19937 random(17);
    const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ta"};
    for (int32_t i = 0; i < 12000; ++i) {
        std::string name;
        for (int s = 0; s < 3; ++s) name += syllables[random() % 6];
        fWorld.Add(int32_t(random() % 4000), 0, 0, name);
    }
    const int16_t bulkLongs = Build(IndexedTableWorld::kLongField, 30);
    const int16_t bulkNames = Build(IndexedTableWorld::kAlphaField, 80);
    for (int16_t i : {longs, names, bulkLongs, bulkNames}) EXPECT_TRUE(VerifyIndex(i));
    auto key = [](int64_t v) {
        IndexKeyRecord k;
        k.type = 9;
        k.integer = v;
        return ScalarSearchValue(k);
    };
    auto alpha = [](const std::string& s) {
        IndexKeyRecord k;
        k.type = 0;
        k.alpha[0] = uint8_t(s.size());
        std::memcpy(k.alpha + 1, s.data(), s.size());
        return ScalarSearchValue(k);
    };
    for (int32_t a : {-5, 0, 17, 1999, 3990}) {
        const SearchValue high = key(a + 40);
        EXPECT_EQ(Search(longs, key(a), &high), Search(bulkLongs, key(a), &high)) << a;
    }
    SearchValue array;
    array.type = kLongArraySearch;
    for (int64_t v : {3, 100, 101, 2500, 3999}) array.elements.push_back(key(v).key);
    EXPECT_EQ(Search(longs, array, nullptr), Search(bulkLongs, array, nullptr));
    for (const char* p : {"kaka@", "@susu", "@mine@", "lolomi"}) {
        const std::vector<int32_t> built = Search(bulkNames, alpha(p), nullptr);
        EXPECT_EQ(Search(names, alpha(p), nullptr), built) << p;
        EXPECT_FALSE(built.empty()) << p;
    }
}

TEST_F(IndexBuildTest, RemovingAnIndexClearsTheMarksOfItsField) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    fWorld.Add(1);
    RemoveIndex(index);
    EXPECT_EQ(GetIndexEntry(index)->keyType, kDeletedIndexType);
    EXPECT_EQ(IndexedTableWorld::Field(IndexedTableWorld::kLongField).attributes & kFieldIndexed, 0);
    EXPECT_EQ(GetIndexEntry(index)->useMark, 0);
    EXPECT_TRUE(IndexStructureModified());
    const int16_t other = fWorld.IndexField(IndexedTableWorld::kAlphaField);
    RemoveIndexesOfField(GetIndexEntry(other)->path);
    EXPECT_EQ(GetIndexEntry(other)->keyType, kDeletedIndexType);
    EXPECT_EQ(IndexedTableWorld::Field(IndexedTableWorld::kAlphaField).attributes & kFieldIndexed, 0);
}

TEST_F(IndexBuildTest, ScanIndexTakesTheSmallestOrLargestKeys) {
    fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 30; ++i) fWorld.Add((i * 7) % 30);
    ASSERT_TRUE(ScanIndex(kT, IndexedTableWorld::kLongField, 3));
    std::vector<int32_t> values;
    for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p)
        values.push_back((GetSelectedRecordNumber(p, kT) * 7) % 30);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_TRUE(ScanIndex(int16_t(-kT), IndexedTableWorld::kLongField, 2));
    values.clear();
    for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p)
        values.push_back((GetSelectedRecordNumber(p, kT) * 7) % 30);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int32_t>{28, 29}));
    ASSERT_TRUE(ScanIndex(kT, IndexedTableWorld::kLongField, 1000));
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 30);
}

}  // namespace index_build_test
