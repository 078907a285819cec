// Hierarchical lists: trees of short text items that the forms, the
// language's list commands and the tool dialogs show as expandable rows.
// This holds the list record and its items, making a list live, making and
// appending items and disposing of a list with its items; the rows, the
// selection, search, sort and the display come with the forms runtime.
//
// A record is live between InitHList and DisposeHList, and a pointer is a
// live list exactly when it is in the chain of live lists. Items are
// relocatable blocks (handles) laid out as HListItem, their text after the
// fixed part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"

inline constexpr uint32_t kHListMagic = 0x44AA41BB;
// Item blocks: the fixed part and the text's length byte, never less than
// kHListItemMinimumSize.
inline constexpr int32_t kHListItemFixedSize = 51;
inline constexpr int32_t kHListItemMinimumSize = 86;
inline constexpr int32_t kHListDefaultBackColor = -4;

struct HListRecord {
    uint32_t magic = 0;
    uint8_t honourExpansion = 0;
    uint8_t hasHierarchy = 0;
    HListRecord* nextLive = nullptr;
    HListRecord* previousLive = nullptr;
    Handle firstItem = 0;
    Handle lastItem = 0;
    int32_t expandIconRef = 0;
    int16_t iconColumnWidth = 0;
    int16_t iconHeight = 0;
    int16_t minRowHeight = 0;
    uint16_t maxTextLength = 0;
    uint8_t alternateIcons = 0;
    uint8_t subListsNotOwned = 0;
    uint8_t keepScrollOnReset = 0;
    uint8_t inDialog = 0;
    int16_t defaultButtonItem = 0;
    int16_t actionButtonItem = 0;
    int16_t expandButtonItem = 0;
    void* hostObject = nullptr;
    Handle scrollBar = 0;
    int16_t rowCount = 0;
    int16_t firstShownRow = 0;
    int16_t rowsPerPage = 0;
    int16_t selectedRow = 0;
    int32_t lastSelectKey = 0;
    uint8_t pendingEdit = 0;
    uint32_t pendingEditTick = 0;
    uint8_t multiSelectAllowed = 0;
    uint8_t multiSelectActive = 0;
    mac::Rect savedBounds;
    mac::Rect bounds;
    mac::Rect contentRect;
    uint32_t lastClickTime = 0;
    Handle rows = 0;
    uint8_t dirty = 0;
    uint8_t active = 0;
    void* editor = nullptr;
    int32_t editedRow = 0;
    uint8_t editable = 0;
    uint8_t hasEditFilter = 0;
    uint8_t editFilter[32] = {};
    uint8_t doubleClickExpands = 0;
    uint8_t doubleClickEdits = 0;
    int16_t font = 0;
    int16_t fontSize = 0;
    int32_t foreColor = 0;
    int32_t backColor = 0;
    int16_t rowHeight = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t widMax = 0;
    int16_t leading = 0;
    uint8_t changedByUser = 0;
    uint8_t centerOnFirstLayout = 0;
    uint8_t keepEditorOnRebuild = 0;
    uint8_t collapsedByUser = 0;
    uint8_t expandedByUser = 0;
    uint8_t selectionChanged = 0;
    uint8_t focusFrame = 0;
    uint8_t switchResFile = 0;
    void* editorFrame = nullptr;
    // What the language's list commands keep: the list's registry id (its
    // reference in methods, 0 until asked), the current item, the list's
    // own values and whether this list is some item's sub-list.
    uint32_t registryId = 0;
    Handle currentItem = 0;
    uint8_t appearance = 0;
    uint8_t appearanceSet = 0;
    int32_t listValue = 0;
    int16_t listShortValue = 0;
    uint8_t listShortValueChanged = 0;
    uint8_t listBooleanInverted = 0;
    uint8_t multiSelectByte = 0;
    uint8_t extraByte = 0;
    uint8_t createdSubLists = 0;
    uint8_t attachedAsSubList = 0;
    uint8_t redrawPending = 0;
};

#pragma pack(push, 2)
// The fixed part of an item block; the text (a Pascal string) ends it.
// Routines and lists are registry ids of the object registry.
struct HListItem {
    int16_t tag;
    uint32_t reference;
    uint16_t param;
    int32_t iconRef;
    uint32_t value;
    uint32_t drawProc;
    Handle next;
    Handle firstChild;
    Handle parent;
    uint32_t subList;
    uint8_t style;
    uint8_t openable;
    uint8_t textEditable;
    uint8_t actionable;
    uint16_t level;
    uint8_t chainHasChildren;
    uint8_t expanded;
    uint8_t hidden;
    uint8_t selected;
    int32_t color;
    uint8_t text[1];  // length; the characters follow
};
static_assert(offsetof(HListItem, tag) == 0);
static_assert(offsetof(HListItem, reference) == 2);
static_assert(offsetof(HListItem, param) == 6);
static_assert(offsetof(HListItem, iconRef) == 8);
static_assert(offsetof(HListItem, value) == 12);
static_assert(offsetof(HListItem, drawProc) == 16);
static_assert(offsetof(HListItem, next) == 20);
static_assert(offsetof(HListItem, firstChild) == 24);
static_assert(offsetof(HListItem, parent) == 28);
static_assert(offsetof(HListItem, subList) == 32);
static_assert(offsetof(HListItem, style) == 36);
static_assert(offsetof(HListItem, openable) == 37);
static_assert(offsetof(HListItem, textEditable) == 38);
static_assert(offsetof(HListItem, actionable) == 39);
static_assert(offsetof(HListItem, level) == 40);
static_assert(offsetof(HListItem, chainHasChildren) == 42);
static_assert(offsetof(HListItem, expanded) == 43);
static_assert(offsetof(HListItem, hidden) == 44);
static_assert(offsetof(HListItem, selected) == 45);
static_assert(offsetof(HListItem, color) == 46);
static_assert(offsetof(HListItem, text) == 50);
static_assert(offsetof(HListItem, text) + 1 == kHListItemFixedSize);
#pragma pack(pop)

// Makes the record a live, empty list at the head of the chain of live
// lists (see the record's fields for the initial values).
void InitHList(HListRecord* list, uint8_t centerOnFirstLayout, uint16_t maxTextLength);
// Ignored unless live: out of the chain, the rows and every item freed (with
// their live sub-lists unless not owned), magic 0.
void DisposeHList(HListRecord* list);
bool IsLiveHList(const void* pointer);

// An unlinked item, text cut to the list's longest text (one character
// less where the cut would split a two-byte character); 0 when memory is
// out. Marks the list dirty.
Handle MakeHListItem(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                     uint32_t drawProc, uint8_t openable, uint8_t actionable, uint8_t style);
// Makes an item and links it after *last, or into *first when *first is 0;
// *last becomes the item. 0, linking nothing, when memory is out.
Handle HListAppendItem(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                       uint32_t drawProc, uint8_t openable, uint8_t actionable, uint8_t style, Handle* first,
                       Handle* last);
// Frees a chain of items with their descendants (sub-lists owned).
void DisposeHListItems(Handle first);
// The same, with the list's sub-lists freed only when the list owns them.
void DisposeHListItemsOf(const HListRecord* list, Handle first);

// The fixed part of an item, read and written by value (items move).
HListItem ReadHListItem(Handle item);
void WriteHListItem(Handle item, const HListItem& fields);
// The item's text into out (256 bytes).
void GetHListItemText(Handle item, uint8_t* out);

// Installs the lists into the field lists of the database.
void InstallHListServices();

// Every live list disposed of, the chain empty.
void ResetHierarchicalLists();
