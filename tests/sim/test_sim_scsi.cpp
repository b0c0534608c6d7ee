// SCSI answers of simulated logical units, checked against the SCSI Primary
// Commands layouts through the FC-HBA library calls (both the V1 calls by
// WWN and the V2 calls by adapter port), with sg3_utils as an independent
// reader of INQUIRY and VPD data where it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "simsan.h"
#include "tmppath.h"

namespace {

// Port A sees target ports ...01 and ...03 plus ...09, which is no target; port B sees only ...02.
// The tests lean on the contrasts here: LUN 0 has written designators, LUN 1 an empty list, and
// the last entry has none and covers two LUNs, 2 and 3, through its count. LUN 9 is left out on
// purpose as the missing one.
const char kSan[] = R"({
  "adapters": [{"ports": [
    {"portWWN": "1000000000000001", "discovered": ["5000000000000001", "5000000000000003", "1000000000000009"]},
    {"portWWN": "1000000000000002", "discovered": ["5000000000000002"]}]}],
  "otherPorts": [{"portWWN": "1000000000000009"}],
  "targets": [
    {"nodeWWN": "5000000000000000",
     "ports": [{"portWWN": "5000000000000001"}, {"portWWN": "5000000000000002", "relativePort": 7}],
     "inquiry": {"vendor": "ACME", "product": "BOX", "revision": "1.2", "vendorSpecific": "SYS00042"},
     "serialNumber": "SN123",
     "vpd": {"d0": {"hex": "0102030405060708 00000000"}, "d1": {"text": "10.1.2.3", "length": 16},
             "c0": {"raw": "00c0ff"}},
     "capacity": {"blocks": 65536, "blockSize": 512},
     "luns": [
       {"lun": 0, "designators": [
          {"type": "eui64", "hex": "0011223344556677"},
          {"type": "naa", "hex": "5000000000000abc"},
          {"type": "t10", "text": "ACME    BOX-1"},
          {"type": "vendor", "hex": "11223344"},
          {"type": "naa", "association": "port", "piv": true, "hex": "2000000000000001"}]},
       {"lun": 1, "inquiry": {"deviceType": "enclosure"}, "designators": []},
       {"lun": 2, "count": 2, "capacity": {"blocks": 8589934592, "blockSize": 4096}}]},
    {"ports": [{"portWWN": "5000000000000003"}], "reportLuns": false, "luns": [{"lun": 0}]}]
})";

// Stores the number most significant byte first, filling from index 7 down while v shifts right,
// so 0x1000000000000001 gives wwn[0] = 0x10 and wwn[7] = 0x01.
HBA_WWN W(uint64_t v)
{
    HBA_WWN w;
    for (int i = 7; i >= 0; i--, v >>= 8)
        w.wwn[i] = static_cast<uint8_t>(v);
    return w;
}

constexpr uint64_t kPortA = 0x1000000000000001ull, kPortB = 0x1000000000000002ull;
constexpr uint64_t kT1 = 0x5000000000000001ull, kT1b = 0x5000000000000002ull, kT2 = 0x5000000000000003ull;
// LUNs are in their 8-byte form read as one big-endian number: the LUN number sits in the second
// byte, so LUN 1 is 0x0001000000000000, not 1.
constexpr uint64_t kLun0 = 0, kLun1 = 0x0001000000000000ull, kLun2 = 0x0002000000000000ull,
                   kLun3 = 0x0003000000000000ull;

// Loads the library on the SAN above and opens its only adapter for each test. gtest calls
// TearDown before it destroys the members, so the adapter is closed while san still exists.
class SimScsi : public ::testing::Test {
protected:
    SimSan san {kSan};
    HBA_HANDLE h = 0;

    void SetUp() override
    {
        ASSERT_EQ(san.load(), HBA_STATUS_OK);
        // kSan gives the adapter no name, so the name to open is asked from the library.
        char name[256];
        ASSERT_EQ(HBA_GetAdapterName(0, name), HBA_STATUS_OK);
        h = HBA_OpenAdapter(name);
        ASSERT_NE(h, 0u);
    }
    void TearDown() override
    {
        HBA_CloseAdapter(h);
    }

    // One V2 INQUIRY; returns the status and fills data, scsi status, sense.
    struct Answer {
        HBA_STATUS status;
        std::vector<uint8_t> data;
        uint8_t scsi;
        std::vector<uint8_t> sense;
    };
    // Buffers start as 0xEE and are then cut to the sizes the library reports, so a test sees just
    // the bytes claimed as answer. In cdb1, bit 0 is EVPD and bit 1 is CMDDT. The size checks are
    // EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a value.
    Answer inquiry(uint64_t port, uint64_t target, uint64_t lun, uint8_t cdb1, uint8_t page, uint32_t alloc,
                   uint32_t senseCap = 18)
    {
        Answer a;
        a.data.assign(alloc, 0xEE);
        a.sense.assign(senseCap, 0xEE);
        // Both sizes go in as capacity and come back as the length of the answer, so they are
        // fresh variables for each call.
        HBA_UINT32 size = alloc, senseSize = senseCap;
        a.scsi = 0xEE;
        a.status = HBA_ScsiInquiryV2(h, W(port), W(target), fcad_u64ToHba(lun), cdb1, page, a.data.data(),
                                     &size, &a.scsi, a.sense.data(), &senseSize);
        EXPECT_LE(size, alloc);
        EXPECT_LE(senseSize, senseCap);
        a.data.resize(size);
        a.sense.resize(senseSize);
        return a;
    }
};

// Hands bytes to an sg3_utils program reading hex input; "" when absent.
std::string sgDecode(const char* tool, const std::vector<uint8_t>& bytes, const char* args)
{
    std::string path = quilltest::tmpPath("sg.hex");
    {
        // The inner block closes the stream, and so flushes the file, before the tool opens it.
        std::ofstream out(path);
        for (uint8_t b : bytes) {
            // Two hex digits, a space and the terminating null fill the four bytes exactly.
            char d[4];
            std::snprintf(d, sizeof d, "%02x ", b);
            out << d;
        }
        out << "\n";
    }
    // When the tool is absent, the && stops the command with no output, which callers take as the
    // sign to skip. The tool's own standard error is merged into the result, so its complaints
    // show up in the failure text instead of being lost.
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1 && " + tool + " --inhex=" + path +
                      " " + args + " 2>&1";
    std::string result;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            result += buf;
        pclose(p);
    }
    std::remove(path.c_str());
    return result;
}

TEST_F(SimScsi, StandardInquiryLayout)
{
    Answer a = inquiry(kPortA, kT1, kLun0, 0, 0, 255);
    ASSERT_EQ(a.status, HBA_STATUS_OK);
    EXPECT_EQ(a.scsi, 0);
    ASSERT_EQ(a.data.size(), 44u) << "36 bytes and the 8 vendor-specific bytes";
    EXPECT_EQ(a.data[0], 0x00) << "qualifier 0, direct access";
    EXPECT_EQ(a.data[2], 0x05) << "SPC-3";
    EXPECT_EQ(a.data[3] & 0x0F, 2) << "response data format";
    // The additional length counts what follows byte 4, so 44 bytes in all give 39.
    EXPECT_EQ(a.data[4], 44 - 5) << "additional length";
    // Fixed-width fields padded with spaces: vendor in bytes 8-15, product in 16-31, revision in
    // 32-35, then the vendor-specific text from byte 36.
    EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 44), "ACME    BOX             1.2 SYS00042");
    std::string sg = sgDecode("sg_inq", a.data, "");
    // The byte checks above have run by now, so a host without sg3_utils loses only the second
    // opinion.
    if (sg.empty())
        GTEST_SKIP() << "sg_inq not installed";
    EXPECT_NE(sg.find("Vendor identification: ACME"), std::string::npos) << sg;
    EXPECT_NE(sg.find("Product identification: BOX"), std::string::npos) << sg;
    EXPECT_NE(sg.find("Product revision level: 1.2"), std::string::npos) << sg;
    EXPECT_NE(sg.find("PDT=0"), std::string::npos) << sg;
}

// Covers nothing at all, a cut inside the header, the 36-byte standard part, a cut inside the
// vendor-specific bytes, the exact size, and a buffer larger than the answer, which must not be
// padded.
TEST_F(SimScsi, InquiryIsCutToTheAllocationLength)
{
    struct Case {
        uint32_t alloc;
        size_t expected;
    } cases[] = {{0, 0}, {5, 5}, {36, 36}, {40, 40}, {44, 44}, {1000, 44}};
    for (const Case& c : cases) {
        Answer a = inquiry(kPortA, kT1, kLun0, 0, 0, c.alloc);
        EXPECT_EQ(a.status, HBA_STATUS_OK) << c.alloc;
        EXPECT_EQ(a.data.size(), c.expected) << c.alloc;
    }
    // The V1 call has no size out: bytes past the answer stay untouched.
    uint8_t buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    uint8_t sense[18];
    ASSERT_EQ(HBA_SendScsiInquiry(h, W(kT1), 0, 0, 0, buf, 20, sense, sizeof sense), HBA_STATUS_OK);
    // With 20 bytes allowed the answer ends inside the product field, which starts at byte 16:
    // "BOX" takes 16 to 18, byte 19 is padding and byte 20 must keep its 0xEE.
    EXPECT_EQ(buf[18], 'X');
    EXPECT_EQ(buf[19], ' ');
    EXPECT_EQ(buf[20], 0xEE);
}

TEST_F(SimScsi, DeviceIdentificationPageHasEveryDescriptorAsWritten)
{
    Answer a = inquiry(kPortA, kT1, kLun0, 1, 0x83, 255);
    ASSERT_EQ(a.status, HBA_STATUS_OK);
    const std::vector<uint8_t>& p = a.data;
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[1], 0x83);
    // The length in bytes 2 and 3 leaves out the 4-byte page header, hence the + 4.
    EXPECT_EQ(static_cast<size_t>(p[2] << 8 | p[3]) + 4, p.size());
    // Walk the descriptors: (code set, PIV/association/type, length).
    struct Desc {
        uint8_t b0, b1;
        std::vector<uint8_t> id;
    };
    std::vector<Desc> got;
    // Each descriptor is a 4-byte header, whose last byte is the identifier's length, followed by
    // the identifier. The first starts at 4 and holds 8 bytes, so the second starts at 4 + 4 + 8 =
    // 16.
    for (size_t off = 4; off + 4 <= p.size(); off += 4 + p[off + 3])
        got.push_back({p[off], p[off + 1],
                       std::vector<uint8_t>(p.begin() + off + 4, p.begin() + off + 4 + p[off + 3])});
    // Five designators come from kSan, in the order written there; the simulator adds two for the
    // target port.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].b0, 0x01);
    EXPECT_EQ(got[0].b1, 0x02);
    EXPECT_EQ(got[0].id.size(), 8u); // EUI-64
    EXPECT_EQ(got[1].b1, 0x03);
    EXPECT_EQ(got[1].id[0] >> 4, 5); // NAA 5
    EXPECT_EQ(got[2].b0, 0x02);
    EXPECT_EQ(got[2].b1, 0x01); // T10, ASCII
    EXPECT_EQ(std::string(got[2].id.begin(), got[2].id.end()), "ACME    BOX-1");
    EXPECT_EQ(got[3].b1, 0x00);
    EXPECT_EQ(got[3].id, (std::vector<uint8_t> {0x11, 0x22, 0x33, 0x44}));
    // 0x93 is 0x80 (PIV) + 0x10 (association: target port) + 0x03 (type NAA). The logical unit
    // designators before it have association 0 and no PIV, so their second byte is just the type.
    EXPECT_EQ(got[4].b1, 0x93) << "PIV, target port association, NAA";
    // The port the command came through: its WWN and relative port 1.
    EXPECT_EQ(got[5].b1, 0x93);
    EXPECT_EQ(got[5].id, (std::vector<uint8_t> {0x50, 0, 0, 0, 0, 0, 0, 0x01}));
    // Same flags as 0x93, but type 4, the relative target port, whose number sits in the low bytes
    // of a 4-byte identifier.
    EXPECT_EQ(got[6].b1, 0x94);
    EXPECT_EQ(got[6].id, (std::vector<uint8_t> {0, 0, 0, 1}));
    std::string sg = sgDecode("sg_vpd", p, "-p di");
    if (sg.empty())
        GTEST_SKIP() << "sg_vpd not installed";
    EXPECT_NE(sg.find("EUI-64"), std::string::npos) << sg;
    EXPECT_NE(sg.find("0x5000000000000abc"), std::string::npos) << sg;
    EXPECT_NE(sg.find("T10 vendor identification"), std::string::npos) << sg;
    EXPECT_NE(sg.find("Target port:"), std::string::npos) << sg;
    EXPECT_NE(sg.find("Relative target port: 0x1"), std::string::npos) << sg;
}

TEST_F(SimScsi, TargetPortDescriptorsFollowThePortUsed)
{
    // Only port B discovers ...02, so this address pair reaches the same target through its other
    // port.
    Answer a = inquiry(kPortB, kT1b, kLun1, 1, 0x83, 255);
    ASSERT_EQ(a.status, HBA_STATUS_OK);
    // No logical unit designators for LUN 1: only the two port ones.
    ASSERT_EQ(a.data.size(), 4u + 12u + 8u);
    // The first identifier starts at byte 8 and ends at 15; the second descriptor starts at 16, so
    // its number ends at byte 23.
    EXPECT_EQ(a.data[8 + 7], 0x02) << "port WWN 5000000000000002";
    EXPECT_EQ(a.data[16 + 7], 7) << "relative target port 7";
}

// LUNs 2 and 3 share one entry without a designators key, so the simulator makes up their
// identifiers, and these must still differ. An empty list, as on LUN 1, gives none instead.
TEST_F(SimScsi, RangesAndDefaultDesignatorsAreDistinctPerLun)
{
    Answer l2 = inquiry(kPortA, kT1, kLun2, 1, 0x83, 255);
    Answer l3 = inquiry(kPortA, kT1, kLun3, 1, 0x83, 255);
    ASSERT_EQ(l2.status, HBA_STATUS_OK);
    ASSERT_EQ(l3.status, HBA_STATUS_OK);
    // Default designator: NAA 6 (16 bytes) of association 0 first.
    ASSERT_GE(l2.data.size(), 24u);
    EXPECT_EQ(l2.data[5], 0x03);
    EXPECT_EQ(l2.data[7], 16);
    EXPECT_EQ(l2.data[8] >> 4, 6);
    EXPECT_NE(std::vector<uint8_t>(l2.data.begin() + 8, l2.data.begin() + 24),
              std::vector<uint8_t>(l3.data.begin() + 8, l3.data.begin() + 24));
}

TEST_F(SimScsi, VitalProductDataPages)
{
    Answer pages = inquiry(kPortA, kT1, kLun0, 1, 0x00, 255);
    ASSERT_EQ(pages.status, HBA_STATUS_OK);
    // Six page codes in ascending order, though kSan writes d0 and d1 before c0. Pages 00, 80 and
    // 83 are listed without being under "vpd".
    EXPECT_EQ(pages.data, (std::vector<uint8_t> {0x00, 0x00, 0x00, 6, 0x00, 0x80, 0x83, 0xC0, 0xD0, 0xD1}));
    Answer serial = inquiry(kPortA, kT1, kLun0, 1, 0x80, 255);
    EXPECT_EQ(std::string(serial.data.begin() + 4, serial.data.end()), "SN123");
    // 20 bytes is the 4-byte header plus the configured length of 16.
    Answer d1 = inquiry(kPortA, kT1, kLun0, 1, 0xD1, 20);
    ASSERT_EQ(d1.data.size(), 20u);
    EXPECT_EQ(d1.data[1], 0xD1);
    EXPECT_EQ(d1.data[3], 16);
    // Building the string from a pointer stops at the first null, so this also shows that the 8
    // characters are padded with nulls and not spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d1.data[4])), "10.1.2.3");
    Answer d0 = inquiry(kPortA, kT1, kLun0, 1, 0xD0, 16);
    ASSERT_EQ(d0.data.size(), 16u);
    EXPECT_EQ(d0.data[3], 12);
    EXPECT_EQ(d0.data[4], 0x01);
    EXPECT_EQ(d0.data[11], 0x08);
    Answer raw = inquiry(kPortA, kT1, kLun0, 1, 0xC0, 255);
    // The "raw" value includes the page's own header bytes, so no length is computed: the answer
    // is these three bytes and nothing more.
    EXPECT_EQ(raw.data, (std::vector<uint8_t> {0x00, 0xC0, 0xFF})) << "raw pages are sent as written";
}

// Each refusal must report status 2 (CHECK CONDITION), no data, and sense key 5 (ILLEGAL REQUEST);
// the cases differ in the additional sense code, 0x24 for a bad CDB field and 0x25 for an
// unsupported logical unit.
TEST_F(SimScsi, CheckConditionsCarryFixedFormatSense)
{
    struct Case {
        const char* what;
        uint64_t lun;
        uint8_t cdb1, page;
        uint8_t asc;
    } cases[] = {
        {"unknown page", kLun0, 1, 0xB9, 0x24},
        {"page code without EVPD", kLun0, 0, 0x83, 0x24},
        {"CMDDT", kLun0, 2, 0, 0x24},
        {"missing LUN, VPD", 0x0009000000000000ull, 1, 0x83, 0x25},
    };
    for (const Case& c : cases) {
        Answer a = inquiry(kPortA, kT1, c.lun, c.cdb1, c.page, 255);
        EXPECT_EQ(a.status, HBA_STATUS_SCSI_CHECK_CONDITION) << c.what;
        EXPECT_EQ(a.scsi, 2) << c.what;
        EXPECT_TRUE(a.data.empty()) << c.what;
        ASSERT_EQ(a.sense.size(), 18u) << c.what;
        EXPECT_EQ(a.sense[0], 0x70) << c.what;
        EXPECT_EQ(a.sense[2] & 0x0F, 5) << c.what;
        // Sense bytes after byte 7: 8 + 10 makes the 18 checked above.
        EXPECT_EQ(a.sense[7], 10) << c.what;
        EXPECT_EQ(a.sense[12], c.asc) << c.what;
    }
    Answer cut = inquiry(kPortA, kT1, kLun0, 1, 0xB9, 255, 8);
    EXPECT_EQ(cut.sense.size(), 8u) << "sense cut to the sense buffer";
}

TEST_F(SimScsi, MissingLunAnswersStandardInquiryWithQualifier3)
{
    Answer a = inquiry(kPortA, kT1, 0x0009000000000000ull, 0, 0, 36);
    ASSERT_EQ(a.status, HBA_STATUS_OK);
    ASSERT_EQ(a.data.size(), 36u);
    // Qualifier 3 in the top three bits (0x60) with the unknown device type 0x1F. Unlike a VPD
    // request to the same LUN, this one succeeds.
    EXPECT_EQ(a.data[0], 0x7F);
}

TEST_F(SimScsi, ReportLuns)
{
    std::vector<uint8_t> buf(256, 0xEE);
    uint8_t sense[18];
    ASSERT_EQ(HBA_SendReportLUNs(h, W(kT1), buf.data(), 256, sense, 18), HBA_STATUS_OK);
    // The list length is 4 LUNs of 8 bytes, 32, without the 8-byte header; the answer therefore
    // ends at byte 40.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 8),
              (std::vector<uint8_t> {0, 0, 0, 32, 0, 0, 0, 0}));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(buf[8 + 8 * i + 1], i) << "LUN " << i << " in peripheral addressing";
    EXPECT_EQ(buf[40], 0xEE);
    // The 16-byte probe: the whole list length, one entry.
    HBA_UINT32 size = 16, senseSize = 18;
    uint8_t scsi = 0;
    // Refilled so that byte 16 cannot pass or fail on what the first call left there.
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(HBA_ScsiReportLUNsV2(h, W(kPortA), W(kT1), buf.data(), &size, &scsi, sense, &senseSize),
              HBA_STATUS_OK);
    EXPECT_EQ(size, 16u);
    // Still the full 32 although one entry fits, which is how a caller learns the buffer size to
    // ask with next.
    EXPECT_EQ(buf[3], 32);
    EXPECT_EQ(buf[16], 0xEE);
    // Below 16 bytes the device refuses the allocation length.
    size = 8;
    // Both sizes were overwritten by the previous call and must be set again.
    senseSize = 18;
    EXPECT_EQ(HBA_ScsiReportLUNsV2(h, W(kPortA), W(kT1), buf.data(), &size, &scsi, sense, &senseSize),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(sense[12], 0x24);
    // A target without REPORT LUNS: ILLEGAL REQUEST, invalid operation code.
    EXPECT_EQ(HBA_SendReportLUNs(h, W(kT2), buf.data(), 16, sense, 18), HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2] & 0x0F, 5);
    EXPECT_EQ(sense[12], 0x20);
}

// The answer holds the last block address, not the count: 65536 blocks give 0x0000FFFF, and 512
// bytes is 0x200. LUN 2 has 2^33 blocks, whose last address does not fit 32 bits, so the field is
// all ones.
TEST_F(SimScsi, ReadCapacity)
{
    struct Case {
        const char* what;
        uint64_t lun;
        HBA_STATUS status;
        std::vector<uint8_t> data;
        uint8_t asc;
    } cases[] = {
        {"disk", kLun0, HBA_STATUS_OK, {0, 0, 0xFF, 0xFF, 0, 0, 2, 0}, 0},
        {"beyond 32 bits", kLun2, HBA_STATUS_OK, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x10, 0}, 0},
        {"enclosure", kLun1, HBA_STATUS_SCSI_CHECK_CONDITION, {}, 0x20},
        {"missing LUN", 0x0009000000000000ull, HBA_STATUS_SCSI_CHECK_CONDITION, {}, 0x25},
    };
    for (const Case& c : cases) {
        uint8_t buf[8], sense[18] = {};
        HBA_UINT32 size = 8, senseSize = 18;
        uint8_t scsi = 0xEE;
        HBA_STATUS st = HBA_ScsiReadCapacityV2(h, W(kPortA), W(kT1), fcad_u64ToHba(c.lun), buf, &size, &scsi,
                                               sense, &senseSize);
        EXPECT_EQ(st, c.status) << c.what;
        if (st == HBA_STATUS_OK) {
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + size), c.data) << c.what;
        } else {
            EXPECT_EQ(size, 0u) << c.what;
            EXPECT_EQ(sense[12], c.asc) << c.what;
        }
        // The V1 call answers the same.
        EXPECT_EQ(HBA_SendReadCapacity(h, W(kT1), fcad_u64ToHba(c.lun), buf, 8, sense, 18), c.status)
            << c.what;
    }
}

TEST_F(SimScsi, WrongAddressesAreRefusedByTheLibrary)
{
    uint8_t buf[36], sense[18];
    HBA_UINT32 size = 36, senseSize = 18;
    uint8_t scsi;
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(0x5000000000000099ull), 0, 0, 0, buf, 36, sense, 18),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
    // Port A does discover this WWN, but kSan lists it under otherPorts, so the error differs from
    // that of an unknown WWN.
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(0x1000000000000009ull), 0, 0, 0, buf, 36, sense, 18),
              HBA_STATUS_ERROR_NOT_A_TARGET);
    // Port B does not see target port 1.
    EXPECT_EQ(HBA_ScsiInquiryV2(h, W(kPortB), W(kT1), 0, 0, 0, buf, &size, &scsi, sense, &senseSize),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
    // The refused call may have changed the size, so it is set again.
    size = 36;
    EXPECT_EQ(
        HBA_ScsiInquiryV2(h, W(0x1000000000000077ull), W(kT1), 0, 0, 0, buf, &size, &scsi, sense, &senseSize),
        HBA_STATUS_ERROR_ILLEGAL_WWN);
    // 0x100 does not fit the one-byte page code. Cut to a byte it would be 0, a valid standard
    // INQUIRY, so the error shows it is not silently truncated.
    EXPECT_EQ(HBA_SendScsiInquiry(h, W(kT1), 0, 0, 0x100, buf, 36, sense, 18), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(HBA_SendScsiInquiry(h + 1000, W(kT1), 0, 0, 0, buf, 36, sense, 18),
              HBA_STATUS_ERROR_INVALID_HANDLE);
}

} // namespace
