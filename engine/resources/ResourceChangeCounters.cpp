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
// DepthLimit of gNodeCount, kept as the count grows: the limit and the
// count at which it next grows by one.
size_t gDepthLimit = 0;
double gNextReach = 1.5;

// A node's fields in place; null for a block that is not a node. Valid
// until the next allocation.
ResourceChangeNode* NodeOf(Handle h) {
    const mac::HandleBytes b = mac::BytesOfHandle(h);
    if (b.data == nullptr || b.size < int32_t(sizeof(ResourceChangeNode))) return nullptr;
    return reinterpret_cast<ResourceChangeNode*>(b.data);
}

Handle MakeNode(uint32_t type, int16_t id) {
    Handle h = mac::NewHandleClear(int32_t(sizeof(ResourceChangeNode)));
    if (h == 0) return 0;
    ResourceChangeNode* node = NodeOf(h);
    node->type = type;
    node->id = id;
    node->count = 1;
    return h;
}

// Negative: (type, id) goes left of the node; positive: right; 0: the node.
int32_t Order(uint32_t type, int16_t id, const ResourceChangeNode& node) {
    if (id != node.id) return id > node.id ? 1 : -1;
    if (type != node.type) return type > node.type ? 1 : -1;
    return 0;
}

int32_t SubtreeSize(Handle h) {
    // Down the right spine in a loop, so a lopsided subtree costs no depth.
    int32_t size = 0;
    while (const ResourceChangeNode* node = h != 0 ? NodeOf(h) : nullptr) {
        size += 1 + SubtreeSize(node->left);
        h = node->right;
    }
    return size;
}

void CollectInOrder(Handle h, std::vector<Handle>* out) {
    while (const ResourceChangeNode* node = h != 0 ? NodeOf(h) : nullptr) {
        CollectInOrder(node->left, out);
        out->push_back(h);
        h = node->right;
    }
}

// Links nodes[lo, hi) into an even tree and answers its root.
Handle BuildEven(const std::vector<Handle>& nodes, size_t lo, size_t hi) {
    if (lo >= hi) return 0;
    const size_t mid = lo + (hi - lo) / 2;
    const Handle left = BuildEven(nodes, lo, mid), right = BuildEven(nodes, mid + 1, hi);
    if (ResourceChangeNode* node = NodeOf(nodes[mid])) {
        node->left = left;
        node->right = right;
    }
    return nodes[mid];
}

// The deepest a node may lie among n: log base 3/2 of n.
size_t DepthLimit(int32_t n) {
    while (gNextReach <= double(n)) {
        ++gDepthLimit;
        gNextReach *= 1.5;
    }
    return gDepthLimit;
}

// The ancestors of a new node, root first. A tree deeper than this (only
// after rebuilds found no memory) is not rebalanced any more.
constexpr size_t kMostTracked = 96;
struct Path {
    Handle at[kMostTracked];
    size_t depth = 0;
};

// The new node lies too deep: the first ancestor (from below) with a child
// holding over two thirds of its nodes is rebuilt evenly. Without memory for
// the rebuild the tree stays as it is, only deeper.
void Rebalance(const Path& path, Handle added) {
    Handle child = added;
    int32_t childSize = 1;
    for (size_t i = path.depth; i-- > 0;) {
        const ResourceChangeNode* node = NodeOf(path.at[i]);
        if (node == nullptr) return;
        const int32_t size = childSize + 1 + SubtreeSize(node->left == child ? node->right : node->left);
        if (3 * childSize > 2 * size) {
            std::vector<Handle> nodes;
            try {
                nodes.reserve(size_t(size));
            } catch (const std::bad_alloc&) {
                return;
            }
            CollectInOrder(path.at[i], &nodes);
            const Handle top = BuildEven(nodes, 0, nodes.size());
            if (i == 0) {
                gRoot = top;
                return;
            }
            ResourceChangeNode* parent = NodeOf(path.at[i - 1]);
            if (parent == nullptr) return;
            (parent->left == path.at[i] ? parent->left : parent->right) = top;
            return;
        }
        child = path.at[i];
        childSize = size;
    }
}

void DisposeSubtree(Handle h) {
    // Iterative so a degenerate tree cannot exhaust the stack.
    while (h != 0) {
        const ResourceChangeNode* node = NodeOf(h);
        if (node == nullptr) {
            mac::DisposeHandle(h);
            return;
        }
        const Handle left = node->left, right = node->right;
        DisposeSubtree(left);
        mac::DisposeHandle(h);
        h = right;
    }
}

}  // namespace

void NoteResourceChange(uint32_t type, int16_t id) {
    if (gRoot == 0) {
        gRoot = MakeNode(type, id);
        gNodeCount = gRoot != 0 ? 1 : 0;
        return;
    }
    Path path;
    Handle at = gRoot;
    bool tracked = true;
    while (ResourceChangeNode* node = NodeOf(at)) {
        if (path.depth < kMostTracked)
            path.at[path.depth++] = at;
        else
            tracked = false;
        const int32_t order = Order(type, id, *node);
        if (order == 0) {
            ++node->count;
            return;
        }
        const Handle next = order > 0 ? node->right : node->left;
        if (next == 0) {
            const Handle made = MakeNode(type, id);
            if (made == 0) return;
            // The allocation may have moved the parent's block.
            ResourceChangeNode* parent = NodeOf(at);
            (order > 0 ? parent->right : parent->left) = made;
            ++gNodeCount;
            if (tracked && path.depth > DepthLimit(gNodeCount)) Rebalance(path, made);
            return;
        }
        at = next;
    }
}

int16_t GetResourceChangeCount(uint32_t type, int16_t id) {
    Handle at = gRoot;
    while (const ResourceChangeNode* node = at != 0 ? NodeOf(at) : nullptr) {
        const int32_t order = Order(type, id, *node);
        if (order == 0) return node->count;
        at = order > 0 ? node->right : node->left;
    }
    return 0;
}

void DisposeResourceChangeTree() {
    DisposeSubtree(gRoot);
    gRoot = 0;
    gNodeCount = 0;
    gDepthLimit = 0;
    gNextReach = 1.5;
}

Handle ResourceChangeTree() { return gRoot; }
