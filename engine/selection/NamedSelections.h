// Named selections: a table's current selection (numbers, bit table, or its
// pages on disk) kept under a name with its count and position, to be made
// current again. Copy keeps the selection; cut moves its storage (a paged
// selection's file is renamed to the named selection's file) and the named
// selection is consumed by its first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

#pragma pack(push, 2)
struct NamedSelectionRecord {
    uint32_t next;
    uint8_t name[81];
    uint8_t pad;
    int16_t table;
    int32_t count;
    int32_t position;
    uint8_t onDisk;
    uint8_t bitTable;
    uint8_t moved;
    uint8_t pad2;
    uint32_t data;
    // Where a kept-on-disk selection's file lies, and the number in its name.
    int16_t fileVolume;
    int32_t fileFolder;
    int16_t fileNumber;
};
#pragma pack(pop)
static_assert(sizeof(NamedSelectionRecord) == 112);
static_assert(offsetof(NamedSelectionRecord, table) == 86);
static_assert(offsetof(NamedSelectionRecord, count) == 88);
static_assert(offsetof(NamedSelectionRecord, data) == 100);

inline constexpr int16_t kNamedSelectionCopyAction = 83;
inline constexpr int16_t kNamedSelectionUseAction = 84;
inline constexpr int16_t kNoSuchNamedSelection = -9977;
inline constexpr int16_t kNamedSelectionNotFound = -9946;

Handle FindNamedSelection(const uint8_t* name, bool* interprocess);
Handle CopyToNamedSelection(const uint8_t* name, int16_t table);
void CutToNamedSelection(const uint8_t* name, int16_t table);
// The table, -1 on failure.
int16_t UseNamedSelection(const uint8_t* name);
void ClearNamedSelection(const uint8_t* name);
void DisposeNamedSelection(Handle selection, bool interprocess);
// A named selection (not moved, position 0) of a copy of the numbers.
void MakeNamedSelectionFromNumbers(int16_t table, const uint8_t* name, int32_t count, const int32_t* numbers);
// count x 32-bit numbers of a named selection, or of the table's current
// selection for an empty name; 0 on failure.
Handle GetSelectionRecordNumbers(int16_t table, const uint8_t* name);

NamedSelectionRecord ReadNamedSelection(Handle selection);
// The first named selection of the process's list or of the interprocess
// list; the next one is the record's next.
Handle FirstNamedSelectionOfList(bool interprocess);
void DisposeNamedSelectionList(Handle* head, bool interprocess);
void ResetNamedSelections();
