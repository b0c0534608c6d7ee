// The real agent answering the HBA asset query under the simulated SAN.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent.h"
#include "tmppath.h"

namespace {

// Two adapters, one port each, in a fabric of one switch; both see one
// KESTREL array port with an address page and a system page.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001" } ] },
                { "ports": [ { "portWWN": "1000000000000002" } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001", "nodeWWN": "5000000000000a01",
                              "osDeviceName": "", "supportedSpeed": ["4G"], "speed": "4G",
                              "maxFrameSize": 2048 } ],
                 "inquiry": { "deviceType": "array", "vendor": "A&B", "product": "KESTREL",
                              "revision": "0100" },
                 "vpd": { "d1": { "text": "192.168.7.9", "length": 16 },
                          "d0": "0011223344556677deadbeef" },
                 "luns": [ { "lun": 0 } ] } ],
  "fabrics": [ { "wwn": "100000000000aaaa", "switches": [ { "wwn": "100000000000aaaa",
      "domainId": 1, "logicalName": "edge<1>", "mgmtAddresses": ["10.0.0.5"],
      "vendor": "Vendor", "model": "Model", "ports": [
      { "wwn": "2000000000000a00", "number": 0, "attached": ["1000000000000001"] },
      { "wwn": "2000000000000a01", "number": 1, "attached": ["1000000000000002"] },
      { "wwn": "2000000000000a02", "number": 2, "attached": ["5000000000000001"] } ] } ] } ]
})";

std::string post(const quilltest::Agent& agent, const std::string& document)
{
    return quilltest::postDocument(agent.port(), document);
}

// Writes one HBA.SPECIFIER for each port in the order given, which lets a test check the order of
// the answers. The port text goes in unescaped, so it must be plain hex digits. An empty list
// gives an HBA.ASSET.QUERY element without children.
std::string assetQuery(const std::vector<std::string>& ports)
{
    std::string doc = "<QUILL.REQUEST>\r\n  <HBA.ASSET.QUERY>\r\n";
    for (const std::string& p : ports)
        doc += "    <HBA.SPECIFIER PortWWN=\"" + p + "\"/>\r\n";
    return doc + "  </HBA.ASSET.QUERY>\r\n</QUILL.REQUEST>\r\n";
}

// Every value of attribute `name` in the text, in order.
std::vector<std::string> attributeValues(const std::string& text, const std::string& name)
{
    std::vector<std::string> out;
    // The leading space and the =" make the name match as a whole: " PortWWN="" is not found
    // inside a longer name that merely ends in PortWWN.
    const std::string key = " " + name + "=\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from = at + key.size();
        // The value runs up to the next quote and is returned still XML-escaped. If the closing
        // quote were missing, the length would wrap to a huge number and substr would take the
        // rest of the text.
        out.push_back(text.substr(from, text.find('"', from) - from));
    }
    return out;
}

// The FCPTARGET.ASSET elements of a response, each as attribute -> value.
std::vector<std::map<std::string, std::string>> targets(const std::string& response)
{
    std::vector<std::map<std::string, std::string>> out;
    // The line break is part of the searched tag because the agent writes this element with one
    // attribute per line. The FCPTARGET children of ADAPTER.CONNECTIVITY are therefore not picked
    // up.
    for (size_t at = response.find("<FCPTARGET.ASSET\r\n"); at != std::string::npos;
         at = response.find("<FCPTARGET.ASSET\r\n", at + 1)) {
        size_t end = response.find("/>\r\n", at);
        std::map<std::string, std::string> attrs;
        // Attributes start on the line after the tag, so the scan steps over the tag's own CR LF.
        size_t line = response.find("\r\n", at) + 2;
        // The closing "  />" line begins two characters before end and is still visited. It holds
        // no =" and so adds nothing to the map.
        while (line < end) {
            size_t next = response.find("\r\n", line);
            std::string l = response.substr(line, next - line);
            size_t eq = l.find("=\"");
            if (eq != std::string::npos) {
                size_t nameFrom = l.find_first_not_of(' ');
                // For a line of four spaces and PortWWN="5000000000000001", nameFrom is 4, eq is
                // 11 and the size is 30. The name is then 7 characters and the value 30 - 11 - 3 =
                // 16, the 3 being the equals sign and two quotes. An empty value gives length 0.
                attrs[l.substr(nameFrom, eq - nameFrom)] = l.substr(eq + 2, l.size() - eq - 3);
            }
            line = next + 2;
        }
        out.push_back(attrs);
    }
    return out;
}

} // namespace

// Compares the whole answer byte for byte, so element order, indentation and escaping all count.
// The target is seen by both adapter ports but must be described once, and must then be listed
// under each port's connectivity.
TEST(HbaAssetAgent, AnswersTargetsElementsAndConnectivityInOrder)
{
    const std::string sanPath = quilltest::tmpPath("e2e-asset.json");
    const std::string logPath = quilltest::tmpPath("e2e-asset.log");
    // The temporary stream is closed at the end of this statement, so the SAN file is complete
    // before the agent starts.
    std::ofstream(sanPath) << kSan;
    // A log left by an earlier run must go first, or its inquiry lines could be counted at the end
    // of the test.
    std::remove(logPath.c_str());
    quilltest::Agent agent;
    quilltest::AgentOptions options;
    options.san = sanPath;
    options.callLog = logPath;
    ASSERT_TRUE(agent.start(options));

    // The middle port does not exist in the SAN. It must leave no element behind and must not stop
    // the port after it from being answered.
    const std::string response =
        post(agent, assetQuery({"1000000000000001", "10000000000000ff", "1000000000000002"}));
    // PortFcID follows from the fabric: domain 1 and switch port 2 give 1 * 65536 + 2 * 256 =
    // 66048. VendorId is padded to 8 characters before escaping, so "A&B" gets five spaces and the
    // ampersand grows afterwards. SystemId holds the first 8 of the 12 bytes in page d0, and
    // IpAddress carries the 11 characters of page d1 without the padding up to its length of 16.
    EXPECT_EQ(std::string(quilltest::kResponseHead) + "  <FCPTARGET.ASSET\r\n"
                                                      "    PortWWN=\"5000000000000001\"\r\n"
                                                      "    NodeWWN=\"5000000000000a01\"\r\n"
                                                      "    PortFcID=\"66048\"\r\n"
                                                      "    PortType=\"5\"\r\n"
                                                      "    PortState=\"2\"\r\n"
                                                      "    OSDeviceName=\"\"\r\n"
                                                      "    PortSupportedSpeed=\"8\"\r\n"
                                                      "    PortSpeed=\"8\"\r\n"
                                                      "    PortMaxFrameSize=\"2048\"\r\n"
                                                      "    FabricName=\"100000000000aaaa\"\r\n"
                                                      "    DeviceType=\"0\"\r\n"
                                                      "    VendorId=\"A&amp;B     \"\r\n"
                                                      "    ProductId=\"KESTREL         \"\r\n"
                                                      "    ProductRevision=\"0100\"\r\n"
                                                      "    IpAddress=\"192.168.7.9\"\r\n"
                                                      "    SystemId=\"0011223344556677\"\r\n"
                                                      "  />\r\n"
                                                      "  <IE.ASSET\r\n"
                                                      "    WWN=\"100000000000aaaa\"\r\n"
                                                      "    Type=\"1\"\r\n"
                                                      "    DomainId=\"1\"\r\n"
                                                      "    MgmtId=\"16776193\"\r\n"
                                                      "    FabricName=\"100000000000aaaa\"\r\n"
                                                      "    LogicalName=\"edge&lt;1&gt;\"\r\n"
                                                      "    VendorName=\"Vendor\"\r\n"
                                                      "    ModelName=\"Model\"\r\n"
                                                      "    ReleaseCode=\"\"\r\n"
                                                      "    VendorSpecificInfo=\"\"\r\n"
                                                      "  >\r\n"
                                                      "    <MGMT.ADDRESS Address=\"10.0.0.5\"/>\r\n"
                                                      "  </IE.ASSET>\r\n"
                                                      "  <ADAPTER.CONNECTIVITY\r\n"
                                                      "    AdapterPWWN=\"1000000000000001\"\r\n"
                                                      "    FabricName=\"100000000000aaaa\"\r\n"
                                                      "  >\r\n"
                                                      "    <FCPTARGET PortWWN=\"5000000000000001\" />\r\n"
                                                      "  </ADAPTER.CONNECTIVITY>\r\n"
                                                      "  <ADAPTER.CONNECTIVITY\r\n"
                                                      "    AdapterPWWN=\"1000000000000002\"\r\n"
                                                      "    FabricName=\"100000000000aaaa\"\r\n"
                                                      "  >\r\n"
                                                      "    <FCPTARGET PortWWN=\"5000000000000001\" />\r\n"
                                                      "  </ADAPTER.CONNECTIVITY>\r\n"
                                                      "</QUILL.RESPONSE>\r\n",
              response);
    // The agent is stopped before its call log is read, so no further lines can be added while
    // counting.
    EXPECT_EQ(0, agent.stop());

    // The target was inquired through the first adapter port only.
    std::ifstream in(logPath);
    // Counts standard inquiries to LUN 0 of the target; the evpd=0 condition leaves out the reads
    // of its vital product data pages. Each line adds 1 or 0, and asking again through the second
    // adapter port would make the sum 2.
    int inquiries = 0;
    for (std::string line; std::getline(in, line);)
        inquiries += line.find("HBA_SendScsiInquiry ") == 0 &&
                     line.find("wwn=5000000000000001 lun=0000000000000000 evpd=0 ") != std::string::npos;
    EXPECT_EQ(1, inquiries);
    std::remove(sanPath.c_str());
    std::remove(logPath.c_str());
}

// On the built-in default SAN: the agent's own adapter ports (from the HBA
// query) give every array family of the SAN its management address (all but
// PLUM-, whose arrays report none) and its system identifier.
TEST(HbaAssetAgent, DefaultSanReportsEveryArrayFamily)
{
    quilltest::Agent agent;
    ASSERT_TRUE(agent.start());
    // The port names are taken from the agent's own answer, so this test needs no copy of the
    // default SAN's names.
    const std::string hba = post(agent, "<QUILL.REQUEST>\r\n  <HBA.QUERY/>\r\n</QUILL.REQUEST>\r\n");
    std::vector<std::string> ports;
    // Each PORT.ASSET element is cut out by itself and its first PortWWN taken. An element without
    // that attribute makes at(0) throw, which fails the test.
    for (size_t at = hba.find("<PORT.ASSET\r\n"); at != std::string::npos;
         at = hba.find("<PORT.ASSET\r\n", at + 1))
        ports.push_back(attributeValues(hba.substr(at, hba.find("</PORT.ASSET>", at) - at), "PortWWN").at(0));
    // Without this check an answer lacking ports would lead to an empty query, and the later
    // failures would not show the cause.
    ASSERT_FALSE(ports.empty()) << hba;

    const std::string response = post(agent, assetQuery(ports));
    EXPECT_EQ(0, agent.stop());
    ASSERT_EQ(0u, response.find(quilltest::kResponseHead)) << response;

    std::set<std::string> families;
    for (auto& t : targets(response)) {
        // Reading the map with [] yields an empty string for an absent attribute. A missing
        // IpAddress or SystemId thus fails the checks below just like an empty one.
        const std::string product = t["ProductId"];
        std::string family;
        // Product names are compared with their padding to 16 characters: "KESTREL" is 7 letters
        // and 9 spaces. The PLUM- products are recognised by their first five characters, whatever
        // follows.
        if (product == "KESTREL         ")
            family = "KESTREL";
        else if (product == "LARK            ")
            family = "LARK";
        else if (product == "WREN 2200       ")
            family = "WREN";
        else if (product.compare(0, 5, "PLUM-") == 0)
            family = "PLUM";
        else if (product == "FINCH           ")
            family = "FINCH";
        // Targets of other products are passed over, so the default SAN may contain them without
        // affecting this test.
        if (family.empty())
            continue;
        SCOPED_TRACE(family + " " + t["PortWWN"]);
        families.insert(family);
        // The PLUM- family carries only a system identifier.
        if (family != "PLUM") {
            EXPECT_NE("", t["IpAddress"]);
        }
        EXPECT_NE("", t["SystemId"]);
    }
    // The set drops repeats, so a family may appear through several ports, but each of the five
    // must appear at least once.
    EXPECT_EQ((std::set<std::string> {"FINCH", "KESTREL", "LARK", "PLUM", "WREN"}), families);
    EXPECT_NE(std::string::npos, response.find("<IE.ASSET\r\n"));
    // Each asked port must get its own connectivity element, which is where AdapterPWWN stands in
    // the response.
    EXPECT_EQ(ports.size(), attributeValues(response, "AdapterPWWN").size());
}
