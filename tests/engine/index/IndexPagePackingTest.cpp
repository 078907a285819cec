// The packed form of idle index pages: every packable key type, leaves
// without child bytes, shared keys, wide record numbers and children, and
// the pages that stay as they are.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

// Builds index pages from small case descriptions, packs them in place, unpacks them and compares
// the decoded entries with those read beforehand. A second test takes one page that can be packed
// through the states in which PackIndexPage must return 0. Both get their pages from MakePage and
// dispose of the handles themselves.
struct PageCase {
    const char* name;
    uint8_t keyType;
    int32_t keys;
    bool equalKeys;
    int32_t recordBase;
    int32_t childBase;  // -1: a leaf
};

Handle MakePage(const PageCase& c) {
    Handle page = 0;
    const std::vector<uint8_t> empty = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ParseStoredIndexPage(empty, c.keyType, 256, true, &page), 0);
    for (int32_t i = 0; i < c.keys; ++i) {
        IndexKeyRecord k;
        k.type = c.keyType;
        k.record = c.recordBase + i;
        // A leaf gives every entry child -1; otherwise children run upwards with the records, so
        // base 40000 and 150 keys give 40000 to 40149.
        k.child = c.childBase < 0 ? -1 : c.childBase + i;
        const int32_t v = c.equalKeys ? 5 : i;
        // Type 6 has only two values, kept in ascending order: of 256 keys the first 85 hold 0 and
        // the rest 1. The other types start at -100, so negative values are covered too.
        k.integer = c.keyType == 6 ? (i >= c.keys / 3 ? 1 : 0) : v - 100;
        // Quarters are exact in binary, which lets the test compare reals with plain equality.
        k.real = v * 0.25;
        k.date[0] = int16_t(1 + v % 28);
        k.date[1] = int16_t(1 + v % 12);
        k.date[2] = int16_t(1990 + v);
        // The first byte is the length, 3 to 22. For v = 5 it is 8 and the text runs from 'g' to
        // 'n'.
        k.alpha[0] = uint8_t(3 + v % 20);
        for (int32_t j = 1; j <= k.alpha[0]; ++j) k.alpha[j] = uint8_t('a' + (v + j) % 26);
        AppendIndexEntry(k, page);
    }
    // Idle: no users, nothing changed.
    mac::StoreLE16(CacheHandleData(page) + kPageUseCount, 0);
    CacheHandleData(page)[kPageChanged] = 0;
    return page;
}

TEST(IndexPagePacking, EveryPackableTypeUnpacksToTheSameEntries) {
    // The bases set the widths: 16777210 passes 2^24 at the seventh key, and 100000 does not fit
    // in 16 bits.
    const PageCase cases[] = {
        {"alpha leaf", 0, 120, false, 0, -1},
        {"alpha shared", 0, 200, true, 0, -1},
        {"real", 1, 150, false, 10, 3},
        {"date", 4, 150, false, 10, 40000},
        {"boolean", 6, 256, false, 0, -1},
        {"integer shared", 8, 256, true, 16777210, -1},
        {"long children", 9, 200, false, 5, 100000},
        {"time", 11, 30, false, 0, 7},
    };
    for (const PageCase& c : cases) {
        const Handle page = MakePage(c);
        IndexPageContents before, after;
        // Decoded before packing, because packing rewrites this same handle.
        ASSERT_TRUE(DecodeIndexPage(page, &before)) << c.name;
        const int32_t size = GetCacheHandleSize(page);
        const int32_t saved = PackIndexPage(page);
        EXPECT_GT(saved, 0) << c.name;
        EXPECT_TRUE(IsIndexPagePacked(page)) << c.name;
        EXPECT_EQ(GetCacheHandleSize(page), size - saved);
        ASSERT_TRUE(UnpackIndexPage(page)) << c.name;
        EXPECT_FALSE(IsIndexPagePacked(page));
        ASSERT_TRUE(DecodeIndexPage(page, &after)) << c.name;
        ASSERT_EQ(after.entries.size(), before.entries.size()) << c.name;
        EXPECT_EQ(after.firstChild, before.firstChild);
        for (size_t i = 0; i < after.entries.size(); ++i) {
            const IndexKeyRecord &a = after.entries[i], &b = before.entries[i];
            ASSERT_EQ(a.record, b.record) << c.name << " " << i;
            ASSERT_EQ(a.child, b.child) << c.name << " " << i;
            ASSERT_EQ(a.integer, b.integer) << c.name << " " << i;
            ASSERT_EQ(a.real, b.real) << c.name << " " << i;
            ASSERT_EQ(std::memcmp(a.date, b.date, sizeof a.date), 0) << c.name << " " << i;
            // Compares the length byte and the characters it counts; bytes past the text may
            // differ.
            ASSERT_EQ(std::memcmp(a.alpha, b.alpha, size_t(b.alpha[0]) + 1), 0) << c.name << " " << i;
        }
        DisposeCacheHandle(page);
    }
}

TEST(IndexPagePacking, BusyChangedEightByteAndSettingOffPagesStayAsTheyAre) {
    const PageCase leaf{"long", 9, 100, false, 0, -1};
    Handle page = MakePage(leaf);
    mac::StoreLE16(CacheHandleData(page) + kPageUseCount, 1);
    EXPECT_EQ(PackIndexPage(page), 0);
    // Each obstacle is removed before the next is set, so every 0 has a single cause.
    mac::StoreLE16(CacheHandleData(page) + kPageUseCount, 0);
    CacheHandleData(page)[kPageDirty] = 1;
    EXPECT_EQ(PackIndexPage(page), 0);
    CacheHandleData(page)[kPageDirty] = 0;
    SetIndexPagePurgeSetting(false);
    EXPECT_EQ(PackIndexPage(page), 0);
    SetIndexPagePurgeSetting(true);
    // The same page now packs, which shows that the zeros above came from its state and the
    // setting. With the setting on again, the 0 for the 8-byte page below comes from its key type.
    EXPECT_GT(PackIndexPage(page), 0);
    DisposeCacheHandle(page);
    const PageCase wide{"8-byte", 25, 100, false, 0, -1};
    page = MakePage(wide);
    EXPECT_EQ(PackIndexPage(page), 0);
    DisposeCacheHandle(page);
}

}  // namespace
