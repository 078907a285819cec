// AVL insertion and removal, the ordered walk and the search of the tree.
// Insertion recurses on the subtree root, so its depth is the tree's height;
// removal climbs the parent links instead.
#include "toolbox/containers/BinaryTree.h"

BinaryTree::~BinaryTree() {
    // Post-order without recursion: descend to a leaf, cut it off, climb.
    BinaryTreeNode* node = fRoot;
    // Each pass either goes down one link or deletes a leaf. Cutting the link makes the parent
    // show one child fewer on the next pass, so it becomes a leaf in its turn. The root has no
    // parent, so deleting it ends the loop.
    while (node) {
        if (node->fLeft) {
            node = node->fLeft;
        } else if (node->fRight) {
            node = node->fRight;
        } else {
            BinaryTreeNode* parent = node->fParent;
            if (parent) {
                if (parent->fLeft == node)
                    parent->fLeft = nullptr;
                else
                    parent->fRight = nullptr;
            }
            delete node;
            node = parent;
        }
    }
}

// Returns by reference the link that holds the node: the parent's left or right link, or fRoot for
// the root. Writing to it replaces the node in the tree with no special case for the root. The
// node's fParent must be current, since a node that is not its parent's left child is taken to be
// the right one.
BinaryTreeNode*& BinaryTree::SlotOf(BinaryTreeNode* node) {
    BinaryTreeNode* parent = node->fParent;
    if (!parent) return fRoot;
    return parent->fLeft == node ? parent->fLeft : parent->fRight;
}

// Lifts the right child, which must exist, to the top of the subtree. Its left subtree sorts
// between the two nodes, so it becomes the lowered node's right subtree. The slot has to be the
// real link in the tree, because the last step writes through it. Balances are left to the caller,
// which knows the heights.
void BinaryTree::RotateLeft(BinaryTreeNode*& slot) {
    BinaryTreeNode* node = slot;
    BinaryTreeNode* right = node->fRight;
    node->fRight = right->fLeft;
    if (right->fLeft) right->fLeft->fParent = node;
    right->fLeft = node;
    // Takes over the old parent before the next line overwrites it.
    right->fParent = node->fParent;
    node->fParent = right;
    slot = right;
}

// Mirror of RotateLeft: the left child must exist, and its right subtree passes to the lowered
// node.
void BinaryTree::RotateRight(BinaryTreeNode*& slot) {
    BinaryTreeNode* node = slot;
    BinaryTreeNode* left = node->fLeft;
    node->fLeft = left->fRight;
    if (left->fRight) left->fRight->fParent = node;
    left->fRight = node;
    left->fParent = node->fParent;
    node->fParent = left;
    slot = left;
}

// Runs when the left side was already one level higher and has just grown again. The left child
// then leans to one side, never 0, and either case restores the height the subtree had before the
// insertion.
void BinaryTree::RebalanceAfterLeftGrowth(BinaryTreeNode*& slot) {
    BinaryTreeNode* node = slot;
    BinaryTreeNode* left = node->fLeft;
    if (left->fBalance == 1) {
        RotateRight(slot);
        node->fBalance = 0;
        left->fBalance = 0;
        return;
    }
    // The left child leans right, so a single rotation would only move the excess to the other
    // side. The grandchild is lifted above both nodes instead.
    BinaryTreeNode* grandchild = left->fRight;
    int16_t former = grandchild->fBalance;
    RotateLeft(node->fLeft);
    RotateRight(slot);
    // The grandchild's left subtree went to left and its right one to node. If former is 1, the
    // right one is the shorter, so node ends at -1 and left at 0. If former is 0, the grandchild
    // is the new node itself and all three end even.
    node->fBalance = former == 1 ? -1 : 0;
    left->fBalance = former == -1 ? 1 : 0;
    grandchild->fBalance = 0;
}

// Mirror of RebalanceAfterLeftGrowth, with the signs reversed.
void BinaryTree::RebalanceAfterRightGrowth(BinaryTreeNode*& slot) {
    BinaryTreeNode* node = slot;
    BinaryTreeNode* right = node->fRight;
    if (right->fBalance == -1) {
        RotateLeft(slot);
        node->fBalance = 0;
        right->fBalance = 0;
        return;
    }
    BinaryTreeNode* grandchild = right->fLeft;
    int16_t former = grandchild->fBalance;
    RotateRight(node->fRight);
    RotateLeft(slot);
    // Here node receives the grandchild's left subtree, so a former of -1 leaves node short on the
    // right, at 1.
    node->fBalance = former == -1 ? 1 : 0;
    right->fBalance = former == 1 ? -1 : 0;
    grandchild->fBalance = 0;
}

// The subtree argument is the parent's own link, so the new node and any rotation are written
// straight into the tree. grew must come in false; it turns true where the node is hung and tells
// each caller on the way back that its child gained a level.
void BinaryTree::Insert(BinaryTreeNode*& subtree, BinaryTreeNode* parent, BinaryTreeNode* node, bool& grew) {
    if (!subtree) {
        subtree = node;
        node->fParent = parent;
        grew = true;
        return;
    }
    BinaryTreeNode* root = subtree;
    // An equal key is not before the root, so it goes right and lands after the entries that
    // already have it.
    if (node->IsBefore(*root)) {
        Insert(root->fLeft, root, node, grew);
        if (!grew) return;
        switch (root->fBalance) {
            // The right side was higher, so the new level evens the two sides and the ancestors
            // see no change.
            case -1:
                root->fBalance = 0;
                grew = false;
                break;
            // The subtree is now one level higher, so grew stays true and the parent has to adjust
            // too.
            case 0: root->fBalance = 1; break;
            default:
                RebalanceAfterLeftGrowth(subtree);
                grew = false;
                break;
        }
    } else {
        Insert(root->fRight, root, node, grew);
        if (!grew) return;
        switch (root->fBalance) {
            case 1:
                root->fBalance = 0;
                grew = false;
                break;
            case 0: root->fBalance = -1; break;
            default:
                RebalanceAfterRightGrowth(subtree);
                grew = false;
                break;
        }
    }
}

int32_t BinaryTree::Add(const void* key, const void* data) {
    BinaryTreeNode* node = CreateNode();
    if (!node) return kCollectionMemFull;
    // Insert compares through the node, so the key has to be set before the node is linked.
    node->SetKey(key);
    node->SetData(data);
    bool grew = false;
    Insert(fRoot, nullptr, node, grew);
    ++fCount;
    return kCollectionNoErr;
}

BinaryTreeNode* BinaryTree::FindFirst(const BinaryTreeNode& probe) const {
    // Keep going left past an equal key: an earlier entry of the run may lie
    // below it.
    BinaryTreeNode* found = nullptr;
    BinaryTreeNode* node = fRoot;
    while (node) {
        if (node->IsBefore(probe)) {
            node = node->fRight;
        } else {
            // A later match lies further left, so it replaces the earlier one. With an equal entry
            // at the root and another as its left child, found is first the root and then the
            // child.
            if (node->IsEqual(probe)) found = node;
            node = node->fLeft;
        }
    }
    return found;
}

int32_t BinaryTree::Find(const void* key, void* data) {
    // Nodes compare only with nodes, so the key is put into a temporary one that is never linked.
    BinaryTreeNode* probe = CreateNode();
    if (!probe) return kCollectionMemFull;
    probe->SetKey(key);
    BinaryTreeNode* found = FindFirst(*probe);
    delete probe;
    // A miss returns before the cursor or the caller's data is touched.
    if (!found) return kCollectionNoEntry;
    fCursor = found;
    found->GetData(data);
    return kCollectionNoErr;
}

void BinaryTree::SwapWithSuccessor(BinaryTreeNode* node, BinaryTreeNode* successor) {
    // Exchanges the two nodes' places (links and balances), not their
    // contents: nodes belong to the concrete tree and are never copied.
    BinaryTreeNode*& nodeSlot = SlotOf(node);
    BinaryTreeNode* parent = node->fParent;
    BinaryTreeNode* left = node->fLeft;
    BinaryTreeNode* right = node->fRight;
    BinaryTreeNode* successorParent = successor->fParent;
    BinaryTreeNode* successorRight = successor->fRight;

    nodeSlot = successor;
    successor->fParent = parent;
    successor->fLeft = left;
    left->fParent = successor;
    // When the successor is the direct right child, its old parent is the node itself, and the
    // other branch would link the node below itself.
    if (successor == right) {
        successor->fRight = node;
        node->fParent = successor;
    } else {
        successor->fRight = right;
        right->fParent = successor;
        // The successor was reached by going left at least once, so it hung on its parent's left
        // link.
        successorParent->fLeft = node;
        node->fParent = successorParent;
    }
    node->fLeft = nullptr;
    node->fRight = successorRight;
    if (successorRight) successorRight->fParent = node;

    // A balance describes a place in the tree, so it stays with the place when the nodes trade.
    int16_t balance = node->fBalance;
    node->fBalance = successor->fBalance;
    successor->fBalance = balance;
}

void BinaryTree::Unlink(BinaryTreeNode* node) {
    // The leftmost node on the right has no left child, so after the swap the node has at most one
    // child to splice in.
    if (node->fLeft && node->fRight) SwapWithSuccessor(node, Leftmost(node->fRight));

    BinaryTreeNode* child = node->fLeft ? node->fLeft : node->fRight;
    BinaryTreeNode* parent = node->fParent;
    // Noted before the slot is overwritten, after which the parent no longer points to the node.
    bool fromLeft = parent && parent->fLeft == node;
    SlotOf(node) = child;
    if (child) child->fParent = parent;
    node->fLeft = node->fRight = node->fParent = nullptr;

    // Climb while the subtree just left got shorter.
    bool shrunk = true;
    BinaryTreeNode* current = parent;
    while (current && shrunk) {
        // The parent and side are read first, because a rotation puts another node between current
        // and its parent.
        BinaryTreeNode* above = current->fParent;
        bool currentIsLeft = above && above->fLeft == current;
        BinaryTreeNode*& slot = SlotOf(current);
        if (fromLeft) {
            // The higher side lost its extra level, so this subtree is shorter too and the climb
            // goes on.
            if (current->fBalance == 1) {
                current->fBalance = 0;
            } else if (current->fBalance == 0) {
                // The other side still holds the height, so nothing changes for the ancestors.
                current->fBalance = -1;
                shrunk = false;
            } else {
                BinaryTreeNode* right = current->fRight;
                // An even sibling occurs only on removal. After the rotation the subtree is as
                // high as before, so the climb ends here, while the two cases below leave it one
                // level shorter.
                if (right->fBalance == 0) {
                    RotateLeft(slot);
                    current->fBalance = -1;
                    right->fBalance = 1;
                    shrunk = false;
                } else if (right->fBalance == -1) {
                    RotateLeft(slot);
                    current->fBalance = 0;
                    right->fBalance = 0;
                } else {
                    BinaryTreeNode* grandchild = right->fLeft;
                    int16_t former = grandchild->fBalance;
                    RotateRight(current->fRight);
                    RotateLeft(slot);
                    current->fBalance = former == -1 ? 1 : 0;
                    right->fBalance = former == 1 ? -1 : 0;
                    grandchild->fBalance = 0;
                }
            }
        } else {
            // Mirror of the branch above, for a level lost on the right.
            if (current->fBalance == -1) {
                current->fBalance = 0;
            } else if (current->fBalance == 0) {
                current->fBalance = 1;
                shrunk = false;
            } else {
                BinaryTreeNode* left = current->fLeft;
                if (left->fBalance == 0) {
                    RotateRight(slot);
                    current->fBalance = 1;
                    left->fBalance = -1;
                    shrunk = false;
                } else if (left->fBalance == 1) {
                    RotateRight(slot);
                    current->fBalance = 0;
                    left->fBalance = 0;
                } else {
                    BinaryTreeNode* grandchild = left->fRight;
                    int16_t former = grandchild->fBalance;
                    RotateLeft(current->fLeft);
                    RotateRight(slot);
                    current->fBalance = former == 1 ? -1 : 0;
                    left->fBalance = former == -1 ? 1 : 0;
                    grandchild->fBalance = 0;
                }
            }
        }
        current = above;
        fromLeft = currentIsLeft;
    }
}

int32_t BinaryTree::Remove(const void* key) {
    BinaryTreeNode* probe = CreateNode();
    if (!probe) return kCollectionMemFull;
    probe->SetKey(key);
    BinaryTreeNode* found = FindFirst(*probe);
    delete probe;
    if (!found) return kCollectionNoEntry;
    // Must come before Unlink, which clears the links that Predecessor follows. For the first
    // entry the result is null, from which Next starts at the leftmost node, the entry that
    // followed.
    if (fCursor == found) fCursor = Predecessor(found);
    Unlink(found);
    delete found;
    --fCount;
    return kCollectionNoErr;
}

void BinaryTree::SetCurrentData(const void* data) {
    if (fCursor) fCursor->SetData(data);
}

int32_t BinaryTree::Reset() {
    fCursor = nullptr;
    return kCollectionNoErr;
}

int32_t BinaryTree::Next(void* data) {
    // A null cursor stands for both ends, so a call after the end was reported starts again at the
    // first entry.
    fCursor = fCursor ? Successor(fCursor) : Leftmost(fRoot);
    if (!fCursor) return kCollectionNoEntry;
    fCursor->GetData(data);
    return kCollectionNoErr;
}

int32_t BinaryTree::NextEqual(void* data) {
    BinaryTreeNode* next = fCursor ? Successor(fCursor) : nullptr;
    // Leaving the run drops the cursor, so a following Next starts at the first entry, not after
    // the run.
    if (!next || !next->IsEqual(*fCursor)) {
        fCursor = nullptr;
        return kCollectionNoEntry;
    }
    fCursor = next;
    next->GetData(data);
    return kCollectionNoErr;
}

BinaryTreeNode* BinaryTree::Leftmost(BinaryTreeNode* node) {
    if (node)
        while (node->fLeft) node = node->fLeft;
    return node;
}

BinaryTreeNode* BinaryTree::Successor(BinaryTreeNode* node) {
    if (node->fRight) return Leftmost(node->fRight);
    BinaryTreeNode* parent = node->fParent;
    // Parents reached from their right side sort before the node. The first one reached from its
    // left is the successor, and null means the node was last.
    while (parent && parent->fRight == node) {
        node = parent;
        parent = parent->fParent;
    }
    return parent;
}

BinaryTreeNode* BinaryTree::Predecessor(BinaryTreeNode* node) {
    if (node->fLeft) {
        node = node->fLeft;
        while (node->fRight) node = node->fRight;
        return node;
    }
    BinaryTreeNode* parent = node->fParent;
    while (parent && parent->fLeft == node) {
        node = parent;
        parent = parent->fParent;
    }
    return parent;
}
