#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "assets.h"
#include "text.h"
#include "fcadisco.h"
#include "lun_disco.h"
#include "lun_disco_internal.h"
#include "simsan.h"
#include "trace.h"
#include "tracelog.h"

// ---- Scripted REPORT LUNS --------------------------------------------------
// The simulated targets always answer REPORT LUNS consistently; to give the
// parser lengths a device may send (not a multiple of 8, or longer than the
// list the probe announced), this program answers that one call itself while
// a script is set, and passes it on to the library otherwise.

namespace {

struct ScriptedAnswer {
    HBA_STATUS status;
    std::vector<unsigned char> data; // written up to the buffer size
};

std::deque<ScriptedAnswer>* g_script = nullptr;
std::vector<HBA_UINT32> g_scriptedSizes; // buffer sizes of scripted calls

} // namespace

extern "C" HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN wwn, void* rsp, HBA_UINT32 size,
                                         void* sense, HBA_UINT32 senseSize)
{
    if (g_script != nullptr && !g_script->empty()) {
        ScriptedAnswer a = g_script->front();
        g_script->pop_front();
        g_scriptedSizes.push_back(size);
        memcpy(rsp, a.data.data(), std::min<size_t>(size, a.data.size()));
        return a.status;
    }
    using Fn = HBA_STATUS (*)(HBA_HANDLE, HBA_WWN, void*, HBA_UINT32, void*, HBA_UINT32);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "HBA_SendReportLUNs"));
    return real(handle, wwn, rsp, size, sense, senseSize);
}

namespace {

constexpr const char* kAdapter = "1000000000000001";
constexpr const char* kTarget = "5000000000000001";
constexpr const char* kTarget2 = "5000000000000002";

// One adapter port seeing two targets. Target 1's LUNs are given by the
// test; target 2 has one disk.
std::string san(const std::string& target1, const std::string& faults = "")
{
    std::string json = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001",
                               "discovered": ["5000000000000001", "5000000000000002"] } ] } ],
  "targets": [
    { "ports": [ { "portWWN": "5000000000000001" } ], )" +
                       target1 + R"( },
    { "ports": [ { "portWWN": "5000000000000002" } ], "luns": [ { "lun": 0 } ] } ])";
    if (!faults.empty())
        json += ", \"faults\": [ " + faults + " ]";
    return json + "\n}\n";
}

// LUN discovery of one target through an open adapter.
struct OneTarget {
    HBA_HANDLE handle = 0;
    TargetLunInfo* info = fca_createTargetLunInfo();
    HBA_WWN wwn {};
    HBA_WWN adapter {};

    explicit OneTarget(const char* target = kTarget)
    {
        fcad_stringToWWN(kAdapter, &adapter);
        fcad_stringToWWN(target, &wwn);
        HBA_UINT32 index;
        HBA_PORTATTRIBUTES attrs;
        EXPECT_EQ(0u, fcad_openAdapterHoldingPort(adapter, &handle, &index, &attrs));
    }
    ~OneTarget()
    {
        HBA_CloseAdapter(handle);
        fca_destroyTargetLunInfo(info);
    }
    size_t size() const
    {
        return vectorSize(info->luns);
    }
    LunAsset* lun(int i) const
    {
        return static_cast<LunAsset*>(vectorElementAt(info->luns, i));
    }
};

std::vector<unsigned char> lunList(uint32_t listLength, const std::vector<uint64_t>& luns, size_t extra = 0)
{
    std::vector<unsigned char> d = {static_cast<unsigned char>(listLength >> 24),
                                    static_cast<unsigned char>(listLength >> 16),
                                    static_cast<unsigned char>(listLength >> 8),
                                    static_cast<unsigned char>(listLength),
                                    0,
                                    0,
                                    0,
                                    0};
    for (uint64_t l : luns)
        for (int b = 7; b >= 0; b--)
            d.push_back(static_cast<unsigned char>(l >> (8 * b)));
    d.insert(d.end(), extra, 0xEE);
    return d;
}

} // namespace

// ---- LUN list --------------------------------------------------------------

TEST(LunList, EntriesBecomeFcpLunsInResponseOrder)
{
    SimSan sim(san(R"("luns": [ { "lun": "0001000000000000" }, { "lun": "0102030480000000" },
                                 { "lun": 0 }, { "lun": 300 } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    OneTarget t;
    fcad_getLunList(t.handle, t.wwn, t.info);
    ASSERT_EQ(4u, t.size());
    EXPECT_EQ(0x0001000000000000ULL, t.lun(0)->fcpLunId);
    EXPECT_EQ(0x0102030480000000ULL, t.lun(1)->fcpLunId);
    EXPECT_EQ(0ULL, t.lun(2)->fcpLunId);
    EXPECT_EQ(0x412C000000000000ULL, t.lun(3)->fcpLunId); // flat addressing
    EXPECT_EQ(0, t.lun(0)->luidValid);                    // the list alone
    // A 16-byte probe, then the whole list.
    const auto calls = sim.calls("HBA_SendReportLUNs");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("16", SimSan::field(calls[0], "size"));
    EXPECT_EQ(std::to_string(8 + 4 * 8), SimSan::field(calls[1], "size"));
}

TEST(LunList, RejectedReportLunsMeansLunZeroWithoutWarning)
{
    TraceLog trace;
    SimSan sim(san(R"("reportLuns": false, "luns": [ { "lun": 0 } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    OneTarget t;
    fcad_getLunList(t.handle, t.wwn, t.info);
    ASSERT_EQ(1u, t.size());
    EXPECT_EQ(0ULL, t.lun(0)->fcpLunId);
    EXPECT_EQ(1u, sim.count("HBA_SendReportLUNs ")) << "a rejection is not retried";
    EXPECT_EQ("", trace.text());
}

TEST(LunList, ProbeFailuresRetryOnceOnly)
{
    struct Case {
        const char* fault;
        size_t reportLunsCalls;
        size_t luns;
        size_t warnings;
    };
    const Case cases[] = {
        // Failing every time: two probes, a warning, no LUNs.
        {R"({"command": "REPORT LUNS", "status": "ERROR"})", 2, 0, 1},
        // A check condition other than ILLEGAL REQUEST is a plain failure.
        {R"({"command": "REPORT LUNS", "sense": "notReady"})", 2, 0, 1},
        // Failing once: the second probe and the full read.
        {R"({"command": "REPORT LUNS", "status": "TRY_AGAIN", "times": 1})", 3, 2, 0},
        // The full read failing twice: no LUNs, silently.
        {R"({"command": "REPORT LUNS", "status": "ERROR", "after": 1})", 3, 0, 0},
        // The full read failing once.
        {R"({"command": "REPORT LUNS", "status": "ERROR", "after": 1, "times": 1})", 3, 2, 0},
    };
    for (const Case& c : cases) {
        TraceLog trace;
        SimSan sim(san(R"("luns": [ { "lun": 0 }, { "lun": 1 } ])", c.fault));
        ASSERT_EQ(HBA_STATUS_OK, sim.load());
        {
            OneTarget t;
            fcad_getLunList(t.handle, t.wwn, t.info);
            EXPECT_EQ(c.luns, t.size()) << c.fault;
        }
        EXPECT_EQ(c.reportLunsCalls, sim.count("HBA_SendReportLUNs ")) << c.fault;
        EXPECT_EQ(c.warnings, trace.count("WARN: Report LUNs failed on wwn \"5000000000000001\"\n"))
            << c.fault;
    }
}

TEST(LunList, ListLengthsZeroAndTwenty)
{
    SimSan sim(san(R"("luns": [ ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    {
        OneTarget t;
        fcad_getLunList(t.handle, t.wwn, t.info);
        EXPECT_EQ(0u, t.size());
    }

    // 20 bytes of list hold two whole entries; the stray 4 bytes are dropped.
    std::deque<ScriptedAnswer> script = {
        {HBA_STATUS_OK, lunList(20, {})},
        {HBA_STATUS_OK, lunList(20, {0x0001000000000000ULL, 0x0002000000000000ULL}, 4)},
    };
    g_script = &script;
    g_scriptedSizes.clear();
    OneTarget t;
    fcad_getLunList(t.handle, t.wwn, t.info);
    g_script = nullptr;
    ASSERT_EQ(2u, t.size());
    EXPECT_EQ(0x0001000000000000ULL, t.lun(0)->fcpLunId);
    EXPECT_EQ(0x0002000000000000ULL, t.lun(1)->fcpLunId);
    EXPECT_EQ((std::vector<HBA_UINT32> {16, 28}), g_scriptedSizes);
}

TEST(LunList, ParseStaysInsideTheBuffer)
{
    SimSan sim(san(R"("luns": [ { "lun": 0 } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    // The list grew between probe and read: the second header announces 100
    // entries, but only the one entry the buffer holds is taken.
    std::vector<uint64_t> many;
    for (uint64_t i = 0; i < 100; i++)
        many.push_back(i << 48);
    std::deque<ScriptedAnswer> script = {
        {HBA_STATUS_OK, lunList(8, {})},
        {HBA_STATUS_OK, lunList(800, many)},
    };
    g_script = &script;
    g_scriptedSizes.clear();
    OneTarget t;
    fcad_getLunList(t.handle, t.wwn, t.info);
    g_script = nullptr;
    ASSERT_EQ(1u, t.size());
    EXPECT_EQ(0ULL, t.lun(0)->fcpLunId);
    EXPECT_EQ((std::vector<HBA_UINT32> {16, 16}), g_scriptedSizes);

    // A device announcing an enormous list (here one that would not even fit
    // a 32-bit allocation length) is read up to 65536 LUNs, with a warning,
    // instead of having this process allocate gigabytes.
    TraceLog log;
    std::deque<ScriptedAnswer> huge = {{HBA_STATUS_OK, lunList(0xFFFFFFF9u, {})},
                                       {HBA_STATUS_OK, lunList(0xFFFFFFF9u, {1ULL << 48, 2ULL << 48})}};
    g_script = &huge;
    g_scriptedSizes.clear();
    OneTarget u;
    fcad_getLunList(u.handle, u.wwn, u.info);
    g_script = nullptr;
    EXPECT_EQ((std::vector<HBA_UINT32> {16, 65536 * 8 + 8}), g_scriptedSizes);
    ASSERT_EQ(65536u, u.size()); // the rest of the buffer reads as LUN 0
    EXPECT_EQ(1ULL << 48, u.lun(0)->fcpLunId);
    EXPECT_EQ(2ULL << 48, u.lun(1)->fcpLunId);
    EXPECT_EQ(1u, log.count("Report LUNs on wwn \"5000000000000001\" lists 4294967289 bytes: "
                            "reading the first 65536 LUNs\n"));
}

TEST(LunList, RejectionTest)
{
    unsigned char sense[18] = {0x70, 0, 0x05};
    EXPECT_EQ(1, fcad_reportLunsNotSupported(HBA_STATUS_SCSI_CHECK_CONDITION, sense));
    sense[2] = 0xF5; // filemark, EOM and ILI bits do not matter
    EXPECT_EQ(1, fcad_reportLunsNotSupported(HBA_STATUS_SCSI_CHECK_CONDITION, sense));
    EXPECT_EQ(0, fcad_reportLunsNotSupported(HBA_STATUS_ERROR, sense));
    EXPECT_EQ(0, fcad_reportLunsNotSupported(HBA_STATUS_OK, sense));
    sense[2] = 0x06;
    EXPECT_EQ(0, fcad_reportLunsNotSupported(HBA_STATUS_SCSI_CHECK_CONDITION, sense));
    EXPECT_EQ(0, fcad_reportLunsNotSupported(HBA_STATUS_SCSI_CHECK_CONDITION, nullptr));
}

// ---- Identifiers and capacities --------------------------------------------

TEST(LunInfo, IdentifierAndCapacityByDeviceType)
{
    SimSan sim(san(R"("capacity": {"blocks": 65536, "blockSize": 512}, "luns": [
        { "lun": 0, "designators": [ { "type": "naa", "hex": "5006048acc001122" } ] },
        { "lun": 1, "inquiry": { "deviceType": "enclosure" },
          "designators": [ { "type": "eui64", "hex": "0011223344556677" } ] },
        { "lun": 2, "designators": [ ] },
        { "lun": 3, "capacity": {"blocks": 4294967297, "blockSize": 512} } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    OneTarget t;
    fcad_discoverLunInfo(t.handle, t.adapter, t.wwn, t.info);
    ASSERT_EQ(4u, t.size());

    LunAsset* disk = t.lun(0);
    EXPECT_EQ(1, disk->luidValid);
    EXPECT_STREQ("5006048acc001122", disk->luid);
    EXPECT_EQ(1, disk->capacityValid);
    EXPECT_EQ(65535u, disk->numBlocks); // the last block's address
    EXPECT_EQ(512u, disk->blockSize);

    LunAsset* enclosure = t.lun(1);
    EXPECT_EQ(1, enclosure->luidValid);
    EXPECT_STREQ("0011223344556677", enclosure->luid);
    EXPECT_EQ(0, enclosure->capacityValid);

    LunAsset* noDesignator = t.lun(2);
    EXPECT_EQ(0, noDesignator->luidValid);
    EXPECT_EQ(1, noDesignator->capacityValid) << "still a disk";

    // Over 2 TiB of 512-byte blocks: READ CAPACITY (10) cannot say; asked
    // once more through the V2 call with room for READ CAPACITY (16).
    EXPECT_EQ(4294967296u, t.lun(3)->numBlocks);
    EXPECT_EQ(512u, t.lun(3)->blockSize);
    const auto v2 = sim.calls("HBA_ScsiReadCapacityV2");
    ASSERT_EQ(1u, v2.size());
    EXPECT_EQ("1000000000000001", SimSan::field(v2[0], "port"));
    EXPECT_EQ("32", SimSan::field(v2[0], "size"));
    EXPECT_EQ("0003000000000000", SimSan::field(v2[0], "lun"));

    // Two INQUIRY commands per LUN; READ CAPACITY for the three disks only.
    EXPECT_EQ(8u, sim.count("HBA_SendScsiInquiry "));
    EXPECT_EQ(3u, sim.count("HBA_SendReadCapacity "));
    for (const std::string& call : sim.calls("HBA_SendReadCapacity"))
        EXPECT_NE("0001000000000000", SimSan::field(call, "lun"));
    // Header first, then exactly the page.
    const auto inq = sim.log("lun=0000000000000000 evpd=1 page=0x83");
    ASSERT_EQ(2u, inq.size());
    EXPECT_EQ("4", SimSan::field(inq[0], "size"));
}

TEST(LunInfo, FailuresAndRetries)
{
    struct Case {
        const char* fault;
        size_t inquiries;
        size_t capacities;
        int luidValid;
        int capacityValid;
    };
    const Case cases[] = {
        // The page cannot be read: neither LUID nor capacity, even for a disk.
        {R"({"command": "INQUIRY", "status": "ERROR"})", 2, 0, 0, 0},
        // Header read, full page failing twice.
        {R"({"command": "INQUIRY", "status": "ERROR", "after": 1})", 3, 0, 0, 0},
        // Each command failing once is tried again.
        {R"({"command": "INQUIRY", "status": "ERROR", "times": 1})", 3, 1, 1, 1},
        {R"({"command": "READ CAPACITY", "status": "ERROR", "times": 1})", 2, 2, 1, 1},
        // READ CAPACITY failing twice: the LUID stays.
        {R"({"command": "READ CAPACITY", "sense": "notReady"})", 2, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SimSan sim(san(R"("luns": [ { "lun": 0 } ])", c.fault));
        ASSERT_EQ(HBA_STATUS_OK, sim.load());
        {
            OneTarget t;
            fcad_discoverLunInfo(t.handle, t.adapter, t.wwn, t.info);
            ASSERT_EQ(1u, t.size()) << c.fault;
            EXPECT_EQ(c.luidValid, t.lun(0)->luidValid) << c.fault;
            EXPECT_EQ(c.capacityValid, t.lun(0)->capacityValid) << c.fault;
        }
        EXPECT_EQ(c.inquiries, sim.count("HBA_SendScsiInquiry ")) << c.fault;
        EXPECT_EQ(c.capacities, sim.count("HBA_SendReadCapacity ")) << c.fault;
    }
}

// A 4 TiB LUN: READ CAPACITY (16) through the V2 call gives the size; a
// failing V2 call keeps READ CAPACITY (10)'s bound.
TEST(LunInfo, CapacityAboveTwoTebibytes)
{
    struct Case {
        const char* fault;
        uint64_t numBlocks;
        size_t v2Calls;
    };
    const Case cases[] = {
        {"", 8589934591u, 1},
        {R"({"call": "ScsiReadCapacityV2", "status": "ERROR"})", 0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases) {
        SimSan sim(san(R"("luns": [ { "lun": 0, "capacity": {"blocks": 8589934592, "blockSize": 512} } ])",
                       c.fault));
        ASSERT_EQ(HBA_STATUS_OK, sim.load());
        OneTarget t;
        fcad_discoverLunInfo(t.handle, t.adapter, t.wwn, t.info);
        ASSERT_EQ(1u, t.size());
        EXPECT_EQ(1, t.lun(0)->capacityValid) << c.fault;
        EXPECT_EQ(c.numBlocks, t.lun(0)->numBlocks) << c.fault;
        EXPECT_EQ(512u, t.lun(0)->blockSize) << c.fault;
        EXPECT_EQ(1u, sim.count("HBA_SendReadCapacity ")) << c.fault;
        EXPECT_EQ(c.v2Calls, sim.calls("HBA_ScsiReadCapacityV2").size()) << c.fault;
    }
}

TEST(LunInfo, PageLengthAboveTheBufferIsCapped)
{
    // A page whose length byte says 255 (259 bytes with the header): an NAA 5
    // designator, then a vendor-specific one filling the rest of 255 bytes.
    std::string raw = "008300ff"
                      "01030008"
                      "5006048acc001122"
                      "010000eb";
    raw += std::string(235 * 2, 'a');
    SimSan sim(san(R"("luns": [ { "lun": 0, "vpd": { "83": { "raw": ")" + raw + R"(" } } } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    OneTarget t;
    fcad_discoverLunInfo(t.handle, t.adapter, t.wwn, t.info);
    ASSERT_EQ(1u, t.size());
    EXPECT_STREQ("5006048acc001122", t.lun(0)->luid);
    const auto inq = sim.calls("HBA_SendScsiInquiry");
    ASSERT_EQ(2u, inq.size());
    EXPECT_EQ("255", SimSan::field(inq[1], "size"));
}

// ---- Whole discovery -------------------------------------------------------

namespace {

AdapterTarget* pair(const char* adapter, std::vector<const char*> targets)
{
    AdapterTarget* at = fca_createAdapterTarget();
    textCopy(at->adapterPWWN, sizeof at->adapterPWWN, adapter);
    for (const char* t : targets)
        vectorAppend(at->targets, strdup(t));
    return at;
}

TargetLunInfo* result(PtrVector* results, int i)
{
    return static_cast<TargetLunInfo*>(vectorElementAt(results, i));
}

} // namespace

TEST(AllLunInfo, PairsInInputOrderAndMissingAdapters)
{
    TraceLog trace;
    SimSan sim(san(R"("luns": [ { "lun": 0 }, { "lun": 1 } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    PtrVector* input = vectorCreate(4);
    vectorAppend(input, pair("10000000000000ff", {kTarget})); // no such adapter port
    vectorAppend(input, pair(kAdapter, {kTarget2, kTarget, "5000000000000009"}));
    PtrVector* results = vectorCreate(4);

    fcad_discoverAllLunInfo(input, results);

    ASSERT_EQ(3u, vectorSize(results));
    EXPECT_STREQ(kTarget2, result(results, 0)->targetPWWN);
    EXPECT_EQ(1u, vectorSize(result(results, 0)->luns));
    EXPECT_STREQ(kTarget, result(results, 1)->targetPWWN);
    EXPECT_EQ(2u, vectorSize(result(results, 1)->luns));
    // A target the port does not see is still listed, without LUNs.
    EXPECT_STREQ("5000000000000009", result(results, 2)->targetPWWN);
    EXPECT_EQ(0u, vectorSize(result(results, 2)->luns));

    const std::string log = trace.text();
    EXPECT_NE(std::string::npos,
              log.find("WARN: lun_disco: could not open adapter with PWWN \"10000000000000ff\"\n"));
    EXPECT_EQ(1u, trace.count("Report LUNs failed on wwn \"5000000000000009\"\n"));
    // Every adapter opened was closed again.
    EXPECT_EQ(sim.count("HBA_OpenAdapter "), sim.count("HBA_CloseAdapter "));

    fcad_discoverAllLunInfo(nullptr, results);
    fcad_discoverAllLunInfo(input, nullptr);
    EXPECT_EQ(3u, vectorSize(results));
    fca_destroyList(input, fca_destroyAdapterTarget);
    fca_destroyList(results, fca_destroyTargetLunInfo);
}

TEST(AllLunInfo, TargetTextIsCutToSixteenCharacters)
{
    SimSan sim(san(R"("luns": [ { "lun": 0 } ])"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    PtrVector* input = vectorCreate(1);
    vectorAppend(input, pair(kAdapter, {"5000000000000001ffff"}));
    PtrVector* results = vectorCreate(2);
    fcad_discoverAllLunInfo(input, results);
    ASSERT_EQ(1u, vectorSize(results));
    EXPECT_STREQ(kTarget, result(results, 0)->targetPWWN);
    EXPECT_EQ(1u, vectorSize(result(results, 0)->luns));
    fca_destroyList(input, fca_destroyAdapterTarget);
    fca_destroyList(results, fca_destroyTargetLunInfo);
}
