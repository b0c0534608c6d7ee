// The library's FC-HBA functions against a fixture sysfs tree, with SG_IO
// answered by the test.
#include "lfc_san.h"

#include <dirent.h>

#include <map>

using namespace lfctest;

namespace {

// Held in a function-local static because the trace callback set in SetUp is a lambda without
// captures and cannot reach the fixture object. It outlives each test, so SetUp has to clear it.
std::vector<std::string>& traces()
{
    static std::vector<std::string> t;
    return t;
}

// Each test gets its own copy of the fixture host. The library reads sysfs and device nodes below
// the tree's root, and its ioctls end in seam, where the function stored in answer() plays the
// kernel and sentLog() keeps the requests for checking. A test therefore changes files in the tree
// or replaces answer(), calls the library, then looks at results, requests and traces.
class Lfc : public ::testing::Test {
protected:
    void SetUp() override
    {
        buildSan(tree);
        sentLog().clear();
        // Tests store lambdas that capture their own locals by reference, such as the accept
        // payload of the CT test. One left over from an earlier test would refer to variables that
        // no longer exist.
        answer() = nullptr;
        traces().clear();
        lfc_setRoot(tree.root().c_str());
        lfc_setIoctl(seam);
        lfc_setTrace([](const char* m) { traces().push_back(m); });
        // The root, the ioctl and the trace function are in place before the library loads. A
        // failure here is fatal, and gtest then skips the test body but still runs TearDown.
        ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
    }
    void TearDown() override
    {
        // The library is freed while its root and ioctl are still the test's. The tree's folder
        // exists at this point too, as members are destroyed after TearDown.
        lfc_freeLibrary();
        lfc_setRoot(nullptr);
        lfc_setIoctl(nullptr);
        lfc_setTrace(nullptr);
    }

    // Collects the names in index order, so that a test can compare the order of the adapters as
    // well as their number. Asking for the count comes first, as the indexes run from 0 to n - 1.
    std::vector<std::string> names()
    {
        std::vector<std::string> v;
        HBA_UINT32 n = lfc_getNumberOfAdapters();
        for (HBA_UINT32 i = 0; i < n; i++) {
            // The call takes no buffer size, so the array has to be large enough for the longest
            // name the library writes.
            char name[256];
            EXPECT_EQ(lfc_getAdapterName(i, name), HBA_STATUS_OK);
            v.push_back(name);
        }
        return v;
    }
    HBA_HANDLE open(const char* name)
    {
        // The API takes a plain char*, hence the cast. The check below is an EXPECT because
        // gtest's ASSERT macros need a function returning void; after a failed open the test goes
        // on with handle 0.
        HBA_HANDLE h = lfc_openAdapter(const_cast<char*>(name));
        EXPECT_NE(h, 0u) << name;
        return h;
    }

    // Constructed before SetUp and destroyed after TearDown, so its folder covers the whole time
    // in which the fixture's library calls use it.
    Tree tree;
};

// PCI domain, bus and device without the function digit: 0000:0b:00.0 and 0000:0b:00.1 both
// shorten to this, which is what makes host3 and host4 two ports of one adapter.
const char* kCard = "linuxfc-0000:0b:00";

TEST_F(Lfc, AdaptersGroupPerPciDeviceAndVirtualPortsStandAlone)
{
    // The PCI adapters come in address order, 05:00 before 0b:00. The NPIV port's folder lies
    // below host3 and so below the card, yet it has to show as an adapter of its own, named by its
    // port WWN; host7, without a PCI address, is named by its WWN as well.
    EXPECT_EQ(names(),
              (std::vector<std::string> {"linuxfc-0000:05:00", kCard, "linuxfc-vport-2f00001b32000005",
                                         "linuxfc-port-2000000000000007"}));
    HBA_HANDLE h = open(kCard);
    HBA_PORTATTRIBUTES p;
    ASSERT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(num(p.PortWWN), kPort3); // function .0 first
    ASSERT_EQ(lfc_getAdapterPortAttributes(h, 1, &p), HBA_STATUS_OK);
    EXPECT_EQ(num(p.PortWWN), kPort4);
    EXPECT_EQ(lfc_getAdapterPortAttributes(h, 2, &p), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    lfc_closeAdapter(h);
    // A closed handle has to be refused as such. Port index 0 was valid a few lines above, so the
    // index cannot be the cause of the error.
    EXPECT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_ERROR_INVALID_HANDLE);

    HBA_HANDLE byWwn = 0;
    ASSERT_EQ(lfc_openAdapterByWWN(&byWwn, wwn(kPort5)), HBA_STATUS_OK);
    HBA_ADAPTERATTRIBUTES a;
    ASSERT_EQ(lfc_getAdapterAttributes(byWwn, &a), HBA_STATUS_OK);
    // One port shows that the WWN led to the virtual port's own adapter and not to the card that
    // carries it, which has two.
    EXPECT_EQ(a.NumberOfPorts, 1u);
    // kDisk exists in the tree, but as a remote port. Opening by WWN accepts the host's own ports.
    EXPECT_EQ(lfc_openAdapterByWWN(&byWwn, wwn(kDisk)), HBA_STATUS_ERROR_ILLEGAL_WWN);
    EXPECT_EQ(lfc_openAdapter(const_cast<char*>("linuxfc-none")), 0u);
}

TEST_F(Lfc, LoadingReadsNothing)
{
    // Loaded over an empty root: what appears before the first question
    // is what the library sees.
    lfc_freeLibrary();
    // A second, empty tree beside the fixture's. With the fixture's own tree the test could not
    // tell whether the adapters were found at load time or later.
    Tree other;
    lfc_setRoot(other.root().c_str());
    ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
    // Added after the load. Had the load already listed the hosts, names() below would come back
    // empty.
    host(other, "pci0000:00/0000:00:01.0/0000:02:00.0", 1, 0x1000000000000001ull, "Unknown", 0, 0);
    EXPECT_EQ(names(), std::vector<std::string> {"linuxfc-0000:02:00"});
}

TEST_F(Lfc, AdapterTextsComeFromTheFirstSourceThatHasThem)
{
    HBA_ADAPTERATTRIBUTES a;
    HBA_HANDLE h = open(kCard);
    ASSERT_EQ(lfc_getAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_STREQ(a.Manufacturer, "QLogic Corporation"); // fc_host
    EXPECT_STREQ(a.Model, "QLE2562");
    EXPECT_STREQ(a.SerialNumber, "RFD1234K56789");
    EXPECT_STREQ(a.FirmwareVersion, "8.07.00 (d0d5)");
    EXPECT_STREQ(a.ModelDescription, "QLogic 8Gb FC Dual-port HBA"); // scsi_host
    EXPECT_STREQ(a.OptionROMVersion, "3.28");
    EXPECT_STREQ(a.HardwareVersion, "0x02");         // PCI revision
    EXPECT_STREQ(a.DriverName, "qla2xxx");           // PCI driver
    // The fc_host file driver_version exists but holds just a newline. An empty text counts as no
    // answer, so the search goes on to the module's version.
    EXPECT_STREQ(a.DriverVersion, "10.02.08.200-k"); // module version
    // The PCI vendor ID sits in the upper 16 bits and the device ID in the lower: 0x1077 and
    // 0x2532 give 0x10772532.
    EXPECT_EQ(a.VendorSpecificID, 0x10772532u);
    EXPECT_EQ(a.NumberOfPorts, 2u);
    // host() in the fixture makes the node name by setting bit 60 of the port name, so
    // 0x2100001b32000003 becomes 0x3100001b32000003. The two names differ, and a mix-up would
    // show.
    EXPECT_EQ(num(a.NodeWWN), kPort3 | 0x1000000000000000ull);
    EXPECT_STREQ(a.NodeSymbolicName, "QLE2562 FW:v8.07.00 DVR:v10.02.08.200-k");

    // Driver texts under scsi_host, then the PCI ID database.
    h = open("linuxfc-0000:05:00");
    ASSERT_EQ(lfc_getAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_STREQ(a.Model, "LPe12002");
    EXPECT_STREQ(a.SerialNumber, "VM12345678");
    EXPECT_STREQ(a.FirmwareVersion, "2.01A12 (U3D2.01A12)");
    EXPECT_STREQ(a.DriverName, "lpfc");
    // The file holds a whole sentence ending in "driver 14.0"; the version is its last word.
    EXPECT_STREQ(a.DriverVersion, "14.0"); // lpfc's own text
    // This looks at the machine's own database, as the fixture tree contains none. Without it the
    // manufacturer is left unchecked and the test still passes.
    if (access("/usr/share/misc/pci.ids", R_OK) == 0) {
        EXPECT_STREQ(a.Manufacturer, "Emulex Corporation"); // the PCI ID database
    }

    // No PCI parent and hardly any files: empty texts, no failure.
    h = open("linuxfc-port-2000000000000007");
    ASSERT_EQ(lfc_getAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_STREQ(a.Manufacturer, "");
    EXPECT_STREQ(a.DriverName, "");
    EXPECT_EQ(a.VendorSpecificID, 0u);
}

TEST_F(Lfc, PortAttributesAsTheKernelWritesThem)
{
    HBA_HANDLE h = open(kCard);
    HBA_PORTATTRIBUTES p;
    ASSERT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(num(p.NodeWWN), kPort3 | 0x1000000000000000ull);
    EXPECT_EQ(p.PortFcId, 0x010200u);
    EXPECT_EQ(p.PortType, static_cast<HBA_PORTTYPE>(HBA_PORTTYPE_NPORT));
    EXPECT_EQ(p.PortState, static_cast<HBA_PORTSTATE>(HBA_PORTSTATE_ONLINE));
    // The class of service is a bit mask with the class number as bit position: "Class 3" gives 1
    // << 3 = 8.
    EXPECT_EQ(p.PortSupportedClassofService, 8u);
    // The FC-4 types are a bit map in 32-bit words with the high byte first. Type 8, SCSI over FC,
    // is bit 0 of byte 2, the one byte that fc4Text() sets.
    EXPECT_EQ(p.PortSupportedFc4Types.bits[2], 0x01);
    EXPECT_EQ(p.PortActiveFc4Types.bits[2], 0x01);
    // The text "4 Gbit, 8 Gbit, 16 Gbit" becomes one bit per speed, 0x8, 0x10 and 0x20. The
    // current speed below is a single one of these bits.
    EXPECT_EQ(p.PortSupportedSpeed, 0x8u | 0x10u | 0x20u);
    EXPECT_EQ(p.PortSpeed, 0x10u);
    EXPECT_EQ(p.PortMaxFrameSize, 2048u);
    EXPECT_EQ(num(p.FabricName), kFabric);
    // The name is the path on a real system. The folder given to lfc_setRoot must not appear in
    // it.
    EXPECT_STREQ(p.OSDeviceName, "/sys/class/fc_host/host3");
    // Remote ports 0, 1, 2 and 10 of host3. The directory server and the initiator count as
    // discovered although neither is a SCSI target.
    EXPECT_EQ(p.NumberofDiscoveredPorts, 4u);

    // Missing files read as unknown and zero.
    h = open("linuxfc-port-2000000000000007");
    ASSERT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(p.PortState, static_cast<HBA_PORTSTATE>(HBA_PORTSTATE_UNKNOWN));
    EXPECT_EQ(p.PortSpeed, 0u);
    EXPECT_EQ(p.PortMaxFrameSize, 0u);
    EXPECT_EQ(num(p.FabricName), 0u);
    EXPECT_EQ(p.NumberofDiscoveredPorts, 0u);
    EXPECT_EQ(p.PortSupportedFc4Types.bits[2], 0);
}

TEST_F(Lfc, StatisticsPerCounter)
{
    HBA_HANDLE h = open(kCard);
    HBA_PORTSTATISTICS s;
    ASSERT_EQ(lfc_getPortStatistics(h, 0, &s), HBA_STATUS_OK);
    // stats() numbers the files 1 to 15 in the order of its list, so a counter's value tells which
    // file it was read from: the first is 1, the last 15, and further down TxWords is 3.
    EXPECT_EQ(s.SecondsSinceLastReset, 1);
    EXPECT_EQ(s.InvalidCRCCount, 15);

    // All ones, a missing file and an unreadable one: that counter only.
    tree.file("sys/class/fc_host/host3/statistics/tx_frames", "0xffffffffffffffff\n");
    tree.remove("sys/class/fc_host/host3/statistics/lip_count");
    tree.remove("sys/class/fc_host/host3/statistics/nos_count");
    // A folder in place of the file can be opened for reading, but reading it fails. This works
    // for root too, whom permission bits would not stop.
    tree.dir("sys/class/fc_host/host3/statistics/nos_count");
    tree.file("sys/class/fc_host/host3/statistics/error_frames", "garbage\n");
    ASSERT_EQ(lfc_getPortStatistics(h, 0, &s), HBA_STATUS_OK);
    // All ones read as a signed 64-bit number is -1, the same value the counters without a
    // readable file get.
    EXPECT_EQ(s.TxFrames, -1);
    EXPECT_EQ(s.LIPCount, -1);
    EXPECT_EQ(s.NOSCount, -1);
    EXPECT_EQ(s.ErrorFrames, -1);
    EXPECT_EQ(s.TxWords, 3);
    EXPECT_EQ(s.LinkFailureCount, 10);

    // No statistics at all: no folder, or one where no counter reads.
    EXPECT_EQ(lfc_getPortStatistics(h, 1, &s), HBA_STATUS_ERROR_NOT_SUPPORTED);
    // Writing this file also creates the statistics folder of host4. The folder then exists but
    // holds no counter, which must give the same answer as no folder.
    tree.file("sys/class/fc_host/host4/statistics/reset_statistics", "");
    EXPECT_EQ(lfc_getPortStatistics(h, 1, &s), HBA_STATUS_ERROR_NOT_SUPPORTED);
}

TEST_F(Lfc, DiscoveredPortsInRportNumberOrder)
{
    HBA_HANDLE h = open(kCard);
    std::vector<uint64_t> seen;
    HBA_PORTATTRIBUTES p;
    // The number of ports is not asked beforehand; the loop ends at the first index that does not
    // answer OK, one past the last port.
    for (HBA_UINT32 i = 0; lfc_getDiscoveredPortAttributes(h, 0, i, &p) == HBA_STATUS_OK; i++) {
        seen.push_back(num(p.PortWWN));
        // rport() writes no fabric_name, so a discovered port's fabric has to come from the local
        // port that sees it.
        EXPECT_EQ(num(p.FabricName), kFabric);
    }
    // rport-3:0-10 after rport-3:0-2; the directory server and the
    // initiator are listed too.
    EXPECT_EQ(seen, (std::vector<uint64_t> {kDisk, 0x2001000dec000002ull, kInitiator, kTape}));
    ASSERT_EQ(lfc_getDiscoveredPortAttributes(h, 0, 1, &p), HBA_STATUS_OK);
    EXPECT_EQ(p.PortFcId, 0xfffffcu);
    EXPECT_EQ(p.PortType, static_cast<HBA_PORTTYPE>(HBA_PORTTYPE_OTHER));
    ASSERT_EQ(lfc_getDiscoveredPortAttributes(h, 0, 0, &p), HBA_STATUS_OK);
    EXPECT_EQ(p.PortType, static_cast<HBA_PORTTYPE>(HBA_PORTTYPE_NPORT));
    EXPECT_EQ(p.PortFcId, 0x010300u);
    // rport() writes no FC-4 file either, so this bit cannot have been read from one.
    EXPECT_EQ(p.PortSupportedFc4Types.bits[2], 0x01);
    EXPECT_EQ(p.PortMaxFrameSize, 2048u);
    EXPECT_EQ(lfc_getDiscoveredPortAttributes(h, 1, 0, &p), HBA_STATUS_ERROR_ILLEGAL_INDEX);

    // The lookup by WWN covers the remote ports as well as the adapter's own: kTape is behind
    // host3, kPort4 is the second local port. kPort9 exists on the host but belongs to another
    // adapter, and this handle must not find it.
    ASSERT_EQ(lfc_getPortAttributesByWWN(h, wwn(kTape), &p), HBA_STATUS_OK);
    EXPECT_EQ(p.PortFcId, 0x010500u);
    ASSERT_EQ(lfc_getPortAttributesByWWN(h, wwn(kPort4), &p), HBA_STATUS_OK);
    EXPECT_EQ(p.PortType, static_cast<HBA_PORTTYPE>(HBA_PORTTYPE_PTP));
    EXPECT_EQ(lfc_getPortAttributesByWWN(h, wwn(kPort9), &p), HBA_STATUS_ERROR_ILLEGAL_WWN);
}

TEST_F(Lfc, TargetMappingsFromTheAttachedDevices)
{
    // The length is passed because the text starts with a zero byte and would otherwise end there.
    // The page is a 4-byte header with length 12, then a 4-byte descriptor header and an 8-byte
    // identifier, 16 bytes together.
    tree.file("sys/class/scsi_device/3:0:0:0/device/vpd_pg83",
              std::string("\x00\x83\x00\x0c\x01\x03\x00\x08\x60\x0a\x09\x80\x00\x00\x00\x01", 16));
    HBA_HANDLE h = open(kCard);
    // The mapping ends in an array of entries, so the memory for eight more is allocated behind
    // the structure. NumberOfEntries carries the capacity in and the number of mappings out, and
    // has to be set before each call.
    std::vector<uint8_t> buf(sizeof(HBA_FCPTARGETMAPPINGV2) + 8 * sizeof(HBA_FCPSCSIENTRYV2));
    auto* m = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf.data());
    m->NumberOfEntries = 8;
    // The LUN without page 83h in sysfs is asked by INQUIRY.
    answer() = [](Sent& s, void* arg) {
        // INQUIRY with the EVPD bit for page 83h. The answer has identifier type 2 where the file
        // above has type 3, so the LUID checks below can tell the two sources apart.
        if (s.cdb.size() == 6 && s.cdb[0] == 0x12 && s.cdb[1] == 1 && s.cdb[2] == 0x83)
            return scsiGood(arg, {0x00, 0x83, 0x00, 0x0c, 0x01, 0x02, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8});
        return scsiGood(arg, {});
    };
    ASSERT_EQ(lfc_getFcpTargetMappingV2(h, wwn(kPort3), m), HBA_STATUS_OK);
    // The disk target has four LUNs and the tape one. LUN 4294967296 does not fit the 32-bit
    // ScsiOSLun and is left out, which leaves four entries and the single trace checked below.
    ASSERT_EQ(m->NumberOfEntries, 4u);
    struct Want {
        const char* dev;
        HBA_UINT32 target, lun;
        uint64_t fcpLun, port;
    };
    // Linux packs the LUN's 16-bit levels lowest first, while FCP puts the first level in the top
    // bytes. 16684 is 0x412C, flat addressing 0x4000 plus 300, and lands in the top two bytes.
    // 65536 is 0x10000: the first level is 0, the second is 1.
    const Want want[] = {
        {"/dev/sda", 0, 0, 0, kDisk},
        {"/dev/sdb", 0, 16684, 0x412C000000000000ull, kDisk}, // flat 300
        {"/dev/sdc", 0, 65536, 0x0000000100000000ull, kDisk}, // second level
        {"/dev/st0", 1, 0, 0, kTape},
    };
    for (size_t i = 0; i < 4; i++) {
        const HBA_FCPSCSIENTRYV2& e = m->entry[i];
        EXPECT_STREQ(e.ScsiId.OSDeviceName, want[i].dev);
        EXPECT_EQ(e.ScsiId.ScsiBusNumber, 0u);
        EXPECT_EQ(e.ScsiId.ScsiTargetNumber, want[i].target);
        EXPECT_EQ(e.ScsiId.ScsiOSLun, want[i].lun);
        EXPECT_EQ(static_cast<uint64_t>(e.FcpId.FcpLun), want[i].fcpLun) << i;
        EXPECT_EQ(num(e.FcpId.PortWWN), want[i].port);
    }
    EXPECT_EQ(m->entry[0].FcpId.FcId, 0x010300u);
    EXPECT_EQ(static_cast<uint8_t>(m->entry[0].LUID.buffer[1]), 0x03); // from sysfs
    EXPECT_EQ(static_cast<uint8_t>(m->entry[0].LUID.buffer[4]), 0x60);
    EXPECT_EQ(static_cast<uint8_t>(m->entry[1].LUID.buffer[1]), 0x02); // by INQUIRY
    // The first command went to the second disk: page 83h of sda came from its file, so no INQUIRY
    // was sent for it.
    EXPECT_EQ(sentLog()[0].node, "dev/sg1");
    EXPECT_EQ(sentLog()[1].node, "dev/sdc"); // no sg node: the disk
    ASSERT_EQ(traces().size(), 1u);
    EXPECT_NE(traces()[0].find("3:0:0:4294967296"), std::string::npos);

    // Too small a buffer: MORE_DATA with the count needed, for either call.
    m->NumberOfEntries = 2;
    EXPECT_EQ(lfc_getFcpTargetMappingV2(h, wwn(kPort3), m), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(m->NumberOfEntries, 4u);
    HBA_FCPTARGETMAPPING one;
    // The V1 call follows the same rule with room for nothing. It names no port and therefore
    // counts the mappings of both ports of the card.
    one.NumberOfEntries = 0;
    EXPECT_EQ(lfc_getFcpTargetMapping(h, &one), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(one.NumberOfEntries, 4u); // host4 has none
    EXPECT_EQ(lfc_getFcpTargetMappingV2(h, wwn(kDisk), m), HBA_STATUS_ERROR_ILLEGAL_WWN);
}

// INQUIRY through the V1 call: the status each kernel answer becomes.
TEST_F(Lfc, ScsiStatusesAreHbaStatuses)
{
    HBA_HANDLE h = open(kCard);
    // One kernel answer and the status it must become. With rc below 0 the ioctl itself fails with
    // err and the three status bytes are ignored; otherwise they go into the SG_IO header.
    struct Case {
        const char* what;
        int rc, err;
        uint8_t status, host, driver;
        HBA_STATUS want;
    };
    // The check condition row also sets driver status 0x08, the kernel's flag for sense data being
    // present. It must not be taken for a driver failure, unlike 0x06, the driver's time-out.
    const Case cases[] = {
        {"good", 0, 0, 0x00, 0, 0, HBA_STATUS_OK},
        {"check condition", 0, 0, 0x02, 0, 0x08, HBA_STATUS_SCSI_CHECK_CONDITION},
        {"busy", 0, 0, 0x08, 0, 0, HBA_STATUS_ERROR_BUSY},
        {"task set full", 0, 0, 0x28, 0, 0, HBA_STATUS_ERROR_BUSY},
        {"reservation conflict", 0, 0, 0x18, 0, 0, HBA_STATUS_ERROR},
        {"no connection", 0, 0, 0, 0x01, 0, HBA_STATUS_ERROR_UNAVAILABLE},
        {"time-out", 0, 0, 0, 0x03, 0, HBA_STATUS_ERROR_TRY_AGAIN},
        {"driver time-out", 0, 0, 0, 0, 0x06, HBA_STATUS_ERROR_TRY_AGAIN},
        {"transport disrupted", 0, 0, 0, 0x0e, 0, HBA_STATUS_ERROR_TRY_AGAIN},
        {"ioctl fails", -1, EIO, 0, 0, 0, HBA_STATUS_ERROR},
        {"device gone", -1, ENODEV, 0, 0, 0, HBA_STATUS_ERROR_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        answer() = [&c](Sent&, void* arg) {
            sg_io_hdr_t* hd = static_cast<sg_io_hdr_t*>(arg);
            if (c.rc < 0) {
                errno = c.err;
                return -1;
            }
            // The good answer is filled in first and the case's statuses after it, so that these
            // are what the library finds.
            scsiGood(arg, {0x00, 0x00, 0x05, 0x02});
            hd->status = c.status;
            hd->host_status = c.host;
            hd->driver_status = c.driver;
            if (c.status == 0x02) {
                // Fixed-format sense data: the key 0x05 is in byte 2, the additional code 0x25 in
                // byte 12. Byte 7 says that 10 bytes follow the first 8, which makes the 18 that
                // sb_len_wr reports.
                const uint8_t sense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x25, 0x00};
                std::memcpy(hd->sbp, sense, sizeof sense);
                hd->sb_len_wr = sizeof sense;
            }
            return 0;
        };
        uint8_t rsp[96] = {0xEE}, sense[18] = {0};
        EXPECT_EQ(lfc_sendScsiInquiry(h, wwn(kDisk), 0x412C000000000000ll, 0, 0, rsp, sizeof rsp, sense,
                                      sizeof sense),
                  c.want)
            << c.what;
        if (c.want == HBA_STATUS_SCSI_CHECK_CONDITION) {
            EXPECT_EQ(sense[2], 0x05);
            EXPECT_EQ(sense[12], 0x25);
        }
        if (c.want == HBA_STATUS_OK) {
            EXPECT_EQ(rsp[2], 0x05);
        }
    }
    const Sent& s = sentLog().back();
    EXPECT_EQ(s.node, "dev/sg1");
    // The allocation length, 96, is the caller's buffer size. The LUN 0x412C000000000000 was
    // turned back into 16684, whose node is sg1.
    EXPECT_EQ(s.cdb, (std::vector<uint8_t> {0x12, 0x00, 0x00, 0x00, 96, 0x00}));
    EXPECT_EQ(s.scsi.timeout, 10000u);
    EXPECT_EQ(s.scsi.dxfer_direction, SG_DXFER_FROM_DEV);
}

TEST_F(Lfc, ScsiAddressing)
{
    HBA_HANDLE h = open(kCard);
    answer() = [](Sent&, void* arg) {
        // Serves every command of this test. For REPORT LUNS the 8 in byte 3 is the list length:
        // an 8-byte header and one entry, LUN 0, 16 bytes in all.
        return scsiGood(arg, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    };
    uint8_t rsp[64], sense[18];
    struct Case {
        const char* what;
        uint64_t target, lun;
        HBA_STATUS want;
    };
    // The first four rows must fail before a command is sent, so the log's first entry belongs to
    // the fifth. That row reaches the LUN which the target mapping leaves out: a command can still
    // address it by its FCP LUN.
    const Case cases[] = {
        {"a LUN without device", kDisk, 0x0005000000000000ull, HBA_STATUS_ERROR_INVALID_LUN},
        {"a remote port that is not a target", kInitiator, 0, HBA_STATUS_ERROR_NOT_A_TARGET},
        {"the directory server", 0x2001000dec000002ull, 0, HBA_STATUS_ERROR_NOT_A_TARGET},
        {"an unknown port", 0x5000000000000001ull, 0, HBA_STATUS_ERROR_ILLEGAL_WWN},
        {"a LUN above 32 bits", kDisk, lfc_toFcpLun(0x100000000ull), HBA_STATUS_OK},
        {"the tape", kTape, 0, HBA_STATUS_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lfc_sendReadCapacity(h, wwn(c.target), static_cast<HBA_UINT64>(c.lun), rsp, 8, sense, 18),
                  c.want)
            << c.what;
    EXPECT_EQ(sentLog()[0].node, "dev/sg5");
    EXPECT_EQ(sentLog()[1].node, "dev/sg3");
    EXPECT_EQ(sentLog()[1].cdb.size(), 10u);
    EXPECT_EQ(sentLog()[1].cdb[0], 0x25);

    // REPORT LUNS goes to LUN 0, else any LUN of the target.
    sentLog().clear();
    ASSERT_EQ(lfc_sendReportLUNs(h, wwn(kDisk), rsp, sizeof rsp, sense, sizeof sense), HBA_STATUS_OK);
    unplug(tree, "scsi_device", "3:0:0:0");
    ASSERT_EQ(lfc_sendReportLUNs(h, wwn(kDisk), rsp, sizeof rsp, sense, sizeof sense), HBA_STATUS_OK);
    EXPECT_EQ(sentLog()[0].node, "dev/sg0");
    EXPECT_EQ(sentLog()[1].node, "dev/sg1");
    // Bytes 6 to 9 hold the allocation length, here the 64 bytes of rsp.
    EXPECT_EQ(sentLog()[1].cdb, (std::vector<uint8_t> {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0}));

    // V2: through the named port, with sizes and the SCSI status out.
    HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
    // Preset to a value no good command returns, so the 0 checked below was written by the call.
    HBA_UINT8 status = 0xFF;
    ASSERT_EQ(lfc_scsiInquiryV2(h, wwn(kPort3), wwn(kDisk), 0x412C000000000000ll, 1, 0x80, rsp, &size,
                                &status, sense, &senseSize),
              HBA_STATUS_OK);
    // The sizes go in as room and come out as bytes delivered: 16 of 64 for the data, and 0 for
    // the sense, as the command succeeded.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(senseSize, 0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sentLog().back().cdb, (std::vector<uint8_t> {0x12, 0x01, 0x80, 0x00, 64, 0x00}));
    size = sizeof rsp;
    // The disk is visible through host3 alone. Naming the card's other port must fail and not fall
    // back to the port that has the disk.
    EXPECT_EQ(lfc_scsiReportLUNsV2(h, wwn(kPort4), wwn(kDisk), rsp, &size, &status, sense, &senseSize),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
}

// Remote ports that come and go between calls: a new port is found, a gone
// one is reported, and a port back under a new number is reached through
// its new device, never through the old one.
TEST_F(Lfc, RemotePortsThatComeAndGo)
{
    HBA_HANDLE h = open(kCard);
    answer() = [](Sent&, void* arg) { return scsiGood(arg, {0, 0, 0, 8, 0, 0, 2, 0}); };
    uint8_t rsp[8], sense[18];
    // Both helpers use the handle opened at the start, so whatever changes in the tree has to be
    // noticed without opening the adapter again.
    auto capacity = [&](uint64_t target) {
        return lfc_sendReadCapacity(h, wwn(target), 0, rsp, sizeof rsp, sense, sizeof sense);
    };
    auto discovered = [&] {
        HBA_PORTATTRIBUTES p;
        EXPECT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
        return p.NumberofDiscoveredPorts;
    };
    ASSERT_EQ(capacity(kDisk), HBA_STATUS_OK);
    EXPECT_EQ(discovered(), 4u);

    constexpr uint64_t kNew = 0x500a098000002002ull;
    rport(tree, 3, 11, kNew, 0x010600, "FCP Target", 2);
    lun(tree, "3:0:2:0", "sde", "sg7");
    // The port was added after the handle had been used, and no refresh was called. The lookup by
    // WWN has to find it by itself.
    EXPECT_EQ(capacity(kNew), HBA_STATUS_OK);
    EXPECT_EQ(sentLog().back().node, "dev/sg7");
    EXPECT_EQ(discovered(), 5u);

    sentLog().clear();
    // The LUN goes first because its folder lies inside the port's. Removing just the port would
    // leave the LUN's class link pointing nowhere.
    unplug(tree, "scsi_device", "3:0:0:0");
    unplug(tree, "fc_remote_ports", "rport-3:0-0");
    EXPECT_EQ(capacity(kDisk), HBA_STATUS_ERROR_ILLEGAL_WWN);
    HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
    HBA_UINT8 status;
    EXPECT_EQ(lfc_scsiReadCapacityV2(h, wwn(kPort3), wwn(kDisk), 0, rsp, &size, &status, sense, &senseSize),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
    // Both calls must give up before sending: a command here would have gone to a device that is
    // gone.
    EXPECT_TRUE(sentLog().empty());
    EXPECT_EQ(discovered(), 4u);

    // The same WWN, target and LUN address as before, but under rport number 12 and with node sg9.
    // unplug() leaves dev/sg0 in the tree, so a remembered node would still open and the log would
    // show it.
    rport(tree, 3, 12, kDisk, 0x010300, "FCP Target", 0);
    lun(tree, "3:0:0:0", "sda", "sg9");
    EXPECT_EQ(capacity(kDisk), HBA_STATUS_OK);
    ASSERT_EQ(sentLog().size(), 1u);
    EXPECT_EQ(sentLog()[0].node, "dev/sg9");

    // A port gone while the view still names it: the refresh drops it.
    unplug(tree, "fc_remote_ports", "rport-3:0-11");
    // Counting does not read the tree again, so the removed port is still among the five: 1, 2,
    // 10, 11 and 12. After the refresh 11 is missing, and index 3 is number 12.
    EXPECT_EQ(discovered(), 5u);
    lfc_refreshInformation(h);
    EXPECT_EQ(discovered(), 4u);
    HBA_PORTATTRIBUTES p;
    ASSERT_EQ(lfc_getDiscoveredPortAttributes(h, 0, 3, &p), HBA_STATUS_OK);
    EXPECT_EQ(num(p.PortWWN), kDisk); // rport-3:0-12, after rport-3:0-10
}

// CT request words as the drivers read them.
void expectHostCt(const Sent& s, uint32_t did)
{
    // The request for CT through the host is a 4-byte message code, one reserved byte, the 3-byte
    // destination address, and three preamble words: 4 + 4 + 12 = 20 bytes.
    ASSERT_EQ(s.request.size(), 20u);
    uint32_t msg;
    std::memcpy(&msg, s.request.data(), 4);
    EXPECT_EQ(msg, 0x80000004u);
    // The address is stored high byte first, so 0xFFFFFA appears as FF FF FA in bytes 5 to 7.
    EXPECT_EQ(s.request[5], did >> 16);
    EXPECT_EQ(s.request[6], (did >> 8) & 0xFF);
    EXPECT_EQ(s.request[7], did & 0xFF);
    uint32_t w1;
    std::memcpy(&w1, s.request.data() + 12, 4);
    EXPECT_EQ((w1 & 0xFF000000u) >> 24, 0xFAu); // the GS type, as qla2xxx reads it
    EXPECT_EQ(s.v4.guard, static_cast<uint32_t>('Q'));
    EXPECT_EQ(s.v4.subprotocol, static_cast<uint32_t>(BSG_SUB_PROTOCOL_SCSI_TRANSPORT));
    EXPECT_EQ(s.v4.timeout, 30000u);
}

// A CT request of just the 16-byte preamble. Byte 4, 0xFA, is the type that expectHostCt looks for
// in word 1, and bytes 8 and 9 hold the command code 0x0101.
const uint8_t kGiel[16] = {0x01, 0, 0, 0, 0xFA, 0x01, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0};

TEST_F(Lfc, CtThroughTheHostElseTheManagementServerRport)
{
    HBA_HANDLE h = open(kCard);
    std::vector<uint8_t> accept(kGiel, kGiel + 16);
    // An accept is the request's preamble with 0x8002 in place of the command code, here followed
    // by 8 bytes of 0x11, 24 in all. The lambdas refer to this vector, so it has to stay alive and
    // unchanged while they answer.
    accept[8] = 0x80;
    accept[9] = 0x02;
    accept.resize(24, 0x11);
    answer() = [&accept](Sent&, void* arg) { return bsgAnswer(arg, 0, accept); };
    uint8_t rsp[64] = {0};
    HBA_UINT32 size = sizeof rsp;
    ASSERT_EQ(lfc_sendCTPassThruV2(h, wwn(kPort3), const_cast<uint8_t*>(kGiel), 16, rsp, &size),
              HBA_STATUS_OK);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(rsp[8], 0x80);
    ASSERT_EQ(sentLog().size(), 1u);
    EXPECT_EQ(sentLog()[0].node, "dev/bsg/fc_host3");
    expectHostCt(sentLog()[0], 0xFFFFFA);
    EXPECT_EQ(sentLog()[0].payload, std::vector<uint8_t>(kGiel, kGiel + 16));

    // A CT reject carried in the reply becomes a CT reject response.
    answer() = [](Sent&, void* arg) { return bsgAnswer(arg, 1, {}, 0x09, 0x08); };
    size = sizeof rsp;
    ASSERT_EQ(lfc_sendCTPassThruV2(h, wwn(kPort3), const_cast<uint8_t*>(kGiel), 16, rsp, &size),
              HBA_STATUS_OK);
    // The driver's reply held no payload, so these 16 bytes are a preamble built by the library:
    // code 0x8001, the reason in byte 13, the explanation in byte 14. The call itself returns OK,
    // because the exchange took place.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(rsp[8], 0x80);
    EXPECT_EQ(rsp[9], 0x01);
    EXPECT_EQ(rsp[13], 0x09);
    EXPECT_EQ(rsp[14], 0x08);

    // A driver refusing host CT (lpfc): the rport at FFFFFA takes it.
    sentLog().clear();
    HBA_HANDLE lp = open("linuxfc-0000:05:00");
    answer() = [&accept](Sent& s, void* arg) {
        uint32_t msg;
        std::memcpy(&msg, s.request.data(), 4);
        // Refuses the host message and accepts others, so that the fallback can be seen as two
        // requests: first fc_host9, then the remote port.
        if (msg == 0x80000004u) {
            errno = EINVAL;
            return -1;
        }
        return bsgAnswer(arg, 0, accept);
    };
    ASSERT_EQ(lfc_sendCTPassThru(lp, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp), HBA_STATUS_OK);
    ASSERT_EQ(sentLog().size(), 2u);
    EXPECT_EQ(sentLog()[1].node, "dev/bsg/rport-9:0-0");
    uint32_t msg, w1;
    std::memcpy(&msg, sentLog()[1].request.data(), 4);
    // Offset 8 and not 12 as for the host: the message to a remote port carries no destination
    // address, so the preamble starts right after the code.
    std::memcpy(&w1, sentLog()[1].request.data() + 8, 4);
    EXPECT_EQ(msg, 0x40000002u);
    EXPECT_EQ(w1 >> 24, 0xFAu);

    // Neither: not supported. A fabric error stays an error.
    unplug(tree, "fc_remote_ports", "rport-9:0-0");
    EXPECT_EQ(lfc_sendCTPassThru(lp, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp),
              HBA_STATUS_ERROR_NOT_SUPPORTED);
    // Unlike EINVAL, a time-out does not mean that the driver lacks host CT. It has to reach the
    // caller as a status worth a retry.
    answer() = [](Sent&, void*) {
        errno = ETIMEDOUT;
        return -1;
    };
    EXPECT_EQ(lfc_sendCTPassThru(h, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp),
              HBA_STATUS_ERROR_TRY_AGAIN);
    // The V1 call needs an online port in a fabric.
    HBA_HANDLE lonely = open("linuxfc-port-2000000000000007");
    EXPECT_EQ(lfc_sendCTPassThru(lonely, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp), HBA_STATUS_ERROR);
}

TEST_F(Lfc, RnidAsRportElsElseHostElsWithoutLogin)
{
    HBA_HANDLE h = open(kCard);
    // A full accept of 76 bytes: 4 for the reply code 0x02, 4 for the header with the format 0xDF,
    // 16 for the common and 52 for the specific identification data.
    std::vector<uint8_t> acc(76, 0);
    acc[0] = 0x02;
    acc[4] = 0xDF;
    answer() = [&acc](Sent&, void* arg) { return bsgAnswer(arg, 0, acc); };
    uint8_t rsp[76];
    HBA_UINT32 size = sizeof rsp;
    ASSERT_EQ(lfc_sendRNID(h, wwn(kDisk), PORT_WWN, rsp, &size), HBA_STATUS_OK);
    EXPECT_EQ(size, 76u);
    ASSERT_EQ(sentLog().size(), 1u);
    EXPECT_EQ(sentLog()[0].node, "dev/bsg/rport-3:0-0");
    // The V1 call has no format parameter and asks for 0xDF. The command 0x78 stands both here and
    // in byte 4 of the request.
    EXPECT_EQ(sentLog()[0].payload, (std::vector<uint8_t> {0x78, 0, 0, 0, 0xDF, 0, 0, 0}));
    uint32_t msg;
    std::memcpy(&msg, sentLog()[0].request.data(), 4);
    EXPECT_EQ(msg, 0x40000001u);
    EXPECT_EQ(sentLog()[0].request[4], 0x78);

    // No rport node: host ELS to the port's address.
    sentLog().clear();
    // Takes away the node but leaves the port in sysfs. 0x010500 is this port's address, so the
    // same destination now has to be reached through the host.
    tree.remove("dev/bsg/rport-3:0-10");
    size = sizeof rsp;
    // With a WWN of 0 the destination is given by its address alone, which must come out as 01 05
    // 00 in bytes 5 to 7 of the request.
    ASSERT_EQ(lfc_sendRNIDV2(h, wwn(kPort3), wwn(0), 0x010500, 0xDF, rsp, &size), HBA_STATUS_OK);
    ASSERT_EQ(sentLog().size(), 1u);
    EXPECT_EQ(sentLog()[0].node, "dev/bsg/fc_host3");
    std::memcpy(&msg, sentLog()[0].request.data(), 4);
    EXPECT_EQ(msg, 0x80000003u);
    EXPECT_EQ(sentLog()[0].request[4], 0x78);
    EXPECT_EQ(sentLog()[0].request[5], 0x01);
    EXPECT_EQ(sentLog()[0].request[6], 0x05);
    EXPECT_EQ(sentLog()[0].request[7], 0x00);

    // LS_RJT in either form.
    answer() = [](Sent&, void* arg) { return bsgAnswer(arg, 0, {0x01, 0, 0, 0, 0, 0x09, 0, 0}); };
    size = sizeof rsp;
    EXPECT_EQ(lfc_sendRNID(h, wwn(kDisk), PORT_WWN, rsp, &size), HBA_STATUS_ERROR_ELS_REJECT);
    // A reject can come as payload, as above with 0x01 in its first byte, or as a status in the
    // driver's reply with no payload, as here.
    answer() = [](Sent&, void* arg) { return bsgAnswer(arg, 1, {}); };
    size = sizeof rsp;
    // rport() forms the node name by setting bit 57 of the port name. With NODE_WWN the lookup has
    // to compare node names, and it finds the same disk port.
    EXPECT_EQ(lfc_sendRNID(h, wwn(kDisk | 0x0200000000000000ull), NODE_WWN, rsp, &size),
              HBA_STATUS_ERROR_ELS_REJECT);
    size = sizeof rsp;
    EXPECT_EQ(lfc_sendRNID(h, wwn(0x5000000000000001ull), PORT_WWN, rsp, &size),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
}

// What real drivers write: qla2xxx's all-ones fabric name without a
// switch, the driver version files of each driver.
TEST_F(Lfc, FabricNamesAndDriverVersionsOfRealDrivers)
{
    struct FabricCase {
        const char* type;
        const char* state;
        const char* fabric;
        uint64_t want;
    };
    // Both 0 and all ones have to be reported as 0, whatever the port type and state; a real name
    // passes unchanged.
    const FabricCase fabrics[] = {
        {"NPort (fabric via point-to-point)", "Online", "0x100000051e0a0001\n", kFabric},
        {"NPort (fabric via point-to-point)", "Online", "0x0\n", 0},
        {"LPort (private loop)", "Online", "0xffffffffffffffff\n", 0},
        {"LPort (private loop)", "Online", "0x0\n", 0},
        {"NPort (fabric via point-to-point)", "Linkdown", "0xffffffffffffffff\n", 0},
        {"Unknown", "Linkdown", "0x0\n", 0},
    };
    HBA_HANDLE h = open(kCard);
    for (const FabricCase& c : fabrics) {
        std::string fc = "sys/class/fc_host/host3/";
        tree.file(fc + "port_type", std::string(c.type) + "\n");
        tree.file(fc + "port_state", std::string(c.state) + "\n");
        tree.file(fc + "fabric_name", c.fabric);
        HBA_PORTATTRIBUTES p;
        // The files are rewritten between the rounds without a refresh, so the port's attributes
        // have to be read anew by each call.
        ASSERT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
        EXPECT_EQ(num(p.FabricName), c.want) << c.type << " " << c.state << " " << c.fabric;
        ASSERT_EQ(lfc_getDiscoveredPortAttributes(h, 0, 0, &p), HBA_STATUS_OK);
        EXPECT_EQ(num(p.FabricName), c.want) << "discovered port, " << c.fabric;
    }

    struct VersionCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // below sys/, "" removes
        const char* want;
    };
    const std::string sh = "class/scsi_host/host9/";
    // The rows build on each other: each changes the tree as the row before left it. The second
    // has to remove the driver_version the first wrote, and the last removes the remaining source,
    // so their order matters.
    const VersionCase versions[] = {
        {"qla2xxx: scsi_host driver_version before the module's",
         {{"module/lpfc/version", "9.9\n"}, {sh + "driver_version", "10.02.08.200-k\n"}},
         "10.02.08.200-k"},
        {"lpfc: lpfc_drvr_version beside an epoch module version",
         {{sh + "driver_version", ""},
          {sh + "lpfc_drvr_version", "Emulex LightPulse Fibre Channel SCSI driver 8.3.7.34.4p\n"},
          {"module/lpfc/version", "0:8.3.7.34.4p\n"}},
         "8.3.7.34.4p"},
        {"module version only: the epoch dropped",
         {{sh + "lpfc_drvr_version", ""}, {"module/lpfc/version", "0:14.2.0.5\n"}},
         "14.2.0.5"},
        {"a driver with none", {{"module/lpfc/version", ""}}, ""},
    };
    h = open("linuxfc-0000:05:00");
    for (const VersionCase& c : versions) {
        for (const auto& f : c.files) {
            if (f.second.empty())
                tree.remove("sys/" + f.first);
            else
                tree.file("sys/" + f.first, f.second);
        }
        // Refreshes before asking, so the result reflects the new files even if the adapter's
        // texts are kept between calls.
        lfc_refreshInformation(h);
        HBA_ADAPTERATTRIBUTES a;
        ASSERT_EQ(lfc_getAdapterAttributes(h, &a), HBA_STATUS_OK);
        EXPECT_STREQ(a.DriverVersion, c.want) << c.what;
    }
}

// A port whose name files are missing or unreadable is left out, traced
// once, rather than reported with WWN 0.
TEST_F(Lfc, PortsWithoutNamesAreLeftOut)
{
    // Freed and loaded again around the changes, so the library meets the damaged ports on its
    // first look at the tree.
    lfc_freeLibrary();
    tree.remove("sys/class/fc_host/host4/port_name");
    tree.remove("sys/class/fc_remote_ports/rport-3:0-2/node_name");
    tree.dir("sys/class/fc_remote_ports/rport-3:0-2/node_name"); // unreadable
    ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
    HBA_HANDLE h = open(kCard);
    HBA_ADAPTERATTRIBUTES a;
    ASSERT_EQ(lfc_getAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_EQ(a.NumberOfPorts, 1u);
    std::vector<uint64_t> seen;
    HBA_PORTATTRIBUTES p;
    for (HBA_UINT32 i = 0; lfc_getDiscoveredPortAttributes(h, 0, i, &p) == HBA_STATUS_OK; i++)
        seen.push_back(num(p.PortWWN));
    EXPECT_EQ(seen, (std::vector<uint64_t> {kDisk, 0x2001000dec000002ull, kTape}));
    ASSERT_EQ(lfc_getAdapterPortAttributes(h, 0, &p), HBA_STATUS_OK);
    // The count has to agree with the list: a port left out of one must not be counted in the
    // other.
    EXPECT_EQ(p.NumberofDiscoveredPorts, 3u);
    size_t host4 = 0, rport2 = 0;
    for (const std::string& t : traces()) {
        // The comparison adds 0 or 1, which counts the matching traces. The ports were looked at
        // several times by now, so a trace on each look would exceed 1.
        host4 += t.find("host4/: port_name or node_name missing") != std::string::npos;
        rport2 += t.find("rport-3:0-2/: port_name or node_name missing") != std::string::npos;
    }
    EXPECT_EQ(host4, 1u);
    EXPECT_EQ(rport2, 1u);
}

// READ CAPACITY: (10) through V1 and a short V2 buffer, (16) through a V2
// buffer of 32 bytes or more, which says so by its size.
TEST_F(Lfc, ReadCapacitySixteenForRoomyV2Buffers)
{
    HBA_HANDLE h = open(kCard);
    // The (16) answer holds the last block 0x1FFFFFFFF and the block size 0x200. The (10) answer
    // has 0xFFFFFFFF there, the value by which a disk says that its size needs the longer command.
    answer() = [](Sent& s, void* arg) {
        if (s.cdb[0] == 0x9E)
            return scsiGood(arg, std::vector<uint8_t> {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2,
                                                       0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0,
                                                       0, 0, 0, 0, 0,    0,    0,    0,    0, 0});
        return scsiGood(arg, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0});
    };
    uint8_t rsp[64] = {0}, sense[18];
    HBA_UINT8 status = 0xFF;
    HBA_UINT32 size = sizeof rsp, senseSize = sizeof sense;
    ASSERT_EQ(lfc_scsiReadCapacityV2(h, wwn(kPort3), wwn(kDisk), 0, rsp, &size, &status, sense, &senseSize),
              HBA_STATUS_OK);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rsp[3], 1);
    // The allocation length in bytes 10 to 13 is 32, the size of the answer, and not the 64 bytes
    // offered.
    EXPECT_EQ(sentLog().back().cdb,
              (std::vector<uint8_t> {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}));
    size = 16;
    ASSERT_EQ(lfc_scsiReadCapacityV2(h, wwn(kPort3), wwn(kDisk), 0, rsp, &size, &status, sense, &senseSize),
              HBA_STATUS_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(sentLog().back().cdb[0], 0x25);
    // 32 bytes would be roomy enough, but the V1 call takes the size by value and cannot tell the
    // caller which form came back, so it keeps to (10).
    ASSERT_EQ(lfc_sendReadCapacity(h, wwn(kDisk), 0, rsp, 32, sense, sizeof sense), HBA_STATUS_OK);
    EXPECT_EQ(sentLog().back().cdb[0], 0x25);
}

// Failed opens and ioctls are traced with their errno, once per node;
// a reset without the kernel's file is traced, not silent.
TEST_F(Lfc, FailedIoIsTracedOncePerNode)
{
    HBA_HANDLE h = open(kCard);
    answer() = [](Sent&, void*) {
        errno = EIO;
        return -1;
    };
    uint8_t rsp[36], sense[18];
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lfc_sendScsiInquiry(h, wwn(kDisk), 0, 0, 0, rsp, sizeof rsp, sense, sizeof sense),
                  HBA_STATUS_ERROR);
    // The device stays in sysfs and just its node is gone. The open therefore fails, which is
    // reported as unavailable and not as an unknown LUN.
    tree.remove("dev/sg1");
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(lfc_sendScsiInquiry(h, wwn(kDisk), 0x412C000000000000ll, 0, 0, rsp, sizeof rsp, sense,
                                      sizeof sense),
                  HBA_STATUS_ERROR_UNAVAILABLE);
    // stats() writes no reset_statistics file, so there is nothing to write to. The function
    // returns no status, and the trace is the one sign of the failure.
    lfc_resetStatistics(h, 0);
    std::vector<std::string> want = {
        tree.root() + "/dev/sg0: SG_IO failed: Input/output error (errno 5)",
        tree.root() + "/dev/sg1: open failed: No such file or directory (errno 2)",
        tree.root() + "/sys/class/fc_host/host3/statistics/reset_statistics: cannot open: No such file or "
                      "directory, statistics not reset",
    };
    // Comparing the whole list also proves the limit: five failed commands and one failed reset
    // leave three lines, in the order of their first occurrence.
    EXPECT_EQ(traces(), want);
}

// Counts the entries of the process's descriptor folder, without "." and "..". The descriptor that
// opendir itself uses is included each time and cancels out when two counts are compared.
size_t openDescriptors()
{
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (struct dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

TEST_F(Lfc, NothingStaysOpen)
{
    lfc_freeLibrary();
    // Taken with the library freed, so that whatever a loaded library holds open is not part of
    // the baseline.
    size_t before = openDescriptors();
    ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
    // The contents do not matter here, so the smallest answers do; s.bsg tells which of the two
    // header kinds the request uses.
    answer() = [](Sent& s, void* arg) { return s.bsg ? bsgAnswer(arg, 0, {0x02}) : scsiGood(arg, {0x00}); };
    for (const std::string& n : names()) {
        HBA_HANDLE h = open(n.c_str());
        HBA_ADAPTERATTRIBUTES a;
        lfc_getAdapterAttributes(h, &a);
        for (HBA_UINT32 i = 0; i < a.NumberOfPorts; i++) {
            HBA_PORTATTRIBUTES p;
            HBA_PORTSTATISTICS s;
            lfc_getAdapterPortAttributes(h, i, &p);
            lfc_getPortStatistics(h, i, &s);
            std::vector<uint8_t> buf(sizeof(HBA_FCPTARGETMAPPINGV2) + 8 * sizeof(HBA_FCPSCSIENTRYV2));
            auto* m = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf.data());
            m->NumberOfEntries = 8;
            lfc_getFcpTargetMappingV2(h, p.PortWWN, m);
        }
        uint8_t rsp[256], sense[18];
        HBA_UINT32 size = sizeof rsp;
        // The statuses are ignored on purpose. The disk and the tape are behind the card alone, so
        // on the other adapters these calls go down the error paths, which must close their
        // descriptors too.
        lfc_sendScsiInquiry(h, wwn(kDisk), 0, 1, 0x83, rsp, sizeof rsp, sense, sizeof sense);
        lfc_sendCTPassThru(h, const_cast<uint8_t*>(kGiel), 16, rsp, sizeof rsp);
        lfc_sendRNID(h, wwn(kTape), PORT_WWN, rsp, &size);
        lfc_closeAdapter(h);
    }
    lfc_freeLibrary();
    EXPECT_EQ(openDescriptors(), before);
    // Loaded once more because TearDown frees the library and expects it to be loaded.
    ASSERT_EQ(lfc_loadLibrary(), HBA_STATUS_OK);
}

} // namespace
