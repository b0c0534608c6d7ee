// Interconnect element discovery: payload parsers, then runs on the
// simulated SAN.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_results.h"
#include "assets.h"
#include "ie_disco.h"
#include "ie_disco_internal.h"
#include "simsan.h"
#include "vector.h"

using quilltest::discover;
using quilltest::Results;

namespace {

// Holds one IEAsset for the length of a test. The destructor frees it, so it is released even when
// a failed ASSERT leaves the test early.
struct IE {
    IEAsset* a = fca_createIEAsset();
    ~IE()
    {
        fca_destroyIEAsset(a);
    }
    // The vector stores untyped pointers to NUL-terminated text. Copying into a std::string makes
    // EXPECT_EQ compare characters instead of pointers. The index must be below vectorSize, so the
    // tests assert the size first.
    std::string address(int i) const
    {
        return static_cast<const char*>(vectorElementAt(a->mgmtAddresses, i));
    }
};

// Builds a GIEIL payload: a 4-byte header whose last byte is the list length, then the strings
// from offset 4, then zeroes. Only one length byte is written and the copy is unchecked, so a list
// may have at most 255 bytes and must fit in room - 4, which is 252 by default.
std::vector<unsigned char> gielList(const std::string& list, size_t room = 256)
{
    std::vector<unsigned char> p(room, 0);
    p[3] = static_cast<unsigned char>(list.size());
    memcpy(p.data() + 4, list.data(), list.size());
    return p;
}

} // namespace

TEST(ProcessGMALResponse, EntriesInPayloadOrderLongEntryCutTo255)
{
    // A 4-byte count followed by fixed slots of 256 bytes, so two entries take 516 bytes.
    std::vector<unsigned char> p(4 + 2 * 256, 0);
    p[3] = 2;
    memcpy(&p[4], "http://10.1.1.1", 15);
    // The slot is full to its last byte, so the parser cannot count on finding a terminator;
    // keeping 255 characters leaves one byte for its own NUL.
    memset(&p[4 + 256], 'x', 256); // no NUL at all
    IE ie;
    fcad_processGMALResponse(p.data(), p.size(), ie.a);
    ASSERT_EQ(2u, vectorSize(ie.a->mgmtAddresses));
    EXPECT_EQ("http://10.1.1.1", ie.address(0));
    EXPECT_EQ(std::string(255, 'x'), ie.address(1));
}

TEST(ProcessGMALResponse, CountBeyondWhatWasReceivedIsCut)
{
    std::vector<unsigned char> p(4 + 256 + 100, 0); // one whole entry and a part
    // The count 0xFF000001 times 256 wraps in 32 bits to 256, which would fit the payload. A bound
    // checked on that product would let the count through; the limit has to come from the size
    // received: (360 - 4) / 256 = 1.
    p[0] = 0xFF;                                    // claims 4278190081 entries
    p[3] = 0x01;
    memcpy(&p[4], "a", 1);
    IE ie;
    fcad_processGMALResponse(p.data(), p.size(), ie.a);
    ASSERT_EQ(1u, vectorSize(ie.a->mgmtAddresses));
    EXPECT_EQ("a", ie.address(0));

    IE none;
    fcad_processGMALResponse(p.data(), 3, none.a); // not even a count
    EXPECT_EQ(0u, vectorSize(none.a->mgmtAddresses));
}

TEST(ProcessGIEILResponse, StringsFillFieldsInTurnWithinTheList)
{
    struct Case {
        const char* name;
        std::string list;
        const char* vendor;
        const char* model;
        const char* release;
        const char* specific;
    };
    // The lengths are passed explicitly because a std::string built from a plain literal stops at
    // the first NUL and would keep only "V". An empty string still uses up its field: "V\0\0R\0"
    // leaves the model empty and puts "R" in the release.
    const Case cases[] = {
        {"two strings of 13 bytes", std::string("Vendor\0Model\0", 13), "Vendor", "Model", "", ""},
        {"all four", std::string("V\0M\0R1\0extra\0", 13), "V", "M", "R1", "extra"},
        {"last runs to list end", std::string("V\0Mod", 5), "V", "Mod", "", ""},
        {"empty string in between", std::string("V\0\0R\0", 5), "V", "", "R", ""},
        {"empty list", std::string(), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IE ie;
        auto p = gielList(c.list);
        fcad_processGIEILResponse(p.data(), p.size(), ie.a);
        EXPECT_STREQ(c.vendor, ie.a->vendorName);
        EXPECT_STREQ(c.model, ie.a->modelName);
        EXPECT_STREQ(c.release, ie.a->releaseCode);
        EXPECT_STREQ(c.specific, ie.a->vendorSpecificInfo);
    }
}

TEST(ProcessGIEILResponse, BytesAfterTheListLengthAreNotRead)
{
    // List length 3 ("Ven"); the bytes after it belong to nothing.
    auto p = gielList("Ven");
    // Offset 7 is 4 + 3, the first byte past the list. A parser that ran on to the next NUL would
    // give "Vendor" and then "Model".
    memcpy(&p[7], "dor\0Model", 9);
    IE ie;
    fcad_processGIEILResponse(p.data(), p.size(), ie.a);
    EXPECT_STREQ("Ven", ie.a->vendorName);
    EXPECT_STREQ("", ie.a->modelName);

    // A list length past the received payload is cut to it.
    std::vector<unsigned char> shortPayload = {0, 0, 0, 200, 'A', 'B'};
    // Six bytes arrive, so the announced 200 shrinks to 6 - 4 = 2. Nothing terminates "AB" in the
    // payload, so the NUL must come from the parser.
    IE cut;
    fcad_processGIEILResponse(shortPayload.data(), shortPayload.size(), cut.a);
    EXPECT_STREQ("AB", cut.a->vendorName);
}

// ---------------------------------------------------------------------------
// Interconnect elements on the simulated SAN

namespace {

// One adapter with two ports in one fabric of two switches.
std::string fabricSan(const std::string& faults = "[]")
{
    // Both adapter ports attach to the first switch, whose third port links to the second switch.
    // The second switch leaves out its logical name and addresses to exercise empty answers. The
    // raw string is broken only to insert the 255-character address, and `faults` is pasted in as
    // it is, so it must be a complete JSON array.
    return R"({
  "adapters": [{"ports": [{"portWWN": "1000000000000001"}, {"portWWN": "1000000000000002"}]}],
  "fabrics": [{"wwn": "100000051e0000aa", "switches": [
    {"wwn": "100000051e000001", "domainId": 3, "mgmtId": "0xFFFC01", "logicalName": "core-1",
     "mgmtAddresses": ["http://10.0.0.5", ")" +
           std::string(255, 'x') + R"("],
     "vendor": "Vendor", "model": "Model",
     "ports": [{"wwn": "200000051e000100", "attached": ["1000000000000001"]},
               {"wwn": "200000051e000101", "attached": ["1000000000000002"]},
               {"wwn": "200000051e000102", "attached": ["200000051e000200"]}]},
    {"wwn": "100000051e000002", "type": "bridge", "vendor": "V2", "model": "M2", "release": "R2",
     "vendorInfo": "extra",
     "ports": [{"wwn": "200000051e000200"}]}]}],
  "faults": )" +
           faults + "}";
}

// These must match the switch WWNs in fabricSan.
constexpr const char* kSwitch1 = "100000051e000001";
constexpr const char* kSwitch2 = "100000051e000002";

} // namespace

TEST(DiscoverIEInfo, RecordsEveryElementWithItsSixAnswers)
{
    SimSan san(fabricSan());
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {"1000000000000001"});
    ASSERT_EQ(2u, vectorSize(res.r.ieAssets));
    IEAsset* a = static_cast<IEAsset*>(vectorElementAt(res.r.ieAssets, 0));
    EXPECT_STREQ(kSwitch1, a->wwn);
    // The first switch names no type in the JSON and is reported as 1; the second, a "bridge", as
    // 3.
    EXPECT_EQ(1u, a->type);
    EXPECT_EQ(3u, a->domainId);
    // The four bytes are read most significant first: 0x00FFFC01 is 16776193, while the reverse
    // order would give 33357568.
    EXPECT_EQ(16776193u, a->mgmtId); // 00 FF FC 01
    EXPECT_STREQ("100000051e0000aa", a->fabricName);
    EXPECT_STREQ("core-1", a->logicalName);
    ASSERT_EQ(2u, vectorSize(a->mgmtAddresses));
    EXPECT_STREQ("http://10.0.0.5", static_cast<char*>(vectorElementAt(a->mgmtAddresses, 0)));
    EXPECT_EQ(std::string(255, 'x'), static_cast<char*>(vectorElementAt(a->mgmtAddresses, 1)));
    EXPECT_STREQ("Vendor", a->vendorName);
    EXPECT_STREQ("Model", a->modelName);
    EXPECT_STREQ("", a->releaseCode);
    EXPECT_STREQ("", a->vendorSpecificInfo);

    IEAsset* b = static_cast<IEAsset*>(vectorElementAt(res.r.ieAssets, 1));
    EXPECT_STREQ(kSwitch2, b->wwn);
    EXPECT_EQ(3u, b->type);
    EXPECT_STREQ("", b->logicalName); // name length 0
    EXPECT_EQ(0u, vectorSize(b->mgmtAddresses));
    EXPECT_STREQ("V2", b->vendorName);
    EXPECT_STREQ("M2", b->modelName);
    EXPECT_STREQ("R2", b->releaseCode);
    EXPECT_STREQ("extra", b->vendorSpecificInfo);

    // One GIEL, then the six commands per element, in order.
    std::vector<std::string> cmds;
    // The log keeps call order, so comparing whole sequences also proves that one element's
    // commands finish before the next element's start: 1 + 2 * 6 = 13 commands.
    for (const std::string& line : san.calls("HBA_SendCTPassThruV2"))
        cmds.push_back(SimSan::field(line, "cmd"));
    const std::vector<std::string> perElement = {"0x0112", "0x0113", "0x0114", "0x0115", "0x0116", "0x0117"};
    std::vector<std::string> expected = {"0x0101"};
    expected.insert(expected.end(), perElement.begin(), perElement.end());
    expected.insert(expected.end(), perElement.begin(), perElement.end());
    EXPECT_EQ(expected, cmds);
    EXPECT_EQ("65520", SimSan::field(san.calls("HBA_SendCTPassThruV2").front(), "rspsize"));
}

TEST(DiscoverIEInfo, SecondAdapterPortOnTheFabricSendsOnlyGIEL)
{
    SimSan san(fabricSan());
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {"1000000000000001"});
    // The call log keeps growing over both runs, so the second run is measured as the difference
    // from this count.
    const size_t before = san.calls("HBA_SendCTPassThruV2").size();
    // The same Results is passed again: the elements found through the first port are already in
    // it, so they are neither queried nor recorded twice.
    discover(res, {"1000000000000002"});
    EXPECT_EQ(2u, vectorSize(res.r.ieAssets));
    std::vector<std::string> ct = san.calls("HBA_SendCTPassThruV2");
    ASSERT_EQ(before + 1, ct.size());
    EXPECT_EQ("0x0101", SimSan::field(ct.back(), "cmd"));
    // Connectivity is still recorded for each adapter port, even when its elements were known.
    EXPECT_EQ(2u, vectorSize(res.r.connectivity));
}

TEST(DiscoverIEInfo, FailedOrRejectedRequests)
{
    struct Case {
        const char* name;
        // A "ct" entry makes the fabric reject the request in its reply, while "status" makes the
        // library call itself fail. Both must have the same effect on discovery.
        const char* faults;
        unsigned elements;
    };
    const Case cases[] = {
        {"GIEL rejected", R"([{"command": "GIEL", "ct": {}}])", 0},
        {"GIEL fails", R"([{"command": "GIEL", "status": "ERROR"}])", 0},
        {"GMID rejected, GIEIL fails",
         R"([{"command": "GMID", "ct": {}}, {"command": "GIEIL", "status": "ERROR"}])", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSan san(fabricSan(c.faults));
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        Results res;
        discover(res, {"1000000000000001"});
        ASSERT_EQ(c.elements, vectorSize(res.r.ieAssets));
        // Losing the element list does not lose the adapter port's own connectivity record.
        ASSERT_EQ(1u, vectorSize(res.r.connectivity));
        if (c.elements == 0)
            continue;
        IEAsset* a = res.ie(kSwitch1);
        ASSERT_NE(nullptr, a);
        // The JSON gives this switch a management id and a vendor, so the zero and the empty text
        // show that a failed request leaves its field at the initial value.
        EXPECT_EQ(0u, a->mgmtId);
        EXPECT_STREQ("", a->vendorName);
        EXPECT_EQ(3u, a->domainId); // the others still answer
        EXPECT_STREQ("core-1", a->logicalName);
    }
}
