// Display tree nodes and their printing.
#include "node.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Builds trees of labelled nodes and prints them with connecting bars. A node starts zeroed, so
// its label is empty and both links are null, and the result is null when memory is short.
// Children are pushed at the front and therefore print in reverse order of insertion. Printing
// recurses with a longer prefix per level, and destroying a node frees its whole subtree but not
// its siblings.
Node* quillt_createNode(void) {
    return static_cast<Node*>(calloc(1, sizeof(Node)));
}

void quillt_destroyNode(Node* node) {
    if (node == nullptr) return;
    Node* c = node->child;
    while (c != nullptr) {
        Node* next = c->next;  // read before the child goes
        quillt_destroyNode(c);
        c = next;
    }
    free(node);
}

void quillt_setNodeLabel(Node* node, const char* format, ...) {
    if (node == nullptr || format == nullptr) return;
    va_list ap;
    va_start(ap, format);
    // vsnprintf cuts to the buffer and always ends the text.
    if (vsnprintf(node->label, sizeof node->label, format, ap) < 0) node->label[0] = '\0';
    va_end(ap);
}

// Overwrites child->next, so the child must not still be linked under another parent.
void quillt_insertFirstChild(Node* parent, Node* child) {
    if (parent == nullptr || child == nullptr) return;
    child->next = parent->child;
    parent->child = child;
}

void displayChild(FILE* out, const char* prefix, Node* node) {
    if (out == nullptr || prefix == nullptr || node == nullptr) return;
    fprintf(out, "%s--%s\n", prefix, node->label);
    char childPrefix[QUILLT_PREFIX_SIZE];
    size_t len = strlen(prefix);
    // A later sibling keeps the bar open: "|" becomes "|  |" for the children. For a last child
    // with prefix "|  |", the final three characters go and "|     |" results. Prefixes under
    // three characters are handled apart because len - 3 would wrap.
    if (node->next != nullptr) {
        snprintf(childPrefix, sizeof childPrefix, "%s  |", prefix);
    } else if (len < 3) {
        snprintf(childPrefix, sizeof childPrefix, "   |");
    } else {
        // This node's own bar ends here: drop it and indent below the label.
        snprintf(childPrefix, sizeof childPrefix, "%.*s     |", static_cast<int>(len - 3), prefix);
    }
    for (Node* c = node->child; c != nullptr; c = c->next) displayChild(out, childPrefix, c);
}

void quillt_displayTree(FILE* out, Node* root) {
    if (out == nullptr || root == nullptr) return;
    fprintf(out, "%s\n", root->label);
    for (Node* c = root->child; c != nullptr; c = c->next) displayChild(out, "|", c);
    fprintf(out, "\n");
}
