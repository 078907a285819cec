// Building an index in one pass from the table's records sorted on the
// field (the tree laid out bottom-up at a chosen fill, every page written
// once, in key order), the dialog that stops index building, and removing
// an index with the indexed marks of its fields.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cache/CacheLentArrays.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexPages.h"

// The records of a table sorted ascending on a field, with their keys:
// laid out in integers (integer and date keys, as SortedKeyColumns reads
// them) or texts (slots of textWidth bytes, in the order textOrder gives
// when it is filled) when one of them is filled, else given by keys.
struct SortedIndexKeys {
    CacheLentVector<int32_t> records;
    CacheLentVector<int64_t> integers;
    std::vector<uint8_t> texts;
    int32_t textWidth = 0;
    CacheLentVector<uint32_t> textOrder;
    std::function<IndexKeyRecord(size_t position, uint8_t keyType)> keys;
};
// The sort that serves builds, installed by the sort layer; false when the
// table has no records, on a stop or an error.
using IndexBuildSorter = bool (*)(int16_t table, int16_t field, SortedIndexKeys* out);
void SetIndexBuildSorter(IndexBuildSorter sorter);
bool IndexBuildSorterInstalled();

// Keys per page while building: h + floor(h x p / 100), at most 2h - 1.
int32_t BuildFill(int32_t half, int32_t percent);

// Builds the index from scratch; the caller reads the I/O error flag. An
// index on a field of a sub-table takes the keys of every sub-record.
void BuildIndex(const IndexWork& work, int16_t index, int32_t fillPercent);
// True while a build runs (the current index work's kind byte is 3).
bool IndexBuildRunning();

// The stop dialog ("StopIndexing"), installed from above; headless it
// answers continue. The stop-all word is raised by "bStopAll".
struct IndexStopHooks {
    // 0 continue, 1 stop, 2 stop all.
    int16_t (*run)() = nullptr;
    // A table's definitions were changed and must be written back.
    void (*definitionsChanged)(int16_t table) = nullptr;
    void (*flushVolumes)() = nullptr;
};
void SetIndexStopHooks(const IndexStopHooks& hooks);
const IndexStopHooks& GetIndexStopHooks();
bool IndexStopDialog();
bool IndexStopAllRequested();

// Removes an index (deleted entry, pages freed) and clears the indexed mark
// of every field it served; RemoveIndexesOfField removes each index of the
// field path. Both wait for the index's use mark first.
void RemoveIndex(int16_t index);
void RemoveIndexesOfField(const IndexFieldPath& path);
// The structure-modified flag the removals raise.
bool IndexStructureModified();

void ResetIndexBuilding();
