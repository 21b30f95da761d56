#pragma once
// The key manager's tables: plain unbalanced binary search trees keyed by unsigned 32-bit numbers,
// each node owning a payload holder. Keys come from a generator and are spread over the 32-bit
// range, so the trees are never rebalanced. Payloads hold key material: every holder's bytes are
// wiped (0xCC) before they are freed.

#include <stdint.h>

struct KMMDataHolder {
    uint32_t flags;    // blob table: the record's store flags; key table: 0
    uint32_t capacity; // bytes allocated at data
    uint32_t length;   // bytes held
    uint8_t* data;
};

struct KMMTreeNode {
    uint32_t key;
    KMMTreeNode* parent;
    KMMTreeNode* left;  // smaller keys
    KMMTreeNode* right; // larger keys
    KMMDataHolder* holder;
    uint32_t visitMark;
};

struct KMMTree {
    KMMTreeNode* root;
    uint32_t count;
};

// The node with that key, or null.
KMMTreeNode* KMM_treeFind(const KMMTree* tree, uint32_t key);
// Inserts a copy of length bytes of data with the holder flags. 3 for a null tree, 4 for a key
// already present (nothing changes), 2 when an allocation fails (nothing changes), else 0 with the
// new node in *node (node may be null).
int KMM_treeInsert(KMMTree* tree, uint32_t key, const void* data, uint32_t length, uint32_t flags,
                   KMMTreeNode** node);
// Removes the node with that key, wiping and freeing its payload. 3 for a null tree, 5 for an
// unknown key, else 0.
int KMM_treeRemove(KMMTree* tree, uint32_t key);
// Frees every node and payload, without recursion or a stack.
void KMM_treeClear(KMMTree* tree);
// Writes the keys breadth-first, level by level, the smaller child first; keys needs room for
// tree->count keys. 3 for a null argument, 2 when the level arrays cannot be allocated, else 0.
int KMM_treeListLevelOrder(const KMMTree* tree, uint32_t* keys);
// Writes the keys in post-order (left subtree, right subtree, node) and marks every node with the
// process-wide visit mark, which each call complements. 3 for a null argument, else 0.
int KMM_treeListPostOrder(KMMTree* tree, uint32_t* keys);
// The rightmost node of the subtree at node (null for null).
KMMTreeNode* KMM_treeRightmost(KMMTreeNode* node);

// A holder with capacity = length and a copy of the bytes; null when an allocation fails.
KMMDataHolder* KMM_holderCreate(const void* data, uint32_t length, uint32_t flags);
// Wipes and frees the bytes and the holder.
void KMM_holderFree(KMMDataHolder* holder);
// Gives the holder room for at least capacity bytes, wiping and freeing a smaller buffer (its
// contents are not kept). false when the allocation fails (the holder is unchanged).
bool KMM_holderReserve(KMMDataHolder* holder, uint32_t capacity);
// Sets a holder from another: flags, length and a copy of the bytes, growing the buffer when
// needed. 3 for a null argument, 2 when the allocation fails, else 0.
int KMM_holderSetFrom(KMMDataHolder* destination, const KMMDataHolder* source);
