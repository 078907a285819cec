// The language's in-place array sort: one array by itself, or several arrays
// together so that the elements at one position stay together, ordered by
// one or more key arrays, each ascending or descending. A stable merge sort
// orders a permutation of the positions; every array is then rearranged by
// it once.
//
// The sort yields during long runs, so other processes may resize or move
// the arrays meanwhile: it reads every block through its handle again after
// each yield, never past what the block holds, and leaves alone an array
// that no longer holds the sorted count.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "language/values/LangValue.h"

namespace lang {

struct SortKey {
    int16_t arrayIndex = 0;  // position of the key array in the request, from 0
    uint8_t direction = 1;   // above 0 ascending, 0 descending
};

// What the caller builds: copies of the arrays' 12-byte heads (kind, count,
// block, current) and the keys, the first the most significant.
struct SortRequest {
    int16_t arrayCount = 0;
    Handle arrays = 0;       // arrayCount heads of kValueHeadSize bytes
    int32_t count = 0;       // set by the sort: the first key's count
    Handle permutation = 0;  // made and freed by the sort
    std::span<const SortKey> keys;
};

struct SortKeyView;

// The work of one sort: the request and the merge buffer. Positions
// 0..count - 1 of the permutation stand for elements 1..count.
class QSortMultiArray {
public:
    explicit QSortMultiArray(SortRequest& request);
    virtual ~QSortMultiArray();
    QSortMultiArray(const QSortMultiArray&) = delete;
    QSortMultiArray& operator=(const QSortMultiArray&) = delete;

    // Answers the last-error word: 0, or the memory error of a failed
    // allocation, in which case no array was changed.
    int16_t Sort();

    // 0 equal, 1 position a sorts after b, 2 a sorts before b.
    uint8_t ComparePositions(int32_t a, int32_t b) const;

private:
    void RefreshKeys();
    void YieldAndRefresh();
    // After: "element x sorts after element y".
    template <typename After>
    void SortInto(const After& after, uint32_t* to, uint32_t* from, int32_t lo, int32_t hi);
    template <typename After>
    void MergeInto(const After& after, uint32_t* to, const uint32_t* from, int32_t lo, int32_t m, int32_t hi);
    int16_t Rearrange();

    SortRequest& fRequest;
    uint32_t* fPositions = nullptr;  // the permutation's entries 1..count
    Ptr fMerge = nullptr;            // the positions' scratch copy
    std::unique_ptr<SortKeyView[]> fKeys;
    int32_t fKeyCount = 0;
};

// Sorts by the request; answers the last-error word (0 when all went well).
int16_t SortArrays(SortRequest& request);
// Sorts one array by itself (kinds 13 to 22; other values are left alone).
// Answers as SortArrays.
int16_t SortArray(LangValue& array, uint8_t direction);
// The sorter's comparison of two positions of its permutation.
uint8_t CompareSortPositions(const QSortMultiArray& sorter, int32_t a, int32_t b);

}  // namespace lang
