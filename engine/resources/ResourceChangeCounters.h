// Resource change counters: how often each (type, id) was marked changed,
// so an editor can tell whether an object changed since it last looked.
// One process-wide tree of relocatable nodes: by id first (a greater signed
// id to the right), then by type (a greater unsigned type to the right).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// Node (a handle): left child, right child, type, id, count (1 when made).
#pragma pack(push, 2)
struct ResourceChangeNode {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t type = 0;
    int16_t id = 0;
    int16_t count = 0;
};
#pragma pack(pop)
static_assert(sizeof(ResourceChangeNode) == 16);

// Adds one to the count of (type, id), making the node when missing; when no
// node can be allocated nothing is counted.
void NoteResourceChange(uint32_t type, int16_t id);
// 0 when there is no node or no tree.
int16_t GetResourceChangeCount(uint32_t type, int16_t id);
// Frees every node (left subtree, right subtree, then the node); the tree is empty after.
void DisposeResourceChangeTree();
// The root handle (0 when empty).
Handle ResourceChangeTree();
