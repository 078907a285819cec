// Bulk building of indexes from the sorted records: the fill of the pages
// by the fill percentage, a small table in one leaf that is the root, an
// empty table, and a bulk-built index answering every range, array and
// pattern search exactly as an index built key by key, both verified,
// among them texts that differ only in case, accents or a NUL, and records
// whose images the record cache holds.
#include "engine/index/IndexBuilding.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>
#include <random>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheLentArrays.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "tests/support/IndexedTableWorld.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/ZoneFillers.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace index_build_test {

constexpr int16_t kT = IndexedTableWorld::kTable;

// A second index on the field, built in one pass.
int16_t BuildSecondIndex(int16_t field, int32_t percent) {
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

class IndexBuildTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    void SetUp() override { StartSorting(); }
    void TearDown() override { ResetSorting(); }

    static int16_t Build(int16_t field, int32_t percent) { return BuildSecondIndex(field, percent); }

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

// The entries of a built tree in key order, each page checked to hold the
// bytes EncodeIndexPage writes for its entries (offsets, pad bytes, sizes),
// its changed mark aside.
std::vector<IndexKeyRecord> EntriesInOrder(int16_t index) {
    std::vector<IndexKeyRecord> out;
    std::function<void(int32_t)> walk = [&](int32_t page) {
        if (page == kNoIndexPage) return;
        Handle h = 0;
        LoadIndexPage(page, &h);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(h, &c));
        const std::vector<uint8_t> built(CacheHandleData(h), CacheHandleData(h) + GetCacheHandleSize(h));
        ASSERT_TRUE(EncodeIndexPage(h, c));
        CacheHandleData(h)[kPageChanged] = built[size_t(kPageChanged)];  // written since the build
        EXPECT_EQ(std::vector<uint8_t>(CacheHandleData(h), CacheHandleData(h) + GetCacheHandleSize(h)), built)
            << "page " << page;
        ReleaseIndexPage(&h);
        walk(c.firstChild);
        for (const IndexKeyRecord& e : c.entries) {
            out.push_back(e);
            walk(e.child);
        }
    };
    IndexedTableWorld::Access(index, [&] { walk(GetIndexEntry(index)->root); });
    return out;
}

// Each key type a build writes from where the sort leaves its keys (longs,
// 8-byte numbers and texts of every length, odd and even) or through key
// records (reals): pages as the encoding lays them out, keys ascending
// with equal keys in record order. The sort keeps texts once each while
// few are distinct and one a record once most are: both give the same.
struct BuiltRows {
    int32_t rows;
    bool distinctTexts;
};
class BuiltPagesTest : public IndexBuildTest, public ::testing::WithParamInterface<BuiltRows> {};

TEST_P(BuiltPagesTest, HoldTheSortedKeysAsTheEncodingWritesThem) {
    const BuiltRows c = GetParam();
    std::mt19937 random(5);
    struct Row {
        int32_t number;
        double real;
        int64_t number8;
        std::string alpha;
    };
    std::vector<Row> rows;
    for (int32_t i = 0; i < c.rows; ++i) {
        const int32_t v = int32_t(random() % 700) - 350;
        std::string alpha(size_t(random() % (c.distinctTexts ? 17 : 22)), char('a' + v % 3));
        // Most distinct (letters, which order alike by bytes and by the
        // text comparison), a few repeated: the empty text and duplicates stay.
        if (c.distinctTexts) {
            alpha.assign(alpha.size(), 'a');
            for (int32_t d = i; i % 5 != 0 && d > 0; d /= 26) alpha += char('a' + d % 26);
        }
        rows.push_back({v, v / 4.0, int64_t(v) * 40000000000LL, alpha});
        fWorld.Add(rows.back().number, rows.back().real, rows.back().number8, rows.back().alpha);
    }
    for (const int16_t field : {IndexedTableWorld::kLongField, IndexedTableWorld::kNumber8Field,
                                IndexedTableWorld::kRealField, IndexedTableWorld::kAlphaField}) {
        SCOPED_TRACE(field);
        const int16_t index = Build(field, 70);
        EXPECT_TRUE(VerifyIndex(index));
        std::vector<int32_t> expected(rows.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            const Row& x = rows[size_t(a)];
            const Row& y = rows[size_t(b)];
            if (field == IndexedTableWorld::kAlphaField) return x.alpha < y.alpha;
            return field == IndexedTableWorld::kRealField ? x.real < y.real : x.number < y.number;
        });
        const std::vector<IndexKeyRecord> entries = EntriesInOrder(index);
        ASSERT_EQ(entries.size(), rows.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const IndexKeyRecord& e = entries[i];
            const Row& row = rows[size_t(expected[i])];
            ASSERT_EQ(e.record, expected[i]) << i;
            if (field == IndexedTableWorld::kAlphaField)
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.alpha + 1), e.alpha[0]), row.alpha) << i;
            else if (field == IndexedTableWorld::kRealField)
                EXPECT_EQ(e.real, row.real) << i;
            else
                EXPECT_EQ(e.integer, field == IndexedTableWorld::kLongField ? row.number : row.number8) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FewAndManyTexts, BuiltPagesTest, ::testing::Values(BuiltRows{2500, false}, BuiltRows{6000, true}));

// Texts that differ only in case, accents, digits, a NUL or their last
// character, and the empty text, each held by many records: the index
// built at once finds what the one built key by key finds, both sound,
// and both what a scan of the records by the finds' comparison finds.
void ExpectNearTextsFoundAlike(IndexedTableWorld& world, int16_t (*build)(int16_t, int32_t)) {
    std::vector<std::string> texts = {"",
                                      "a",
                                      "A",
                                      "ab",
                                      "aB",
                                      "Ab",
                                      "e",
                                      "E",
                                      "\x8e",
                                      "\x83",
                                      "\x8ex",
                                      "1",
                                      "01",
                                      "10",
                                      "2",
                                      std::string("a\0", 2),
                                      std::string("a\0b", 3),
                                      std::string("\0", 1),
                                      "abcdefghijklmnopqrst",
                                      "abcdefghijklmnopqrsT",
                                      "abcdefghijklmnopqrsu",
                                      "abcdefghijklmnopqrs"};
    const int16_t names = world.IndexField(IndexedTableWorld::kAlphaField);
    std::mt19937 random(5);
    std::vector<size_t> held;  // the text of each record
    for (int32_t i = 0; i < 3000; ++i) {
        held.push_back(random() % texts.size());
        world.Add(i, 0, 0, texts[held.back()]);
    }
    const int16_t bulk = build(IndexedTableWorld::kAlphaField, 60);
    EXPECT_TRUE(VerifyIndex(names));
    EXPECT_TRUE(VerifyIndex(bulk));
    auto pascal = [](const std::string& s) {
        IndexKeyRecord k;
        k.type = 0;
        k.alpha[0] = uint8_t(s.size());
        std::memcpy(k.alpha + 1, s.data(), s.size());
        return k;
    };
    auto alpha = [&](const std::string& s) { return ScalarSearchValue(pascal(s)); };
    // What a scan of the records by the same comparison finds.
    auto scan = [&](const std::string& s) {
        std::vector<int32_t> out;
        for (size_t r = 0; r < held.size(); ++r)
            if (ComparePStringsIntl(pascal(texts[held[r]]).alpha, pascal(s).alpha, true) == kTextsEqual)
                out.push_back(int32_t(r));
        return out;
    };
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::vector<int32_t> built = Search(bulk, alpha(texts[t]), nullptr);
        EXPECT_EQ(Search(names, alpha(texts[t]), nullptr), built) << t;
        EXPECT_EQ(scan(texts[t]), built) << t;
        EXPECT_FALSE(built.empty()) << t;
        const SearchValue high = alpha(texts[(t + 5) % texts.size()]);
        EXPECT_EQ(Search(names, alpha(texts[t]), &high), Search(bulk, alpha(texts[t]), &high)) << t;
    }
}

TEST_F(IndexBuildTest, NearTextsBuiltAtOnceAreFoundAsTheKeyByKeyIndexFindsThem) {
    ExpectNearTextsFoundAlike(fWorld, Build);
}

// The language manager weighs letters without case: texts of other bytes
// compare equal and their records must stay in turn.
TEST_F(IndexBuildTest, NearTextsUnderTheLanguageManagerAreFoundAlike) {
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    ExpectNearTextsFoundAlike(fWorld, Build);
    DisposeIntlRegistry();
}

// A record whose sub-table holds these longs, written to the file.
int32_t AddWithSubrecords(int32_t number, const std::vector<int32_t>& subs) {
    using namespace record_test;
    ImageWriter w(false);
    w.Field(FieldType::longInteger, 0, 0);
    w.Field(FieldType::real, 0, 4);
    w.Field(FieldType::number8, 0, 14);
    w.Field(FieldType::alpha, 0, 22);
    w.Field(FieldType::subtable, 0, 44);
    ImageBytes d(52, 0);
    Put32(d, 0, number, false);
    w.Data(d);
    for (const int32_t v : subs) {
        ImageWriter sub(false);
        sub.Field(FieldType::longInteger, 0, 0);
        ImageBytes data(4, 0);
        Put32(data, 0, v, false);
        sub.Data(data);
        w.Sub(sub.Bytes(0, 0));
    }
    w.EndSubList();
    const int32_t record = TableSlotCount(kT);
    const ImageBytes block = MakeBlock(w.Bytes(0, 1), false, record * 256 + kT);
    uint32_t address = 0;
    EXPECT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
    const int16_t ref = TheDataFile().segments[0].fileRef;
    int32_t count = int32_t(block.size());
    EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
    EXPECT_EQ(mac::FSWrite(ref, &count, block.data()), mac::noErr);
    return IndexedTableWorld::AppendRecord(int32_t(address), int32_t(block.size()));
}

// Records stored and not yet flushed are read from the record cache: in a
// build over several of its leaves, the records it holds with other values
// than their blocks on disk are keyed by those values, each other record by
// its block's.
// The record reads through the data file's address tables and the record
// cache, as the server has them, while it lives.
class RecordTablesInstalled {
public:
    RecordTablesInstalled() { StartRecordTables(); }
    ~RecordTablesInstalled() {
        SetRecordStorageHooks(fStorage);
        SetCachePurgeHooks(fPurge);
        for (const int16_t phase : {kFlushRecordImages, kFlushRecordAddressTables, kFlushIndexAddressTables})
            SetCacheFlushStep(phase, fSteps[size_t(phase)]);
        DisposeRecordCache(kT);
    }
    RecordTablesInstalled(const RecordTablesInstalled&) = delete;
    RecordTablesInstalled& operator=(const RecordTablesInstalled&) = delete;

private:
    const RecordStorageHooks fStorage = GetRecordStorageHooks();
    const CachePurgeHooks fPurge = GetCachePurgeHooks();
    const std::array<FlushGatherStep, kFlushPhaseCount + 1> fSteps = [] {
        std::array<FlushGatherStep, kFlushPhaseCount + 1> steps{};
        for (size_t p = 0; p < steps.size(); ++p) steps[p] = GetCacheFlushStep(int16_t(p));
        return steps;
    }();
};

TEST_F(IndexBuildTest, RecordsOfTheRecordCacheAreKeyedByTheirCachedImages) {
    const RecordTablesInstalled tables;
    std::vector<int32_t> held;
    for (int32_t r = 0; r < 900; ++r) held.push_back(fWorld.Add(r) == r ? r : -1);
    for (const int32_t r : {0, 5, 255, 256, 300, 511, 512, 700, 899}) {
        const record_test::ImageBytes image = IndexedTableWorld::Image(-1000 - r, 0, 0, "");
        const Handle cached = NewCacheHandle(int32_t(kRecordImagePrefix + image.size()), kCacheKindRecordImage);
        ASSERT_NE(cached, 0u);
        std::memset(CacheHandleData(cached), 0, kRecordImagePrefix);
        std::memcpy(CacheHandleData(cached) + kRecordImagePrefix, image.data(), image.size());
        ASSERT_TRUE(AddCachedRecord(r, kT, cached));
        held[size_t(r)] = -1000 - r;
    }
    const int16_t built = Build(IndexedTableWorld::kLongField, 50);
    EXPECT_TRUE(VerifyIndex(built));
    auto key = [](int64_t v) {
        IndexKeyRecord k;
        k.type = 9;
        k.integer = v;
        return ScalarSearchValue(k);
    };
    for (size_t r = 0; r < held.size(); ++r)
        EXPECT_EQ(Search(built, key(held[r]), nullptr), std::vector<int32_t>{int32_t(r)}) << r;
}

TEST_F(IndexBuildTest, ASubtableIndexIsBuiltFromEverySubrecord) {
    // The table gains a sub-table of longs (field 5).
    const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle plain = IndexedTableWorld::Definitions();
    IndexedTableWorld::Definitions() = record_test::MakeDefinitions({{FieldType::longInteger, 0},
                                                                     {FieldType::real, 4},
                                                                     {FieldType::number8, 14},
                                                                     {FieldType::alpha, 22},
                                                                     {FieldType::subtable, 44, sub}},
                                                                    52);
    // Record r holds r % 300 and 1000 + r % 7 (and nothing when r % 10 is 9).
    int32_t subrecords = 0;
    for (int32_t r = 0; r < 3000; ++r) {
        std::vector<int32_t> values;
        if (r % 10 != 9) values = {r % 300, 1000 + r % 7};
        subrecords += int32_t(values.size());
        AddWithSubrecords(r, values);
    }
    IndexFieldPath path;
    path.words[0] = 5;
    path.words[1] = kT;
    path.words[2] = 1;
    path.words[3] = 1;
    // One index key by key, one built in one pass.
    const int16_t keyed = AddIndexEntry(9, 21, path);
    IndexedTableWorld::Access(keyed, [&] {
        for (int32_t r = 0; r < TableSlotCount(kT); ++r) {
            Handle buffer = 0;
            FetchRecordBuffer(IndexedTableWorld::Definitions(), &buffer, r, kT, false);
            ASSERT_NE(buffer, 0u);
            AddRecordIndexKeys(IndexedTableWorld::Definitions(), buffer, path, r);
            DisposeRecord(IndexedTableWorld::Definitions(), buffer);
        }
    });
    const int16_t built = AddIndexEntry(9, 21, path);
    IndexWork work;
    work.kind = kFieldPathKind;
    work.path = path;
    BuildIndex(work, built, 50);
    EXPECT_FALSE(IndexIOError()) << IndexLastError();
    for (const int16_t i : {keyed, built}) EXPECT_TRUE(VerifyIndex(i));
    std::vector<int32_t> leaves, inner;
    PageFills(built, &leaves, &inner);
    int32_t keys = 0;
    for (const int32_t n : leaves) keys += n;
    for (const int32_t n : inner) keys += n;
    EXPECT_EQ(keys, subrecords);
    auto key = [](int64_t v) {
        IndexKeyRecord k;
        k.type = 9;
        k.integer = v;
        return ScalarSearchValue(k);
    };
    for (const auto& [low, high] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {17, 40}, {299, 1000}, {1006, 1006}}) {
        const SearchValue h = key(high);
        const std::vector<int32_t> found = Search(built, key(low), &h);
        EXPECT_EQ(Search(keyed, key(low), &h), found) << low;
        EXPECT_FALSE(found.empty()) << low;
    }
    // The build leaves the table's selection alone.
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
    mac::DisposeHandle(IndexedTableWorld::Definitions());
    IndexedTableWorld::Definitions() = plain;
    mac::DisposeHandle(sub);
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

namespace index_build_test {

using zone_fillers::ZoneFillers;

// The zone full, as an insert leaves it: its free room taken by record
// images of 16 KB that a purge gives back as it asks.
void FillZone() {
    CachePurgeHooks hooks = GetCachePurgeHooks();
    hooks.purgeRecordCaches = zone_fillers::PurgeZoneFillers;
    SetCachePurgeHooks(hooks);
    while (GetCacheZoneFreeBytes() > (32u << 10))
        ZoneFillers().push_back(NewCacheHandleWithFallback(16 << 10, false, kCacheKindRecordImage));
}

// The zone's blocks lent to a build's arrays: pointer blocks (no master
// pointer) of at least the smallest lent size.
int32_t LentBlocksInZone() {
    int32_t lent = 0;
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data != nullptr; NextCacheBlock(&data, &area)) {
        const CacheBlockHeader* h = CacheBlockHeaderOf(data);
        if ((h->flags & kCacheBlockAllocated) && h->masterPointer == 0 && h->size >= kCacheLentMinimumBytes) ++lent;
    }
    return lent;
}

// A build's sort takes its arrays from a full cache zone when it can lend
// them (a large zone), from the heap when it cannot (an array larger than
// the zone's share for a job, or no zone); the index is the same either
// way: keys ascending, equal keys in record order, the pages as the
// encoding lays them out. Nothing stays lent after the sort or the build.
struct LentCase {
    size_t zoneBytes;
    bool recordsLent;  // 4 bytes a record
    bool keysLent;     // 8 bytes a record
};

class LentArraysBuildTest : public ::testing::TestWithParam<LentCase> {
protected:
    struct Zone {
        std::vector<uint8_t> memory;
        explicit Zone(size_t bytes) : memory(bytes) {
            if (!memory.empty()) {
                EXPECT_TRUE(SetUpCacheZone(memory));
            }
        }
        ~Zone() {
            if (!memory.empty()) TearDownCacheZone();
        }
    };
    // Before the world, which leaves its blocks in the zone.
    Zone fZone{GetParam().zoneBytes};
    IndexedTableWorld fWorld;
    CachePurgeHooks fHooks = GetCachePurgeHooks();
    void SetUp() override { StartSorting(); }
    void TearDown() override {
        ResetSorting();
        ZoneFillers().clear();
        SetCachePurgeHooks(fHooks);
    }

    static constexpr int32_t kRows = 17000;  // records and keys past the smallest lent size
    std::vector<int32_t> fNumbers;
    std::vector<std::string> fTexts;

    void AddRows() {
        std::mt19937 random(11);
        // Lower-case words: the text comparison orders them as their bytes.
        const char* words[] = {"", "fig", "kiwi", "pear", "plum", "apple"};
        for (int32_t i = 0; i < kRows; ++i) {
            fNumbers.push_back(int32_t(random() % 5000) - 2500);
            fTexts.emplace_back(words[random() % 6]);
            ASSERT_EQ(fWorld.Add(fNumbers.back(), 0, 0, fTexts.back()), i);
        }
        if (CacheZoneExists()) FillZone();
    }
};

TEST_P(LentArraysBuildTest, TheSortsArraysComeFromTheZoneAndTheIndexIsTheSame) {
    AddRows();
    const bool zone = CacheZoneExists();
    {
        SortContext c;
        ASSERT_TRUE(SortRecordsForIndex(kT, IndexedTableWorld::kLongField, &c));
        ASSERT_EQ(c.records.size(), size_t(kRows));
        EXPECT_EQ(IsCacheLentBytes(c.records.data()), GetParam().recordsLent);
        EXPECT_EQ(IsCacheLentBytes(c.keys.integers.data()), GetParam().keysLent);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.keys.integers.data()) % 8, 0u);
        if (zone) {
            EXPECT_EQ(LentBlocksInZone(), int32_t(GetParam().recordsLent) + int32_t(GetParam().keysLent));
        }
    }
    if (zone) {
        EXPECT_EQ(LentBlocksInZone(), 0);
    }
    for (const int16_t field : {IndexedTableWorld::kLongField, IndexedTableWorld::kAlphaField}) {
        SCOPED_TRACE(field);
        const int16_t index = BuildSecondIndex(field, 70);
        EXPECT_TRUE(VerifyIndex(index));
        std::vector<int32_t> expected(static_cast<size_t>(kRows));
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            if (field == IndexedTableWorld::kAlphaField) return fTexts[size_t(a)] < fTexts[size_t(b)];
            return fNumbers[size_t(a)] < fNumbers[size_t(b)];
        });
        const std::vector<IndexKeyRecord> entries = EntriesInOrder(index);
        ASSERT_EQ(entries.size(), size_t(kRows));
        for (size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i].record, expected[i]) << i;
        if (zone) {
            EXPECT_EQ(LentBlocksInZone(), 0);
            EXPECT_TRUE(CheckCacheZone());
        }
    }
}

// A build stopped after its sort, before any page is laid out, gives the
// zone back what it lent: the sorted arrays go with the build.
bool SortThenStop(int16_t table, int16_t field, SortedIndexKeys* out) {
    SortContext c;
    if (!SortRecordsForIndex(table, field, &c)) return false;
    out->records = std::move(c.records);
    out->integers = std::move(c.keys.integers);
    if (CacheZoneExists()) {
        const int32_t lent =
            int32_t(IsCacheLentBytes(out->records.data())) + int32_t(IsCacheLentBytes(out->integers.data()));
        EXPECT_EQ(LentBlocksInZone(), lent);
    }
    RaiseEngineStop();
    return true;
}

TEST_P(LentArraysBuildTest, AStoppedBuildGivesItsArraysBack) {
    AddRows();
    SetIndexBuildSorter(SortThenStop);
    IndexFieldPath path;
    path.words[0] = IndexedTableWorld::kLongField;
    path.words[1] = kT;
    const int16_t index = AddIndexEntry(IndexedTableWorld::Field(IndexedTableWorld::kLongField).type, 21, path);
    IndexWork work;
    work.kind = kFieldPathKind;
    work.path = path;
    BuildIndex(work, index, 50);
    ClearEngineStop();
    EXPECT_EQ(GetIndexEntry(index)->root, kNoIndexPage);
    if (CacheZoneExists()) {
        EXPECT_EQ(LentBlocksInZone(), 0);
        EXPECT_TRUE(CheckCacheZone());
    }
}

INSTANTIATE_TEST_SUITE_P(ZoneLendsOrNot, LentArraysBuildTest,
                         ::testing::Values(LentCase{size_t(32) << 20, true, true},
                                           LentCase{size_t(768) << 10, true, false}, LentCase{0, false, false}));

}  // namespace index_build_test
