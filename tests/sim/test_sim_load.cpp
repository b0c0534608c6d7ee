// SAN description loading: the messages for unusable files, the defaults
// people rely on when writing small files, LUN numbering, the built-in and
// generated SANs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim_generate.h"
#include "sim_load.h"

using namespace fcsim;

namespace {

// Frees a loaded San through sanDestroy, so every early return from a failed ASSERT still releases
// it. unique_ptr skips the deleter when it holds null, which is why a refused load needs no
// special handling.
struct SanDeleter {
    void operator()(San* s) const
    {
        sanDestroy(s);
    }
};
using SanPtr = std::unique_ptr<San, SanDeleter>;

// Parses text under the file name "t.json", the name that opens each message the BadFile cases
// expect. On failure the returned pointer is null and error holds the message; change the name
// here and the prefix check in BadFile has to change with it.
SanPtr load(const std::string& text, std::string& error)
{
    return SanPtr(sanLoadText(text, "t.json", error));
}

// One adapter port that discovers one target port with a single LUN, and deliberately no names,
// node WWNs or fabric: everything left out here is what the defaults test reads back.
const char kOnePort[] =
    R"({"adapters": [{"ports": [{"portWWN": "1000000000000001", "discovered": ["5000000000000001"]}]}],
  "targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 0}]}]})";

// One unusable file. The text is an owned std::string because some cases build it at run time with
// withPort; the other two members point at string literals.
struct BadCase {
    const char* what;
    std::string text;
    const char* message; // expected part of the message, after "fcsim: t.json: "
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it must stay in the
// namespace of BadCase. A failing case is then shown by its short description and not as a dump of
// the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.what;
}

class BadFile : public ::testing::TestWithParam<BadCase> { };

// Each case must yield no San and one message: with the common prefix, with the expected place and
// reason somewhere in it, and on a single line even when the input itself spans several.
TEST_P(BadFile, RefusedWithOneMessageNamingThePlace)
{
    std::string error;
    SanPtr san = load(GetParam().text, error);
    EXPECT_EQ(san, nullptr);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with"; a plain find would also accept nothing less than a search through the whole
    // message.
    EXPECT_EQ(error.rfind("fcsim: t.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Wraps extra fields into an otherwise valid file with one adapter port. The fields are pasted
// straight after the portWWN value, so portFields must begin with its own comma: `, "fcId": -1`
// gives a port with two fields, and the error path is then adapters[0].ports[0].fcId.
std::string withPort(const std::string& portFields)
{
    return R"({"adapters": [{"ports": [{"portWWN": "1000000000000001")" + portFields + "}]}]}";
}

// Several inputs sit just past a limit, so edit them with care. The syntax error is the brace
// after the trailing comma, column 18 counted from 1. The short WWN has 15 digits, the overlong
// hex number 17 (2 to the 64th), the vendor text 9 characters with its blank, and the NAA 6
// identifier 8 bytes. The duplicate LUN is written once as the number 1 and once as the hex string
// 0001000000000000, which shows that LUNs are compared after conversion. The duplicate WWN crosses
// from an adapter to a target.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadFile,
    ::testing::Values(
        BadCase {"syntax", "{\n  \"adapters\": [\n    {\"name\": \"a\",}\n  ]\n}",
                 "line 3, column 18: syntax error"},
        BadCase {"top level not an object", "[]", "top level: expected an object"},
        BadCase {"unknown top field", R"({"adapter": []})", "top level: unknown field \"adapter\""},
        BadCase {"unknown port field", withPort(R"(, "portWWM": "1")"),
                 "adapters[0].ports[0]: unknown field \"portWWM\""},
        BadCase {"wrong type", withPort(R"(, "maxFrameSize": "big")"),
                 "adapters[0].ports[0].maxFrameSize: expected a number"},
        BadCase {"negative number", withPort(R"(, "fcId": -1)"),
                 "adapters[0].ports[0].fcId: expected a number"},
        BadCase {"short WWN", R"({"adapters": [{"ports": [{"portWWN": "100000000000001"}]}]})",
                 "adapters[0].ports[0].portWWN: expected a WWN (16 hex digits)"},
        BadCase {"WWN not hex", R"({"adapters": [{"ports": [{"portWWN": "10000000000000g1"}]}]})",
                 "adapters[0].ports[0].portWWN: expected a WWN (16 hex digits), got \"10000000000000g1\""},
        BadCase {"hex number too long", withPort(R"(, "fcId": "0x10000000000000000")"),
                 "adapters[0].ports[0].fcId: expected a number or \"0x\" and hex digits"},
        BadCase {"hex number without digits", withPort(R"(, "fcId": "0x")"),
                 "adapters[0].ports[0].fcId: expected a number or \"0x\" and hex digits"},
        BadCase {"odd hex digits",
                 R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "vpd": {"d0": "01 02 0"}}]})",
                 "targets[0].vpd.d0: odd number of hex digits"},
        BadCase {"bytes not hex",
                 R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "vpd": {"d0": "01:zz"}}]})",
                 "targets[0].vpd.d0: expected hex digits"},
        BadCase {"page code of three digits",
                 R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "vpd": {"0d0": "01"}}]})",
                 "targets[0].vpd.0d0: page code must be 1 or 2 hex digits"},
        BadCase {"missing WWN", R"({"adapters": [{"ports": [{}]}]})",
                 "adapters[0].ports[0]: missing field \"portWWN\""},
        BadCase {"duplicate WWN",
                 R"({"adapters": [{"ports": [{"portWWN": "1000000000000001"}]}],
                    "targets": [{"ports": [{"portWWN": "1000000000000001"}]}]})",
                 "adapters[0].ports[0]: duplicate WWN 1000000000000001 (also targets[0].ports[0])"},
        BadCase {"duplicate key", R"({"adapters": [], "adapters": []})", "field \"adapters\" given twice"},
        BadCase {"dangling discovered", withPort(R"(, "discovered": ["5000000000000009"])"),
                 "adapters[0].ports[0].discovered[0]: no port with WWN 5000000000000009"},
        BadCase {"dangling fabric", withPort(R"(, "fabric": "nowhere")"),
                 "adapters[0].ports[0].fabric: no fabric named \"nowhere\""},
        BadCase {
            "dangling attachment",
            R"({"fabrics": [{"switches": [{"wwn": "1000000000000009", "ports": [{"wwn": "2000000000000009", "attached": ["5000000000000009"]}]}]}]})",
            "fabrics[0].switches[0].ports[0].attached[0]: no port with WWN 5000000000000009"},
        BadCase {
            "mapping of a missing LUN",
            R"({"adapters": [{"ports": [{"portWWN": "1000000000000001", "discovered": ["5000000000000001"],
                    "mappings": [{"target": "5000000000000001", "lun": 7}]}]}],
                    "targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 0}]}]})",
            "adapters[0].ports[0].mappings[0].lun: target target 0 has no such LUN"},
        BadCase {
            "duplicate LUN",
            R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 1}, {"lun": "0001000000000000"}]}]})",
            "targets[0].luns[1]: duplicate LUN 0001000000000000"},
        BadCase {
            "NAA length",
            R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"designators": [{"type": "naa", "hex": "6000000000000001"}]}]}]})",
            "targets[0].luns[0].designators[0]: NAA 6 identifier must be 16 bytes, got 8"},
        BadCase {
            "unknown device type",
            R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "inquiry": {"deviceType": "toaster"}}]})",
            "targets[0].inquiry.deviceType: unknown name \"toaster\""},
        BadCase {
            "long vendor",
            R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "inquiry": {"vendor": "NINE CHAR"}}]})",
            "targets[0].inquiry.vendor: text longer than 8 characters"},
        BadCase {"fault on unknown adapter", R"({"faults": [{"adapter": "nope", "status": "ERROR"}]})",
                 "faults[0].adapter: no adapter named \"nope\""},
        BadCase {"fault on unknown function", R"({"faults": [{"call": "HBA_Frobnicate", "status": 1}]})",
                 "faults[0].call: no HBA API function \"HBA_Frobnicate\""},
        BadCase {"fault without effect", R"({"faults": [{"call": "OpenAdapter"}]})",
                 "faults[0]: a fault needs \"status\", \"sense\" or \"ct\""},
        BadCase {"target without port", R"({"targets": [{"luns": []}]})",
                 "targets[0]: a target needs at least one port"}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
        // gtest accepts only letters, digits and underscores in a parameter name and needs each
        // name to be unique. "short WWN" becomes short_WWN, so two descriptions that differ only
        // in punctuation would collide.
        std::string n = info.param.what;
        // The cast to unsigned char matters because isalnum is undefined for negative values,
        // which a plain char can hold.
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(SimLoad, MissingFileIsNamed)
{
    std::string error;
    // The path lies in a directory that does not exist, so opening fails before there is any text
    // to parse; the message must carry the full path as given.
    EXPECT_EQ(sanLoadFile("/nonexistent/dir/san.json", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/dir/san.json: cannot open the SAN file"), std::string::npos) << error;
}

TEST(SimLoad, SmallFileGetsSensibleDefaults)
{
    std::string error;
    SanPtr san = load(kOnePort, error);
    ASSERT_NE(san, nullptr) << error;
    const Adapter& a = san->adapters[0];
    EXPECT_EQ(a.name, "fcsim-0");
    // Derived from the port's WWN: 1000000000000001 becomes 2000000000000001, the leading digit
    // replaced by 2.
    EXPECT_EQ(a.nodeWWN, 0x2000000000000001ull);
    const PortInfo& p = a.ports[0].info;
    EXPECT_EQ(p.nodeWWN, a.nodeWWN);
    EXPECT_EQ(p.portType, 21u) << "discovered ports but no fabric: point to point";
    EXPECT_EQ(p.portState, 2u);
    // The fabric field is an index into san->fabrics; -1 stands for a port in no fabric.
    EXPECT_EQ(p.fabric, -1);
    // The FC-4 bitmap is made of big-endian 32-bit words, so bit 8 of word 0 is the lowest bit of
    // byte 2.
    EXPECT_EQ(p.supportedFc4[2], 0x01) << "FCP is FC-4 type 8: word 0, bit 8";
    EXPECT_EQ(p.osDeviceName, "/sys/class/fc_host/host1");
    EXPECT_TRUE(a.ports[0].statsAvailable);
    const Target& t = san->targets[0];
    // The target port 5000000000000001 leads to the same node WWN as the adapter above, and the
    // file still loads: these derived node names do not count as duplicate WWNs.
    EXPECT_EQ(t.nodeWWN, 0x2000000000000001ull);
    ASSERT_EQ(t.luns.size(), 1u);
    // A LUN holds its profile as an index into san->profiles, not the profile itself.
    const LunProfile& prof = san->profiles[t.luns[0].profile];
    ASSERT_EQ(prof.inquiry.size(), 36u);
    // Standard INQUIRY data keeps the vendor in bytes 8 to 15, the product in 16 to 31 and the
    // revision in 32 to 35. The fields are padded with blanks and not terminated, so the expected
    // text is exactly 28 characters.
    EXPECT_EQ(std::string(prof.inquiry.begin() + 8, prof.inquiry.begin() + 36),
              "QUILLSIMVIRTUAL DISK    0001");
    EXPECT_TRUE(prof.defaultDesignator);
}

// Ports enter the fabric in two ways here: the first adapter port and both targets by being listed
// as attached to a switch port, the second adapter port by naming the fabric in its own entry.
TEST(SimLoad, FabricPlacesPortsAndDefaultsTheirDiscoveredPorts)
{
    std::string error;
    SanPtr san = load(R"({
      "adapters": [{"ports": [{"portWWN": "1000000000000001"}, {"portWWN": "1000000000000002", "fabric": "f"}]}],
      "targets": [{"ports": [{"portWWN": "5000000000000001"}]}, {"ports": [{"portWWN": "5000000000000002"}]}],
      "fabrics": [{"name": "f", "switches": [
        {"wwn": "1000000000000a01", "domainId": 7, "ports": [
          {"wwn": "2000000000000a01", "number": 3, "attached": ["1000000000000001"]},
          {"wwn": "2000000000000a02", "number": 4, "attached": ["5000000000000001"]},
          {"wwn": "2000000000000a03", "attached": ["2000000000000b01"]},
          {"wwn": "2000000000000a04"}]},
        {"wwn": "1000000000000b01", "ports": [{"wwn": "2000000000000b01"}, {"wwn": "2000000000000b02", "attached": ["5000000000000002"]}]}]}]})",
                      error);
    ASSERT_NE(san, nullptr) << error;
    const AdapterPort& p0 = san->adapters[0].ports[0];
    EXPECT_EQ(p0.info.fabric, 0);
    // The address is built as domain, port number, then a zero byte: 7 and 3 give 0x070300.
    EXPECT_EQ(p0.info.fcId, 0x070300u) << "domain 7, port 3";
    EXPECT_EQ(p0.info.portType, 5u);
    EXPECT_EQ(san->fabrics[0].wwn, 0x1000000000000a01ull) << "fabric name defaults to the first switch";
    // With no "discovered" list in the file, the port sees the target ports of its fabric, across
    // both switches. The other adapter port shares the fabric but is not in the list.
    EXPECT_EQ(p0.discovered, (std::vector<Wwn> {0x5000000000000001ull, 0x5000000000000002ull}));
    // Both adapter ports are in the fabric; their addresses differ.
    EXPECT_NE(san->adapters[0].ports[1].info.fcId, p0.info.fcId);
    const Switch& s = san->switches[0];
    // The switch's management address is 0xFFFC00 with the domain in the low byte.
    EXPECT_EQ(s.mgmtId, 0xFFFC07u);
    EXPECT_EQ(s.ports[0].type, 0x81) << "attached to an N port: F_Port";
    EXPECT_EQ(s.ports[2].type, 0x84) << "ISL: E_Port";
    EXPECT_EQ(s.ports[3].type, 0x00) << "free: unidentified (FC-GS has no G_Port code)";
    EXPECT_EQ(s.ports[3].state, 2) << "free: offline";
    EXPECT_EQ(s.ports[1].attached[0].type, 0x01);
    // The ISL was written on one side only; the other side lists it too.
    const SwitchPort& peer = san->switches[1].ports[0];
    ASSERT_EQ(peer.attached.size(), 1u);
    EXPECT_EQ(peer.attached[0].wwn, 0x2000000000000a03ull);
    EXPECT_EQ(peer.type, 0x84);
    // This switch gives no domainId and gets 2, although the first one was set to 7: the default
    // does not count on from the previous switch's domain.
    EXPECT_EQ(san->switches[1].domainId, 2);
}

// An entry without a number continues after the one before it, so the {} behind 5, 6, 7 becomes 8,
// and a leading {} becomes 0.
TEST(SimLoad, LunNumbersAndRanges)
{
    std::string error;
    SanPtr san = load(R"({"targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [
        {}, {"lun": 5, "count": 3}, {}, {"lun": 300}, {"lun": "0102030480000000"}]}]})",
                      error);
    ASSERT_NE(san, nullptr) << error;
    std::vector<uint64_t> luns;
    for (const Lun& l : san->targets[0].luns)
        luns.push_back(l.lun);
    // Small numbers go into the second byte: 5 is 0x0005 followed by zeros. 300 does not fit in
    // one byte and uses flat addressing, 0x4000 | 0x12C = 0x412C. A 16-digit string is taken as
    // the eight LUN bytes unchanged.
    EXPECT_EQ(luns,
              (std::vector<uint64_t> {0, 0x0005000000000000ull, 0x0006000000000000ull, 0x0007000000000000ull,
                                      0x0008000000000000ull, 0x412C000000000000ull, 0x0102030480000000ull}));
    // Index 2 is LUN 6, the second of the range 5 to 7; the ordinal counts from 0 within its
    // entry, not within the target.
    EXPECT_EQ(san->targets[0].luns[2].ordinal, 1u);
}

TEST(SimLoad, BuiltInDefaultSanLoads)
{
    std::string error;
    SanPtr san(sanLoadText(sanDefaultText(), "default", error));
    ASSERT_NE(san, nullptr) << error;
    EXPECT_EQ(san->adapters.size(), 2u);
    EXPECT_EQ(san->fabrics.size(), 2u);
    // Every family the discovery knows is present.
    std::vector<std::string> products;
    // Takes the product field, bytes 16 to 31, of each target's first LUN, so every target of the
    // built-in SAN needs at least one LUN.
    for (const Target& t : san->targets)
        products.emplace_back(san->profiles[t.luns[0].profile].inquiry.begin() + 16,
                              san->profiles[t.luns[0].profile].inquiry.begin() + 32);
    // The names are padded to the full 16 characters because whole fields are compared; the PLUM
    // products below are matched by prefix only.
    for (const char* p : {"KESTREL         ", "LARK            ", "WREN 2200       ", "FINCH           "})
        EXPECT_NE(std::find(products.begin(), products.end(), p), products.end()) << p;
    EXPECT_NE(std::find_if(products.begin(), products.end(),
                           [](const std::string& p) { return p.compare(0, 5, "PLUM-") == 0; }),
              products.end());
}

TEST(SimLoad, GeneratedSanHasTheAskedSize)
{
    std::string text, error;
    // The generator produces SAN text and not a San, so its output passes through the same parser
    // and checks as a handwritten file.
    ASSERT_TRUE(sanGenerate("adapters=2,ports=4,targets=256,luns=64,switches=3", text, error)) << error;
    SanPtr san = load(text, error);
    ASSERT_NE(san, nullptr) << error;
    size_t luns = 0;
    for (const Target& t : san->targets)
        luns += t.luns.size();
    // The targets figure counts per adapter port: 2 adapters x 4 ports x 256 targets x 64 LUNs =
    // 131072. The switches figure counts per fabric.
    EXPECT_EQ(luns, 131072u);
    EXPECT_EQ(san->fabrics.size(), 2u);
    EXPECT_EQ(san->fabrics[0].switches.size(), 3u);
    for (const Adapter& a : san->adapters)
        for (const AdapterPort& p : a.ports) {
            EXPECT_EQ(p.discovered.size(), 256u);
            EXPECT_EQ(p.mappingCount, 256u * 64u) << "every LUN mapped";
            EXPECT_GE(p.info.fabric, 0);
        }
}

// paths=2: the adapter ports pair up across the fabrics and each target of
// a pair has a port in each, so every LUN has two paths; the default (and
// paths=1) stays the SAN every figure was measured on.
TEST(SimLoad, GeneratedMultipathSan)
{
    std::string text, error, single, one;
    ASSERT_TRUE(sanGenerate("adapters=1,ports=3,targets=2,luns=4,paths=2", text, error)) << error;
    ASSERT_TRUE(sanGenerate("adapters=1,ports=3,targets=2,luns=4", single, error)) << error;
    ASSERT_TRUE(sanGenerate("adapters=1,ports=3,targets=2,luns=4,paths=1", one, error)) << error;
    // Compares the generated texts, so any change in the default output, even in spacing, fails
    // here unless paths=1 changes alike.
    EXPECT_EQ(single, one);
    SanPtr san = load(text, error);
    ASSERT_NE(san, nullptr) << error;
    // Ports 0 and 1 share two targets of two ports; port 2 has no partner.
    ASSERT_EQ(san->targets.size(), 4u);
    // Two targets for the pair and two for the lone port 2 make 4, not 6. The shared targets come
    // first and have two ports each; the other two have one.
    for (size_t t = 0; t < 4; t++) {
        SCOPED_TRACE(t);
        ASSERT_EQ(san->targets[t].ports.size(), t < 2 ? 2u : 1u);
        if (t < 2) {
            EXPECT_NE(san->targets[t].ports[0].info.fabric, san->targets[t].ports[1].info.fabric);
        }
    }
    for (const AdapterPort& p : san->adapters[0].ports) {
        EXPECT_EQ(p.discovered.size(), 2u);
        // 2 targets x 4 LUNs, for the unpaired port as well. A shared LUN is counted once in each
        // of its two adapter ports.
        EXPECT_EQ(p.mappingCount, 8u) << "every LUN mapped through each port";
    }
}

// Covers values on both sides of the allowed range, a value that is not a number and an unknown
// key. An unknown item is quoted whole, with its value.
TEST(SimLoad, GeneratorRejectsBadSizes)
{
    std::string text, error;
    EXPECT_FALSE(sanGenerate("paths=3", text, error));
    EXPECT_NE(error.find("paths must be a number from 1 to 2"), std::string::npos) << error;
    EXPECT_FALSE(sanGenerate("paths=0", text, error));
    EXPECT_NE(error.find("paths must be a number from 1 to 2"), std::string::npos) << error;
    // Here paths=2 is within range, but 1 adapter x 1 port leaves nothing to pair, so the check
    // depends on the other items too.
    EXPECT_FALSE(sanGenerate("adapters=1,ports=1,paths=2", text, error));
    EXPECT_NE(error.find("paths=2 needs two adapter ports"), std::string::npos) << error;
    EXPECT_FALSE(sanGenerate("adapters=x", text, error));
    EXPECT_NE(error.find("adapters must be a number"), std::string::npos) << error;
    EXPECT_FALSE(sanGenerate("disks=3", text, error));
    EXPECT_NE(error.find("unknown item \"disks=3\""), std::string::npos) << error;
}

} // namespace
