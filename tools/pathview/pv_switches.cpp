// pathview's switch physical connectivity view.
#include "pv_views.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sbuf.h"

// Prints, for each switch in the topology, a heading and one line per port with labels for
// whatever is attached to it. The exported entry point walks switchTable and hands each switch to
// the block printer, which sorts an array of its ports with the comparison below and resolves each
// attached WWN through the lookup tables. The topology must be fully built first, since labels
// draw on adapter ports, switches, switch ports and devices; it is only read here.
int pv_compareSwitchPorts(const void* a, const void* b)
{
    const SwitchPortEntry* p = *static_cast<SwitchPortEntry* const*>(a);
    const SwitchPortEntry* q = *static_cast<SwitchPortEntry* const*>(b);
    bool pUnknown = p->portNumber == -1, qUnknown = q->portNumber == -1;
    // Settled before the unsigned cast below, which would turn -1 into 4294967295 and sort
    // unnumbered ports last.
    if (pUnknown != qUnknown)
        return pUnknown ? -1 : 1;
    if (pUnknown)
        return strcmp(p->wwn, q->wwn); // strcmp compares bytes as unsigned
    // Numbers are compared as they are printed: unsigned.
    uint32_t m = static_cast<uint32_t>(p->portNumber), n = static_cast<uint32_t>(q->portNumber);
    // Compared rather than subtracted: 0 minus 3000000000 wraps to 1294967296, a positive result
    // for the smaller number.
    return m < n ? -1 : (m > n ? 1 : 0);
}

namespace {

// Appends one label per attached WWN (each ending in a space) to text.
void getAttachedLabels(Topology* topo, Sbuf* text, PtrVector* attached)
{
    if (topo == nullptr || text == nullptr)
        return;
    unsigned n = vectorSize(attached);
    for (unsigned i = 0; i < n; i++) {
        const char* wwn = vectorAt<const char>(attached, i);
        // The order of the lookups decides the label when a WWN is in more than one table: the
        // first match wins.
        if (pv_lookupCut<HBAEntry>(topo->hbaTable, wwn, PV_WWN_LEN) != nullptr) {
            sbufPrintf(text, "HBA[%s] ", wwn);
        } else if (SwitchEntry* sw = pv_lookupCut<SwitchEntry>(topo->switchIndex, wwn, PV_WWN_LEN)) {
            sbufPrintf(text, "Switch[%s] ", sw->logicalName[0] != '\0' ? sw->logicalName : sw->wwn);
        } else if (SwitchPortEntry* port =
                       pv_lookupCut<SwitchPortEntry>(topo->switchPortTable, wwn, PV_WWN_LEN)) {
            // A link to another switch's port is shown as the switch that owns the port, or as the
            // bare WWN when it has no owner.
            const SwitchEntry* owner = port->owner;
            const char* name =
                owner == nullptr ? wwn : (owner->logicalName[0] != '\0' ? owner->logicalName : owner->wwn);
            sbufPrintf(text, "Switch[%s] ", name);
        } else if (DeviceEntry* device = pv_lookupCut<DeviceEntry>(topo->deviceTable, wwn, PV_WWN_LEN)) {
            sbufPrintf(text, "Device[%s %s] ", device->productId, device->wwn);
        } else {
            sbufPrintf(text, "UnknownWWN[%s] ", wwn);
        }
    }
}

// The block of one switch: heading, then one line per port, ordered by
// pv_compareSwitchPorts.
void displaySwitchConnectivity(FILE* out, Topology* topo, SwitchEntry* sw)
{
    if (out == nullptr || topo == nullptr || sw == nullptr)
        return;
    fprintf(out, "----------------------------------------------------------------------------\n");
    fprintf(out, "Switch Physical Connectivity\n\n");
    fprintf(out, "Switch %s [%s]\n\n", sw->logicalName, sw->wwn);
    unsigned n = vectorSize(sw->ports);
    if (n == 0) {
        fprintf(out, "<no information available>\n\n");
        return;
    }
    // Sorting this array, freed at the end, leaves the order of sw->ports alone.
    void** ports = vectorToArray(sw->ports);
    if (ports == nullptr)
        return;
    // A stable sort, so that ports of equal number keep their order.
    std::stable_sort(ports, ports + n, [](void* a, void* b) { return pv_compareSwitchPorts(&a, &b) < 0; });
    // The attached text grows as needed: a loop port may list many ports.
    Sbuf* text = sbufCreate(256);
    for (unsigned i = 0; i < n; i++) {
        SwitchPortEntry* port = static_cast<SwitchPortEntry*>(ports[i]);
        char number[16];
        if (port->portNumber == -1)
            snprintf(number, sizeof number, "??");
        else
            snprintf(number, sizeof number, "%2u", static_cast<unsigned>(port->portNumber));
        // One buffer serves all ports, so the previous port's labels must go first.
        sbufClear(text);
        getAttachedLabels(topo, text, port->attached);
        // Without a buffer the port lines still print, with no labels.
        const char* attachedText = text != nullptr ? sbufGetString(text) : "";
        fprintf(out, "Port %s [%s]: %s\n", number, port->wwn, attachedText);
    }
    sbufDestroy(text);
    free(ports);
}

} // namespace

void pv_displayAllSwitchConnectivity(FILE* out, Topology* topo)
{
    if (out == nullptr || topo == nullptr)
        return;
    htableEachValue<SwitchEntry>(topo->switchTable,
                                 [out, topo](SwitchEntry* sw) { displaySwitchConnectivity(out, topo, sw); });
}
