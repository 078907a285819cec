// Reading many records of one table in the order they lie in the data
// file: the members of a set (walked once while the walk is recorded as a
// visit list, replayed after) or an array of record numbers, cached
// records first, through the batched stored-image reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/RecordImages.h"

#include "platform/toolbox/Memory.h"

// A walk over the members of a set. Visit list entries: n > 0, n
// consecutive records; -n, the record number advances by n (-32767 is
// written as 32769 when read unsigned).
struct SetVisit {
    Handle set = 0;
    int32_t bits = 0;
    int16_t table = 0;
    int32_t current = -1;
    int32_t previous = -1;
    std::vector<int16_t> visits;
    size_t replayIndex = 0;
    int32_t replayLeft = 0;  // records left of the positive entry being replayed
    bool afterAdvance = false;
    bool recording = true;
    int32_t walks = 0;
};
void StartSetVisit(SetVisit& v, Handle set, int16_t table);
// The next member, -1 at the end (which completes a walk; the next call
// starts the replay).
int32_t NextSetVisit(SetVisit& v);

// Cached records first, then ascending data-file address; permutation[i]
// is the index position i had before. Left as it is inside a transaction.
void SortRecordsByAddress(int16_t table, int32_t* records, int32_t count, std::vector<int32_t>* permutation);
// Quicksort of items by keys ascending, the companion moved along.
void SortByKeys(int32_t* items, uint32_t* keys, int32_t* companion, int32_t first, int32_t last);

// A walk over many records' stored images in data-file order through the
// batched reader: a run of adjacent blocks is one read.
struct RecordScan {
    int16_t table = 0;
    bool setMode = false;
    Handle definitions = 0;
    std::vector<StoredRecordPlace> places;  // in data-file order
    std::unique_ptr<StoredImageReader> reader;
    SetVisit visit;  // set mode: the members' walk, recorded for a replay
};
// Set mode walks the set once (recording its visit list) to place its
// members; array mode places the records given.
void StartSetScan(RecordScan& s, int16_t table, Handle definitions, Handle set);
void StartArrayScan(RecordScan& s, int16_t table, Handle definitions, const int32_t* records, int32_t count);
// The next record and its stored image in machine order (valid until the
// next call); a record that cannot be read (a deleted one) is passed over;
// -1 at the end.
int32_t NextScannedRecord(RecordScan& s, const uint8_t** image, int32_t* size);
void EndScan(RecordScan& s);
