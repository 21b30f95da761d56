#include "CrAL/KeyManagerTree.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "CrAL/KeyManagerRecords.h"

namespace {

// The process-wide visit mark of the post-order listing.
uint32_t gVisitMark = 0;

void freeNode(KMMTreeNode* node)
{
    KMM_holderFree(node->holder);
    delete node;
}

// Puts child in node's place in its parent's link (or as the root).
void replaceInParent(KMMTree* tree, KMMTreeNode* node, KMMTreeNode* child)
{
    if (child != nullptr) {
        child->parent = node->parent;
    }
    if (node->parent == nullptr) {
        tree->root = child;
    } else if (node->parent->left == node) {
        node->parent->left = child;
    } else {
        node->parent->right = child;
    }
}

} // namespace

KMMDataHolder* KMM_holderCreate(const void* data, uint32_t length, uint32_t flags)
{
    KMMDataHolder* holder = new (std::nothrow) KMMDataHolder{flags, length, length, nullptr};
    if (holder == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        holder->data = static_cast<uint8_t*>(malloc(length));
        if (holder->data == nullptr) {
            delete holder;
            return nullptr;
        }
        if (data != nullptr) {
            memcpy(holder->data, data, length);
        } else {
            memset(holder->data, 0, length);
        }
    }
    return holder;
}

void KMM_holderFree(KMMDataHolder* holder)
{
    if (holder == nullptr) {
        return;
    }
    if (holder->data != nullptr) {
        KMM_wipe(holder->data, holder->capacity);
        free(holder->data);
    }
    delete holder;
}

bool KMM_holderReserve(KMMDataHolder* holder, uint32_t capacity)
{
    if (holder->capacity >= capacity) {
        return true;
    }
    uint8_t* bytes = static_cast<uint8_t*>(malloc(capacity));
    if (bytes == nullptr) {
        return false;
    }
    if (holder->data != nullptr) {
        KMM_wipe(holder->data, holder->capacity);
        free(holder->data);
    }
    holder->data = bytes;
    holder->capacity = capacity;
    return true;
}

int KMM_holderSetFrom(KMMDataHolder* destination, const KMMDataHolder* source)
{
    if (destination == nullptr || source == nullptr) {
        return 3;
    }
    if (!KMM_holderReserve(destination, source->length)) {
        return 2;
    }
    destination->flags = source->flags;
    destination->length = source->length;
    if (source->length > 0) {
        memcpy(destination->data, source->data, source->length);
    }
    return 0;
}

KMMTreeNode* KMM_treeFind(const KMMTree* tree, uint32_t key)
{
    if (tree == nullptr) {
        return nullptr;
    }
    KMMTreeNode* node = tree->root;
    while (node != nullptr && node->key != key) {
        node = key < node->key ? node->left : node->right;
    }
    return node;
}

int KMM_treeInsert(KMMTree* tree, uint32_t key, const void* data, uint32_t length, uint32_t flags,
                   KMMTreeNode** nodeOut)
{
    if (tree == nullptr) {
        return 3;
    }
    KMMTreeNode* parent = nullptr;
    KMMTreeNode** link = &tree->root;
    while (*link != nullptr) {
        if ((*link)->key == key) {
            return 4;
        }
        parent = *link;
        link = key < parent->key ? &parent->left : &parent->right;
    }
    // The holder is made first, so a failed allocation leaves the tree as it was.
    KMMDataHolder* holder = KMM_holderCreate(data, length, flags);
    if (holder == nullptr) {
        return 2;
    }
    KMMTreeNode* node = new (std::nothrow) KMMTreeNode{key, parent, nullptr, nullptr, holder, gVisitMark};
    if (node == nullptr) {
        KMM_holderFree(holder);
        return 2;
    }
    *link = node;
    ++tree->count;
    if (nodeOut != nullptr) {
        *nodeOut = node;
    }
    return 0;
}

int KMM_treeRemove(KMMTree* tree, uint32_t key)
{
    if (tree == nullptr) {
        return 3;
    }
    KMMTreeNode* node = KMM_treeFind(tree, key);
    if (node == nullptr) {
        return 5;
    }
    if (node->left != nullptr && node->right != nullptr) {
        // The successor (leftmost of the right subtree) moves into this node; its own node goes.
        KMMTreeNode* successor = node->right;
        while (successor->left != nullptr) {
            successor = successor->left;
        }
        KMM_holderFree(node->holder);
        node->key = successor->key;
        node->holder = successor->holder;
        successor->holder = nullptr;
        node = successor;
    }
    replaceInParent(tree, node, node->left != nullptr ? node->left : node->right);
    freeNode(node);
    --tree->count;
    return 0;
}

void KMM_treeClear(KMMTree* tree)
{
    if (tree == nullptr) {
        return;
    }
    KMMTreeNode* node = tree->root;
    while (node != nullptr) {
        if (node->left != nullptr) {
            node = node->left;
        } else if (node->right != nullptr) {
            node = node->right;
        } else {
            KMMTreeNode* parent = node->parent;
            if (parent != nullptr) {
                if (parent->left == node) {
                    parent->left = nullptr;
                } else {
                    parent->right = nullptr;
                }
            }
            freeNode(node);
            node = parent;
        }
    }
    tree->root = nullptr;
    tree->count = 0;
}

int KMM_treeListLevelOrder(const KMMTree* tree, uint32_t* keys)
{
    if (tree == nullptr || keys == nullptr) {
        return 3;
    }
    if (tree->root == nullptr) {
        return 0;
    }
    const size_t slots = static_cast<size_t>(tree->count) + 1;
    KMMTreeNode** current = new (std::nothrow) KMMTreeNode*[slots];
    KMMTreeNode** next = new (std::nothrow) KMMTreeNode*[slots];
    if (current == nullptr || next == nullptr) {
        delete[] current;
        delete[] next;
        return 2;
    }
    size_t currentCount = 0;
    current[currentCount++] = tree->root;
    size_t written = 0;
    while (currentCount > 0) {
        size_t nextCount = 0;
        for (size_t i = 0; i < currentCount; ++i) {
            KMMTreeNode* node = current[i];
            keys[written++] = node->key;
            if (node->left != nullptr) {
                next[nextCount++] = node->left;
            }
            if (node->right != nullptr) {
                next[nextCount++] = node->right;
            }
        }
        KMMTreeNode** swap = current;
        current = next;
        next = swap;
        currentCount = nextCount;
    }
    delete[] current;
    delete[] next;
    return 0;
}

int KMM_treeListPostOrder(KMMTree* tree, uint32_t* keys)
{
    if (tree == nullptr || keys == nullptr) {
        return 3;
    }
    gVisitMark = ~gVisitMark;
    // The walk follows the parent links and remembers where it came from, so it does not depend
    // on marks left by earlier listings (of this tree or another) or on nodes made since.
    size_t written = 0;
    KMMTreeNode* node = tree->root;
    KMMTreeNode* previous = nullptr;
    while (node != nullptr) {
        if (previous == node->parent) {
            previous = node;
            if (node->left != nullptr) {
                node = node->left;
                continue;
            }
            if (node->right != nullptr) {
                node = node->right;
                continue;
            }
        } else if (previous == node->left && node->right != nullptr) {
            previous = node;
            node = node->right;
            continue;
        }
        keys[written++] = node->key;
        node->visitMark = gVisitMark;
        previous = node;
        node = node->parent;
    }
    return 0;
}

KMMTreeNode* KMM_treeRightmost(KMMTreeNode* node)
{
    while (node != nullptr && node->right != nullptr) {
        node = node->right;
    }
    return node;
}
