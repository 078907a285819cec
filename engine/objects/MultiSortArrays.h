// Sorting several language arrays together in one request: the request
// block (the 400-byte block, the entry count, then 50-byte entries that
// name each array), the sort of a list of array-sort records, and the order
// the engine answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/Memory.h"

class VArrayLong;
class VArraySortList;

inline constexpr int16_t kRequestMultiSortArrays = 518;

// Order codes of an entry: the two sort directions of key arrays, and an
// array only reordered with the keys.
inline constexpr uint8_t kSortCodeAscending = 3;
inline constexpr uint8_t kSortCodeDescending = 5;
inline constexpr uint8_t kSortCodeFollow = 0;

#pragma pack(push, 2)
struct MultiSortEntry {
    uint8_t zero;
    uint8_t unused1;
    uint16_t scope;   // 0 local, 1 process, 2 interprocess; 65535 the result entry
    int16_t element;  // -1 the whole array, else the row of a two-dimensional one
    uint8_t order;    // kSortCode*
    uint8_t unused2;
    uint8_t name[42];  // Pascal string (31 characters are used); the result handle in the result entry
};
#pragma pack(pop)
static_assert(sizeof(MultiSortEntry) == 50);
static_assert(offsetof(MultiSortEntry, scope) == 2);
static_assert(offsetof(MultiSortEntry, element) == 4);
static_assert(offsetof(MultiSortEntry, order) == 6);
static_assert(offsetof(MultiSortEntry, name) == 8);

inline constexpr int32_t kMultiSortCountOffset = 400;
inline constexpr int32_t kMultiSortEntriesOffset = 402;

// The block of one multi-sort request, zeroed, freed with the object.
class MultiSortBlock {
public:
    explicit MultiSortBlock(int32_t entries);
    ~MultiSortBlock();
    MultiSortBlock(const MultiSortBlock&) = delete;
    MultiSortBlock& operator=(const MultiSortBlock&) = delete;

    // False when the block could not be had.
    bool IsValid() const { return fData != nullptr; }
    EngineBlock& Block() { return *reinterpret_cast<EngineBlock*>(fData); }
    int32_t GetCapacity() const { return fCapacity; }
    int32_t GetCount() const { return fCount; }
    // The next entry, zeroed, and the count stored; null when full.
    MultiSortEntry* AddEntry();
    MultiSortEntry* EntryAt(int32_t i);  // 0-based
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(fData); }
    int32_t GetSize() const;

private:
    Ptr fData = nullptr;
    int32_t fCapacity = 0;
    int32_t fCount = 0;
};

// Takes a braces part that ends the name (a number or a formula) off the
// Pascal name and answers its value, as VEngineObject::ExtractFormulaNumber
// does: -1, the name unchanged, when the name does not end in exactly one
// braces part or the formula gives no value.
int32_t TakeSortElementFromName(uint8_t* name, int32_t room);

// Sends the sort of the list's arrays (518); when order is given it
// receives the order the engine answers. Nothing for an empty list or when
// memory is out.
void MultiSortArrays(const VArraySortList& sorts, VArrayLong* order);
