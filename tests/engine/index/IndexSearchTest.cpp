// Index searches over real records: ranges against a plain scan on a tree
// of several levels, bounds excluded, arrays, alpha patterns and the
// wildcard, texts of signs, letters and accents found as a plain scan finds
// them with the language manager and without it, find-one mode and the
// stored spelling, the descent to one key (many records of few keys, each
// of many distinct keys, keys spread unevenly over each integer width, keys on
// every level of a tree of three, and keys found between the adds that split pages;
// a key held once answered as its record alone, no set made),
// the match limit, reals within the tolerance, a transaction's changed key,
// the distinct keys of a set, a kept result set serving later finds as
// the table grows and in a transaction, finds over pages packed, let go or damaged in
// the cache or dropped from it at each step of the walk, a leaf of another
// key type met by the descent, a damaged index whose pages loop, a long
// search run in a process letting another run between its pages, and finds
// beside another process searching another index.
#include "engine/index/IndexSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "tests/support/IndexedTableWorld.h"
#include "tests/support/ProcessHarness.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace index_search_test {

constexpr int16_t kT = IndexedTableWorld::kTable;

IndexKeyRecord Long(int64_t v) {
    IndexKeyRecord k;
    k.type = 9;
    k.integer = v;
    return k;
}

IndexKeyRecord Alpha(const std::string& s) {
    IndexKeyRecord k;
    k.type = 0;
    k.alpha[0] = uint8_t(s.size());
    std::memcpy(k.alpha + 1, s.data(), s.size());
    return k;
}

IndexKeyRecord Real(double v) {
    IndexKeyRecord k;
    k.type = 1;
    k.real = v;
    return k;
}

std::vector<int32_t> Found() {
    std::vector<int32_t> out;
    const Handle set = CurrentSearchResults().records;
    for (int32_t r = set ? NextSetBit(set, 0, kT) : -1; r >= 0; r = NextSetBit(set, r + 1, kT)) out.push_back(r);
    return out;
}

std::vector<int32_t> Range(int16_t index, IndexKeyRecord low, IndexKeyRecord high, bool exLow, bool exHigh) {
    std::vector<int32_t> out;
    IndexedTableWorld::Access(index, [&] {
        SearchValue l = ScalarSearchValue(low);
        const SearchValue h = ScalarSearchValue(high);
        SearchIndex(0, 1, kT, &l, &h, exLow, exHigh, false);
        out = Found();
        DisposeSearchResults();
    });
    return out;
}

// SearchIndexKey's records of key, a find's search.
std::vector<int32_t> OfKey(int16_t index, const IndexKeyRecord& key) {
    std::vector<int32_t> out;
    IndexedTableWorld::Access(index, [&] {
        SearchIndexKey(kT, key);
        out = Found();
        DisposeSearchResults();
    });
    return out;
}

// SearchIndexKeyAlone's records of key: its one record when it answers one, no set made
// then; else the records of the sets its search made. *alone counts the first.
std::vector<int32_t> OfKeyAlone(int16_t index, const IndexKeyRecord& key, int32_t* alone = nullptr) {
    std::vector<int32_t> out;
    IndexedTableWorld::Access(index, [&] {
        const int32_t record = SearchIndexKeyAlone(kT, key);
        if (record >= 0) {
            EXPECT_EQ(CurrentSearchResults().records, Handle(0));
            out.push_back(record);
            if (alone) ++*alone;
        } else {
            out = Found();
        }
        DisposeSearchResults();
    });
    return out;
}

class IndexSearchTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    std::vector<int32_t> fValues;

    int16_t LongIndexOver(int32_t count, uint32_t seed) {
        const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
        std::mt19937 random(seed);
        for (int32_t i = 0; i < count; ++i) {
            fValues.push_back(int32_t(random() % 500));
            fWorld.Add(fValues.back());
        }
        return index;
    }
};

TEST_F(IndexSearchTest, RangesFindWhatAPlainScanFinds) {
    const int16_t index = LongIndexOver(3000, 7);
    int32_t keys = 0;
    IndexedTableWorld::Access(index, [&] { EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &keys)); });
    EXPECT_EQ(keys, 3000);
    std::mt19937 random(3);
    for (int i = 0; i < 40; ++i) {
        const int32_t a = int32_t(random() % 520) - 10;
        const int32_t b = a + int32_t(random() % 60);
        const bool exLow = i % 2 == 1, exHigh = i % 3 == 1;
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < int32_t(fValues.size()); ++r) {
            const int32_t v = fValues[size_t(r)];
            if ((exLow ? v > a : v >= a) && (exHigh ? v < b : v <= b)) expected.push_back(r);
        }
        EXPECT_EQ(Range(index, Long(a), Long(b), exLow, exHigh), expected) << a << ".." << b;
    }
    // Equal bounds, both excluded: nothing.
    EXPECT_TRUE(Range(index, Long(fValues[0]), Long(fValues[0]), true, true).empty());
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

TEST_F(IndexSearchTest, AnArrayFindsEveryRecordOfEachValueInOneWalk) {
    const int16_t index = LongIndexOver(2000, 11);
    SearchValue array;
    array.type = kLongArraySearch;
    for (int64_t v : {-5, 3, 40, 41, 499, 900}) array.elements.push_back(Long(v));
    std::vector<int32_t> expected;
    for (int32_t r = 0; r < int32_t(fValues.size()); ++r) {
        const int32_t v = fValues[size_t(r)];
        if (v == 3 || v == 40 || v == 41 || v == 499) expected.push_back(r);
    }
    IndexedTableWorld::Access(index, [&] {
        SearchIndex(0, 1, kT, &array, nullptr, false, false, false);
        EXPECT_EQ(Found(), expected);
    });
}

TEST_F(IndexSearchTest, AlphaPatternsAndTheWildcard) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kAlphaField);
    const std::vector<std::string> names = {"Smith", "Smithson", "Blacksmith", "Jones", "smith", "Osmith", "Brown"};
    for (const std::string& n : names) fWorld.Add(1, 0, 0, n);
    auto search = [&](const std::string& value) {
        std::vector<int32_t> out;
        IndexedTableWorld::Access(index, [&] {
            SearchValue v = ScalarSearchValue(Alpha(value));
            SearchIndex(0, 4, kT, &v, nullptr, false, false, false);
            out = Found();
        });
        return out;
    };
    // Equality ignores case; a trailing wildcard is a range; a leading one
    // walks the whole index.
    EXPECT_EQ(search("SMITH"), (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(search("Smith@"), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(search("@smith"), (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(search("@mit@"), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(search("Zed").empty());
}

// Texts of signs and letters, which the manager and the fold tables order
// apart, with case forms and accents among them: for every bound and
// operator the search answers as the records' texts compare with the bound
// one by one, and the descent to one key finds one of them.
TEST(IndexSearchTexts, EveryBoundAndOperatorFindsWhatAPlainComparisonFinds) {
    VIntlMgr* const before = GetDefaultIntlMgr();
    const bool made = GetIntlRegistry() == nullptr;
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    VIntlMgr* const manager = GetDefaultIntlMgr();
    const std::string alphabet = "!-[_0AaZ";
    // e, E, é, É, è, ä and Ä in the Mac set (octal).
    const std::vector<std::string> fixed = {"e",     "E",  "\216", "\203",  "\217", "\212", "\200",
                                            "\216a", "ea", "eb",   "\203B", "Eb",   "aB",   "A\212"};
    const std::vector<std::string> bounds = {"!",   "!!", "a",     "A",    "Z_",  "0",     "-",   "[a",
                                             "e",   "E",  "\216",  "\203", "eb",  "\216a", "!@",  "A@",
                                             "a-@", "e@", "\216@", "a@Z",  "!@!", "@a",    "@a@", "@"};
    enum Op { kEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual };
    const char* const opNames[] = {"=", "<", "<=", ">", ">="};
    for (VIntlMgr* setting : {manager, static_cast<VIntlMgr*>(nullptr)}) {
        SCOPED_TRACE(setting ? "with the manager" : "without it");
        SetDefaultIntlMgr(setting);
        IndexedTableWorld world;
        const int16_t index = world.IndexField(IndexedTableWorld::kAlphaField);
        std::mt19937 random(60);
        std::vector<std::string> texts = fixed;
        while (texts.size() < 1500) {
            std::string t;
            for (size_t j = 1 + random() % 3; j > 0; --j) t.push_back(alphabet[random() % alphabet.size()]);
            texts.push_back(t);
        }
        for (const std::string& t : texts) world.Add(1, 0, 0, t);
        for (const std::string& b : bounds) {
            for (const Op op : {kEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual}) {
                std::vector<int32_t> expected;
                for (int32_t r = 0; r < int32_t(texts.size()); ++r) {
                    const std::string& t = texts[size_t(r)];
                    const int16_t c = CompareTexts(reinterpret_cast<const uint8_t*>(t.data()),
                                                   reinterpret_cast<const uint8_t*>(b.data()), int16_t(t.size()),
                                                   int16_t(b.size()), true);
                    const bool in = op == kEqual         ? c == kTextsEqual
                                    : op == kLess        ? c == kTextBefore
                                    : op == kLessOrEqual ? c != kTextAfter
                                    : op == kGreater     ? c == kTextAfter
                                                         : c != kTextBefore;
                    if (in) expected.push_back(r);
                }
                std::vector<int32_t> found;
                int32_t one = -1;
                IndexedTableWorld::Access(index, [&] {
                    SearchValue value = ScalarSearchValue(Alpha(b));
                    SearchValue open = OpenSearchBound();
                    if (op == kEqual)
                        SearchIndex(0, 4, kT, &value, nullptr, false, false, false);
                    else if (op == kLess || op == kLessOrEqual)
                        SearchIndex(0, 4, kT, &open, &value, false, op == kLess, false);
                    else
                        SearchIndex(0, 4, kT, &value, &open, op == kGreater, false, false);
                    found = Found();
                    DisposeSearchResults();
                    SearchValue key = ScalarSearchValue(Alpha(b));
                    if (op == kEqual) one = SearchFieldIndex(&key, kT, false);
                });
                EXPECT_EQ(found, expected) << "\"" << b << "\" " << opNames[op];
                if (op == kEqual) {
                    EXPECT_TRUE(expected.empty() ? one == -1
                                                 : std::binary_search(expected.begin(), expected.end(), one))
                        << "\"" << b << "\": " << one;
                }
            }
        }
    }
    SetDefaultIntlMgr(manager);
    if (made) DisposeIntlRegistry();
    SetDefaultIntlMgr(before);
}

TEST_F(IndexSearchTest, FindOneGivesOneRecordAndTheStoredSpelling) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kAlphaField);
    for (int i = 0; i < 300; ++i) fWorld.Add(i, 0, 0, i % 3 == 0 ? "M\x9Fller" : "Other" + std::to_string(i));
    IndexedTableWorld::Access(index, [&] {
        SearchValue v = ScalarSearchValue(Alpha("M\x86LLER"));
        SearchIndex(0, 4, kT, &v, nullptr, false, false, true);
        const std::vector<int32_t> found = Found();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0] % 3, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(v.key.alpha + 1), v.key.alpha[0]), "M\x9Fller");
        SearchValue d = ScalarSearchValue(Alpha("other7"));
        EXPECT_EQ(SearchFieldIndex(&d, kT, true), 7);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d.key.alpha + 1), d.key.alpha[0]), "Other7");
        SearchValue none = ScalarSearchValue(Alpha("Nobody"));
        EXPECT_EQ(SearchFieldIndex(&none, kT, false), -1);
    });
}

TEST_F(IndexSearchTest, TheMatchLimitEndsTheScan) {
    const int16_t index = LongIndexOver(1000, 5);
    CurrentSearchResults().matchLimit = 5;
    const std::vector<int32_t> found = Range(index, Long(0), Long(1000), false, false);
    CurrentSearchResults().matchLimit = 0;
    EXPECT_EQ(found.size(), 5u);
}

TEST_F(IndexSearchTest, RealsEqualWithinTheToleranceOfEquality) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kRealField);
    fWorld.Add(1, 0.1 + 0.2);
    fWorld.Add(2, 0.3);
    fWorld.Add(3, 0.31);
    EXPECT_EQ(Range(index, Real(0.3), Real(0.3), false, false), (std::vector<int32_t>{0, 1}));
    // Greater than 0.3: the bound excluded with the same tolerance.
    EXPECT_EQ(Range(index, Real(0.3), Real(1e200), true, false), (std::vector<int32_t>{2}));
}

TEST_F(IndexSearchTest, EightByteKeysOrderAsSignedNumbers) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kNumber8Field);
    const std::vector<int64_t> values = {-(int64_t(1) << 40), -1, 0, int64_t(1) << 40, INT64_MAX};
    for (int64_t v : values) fWorld.Add(0, 0, v);
    IndexKeyRecord low, high;
    low.type = high.type = 25;
    low.integer = -2;
    high.integer = int64_t(1) << 41;
    EXPECT_EQ(Range(index, low, high, false, false), (std::vector<int32_t>{1, 2, 3}));
}

// Integer keys are halved on a page's bytes: over trees of several levels,
// 8-byte keys either side of zero and beyond 32 bits find what a plain scan
// finds, and a long key's bounds are taken in its 32 bits as an entry's are.
TEST_F(IndexSearchTest, IntegerRangesOverSeveralLevelsFindWhatAPlainScanFinds) {
    const int16_t eight = fWorld.IndexField(IndexedTableWorld::kNumber8Field);
    const int16_t four = fWorld.IndexField(IndexedTableWorld::kLongField);
    std::mt19937 random(23);
    std::vector<int64_t> wide;
    for (int32_t i = 0; i < 2500; ++i) {
        fValues.push_back(int32_t(random() % 400) - 200);
        wide.push_back((int64_t(random() % 300) - 150) << 33 | int64_t(random() % 3));
        fWorld.Add(fValues.back(), 0, wide.back());
    }
    auto eightKey = [](int64_t v) {
        IndexKeyRecord k;
        k.type = 25;
        k.integer = v;
        return k;
    };
    struct Case {
        int64_t low, high;
        bool exLow, exHigh;
    };
    const Case cases[] = {{-(int64_t(9) << 33), int64_t(4) << 33, false, false},
                          {-(int64_t(9) << 33), int64_t(4) << 33, true, true},
                          {int64_t(7) << 33 | 1, int64_t(7) << 33 | 1, false, false},
                          {int64_t(7) << 33 | 1, int64_t(8) << 33 | 1, true, false},
                          {INT64_MIN, -(int64_t(100) << 33), false, true},
                          {int64_t(149) << 33, INT64_MAX, true, false}};
    for (const Case& c : cases) {
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < int32_t(wide.size()); ++r) {
            const int64_t v = wide[size_t(r)];
            if ((c.exLow ? v > c.low : v >= c.low) && (c.exHigh ? v < c.high : v <= c.high)) expected.push_back(r);
        }
        EXPECT_FALSE(expected.empty() && c.low != c.high) << c.low;
        EXPECT_EQ(Range(eight, eightKey(c.low), eightKey(c.high), c.exLow, c.exHigh), expected)
            << c.low << ".." << c.high;
    }
    // Every key a bound once, either side excluded: some bound is a page's last key.
    for (const int64_t above : {int64_t(0), int64_t(1) << 32, -(int64_t(3) << 32)}) {
        for (int32_t a = -203; a <= 200; a += above == 0 ? 1 : 7) {
            const bool exLow = a % 2 != 0;
            std::vector<int32_t> expected;
            for (int32_t r = 0; r < int32_t(fValues.size()); ++r) {
                const int32_t v = fValues[size_t(r)];
                if ((exLow ? v > a - 9 : v >= a - 9) && (exLow ? v <= a : v < a)) expected.push_back(r);
            }
            EXPECT_EQ(Range(four, Long(above + a - 9), Long(above + a), exLow, !exLow), expected) << above << " " << a;
        }
    }
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Equal bounds descend to their key alone: each key's hundreds of records, lying in
// inner entries and in runs of leaves, are found whole, keys absent or at either end
// find nothing, a long key is taken in its 32 bits, and the match limit ends the walk.
TEST_F(IndexSearchTest, EqualBoundsFindEveryRecordOfTheirKey) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    std::mt19937 random(31);
    for (int32_t i = 0; i < 3000; ++i) {
        fValues.push_back(int32_t(random() % 6) * 2);
        fWorld.Add(fValues.back());
    }
    auto expectedFor = [&](int32_t key) {
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < int32_t(fValues.size()); ++r)
            if (fValues[size_t(r)] == key) expected.push_back(r);
        return expected;
    };
    int32_t alone = 0;
    for (int32_t key = -1; key <= 11; ++key) {
        EXPECT_EQ(Range(index, Long(key), Long(key), false, false), expectedFor(key)) << key;
        EXPECT_EQ(OfKeyAlone(index, Long(key), &alone), expectedFor(key)) << key;
    }
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(Range(index, Long((int64_t(1) << 32) + 4), Long((int64_t(1) << 32) + 4), false, false),
              expectedFor(4));
    CurrentSearchResults().matchLimit = 7;
    const std::vector<int32_t> limited = Range(index, Long(6), Long(6), false, false);
    CurrentSearchResults().matchLimit = 0;
    const std::vector<int32_t> all = expectedFor(6);
    EXPECT_EQ(limited.size(), 7u);
    EXPECT_TRUE(std::includes(all.begin(), all.end(), limited.begin(), limited.end()));
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// A find's equal bounds over distinct keys, as many as make a tree of many pages: every
// key finds its one record wherever it lies (first or last of a page, in an inner entry, in
// the last child), and keys between, before and after them find nothing.
TEST_F(IndexSearchTest, EqualBoundsFindEachOfManyDistinctKeys) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    constexpr int32_t kRecords = 20000;
    for (int32_t i = 0; i < kRecords; ++i) {
        fValues.push_back(int32_t((int64_t(i) * 7919) % kRecords) * 2);
        fWorld.Add(fValues.back());
    }
    std::vector<int32_t> recordOf(size_t(kRecords), -1);
    for (int32_t r = 0; r < kRecords; ++r) recordOf[size_t(fValues[size_t(r)] / 2)] = r;
    int32_t alone = 0;
    for (int32_t key = -1; key <= 2 * kRecords; ++key) {
        const std::vector<int32_t> expected =
            key >= 0 && key % 2 == 0 && key / 2 < kRecords ? std::vector<int32_t>{recordOf[size_t(key / 2)]}
                                                           : std::vector<int32_t>{};
        ASSERT_EQ(Range(index, Long(key), Long(key), false, false), expected) << key;
        ASSERT_EQ(OfKey(index, Long(key)), expected) << key;
        ASSERT_EQ(OfKeyAlone(index, Long(key), &alone), expected) << key;
    }
    // The keys of leaves answered alone; those of inner entries, with pages around them, by
    // their sets.
    EXPECT_GT(alone, kRecords * 9 / 10);
    EXPECT_LT(alone, kRecords);
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Equal bounds on the keys of every integer width, each descended to at its own width and
// entry size: over trees of several levels whose keys the table's records hold (few values
// for a boolean), every value finds its records whole and one between or beyond finds none.
TEST_F(IndexSearchTest, EqualBoundsFindTheirKeyAtEveryIntegerWidth) {
    constexpr int32_t kRecords = 2500;
    for (int32_t i = 0; i < kRecords; ++i) fWorld.Add(i);
    const struct {
        uint8_t type;
        int64_t values;  // keys 0, step, 2 step, ... below values x step
        int64_t step;
    } widths[] = {{6, 2, 1}, {8, 700, 3}, {9, 700, 5}, {25, 700, int64_t(1) << 35}};
    for (const auto& w : widths) {
        const int16_t index = AddIndexEntry(w.type, 0, IndexFieldPath{});
        auto key = [&](int64_t v) {
            IndexKeyRecord k;
            k.type = w.type;
            k.integer = v;
            return k;
        };
        auto valueOf = [&](int32_t r) { return (int64_t(r) * 7919 % w.values) * w.step; };
        IndexedTableWorld::Access(index, [&] {
            for (int32_t r = 0; r < kRecords; ++r) AddIndexKey(key(valueOf(r)), r);
        });
        for (int64_t v = -w.step; v <= w.values * w.step; v += std::max<int64_t>(w.step / 2, 1)) {
            std::vector<int32_t> expected;
            for (int32_t r = 0; r < kRecords; ++r)
                if (valueOf(r) == v) expected.push_back(r);
            ASSERT_EQ(Range(index, key(v), key(v), false, false), expected) << int(w.type) << " " << v;
        }
    }
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Keys spread unevenly at each integer width, in two layouts: a run one apart, clusters
// whose gaps grow and keys strewn over the whole width and its ends (eight-byte keys too
// far apart to be guessed between); or keys each a share above the last, on every page
// the gaps widening towards its end. Each key finds its record alone, and the key after
// it, when not held, finds none, the descent or the sets it leaves saying so.
TEST_F(IndexSearchTest, EqualBoundsFindKeysSpreadUnevenlyOverTheirWidth) {
    constexpr int32_t kRecords = 3000;
    for (int32_t i = 0; i < kRecords; ++i) fWorld.Add(i);
    const struct {
        uint8_t type;
        int64_t low, high;
    } widths[] = {{8, INT16_MIN, INT16_MAX}, {9, INT32_MIN, INT32_MAX}, {25, INT64_MIN, INT64_MAX}};
    for (const auto& w : widths) {
        for (const bool growing : {false, true}) {
            std::mt19937_64 random(uint64_t(w.type));
            std::set<int64_t> held{w.low, w.low + 1, w.high - 1, w.high};
            auto hold = [&](int64_t v) {
                if (v >= w.low && v <= w.high && int32_t(held.size()) < kRecords) held.insert(v);
            };
            for (int64_t v = 0; v < 600; ++v) hold(v);
            if (growing) {
                for (int64_t v = 600; v < w.high - v / 40 - 1 && int32_t(held.size()) < kRecords; v += v / 40 + 1)
                    hold(v);
            } else {
                for (int32_t c = 0; c < 8; ++c) {
                    const int64_t centre = w.low / 2 + int64_t(random() % uint64_t(w.high / 2 - w.low / 2));
                    for (int64_t i = 1; i < 60; ++i) hold(centre + i * i * i);
                }
                while (int32_t(held.size()) < kRecords)
                    hold(int64_t(uint64_t(w.low) + random() % (uint64_t(w.high) - uint64_t(w.low))));
            }
            std::vector<int64_t> values(held.begin(), held.end());
            std::shuffle(values.begin(), values.end(), random);
            const int16_t index = AddIndexEntry(w.type, 0, IndexFieldPath{});
            auto key = [&](int64_t v) {
                IndexKeyRecord k;
                k.type = w.type;
                k.integer = v;
                return k;
            };
            IndexedTableWorld::Access(index, [&] {
                for (size_t r = 0; r < values.size(); ++r) AddIndexKey(key(values[r]), int32_t(r));
            });
            for (size_t r = 0; r < values.size(); ++r) {
                const int64_t v = values[r];
                ASSERT_EQ(OfKeyAlone(index, key(v)), std::vector<int32_t>{int32_t(r)}) << int(w.type) << " " << v;
                if (v < w.high && !held.contains(v + 1)) {
                    ASSERT_EQ(OfKeyAlone(index, key(v + 1)), std::vector<int32_t>{}) << int(w.type) << " " << v + 1;
                }
            }
        }
    }
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// A tree of three levels, its keys in runs one apart broken by gaps of every size: below
// the root each page's place of a key is guessed under the key parting the page off on its
// right, not the page's own last, so keys past a page's last (in its last child, or in none)
// are met on every level. Each key finds its record, alone or by its sets, and the key after
// it, when not held, finds none.
TEST_F(IndexSearchTest, EqualBoundsFindKeysOnEveryLevelOfADeepTree) {
    constexpr int32_t kRecords = 3000, kKeys = 60000;
    for (int32_t i = 0; i < kRecords; ++i) fWorld.Add(i);
    std::mt19937 random(41);
    std::vector<int32_t> keys;
    for (int32_t i = 0, v = 0; i < kKeys; ++i, v += 1 + (random() % 8 == 0 ? int32_t(random() % 2000) : 0))
        keys.push_back(v);
    std::vector<int32_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    std::shuffle(order.begin(), order.end(), random);
    const int16_t index = AddIndexEntry(9, 0, IndexFieldPath{});
    int32_t depth = 0;
    IndexedTableWorld::Access(index, [&] {
        for (const int32_t i : order) AddIndexKey(Long(keys[size_t(i)]), i % kRecords);
        IndexPageContents c;
        for (int32_t p = GetIndexEntry(index)->root; p != kNoIndexPage; p = c.firstChild, ++depth) {
            Handle page = 0;
            LoadIndexPage(p, &page);
            ASSERT_TRUE(DecodeIndexPage(page, &c));
            ReleaseIndexPage(&page);
        }
    });
    ASSERT_GE(depth, 3);
    for (int32_t i = 0; i < kKeys; ++i) {
        const int32_t v = keys[size_t(i)];
        ASSERT_EQ(OfKeyAlone(index, Long(v)), std::vector<int32_t>{i % kRecords}) << v;
        if (i + 1 == kKeys || keys[size_t(i + 1)] != v + 1) {
            ASSERT_TRUE(OfKeyAlone(index, Long(v + 1)).empty()) << v + 1;
        }
    }
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Finds between the keys added, each add able to split the pages the find before walked:
// a key added finds its record, the key before it keeps its own, one key's records added
// all along (spread over pages split after its first find) are found whole, and a key
// never added finds nothing.
TEST_F(IndexSearchTest, EqualBoundsFindWhatTheAddsBetweenThemLeft) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    constexpr int32_t kShared = 7;
    std::vector<int32_t> shared, records;
    for (int32_t i = 0; i < 3000; ++i) {
        const int32_t key = i % 5 == 0 ? kShared : int32_t((int64_t(i) * 7919) % 3000) * 2 + 10;
        fValues.push_back(key);
        records.push_back(fWorld.Add(key));
        if (key == kShared) shared.push_back(records.back());
        ASSERT_EQ(Range(index, Long(key), Long(key), false, false),
                  key == kShared ? shared : std::vector<int32_t>{records.back()})
            << i;
        const int32_t before = i > 0 ? fValues[size_t(i - 1)] : kShared;
        if (before != kShared) {
            ASSERT_EQ(Range(index, Long(before), Long(before), false, false),
                      std::vector<int32_t>{records[size_t(i - 1)]})
                << i;
        }
        if (i % 50 == 0) {
            ASSERT_TRUE(Range(index, Long(9), Long(9), false, false).empty()) << i;
        }
    }
    EXPECT_EQ(Range(index, Long(kShared), Long(kShared), false, false), shared);
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

TEST_F(IndexSearchTest, AKeyChangedInATransactionIsFoundUnderItsNewKeyOnly) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 300; ++i) fWorld.Add(i % 50);
    TableEntryOf(kT)->transactionRecordCount = 4;
    IndexedTableWorld::TheLog().inTransaction = true;
    IndexedTableWorld::Access(index, [&] {
        // Record 7, the first of key 7 in index order, now holds 1000; a
        // record the transaction created holds 1000 too.
        DeleteIndexKey(Long(7), 7);
        AddIndexKey(Long(1000), 7);
        AddIndexKey(Long(1000), kTransactionRecordBase + 2);
        ASSERT_FALSE(IndexIOError());
    });
    EXPECT_EQ(Range(index, Long(7), Long(7), false, false), (std::vector<int32_t>{57, 107, 157, 207, 257}));
    IndexedTableWorld::Access(index, [&] {
        SearchValue v = ScalarSearchValue(Long(1000));
        const SearchValue h = v;
        SearchIndex(0, 1, kT, &v, &h, false, false, false);
        EXPECT_EQ(Found(), (std::vector<int32_t>{7}));
        EXPECT_EQ(NextSetBit(CurrentSearchResults().transaction, 0, int16_t(-kT)), 2);
        SearchValue seven = ScalarSearchValue(Long(7));
        const int32_t one = SearchFieldIndex(&seven, kT, false);
        EXPECT_NE(one, 7);
        EXPECT_EQ(one % 50, 7);
    });
    DisposeTransactionIndexPages();
    IndexedTableWorld::TheLog().inTransaction = false;
}

TEST_F(IndexSearchTest, DistinctKeysOfTheSelectedRecordsInKeyOrder) {
    const int16_t index = LongIndexOver(1500, 21);
    const Handle set = NewRecordBlock(0, 3);
    ASSERT_TRUE(ResizeSetForTable(set, kT));
    std::set<int32_t> expected;
    int32_t count = 0;
    for (int32_t r = 0; r < 1500; r += 7, ++count) {
        SetBit(mac::HandleData(set), r);
        expected.insert(fValues[size_t(r)]);
    }
    std::vector<IndexKeyRecord> keys;
    IndexedTableWorld::Access(index, [&] { CollectDistinctKeys(set, 0, count, &keys); });
    std::vector<int32_t> got;
    for (const IndexKeyRecord& k : keys) got.push_back(int32_t(k.integer));
    EXPECT_EQ(got, std::vector<int32_t>(expected.begin(), expected.end()));
    DisposeRecordBlock(set);
}

TEST_F(IndexSearchTest, DistinctKeysInATransactionTakeItsChangedKeys) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 300; ++i) fWorld.Add(i % 50);
    TableEntryOf(kT)->transactionRecordCount = 4;
    IndexedTableWorld::TheLog().inTransaction = true;
    IndexedTableWorld::Access(index, [&] {
        // Every holder of 7 now holds 1000; the transaction's record 2 holds 2000.
        for (int32_t r = 7; r < 300; r += 50) {
            DeleteIndexKey(Long(7), r);
            AddIndexKey(Long(1000), r);
        }
        AddIndexKey(Long(2000), kTransactionRecordBase + 2);
    });
    const Handle set = NewRecordBlock(0, 3);
    const Handle own = NewRecordBlock(0, 3);
    ASSERT_TRUE(ResizeSetForTable(set, kT));
    ASSERT_TRUE(ResizeSetForTable(own, int16_t(-kT)));
    for (int32_t r = 0; r < 300; ++r) SetBit(mac::HandleData(set), r);
    SetBit(mac::HandleData(own), 2);
    std::vector<IndexKeyRecord> keys;
    IndexedTableWorld::Access(index, [&] { CollectDistinctKeys(set, own, 301, &keys); });
    std::vector<int64_t> got, expected;
    for (const IndexKeyRecord& k : keys) got.push_back(k.integer);
    for (int64_t v = 0; v < 50; ++v)
        if (v != 7) expected.push_back(v);
    expected.push_back(1000);
    expected.push_back(2000);
    EXPECT_EQ(got, expected);
    DisposeRecordBlock(set);
    DisposeRecordBlock(own);
    DisposeTransactionIndexPages();
    IndexedTableWorld::TheLog().inTransaction = false;
}

// The index's cached pages by number, and how many a walk from the root to a leaf meets.
std::vector<int32_t> CachedPages(int16_t index, int32_t* depth) {
    std::vector<int32_t> pages;
    for (int32_t p = 0; p < 4096; ++p)
        if (PeekCachedIndexPage(p, index) != 0) pages.push_back(p);
    *depth = 0;
    IndexPageContents c;
    for (int32_t p = GetIndexEntry(index)->root; p != kNoIndexPage; p = c.firstChild, ++*depth)
        if (!DecodeIndexPage(PeekCachedIndexPage(p, index), &c)) return {};
    return pages;
}

uint16_t HeldCount(int16_t index, int32_t page) {
    return mac::LoadLE16(CacheHandleData(PeekCachedIndexPage(page, index)) + kPageUseCount);
}

// The cache's use counts of the pages, summed (the ageing's word at the block's head).
uint32_t UsesOf(int16_t index, const std::vector<int32_t>& pages) {
    uint32_t uses = 0;
    for (const int32_t p : pages)
        if (const Handle h = PeekCachedIndexPage(p, index)) uses += mac::LoadLE16(CacheHandleData(h));
    return uses;
}

// The zone a kept result set lies in, laid before the world and gone after it.
struct SearchZone {
    std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(1) << 22);
    SearchZone() { EXPECT_TRUE(SetUpCacheZone(memory)); }
    ~SearchZone() { TearDownCacheZone(); }
};

// A find's set kept when done with serves the next find, whether the table grew
// past the set's size meanwhile, stayed as it was, or the next find is a
// transaction's: every find finds exactly its key's records.
TEST(IndexSearchKeptSet, AKeptSetServesLaterFindsAsTheTableGrows) {
    SearchZone zone;
    IndexedTableWorld world;
    const int16_t index = world.IndexField(IndexedTableWorld::kLongField);
    std::vector<int32_t> values;
    auto add = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            values.push_back(int32_t(values.size()) % 40);
            world.Add(values.back());
        }
    };
    auto expectedFor = [&](int32_t key) {
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < int32_t(values.size()); ++r)
            if (values[size_t(r)] == key) expected.push_back(r);
        return expected;
    };
    // The find's records, its set then kept as a query done with it keeps it.
    Handle last = 0;
    auto findAndKeep = [&](int32_t key) {
        std::vector<int32_t> out;
        IndexedTableWorld::Access(index, [&] {
            SearchValue l = ScalarSearchValue(Long(key));
            const SearchValue h = l;
            SearchIndex(0, 1, kT, &l, &h, false, false, false);
            out = Found();
            SearchResults& r = CurrentSearchResults();
            last = std::exchange(r.records, Handle(0));
            KeepClearedSearchSet(last, r.firstSet, r.endSet);
            DisposeSearchResults();
        });
        return out;
    };
    add(100);
    ASSERT_EQ(findAndKeep(7), expectedFor(7));
    ASSERT_TRUE(IsCacheZoneHandle(last));
    const Handle kept = last;
    for (const int32_t grown : {300, 0, 2000}) {
        add(grown);
        // The key's newest record lies beyond what the kept set held before the growth.
        EXPECT_EQ(findAndKeep(39), expectedFor(39)) << values.size();
        EXPECT_EQ(last, kept) << "the kept set serves the find";
        EXPECT_EQ(findAndKeep(7), expectedFor(7)) << values.size();
    }
    IndexedTableWorld::TheLog().inTransaction = true;
    EXPECT_EQ(findAndKeep(12), expectedFor(12));
    EXPECT_EQ(last, kept);
    DisposeTransactionIndexPages();
    IndexedTableWorld::TheLog().inTransaction = false;
    EXPECT_EQ(findAndKeep(12), expectedFor(12));
    EXPECT_TRUE(world.TheLog().errors.empty());
    ResetIndexSearch();
}

// Each key found with the pages as the cache holds them after each step: as written, packed
// there, let go of it (read again from the file). A find counts a look-up per page it
// visits, a hit for each the cache held, raises the use of each held, and holds none of
// them after it.
TEST_F(IndexSearchTest, EqualBoundsReadEachPageAsTheCacheNowHoldsIt) {
    constexpr int32_t kRecords = 3000;
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    std::vector<int32_t> records;
    for (int32_t i = 0; i < kRecords; ++i) records.push_back(fWorld.Add(i * 3));
    ASSERT_EQ(WriteChangedIndexPages(index), mac::noErr);
    int32_t depth = 0;
    const std::vector<int32_t> pages = CachedPages(index, &depth);
    ASSERT_GE(depth, 2);
    const struct {
        const char* name;
        std::function<void(int32_t)> step;
        bool hits;
    } steps[] = {
        {"written", [](int32_t) {}, true},
        {"packed", [&](int32_t p) { EXPECT_GT(PackIndexPage(PeekCachedIndexPage(p, index)), 0); }, true},
        {"let go", [&](int32_t p) { RemoveCachedIndexPage(p, index); }, false},
    };
    // Both ways of a find, the sets' and the record's alone (of a leaf's key), the pages let
    // go again before each key's find alone, as a purge between finds lets them go.
    for (const auto& s : steps) {
        for (const bool set : {true, false}) {
            for (const int32_t p : pages) s.step(p);
            const CacheStatistics before = TheCacheStatistics();
            const uint32_t uses = UsesOf(index, pages);
            int32_t alone = 0;
            ASSERT_EQ(set ? Range(index, Long(3 * 1234), Long(3 * 1234), false, false)
                          : OfKeyAlone(index, Long(3 * 1234), &alone),
                      std::vector<int32_t>{records[1234]})
                << s.name;
            EXPECT_EQ(alone, set ? 0 : 1) << s.name;
            EXPECT_EQ(TheCacheStatistics().indexPageLookups - before.indexPageLookups, uint32_t(depth)) << s.name;
            EXPECT_EQ(TheCacheStatistics().indexPageHits - before.indexPageHits, s.hits ? uint32_t(depth) : 0u)
                << s.name;
            // Held pages alone: a page read again looks up more than pages.
            if (s.hits) {
                EXPECT_EQ(TheCacheStatistics().lookups - before.lookups, uint32_t(depth)) << s.name;
                EXPECT_EQ(TheCacheStatistics().hits - before.hits, uint32_t(depth)) << s.name;
                EXPECT_EQ(UsesOf(index, pages) - uses, uint32_t(depth)) << s.name;
            }
            for (int32_t key = 0; key < 3 * kRecords; key += 7) {
                if (!set && !s.hits) {
                    for (const int32_t p : pages) s.step(p);
                }
                ASSERT_EQ(set ? Range(index, Long(key), Long(key), false, false) : OfKeyAlone(index, Long(key)),
                          key % 3 == 0 ? std::vector<int32_t>{records[size_t(key / 3)]} : std::vector<int32_t>{})
                    << s.name << " " << key;
            }
            for (const int32_t p : pages) {
                if (PeekCachedIndexPage(p, index) != 0) {
                    ASSERT_EQ(HeldCount(index, p), 0) << s.name << " " << p;
                }
            }
        }
    }
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Every page dropped from the cache at each step of a find's walk, as a purge run while
// the find yields drops them: the pages the walk comes back to (those holding the key,
// whose children it walks) stay with it until it is done, every other is read again from
// the file, and each key's records, spread over inner entries and runs of leaves, are
// found whole.
TEST_F(IndexSearchTest, EqualBoundsFindWholeWithEveryPageDroppedAtEachStep) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    std::mt19937 random(41);
    for (int32_t i = 0; i < 3000; ++i) {
        fValues.push_back(int32_t(random() % 6) * 2);
        fWorld.Add(fValues.back());
    }
    ASSERT_EQ(WriteChangedIndexPages(index), mac::noErr);
    static int32_t steps;
    steps = 0;
    const ProgressHooks saved = GetProgressHooks();
    ProgressHooks dropping = saved;
    dropping.update = [](int32_t, int32_t) {
        ++steps;
        VisitCachedIndexPages([](void*, int16_t, int32_t, Handle) { return CachedPageStep::kDrop; }, nullptr);
        // The room they leave taken and spoilt, as others' blocks would fill it.
        std::vector<Handle> others;
        for (int32_t i = 0; i < 64; ++i) {
            others.push_back(NewCacheHandle(1024, kCacheKindFieldText));
            if (others.back() != 0) std::memset(CacheHandleData(others.back()), 0xA5, 1024);
        }
        for (const Handle h : others)
            if (h != 0) DisposeCacheHandle(h);
    };
    CurrentSearchResults().showProgress = true;
    for (int32_t key = -1; key <= 11; ++key) {
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < int32_t(fValues.size()); ++r)
            if (fValues[size_t(r)] == key) expected.push_back(r);
        // The walk's pages read into the cache again first, by the same find undisturbed.
        SetProgressHooks(saved);
        EXPECT_EQ(Range(index, Long(key), Long(key), false, false), expected) << key;
        SetProgressHooks(dropping);
        EXPECT_EQ(Range(index, Long(key), Long(key), false, false), expected) << key;
    }
    CurrentSearchResults().showProgress = false;
    SetProgressHooks(saved);
    EXPECT_GT(steps, 13);
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// A page damaged where the cache holds it ends the find that meets it, let go.
TEST_F(IndexSearchTest, AFindMeetingADamagedCachedPageReportsItAndLetsItGo) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 3000; ++i) fWorld.Add(i);
    int32_t leaf = GetIndexEntry(index)->root;
    IndexPageContents c;
    while (DecodeIndexPage(PeekCachedIndexPage(leaf, index), &c) && c.firstChild != kNoIndexPage) leaf = c.firstChild;
    // One key fewer than the entries' bytes hold.
    uint8_t* d = CacheHandleData(PeekCachedIndexPage(leaf, index));
    mac::StoreLE16(d + kPageKeyCount, uint16_t(mac::LoadLE16(d + kPageKeyCount) - 1));
    EXPECT_TRUE(Range(index, Long(0), Long(0), false, false).empty());
    EXPECT_EQ(fWorld.TheLog().errors, std::vector<int16_t>{kIndexPageDamagedErr});
    EXPECT_EQ(HeldCount(index, leaf), 0);
    // The descent for a key's record alone meets it as that search does, and says so once.
    EXPECT_TRUE(OfKeyAlone(index, Long(0)).empty());
    EXPECT_EQ(fWorld.TheLog().errors, (std::vector<int16_t>{kIndexPageDamagedErr, kIndexPageDamagedErr}));
    EXPECT_EQ(HeldCount(index, leaf), 0);
}

// A leaf whose type byte says another integer type of the same entry size, as a damaged tree
// may hold: the descent to one key leaves it to the comparison scan, whose answer the find
// gives, as a range around the key walked by that scan alone gives it.
TEST_F(IndexSearchTest, AFindMeetingALeafOfAnotherKeyTypeAnswersAsTheComparisonScan) {
    const int16_t index = fWorld.IndexField(IndexedTableWorld::kLongField);
    for (int32_t i = 0; i < 3000; ++i) fWorld.Add(i);
    int32_t leaf = GetIndexEntry(index)->root;
    IndexPageContents c;
    while (DecodeIndexPage(PeekCachedIndexPage(leaf, index), &c) && c.firstChild != kNoIndexPage) leaf = c.firstChild;
    ASSERT_GE(c.entries.size(), 3u);
    uint8_t* d = CacheHandleData(PeekCachedIndexPage(leaf, index));
    ASSERT_EQ(d[kPageKeyType], 9);
    d[kPageKeyType] = 11;
    for (const size_t k : {size_t(0), c.entries.size() / 2, c.entries.size() - 1}) {
        const int64_t key = c.entries[k].integer;
        const std::vector<int32_t> compared = Range(index, Long(key - 1), Long(key + 1), true, true);
        const std::vector<int16_t> errors = fWorld.TheLog().errors;
        EXPECT_EQ(OfKey(index, Long(key)), compared) << key;
        EXPECT_EQ(OfKeyAlone(index, Long(key)), compared) << key;
        EXPECT_EQ(Range(index, Long(key), Long(key), false, false), compared) << key;
        EXPECT_EQ(fWorld.TheLog().errors, errors) << key;
    }
    EXPECT_EQ(HeldCount(index, leaf), 0);
}

TEST_F(IndexSearchTest, PagesThatLoopEndTheScanWithADamagedIndex) {
    const int16_t index = LongIndexOver(600, 13);
    IndexedTableWorld::Access(index, [&] {
        const int32_t root = GetIndexEntry(index)->root;
        Handle page = 0;
        LoadIndexPage(root, &page);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        ASSERT_NE(c.firstChild, kNoIndexPage);
        // The first child's page points back at the root.
        Handle child = 0;
        LoadIndexPage(c.firstChild, &child);
        IndexPageContents cc;
        ASSERT_TRUE(DecodeIndexPage(child, &cc));
        cc.firstChild = root;
        ASSERT_TRUE(EncodeIndexPage(child, cc));
        ReleaseIndexPage(&child);
        ReleaseIndexPage(&page);
        SearchValue l = ScalarSearchValue(Long(-1));
        const SearchValue h = ScalarSearchValue(Long(1000));
        SearchIndex(0, 1, kT, &l, &h, false, false, false);
        EXPECT_TRUE(IndexIOError());
        EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
        DisposeSearchResults();
        // A find's descent for a key alone, down the first children, meets the loop too.
        ClearIndexIOError();
        EXPECT_EQ(SearchIndexKeyAlone(kT, Long(-1)), -1);
        EXPECT_TRUE(IndexIOError());
        EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
    });
}

// A range over many pages searched in a process, on a clock that ends the slice at every
// reading: the search gives the processor up as it goes from page to page, so that another
// process runs while it searches, and it still finds what a plain scan finds.
TEST_F(IndexSearchTest, ALongSearchLetsAnotherProcessRunBetweenItsPages) {
    const int16_t index = LongIndexOver(3000, 23);
    int32_t depth = 0;
    ASSERT_GT(CachedPages(index, &depth).size(), size_t(3 * depth));
    ASSERT_GE(depth, 2);
    std::vector<int32_t> expected;
    for (int32_t r = 0; r < int32_t(fValues.size()); ++r)
        if (fValues[size_t(r)] >= 50 && fValues[size_t(r)] <= 449) expected.push_back(r);
    std::vector<int32_t> found;
    ProcessHarness processes;
    static uint64_t ms;
    ms = 1000000;
    SetSchedulerClock([] { return ms += 1000; });
    static bool searching, done;
    static int32_t ranWhileSearching;
    searching = done = false;
    ranWhileSearching = 0;
    const int16_t searcher = processes.Launch([&] {
        searching = true;
        found = Range(index, Long(50), Long(449), false, false);
        searching = false;
        done = true;
    });
    const int16_t other = processes.Launch([] {
        while (!done) {
            if (searching) ++ranWhileSearching;
            YieldAbsolute();
        }
    });
    ASSERT_NE(searcher, 0);
    ASSERT_NE(other, 0);
    ASSERT_TRUE(processes.RunUntil([] { return done; }, 100000));
    EXPECT_EQ(found, expected);
    // Not once or at a few places of the walk, but across its pages.
    EXPECT_GT(ranWhileSearching, depth);
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

// Finds of one key each, in a process that lets another run at every page of their descent,
// the other searching another index meanwhile: each find walks its own index under its own
// access whatever the other left as the last access asked for.
TEST_F(IndexSearchTest, FindsBesideAnotherProcessSearchingAnotherIndexKeepToTheirOwn) {
    const int16_t longIndex = fWorld.IndexField(IndexedTableWorld::kLongField);
    const int16_t alphaIndex = fWorld.IndexField(IndexedTableWorld::kAlphaField);
    constexpr int32_t kRecords = 3000;
    for (int32_t i = 0; i < kRecords; ++i) fWorld.Add((i * 7) % kRecords, 0, 0, i % 2 == 0 ? "even" : "odd");
    ProcessHarness processes;
    static uint64_t ms;
    ms = 1000000;
    SetSchedulerClock([] { return ms += 1000; });
    static bool searching, done, otherDone;
    static int32_t ranWhileSearching;
    searching = done = otherDone = false;
    ranWhileSearching = 0;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> finds;
    std::vector<int32_t> odd;
    const int16_t searcher = processes.Launch([&] {
        searching = true;
        for (int32_t key = -1; key <= kRecords; ++key) finds.emplace_back(key, OfKey(longIndex, Long(key)));
        searching = false;
        done = true;
    });
    const int16_t other = processes.Launch([&] {
        while (!done) {
            if (searching) {
                ++ranWhileSearching;
                odd = Range(alphaIndex, Alpha("odd"), Alpha("odd"), false, false);
            }
            YieldAbsolute();
        }
        otherDone = true;
    });
    ASSERT_NE(searcher, 0);
    ASSERT_NE(other, 0);
    ASSERT_TRUE(processes.RunUntil([] { return done && otherDone; }, 100000));
    std::vector<int32_t> recordOf(size_t(kRecords), -1);
    for (int32_t r = 0; r < kRecords; ++r) recordOf[size_t((r * 7) % kRecords)] = r;
    ASSERT_EQ(finds.size(), size_t(kRecords + 2));
    for (const auto& [key, found] : finds) {
        const std::vector<int32_t> expected =
            key >= 0 && key < kRecords ? std::vector<int32_t>{recordOf[size_t(key)]} : std::vector<int32_t>{};
        ASSERT_EQ(found, expected) << key;
    }
    EXPECT_EQ(odd.size(), size_t(kRecords / 2));
    EXPECT_GT(ranWhileSearching, 0);
    EXPECT_TRUE(fWorld.TheLog().errors.empty());
}

}  // namespace index_search_test
