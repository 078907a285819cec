// The fields of a table as a hierarchical list for the field pickers: the
// fields in field order (or in the order and under the titles of the custom
// titles), each sub-table field with the fields of its sub-table below it,
// and, when asked, each relating field with the fields of the table it
// relates to; a table or sub-table is never listed inside itself.
//
// The list itself belongs to the forms runtime, reached through
// HListServices, which the forms runtime installs.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

struct HListRecord;

// The hierarchical-list operations the field lists use. Items are handles.
struct HListServices {
    // A new list record, initialised with the flag and the longest item
    // text; null when memory is out.
    HListRecord* (*newList)(uint8_t centerOnFirstLayout, uint16_t maxTextLength) = nullptr;
    // Disposes of the list and frees its record.
    void (*deleteList)(HListRecord* list) = nullptr;
    // Makes an item (text cut to the list's longest text) and links it after
    // *last (into *first when *first is 0); 0, linking nothing, when memory
    // is out.
    Handle (*appendItem)(HListRecord* list, const uint8_t* text, uint16_t param, int16_t tag, uint32_t value,
                         Handle* first, Handle* last) = nullptr;
    void (*setItemChildren)(Handle item, Handle firstChild) = nullptr;
    void (*setItemIcon)(Handle item, int32_t iconRef) = nullptr;
    // The list's first and last item of its top-level chain.
    void (*setTopChain)(HListRecord* list, Handle first, Handle last) = nullptr;
    void (*setIconColumnWidth)(HListRecord* list, int16_t width) = nullptr;
    // Frees a chain of items that belongs to no list, with their children.
    void (*disposeItems)(Handle first) = nullptr;
    // The size of a picture by reference; false when there is none.
    bool (*pictureRefSize)(int32_t reference, int16_t* width, int16_t* height) = nullptr;
};
void SetHListServices(const HListServices& services);
const HListServices& GetHListServices();

// What the field lists read of the open structure; a missing entry answers
// none.
struct FieldListHooks {
    // The loaded definitions of a table (1-based); 0 when none.
    Handle (*tableDefinitions)(int16_t table) = nullptr;
};
void SetFieldListHooks(const FieldListHooks& hooks);
const FieldListHooks& GetFieldListHooks();

// Item values (the flags): the field is indexed; the item holds a sub-table.
inline constexpr uint32_t kFieldItemIndexed = 1;
inline constexpr uint32_t kFieldItemSubtable = 2;
// Icons of the field types: this plus the type.
inline constexpr int32_t kFieldTypeIconBase = 1150;
inline constexpr int32_t kFieldTypeIconCount = 31;
inline constexpr uint16_t kFieldItemTextLength = 31;

// Fills the list with the fields of the definitions (items: text the name or
// title, param the field number, value the flags). typeFilter: a length
// byte, then one byte a type + 1 to leave out (null: none); titleSet: the
// custom-title set to read.
void BuildFieldHList(Handle definitions, HListRecord* list, bool followSubtables, bool followRelations, bool useTitles,
                     bool setIcons, bool measureIcons, const uint8_t* typeFilter, int16_t titleSet);

// The services and hooks dropped.
void ResetFieldHList();
