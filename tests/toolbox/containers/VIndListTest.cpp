// Tests of the indexed list of variable-length items: offsets matching the
// data after every change, and shortage leaving the list unchanged.
#include "toolbox/containers/VIndList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies each item, so the result stays valid when the list changes later. A null item pointer is
// recorded as an empty string, which makes it look the same as an empty item.
std::vector<std::string> Items(VIndList& list) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        int32_t length = 0;
        auto* p = static_cast<const char*>(list.GetItemPtr(i, &length));
        v.emplace_back(p ? std::string(p, size_t(length)) : std::string());
    }
    return v;
}

// Offsets are checked apart from the items because an empty item shares its offset with the item
// after it.
std::vector<int32_t> Offsets(const VIndList& list) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < list.GetCount(); ++i) v.push_back(list.GetOffset(i));
    return v;
}

// ab, an empty item, cde.
void Fill(VIndList& list) {
    list.Add("ab", 2);
    list.Add("", 0);
    list.Add("cde", 3);
}

// Orders items as bytes, the shorter first on a common prefix.
class ByteOrderedList : public VIndList {
public:
    ByteOrderedList() : VIndList(2, 8, kIndListOrdered) {}
    // The lengths come in as arguments since items carry no terminator. The result is reduced to
    // -1, 0 or 1.
    int32_t CompareItems(const void* a, int32_t al, const void* b, int32_t bl) override {
        int c = std::string(static_cast<const char*>(a), size_t(al))
                    .compare(std::string(static_cast<const char*>(b), size_t(bl)));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
};

TEST(VIndList, ItemsLieEndToEnd) {
    VIndList list(2, 8, 0);
    Fill(list);
    // An item's length is the distance to the next offset, or to the data size for the last one: 2
    // - 0 = 2, 2 - 2 = 0 and 5 - 2 = 3.
    EXPECT_EQ(Offsets(list), (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(list.GetDataSize(), 5);
    char out[8] = {'x'};
    int32_t length = -1;
    list.GetItem(1, out, 8, &length);
    EXPECT_EQ(length, 0);
    list.GetItem(2, out, 2, &length);  // cut to the maximum
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(out, 2), "cd");
    length = -1;
    // Index 3 equals the count and is outside, so the length keeps its preset -1.
    list.GetItem(3, out, 8, &length);
    EXPECT_EQ(length, -1);
}

TEST(VIndList, Removal) {
    VIndList a(2, 8, 0);
    Fill(a);
    a.DeleteItem(0);
    // Removing the two bytes of ab lowers both later offsets from 2 to 0.
    EXPECT_EQ(Offsets(a), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Items(a), (std::vector<std::string>{"", "cde"}));

    VIndList b(2, 8, 0);
    Fill(b);
    // The arguments are a first index and a number of items, so this removes items 1 and 2.
    b.DeleteRange(1, 2);
    EXPECT_EQ(Items(b), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(b.GetDataSize(), 2);

    VIndList c(2, 8, 0);
    Fill(c);
    c.Add("fg", 2);
    // Two items from index 0 go, ab and the empty one; cde moves down to offset 0 and fg to 3.
    c.DeleteRange(0, 2);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"cde", "fg"}));
    EXPECT_EQ(Offsets(c), (std::vector<int32_t>{0, 3}));
    c.DeleteRange(1, 2);  // the end lies outside: nothing
    c.DeleteItem(5);
    EXPECT_EQ(c.GetCount(), 2);
    c.DeleteLast();
    EXPECT_EQ(Items(c), (std::vector<std::string>{"cde"}));
    c.Clear();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_EQ(c.GetDataSize(), 0);
}

TEST(VIndList, InsertAndReplaceMoveTheLaterOffsets) {
    VIndList list(2, 8, 0);
    Fill(list);
    EXPECT_TRUE(list.InsertItem("XY", 1, 2));
    // An index equal to the count, here 4, appends. Beyond that, or below zero, the insertion is
    // refused rather than clamped.
    EXPECT_TRUE(list.InsertItem("end", 4, 3));
    EXPECT_FALSE(list.InsertItem("no", 6, 2));
    EXPECT_FALSE(list.InsertItem("no", -1, 2));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"ab", "XY", "", "cde", "end"}));
    EXPECT_EQ(Offsets(list), (std::vector<int32_t>{0, 2, 4, 4, 7}));
    // Two bytes become six, so the offsets after item 1 rise by 4. The next call shrinks cde by 2,
    // which takes the last offset from 7 to 11 and then 9.
    EXPECT_TRUE(list.ReplaceItem(1, "longer", 6));
    EXPECT_TRUE(list.ReplaceItem(3, "c", 1));
    // Emptying the last item moves no offset and only lowers the data size, from 12 to 9.
    EXPECT_TRUE(list.ReplaceItem(4, "", 0));
    EXPECT_FALSE(list.ReplaceItem(5, "x", 1));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"ab", "longer", "", "c", ""}));
    EXPECT_EQ(Offsets(list), (std::vector<int32_t>{0, 2, 8, 8, 9}));
    EXPECT_EQ(list.GetDataSize(), 9);
}

TEST(VIndList, OrderedAddKeepsTheOrder) {
    ByteOrderedList list;
    // Equal items are both kept, and the empty one sorts first.
    for (const char* s : {"pear", "apple", "fig", "apple", ""}) list.Add(s, int32_t(std::strlen(s)));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"", "apple", "apple", "fig", "pear"}));
    int32_t index = -1;
    EXPECT_TRUE(list.BinarySearch("fig", 3, &index));
    EXPECT_EQ(index, 3);
    // On a miss the index is where the item would go: grape belongs after fig at 3, so 4.
    EXPECT_FALSE(list.BinarySearch("grape", 5, &index));
    EXPECT_EQ(index, 4);
}

TEST(VIndList, ShortageLeavesTheListUnchanged) {
    const std::string filler(99, 'a');
    const std::string longer(150, 'b');
    // Each operation, with the n-th allocation failing, on a list whose data
    // (room 100) and offsets (room 1) are both full.
    const std::function<bool(VIndList&)> operations[] = {
        [](VIndList& l) { return l.Add("bc", 2) >= 0; },
        [](VIndList& l) { return l.InsertItem("bc", 0, 2); },
        [&](VIndList& l) { return l.ReplaceItem(0, longer.data(), 150); },
    };
    for (const auto& operation : operations) {
        // With n = 2 the first allocation succeeds and the second fails, which checks that a
        // half-made change leaves items and offsets matching.
        for (int32_t n = 1; n <= 2; ++n) {
            VIndList list(1, 100, 0);
            list.Add(filler.data(), 99);
            bool done;
            {
                mac::ScopedAllocationFailure fail(n);
                done = operation(list);
            }
            // Each operation outgrows the room of 100, so failing the first allocation must make
            // it fail.
            EXPECT_TRUE(n > 1 || !done);
            if (done) continue;  // the n-th allocation was not needed
            EXPECT_EQ(Items(list), std::vector<std::string>{filler}) << n;
            EXPECT_EQ(Offsets(list), (std::vector<int32_t>{0})) << n;
        }
    }
}

TEST(VIndList, ItemsOfTheListItselfCanBeAddedAndReplaced) {
    VIndList list(1, 4, 0);
    list.Add("abcd", 4);
    int32_t length = 0;
    // This pointer leads into the list's own data. Adding from it needs 8 bytes with a step of 4,
    // so the block grows while it is the source.
    const void* first = list.GetItemPtr(0, &length);
    EXPECT_EQ(list.Add(first, length), 1);
    // The pointer is fetched again after each change, because growth may have moved the data.
    first = list.GetItemPtr(0, &length);
    // Starts one byte into item 0, so item 1 becomes bcd.
    EXPECT_TRUE(list.ReplaceItem(1, static_cast<const char*>(first) + 1, 3));
    first = list.GetItemPtr(0, &length);
    EXPECT_TRUE(list.InsertItem(first, 0, length));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"abcd", "abcd", "bcd"}));
}

}  // namespace
