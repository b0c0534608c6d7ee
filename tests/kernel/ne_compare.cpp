// Compares what a second reader of the simulated kernel, the Prometheus
// node exporter's Fibre Channel collector, exports with what the FC-HBA
// library reports for the same ports (run inside fcsim --kernel, so the
// system's wrapper loads our Linux FC library):
//   ne_compare freeport          prints a free loopback TCP port
//   ne_compare METRICS-FILE      compares a scrape; prints each mismatch,
//                                then "ports=N values=M"; status 1 on any
//                                mismatch
// Rules: a counter the library does not have (all ones) is one the
// exporter leaves out (all-ones file) or exports as 0 (no file); the
// library's fabric name 0 is the exporter's "0" or all ones (qla2xxx
// without a switch).
#include "hba_ports.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One row of a text-to-number table. The text has to be spelled exactly as the exporter writes it,
// since enumValue compares whole strings.
struct Named {
    const char* text;
    uint32_t value;
};

constexpr Named kStates[] = {{"Unknown", 1},     {"Online", 2},   {"Offline", 3}, {"Bypassed", 4},
                             {"Diagnostics", 5}, {"Linkdown", 6}, {"Error", 7},   {"Loopback", 8}};
// Two texts share the value 5. That is fine because lookups go from text to value; the reverse
// would be ambiguous.
constexpr Named kTypes[] = {{"Unknown", 1},
                            {"Other", 2},
                            {"Not Present", 3},
                            {"NPort (fabric via point-to-point)", 5},
                            {"NLPort (fabric via loop)", 6},
                            {"LPort (private loop)", 20},
                            {"Point-To-Point (direct nport connection)", 21},
                            {"NPIV VPORT", 5}};
// One bit per speed, so that a list of speeds can be combined. The bits do not follow the speeds:
// 10 Gbit is 0x4 and 4 Gbit is 0x8.
constexpr Named kSpeeds[] = {
    {"1 Gbit", 0x1},     {"2 Gbit", 0x2},      {"4 Gbit", 0x8},      {"10 Gbit", 0x4},
    {"8 Gbit", 0x10},    {"16 Gbit", 0x20},    {"32 Gbit", 0x40},    {"20 Gbit", 0x80},
    {"40 Gbit", 0x100},  {"50 Gbit", 0x200},   {"100 Gbit", 0x400},  {"25 Gbit", 0x800},
    {"64 Gbit", 0x1000}, {"128 Gbit", 0x2000}, {"256 Gbit", 0x4000}, {"Not Negotiated", 0x8000}};
constexpr Named kClasses[] = {
    {"Class 1", 0x2}, {"Class 2", 0x4}, {"Class 3", 0x8}, {"Class 4", 0x10}, {"Class 6", 0x40}};

// Returns -1 for a text that is not in the table. No table holds that value, so an unknown
// spelling ends up as a mismatch and is not passed over.
template <size_t N>
long enumValue(const std::string& text, const Named (&table)[N])
{
    for (const Named& n : table)
        if (text == n.text)
            return n.value;
    return -1;
}

// Turns a list separated by ", " into the OR of its bits: "8 Gbit, 16 Gbit" gives 0x10 | 0x20 =
// 0x30. One unknown item makes the whole result -1.
template <size_t N>
long bitsValue(const std::string& text, const Named (&table)[N])
{
    // These texts mean that no bit is set, which differs from the -1 for a text that cannot be
    // matched.
    if (text == "unknown" || text == "unspecified" || text.empty())
        return 0;
    long bits = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(", ", start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v = enumValue(item, table);
        if (v < 0)
            return -1;
        bits |= v;
        if (comma == std::string::npos)
            break;
        start = comma + 2;
    }
    return bits;
}

// Reads the eight bytes with the first as the most significant, so that hex() prints the digits in
// the usual WWN order.
uint64_t wwnValue(const HBA_WWN& w)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | w.wwn[i];
    return v;
}

// The default format has no prefix and no padding, so a fabric name of 0 becomes "0". Port ids
// pass "%06llx" instead, which turns 0x10200 into "010200". A format passed here has to take one
// unsigned long long.
std::string hex(uint64_t v, const char* fmt = "%llx")
{
    char b[32];
    std::snprintf(b, sizeof b, fmt, static_cast<unsigned long long>(v));
    return b;
}

// One port as the library reports it.
struct Ours {
    HBA_PORTATTRIBUTES attrs {};
    // While this is false, the comparison treats the port's counters as not available and does not
    // look at stats.
    bool statsOk = false;
    HBA_PORTSTATISTICS stats {};
};

// The exporter's counters and the library's fields they show; null: a
// counter the FC-HBA statistics do not have.
struct Counter {
    const char* metric;
    // A pointer to member lets one loop read a different statistics field for each row.
    HBA_INT64 HBA_PORTSTATISTICS::*field;
};
// The table is used in both directions: to look up what the exporter should have, and to recognise
// what it does have. A metric without a row is reported, which is why the one with a null field is
// listed too.
const Counter kCounters[] = {
    {"node_fibrechannel_dumped_frames_total", &HBA_PORTSTATISTICS::DumpedFrames},
    {"node_fibrechannel_error_frames_total", &HBA_PORTSTATISTICS::ErrorFrames},
    {"node_fibrechannel_invalid_crc_total", &HBA_PORTSTATISTICS::InvalidCRCCount},
    {"node_fibrechannel_rx_frames_total", &HBA_PORTSTATISTICS::RxFrames},
    {"node_fibrechannel_rx_words_total", &HBA_PORTSTATISTICS::RxWords},
    {"node_fibrechannel_tx_frames_total", &HBA_PORTSTATISTICS::TxFrames},
    {"node_fibrechannel_tx_words_total", &HBA_PORTSTATISTICS::TxWords},
    {"node_fibrechannel_seconds_since_last_reset_total", &HBA_PORTSTATISTICS::SecondsSinceLastReset},
    {"node_fibrechannel_invalid_tx_words_total", &HBA_PORTSTATISTICS::InvalidTxWordCount},
    {"node_fibrechannel_link_failure_total", &HBA_PORTSTATISTICS::LinkFailureCount},
    {"node_fibrechannel_loss_of_sync_total", &HBA_PORTSTATISTICS::LossOfSyncCount},
    {"node_fibrechannel_loss_of_signal_total", &HBA_PORTSTATISTICS::LossOfSignalCount},
    {"node_fibrechannel_nos_total", &HBA_PORTSTATISTICS::NOSCount},
    {"node_fibrechannel_fcp_packet_aborts_total", nullptr},
};

// One sample line: name, labels, value.
struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Splits a line such as NAME{key="value",key="value"} NUMBER. Returns false for blank lines,
// comments and lines it cannot split; the sample may then be partly filled and must not be used.
bool parseSample(const std::string& line, Sample& s)
{
    // The value follows the last space, not the first, because label values contain spaces
    // themselves, as in "NPort (fabric via point-to-point)".
    size_t brace = line.find('{'), space = line.rfind(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos)
        return false;
    s.name = line.substr(0, brace != std::string::npos && brace < space ? brace : space);
    s.labels.clear();
    if (brace != std::string::npos && brace < space) {
        size_t p = brace + 1;
        while (p < line.size() && line[p] != '}') {
            size_t eq = line.find("=\"", p);
            if (eq == std::string::npos)
                return false;
            std::string key = line.substr(p, eq - p), value;
            size_t q = eq + 2;
            for (; q < line.size() && line[q] != '"'; q++) {
                // The backslash is dropped and the character after it is kept as it is, so an
                // escaped quote does not end the value.
                if (line[q] == '\\' && q + 1 < line.size())
                    q++;
                value += line[q];
            }
            s.labels[key] = value;
            // q stands on the closing quote; step past it and past a comma, to the next key or the
            // closing brace.
            p = q + 1;
            if (p < line.size() && line[p] == ',')
                p++;
        }
    }
    s.value = std::strtod(line.c_str() + space + 1, nullptr);
    return true;
}

int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    // sin_port stays 0 from the initialiser, which makes bind() pick a free port; getsockname()
    // then tells which one it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;
    std::printf("%u\n", ntohs(a.sin_port));
    // The port is released again so that the program it is meant for can bind it.
    close(fd);
    return 0;
}

} // namespace

// Works in two passes. While reading the scrape it checks the info labels and stores the counters;
// afterwards it goes through the library's ports, since a missing port or counter can be told only
// at the end of the file. Status 2 means that no comparison took place.
int main(int argc, char** argv)
{
    // Handled before the library is loaded, so this mode works without any adapter.
    if (argc == 2 && std::strcmp(argv[1], "freeport") == 0)
        return freePort();
    if (argc != 2) {
        std::fprintf(stderr, "usage: ne_compare freeport | ne_compare METRICS-FILE\n");
        return 2;
    }
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        std::fprintf(stderr, "ne_compare: cannot load the FC-HBA library\n");
        return 2;
    }
    std::map<std::string, Ours> ours; // by fc_host name "hostN"
    forEachPort([&](HBA_HANDLE h, HBA_UINT32 p, const HBA_PORTATTRIBUTES& pa) {
        Ours o;
        o.attrs = pa;
        o.statsOk = HBA_GetPortStatistics(h, p, &o.stats) == HBA_STATUS_OK;
        // The last path component is the key: a device name ending in "/host3" is stored as
        // "host3", which is what the fc_host label is looked up by. A name without a slash is used
        // whole.
        const char* slash = std::strrchr(o.attrs.OSDeviceName, '/');
        ours[slash ? slash + 1 : o.attrs.OSDeviceName] = o;
    });
    // The library can go now, because the map holds copies of the attributes and statistics and no
    // handles.
    HBA_FreeLibrary();

    std::ifstream in(argv[1]);
    std::string line;
    int bad = 0, values = 0;
    // Stays false if the file is empty or cannot be opened, so a failed scrape counts as a
    // mismatch and not as a comparison without differences.
    bool collected = false;
    std::map<std::string, std::map<std::string, double>> counters; // host -> metric -> value
    std::map<std::string, bool> seen;
    auto mismatch = [&](const std::string& host, const std::string& what, const std::string& theirs,
                        const std::string& mine) {
        std::printf("MISMATCH %s %s: exporter %s, library %s\n", host.c_str(), what.c_str(), theirs.c_str(),
                    mine.c_str());
        bad++;
    };
    while (std::getline(in, line)) {
        Sample s;
        if (!parseSample(line, s))
            continue;
        if (s.name == "node_scrape_collector_success" && s.labels["collector"] == "fibrechannel")
            collected = s.value == 1;
        // 18 is the length of the prefix. Other metrics in the scrape, including the success
        // sample tested above, are dropped here.
        if (s.name.compare(0, 18, "node_fibrechannel_") != 0)
            continue;
        std::string host = s.labels["fc_host"];
        auto it = ours.find(host);
        if (it == ours.end()) {
            mismatch(host, s.name, "a port", "none");
            continue;
        }
        seen[host] = true;
        const Ours& o = it->second;
        // The sample's value is not used; the information is in its labels.
        if (s.name == "node_fibrechannel_info") {
            const HBA_PORTATTRIBUTES& a = o.attrs;
            uint64_t fabric = wwnValue(a.FabricName);
            std::string theirFabric = s.labels["fabric_name"];
            bool fabricOk = theirFabric == hex(fabric) || (fabric == 0 && theirFabric == "ffffffffffffffff");
            struct Label {
                const char* key;
                bool ok;
                std::string mine;
            };
            // The result is decided as each row is built, and the text beside it is for the
            // message. A label the exporter left out reads as empty: that matches no state or
            // type, but counts as 0 for speeds and classes.
            const Label labels[] = {
                {"port_name", s.labels["port_name"] == hex(wwnValue(a.PortWWN)), hex(wwnValue(a.PortWWN))},
                {"fabric_name", fabricOk, hex(fabric)},
                {"port_id", s.labels["port_id"] == hex(a.PortFcId, "%06llx"), hex(a.PortFcId, "%06llx")},
                {"port_state", enumValue(s.labels["port_state"], kStates) == static_cast<long>(a.PortState),
                 std::to_string(a.PortState)},
                {"port_type", enumValue(s.labels["port_type"], kTypes) == static_cast<long>(a.PortType),
                 std::to_string(a.PortType)},
                {"speed", bitsValue(s.labels["speed"], kSpeeds) == static_cast<long>(a.PortSpeed),
                 hex(a.PortSpeed)},
                {"supported_speeds",
                 bitsValue(s.labels["supported_speeds"], kSpeeds) == static_cast<long>(a.PortSupportedSpeed),
                 hex(a.PortSupportedSpeed)},
                {"supported_classes",
                 bitsValue(s.labels["supported_classes"], kClasses) ==
                     static_cast<long>(a.PortSupportedClassofService),
                 hex(a.PortSupportedClassofService)},
                {"symbolic_name", s.labels["symbolic_name"] == a.PortSymbolicName, a.PortSymbolicName},
            };
            for (const Label& l : labels) {
                values++;
                if (!l.ok)
                    mismatch(host, l.key, s.labels[l.key], l.mine);
            }
            continue;
        }
        // Kept until the whole file has been read; a repeated sample replaces the earlier one.
        counters[host][s.name] = s.value;
    }
    if (!collected) {
        std::printf("MISMATCH the exporter's Fibre Channel collector did not succeed\n");
        bad++;
    }
    for (const auto& o : ours) {
        // The lookup adds an entry with false for a port that no sample named, so such a port is
        // reported once and its counters are skipped.
        if (!seen[o.first]) {
            mismatch(o.first, "port", "none", "a port");
            continue;
        }
        // A port known from its info sample alone gets an empty map here, and its available
        // counters are then reported as absent.
        const std::map<std::string, double>& theirs = counters[o.first];
        for (const Counter& c : kCounters) {
            values++;
            // The order matters: the field is tested for null before it is applied to the
            // statistics. The signed -1 is the all-ones value.
            bool available = o.second.statsOk && c.field && o.second.stats.*c.field != -1;
            auto t = theirs.find(c.metric);
            if (available) {
                // Converted through uint64_t so that a counter with its top bit set stays
                // positive, then to double, the type the scraped value was parsed into.
                double mine = static_cast<double>(static_cast<uint64_t>(o.second.stats.*c.field));
                if (t == theirs.end() || t->second != mine)
                    mismatch(o.first, c.metric, t == theirs.end() ? "absent" : std::to_string(t->second),
                             std::to_string(mine));
            } else if (t != theirs.end() && t->second != 0) {
                mismatch(o.first, c.metric, std::to_string(t->second), "not available");
            }
        }
        // The opposite direction: a metric exported for this port that has no row in kCounters is
        // a mismatch as well.
        for (const auto& t : theirs) {
            bool known = false;
            for (const Counter& c : kCounters)
                known = known || t.first == c.metric;
            if (!known)
                mismatch(o.first, t.first, std::to_string(t.second), "no such value");
        }
    }
    // The number of values counts the comparisons made, whether they matched or not, so a run that
    // compared next to nothing can be recognised.
    std::printf("ports=%zu values=%d\n", ours.size(), values);
    return bad ? 1 : 0;
}
