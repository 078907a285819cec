// Hierarchical list records and items: liveness, item blocks, text cuts,
// appending, disposal with and without owned sub-lists, memory shortage.
#include "forms/objects/HierarchicalLists.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/FreshEachTest.h"
#include "tests/support/PascalStrings.h"

namespace {

// Checks list records from set-up to disposal: the values InitHList writes, how HListAppendItem
// cuts, sizes and links items, and what DisposeHList frees. Items are appended through a pair of
// first and last handles, which may be local variables; the items belong to a list once the pair
// is stored in its firstItem and lastItem. ReadHListItem gives a copy of an item's fields, so a
// change needs WriteHListItem. Counts of live handles show what disposal released.
const bool kFreshLists = test_support::ResetBeforeEachTest({&ResetHierarchicalLists});

using test_support::PascalBytes;
using test_support::PascalText;

std::string ItemText(Handle item) {
    uint8_t out[256];
    GetHListItemText(item, out);
    return PascalText(out);
}

TEST(HierarchicalListsTest, InitMakesALiveListAndDisposeEndsIt) {
    HListRecord list;
    // Values from before the set-up, which InitHList must overwrite; both are expected to be 0
    // afterwards.
    list.subListsNotOwned = 1;
    list.selectedRow = 4;
    EXPECT_FALSE(IsLiveHList(&list));
    InitHList(&list, 1, 31);
    EXPECT_TRUE(IsLiveHList(&list));
    EXPECT_EQ(list.magic, kHListMagic);
    EXPECT_EQ(list.honourExpansion, 1);
    EXPECT_EQ(list.dirty, 1);
    EXPECT_EQ(list.active, 1);
    EXPECT_EQ(list.inDialog, 1);
    EXPECT_EQ(list.doubleClickExpands, 1);
    EXPECT_EQ(list.defaultButtonItem, 1);
    EXPECT_EQ(list.actionButtonItem, 3);
    EXPECT_EQ(list.expandButtonItem, 2);
    EXPECT_EQ(list.backColor, -4);
    EXPECT_EQ(list.centerOnFirstLayout, 1);
    EXPECT_EQ(list.maxTextLength, 31);
    EXPECT_EQ(list.subListsNotOwned, 0);
    EXPECT_EQ(list.selectedRow, 0);

    HListRecord other;
    InitHList(&other, 0, 255);
    InitHList(&list, 0, 50);  // again: still once in the chain
    DisposeHList(&list);
    EXPECT_FALSE(IsLiveHList(&list));
    EXPECT_TRUE(IsLiveHList(&other));
    EXPECT_EQ(list.magic, 0u);
    DisposeHList(&list);  // twice is harmless
    DisposeHList(&other);
    EXPECT_FALSE(IsLiveHList(&other));
}

TEST(HierarchicalListsTest, ItemsAreCutLinkedInOrderAndSizedByTheirText) {
    HListRecord list;
    InitHList(&list, 0, 31);
    // InitHList leaves the list dirty, so the mark is cleared here to show that appending sets it.
    list.dirty = 0;
    Handle first = 0, last = 0;
    const Handle a =
        HListAppendItem(&list, PascalBytes(std::string(40, 'a')).data(), 7, 2, 99, 0, 1, 0, 1, &first, &last);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(list.dirty, 1);
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, a);
    EXPECT_EQ(ItemText(a), std::string(31, 'a'));
    EXPECT_EQ(mac::GetHandleSize(a), 86);
    const HListItem fields = ReadHListItem(a);
    EXPECT_EQ(+fields.param, 7);
    EXPECT_EQ(+fields.tag, 2);
    EXPECT_EQ(+fields.value, 99u);
    EXPECT_EQ(+fields.openable, 1);
    EXPECT_EQ(+fields.style, 1);
    EXPECT_EQ(+fields.color, -1);
    EXPECT_EQ(+fields.next, 0u);

    list.maxTextLength = 255;
    const Handle b =
        HListAppendItem(&list, PascalBytes(std::string(100, 'b')).data(), 0, 0, 0, 0, 0, 0, 0, &first, &last);
    ASSERT_NE(b, 0u);
    // The first item took 86 bytes for 31 characters, this one 151 for 100. That is 65 bytes more
    // for 69 more characters, so the size isn't one fixed header plus the text.
    EXPECT_EQ(mac::GetHandleSize(b), 151);
    EXPECT_EQ(+ReadHListItem(a).next, b);
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, b);

    {
        mac::ScopedAllocationFailure failure(1);
        EXPECT_EQ(HListAppendItem(&list, PascalBytes("c").data(), 0, 0, 0, 0, 0, 0, 0, &first, &last), 0u);
    }
    // The failed append changed neither the last handle nor the link of b, so the chain can still
    // be extended.
    EXPECT_EQ(last, b);
    EXPECT_EQ(+ReadHListItem(b).next, 0u);

    const int32_t live = mac::LiveHandleCount();
    list.firstItem = first;
    list.lastItem = last;
    DisposeHList(&list);
    EXPECT_EQ(mac::LiveHandleCount(), live - 2);
}

TEST(HierarchicalListsTest, DisposalFreesChildrenAndOwnedSubListsOnly) {
    HListRecord list;
    InitHList(&list, 0, 31);
    Handle first = 0, last = 0;
    const Handle parent = HListAppendItem(&list, PascalBytes("parent").data(), 0, 0, 0, 0, 0, 0, 0, &first, &last);
    Handle childFirst = 0, childLast = 0;
    HListAppendItem(&list, PascalBytes("child").data(), 0, 0, 0, 0, 0, 0, 0, &childFirst, &childLast);
    HListItem fields = ReadHListItem(parent);
    fields.firstChild = childFirst;
    WriteHListItem(parent, fields);

    // A second item carries a sub-list of its own, owned by the list.
    auto* sub = new HListRecord;
    InitHList(sub, 0, 31);
    HListAppendItem(sub, PascalBytes("sub item").data(), 0, 0, 0, 0, 0, 0, 0, &sub->firstItem, &sub->lastItem);
    const Handle carrier = HListAppendItem(&list, PascalBytes("carrier").data(), 0, 0, 0, 0, 0, 0, 0, &first, &last);
    fields = ReadHListItem(carrier);
    // The item holds a registered number for the pointer, not the pointer itself. Its firstChild
    // and the sub-list's firstItem name the same item, which must be freed once.
    fields.subList = mac::RegisterPointer(sub);
    fields.firstChild = sub->firstItem;
    WriteHListItem(carrier, fields);
    list.firstItem = first;
    list.lastItem = last;

    const int32_t live = mac::LiveHandleCount();
    DisposeHList(&list);
    // Four handles go: parent, child, carrier and the one sub item, which counts once though two
    // records name it.
    EXPECT_EQ(mac::LiveHandleCount(), live - 4);
    EXPECT_FALSE(IsLiveHList(sub));  // disposed and freed with its carrier

    // Not owned: the sub-list and its items stay.
    HListRecord holder;
    InitHList(&holder, 0, 31);
    // Set after InitHList, which clears it. The record kept lives on the stack, so disposing of
    // holder must neither free nor end it.
    holder.subListsNotOwned = 1;
    HListRecord kept;
    InitHList(&kept, 0, 31);
    HListAppendItem(&kept, PascalBytes("kept").data(), 0, 0, 0, 0, 0, 0, 0, &kept.firstItem, &kept.lastItem);
    const Handle keeper = HListAppendItem(&holder, PascalBytes("keeper").data(), 0, 0, 0, 0, 0, 0, 0, &holder.firstItem,
                                          &holder.lastItem);
    fields = ReadHListItem(keeper);
    fields.subList = mac::RegisterPointer(&kept);
    fields.firstChild = kept.firstItem;
    WriteHListItem(keeper, fields);
    DisposeHList(&holder);
    EXPECT_TRUE(IsLiveHList(&kept));
    EXPECT_EQ(ItemText(kept.firstItem), "kept");
    // The sub-list didn't go with its carrier, so the test ends the registration itself before
    // kept is disposed.
    mac::UnregisterPointer(fields.subList);
    DisposeHList(&kept);
}

}  // namespace
