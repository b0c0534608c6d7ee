// The three metrics paths: the scrape, then the families in a fixed order.
#include "metrics.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "expo_internal.h"
#include "fcadisco.h"
#include "htable.h"
#include "ie_disco.h"
#include "ie_topology_disco.h"
#include "lun_disco.h"
#include "model_internal.h"
#include "sbuf.h"
#include "target_disco.h"
#include "trace.h"
#include "text.h"

// Parses the request URI into a MetricsRequest, then writes the matching answer through one
// MxWriter. A request for a known path first gets the identity samples, then a scrape fills an
// MxModel, and the scrape's duration and errors go out ahead of the metric families. The default
// path reads its families from the model alone, while the two slower paths hand a hook to the
// scrape, collect records in owning vectors and write from those. Loops run family by family over
// the whole model, since the text format wants the samples of one metric kept together. Memory
// shortage travels in model.short_ and w->failed.
const char* const METRICS_RESPONSE_HEAD =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n\r\n";

namespace {

using std::string_view;

// One row of a lookup table. In kSpeeds the word is also parsed as a number, so it must stay plain
// decimal digits there.
struct Word {
    uint32_t value;
    const char* word;
};

// Besides naming a target's state, this table drives METRICS_PORT_STATE: a row added here adds one
// more series for each adapter port.
constexpr Word kPortStates[] = {
    {HBA_PORTSTATE_UNKNOWN, "unknown"},
    {HBA_PORTSTATE_ONLINE, "online"},
    {HBA_PORTSTATE_OFFLINE, "offline"},
    {HBA_PORTSTATE_BYPASSED, "bypassed"},
    {HBA_PORTSTATE_DIAGNOSTICS, "diagnostics"},
    {HBA_PORTSTATE_LINKDOWN, "linkdown"},
    {HBA_PORTSTATE_ERROR, "error"},
    {HBA_PORTSTATE_LOOPBACK, "loopback"},
};

// Values without a row, such as 4, are not an error: wordOf prints them as decimal text.
constexpr Word kPortTypes[] = {
    {1, "unknown"}, {2, "other"}, {3, "notpresent"}, {5, "nport"}, {6, "nlport"},
    {7, "flport"},  {8, "fport"}, {20, "lport"},     {21, "ptp"},
};

// Speed bits of the FC-HBA library and their nominal rate in Gbit/s.
constexpr Word kSpeeds[] = {
    {0x1, "1"},     {0x2, "2"},    {0x4, "10"},    {0x8, "4"},      {0x10, "8"},
    {0x20, "16"},   {0x40, "32"},  {0x80, "20"},   {0x100, "40"},   {0x200, "50"},
    {0x400, "100"}, {0x800, "25"}, {0x1000, "64"}, {0x2000, "128"}, {0x4000, "256"},
};

// Switch port types and states of the fabric configuration server.
constexpr Word kSwitchPortTypes[] = {
    {0, "unidentified"}, {1, "N"},     {2, "NL"},   {3, "F/NL"}, {0x7F, "Nx"},
    {0x81, "F"},         {0x82, "FL"}, {0x83, "G"}, {0x84, "E"}, {0x85, "B"},
};
// A state outside 0 to 4 reaches the label as its number, so ports in such a state are still
// counted under a label of their own.
constexpr Word kSwitchPortStates[] = {
    {0, "unknown"}, {1, "online"}, {2, "offline"}, {3, "testing"}, {4, "fault"},
};

// Returns either a string of the table, which lives forever, or numberText, which lives as long as
// the caller's buffer. Two lookups for one label set therefore need two buffers, or the second
// number would overwrite the first.
template <size_t N>
const char* wordOf(const Word (&table)[N], uint32_t value, char* numberText)
{
    for (const Word& w : table)
        if (w.value == value)
            return w.word;
    // The longest value, 4294967295, takes 10 digits and the terminator, so the 12 bytes every
    // caller must provide are enough.
    snprintf(numberText, 12, "%u", value);
    return numberText;
}

// Bytes per second of a speed bit (the nominal Gbit/s rate over 8).
uint64_t bytesPerSecond(uint32_t bit)
{
    // Matches one exact bit, not a mask. For 0x8 the word is "4", giving 4 * 125000000 = 500000000
    // bytes per second.
    for (const Word& w : kSpeeds)
        if (w.value == bit)
            return strtoull(w.word, nullptr, 10) * 125000000ull;
    // An unlisted bit, a mask of several bits or no speed at all ends up here and is reported as
    // 0.
    return 0;
}

// Callers pass CLOCK_MONOTONIC and subtract two readings, so setting the wall clock during a
// scrape does not distort the duration.
double nowSeconds(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool hasPrefix(string_view s, string_view prefix)
{
    // substr stops at the end of s, so a string shorter than the prefix just compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// ---- Parts every path writes ------------------------------------------------

void writeIdentity(MxWriter* w, const char* version)
{
    MxLabel v[] = {{"version", version}};
    metrics_sample(w, METRICS_BUILD_INFO, v, 1, 1);
    utsname u;
    // When uname fails, the sample is still written with an empty host, so the family does not
    // vanish. The name points into u, which has to stay in scope until the sample is written.
    const char* host = uname(&u) == 0 ? u.nodename : "";
    MxLabel h[] = {{"host", host}};
    metrics_sample(w, METRICS_HOST_INFO, h, 1, 1);
}

void writeScrape(MxWriter* w, const MxModel* m, double seconds)
{
    // The duration is measured by the caller, so it covers what ran before this call and not the
    // writing of the families that follow.
    metrics_sampleFloat(w, METRICS_SCRAPE_DURATION, nullptr, 0, seconds);
    for (unsigned i = 0; i < m->errors.count; ++i) {
        // Holds the longest int, "-2147483648", which is 11 characters plus the terminator.
        char status[12];
        snprintf(status, sizeof status, "%d", m->errors.items[i].status);
        MxLabel l[] = {{"call", m->errors.items[i].call}, {"status", status}};
        metrics_sample(w, METRICS_SCRAPE_ERRORS, l, 2, m->errors.items[i].count);
    }
    // A shortage of memory is shown as one more failed call, named "memory". Only a shortage known
    // by now can appear here: one met while the families are written sets w->failed and shows up
    // in the trace alone.
    if (m->short_) {
        MxLabel l[] = {{"call", "memory"}, {"status", "1"}};
        metrics_sample(w, METRICS_SCRAPE_ERRORS, l, 2, 1);
    }
}

// ---- Adapters and ports -----------------------------------------------------

void writeAdapters(MxWriter* w, const MxModel* m)
{
    for (unsigned i = 0; i < m->adapters.count; ++i) {
        const AdapterAsset& a = m->adapters.items[i];
        // The strings travel as labels on a sample whose value is the constant 1, the usual form
        // for descriptive data. The count passed below comes from sizeof, so a label can be added
        // here without touching the call.
        MxLabel l[] = {
            {"node_wwn", a.nodeWWN},
            {"manufacturer", a.manufacturer},
            {"model", a.model},
            {"serial", a.serialNumber},
            {"hardware", a.hardwareVersion},
            {"firmware", a.firmwareVersion},
            {"option_rom", a.optionROMVersion},
            {"driver", a.driverName},
            {"driver_version", a.driverVersion},
        };
        metrics_sample(w, METRICS_ADAPTER_INFO, l, sizeof l / sizeof l[0], 1);
    }
}

// A counter of the statistics, or UNAVAILABLE (all bits set).
uint64_t counter(HBA_INT64 v)
{
    return fcad_hbaToU64(v);
}

// Ties a metric to a member of the HBA statistics by pointer to member, so one loop can write the
// counters and another can test them for availability.
struct CounterField {
    int id;
    HBA_INT64 HBA_PORTSTATISTICS::*field;
    unsigned scale; // 4 for words written as bytes
};

// The order of the rows is the order in which the families are written. statisticsAvailable walks
// the same rows, so a new counter also takes part in that test.
constexpr CounterField kCounters[] = {
    {METRICS_PORT_TX_FRAMES, &HBA_PORTSTATISTICS::TxFrames, 1},
    {METRICS_PORT_RX_FRAMES, &HBA_PORTSTATISTICS::RxFrames, 1},
    {METRICS_PORT_TX_BYTES, &HBA_PORTSTATISTICS::TxWords, 4},
    {METRICS_PORT_RX_BYTES, &HBA_PORTSTATISTICS::RxWords, 4},
    {METRICS_PORT_LIP, &HBA_PORTSTATISTICS::LIPCount, 1},
    {METRICS_PORT_NOS, &HBA_PORTSTATISTICS::NOSCount, 1},
    {METRICS_PORT_ERROR_FRAMES, &HBA_PORTSTATISTICS::ErrorFrames, 1},
    {METRICS_PORT_DUMPED_FRAMES, &HBA_PORTSTATISTICS::DumpedFrames, 1},
    {METRICS_PORT_LINK_FAILURES, &HBA_PORTSTATISTICS::LinkFailureCount, 1},
    {METRICS_PORT_LOSS_OF_SYNC, &HBA_PORTSTATISTICS::LossOfSyncCount, 1},
    {METRICS_PORT_LOSS_OF_SIGNAL, &HBA_PORTSTATISTICS::LossOfSignalCount, 1},
    {METRICS_PORT_PRIMITIVE_SEQ_ERRORS, &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount, 1},
    {METRICS_PORT_INVALID_TX_WORDS, &HBA_PORTSTATISTICS::InvalidTxWordCount, 1},
    {METRICS_PORT_INVALID_CRC, &HBA_PORTSTATISTICS::InvalidCRCCount, 1},
};

// Statistics count as available when they were read and at least one value is known. A driver may
// fill in just some of the counters, so a single unavailable one proves nothing.
bool statisticsAvailable(const MxPort& p)
{
    if (!p.statsRead)
        return false;
    // Tested apart because the reset age has no row in kCounters.
    if (counter(p.stats.SecondsSinceLastReset) != FCA_COUNTER_UNAVAILABLE)
        return true;
    for (const CounterField& c : kCounters)
        if (counter(p.stats.*c.field) != FCA_COUNTER_UNAVAILABLE)
            return true;
    return false;
}

void writePorts(MxWriter* w, const MxModel* m)
{
    const MxList<MxPort>& ports = m->ports;
    // One buffer is enough for the loop below: port_type is its only label that may need number
    // text, and the sample is written before the next port reuses the buffer.
    char num[12];
    for (unsigned i = 0; i < ports.count; ++i) {
        const PortAttributes& a = ports.items[i].attrs;
        char fcid[12];
        // Pads to the six hex digits of an FC address, so 0x10200 becomes "0x010200". Even a full
        // 32-bit value, 10 characters and the terminator, fits in fcid.
        snprintf(fcid, sizeof fcid, "0x%06x", a.portFcID);
        MxLabel l[] = {{"port_wwn", a.portWWN},
                       {"node_wwn", a.nodeWWN},
                       {"fabric_wwn", ports.items[i].fabric},
                       {"fc_id", fcid},
                       {"port_type", wordOf(kPortTypes, a.portType, num)},
                       {"os_device", a.osDeviceName}};
        metrics_sample(w, METRICS_PORT_INFO, l, sizeof l / sizeof l[0], 1);
    }
    for (unsigned i = 0; i < ports.count; ++i) {
        MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
        metrics_sample(w, METRICS_PORT_UP, l, 1, ports.items[i].up ? 1 : 0);
    }
    // Writes a sample for every listed state of a port, 1 for the current one and 0 for the rest,
    // so a series does not disappear when the state changes. A state outside the table gives 0 in
    // all of them.
    for (unsigned i = 0; i < ports.count; ++i)
        for (const Word& s : kPortStates) {
            MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}, {"state", s.word}};
            metrics_sample(w, METRICS_PORT_STATE, l, 2, ports.items[i].attrs.portState == s.value ? 1 : 0);
        }
    for (unsigned i = 0; i < ports.count; ++i) {
        MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
        // The current speed is expected as a single bit. Anything else comes out as 0 from
        // bytesPerSecond.
        metrics_sample(w, METRICS_PORT_SPEED, l, 1, bytesPerSecond(ports.items[i].attrs.portSpeed));
    }
    // The supported speeds are a mask, and each known bit in it gets its own sample. A mask of
    // 0x60 gives "16G" with 2000000000 and "32G" with 4000000000. Unknown bits are left out.
    for (unsigned i = 0; i < ports.count; ++i)
        for (const Word& s : kSpeeds)
            if (ports.items[i].attrs.portSupportedSpeed & s.value) {
                // The longest text is "256G", well within the 8 bytes.
                char speed[8];
                snprintf(speed, sizeof speed, "%sG", s.word);
                MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}, {"speed", speed}};
                metrics_sample(w, METRICS_PORT_SUPPORTED_SPEED, l, 2, bytesPerSecond(s.value));
            }
    for (unsigned i = 0; i < ports.count; ++i) {
        MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
        metrics_sample(w, METRICS_PORT_MAX_FRAME, l, 1, ports.items[i].attrs.portMaxFrameSize);
    }
    for (unsigned i = 0; i < ports.count; ++i) {
        MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
        metrics_sample(w, METRICS_PORT_STATS_AVAILABLE, l, 1, statisticsAvailable(ports.items[i]) ? 1 : 0);
    }
    // Read once, so the reset times of all ports are worked out from the same moment. It is wall
    // clock time, because the result is a point in time and not a duration.
    const uint64_t now = static_cast<uint64_t>(time(nullptr));
    for (unsigned i = 0; i < ports.count; ++i) {
        uint64_t since = counter(ports.items[i].stats.SecondsSinceLastReset);
        // A port without a known reset age gets no sample, since a 0 would read as a real time.
        if (!ports.items[i].statsRead || since == FCA_COUNTER_UNAVAILABLE)
            continue;
        MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
        // The subtraction is unsigned, so an age at or above the current time is written as 0
        // instead of wrapping to a huge value. With now 1000 and since 400 the reset time is 600.
        metrics_sample(w, METRICS_PORT_RESET_TIME, l, 1, since < now ? now - since : 0);
    }
    for (const CounterField& c : kCounters)
        for (unsigned i = 0; i < ports.count; ++i) {
            uint64_t v = counter(ports.items[i].stats.*c.field);
            // An unavailable counter is left out rather than written with all bits set, which a
            // reader would take for an enormous count.
            if (!ports.items[i].statsRead || v == FCA_COUNTER_UNAVAILABLE)
                continue;
            MxLabel l[] = {{"port_wwn", ports.items[i].attrs.portWWN}};
            // Widened before the multiplication, because words times 4 can pass 64 bits: 2^62
            // words are already 2^64 bytes.
            metrics_sampleWide(w, c.id, l, 1, static_cast<unsigned __int128>(v) * c.scale);
        }
}

// ---- Discovered ports and LUNs ----------------------------------------------

template <typename Each>
void eachTarget(const MxModel* m, Each each)
{
    // Visits targets port by port, in the same order for each family. A target port seen from two
    // adapter ports is visited twice, which is why the samples carry port_wwn beside target_wwn.
    for (unsigned i = 0; i < m->ports.count; ++i)
        for (unsigned t = 0; t < m->ports.items[i].targets.count; ++t)
            each(m->ports.items[i], m->ports.items[i].targets.items[t]);
}

void writeTargets(MxWriter* w, const MxModel* m)
{
    // Type and state can both need number text within one label set, hence two buffers.
    char typeNum[12], stateNum[12];
    eachTarget(m, [&](const MxPort& p, const MxTarget& t) {
        char fcid[12];
        snprintf(fcid, sizeof fcid, "0x%06x", t.attrs.portFcID);
        MxLabel l[] = {{"port_wwn", p.attrs.portWWN},
                       {"target_wwn", t.attrs.portWWN},
                       {"node_wwn", t.attrs.nodeWWN},
                       {"fc_id", fcid},
                       {"port_type", wordOf(kPortTypes, t.attrs.portType, typeNum)},
                       {"state", wordOf(kPortStates, t.attrs.portState, stateNum)}};
        metrics_sample(w, METRICS_TARGET_INFO, l, sizeof l / sizeof l[0], 1);
    });
    eachTarget(m, [&](const MxPort& p, const MxTarget& t) {
        MxLabel l[] = {{"port_wwn", p.attrs.portWWN}, {"target_wwn", t.attrs.portWWN}};
        metrics_sample(w, METRICS_TARGET_UP, l, 2, t.up ? 1 : 0);
    });
    eachTarget(m, [&](const MxPort& p, const MxTarget& t) {
        MxLabel l[] = {{"port_wwn", p.attrs.portWWN}, {"target_wwn", t.attrs.portWWN}};
        metrics_sample(w, METRICS_TARGET_MAPPED_LUNS, l, 2, t.mappedLuns);
    });
}

// The distinct OS devices of a LUN, comma-separated, in path order, into
// out (emptied first). false when memory is short.
bool lunDevices(const MxModel* m, const MxLun& lun, MxText* out)
{
    // Resets the length but keeps the memory, so one MxText serves LUN after LUN without a new
    // allocation.
    out->len = 0;
    bool ok = true;
    // The paths of a LUN lie side by side in m->paths, from lun.first on for lun.count entries.
    // This relies on the paths being grouped by LUN.
    for (unsigned i = lun.first; i < lun.first + lun.count; ++i) {
        if (m->paths.items[i].device == METRICS_NO_TEXT)
            continue;
        const string_view d = metrics_pathDevice(m, m->paths.items[i]);
        bool seen = false;
        // Looks back over the earlier paths of the same LUN, which keeps the first occurrence and
        // its order. Devices sda, sdb, sda give "sda,sdb". The cost grows with the square of the
        // path count of one LUN.
        for (unsigned j = lun.first; j < i && !seen; ++j)
            seen =
                m->paths.items[j].device != METRICS_NO_TEXT && metrics_pathDevice(m, m->paths.items[j]) == d;
        if (seen)
            continue;
        // The comma depends on text already being there, not on the index, so skipped paths at the
        // front leave no stray separator. Once an append fails, ok stops all further ones.
        if (out->len > 0)
            ok = ok && metrics_putText(out, ",", 1);
        ok = ok && metrics_putText(out, d.data(), d.size());
    }
    return ok;
}

// Works in two passes: the first renders the lun label of the wanted LUNs into one text, the
// second writes the families from slices of it. Without allLuns, LUNs that are not flagged get no
// samples of their own but remain in the totals by verdict.
void writeLuns(MxWriter* w, const MxModel* m, int allLuns)
{
    auto wanted = [&](const MxLun& l) { return allLuns || l.flagged; };
    // The {lun="..."} of each LUN written, rendered once for its families
    // (keys short enough are read from the sorted paths themselves).
    MxText rendered;
    // ends.items[i] is the offset in rendered just after the text of LUN i. The text of LUN i
    // starts where that of LUN i - 1 ends.
    MxList<size_t> ends;
    bool ok = true;
    // Room for the usual {lun="..."} (a 16-byte LUID) of every LUN at once.
    metrics_reserveText(&rendered, size_t {m->luns.count} * 42);
    for (unsigned i = 0; ok && i < m->luns.count; ++i) {
        const MxLun& lun = m->luns.items[i];
        // The key is taken from the first path of the LUN, so each LUN in the model must have at
        // least one.
        const MxPath& first = m->paths.items[lun.first];
        MxLabel l[] = {{"lun", metrics_pathKey(m, first)}};
        // An end is stored for unwanted LUNs too, as an empty slice, so that i indexes ends and
        // m->luns alike. With texts of 40 bytes for LUNs 0 and 2 and LUN 1 unwanted, the ends are
        // 40, 40 and 80.
        size_t* end = ends.add();
        ok = end != nullptr && (!wanted(lun) || metrics_renderLabels(&rendered, l, 1));
        if (ok)
            *end = rendered.len;
    }
    // Without a complete set of ends the slices cannot be trusted, so no LUN family is written,
    // the totals by verdict included. Setting failed is what makes metrics_write report the gap.
    if (!ok) {
        w->failed = 1;
        metrics_freeText(&rendered);
        ends.release();
        return;
    }
    // Returns a view into rendered, so nothing may be appended to that text or free it while the
    // families are being written.
    auto labelsOf = [&](unsigned i) {
        size_t start = i == 0 ? 0 : ends.items[i - 1];
        return string_view(rendered.data + start, ends.items[i] - start);
    };
    MxText devices;
    for (unsigned i = 0; i < m->luns.count; ++i) {
        if (!wanted(m->luns.items[i]))
            continue;
        // On failure the sample still goes out with the devices gathered so far, and the answer is
        // marked incomplete.
        if (!lunDevices(m, m->luns.items[i], &devices))
            w->failed = 1;
        MxLabel l[] = {{"devices", string_view(devices.data, devices.len)}};
        metrics_sampleRendered(w, METRICS_LUN_INFO, labelsOf(i), l, 1, 1);
    }
    metrics_freeText(&devices);
    // Pairs a metric with the LUN member that holds its value, so the plain counts share one loop.
    struct Field {
        int id;
        unsigned MxLun::*value;
    };
    constexpr Field kFields[] = {
        {METRICS_LUN_PATHS, &MxLun::paths},          {METRICS_LUN_PATHS_UP, &MxLun::pathsUp},
        {METRICS_LUN_ADAPTER_PORTS, &MxLun::ports},  {METRICS_LUN_FABRICS, &MxLun::fabrics},
        {METRICS_LUN_TARGET_PORTS, &MxLun::targets},
    };
    for (const Field& f : kFields)
        for (unsigned i = 0; i < m->luns.count; ++i)
            if (wanted(m->luns.items[i]))
                metrics_sampleRendered(w, f.id, labelsOf(i), nullptr, 0, m->luns.items[i].*f.value);
    for (unsigned i = 0; i < m->luns.count; ++i) {
        const MxLun& lun = m->luns.items[i];
        if (!wanted(lun))
            continue;
        // The verdict index is used only for a LUN with spof set. The others carry the reason
        // "none" and the value 0.
        MxLabel l[] = {{"reason", lun.spof ? m->verdicts[lun.verdict] : "none"}};
        metrics_sampleRendered(w, METRICS_LUN_SPOF, labelsOf(i), l, 1, lun.spof ? 1 : 0);
    }
    metrics_freeText(&rendered);
    ends.release();
    // These totals come from the model and ignore allLuns. A verdict with no LUNs still gets its
    // sample, with 0.
    for (int v = 0; v < m->verdictCount; ++v) {
        MxLabel l[] = {{"verdict", m->verdicts[v]}};
        metrics_sample(w, METRICS_LUNS, l, 1, m->verdictCounts[v]);
    }
}

// ---- /metrics/fabric ----------------------------------------------------------

// The lists own their records (owning vectors).
struct FabricScrape {
    PtrVector* connectivity;
    PtrVector* ieAssets;
    PtrVector* fcpTargets;
    PtrVector* specifiers; // IESpecifier: each element and the port that found it
    // Filled by finishScrape from the specifiers, after the adapters have been visited.
    PtrVector* topologies;
};

// The elements of each fabric, asked through its first online adapter
// port; their ports are asked after the scrape, all in one run (which
// bounds the port records of the whole answer).
void fabricHook(MxModel* m, HBA_HANDLE handle, unsigned firstPort, void* context)
{
    // The context is the FabricScrape that metrics_write gave to slowScrape. It is shared by the
    // hook calls of all adapters, so a fabric found through one adapter is recognised through the
    // next.
    FabricScrape* f = static_cast<FabricScrape*>(context);
    AssetResults results {f->connectivity, f->ieAssets, f->fcpTargets};
    // Only ports from firstPort on are asked through this handle.
    for (unsigned p = firstPort; p < m->ports.count; ++p) {
        const MxPort& port = m->ports.items[p];
        if (port.fabric[0] == '\0' || !port.up)
            continue;
        // A fabric counts as asked once an element with its name is in the list. One whose request
        // brought no such element is therefore tried again through the next online port.
        bool asked = false;
        for (unsigned i = 0; i < vectorSize(f->ieAssets) && !asked; ++i)
            asked = strcmp(vectorAt<IEAsset>(f->ieAssets, i)->fabricName, port.fabric) == 0;
        if (asked)
            continue;
        HBA_WWN wwn;
        fcad_stringToWWN(port.attrs.portWWN, &wwn);
        // Remembers the old length, so that only the elements added by this request are tied to
        // this port below.
        unsigned before = vectorSize(f->ieAssets);
        fcad_discoverIEInfo(handle, wwn, &results);
        for (unsigned i = before; i < vectorSize(f->ieAssets); ++i) {
            IESpecifier* spec = fca_createIESpecifier();
            // Covers both a specifier that could not be made and one the list did not take, which
            // is still owned here. The elements left without a specifier are still written as
            // switches, but their ports are not asked.
            if (spec == nullptr || vectorAppend(f->specifiers, spec) == nullptr) {
                fca_destroyIESpecifier(spec);
                m->short_ = 1;
                break;
            }
            textCopy(spec->adapterPWWN, sizeof spec->adapterPWWN, port.attrs.portWWN);
            textCopy(spec->ieWWN, sizeof spec->ieWWN, vectorAt<IEAsset>(f->ieAssets, i)->wwn);
        }
    }
}

void writeFabric(MxWriter* w, const FabricScrape* f)
{
    for (unsigned i = 0; i < vectorSize(f->ieAssets); ++i) {
        const IEAsset* ie = vectorAt<IEAsset>(f->ieAssets, i);
        char domain[12];
        snprintf(domain, sizeof domain, "%u", ie->domainId);
        MxLabel l[] = {{"switch_wwn", ie->wwn},   {"fabric_wwn", ie->fabricName},
                       {"name", ie->logicalName}, {"vendor", ie->vendorName},
                       {"model", ie->modelName},  {"release", ie->releaseCode},
                       {"domain_id", domain}};
        metrics_sample(w, METRICS_SWITCH_INFO, l, sizeof l / sizeof l[0], 1);
    }
    for (unsigned i = 0; i < vectorSize(f->topologies); ++i) {
        const IETopology* t = vectorAt<IETopology>(f->topologies, i);
        // Counts by (type, state): a switch has few kinds of ports.
        struct Count {
            uint32_t type, state;
            unsigned n;
        } counts[64];
        unsigned kinds = 0;
        for (unsigned p = 0; p < vectorSize(t->ports); ++p) {
            const IEPortAsset* port = vectorAt<IEPortAsset>(t->ports, p);
            unsigned k = 0;
            while (k < kinds && !(counts[k].type == port->type && counts[k].state == port->state))
                ++k;
            if (k == kinds) {
                // With the table full, a port of yet another kind is passed over, while ports of
                // kinds already listed go on being counted.
                if (kinds == sizeof counts / sizeof counts[0])
                    continue;
                // The new entry lands at index k, which equals the old kinds, and starts at 0
                // because the shared increment below adds the port itself.
                counts[kinds++] = Count {port->type, port->state, 0};
            }
            counts[k].n++;
        }
        for (unsigned k = 0; k < kinds; ++k) {
            char n1[12], n2[12];
            MxLabel l[] = {{"switch_wwn", t->wwn},
                           {"type", wordOf(kSwitchPortTypes, counts[k].type, n1)},
                           {"state", wordOf(kSwitchPortStates, counts[k].state, n2)}};
            metrics_sample(w, METRICS_SWITCH_PORTS, l, 3, counts[k].n);
        }
    }
}

// ---- /metrics/scsi ----------------------------------------------------------

struct ScsiScrape {
    PtrVector* targets; // FCPTargetAsset, each target port once
    PtrVector* luns;    // TargetLunInfo, one per (adapter port, target port)
};

void scsiHook(MxModel* m, HBA_HANDLE handle, unsigned firstPort, void* context)
{
    // Works on two levels: the inquiry is made once per target port, the LUN list once per pair of
    // adapter port and target port.
    ScsiScrape* s = static_cast<ScsiScrape*>(context);
    for (unsigned p = firstPort; p < m->ports.count; ++p) {
        const MxPort& port = m->ports.items[p];
        for (unsigned t = 0; t < port.targets.count; ++t) {
            // Both ends have to be up before a request is sent, which spares the scrape requests
            // to ports known to be down.
            if (!port.up || !port.targets.items[t].up)
                continue;
            HBA_WWN wwn;
            fcad_stringToWWN(port.targets.items[t].attrs.portWWN, &wwn);
            // The list spans all adapters, so a target port already reached through another one is
            // not asked for its inquiry data again.
            bool known = false;
            for (unsigned i = 0; i < vectorSize(s->targets) && !known; ++i)
                known = strcmp(vectorAt<FCPTargetAsset>(s->targets, i)->attributes.portWWN,
                               port.targets.items[t].attrs.portWWN) == 0;
            if (!known) {
                HBA_PORTATTRIBUTES attrs;
                // Cleared first because just the two WWNs are filled in. The other attributes then
                // read as zero rather than as leftover stack bytes.
                memset(&attrs, 0, sizeof attrs);
                attrs.PortWWN = wwn;
                fcad_stringToWWN(port.targets.items[t].attrs.nodeWWN, &attrs.NodeWWN);
                FCPTargetAsset* target = fcad_discoverFcpTargetAsset(handle, &attrs);
                // Skips the LUN request as well. Nothing is remembered about such a port, so it is
                // asked again when another adapter port sees it.
                if (target == nullptr)
                    continue; // not an FCP target
                // Losing the target record costs its inquiry sample alone: the LUNs behind it are
                // still asked for below.
                if (vectorAppend(s->targets, target) == nullptr) {
                    fca_destroyFCPTargetAsset(target);
                    m->short_ = 1;
                }
            }
            TargetLunInfo* info = fca_createTargetLunInfo();
            // The record joins its list before it is filled, so the list owns it from then on and
            // there is nothing to free after the discovery.
            if (info == nullptr || vectorAppend(s->luns, info) == nullptr) {
                fca_destroyTargetLunInfo(info);
                m->short_ = 1;
                continue;
            }
            // writeScsi builds its key from this WWN for a LUN that has no LUID.
            textCopy(info->targetPWWN, sizeof info->targetPWWN, port.targets.items[t].attrs.portWWN);
            HBA_WWN adapterPort;
            fcad_stringToWWN(port.attrs.portWWN, &adapterPort);
            fcad_discoverLunInfo(handle, adapterPort, wwn, info);
        }
    }
}

void writeScsi(MxWriter* w, const ScsiScrape* s)
{
    for (unsigned i = 0; i < vectorSize(s->targets); ++i) {
        const FCPTargetAsset* t = vectorAt<FCPTargetAsset>(s->targets, i);
        // Without a valid inquiry the vendor, product and type labels would have no meaning, so
        // the target gets no sample.
        if (!t->inquiryValid)
            continue;
        char type[12];
        snprintf(type, sizeof type, "%u", t->deviceType);
        MxLabel l[] = {{"target_wwn", t->attributes.portWWN},
                       {"vendor", t->vendorId},
                       {"product", t->productId},
                       {"revision", t->productRevision},
                       {"device_type", type}};
        metrics_sample(w, METRICS_TARGET_INQUIRY_INFO, l, sizeof l / sizeof l[0], 1);
    }
    // Every LUN once, however many paths reach it.
    HashMap* seen = htableCreateStringTable(4099);
    // Owns the key copies, while the map and the labels merely point at them. The local key array
    // is overwritten for the next LUN, so the map cannot refer to that.
    PtrVector* keys = vectorCreateOwning(64, free);
    for (unsigned i = 0; seen != nullptr && keys != nullptr && i < vectorSize(s->luns); ++i) {
        const TargetLunInfo* info = vectorAt<TargetLunInfo>(s->luns, i);
        for (unsigned j = 0; j < vectorSize(info->luns); ++j) {
            const LunAsset* lun = vectorAt<LunAsset>(info->luns, j);
            if (!lun->capacityValid || lun->numBlocks == 0xFFFFFFFFu)
                continue; // no capacity, or a saturated one that READ CAPACITY (16) did not replace
            char key[2 * FCA_WWN_TEXT_SIZE + 264];
            // A LUID names the same LUN on any path, so it merges paths through different target
            // ports. Without one the key is the target port and the LUN id, which merges paths
            // from several adapter ports but not those through different target ports.
            if (lun->luidValid)
                snprintf(key, sizeof key, "%s", lun->luid);
            else
                snprintf(key, sizeof key, "%s:%016llx", info->targetPWWN,
                         static_cast<unsigned long long>(lun->fcpLunId));
            if (htableGet(seen, key) != nullptr)
                continue;
            char* copy = strdup(key);
            // free accepts null, so one branch serves a failed copy and a failed append. The break
            // leaves the LUNs of this record only; the outer loop goes on with the next.
            if (copy == nullptr || vectorAppend(keys, copy) == nullptr) {
                free(copy);
                break;
            }
            // The map serves as a set: the value is the key itself, and all that matters is that
            // it is not null.
            htablePut(seen, copy, copy);
            MxLabel l[] = {{"lun", copy}};
            // numBlocks holds the address of the last block, hence the 1 added. The sum is widened
            // to 64 bits first: 67108863 with blocks of 512 bytes gives 67108864 * 512 =
            // 34359738368 bytes, too large for 32 bits.
            metrics_sample(w, METRICS_LUN_CAPACITY, l, 1, (uint64_t {lun->numBlocks} + 1) * lun->blockSize);
        }
    }
    // The map goes first because its keys are the strings that the vector frees.
    htableDestroy(seen);
    vectorDestroy(keys);
}

void finishScrape(FabricScrape* f)
{
    // Runs once, after the hook has seen all adapters, so a single call covers the elements of
    // every fabric.
    fcad_discoverAllIETopology(f->specifiers, f->topologies);
}

// Does nothing, but lets slowScrape call finishScrape for either context and leave the choice to
// overloading.
void finishScrape(ScsiScrape*) { }

// A slower path: the model without mappings, the hook's requests made
// while each adapter is open, then what they found. ready: the context's
// lists were made.
template <typename Context>
void slowScrape(MxWriter* w, MxModel* model, double start, bool ready, MxAdapterHook hook, Context* context,
                void (*write)(MxWriter*, const Context*))
{
    // When a list is missing no adapter is asked at all. Setting short_ makes writeScrape report
    // the memory error, and the families are skipped below.
    if (ready) {
        metrics_scrapeModel(model, 0, hook, context);
        finishScrape(context);
    } else {
        model->short_ = 1;
    }
    // Placed after finishScrape so that the duration includes the topology requests, and after the
    // hooks so that a shortage they met is still reported.
    writeScrape(w, model, nowSeconds(CLOCK_MONOTONIC) - start);
    if (ready)
        write(w, context);
}

} // namespace

// Returns the path and also stores the whole request in out, if given. After METRICS_BAD_URI the
// parameters may be half read, so allLuns means something only with METRICS_DEFAULT.
int metrics_parseUri(const char* uri, MetricsRequest* out)
{
    MetricsRequest r {METRICS_NONE, 0};
    string_view u = uri != nullptr ? uri : "";
    // The character after the name has to end it: "/metricsfoo" stays METRICS_NONE, while
    // "/metrics/foo" is taken as a metrics request and becomes METRICS_BAD_URI.
    if (u == "/metrics" || hasPrefix(u, "/metrics/") || hasPrefix(u, "/metrics?")) {
        size_t q = u.find('?');
        string_view path = u.substr(0, q);
        string_view query = q == string_view::npos ? string_view() : u.substr(q + 1);
        r.path = path == "/metrics"          ? METRICS_DEFAULT
                 : path == "/metrics/fabric" ? METRICS_FABRIC
                 : path == "/metrics/scsi"   ? METRICS_SCSI
                                             : METRICS_BAD_URI;
        // Takes one parameter per turn, and the last one wins: "luns=all&luns=flagged" ends with
        // allLuns 0. An empty parameter matches neither word, so "/metrics?" and a trailing "&"
        // are bad URIs. An unknown parameter changes r.path, which also ends the loop.
        while (r.path == METRICS_DEFAULT && q != string_view::npos) {
            size_t amp = query.find('&');
            string_view p = query.substr(0, amp);
            if (p == "luns=all")
                r.allLuns = 1;
            else if (p == "luns=flagged")
                r.allLuns = 0;
            else
                r.path = METRICS_BAD_URI;
            if (amp == string_view::npos)
                break;
            query = query.substr(amp + 1);
        }
        if (r.path != METRICS_DEFAULT && r.path != METRICS_BAD_URI && q != string_view::npos)
            r.path = METRICS_BAD_URI; // the slow paths take no parameter
    }
    if (out != nullptr)
        *out = r;
    return r.path;
}

// Writes the body only; METRICS_RESPONSE_HEAD is not sent from here. A null request or a writer
// that cannot be made leaves the stream without any metrics.
void metrics_write(OutputStream* os, const MetricsRequest* request, const char* version)
{
    if (request == nullptr)
        return;
    MxWriter* w = metrics_createWriter(os);
    if (w == nullptr)
        return;
    writeIdentity(w, version != nullptr ? version : "");
    MxModel model {};
    const double start = nowSeconds(CLOCK_MONOTONIC);
    // A path other than the three handled here falls through all branches and gets the identity
    // samples alone.
    if (request->path == METRICS_DEFAULT) {
        metrics_scrapeModel(&model, 1, nullptr, nullptr);
        writeScrape(w, &model, nowSeconds(CLOCK_MONOTONIC) - start);
        writeAdapters(w, &model);
        writePorts(w, &model);
        writeTargets(w, &model);
        writeLuns(w, &model, request->allLuns);
    } else if (request->path == METRICS_FABRIC) {
        FabricScrape f {
            vectorCreateOwning(8, vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>),
            vectorCreateOwning(8, vectorDestroyAs<IEAsset, fca_destroyIEAsset>),
            vectorCreateOwning(8, vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>),
            vectorCreateOwning(8, vectorDestroyAs<IESpecifier, fca_destroyIESpecifier>),
            vectorCreateOwning(8, vectorDestroyAs<IETopology, fca_destroyIETopology>)};
        slowScrape(w, &model, start,
                   f.connectivity && f.ieAssets && f.fcpTargets && f.specifiers && f.topologies, fabricHook,
                   &f, writeFabric);
        for (PtrVector* list : {f.connectivity, f.ieAssets, f.fcpTargets, f.specifiers, f.topologies})
            vectorDestroy(list);
    } else if (request->path == METRICS_SCSI) {
        ScsiScrape s {vectorCreateOwning(64, vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>),
                      vectorCreateOwning(64, vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>)};
        slowScrape(w, &model, start, s.targets && s.luns, scsiHook, &s, writeScsi);
        vectorDestroy(s.targets);
        vectorDestroy(s.luns);
    }
    // Has to come before the two calls below, which release what it reads. By now the samples are
    // already written, so the trace is the place left to tell of a shortage met while writing
    // them.
    if (model.short_ || w->failed)
        QUILL_TRACE(TRACE_WARN, "metrics: memory ran short, the answer to %s is incomplete\n",
                    request->path == METRICS_DEFAULT  ? "/metrics"
                    : request->path == METRICS_FABRIC ? "/metrics/fabric"
                                                      : "/metrics/scsi");
    // The model is kept until here because the labels point at strings inside it.
    metrics_freeModel(&model);
    metrics_destroyWriter(w);
}
