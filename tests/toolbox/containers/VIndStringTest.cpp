// Tests of the text lists: text ordering, Pascal-string items with a value,
// and the list that keeps and reuses the indexes of removed items.
#include "toolbox/containers/VIndString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first byte holds the length and the text follows without a terminator.
std::string PString(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(VIndString, OrderedListSortsAsText) {
    VIndString list(16, kIndListOrdered);
    for (const char* s : {"pear", "apple", "Fig", "fig"}) list.AddCString(s);
    uint8_t out[256];
    // Plain byte order would put Fig before apple, as capitals have lower codes; here the letters
    // decide before their case.
    const char* expected[] = {"apple", "Fig", "fig", "pear"};
    for (int32_t i = 0; i < 4; ++i) {
        list.GetPString(i, out, 255);
        EXPECT_EQ(PString(out), expected[i]) << i;
    }
    // The maximum limits the characters, not counting the length byte, and the result is the
    // length after the cut.
    EXPECT_EQ(list.GetPString(0, out, 3), 3);
    EXPECT_EQ(PString(out), "app");
}

TEST(VIndString, PascalStringsWithALong) {
    VIndString list(16, 0);
    const uint8_t abc[] = {3, 'a', 'b', 'c'};
    EXPECT_EQ(list.AddPStringWithLong(abc, 7), 0);
    int32_t length = 0;
    list.GetItemPtr(0, &length);
    EXPECT_EQ(length, 8);  // length byte, three characters, the value at 4
    uint8_t out[256];
    int32_t value = 0;
    list.GetPStringWithLong(0, out, 255, &value);
    EXPECT_EQ(PString(out), "abc");
    EXPECT_EQ(value, 7);
    list.GetPStringWithLong(0, out, 2, &value);
    EXPECT_EQ(PString(out), "ab");

    const std::string longest(300, 'z');
    EXPECT_EQ(list.AddCStringWithLong(longest.c_str(), -9), 1);
    list.GetItemPtr(1, &length);
    // The text is cut to the 255 characters a length byte can express: 1 + 255 + 4 = 260.
    EXPECT_EQ(length, 260);
    list.GetPStringWithLong(1, out, 255, &value);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(value, -9);

    // An item too short for the layout gives nothing rather than stray bytes.
    list.Add("\x09x", 2);
    // The item's length byte claims nine characters but only one follows. The preset 5 shows that
    // the value is really set to 0.
    value = 5;
    list.GetPStringWithLong(2, out, 255, &value);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(value, 0);
}

TEST(ComparePascalItems, ComparesTheTextsAfterTheLengthBytes) {
    const uint8_t a[] = {3, 'f', 'i', 'g', 0, 9, 9, 9, 9};
    const uint8_t b[] = {4, 'p', 'e', 'a', 'r', 1, 1, 1, 1};
    // The first letters decide, f before p. Comparing from byte 0 would compare the lengths as
    // well.
    EXPECT_LT(ComparePascalItems(a, sizeof a, b, sizeof b), 0);
    EXPECT_GT(ComparePascalItems(b, sizeof b, a, sizeof a), 0);
    const uint8_t a2[] = {3, 'f', 'i', 'g', 0, 1, 2, 3, 4};
    // The texts are equal and only the bytes behind them differ, so those must not count.
    EXPECT_EQ(ComparePascalItems(a, sizeof a, a2, sizeof a2), 0);
}

TEST(VFIIndString, RemovedIndexesStayAndAreReused) {
    VFIIndString list;
    list.AddCString("one");
    list.AddCString("two");
    list.AddCString("three");
    list.DeleteItem(1);
    list.DeleteItem(1);  // already free: nothing
    // The count covers live items only, while three keeps index 2. Looping up to GetCount would
    // therefore miss it.
    EXPECT_EQ(list.GetCount(), 2);
    uint8_t out[256];
    list.GetPString(2, out, 255);
    EXPECT_EQ(PString(out), "three");
    list.GetPString(1, out, 255);
    EXPECT_EQ(PString(out), "");
    // The freed index is used before the list grows; with none left, four goes to the end at 3.
    EXPECT_EQ(list.AddCString("again"), 1);
    EXPECT_EQ(list.GetCount(), 3);
    list.GetPString(1, out, 255);
    EXPECT_EQ(PString(out), "again");
    EXPECT_EQ(list.AddCString("four"), 3);
    list.DeleteItem(0);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear also forgets the freed indexes, so numbering starts again at 0.
    EXPECT_EQ(list.AddCString("x"), 0);
}

TEST(VFIIndString, AFreeSlotCutOffTheEndIsNotReused) {
    VFIIndString list;
    list.AddCString("one");
    list.AddCString("two");
    list.DeleteItem(1);
    list.DeleteLast();  // removes the freed slot itself
    // Index 1 is now a new place at the end. A remembered free index 1 would refer to a slot that
    // no longer exists, so the text is checked as well as the index.
    EXPECT_EQ(list.AddCString("again"), 1);
    uint8_t out[256];
    list.GetPString(1, out, 255);
    EXPECT_EQ(PString(out), "again");
}

}  // namespace
