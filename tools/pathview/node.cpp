// Display tree nodes and their printing.
#include "node.h"

#include "pv_internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The label of every node that has none of its own.
const char kNoLabel[] = "";

// A label made with its node lives right after it, in the same block.
const char* inlineLabel(const Node* node)
{
    return reinterpret_cast<const char*>(node + 1);
}

void dropLabel(Node* node)
{
    if (node->label != kNoLabel && node->label != inlineLabel(node))
        free(const_cast<char*>(node->label));
    node->label = kNoLabel;
}

// Formats the label into a buffer of the longest label (cutting it), then
// keeps a copy of exactly its length.
int setLabel(Node* node, const char* format, va_list ap)
{
    char text[PV_LABEL_LEN + 1];
    if (vsnprintf(text, sizeof text, format, ap) < 0)
        text[0] = '\0';
    dropLabel(node);
    if (text[0] == '\0')
        return 0;
    char* copy = strdup(text);
    if (copy == nullptr)
        return -1;
    node->label = copy;
    return 0;
}

} // namespace

Node* pv_createNode(void)
{
    Node* node = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (node != nullptr)
        node->label = kNoLabel;
    return node;
}

void pv_destroyNode(Node* node)
{
    if (node == nullptr)
        return;
    Node* c = node->child;
    while (c != nullptr) {
        Node* next = c->next; // read before the child goes
        pv_destroyNode(c);
        c = next;
    }
    dropLabel(node);
    free(node);
}

int pv_setNodeLabel(Node* node, const char* format, ...)
{
    if (node == nullptr || format == nullptr)
        return -1;
    va_list ap;
    va_start(ap, format);
    int rc = setLabel(node, format, ap);
    va_end(ap);
    return rc;
}

Node* pv_createLabelledNode(const char* format, ...)
{
    if (format == nullptr)
        return pv_createNode();
    char text[PV_LABEL_LEN + 1];
    va_list ap;
    va_start(ap, format);
    if (vsnprintf(text, sizeof text, format, ap) < 0)
        text[0] = '\0';
    va_end(ap);
    // The node and its label in one block, exactly as long as the label.
    size_t len = strlen(text);
    Node* node = static_cast<Node*>(calloc(1, sizeof(Node) + len + 1));
    if (node == nullptr)
        return nullptr;
    memcpy(node + 1, text, len + 1);
    node->label = len > 0 ? inlineLabel(node) : kNoLabel;
    return node;
}

void pv_insertFirstChild(Node* parent, Node* child)
{
    if (parent == nullptr || child == nullptr)
        return;
    child->next = parent->child;
    parent->child = child;
}

namespace {

// Prints "<prefix>--<label>" and the node's subtree below it.
void displayNodeChild(FILE* out, const char* prefix, Node* node)
{
    if (out == nullptr || prefix == nullptr || node == nullptr)
        return;
    fprintf(out, "%s--%s\n", prefix, node->label);
    char childPrefix[PV_PREFIX_SIZE];
    size_t len = strlen(prefix);
    if (node->next != nullptr) {
        snprintf(childPrefix, sizeof childPrefix, "%s  |", prefix);
    } else if (len < 3) {
        snprintf(childPrefix, sizeof childPrefix, "   |");
    } else {
        // This node's own bar ends here: drop it and indent below the label.
        snprintf(childPrefix, sizeof childPrefix, "%.*s     |", static_cast<int>(len - 3), prefix);
    }
    for (Node* c = node->child; c != nullptr; c = c->next)
        displayNodeChild(out, childPrefix, c);
}

} // namespace

void pv_displayTree(FILE* out, Node* root)
{
    if (out == nullptr || root == nullptr)
        return;
    fprintf(out, "%s\n", root->label);
    for (Node* c = root->child; c != nullptr; c = c->next)
        displayNodeChild(out, "|", c);
    fprintf(out, "\n");
}
