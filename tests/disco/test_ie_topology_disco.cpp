#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "text.h"
#include "ie_topology_disco.h"
#include "simsan.h"
#include "trace.h"
#include "tracelog.h"

namespace {

// When set, CT requests are answered here instead of by the simulator: GPL
// with `gplPorts` ports, GAPNL with `gapnlEntries` attached ports, anything
// else accepted with a zero payload.
struct BigFabric {
    uint32_t gplPorts;
    uint32_t gapnlEntries;
};
const BigFabric* g_bigFabric = nullptr;

void putBe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

extern "C" HBA_STATUS HBA_SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* request,
                                           HBA_UINT32 requestSize, void* response,
                                           HBA_UINT32* responseSizeInOut)
{
    if (g_bigFabric == nullptr) {
        using Fn = HBA_STATUS (*)(HBA_HANDLE, HBA_WWN, void*, HBA_UINT32, void*, HBA_UINT32*);
        static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "HBA_SendCTPassThruV2"));
        return real(handle, port, request, requestSize, response, responseSizeInOut);
    }
    const unsigned char* req = static_cast<const unsigned char*>(request);
    unsigned char* rsp = static_cast<unsigned char*>(response);
    const HBA_UINT32 responseSize = *responseSizeInOut;
    memset(rsp, 0, responseSize);
    rsp[8] = 0x80;
    rsp[9] = 0x02;
    const unsigned command = (req[8] << 8) | req[9];
    const uint32_t entries = command == 0x0118   ? g_bigFabric->gplPorts
                             : command == 0x0124 ? g_bigFabric->gapnlEntries
                                                 : 0;
    if (entries > 0) {
        putBe32(rsp + 16, entries);
        for (uint32_t i = 0; i < entries && 20 + (i + 1) * 12 <= responseSize; ++i)
            putBe32(rsp + 20 + i * 12 + 4, i + 1); // distinct names
    }
    return HBA_STATUS_OK;
}

namespace {

// One adapter port in a fabric of one switch with three ports: the first
// attached to the adapter port, the second to a target with explicit GAPNL
// flags and type, the third free.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001" } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ], "luns": [ { "lun": 0 } ] } ],
  "fabrics": [ { "switches": [ { "wwn": "100000000000aaaa", "ports": [
      { "wwn": "2000000000000a00", "number": 0, "attached": ["1000000000000001"] },
      { "wwn": "2000000000000a01", "number": 1,
        "attached": [ { "wwn": "5000000000000001", "flags": 1, "type": 2 } ] },
      { "wwn": "2000000000000a02", "number": 7 } ] } ] } ]
})";

const char* const kAdapterPort = "1000000000000001";
const char* const kSwitch = "100000000000aaaa";

PtrVector* specifiers(const std::vector<std::pair<const char*, const char*>>& pairs)
{
    PtrVector* list = vectorCreate(4);
    for (const auto& p : pairs) {
        IESpecifier* s = fca_createIESpecifier();
        textCopy(s->adapterPWWN, sizeof s->adapterPWWN, p.first);
        textCopy(s->ieWWN, sizeof s->ieWWN, p.second);
        vectorAppend(list, s);
    }
    return list;
}

IETopology* topologyAt(PtrVector* list, int i)
{
    return static_cast<IETopology*>(vectorElementAt(list, i));
}

IEPortAsset* portAt(IETopology* t, int i)
{
    return static_cast<IEPortAsset*>(vectorElementAt(t->ports, i));
}

IEAttachedPortAsset* attachedAt(IEPortAsset* p, int i)
{
    return static_cast<IEAttachedPortAsset*>(vectorElementAt(p->attachedPorts, i));
}

// The CT command codes sent, in order.
std::vector<std::string> ctCommands(const SimSan& san)
{
    std::vector<std::string> cmds;
    for (const std::string& line : san.calls("HBA_SendCTPassThruV2"))
        cmds.push_back(SimSan::field(line, "cmd"));
    return cmds;
}

struct Discovery {
    PtrVector* specs;
    PtrVector* topologies = vectorCreate(4);
    explicit Discovery(PtrVector* s) : specs(s) { }
    ~Discovery()
    {
        fca_destroyList(specs, fca_destroyIESpecifier);
        fca_destroyList(topologies, fca_destroyIETopology);
    }
    void run()
    {
        fcad_discoverAllIETopology(specs, topologies);
    }
};

} // namespace

// Ports in answer order with every field; GPPN, GPS and GAPNL sent for each
// port in that order before the next port is asked; the adapter is closed.
TEST(IETopologyDisco, PortsAttachedPortsAndCallOrder)
{
    SimSan san(kSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Discovery d(specifiers({{kAdapterPort, kSwitch}}));
    d.run();

    ASSERT_EQ(1u, vectorSize(d.topologies));
    IETopology* t = topologyAt(d.topologies, 0);
    EXPECT_STREQ(kSwitch, t->wwn);
    ASSERT_EQ(3u, vectorSize(t->ports));

    struct Expected {
        const char* wwn;
        uint32_t number, state, type;
        size_t attached;
    } const expected[] = {
        {"2000000000000a00", 0, 1, 0x81, 1},
        {"2000000000000a01", 1, 1, 0x81, 1},
        {"2000000000000a02", 7, 2, 0x00, 0}, // free: unidentified
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        IEPortAsset* p = portAt(t, i);
        EXPECT_STREQ(expected[i].wwn, p->wwn);
        EXPECT_EQ(7u, p->moduleType);
        EXPECT_EQ(3u, p->txType);
        EXPECT_EQ(expected[i].type, p->type);
        EXPECT_EQ(expected[i].number, p->physicalPortNumber);
        EXPECT_EQ(expected[i].state, p->state);
        EXPECT_EQ(expected[i].attached, vectorSize(p->attachedPorts));
    }
    IEAttachedPortAsset* host = attachedAt(portAt(t, 0), 0);
    EXPECT_STREQ("1000000000000001", host->wwn);
    EXPECT_EQ(1u, host->type);
    EXPECT_EQ(0u, host->flags);
    // GAPNL entry byte 10 = 0x01, byte 11 = 0x02.
    IEAttachedPortAsset* disk = attachedAt(portAt(t, 1), 0);
    EXPECT_STREQ("5000000000000001", disk->wwn);
    EXPECT_EQ(1u, disk->flags);
    EXPECT_EQ(2u, disk->type);

    const std::vector<std::string> perPort = {"0x0122", "0x0126", "0x0124"};
    std::vector<std::string> want = {"0x0118"};
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), perPort.begin(), perPort.end());
    EXPECT_EQ(want, ctCommands(san));
    EXPECT_EQ(san.calls("HBA_OpenAdapter").size(), san.calls("HBA_CloseAdapter").size());
}

// An adapter port no adapter has: trace message with its WWN, no topology,
// and the following specifiers are still served; repeats are not merged.
TEST(IETopologyDisco, UnknownAdapterPortIsSkipped)
{
    TraceLog log(1);
    SimSan san(kSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Discovery d(
        specifiers({{"10000000000000ff", kSwitch}, {kAdapterPort, kSwitch}, {kAdapterPort, kSwitch}}));
    d.run();

    EXPECT_NE(std::string::npos,
              log.text().find(
                  "WARN: fcad_discoverAllIETopology:  Unable to open adapter with PWWN 10000000000000ff\n"));
    ASSERT_EQ(2u, vectorSize(d.topologies));
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(kSwitch, topologyAt(d.topologies, i)->wwn);
        EXPECT_EQ(3u, vectorSize(topologyAt(d.topologies, i)->ports));
    }
    EXPECT_EQ(2u, san.count("cmd=0x0118"));
}

// A GPL that fails or is rejected leaves the topology with its WWN and no
// ports, and no port request is sent. An unknown element is rejected too.
TEST(IETopologyDisco, FailedOrRejectedPortList)
{
    struct Case {
        const char* name;
        const char* fault;
        const char* element;
    } const cases[] = {
        {"rejected", R"({"command": "GPL", "ct": {"reason": 9, "explanation": 0}})", kSwitch},
        {"failed", R"({"command": "GPL", "status": "ERROR"})", kSwitch},
        {"unknown element", "", "10000000000000bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = kSan;
        if (*c.fault)
            json = json.substr(0, json.rfind('}')) + R"(, "faults": [ )" + c.fault + " ] }";
        SimSan san(json);
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        Discovery d(specifiers({{kAdapterPort, c.element}}));
        d.run();
        ASSERT_EQ(1u, vectorSize(d.topologies));
        EXPECT_STREQ(c.element, topologyAt(d.topologies, 0)->wwn);
        EXPECT_EQ(0u, vectorSize(topologyAt(d.topologies, 0)->ports));
        EXPECT_EQ(std::vector<std::string> {"0x0118"}, ctCommands(san));
    }
}

// Port requests that fail or are rejected leave that port's fields at 0 and
// do not stop the other requests.
TEST(IETopologyDisco, FailedPortRequestsLeaveZeroes)
{
    std::string json = kSan;
    json = json.substr(0, json.rfind('}')) +
           R"(, "faults": [ {"command": "GPPN", "status": "ERROR"},
                            {"command": "GPS", "ct": {"reason": 9}},
                            {"command": "GAPNL", "after": 1, "times": 1, "ct": {"reason": 9}} ] })";
    SimSan san(json);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Discovery d(specifiers({{kAdapterPort, kSwitch}}));
    d.run();
    IETopology* t = topologyAt(d.topologies, 0);
    ASSERT_EQ(3u, vectorSize(t->ports));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0u, portAt(t, i)->physicalPortNumber);
        EXPECT_EQ(0u, portAt(t, i)->state);
    }
    EXPECT_EQ(1u, vectorSize(portAt(t, 0)->attachedPorts));
    EXPECT_EQ(0u, vectorSize(portAt(t, 1)->attachedPorts));
}

// A null list: trace message and no library call at all.
TEST(IETopologyDisco, NullListsAreRefused)
{
    TraceLog log(1);
    SimSan san(kSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    san.clearLog();
    PtrVector* list = vectorCreate(1);
    fcad_discoverAllIETopology(nullptr, list);
    fcad_discoverAllIETopology(list, nullptr);
    vectorDestroy(list);
    EXPECT_TRUE(san.log().empty());
    const std::string text = log.text();
    const std::string message = "WARN: fcad_discoverAllIETopology:  NULL args\n";
    const size_t first = text.find(message);
    ASSERT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, text.find(message, first + 1));
}

// Answers of random size, status and bytes (counts far beyond the buffer
// included) never make discovery read past a response: checked under ASan.
TEST(IETopologyDisco, RandomFabricAnswersStayInsideResponses)
{
    for (int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        setenv("FCSIM_RANDOM", std::to_string(seed).c_str(), 1);
        SimSan san(kSan);
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        Discovery d(specifiers({{kAdapterPort, kSwitch}}));
        d.run();
        ASSERT_EQ(1u, vectorSize(d.topologies));
        // A GPL response of 65536 bytes holds at most (65536 - 20) / 12 entries.
        EXPECT_LE(vectorSize(topologyAt(d.topologies, 0)->ports), 5459u);
    }
    unsetenv("FCSIM_RANDOM");
}

// A fabric announcing long lists: one run (every specifier of one call)
// keeps at most 65536 ports and 65536 attached ports, with one warning for
// each bound, instead of elements x ports x entries records. Elements after
// the port records are spent are still recorded, without asking GPL.
TEST(IETopologyDisco, PortsAndAttachedPortsOfOneRunAreBounded)
{
    struct Case {
        const char* name;
        BigFabric fabric;
        int elements;
        unsigned ports;       // port records of the whole run
        unsigned attached;    // attached-port records of the whole run
        unsigned portsOfLast; // port records of the last element
        const char* warning;  // expected once; nullptr: no warning
    };
    const Case cases[] = {
        {"attached ports of one element",
         {600, 200},
         1,
         600,
         65536,
         600,
         "IE topology of 100000000000aaaa: more than 65536 attached ports in this query, the rest left "
         "out\n"},
        {"attached ports over elements",
         {100, 300},
         3,
         300,
         65536,
         100,
         "IE topology of 100000000000aaaa: more than 65536 attached ports in this query, the rest left "
         "out\n"},
        {"ports over elements",
         {5000, 0},
         15,
         65536,
         0,
         0,
         "IE topology of 100000000000aaaa: more than 65536 ports in this query, the rest left out\n"},
        {"within both", {100, 100}, 6, 600, 60000, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSan san(kSan);
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        TraceLog log(2);
        g_bigFabric = &c.fabric;
        Discovery d(specifiers(
            std::vector<std::pair<const char*, const char*>>(c.elements, {kAdapterPort, kSwitch})));
        d.run();
        g_bigFabric = nullptr;
        ASSERT_EQ(unsigned(c.elements), vectorSize(d.topologies));
        unsigned ports = 0, attached = 0;
        for (int e = 0; e < c.elements; ++e) {
            IETopology* t = topologyAt(d.topologies, e);
            ports += vectorSize(t->ports);
            for (int i = 0; i < int(vectorSize(t->ports)); ++i)
                attached += vectorSize(portAt(t, i)->attachedPorts);
        }
        EXPECT_EQ(c.ports, ports);
        EXPECT_EQ(c.attached, attached);
        EXPECT_EQ(c.portsOfLast, vectorSize(topologyAt(d.topologies, c.elements - 1)->ports));
        EXPECT_EQ(0u, log.count("the rest left out") - (c.warning != nullptr ? log.count(c.warning) : 0));
        if (c.warning != nullptr) {
            EXPECT_EQ(1u, log.count(c.warning));
        }
    }
}
