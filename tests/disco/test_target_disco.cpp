// FCP target discovery with array-specific information, on the simulated
// SAN.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "asset_results.h"
#include "assets.h"
#include "fcadisco.h"
#include "simsan.h"
#include "target_disco.h"
#include "vector.h"

using quilltest::discover;
using quilltest::Results;

namespace {

// Turns raw bytes into lower-case hex, two digits per byte. The loop variable is unsigned because
// a plain char may be negative: 0xc9 must give indexes 12 and 9 ("c9"), not an index before the
// table.
std::string hexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One adapter port (no fabric) that discovers the given target ports.
std::string sanOf(const std::string& discovered, const std::string& targets, const std::string& extra = "")
{
    // The arguments are pasted into JSON as they are. The discovered ports must be quoted and
    // separated by commas, targets must be complete objects, and extra must begin with a comma
    // because it follows the closing bracket of the targets array.
    return R"({"adapters": [{"ports": [{"portWWN": "1000000000000001", "discovered": [)" + discovered +
           "]}]}], \"targets\": [" + targets + "]" + extra + "}";
}

// Must stay equal to the portWWN written by sanOf, since discovery is started from this port.
constexpr const char* kHba = "1000000000000001";

} // namespace

namespace {

// Kestrel-style pages: the address page 0xD1 (16-byte text) and the system
// page 0xD0 (12 bytes, the first 8 the identifier).
const char* const kKestrelPages =
    R"("vpd": {"d1": {"text": "192.168.10.20", "length": 16},
               "d0": "0011223344556677deadbeef"})";

// Builds one target whose INQUIRY reports an array. The text in more follows a comma, so it must
// hold at least one JSON member and must not begin with a comma itself.
std::string arrayTarget(const char* wwn, const char* product, const std::string& more)
{
    return std::string(R"({"ports": [{"portWWN": ")") + wwn +
           R"("}], "inquiry": {"deviceType": "array", "product": ")" + product + "\"}, " + more + "}";
}

} // namespace

// Covers a target outside the array families: everything comes from the port attributes and the
// standard INQUIRY, and the two array-specific fields stay empty strings.
TEST(DiscoverFcpTargetAsset, FillsPortAttributesAndInquiryTexts)
{
    SimSan san(sanOf(R"("5000000000000001")", R"({
        "nodeWWN": "5000000000000000",
        "ports": [{"portWWN": "5000000000000001", "osDeviceName": "/dev/sg7", "maxFrameSize": 2112}],
        "inquiry": {"deviceType": "tape", "vendor": "ACME", "product": "TAPE X", "revision": "12"},
        "luns": [{"lun": 0}]})"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    ASSERT_EQ(1u, res.targets());
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("5000000000000000", t->attributes.nodeWWN);
    EXPECT_STREQ("/dev/sg7", t->attributes.osDeviceName);
    EXPECT_EQ(2112u, t->attributes.portMaxFrameSize);
    EXPECT_EQ(1, t->inquiryValid);
    EXPECT_EQ(1u, t->deviceType);
    // The INQUIRY fields keep their fixed widths of 8, 16 and 4 characters, so shorter texts
    // arrive padded with spaces. Code that compares product names has to allow for this.
    EXPECT_STREQ("ACME    ", t->vendorId);
    EXPECT_STREQ("TAPE X          ", t->productId);
    EXPECT_STREQ("12  ", t->productRevision);
    EXPECT_STREQ("", t->ipAddress);
    EXPECT_STREQ("", t->systemId);
}

// The record takes its INQUIRY data from the highest LUN that answered, and later failures do not
// erase it. A check condition yields no data but still proves that a SCSI device is there, so it
// is enough for a record.
TEST(DiscoverFcpTargetAsset, TheLastLunThatAnswersDecides)
{
    // Each target has three LUNs with their own product texts; the faults
    // say how each LUN's standard INQUIRY ends.
    struct Case {
        const char* name;
        const char* lun[3]; // "ok", "check" (CHECK CONDITION) or "error"
        bool recorded;
        const char* productId; // "" for a record with port attributes only
    };
    // In the second row only LUN 0 answers, so FIRST survives two later check conditions. The
    // fourth and fifth rows differ by a single check condition, and that alone decides between a
    // bare record and none.
    const Case cases[] = {
        {"last LUN fails", {"ok", "ok", "error"}, true, "SECOND          "},
        {"last LUN check condition", {"ok", "check", "check"}, true, "FIRST           "},
        {"only the middle answers", {"error", "ok", "check"}, true, "SECOND          "},
        {"none answers, one check condition", {"error", "check", "error"}, true, ""},
        {"every LUN fails", {"error", "error", "error"}, false, ""},
        {"all answer", {"ok", "ok", "ok"}, true, "THIRD           "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string faults;
        for (int i = 0; i < 3; i++) {
            const std::string lun = std::to_string(i);
            // Each fault starts with a comma and a space, and the first two characters are cut off
            // when the list is pasted in. The evpd value of 0 limits the fault to the standard
            // INQUIRY.
            if (std::string(c.lun[i]) == "check")
                faults +=
                    R"(, {"command": "INQUIRY", "lun": )" + lun + R"(, "evpd": 0, "sense": "notReady"})";
            else if (std::string(c.lun[i]) == "error")
                faults += R"(, {"command": "INQUIRY", "lun": )" + lun + R"(, "evpd": 0, "status": "ERROR"})";
        }
        // The adapter sees two ports, but the second is listed under otherPorts and not as a
        // target. Only LUN 0 is a tape, so the device type also reveals which LUN supplied the
        // record.
        SimSan san(sanOf(R"("5000000000000001", "3000000000000001")",
                         R"({"ports": [{"portWWN": "5000000000000001"}], "luns": [
                               {"lun": 0, "inquiry": {"product": "FIRST", "deviceType": "tape"}},
                               {"lun": 1, "inquiry": {"product": "SECOND"}},
                               {"lun": 2, "inquiry": {"product": "THIRD"}}]})",
                         R"(, "otherPorts": [{"portWWN": "3000000000000001"}], "faults": [)" +
                             (faults.empty() ? "" : faults.substr(2)) + "]"));
        // A failed ASSERT leaves the whole test function, not just this row, so the rows after it
        // are not tried.
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        Results res;
        discover(res, {kHba});
        // Every LUN is asked, a failing one twice; the other port answers no
        // SCSI and is never a target.
        size_t asked = 0;
        // For ok, check, check this gives 1 + 2 + 2 = 5 commands. None of the product texts
        // belongs to an array family, so no further INQUIRY adds to the count.
        for (const char* l : c.lun)
            asked += std::string(l) == "ok" ? 1 : 2;
        EXPECT_EQ(asked, san.count("wwn=5000000000000001 lun="));
        ASSERT_EQ(c.recorded ? 1u : 0u, res.targets());
        // The target must also be linked to the connection of the adapter port, not merely be
        // present in the results.
        ASSERT_EQ(c.recorded ? 1u : 0u, vectorSize(res.conn(0)->visibleTargets));
        if (!c.recorded)
            continue;
        FCPTargetAsset* t = res.target("5000000000000001");
        ASSERT_NE(nullptr, t);
        EXPECT_STREQ(c.productId, t->productId);
        const bool inquired = c.productId[0] != '\0';
        // A record made from a check condition alone has inquiryValid 0 and empty texts, which
        // distinguishes it from one with real INQUIRY data.
        EXPECT_EQ(inquired ? 1 : 0, t->inquiryValid);
        EXPECT_STREQ(inquired ? "QUILLSIM" : "", t->vendorId);
        // Type 1 is the tape of LUN 0. The other LUNs give 0, and so does a record without INQUIRY
        // data.
        EXPECT_EQ(std::string(c.productId) == "FIRST           " ? 1u : 0u, t->deviceType);
    }
}

// The family is chosen from the INQUIRY data that was kept, here that of LUN 0, so a failing last
// LUN must not cost the target its address and system identifier.
TEST(DiscoverFcpTargetAsset, AnArrayWhoseLastLunFailsKeepsItsFamilyInformation)
{
    SimSan san(sanOf(R"("5000000000000001")",
                     arrayTarget("5000000000000001", "KESTREL",
                                 std::string(kKestrelPages) + R"(, "luns": [{"lun": 0}, {"lun": 1}])"),
                     R"(, "faults": [{"command": "INQUIRY", "lun": 1, "status": "ERROR"}])"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("KESTREL         ", t->productId);
    // The family's pages come from the first LUN that has them.
    EXPECT_STREQ("192.168.10.20", t->ipAddress);
    EXPECT_STREQ("0011223344556677", t->systemId);
}

// The INQUIRY texts under the text rule: a control character costs only
// itself, a lone high byte is Latin-1, UTF-8 stays, all as UTF-8.
TEST(DiscoverFcpTargetAsset, InquiryTextsUnderTheTextRule)
{
    // The length 8 is passed explicitly because the header contains NUL bytes, at which a plain
    // string constructor would stop. With 8 vendor, 16 product and 4 revision bytes the data is 36
    // bytes long. The last literal is split so that the digit 1 is not read as part of the hex
    // escape before it.
    std::string data = std::string("\x00\x00\x05\x02\x1f\x00\x00\x00", 8) + "AC\x01ME   " +
                       "VIRTU\xc9L DISK    " +
                       "0\xc3\xa9"
                       "1";
    SimSan san(sanOf(R"("5000000000000001")",
                     R"({"ports": [{"portWWN": "5000000000000001"}],
                         "inquiry": {"hex": ")" +
                         hexOf(data) + R"("}, "luns": [{"lun": 0}]})"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, t->inquiryValid);
    // Seven characters remain of eight: the control byte is dropped without a replacement, and the
    // padding is kept.
    EXPECT_STREQ("ACME   ", t->vendorId);
    // The single byte c9 becomes the two bytes c3 89, so a converted text can be longer in bytes
    // than its INQUIRY field.
    EXPECT_STREQ("VIRTU\xc3\x89L DISK    ", t->productId);
    EXPECT_STREQ("0\xc3\xa9"
                 "1",
                 t->productRevision);
}

TEST(TargetSpecificInfo, ProductIdentificationChoosesTheFamily)
{
    // The first command each family sends after the standard INQUIRY.
    struct Case {
        const char* product;
        const char* firstCall; // null: no array-specific command at all
    };
    // KESTREL and WREN 2200 must match in full, apart from the padding, so a leading space or a
    // further letter rules them out. PLUM- is a prefix and accepts whatever follows. Case counts,
    // as finch shows. The space that ends each expected text keeps size=4 from matching size=44.
    const Case cases[] = {
        {"KESTREL", "page=0xd1"},
        {"KESTREL X", nullptr},
        {" KESTREL", nullptr},
        {"LARK", "HBA_SendRNID "},
        {"WREN 2200", "page=0x83 size=4 "},
        {"WREN 2200X", nullptr},
        {"WREN", nullptr},
        {"PLUM-", "evpd=0 page=0x00 size=44 "},
        {"PLUM-7000 ULTRA", "evpd=0 page=0x00 size=44 "},
        {"PLUM 7000", nullptr},
        {"FINCH", "HBA_SendRNID "},
        {"finch", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        SimSan san(
            sanOf(R"("5000000000000001")",
                  std::string(R"({"ports": [{"portWWN": "5000000000000001"}], "inquiry": {"product": ")") +
                      c.product + R"("}, "luns": [{"lun": 0}]})"));
        ASSERT_EQ(HBA_STATUS_OK, san.load());
        Results res;
        discover(res, {kHba});
        ASSERT_EQ(1u, res.targets());
        std::vector<std::string> calls;
        // Keeps the INQUIRY and RNID calls except the standard INQUIRY of 36 bytes. The size has
        // to be part of the filter, because the PLUM command has the same evpd and page values and
        // differs only in asking for 44 bytes.
        for (const std::string& line : san.log())
            if ((line.rfind("HBA_SendScsiInquiry ", 0) == 0 || line.rfind("HBA_SendRNID ", 0) == 0) &&
                line.find("evpd=0 page=0x00 size=36 ") == std::string::npos)
                calls.push_back(line);
        if (c.firstCall == nullptr) {
            // The message is evaluated only when the check fails, and then calls has an element,
            // so front() is not reached on an empty vector.
            EXPECT_TRUE(calls.empty()) << calls.front();
        } else {
            // Has to be an ASSERT, since the next line calls front() whether or not its check
            // holds.
            ASSERT_FALSE(calls.empty());
            EXPECT_NE(std::string::npos, calls.front().find(c.firstCall)) << calls.front();
        }

        // The result says whether a family's handler ran (handle 0: its
        // commands fail, the choice is the same).
        TargetLunInfo* luns = fca_createTargetLunInfo();
        ASSERT_NE(nullptr, luns);
        FCPTargetAsset* t = res.target("5000000000000001");
        // Without a LUN there is nothing to send a command to, so even a known family reports 0.
        EXPECT_EQ(0, fcad_getTargetSpecificInfo(0, t, luns)); // no LUNs
        vectorAppend(luns->luns, fca_createLunAsset());
        // The return value says that a family was chosen, not that its information was read: with
        // handle 0 the commands fail and the result is still 1.
        EXPECT_EQ(c.firstCall != nullptr ? 1 : 0, fcad_getTargetSpecificInfo(0, t, luns));
        EXPECT_EQ(0, fcad_getTargetSpecificInfo(0, nullptr, luns));
        fca_destroyTargetLunInfo(luns);
    }
}

// One good LUN is enough: each page is requested once and gives its value at the first attempt.
TEST(TargetSpecificInfo, KestrelPagesGiveAddressAndSystemIdAndDeviceTypeZero)
{
    SimSan san(sanOf(R"("5000000000000001")",
                     arrayTarget("5000000000000001", "KESTREL",
                                 std::string(kKestrelPages) + R"(, "luns": [{"lun": 0}])")));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    // The INQUIRY said array, which is reported as 12 where these pages are not used. Reading the
    // pages sets the type to 0.
    EXPECT_EQ(0u, t->deviceType);
    EXPECT_STREQ("192.168.10.20", t->ipAddress);
    EXPECT_STREQ("0011223344556677", t->systemId);
    // The sizes are the 4-byte page header plus the data: 4 + 16 = 20 for the address page and 4 +
    // 12 = 16 for the system page.
    EXPECT_EQ(1u, san.count("page=0xd1 size=20 "));
    EXPECT_EQ(1u, san.count("page=0xd0 size=16 "));
}

// A page that fails its check is requested a second time from the same LUN before the next LUN is
// tried. The two pages are checked separately, and a page with unusable text is not the same as a
// bad page.
TEST(TargetSpecificInfo, KestrelPageChecksFailOverToTheNextAttemptAndLun)
{
    // LUN 0: address page length 15 (too short) and a system page of the
    // wrong code; LUN 1: good pages. A non-ASCII address leaves it empty.
    SimSan san(sanOf(R"("5000000000000001", "5000000000000002")",
                     arrayTarget("5000000000000001", "KESTREL", R"("luns": [
                        {"lun": 0, "vpd": {"d1": {"text": "1.1.1.1", "length": 15},
                                           "d0": {"raw": "00d1000c000000000000000000000000"}}},
                        {"lun": 1, "vpd": {"d1": {"text": "2.2.2.2", "length": 16},
                                           "d0": "8899aabbccddeeff00000000"}}])") +
                         "," +
                         arrayTarget("5000000000000002", "KESTREL",
                                     R"("vpd": {"d1": {"raw": "00d10010ff313233000000000000000000000000"},
                            "d0": "0102030405060708090a0b0c"}, "luns": [{"lun": 0}])")));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("2.2.2.2", t->ipAddress);
    EXPECT_STREQ("8899aabbccddeeff", t->systemId);
    // LUN 0 is asked twice because its page is refused both times, then LUN 1 answers at the first
    // attempt. In the log the LUN number stands in the second byte, so LUN 1 reads
    // 0001000000000000.
    EXPECT_EQ(2u, san.count("wwn=5000000000000001 lun=0000000000000000 evpd=1 page=0xd1 "));
    EXPECT_EQ(1u, san.count("wwn=5000000000000001 lun=0001000000000000 evpd=1 page=0xd1 "));
    EXPECT_EQ(2u, san.count("wwn=5000000000000001 lun=0000000000000000 evpd=1 page=0xd0 "));

    FCPTargetAsset* u = res.target("5000000000000002");
    ASSERT_NE(nullptr, u);
    // This address page has the right code and length, and only its first character, ff, is not
    // ASCII. The address stays empty while the system page is still used.
    EXPECT_STREQ("", u->ipAddress);
    EXPECT_STREQ("0102030405060708", u->systemId);
    // One request only: unusable text does not trigger the second attempt that a wrong length
    // does.
    EXPECT_EQ(1u, san.count("wwn=5000000000000002 lun=0000000000000000 evpd=1 page=0xd1 "));
}

// Both families ask by RNID first. When the answer is not accepted, LARK goes on to the KESTREL
// pages, while FINCH stops with empty fields.
TEST(TargetSpecificInfo, LarkUsesRnidAndFallsBackWhereFinchDoesNot)
{
    const std::string rnidGood =
        R"("rnid": {"vendorUnique": "LARKSYSTEM000001", "ipAddress": "10.0.0.7", "flags": "0x8000"})";
    // The flags differ from the accepted answer in the lowest bit, 8001 against 8000, and with
    // that value neither the address nor the identifier is taken.
    const std::string rnidOther =
        R"("rnid": {"vendorUnique": "LARKSYSTEM000002", "ipAddress": "10.0.0.8", "flags": "0x8001"})";
    const std::string luns = R"(, "luns": [{"lun": 0}])";
    SimSan san(sanOf(R"("5000000000000001", "5000000000000002", "5000000000000003", "5000000000000004")",
                     arrayTarget("5000000000000001", "LARK", rnidGood + luns) + "," +
                         arrayTarget("5000000000000002", "LARK", rnidOther + "," + kKestrelPages + luns) +
                         "," +
                         arrayTarget("5000000000000003", "FINCH", rnidOther + "," + kKestrelPages + luns) +
                         "," + arrayTarget("5000000000000004", "FINCH", rnidGood + luns)));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    ASSERT_EQ(4u, res.targets());

    FCPTargetAsset* lark = res.target("5000000000000001");
    EXPECT_STREQ("10.0.0.7", lark->ipAddress);
    // The identifier is the hex form of all 16 vendor-unique bytes, so it has 32 digits, twice as
    // many as one read from the system page.
    EXPECT_STREQ(hexOf("LARKSYSTEM000001").c_str(), lark->systemId);
    EXPECT_EQ(12u, lark->deviceType); // RNID answered: the pages are not read

    FCPTargetAsset* fallback = res.target("5000000000000002");
    EXPECT_STREQ("192.168.10.20", fallback->ipAddress);
    EXPECT_STREQ("0011223344556677", fallback->systemId);
    EXPECT_EQ(0u, fallback->deviceType);

    FCPTargetAsset* finch = res.target("5000000000000003");
    // This target offers the same pages as the one before, so the empty fields come from the
    // family's rule and not from missing data. The count below confirms that the pages were not
    // even requested.
    EXPECT_STREQ("", finch->ipAddress);
    EXPECT_STREQ("", finch->systemId);
    EXPECT_EQ(12u, finch->deviceType);
    EXPECT_EQ(0u, san.count("wwn=5000000000000003 lun=0000000000000000 evpd=1"));

    FCPTargetAsset* finchGood = res.target("5000000000000004");
    // Shows that FINCH does accept an RNID answer with flags 8000, so the empty result of the
    // third target is due to its flags.
    EXPECT_STREQ("10.0.0.7", finchGood->ipAddress);
    // RNID is sent once per target, to the target port, with 76 bytes.
    EXPECT_EQ(4u, san.calls("HBA_SendRNID").size());
    EXPECT_EQ(1u, san.count("wwn=5000000000000004 type=1 size=76 "));
}

// The system identifier is the node WWN whether or not an address is found. The address comes from
// a vendor descriptor on the last LUN.
TEST(TargetSpecificInfo, WrenAddressDescriptorOrNodeWWNAlone)
{
    // Identifier of 20 bytes starting 0x11, the IPv4 address in its last 4.
    const std::string addressId = "11" + std::string(30, '0') + "0a000105";
    SimSan san(
        sanOf(R"("5000000000000001", "5000000000000002")",
              std::string(R"({"nodeWWN": "5000000000000100", "ports": [{"portWWN": "5000000000000001"}],
                         "inquiry": {"product": "WREN 2200"},
                         "luns": [{"lun": 0}, {"lun": 1, "designators": [
                             {"type": "naa", "hex": "600a0b800011223344556677889900aa"},
                             {"type": "vendor", "hex": "11223344"},
                             {"type": "vendor", "hex": ")") +
                  addressId + R"("}]}]},
                         {"nodeWWN": "5000000000000200", "ports": [{"portWWN": "5000000000000002"}],
                         "inquiry": {"product": "WREN 2200"}, "luns": [{"lun": 0}]})"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("10.0.1.5", t->ipAddress);
    EXPECT_STREQ("5000000000000100", t->systemId);
    // The whole page is read from the last LUN only.
    EXPECT_EQ(1u, san.count("wwn=5000000000000001 lun=0000000000000000 evpd=1 page=0x83 "));
    // The first request, of 4 bytes, fetches just the page header, which tells how long the page
    // is. A second request then reads the page itself, hence two in total for LUN 1.
    EXPECT_EQ(1u, san.count("wwn=5000000000000001 lun=0001000000000000 evpd=1 page=0x83 size=4 "));
    EXPECT_EQ(2u, san.count("wwn=5000000000000001 lun=0001000000000000 evpd=1 page=0x83 "));

    FCPTargetAsset* plain = res.target("5000000000000002");
    ASSERT_NE(nullptr, plain);
    // No address descriptor is configured here, which leaves the address empty without affecting
    // the identifier.
    EXPECT_STREQ("", plain->ipAddress);
    EXPECT_STREQ("5000000000000200", plain->systemId);
}

TEST(TargetSpecificInfo, WrenPageLengthAboveTheBufferIsCutAndWalkedSafely)
{
    // A raw page claiming 255 bytes of descriptors: the allocation is cut to
    // the 255-byte buffer. Its second descriptor looks like the address one
    // but runs past byte 255, so the walk stops before it.
    std::string page = "008300ff";
    // With the 4-byte page header, this descriptor of 4 + 232 bytes ends at offset 240. The next
    // one would need 4 + 20 bytes and end at 264, beyond the 255 that were read. Each byte takes
    // two hex digits, hence the factors of 2.
    page += "010000e8" + std::string(2 * 232, '0');
    page += "0100001411" + std::string(2 * 19, 'a');
    SimSan san(sanOf(R"("5000000000000001")",
                     R"({"nodeWWN": "5000000000000100", "ports": [{"portWWN": "5000000000000001"}],
                         "inquiry": {"product": "WREN 2200"}, "vpd": {"83": {"raw": ")" +
                         page + R"("}},
                         "luns": [{"lun": 0}]})"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    // Reading the second descriptor regardless would have given an address made of aa bytes,
    // 170.170.170.170.
    EXPECT_STREQ("", t->ipAddress);
    EXPECT_STREQ("5000000000000100", t->systemId);
    // The claimed 255 bytes plus the header would make 259, so the size in the log shows that the
    // request was cut.
    EXPECT_EQ(1u, san.count("page=0x83 size=255 "));
}

// The identifier comes from the 8 bytes that follow the 36 of the standard INQUIRY, which is why
// this family asks for 44. Each LUN that answers replaces the value of the one before.
TEST(TargetSpecificInfo, PlumTakesTheLastLunThatAnswers)
{
    // The fault names target 1, so target 2 runs undisturbed. Its after value lets one INQUIRY of
    // LUN 1 succeed first, otherwise that LUN would already fail the standard INQUIRY.
    SimSan san(sanOf(
        R"("5000000000000001", "5000000000000002")",
        R"({"ports": [{"portWWN": "5000000000000001"}],
                         "inquiry": {"product": "PLUM-9000", "vendorSpecific": "SYSFIRST"},
                         "luns": [{"lun": 0}, {"lun": 1, "inquiry": {"vendorSpecific": "SYSLAST1"}}]},
                        {"ports": [{"portWWN": "5000000000000002"}],
                         "inquiry": {"product": "PLUM-9000", "vendorSpecific": "SYSFIRST"},
                         "luns": [{"lun": 0}, {"lun": 1, "inquiry": {"vendorSpecific": "SYS"}}]})",
        R"(, "faults": [{"command": "INQUIRY", "target": "5000000000000001", "lun": 1, "after": 1, "status": "ERROR"}])"));
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    discover(res, {kHba});
    // Target 1: LUN 1 answers the 36-byte INQUIRY, then fails the 44-byte one.
    FCPTargetAsset* t = res.target("5000000000000001");
    ASSERT_NE(nullptr, t);
    // LUN 0 had already supplied its text, and the failure of LUN 1 leaves it in place.
    EXPECT_STREQ("SYSFIRST", t->systemId);
    // Target 2: a shorter text ends at its NUL padding and is right-aligned
    // in the eight-character field.
    FCPTargetAsset* u = res.target("5000000000000002");
    ASSERT_NE(nullptr, u);
    // Five spaces and three letters fill the eight characters. Both LUNs answered, so the SYSFIRST
    // of LUN 0 has been replaced.
    EXPECT_STREQ("     SYS", u->systemId);
    EXPECT_STREQ("", u->ipAddress);
}
