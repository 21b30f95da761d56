// The key manager's tables: unbalanced binary search trees with owned payloads.

#include "CrAL/KeyManagerTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Keys = std::vector<uint32_t>;

class Tree {
public:
    explicit Tree(const Keys& keys)
    {
        for (uint32_t key : keys) {
            const uint32_t payload = key ^ 0xA5A5A5A5u;
            EXPECT_EQ(KMM_treeInsert(&tree_, key, &payload, sizeof payload, 0, nullptr), 0) << key;
        }
    }
    ~Tree() { KMM_treeClear(&tree_); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    KMMTree* get() { return &tree_; }
    Keys levelOrder()
    {
        Keys keys(tree_.count);
        EXPECT_EQ(KMM_treeListLevelOrder(&tree_, keys.data()), 0);
        return keys;
    }
    Keys postOrder()
    {
        Keys keys(tree_.count);
        EXPECT_EQ(KMM_treeListPostOrder(&tree_, keys.data()), 0);
        return keys;
    }
    // Every key is findable with its own payload, and the links agree both ways.
    void expectSound(const Keys& keys)
    {
        EXPECT_EQ(tree_.count, keys.size());
        for (uint32_t key : keys) {
            const KMMTreeNode* node = KMM_treeFind(&tree_, key);
            ASSERT_NE(node, nullptr) << key;
            uint32_t payload;
            memcpy(&payload, node->holder->data, 4);
            EXPECT_EQ(payload, key ^ 0xA5A5A5A5u) << key;
        }
        std::function<void(const KMMTreeNode*, const KMMTreeNode*)> walk = [&](const KMMTreeNode* n,
                                                                                const KMMTreeNode* parent) {
            if (n == nullptr) {
                return;
            }
            EXPECT_EQ(n->parent, parent) << n->key;
            if (n->left != nullptr) {
                EXPECT_LT(n->left->key, n->key);
            }
            if (n->right != nullptr) {
                EXPECT_GT(n->right->key, n->key);
            }
            walk(n->left, n);
            walk(n->right, n);
        };
        walk(tree_.root, nullptr);
    }

private:
    KMMTree tree_{};
};

//          50
//      30        70
//    20  40    60  80
//             55
const Keys kShape = {50, 30, 70, 20, 40, 60, 80, 55};

TEST(KMMTree, ListsBreadthFirstAndInPostOrder)
{
    Tree tree(kShape);
    EXPECT_EQ(tree.levelOrder(), (Keys{50, 30, 70, 20, 40, 60, 80, 55}));
    EXPECT_EQ(tree.postOrder(), (Keys{20, 40, 30, 55, 60, 80, 70, 50}));
    // A second listing, and one after a node was added, see every node again.
    EXPECT_EQ(tree.postOrder(), (Keys{20, 40, 30, 55, 60, 80, 70, 50}));
    const uint32_t payload = 0;
    ASSERT_EQ(KMM_treeInsert(tree.get(), 90, &payload, 4, 0, nullptr), 0);
    EXPECT_EQ(tree.postOrder(), (Keys{20, 40, 30, 55, 60, 90, 80, 70, 50}));
}

TEST(KMMTree, KeysCompareUnsigned)
{
    Tree tree({0x80000000u, 1, 0xFFFFFFFFu, 0});
    EXPECT_EQ(tree.levelOrder(), (Keys{0x80000000u, 1, 0xFFFFFFFFu, 0}));
    tree.expectSound({0x80000000u, 1, 0xFFFFFFFFu, 0});
}

TEST(KMMTree, InsertRefusesADuplicateAndANullTree)
{
    Tree tree(kShape);
    const uint32_t payload = 7;
    EXPECT_EQ(KMM_treeInsert(tree.get(), 60, &payload, 4, 0, nullptr), 4);
    EXPECT_EQ(tree.get()->count, kShape.size());
    tree.expectSound(kShape);
    EXPECT_EQ(KMM_treeInsert(nullptr, 1, &payload, 4, 0, nullptr), 3);
}

TEST(KMMTree, RemovalKeepsEveryOtherKeyFindable)
{
    struct Case {
        const char* name;
        uint32_t removed;
    };
    const Case cases[] = {
        {"leaf", 20},
        {"one child", 60},
        {"two children, successor a leaf", 30},
        {"two children, successor with a right child", 50},
        {"root's right with two children", 70},
    };
    for (const Case& c : cases) {
        Tree tree(kShape);
        EXPECT_EQ(KMM_treeRemove(tree.get(), c.removed), 0) << c.name;
        Keys rest = kShape;
        rest.erase(std::find(rest.begin(), rest.end(), c.removed));
        SCOPED_TRACE(c.name);
        tree.expectSound(rest);
        EXPECT_EQ(KMM_treeFind(tree.get(), c.removed), nullptr);
        EXPECT_EQ(KMM_treeRemove(tree.get(), c.removed), 5);
    }
}

TEST(KMMTree, RemovingEveryKeyInTurnEmptiesTheTree)
{
    Tree tree(kShape);
    Keys rest = kShape;
    for (uint32_t key : kShape) {
        ASSERT_EQ(KMM_treeRemove(tree.get(), key), 0) << key;
        rest.erase(std::find(rest.begin(), rest.end(), key));
        tree.expectSound(rest);
    }
    EXPECT_EQ(tree.get()->root, nullptr);
}

TEST(KMMTree, ClearFreesADeepTreeWithoutRecursion)
{
    // A degenerate tree a million nodes deep (what sorted keys give): a recursive clear would
    // exhaust the stack. Linked by hand, since a million ordered inserts take quadratic time.
    KMMTree tree{};
    KMMTreeNode* parent = nullptr;
    for (uint32_t key = 0; key < 1000000; ++key) {
        auto* node = new KMMTreeNode{key, parent, nullptr, nullptr, KMM_holderCreate(&key, 4, 0), 0};
        (parent == nullptr ? tree.root : parent->right) = node;
        parent = node;
        ++tree.count;
    }
    EXPECT_EQ(KMM_treeFind(&tree, 999999), parent);
    KMM_treeClear(&tree);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 0u);
}

TEST(KMMHolder, SetFromCopiesFlagsLengthAndBytesAndGrows)
{
    const uint8_t small[4] = {1, 2, 3, 4};
    const uint8_t large[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    KMMDataHolder* destination = KMM_holderCreate(small, sizeof small, 0);
    KMMDataHolder* source = KMM_holderCreate(large, sizeof large, 0x04);
    ASSERT_NE(destination, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(KMM_holderSetFrom(destination, source), 0);
    EXPECT_EQ(destination->flags, 0x04u);
    EXPECT_EQ(destination->length, sizeof large);
    EXPECT_GE(destination->capacity, sizeof large);
    EXPECT_EQ(memcmp(destination->data, large, sizeof large), 0);
    EXPECT_EQ(KMM_holderSetFrom(nullptr, source), 3);
    KMM_holderFree(destination);
    KMM_holderFree(source);
}

TEST(KMMTree, RightmostIsTheLargestKeyOfTheSubtree)
{
    Tree tree(kShape);
    EXPECT_EQ(KMM_treeRightmost(tree.get()->root)->key, 80u);
    EXPECT_EQ(KMM_treeRightmost(KMM_treeFind(tree.get(), 30))->key, 40u);
    EXPECT_EQ(KMM_treeRightmost(nullptr), nullptr);
}

} // namespace
