// Node: one line of a pathview display tree, and the printing of trees.
//
// Invariants:
//  - label is NUL-terminated, at most PV_LABEL_LEN characters; writers
//    cut longer labels. It is never null: a node's own copy, exactly as
//    long as the text (in the node's own block when the node was made with
//    it), or the one shared empty text of a node that has no label
//    yet.
//  - a node owns its children: the chain that starts at child and runs
//    along next. Its own next siblings belong to its parent (or, for a
//    root, to the Topology's trees vector).
//
// Printing: the root's label alone, then every descendant as
// "<prefix>--<label>" where the prefix carries a bar for each open
// ancestor; a bar continues below a node only while a later sibling
// follows. A blank line ends the tree.
#ifndef QUILL_NODE_H
#define QUILL_NODE_H

#include <cstdio>

#define PV_LABEL_LEN 255
// Room for the prefix of one level's children.
#define PV_PREFIX_SIZE 128

struct Node {
    const char* label; // owned (see above)
    Node* next;        // next sibling or null
    Node* child;       // first child or null
};

// --- Life cycle ---

// Destroys the node's children with their subtrees, then the node; its
// siblings are not touched. Accepts null.
void pv_destroyNode(Node* node);

// --- Building ---

// A new node labelled with a printf format, as pv_setNodeLabel does;
// null when memory is short.
Node* pv_createLabelledNode(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Makes child the first child of parent (children show in reverse order of
// insertion).
void pv_insertFirstChild(Node* parent, Node* child);

// --- Printing ---

// Prints one tree; nothing when either argument is null.
void pv_displayTree(FILE* out, Node* root);

#endif
