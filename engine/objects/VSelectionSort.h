// A table's current selection sorted by a list of fields in one request.
#pragma once

#include <cstdint>

#include "engine/objects/EngineRequestObjects.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"

// The OrderBy block: the request block, the entry count at 400, then one
// 50-byte entry a field {0, field at 2, table at 4, order code at 6}.
inline constexpr int16_t kRequestOrderBy = 13;
inline constexpr int32_t kOrderByCountOffset = 400;
inline constexpr int32_t kOrderByEntriesOffset = 402;
inline constexpr int32_t kOrderByEntrySize = 50;
// Byte 8 of the block: some entry names a table other than the selection's.
inline constexpr int32_t kOrderByOtherTableOffset = 8;
// The order codes: 3 for a set order flag, else 5.
inline constexpr uint8_t kOrderCodeFlagSet = 3;
inline constexpr uint8_t kOrderCodeFlagClear = 5;

class VSelectionSort : public VObject {
public:
    explicit VSelectionSort(int16_t table) : fTable(table) {}
    ~VSelectionSort() override { fSorts.RemoveAll(false); }
    VSelectionSort(const VSelectionSort&) = delete;
    VSelectionSort& operator=(const VSelectionSort&) = delete;

    void AddSort(int16_t table, int16_t field, bool orderFlag);
    void RemoveAllSorts() { fSorts.RemoveAll(false); }
    int32_t GetCount() const { return fSorts.GetCount(); }
    // Sends nothing without sorts, or when the block cannot be had.
    void Sort();

private:
    int16_t fTable;
    VArrayListOf<VVFieldSort> fSorts;
};
