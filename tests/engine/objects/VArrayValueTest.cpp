// The kind-independent array operations: resizing, insertion, deletion,
// sorting with linked partners, link groups and the append family.
#include "engine/objects/VArrayValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Each value goes in through AppendLong, so elements are numbered from 1 in list order and no
// element is current until a test sets one.
VArrayLong Longs(std::initializer_list<int32_t> values) {
    VArrayLong a;
    for (int32_t v : values) a.AppendLong(v, false);
    return a;
}

// Element numbers start at 1 and run up to and including GetCount, so one comparison with a vector
// checks count, order and content together.
std::vector<int32_t> Elements(const VArrayLong& a) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= a.GetCount(); ++i) out.push_back(a.GetLong(i));
    return out;
}

// Each text is a new heap object handed to the array and not deleted here.
void AppendTexts(VArrayString& a, std::initializer_list<const char*> texts) {
    for (const char* t : texts) {
        VText* s = new VText();
        s->FromCString(t, kCharSetAnsi);
        a.AppendText(s, false);
    }
}

// An element can exist without a string. Such an element reads as "<missing>", which keeps it
// distinct from one holding an empty text.
std::string Text(const VArrayString& a, int32_t i) {
    const VString* s = a.GetElementPointer(i);
    if (!s) return "<missing>";
    char out[256];
    s->ToCString(out, sizeof out, kCharSetAnsi);
    return out;
}

}  // namespace

// The link is made from the texts while the sort is called on the numbers, so a link has to work
// in both directions.
TEST(VArrayValue, SortWithLinkedTextArrayMovesBothAndTheCurrentElement) {
    VArrayLong numbers = Longs({3, 1, 2});
    VArrayString texts;
    AppendTexts(texts, {"c", "a", "b"});
    texts.LinkTo(&numbers);
    // The current element follows its value, not its position: 3 starts at element 1, moves to 3
    // in the ascending sort and returns to 1 in the descending one.
    numbers.SetCurrentElement(1);

    numbers.Sort(false);

    EXPECT_EQ(Elements(numbers), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Text(texts, 1), "a");
    EXPECT_EQ(Text(texts, 2), "b");
    EXPECT_EQ(Text(texts, 3), "c");
    EXPECT_EQ(numbers.GetCurrentElement(), 3);

    numbers.Sort(true);
    EXPECT_EQ(Elements(numbers), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(Text(texts, 1), "c");
    EXPECT_EQ(numbers.GetCurrentElement(), 1);
}

// Three numbers linked to two cannot be permuted together. The sort is given up before anything
// moves, so both arrays keep their order.
TEST(VArrayValue, PartnerOfAnotherCountStopsTheSort) {
    VArrayLong numbers = Longs({3, 1, 2});
    VArrayLong partner = Longs({9, 8});
    numbers.LinkTo(&partner);
    numbers.Sort(false);
    EXPECT_EQ(Elements(numbers), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(Elements(partner), (std::vector<int32_t>{9, 8}));
}

TEST(VArrayValue, SortsLargeArraysIncludingRunsAndSortedInput) {
    for (int32_t pattern = 0; pattern < 3; ++pattern) {
        VArrayLong a;
        for (int32_t i = 0; i < 2000; ++i) {
            // Pattern 0 scatters 2000 values over 1009 remainders (0, 856, 703 and so on), so many
            // repeat. Pattern 1 is ascending input sorted descending, and pattern 2 is one run of
            // fives.
            const int32_t v = pattern == 0 ? (i * 7919) % 1009 : (pattern == 1 ? i : 5);
            a.AppendLong(v, false);
        }
        a.Sort(pattern == 1);
        for (int32_t i = 2; i <= a.GetCount(); ++i) {
            if (pattern == 1)
                ASSERT_GE(a.GetLong(i - 1), a.GetLong(i));
            else
                ASSERT_LE(a.GetLong(i - 1), a.GetLong(i));
        }
    }
}

TEST(VArrayValue, InsertOpensZeroElementsAndDeleteShrinksTheBlockExactly) {
    VArrayLong a = Longs({1, 2, 3});
    // The arguments are position and number: the two zeros become elements 2 and 3, and the old
    // element 2 moves to 4.
    a.InsertElements(2, 2, true);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{1, 0, 0, 2, 3}));

    VArrayLong b = Longs({10, 20, 30});
    b.DeleteElements(2, 1);
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(b.GetCapacity(), 2u);
    // Two elements of four bytes each make 8, so the block itself shrank and not only the count.
    EXPECT_EQ(mac::GetHandleSize(b.GetBlock()), 8);

    // Only elements that exist are deleted.
    b.DeleteElements(0, 1);
    // With two elements left, 0 and 3 lie outside the array and change nothing. The request for 50
    // from element 2 is cut to the one element there.
    b.DeleteElements(3, 1);
    b.DeleteElements(2, 50);
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{10}));
}

TEST(VArrayValue, SetCountKeepsOrShrinksTheBlockAndRegrowsWithZeros) {
    VArrayLong a = Longs({1, 2, 3, 4, 5});
    a.SetCount(3, false);
    // Without the shrink flag the block keeps its five places. The old 4 and 5 must therefore be
    // cleared when the count grows again, or they would reappear below.
    EXPECT_EQ(a.GetCapacity(), 5u);
    a.SetCount(5, false);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{1, 2, 3, 0, 0}));
    a.SetCount(3, true);
    EXPECT_EQ(a.GetCapacity(), 3u);
    EXPECT_EQ(mac::GetHandleSize(a.GetBlock()), 12);
    // A negative count is taken as 0.
    a.SetCount(-4, false);
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(VArrayValue, RefusedResizeChangesNothing) {
    VArrayLong a = Longs({1, 2});
    a.SetCurrentElement(2);
    {
        // The first allocation in this scope fails. Count, capacity and current element may change
        // only once the larger block has been obtained.
        mac::ScopedAllocationFailure fail(1);
        a.SetCount(100, false);
    }
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.GetCapacity(), 2u);
    EXPECT_EQ(a.GetCurrentElement(), 2);

    // A block too large for the memory layer is refused before any call.
    VArrayReal huge;
    // No allocation failure is armed here, so the refusal comes from the requested size alone.
    huge.SetCount(INT32_MAX, false);
    EXPECT_EQ(huge.GetCount(), 0);

    // An append that cannot grow stores nothing and still answers its number.
    mac::ScopedAllocationFailure fail(1);
    // The answer is the old count plus one even when nothing was stored, so a caller learns of the
    // failure only from GetCount.
    EXPECT_EQ(a.AppendLong(7, false), 3);
    EXPECT_EQ(a.GetCount(), 2);
}

TEST(VArrayValue, AppendKeepsTheCurrentElementAndSyncGrowsTheGroup) {
    VArrayLong empty;
    EXPECT_EQ(empty.AppendLong(4, false), 1);
    EXPECT_EQ(empty.GetCurrentElement(), 0);

    VArrayLong a = Longs({1, 2});
    VArrayLong b = Longs({3, 4});
    VArrayString c;
    AppendTexts(c, {"x", "y"});
    // Both arrays link to the same one, which puts all three in a single group.
    b.LinkTo(&a);
    c.LinkTo(&a);
    a.SetCurrentElement(1);
    // With sync on, the partners grow by one empty element each: a zero in the numbers, an element
    // without a string in the texts.
    EXPECT_EQ(a.AppendLong(9, true), 3);
    EXPECT_EQ(a.GetCurrentElement(), 1);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{1, 2, 9}));
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{3, 4, 0}));
    EXPECT_EQ(Text(c, 3), "<missing>");
}

TEST(VArrayValue, CurrentElementNumberWithoutCurrentIsInvalid) {
    VArrayLong a = Longs({5, 6});
    // The number -1 stands for the current element. While none is current, a read gives 0 and a
    // write is dropped.
    EXPECT_EQ(a.GetLong(-1), 0);
    a.FromLong(9, -1);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{5, 6}));
    // A number past the end is held to the last element, here 2, and -1 then addresses that one.
    a.SetCurrentElement(7);
    EXPECT_EQ(a.GetCurrentElement(), 2);
    a.FromLong(9, -1);
    EXPECT_EQ(a.GetLong(2), 9);
}

TEST(VArrayValue, ReverseAndKeepSorted) {
    VArrayLong a = Longs({1, 2, 3, 4, 5});
    a.Reverse();
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    VArrayLong one = Longs({8});
    one.Reverse();
    EXPECT_EQ(Elements(one), (std::vector<int32_t>{8}));

    // Turning the flag on sorts what is already there. Writing 0 over element 3 then gives 1, 2,
    // 0, 4, 5 for a moment, which is put in order before FromLong returns.
    a.SetKeepSorted(true);
    EXPECT_TRUE(a.IsKeepSorted());
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    a.FromLong(0, 3);  // re-sorts at once
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    a.SetKeepSorted(false);
    // With the flag off, the 9 stays where it was written and the existing order is left alone.
    a.FromLong(9, 1);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{9, 1, 2, 4, 5}));
}

TEST(VArrayValue, LinkGroupsDissolveAndCopiesAreNeverLinked) {
    VArrayLong a = Longs({1});
    VArrayLong b = Longs({2});
    a.LinkTo(&b);
    EXPECT_TRUE(a.IsLinked());
    EXPECT_TRUE(b.IsLinked());
    VArrayLong copy(a);
    EXPECT_FALSE(copy.IsLinked());
    EXPECT_EQ(Elements(copy), (std::vector<int32_t>{1}));
    // When one of two members leaves, the other would be a group of one, so it stops being linked
    // as well.
    b.LinkTo(nullptr);
    EXPECT_FALSE(a.IsLinked());
    EXPECT_FALSE(b.IsLinked());

    // A member destroyed while linked leaves its group.
    VArrayLong c = Longs({3});
    {
        VArrayLong d = Longs({4});
        d.LinkTo(&c);
    }
    EXPECT_FALSE(c.IsLinked());
}

TEST(VArrayValue, CopyFromTakesOnlyTheSameElementKind) {
    VArrayLong a = Longs({1, 2, 3});
    VArrayLong b = Longs({9});
    b.CopyFrom(a);
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{1, 2, 3}));
    VArrayString texts;
    AppendTexts(texts, {"q"});
    // A source of another kind is refused before the target is emptied, so the numbers copied
    // earlier survive.
    b.CopyFrom(texts);
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{1, 2, 3}));
}

TEST(VArrayValue, AllocationFailuresLeaveArraysWhole) {
    VArrayLong numbers = Longs({3, 1, 2});
    VArrayString texts;
    AppendTexts(texts, {"c", "a", "b"});
    numbers.LinkTo(&texts);
    {
        mac::ScopedAllocationFailure fail(1);  // the permutation block
        numbers.Sort(false);
    }
    EXPECT_EQ(Elements(numbers), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(Text(texts, 1), "c");

    // Whichever allocation fails, a clone is complete or there is none.
    for (int32_t n = 1; n <= 12; ++n) {
        VValue* clone = nullptr;
        {
            mac::ScopedAllocationFailure fail(n);
            clone = texts.Clone();
        }
        if (!clone) continue;
        auto* copy = static_cast<VArrayString*>(clone);
        ASSERT_EQ(copy->GetCount(), 3) << n;
        for (int32_t i = 1; i <= 3; ++i) {
            ASSERT_NE(copy->GetElementPointer(i), nullptr) << n;
            // A clone owns its own strings. Shared pointers would be deleted twice, once with the
            // clone and once with the source.
            EXPECT_NE(copy->GetElementPointer(i), texts.GetElementPointer(i));
            EXPECT_EQ(Text(*copy, i), Text(texts, i));
        }
        delete clone;
    }
    // The failed clones left the source as it was.
    EXPECT_EQ(Text(texts, 2), "a");
    VArrayString target;
    AppendTexts(target, {"old"});
    {
        mac::ScopedAllocationFailure fail(1);
        target.CopyFrom(texts);
    }
    EXPECT_EQ(target.GetCount(), 0);  // emptied, never half copied
    target.CopyFrom(texts);
    EXPECT_EQ(Text(target, 3), "b");
    EXPECT_NE(target.GetElementPointer(3), texts.GetElementPointer(3));
}
