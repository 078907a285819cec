// The resource change-counter tree. Ids usually come in order (a structure's
// methods one after another), which would make a plain tree a list; it is
// kept a scapegoat tree instead: a node added too deep has the subtree of its
// most lopsided ancestor rebuilt evenly, so the depth stays near log(n) and
// the nodes keep their plain layout.
#include "engine/resources/ResourceChangeCounters.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

Handle gRoot = 0;
int32_t gNodeCount = 0;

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

int32_t SubtreeSize(Handle h) {
    ResourceChangeNode node;
    if (h == 0 || !ReadNode(h, &node)) return 0;
    return 1 + SubtreeSize(node.left) + SubtreeSize(node.right);
}

void CollectInOrder(Handle h, std::vector<Handle>* out) {
    ResourceChangeNode node;
    if (h == 0 || !ReadNode(h, &node)) return;
    CollectInOrder(node.left, out);
    out->push_back(h);
    CollectInOrder(node.right, out);
}

// Links nodes[lo, hi) into an even tree and answers its root.
Handle BuildEven(const std::vector<Handle>& nodes, size_t lo, size_t hi) {
    if (lo >= hi) return 0;
    const size_t mid = lo + (hi - lo) / 2;
    ResourceChangeNode node;
    if (!ReadNode(nodes[mid], &node)) return nodes[mid];
    node.left = BuildEven(nodes, lo, mid);
    node.right = BuildEven(nodes, mid + 1, hi);
    WriteNode(nodes[mid], node);
    return nodes[mid];
}

// The deepest a node may lie among n: log base 3/2 of n.
size_t DepthLimit(int32_t n) {
    size_t limit = 0;
    for (double reach = 1.5; reach <= double(n); reach *= 1.5) ++limit;
    return limit;
}

// The new node lies too deep: the first ancestor (from below) with a child
// holding over two thirds of its nodes is rebuilt evenly. Without memory for
// the rebuild the tree stays as it is, only deeper.
void Rebalance(const std::vector<Handle>& path, Handle added) {
    Handle child = added;
    int32_t childSize = 1;
    for (size_t i = path.size(); i-- > 0;) {
        ResourceChangeNode node;
        if (!ReadNode(path[i], &node)) return;
        const int32_t size = childSize + 1 + SubtreeSize(node.left == child ? node.right : node.left);
        if (3 * childSize > 2 * size) {
            std::vector<Handle> nodes;
            try {
                nodes.reserve(size_t(size));
            } catch (const std::bad_alloc&) {
                return;
            }
            CollectInOrder(path[i], &nodes);
            const Handle top = BuildEven(nodes, 0, nodes.size());
            if (i == 0) {
                gRoot = top;
                return;
            }
            ResourceChangeNode parent;
            if (!ReadNode(path[i - 1], &parent)) return;
            (parent.left == path[i] ? parent.left : parent.right) = top;
            WriteNode(path[i - 1], parent);
            return;
        }
        child = path[i];
        childSize = size;
    }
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
        gNodeCount = gRoot != 0 ? 1 : 0;
        return;
    }
    std::vector<Handle> path;  // the new node's ancestors, root first
    Handle at = gRoot;
    ResourceChangeNode node;
    while (ReadNode(at, &node)) {
        path.push_back(at);
        const int32_t order = Order(type, id, node);
        if (order == 0) {
            ++node.count;
            WriteNode(at, node);
            return;
        }
        uint32_t& child = order > 0 ? node.right : node.left;
        if (child == 0) {
            child = MakeNode(type, id);
            if (child == 0) return;
            WriteNode(at, node);
            ++gNodeCount;
            if (path.size() > DepthLimit(gNodeCount)) Rebalance(path, child);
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
    gNodeCount = 0;
}

Handle ResourceChangeTree() { return gRoot; }
