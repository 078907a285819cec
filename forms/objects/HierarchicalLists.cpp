// Hierarchical list records and items (see HierarchicalLists.h).
#include "forms/objects/HierarchicalLists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "database/structure/FieldHList.h"
#include "engine/core/PascalStringHelpers.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

// The most recently initialised live list; the chain runs through nextLive.
HListRecord* gLiveLists = nullptr;

// Keeps the chain of live hierarchical lists and builds, reads and frees the item blocks that hang
// from them. A record enters the chain in InitHList and leaves it in DisposeHList, and being live
// means being in that chain, whatever the magic number says. An item is made unlinked and then
// chained through next, its fixed part read, changed and written back by value. Freeing recurses
// from a chain to each item and on to its children or sub-list, with a flag deciding whether
// sub-lists go too.
void FreeItemChain(Handle first, bool subListsOwned);

// A sub-list carried by an item, when it is still live.
HListRecord* LiveSubList(const HListItem& item) {
    // An id can outlive its list, so the pointer found for it counts only while the chain of live
    // lists still holds it.
    if (item.subList == 0) return nullptr;
    HListRecord* sub = mac::PointerFromId<HListRecord>(item.subList);
    return IsLiveHList(sub) ? sub : nullptr;
}

// Frees one item after its descendants. An owned live sub-list is emptied
// (its items are the item's children), disposed of and its record freed.
void FreeItem(Handle item, bool subListsOwned) {
    const HListItem fields = ReadHListItem(item);
    HListRecord* sub = LiveSubList(fields);
    if (sub != nullptr) {
        if (subListsOwned) {
            // The sub-list's own flag, not the one passed in, governs the lists nested below it.
            // firstItem is zeroed before DisposeHList, which would otherwise walk the items just
            // freed, and the id is dropped before the record is deleted so that it never names
            // freed memory.
            FreeItemChain(sub->firstItem, !sub->subListsNotOwned);
            sub->firstItem = sub->lastItem = 0;
            DisposeHList(sub);
            mac::UnregisterPointer(fields.subList);
            delete sub;
        } else {
            // A sub-list not owned is left alone with its items, free to
            // become another item's.
            sub->attachedAsSubList = 0;
        }
    } else if (fields.subList == 0) {
        // Reached only when the item carries no sub-list id; with an id whose list is gone,
        // firstChild is not followed.
        FreeItemChain(fields.firstChild, subListsOwned);
    }
    mac::DisposeHandle(item);
}

// Siblings are walked in a loop, while each level of children adds a recursion through FreeItem.
// next is read before the item is freed, since the link lives in the block itself.
void FreeItemChain(Handle first, bool subListsOwned) {
    Handle item = first;
    while (item != 0 && mac::IsValidHandle(item)) {
        const Handle next = ReadHListItem(item).next;
        FreeItem(item, subListsOwned);
        item = next;
    }
}

// The list must be in the chain. At the head, previousLive is null and gLiveLists moves on to the
// next list.
void Unlink(HListRecord* list) {
    if (list->previousLive != nullptr) list->previousLive->nextLive = list->nextLive;
    if (list->nextLive != nullptr) list->nextLive->previousLive = list->previousLive;
    if (gLiveLists == list) gLiveLists = list->nextLive;
    list->nextLive = list->previousLive = nullptr;
}

// --- the field lists' services
HListRecord* NewFieldListRecord(uint8_t centerOnFirstLayout, uint16_t maxTextLength) {
    HListRecord* list = new (std::nothrow) HListRecord;
    if (list != nullptr) InitHList(list, centerOnFirstLayout, maxTextLength);
    return list;
}

void DeleteFieldListRecord(HListRecord* list) {
    DisposeHList(list);
    delete list;
}

Handle AppendFieldListItem(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                           Handle* first, Handle* last) {
    return HListAppendItem(list, text, param, tag, value, 0, 0, 0, 0, first, last);
}

void SetFieldItemChildren(Handle item, Handle firstChild) {
    HListItem fields = ReadHListItem(item);
    fields.firstChild = firstChild;
    WriteHListItem(item, fields);
}

void SetFieldItemIcon(Handle item, int32_t iconRef) {
    HListItem fields = ReadHListItem(item);
    fields.iconRef = iconRef;
    WriteHListItem(item, fields);
}

// Replaces both ends without freeing the chain that was there; the dirty mark makes the next
// HListUpdate rebuild the rows.
void SetFieldListTopChain(HListRecord* list, Handle first, Handle last) {
    if (!IsLiveHList(list)) return;
    list->firstItem = first;
    list->lastItem = last;
    list->dirty = 1;
}

void SetFieldListIconColumnWidth(HListRecord* list, int16_t width) {
    if (IsLiveHList(list)) list->iconColumnWidth = width;
}

}  // namespace

void InitHList(HListRecord* list, uint8_t centerOnFirstLayout, uint16_t maxTextLength) {
    // A record that is live already is taken out of the chain first, so the
    // chain never holds it twice.
    if (IsLiveHList(list)) Unlink(list);
    list->magic = kHListMagic;
    list->honourExpansion = 1;
    list->dirty = 1;
    list->active = 1;
    list->inDialog = 1;
    list->doubleClickExpands = 1;
    list->defaultButtonItem = 1;
    list->actionButtonItem = 3;
    list->expandButtonItem = 2;
    list->foreColor = 0;
    list->backColor = kHListDefaultBackColor;
    // The application's default list font and size (0: the default).
    list->font = 0;
    list->fontSize = 0;
    list->centerOnFirstLayout = centerOnFirstLayout;
    list->maxTextLength = maxTextLength;
    list->firstItem = list->lastItem = 0;
    list->expandIconRef = 0;
    list->minRowHeight = 0;
    list->alternateIcons = list->subListsNotOwned = list->keepScrollOnReset = 0;
    list->hostObject = nullptr;
    list->scrollBar = 0;
    list->selectedRow = 0;
    list->lastSelectKey = 0;
    list->multiSelectAllowed = list->multiSelectActive = 0;
    list->rows = 0;
    list->editor = nullptr;
    list->editorFrame = nullptr;
    list->editable = list->hasEditFilter = list->doubleClickEdits = list->keepEditorOnRebuild = 0;
    list->collapsedByUser = list->expandedByUser = list->selectionChanged = 0;
    list->switchResFile = 0;
    list->currentItem = 0;
    list->appearance = list->appearanceSet = 0;
    list->listValue = 0;
    list->listShortValue = 0;
    list->listShortValueChanged = 0;
    list->listBooleanInverted = 1;
    list->multiSelectByte = list->extraByte = 0;
    list->createdSubLists = list->attachedAsSubList = list->redrawPending = 0;
    list->previousLive = nullptr;
    // New lists go in at the head: with A live, initialising B gives B, then A.
    list->nextLive = gLiveLists;
    if (gLiveLists != nullptr) gLiveLists->previousLive = list;
    gLiveLists = list;
}

// Compares addresses along the chain without reading through the pointer asked about, so a record
// already deleted can be tested. The cost grows with the number of live lists.
bool IsLiveHList(const void* pointer) {
    if (pointer == nullptr) return false;
    for (const HListRecord* list = gLiveLists; list != nullptr; list = list->nextLive)
        if (list == pointer) return true;
    return false;
}

void DisposeHList(HListRecord* list) {
    if (!IsLiveHList(list)) return;
    // The list leaves the chain before its items go, so an item whose subList names this very list
    // no longer finds it live and cannot free it again. The record itself stays allocated for its
    // owner to delete.
    Unlink(list);
    if (list->rows != 0) mac::DisposeHandle(list->rows);
    list->rows = 0;
    list->rowCount = 0;
    list->currentItem = 0;
    const Handle first = list->firstItem;
    list->firstItem = list->lastItem = 0;
    FreeItemChain(first, !list->subListsNotOwned);
    list->magic = 0;
    list->keepScrollOnReset = 0;
    // No editor exists before the display comes; nothing to delete.
    list->editor = nullptr;
    list->editorFrame = nullptr;
}

Handle MakeHListItem(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                     uint32_t drawProc, uint8_t openable, uint8_t actionable, uint8_t style) {
    list->dirty = 1;
    list->switchResFile = 0;
    uint8_t cut[256] = {};
    if (text != nullptr) std::memcpy(cut, text, size_t(text[0]) + 1);
    // The length must fit a Pascal string's single byte, so a maxTextLength of 300 acts as 255.
    TruncatePString(cut, uint8_t(std::min<uint16_t>(list->maxTextLength, 255)));
    // A text of 10 characters needs 51 + 10 = 61 bytes and gets the minimum of 86; one of 80 gets
    // 131.
    const int32_t size = std::max(kHListItemFixedSize + cut[0], kHListItemMinimumSize);
    Handle item = mac::NewHandleClear(size);
    if (item == 0) return 0;
    HListItem fields{};
    fields.param = param;
    fields.tag = tag;
    fields.value = value;
    fields.drawProc = drawProc;
    fields.openable = openable;
    fields.actionable = actionable;
    fields.style = style;
    fields.color = -1;
    WriteHListItem(item, fields);
    // WriteHListItem stops before the length byte, so the text goes in separately, length and
    // characters together.
    std::memcpy(mac::HandleData(item) + offsetof(HListItem, text), cut, size_t(cut[0]) + 1);
    return item;
}

Handle HListAppendItem(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                       uint32_t drawProc, uint8_t openable, uint8_t actionable, uint8_t style, Handle* first,
                       Handle* last) {
    const Handle item = MakeHListItem(list, text, param, tag, value, drawProc, openable, actionable, style);
    if (item == 0) return 0;
    if (*first == 0) {
        *first = item;
    } else if (*last != 0) {
        HListItem previous = ReadHListItem(*last);
        previous.next = item;
        WriteHListItem(*last, previous);
    }
    *last = item;
    return item;
}

void DisposeHListItems(Handle first) { FreeItemChain(first, true); }

void DisposeHListItemsOf(const HListRecord* list, Handle first) { FreeItemChain(first, !list->subListsNotOwned); }

// A block too small for the fixed part reads as all zeros, so its next is 0 and a walk ends there.
HListItem ReadHListItem(Handle item) {
    HListItem fields{};
    if (mac::GetHandleSize(item) >= kHListItemFixedSize)
        std::memcpy(&fields, mac::HandleData(item), kHListItemFixedSize);
    return fields;
}

void WriteHListItem(Handle item, const HListItem& fields) {
    // The text's length byte belongs to the text, not to the fixed part.
    if (mac::GetHandleSize(item) >= kHListItemFixedSize)
        std::memcpy(mac::HandleData(item), &fields, offsetof(HListItem, text));
}

void GetHListItemText(Handle item, uint8_t* out) {
    out[0] = 0;
    const int32_t size = mac::GetHandleSize(item);
    if (size < kHListItemFixedSize) return;
    const uint8_t* text = mac::HandleData(item) + offsetof(HListItem, text);
    // Never more than the block can hold: in an 86-byte block a length byte of 60 is cut to 86 -
    // 51 = 35.
    const uint8_t length = uint8_t(std::min<int32_t>(text[0], size - kHListItemFixedSize));
    out[0] = length;
    std::memcpy(out + 1, text + 1, length);
}

void InstallHListServices() {
    HListServices services;
    services.newList = &NewFieldListRecord;
    services.deleteList = &DeleteFieldListRecord;
    services.appendItem = &AppendFieldListItem;
    services.setItemChildren = &SetFieldItemChildren;
    services.setItemIcon = &SetFieldItemIcon;
    services.setTopChain = &SetFieldListTopChain;
    services.setIconColumnWidth = &SetFieldListIconColumnWidth;
    // This route always treats the sub-lists met in the chain as owned, unlike
    // DisposeHListItemsOf, which asks the list's flag.
    services.disposeItems = &DisposeHListItems;
    SetHListServices(services);
}

// The head is read afresh each time, because disposing of one list can also delete its owned
// sub-lists, and a saved next pointer might name one of them.
void ResetHierarchicalLists() {
    while (gLiveLists != nullptr) DisposeHList(gLiveLists);
}
