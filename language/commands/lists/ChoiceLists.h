// The structure's choice lists: named lists, each a 'List' resource of the
// structure with an entry in the directory the open structure keeps. Found
// by name (the language's name comparison) or id; added, renamed and
// deleted with their resource; read into and saved from hierarchical lists
// in their stored form (a typed buffer: a 44-byte header block, then a
// level at a time the word 1 and a 50-byte block an item, its long text,
// its sub-list, and the word 0 ending the level). Every count and string a
// reader takes is bounded by the bytes that remain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/objects/HierarchicalLists.h"
#include "toolbox/values/CBufferTemp.h"

namespace lists {

inline constexpr uint32_t kChoiceListResource = 0x4C697374;  // 'List'
// The second kind of list, and the form older structures keep their lists
// in: entries of 34 bytes, a 32-bit value and then the text as a Pascal
// string of at most 29 characters.
inline constexpr uint32_t kEnumerationListResource = 0x454E5137;  // 'ENQ7'
inline constexpr int32_t kOlderEntrySize = 34;
inline constexpr int32_t kOlderTextOffset = 4;
inline constexpr int16_t kHeaderBlockCode = 131;
inline constexpr int16_t kItemBlockCode = 130;
inline constexpr int32_t kHeaderBlockSize = 44;
inline constexpr int32_t kItemBlockSize = 50;
// Item texts longer than this follow their block as a string of their own.
inline constexpr int32_t kItemBlockTextLength = 31;
inline constexpr int32_t kChoiceListNameLength = 31;
// A read of a damaged stored list.
inline constexpr int16_t kDamagedChoiceList = -1;

// Entries are 1-based; 0 is none.
int16_t FindChoiceListByName(const std::string& name);
// The id of the list of that name; -1 when none.
int16_t ChoiceListIdByName(const std::string& name);
int16_t ChoiceListEntryOfId(int16_t id);
int16_t ChoiceListCount();
// The name and id of an entry; false outside the directory.
bool ChoiceListNameAndId(int16_t entry, std::string* name, int16_t* id);

// The stored bytes of a list: by name when one is given (the id is filled
// in), else by id (the name is filled in). False when none.
bool GetChoiceList(std::string* name, int16_t* id, std::vector<uint8_t>* bytes);
// A new list with these bytes: an id of 0, -1 or one in use is replaced by
// a free one. The directory grows by an entry; 0 or the error.
int16_t AddChoiceList(const std::vector<uint8_t>& bytes, const std::string& name, int16_t* id, int16_t* entry);
// The same for a list of the second kind ('ENQ7').
int16_t AddEnumerationList(const std::vector<uint8_t>& bytes, const std::string& name, int16_t* id, int16_t* entry);
int16_t RenameChoiceList(const std::string& name, int16_t entry);
int16_t DeleteChoiceList(int16_t entry);

// The stored form in a typed buffer.
uint16_t WriteChoiceListHeader(BufferTempRec* buffer, const HListRecord* list);
uint16_t ReadChoiceListHeader(BufferTempRec* buffer, HListRecord* list, bool withFlags);
uint16_t WriteChoiceListItems(BufferTempRec* buffer, HListRecord* list);
// Reads the items into the empty list (the first item current); on an
// error nothing is added.
uint16_t ReadChoiceListItems(BufferTempRec* buffer, HListRecord* list);
// The list's header and items in their stored form; 0 or the error.
uint16_t StoredFormOf(HListRecord* list, std::vector<uint8_t>* bytes);

// The stored list with that id into the list (emptied first); 0 or the error.
int16_t ReadChoiceList(int16_t id, HListRecord* list, bool withFlags);
// Writes the list as the stored list of that id, updates the structure
// file and tells the other clients; 0 or the error.
int16_t SaveChoiceList(int16_t id, HListRecord* list);

// An older structure's list in its stored form becomes a choice list of
// that name and id, its entries the items, numbered from 1 (the item id),
// each entry's value the item's reference. False, storing nothing, when the
// id is taken, the entries are damaged, or the list would not give back the
// very same entries.
bool StoreOlderChoiceList(int16_t id, const std::string& name, const std::vector<uint8_t>& entries);
// The choice list of that id as the older form's entries (its top level);
// false when there is none.
bool ReadOlderChoiceList(int16_t id, std::vector<uint8_t>* entries);

// The lists open in the choice-list editor.
void SetChoiceListInEditor(int16_t id, bool open);
bool IsChoiceListInEditor(int16_t id);

}  // namespace lists
