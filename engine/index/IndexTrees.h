// Index tree maintenance: key comparison, insertion with page splits,
// removal with borrowing and merging, the root changes, and the two private
// trees (added keys, removed keys) through which a transaction changes an
// index without touching it. Walks are bounded in depth: a damaged index
// that loops answers -10504 instead of recursing without end.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/index/IndexPages.h"

inline constexpr int32_t kMaxIndexDepth = 32;

// 0 equal, 1 value sorts after the entry, 2 before; the record number
// breaks ties unless it is -1.
int16_t CompareIndexKey(const IndexKeyRecord& value, const IndexKeyRecord& entry, int32_t record, bool exact);
// Two alpha keys (length byte first) of the same bytes: equal under every
// comparison setting, so the collation need not be asked.
inline bool SameAlphaKey(const uint8_t* a, const uint8_t* b) {
    const int32_t n = a[0];
    if (n != b[0] || n > kMaxAlphaKey) return false;
    // Eight characters at a time, never past the keys' ends.
    int32_t i = 1;
    for (; i + 8 <= n + 1; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i <= n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Add and remove a key of the index under access.
void AddIndexKey(const IndexKeyRecord& value, int32_t record);
void DeleteIndexKey(const IndexKeyRecord& value, int32_t record);
// Keys (each with its record) in the tree's order, removed from the index
// under access: those that follow one another in a leaf go with one visit
// of it. False when a removal reported an error (the others still go).
bool DeleteSortedIndexKeys(std::span<const IndexKeyRecord> keys);

// A record other than except holding a key equal to value in the index
// under access (-1 when none): the unique-value test.
int32_t FindOtherKeyHolder(const IndexKeyRecord& value, int32_t except);

// The record-by-record build: keys of records above the position are left
// to the build (0 index: none).
void SetIndexBuildPosition(int16_t index, int32_t lastKeyed);
// The index being built record by record (0: none).
int16_t IndexUnderBuild();

// The roots of the running transaction's private trees of the index under
// access (-1 when empty).
int32_t TransactionAddedRoot();
int32_t TransactionRemovedRoot();

// Walks the tree from root in key order: every page verified, every key
// after the one before; false (and -10504) on a damaged page or loop.
bool VerifyIndexTree(int32_t root, int32_t* keyCount);
