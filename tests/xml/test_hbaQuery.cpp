// HBA query: ADAPTER.ASSET / PORT.ASSET layout, counters, escaping, and the
// query run against the simulated SAN.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets.h"
#include "hbaQuery.h"
#include "marshallHbaQuery.h"
#include "query.h"
#include "simsan.h"
#include "xml_test_util.h"

namespace {

AdapterAsset* makeAdapter(const char* manufacturer)
{
    AdapterAsset* a = fca_createAdapterAsset();
    strcpy(a->nodeWWN, "2000000000000001");
    strcpy(a->manufacturer, manufacturer);
    strcpy(a->serialNumber, "SN1");
    strcpy(a->model, "M1");
    strcpy(a->modelDescription, "Model one");
    strcpy(a->hardwareVersion, "hw");
    strcpy(a->driverVersion, "dv");
    strcpy(a->optionROMVersion, "rom");
    // This text is absent from kAdapterAttrs, so the exact comparison below fails if the writer
    // ever outputs the firmware version.
    strcpy(a->firmwareVersion, "fw-not-written");
    a->vendorSpecificID = 4660;
    // NumberOfPorts is written from this field and not from the list: the first adapter in the
    // layout test has no ports and still reports 2.
    a->numberOfPorts = 2;
    strcpy(a->driverName, "drv");
    return a;
}

// The port is appended to the adapter's own list and is released with the adapter; the returned
// pointer is only for filling in counters and must not be destroyed. Counters that are left alone
// keep the unavailable marker set on creation and give no line.
PortAsset* addPort(AdapterAsset* a, const char* wwn, const char* device)
{
    PortAsset* p = fca_createPortAsset();
    p->adapter = a;
    // The initialiser is positional. The two varying texts start empty and are copied in
    // afterwards, because a char array member cannot be initialised from a const char pointer.
    p->attributes = PortAttributes {"", "2000000000000001", 66048, 5, 2, 3, 2, 2048, "0000000000000000", ""};
    strcpy(p->attributes.portWWN, wwn);
    strcpy(p->attributes.osDeviceName, device);
    vectorAppend(a->ports, p);
    return p;
}

// This is a printf format with one %s, so any other percent sign added here would have to be
// doubled.
const char kAdapterAttrs[] = "    NodeWWN=\"2000000000000001\"\r\n"
                             "    Manufacturer=\"%s\"\r\n"
                             "    SerialNumber=\"SN1\"\r\n"
                             "    Model=\"M1\"\r\n"
                             "    ModelDescription=\"Model one\"\r\n"
                             "    HardwareVersion=\"hw\"\r\n"
                             "    DriverVersion=\"dv\"\r\n"
                             "    OptionROMVersion=\"rom\"\r\n"
                             "    VendorSpecificID=\"4660\"\r\n"
                             "    NumberOfPorts=\"2\"\r\n"
                             "    DriverName=\"drv\"\r\n";

// The manufacturer goes in verbatim, so callers pass it already escaped. The result is cut at 1023
// characters by snprintf, which is ample for the block and short names but would make a very long
// name fail the comparison.
std::string adapterAttrs(const std::string& manufacturer)
{
    char buf[1024];
    snprintf(buf, sizeof buf, kAdapterAttrs, manufacturer.c_str());
    return buf;
}

// device must already be escaped, and counters is either empty or a run of complete lines indented
// by six spaces and ending in CR LF. The leading std::string makes the following + operators
// concatenate instead of adding pointers.
std::string portLines(const char* wwn, const char* device, const char* counters)
{
    return std::string("    <PORT.ASSET\r\n      PortWWN=\"") + wwn +
           "\"\r\n"
           "      NodeWWN=\"2000000000000001\"\r\n"
           "      PortFcID=\"66048\"\r\n"
           "      PortType=\"5\"\r\n"
           "      PortState=\"2\"\r\n"
           "      OSDeviceName=\"" +
           device +
           "\"\r\n"
           "      PortSupportedSpeed=\"3\"\r\n"
           "      PortSpeed=\"2\"\r\n"
           "      PortMaxFrameSize=\"2048\"\r\n"
           "      FabricName=\"0000000000000000\"\r\n" +
           counters +
           "    >\r\n"
           "    </PORT.ASSET>\r\n";
}

TEST(MarshallHbaQuery, AdaptersPortsAndCountersLineByLine)
{
    PtrVector* adapters = vectorCreateOwning(64, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>);
    // No ports: attribute block, ">" and directly the end tag.
    vectorAppend(adapters, makeAdapter("Acme"));
    AdapterAsset* a = makeAdapter("A&B <x> \"q\" 'y'");
    vectorAppend(adapters, a);
    addPort(a, "1000000000000001", "/dev/fc<0>&"); // no statistics: ten lines
    PortAsset* p = addPort(a, "1000000000000002", "/sys/class/fc_host/host2");
    // A count of zero is a real value and must be written. Only a counter still holding the marker
    // 18446744073709551615 (2^64 - 1) is skipped, so five of the six lines are expected. The value
    // one below it also shows that counts are printed as unsigned 64-bit numbers.
    p->linkFailureCount = 0;
    p->lossOfSyncCount = 1;
    p->lossOfSignalCount = 18446744073709551614ULL; // one below the marker
    p->primitiveSeqProtocolErrCount = 0;
    // invalidTxWordCount stays unavailable
    p->invalidCRCCount = 7;

    CaptureStream c;
    EXPECT_EQ(xmlw_marshallAdapterAssets(&c.os, 1, adapters), 0);
    const std::string expected = "  <ADAPTER.ASSET\r\n" + adapterAttrs("Acme") +
                                 "  >\r\n  </ADAPTER.ASSET>\r\n" + "  <ADAPTER.ASSET\r\n" +
                                 adapterAttrs("A&amp;B &lt;x&gt; &quot;q&quot; &apos;y&apos;") + "  >\r\n" +
                                 portLines("1000000000000001", "/dev/fc&lt;0&gt;&amp;", "") +
                                 portLines("1000000000000002", "/sys/class/fc_host/host2",
                                           "      LinkFailureCount=\"0\"\r\n"
                                           "      LossOfSyncCount=\"1\"\r\n"
                                           "      LossOfSignalCount=\"18446744073709551614\"\r\n"
                                           "      PrimitiveSeqProtocolErrCount=\"0\"\r\n"
                                           "      InvalidCRCCount=\"7\"\r\n") +
                                 "  </ADAPTER.ASSET>\r\n";
    EXPECT_EQ(c.text, expected);
    EXPECT_TRUE(parsesAsXml(c.text, "hba_marshall"));
    // Reading the value back through a parser shows that the escaping is reversible: the original
    // text returns. XPath positions start at 1, and PORT.ASSET[1] means the first port of its
    // parent, so it finds a port of the second adapter, the only one with ports.
    EXPECT_EQ(xpathValue(c.text, "hba_marshall", "string(//ADAPTER.ASSET[2]/@Manufacturer)"),
              "A&B <x> \"q\" 'y'");
    EXPECT_EQ(xpathValue(c.text, "hba_marshall", "string(//PORT.ASSET[1]/@OSDeviceName)"), "/dev/fc<0>&");

    CaptureStream none;
    EXPECT_EQ(xmlw_marshallAdapterAssets(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallAdapterAssets(nullptr, 1, adapters), -1);
    EXPECT_EQ(xmlw_marshallAdapterAsset(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallAdapterAttributes(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallAdapterPorts(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallAdapterPort(&none.os, 1, nullptr), -1);
    // p is still alive here because the adapters, which own their ports, are destroyed only after
    // these calls.
    EXPECT_EQ(xmlw_marshallPortAttributes(nullptr, 1, &p->attributes), -1);
    EXPECT_EQ(xmlw_marshallPortAttributes(&none.os, 1, nullptr), -1);
    EXPECT_EQ(none.text, "");
    vectorDestroy(adapters);
}

// Runs an HBA query against `san` and returns what it wrote.
std::string runHbaQuery(SimSan& san)
{
    // EXPECT is used rather than ASSERT because a fatal assertion needs a function returning void.
    EXPECT_EQ(san.load(), HBA_STATUS_OK);
    Query* q = qry_createHbaQuery();
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(q->kind, QRY_KIND_HBA);
    PairContext pc;
    pc.invoke(q);
    std::string out = pc.collect();
    qry_destroy(q);
    san.unload();
    return out;
}

TEST(HbaQuery, ReportsTheSimulatedAdaptersAndParses)
{
    // The ways of giving statistics matter: false on the first port suppresses the counter lines,
    // null suppresses the one for lossOfSignalCount, and a counter left out of the object is
    // reported as 0. The second adapter omits its ports and driver name to show the defaults.
    SimSan san(R"({
      "adapters": [
        { "manufacturer": "Q&A <Corp>", "serialNumber": "S1", "model": "M1",
          "modelDescription": "d", "hardwareVersion": "h", "driverVersion": "v",
          "optionROMVersion": "r", "driverName": "n", "vendorSpecificID": 9,
          "nodeWWN": "2000000000000001",
          "ports": [
            { "portWWN": "1000000000000001", "nodeWWN": "2000000000000001",
              "fcId": "0x010200", "portType": 5, "portState": 2,
              "supportedSpeed": 3, "speed": 2, "maxFrameSize": 2048,
              "osDeviceName": "/dev/\"fc\"0", "statistics": false },
            { "portWWN": "1000000000000002", "nodeWWN": "2000000000000001",
              "fcId": "0x010300", "portType": 5, "portState": 2,
              "supportedSpeed": 3, "speed": 2, "maxFrameSize": 2048,
              "osDeviceName": "/dev/fc1",
              "statistics": { "linkFailureCount": 0, "lossOfSyncCount": 3,
                              "lossOfSignalCount": null, "invalidCRCCount": 12 } } ] },
        { "manufacturer": "Plain", "serialNumber": "S2", "nodeWWN": "2000000000000009" } ]
    })");
    std::string out = runHbaQuery(san);
    EXPECT_TRUE(parsesAsXml(out, "hba_query")) << out;
    EXPECT_EQ(xpathValue(out, "hba_query", "count(//ADAPTER.ASSET)"), "2");
    EXPECT_EQ(xpathValue(out, "hba_query", "string(//ADAPTER.ASSET[1]/@Manufacturer)"), "Q&A <Corp>");
    EXPECT_EQ(xpathValue(out, "hba_query", "count(//ADAPTER.ASSET[2]/PORT.ASSET)"), "0");
    // PortFcID is 0x010200 in decimal. The block runs without a gap from FabricName to the closing
    // >, so a counter line in between would make the search fail.
    const std::string first = "    <PORT.ASSET\r\n"
                              "      PortWWN=\"1000000000000001\"\r\n"
                              "      NodeWWN=\"2000000000000001\"\r\n"
                              "      PortFcID=\"66048\"\r\n"
                              "      PortType=\"5\"\r\n"
                              "      PortState=\"2\"\r\n"
                              "      OSDeviceName=\"/dev/&quot;fc&quot;0\"\r\n"
                              "      PortSupportedSpeed=\"3\"\r\n"
                              "      PortSpeed=\"2\"\r\n"
                              "      PortMaxFrameSize=\"2048\"\r\n"
                              "      FabricName=\"0000000000000000\"\r\n"
                              "    >\r\n"
                              "    </PORT.ASSET>\r\n";
    EXPECT_NE(out.find(first), std::string::npos) << out;
    const std::string counters = "      FabricName=\"0000000000000000\"\r\n"
                                 "      LinkFailureCount=\"0\"\r\n"
                                 "      LossOfSyncCount=\"3\"\r\n"
                                 "      PrimitiveSeqProtocolErrCount=\"0\"\r\n"
                                 "      InvalidTxWordCount=\"0\"\r\n"
                                 "      InvalidCRCCount=\"12\"\r\n"
                                 "    >\r\n";
    EXPECT_NE(out.find(counters), std::string::npos) << out;
    EXPECT_NE(out.find("  <ADAPTER.ASSET\r\n    NodeWWN=\"2000000000000009\"\r\n"), std::string::npos);
    // fcsim is the driver name the simulation supplies when the description gives none; the end
    // tag follows at once because this adapter has no ports.
    EXPECT_NE(out.find("    DriverName=\"fcsim\"\r\n  >\r\n  </ADAPTER.ASSET>\r\n"), std::string::npos)
        << out;
}

TEST(HbaQuery, NoAdaptersWritesNothing)
{
    // There is no enclosing response element in this query, so an empty adapter list gives an
    // empty string and not a bare pair of tags.
    SimSan san(R"({"adapters": []})");
    EXPECT_EQ(runHbaQuery(san), "");
}

TEST(HbaQuery, DefaultSanResponseParses)
{
    SimSan san;
    std::string out = runHbaQuery(san);
    // At least one adapter must be present, so that the parse check is not made on an empty
    // response.
    EXPECT_NE(out.find("  <ADAPTER.ASSET\r\n"), std::string::npos);
    EXPECT_TRUE(parsesAsXml(out, "hba_default"));
}

} // namespace
