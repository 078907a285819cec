// AVL tree: ordered walks, runs of equal keys, cursor rules, removal with
// rebalancing, and a random workload checked against std::multimap.
#include "toolbox/containers/BinaryTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

// Runs an AVL tree of int32_t keys and data through adds, finds, removals and cursor walks, and
// checks both its answers and its inner shape. The tree gets its nodes from a factory in the
// test's subclass, which can be told to fail, and every node counts itself in this global. Tests
// compare that count with its value at their start, so a node leaked or freed twice shows up. The
// shape checks recurse over the links, while the content checks walk the cursor beside a
// std::multimap, which keeps equal keys in insertion order.
int gLiveNodes = 0;

class LongNode : public BinaryTreeNode {
public:
    LongNode() { ++gLiveNodes; }
    ~LongNode() override { --gLiveNodes; }
    void GetData(void* data) const override { *static_cast<int32_t*>(data) = fData; }
    void SetData(const void* data) override { fData = *static_cast<const int32_t*>(data); }
    void SetKey(const void* key) override { fKey = *static_cast<const int32_t*>(key); }
    // The cast holds because a LongTree creates nothing but LongNode. Data takes no part in either
    // comparison, so entries with one key count as equal whatever they carry.
    bool IsBefore(const BinaryTreeNode& other) const override {
        return fKey < static_cast<const LongNode&>(other).fKey;
    }
    bool IsEqual(const BinaryTreeNode& other) const override {
        return fKey == static_cast<const LongNode&>(other).fKey;
    }
    int32_t Key() const { return fKey; }

private:
    int32_t fKey = 0;
    int32_t fData = 0;
};

// Typed front for the tree's untyped calls. It passes the addresses of its own parameters, which
// end with the call, so the nodes copy the values in SetKey and SetData.
class LongTree : public BinaryTree {
public:
    int32_t Add(int32_t key, int32_t data) { return BinaryTree::Add(&key, &data); }
    int32_t Find(int32_t key, int32_t* data) { return BinaryTree::Find(&key, data); }
    int32_t Remove(int32_t key) { return BinaryTree::Remove(&key); }
    using BinaryTree::Next;
    using BinaryTree::NextEqual;

    // The n-th node created from now fails (0 = never).
    int32_t failAfter = 0;

protected:
    BinaryTreeNode* CreateNode() override {
        // The countdown disarms itself: with 1 the next creation fails and leaves 0, after which
        // creation works again. A test must set it anew before each call that is to fail.
        if (failAfter > 0 && --failAfter == 0) return nullptr;
        return new LongNode;
    }
};

int32_t KeyOf(const BinaryTreeNode* node) { return static_cast<const LongNode*>(node)->Key(); }

// Checks links, balances and order below node; answers the subtree's height.
int Check(const BinaryTreeNode* node, const BinaryTreeNode* parent, std::vector<int32_t>& keys) {
    if (!node) return 0;
    EXPECT_EQ(node->GetParent(), parent);
    int left = Check(node->GetLeft(), node, keys);
    // Visiting the key between the two subtrees lists the keys from left to right.
    keys.push_back(KeyOf(node));
    int right = Check(node->GetRight(), node, keys);
    // A balance is left height minus right height, so a node with only a left child has 1.
    EXPECT_EQ(node->GetBalance(), left - right) << "at key " << KeyOf(node);
    EXPECT_LE(std::abs(left - right), 1);
    return 1 + std::max(left, right);
}

void ExpectMatches(LongTree& tree, const std::multimap<int32_t, int32_t>& model) {
    std::vector<int32_t> keys;
    int height = Check(tree.GetRoot(), nullptr, keys);
    ASSERT_EQ(tree.GetCount(), int32_t(model.size()));
    ASSERT_EQ(keys.size(), model.size());
    // AVL bound: h < 1.4405 log2(n + 2) - 0.3277.
    EXPECT_LT(height, 1.4405 * std::log2(double(model.size()) + 2) - 0.3277 + 1e-9);
    // Next goes on from the cursor, so the walk needs Reset to begin at the first entry. Comparing
    // data, not just keys, also proves that equal keys kept their insertion order.
    tree.Reset();
    int32_t data = 0;
    for (const auto& [key, value] : model) {
        ASSERT_EQ(tree.Next(&data), 0);
        ASSERT_EQ(data, value) << "key " << key;
    }
    EXPECT_EQ(tree.Next(&data), kCollectionNoEntry);
}

TEST(BinaryTreeTest, AscendingKeysStayBalanced) {
    LongTree tree;
    for (int32_t k : {1, 2, 3}) ASSERT_EQ(tree.Add(k, k * 10), 0);
    // Keys 1, 2, 3 would form a chain to the right with 1 on top; one rotation lifts 2 to the
    // root.
    EXPECT_EQ(KeyOf(tree.GetRoot()), 2);
    for (int32_t k = 4; k <= 1023; ++k) tree.Add(k, k * 10);
    std::vector<int32_t> keys;
    EXPECT_EQ(Check(tree.GetRoot(), nullptr, keys), 10);  // a perfect tree of 1023
}

TEST(BinaryTreeTest, WalksInKeyOrderAndRunsOfEqualKeys) {
    LongTree tree;
    // Many equal keys among others: the search path meets the run in the
    // middle, yet Find lands on its first entry.
    int32_t order = 0;
    // The data holds key and insertion number: the second 5 is the fourth key added, so it carries
    // 5 * 100 + 3 = 503. Dividing by 100 gives the key back.
    for (int32_t k : {5, 3, 8, 5, 1, 5, 9, 5, 5, 2, 5, 7}) tree.Add(k, k * 100 + order++);
    int32_t data = 0;
    ASSERT_EQ(tree.Find(5, &data), 0);
    std::vector<int32_t> run{data};
    while (tree.NextEqual(&data) == 0) run.push_back(data);
    EXPECT_EQ(run, (std::vector<int32_t>{500, 503, 505, 507, 508, 510}));
    // The failed NextEqual dropped the cursor: Next starts over.
    ASSERT_EQ(tree.Next(&data), 0);
    // 104 is key 1, added fifth. The next entry has key 2, so the NextEqual that follows finds
    // nothing.
    EXPECT_EQ(data, 104);
    EXPECT_EQ(tree.NextEqual(&data), kCollectionNoEntry);

    tree.Reset();
    std::vector<int32_t> keys;
    while (tree.Next(&data) == 0) keys.push_back(data / 100);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 5, 5, 5, 5, 5, 5, 7, 8, 9}));
}

TEST(BinaryTreeTest, CursorRules) {
    LongTree tree;
    int32_t data = -1;
    EXPECT_EQ(tree.Next(&data), kCollectionNoEntry);
    EXPECT_EQ(tree.NextEqual(&data), kCollectionNoEntry);
    for (int32_t k : {10, 20, 30}) tree.Add(k, k);
    // An absent key leaves the cursor where it was.
    ASSERT_EQ(tree.Find(10, &data), 0);
    EXPECT_EQ(tree.Find(15, &data), kCollectionNoEntry);
    ASSERT_EQ(tree.Next(&data), 0);
    EXPECT_EQ(data, 20);
    // The cursor stands on 20 after Next, so this changes that entry's data. The assignment in
    // parentheses yields data itself, whose address is passed.
    tree.SetCurrentData(&(data = 99));
    ASSERT_EQ(tree.Find(20, &data), 0);
    EXPECT_EQ(data, 99);
    // Removing the cursor's entry: Next goes on with the one that followed.
    ASSERT_EQ(tree.Remove(20), 0);
    ASSERT_EQ(tree.Next(&data), 0);
    EXPECT_EQ(data, 30);
    EXPECT_EQ(tree.Next(&data), kCollectionNoEntry);
    EXPECT_EQ(tree.Remove(20), kCollectionNoEntry);
    EXPECT_EQ(tree.GetCount(), 2);
    // Without a cursor SetCurrentData does nothing.
    tree.Reset();
    tree.SetCurrentData(&(data = 7));
    ASSERT_EQ(tree.Find(10, &data), 0);
    EXPECT_EQ(data, 10);
}

TEST(BinaryTreeTest, NodeThatCannotBeCreatedChangesNothing) {
    int32_t live = gLiveNodes;
    {
        LongTree tree;
        tree.Add(1, 1);
        tree.Add(2, 2);
        tree.failAfter = 1;
        EXPECT_EQ(tree.Add(3, 3), kCollectionMemFull);
        EXPECT_EQ(tree.GetCount(), 2);
        int32_t data = 0;
        // Find and Remove need a node too, to hold the key they compare, so they can run out of
        // memory like Add.
        tree.failAfter = 1;
        EXPECT_EQ(tree.Find(1, &data), kCollectionMemFull);
        tree.failAfter = 1;
        EXPECT_EQ(tree.Remove(1), kCollectionMemFull);
        EXPECT_EQ(tree.GetCount(), 2);
        // Only the two entries' nodes are left: the calls that failed kept none.
        EXPECT_EQ(gLiveNodes, live + 2);
    }
    EXPECT_EQ(gLiveNodes, live);
}

TEST(BinaryTreeTest, RandomWorkloadMatchesMultimap) {
    int32_t live = gLiveNodes;
    {
        // The fixed seed makes each run repeat the same steps, so a failure can be reproduced.
        std::mt19937 random(20240607);
        LongTree tree;
        std::multimap<int32_t, int32_t> model;
        for (int batch = 0; batch < 40; ++batch) {
            // Grow for a while, then mostly shrink, so both paths see deep trees.
            int addPercent = batch < 25 ? 70 : 30;
            for (int i = 0; i < 150; ++i) {
                // 6000 steps over 400 keys bring many duplicates, and removals of absent keys as
                // well.
                int32_t key = int32_t(random() % 400);
                if (int(random() % 100) < addPercent) {
                    int32_t data = int32_t(random());
                    ASSERT_EQ(tree.Add(key, data), 0);
                    model.emplace(key, data);
                } else {
                    // lower_bound gives the oldest entry of a key, so the tree must remove the
                    // first of a run too, or the data would differ in the next walk.
                    auto it = model.lower_bound(key);
                    bool present = it != model.end() && it->first == key;
                    ASSERT_EQ(tree.Remove(key), present ? 0 : kCollectionNoEntry);
                    if (present) model.erase(it);
                }
            }
            ExpectMatches(tree, model);
            // A failed ASSERT in ExpectMatches leaves only that function, so the test has to stop
            // itself.
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(gLiveNodes, live + int32_t(model.size()));
        // Taking the smallest key each time thins the tree from the left, so rebalancing goes on
        // until it is empty.
        while (!model.empty()) {
            ASSERT_EQ(tree.Remove(model.begin()->first), 0);
            model.erase(model.begin());
        }
        ExpectMatches(tree, model);
        EXPECT_EQ(tree.GetRoot(), nullptr);
        // These entries stay in the tree, so its destructor must free all 500, long runs of equal
        // keys included.
        for (int32_t k = 0; k < 500; ++k) tree.Add(k % 37, k);
    }
    EXPECT_EQ(gLiveNodes, live);
}

}  // namespace
