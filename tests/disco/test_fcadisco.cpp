// WWN texts, attribute copies, CT requests and finding an adapter by port
// WWN under the simulated SAN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fcadisco.h"

namespace {

HBA_WWN wwnOf(std::initializer_list<int> bytes)
{
    HBA_WWN w;
    int i = 0;
    for (int b : bytes)
        w.wwn[i++] = static_cast<HBA_UINT8>(b);
    return w;
}

// ---- WWN texts ----------------------------------------------------

TEST(WwnText, BothWays)
{
    const HBA_WWN w = wwnOf({0x20, 0x00, 0x00, 0xE0, 0x8B, 0x01, 0x02, 0x03});
    char text[17];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(fcad_wwnToString(w, text), text);
    EXPECT_STREQ(text, "200000e08b010203");

    HBA_WWN back;
    fcad_stringToWWN("200000E08B010203", &back);
    EXPECT_EQ(fcad_wwnEquals(back, w), 1);
    fcad_stringToWWN("200000e08b010203", &back);
    EXPECT_EQ(fcad_wwnEquals(back, w), 1);

    back.wwn[7] ^= 1;
    EXPECT_EQ(fcad_wwnEquals(back, w), 0);
}

// Short or broken texts are hexToBytes' (tests/common/test_hex.cpp); here
// only what the HBA_WWN form adds: a null text clears, a null WWN is
// ignored.
TEST(WwnText, NullTextOrWwn)
{
    HBA_WWN w;
    memset(&w, 0xAA, sizeof w);
    fcad_stringToWWN("2000", &w);
    EXPECT_EQ(fcad_wwnEquals(w, wwnOf({0x20, 0, 0, 0, 0, 0, 0, 0})), 1);
    memset(&w, 0xAA, sizeof w);
    fcad_stringToWWN(nullptr, &w);
    EXPECT_EQ(fcad_wwnEquals(w, wwnOf({0, 0, 0, 0, 0, 0, 0, 0})), 1);
    fcad_stringToWWN("200000e08b010203", nullptr);
}

TEST(IsAscii, StopsAtNulAndRejectsHighBytes)
{
    const unsigned char nulFirst[] = {0x41, 0x42, 0x00, 0xFF};
    const unsigned char utf8[] = {0x41, 0xC3, 0xA9};
    const unsigned char plain[] = {'1', '0', '.', '1'};
    EXPECT_EQ(fcad_isAscii(nulFirst, 4), 1);
    EXPECT_EQ(fcad_isAscii(utf8, 3), 0);
    EXPECT_EQ(fcad_isAscii(utf8, 1), 1); // the high byte lies past the length
    EXPECT_EQ(fcad_isAscii(plain, 4), 1);
    EXPECT_EQ(fcad_isAscii(utf8, 0), 1);
}

// ---- Attribute copies ------------------------------------------------------

TEST(Populate, AdapterTextsAreCutToTheirFields)
{
    HBA_ADAPTERATTRIBUTES attrs;
    memset(&attrs, 0, sizeof attrs);
    memset(attrs.Model, 'M', 255);                              // 255 characters for a 64-byte field
    memset(attrs.Manufacturer, 'A', sizeof attrs.Manufacturer); // no NUL at all
    strcpy(attrs.SerialNumber, "SN0001");
    strcpy(attrs.ModelDescription, "dual port 8Gb");
    strcpy(attrs.NodeSymbolicName, "not kept");
    strcpy(attrs.HardwareVersion, "hw 2");
    strcpy(attrs.DriverVersion, "drv 8.1");
    strcpy(attrs.OptionROMVersion, "rom 1");
    strcpy(attrs.FirmwareVersion, "fw 5.2");
    strcpy(attrs.DriverName, "qlx");
    attrs.NodeWWN = wwnOf({0x20, 0x00, 0x00, 0xE0, 0x8B, 0x01, 0x02, 0x03});
    attrs.VendorSpecificID = 0x1077;
    attrs.NumberOfPorts = 2;

    AdapterAsset* a = fca_createAdapterAsset();
    ASSERT_NE(a, nullptr);
    memset(a->modelDescription, 'z', sizeof a->modelDescription);
    EXPECT_EQ(fcad_populateAdapterAsset(a, &attrs), a);
    EXPECT_EQ(std::string(a->model), std::string(63, 'M'));
    EXPECT_EQ(std::string(a->manufacturer), std::string(63, 'A'));
    EXPECT_STREQ(a->modelDescription, "dual port 8Gb");
    EXPECT_STREQ(a->serialNumber, "SN0001");
    EXPECT_STREQ(a->hardwareVersion, "hw 2");
    EXPECT_STREQ(a->driverVersion, "drv 8.1");
    EXPECT_STREQ(a->optionROMVersion, "rom 1");
    EXPECT_STREQ(a->firmwareVersion, "fw 5.2");
    EXPECT_STREQ(a->driverName, "qlx");
    EXPECT_STREQ(a->nodeWWN, "200000e08b010203");
    EXPECT_EQ(a->vendorSpecificID, 0x1077u);
    EXPECT_EQ(a->numberOfPorts, 2u);
    EXPECT_NE(a->ports, nullptr); // the owned list is untouched

    EXPECT_EQ(fcad_populateAdapterAsset(a, nullptr), a);
    EXPECT_EQ(fcad_populateAdapterAsset(nullptr, &attrs), nullptr);
    fca_destroyAdapterAsset(a);
}

TEST(Populate, PortAndTargetGetTheSameCopy)
{
    HBA_PORTATTRIBUTES attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.PortWWN = wwnOf({0x21, 0, 0, 0xE0, 0x8B, 0x01, 0x02, 0x03});
    attrs.NodeWWN = wwnOf({0x20, 0, 0, 0xE0, 0x8B, 0x01, 0x02, 0x03});
    attrs.FabricName = wwnOf({0x10, 0, 0, 0x05, 0x1E, 0xAA, 0xBB, 0xCC});
    memset(attrs.OSDeviceName, 'd', sizeof attrs.OSDeviceName); // unterminated
    attrs.PortFcId = 0x010200;
    attrs.PortType = HBA_PORTTYPE_NPORT;
    attrs.PortState = HBA_PORTSTATE_ONLINE;
    attrs.PortSupportedSpeed = HBA_PORTSPEED_1GBIT | HBA_PORTSPEED_2GBIT;
    attrs.PortSpeed = HBA_PORTSPEED_2GBIT;
    attrs.PortMaxFrameSize = 2048;

    PortAsset* p = fca_createPortAsset();
    ASSERT_TRUE(p != nullptr);
    EXPECT_EQ(fcad_populatePortAttributes(&p->attributes, &attrs), &p->attributes);

    EXPECT_STREQ(p->attributes.portWWN, "210000e08b010203");
    EXPECT_STREQ(p->attributes.nodeWWN, "200000e08b010203");
    EXPECT_STREQ(p->attributes.fabricName, "100000051eaabbcc");
    EXPECT_EQ(std::string(p->attributes.osDeviceName), std::string(255, 'd'));
    EXPECT_EQ(p->attributes.portFcID, 0x010200u);
    EXPECT_EQ(p->attributes.portType, static_cast<uint32_t>(HBA_PORTTYPE_NPORT));
    EXPECT_EQ(p->attributes.portState, static_cast<uint32_t>(HBA_PORTSTATE_ONLINE));
    EXPECT_EQ(p->attributes.portSupportedSpeed,
              static_cast<uint32_t>(HBA_PORTSPEED_1GBIT | HBA_PORTSPEED_2GBIT));
    EXPECT_EQ(p->attributes.portSpeed, static_cast<uint32_t>(HBA_PORTSPEED_2GBIT));
    EXPECT_EQ(p->attributes.portMaxFrameSize, 2048u);
    EXPECT_EQ(p->linkFailureCount, FCA_COUNTER_UNAVAILABLE); // counters untouched

    EXPECT_EQ(fcad_populatePortAttributes(nullptr, &attrs), nullptr);
    EXPECT_EQ(fcad_populatePortAttributes(&p->attributes, nullptr), &p->attributes);
    fca_destroyPortAsset(p);
}

// ---- CT requests -----------------------------------------------------------

TEST(CtRequest, NameRequestBytes)
{
    const unsigned char name[8] = {0x10, 0x00, 0x00, 0x60, 0x69, 0x51, 0x23, 0x45};
    const unsigned char expected[24] = {0x01, 0x00, 0x00, 0x00, 0xFA, 0x01, 0x00, 0x00,
                                        0x01, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x10, 0x00, 0x00, 0x60, 0x69, 0x51, 0x23, 0x45};
    unsigned char request[24];
    memset(request, 0xEE, sizeof request);
    fcad_buildNameRequest(request, 0x0112, name);
    EXPECT_EQ(memcmp(request, expected, sizeof expected), 0);

    // The header alone, with a response size limit (GIEL): bytes 10-11.
    const unsigned char header[16] = {0x01, 0, 0, 0, 0xFA, 0x01, 0, 0, 0x01, 0x01, 0x3F, 0xF8, 0, 0, 0, 0};
    memset(request, 0xEE, sizeof request);
    EXPECT_EQ(fcad_buildCTHeader(request, 0x0101, 0x3FF8), request);
    EXPECT_EQ(memcmp(request, header, sizeof header), 0);
    EXPECT_EQ(request[16], 0xEE); // nothing past the header

    const unsigned char accept[16] = {0x01, 0, 0, 0, 0xFA, 0x01, 0, 0, 0x80, 0x02};
    EXPECT_EQ(fcad_ctResponseCode(accept), FCAD_CT_ACCEPT);
}

} // namespace

// ---- Under the simulated SAN -----------------------------------------------

#include "simsan.h"
#include "tracelog.h"

namespace {

// Two adapters of two ports each; the wanted port is the second adapter's
// second port. `faults` is the text of the faults array.
std::string twoAdapters(const std::string& faults)
{
    return R"({"adapters": [
        {"serialNumber": "A0", "ports": [{"portWWN": "1000000000000a01"},
                                         {"portWWN": "1000000000000a02"}]},
        {"serialNumber": "A1", "ports": [{"portWWN": "1000000000000b01"},
                                         {"portWWN": "1000000000000b02"}]}],
      "faults": [)" +
           faults + "]}";
}

HBA_WWN wwnText(const char* text)
{
    HBA_WWN w;
    fcad_stringToWWN(text, &w);
    return w;
}

TEST(OpenAdapterByWWN, FindsThePortAndLeavesOnlyItsAdapterOpen)
{
    SimSan san(twoAdapters(""));
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    HBA_HANDLE handle = 0;
    HBA_UINT32 index = 99;
    HBA_PORTATTRIBUTES attrs;
    ASSERT_EQ(fcad_openAdapterHoldingPort(wwnText("1000000000000b02"), &handle, &index, &attrs), 0u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(index, 1u);
    char text[17];
    EXPECT_STREQ(fcad_wwnToString(attrs.PortWWN, text), "1000000000000b02");

    // The first adapter was opened and closed; the second is still open and
    // usable through the handle given back.
    EXPECT_EQ(san.count("HBA_OpenAdapter "), 2u);
    EXPECT_EQ(san.handlesLeftOpen(), std::vector<std::string> {std::to_string(handle) + " open"});
    HBA_ADAPTERATTRIBUTES adapter;
    ASSERT_EQ(HBA_GetAdapterAttributes(handle, &adapter), 0u);
    EXPECT_STREQ(adapter.SerialNumber, "A1");
    HBA_CloseAdapter(handle);
    EXPECT_TRUE(san.handlesLeftOpen().empty());
}

TEST(OpenAdapterByWWN, SkipsAPortWhoseAttributesFail)
{
    SimSan san(twoAdapters(R"({"call": "GetAdapterPortAttributes", "port": "1000000000000a01",
                              "status": "ERROR"})"));
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    HBA_HANDLE handle = 0;
    HBA_UINT32 index = 99;
    HBA_PORTATTRIBUTES attrs;
    ASSERT_EQ(fcad_openAdapterHoldingPort(wwnText("1000000000000A02"), &handle, &index, &attrs), 0u);
    EXPECT_EQ(index, 1u);
    char text[17];
    EXPECT_STREQ(fcad_wwnToString(attrs.PortWWN, text), "1000000000000a02");
    EXPECT_EQ(san.count("HBA_OpenAdapter "), 1u);
    EXPECT_EQ(san.handlesLeftOpen().size(), 1u);
    HBA_CloseAdapter(handle);
    EXPECT_TRUE(san.handlesLeftOpen().empty());
}

// The text form: the port's value given back, and on failure the caller's
// warning with the text and no adapter open.
TEST(OpenAdapterByWWN, TextFormOpensOrWritesTheCallersWarning)
{
    SimSan san(twoAdapters(""));
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    TraceLog log;
    HBA_WWN port {};
    const HBA_HANDLE handle =
        fcad_openAdapterHoldingPortText("1000000000000B02", "no adapter for %s\n", &port);
    ASSERT_NE(handle, 0u);
    char text[17];
    EXPECT_STREQ(fcad_wwnToString(port, text), "1000000000000b02");
    HBA_CloseAdapter(handle);
    EXPECT_TRUE(log.messages().empty());

    EXPECT_EQ(fcad_openAdapterHoldingPortText("10000000000000ff", "no adapter for %s\n", nullptr), 0u);
    EXPECT_EQ(log.messages(), std::vector<std::string> {"WARN: no adapter for 10000000000000ff"});
    EXPECT_TRUE(san.handlesLeftOpen().empty());
}

// Failures that end the search: status, and no adapter left open.
TEST(OpenAdapterByWWN, FailuresEndTheSearchWithNothingOpen)
{
    struct Case {
        const char* what;
        const char* fault;
        HBA_STATUS status;
        size_t opens; // OpenAdapter calls expected
    } cases[] = {
        {"no such port", "", HBA_STATUS_ERROR, 2},
        {"first adapter does not open", R"({"call": "OpenAdapter", "adapter": "fcsim-0", "status": "ERROR"})",
         HBA_STATUS_ERROR, 1},
        {"first adapter's name fails", R"({"call": "GetAdapterName", "times": 1, "status": "UNAVAILABLE"})",
         HBA_STATUS_ERROR_UNAVAILABLE, 0},
        {"first adapter's attributes fail",
         R"({"call": "GetAdapterAttributes", "adapter": "fcsim-0", "status": "BUSY"})", HBA_STATUS_ERROR_BUSY,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimSan san(twoAdapters(c.fault));
        ASSERT_EQ(san.load(), HBA_STATUS_OK);
        // The port sought is on the second adapter, except for the first
        // case, which asks for a port nobody has.
        const char* wanted = c.fault[0] ? "1000000000000b01" : "1000000000000c01";
        HBA_HANDLE handle = 77;
        HBA_UINT32 index = 0;
        HBA_PORTATTRIBUTES attrs;
        EXPECT_EQ(fcad_openAdapterHoldingPort(wwnText(wanted), &handle, &index, &attrs), c.status);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(san.count("HBA_OpenAdapter "), c.opens);
        EXPECT_TRUE(san.handlesLeftOpen().empty()) << ::testing::PrintToString(san.handlesLeftOpen());
    }
}

// The CT request as the fabric sees it, on an adapter whose two ports sit
// in two fabrics: a GDID about the second fabric's switch sent through the
// second port is accepted with its domain; an unknown name is rejected.
// When the V2 call is not supported the request goes again through the V1
// call, which the simulator sends through the first fabric port (so the
// second fabric's switch is unknown there); other V2 failures are returned
// as they are, without a second send.
TEST(CtRequest, SentThroughThePortWithV1FallbackOnlyWhenUnsupported)
{
    struct Case {
        const char* what;
        const char* fault;
        HBA_STATUS status;
        uint16_t known;    // response code about the switch, 0: not looked at
        const char* calls; // pass-through calls in order: 2 for V2, 1 for V1
    } const cases[] = {
        {"V2 answers", "", HBA_STATUS_OK, FCAD_CT_ACCEPT, "22"},
        {"V2 unsupported", R"({"call": "SendCTPassThruV2", "status": "NOT_SUPPORTED"})", HBA_STATUS_OK,
         0x8001, "2121"},
        {"V2 busy", R"({"call": "SendCTPassThruV2", "status": "BUSY"})", HBA_STATUS_ERROR_BUSY, 0, "22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimSan san(std::string(R"({"adapters": [{"ports": [
                           {"portWWN": "1000000000000a01", "fabric": "f"},
                           {"portWWN": "1000000000000a02", "fabric": "g"}]}],
                       "fabrics": [
                         {"name": "f", "switches": [{"wwn": "1000006069500001",
                            "ports": [{"wwn": "2001006069500001", "attached": ["1000000000000a01"]}]}]},
                         {"name": "g", "switches": [{"wwn": "1000006069512345", "domainId": 7,
                            "ports": [{"wwn": "2001006069512345", "attached": ["1000000000000a02"]}]}]}],
                       "faults": [)") +
                   c.fault + "]}");
        ASSERT_EQ(san.load(), HBA_STATUS_OK);
        HBA_HANDLE handle = 0;
        HBA_UINT32 index = 0;
        HBA_PORTATTRIBUTES attrs;
        ASSERT_EQ(fcad_openAdapterHoldingPort(wwnText("1000000000000a02"), &handle, &index, &attrs), 0u);
        const HBA_WWN port = wwnText("1000000000000a02");

        const HBA_WWN sw = wwnText("1000006069512345");
        unsigned char rsp[64];
        memset(rsp, 0, sizeof rsp);
        EXPECT_EQ(fcad_sendIEInfoRequest(handle, port, sw.wwn, 0x0112, rsp, sizeof rsp), c.status);
        if (c.known != 0) {
            EXPECT_EQ(fcad_ctResponseCode(rsp), c.known);
        }
        if (c.known == FCAD_CT_ACCEPT) {
            EXPECT_EQ(rsp[FCAD_CT_HEADER_SIZE + 1], 7);
        }

        const HBA_WWN unknown = wwnText("1000006069599999");
        memset(rsp, 0, sizeof rsp);
        EXPECT_EQ(fcad_sendPortInfoRequest(handle, port, unknown.wwn, 0x0112, rsp, sizeof rsp), c.status);
        if (c.known != 0) {
            EXPECT_EQ(fcad_ctResponseCode(rsp), 0x8001);
        }
        HBA_CloseAdapter(handle);

        std::string order;
        for (const std::string& line : san.log()) {
            const bool v2 = line.rfind("HBA_SendCTPassThruV2 ", 0) == 0;
            if (!v2 && line.rfind("HBA_SendCTPassThru ", 0) != 0)
                continue;
            order += v2 ? '2' : '1';
            EXPECT_EQ(SimSan::field(line, "cmd"), "0x0112");
            EXPECT_EQ(SimSan::field(line, "reqsize"), "24");
            EXPECT_EQ(SimSan::field(line, "port"), v2 ? "1000000000000a02" : "1000000000000a01");
        }
        EXPECT_EQ(order, c.calls);
    }
}

} // namespace
