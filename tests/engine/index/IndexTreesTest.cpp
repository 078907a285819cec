// Index trees over a data file on disk: page capacity, splits that keep
// equal keys in record order, removal down to an empty index with every
// page on the free chain, the private trees of a transaction, signed 8-byte
// keys, pages written to the file and read back in either byte order, and
// the bounded walk over a looping index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "engine/core/TextComparison.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableDefinition.h"
#include "tests/engine/index/IndexTestWorld.h"
#include "tests/support/ProcessHarness.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace {

using World = IndexTestWorld;

TEST(IndexPageCapacity, FollowsTheKeySizeBetween128And256AndIsEven) {
    struct Case {
        uint8_t type;
        int16_t alpha;
        int16_t capacity;
    };
    const Case cases[] = {{0, 80, 128}, {6, 0, 256}, {1, 0, 184},  {9, 0, 254},  {4, 0, 226},
                          {25, 0, 204}, {8, 0, 256}, {11, 0, 254}, {0, 10, 170}, {2, 0, 128}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexPageCapacity(c.type, c.alpha), c.capacity) << int(c.type) << " " << c.alpha;
}

TEST(IndexAccess, RefusesNumbersOutsideTheTableAndStampsTheHeader) {
    World world(9);
    EXPECT_FALSE(BeginTableIndexAccess(0));
    EXPECT_FALSE(BeginTableIndexAccess(2));
    world.Entry().flags = 0;
    world.Access([&] {
        EXPECT_EQ(world.Entry().useMark, kIndexInUse);
        EXPECT_EQ(CurrentIndexAccess().capacity, 254);
        AddIndexKey(LongKey(5), 1);  // a new root
    });
    EXPECT_EQ(world.Entry().useMark, 0);
    EXPECT_NE(world.Entry().flags & kIndexHeaderChanged, 0);
    world.Entry().flags = 0;
    // Keys inside the existing page change no header.
    world.Access([&] { AddIndexKey(LongKey(6), 2); });
    EXPECT_EQ(world.Entry().flags & kIndexHeaderChanged, 0);
}

TEST(IndexTrees, EqualKeysKeepRecordOrderOverASplit) {
    World world(9);
    const int32_t h = IndexPageCapacity(9, 0) / 2;
    std::vector<int32_t> records(size_t(2 * h + 1));
    std::iota(records.begin(), records.end(), 100);
    std::mt19937 rng(7);
    std::shuffle(records.begin(), records.end(), rng);
    world.Access([&] {
        for (int32_t r : records) AddIndexKey(LongKey(42), r);
        ASSERT_FALSE(IndexIOError());
        std::vector<IndexKeyRecord> all;
        World::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), records.size());
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].record, int32_t(100 + i));
        Handle root = 0;
        LoadIndexPage(world.Entry().root, &root);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(root, &c));
        ASSERT_EQ(c.entries.size(), 1u);
        for (int32_t child : {c.firstChild, c.entries[0].child}) {
            Handle half = 0;
            LoadIndexPage(child, &half);
            EXPECT_EQ(IndexPageKeyCount(half), h);
            ReleaseIndexPage(&half);
        }
        ReleaseIndexPage(&root);
    });
}

// The free chain from the index's first free page, as the address table
// holds it: every page, ending in -17,000,000.
std::vector<int32_t> FreeChain(const World& world) {
    std::vector<int32_t> chain;
    int32_t page = world.Entry().firstFree;
    int32_t size = 0;
    while (page != kNoIndexPage && chain.size() < 100000) {
        chain.push_back(page);
        const int32_t link = GetIndexPageAddress(page, world.Index(), &size);
        if (link == -kEmptyFreeChain) {
            chain.push_back(link);
            break;
        }
        page = -link;
    }
    return chain;
}

TEST(IndexTrees, ManyKeysVerifyOnDiskAndRemovingAllLeavesAnEmptyIndex) {
    World world(9);
    std::mt19937 rng(2026);
    std::vector<std::pair<int64_t, int32_t>> keys;
    // Enough keys for three levels.
    for (int32_t r = 0; r < 70000; ++r) keys.emplace_back(int64_t(rng() % 15000) - 7000, r);
    world.Access([&] {
        for (auto [v, r] : keys) {
            AddIndexKey(LongKey(v), r);
            ASSERT_FALSE(IndexIOError()) << r << " " << IndexLastError() << " pages "
                                         << world.Entry().address.pageCount;
        }
    });
    // Written to the file, the cache dropped, read back from the file.
    EXPECT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    DisposeIndexPageCache();
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, int32_t(keys.size()));
        std::vector<int32_t> pages;
        World::Pages(world.Entry().root, &pages);
        EXPECT_GT(pages.size(), 256u);
        IndexKeyRecord previous;
        for (int32_t p : pages) {
            Handle page = 0;
            LoadIndexPage(p, &page);
            EXPECT_TRUE(VerifyIndexPage(page, world.Index(), nullptr)) << p;
            ReleaseIndexPage(&page);
        }
        std::vector<IndexKeyRecord> all;
        World::Collect(world.Entry().root, &all);
        std::vector<std::pair<int64_t, int32_t>> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(all.size(), sorted.size());
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(all[i].integer, sorted[i].first);
            ASSERT_EQ(all[i].record, sorted[i].second);
        }
    });
    std::shuffle(keys.begin(), keys.end(), rng);
    world.Access([&] {
        for (size_t i = 0; i < keys.size(); ++i) {
            DeleteIndexKey(LongKey(keys[i].first), keys[i].second);
            ASSERT_FALSE(IndexIOError()) << i << " error " << IndexLastError();
            if (i % 10000 == 9999) {
                int32_t count = 0;
                ASSERT_TRUE(VerifyIndexTree(world.Entry().root, &count));
                ASSERT_EQ(count, int32_t(keys.size() - i - 1));
            }
        }
    });
    EXPECT_EQ(world.Entry().root, kNoIndexPage);
    const std::vector<int32_t> chain = FreeChain(world);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), -kEmptyFreeChain);
    EXPECT_EQ(int32_t(chain.size()) - 1, world.Entry().address.pageCount);
    // The next key takes a page from the chain.
    const int32_t head = world.Entry().firstFree;
    world.Access([&] { AddIndexKey(LongKey(1), 1); });
    EXPECT_EQ(world.Entry().root, head);
}

// A page shrinking across a 512-byte boundary stays where it is and gives
// its last blocks back; one growing moves to space of its new size with two
// blocks of room, grows into them where it is, and past them moves again,
// giving all its space back, as it does when it goes. The page reads back
// from the file with every key either way.
TEST(IndexTrees, APageShrinkingKeepsItsFirstBlocksAndGivesTheRestBack) {
    World world(9);
    const auto place = [&] {
        int32_t size = 0;
        const int32_t address = GetIndexPageAddress(world.Entry().root, world.Index(), &size);
        return std::pair{address, size};
    };
    // A root leaf of 16 bytes a key: 100 keys take four blocks.
    world.Access([&] {
        for (int32_t r = 0; r < 100; ++r) AddIndexKey(LongKey(r * 3), r);
    });
    ASSERT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    const auto [address, size] = place();
    ASSERT_EQ(size, 4 * kIndexPageBlock);
    World::TheLog().freed.clear();
    world.Access([&] {
        for (int32_t r = 0; r < 50; ++r) DeleteIndexKey(LongKey(r * 3), r);
        ASSERT_FALSE(IndexIOError());
    });
    EXPECT_EQ(place(), std::pair(address, 2 * kIndexPageBlock));
    const std::vector<std::pair<int32_t, int32_t>> tails{{address + 3 * kIndexPageBlock, kIndexPageBlock},
                                                         {address + 2 * kIndexPageBlock, kIndexPageBlock}};
    EXPECT_EQ(World::TheLog().freed, tails);
    // Growing again takes new space with room and gives the old back whole.
    World::TheLog().freed.clear();
    world.Access([&] {
        for (int32_t r = 0; r < 40; ++r) AddIndexKey(LongKey(r * 3), r);
    });
    const auto grown = place();
    EXPECT_EQ(grown.second, 5 * kIndexPageBlock);
    EXPECT_NE(grown.first, address);
    EXPECT_EQ(World::TheLog().freed, (std::vector<std::pair<int32_t, int32_t>>{{address, 2 * kIndexPageBlock}}));
    ASSERT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    DisposeIndexPageCache();
    world.Access([&] {
        std::vector<IndexKeyRecord> all;
        World::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), 90u);
        for (size_t i = 0; i < all.size(); ++i) {
            const int32_t r = int32_t(i < 40 ? i : i + 10);
            EXPECT_EQ(all[i].record, r);
            EXPECT_EQ(all[i].integer, r * 3);
        }
    });
    // 149 keys fill its five blocks but for 168 bytes; the 160th moves it.
    World::TheLog().freed.clear();
    world.Access([&] {
        for (int32_t r = 100; r < 159; ++r) AddIndexKey(LongKey(r * 3), r);
    });
    EXPECT_EQ(place(), grown);
    EXPECT_TRUE(World::TheLog().freed.empty());
    world.Access([&] {
        for (int32_t r = 159; r < 170; ++r) AddIndexKey(LongKey(r * 3), r);
    });
    // Eight blocks hold a full page of long keys: no room past them.
    const auto moved = place();
    EXPECT_EQ(moved.second, 8 * kIndexPageBlock);
    EXPECT_EQ(World::TheLog().freed, (std::vector<std::pair<int32_t, int32_t>>{{grown.first, 5 * kIndexPageBlock}}));
    // Emptied, the root leaf goes with every block of its space.
    World::TheLog().freed.clear();
    world.Access([&] {
        for (int32_t r = 0; r < 170; ++r)
            if (r < 40 || r >= 50) DeleteIndexKey(LongKey(r * 3), r);
        ASSERT_FALSE(IndexIOError());
    });
    EXPECT_EQ(world.Entry().root, kNoIndexPage);
    std::vector<std::pair<int32_t, int32_t>> freed = World::TheLog().freed;
    int32_t total = 0;
    for (const auto& [at, size] : freed) {
        EXPECT_TRUE(at >= moved.first && at + size <= moved.first + moved.second) << at << " " << size;
        total += size;
    }
    EXPECT_EQ(total, moved.second);
    // A new root leaf of 70 keys needs three blocks of the four it moved to
    // at its second; retired, it gives all four back.
    World::TheLog().freed.clear();
    world.Access([&] {
        for (int32_t r = 0; r < 70; ++r) AddIndexKey(LongKey(r), r);
    });
    const auto leaf = place();
    EXPECT_EQ(leaf.second, 4 * kIndexPageBlock);
    World::TheLog().freed.clear();
    world.Access([&] {
        Handle page = 0;
        LoadIndexPage(world.Entry().root, &page);
        ASSERT_NE(page, 0);
        RetireIndexPage(world.Entry().root, &page);
        ASSERT_FALSE(IndexIOError());
        world.Entry().root = kNoIndexPage;
    });
    EXPECT_EQ(World::TheLog().freed, (std::vector<std::pair<int32_t, int32_t>>{leaf}));
}

// Alpha keys of varying lengths with long shared prefixes, removed in any
// order: pages borrow and merge (their parents changed where they lie) and
// the tree verifies all the way down to empty.
TEST(IndexTrees, AlphaKeysRemovedInAnyOrderLeaveAVerifiedTreeDownToEmpty) {
    World world(0, 40, true);
    std::mt19937 rng(41);
    std::vector<std::pair<std::string, int32_t>> keys;
    for (int32_t r = 0; r < 12000; ++r) {
        std::string t = "Patient " + std::to_string(rng() % 5000);
        t.append(size_t(rng() % 20), char('a' + rng() % 26));
        keys.emplace_back(t, r);
    }
    world.Access([&] {
        for (const auto& [t, r] : keys) AddIndexKey(AlphaKey(t), r);
        ASSERT_FALSE(IndexIOError());
    });
    std::shuffle(keys.begin(), keys.end(), rng);
    world.Access([&] {
        for (size_t i = 0; i < keys.size(); ++i) {
            DeleteIndexKey(AlphaKey(keys[i].first), keys[i].second);
            ASSERT_FALSE(IndexIOError()) << i;
            if (i % 1500 == 1499) {
                int32_t count = 0;
                ASSERT_TRUE(VerifyIndexTree(world.Entry().root, &count)) << i;
                ASSERT_EQ(count, int32_t(keys.size() - i - 1));
                std::vector<IndexKeyRecord> all;
                World::Collect(world.Entry().root, &all);
                std::vector<int32_t> records, expected;
                for (const IndexKeyRecord& k : all) records.push_back(k.record);
                for (size_t j = i + 1; j < keys.size(); ++j) expected.push_back(keys[j].second);
                std::sort(records.begin(), records.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(records, expected) << i;
            }
        }
    });
    EXPECT_EQ(world.Entry().root, kNoIndexPage);
}

// Pages of reals are dealt out again by decoding them (their entries are
// not moved as bytes): removed in any order, the tree verifies down to empty.
TEST(IndexTrees, RealKeysRemovedInAnyOrderLeaveAVerifiedTreeDownToEmpty) {
    World world(1);
    std::mt19937 rng(17);
    std::vector<std::pair<double, int32_t>> keys;
    for (int32_t r = 0; r < 9000; ++r) keys.emplace_back(double(int32_t(rng() % 4000) - 2000) / 8.0, r);
    const auto key = [](double v) {
        IndexKeyRecord k;
        k.type = 1;
        k.real = v;
        return k;
    };
    world.Access([&] {
        for (const auto& [v, r] : keys) AddIndexKey(key(v), r);
        ASSERT_FALSE(IndexIOError());
    });
    std::shuffle(keys.begin(), keys.end(), rng);
    world.Access([&] {
        for (size_t i = 0; i < keys.size(); ++i) {
            DeleteIndexKey(key(keys[i].first), keys[i].second);
            ASSERT_FALSE(IndexIOError()) << i;
            if (i % 1000 == 999) {
                int32_t count = 0;
                ASSERT_TRUE(VerifyIndexTree(world.Entry().root, &count)) << i;
                ASSERT_EQ(count, int32_t(keys.size() - i - 1));
            }
        }
    });
    EXPECT_EQ(world.Entry().root, kNoIndexPage);
}

// Keys removed together in the tree's order (a deleted selection's): a
// whole stretch and scattered keys among many equal ones, for keys whose
// pages move entries as bytes (longint, alpha) and for reals, whose pages
// are decoded; the last trees three levels deep, so that keys are taken on
// under pages bounded on both sides, one with leaves left at least half
// full, which go on past the bounds they were given unless held to them. The tree verifies and holds exactly
// the keys left, in order: none left behind, no other one taken.
TEST(IndexTrees, SortedKeysRemovedTogetherLeaveExactlyTheOthers) {
    struct Case {
        uint8_t type;
        int16_t alpha;
        int32_t records;
        int32_t values;
        int32_t every;  // of the other records, one in every this many goes
    };
    for (const Case c : {Case{9, 0, 6000, 700, 3}, Case{0, 12, 6000, 700, 3}, Case{1, 0, 6000, 700, 3},
                         Case{0, 80, 24000, 2800, 3}, Case{0, 80, 24000, 2800, 13}}) {
        World world(c.type, c.alpha);
        const auto key = [&](int32_t v, int32_t record) {
            IndexKeyRecord k = c.type == 0 ? AlphaKey("k" + std::to_string(100000 + v)) : LongKey(v);
            k.type = c.type;
            if (c.type == 1) k.real = v / 4.0;
            k.record = record;
            return k;
        };
        // The values in the lowest 3/14 all go, and some records besides.
        std::mt19937 rng(62 + c.type);
        std::vector<IndexKeyRecord> all, removed, kept;
        for (int32_t r = 0; r < c.records; ++r) {
            const int32_t v = int32_t(rng() % uint32_t(c.values));
            all.push_back(key(v, r));
            (v < c.values * 3 / 14 || r % c.every == 0 ? removed : kept).push_back(all.back());
        }
        const auto inOrder = [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
            return CompareIndexKey(a, b, a.record, true) == 2;
        };
        std::sort(removed.begin(), removed.end(), inOrder);
        std::sort(kept.begin(), kept.end(), inOrder);
        const auto depth = [&] {
            int32_t levels = 0;
            for (int32_t page = world.Entry().root; page != kNoIndexPage && levels < 10; ++levels) {
                Handle h = 0;
                LoadIndexPage(page, &h);
                page = IndexPageFirstChild(h);
                ReleaseIndexPage(&h);
            }
            return levels;
        };
        world.Access([&] {
            for (const IndexKeyRecord& k : all) AddIndexKey(k, k.record);
            ASSERT_FALSE(IndexIOError());
            if (c.records > 20000) {
                ASSERT_EQ(depth(), 3);
            }
            EXPECT_TRUE(DeleteSortedIndexKeys(removed)) << int(c.type);
            int32_t count = 0;
            ASSERT_TRUE(VerifyIndexTree(world.Entry().root, &count)) << int(c.type);
            EXPECT_EQ(count, int32_t(kept.size())) << int(c.type);
            std::vector<IndexKeyRecord> left;
            World::Collect(world.Entry().root, &left);
            ASSERT_EQ(left.size(), kept.size()) << int(c.type);
            for (size_t i = 0; i < left.size(); ++i) {
                ASSERT_EQ(left[i].record, kept[i].record) << int(c.type) << " at " << i;
                ASSERT_EQ(CompareIndexKey(left[i], kept[i], -1, true), 0) << int(c.type) << " at " << i;
            }
            // The rest go the same way, down to an empty index.
            EXPECT_TRUE(DeleteSortedIndexKeys(kept));
        });
        EXPECT_EQ(world.Entry().root, kNoIndexPage) << int(c.type);
    }
}

TEST(IndexTrees, AlphaKeysInTheOtherByteOrderReadBackTheSame) {
    World world(0, 40, false);
    std::vector<std::string> texts;
    std::mt19937 rng(11);
    for (int32_t r = 0; r < 1500; ++r) {
        std::string t(size_t(rng() % 30), 'a');
        for (char& c : t) c = char('a' + rng() % 26);
        texts.push_back(t);
    }
    world.Access([&] {
        for (size_t r = 0; r < texts.size(); ++r) AddIndexKey(AlphaKey(texts[r]), int32_t(r));
        for (size_t r = 0; r < texts.size(); r += 3) DeleteIndexKey(AlphaKey(texts[r]), int32_t(r));
        ASSERT_FALSE(IndexIOError());
    });
    std::vector<IndexKeyRecord> before;
    world.Access([&] { World::Collect(world.Entry().root, &before); });
    EXPECT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    DisposeIndexPageCache();
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, 1000);
        std::vector<IndexKeyRecord> after;
        World::Collect(world.Entry().root, &after);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].record, before[i].record);
            EXPECT_EQ(std::string(after[i].alpha + 1, after[i].alpha + 1 + after[i].alpha[0]),
                      std::string(before[i].alpha + 1, before[i].alpha + 1 + before[i].alpha[0]));
        }
    });
}

TEST(IndexTrees, EightByteKeysCompareAsSigned64BitNumbers) {
    const int64_t values[] = {INT64_MAX, -5, 3, INT64_MIN, 0, int64_t(1) << 40, -(int64_t(1) << 40)};
    EXPECT_EQ(CompareIndexKey(TypedKey(25, -1), TypedKey(25, 1), -1, true), 2);
    EXPECT_EQ(CompareIndexKey(TypedKey(25, INT64_MAX), TypedKey(25, INT64_MIN), -1, true), 1);
    EXPECT_EQ(CompareIndexKey(TypedKey(25, 9), TypedKey(25, 9), -1, true), 0);
    World world(25);
    world.Access([&] {
        int32_t r = 0;
        for (int64_t v : values) AddIndexKey(TypedKey(25, v), r++);
        std::vector<IndexKeyRecord> all;
        World::Collect(world.Entry().root, &all);
        std::vector<int64_t> seen;
        for (const IndexKeyRecord& k : all) seen.push_back(k.integer);
        std::vector<int64_t> sorted(std::begin(values), std::end(values));
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(seen, sorted);
    });
}

// Alpha keys of the same bytes are taken as equal without the collation:
// under every comparison setting the collation answers so too, and the
// record number still orders them.
TEST(IndexTrees, AlphaKeysOfTheSameBytesCompareEqualUnderEverySetting) {
    TextComparisonSettings& settings = TextComparisonState();
    const TextComparisonSettings saved = settings;
    struct Setting {
        bool custom;
        int16_t language;
    };
    const Setting settingsToTry[] = {{false, 0}, {true, 0}, {true, kComparisonGerman}};
    const std::vector<std::string> texts = {"", "a", "Abc", "abc", "Stra\xA7" "e", "@x@", "  ", std::string(80, 'z'),
                                            "\x8A\x8E\x9F", "Patient 000000000017"};
    for (const Setting& setting : settingsToTry) {
        settings = saved;
        settings.customSortTables = setting.custom;
        settings.comparisonLanguage = setting.language;
        for (int32_t c = 0; c < 256; ++c) {
            // Reversed orders, so that no table agrees with the byte values.
            settings.customPrimary[c] = uint8_t(255 - c);
            settings.customSecondary[c] = uint8_t(255 - c);
        }
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + " custom " + std::to_string(setting.custom) + " " + std::to_string(setting.language));
            IndexKeyRecord a;
            a.type = 0;
            a.alpha[0] = uint8_t(text.size());
            std::memcpy(a.alpha + 1, text.data(), text.size());
            IndexKeyRecord b = a;
            EXPECT_TRUE(SameAlphaKey(a.alpha, b.alpha));
            EXPECT_EQ(CompareTexts(a.alpha + 1, b.alpha + 1, a.alpha[0], b.alpha[0], false), 0);
            b.record = 7;
            EXPECT_EQ(CompareIndexKey(a, b, -1, true), 0);
            EXPECT_EQ(CompareIndexKey(a, b, 9, true), 1);
            EXPECT_EQ(CompareIndexKey(a, b, 5, true), 2);
            if (!text.empty()) {
                b.alpha[b.alpha[0]] ^= 1;
                EXPECT_FALSE(SameAlphaKey(a.alpha, b.alpha));
            }
        }
    }
    settings = saved;
}

// Texts of signs, letters and characters past ASCII mixed at every place,
// with the language manager and without it: the tree they are added to
// verifies in order, and the unique-value test finds each record's text in
// the tree, held by a record whose text is equal to it.
TEST(IndexTrees, TextsOfSignsLettersAndAccentsAreFoundWhereTheyWereAdded) {
    VIntlMgr* const before = GetDefaultIntlMgr();
    const bool made = GetIntlRegistry() == nullptr;
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    VIntlMgr* const manager = GetDefaultIntlMgr();
    const std::string alphabet = "!-[_0AaZ\x7F\x80\xBB\xD0\xA5\xE9\xFF";
    for (VIntlMgr* setting : {manager, static_cast<VIntlMgr*>(nullptr)}) {
        SCOPED_TRACE(setting ? "with the manager" : "without it");
        SetDefaultIntlMgr(setting);
        World world(0, 40, true);
        std::mt19937 random(60);
        std::vector<std::string> texts;
        for (int32_t r = 0; r < 3000; ++r) {
            std::string t;
            for (size_t j = 1 + random() % 3; j > 0; --j) t.push_back(alphabet[random() % alphabet.size()]);
            texts.push_back(t);
        }
        world.Access([&] {
            for (int32_t r = 0; r < int32_t(texts.size()); ++r) AddIndexKey(AlphaKey(texts[size_t(r)]), r);
            ASSERT_FALSE(IndexIOError());
            int32_t count = 0;
            EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
            int32_t missed = 0;
            for (int32_t r = 0; r < int32_t(texts.size()); ++r) {
                const IndexKeyRecord key = AlphaKey(texts[size_t(r)]);
                const int32_t holder = FindOtherKeyHolder(key, -1);
                const bool found = holder >= 0 && CompareIndexKey(key, AlphaKey(texts[size_t(holder)]), -1, true) == 0;
                if (!found && ++missed <= 5) ADD_FAILURE() << r << ": " << holder;
            }
            EXPECT_EQ(missed, 0);
        });
    }
    SetDefaultIntlMgr(manager);
    if (made) DisposeIntlRegistry();
    SetDefaultIntlMgr(before);
}

// A double-byte manager reads a lead byte without its trail as nothing, so
// "0" and a lead byte is equal to "0" and follows the record order: a tree
// stored with them in the order of a single-byte set verifies no more, and
// is rebuilt.
TEST(IndexTrees, ATreeInAnotherOrderOfALoneLeadByteFailsVerification) {
    if (GetIntlRegistry() != nullptr) GTEST_SKIP() << "a registry is in place";
    VIntlMgr* const before = GetDefaultIntlMgr();
    SetDefaultIntlMgr(nullptr);
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    World world(0, 40, true);
    world.Access([&] {
        AddIndexKey(AlphaKey("0\x8E"), 0);
        AddIndexKey(AlphaKey("0"), 1);
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        DisposeIntlRegistry();
        SetDefaultIntlMgr(nullptr);
        ASSERT_NE(CreateIntlRegistry(1041), nullptr);
        EXPECT_FALSE(VerifyIndexTree(world.Entry().root, &count));
    });
    DisposeIntlRegistry();
    SetDefaultIntlMgr(before);
}

TEST(IndexTrees, ATransactionChangesOnlyItsPrivateTrees) {
    World world(9);
    world.Access([&] {
        for (int32_t r = 0; r < 10; ++r) AddIndexKey(LongKey(r), r);
    });
    const int32_t root = world.Entry().root;
    World::TheLog().inTransaction = true;
    world.Access([&] {
        // Records of the transaction: added then removed leave nothing.
        for (int32_t r = 0; r < 2000; ++r) AddIndexKey(LongKey(r % 97), kTransactionRecordBase + r);
        EXPECT_NE(TransactionAddedRoot(), kNoIndexPage);
        for (int32_t r = 0; r < 2000; ++r) DeleteIndexKey(LongKey(r % 97), kTransactionRecordBase + r);
        ASSERT_FALSE(IndexIOError());
        EXPECT_EQ(TransactionAddedRoot(), kNoIndexPage);
        EXPECT_EQ(TransactionRemovedRoot(), kNoIndexPage);
        EXPECT_EQ(CountTransactionIndexPages(world.Index()), 0);
        // A stored record's key goes to the removed-keys tree only.
        DeleteIndexKey(LongKey(3), 3);
        EXPECT_EQ(TransactionAddedRoot(), kNoIndexPage);
        ASSERT_NE(TransactionRemovedRoot(), kNoIndexPage);
        CurrentIndexAccess().privateSwitch = 1;
        std::vector<IndexKeyRecord> removed;
        World::Collect(TransactionRemovedRoot(), &removed);
        CurrentIndexAccess().privateSwitch = 0;
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].record, 3);
        // Adding it back cancels the removal.
        AddIndexKey(LongKey(3), 3);
        EXPECT_EQ(TransactionRemovedRoot(), kNoIndexPage);
        DisposeTransactionIndexPages();
    });
    World::TheLog().inTransaction = false;
    EXPECT_EQ(world.Entry().root, root);
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(root, &count));
        EXPECT_EQ(count, 10);
    });
}

TEST(IndexTrees, KeysOfRecordsAboveTheBuildPositionAreLeftToTheBuild) {
    World world(9);
    SetIndexBuildPosition(world.Index(), 10);
    world.Access([&] {
        AddIndexKey(LongKey(1), 11);
        AddIndexKey(LongKey(1), 10);
        std::vector<IndexKeyRecord> all;
        World::Collect(world.Entry().root, &all);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].record, 10);
    });
    SetIndexBuildPosition(0, -1);
}

TEST(IndexTrees, ALoopingIndexIsReportedDamagedInsteadOfRecursing) {
    World world(9);
    world.Access([&] {
        for (int32_t r = 0; r < 5; ++r) AddIndexKey(LongKey(r), r);
        // The root made its own child.
        const int32_t root = world.Entry().root;
        Handle page = 0;
        LoadIndexPage(root, &page);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        c.firstChild = root;
        for (IndexKeyRecord& e : c.entries) e.child = root;
        ASSERT_TRUE(EncodeIndexPage(page, c));
        ReleaseIndexPage(&page);
        AddIndexKey(LongKey(9), 9);
        EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
        DeleteIndexKey(LongKey(2), 2);
        EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
        int32_t count = 0;
        EXPECT_FALSE(VerifyIndexTree(root, &count));
        EXPECT_EQ(world.Entry().useMark, kIndexInUse);
    });
    // The damage mark stays apart from the use mark: the index is free and
    // handed on for deletion.
    EXPECT_EQ(world.Entry().useMark, 0);
    EXPECT_EQ(world.Entry().damaged, 1);
    EXPECT_EQ(World::TheLog().damaged, std::vector<int16_t>{1});
}

// A page whose header does not fit its block is refused on the way down,
// for a key added and for one removed, and the tree is left as it was.
TEST(IndexTrees, APageWhoseHeaderDoesNotFitItsBlockIsReportedDamaged) {
    struct Damage {
        const char* what;
        int32_t offset;
        uint16_t value;
    };
    const Damage damages[] = {{"count past the largest page", kPageKeyCount, 300},
                              {"negative count", kPageKeyCount, 0xFFFF},
                              {"entries past the block", kPageEntryBytes, 4000}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        World world(9);
        world.Access([&] {
            for (int32_t r = 0; r < 5; ++r) AddIndexKey(LongKey(r), r);
            Handle page = 0;
            LoadIndexPage(world.Entry().root, &page);
            mac::StoreLE16(CacheHandleData(page) + d.offset, d.value);
            ReleaseIndexPage(&page);
            const int32_t root = world.Entry().root;
            AddIndexKey(LongKey(9), 9);
            EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
            DeleteIndexKey(LongKey(2), 2);
            EXPECT_EQ(IndexLastError(), kIndexPageDamagedErr);
            EXPECT_EQ(world.Entry().root, root);
        });
    }
}

TEST(IndexPages, AStoredPageWithAnImpossibleCountIsRefused) {
    World world(9);
    world.Access([&] {
        for (int32_t r = 0; r < 3; ++r) AddIndexKey(LongKey(r), r);
    });
    ASSERT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    DisposeIndexPageCache();
    int32_t size = 0;
    const int32_t address = GetIndexPageAddress(world.Entry().root, world.Index(), &size);
    ASSERT_GT(address, 0);
    // Key count 300 over a capacity of 254.
    uint8_t count[2];
    mac::StoreLE16(count, 300);
    SeekDataSegment(uint32_t(address), 2);
    WriteFileChecked(count, 2, TheDataFile().currentDataFile);
    ASSERT_EQ(LastToolboxError(), 0);
    world.Access([&] {
        Handle page = 0;
        LoadIndexPage(world.Entry().root, &page);
        EXPECT_EQ(page, 0);
        EXPECT_TRUE(IndexIOError());
        EXPECT_EQ(IndexLastError(), kIndexPageCountErr);
    });
    EXPECT_EQ(World::TheLog().errors, std::vector<int16_t>{kIndexPageCountErr});
    EXPECT_EQ(World::TheLog().damaged, std::vector<int16_t>{1});
}

TEST(IndexPages, ParsedPagesCheckCountsOffsetsAndEntries) {
    World world(0, 20);
    IndexPageContents contents;
    Handle page = 0;
    const std::vector<uint8_t> empty = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ParseStoredIndexPage(empty, 0, 170, true, &page), 0);
    AppendIndexEntry(
        [] {
            IndexKeyRecord k = AlphaKey("abc");
            k.record = 4;
            return k;
        }(),
        page);
    AppendIndexEntry(
        [] {
            IndexKeyRecord k = AlphaKey("abd");
            k.record = 2;
            return k;
        }(),
        page);
    EXPECT_TRUE(VerifyIndexPage(page, world.Index(), nullptr));
    const std::vector<uint8_t> good = StoredIndexPageBytes(page, true);
    DisposeCacheHandle(page);
    ASSERT_EQ(good.size(), size_t(8 + 2 * 12 + 2 * 4));
    struct Case {
        int32_t at;
        uint8_t value;
        int16_t error;
    };
    const Case cases[] = {{2, 200, kIndexPageCountErr},            // more keys than the page holds
                          {3, 0x80, kIndexPageCountErr},           // a negative count
                          {0, 0x30, kIndexPageCountErr},           // entries past the bytes
                          {8 + 8, 90, kIndexPageDamagedErr},       // a key longer than 80
                          {8 + 24 + 4, 40, kIndexPageDamagedErr},  // an offset outside the entries
                          {8 + 3, 0x80, kIndexPageDamagedErr}};    // a negative record number
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[size_t(c.at)] = c.value;
        Handle out = 0;
        EXPECT_EQ(ParseStoredIndexPage(bad, 0, 170, true, &out), c.error) << c.at;
        EXPECT_EQ(out, 0);
    }
    // Out of order keys parse, and fail the verification.
    std::vector<uint8_t> swapped = good;
    swapped[8 + 8 + 3] = 'z';
    Handle out = 0;
    ASSERT_EQ(ParseStoredIndexPage(swapped, 0, 170, true, &out), 0);
    EXPECT_FALSE(VerifyIndexPage(out, world.Index(), nullptr));
    DisposeCacheHandle(out);
}

}  // namespace

namespace {

TEST(IndexAccess, ASecondProcessWaitsUntilTheFirstEndsItsAccess) {
    IndexTestWorld world(9);
    ProcessHarness harness;
    std::vector<int32_t> steps;
    bool letGo = false;
    harness.Launch([&] {
        ASSERT_TRUE(BeginTableIndexAccess(1));
        steps.push_back(1);
        while (!letGo) YieldAbsolute();
        AddIndexKey(LongKey(1), 1);
        EndTableIndexAccess();
        steps.push_back(2);
    });
    ASSERT_TRUE(harness.RunUntil([&] { return steps.size() == 1; }));
    harness.Launch([&] {
        ASSERT_TRUE(BeginTableIndexAccess(1));
        steps.push_back(3);
        AddIndexKey(LongKey(2), 2);
        EndTableIndexAccess();
        steps.push_back(4);
    });
    EXPECT_FALSE(harness.RunUntil([&] { return steps.size() > 1; }, 20));
    letGo = true;
    ASSERT_TRUE(harness.RunUntil([&] { return steps.size() == 4; }));
    EXPECT_EQ(steps, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(world.Entry().useMark, 0);
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, 2);
    });
}

}  // namespace

namespace {

// The holder adds indexes while another process waits for its index, so
// the table of entries moves: the waiter marks and reads the entry where it
// lies after its wait.
TEST(IndexAccess, AProcessWaitingWhileIndexesAreAddedMarksTheEntryWhereItNowLies) {
    IndexTestWorld world(9);
    ProcessHarness harness;
    std::vector<int32_t> steps;
    bool letGo = false;
    uint8_t markHeld = 0;
    int16_t holderSeen = 0;
    int16_t waiter = 0;
    harness.Launch([&] {
        ASSERT_TRUE(BeginTableIndexAccess(1));
        steps.push_back(1);
        while (!letGo) YieldAbsolute();
        IndexFieldPath path;
        path.words[1] = 1;
        for (int16_t field = 2; field < 200; ++field) {
            path.words[0] = field;
            ASSERT_GT(AddIndexEntry(9, 0, path), 1);
        }
        EndTableIndexAccess();
        steps.push_back(2);
    });
    ASSERT_TRUE(harness.RunUntil([&] { return steps.size() == 1; }));
    harness.Launch([&] {
        waiter = int16_t(GetCurrentProcessNumber());
        ASSERT_TRUE(BeginTableIndexAccess(1));
        markHeld = GetIndexEntry(1)->useMark;
        holderSeen = GetIndexEntry(1)->holder;
        AddIndexKey(LongKey(2), 2);
        EndTableIndexAccess();
        steps.push_back(3);
    });
    EXPECT_FALSE(harness.RunUntil([&] { return steps.size() > 1; }, 20));
    letGo = true;
    ASSERT_TRUE(harness.RunUntil([&] { return steps.size() == 3; }));
    EXPECT_EQ(markHeld, kIndexInUse);
    EXPECT_EQ(holderSeen, waiter);
    EXPECT_EQ(world.Entry().useMark, 0);
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, 1);
    });
}

// The last process's access is kept for the next question: each of two
// processes taking turns reads its own, and a released access is not
// answered again.
TEST(IndexAccess, EachProcessReadsItsOwnAccessAndAReleasedOneIsNotKept) {
    IndexTestWorld world(9);
    ProcessHarness harness;
    int32_t done = 0;
    std::vector<uint8_t> seen;
    for (const uint8_t mark : {uint8_t(3), uint8_t(5)}) {
        harness.Launch([&, mark] {
            CurrentIndexAccess().backwardReadAhead = mark;
            for (int32_t turn = 0; turn < 3; ++turn) {
                YieldAbsolute();
                seen.push_back(CurrentIndexAccess().backwardReadAhead);
            }
            ++done;
        });
    }
    ASSERT_TRUE(harness.RunUntil([&] { return done == 2; }));
    EXPECT_EQ(seen, (std::vector<uint8_t>{3, 5, 3, 5, 3, 5}));
    CurrentIndexAccess().backwardReadAhead = 7;
    ReleaseProcessIndexAccess(GetCurrentProcessNumber());
    EXPECT_EQ(CurrentIndexAccess().backwardReadAhead, 0);
}

TEST(IndexAccess, AnEndingProcessReleasesItsUseMarkAndPrivatePages) {
    IndexTestWorld world(9);
    IndexTestWorld::TheLog().inTransaction = true;
    ASSERT_TRUE(BeginTableIndexAccess(1));
    AddIndexKey(LongKey(1), kTransactionRecordBase);
    EXPECT_EQ(CountTransactionIndexPages(1), 1);
    // The process ends without ending its access.
    ReleaseProcessIndexAccess(GetCurrentProcessNumber());
    EXPECT_EQ(world.Entry().useMark, 0);
    EXPECT_EQ(CountTransactionIndexPages(1), 0);
    IndexTestWorld::TheLog().inTransaction = false;
    world.Access([] { AddIndexKey(LongKey(2), 2); });
    EXPECT_EQ(world.Entry().useMark, 0);
}

}  // namespace

namespace {

TEST(IndexTrees, PackedCachedPagesAreUnpackedWhenLoaded) {
    IndexTestWorld world(9);
    std::vector<int32_t> pages;
    world.Access([&] {
        for (int32_t r = 0; r < 3000; ++r) AddIndexKey(LongKey(r % 40), r);
        IndexTestWorld::Pages(world.Entry().root, &pages);
    });
    ASSERT_EQ(WriteChangedIndexPages(world.Index()), mac::noErr);
    int32_t saved = 0;
    for (int32_t p : pages) saved += PackIndexPage(FindCachedIndexPage(p, world.Index(), false));
    EXPECT_GT(saved, 0);
    world.Access([&] {
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(world.Entry().root, &count));
        EXPECT_EQ(count, 3000);
        DeleteIndexKey(LongKey(7), 7);
        EXPECT_FALSE(IndexIOError());
    });
}

}  // namespace

namespace {

// A process that ends inside an index access gives the index back: the
// next process enters it without waiting.
TEST(IndexAccessAtProcessEnd, AnEndingProcessReleasesTheIndexItHolds) {
    IndexTestWorld world(9);
    ProcessHarness harness;
    bool entered = false;
    harness.Launch([&] {
        ASSERT_TRUE(BeginTableIndexAccess(world.Index()));
        AddIndexKey(LongKey(1), 0);
        entered = true;
        EndCurrentProcess();
    });
    ASSERT_TRUE(harness.RunUntil([&] { return entered && world.Entry().useMark == 0; }));
    bool second = false;
    harness.Launch([&] {
        second = BeginTableIndexAccess(world.Index());
        EndTableIndexAccess();
    });
    EXPECT_TRUE(harness.RunUntil([&] { return second; }, 20));
}

}  // namespace
