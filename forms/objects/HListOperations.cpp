// Operations on hierarchical lists for the language (see HListOperations.h).
#include "forms/objects/HListOperations.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/PascalStringHelpers.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

// Where an item's sibling chain starts and ends: the top level, a live
// sub-list, or a parent's own chain (whose end is found by walking).
struct Chain {
    Handle* first = nullptr;
    Handle* last = nullptr;
    Handle parent = 0;
};

// Items are edited by copying their fields out, changing the copy and writing it back. A copy read
// before a call to this or SetNext is out of date afterwards, and writing it would undo the
// change.
void SetFirstChild(Handle item, Handle child) {
    HListItem fields = ReadHListItem(item);
    fields.firstChild = child;
    WriteHListItem(item, fields);
}

void SetNext(Handle item, Handle next) {
    HListItem fields = ReadHListItem(item);
    fields.next = next;
    WriteHListItem(item, fields);
}

// Walks the tree for the item; the chain it is in, and its predecessor.
bool Locate(HListRecord* list, Handle target, Handle& parent, Handle& previous) {
    // For a top-level item parent stays 0, and for the first item of a chain previous stays 0.
    // Both are also 0 when the item is not found, so the answer has to be tested before they are
    // used.
    parent = previous = 0;
    // Items whose children are still to be searched.
    std::vector<Handle> stack;
    Handle prior = 0;
    for (Handle item = list->firstItem; item != 0; item = ReadHListItem(item).next) {
        if (item == target) {
            previous = prior;
            return true;
        }
        prior = item;
        stack.push_back(item);
    }
    // HListChildren enters attached sub-lists and ignores whether an item is expanded, so items
    // under collapsed parents are found too. before starts at 0 for each holder, because a
    // predecessor counts only within one chain.
    while (!stack.empty()) {
        const Handle holder = stack.back();
        stack.pop_back();
        Handle before = 0;
        for (Handle item = HListChildren(holder); item != 0; item = ReadHListItem(item).next) {
            if (item == target) {
                parent = holder;
                previous = before;
                return true;
            }
            before = item;
            stack.push_back(item);
        }
    }
    return false;
}

void FixChainEnds(HListRecord* list, Handle parent) {
    // The end of the chain is recomputed: chains are short and this keeps
    // lastItem of the list or the sub-list true whatever changed.
    Handle first = parent == 0 ? list->firstItem : HListChildren(parent);
    Handle last = 0;
    for (Handle item = first; item != 0; item = ReadHListItem(item).next) last = item;
    if (parent == 0) {
        list->lastItem = last;
        return;
    }
    // Children without a list record need nothing more: an item stores its first child but no last
    // one.
    if (HListRecord* sub = HListSubList(parent)) {
        sub->firstItem = first;
        sub->lastItem = last;
    }
}

// A child chain's start is stored twice, in the sub-list record and in the parent's firstChild.
// Both are set here because HListChildren reads the record when there is one and firstChild
// otherwise.
void SetChainFirst(HListRecord* list, Handle parent, Handle first) {
    if (parent == 0) {
        list->firstItem = first;
        return;
    }
    if (HListRecord* sub = HListSubList(parent)) sub->firstItem = first;
    SetFirstChild(parent, first);
}

// Whether target is holder or any list held under holder's items.
bool Holds(HListRecord* holder, HListRecord* target) {
    if (holder == target) return true;
    bool found = false;
    HListForEachItem(holder, [&](Handle item) {
        if (HListSubList(item) == target) found = true;
    });
    return found;
}

// True for the item itself as well as for anything below it, so HListDetachSubList, which keeps
// the item, excludes that case itself.
bool CurrentIsUnder(HListRecord* list, Handle item) {
    if (list->currentItem == 0) return false;
    if (list->currentItem == item) return true;
    bool under = false;
    hlist_detail::Walk(HListChildren(item), [&](Handle i) {
        if (i == list->currentItem) under = true;
        return !under;
    });
    return under;
}

// Declared ahead because CopyItem and CopyChain call each other.
Handle CopyChain(HListRecord* into, Handle first, bool& ok);

// A copy of one item, its children copied below it.
Handle CopyItem(HListRecord* into, Handle item, bool& ok) {
    const int32_t size = mac::GetHandleSize(item);
    // An item shorter than the minimum is copied into a larger block. Only the original's size is
    // copied over, and the rest stays zero from NewHandleClear.
    Handle copy = mac::NewHandleClear(std::max(size, kHListItemMinimumSize));
    if (copy == 0) {
        ok = false;
        return 0;
    }
    std::memcpy(mac::HandleData(copy), mac::HandleData(item), size_t(size));
    HListItem fields = ReadHListItem(copy);
    // The copied links still name the original's items and sub-list, so they are cleared before
    // anything can follow them. Text, reference, icon and expanded state carry over.
    fields.next = fields.firstChild = fields.parent = 0;
    fields.subList = 0;
    fields.selected = 0;
    WriteHListItem(copy, fields);
    const Handle children = HListChildren(item);
    if (children == 0) return copy;
    const Handle chain = CopyChain(into, children, ok);
    // Children held by a list record get a record of their own in the copy; children hanging
    // directly from the item are linked through firstChild alone.
    if (HListSubList(item) != nullptr) {
        HListRecord* sub = NewHList(into->maxTextLength);
        if (sub == nullptr) {
            // The chain is not linked to anything yet, so it is freed here. The copied item is
            // still returned, so that CopyChain links it and HListCopy can dispose of it with the
            // rest.
            DisposeHListItems(chain);
            ok = false;
            return copy;
        }
        sub->firstItem = chain;
        for (Handle i = chain; i != 0; i = ReadHListItem(i).next) sub->lastItem = i;
        sub->attachedAsSubList = 1;
        fields.subList = HListReference(sub);
    }
    // Done even when ok has turned false: a partly copied chain then hangs from its item instead
    // of being lost.
    fields.firstChild = chain;
    WriteHListItem(copy, fields);
    return copy;
}

// Copies a sibling chain; the recursion goes one level per sub-list, which
// the attach rules keep acyclic.
Handle CopyChain(HListRecord* into, Handle first, bool& ok) {
    Handle head = 0;
    Handle tail = 0;
    for (Handle item = first; item != 0 && ok; item = ReadHListItem(item).next) {
        const Handle copy = CopyItem(into, item, ok);
        if (copy == 0) break;
        if (tail == 0)
            head = copy;
        else
            SetNext(tail, copy);
        tail = copy;
    }
    return head;
}

}  // namespace

// The caller owns the new record and ends it with DeleteHList, which also withdraws its registry
// id. Answers null when memory runs out.
HListRecord* NewHList(uint16_t maxTextLength) {
    HListRecord* list = new (std::nothrow) HListRecord;
    if (list == nullptr) return nullptr;
    InitHList(list, 0, maxTextLength);
    list->subListsNotOwned = 0;
    list->registryId = mac::RegisterPointer(list);
    return list;
}

uint32_t HListReference(HListRecord* list) {
    if (list == nullptr) return 0;
    // A list that did not come from NewHList may have no id yet; it gets one at the first request
    // and keeps it for later ones.
    if (list->registryId == 0) list->registryId = mac::RegisterPointer(list);
    return list->registryId;
}

HListRecord* HListFromReference(int32_t reference) {
    if (reference == 0) return nullptr;
    HListRecord* list = mac::PointerFromId<HListRecord>(uint32_t(reference));
    return IsLiveHList(list) ? list : nullptr;
}

void DeleteHList(HListRecord* list) {
    if (!IsLiveHList(list)) return;
    // Kept aside so that unregistering does not depend on what DisposeHList leaves in the record.
    // The id is withdrawn before the memory is freed, so no lookup can lead to a deleted record.
    const uint32_t id = list->registryId;
    DisposeHList(list);
    if (id != 0) mac::UnregisterPointer(id);
    delete list;
}

void HListClear(HListRecord* list) {
    if (!IsLiveHList(list)) return;
    const Handle first = list->firstItem;
    // The record lets go of its items before they are disposed of, so it never names a freed
    // handle.
    list->firstItem = list->lastItem = 0;
    list->currentItem = 0;
    list->selectedRow = 0;
    DisposeHListItemsOf(list, first);
    list->dirty = 1;
}

// Changing a sub-list through its own record marks that record only. The list that displays it
// keeps its old row table until it is marked as well.
void HListMarkDirty(HListRecord* list) {
    if (IsLiveHList(list)) list->dirty = 1;
}

Handle HListChildren(Handle item) {
    if (item == 0) return 0;
    const HListItem fields = ReadHListItem(item);
    // The record wins over firstChild, which is only set at certain moments. If an empty sub-list
    // is attached, firstChild is 0; when HListAppendToTop then adds an item to the sub-list, only
    // the record knows it, and it is the record's first item that is answered here.
    if (fields.subList != 0) {
        HListRecord* sub = mac::PointerFromId<HListRecord>(fields.subList);
        if (IsLiveHList(sub)) return sub->firstItem;
        // No fallback to firstChild: with the record gone, that handle may no longer be valid.
        return 0;
    }
    return fields.firstChild;
}

HListRecord* HListSubList(Handle item) {
    if (item == 0) return nullptr;
    const HListItem fields = ReadHListItem(item);
    if (fields.subList == 0) return nullptr;
    HListRecord* sub = mac::PointerFromId<HListRecord>(fields.subList);
    return IsLiveHList(sub) ? sub : nullptr;
}

Handle HListFindItem(HListRecord* list, uint32_t reference) {
    Handle found = 0;
    if (!IsLiveHList(list)) return 0;
    hlist_detail::Walk(list->firstItem, [&](Handle item) {
        // The first match in walking order wins when several items share a reference. Collapsed
        // items are searched too, since the callback does not look at expanded.
        if (found == 0 && ReadHListItem(item).reference == reference) found = item;
        return found == 0;
    });
    return found;
}

// 0 means either a top-level item or one that is not in the list; the caller cannot tell them
// apart from the answer.
Handle HListParentOf(HListRecord* list, Handle item) {
    Handle parent = 0;
    Handle previous = 0;
    if (!IsLiveHList(list) || !Locate(list, item, parent, previous)) return 0;
    return parent;
}

// The new item is in no chain yet. Until HListAppendToTop or HListInsertItemBefore links it, the
// caller has to keep the handle.
Handle HListNewItem(HListRecord* list, const uint8_t* text, uint32_t reference) {
    const Handle item = MakeHListItem(list, text, 0, 0, 0, 0, 0, 0, 0);
    if (item == 0) return 0;
    HListItem fields = ReadHListItem(item);
    fields.reference = reference;
    WriteHListItem(item, fields);
    return item;
}

// The item's next must already be 0, because it becomes the end of the chain and its link is not
// touched here.
void HListAppendToTop(HListRecord* list, Handle item) {
    if (list->firstItem == 0)
        list->firstItem = item;
    else if (list->lastItem != 0)
        SetNext(list->lastItem, item);
    list->lastItem = item;
    list->dirty = 1;
}

// The item must not be in a chain already, as its next is overwritten. With A then C, inserting B
// before C finds previous A and gives A, B, C; inserting before A finds previous 0, so B becomes
// the chain's first.
bool HListInsertItemBefore(HListRecord* list, Handle item, Handle before) {
    Handle parent = 0;
    Handle previous = 0;
    if (!Locate(list, before, parent, previous)) return false;
    SetNext(item, before);
    if (previous == 0)
        SetChainFirst(list, parent, item);
    else
        SetNext(previous, item);
    FixChainEnds(list, parent);
    list->dirty = 1;
    return true;
}

void HListDeleteItem(HListRecord* list, Handle item, bool disposeSubList) {
    Handle parent = 0;
    Handle previous = 0;
    if (!IsLiveHList(list) || !Locate(list, item, parent, previous)) return;
    // The current item may be this one or one below it, and its handle must not outlive the
    // removal.
    if (CurrentIsUnder(list, item)) list->currentItem = 0;
    const Handle next = ReadHListItem(item).next;
    if (previous == 0)
        SetChainFirst(list, parent, next);
    else
        SetNext(previous, next);
    FixChainEnds(list, parent);
    // Detaching first clears the item's links, so a live sub-list survives the disposal below.
    // Children without a list record are freed either way.
    if (!disposeSubList) HListDetachSubList(list, item);
    // DisposeHListItems takes a whole chain, so without this the siblings after the item would be
    // freed too.
    SetNext(item, 0);
    DisposeHListItems(item);
    list->dirty = 1;
}

bool HListAttachSubList(HListRecord* list, Handle item, HListRecord* sub, bool expanded) {
    if (!IsLiveHList(list) || !IsLiveHList(sub) || item == 0) return false;
    // A sub-list has one holder at a time, and a list may not end up inside itself. If B already
    // holds A, attaching B under an item of A is refused, as is attaching A to its own item.
    if (sub->attachedAsSubList || Holds(sub, list)) return false;
    // Must come before the fields are read, because detaching rewrites the item.
    HListDetachSubList(list, item);
    HListItem fields = ReadHListItem(item);
    fields.subList = HListReference(sub);
    fields.firstChild = sub->firstItem;
    fields.expanded = expanded ? 1 : 0;
    WriteHListItem(item, fields);
    sub->attachedAsSubList = 1;
    list->dirty = 1;
    return true;
}

void HListDetachSubList(HListRecord* list, Handle item) {
    if (item == 0) return;
    HListItem fields = ReadHListItem(item);
    if (HListRecord* sub = HListSubList(item)) {
        // The sub-list itself lives on, free to be attached elsewhere; whoever has its reference
        // must delete it.
        sub->attachedAsSubList = 0;
    } else if (fields.subList == 0 && fields.firstChild != 0) {
        // Children no record holds would be lost: they are freed.
        if (IsLiveHList(list) && CurrentIsUnder(list, item) && list->currentItem != item) list->currentItem = 0;
        DisposeHListItemsOf(list, fields.firstChild);
    }
    fields = ReadHListItem(item);
    fields.subList = 0;
    fields.firstChild = 0;
    fields.expanded = 0;
    WriteHListItem(item, fields);
    if (IsLiveHList(list)) list->dirty = 1;
}

HListRecord* HListMakeSubListOfChildren(HListRecord* list, Handle item) {
    if (HListRecord* sub = HListSubList(item)) return sub;
    const HListItem fields = ReadHListItem(item);
    if (fields.firstChild == 0) return nullptr;
    HListRecord* sub = NewHList(255);
    if (sub == nullptr) return nullptr;
    // The existing items are taken over, not copied, and the item's firstChild stays as it is, so
    // record and item name the same chain.
    sub->firstItem = fields.firstChild;
    for (Handle i = fields.firstChild; i != 0; i = ReadHListItem(i).next) sub->lastItem = i;
    sub->attachedAsSubList = 1;
    HListItem updated = fields;
    updated.subList = HListReference(sub);
    WriteHListItem(item, updated);
    list->createdSubLists = 1;
    return sub;
}

void HListSetItemText(HListRecord* list, Handle item, const uint8_t* text) {
    uint8_t cut[256] = {};
    std::memcpy(cut, text, size_t(text[0]) + 1);
    TruncatePString(cut, uint8_t(std::min<uint16_t>(list->maxTextLength, 255)));
    const int32_t size = std::max(kHListItemFixedSize + cut[0], kHListItemMinimumSize);
    // The block only grows; a shorter text leaves its size alone. If growing fails, the old text
    // stays whole. The data address is taken after resizing, since that can move the block.
    if (mac::GetHandleSize(item) < size) {
        mac::SetHandleSize(item, size);
        if (mac::GetHandleSize(item) < size) return;
    }
    std::memcpy(mac::HandleData(item) + offsetof(HListItem, text), cut, size_t(cut[0]) + 1);
    list->dirty = 1;
}

void HListSetItemExpanded(HListRecord* list, Handle item, bool expanded) {
    HListItem fields = ReadHListItem(item);
    fields.expanded = expanded ? 1 : 0;
    WriteHListItem(item, fields);
    if (IsLiveHList(list)) list->dirty = 1;
}

bool HListIsItemExpanded(Handle item) { return item != 0 && ReadHListItem(item).expanded != 0; }

int32_t HListGetItemIcon(Handle item) { return ReadHListItem(item).iconRef; }

void HListSetItemIcon(Handle item, int32_t icon) {
    HListItem fields = ReadHListItem(item);
    fields.iconRef = icon;
    WriteHListItem(item, fields);
}

bool HListUpdate(HListRecord* list) {
    if (!IsLiveHList(list)) return false;
    // The row table is rebuilt only after a change, so callers can ask for an update freely, even
    // in a loop.
    if (!list->dirty && list->rows != 0) return true;
    std::vector<uint32_t> rows;
    hlist_detail::Walk(list->firstItem, [&](Handle item) {
        // rowCount is a 16-bit number, so items past row 32767 stay in the list but get no row.
        if (rows.size() < size_t(INT16_MAX)) rows.push_back(item);
        // Answering false keeps the walk out of a collapsed item's children. With A collapsed over
        // A1 and B expanded over B1, the rows are A, B, B1 and the table takes 12 bytes.
        return ReadHListItem(item).expanded != 0;
    });
    const int32_t bytes = int32_t(rows.size() * sizeof(uint32_t));
    if (list->rows == 0) list->rows = mac::NewHandle(std::max(bytes, 4));
    if (list->rows == 0) return false;
    mac::SetHandleSize(list->rows, std::max(bytes, 4));
    // dirty is still set when the table could not grow, so the next call tries again.
    if (mac::GetHandleSize(list->rows) < bytes) return false;
    if (bytes > 0) std::memcpy(mac::HandleData(list->rows), rows.data(), size_t(bytes));
    list->rowCount = int16_t(rows.size());
    list->dirty = 0;
    // Comes after the table and rowCount are stored, because HListRowOf reads both. A current item
    // hidden under a collapsed parent gives 0.
    list->selectedRow = int16_t(HListRowOf(list, list->currentItem));
    return true;
}

int32_t HListRowCount(HListRecord* list) {
    HListUpdate(list);
    return IsLiveHList(list) ? list->rowCount : 0;
}

int32_t HListRowOf(HListRecord* list, Handle item) {
    if (item == 0 || !IsLiveHList(list) || list->rows == 0) return 0;
    const int32_t count = std::min<int32_t>(list->rowCount, mac::GetHandleSize(list->rows) / 4);
    const uint8_t* data = mac::HandleData(list->rows);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, data + 4 * i, 4);
        if (at == item) return i + 1;
    }
    return 0;
}

// Rows count from 1, and the table is used as last built, so call HListUpdate first after a
// change. Row 3 is read from bytes 8 to 11, which is why the block must hold 12.
Handle HListItemAtRow(HListRecord* list, int32_t row) {
    if (!IsLiveHList(list) || list->rows == 0 || row < 1 || row > list->rowCount) return 0;
    if (row * 4 > mac::GetHandleSize(list->rows)) return 0;
    uint32_t at = 0;
    std::memcpy(&at, mac::HandleData(list->rows) + 4 * (row - 1), 4);
    return at;
}

int32_t HListGetCurrentRow(HListRecord* list) {
    HListUpdate(list);
    return IsLiveHList(list) ? HListRowOf(list, list->currentItem) : 0;
}

Handle HListGetCurrentItem(HListRecord* list) { return IsLiveHList(list) ? list->currentItem : 0; }

// Collapsed parents are opened up to the top level so that the item gets a row. An item of 0 has
// no parents and simply clears the selection, which is what HListSelectRow does for a row out of
// range.
void HListSelectItem(HListRecord* list, Handle item) {
    if (!IsLiveHList(list)) return;
    for (Handle parent = HListParentOf(list, item); parent != 0; parent = HListParentOf(list, parent))
        if (!HListIsItemExpanded(parent)) HListSetItemExpanded(list, parent, true);
    list->currentItem = item;
    HListUpdate(list);
    // Needed when no parent had to be opened: HListUpdate then returns early on an unchanged table
    // and leaves the former row in place.
    list->selectedRow = int16_t(HListRowOf(list, item));
}

void HListSelectRow(HListRecord* list, int32_t row) {
    HListUpdate(list);
    HListSelectItem(list, HListItemAtRow(list, row));
}

void HListRefresh(HListRecord* list, bool keepSelection) {
    if (!IsLiveHList(list)) return;
    if (!keepSelection) list->currentItem = 0;
    list->dirty = 1;
    HListUpdate(list);
    list->redrawPending = 1;
}

bool HListAllowsMultiSelect(HListRecord* list) { return IsLiveHList(list) && list->multiSelectAllowed != 0; }

void HListSetMultiSelect(HListRecord* list, bool on) {
    if (IsLiveHList(list)) list->multiSelectActive = on ? 1 : 0;
}

void HListClearSelection(HListRecord* list) {
    HListForEachItem(list, [](Handle item) { HListMarkSelected(item, false); });
}

void HListMarkSelected(Handle item, bool selected) {
    HListItem fields = ReadHListItem(item);
    fields.selected = selected ? 1 : 0;
    WriteHListItem(item, fields);
}

// Goes by displayed rows, so a marked item under a collapsed parent is not reported.
std::vector<int32_t> HListSelectedRows(HListRecord* list) {
    std::vector<int32_t> rows;
    HListUpdate(list);
    for (int32_t row = 1; row <= HListRowCount(list); ++row)
        if (ReadHListItem(HListItemAtRow(list, row)).selected) rows.push_back(row);
    return rows;
}

int32_t HListCountAllItems(HListRecord* list) {
    int32_t count = 0;
    HListForEachItem(list, [&](Handle) { ++count; });
    return count;
}

// All or nothing: if any item fails to copy, the partial copy is deleted and null returned.
// Besides the items, only the maximum text length is taken over; the copy starts without a current
// item of its own.
HListRecord* HListCopy(HListRecord* list) {
    if (!IsLiveHList(list)) return nullptr;
    HListRecord* copy = NewHList(list->maxTextLength);
    if (copy == nullptr) return nullptr;
    bool ok = true;
    copy->firstItem = CopyChain(copy, list->firstItem, ok);
    for (Handle i = copy->firstItem; i != 0; i = ReadHListItem(i).next) copy->lastItem = i;
    if (!ok) {
        DeleteHList(copy);
        return nullptr;
    }
    return copy;
}

void HListSortTop(HListRecord* list) {
    if (!IsLiveHList(list)) return;
    std::vector<std::pair<std::string, Handle>> items;
    for (Handle i = list->firstItem; i != 0; i = ReadHListItem(i).next) {
        uint8_t text[256];
        GetHListItemText(i, text);
        items.emplace_back(std::string(reinterpret_cast<const char*>(text + 1), text[0]), i);
    }
    // Texts compare byte by byte, so "Zoo" (Z is 90) comes before "apple" (a is 97). Equal texts
    // keep their order. Children move with their item but are not sorted themselves.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list->firstItem = list->lastItem = 0;
    for (const auto& [text, item] : items) {
        // The old link must go before the item is appended. Sorting B, A into A, B would otherwise
        // leave B still pointing to A, and the chain would never end.
        SetNext(item, 0);
        HListAppendToTop(list, item);
    }
    list->dirty = 1;
}
