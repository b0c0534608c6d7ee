// pathview -r: the redundancy audit of every host's LUNs.
#include "pv_views.h"

#include <cstdlib>
#include <cstring>

#include "audit.h"
#include "sbuf.h"

namespace {

struct AuditRow {
    const char* host; // borrowed from the topology
    const char* lun;  // LUID, or the LUN key of a LUN without one; borrowed
    char* devices;    // owned: "sda,sdb" or "-"
    AuditResult result;
    const char* verdict; // result.text, or "not audited"
    int rank;            // 0 flagged, 1 redundant, 2 not audited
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
    for (unsigned i = 0; i < pv_listSize(&host->hbas); ++i)
        if (strncmp(pv_listAt<HBAEntry>(&host->hbas, i)->wwn, wwn, PV_WWN_LEN) == 0)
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
    for (unsigned i = 0; i < pv_listSize(&lun->paths); ++i) {
        const char* path = pv_listAt<const char>(&lun->paths, i);
        if (!hostHasPort(host, static_cast<const char*>(pv_textMapGet(topo->devicePathTable, path))))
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

// The state of the path through this adapter port and target port: down
// when either is known to be down, up when either is known up, else
// unknown (no state line names them).
int pathState(HBAEntry* hba, DeviceEntry* dev)
{
    int a = audit_stateOfWord(hba->state);
    int t = audit_stateOfWord(pv_targetState(hba, dev->wwn));
    if (a == AUDIT_STATE_DOWN || t == AUDIT_STATE_DOWN)
        return AUDIT_STATE_DOWN;
    return a == AUDIT_STATE_UP || t == AUDIT_STATE_UP ? AUDIT_STATE_UP : AUDIT_STATE_UNKNOWN;
}

// The distinct paths (adapter port to target port) of one LUN on one
// host, gathered in one pass over the host's adapter ports and their
// target ports. A LUN has few paths: a scan finds repeats.
struct LunPaths {
    LunEntry* lun;
    AuditPath* paths; // owned; the views borrow the entries' fields
    size_t count, capacity;
};

void destroyLunPaths(LunPaths* p)
{
    if (p == nullptr)
        return;
    free(p->paths);
    free(p);
}

// 0, or -1 when memory is short.
int addPath(LunPaths* p, HBAEntry* hba, DeviceEntry* dev)
{
    for (size_t j = 0; j < p->count; ++j)
        if (p->paths[j].adapterPort == hba->wwn && p->paths[j].targetPort == dev->wwn)
            return 0;
    if (p->count == p->capacity) {
        size_t capacity = p->capacity > 0 ? 2 * p->capacity : 4;
        AuditPath* grown = static_cast<AuditPath*>(realloc(p->paths, capacity * sizeof(AuditPath)));
        if (grown == nullptr)
            return -1;
        p->paths = grown;
        p->capacity = capacity;
    }
    p->paths[p->count++] = AuditPath {hba->wwn, hba->fabricName, dev->wwn, pathState(hba, dev)};
    return 0;
}

// The row of one LUN on one host, or null when memory is short.
AuditRow* rowOf(Topology* topo, HostEntry* host, LunPaths* p)
{
    AuditRow* row = static_cast<AuditRow*>(calloc(1, sizeof(AuditRow)));
    if (row == nullptr)
        return nullptr;
    row->host = host->name;
    row->lun = pv_lunName(p->lun);
    row->devices = devicesOf(topo, host, p->lun);
    if (row->devices == nullptr) {
        destroyRow(row);
        return nullptr;
    }
    audit_judge(p->paths, p->count, &row->result);
    if (p->lun->luid[0] == '\0') {
        // Without a LUID, paths through two target ports cannot be known
        // to reach one unit: no verdict.
        row->verdict = "not audited";
        row->rank = 2;
    } else {
        row->verdict = row->result.text;
        row->rank = audit_flagged(&row->result) ? 0 : 1;
    }
    return row;
}

// Every LUN of the host once, in the order its adapter ports see them.
void auditHost(Topology* topo, HostEntry* host, PtrVector* rows)
{
    TextMap* byName = pv_createTextMap(); // LUID or LUN key -> LunPaths
    PtrVector* order = vectorCreate(64);  // LunPaths, owned
    bool ok = byName != nullptr && order != nullptr;
    for (unsigned i = 0; ok && i < pv_listSize(&host->hbas); ++i) {
        HBAEntry* hba = pv_listAt<HBAEntry>(&host->hbas, i);
        for (unsigned k = 0; ok && k < vectorSize(hba->devices); ++k) {
            DeviceEntry* dev = vectorAt<DeviceEntry>(hba->devices, k);
            for (unsigned j = 0; ok && j < vectorSize(dev->luns); ++j) {
                LunEntry* lun = vectorAt<LunEntry>(dev->luns, j);
                LunPaths* p = static_cast<LunPaths*>(pv_textMapGet(byName, pv_lunName(lun)));
                if (p == nullptr) {
                    p = static_cast<LunPaths*>(calloc(1, sizeof(LunPaths)));
                    if (p == nullptr || vectorAppend(order, p) == nullptr) {
                        destroyLunPaths(p);
                        ok = false;
                        break;
                    }
                    p->lun = lun;
                    ok = pv_textMapPut(byName, pv_lunName(lun), p) != nullptr;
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
    pv_destroyTextMap(byName);
}

int rowOrder(const void* a, const void* b)
{
    const AuditRow* p = *static_cast<AuditRow* const*>(a);
    const AuditRow* q = *static_cast<AuditRow* const*>(b);
    if (p->rank != q->rank)
        return p->rank - q->rank;
    int c = strcmp(p->host, q->host);
    return c != 0 ? c : strcmp(p->lun, q->lun);
}

} // namespace

int pv_printAudit(FILE* out, Topology* topo)
{
    if (out == nullptr)
        return 0;
    PtrVector* rows = vectorCreate(64);
    if (rows == nullptr)
        return 0;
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

    // The paths-up column only when states were read: lines without them
    // give the table they always gave.
    bool up = topo != nullptr && topo->withStates;
    const char* heads[] = {"HOST",  "LUN",     "OS DEVICES",   "PATHS",  "PATHS UP",
                           "PORTS", "FABRICS", "TARGET PORTS", "VERDICT"};
    int w[9];
    for (int c = 0; c < 9; ++c)
        w[c] = static_cast<int>(strlen(heads[c]));
    unsigned flagged = 0, failing = 0, audited = 0;
    for (unsigned i = 0; sorted != nullptr && i < n; ++i) {
        AuditRow* r = static_cast<AuditRow*>(sorted[i]);
        const int cells[] = {static_cast<int>(strlen(r->host)), static_cast<int>(strlen(r->lun)),
                             static_cast<int>(strlen(r->devices))};
        for (int c = 0; c < 3; ++c)
            if (cells[c] > w[c])
                w[c] = cells[c];
        if (r->rank == 2)
            continue;
        ++audited;
        flagged += audit_flagged(&r->result) ? 1 : 0;
        failing += audit_singlePointOfFailure(&r->result) ? 1 : 0;
    }
    fprintf(out, "%-*s  %-*s  %-*s  %*s  ", w[0], heads[0], w[1], heads[1], w[2], heads[2], w[3], heads[3]);
    if (up)
        fprintf(out, "%*s  ", w[4], heads[4]);
    fprintf(out, "%*s  %*s  %*s  %s\n", w[5], heads[5], w[6], heads[6], w[7], heads[7], heads[8]);
    for (unsigned i = 0; sorted != nullptr && i < n; ++i) {
        AuditRow* r = static_cast<AuditRow*>(sorted[i]);
        const AuditResult& a = r->result;
        fprintf(out, "%-*s  %-*s  %-*s  %*u  ", w[0], r->host, w[1], r->lun, w[2], r->devices, w[3], a.paths);
        if (up)
            fprintf(out, "%*u  ", w[4], a.pathsUp);
        fprintf(out, "%*u  %*u  %*u  %s\n", w[5], a.ports, w[6], a.fabrics, w[7], a.targets, r->verdict);
    }
    fprintf(out, "%u of %u LUNs on %u hosts have a single point of failure", failing, audited, hosts);
    if (n > audited)
        fprintf(out, "; %u LUNs without a LUID not audited", n - audited);
    fprintf(out, "\n");
    free(sorted);
    for (unsigned i = 0; i < n; ++i)
        destroyRow(vectorAt<AuditRow>(rows, i));
    vectorDestroy(rows);
    return static_cast<int>(flagged);
}
