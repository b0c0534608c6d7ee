// pathview -o: the trees in natural order instead of the order of
// insertion. Siblings are grouped by their kind (the label's first word:
// Device, Fabric, HBA, Lun, Switch, a device path), then ordered by the
// WWN in brackets when the label has one, then by the whole label; digit
// runs compare as numbers, so /dev/sd2 comes before /dev/sd10.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <strings.h>

#include "node.h"
#include "pv_views.h"
#include "topo_data.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// <0, 0 or >0 as a sorts before, with or after b; digit runs by value.
int naturalCompare(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ei++;
            while (ej < b.size() && isDigit(b[ej]))
                ej++;
            // Leading zeros do not count; then the longer run is larger.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0')
                si++;
            while (sj + 1 < ej && b[sj] == '0')
                sj++;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        i++;
        j++;
    }
    return (a.size() - i > 0) - (b.size() - j > 0);
}

std::string_view kindOf(std::string_view label)
{
    return label.substr(0, label.find(' '));
}

// The WWN in brackets, or a LUN's LUID (the word after "Lun "); empty when
// the label has neither.
std::string_view keyOf(std::string_view label)
{
    if (label.substr(0, 4) == "Lun ") {
        std::string_view rest = label.substr(4);
        return rest.substr(0, rest.find(' '));
    }
    size_t open = label.find('[');
    size_t close = open == std::string_view::npos ? open : label.find(']', open);
    if (close == std::string_view::npos)
        return {};
    return label.substr(open + 1, close - open - 1);
}

// Hexadecimal keys: the shorter first, then by digit, either case.
int keyCompare(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return strncasecmp(a.data(), b.data(), a.size());
}

// OS device names the way the kernel hands them out: sdz before sdaa,
// sd2 before sd10.
int devicePathCompare(std::string_view a, std::string_view b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i] && !isDigit(a[i]))
        i++;
    size_t ea = i, eb = i;
    while (ea < a.size() && !isDigit(a[ea]))
        ea++;
    while (eb < b.size() && !isDigit(b[eb]))
        eb++;
    if (ea - i != eb - i)
        return ea < eb ? -1 : 1;
    return naturalCompare(a.substr(i), b.substr(i));
}

bool before(const Node* a, const Node* b)
{
    std::string_view la(a->label), lb(b->label);
    int c = kindOf(la).compare(kindOf(lb));
    if (c == 0)
        c = keyCompare(keyOf(la), keyOf(lb));
    if (c == 0)
        c = la.substr(0, 5) == "/dev/" && lb.substr(0, 5) == "/dev/" ? devicePathCompare(la, lb)
                                                                     : naturalCompare(la, lb);
    return c < 0;
}

// Orders the children of node, and theirs, in place. -1 when memory ran
// short somewhere (that level keeps its order; the others are done).
int orderChildren(Node* node)
{
    int result = 0;
    size_t n = 0;
    for (Node* c = node->child; c != nullptr; c = c->next) {
        if (orderChildren(c) != 0)
            result = -1;
        n++;
    }
    if (n < 2)
        return result;
    Node** list = static_cast<Node**>(malloc(n * sizeof(Node*)));
    if (list == nullptr)
        return -1;
    n = 0;
    for (Node* c = node->child; c != nullptr; c = c->next)
        list[n++] = c;
    // stable_sort works without its buffer when none can be had.
    std::stable_sort(list, list + n, before);
    for (size_t i = 0; i + 1 < n; i++)
        list[i]->next = list[i + 1];
    list[n - 1]->next = nullptr;
    node->child = list[0];
    free(list);
    return result;
}

} // namespace

int pv_orderTopology(Topology* topo)
{
    if (topo == nullptr)
        return 0;
    int result = 0;
    const unsigned n = vectorSize(topo->trees);
    for (unsigned i = 0; i < n; i++)
        if (auto* root = static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))))
            if (orderChildren(root) != 0)
                result = -1;
    // The hosts: sorted in a copy, then put back into the same slots.
    Node** roots = reinterpret_cast<Node**>(vectorToArray(topo->trees));
    if (roots == nullptr)
        return n < 2 ? result : -1;
    std::stable_sort(roots, roots + n,
                     [](const Node* a, const Node* b) { return naturalCompare(a->label, b->label) < 0; });
    vectorClear(topo->trees);
    for (unsigned i = 0; i < n; i++)
        vectorAppend(topo->trees, roots[i]);
    free(roots);
    return result;
}
