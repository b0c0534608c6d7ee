// The exposition writer, the metrics URIs and the default scrape over small
// simulated SANs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "expo_internal.h"
#include "fileOutputStream.h"
#include "metrics.h"
#include "sbuf.h"
#include "simsan.h"

namespace {

// What a writer or a scrape wrote.
class Capture {
public:
    // Members are initialised in declaration order: text_ and size_ first, then file_, which keeps
    // their addresses, then os_, which writes into file_.
    Capture() : file_(open_memstream(&text_, &size_)), os_(fileOutputStreamCreate(file_)) { }
    ~Capture()
    {
        // The wrapper goes before the FILE it was created on. fclose flushes and may still move
        // the buffer, so text_ can be freed only after it; the memory belongs to the caller of
        // open_memstream, not to the stream.
        fileOutputStreamDestroy(os_);
        fclose(file_);
        free(text_);
    }
    OutputStream* os()
    {
        return os_;
    }
    // The text written so far. text_ and size_ are only up to date after a flush or close, so the
    // flush must come before they are read. The string is a copy and outlives the Capture.
    std::string text()
    {
        fflush(file_);
        return std::string(text_, size_);
    }

private:
    // Must stay declared before file_: their initialisers would otherwise run after open_memstream
    // and overwrite what it stored here.
    char* text_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
    OutputStream* os_;
};

// Parses the URI and writes the matching exposition into a memory stream. The tests call it
// between load() and unload() of the simulated SAN. A rejected URI is reported with EXPECT, since
// ASSERT cannot be used in a function that returns a value.
std::string scrape(const char* uri)
{
    MetricsRequest r;
    EXPECT_GT(metrics_parseUri(uri, &r), 0);
    Capture c;
    metrics_write(c.os(), &r, "1.0");
    return c.text();
}

// promtool's verdict on an exposition; skipped (true) without promtool.
bool promtoolAccepts(const std::string& text)
{
    // The shell's "command -v" fails when the tool is not on the PATH; the callers' EXPECT_TRUE
    // then passes without any check made.
    if (system("command -v promtool > /dev/null 2>&1") != 0)
        return true;
    const char* tmp = getenv("QUILL_TEST_TMP");
    // The process id keeps test processes running side by side from overwriting each other's file.
    // Calls within one process reuse the name, one after the other.
    std::string path =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/expo-" + std::to_string(getpid()) + ".txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // promtool reads it.
    std::ofstream(path) << text;
    int rc = system(("promtool check metrics < " + path + " > /dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return rc == 0;
}

// Counts matches by searching again one character after the last hit, so overlapping ones count
// too: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(MetricsExpo, LabelValuesAreCleanedThenEscaped)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"back\\slash", "back\\\\slash"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\nb", "ab"},                         // a control character is dropped by the text rule
        {"caf\xe9", "caf\xc3\xa9"},             // a lone high byte is Latin-1
        {"\xe2\x82\xac ok", "\xe2\x82\xac ok"}, // valid UTF-8 stays
        {"", ""},
    };
    for (const Case& c : cases) {
        Sbuf* sb = sbufCreate(16);
        ASSERT_EQ(metrics_appendLabelValue(sb, c.in), 0);
        EXPECT_EQ(std::string(sbufGetString(sb), sbufGetSize(sb)), c.out) << c.in;
        sbufDestroy(sb);
    }
    // The escaping step alone keeps the newline and writes it as backslash and n, where the label
    // rule above drops it. The five characters x, newline, y, backslash, quote become eight.
    Sbuf* sb = sbufCreate(16);
    ASSERT_EQ(metrics_appendEscaped(sb, "x\ny\\\""), 0);
    EXPECT_STREQ(sbufGetString(sb), "x\\ny\\\\\\\"");
    sbufDestroy(sb);
}

TEST(MetricsExpo, CountersUpToTheTopOfSixtyFourBitsParse)
{
    // The values sit on both sides of 2^53, where a double stops holding every integer, and at the
    // 64-bit maximum.
    const uint64_t values[] = {0, 1, (1ull << 53) - 1, 1ull << 53, (1ull << 53) + 1, ~0ull};
    Capture c;
    MxWriter* w = metrics_createWriter(c.os());
    ASSERT_NE(w, nullptr);
    for (uint64_t v : values) {
        std::string port = std::to_string(v);
        // The value doubles as the label, which makes each sample a series of its own that can be
        // found again below.
        MxLabel l[] = {{"port_wwn", port}};
        metrics_sample(w, METRICS_PORT_LINK_FAILURES, l, 1, v);
    }
    // Words of the largest counter as bytes: beyond 64 bits.
    MxLabel l[] = {{"port_wwn", "wide"}};
    // The cast comes before the multiplication, which would otherwise wrap at 64 bits.
    // 18446744073709551615 * 4 gives the 73786976294838206460 expected below.
    metrics_sampleWide(w, METRICS_PORT_TX_BYTES, l, 1, static_cast<unsigned __int128>(~0ull) * 4);
    metrics_destroyWriter(w);
    std::string text = c.text();
    // Six samples of one metric share a single TYPE line.
    EXPECT_EQ(occurrences(text, "# TYPE quill_fc_port_link_failures_total counter\n"), 1u);
    for (uint64_t v : values) {
        std::string line = "quill_fc_port_link_failures_total{port_wwn=\"" + std::to_string(v) + "\"} ";
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << v;
        // The value runs from behind the "} " to the end of the line: newline position minus start
        // of line minus length of the prefix.
        std::string value = text.substr(at + line.size(), text.find('\n', at) - at - line.size());
        EXPECT_EQ(value, std::to_string(v));
        // Prometheus reads a value as a double: exact below 2^53.
        if (v < (1ull << 53)) {
            // Above the limit the round trip may fail: 2^53 + 1 would come back as 2^53. The text
            // itself is still compared digit by digit for every value.
            EXPECT_EQ(static_cast<uint64_t>(strtod(value.c_str(), nullptr)), v);
        }
    }
    EXPECT_NE(text.find("quill_fc_port_transmitted_bytes_total{port_wwn=\"wide\"} 73786976294838206460\n"),
              std::string::npos);
    EXPECT_TRUE(promtoolAccepts(text));
}

TEST(MetricsExpo, EveryNameFollowsTheConventions)
{
    for (const MxMetric& m : metrics_catalog) {
        std::string name(m.name);
        EXPECT_EQ(name.rfind("quill_", 0), 0u) << name;
        // The length test keeps size() - 6 from wrapping below zero on a short name. The
        // comparison after it works both ways: a counter must end in _total and nothing else may.
        bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
        EXPECT_EQ(total, m.type == METRICS_COUNTER) << name;
    }
}

TEST(MetricsUri, PathsAndParameters)
{
    struct Case {
        const char* uri;
        // Expected both as return value and in r.path. Paths at or below /metrics that are not
        // understood give METRICS_BAD_URI; those that are not metrics paths at all, null included,
        // give METRICS_NONE.
        int path;
        // Compared only for METRICS_DEFAULT; in the other rows the 0 is a filler.
        int allLuns;
    } cases[] = {
        {"/metrics", METRICS_DEFAULT, 0},
        {"/metrics?luns=all", METRICS_DEFAULT, 1},
        {"/metrics?luns=flagged", METRICS_DEFAULT, 0},
        {"/metrics?luns=flagged&luns=all", METRICS_DEFAULT, 1},
        {"/metrics/fabric", METRICS_FABRIC, 0},
        {"/metrics/scsi", METRICS_SCSI, 0},
        {"/metrics?luns=some", METRICS_BAD_URI, 0},
        {"/metrics?debug=1", METRICS_BAD_URI, 0},
        {"/metrics?", METRICS_BAD_URI, 0},
        {"/metrics?luns=all&", METRICS_BAD_URI, 0},
        {"/metrics/", METRICS_BAD_URI, 0},
        {"/metrics/fabric/x", METRICS_BAD_URI, 0},
        {"/metrics/scsi?luns=all", METRICS_BAD_URI, 0},
        {"/metrics/other", METRICS_BAD_URI, 0},
        {"/", METRICS_NONE, 0},
        {"/html", METRICS_NONE, 0},
        {"/metricsx", METRICS_NONE, 0},
        {"/Metrics", METRICS_NONE, 0},
        {"metrics", METRICS_NONE, 0},
        {nullptr, METRICS_NONE, 0},
    };
    for (const Case& c : cases) {
        MetricsRequest r;
        EXPECT_EQ(metrics_parseUri(c.uri, &r), c.path) << (c.uri ? c.uri : "null");
        // r starts uninitialised, so the parser has to set the path even when it rejects the URI.
        EXPECT_EQ(r.path, c.path);
        if (c.path == METRICS_DEFAULT) {
            EXPECT_EQ(r.allLuns, c.allLuns) << c.uri;
        }
    }
}

namespace {

// Two adapter ports on fabrics A and B. Target 1 (two LUNs) and target 2
// have a port on each fabric, target 2's port on B is down; target 3 has
// one port on A.
const char* const kTwoFabrics = R"({
 "fabrics": [{"name": "A", "wwn": "100000051e0a0000"}, {"name": "B", "wwn": "100000051e0b0000"}],
 "adapters": [{"ports": [
   {"portWWN": "10000000c9000001", "fabric": "A", "mappings": "auto",
    "statistics": {"linkFailureCount": 7, "txWords": 10, "invalidCRCCount": null}},
   {"portWWN": "10000000c9000002", "fabric": "B", "mappings": "auto", "statistics": false}]}],
 "targets": [
   {"ports": [{"portWWN": "500a000000000101", "fabric": "A"}, {"portWWN": "500a000000000102", "fabric": "B"}],
    "luns": [{"lun": 0, "count": 2}]},
   {"ports": [{"portWWN": "500a000000000201", "fabric": "A"},
              {"portWWN": "500a000000000202", "fabric": "B", "portState": "linkdown"}],
    "luns": [{"lun": 0}]},
   {"ports": [{"portWWN": "500a000000000301", "fabric": "A"}], "luns": [{"lun": 0}]}]
})";

// Numbered across the targets: target 1 holds LUNs 1 and 2, target 2 holds LUN 3, target 3 holds
// LUN 4. LUN 2 is checked only through the totals.
const char* const kLun1 = "600a0000000001010000000000000000";
const char* const kLun3 = "600a0000000002010000000000000000";
const char* const kLun4 = "600a0000000003010000000000000000";

} // namespace

TEST(MetricsScrape, RedundancyPerLunAndTheCardinalityOption)
{
    SimSan san(kTwoFabrics);
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    std::string flagged = scrape("/metrics");
    std::string all = scrape("/metrics?luns=all");
    san.unload();

    // Only attribute, statistics and mapping calls: no SCSI, no CT.
    EXPECT_EQ(san.count("HBA_Send"), 0u);
    EXPECT_EQ(san.count("HBA_Scsi"), 0u);
    EXPECT_GT(san.count("HBA_GetFcpTargetMappingV2 "), 0u);

    const std::string spof = "quill_lun_single_point_of_failure{lun=\"";
    EXPECT_NE(flagged.find(spof + kLun3 + "\",reason=\"single path\"} 1\n"), std::string::npos);
    EXPECT_NE(flagged.find(spof + kLun4 + "\",reason=\"single path\"} 1\n"), std::string::npos);
    // Searches for the bare identifier, so LUN 1 may not turn up in any series of the default
    // scrape.
    EXPECT_EQ(flagged.find(kLun1), std::string::npos) << "a redundant LUN is left out by default";
    EXPECT_NE(all.find(spof + kLun1 + "\",reason=\"none\"} 0\n"), std::string::npos);
    // Two LUNs on target 1 and one each on targets 2 and 3 make four; only the two with a single
    // path remain without the option.
    EXPECT_EQ(occurrences(all, "quill_lun_info{"), 4u);
    EXPECT_EQ(occurrences(flagged, "quill_lun_info{"), 2u);
    // The totals per verdict cover all four LUNs in both scrapes; the option changes only which
    // LUNs get series of their own.
    for (const std::string* text : {&flagged, &all}) {
        EXPECT_NE(text->find("quill_luns{verdict=\"redundant\"} 2\n"), std::string::npos);
        EXPECT_NE(text->find("quill_luns{verdict=\"single path\"} 2\n"), std::string::npos);
    }
    // LUN 3 has a path on each fabric, but the target port on B is down: two paths, one of them
    // up.
    EXPECT_NE(all.find("quill_lun_paths_up{lun=\"" + std::string(kLun3) + "\"} 1\n"), std::string::npos);
    EXPECT_NE(all.find("quill_lun_paths{lun=\"" + std::string(kLun3) + "\"} 2\n"), std::string::npos);
    // The first adapter port reaches four LUNs, sda to sdd, so the second port's path to LUN 1 is
    // the fifth device, sde.
    EXPECT_NE(
        all.find("quill_lun_info{lun=\"" + std::string(kLun1) + "\",devices=\"/dev/sda,/dev/sde\"} 1\n"),
        std::string::npos);
    EXPECT_NE(
        all.find("quill_fc_target_up{port_wwn=\"10000000c9000002\",target_wwn=\"500a000000000202\"} 0\n"),
        std::string::npos);
    EXPECT_TRUE(promtoolAccepts(flagged));
    EXPECT_TRUE(promtoolAccepts(all));
}

TEST(MetricsScrape, CountersTheLibraryCannotGiveAreLeftOut)
{
    SimSan san(kTwoFabrics);
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    std::string text = scrape("/metrics");
    san.unload();
    const std::string a = "{port_wwn=\"10000000c9000001\"} ", b = "{port_wwn=\"10000000c9000002\"} ";
    EXPECT_NE(text.find("quill_fc_port_link_failures_total" + a + "7\n"), std::string::npos);
    // The library counts words of four bytes: txWords 10 becomes 40 bytes.
    EXPECT_NE(text.find("quill_fc_port_transmitted_bytes_total" + a + "40\n"), std::string::npos);
    EXPECT_EQ(text.find("quill_fc_port_invalid_crc_total" + a), std::string::npos) << "null: not available";
    EXPECT_NE(text.find("quill_fc_port_statistics_available" + a + "1\n"), std::string::npos);
    EXPECT_NE(text.find("quill_fc_port_statistics_available" + b + "0\n"), std::string::npos);
    // One search covers every counter of the second port, because the label set directly follows
    // the metric name.
    EXPECT_EQ(text.find("_total" + b), std::string::npos);
    EXPECT_EQ(text.find("quill_scrape_errors"), std::string::npos) << "no statistics is no error";
}

TEST(MetricsScrape, FailedCallsAndTheAdapterWideMapping)
{
    // The per-port mapping call unsupported: the adapter-wide call has no
    // LUID, so a LUN is named by its target port and LUN. Discovered port
    // attributes failing count as scrape errors.
    std::string json = kTwoFabrics;
    // The last closing brace ends the top-level object, so the faults become one more member of
    // it; hence the leading comma.
    json.insert(json.rfind('}'), R"(, "faults": [{"call": "GetFcpTargetMappingV2", "status": "NOT_SUPPORTED"},
        {"call": "GetDiscoveredPortAttributes", "target": "500a000000000301", "status": "ERROR"}])");
    SimSan san(json);
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    std::string text = scrape("/metrics?luns=all");
    san.unload();
    EXPECT_NE(text.find("quill_scrape_errors{call=\"GetDiscoveredPortAttributes\",status=\"1\"} 1\n"),
              std::string::npos);
    EXPECT_EQ(text.find("GetFcpTargetMappingV2"), std::string::npos) << "unsupported is no error";
    // Target port name, a colon, then the LUN as 16 hex digits. The match stops before the devices
    // label.
    EXPECT_NE(text.find("quill_lun_info{lun=\"500a000000000101:0000000000000000\""), std::string::npos);
    EXPECT_TRUE(promtoolAccepts(text));
}

TEST(MetricsScrape, TheSlowerPathsOnTheBuiltInSan)
{
    SimSan san;
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    std::string fabric = scrape("/metrics/fabric");
    // Counted before the SCSI scrape, so that only calls made up to the end of the fabric scrape
    // can satisfy the check.
    const size_t ctCalls = san.count("HBA_SendCTPassThruV2 ");
    std::string scsi = scrape("/metrics/scsi");
    san.unload();
    EXPECT_GT(ctCalls, 0u);
    // Edge switch a1: five F_Ports online, an ISL, two free ports.
    EXPECT_NE(
        fabric.find("quill_fc_switch_ports{switch_wwn=\"100000051e0a0001\",type=\"F\",state=\"online\"} 5\n"),
        std::string::npos);
    EXPECT_NE(
        fabric.find("quill_fc_switch_ports{switch_wwn=\"100000051e0a0001\",type=\"E\",state=\"online\"} 1\n"),
        std::string::npos);
    EXPECT_EQ(occurrences(fabric, "quill_fc_switch_info{"), 3u);
    // One capacity per LUN however many paths reach it; the LUN above
    // 2 TiB that READ CAPACITY(10) cannot give is left out.
    EXPECT_NE(scsi.find("quill_lun_capacity_bytes{lun=\"600a0b80001110220000000000000000\"} 107374182400\n"),
              std::string::npos);
    // The check above would also pass with duplicates; this one finds a second series for the same
    // LUN, whatever its value.
    EXPECT_EQ(occurrences(scsi, "quill_lun_capacity_bytes{lun=\"600a0b80001110220000000000000000\"}"), 1u);
    // READ CAPACITY(10) returns a 32-bit block address, which ends at 2 TiB with 512-byte blocks.
    // The identifier may not appear anywhere in this scrape.
    EXPECT_EQ(scsi.find("600a0b800011102200000000000000aa"), std::string::npos);
    EXPECT_NE(scsi.find("quill_fc_target_inquiry_info{target_wwn=\"500a098000001001\",vendor=\"NORTHSTR\""),
              std::string::npos);
    EXPECT_TRUE(promtoolAccepts(fabric));
    EXPECT_TRUE(promtoolAccepts(scsi));
}
