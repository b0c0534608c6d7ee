/*
 * Runs INQUIRY discovery against a simulated SAN and checks both the answers and the commands
 * sent. Each test loads the simulator, builds LUN specifiers, hangs INQUIRY requests on them and
 * starts discovery, which writes its results back into those same request objects. The simulator's
 * call log then shows the number, order and arguments of the commands, and the trace log shows the
 * warnings. Only the specifier or the list is freed at the end, so the request pointers must be
 * read before that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "inquiry_disco.h"
#include "simsan.h"
#include "trace.h"
#include "tracelog.h"

namespace {

// Not valid JSON until san() replaces the FAULTS marker. LUN 1 has its own product name, so an
// answer shows which LUN was asked.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001", "discovered": ["5000000000000001"] } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ], "serialNumber": "SN0042",
                 "luns": [ { "lun": 0 }, { "lun": 1, "inquiry": { "product": "OTHER DISK" } } ] } ]
  FAULTS
})";

std::string san(const std::string& faults = "")
{
    std::string json = kSan;
    // The inserted text brings its own leading comma because it follows the "targets" member;
    // without faults the marker just disappears.
    json.replace(json.find("FAULTS"), 6, faults.empty() ? "" : ", \"faults\": [ " + faults + " ]");
    return json;
}

LunSpecifier* lunSpec(const char* adapter, uint64_t lun)
{
    LunSpecifier* s = fca_createLunSpecifier();
    textCopy(s->adapterPWWN, sizeof s->adapterPWWN, adapter);
    textCopy(s->targetPWWN, sizeof s->targetPWWN, "5000000000000001");
    // The 8-byte FCP form, not a plain number: LUN 1 has its number in the top two bytes,
    // 0x0001000000000000.
    s->fcpLunId = lun;
    return s;
}

// The vector holds the pointer itself, so the returned request is the one discovery fills in, and
// the caller can read `valid` and `page` through it.
InquirySpecifier* add(LunSpecifier* s, int evpd, uint8_t pageCode, uint8_t length)
{
    InquirySpecifier* inq = fca_createInquirySpecifier();
    inq->evpd = evpd;
    inq->pageCode = pageCode;
    inq->length = length;
    vectorAppend(s->inquiries, inq);
    return inq;
}

} // namespace

TEST(InquiryDiscovery, StandardAndVpdPages)
{
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    LunSpecifier* s = lunSpec("1000000000000001", 0x0001000000000000ULL); // LUN 1
    InquirySpecifier* standard = add(s, 0, 0, 36);
    InquirySpecifier* serial = add(s, 1, 0x80, 255);
    InquirySpecifier* empty = add(s, 1, 0x83, 0);

    fcad_discoverInquiryData(s);

    EXPECT_EQ(1, standard->valid);
    // Standard INQUIRY data has the vendor in bytes 8 to 15 and the product from byte 16, at fixed
    // width without a NUL, hence memcmp.
    EXPECT_EQ(0, memcmp(standard->page + 8, "QUILLSIM", 8));
    EXPECT_EQ(0, memcmp(standard->page + 16, "OTHER DISK", 10)) << "sent to the LUN named";
    EXPECT_EQ(1, serial->valid);
    // A VPD page repeats its page code in byte 1, and its data starts after the 4-byte header.
    EXPECT_EQ(0x80, serial->page[1]);
    EXPECT_EQ(0, memcmp(serial->page + 4, "SN0042", 6));
    // Allocation length 0 is sent as it is and still succeeds.
    EXPECT_EQ(1, empty->valid);

    const auto calls = sim.calls("HBA_SendScsiInquiry");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("0001000000000000", SimSan::field(calls[0], "lun"));
    EXPECT_EQ("0", SimSan::field(calls[0], "evpd"));
    EXPECT_EQ("36", SimSan::field(calls[0], "size"));
    EXPECT_EQ("1", SimSan::field(calls[1], "evpd"));
    EXPECT_EQ("0x80", SimSan::field(calls[1], "page"));
    EXPECT_EQ("255", SimSan::field(calls[1], "size"));
    EXPECT_EQ("0", SimSan::field(calls[2], "size"));
    // One open adapter serves all three requests. The space after the name keeps longer call names
    // with the same beginning out of the count.
    EXPECT_EQ(1u, sim.count("HBA_OpenAdapter "));
    EXPECT_EQ(1u, sim.count("HBA_CloseAdapter "));
    fca_destroyLunSpecifier(s);
}

TEST(InquiryDiscovery, FailingInquiryIsTriedTwiceAndTheNextStillSent)
{
    TraceLog trace;
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    LunSpecifier* s = lunSpec("1000000000000001", 0);
    InquirySpecifier* bad = add(s, 0, 0x05, 36); // a page code without EVPD: rejected
    InquirySpecifier* good = add(s, 0, 0, 36);

    fcad_discoverInquiryData(s);

    EXPECT_EQ(0, bad->valid);
    EXPECT_EQ(1, good->valid);
    // Two tries for the rejected request plus one for the good request.
    EXPECT_EQ(3u, sim.count("HBA_SendScsiInquiry "));
    EXPECT_NE(
        std::string::npos,
        trace.text().find("WARN: Unable to get inquiry page for target 5000000000000001,0000000000000000\n"));
    fca_destroyLunSpecifier(s);
}

TEST(InquiryDiscovery, OneFailureIsRetried)
{
    TraceLog trace;
    // The fault applies to one command only, so the second try succeeds and no warning is traced.
    SimSan sim(san(R"({"command": "INQUIRY", "status": "TRY_AGAIN", "times": 1})"));
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    LunSpecifier* s = lunSpec("1000000000000001", 0);
    InquirySpecifier* inq = add(s, 0, 0, 36);
    fcad_discoverInquiryData(s);
    EXPECT_EQ(1, inq->valid);
    EXPECT_EQ(2u, sim.count("HBA_SendScsiInquiry "));
    EXPECT_EQ("", trace.text());
    fca_destroyLunSpecifier(s);
}

TEST(InquiryDiscovery, AllSpecifiersInOrderAndAnAbsentAdapter)
{
    TraceLog trace;
    SimSan sim(san());
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    PtrVector* list = vectorCreate(4);
    // No adapter in the SAN has this port. It stands first in the list to show that the specifiers
    // after it are still served.
    LunSpecifier* absent = lunSpec("10000000000000ff", 0);
    InquirySpecifier* lost = add(absent, 0, 0, 36);
    LunSpecifier* first = lunSpec("1000000000000001", 0);
    InquirySpecifier* a = add(first, 0, 0, 36);
    LunSpecifier* second = lunSpec("1000000000000001", 0x0001000000000000ULL);
    InquirySpecifier* b = add(second, 0, 0, 36);
    LunSpecifier* none = lunSpec("1000000000000001", 0); // no INQUIRY asked for
    for (LunSpecifier* s : {absent, first, second, none})
        vectorAppend(list, s);

    fcad_discoverAllInquiries(list);

    EXPECT_EQ(0, lost->valid);
    EXPECT_EQ(1, a->valid);
    EXPECT_EQ(1, b->valid);
    const auto calls = sim.calls("HBA_SendScsiInquiry");
    // Only `first` and `second` lead to a command: the absent adapter cannot be opened and `none`
    // has no requests.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("0000000000000000", SimSan::field(calls[0], "lun"));
    EXPECT_EQ("0001000000000000", SimSan::field(calls[1], "lun"));
    // Opens are compared with closes rather than with a fixed number, so the check holds however
    // many adapters are opened during the search.
    EXPECT_EQ(sim.count("HBA_OpenAdapter "), sim.count("HBA_CloseAdapter "));
    EXPECT_NE(std::string::npos,
              trace.text().find(
                  "WARN: fcad_discoveryInquiryData: Unable to open adapter with PortWWN 10000000000000ff\n"));

    // Null arguments must simply return; a crash here would fail the test.
    fcad_discoverAllInquiries(nullptr);
    fcad_discoverInquiryData(nullptr);
    fca_destroyList(list, fca_destroyLunSpecifier);
}
