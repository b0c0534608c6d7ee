// The real agent answering LUN and inquiry queries under the simulated SAN.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent_test.h"

namespace {

// One adapter port seeing two targets: a disk array with a disk (NAA 6) and
// an enclosure (no designator of its own), and an old target that rejects
// REPORT LUNS, whose only LUN has an EUI-64 designator.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001",
                               "discovered": ["5000000000000001", "5000000000000002"] } ] } ],
  "targets": [
    { "ports": [ { "portWWN": "5000000000000001" } ], "serialNumber": "ARRAY42",
      "capacity": {"blocks": 2097152, "blockSize": 512},
      "luns": [ { "lun": 0, "designators": [ { "type": "naa", "hex": "600a0b800011223344556677889900aa" } ] },
                { "lun": 1, "inquiry": { "deviceType": "enclosure" }, "designators": [ ] } ] },
    { "ports": [ { "portWWN": "5000000000000002" } ], "reportLuns": false,
      "capacity": {"blocks": 8, "blockSize": 4096},
      "luns": [ { "lun": 0, "designators": [ { "type": "eui64", "hex": "0011223344556677" } ] } ] } ]
})";

class LunInquiryAgent : public quilltest::SanAgentTest {
protected:
    LunInquiryAgent() : SanAgentTest(kSan) { }
};

const char* const kTail = "</QUILL.RESPONSE>\r\n";

// The value of the n-th (0-based) Page attribute of the response, or
// "(none)".
std::string page(const std::string& response, int nth)
{
    const std::string open = "<INQUIRY.PAGE Page=\"";
    size_t at = response.find(open);
    for (int i = 0; i < nth && at != std::string::npos; i++)
        at = response.find(open, at + 1);
    if (at == std::string::npos)
        return "(none)";
    at += open.size();
    return response.substr(at, response.find('"', at) - at);
}

std::string hexOf(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

// Targets grouped by adapter port in request order; a target behind an
// absent adapter port gives no element but a warning; a target rejecting
// REPORT LUNS is taken to have LUN 0; only disks carry a capacity.
TEST_F(LunInquiryAgent, AnswersLunQuery)
{
    const long logFrom = quilltest::logSize();
    const std::string response =
        post("<QUILL.REQUEST>\r\n"
             "  <LUN.QUERY>\r\n"
             "    <TARGET.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000002\"/>\r\n"
             "    <TARGET.SPECIFIER AdapterPWWN=\"10000000000000ff\" TargetPWWN=\"5000000000000001\"/>\r\n"
             "    <TARGET.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000001\"/>\r\n"
             "  </LUN.QUERY>\r\n"
             "</QUILL.REQUEST>\r\n");
    EXPECT_EQ(std::string(quilltest::kResponseHead) +
                  "  <FCPTARGET.LUNINFO TargetPWWN=\"5000000000000002\">\r\n"
                  "    <LUN.ASSET\r\n"
                  "      FcpLunId=\"0000000000000000\"\r\n"
                  "      LUID=\"0011223344556677\"\r\n"
                  "      NumBlocks=\"7\"\r\n"
                  "      BlockSize=\"4096\"\r\n"
                  "    />\r\n"
                  "  </FCPTARGET.LUNINFO>\r\n"
                  "  <FCPTARGET.LUNINFO TargetPWWN=\"5000000000000001\">\r\n"
                  "    <LUN.ASSET\r\n"
                  "      FcpLunId=\"0000000000000000\"\r\n"
                  "      LUID=\"600a0b800011223344556677889900aa\"\r\n"
                  "      NumBlocks=\"2097151\"\r\n"
                  "      BlockSize=\"512\"\r\n"
                  "    />\r\n"
                  "    <LUN.ASSET\r\n"
                  "      FcpLunId=\"0001000000000000\"\r\n"
                  "    />\r\n"
                  "  </FCPTARGET.LUNINFO>\r\n" +
                  kTail,
              response);
    EXPECT_TRUE(quilltest::waitForLogLines(
        logFrom, agent_.pid(), "WARN: lun_disco: could not open adapter with PWWN \"10000000000000ff\"", 1,
        5000));
    EXPECT_EQ(0, quilltest::countLogLines(logFrom, agent_.pid(), "Report LUNs failed"));
}

TEST_F(LunInquiryAgent, AnswersLunQueryWithoutTargets)
{
    EXPECT_EQ(std::string(quilltest::kResponseHead) + kTail,
              post("<QUILL.REQUEST><LUN.QUERY></LUN.QUERY></QUILL.REQUEST>"));
}

// Standard data and a VPD page come back as hex text of exactly the asked
// length; a rejected INQUIRY has no page; a LUN without INQUIRY
// specifiers is echoed with its attributes only.
TEST_F(LunInquiryAgent, AnswersInquiryQuery)
{
    const long logFrom = quilltest::logSize();
    const std::string response =
        post("<QUILL.REQUEST>\r\n"
             "  <INQUIRY.QUERY>\r\n"
             "    <LUN.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000001\" "
             "FcpLunId=\"0\">\r\n"
             "      <INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" Length=\"36\"/>\r\n"
             "      <INQUIRY.SPECIFIER Evpd=\"TRUE\" PageCode=\"128\" Length=\"11\"/>\r\n"
             "      <INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"3\" Length=\"36\"/>\r\n"
             "      <INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"131\" Length=\"0\"/>\r\n"
             "    </LUN.SPECIFIER>\r\n"
             "    <LUN.SPECIFIER AdapterPWWN=\"10000000000000ff\" TargetPWWN=\"5000000000000001\" "
             "FcpLunId=\"0x1000000000000\">\r\n"
             "      <INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" Length=\"36\"/>\r\n"
             "    </LUN.SPECIFIER>\r\n"
             "  </INQUIRY.QUERY>\r\n"
             "</QUILL.REQUEST>\r\n");

    ASSERT_EQ(0u, response.find(quilltest::kResponseHead));
    const std::string standard = page(response, 0);
    ASSERT_EQ(72u, standard.size());
    EXPECT_EQ("00", standard.substr(0, 2)); // direct-access device
    EXPECT_EQ(hexOf("QUILLSIM"), standard.substr(16, 16));
    // Page 80h: header, then the serial number, cut to the 11 bytes asked for.
    EXPECT_EQ("00800007" + hexOf("ARRAY42"), page(response, 1));
    EXPECT_EQ("", page(response, 2)); // the length-0 request
    EXPECT_EQ("(none)", page(response, 3));

    const std::string rejected = "      <INQUIRY.SPECIFIER\r\n"
                                 "        Evpd=\"false\"\r\n"
                                 "        PageCode=\"3\"\r\n"
                                 "        Length=\"36\"\r\n"
                                 "      >\r\n"
                                 "      </INQUIRY.SPECIFIER>\r\n";
    EXPECT_NE(std::string::npos, response.find(rejected));
    const std::string unreachable = "    <LUN.SPECIFIER\r\n"
                                    "      AdapterPWWN=\"10000000000000ff\"\r\n"
                                    "      TargetPWWN=\"5000000000000001\"\r\n"
                                    "      FcpLunId=\"0001000000000000\"\r\n"
                                    "    >\r\n"
                                    "      <INQUIRY.SPECIFIER\r\n"
                                    "        Evpd=\"false\"\r\n"
                                    "        PageCode=\"0\"\r\n"
                                    "        Length=\"36\"\r\n"
                                    "      >\r\n"
                                    "      </INQUIRY.SPECIFIER>\r\n"
                                    "    </LUN.SPECIFIER>\r\n"
                                    "  </INQUIRY.RESPONSE>\r\n";
    EXPECT_EQ(std::string(unreachable) + kTail,
              response.substr(response.size() - unreachable.size() - strlen(kTail)));
    EXPECT_TRUE(quilltest::waitForLogLines(
        logFrom, agent_.pid(),
        "WARN: Unable to get inquiry page for target 5000000000000001,0000000000000000", 1, 5000));
    EXPECT_TRUE(quilltest::waitForLogLines(
        logFrom, agent_.pid(),
        "WARN: fcad_discoveryInquiryData: Unable to open adapter with PortWWN 10000000000000ff", 1, 5000));
}

TEST_F(LunInquiryAgent, AnswersInquiryQueryWithoutLuns)
{
    EXPECT_EQ(std::string(quilltest::kResponseHead) + "  <INQUIRY.RESPONSE>\r\n  </INQUIRY.RESPONSE>\r\n" +
                  kTail,
              post("<QUILL.REQUEST><INQUIRY.QUERY/></QUILL.REQUEST>"));
}
