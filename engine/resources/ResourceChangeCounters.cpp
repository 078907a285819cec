// The resource change-counter tree.
#include "engine/resources/ResourceChangeCounters.h"

#include <cstring>

namespace {

Handle gRoot = 0;

bool ReadNode(Handle h, ResourceChangeNode* node) {
    const uint8_t* data = mac::HandleData(h);
    if (data == nullptr || mac::GetHandleSize(h) < int32_t(sizeof *node)) return false;
    std::memcpy(node, data, sizeof *node);
    return true;
}

void WriteNode(Handle h, const ResourceChangeNode& node) {
    if (uint8_t* data = mac::HandleData(h)) std::memcpy(data, &node, sizeof node);
}

Handle MakeNode(uint32_t type, int16_t id) {
    Handle h = mac::NewHandleClear(int32_t(sizeof(ResourceChangeNode)));
    if (h == 0) return 0;
    ResourceChangeNode node;
    node.type = type;
    node.id = id;
    node.count = 1;
    WriteNode(h, node);
    return h;
}

// Negative: (type, id) goes left of the node; positive: right; 0: the node.
int32_t Order(uint32_t type, int16_t id, const ResourceChangeNode& node) {
    if (id != node.id) return id > node.id ? 1 : -1;
    if (type != node.type) return type > node.type ? 1 : -1;
    return 0;
}

void DisposeSubtree(Handle h) {
    // Iterative so a degenerate tree cannot exhaust the stack.
    while (h != 0) {
        ResourceChangeNode node;
        if (!ReadNode(h, &node)) {
            mac::DisposeHandle(h);
            return;
        }
        DisposeSubtree(node.left);
        mac::DisposeHandle(h);
        h = node.right;
    }
}

}  // namespace

void NoteResourceChange(uint32_t type, int16_t id) {
    if (gRoot == 0) {
        gRoot = MakeNode(type, id);
        return;
    }
    Handle at = gRoot;
    ResourceChangeNode node;
    while (ReadNode(at, &node)) {
        const int32_t order = Order(type, id, node);
        if (order == 0) {
            ++node.count;
            WriteNode(at, node);
            return;
        }
        uint32_t& child = order > 0 ? node.right : node.left;
        if (child == 0) {
            child = MakeNode(type, id);
            if (child != 0) WriteNode(at, node);
            return;
        }
        at = child;
    }
}

int16_t GetResourceChangeCount(uint32_t type, int16_t id) {
    Handle at = gRoot;
    ResourceChangeNode node;
    while (at != 0 && ReadNode(at, &node)) {
        const int32_t order = Order(type, id, node);
        if (order == 0) return node.count;
        at = order > 0 ? node.right : node.left;
    }
    return 0;
}

void DisposeResourceChangeTree() {
    DisposeSubtree(gRoot);
    gRoot = 0;
}

Handle ResourceChangeTree() { return gRoot; }
