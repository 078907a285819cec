// The operations the language's list commands and the choice lists run on
// hierarchical lists: lists made with a registry id as their reference,
// items found, inserted, deleted and changed, sub-lists attached and taken
// off, the rows (the items shown: the top level and the children of
// expanded items), the current item and the multiple selection, copies and
// counts. Walks over the tree keep their own stack, so a deep tree cannot
// exhaust a process's stack; a sub-list that would make a cycle, or that
// another item holds already, is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "forms/objects/HierarchicalLists.h"

// A new live list whose sub-lists go with it, registered; null when memory
// is out.
HListRecord* NewHList(uint16_t maxTextLength);
// The list's reference: its registry id, made on first asking.
uint32_t HListReference(HListRecord* list);
// The live list a reference names; null for any other number.
HListRecord* HListFromReference(int32_t reference);
// Disposes the list (its sub-lists too unless not owned), drops its id and
// frees the record.
void DeleteHList(HListRecord* list);

// Every item freed; the list stays live and empty.
void HListClear(HListRecord* list);
void HListMarkDirty(HListRecord* list);

// The first child of an item: the first item of its live sub-list when it
// has one, else its own chain.
Handle HListChildren(Handle item);
// The item's sub-list when it is live; null otherwise.
HListRecord* HListSubList(Handle item);

// The first item with that reference anywhere in the tree, 0 when none.
Handle HListFindItem(HListRecord* list, uint32_t reference);
// The item's parent, 0 at the top level or when the item is not in the list.
Handle HListParentOf(HListRecord* list, Handle item);
// Calls visit for every item, parents before their children.
template <typename Visit>
void HListForEachItem(HListRecord* list, Visit visit);

// A new unlinked item with its text (cut to the list's longest) and
// reference; 0 when memory is out.
Handle HListNewItem(HListRecord* list, const uint8_t* text, uint32_t reference);
// Links the item at the end of the top level.
void HListAppendToTop(HListRecord* list, Handle item);
// Links the item before another of the tree, in that one's sibling chain.
bool HListInsertItemBefore(HListRecord* list, Handle item, Handle before);
// Unlinks the item and frees it with its children; a live sub-list is
// freed too when asked, else left live and detached.
void HListDeleteItem(HListRecord* list, Handle item, bool disposeSubList);

// The sub-list's items become the item's children; false, nothing changed,
// when the sub-list is the list, holds it, or is another item's already.
bool HListAttachSubList(HListRecord* list, Handle item, HListRecord* sub, bool expanded);
// The item loses its children (a chain without a sub-list is freed) and is
// collapsed; a sub-list stays live.
void HListDetachSubList(HListRecord* list, Handle item);
// A sub-list record made over an item's own children (none: null).
HListRecord* HListMakeSubListOfChildren(HListRecord* list, Handle item);

void HListSetItemText(HListRecord* list, Handle item, const uint8_t* text);
void HListSetItemExpanded(HListRecord* list, Handle item, bool expanded);
bool HListIsItemExpanded(Handle item);
int32_t HListGetItemIcon(Handle item);
void HListSetItemIcon(Handle item, int32_t icon);

// Rebuilds the rows when the list is marked dirty; false when memory is out.
bool HListUpdate(HListRecord* list);
int32_t HListRowCount(HListRecord* list);
// The 1-based row of an item among the rows shown, 0 when not shown.
int32_t HListRowOf(HListRecord* list, Handle item);
// The item at a 1-based row, 0 outside the rows.
Handle HListItemAtRow(HListRecord* list, int32_t row);
int32_t HListGetCurrentRow(HListRecord* list);
Handle HListGetCurrentItem(HListRecord* list);
// The item becomes current, its parents expanded; 0 clears the current item.
void HListSelectItem(HListRecord* list, Handle item);
void HListSelectRow(HListRecord* list, int32_t row);
// Rows rebuilt and redrawn; without keepSelection the current item is lost.
void HListRefresh(HListRecord* list, bool keepSelection);

bool HListAllowsMultiSelect(HListRecord* list);
void HListSetMultiSelect(HListRecord* list, bool on);
// Every item's selected mark cleared.
void HListClearSelection(HListRecord* list);
void HListMarkSelected(Handle item, bool selected);
// The rows whose items are marked selected, in row order.
std::vector<int32_t> HListSelectedRows(HListRecord* list);

// Items at every level.
int32_t HListCountAllItems(HListRecord* list);
// A new list of the same longest text with a copy of every item (sub-lists
// copied as sub-lists of the copy); null when memory is out.
HListRecord* HListCopy(HListRecord* list);
// The top-level items sorted by text, ascending.
void HListSortTop(HListRecord* list);

// --- template definitions
namespace hlist_detail {
// Pre-order walk with an explicit stack; visit(item) returns whether to go
// into the item's children.
template <typename Visit>
void Walk(Handle first, Visit visit) {
    std::vector<Handle> pending;
    Handle item = first;
    while (true) {
        if (item == 0) {
            if (pending.empty()) return;
            item = pending.back();
            pending.pop_back();
            continue;
        }
        const Handle next = ReadHListItem(item).next;
        if (visit(item)) {
            const Handle child = HListChildren(item);
            if (child != 0) {
                if (next != 0) pending.push_back(next);
                item = child;
                continue;
            }
        }
        item = next;
    }
}
}  // namespace hlist_detail

template <typename Visit>
void HListForEachItem(HListRecord* list, Visit visit) {
    if (!IsLiveHList(list)) return;
    hlist_detail::Walk(list->firstItem, [&](Handle item) {
        visit(item);
        return true;
    });
}
