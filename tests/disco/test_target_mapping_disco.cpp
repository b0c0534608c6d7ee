/*
 * Runs target-mapping discovery against a simulated SAN described in JSON, then checks the records
 * it builds, the library calls it makes and the messages it traces. In the discovery tests san()
 * supplies the JSON, SimSan loads it, and Discovery::run() fills a list of records from a list of
 * port WWNs. The load has to succeed before run(), and the call log is read back from the same
 * SimSan afterwards. The last two tests need no SAN: they call the buffer and copy helpers
 * directly, with structures filled by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "simsan.h"
#include "target_mapping_disco.h"
#include "target_mapping_disco_internal.h"
#include "trace.h"
#include "tracelog.h"

namespace {

// Adapter 0: port ...01 maps two LUNs of target 1 (FC address domain 1,
// area 2, port 0), port ...02 one LUN of target 2, port ...03 nothing.
const char* const kSan = R"({
  "adapters": [ { "ports": [
    { "portWWN": "1000000000000001", "discovered": ["5000000000000001"],
      "mappings": [ { "target": "5000000000000001", "lun": 0, "osDeviceName": "/dev/sg0",
                      "scsiBus": 1, "scsiTarget": 2, "scsiLun": 0 },
                    { "target": "5000000000000001", "lun": 1, "osDeviceName": "/dev/sg1",
                      "scsiBus": 1, "scsiTarget": 2, "scsiLun": 1 } ] },
    { "portWWN": "1000000000000002", "discovered": ["5000000000000002"],
      "mappings": [ { "target": "5000000000000002", "lun": 0, "osDeviceName": "/dev/sg2" } ] },
    { "portWWN": "1000000000000003" } ] } ],
  "targets": [
    { "ports": [ { "portWWN": "5000000000000001", "nodeWWN": "5000000000000a01", "fcId": "0x010200" } ],
      "luns": [ { "lun": 0 }, { "lun": 1 } ] },
    { "ports": [ { "portWWN": "5000000000000002" } ], "luns": [ { "lun": 0 } ] } ]
  FAULTS
})";

// Builds the SAN text, optionally with faults. The marker stands after the closed "targets" array,
// so a fault list becomes one more key of the top-level object.
std::string san(const std::string& faults = "")
{
    std::string json = kSan;
    // The comma belongs to the inserted text: without faults the marker is replaced by nothing,
    // and a comma left in the template would then make the JSON invalid.
    const std::string insert = faults.empty() ? "" : ", \"faults\": [ " + faults + " ]";
    json.replace(json.find("FAULTS"), 6, insert);
    return json;
}

// Owns the input and output lists of one discovery. The member initialisers create both lists
// before the constructor body runs, so the body can append at once.
struct Discovery {
    PtrVector* ports = vectorCreate(4);
    PtrVector* mappings = vectorCreate(4);
    explicit Discovery(const std::vector<const char*>& wwns)
    {
        // The list gets heap copies, because its elements are released with free() and the WWNs
        // passed in are string literals.
        for (const char* w : wwns)
            vectorAppend(ports, strdup(w));
    }
    ~Discovery()
    {
        // The destroy function has to match how the elements were made: free() for the strdup
        // copies, fca_destroyTargetMapping for the records that discovery appended.
        fca_destroyList(ports, free);
        fca_destroyList(mappings, fca_destroyTargetMapping);
    }
    void run()
    {
        fcad_discoverAllTargetMappings(ports, mappings);
    }
    // Returns a borrowed pointer that is valid until the Discovery goes away. The index is not
    // checked here, so a test has to know that the record exists.
    TargetMapping* at(int i)
    {
        return static_cast<TargetMapping*>(vectorElementAt(mappings, i));
    }
};

TargetMappingEntry* entryAt(TargetMapping* m, int i)
{
    return static_cast<TargetMappingEntry*>(vectorElementAt(m->mapEntries, i));
}

// Collects the device names in entry order, so that one comparison covers the number of entries,
// their order and their names.
std::vector<std::string> devices(TargetMapping* m)
{
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(vectorSize(m->mapEntries)); ++i)
        out.push_back(entryAt(m, i)->osDeviceName);
    return out;
}

} // namespace

// The per-port call answers in one go from a 1024-entry buffer: every field
// copied, portIsSpecific 1, no adapter-wide call.
TEST(TargetMappingDisco, PerPortMappings)
{
    TraceLog log(1);
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000001"});
    d.run();

    // Asserted rather than expected, since the lines below dereference the record and its second
    // entry.
    ASSERT_EQ(1u, vectorSize(d.mappings));
    TargetMapping* m = d.at(0);
    EXPECT_STREQ("1000000000000001", m->adapterPortWWN);
    EXPECT_EQ(1, m->portIsSpecific);
    ASSERT_EQ(2u, vectorSize(m->mapEntries));
    // Entry 1 is the one checked in full because its LUN is 1: a LUN field that was never copied
    // and stayed zero would show up here, but not in entry 0.
    TargetMappingEntry* e = entryAt(m, 1);
    EXPECT_STREQ("/dev/sg1", e->osDeviceName);
    EXPECT_EQ(1u, e->scsiBusNumber);
    EXPECT_EQ(2u, e->scsiTargetNumber);
    EXPECT_EQ(1u, e->scsiOSLun);
    // The fcId text "0x010200" as a number: 1 * 65536 + 2 * 256 + 0 = 66048.
    EXPECT_EQ(66048u, e->fcId);
    EXPECT_STREQ("5000000000000a01", e->nodeWWN);
    EXPECT_STREQ("5000000000000001", e->portWWN);
    // The eight LUN bytes read as one number with the first byte most significant; LUN 1 puts a 1
    // in the second byte, which is 1 << 48.
    EXPECT_EQ(0x0001000000000000ULL, e->fcpLun);
    EXPECT_STREQ("/dev/sg0", entryAt(m, 0)->osDeviceName);

    const auto calls = sim.calls("HBA_GetFcpTargetMappingV2");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("1024", SimSan::field(calls[0], "entries"));
    EXPECT_EQ("1000000000000001", SimSan::field(calls[0], "port"));
    // This relies on calls() matching the whole name, as HBA_GetFcpTargetMapping is also the
    // beginning of the V2 name logged above.
    EXPECT_TRUE(sim.calls("HBA_GetFcpTargetMapping").empty());
    // Compares the two counts without fixing them: discovery may open adapters as often as it
    // likes while looking for the port, provided it closes as many.
    EXPECT_EQ(sim.calls("HBA_OpenAdapter").size(), sim.calls("HBA_CloseAdapter").size());
    // The whole log is compared, so an unexpected warning on the successful path fails the test
    // too.
    EXPECT_EQ(std::vector<std::string> {"INFO: TargetMapping adapterPortWWN: 1000000000000001"},
              log.messages());
}

// A library that rejects the per-port call with status 2: its warnings, then
// the adapter-wide entries (all ports of the adapter), portIsSpecific 0.
TEST(TargetMappingDisco, PerPortRejectedFallsBackToAdapterWide)
{
    TraceLog log(1);
    // Faults name the call without its HBA_ prefix, while sim.calls() takes the name with it.
    SimSan sim(san(R"({"call": "GetFcpTargetMappingV2", "status": 2})"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000001"});
    d.run();

    TargetMapping* m = d.at(0);
    EXPECT_EQ(0, m->portIsSpecific);
    // /dev/sg2 is mapped through port ...02, not the port asked for. Its presence shows that the
    // fallback's entries are not filtered by port, which is what portIsSpecific 0 tells the reader
    // of the record.
    EXPECT_EQ((std::vector<std::string> {"/dev/sg0", "/dev/sg1", "/dev/sg2"}), devices(m));
    // The first warning carries the library's status, 2. The next two carry the results of the
    // fetch functions, where 1 is failure and 0 is success, so the status does not reappear in
    // them.
    EXPECT_EQ((std::vector<std::string> {
                  "INFO: TargetMapping adapterPortWWN: 1000000000000001",
                  "WARN: bindscan: HBA_GetFcpTargetMappingV2 = 2",
                  "WARN: bindscan: discoverTargetMappingV2 = 1",
                  "WARN: bindscan: discoverTargetMapping = 0",
              }),
              log.messages());
    const auto calls = sim.calls("HBA_GetFcpTargetMapping");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("1024", SimSan::field(calls[0], "entries"));
}

// Both calls failing: the fallback's failure is reported and the record
// stays without entries.
TEST(TargetMappingDisco, BothCallsFail)
{
    TraceLog log(1);
    // One fault can cover several calls, and its status may be a name; ERROR appears as 1 in the
    // messages below.
    SimSan sim(san(R"({"call": ["GetFcpTargetMappingV2", "GetFcpTargetMapping"], "status": "ERROR"})"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000001"});
    d.run();
    EXPECT_EQ(0, d.at(0)->portIsSpecific);
    EXPECT_EQ(0u, vectorSize(d.at(0)->mapEntries));
    // Two warnings per failed fetch, the library status first and then the fetch's own result.
    // Here both numbers happen to be 1.
    EXPECT_EQ((std::vector<std::string> {
                  "INFO: TargetMapping adapterPortWWN: 1000000000000001",
                  "WARN: bindscan: HBA_GetFcpTargetMappingV2 = 1",
                  "WARN: bindscan: discoverTargetMappingV2 = 1",
                  "WARN: bindscan: HBA_GetFcpTargetMapping = 1",
                  "WARN: bindscan: discoverTargetMapping = 1",
              }),
              log.messages());
}

// 1500 mappings: the first call reports MORE_DATA with the count needed, the
// second with a buffer of exactly that size succeeds. The same through the
// adapter-wide call when the per-port call is not supported.
TEST(TargetMappingDisco, MoreDataResizesToTheReportedCount)
{
    // A single LUN item with a count of 1500 stands for LUNs 0 to 1499, and 1500 is chosen to
    // exceed the 1024 entries of the first buffer.
    const std::string big = R"({
      "adapters": [ { "perPortMappings": PERPORT, "ports": [ { "portWWN": "1000000000000001",
          "discovered": ["5000000000000001"], "mappings": "auto" } ] } ],
      "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ],
                     "luns": [ { "lun": 0, "count": 1500 } ] } ] })";
    struct Case {
        const char* perPort;
        const char* call;
        int specific;
    } const cases[] = {{"true", "HBA_GetFcpTargetMappingV2", 1}, {"false", "HBA_GetFcpTargetMapping", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string json = big;
        // The search is case-sensitive, so it finds the marker and not the "perPortMappings" key
        // before it; 7 is the marker's length.
        json.replace(json.find("PERPORT"), 7, c.perPort);
        // The log and the SAN are made anew in each pass, so the call count of 2 below does not
        // include calls from the pass before.
        TraceLog log(1);
        SimSan sim(json);
        ASSERT_EQ(HBA_STATUS_OK, sim.load());
        Discovery d({"1000000000000001"});
        d.run();

        TargetMapping* m = d.at(0);
        EXPECT_EQ(c.specific, m->portIsSpecific);
        ASSERT_EQ(1500u, vectorSize(m->mapEntries));
        // The first and last entries together show that the copy covers the whole resized buffer
        // and not just the first 1024 entries.
        EXPECT_EQ(0x0000000000000000ULL, entryAt(m, 0)->fcpLun);
        EXPECT_EQ(1499u, entryAt(m, 1499)->scsiOSLun);
        const auto calls = sim.calls(c.call);
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ("1024", SimSan::field(calls[0], "entries"));
        EXPECT_EQ("7", SimSan::field(calls[0], "status"));
        EXPECT_EQ("1500", SimSan::field(calls[0], "needed"));
        EXPECT_EQ("1500", SimSan::field(calls[1], "entries"));
        EXPECT_EQ("0", SimSan::field(calls[1], "status"));
        // The message is searched for because the complete logs need not be alike in the two
        // passes. It has the same wording in both, also when the call being repeated is the V2
        // one.
        const auto messages = log.messages();
        EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(),
                                            "INFO: Trying HBA_GetFcpTargetMapping() call..."));
    }
}

// A second MORE_DATA after the resize is a failure of the per-port fetch.
TEST(TargetMappingDisco, MoreDataTwiceFallsBack)
{
    TraceLog log(1);
    // The fault returns status 7 (MORE_DATA) whatever the buffer size, so the retry cannot succeed
    // even though this port has just two mappings.
    SimSan sim(san(R"({"call": "GetFcpTargetMappingV2", "status": 7})"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000001"});
    d.run();
    EXPECT_EQ(0, d.at(0)->portIsSpecific);
    // Three entries instead of the port's own two: they came from the adapter-wide call.
    EXPECT_EQ(3u, vectorSize(d.at(0)->mapEntries));
    const auto messages = log.messages();
    EXPECT_NE(messages.end(),
              std::find(messages.begin(), messages.end(), "WARN: bindscan: HBA_GetFcpTargetMappingV2 = 7"));
}

// A port without mappings, an unknown port and a repeated port: one record
// each in list order; the unknown one has no entries and its warning is a
// line of its own, before the next port's message.
TEST(TargetMappingDisco, EmptyUnknownAndRepeatedPorts)
{
    TraceLog log(1);
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000003", "10000000000000ff", "1000000000000002", "1000000000000002"});
    d.run();

    ASSERT_EQ(4u, vectorSize(d.mappings));
    // With no entries in either record, portIsSpecific is what separates a port that answered with
    // an empty list (1) from one whose adapter could not be opened (0).
    EXPECT_EQ(1, d.at(0)->portIsSpecific);
    EXPECT_EQ(0u, vectorSize(d.at(0)->mapEntries));
    EXPECT_STREQ("10000000000000ff", d.at(1)->adapterPortWWN);
    EXPECT_EQ(0, d.at(1)->portIsSpecific);
    EXPECT_EQ(0u, vectorSize(d.at(1)->mapEntries));
    // The repeated port is not merged: both records have their own entry for /dev/sg2.
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(1, d.at(i)->portIsSpecific);
        EXPECT_EQ(std::vector<std::string> {"/dev/sg2"}, devices(d.at(i)));
    }
    // The unknown port gets the one warning and no fetch results, as there is no adapter on which
    // either call could be tried.
    EXPECT_EQ((std::vector<std::string> {
                  "INFO: TargetMapping adapterPortWWN: 1000000000000003",
                  "INFO: TargetMapping adapterPortWWN: 10000000000000ff",
                  "WARN: bindscan: could not open adapter with PWWN \"10000000000000ff\"",
                  "INFO: TargetMapping adapterPortWWN: 1000000000000002",
                  "INFO: TargetMapping adapterPortWWN: 1000000000000002",
              }),
              log.messages());
}

// A port WWN text longer than a WWN is cut to 16 characters in the record.
TEST(TargetMappingDisco, LongPortTextIsCut)
{
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Discovery d({"1000000000000002ffff"});
    d.run();
    EXPECT_STREQ("1000000000000002", d.at(0)->adapterPortWWN);
}

TEST(TargetMappingBuffers, SizedForTheCount)
{
    // A count of zero or below yields null instead of an empty structure.
    EXPECT_EQ(nullptr, fcad_getTmapStructV2(0));
    EXPECT_EQ(nullptr, fcad_getTmapStruct(-1));
    HBA_FCPTARGETMAPPINGV2* v2 = fcad_getTmapStructV2(3);
    ASSERT_NE(nullptr, v2);
    EXPECT_EQ(3u, v2->NumberOfEntries);
    // The structure is declared with a single entry and allocated for more, so entry 2 of 3 is
    // reached through a pointer to the first one.
    v2->entry[0].ScsiId.ScsiOSLun = 1;
    (&v2->entry[0])[2].LUID.buffer[255] = 'x'; // last byte of the buffer (ASan)
    free(v2);
    HBA_FCPTARGETMAPPING* v1 = fcad_getTmapStruct(1);
    ASSERT_NE(nullptr, v1);
    EXPECT_EQ(1u, v1->NumberOfEntries);
    free(v1);
}

// Copying: a 256-character OS device name without terminator keeps its first
// 255 characters; a count above the allocated entries is cut to them.
TEST(TargetMappingBuffers, CopyCutsNamesAndCounts)
{
    HBA_FCPTARGETMAPPING* v1 = fcad_getTmapStruct(2);
    HBA_FCPTARGETMAPPINGV2* v2 = fcad_getTmapStructV2(2);
    ASSERT_NE(nullptr, v1);
    ASSERT_NE(nullptr, v2);
    HBA_FCPSCSIENTRY* e1 = &v1->entry[0];
    HBA_FCPSCSIENTRYV2* e2 = &v2->entry[0];
    // Entry 0 is filled with 'a' and entry 1 with 'b' up to the last byte, which leaves no
    // terminator for the copy to stop at.
    for (int i = 0; i < 2; ++i) {
        memset(e1[i].ScsiId.OSDeviceName, 'a' + i, sizeof e1[i].ScsiId.OSDeviceName);
        memset(e2[i].ScsiId.OSDeviceName, 'a' + i, sizeof e2[i].ScsiId.OSDeviceName);
        e1[i].FcpId.FcId = e2[i].FcpId.FcId = 0x010200;
        e1[i].FcpId.FcpLun = e2[i].FcpId.FcpLun = fcad_u64ToHba(0xffff000000000000ULL);
    }
    // The count in the header now claims 5000 entries. The 2 passed to the copy functions is what
    // was really allocated, and it has to win or the copy would read past the buffer.
    v1->NumberOfEntries = v2->NumberOfEntries = 5000;

    TargetMapping* m = fca_createTargetMapping();
    // Both copies append to the same record: entries 0 and 1 come from v1, 2 and 3 from v2. That
    // is why i % 2 below gives back the fill letter.
    EXPECT_EQ(0, fcad_setTmapEntry(v1, 2, m));
    EXPECT_EQ(0, fcad_setTmapEntryV2(v2, 2, m));
    ASSERT_EQ(4u, vectorSize(m->mapEntries));
    for (int i = 0; i < 4; ++i) {
        TargetMappingEntry* e = entryAt(m, i);
        EXPECT_EQ(std::string(255, static_cast<char>('a' + i % 2)), e->osDeviceName);
        EXPECT_EQ(66048u, e->fcId);
        EXPECT_EQ(0xffff000000000000ULL, e->fcpLun);
    }
    // A missing buffer or a missing record is reported as 1.
    EXPECT_EQ(1, fcad_setTmapEntry(nullptr, 2, m));
    EXPECT_EQ(1, fcad_setTmapEntryV2(v2, 2, nullptr));
    fca_destroyTargetMapping(m);
    free(v1);
    free(v2);
}
