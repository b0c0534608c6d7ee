// pathview -g: the topology as a Graphviz DOT document.
#include "pv_views.h"

#include <cstdarg>
#include <cstring>

namespace {

// A node identifier: a kind and a name, as one quoted string.
void nodeId(FILE* out, const char* kind, const char* name)
{
    // The longest kind, "cluster_fabric", takes 14 characters, the colon and the terminator 2
    // more, which leaves PV_HOSTNAME_LEN for the name. A longer name is cut, the same way at each
    // use.
    char id[PV_HOSTNAME_LEN + 16];
    snprintf(id, sizeof id, "%s:%s", kind, name);
    pv_dotString(out, id);
}

// A label made with a format, written as a quoted string.
void label(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void label(FILE* out, const char* format, ...)
{
    // Text beyond 1023 characters is cut before pv_dotString escapes it, so the cut cannot split
    // an escape sequence or lose the closing quote.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    pv_dotString(out, text);
}

// attrs is written as it is, without escaping: either an empty string or a complete bracketed list
// with a leading space.
void edge(FILE* out, const char* k1, const char* n1, const char* k2, const char* n2, const char* attrs)
{
    fprintf(out, "  ");
    nodeId(out, k1, n1);
    fprintf(out, " -> ");
    nodeId(out, k2, n2);
    fprintf(out, "%s;\n", attrs);
}

// The switch that a WWN attached to a switch port names: the switch
// itself, or the switch owning that port.
SwitchEntry* switchOf(Topology* topo, const char* wwn)
{
    if (SwitchEntry* sw = static_cast<SwitchEntry*>(htableGet(topo->switchTable, wwn)))
        return sw;
    // A link may name the port at the far end, but only switches are drawn as nodes, so a port is
    // traced to its owner.
    SwitchPortEntry* port = static_cast<SwitchPortEntry*>(pv_textMapGet(topo->switchPortTable, wwn));
    return port != nullptr ? port->owner : nullptr;
}

// Every adapter port of the hosts, every target port they see or a switch
// has plugged in, and every LUN of those, each once, in the order the
// hosts and their lists give (so the document is the same for the same
// lines).
struct Drawn {
    // The vectors only refer to entries of the topology. Whoever calls collect destroys the
    // vectors, not the entries.
    PtrVector* hbas;
    PtrVector* devices;
    PtrVector* luns;
};

void addOnce(PtrVector* list, TextMap* seen, const char* key, void* entry)
{
    if (entry == nullptr || pv_textMapGet(seen, key) != nullptr)
        return;
    // The entry is listed only once its key has been recorded, so a failed put leaves it out of
    // the list instead of risking a duplicate.
    if (pv_textMapPut(seen, key, entry) != nullptr)
        vectorAppend(list, entry);
}

void addDevice(Drawn* d, TextMap* seen, DeviceEntry* dev)
{
    // A device already seen has had its LUNs added, so they are not gone through again. A null
    // comes from collect, when a WWN attached to a switch port belongs to no known device.
    if (dev == nullptr || pv_textMapGet(seen, dev->wwn) != nullptr)
        return;
    addOnce(d->devices, seen, dev->wwn, dev);
    for (unsigned i = 0; i < vectorSize(dev->luns); ++i) {
        LunEntry* lun = vectorAt<LunEntry>(dev->luns, i);
        addOnce(d->luns, seen, pv_lunName(lun), lun);
    }
}

// 0, or -1 when memory is short.
int collect(Topology* topo, Drawn* d)
{
    TextMap* seen = pv_createTextMap();
    d->hbas = vectorCreate(64);
    d->devices = vectorCreate(64);
    d->luns = vectorCreate(64);
    // On failure only the map is freed here. The vectors, some of them perhaps null, stay in d for
    // pv_printDot to destroy.
    if (seen == nullptr || d->hbas == nullptr || d->devices == nullptr || d->luns == nullptr) {
        pv_destroyTextMap(seen);
        return -1;
    }
    htableEachValue<HostEntry>(topo->hostTable, [&](HostEntry* host) {
        for (unsigned i = 0; i < pv_listSize(&host->hbas); ++i) {
            HBAEntry* hba = pv_listAt<HBAEntry>(&host->hbas, i);
            addOnce(d->hbas, seen, hba->wwn, hba);
            for (unsigned k = 0; k < vectorSize(hba->devices); ++k)
                addDevice(d, seen, vectorAt<DeviceEntry>(hba->devices, k));
        }
    });
    // Runs after the hosts, so it adds just the target ports that no host sees but that are
    // plugged into a switch.
    htableEachValue<SwitchEntry>(topo->switchTable, [&](SwitchEntry* sw) {
        for (unsigned i = 0; i < vectorSize(sw->ports); ++i) {
            SwitchPortEntry* p = vectorAt<SwitchPortEntry>(sw->ports, i);
            for (unsigned k = 0; k < vectorSize(p->attached); ++k)
                addDevice(d, seen,
                          static_cast<DeviceEntry*>(
                              pv_textMapGet(topo->deviceTable, vectorAt<const char>(p->attached, k))));
        }
    });
    pv_destroyTextMap(seen);
    return 0;
}

void writeSwitches(FILE* out, Topology* topo, const Drawn* d)
{
    // One cluster per fabric: the fabric name of the switch, else that of
    // an adapter port whose fabric holds it (`i` lines) or that plugs into it.
    htableEachValue<SwitchEntry>(topo->switchTable, [&](SwitchEntry* sw) {
        const char* fabric = sw->fabricName;
        // The empty-name test in the inner loop ends the search at the first port that supplies a
        // name. A port whose own fabric name is empty leaves fabric empty, and the search goes on.
        for (unsigned h = 0; h < vectorSize(d->hbas); ++h) {
            HBAEntry* hba = vectorAt<HBAEntry>(d->hbas, h);
            for (unsigned i = 0; fabric[0] == '\0' && i < vectorSize(hba->switches); ++i)
                if (vectorAt<SwitchEntry>(hba->switches, i) == sw)
                    fabric = hba->fabricName;
        }
        for (unsigned i = 0; fabric[0] == '\0' && i < vectorSize(sw->ports); ++i) {
            SwitchPortEntry* p = vectorAt<SwitchPortEntry>(sw->ports, i);
            for (unsigned k = 0; k < vectorSize(p->attached); ++k) {
                HBAEntry* hba = static_cast<HBAEntry*>(
                    pv_textMapGet(topo->hbaTable, vectorAt<const char>(p->attached, k)));
                if (hba != nullptr && hba->fabricName[0] != '\0') {
                    fabric = hba->fabricName;
                    break;
                }
            }
        }
        fprintf(out, "  subgraph ");
        // Graphviz treats subgraphs of the same name as one, so two switches of fabric F share a
        // box although each writes its own block. A switch without a fabric name uses its WWN,
        // which keeps unrelated switches out of a common box. The name must start with "cluster"
        // for the box to be drawn.
        nodeId(out, "cluster_fabric", fabric[0] != '\0' ? fabric : sw->wwn);
        fprintf(out, " {\n    label=");
        if (fabric[0] != '\0')
            label(out, "Fabric [%s]", fabric);
        else
            label(out, "Fabric");
        fprintf(out, ";\n    ");
        nodeId(out, "sw", sw->wwn);
        fprintf(out, " [shape=box, style=rounded, label=");
        label(out, "Switch %s\n[%s]", sw->logicalName, sw->wwn);
        fprintf(out, "];\n  }\n");
    });
    // Links between switches (once per pair) and to the devices plugged in.
    htableEachValue<SwitchEntry>(topo->switchTable, [&](SwitchEntry* sw) {
        for (unsigned i = 0; i < vectorSize(sw->ports); ++i) {
            SwitchPortEntry* p = vectorAt<SwitchPortEntry>(sw->ports, i);
            for (unsigned k = 0; k < vectorSize(p->attached); ++k) {
                const char* wwn = vectorAt<const char>(p->attached, k);
                SwitchEntry* other = switchOf(topo, wwn);
                // A link recorded at both ends would be drawn twice, so only the switch with the
                // lower WWN draws it: of 10:01 and 10:02, the former. Adapter ports found here
                // match neither branch; pv_printDot draws their edges.
                if (other != nullptr && other != sw && strcmp(sw->wwn, other->wwn) < 0)
                    edge(out, "sw", sw->wwn, "sw", other->wwn, " [dir=none, penwidth=2, label=\"ISL\"]");
                else if (pv_textMapGet(topo->deviceTable, wwn) != nullptr)
                    edge(out, "sw", sw->wwn, "dev", wwn, "");
            }
        }
    });
}

} // namespace

void pv_dotString(FILE* out, const char* text)
{
    fputc('"', out);
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, pass the test against
    // 0x20; as signed values they would be negative and dropped.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        // The backslash is doubled as well, otherwise DOT would take a sequence such as \N in a
        // name as an escape. A newline becomes \n, and other control characters are left out.
        if (*p == '"' || *p == '\\')
            fprintf(out, "\\%c", *p);
        else if (*p == '\n')
            fputs("\\n", out);
        else if (*p >= 0x20 && *p != 0x7f)
            fputc(*p, out);
    }
    fputc('"', out);
}

void pv_printDot(FILE* out, Topology* topo, int withLuns)
{
    if (out == nullptr || topo == nullptr)
        return;
    fprintf(out, "digraph san {\n  rankdir=LR;\n  node [fontname=\"Helvetica\", fontsize=10];\n");
    fprintf(out, "  edge [fontname=\"Helvetica\", fontsize=8];\n");
    // Hosts and their adapter ports.
    htableEachValue<HostEntry>(topo->hostTable, [&](HostEntry* host) {
        fprintf(out, "  ");
        nodeId(out, "host", host->name);
        fprintf(out, " [shape=box3d, label=");
        pv_dotString(out, host->name);
        fprintf(out, "];\n");
        for (unsigned i = 0; i < pv_listSize(&host->hbas); ++i) {
            HBAEntry* hba = pv_listAt<HBAEntry>(&host->hbas, i);
            fprintf(out, "  ");
            nodeId(out, "hba", hba->wwn);
            fprintf(out, " [shape=box, label=");
            label(out, "HBA [%s]\n%s", hba->wwn, hba->osDeviceName);
            fprintf(out, "];\n");
            edge(out, "host", host->name, "hba", hba->wwn, "");
        }
    });
    Drawn d = {nullptr, nullptr, nullptr};
    // The hosts and their ports are already written by now, so the closing brace is still added
    // and the output stays a well-formed, if smaller, graph.
    if (collect(topo, &d) != 0) {
        vectorDestroy(d.hbas);
        vectorDestroy(d.devices);
        vectorDestroy(d.luns);
        fprintf(out, "}\n");
        return;
    }
    writeSwitches(out, topo, &d);
    // Adapter ports to the switches they plug into; to the target ports
    // directly when they plug into no known switch.
    for (unsigned h = 0; h < vectorSize(d.hbas); ++h) {
        HBAEntry* hba = vectorAt<HBAEntry>(d.hbas, h);
        // Set by the first switch port that lists this WWN. The direct edges below are then left
        // out, as the switch already leads on to the target ports.
        bool plugged = false;
        htableEachValue<SwitchEntry>(topo->switchTable, [&](SwitchEntry* sw) {
            for (unsigned i = 0; i < vectorSize(sw->ports); ++i) {
                SwitchPortEntry* p = vectorAt<SwitchPortEntry>(sw->ports, i);
                for (unsigned k = 0; k < vectorSize(p->attached); ++k)
                    if (strcmp(vectorAt<const char>(p->attached, k), hba->wwn) == 0) {
                        edge(out, "hba", hba->wwn, "sw", sw->wwn, "");
                        plugged = true;
                    }
            }
        });
        // Dashed means that the port names a fabric but no known switch has it attached, so the
        // line stands for a way through that fabric. A port without a fabric name gets a solid
        // line.
        for (unsigned i = 0; !plugged && i < vectorSize(hba->devices); ++i)
            edge(out, "hba", hba->wwn, "dev", vectorAt<DeviceEntry>(hba->devices, i)->wwn,
                 hba->fabricName[0] != '\0' ? " [style=dashed]" : "");
    }
    // Target ports, and their LUNs.
    for (unsigned t = 0; t < vectorSize(d.devices); ++t) {
        DeviceEntry* dev = vectorAt<DeviceEntry>(d.devices, t);
        fprintf(out, "  ");
        nodeId(out, "dev", dev->wwn);
        fprintf(out, " [shape=box, style=filled, fillcolor=\"#e8e8e8\", label=");
        label(out, "Device %s\n[%s]", dev->productId, dev->wwn);
        fprintf(out, "];\n");
        // One edge per target port, so a LUN behind two ports has two edges but a single node,
        // written in the loop below.
        for (unsigned i = 0; withLuns && i < vectorSize(dev->luns); ++i)
            edge(out, "dev", dev->wwn, "lun", pv_lunName(vectorAt<LunEntry>(dev->luns, i)), "");
    }
    for (unsigned i = 0; withLuns && i < vectorSize(d.luns); ++i) {
        LunEntry* lun = vectorAt<LunEntry>(d.luns, i);
        fprintf(out, "  ");
        // Uses pv_lunName like the edges above, even where the label shows the LUID, so that node
        // and edges meet.
        nodeId(out, "lun", pv_lunName(lun));
        fprintf(out, " [shape=cylinder, label=");
        if (lun->luid[0] != '\0')
            label(out, "Lun %s\n%s", lun->luid, lun->capacity);
        else
            label(out, "Lun <no LUID> %s\n%s", pv_lunName(lun), lun->capacity);
        fprintf(out, "];\n");
    }
    fprintf(out, "}\n");
    vectorDestroy(d.hbas);
    vectorDestroy(d.devices);
    vectorDestroy(d.luns);
}
