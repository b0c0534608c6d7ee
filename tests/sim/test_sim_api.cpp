// FC-HBA library semantics of the simulator: life cycle, adapter handles,
// attributes and statistics, RNID, target mappings, faults on demand, the
// call log and the random answer mode.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "simsan.h"

namespace {

// Fills from wwn[7] backwards, so the most significant byte lands first: 0x1000000000000001
// becomes 10 00 00 00 00 00 00 01, the same order as the hex strings in the SAN text.
HBA_WWN W(uint64_t v)
{
    HBA_WWN w;
    for (int i = 7; i >= 0; i--, v >>= 8)
        w.wwn[i] = static_cast<uint8_t>(v);
    return w;
}

// The inverse of W, so U(W(x)) == x. HBA_WWN is a plain C struct without an operator==, so the
// tests compare WWNs as numbers.
uint64_t U(const HBA_WWN& w)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | w.wwn[i];
    return v;
}

// Two adapters: fcsim-0 with two ports (port 0 sees two targets, one of
// them through auto mappings), fcsim-1 with one port.
std::string san(const std::string& faults = "[]")
{
    // The faults text is pasted in unchanged as the value of the last key, so it must be a
    // complete JSON array. Many expectations below rest on details here: port 0 has two explicit
    // mappings, port 1 and beta each get three automatic ones from the "count": 3 target, and both
    // the null counter and the port with "statistics": false are deliberate cases.
    return R"({
  "adapters": [
    {"name": "alpha", "manufacturer": "M", "serialNumber": "S1", "model": "MOD", "modelDescription": "D",
     "nodeWWN": "2000000000000001", "nodeSymbolicName": "NS", "hardwareVersion": "H", "driverVersion": "DV",
     "optionROMVersion": "O", "firmwareVersion": "F", "vendorSpecificID": 77, "driverName": "drv",
     "ports": [
      {"portWWN": "1000000000000001", "fcId": "0x010203", "portType": "nport", "portState": "online",
       "classOfService": 12, "supportedSpeed": ["2G", "4G", "8G"], "speed": "8G", "maxFrameSize": 2112,
       "symbolicName": "p0", "osDeviceName": "host7", "fabric": "f",
       "discovered": ["5000000000000001", "5000000000000002"],
       "statistics": {"linkFailureCount": 3, "lossOfSyncCount": 4, "lossOfSignalCount": null, "invalidCRCCount": 9},
       "mappings": [{"target": "5000000000000001", "lun": 1, "osDeviceName": "/dev/sdq", "scsiBus": 2, "scsiTarget": 3, "scsiLun": 4},
                    {"target": "5000000000000002", "lun": 0}]},
      {"portWWN": "1000000000000002", "statistics": false, "discovered": ["5000000000000002"], "mappings": "auto"}]},
    {"name": "beta", "perPortMappings": false, "ports": [{"portWWN": "1000000000000003", "discovered": ["5000000000000002"], "mappings": "auto"}]}],
  "targets": [
    {"ports": [{"portWWN": "5000000000000001", "fcId": "0x0a0b0c"}],
     "rnid": {"vendorUnique": {"hex": "000102030405060708090a0b0c0d0e0f"}, "ipAddress": "192.168.1.2",
              "flags": "0x8000", "udpPort": 161, "associatedType": 9},
     "luns": [{"lun": 0}, {"lun": 1, "designators": [{"type": "eui64", "hex": "0011223344556677"}]}]},
    {"ports": [{"portWWN": "5000000000000002"}], "rnid": false, "luns": [{"lun": 0, "count": 3}]}],
  "fabrics": [{"name": "f", "wwn": "100000000000000f"}],
  "faults": )" +
           faults + "}";
}

// There is no SetUp: each test builds its own SimSan, because the SAN text differs between tests
// and the life cycle test needs to run code before a SAN is loaded.
class SimApi : public ::testing::Test {
protected:
    HBA_HANDLE open(const char* name)
    {
        return HBA_OpenAdapter(const_cast<char*>(name));
    }
};

TEST_F(SimApi, LibraryLifeCycleAndSwitchingSans)
{
    // These calls take no handle, so the state they see belongs to the whole process. They must
    // come before the first SimSan is loaded.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u) << "nothing before the library is loaded";
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_ERROR);
    {
        // The scope ends this SimSan before the next one is made, and the explicit unload comes
        // first, so that the second load starts from an unloaded library.
        SimSan one(san());
        ASSERT_EQ(one.load(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_GetVersion(), 2u);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);
        one.unload();
    }
    SimSan other(R"({"adapters": [{"name": "gamma"}]})");
    ASSERT_EQ(other.load(), HBA_STATUS_OK);
    // The count drops from two to one and the name is the new one, so nothing of the first SAN is
    // left over. An adapter with only a name and no ports is enough to load.
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char name[256];
    ASSERT_EQ(HBA_GetAdapterName(0, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, "gamma");
    other.unload();
    // Without SAN text the library loads its built-in SAN. Its two adapters differ in number from
    // the single one loaded just before, so a stale SAN would show.
    SimSan builtIn;
    ASSERT_EQ(builtIn.load(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u) << "the default SAN";
}

TEST_F(SimApi, BadSanFileFailsTheLoadWithOneMessage)
{
    // The last key is a misspelling of portWWN. An unknown field has to stop the load rather than
    // be ignored, and the message gives the path to the object that holds it.
    SimSan bad(R"({"adapters": [{"ports": [{"portWWN": "1000000000000001", "portWWM": "x"}]}]})");
    // Only the load runs while stderr is captured. The comparison below is for the whole text, so
    // a second message or a missing newline would fail it too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(bad.load(), HBA_STATUS_ERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "fcsim: " + bad.sanPath() + ": adapters[0].ports[0]: unknown field \"portWWM\"\n");
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    // After the failed load even the name that an unnamed first adapter would get opens nothing.
    EXPECT_EQ(HBA_OpenAdapter(const_cast<char*>("fcsim-0")), 0u);
    // The failed load is logged as well, with the numeric value of HBA_STATUS_ERROR.
    std::vector<std::string> lines = bad.calls("HBA_LoadLibrary");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(SimSan::field(lines[0], "status"), "1");
}

TEST_F(SimApi, AdapterNamesAndHandles)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    char name[256];
    // The SAN has adapters 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(HBA_GetAdapterName(2, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(open("nope"), 0u);
    // Two handles to the same adapter are needed to show that closing one leaves the other usable:
    // b must turn invalid below while a still answers.
    HBA_HANDLE a = open("alpha"), b = open("alpha");
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b) << "each open gets its own handle";
    EXPECT_LE(a, 0xFFFFu) << "the system wrapper keeps 16 bits of a vendor handle";
    HBA_ADAPTERATTRIBUTES attrs;
    HBA_CloseAdapter(b);
    EXPECT_EQ(HBA_GetAdapterAttributes(b, &attrs), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(HBA_GetAdapterAttributes(a, &attrs), HBA_STATUS_OK);
    HBA_HANDLE byWwn = 0;
    // The handle comes back through the first argument and the return value is the status, unlike
    // HBA_OpenAdapter. The single port tells beta from alpha, which has two.
    EXPECT_EQ(HBA_OpenAdapterByWWN(&byWwn, W(0x1000000000000003ull)), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetAdapterAttributes(byWwn, &attrs), HBA_STATUS_OK);
    EXPECT_EQ(attrs.NumberOfPorts, 1u) << "opened beta by its port WWN";
    EXPECT_EQ(HBA_OpenAdapterByWWN(&byWwn, W(0x2000000000000001ull)), HBA_STATUS_OK) << "node WWN";
    // This WWN is a target port that alpha discovers. Being visible to an adapter is not enough:
    // the WWN must be one of the adapter's own.
    EXPECT_EQ(HBA_OpenAdapterByWWN(&byWwn, W(0x5000000000000001ull)), HBA_STATUS_ERROR_ILLEGAL_WWN);
}

TEST_F(SimApi, AttributesAsWritten)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    HBA_ADAPTERATTRIBUTES a;
    ASSERT_EQ(HBA_GetAdapterAttributes(h, &a), HBA_STATUS_OK);
    // The strings in the SAN text all differ, so two fields filled from each other's source would
    // be noticed here.
    EXPECT_STREQ(a.Manufacturer, "M");
    EXPECT_STREQ(a.SerialNumber, "S1");
    EXPECT_STREQ(a.Model, "MOD");
    EXPECT_STREQ(a.ModelDescription, "D");
    EXPECT_EQ(U(a.NodeWWN), 0x2000000000000001ull);
    EXPECT_STREQ(a.NodeSymbolicName, "NS");
    EXPECT_STREQ(a.HardwareVersion, "H");
    EXPECT_STREQ(a.DriverVersion, "DV");
    EXPECT_STREQ(a.OptionROMVersion, "O");
    EXPECT_STREQ(a.FirmwareVersion, "F");
    EXPECT_EQ(a.VendorSpecificID, 77u);
    EXPECT_EQ(a.NumberOfPorts, 2u);
    EXPECT_STREQ(a.DriverName, "drv");
    HBA_PORTATTRIBUTES p;
    ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(U(p.PortWWN), 0x1000000000000001ull);
    // The port entry has no node WWN of its own, so the value comes from the adapter's nodeWWN.
    EXPECT_EQ(U(p.NodeWWN), 0x2000000000000001ull);
    EXPECT_EQ(p.PortFcId, 0x010203u);
    EXPECT_EQ(p.PortType, HBA_PORTTYPE_NPORT);
    EXPECT_EQ(p.PortState, HBA_PORTSTATE_ONLINE);
    EXPECT_EQ(p.PortSupportedClassofService, 12u);
    // Speeds are bit flags that do not follow the number of gigabits: 2G is 2, 4G is 8 and 8G is
    // 0x10, because the value 4 stands for 10G. The three together make 0x1A.
    EXPECT_EQ(p.PortSupportedSpeed, 2u | 8u | 0x10u);
    EXPECT_EQ(p.PortSpeed, 0x10u);
    EXPECT_EQ(p.PortMaxFrameSize, 2112u);
    EXPECT_STREQ(p.PortSymbolicName, "p0");
    EXPECT_STREQ(p.OSDeviceName, "host7");
    // The port names its fabric only as "f". The WWN is found through the entry of that name in
    // the "fabrics" list.
    EXPECT_EQ(U(p.FabricName), 0x100000000000000full);
    EXPECT_EQ(p.NumberofDiscoveredPorts, 2u);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 2, &p), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // The second argument picks the local port and the third the position in its "discovered"
    // list. The FC ID comes from the target's own entry, not from the adapter port.
    ASSERT_EQ(HBA_GetDiscoveredPortAttributes(h, 0, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(U(p.PortWWN), 0x5000000000000001ull);
    EXPECT_EQ(p.PortFcId, 0x0a0b0cu);
    EXPECT_EQ(HBA_GetDiscoveredPortAttributes(h, 0, 2, &p), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // The lookup by WWN covers both the ports that the adapter discovers and its own ports, here
    // one of each.
    EXPECT_EQ(HBA_GetPortAttributesByWWN(h, W(0x5000000000000002ull), &p), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetPortAttributesByWWN(h, W(0x1000000000000002ull), &p), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetPortAttributesByWWN(h, W(0x1000000000000003ull), &p), HBA_STATUS_ERROR_ILLEGAL_WWN)
        << "a port of another adapter that this one does not see";
}

TEST_F(SimApi, StatisticsOrNotAvailable)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    HBA_PORTSTATISTICS st;
    ASSERT_EQ(HBA_GetPortStatistics(h, 0, &st), HBA_STATUS_OK);
    EXPECT_EQ(st.LinkFailureCount, 3);
    EXPECT_EQ(st.LossOfSyncCount, 4);
    EXPECT_EQ(fcad_hbaToU64(st.LossOfSignalCount), ~0ull) << "null: all bits set";
    EXPECT_EQ(st.InvalidCRCCount, 9);
    EXPECT_EQ(st.PrimitiveSeqProtocolErrCount, 0);
    EXPECT_EQ(HBA_GetPortStatistics(h, 1, &st), HBA_STATUS_ERROR_NOT_SUPPORTED);
    HBA_ResetStatistics(h, 0);
    ASSERT_EQ(HBA_GetPortStatistics(h, 0, &st), HBA_STATUS_OK);
    EXPECT_EQ(st.LinkFailureCount, 0);
    EXPECT_EQ(fcad_hbaToU64(st.LossOfSignalCount), ~0ull) << "still not available after a reset";
}

TEST_F(SimApi, RnidGeneralTopologyFormat)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    uint8_t r[100];
    // The fill value makes untouched bytes visible: r[76], the first byte past the reply, must
    // still be 0xEE at the end.
    std::memset(r, 0xEE, sizeof r);
    // The size is the buffer's room on the way in and the reply's length on the way out. 76 is an
    // exact fit: 4 bytes for the accept word, 4 for format and lengths, 16 for the two WWNs and 52
    // for the topology data.
    HBA_UINT32 size = 76;
    ASSERT_EQ(HBA_SendRNID(h, W(0x5000000000000001ull), PORT_WWN, r, &size), HBA_STATUS_OK);
    ASSERT_EQ(size, 76u);
    EXPECT_EQ(r[0], 0x02) << "LS_ACC";
    EXPECT_EQ(r[4], 0xDF) << "general topology format";
    // The common part holds the port WWN and the node WWN, 8 bytes each. The specific part that
    // follows it has its own length in r[7].
    EXPECT_EQ(r[5], 16);
    EXPECT_EQ(r[7], 52);
    EXPECT_EQ(U(*reinterpret_cast<HBA_WWN*>(r + 8)), 0x5000000000000001ull);
    // The SAN text gives this target no node WWN, so this is the simulator's default for it. It
    // equals alpha's nodeWWN in value, and the NODE_WWN request at the end of the test relies on
    // it.
    EXPECT_EQ(U(*reinterpret_cast<HBA_WWN*>(r + 16)), 0x2000000000000001ull);
    // The vendor unique bytes start at 24, after the 8 header bytes and the two WWNs. The hex
    // string counts up from 00 to 0f, so a shifted or swapped byte shows by its index.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(r[24 + i], i) << "vendor unique byte " << i;
    // The associated type is a big-endian 32-bit word at bytes 40 to 43, so a small value appears
    // only in the last one. The UDP port at 54 and 55 works the same way.
    EXPECT_EQ(r[43], 9) << "associated type";
    EXPECT_EQ(r[53], 1) << "IPv4";
    EXPECT_EQ(r[55], 161);
    // The address field has 16 bytes, 56 to 71, and an IPv4 address sits in the last four.
    EXPECT_EQ(std::vector<uint8_t>(r + 68, r + 72), (std::vector<uint8_t> {192, 168, 1, 2}));
    EXPECT_EQ(r[74], 0x80);
    EXPECT_EQ(r[75], 0x00);
    EXPECT_EQ(r[76], 0xEE);
    // V2 names the local port and the format; the common format is 24 bytes.
    size = 76;
    // The size is set back to 76 before each request, because the previous call has overwritten it
    // with the length of its reply.
    EXPECT_EQ(HBA_SendRNIDV2(h, W(0x1000000000000001ull), W(0x5000000000000001ull), 0, 0x00, r, &size),
              HBA_STATUS_OK);
    // The common format leaves out the 52 bytes of topology data: 76 - 52 = 24.
    EXPECT_EQ(size, 24u);
    size = 76;
    // 0x10 is neither the common format nor the topology format, so the request is rejected
    // instead of being answered in another format.
    EXPECT_EQ(HBA_SendRNIDV2(h, W(0x1000000000000001ull), W(0x5000000000000001ull), 0, 0x10, r, &size),
              HBA_STATUS_ERROR_ELS_REJECT);
    size = 76;
    EXPECT_EQ(HBA_SendRNID(h, W(0x5000000000000002ull), PORT_WWN, r, &size), HBA_STATUS_ERROR_ELS_REJECT)
        << "a port without RNID";
    size = 76;
    // This WWN is nowhere in the SAN, which is an illegal WWN. The request before it reached an
    // existing port that rejects RNID, and callers can tell the two cases apart by status.
    EXPECT_EQ(HBA_SendRNID(h, W(0x5000000000000099ull), PORT_WWN, r, &size), HBA_STATUS_ERROR_ILLEGAL_WWN);
    size = 76;
    EXPECT_EQ(HBA_SendRNID(h, W(0x2000000000000001ull), NODE_WWN, r, &size), HBA_STATUS_OK)
        << "by the target's node WWN";
}

// Mapping buffers for n entries.
template <typename M, typename E>
std::vector<char> mappingBuffer(uint32_t n)
{
    // The mapping structs already contain one entry, so only n - 1 more are added: for n = 2 the
    // buffer is sizeof(M) + sizeof(E). The test for 0 keeps the unsigned n - 1 from wrapping round
    // to a huge size.
    std::vector<char> b(sizeof(M) + (n ? n - 1 : 0) * sizeof(E));
    // The library reads this field as the room available and overwrites it with a count, so it
    // must be set before every call.
    reinterpret_cast<M*>(b.data())->NumberOfEntries = n;
    return b;
}

TEST_F(SimApi, TargetMappings)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    auto v2 = mappingBuffer<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(1);
    auto* m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(v2.data());
    EXPECT_EQ(HBA_GetFcpTargetMappingV2(h, W(0x1000000000000001ull), m2), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(m2->NumberOfEntries, 2u) << "the number needed";
    v2 = mappingBuffer<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(2);
    m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(v2.data());
    ASSERT_EQ(HBA_GetFcpTargetMappingV2(h, W(0x1000000000000001ull), m2), HBA_STATUS_OK);
    ASSERT_EQ(m2->NumberOfEntries, 2u);
    const HBA_FCPSCSIENTRYV2& e = m2->entry[0];
    EXPECT_STREQ(e.ScsiId.OSDeviceName, "/dev/sdq");
    EXPECT_EQ(e.ScsiId.ScsiBusNumber, 2u);
    EXPECT_EQ(e.ScsiId.ScsiTargetNumber, 3u);
    EXPECT_EQ(e.ScsiId.ScsiOSLun, 4u);
    EXPECT_EQ(e.FcpId.FcId, 0x0a0b0cu);
    EXPECT_EQ(U(e.FcpId.PortWWN), 0x5000000000000001ull);
    EXPECT_EQ(U(e.FcpId.NodeWWN), 0x2000000000000001ull);
    EXPECT_EQ(fcad_hbaToU64(e.FcpId.FcpLun), 0x0001000000000000ull);
    // The LUID carries the logical unit's designation descriptor.
    const uint8_t* luid = reinterpret_cast<const uint8_t*>(e.LUID.buffer);
    EXPECT_EQ(std::vector<uint8_t>(luid, luid + 12),
              (std::vector<uint8_t> {0x01, 0x02, 0, 8, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(m2->entry[1].ScsiId.ScsiTargetNumber, 1u) << "default: the target's place among the discovered";
    // Adapter-wide: both ports' entries, port by port.
    auto v1 = mappingBuffer<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>(4);
    auto* m1 = reinterpret_cast<HBA_FCPTARGETMAPPING*>(v1.data());
    EXPECT_EQ(HBA_GetFcpTargetMapping(h, m1), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(m1->NumberOfEntries, 5u);
    v1 = mappingBuffer<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>(5);
    m1 = reinterpret_cast<HBA_FCPTARGETMAPPING*>(v1.data());
    ASSERT_EQ(HBA_GetFcpTargetMapping(h, m1), HBA_STATUS_OK);
    EXPECT_STREQ(m1->entry[0].ScsiId.OSDeviceName, "/dev/sdq");
    EXPECT_STREQ(m1->entry[2].ScsiId.OSDeviceName, "/dev/sda") << "auto mappings";
    EXPECT_STREQ(m1->entry[4].ScsiId.OSDeviceName, "/dev/sdc");
    EXPECT_EQ(m1->entry[4].ScsiId.ScsiOSLun, 2u);
    // An adapter without per-port mappings.
    HBA_HANDLE b = open("beta");
    EXPECT_EQ(HBA_GetFcpTargetMappingV2(b, W(0x1000000000000003ull), m2), HBA_STATUS_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(HBA_GetFcpTargetMapping(b, m1), HBA_STATUS_OK);
    EXPECT_STREQ(m1->entry[0].ScsiId.OSDeviceName, "/dev/sdd") << "auto names continue over the SAN";
}

TEST_F(SimApi, MoreThan1024Mappings)
{
    SimSan big(
        R"({"adapters": [{"ports": [{"portWWN": "1000000000000001", "discovered": ["5000000000000003"], "mappings": "auto"}]}],
                   "targets": [{"ports": [{"portWWN": "5000000000000003"}], "luns": [{"lun": 0, "count": 1500}]}]})");
    ASSERT_EQ(big.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("fcsim-0");
    auto v2 = mappingBuffer<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(1024);
    auto* m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(v2.data());
    EXPECT_EQ(HBA_GetFcpTargetMappingV2(h, W(0x1000000000000001ull), m2), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(m2->NumberOfEntries, 1500u);
    v2 = mappingBuffer<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(1500);
    m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(v2.data());
    ASSERT_EQ(HBA_GetFcpTargetMappingV2(h, W(0x1000000000000001ull), m2), HBA_STATUS_OK);
    EXPECT_EQ(fcad_hbaToU64(m2->entry[1499].FcpId.FcpLun), 0x45DB000000000000ull)
        << "LUN 1499, flat addressing";
    EXPECT_STREQ(m2->entry[1499].ScsiId.OSDeviceName, "/dev/sdber");
}

// These tests pass a fault list to the SAN text. A fault applies where every key it has matches
// the call, and a key it lacks does not restrict it.
class SimFault : public ::testing::Test {
protected:
    HBA_HANDLE open(const char* name)
    {
        return HBA_OpenAdapter(const_cast<char*>(name));
    }
};

TEST_F(SimFault, AdapterThatWillNotOpen)
{
    // The fault has no "times", so it does not wear off: beta is opened twice to show this, while
    // alpha is not affected.
    SimSan s(san(R"([{"call": "OpenAdapter", "adapter": "beta", "status": "ERROR"}])"));
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    EXPECT_NE(open("alpha"), 0u);
    EXPECT_EQ(open("beta"), 0u);
    EXPECT_EQ(open("beta"), 0u) << "always";
    std::vector<std::string> lines = s.calls("HBA_OpenAdapter");
    ASSERT_EQ(lines.size(), 3u);
    // lines[0] is the open of alpha, so lines[1] is the first failed one. A faulted call is logged
    // like others, with the fault noted beside the handle of 0.
    EXPECT_EQ(SimSan::field(lines[1], "fault"), "0");
    EXPECT_EQ(SimSan::field(lines[1], "handle"), "0");
}

TEST_F(SimFault, StatusFaultsByCallAndPort)
{
    // The list mixes the accepted spellings: call names with and without the HBA_ prefix, and a
    // status as a name or as a number, where 2 is HBA_STATUS_ERROR_NOT_SUPPORTED.
    SimSan s(san(R"([
      {"call": "GetAdapterPortAttributes", "port": "1000000000000001", "status": "ERROR"},
      {"call": "HBA_GetPortStatistics", "status": "NOT_SUPPORTED"},
      {"call": "GetFcpTargetMappingV2", "status": 2},
      {"call": "GetDiscoveredPortAttributes", "target": "5000000000000002", "status": "UNAVAILABLE"}])"));
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    HBA_PORTATTRIBUTES p;
    EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 0, &p), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 1, &p), HBA_STATUS_OK) << "the other port is readable";
    HBA_PORTSTATISTICS st;
    EXPECT_EQ(HBA_GetPortStatistics(h, 0, &st), HBA_STATUS_ERROR_NOT_SUPPORTED);
    // The port has two mappings, so room for four rules out MORE_DATA and leaves the fault as the
    // reason for the error.
    auto v2 = mappingBuffer<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(4);
    EXPECT_EQ(HBA_GetFcpTargetMappingV2(h, W(0x1000000000000001ull),
                                        reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(v2.data())),
              HBA_STATUS_ERROR_NOT_SUPPORTED);
    // Index 0 is target ...01 and index 1 is target ...02, the one named by the fault.
    EXPECT_EQ(HBA_GetDiscoveredPortAttributes(h, 0, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetDiscoveredPortAttributes(h, 0, 1, &p), HBA_STATUS_ERROR_UNAVAILABLE);
}

TEST_F(SimFault, ScsiFaultsWithWindows)
{
    SimSan s(san(R"([
      {"command": "REPORT LUNS", "target": "5000000000000002", "sense": "illegalRequest"},
      {"command": "INQUIRY", "target": "5000000000000001", "lun": 1, "evpd": 1, "page": "0x83", "times": 1, "status": "ERROR"},
      {"command": "READ CAPACITY", "after": 1, "times": 1, "status": "TRY_AGAIN"}])"));
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    uint8_t buf[255], sense[18];
    EXPECT_EQ(HBA_SendReportLUNs(h, W(0x5000000000000002ull), buf, 16, sense, 18),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 5);
    EXPECT_EQ(sense[12], 0x20);
    EXPECT_EQ(HBA_SendReportLUNs(h, W(0x5000000000000001ull), buf, 16, sense, 18), HBA_STATUS_OK);
    // INQUIRY of page 83 fails once, then answers; other pages are untouched.
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(0x5000000000000001ull), fcad_u64ToHba(0x0001000000000000ull), 0, 0,
                                  buf, 36, sense, 18),
              HBA_STATUS_OK);
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(0x5000000000000001ull), fcad_u64ToHba(0x0001000000000000ull), 1, 0x83,
                                  buf, 255, sense, 18),
              HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(0x5000000000000001ull), fcad_u64ToHba(0x0001000000000000ull), 1, 0x83,
                                  buf, 255, sense, 18),
              HBA_STATUS_OK);
    // READ CAPACITY: the first call passes, the second fails, the third passes.
    std::vector<HBA_STATUS> got;
    for (int i = 0; i < 3; i++)
        got.push_back(HBA_SendReadCapacity(h, W(0x5000000000000001ull), 0, buf, 8, sense, 18));
    EXPECT_EQ(got, (std::vector<HBA_STATUS> {HBA_STATUS_OK, HBA_STATUS_ERROR_TRY_AGAIN, HBA_STATUS_OK}));
    // The V2 call is hit by the same command faults.
    HBA_UINT32 size = 16, senseSize = 18;
    uint8_t scsi = 0;
    EXPECT_EQ(HBA_ScsiReportLUNsV2(h, W(0x1000000000000001ull), W(0x5000000000000002ull), buf, &size, &scsi,
                                   sense, &senseSize),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(scsi, 2);
    EXPECT_EQ(senseSize, 18u);
}

TEST_F(SimFault, CtRejectOnDemand)
{
    // The two faults fail at different levels: "ct" makes the fabric server answer with a reject,
    // while "status" makes the library call itself fail. The adapter port is attached to a switch
    // port so that it has a server to ask.
    SimSan s(R"({"adapters": [{"ports": [{"portWWN": "1000000000000001"}]}],
      "fabrics": [{"switches": [{"wwn": "1000000000000a01", "ports": [{"wwn": "2000000000000a01", "attached": ["1000000000000001"]}]}]}],
      "faults": [{"command": "GMAL", "ct": {"reason": 9, "explanation": 8}}, {"command": "GIEL", "times": 1, "status": "BUSY"}]})");
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("fcsim-0");
    // A 16-byte CT header with type 0xFA, subtype 1 and command 0x0116, followed by the switch's
    // WWN as the operand.
    uint8_t req[24] = {1, 0, 0, 0, 0xFA, 1, 0, 0, 0x01, 0x16, 0,    0,
                       0, 0, 0, 0, 0x10, 0, 0, 0, 0,    0,    0x0a, 0x01};
    uint8_t rsp[300];
    HBA_UINT32 size = sizeof rsp;
    // The call succeeds although the command is rejected, because a reject is a valid answer. It
    // is found only in the 16 bytes of the reply: code 0x8001 with the reason and explanation from
    // the fault.
    ASSERT_EQ(HBA_SendCTPassThruV2(h, W(0x1000000000000001ull), req, 24, rsp, &size), HBA_STATUS_OK);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(rsp[8] << 8 | rsp[9], 0x8001);
    EXPECT_EQ(rsp[13], 9);
    EXPECT_EQ(rsp[14], 8);
    // Changing the low byte turns the command into 0x0101. It takes no operand, so only the 16
    // header bytes are sent below.
    req[9] = 0x01; // GIEL
    size = sizeof rsp;
    EXPECT_EQ(HBA_SendCTPassThruV2(h, W(0x1000000000000001ull), req, 16, rsp, &size), HBA_STATUS_ERROR_BUSY);
    size = sizeof rsp;
    EXPECT_EQ(HBA_SendCTPassThruV2(h, W(0x1000000000000001ull), req, 16, rsp, &size), HBA_STATUS_OK);
    EXPECT_EQ(rsp[8] << 8 | rsp[9], 0x8002);
}

TEST_F(SimFault, CallLogRecordsArgumentsAndOutcomes)
{
    SimSan s(san());
    ASSERT_EQ(s.load(), HBA_STATUS_OK);
    HBA_HANDLE h = open("alpha");
    uint8_t buf[16], sense[18];
    for (int i = 0; i < 2; i++)
        HBA_SendReportLUNs(h, W(0x5000000000000001ull), buf, 16, sense, 18);
    // The page is not supported, so the log should show sense 05/24/00, which is an invalid field
    // in the command, and status 9, the check condition.
    HBA_SendScsiInquiry(h, W(0x5000000000000001ull), 0, 1, 0xB9, buf, 16, sense, 18);
    HBA_CloseAdapter(h);
    // The log is read after the unload, so that its last line is the one for HBA_FreeLibrary.
    s.unload();
    std::vector<std::string> log = s.log();
    ASSERT_GE(log.size(), 6u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The pid after
    // the prefix changes from run to run and is left out.
    EXPECT_EQ(log.front().rfind("HBA_LoadLibrary san=" + s.sanPath() + " -> adapters=2 status=0 pid=", 0), 0u)
        << log.front();
    std::vector<std::string> rl = s.calls("HBA_SendReportLUNs");
    ASSERT_EQ(rl.size(), 2u) << "two attempts, two lines";
    // The line is cut before the pid for an exact comparison. The call names no local port, so the
    // logged one is the port that the library chose to reach the target.
    EXPECT_EQ(rl[0].substr(0, rl[0].find(" pid=")),
              "HBA_SendReportLUNs handle=" + std::to_string(h) +
                  " port=1000000000000001 wwn=5000000000000001 size=16 sensesize=18 -> status=0");
    std::vector<std::string> inq = s.calls("HBA_SendScsiInquiry");
    ASSERT_EQ(inq.size(), 1u);
    EXPECT_EQ(SimSan::field(inq[0], "page"), "0xb9");
    EXPECT_EQ(SimSan::field(inq[0], "evpd"), "1");
    EXPECT_EQ(SimSan::field(inq[0], "lun"), "0000000000000000");
    EXPECT_EQ(SimSan::field(inq[0], "sense"), "05/24/00");
    EXPECT_EQ(SimSan::field(inq[0], "status"), "9");
    EXPECT_EQ(SimSan::field(log.back(), "pid"), std::to_string(getpid()));
    EXPECT_EQ(log.back().rfind("HBA_FreeLibrary ", 0), 0u);
}

TEST_F(SimFault, RandomAnswersFollowTheSeed)
{
    // The seed is set before the load and removed after the unload, so that later tests in the
    // process get regular answers. EXPECT is used because ASSERT returns without a value and does
    // not compile in a lambda that returns one.
    auto run = [this](const char* seed) {
        setenv("FCSIM_RANDOM", seed, 1);
        SimSan s(san());
        EXPECT_EQ(s.load(), HBA_STATUS_OK);
        HBA_HANDLE h = open("alpha");
        std::vector<uint32_t> outcome;
        uint8_t buf[64], sense[18];
        for (int i = 0; i < 40; i++) {
            // Both sizes are overwritten by each call and must be set again. The buffer is cleared
            // too, so that buf[0] cannot be left over from the previous round.
            HBA_UINT32 size = sizeof buf, senseSize = 18;
            uint8_t scsi = 0;
            std::memset(buf, 0, sizeof buf);
            outcome.push_back(HBA_ScsiInquiryV2(h, W(0x1000000000000001ull), W(0x5000000000000001ull), 0, 0,
                                                0, buf, &size, &scsi, sense, &senseSize));
            // However random the answer, the returned lengths must stay within the room that was
            // offered.
            EXPECT_LE(size, sizeof buf);
            EXPECT_LE(senseSize, 18u);
            outcome.push_back(size);
            outcome.push_back(buf[0]);
        }
        s.unload();
        unsetenv("FCSIM_RANDOM");
        return outcome;
    };
    std::vector<uint32_t> a = run("7"), b = run("7"), c = run("8");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::set<uint32_t> statuses;
    // Each call pushed three values: status, size and first byte. The step of 3 picks out the
    // statuses.
    for (size_t i = 0; i < a.size(); i += 3)
        statuses.insert(a[i]);
    EXPECT_GE(statuses.size(), 3u) << "several different statuses";
}

} // namespace
