// pathview -r: the redundancy audit of every host's LUNs.
#include "pv_views.h"

#include <cstdlib>
#include <cstring>

#include "sbuf.h"

namespace {

// Appends a text to a list of distinct texts (compared whole); the lists
// of one LUN are short, a scan is enough.
void addDistinct(PtrVector* list, const char* text)
{
    for (unsigned i = 0; i < vectorSize(list); ++i)
        if (strcmp(vectorAt<const char>(list, i), text) == 0)
            return;
    vectorAppend(list, const_cast<char*>(text));
}

struct AuditRow {
    const char* host;     // borrowed from the topology
    const char* luid;     // borrowed
    char* devices;        // owned: "sda,sdb" or "-"
    unsigned paths, ports, fabrics, targets;
    char verdict[64];
    int flagged;
};

void destroyRow(AuditRow* row)
{
    if (row == nullptr)
        return;
    free(row->devices);
    free(row);
}

bool hostHasPort(HostEntry* host, const char* wwn)
{
    if (wwn == nullptr)
        return false;
    for (unsigned i = 0; i < vectorSize(host->hbas); ++i)
        if (strncmp(vectorAt<HBAEntry>(host->hbas, i)->wwn, wwn, QUILLT_WWN_LEN) == 0)
            return true;
    return false;
}

// The LUN's OS devices on this host, comma-separated; a "host:" prefix that
// names this host is not repeated.
char* devicesOf(Topology* topo, HostEntry* host, LunEntry* lun)
{
    Sbuf* sb = sbufCreate(64);
    if (sb == nullptr)
        return nullptr;
    size_t prefix = strlen(host->name);
    for (unsigned i = 0; i < vectorSize(lun->paths); ++i) {
        const char* path = vectorAt<const char>(lun->paths, i);
        if (!hostHasPort(host, static_cast<const char*>(quillt_textMapGet(topo->devicePathTable, path))))
            continue;
        if (strncmp(path, host->name, prefix) == 0 && path[prefix] == ':')
            path += prefix + 1;
        if (sbufGetSize(sb) > 0)
            sbufAppend(sb, ",");
        sbufAppend(sb, path);
    }
    char* text = strdup(sbufGetSize(sb) > 0 ? sbufGetString(sb) : "-");
    sbufDestroy(sb);
    return text;
}

void judge(AuditRow* row, bool sharedFabric)
{
    row->verdict[0] = '\0';
    if (row->paths == 1) {
        strcpy(row->verdict, "single path");
    } else {
        const char* reasons[3];
        int n = 0;
        if (row->ports == 1)
            reasons[n++] = "one adapter port";
        if (sharedFabric)
            reasons[n++] = "one fabric";
        if (row->targets == 1)
            reasons[n++] = "one target port";
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                strcat(row->verdict, ", ");
            strcat(row->verdict, reasons[i]);
        }
        if (n == 0)
            strcpy(row->verdict, "redundant");
    }
    row->flagged = strcmp(row->verdict, "redundant") != 0;
}

// What the paths of one LUN on one host use, gathered in one pass over the
// host's adapter ports and their target ports. The lists hold distinct
// texts (a LUN has few paths: a scan is enough).
struct LunPaths {
    LunEntry* lun;
    PtrVector* paths;      // "adapter:target" texts, owned
    PtrVector* ports;      // adapter port WWNs (borrowed)
    PtrVector* fabrics;    // fabric names (borrowed)
    PtrVector* targets;    // target port WWNs (borrowed)
    bool anyDirect;        // a path through a port in no fabric
};

void destroyLunPaths(LunPaths* p)
{
    if (p == nullptr)
        return;
    if (p->paths != nullptr)
        vectorApply(p->paths, free);
    vectorDestroy(p->paths);
    vectorDestroy(p->ports);
    vectorDestroy(p->fabrics);
    vectorDestroy(p->targets);
    free(p);
}

LunPaths* createLunPaths(LunEntry* lun)
{
    LunPaths* p = static_cast<LunPaths*>(calloc(1, sizeof(LunPaths)));
    if (p == nullptr)
        return nullptr;
    p->lun = lun;
    p->paths = vectorCreate(4);
    p->ports = vectorCreate(4);
    p->fabrics = vectorCreate(4);
    p->targets = vectorCreate(4);
    if (p->paths == nullptr || p->ports == nullptr || p->fabrics == nullptr || p->targets == nullptr) {
        destroyLunPaths(p);
        return nullptr;
    }
    return p;
}

// 0, or -1 when memory is short.
int addPath(LunPaths* p, HBAEntry* hba, DeviceEntry* dev)
{
    char key[2 * QUILLT_WWN_LEN + 2];
    snprintf(key, sizeof key, "%s:%s", hba->wwn, dev->wwn);
    for (unsigned j = 0; j < vectorSize(p->paths); ++j)
        if (strcmp(vectorAt<const char>(p->paths, j), key) == 0)
            return 0;
    char* copy = strdup(key);
    if (copy == nullptr || vectorAppend(p->paths, copy) == nullptr) {
        free(copy);
        return -1;
    }
    addDistinct(p->ports, hba->wwn);
    addDistinct(p->targets, dev->wwn);
    if (hba->fabricName[0] != '\0')
        addDistinct(p->fabrics, hba->fabricName);
    else
        p->anyDirect = true;
    return 0;
}

// The row of one LUN on one host, or null when memory is short.
AuditRow* rowOf(Topology* topo, HostEntry* host, LunPaths* p)
{
    AuditRow* row = static_cast<AuditRow*>(calloc(1, sizeof(AuditRow)));
    if (row == nullptr)
        return nullptr;
    row->host = host->name;
    row->luid = p->lun->luid;
    row->paths = vectorSize(p->paths);
    row->ports = vectorSize(p->ports);
    row->fabrics = vectorSize(p->fabrics);
    row->targets = vectorSize(p->targets);
    row->devices = devicesOf(topo, host, p->lun);
    if (row->devices == nullptr) {
        destroyRow(row);
        return nullptr;
    }
    judge(row, row->fabrics == 1 && !p->anyDirect);
    return row;
}

// Every LUN of the host once, in the order its adapter ports see them.
void auditHost(Topology* topo, HostEntry* host, PtrVector* rows)
{
    TextMap* byLuid = quillt_createTextMap();   // LUID -> LunPaths
    PtrVector* order = vectorCreate(64);        // LunPaths, owned
    bool ok = byLuid != nullptr && order != nullptr;
    for (unsigned i = 0; ok && i < vectorSize(host->hbas); ++i) {
        HBAEntry* hba = vectorAt<HBAEntry>(host->hbas, i);
        for (unsigned k = 0; ok && k < vectorSize(hba->devices); ++k) {
            DeviceEntry* dev = vectorAt<DeviceEntry>(hba->devices, k);
            for (unsigned j = 0; ok && j < vectorSize(dev->luns); ++j) {
                LunEntry* lun = vectorAt<LunEntry>(dev->luns, j);
                LunPaths* p = static_cast<LunPaths*>(quillt_textMapGet(byLuid, lun->luid));
                if (p == nullptr) {
                    p = createLunPaths(lun);
                    if (p == nullptr || vectorAppend(order, p) == nullptr) {
                        destroyLunPaths(p);
                        ok = false;
                        break;
                    }
                    ok = quillt_textMapPut(byLuid, lun->luid, p) != nullptr;
                }
                ok = ok && addPath(p, hba, dev) == 0;
            }
        }
    }
    for (unsigned i = 0; ok && i < vectorSize(order); ++i) {
        AuditRow* row = rowOf(topo, host, vectorAt<LunPaths>(order, i));
        if (row != nullptr && vectorAppend(rows, row) == nullptr)
            destroyRow(row);
    }
    for (unsigned i = 0; i < vectorSize(order); ++i)
        destroyLunPaths(vectorAt<LunPaths>(order, i));
    vectorDestroy(order);
    quillt_destroyTextMap(byLuid);
}

int rowOrder(const void* a, const void* b)
{
    const AuditRow* p = *static_cast<AuditRow* const*>(a);
    const AuditRow* q = *static_cast<AuditRow* const*>(b);
    if (p->flagged != q->flagged)
        return q->flagged - p->flagged;
    int c = strcmp(p->host, q->host);
    return c != 0 ? c : strcmp(p->luid, q->luid);
}

// The first host, in table order, whose adapter port this is; or null.
HostEntry* hostOfPort(Topology* topo, const char* port)
{
    HostEntry* found = nullptr;
    if (port != nullptr)
        htableEachValue<HostEntry>(topo->hostTable, [&found, port](HostEntry* h) {
            if (found == nullptr && hostHasPort(h, port))
                found = h;
        });
    return found;
}

// LUN keys of P lines with no LUID (no F line), counted once per host
// whose adapter port maps the device.
unsigned lunsWithoutLuid(Topology* topo, QueryArgument** lines, unsigned count)
{
    TextMap* seen = quillt_createTextMap();   // "host\nkey" -> itself
    PtrVector* texts = vectorCreate(64);     // the keys, owned
    for (unsigned i = 0; seen != nullptr && texts != nullptr && i < count; ++i) {
        QueryArgument* p = lines[i];
        if (p == nullptr || p->type != QA_LUNKEY_DEVICE || quillt_textMapGet(topo->lunKeyTable, p->arg1) != nullptr)
            continue;
        HostEntry* host = hostOfPort(topo, static_cast<const char*>(quillt_textMapGet(topo->devicePathTable, p->arg2)));
        Sbuf* sb = sbufCreate(64);
        if (sb == nullptr)
            break;
        sbufPrintf(sb, "%s\n%s", host != nullptr ? host->name : "", p->arg1);
        char* key = quillt_textMapGet(seen, sbufGetString(sb)) == nullptr ? sbufGetStringCopy(sb) : nullptr;
        sbufDestroy(sb);
        if (key == nullptr)
            continue;
        if (vectorAppend(texts, key) == nullptr) {
            free(key);
            break;
        }
        quillt_textMapPut(seen, key, key);
    }
    unsigned n = quillt_textMapSize(seen);
    quillt_destroyTextMap(seen);
    if (texts != nullptr)
        vectorApply(texts, free);
    vectorDestroy(texts);
    return n;
}

}  // namespace

void pv_printAudit(FILE* out, Topology* topo, QueryArgument** lines, unsigned count)
{
    if (out == nullptr)
        return;
    PtrVector* rows = vectorCreate(64);
    if (rows == nullptr)
        return;
    unsigned hosts = 0;
    if (topo != nullptr)
        htableEachValue<HostEntry>(topo->hostTable, [&](HostEntry* host) {
            auditHost(topo, host, rows);
            ++hosts;
        });
    unsigned n = vectorSize(rows);
    void** sorted = vectorToArray(rows);
    if (sorted != nullptr)
        qsort(sorted, n, sizeof(void*), rowOrder);

    // Column widths: the widest cell of each column, headings included.
    const char* heads[] = {"HOST", "LUN", "OS DEVICES", "PATHS", "PORTS", "FABRICS", "TARGET PORTS", "VERDICT"};
    int w[8];
    for (int c = 0; c < 8; ++c)
        w[c] = static_cast<int>(strlen(heads[c]));
    unsigned flagged = 0;
    for (unsigned i = 0; sorted != nullptr && i < n; ++i) {
        AuditRow* r = static_cast<AuditRow*>(sorted[i]);
        const int cells[] = {static_cast<int>(strlen(r->host)), static_cast<int>(strlen(r->luid)),
                             static_cast<int>(strlen(r->devices))};
        for (int c = 0; c < 3; ++c)
            if (cells[c] > w[c])
                w[c] = cells[c];
        flagged += r->flagged ? 1 : 0;
    }
    fprintf(out, "%-*s  %-*s  %-*s  %*s  %*s  %*s  %*s  %s\n", w[0], heads[0], w[1], heads[1], w[2], heads[2], w[3],
            heads[3], w[4], heads[4], w[5], heads[5], w[6], heads[6], heads[7]);
    for (unsigned i = 0; sorted != nullptr && i < n; ++i) {
        AuditRow* r = static_cast<AuditRow*>(sorted[i]);
        fprintf(out, "%-*s  %-*s  %-*s  %*u  %*u  %*u  %*u  %s\n", w[0], r->host, w[1], r->luid, w[2], r->devices,
                w[3], r->paths, w[4], r->ports, w[5], r->fabrics, w[6], r->targets, r->verdict);
    }
    fprintf(out, "%u of %u LUNs on %u hosts have a single point of failure", flagged, n, hosts);
    unsigned apart = topo != nullptr ? lunsWithoutLuid(topo, lines, count) : 0;
    if (apart > 0)
        fprintf(out, "; %u LUNs without a LUID not audited", apart);
    fprintf(out, "\n");
    free(sorted);
    for (unsigned i = 0; i < n; ++i)
        destroyRow(vectorAt<AuditRow>(rows, i));
    vectorDestroy(rows);
}
