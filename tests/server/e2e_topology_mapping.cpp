// The real agent answering IE topology and target mapping queries, and one
// request holding every query kind, under the simulated SAN.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agent_test.h"

namespace {

// One adapter port in a fabric of one switch; the switch's second port leads
// to a disk array port at FC address 010200h (domain 1, area 2, port 0) with
// two LUNs, both mapped to OS devices.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001",
      "mappings": [ { "target": "5000000000000001", "lun": 0, "osDeviceName": "/dev/sda",
                      "scsiBus": 0, "scsiTarget": 0, "scsiLun": 0 },
                    { "target": "5000000000000001", "lun": 1, "osDeviceName": "/dev/sdb",
                      "scsiBus": 0, "scsiTarget": 0, "scsiLun": 1 } ] } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001", "nodeWWN": "5000000000000a01",
                              "fcId": "0x010200" } ],
                 "luns": [ { "lun": 0 }, { "lun": 1 } ] } ],
  "fabrics": [ { "switches": [ { "wwn": "100000000000aaaa", "ports": [
      { "wwn": "2000000000000a00", "number": 0, "attached": ["1000000000000001"] },
      { "wwn": "2000000000000a01", "number": 1,
        "attached": [ { "wwn": "5000000000000001", "flags": 1, "type": 2 } ] } ] } ] } ]
})";

// Both tests work against this one simulated SAN, so the WWNs, LUNs and device names they expect
// have to stay in step with kSan. The fixture supplies post(), which sends a request document to
// the running agent and yields its answer, and agent_, whose pid picks out that agent's lines in
// the trace log.
class TopologyMappingAgent : public quilltest::SanAgentTest {
protected:
    TopologyMappingAgent() : SanAgentTest(kSan) { }
};

} // namespace

// Both queries in one request: the switch's ports with what is attached, and
// the port's mappings, in document order inside one envelope. A specifier
// through an unknown adapter port is traced and left out.
TEST_F(TopologyMappingAgent, AnswersIETopologyAndTargetMapping)
{
    // Taken before the request is posted, so that the log check at the end of the test cannot be
    // satisfied by a line from an earlier run.
    const long logFrom = quilltest::logSize();
    // The first specifier names an adapter port that kSan does not have; the second is valid but
    // spells the switch's WWN with capital AAAA. The expected answer has it in lower case, so the
    // test also requires matching that ignores case.
    const std::string response =
        post("<QUILL.REQUEST>\r\n"
             "  <IE.TOPOLOGY.QUERY>\r\n"
             "    <TARGET.SPECIFIER AdapterPWWN=\"10000000000000ff\" TargetPWWN=\"100000000000aaaa\"/>\r\n"
             "    <TARGET.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"100000000000AAAA\"/>\r\n"
             "  </IE.TOPOLOGY.QUERY>\r\n"
             "  <TARGET.MAPPING.QUERY>\r\n"
             "    <HBA.SPECIFIER PortWWN=\"1000000000000001\"/>\r\n"
             "  </TARGET.MAPPING.QUERY>\r\n"
             "</QUILL.REQUEST>\r\n");

    // The two mapping entries differ only in FcpLun, OSDeviceName and ScsiOSLun. FcId is the
    // decimal form of the array port's address: 0x010200 = 1 * 65536 + 2 * 256 = 66048.
    std::string entries;
    // FcpLun is 16 hex digits with the LUN number in the fourth: LUN 1 gives 0001000000000000 and
    // goes with /dev/sdb. Building it this way works for one-digit LUNs only.
    for (int lun = 0; lun < 2; ++lun)
        entries += std::string("    <FCPSCSIENTRY>\r\n"
                               "      <FCPID \r\n"
                               "        FcId=\"66048\"\r\n"
                               "        NodeWWN=\"5000000000000a01\"\r\n"
                               "        PortWWN=\"5000000000000001\"\r\n"
                               "        FcpLun=\"000") +
                   std::to_string(lun) +
                   "000000000000\"\r\n"
                   "      >\r\n"
                   "      </FCPID>\r\n"
                   "      <SCSIID \r\n"
                   "        OSDeviceName=\"/dev/sd" +
                   std::string(1, static_cast<char>('a' + lun)) +
                   "\"\r\n"
                   "        ScsiBusNumber=\"0\"\r\n"
                   "        ScsiTargetNumber=\"0\"\r\n"
                   "        ScsiOSLun=\"" +
                   std::to_string(lun) +
                   "\"\r\n"
                   "      >\r\n"
                   "      </SCSIID>\r\n"
                   "    </FCPSCSIENTRY>\r\n";
    // The whole document is compared, so an extra element, another order or changed white space
    // fails the test. A single IE.TOPOLOGY element shows that the unknown adapter's specifier
    // added nothing. The attached port given in kSan as a bare WWN is expected with Type 1 and
    // Flags 0, the one given as an object with its own type 2 and flags 1.
    EXPECT_EQ(std::string(quilltest::kResponseHead) +
                  "  <IE.TOPOLOGY.RESPONSE>\r\n"
                  "    <IE.TOPOLOGY WWN=\"100000000000aaaa\">\r\n"
                  "      <IE.PORT\r\n"
                  "        WWN=\"2000000000000a00\"\r\n"
                  "        ModuleType=\"7\"\r\n"
                  "        TxType=\"3\"\r\n"
                  "        Type=\"129\"\r\n"
                  "        PhysicalPortNumber=\"0\"\r\n"
                  "        State=\"1\"\r\n"
                  "      >\r\n"
                  "        <ATTACHED.PORT\r\n"
                  "          WWN=\"1000000000000001\"\r\n"
                  "          Type=\"1\"\r\n"
                  "          Flags=\"0\"\r\n"
                  "        />\r\n"
                  "      </IE.PORT>\r\n"
                  "      <IE.PORT\r\n"
                  "        WWN=\"2000000000000a01\"\r\n"
                  "        ModuleType=\"7\"\r\n"
                  "        TxType=\"3\"\r\n"
                  "        Type=\"129\"\r\n"
                  "        PhysicalPortNumber=\"1\"\r\n"
                  "        State=\"1\"\r\n"
                  "      >\r\n"
                  "        <ATTACHED.PORT\r\n"
                  "          WWN=\"5000000000000001\"\r\n"
                  "          Type=\"2\"\r\n"
                  "          Flags=\"1\"\r\n"
                  "        />\r\n"
                  "      </IE.PORT>\r\n"
                  "    </IE.TOPOLOGY>\r\n"
                  "  </IE.TOPOLOGY.RESPONSE>\r\n"
                  "  <TARGET.MAPPING.RESPONSE \r\n"
                  "    PortWWN=\"1000000000000001\"\r\n"
                  "    PortIsSpecific=\"true\"\r\n"
                  "  >\r\n" +
                  entries +
                  "  </TARGET.MAPPING.RESPONSE>\r\n"
                  "</QUILL.RESPONSE>\r\n",
              response);
    // The log is written by the agent's process, not by this one, so the test waits for the line
    // instead of reading the log just once.
    EXPECT_TRUE(quilltest::waitForLogLines(
        logFrom, agent_.pid(),
        "fcad_discoverAllIETopology:  Unable to open adapter with PWWN 10000000000000ff", 1, 5000));
}

// One request holding all six query kinds, in an order unlike the kind
// codes: the responses come back in document order.
TEST_F(TopologyMappingAgent, SixQueryKindsAnswerInDocumentOrder)
{
    // TARGET.SPECIFIER serves two queries here: under IE.TOPOLOGY.QUERY its TargetPWWN is the
    // switch's WWN, under LUN.QUERY the array port's.
    const std::string response = post(
        "<QUILL.REQUEST>\r\n"
        "  <TARGET.MAPPING.QUERY><HBA.SPECIFIER PortWWN=\"1000000000000001\"/></TARGET.MAPPING.QUERY>\r\n"
        "  <INQUIRY.QUERY>\r\n"
        "    <LUN.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000001\""
        " FcpLunId=\"0000000000000000\">\r\n"
        "      <INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" Length=\"36\"/>\r\n"
        "    </LUN.SPECIFIER>\r\n"
        "  </INQUIRY.QUERY>\r\n"
        "  <HBA.QUERY/>\r\n"
        "  <IE.TOPOLOGY.QUERY>\r\n"
        "    <TARGET.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"100000000000aaaa\"/>\r\n"
        "  </IE.TOPOLOGY.QUERY>\r\n"
        "  <LUN.QUERY>\r\n"
        "    <TARGET.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000001\"/>\r\n"
        "  </LUN.QUERY>\r\n"
        "  <HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN=\"1000000000000001\"/></HBA.ASSET.QUERY>\r\n"
        "</QUILL.REQUEST>\r\n");

    // These checks are fatal because the scan below starts right behind the head and stops at the
    // closing tag.
    ASSERT_EQ(0u, response.find(quilltest::kResponseHead));
    const size_t end = response.rfind("</QUILL.RESPONSE>\r\n");
    // 19 is the length of the closing tag with its CR LF, so nothing may follow the envelope.
    ASSERT_EQ(response.size() - 19, end);

    // Which query wrote each top element of the response.
    const std::map<std::string, std::string> writer = {
        {"TARGET.MAPPING.RESPONSE", "mapping"},
        {"INQUIRY.RESPONSE", "inquiry"},
        {"ADAPTER.ASSET", "hba"},
        {"IE.TOPOLOGY.RESPONSE", "topology"},
        {"FCPTARGET.LUNINFO", "lun"},
        {"FCPTARGET.ASSET", "asset"},
        {"IE.ASSET", "asset"},
        {"ADAPTER.CONNECTIVITY", "asset"},
    };
    // Holds the writers in the order their output appears, one entry for each unbroken run of
    // elements.
    std::vector<std::string> order;
    size_t at = std::string(quilltest::kResponseHead).size();
    // A line end is found on every pass, since the closing tag at end has one of its own.
    while (at < end) {
        const size_t eol = response.find("\r\n", at);
        const std::string line = response.substr(at, eol - at);
        at = eol + 2;
        // Only an opening tag indented by exactly two spaces is a top element. Deeper lines have a
        // space in the third place, a lone "  >" ends an attribute list, and a slash marks a
        // closing tag.
        if (line.size() < 3 || line.compare(0, 3, "  <") != 0 || line[3] == '/')
            continue;
        // The name runs up to a space or ">": for "  <TARGET.MAPPING.RESPONSE " the space is at
        // 26, giving 23 characters. When neither occurs, the count is huge and substr takes the
        // rest of the line.
        const std::string name = line.substr(3, line.find_first_of(" >", 3) - 3);
        const auto w = writer.find(name);
        ASSERT_NE(writer.end(), w) << "unexpected top element " << name;
        // One query may write several top elements, as the asset query does, and these count once.
        // A writer that returns after another one is added again, so mixed output would show up as
        // a repeated entry.
        if (order.empty() || order.back() != w->second)
            order.push_back(w->second);
    }
    EXPECT_EQ((std::vector<std::string> {"mapping", "inquiry", "hba", "topology", "lun", "asset"}), order);
}
