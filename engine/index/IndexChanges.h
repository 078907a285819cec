// Index deletion and the list of pending index changes: structure changes
// ask for builds and deletions, which accumulate here until the index
// builder takes them or the changes are applied.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexAccess.h"

inline constexpr uint8_t kBuildRequested = 1;
inline constexpr uint8_t kIndexDeleted = 2;
inline constexpr uint8_t kFieldPathKind = 3;

struct PendingIndexChange {
    int16_t firstParameter = 0;  // 0 for deletions
    int16_t index = 0;           // set for deletions
    int16_t secondParameter = 0;
    uint8_t thirdParameter = 0;
    IndexFieldPath path;
    uint8_t state = 0;
};

// The index work in progress: kind 3 is the build of a field's index.
struct IndexWork {
    uint8_t kind = 0;
    IndexFieldPath path;
    bool subjectChanged = false;  // the build stops
};
IndexWork& CurrentIndexWork();

// Same table, first step and as many further steps as a's depth.
bool SameFieldPath(const IndexFieldPath& a, const IndexFieldPath& b);

void QueueIndexBuild(const IndexFieldPath& path, int16_t first, int16_t second, uint8_t third);
void QueueIndexDeletion(int16_t index);
void ResolveIndexBuild(const IndexFieldPath& path);
// Deletes the index of every pending deletion and empties the list.
void DeleteQueuedIndexes();
const std::vector<PendingIndexChange>& PendingIndexChanges();

// Frees the index's pages and marks its entry deleted (outside 1..count:
// nothing).
void DeleteIndex(int16_t index);

void ResetIndexChanges();
