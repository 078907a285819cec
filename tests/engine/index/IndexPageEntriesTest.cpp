// The entry operations that change a page where it lies: after every
// insert, removal and replacement the block decodes to the same entries as
// a plain list changed the same way, its size is whole blocks for its
// bytes, and its stored form reads back to the same entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexTrees.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace {

Handle EmptyPage(uint8_t keyType) {
    Handle page = 0;
    const std::vector<uint8_t> empty = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ParseStoredIndexPage(empty, keyType, 256, true, &page), 0);
    return page;
}

IndexKeyRecord KeyOf(uint8_t keyType, uint32_t seed) {
    IndexKeyRecord k;
    k.type = keyType;
    k.record = int32_t(seed % 100000);
    k.child = int32_t(seed % 7) - 1;
    k.integer = keyType == 6 ? seed % 2 : int64_t(seed % 30000) - 15000;
    if (keyType == 25) k.integer = int64_t(seed) * 1000003 - (int64_t(1) << 40);
    k.real = double(seed % 5000) * 0.5;
    k.date[0] = int16_t(1 + seed % 28);
    k.date[1] = int16_t(1 + seed % 12);
    k.date[2] = int16_t(1950 + seed % 100);
    // Lengths odd and even, up to the longest key, so entries change size.
    k.alpha[0] = uint8_t(seed % (kMaxAlphaKey + 1));
    for (int32_t j = 1; j <= k.alpha[0]; ++j) k.alpha[j] = uint8_t('a' + (seed + uint32_t(j)) % 26);
    return k;
}

bool SameEntry(uint8_t keyType, const IndexKeyRecord& a, const IndexKeyRecord& b) {
    if (a.record != b.record || a.child != b.child) return false;
    switch (keyType) {
        case 0: return a.alpha[0] == b.alpha[0] && std::memcmp(a.alpha + 1, b.alpha + 1, a.alpha[0]) == 0;
        case 1: return a.real == b.real;
        case 4: return std::memcmp(a.date, b.date, sizeof a.date) == 0;
        case 6:
        case 8: return int16_t(a.integer) == int16_t(b.integer);
        case 9:
        case 11: return int32_t(a.integer) == int32_t(b.integer);
        default: return a.integer == b.integer;
    }
}

void ExpectPageHolds(Handle page, uint8_t keyType, const std::vector<IndexKeyRecord>& model, const char* step) {
    IndexPageContents c;
    ASSERT_TRUE(DecodeIndexPage(page, &c)) << step;
    ASSERT_EQ(c.entries.size(), model.size()) << step;
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_TRUE(SameEntry(keyType, c.entries[i], model[i])) << step << " entry " << i;
        IndexKeyRecord got;
        GetIndexEntry(page, int16_t(i + 1), &got);
        ASSERT_TRUE(SameEntry(keyType, got, model[i])) << step << " entry " << i;
    }
    int32_t bytes = 0;
    for (const IndexKeyRecord& k : model) bytes += IndexEntryBytes(keyType, k.alpha[0]);
    const int32_t table = keyType == 0 ? 2 * int32_t(model.size()) + 2 : 0;
    const int32_t used = kIndexPageHeaderSize + table + bytes;
    EXPECT_EQ(GetCacheHandleSize(page), (used + kIndexPageBlock - 1) / kIndexPageBlock * kIndexPageBlock) << step;
    EXPECT_EQ(mac::LoadLE16(CacheHandleData(page) + kPageEntryBytes), bytes) << step;
    EXPECT_EQ(CacheHandleData(page)[kPageChanged], 1) << step;
}

TEST(IndexPageEntries, InPlaceChangesAgreeWithTheEntryList) {
    for (const uint8_t keyType : {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(6), uint8_t(9), uint8_t(25)}) {
        SCOPED_TRACE(int(keyType));
        Handle page = EmptyPage(keyType);
        ASSERT_NE(page, 0);
        std::vector<IndexKeyRecord> model;
        std::mt19937 random(keyType + 1u);
        // Fill towards a full page, then empty it, with changes mixed in.
        for (int32_t round = 0; round < 900; ++round) {
            const bool filling = round < 500;
            const uint32_t r = random();
            const int32_t n = int32_t(model.size());
            if ((filling && r % 4 != 0 && n < kMaxPageKeys) || n == 0) {
                const int32_t at = int32_t(r % uint32_t(n + 1));
                const IndexKeyRecord k = KeyOf(keyType, random());
                InsertIndexEntry(int16_t(at + 1), k, page);
                model.insert(model.begin() + at, k);
            } else if (r % 4 == 1) {
                const int32_t at = int32_t(r % uint32_t(n));
                const IndexKeyRecord k = KeyOf(keyType, random());
                PutIndexEntry(page, int16_t(at + 1), k);
                model[size_t(at)] = k;
            } else {
                const int32_t at = int32_t(r % uint32_t(n));
                DeleteIndexEntry(page, int16_t(at + 1));
                model.erase(model.begin() + at);
            }
            if (!model.empty()) ExpectPageHolds(page, keyType, model, "after a change");
            if (::testing::Test::HasFailure()) break;
            CacheHandleData(page)[kPageChanged] = 0;
        }
        // The stored form of the changed page reads back the same.
        const IndexKeyRecord last = KeyOf(keyType, 77);
        AppendIndexEntry(last, page);
        model.push_back(last);
        ExpectPageHolds(page, keyType, model, "appended");
        Handle again = 0;
        ASSERT_EQ(ParseStoredIndexPage(StoredIndexPageBytes(page, true), keyType, 256, true, &again), 0);
        CacheHandleData(again)[kPageChanged] = 1;
        ExpectPageHolds(again, keyType, model, "stored and read back");
        DisposeCacheHandle(again);
        DisposeCacheHandle(page);
    }
}

TEST(IndexPageEntries, SearchAndChildrenReadTheBlock) {
    Handle page = EmptyPage(9);
    ASSERT_NE(page, 0);
    for (int32_t i = 0; i < 10; ++i) {
        IndexKeyRecord k;
        k.type = 9;
        k.integer = 10 * i;
        k.record = i;
        k.child = 100 + i;
        AppendIndexEntry(k, page);
    }
    mac::StoreLE32(CacheHandleData(page) + kPageFirstChild, 99);
    struct Case {
        int64_t value;
        int32_t record;
        int32_t hi;
        bool found;
        int32_t child;
    };
    // A key below all, between two, equal (with and without the record
    // breaking the tie), above all.
    const Case cases[] = {{-5, 0, 0, false, 99},  {25, 0, 3, false, 102}, {30, 3, 4, true, 103},
                          {30, 9, 4, false, 103}, {30, -1, 4, true, 103}, {500, 0, 10, false, 109}};
    for (const Case& c : cases) {
        IndexKeyRecord v;
        v.type = 9;
        v.integer = c.value;
        int32_t hi = -7, child = -7;
        bool found = !c.found;
        ASSERT_TRUE(SearchIndexPage(page, v, c.record, &hi, &found, &child)) << c.value;
        EXPECT_EQ(hi, c.hi) << c.value;
        EXPECT_EQ(found, c.found) << c.value;
        EXPECT_EQ(child, c.child) << c.value;
        EXPECT_EQ(IndexPageChild(page, int16_t(hi)), c.child) << c.value;
    }
    // A count beyond the block's bytes is refused by every reader.
    mac::StoreLE16(CacheHandleData(page) + kPageKeyCount, 40);
    IndexKeyRecord v;
    v.type = 9;
    int32_t hi = 0;
    bool found = false;
    EXPECT_FALSE(IndexPageWellFormed(page));
    EXPECT_FALSE(SearchIndexPage(page, v, 0, &hi, &found));
    EXPECT_FALSE(PeekIndexEntry(page, 1, &v));
    DisposeCacheHandle(page);
}

// An integer key read alone from the page's bytes is the decoded entry's,
// at each key type's width and sign, its extremes too.
TEST(IndexPageEntries, AnIntegerKeyReadAloneIsTheDecodedEntrysKey) {
    struct Case {
        uint8_t keyType;
        std::vector<int64_t> keys;
    };
    const Case cases[] = {{6, {0, 1}},
                          {8, {INT16_MIN, -300, -1, 0, 7, INT16_MAX}},
                          {9, {INT32_MIN, -70000, -1, 0, 65536, INT32_MAX}},
                          {11, {INT32_MIN, -2, 0, 86399999, INT32_MAX}},
                          {25, {INT64_MIN, -(int64_t(1) << 40), -1, 0, int64_t(1) << 33, INT64_MAX}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keyType));
        ASSERT_TRUE(IsIntegerIndexKey(c.keyType));
        Handle page = EmptyPage(c.keyType);
        ASSERT_NE(page, 0);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            IndexKeyRecord k;
            k.type = c.keyType;
            k.integer = c.keys[i];
            k.record = int32_t(i);
            AppendIndexEntry(k, page);
        }
        IndexPageView view;
        ASSERT_TRUE(view.Open(page));
        ASSERT_EQ(view.Count(), int32_t(c.keys.size()));
        for (int32_t i = 0; i < view.Count(); ++i) {
            IndexKeyRecord e;
            view.Entry(i, &e);
            EXPECT_EQ(view.IntegerKey(i), e.integer) << i;
            EXPECT_EQ(view.IntegerKey(i), c.keys[size_t(i)]) << i;
        }
        DisposeCacheHandle(page);
    }
    for (const uint8_t other : {uint8_t(0), uint8_t(1), uint8_t(4)}) EXPECT_FALSE(IsIntegerIndexKey(other));
}

// The search reads keys where they lie: on pages of every key type, its
// answer for values present (with their record, another or none) and absent
// is the one a scan of the entries with the key comparison gives; so is the
// search among the entries after a position (a sorted removal's next keys).
TEST(IndexPageEntries, SearchAgreesWithAScanOfTheEntries) {
    std::mt19937 seeded(19);
    for (const uint8_t keyType :
         {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(6), uint8_t(8), uint8_t(9), uint8_t(11), uint8_t(25)}) {
        SCOPED_TRACE(int(keyType));
        std::vector<IndexKeyRecord> keys;
        for (int32_t i = 0; i < 120; ++i) {
            IndexKeyRecord k = KeyOf(keyType, uint32_t(seeded()) % 400);
            // Alpha keys sharing a long prefix, as names and codes do.
            if (keyType == 0 && i % 2 == 0 && k.alpha[0] > 12) std::memcpy(k.alpha + 1, "Patient 0000", 12);
            keys.push_back(k);
        }
        std::sort(keys.begin(), keys.end(), [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
            return CompareIndexKey(b, a, b.record, true) == 1;
        });
        Handle page = EmptyPage(keyType);
        ASSERT_NE(page, 0);
        for (const IndexKeyRecord& k : keys) AppendIndexEntry(k, page);
        const int32_t count = IndexPageKeyCount(page);
        for (int32_t probe = 0; probe < 400; ++probe) {
            IndexKeyRecord v = probe % 2 == 0 ? keys[size_t(probe / 2) % keys.size()] : KeyOf(keyType, seeded() % 400);
            v.type = keyType;
            const int32_t record = probe % 3 == 0 ? -1 : (probe % 3 == 1 ? v.record : int32_t(seeded() % 100000));
            int32_t expectedHi = 0, expectedChild = IndexPageFirstChild(page);
            bool expectedFound = false;
            for (int32_t i = 1; i <= count; ++i) {
                IndexKeyRecord e;
                ASSERT_TRUE(PeekIndexEntry(page, int16_t(i), &e));
                const int16_t order = CompareIndexKey(v, e, record, true);
                if (order == 0) {
                    expectedFound = true;
                    expectedHi = i;
                    expectedChild = e.child;
                    break;
                }
                if (order != 1) break;
                expectedHi = i;
                expectedChild = e.child;
            }
            int32_t hi = -7, child = -7;
            bool found = false;
            ASSERT_TRUE(SearchIndexPage(page, v, record, &hi, &found, &child));
            EXPECT_EQ(found, expectedFound) << probe;
            if (expectedFound) {
                // Equal keys may repeat: any of them answers, with its child.
                IndexKeyRecord e;
                ASSERT_TRUE(PeekIndexEntry(page, int16_t(hi), &e));
                EXPECT_EQ(CompareIndexKey(v, e, record, true), 0) << probe;
                EXPECT_EQ(child, e.child) << probe;
            } else {
                EXPECT_EQ(hi, expectedHi) << probe;
                EXPECT_EQ(child, expectedChild) << probe;
            }
            // Only the entries after a position: found where a scan of
            // those finds an equal one, at a position past it.
            if (record == -1) continue;
            for (const int32_t after : {0, expectedHi - 1, expectedHi, expectedHi + 1, count}) {
                if (after < 0) continue;
                bool scanFinds = false;
                for (int32_t i = after + 1; i <= count && !scanFinds; ++i) {
                    IndexKeyRecord e;
                    ASSERT_TRUE(PeekIndexEntry(page, int16_t(i), &e));
                    scanFinds = CompareIndexKey(v, e, record, true) == 0;
                }
                int32_t at = -7;
                const bool finds = FindIndexEntryAfter(page, v, record, after, &at);
                ASSERT_EQ(finds, scanFinds) << probe << " after " << after;
                if (!finds) continue;
                EXPECT_GT(at, after) << probe;
                IndexKeyRecord e;
                ASSERT_TRUE(PeekIndexEntry(page, int16_t(at), &e));
                EXPECT_EQ(CompareIndexKey(v, e, record, true), 0) << probe << " after " << after;
            }
        }
        DisposeCacheHandle(page);
    }
}

// Texts of mixed case, signs, accents and NULs, many alike but for case or
// one character, on one alpha page in key order: the search and the search
// after a position answer as a scan with the key comparison does under each
// comparison setting (the manager's weights, the fold and rank tables, ranks
// shared, the database's own tables), whose ways the search takes once a page.
TEST(IndexPageEntries, AnAlphaSearchAgreesWithAScanUnderEachComparisonSetting) {
    const TextComparisonSettings saved = TextComparisonState();
    VIntlMgr* const before = GetDefaultIntlMgr();
    const bool made = GetIntlRegistry() == nullptr;
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    VIntlMgr* const manager = GetDefaultIntlMgr();
    ASSERT_NE(manager, nullptr);
    const std::string alphabet = "AaBbEe09 -\x8E\xE9";
    std::mt19937 random(61);
    const auto text = [&](int32_t i) {
        std::string t;
        const size_t length = i % 9 == 0 ? 60 + random() % 21 : random() % 5;
        for (size_t j = 0; j < length; ++j) t.push_back(alphabet[random() % (j % 3 == 0 ? alphabet.size() : 6)]);
        return t;
    };
    std::vector<std::string> texts;
    for (int32_t i = 0; i < 60; ++i) {
        std::string t = text(i);
        texts.push_back(t);
        for (char& c : t)
            if (c == 'a' || c == 'A' || c == 'b' || c == 'B') c = char(c ^ 0x20);
        texts.push_back(t);
    }
    const auto keyOf = [&](const std::string& t, int32_t record) {
        IndexKeyRecord k;
        k.type = 0;
        k.record = record;
        k.child = record + 1000;
        k.alpha[0] = uint8_t(t.size());
        std::memcpy(k.alpha + 1, t.data(), t.size());
        return k;
    };
    const auto order = [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
        return CompareIndexKey(b, a, b.record, true) == 1;
    };
    struct Setting {
        const char* name;
        void (*take)();
    };
    const Setting settings[] = {
        {"with the manager", [] {}},
        {"without it", [] { SetDefaultIntlMgr(nullptr); }},
        {"without it, ranks shared",
         [] {
             TextComparisonSettings& s = TextComparisonState();
             for (int c = 0; c < 256; ++c) s.rankTable[c] = uint8_t(s.foldTable[c] / 3);
         }},
        {"own tables",
         [] {
             TextComparisonSettings& s = TextComparisonState();
             for (int c = 0; c < 256; ++c) s.customPrimary[c] = s.customSecondary[c] = uint8_t(255 - c);
             s.customSortTables = true;
         }},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        setting.take();
        std::vector<IndexKeyRecord> keys;
        for (size_t i = 0; i < texts.size(); ++i) keys.push_back(keyOf(texts[i], int32_t(i % 7)));
        std::sort(keys.begin(), keys.end(), order);
        Handle page = EmptyPage(0);
        ASSERT_NE(page, 0);
        for (const IndexKeyRecord& k : keys) AppendIndexEntry(k, page);
        const int32_t count = IndexPageKeyCount(page);
        for (size_t probe = 0; probe < texts.size() + 40; ++probe) {
            const IndexKeyRecord v = probe < texts.size() ? keyOf(texts[probe], 0) : keyOf(text(int32_t(probe)), 0);
            for (const int32_t record : {-1, 0, 3, 9}) {
                int32_t expectedHi = 0;
                int32_t expectedFirstEqual = 0;
                for (int32_t i = 1; i <= count; ++i) {
                    IndexKeyRecord e;
                    ASSERT_TRUE(PeekIndexEntry(page, int16_t(i), &e));
                    const int16_t r = CompareIndexKey(v, e, record, true);
                    if (r == 0 && expectedFirstEqual == 0) expectedFirstEqual = i;
                    if (r == 1) expectedHi = i;
                }
                int32_t hi = -7, child = -7;
                bool found = false;
                ASSERT_TRUE(SearchIndexPage(page, v, record, &hi, &found, &child));
                ASSERT_EQ(found, expectedFirstEqual != 0) << probe << " " << record;
                IndexKeyRecord e;
                if (found) {
                    ASSERT_TRUE(PeekIndexEntry(page, int16_t(hi), &e));
                    EXPECT_EQ(CompareIndexKey(v, e, record, true), 0) << probe << " " << record;
                } else {
                    EXPECT_EQ(hi, expectedHi) << probe << " " << record;
                    EXPECT_EQ(child, IndexPageChild(page, int16_t(hi))) << probe << " " << record;
                }
                if (record == -1 || !found) continue;
                int32_t at = -7;
                ASSERT_TRUE(FindIndexEntryAfter(page, v, record, expectedFirstEqual - 1, &at)) << probe;
                ASSERT_TRUE(PeekIndexEntry(page, int16_t(at), &e));
                EXPECT_EQ(CompareIndexKey(v, e, record, true), 0) << probe << " " << record;
            }
        }
        DisposeCacheHandle(page);
    }
    SetDefaultIntlMgr(manager);
    if (made) DisposeIntlRegistry();
    SetDefaultIntlMgr(before);
    TextComparisonState() = saved;
}

// A sorted removal's next keys found on a page in one call: the positions
// chained finds of each after the one before give, up to the first key
// the page does not hold there (one already passed, or absent) and no more
// than the room; keys as records give them (a text longer than a key,
// another type) are taken as the page stores them.
TEST(IndexPageEntries, TheNextKeysOfASortedRemovalAreFoundAsOneAtATime) {
    for (const uint8_t keyType : {uint8_t(0), uint8_t(6), uint8_t(9), uint8_t(25)}) {
        SCOPED_TRACE(int(keyType));
        Handle page = EmptyPage(keyType);
        std::vector<IndexKeyRecord> stored;
        for (int32_t i = 0; i < 40; ++i) {
            IndexKeyRecord k = KeyOf(keyType, 0);
            k.integer = keyType == 6 ? i / 20 : i * 3;
            k.alpha[0] = kMaxAlphaKey;
            std::memset(k.alpha + 1, 'a' + i / 2, kMaxAlphaKey);
            k.record = 100 + i;
            AppendIndexEntry(k, page);
            stored.push_back(k);
        }
        const auto asGiven = [&](int32_t i) {
            IndexKeyRecord k = stored[size_t(i)];
            k.type = 9;
            k.alpha[0] = kMaxAlphaKey + 5;
            return k;
        };
        const IndexKeyRecord absent = [&] {
            IndexKeyRecord k = stored[10];
            k.record = 5;
            return k;
        }();
        struct Case {
            std::vector<int32_t> keys;  // stored entries, -1 for the absent key
            int32_t after;
            size_t room;
            int32_t found;
        };
        for (const Case& c : {Case{{3, 4, 9, 17, 30}, 1, 8, 5}, Case{{3, 4, 9, -1, 30}, 1, 8, 3},
                              Case{{3, 4, 2, 30}, 1, 8, 2}, Case{{3, 4, 9, 17, 30}, 1, 2, 2},
                              Case{{3, 39}, 5, 8, 0}, Case{{39}, 0, 8, 1}}) {
            std::vector<IndexKeyRecord> keys;
            for (const int32_t i : c.keys) keys.push_back(i < 0 ? absent : asGiven(i));
            std::vector<int16_t> positions(c.room, -1);
            ASSERT_EQ(FindIndexEntriesAfter(page, keys, c.after, positions), c.found) << c.keys.size() << " " << c.room;
            int32_t after = c.after;
            for (int32_t k = 0; k < c.found; ++k) {
                int32_t at = 0;
                ASSERT_TRUE(FindIndexEntryAfter(page, IndexKeyAsStored(keys[size_t(k)], keyType), keys[size_t(k)].record,
                                                after, &at));
                EXPECT_EQ(positions[size_t(k)], at) << k;
                EXPECT_EQ(at, c.keys[size_t(k)] + 1) << k;
                after = at;
            }
        }
        DisposeCacheHandle(page);
    }
}

// The same bytes in the other byte order, swapped back field by field: the
// stored form as built entry by entry (the other order never takes the
// block's bytes as they are).
std::vector<uint8_t> SwappedToNative(const std::vector<uint8_t>& big, uint8_t keyType) {
    std::vector<uint8_t> out = big;
    const auto swap16 = [&](size_t at) { mac::StoreLE16(out.data() + at, mac::LoadBE16(big.data() + at)); };
    const auto swap32 = [&](size_t at) { mac::StoreLE32(out.data() + at, mac::LoadBE32(big.data() + at)); };
    swap16(0);
    swap16(2);
    swap32(4);
    const int32_t entryBytes = mac::LoadBE16(big.data());
    const int32_t count = mac::LoadBE16(big.data() + 2);
    for (int32_t i = 0; i < count; ++i) {
        const size_t offsetAt = size_t(kStoredIndexPageHeader + entryBytes + 4 * i);
        swap32(offsetAt);
        const size_t at = size_t(kStoredIndexPageHeader) + (mac::LoadBE32(big.data() + offsetAt) & 0xFFFF);
        swap32(at);
        swap32(at + 4);
        switch (keyType) {
            case 4:
                for (size_t j = 0; j < 3; ++j) swap16(at + 8 + 2 * j);
                break;
            case 6:
            case 8: swap16(at + 8); break;
            case 9:
            case 11: swap32(at + 8); break;
            default: break;
        }
    }
    return out;
}

// The flush takes a page's stored form from its block where the entries
// lie in order: the bytes are those the page's entries build one by one.
TEST(IndexPageEntries, TheStoredFormTakenFromTheBlockIsTheOneBuiltEntryByEntry) {
    std::mt19937 seeded(23);
    for (const uint8_t keyType :
         {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(6), uint8_t(8), uint8_t(9), uint8_t(11), uint8_t(25)}) {
        SCOPED_TRACE(int(keyType));
        for (int32_t round = 0; round < 20; ++round) {
            Handle page = EmptyPage(keyType);
            ASSERT_NE(page, 0);
            const int32_t count = int32_t(seeded() % 120);
            for (int32_t i = 0; i < count; ++i) {
                IndexKeyRecord k = KeyOf(keyType, uint32_t(seeded()));
                if (keyType == 1) k.real = double(int32_t(seeded())) / double(1 + seeded() % 1000);
                InsertIndexEntry(int16_t(1 + seeded() % uint32_t(i + 1)), k, page);
            }
            mac::StoreLE32(CacheHandleData(page) + kPageFirstChild, seeded() % 50);
            const std::vector<uint8_t> taken = StoredIndexPageBytes(page, true);
            const std::vector<uint8_t> built = SwappedToNative(StoredIndexPageBytes(page, false), keyType);
            ASSERT_FALSE(taken.empty());
            EXPECT_EQ(taken, built) << round;
            DisposeCacheHandle(page);
        }
    }
}

}  // namespace

namespace {

// The split as the decoding way makes it: the entries copied out, the key
// inserted, the first half kept and the rest after the middle one moved.
IndexKeyRecord DecodedSplit(Handle page, int32_t at, const IndexKeyRecord& key, int32_t half, Handle right) {
    IndexPageContents c;
    EXPECT_TRUE(DecodeIndexPage(page, &c));
    c.entries.insert(c.entries.begin() + at, key);
    const IndexKeyRecord up = c.entries[size_t(half)];
    IndexPageContents r;
    r.firstChild = up.child;
    r.entries.assign(c.entries.begin() + half + 1, c.entries.end());
    EXPECT_TRUE(EncodeIndexPage(right, r));
    c.entries.resize(size_t(half));
    EXPECT_TRUE(EncodeIndexPage(page, c));
    return up;
}

std::vector<uint8_t> BlockBytes(Handle h) {
    const uint8_t* d = CacheHandleData(h);
    return {d, d + GetCacheHandleSize(h)};
}

Handle CopyOf(Handle h) {
    const Handle copy = NewCacheHandle(GetCacheHandleSize(h), 0);
    std::memcpy(CacheHandleData(copy), CacheHandleData(h), size_t(GetCacheHandleSize(h)));
    return copy;
}

}  // namespace

// A full page split where it lies leaves both blocks byte for byte as the
// decoding way does, with the key before, at and after the middle; reals,
// which decoding rounds, are not split in place.
TEST(IndexPageEntries, ASplitInPlaceMakesTheBlocksTheDecodedSplitMakes) {
    constexpr int32_t kHalf = 8;
    for (const uint8_t keyType : {uint8_t(0), uint8_t(4), uint8_t(6), uint8_t(9), uint8_t(25)}) {
        for (const int32_t at : {0, 3, kHalf - 1, kHalf, kHalf + 1, 2 * kHalf}) {
            SCOPED_TRACE(testing::Message() << int(keyType) << " at " << at);
            const Handle page = EmptyPage(keyType);
            for (int32_t i = 0; i < 2 * kHalf; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(keyType, 40 + 7 * i), page);
            ASSERT_TRUE(IndexPageSplitsInPlace(page, kHalf));
            const Handle decoded = CopyOf(page);
            const Handle right = EmptyPage(keyType);
            const Handle decodedRight = CopyOf(right);
            const IndexKeyRecord key = KeyOf(keyType, 3);
            IndexKeyRecord up;
            ASSERT_TRUE(SplitIndexPageInPlace(page, at, key, kHalf, right, &up));
            const IndexKeyRecord expected = DecodedSplit(decoded, at, key, kHalf, decodedRight);
            EXPECT_TRUE(SameEntry(keyType, up, expected));
            EXPECT_EQ(BlockBytes(page), BlockBytes(decoded));
            EXPECT_EQ(BlockBytes(right), BlockBytes(decodedRight));
            for (const Handle h : {page, decoded, right, decodedRight}) DisposeCacheHandle(h);
        }
    }
    const Handle reals = EmptyPage(1);
    for (int32_t i = 0; i < 2 * kHalf; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(1, 40 + 7 * i), reals);
    EXPECT_FALSE(IndexPageSplitsInPlace(reals, kHalf));
    DisposeCacheHandle(reals);
}

namespace {

// What a page's header says it holds: the header, an alpha page's offset
// table and the entries (past them a block keeps whatever it held before).
std::vector<uint8_t> UsedBytes(Handle h) {
    const uint8_t* d = CacheHandleData(h);
    const int32_t count = mac::LoadLE16(d + kPageKeyCount);
    const int32_t table = d[kPageKeyType] == 0 ? 2 * count + 2 : 0;
    return {d, d + kIndexPageHeaderSize + table + mac::LoadLE16(d + kPageEntryBytes)};
}

// Two siblings and their separator dealt out as the decoding way does it:
// all entries in order, the first leftKeeps left, the next one lifted and
// the rest on the right (or all of them left, a merge).
IndexKeyRecord DecodedRedistribution(Handle left, Handle right, const IndexKeyRecord& separator, int32_t leftKeeps) {
    IndexPageContents l, r;
    EXPECT_TRUE(DecodeIndexPage(left, &l));
    EXPECT_TRUE(DecodeIndexPage(right, &r));
    std::vector<IndexKeyRecord> all = l.entries;
    all.push_back(separator);
    all.insert(all.end(), r.entries.begin(), r.entries.end());
    IndexKeyRecord up;
    if (leftKeeps < int32_t(all.size())) {
        up = all[size_t(leftKeeps)];
        IndexPageContents rest;
        rest.firstChild = up.child;
        rest.entries.assign(all.begin() + leftKeeps + 1, all.end());
        EXPECT_TRUE(EncodeIndexPage(right, rest));
    }
    l.entries.assign(all.begin(), all.begin() + std::min<size_t>(size_t(leftKeeps), all.size()));
    EXPECT_TRUE(EncodeIndexPage(left, l));
    return up;
}

}  // namespace

// A rebalance's borrow either way and its merge, done on the blocks'
// bytes, leave both blocks as the decoding way leaves them; reals are
// dealt out the decoding way.
TEST(IndexPageEntries, ARedistributionInPlaceMakesTheBlocksTheDecodedOneMakes) {
    constexpr int32_t kLeft = 7, kRight = 12;
    constexpr int32_t kTotal = kLeft + 1 + kRight;
    for (const uint8_t keyType : {uint8_t(0), uint8_t(4), uint8_t(6), uint8_t(9), uint8_t(25)}) {
        for (const int32_t leftKeeps : {0, 3, kLeft, kLeft + 1, kLeft + 5, kTotal - 1, kTotal}) {
            SCOPED_TRACE(testing::Message() << int(keyType) << " keeps " << leftKeeps);
            const Handle left = EmptyPage(keyType), right = EmptyPage(keyType);
            for (int32_t i = 0; i < kLeft; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(keyType, 40 + 7 * i), left);
            for (int32_t i = 0; i < kRight; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(keyType, 900 + 5 * i), right);
            mac::StoreLE32(CacheHandleData(left) + kPageFirstChild, 11);
            mac::StoreLE32(CacheHandleData(right) + kPageFirstChild, 12);
            const Handle decodedLeft = CopyOf(left), decodedRight = CopyOf(right);
            IndexKeyRecord separator = KeyOf(keyType, 77);
            separator.child = 12;
            IndexKeyRecord up;
            ASSERT_EQ(RedistributeIndexPagesInPlace(left, right, separator, leftKeeps, &up), IndexPageMove::kMoved);
            const IndexKeyRecord expected = DecodedRedistribution(decodedLeft, decodedRight, separator, leftKeeps);
            EXPECT_EQ(UsedBytes(left), UsedBytes(decodedLeft));
            EXPECT_EQ(GetCacheHandleSize(left), GetCacheHandleSize(decodedLeft));
            if (leftKeeps < kTotal) {
                EXPECT_TRUE(SameEntry(keyType, up, expected));
                EXPECT_EQ(UsedBytes(right), UsedBytes(decodedRight));
                EXPECT_EQ(GetCacheHandleSize(right), GetCacheHandleSize(decodedRight));
            }
            for (const Handle h : {left, right, decodedLeft, decodedRight}) DisposeCacheHandle(h);
        }
    }
    const Handle reals = EmptyPage(1), other = EmptyPage(1);
    for (int32_t i = 0; i < kLeft; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(1, 40 + 7 * i), reals);
    IndexKeyRecord separator = KeyOf(1, 77), up;
    EXPECT_EQ(RedistributeIndexPagesInPlace(reals, other, separator, kLeft, &up), IndexPageMove::kNotMovable);
    for (const Handle h : {reals, other}) DisposeCacheHandle(h);
}

// A merge keeps the left page's entries where they lie: an emptied left
// page, and one whose block is larger than its entries need (a shrunk page
// keeps its blocks), end as the decoding way leaves them too.
TEST(IndexPageEntries, AMergeInPlaceOfAnEmptiedOrRoomyLeftPageMakesTheDecodedBlock) {
    constexpr int32_t kRight = 9;
    for (const uint8_t keyType : {uint8_t(0), uint8_t(9)}) {
        for (const int32_t leftCount : {0, 5}) {
            for (const bool roomy : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(keyType) << " left " << leftCount << " roomy " << roomy);
                const Handle left = EmptyPage(keyType), right = EmptyPage(keyType);
                for (int32_t i = 0; i < leftCount; ++i)
                    InsertIndexEntry(int16_t(i + 1), KeyOf(keyType, 40 + 7 * i), left);
                for (int32_t i = 0; i < kRight; ++i) InsertIndexEntry(int16_t(i + 1), KeyOf(keyType, 900 + 5 * i), right);
                if (roomy) SetCacheHandleSize(left, GetCacheHandleSize(left) + 2 * kIndexPageBlock);
                mac::StoreLE32(CacheHandleData(left) + kPageFirstChild, 11);
                const Handle decodedLeft = CopyOf(left), decodedRight = CopyOf(right);
                IndexKeyRecord separator = KeyOf(keyType, 77);
                separator.child = 12;
                IndexKeyRecord up;
                ASSERT_EQ(RedistributeIndexPagesInPlace(left, right, separator, leftCount + 1 + kRight, &up),
                          IndexPageMove::kMoved);
                DecodedRedistribution(decodedLeft, decodedRight, separator, leftCount + 1 + kRight);
                EXPECT_EQ(UsedBytes(left), UsedBytes(decodedLeft));
                EXPECT_EQ(GetCacheHandleSize(left), GetCacheHandleSize(decodedLeft));
                EXPECT_EQ(CacheHandleData(left)[kPageChanged], 1);
                for (const Handle h : {left, right, decodedLeft, decodedRight}) DisposeCacheHandle(h);
            }
        }
    }
}
