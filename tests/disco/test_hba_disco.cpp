// Adapter discovery under the simulated SAN: adapters and ports that cannot
// be read are left out, ports without statistics keep the counter marker,
// and every adapter opened is closed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hba_disco.h"
#include "simsan.h"

namespace {

// A list of adapters that destroys what discovery put into it.
struct AdapterList {
    PtrVector* v = vectorCreate(FCA_LIST_CAPACITY);
    ~AdapterList()
    {
        fca_destroyList(v, fca_destroyAdapterAsset);
    }
    size_t size() const
    {
        return vectorSize(v);
    }
    AdapterAsset* at(int i) const
    {
        return static_cast<AdapterAsset*>(vectorElementAt(v, i));
    }
};

// The index is not checked here, so tests assert the size of the port list before they call this.
PortAsset* portAt(const AdapterAsset* a, int i)
{
    return static_cast<PortAsset*>(vectorElementAt(a->ports, i));
}

// Three one-port adapters, serial numbers S0, S1, S2, with the given faults.
std::string threeAdapters(const std::string& faults)
{
    // The text lands between the brackets of the faults array, so it must be JSON objects
    // separated by commas, without brackets of its own.
    return R"({"adapters": [
        {"serialNumber": "S0", "ports": [{"portWWN": "1000000000000a01"}]},
        {"serialNumber": "S1", "ports": [{"portWWN": "1000000000000b01"}]},
        {"serialNumber": "S2", "ports": [{"portWWN": "1000000000000c01"}]}],
      "faults": [)" +
           faults + "]}";
}

TEST(HbaDisco, ReportsAdaptersWithTheirPorts)
{
    // The second port gives nothing but its WWN, which shows what discovery reports when the
    // scenario leaves the rest out.
    SimSan san(R"({"adapters": [
        {"manufacturer": "Maker", "model": "M-2", "serialNumber": "SN1", "vendorSpecificID": 4215,
         "nodeWWN": "200000e08b010203",
         "ports": [{"portWWN": "210000e08b010203", "fcId": "0x010200", "portType": "nport",
                    "portState": "online", "speed": "4G", "maxFrameSize": 2112,
                    "osDeviceName": "/sys/class/fc_host/host3",
                    "statistics": {"linkFailureCount": 1, "lossOfSyncCount": 2,
                                   "lossOfSignalCount": 3, "primitiveSeqProtocolErrCount": 4,
                                   "invalidTxWordCount": 5, "invalidCRCCount": 6}},
                   {"portWWN": "210100e08b010203"}]}]})");
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    AdapterList list;
    fcad_discoverAllAdapterInfo(list.v);
    // Must be an ASSERT, since the lines below use the first adapter without a further check.
    ASSERT_EQ(list.size(), 1u);

    const AdapterAsset* a = list.at(0);
    EXPECT_STREQ(a->manufacturer, "Maker");
    EXPECT_STREQ(a->model, "M-2");
    EXPECT_STREQ(a->serialNumber, "SN1");
    EXPECT_STREQ(a->nodeWWN, "200000e08b010203");
    EXPECT_EQ(a->vendorSpecificID, 4215u);
    EXPECT_EQ(a->numberOfPorts, 2u);
    ASSERT_EQ(vectorSize(a->ports), 2u);

    const PortAsset* p = portAt(a, 0);
    // The port record points back to the very adapter record that lists it.
    EXPECT_EQ(p->adapter, a);
    EXPECT_STREQ(p->attributes.portWWN, "210000e08b010203");
    EXPECT_STREQ(p->attributes.fabricName, "0000000000000000");
    EXPECT_STREQ(p->attributes.osDeviceName, "/sys/class/fc_host/host3");
    // The scenario gives the address as hex text, while the record holds it as a number.
    EXPECT_EQ(p->attributes.portFcID, 0x010200u);
    EXPECT_EQ(p->attributes.portType, static_cast<uint32_t>(HBA_PORTTYPE_NPORT));
    EXPECT_EQ(p->attributes.portState, static_cast<uint32_t>(HBA_PORTSTATE_ONLINE));
    EXPECT_EQ(p->attributes.portMaxFrameSize, 2112u);
    // The six counters have the distinct values 1 to 6, so two fields swapped in the copy would
    // show.
    EXPECT_EQ(p->linkFailureCount, 1u);
    EXPECT_EQ(p->lossOfSyncCount, 2u);
    EXPECT_EQ(p->lossOfSignalCount, 3u);
    EXPECT_EQ(p->primitiveSeqProtocolErrCount, 4u);
    EXPECT_EQ(p->invalidTxWordCount, 5u);
    EXPECT_EQ(p->invalidCRCCount, 6u);
    EXPECT_STREQ(portAt(a, 1)->attributes.portWWN, "210100e08b010203");
    EXPECT_EQ(portAt(a, 1)->linkFailureCount, 0u); // read, all zero

    // One open serves both ports of the adapter.
    EXPECT_EQ(san.count("HBA_OpenAdapter "), 1u);
    EXPECT_TRUE(san.handlesLeftOpen().empty());
}

// One adapter failing in each way is missing; the ones after it are there.
TEST(HbaDisco, AdaptersThatCannotBeReadAreLeftOut)
{
    // A fault with "times": 1 and no adapter hits the first matching call, which is the one for
    // S0. In the last case S0 fails at its name, S1 at opening and S2 at its attributes, so no
    // serial is left.
    struct Case {
        const char* what;
        const char* faults;
        std::vector<std::string> serials;
    } cases[] = {
        {"name", R"({"call": "GetAdapterName", "times": 1, "status": "ILLEGAL_INDEX"})", {"S1", "S2"}},
        {"open", R"({"call": "OpenAdapter", "adapter": "fcsim-0", "status": "ERROR"})", {"S1", "S2"}},
        {"attributes",
         R"({"call": "GetAdapterAttributes", "adapter": "fcsim-1", "status": "ERROR"})",
         {"S0", "S2"}},
        {"each in turn",
         R"({"call": "GetAdapterName", "times": 1, "status": "ERROR"},
            {"call": "OpenAdapter", "adapter": "fcsim-1", "status": "ERROR"},
            {"call": "GetAdapterAttributes", "adapter": "fcsim-2", "status": "ERROR"})",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulator for each case starts with an empty call count and unused faults.
        SimSan san(threeAdapters(c.faults));
        ASSERT_EQ(san.load(), HBA_STATUS_OK);
        AdapterList list;
        fcad_discoverAllAdapterInfo(list.v);
        std::vector<std::string> serials;
        for (size_t i = 0; i < list.size(); ++i)
            serials.push_back(list.at(static_cast<int>(i))->serialNumber);
        EXPECT_EQ(serials, c.serials);
        // All three names are asked for in each case, so a failure on one adapter does not end the
        // loop.
        EXPECT_EQ(san.count("HBA_GetAdapterName "), 3u);
        // Matters most where the attributes fail: the adapter is open by then, and the error path
        // has to close it.
        EXPECT_TRUE(san.handlesLeftOpen().empty());
    }
}

TEST(HbaDisco, PortWhoseAttributesFailIsLeftOut)
{
    SimSan san(R"({"adapters": [{"ports": [{"portWWN": "1000000000000a01"},
                                           {"portWWN": "1000000000000a02"}]}],
                   "faults": [{"call": "GetAdapterPortAttributes", "port": "1000000000000a01",
                               "status": "ERROR"}]})");
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    AdapterList list;
    fcad_discoverAllAdapterInfo(list.v);
    ASSERT_EQ(list.size(), 1u);
    // The count stays what the adapter reported, although one port is missing from the list. Loops
    // over the recorded ports must therefore go by the size of the list.
    EXPECT_EQ(list.at(0)->numberOfPorts, 2u);
    ASSERT_EQ(vectorSize(list.at(0)->ports), 1u);
    EXPECT_STREQ(portAt(list.at(0), 0)->attributes.portWWN, "1000000000000a02");
    // No statistics are asked for a port that was skipped.
    const auto stats = san.calls("HBA_GetPortStatistics");
    ASSERT_EQ(stats.size(), 1u);
    // The remaining port is at list position 0 but keeps adapter port index 1. The two numbers
    // part as soon as a port is skipped.
    EXPECT_EQ(SimSan::field(stats[0], "index"), "1");
}

// Ports without statistics are kept with every counter at the marker; a
// counter the adapter reports as not available keeps the marker too.
TEST(HbaDisco, PortWithoutStatisticsKeepsTheMarker)
{
    // The three ports differ in how counters go missing: the first has no statistics, the second
    // has a failing call, and the third has a single counter set to null.
    SimSan san(R"({"adapters": [{"ports": [
        {"portWWN": "1000000000000a01", "statistics": false},
        {"portWWN": "1000000000000a02"},
        {"portWWN": "1000000000000a03", "statistics": {"linkFailureCount": null, "invalidCRCCount": 9}}]}],
      "faults": [{"call": "GetPortStatistics", "port": "1000000000000a02", "status": "ERROR"}]})");
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    AdapterList list;
    fcad_discoverAllAdapterInfo(list.v);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(vectorSize(list.at(0)->ports), 3u);
    // The first two ports lack statistics for different reasons and must end up the same.
    for (int i = 0; i < 2; ++i) {
        const PortAsset* p = portAt(list.at(0), i);
        SCOPED_TRACE(p->attributes.portWWN);
        for (uint64_t c : {p->linkFailureCount, p->lossOfSyncCount, p->lossOfSignalCount,
                           p->primitiveSeqProtocolErrCount, p->invalidTxWordCount, p->invalidCRCCount})
            EXPECT_EQ(c, FCA_COUNTER_UNAVAILABLE);
    }
    const PortAsset* p = portAt(list.at(0), 2);
    EXPECT_EQ(p->linkFailureCount, FCA_COUNTER_UNAVAILABLE);
    // A counter the scenario does not mention reads as zero, so the marker stands for "not
    // available" and not for "left out of the scenario".
    EXPECT_EQ(p->lossOfSyncCount, 0u);
    EXPECT_EQ(p->invalidCRCCount, 9u);
}

TEST(HbaDisco, NullArgumentsDoNothing)
{
    SimSan san(threeAdapters(""));
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    // Drops whatever was logged so far, so that the checks for an empty log cover just the calls
    // below.
    san.clearLog();
    fcad_discoverAllAdapterInfo(nullptr);
    // The message is evaluated only when the check fails, and then the log has a first entry to
    // print.
    EXPECT_TRUE(san.log().empty()) << san.log()[0];

    AdapterList list;
    // Here the list is good and the handle is 0. The next call turns this around, so each has one
    // bad argument.
    EXPECT_EQ(fcad_discoverAdapterInfo(list.v, 0), -1);
    EXPECT_EQ(fcad_discoverAdapterInfo(nullptr, 1), -1);
    AdapterAsset* a = fca_createAdapterAsset();
    // With no ports to visit the call below would do nothing anyway, so one port is claimed to
    // make the zero handle the reason.
    a->numberOfPorts = 1;
    fcad_discoverPortInfo(0, a);
    fcad_discoverPortInfo(1, nullptr);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(vectorSize(a->ports), 0u);
    EXPECT_TRUE(san.log().empty());
    // The record was not put into the list, whose destructor therefore does not release it.
    fca_destroyAdapterAsset(a);
}

} // namespace
