// The fabric configuration server: accept payloads of every command in the
// FC-GS layouts, rejects, size limits, and which port a request leaves by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simsan.h"

namespace {

const char kSan[] = R"({
  "adapters": [
    {"ports": [{"portWWN": "1000000000000001", "discovered": ["5000000000000001"]},
               {"portWWN": "1000000000000002"}]},
    {"ports": [{"portWWN": "1000000000000003"}]}],
  "targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 0}]}],
  "fabrics": [{"name": "f", "wwn": "100000000000f00f", "switches": [
    {"wwn": "1000000000000a01", "domainId": 3, "mgmtId": "0xfffc03", "logicalName": "edge-1",
     "mgmtAddresses": ["10.0.0.1", "http://10.0.0.1/"],
     "vendor": "Vendor", "model": "Model", "release": "1.0", "vendorInfo": "x",
     "ports": [
       {"wwn": "2000000000000a00", "number": 0, "moduleType": 7, "txType": 3, "attached": ["1000000000000002"]},
       {"wwn": "2000000000000a01", "number": 17, "attached": [{"wwn": "5000000000000001", "flags": 1, "type": "NL"}]},
       {"wwn": "2000000000000a02", "number": 2, "attached": ["2000000000000b00"]}]},
    {"wwn": "1000000000000b01", "type": "bridge", "ports": [{"wwn": "2000000000000b00"}]}]}]
})";

// Gives the same bytes as be(v, 8), but in the struct that the library calls take.
HBA_WWN W(uint64_t v)
{
    HBA_WWN w;
    for (int i = 7; i >= 0; i--, v >>= 8)
        w.wwn[i] = static_cast<uint8_t>(v);
    return w;
}

// Writes the low n bytes of v, highest first, and drops anything above them: be(2, 4) is 00 00 00
// 02.
std::vector<uint8_t> be(uint64_t v, int n)
{
    std::vector<uint8_t> b(n);
    for (int i = n - 1; i >= 0; i--, v >>= 8)
        b[i] = static_cast<uint8_t>(v);
    return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pads with zeros up to n and cuts longer text. Copying by iterators keeps zero bytes inside the
// string, which the GIEIL case needs as separators.
std::vector<uint8_t> textField(const std::string& s, size_t n)
{
    std::vector<uint8_t> b(s.begin(), s.end());
    b.resize(n, 0);
    return b;
}

// All tests share one SAN and one open handle to fcsim-0. A failed ASSERT in SetUp keeps the test
// body from running without them.
class SimCt : public ::testing::Test {
protected:
    SimSan san {kSan};
    HBA_HANDLE h = 0;

    void SetUp() override
    {
        ASSERT_EQ(san.load(), HBA_STATUS_OK);
        h = HBA_OpenAdapter(const_cast<char*>("fcsim-0"));
        ASSERT_NE(h, 0u);
    }
    void TearDown() override
    {
        // This runs before the san member is destroyed, so the handle is closed while the SimSan
        // still exists.
        HBA_CloseAdapter(h);
    }

    // Keeps the library's status apart from the CT answer, because a CT reject arrives with
    // HBA_STATUS_OK.
    struct Reply {
        HBA_STATUS status;
        std::vector<uint8_t> bytes;
        uint16_t code() const
        {
            // The response code is in bytes 8 and 9 of the header. A shorter reply gives 0, which
            // matches neither accept (0x8002) nor reject (0x8001).
            return bytes.size() >= 10 ? static_cast<uint16_t>(bytes[8] << 8 | bytes[9]) : 0;
        }
        std::vector<uint8_t> payload() const
        {
            return bytes.size() > 16 ? std::vector<uint8_t>(bytes.begin() + 16, bytes.end())
                                     : std::vector<uint8_t>();
        }
    };

    // The operand is a pointer so that null can mean a request of the bare 16-byte header.
    // maxWords counts 4-byte words, and 0 sets no limit.
    static std::vector<uint8_t> request(uint16_t code, const uint64_t* operand, uint16_t maxWords = 0,
                                        uint8_t gsType = 0xFA)
    {
        std::vector<uint8_t> r = {0x01,
                                  0,
                                  0,
                                  0,
                                  gsType,
                                  0x01,
                                  0,
                                  0,
                                  static_cast<uint8_t>(code >> 8),
                                  static_cast<uint8_t>(code),
                                  static_cast<uint8_t>(maxWords >> 8),
                                  static_cast<uint8_t>(maxWords),
                                  0,
                                  0,
                                  0,
                                  0};
        if (operand) {
            auto o = be(*operand, 8);
            r.insert(r.end(), o.begin(), o.end());
        }
        return r;
    }

    Reply send(uint64_t port, const std::vector<uint8_t>& req, uint32_t cap = 65536)
    {
        Reply r;
        // The whole buffer is offered, then cut to the length that the library reports. The check
        // comes before resize because a larger size would make the vector grow and invent bytes.
        r.bytes.assign(cap, 0xEE);
        HBA_UINT32 size = cap;
        r.status = HBA_SendCTPassThruV2(h, W(port), const_cast<uint8_t*>(req.data()),
                                        static_cast<HBA_UINT32>(req.size()), r.bytes.data(), &size);
        EXPECT_LE(size, cap);
        r.bytes.resize(size);
        return r;
    }
};

TEST_F(SimCt, AcceptPayloads)
{
    const uint64_t sw = 0x1000000000000a01ull, p0 = 0x2000000000000a00ull, p1 = 0x2000000000000a01ull,
                   p2 = 0x2000000000000a02ull;
    // The expected payloads are written out as bytes. Two have lengths worth working out: GIELN is
    // a length byte plus 255 bytes of name, and GIEIL has 18 bytes of text with its separators,
    // padded to 20.
    struct Case {
        const char* name;
        uint16_t code;
        const uint64_t* operand;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"GIEL", 0x0101, nullptr,
         cat({be(2, 4),
              be(0x1000000000000a01ull, 8),
              {0, 0, 0, 1},
              be(0x1000000000000b01ull, 8),
              {0, 0, 0, 3}})},
        {"GIET", 0x0111, &sw, {0, 0, 0, 1}},
        {"GDID", 0x0112, &sw, {0, 3, 0, 0}},
        {"GMID", 0x0113, &sw, {0, 0xFF, 0xFC, 0x03}},
        {"GFN", 0x0114, &sw, be(0x100000000000f00full, 8)},
        {"GIELN", 0x0115, &sw, cat({{6}, textField("edge-1", 255)})},
        {"GMAL", 0x0116, &sw,
         cat({be(2, 4), textField("10.0.0.1", 256), textField("http://10.0.0.1/", 256)})},
        {"GIEIL", 0x0117, &sw,
         cat({{0, 0, 0, 20},
              textField(std::string("Vendor") + '\0' + "Model" + '\0' + "1.0" + '\0' + "x", 20)})},
        {"GPL", 0x0118, &sw,
         cat({be(3, 4), be(p0, 8), {0, 7, 3, 0x81}, be(p1, 8), {0, 7, 3, 0x81}, be(p2, 8), {0, 7, 3, 0x84}})},
        {"GPT", 0x011A, &p1, {0, 0, 0, 0x81}},
        {"GPPN", 0x0122, &p1, {0, 0, 0, 17}},
        {"GAPNL", 0x0124, &p1, cat({be(1, 4), be(0x5000000000000001ull, 8), {0, 0, 1, 2}})},
        {"GAPNL of an ISL", 0x0124, &p2, cat({be(1, 4), be(0x2000000000000b00ull, 8), {0, 0, 0, 0x84}})},
        {"GPS", 0x0126, &p0, {0, 0, 0, 0x81, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // All requests leave by port ...02, the only one of this adapter that is attached to a
        // switch.
        Reply r = send(0x1000000000000002ull, request(c.code, c.operand));
        ASSERT_EQ(r.status, HBA_STATUS_OK) << c.name;
        EXPECT_EQ(r.code(), 0x8002) << c.name;
        // The reply repeats the server type and subtype of the request.
        EXPECT_EQ(r.bytes[4], 0xFA) << c.name;
        EXPECT_EQ(r.bytes[5], 0x01) << c.name;
        EXPECT_EQ(r.payload(), c.payload) << c.name;
    }
}

TEST_F(SimCt, Rejects)
{
    // All three are well-formed WWNs: one does not exist, the other two exist but are of the wrong
    // kind for the command they are used with.
    const uint64_t unknown = 0x1000000000000999ull, sw = 0x1000000000000a01ull, port = 0x2000000000000a00ull;
    struct Case {
        const char* what;
        std::vector<uint8_t> req;
        uint8_t reason, explanation;
    } cases[] = {
        {"unknown element", request(0x0112, &unknown), 0x09, 0x01},
        {"port name where an element is expected", request(0x0118, &port), 0x09, 0x01},
        {"element name where a port is expected", request(0x0122, &sw), 0x09, 0x01},
        {"no operand", request(0x0112, nullptr), 0x09, 0x01},
        {"unknown command", request(0x0199, &sw), 0x0B, 0x00},
        {"other server", request(0x0112, &sw, 0, 0xFC), 0x0B, 0x00},
    };
    for (const Case& c : cases) {
        Reply r = send(0x1000000000000002ull, c.req);
        ASSERT_EQ(r.status, HBA_STATUS_OK) << c.what;
        // A reject is the header alone. The fatal check also guards the reads of bytes 13 and 14
        // below.
        ASSERT_EQ(r.bytes.size(), 16u) << c.what;
        EXPECT_EQ(r.code(), 0x8001) << c.what;
        EXPECT_EQ(r.bytes[13], c.reason) << c.what;
        EXPECT_EQ(r.bytes[14], c.explanation) << c.what;
    }
}

TEST_F(SimCt, MaximumSizeCutsThePayloadAndSetsTheResidual)
{
    // The limit of 2 words allows 8 bytes of a payload that has 4 bytes of count and two entries
    // of 12, so 28 in all. The residual is (28 - 8) / 4 = 5 words.
    Reply r = send(0x1000000000000002ull, request(0x0101, nullptr, 2));
    ASSERT_EQ(r.code(), 0x8002);
    ASSERT_EQ(r.bytes.size(), 16u + 8u);
    EXPECT_EQ(r.bytes[19], 2) << "the count stays whole";
    EXPECT_EQ(r.bytes[10] << 8 | r.bytes[11], 5) << "28 payload bytes, 8 sent: 5 words left out";
    // A small response buffer cuts the answer too.
    Reply small = send(0x1000000000000002ull, request(0x0101, nullptr), 20);
    // 20 bytes hold the 16-byte header and only the entry count, which still says 2.
    EXPECT_EQ(small.bytes.size(), 20u);
    EXPECT_EQ(small.bytes[19], 2);
}

TEST_F(SimCt, PortsOutsideTheFabricHaveNoServer)
{
    // fcsim-0 port 0 is in no fabric (it has only a point-to-point target).
    Reply r = send(0x1000000000000001ull, request(0x0101, nullptr));
    // The port belongs to the adapter but has no fabric server, so the call itself fails. The next
    // case differs: the handle does not own that port, which makes the WWN illegal.
    EXPECT_EQ(r.status, HBA_STATUS_ERROR);
    EXPECT_EQ(send(0x1000000000000003ull, request(0x0101, nullptr)).status, HBA_STATUS_ERROR_ILLEGAL_WWN)
        << "a port of another adapter";
}

TEST_F(SimCt, VersionOneGoesThroughTheFirstPortInAFabric)
{
    std::vector<uint8_t> req = request(0x0101, nullptr);
    std::vector<uint8_t> rsp(64, 0);
    // Drops the lines logged during SetUp.
    san.clearLog();
    // This version names no local port and takes the response size by value, so it returns no
    // length. The reply is checked in the buffer and the port in the log: port ...01 has no
    // fabric, so ...02 is used.
    ASSERT_EQ(HBA_SendCTPassThru(h, req.data(), 16, rsp.data(), 64), HBA_STATUS_OK);
    EXPECT_EQ(rsp[8], 0x80);
    EXPECT_EQ(rsp[9], 0x02);
    std::vector<std::string> lines = san.calls("HBA_SendCTPassThru");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(SimSan::field(lines[0], "port"), "1000000000000002");
    EXPECT_EQ(SimSan::field(lines[0], "cmd"), "0x0101");
    EXPECT_EQ(SimSan::field(lines[0], "ct"), "0x8002");
    EXPECT_EQ(SimSan::field(lines[0], "status"), "0");
    // Too short a request is a bad argument, not a CT answer.
    EXPECT_EQ(HBA_SendCTPassThru(h, req.data(), 8, rsp.data(), 64), HBA_STATUS_ERROR_ARG);
}

} // namespace
