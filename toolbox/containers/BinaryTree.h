// A height-balanced (AVL) search tree of node objects implementing the
// ordered collection. Each concrete tree supplies its own node class, which
// holds the key and data and knows how keys compare; equal keys are kept in
// the order they were added.
#pragma once

#include <cstdint>

#include "toolbox/containers/OrderdByKeyCollection.h"
#include "toolbox/objects/VObject.h"

class BinaryTree;

class BinaryTreeNode : public VObject {
public:
    BinaryTreeNode() = default;
    BinaryTreeNode(const BinaryTreeNode&) = delete;
    BinaryTreeNode& operator=(const BinaryTreeNode&) = delete;
    ~BinaryTreeNode() override = default;

    virtual void GetData(void* data) const = 0;
    virtual void SetData(const void* data) = 0;
    virtual void SetKey(const void* key) = 0;
    // True when this node's key sorts before the other's.
    virtual bool IsBefore(const BinaryTreeNode& other) const = 0;
    virtual bool IsEqual(const BinaryTreeNode& other) const = 0;

    BinaryTreeNode* GetLeft() const { return fLeft; }
    BinaryTreeNode* GetRight() const { return fRight; }
    BinaryTreeNode* GetParent() const { return fParent; }
    // +1 left subtree one level higher, 0 equal, -1 right higher.
    int16_t GetBalance() const { return fBalance; }

private:
    friend class BinaryTree;
    BinaryTreeNode* fLeft = nullptr;
    BinaryTreeNode* fRight = nullptr;
    BinaryTreeNode* fParent = nullptr;
    int16_t fBalance = 0;
};

class BinaryTree : public OrderdByKeyCollection {
public:
    BinaryTree() = default;
    BinaryTree(const BinaryTree&) = delete;
    BinaryTree& operator=(const BinaryTree&) = delete;
    // Deletes every node, children before their parent.
    ~BinaryTree() override;

    int32_t Add(const void* key, const void* data) override;
    // Unlinks the first entry with the key and rebalances; -1000 when none.
    // A cursor on the removed entry moves back to the entry before it, so
    // Next goes on with the entry that followed.
    int32_t Remove(const void* key) override;
    // Lands on the first entry of a run of equal keys, so NextEqual can walk
    // the whole run.
    int32_t Find(const void* key, void* data) override;
    void SetCurrentData(const void* data) override;
    int32_t Reset() override;
    int32_t Next(void* data) override;
    int32_t NextEqual(void* data) override;
    int32_t GetCount() override { return fCount; }

    BinaryTreeNode* GetRoot() const { return fRoot; }

protected:
    // A new node of the concrete tree's class, or null when memory is short.
    virtual BinaryTreeNode* CreateNode() = 0;

private:
    BinaryTreeNode*& SlotOf(BinaryTreeNode* node);
    void RotateLeft(BinaryTreeNode*& slot);
    void RotateRight(BinaryTreeNode*& slot);
    void Insert(BinaryTreeNode*& subtree, BinaryTreeNode* parent, BinaryTreeNode* node, bool& grew);
    void RebalanceAfterLeftGrowth(BinaryTreeNode*& slot);
    void RebalanceAfterRightGrowth(BinaryTreeNode*& slot);
    BinaryTreeNode* FindFirst(const BinaryTreeNode& probe) const;
    void Unlink(BinaryTreeNode* node);
    void SwapWithSuccessor(BinaryTreeNode* node, BinaryTreeNode* successor);

    static BinaryTreeNode* Leftmost(BinaryTreeNode* node);
    static BinaryTreeNode* Successor(BinaryTreeNode* node);
    static BinaryTreeNode* Predecessor(BinaryTreeNode* node);

    BinaryTreeNode* fRoot = nullptr;
    BinaryTreeNode* fCursor = nullptr;
    int32_t fCount = 0;
};
