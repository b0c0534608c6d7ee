// The scrape's model: attribute, statistics and mapping calls only.
#include "model_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audit.h"
#include "fcadisco.h"
#include "hex.h"
#include "text.h"

namespace {

// Builds an in-memory picture of the host's Fibre Channel adapters and judges how redundant the
// paths to each mapped LUN are. Adapters are walked one at a time; for each port the discovered
// targets are read before the mapping entries, because each entry is looked up among those
// targets. Ports whose own mapping call fails are served afterwards from one adapter-wide call.
// After the last adapter the paths are sorted so that equal keys lie together, and each run is
// judged as one LUN. Failed library calls are counted, unsupported ones aside, and allocations
// that cost data set a shared flag marking the model incomplete.
constexpr HBA_UINT32 kFirstEntries = 1024;
// Arena bytes a mapping entry usually takes: a 16-byte LUID as hex and an
// OS device name, with their NULs.
constexpr size_t kTextsPerEntry = 48;

bool portOnline(const PortAttributes& a)
{
    return a.portState == HBA_PORTSTATE_ONLINE;
}

// A fabric name of nothing but zeros, or an empty one, is stored as the empty text, so a port
// outside a fabric is not taken for a member of a fabric named zero.
void setFabric(MxPort* port)
{
    bool zero = true;
    for (const char* c = port->attrs.fabricName; *c != '\0'; ++c)
        if (*c != '0')
            zero = false;
    textCopy(port->fabric, sizeof port->fabric, zero ? "" : port->attrs.fabricName);
}

// Orders target indexes by the WWN they refer to; qsort_r hands the target array in as the last
// argument. It compares instead of subtracting because a 64-bit difference does not fit the int
// result.
int compareTargetIndex(const void* a, const void* b, void* targets)
{
    const MxTarget* t = static_cast<const MxTarget*>(targets);
    uint64_t x = t[*static_cast<const uint32_t*>(a)].wwn, y = t[*static_cast<const uint32_t*>(b)].wwn;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The port's discovered ports, and the index sorted by WWN.
void discoverTargets(MxModel* m, HBA_HANDLE handle, HBA_UINT32 p, MxPort* port, HBA_UINT32 discovered)
{
    for (HBA_UINT32 d = 0; d < discovered; ++d) {
        HBA_PORTATTRIBUTES attrs;
        memset(&attrs, 0, sizeof attrs);
        HBA_STATUS st = HBA_GetDiscoveredPortAttributes(handle, p, d, &attrs);
        if (st != HBA_STATUS_OK) {
            metrics_noteModelError(m, "GetDiscoveredPortAttributes", st);
            // A skipped port leaves no gap, so from here on an index in the target list can be
            // lower than the library's discovery index d.
            continue;
        }
        MxTarget* t = port->targets.add();
        if (t == nullptr) {
            m->short_ = 1;
            break;
        }
        fcad_populatePortAttributes(&t->attrs, &attrs);
        t->wwn = metrics_wwnValue(attrs.PortWWN);
        t->up = portOnline(t->attrs);
    }
    unsigned n = port->targets.count;
    // The extra element keeps the size above zero when nothing was discovered, since malloc(0) may
    // return null and would then look like a memory shortage.
    port->byWwn = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (n + 1)));
    if (port->byWwn == nullptr) {
        m->short_ = 1;
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        port->byWwn[i] = i;
    qsort_r(port->byWwn, n, sizeof(uint32_t), compareTargetIndex, port->targets.items);
}

// Binary search through byWwn over the half-open range [lo, hi). With sorted WWNs 10, 20, 30 and
// 30 wanted, mid is 1 (20, too small), lo becomes 2, and mid 2 matches. The result is the position
// in the target list, not in the sorted index. Without an index every lookup answers -1, as for a
// target that was not discovered.
int findTarget(const MxPort* port, uint64_t wwn)
{
    if (port->byWwn == nullptr)
        return -1;
    unsigned lo = 0, hi = port->targets.count;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        uint64_t v = port->targets.items[port->byWwn[mid]].wwn;
        if (v == wwn)
            return static_cast<int>(port->byWwn[mid]);
        if (v < wwn)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// The identifier of a LUID (a device identification descriptor: 4-byte
// header, byte 3 the identifier's length) as hex; empty when there is none.
void luidKey(const HBA_LUID& luid, char* out, size_t size)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(luid.buffer);
    // The length byte comes from the device, so it is cut first to what the buffer holds after the
    // header and then to what the output can take: two digits per byte plus the NUL. A length of
    // 16 gives 32 digits.
    size_t len = b[3];
    if (len > sizeof luid.buffer - 4)
        len = sizeof luid.buffer - 4;
    if (len * 2 + 1 > size)
        len = (size - 1) / 2;
    // An identifier made only of zero bytes counts as none; otherwise unrelated LUNs with a blank
    // identifier would share one key and be grouped as one LUN.
    bool any = false;
    for (size_t i = 0; i < len; ++i)
        any = any || b[4 + i] != 0;
    if (!any)
        len = 0;
    hexFromBytes(b + 4, out, static_cast<int>(len));
}

// FNV-1a, 64 bits.
uint64_t hashOf(const char* text)
{
    uint64_t h = 14695981039346656037ull;
    for (; *text != '\0'; ++text)
        h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    return h;
}

// Copies a text and its NUL into the arena; its offset, or METRICS_NO_TEXT.
size_t addText(MxModel* m, const char* text, size_t n)
{
    size_t at = m->texts.len;
    // The text and its NUL are two writes. If either fails, the length goes back to where it
    // started, so no unterminated piece stays in front of the next text.
    if (!metrics_putText(&m->texts, text, n) || !metrics_putText(&m->texts, "", 1)) {
        m->texts.len = at;
        return METRICS_NO_TEXT;
    }
    return at;
}

// One mapping entry as a path of `portIndex`.
void addPath(MxModel* m, unsigned portIndex, const HBA_SCSIID& scsi, const HBA_FCPID& fcp,
             const HBA_LUID* luid)
{
    MxPort* port = &m->ports.items[portIndex];
    MxPath* path = m->paths.add();
    if (path == nullptr) {
        m->short_ = 1;
        return;
    }
    path->port = portIndex;
    path->targetWwn = metrics_wwnValue(fcp.PortWWN);
    fcad_wwnToString(fcp.PortWWN, path->targetText);
    // Needs the port's targets and their index to be complete, which is why discovery runs before
    // mapping. -1 keeps the path but makes it count as down.
    path->target = findTarget(port, path->targetWwn);
    if (path->target >= 0)
        port->targets.items[path->target].mappedLuns++;
    // Room for 256 identifier bytes as hex and the NUL, 513 characters.
    char key[2 * 256 + 1];
    key[0] = '\0';
    if (luid != nullptr)
        luidKey(*luid, key, sizeof key);
    // Without an identifier the key is built from target port and FCP LUN. Such entries group only
    // when both agree, so one disk seen through two target ports makes two LUNs here.
    if (key[0] == '\0')
        snprintf(key, sizeof key, "%s:%016llx", path->targetText,
                 static_cast<unsigned long long>(fcad_hbaToU64(fcp.FcpLun)));
    const size_t keyLength = strlen(key);
    path->keyHash = hashOf(key);
    path->key = addText(m, key, keyLength);
    path->keyLength = static_cast<unsigned>(keyLength);
    // Keys of up to 39 characters are also kept in the path; a 16-byte identifier takes 32. For
    // longer ones shortKey stays zero-filled, and metrics_pathKey decides by keyLength which copy
    // to read.
    if (keyLength < sizeof path->shortKey)
        memcpy(path->shortKey, key, keyLength + 1);
    // The length is bounded by the field, because a name that fills it completely may have no NUL.
    const size_t deviceLength = strnlen(scsi.OSDeviceName, sizeof scsi.OSDeviceName);
    path->device = deviceLength > 0 ? addText(m, scsi.OSDeviceName, deviceLength) : METRICS_NO_TEXT;
    path->deviceLength = static_cast<unsigned>(deviceLength);
    if (deviceLength < sizeof path->shortDevice) {
        memcpy(path->shortDevice, scsi.OSDeviceName, deviceLength);
        path->shortDevice[deviceLength] = '\0';
    }
    // A path whose text did not fit is taken back. It is still the last element, so lowering the
    // count removes it; kept, its METRICS_NO_TEXT offset would make the key comparison read
    // outside the arena.
    if (path->key == METRICS_NO_TEXT || (deviceLength > 0 && path->device == METRICS_NO_TEXT)) {
        m->paths.count--;
        m->short_ = 1;
    }
}

// Calls fetch(buffer) with room for 1024 entries, then for the count the
// library asks for. Returns the last status; *out is the buffer (free it).
template <typename Mapping, typename Fetch>
HBA_STATUS fetchMapping(Fetch fetch, Mapping** out, MxModel* m)
{
    HBA_UINT32 want = kFirstEntries;
    *out = nullptr;
    HBA_STATUS st = HBA_STATUS_ERROR;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The mapping struct already contains one entry, hence want - 1 more.
        size_t size = sizeof(Mapping) + sizeof((*out)->entry[0]) * (want - 1);
        Mapping* buf = static_cast<Mapping*>(calloc(1, size));
        if (buf == nullptr) {
            m->short_ = 1;
            return HBA_STATUS_ERROR;
        }
        buf->NumberOfEntries = want;
        st = fetch(buf);
        // Outside the more-data answer a count above the room offered is cut down, so that callers
        // looping over NumberOfEntries stay inside the buffer.
        if (buf->NumberOfEntries > want && st != HBA_STATUS_ERROR_MORE_DATA)
            buf->NumberOfEntries = want;
        // Only the first attempt is repeated, and only if the library names a larger count: asked
        // with 1024 and told 3000, the second call offers 3000. If the mapping has grown again by
        // then, the more-data status goes back to the caller, who treats it as a failure.
        if (st == HBA_STATUS_ERROR_MORE_DATA && attempt == 0 && buf->NumberOfEntries > want) {
            want = buf->NumberOfEntries;
            free(buf);
            continue;
        }
        if (buf->NumberOfEntries > want)
            buf->NumberOfEntries = want;
        *out = buf;
        return st;
    }
    return st;
}

// Adds one path for each mapping entry of the port. Any status but OK, including a mapping that
// still did not fit, only marks the port for mapAdapter.
void mapPort(MxModel* m, HBA_HANDLE handle, unsigned portIndex)
{
    MxPort* port = &m->ports.items[portIndex];
    HBA_WWN wwn;
    fcad_stringToWWN(port->attrs.portWWN, &wwn);
    HBA_FCPTARGETMAPPINGV2* buf = nullptr;
    HBA_STATUS st = fetchMapping<HBA_FCPTARGETMAPPINGV2>(
        [&](HBA_FCPTARGETMAPPINGV2* b) { return HBA_GetFcpTargetMappingV2(handle, wwn, b); }, &buf, m);
    if (st == HBA_STATUS_OK) {
        // One growth for the whole mapping (a missed reserve only costs time).
        m->paths.reserve(buf->NumberOfEntries);
        metrics_reserveText(&m->texts, size_t {buf->NumberOfEntries} * kTextsPerEntry);
        for (HBA_UINT32 i = 0; i < buf->NumberOfEntries; ++i)
            addPath(m, portIndex, buf->entry[i].ScsiId, buf->entry[i].FcpId, &buf->entry[i].LUID);
    } else {
        // A library without this call is an expected case and is not counted as an error, but the
        // port still falls back to the adapter-wide mapping.
        if (st != HBA_STATUS_ERROR_NOT_SUPPORTED)
            metrics_noteModelError(m, "GetFcpTargetMappingV2", st);
        port->viaAdapterCall = 1;
    }
    free(buf);
}

// The adapter-wide mapping, for the ports whose own call failed: each
// entry goes to the first such port that discovers its target port.
void mapAdapter(MxModel* m, HBA_HANDLE handle, unsigned firstPort)
{
    HBA_FCPTARGETMAPPING* buf = nullptr;
    HBA_STATUS st = fetchMapping<HBA_FCPTARGETMAPPING>(
        [&](HBA_FCPTARGETMAPPING* b) { return HBA_GetFcpTargetMapping(handle, b); }, &buf, m);
    if (st != HBA_STATUS_OK) {
        metrics_noteModelError(m, "GetFcpTargetMapping", st);
    } else {
        // These entries do not say which adapter port they belong to, so discovery decides. An
        // entry whose target none of the marked ports discovered is dropped, and stopping at the
        // first match keeps one entry from becoming two paths.
        for (HBA_UINT32 i = 0; i < buf->NumberOfEntries; ++i) {
            uint64_t target = metrics_wwnValue(buf->entry[i].FcpId.PortWWN);
            for (unsigned p = firstPort; p < m->ports.count; ++p) {
                MxPort* port = &m->ports.items[p];
                if (port->viaAdapterCall && findTarget(port, target) >= 0) {
                    addPath(m, p, buf->entry[i].ScsiId, buf->entry[i].FcpId, nullptr);
                    break;
                }
            }
        }
    }
    free(buf);
}

void scrapeAdapter(MxModel* m, HBA_HANDLE handle, int withMappings, MxAdapterHook hook, void* context)
{
    HBA_ADAPTERATTRIBUTES attrs;
    memset(&attrs, 0, sizeof attrs);
    HBA_STATUS st = HBA_GetAdapterAttributes(handle, &attrs);
    if (st != HBA_STATUS_OK) {
        metrics_noteModelError(m, "GetAdapterAttributes", st);
        return;
    }
    AdapterAsset* adapter = m->adapters.add();
    if (adapter == nullptr) {
        m->short_ = 1;
        return;
    }
    fcad_populateAdapterAsset(adapter, &attrs);
    adapter->ports = nullptr;
    // Adapters are scraped one after another, so the ports from here to the end of the list are
    // this adapter's own.
    const unsigned firstPort = m->ports.count;
    bool viaAdapter = false;
    for (HBA_UINT32 p = 0; p < attrs.NumberOfPorts; ++p) {
        HBA_PORTATTRIBUTES pa;
        memset(&pa, 0, sizeof pa);
        st = HBA_GetAdapterPortAttributes(handle, p, &pa);
        if (st != HBA_STATUS_OK) {
            metrics_noteModelError(m, "GetAdapterPortAttributes", st);
            continue;
        }
        // The pointer holds only until the next add to the port list, which may move the records.
        // Nothing called below adds a port, so it lasts for this iteration.
        MxPort* port = m->ports.add();
        if (port == nullptr) {
            m->short_ = 1;
            return;
        }
        port->adapter = m->adapters.count - 1;
        fcad_populatePortAttributes(&port->attrs, &pa);
        port->up = portOnline(port->attrs);
        setFabric(port);
        st = HBA_GetPortStatistics(handle, p, &port->stats);
        port->statsRead = st == HBA_STATUS_OK;
        if (st != HBA_STATUS_OK && st != HBA_STATUS_ERROR_NOT_SUPPORTED)
            metrics_noteModelError(m, "GetPortStatistics", st);
        discoverTargets(m, handle, p, port, pa.NumberofDiscoveredPorts);
        if (withMappings) {
            mapPort(m, handle, m->ports.count - 1);
            viaAdapter = viaAdapter || m->ports.items[m->ports.count - 1].viaAdapterCall;
        }
    }
    // Runs after the port loop because matching an entry needs the targets of all the adapter's
    // ports.
    if (viaAdapter)
        mapAdapter(m, handle, firstPort);
    if (hook != nullptr)
        hook(m, handle, firstPort, context);
}

// Paths in LUN order: by key hash, key, adapter port, target port.
bool pathBefore(const MxModel* m, const MxPath& x, const MxPath& y)
{
    // The key itself is compared after the hash so that two keys with the same hash do not
    // interleave. Port and target come last, which puts repeated entries of one pair side by side;
    // judgeLun relies on that to skip them.
    if (x.keyHash != y.keyHash)
        return x.keyHash < y.keyHash;
    int c = strcmp(metrics_modelText(m, x.key), metrics_modelText(m, y.key));
    if (c != 0)
        return c < 0;
    if (x.port != y.port)
        return x.port < y.port;
    return x.targetWwn < y.targetWwn;
}

// Sorts the paths by moving 16-byte (hash, index) pairs, then the paths
// in place along the cycles of that order (no second list of paths: a
// scrape runs in a fresh process, where every new page costs a fault).
// false when memory is short (the order is kept).
bool sortPaths(MxModel* m)
{
    struct Entry {
        uint64_t hash;
        uint32_t index;
    };
    // Marks a position whose path is already in place, so that the outer loop does not walk its
    // cycle again.
    constexpr uint32_t kPlaced = ~uint32_t {0};
    const unsigned n = m->paths.count;
    Entry* order = static_cast<Entry*>(malloc(sizeof(Entry) * (n + 1)));
    if (order == nullptr)
        return false;
    MxPath* paths = m->paths.items;
    for (unsigned i = 0; i < n; ++i)
        order[i] = Entry {paths[i].keyHash, i};
    // The hash in the pair settles most comparisons without touching the large path records. The
    // paths must not move until the sort ends, because ties are resolved through their old
    // indexes.
    std::sort(order, order + n, [&](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : pathBefore(m, paths[a.index], paths[b.index]);
    });
    // Position j takes the path at order[j].index; follow each cycle once.
    for (unsigned i = 0; i < n; ++i) {
        if (order[i].index == kPlaced)
            continue;
        // The first path of a cycle is set aside because its place is overwritten first. With
        // paths A, B, C and order 2, 0, 1: A is held, C moves to 0, B moves to 2, and A lands in
        // 1, giving C, A, B.
        const MxPath held = paths[i];
        unsigned j = i;
        while (order[j].index != i) {
            const uint32_t from = order[j].index;
            paths[j] = paths[from];
            order[j].index = kPlaced;
            j = from;
        }
        paths[j] = held;
        order[j].index = kPlaced;
    }
    free(order);
    return true;
}

// Finds the verdict's slot or takes the next free one, so that LUNs with the same text share one
// counter. Once all 16 slots are in use, a new text is counted under the last, index 15.
int verdictIndex(MxModel* m, const char* text)
{
    for (int i = 0; i < m->verdictCount; ++i)
        if (strcmp(m->verdicts[i], text) == 0)
            return i;
    if (m->verdictCount == METRICS_VERDICTS)
        return METRICS_VERDICTS - 1;
    textCopy(m->verdicts[m->verdictCount], sizeof m->verdicts[0], text);
    return m->verdictCount++;
}

// The judgements of single-path LUNs by (adapter port, discovered port):
// the rule sees only that one path, so LUNs behind the same pair share it.
struct Judged {
    MxLun verdict; // first and count unused
    int valid;
};

// A flat table over every port's targets; the entry for a pair is pairs[base[port] + target].
struct JudgedPairs {
    Judged* pairs = nullptr; // a port's discovered ports from base[port] on
    unsigned* base = nullptr;
};

// Turns the target counts into running offsets: ports with 3, 0 and 2 targets get bases 0, 3 and
// 3, and target 1 of the third port is entry 4. The zero fill leaves every entry invalid. On
// failure base may already be allocated, so the caller frees the struct either way.
bool judgedPairsCreate(const MxModel* m, JudgedPairs* out)
{
    out->base = static_cast<unsigned*>(malloc(sizeof(unsigned) * (m->ports.count + 1)));
    if (out->base == nullptr)
        return false;
    unsigned n = 0;
    for (unsigned p = 0; p < m->ports.count; ++p) {
        out->base[p] = n;
        n += m->ports.items[p].targets.count;
    }
    out->pairs = static_cast<Judged*>(calloc(n + 1, sizeof(Judged)));
    return out->pairs != nullptr;
}

void judgedPairsFree(JudgedPairs* j)
{
    free(j->pairs);
    free(j->base);
}

// Judges the LUN of paths[first .. first+count).
void judgeLun(MxModel* m, unsigned first, unsigned count, AuditPath* scratch, JudgedPairs* judged)
{
    MxLun* lun = m->luns.add();
    if (lun == nullptr) {
        m->short_ = 1;
        return;
    }
    const MxPath& only = m->paths.items[first];
    // The table serves only a LUN with a single mapping entry whose target was discovered; others
    // have no slot or depend on more than one pair.
    Judged* pair = count == 1 && only.target >= 0 && judged->pairs != nullptr
                       ? &judged->pairs[judged->base[only.port] + static_cast<unsigned>(only.target)]
                       : nullptr;
    // The copied verdict carries the run of the LUN it was first made for, so first and count are
    // set again, and this LUN still adds to the verdict's counter.
    if (pair != nullptr && pair->valid) {
        *lun = pair->verdict;
        lun->first = first;
        lun->count = count;
        m->verdictCounts[lun->verdict]++;
        return;
    }
    lun->first = first;
    lun->count = count;
    size_t n = 0;
    for (unsigned i = first; i < first + count; ++i) {
        const MxPath& p = m->paths.items[i];
        // Compares with the previous path only, which is enough because the sort placed equal
        // pairs next to each other. count still includes the repeats; the audit does not see them.
        if (i > first && p.port == m->paths.items[i - 1].port &&
            p.targetWwn == m->paths.items[i - 1].targetWwn)
            continue; // the same pair mapped twice
        const MxPort& port = m->ports.items[p.port];
        bool up = port.up && p.target >= 0 && port.targets.items[p.target].up;
        scratch[n++] =
            AuditPath {port.attrs.portWWN, port.fabric, p.targetText, up ? AUDIT_STATE_UP : AUDIT_STATE_DOWN};
    }
    AuditResult r;
    audit_judge(scratch, n, &r);
    lun->paths = r.paths;
    lun->pathsUp = r.pathsUp;
    lun->ports = r.ports;
    lun->fabrics = r.fabrics;
    lun->targets = r.targets;
    lun->spof = audit_singlePointOfFailure(&r);
    lun->flagged = audit_flagged(&r);
    lun->verdict = verdictIndex(m, r.text);
    m->verdictCounts[lun->verdict]++;
    if (pair != nullptr)
        *pair = Judged {*lun, 1};
}

bool sameKey(const MxModel* m, const MxPath& a, const MxPath& b)
{
    return a.keyHash == b.keyHash && strcmp(metrics_modelText(m, a.key), metrics_modelText(m, b.key)) == 0;
}

// Turns the sorted paths into LUNs. If sorting or the scratch buffer fails, no LUN is made, since
// runs of equal keys could not be found or judged.
void groupLuns(MxModel* m)
{
    if (!sortPaths(m)) {
        m->short_ = 1;
        return;
    }
    unsigned longest = 0;
    // Measures the longest run so that one scratch buffer serves every LUN: runs of 2, 4 and 1
    // paths give 4. The loop goes one step past the last path to close the final run, and the end
    // test comes first so that this step reads no path.
    for (unsigned i = 0, start = 0; i <= m->paths.count; ++i)
        if (i == m->paths.count || !sameKey(m, m->paths.items[i], m->paths.items[start])) {
            longest = i - start > longest ? i - start : longest;
            start = i;
        }
    AuditPath* scratch = static_cast<AuditPath*>(malloc(sizeof(AuditPath) * (longest + 1)));
    if (scratch == nullptr) {
        m->short_ = 1;
        return;
    }
    JudgedPairs judged;
    // The table only saves repeated judging, so losing it does not mark the model incomplete. It
    // is reset to null pointers because judgeLun tests for that.
    if (!judgedPairsCreate(m, &judged)) { // then every LUN is judged on its own
        judgedPairsFree(&judged);
        judged = JudgedPairs {};
    }
    for (unsigned i = 1, start = 0; i <= m->paths.count; ++i)
        if (i == m->paths.count || !sameKey(m, m->paths.items[i], m->paths.items[start])) {
            judgeLun(m, start, i - start, scratch, &judged);
            start = i;
        }
    judgedPairsFree(&judged);
    free(scratch);
}

} // namespace

uint64_t metrics_wwnValue(const HBA_WWN& wwn)
{
    return fcad_be64(wwn.wwn);
}

// Repeats of the same call and status share one record. The call pointer is stored, not its text,
// so it must outlive the model; the callers here pass string literals.
void metrics_noteModelError(MxModel* model, const char* call, int status)
{
    for (unsigned i = 0; i < model->errors.count; ++i)
        if (model->errors.items[i].status == status && strcmp(model->errors.items[i].call, call) == 0) {
            model->errors.items[i].count++;
            return;
        }
    MxCallError* e = model->errors.add();
    if (e == nullptr) {
        model->short_ = 1;
        return;
    }
    *e = MxCallError {call, status, 1};
}

// Expects a zero-filled model, so the four verdicts entered first take indexes 0 to 3 whatever the
// scrape finds.
void metrics_scrapeModel(MxModel* m, int withMappings, MxAdapterHook hook, void* context)
{
    // The verdicts always written, even at 0.
    for (const char* v : {"redundant", "degraded", "single path", "no path up"})
        verdictIndex(m, v);
    const HBA_UINT32 count = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 a = 0; a < count; ++a) {
        char name[256];
        memset(name, 0, sizeof name);
        HBA_STATUS st = HBA_GetAdapterName(a, name);
        if (st != HBA_STATUS_OK) {
            metrics_noteModelError(m, "GetAdapterName", st);
            continue;
        }
        name[sizeof name - 1] = '\0';
        HBA_HANDLE handle = HBA_OpenAdapter(name);
        // Opening reports failure only as a zero handle, so the general error status is recorded
        // for it.
        if (handle == 0) {
            metrics_noteModelError(m, "OpenAdapter", HBA_STATUS_ERROR);
            continue;
        }
        FcadAdapterCloser closer(handle);
        scrapeAdapter(m, handle, withMappings, hook, context);
    }
    // Waits for all adapters because paths to one LUN may run through ports of different ones;
    // judged earlier, such a LUN would look less redundant than it is.
    if (withMappings && m->paths.count > 0)
        groupLuns(m);
}

void metrics_freeModel(MxModel* m)
{
    if (m == nullptr)
        return;
    metrics_freeText(&m->texts);
    // Each port owns its target list and its index, so they go before the port list that holds the
    // only pointers to them.
    for (unsigned i = 0; i < m->ports.count; ++i) {
        m->ports.items[i].targets.release();
        free(m->ports.items[i].byWwn);
    }
    m->adapters.release();
    m->ports.release();
    m->paths.release();
    m->luns.release();
    m->errors.release();
}
