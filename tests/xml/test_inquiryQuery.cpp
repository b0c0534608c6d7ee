/*
 * Checks the SCSI inquiry query: how its answers become XML and how a query runs against a
 * simulated SAN. A query body holds LUN specifiers, and each of these holds the inquiries to send
 * to that LUN; an inquiry carries both the request fields and the page that answers it, with a
 * valid flag deciding whether the page is written. The writer tests fill the page by hand, while
 * the invocation test leaves that to the query and reads the pages back from the connection
 * output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "inquiryQuery.h"
#include "marshallInquiryQuery.h"
#include "outputStream.h"
#include "query.h"
#include "simsan.h"
#include "xml_test_util.h"

namespace {

InquirySpecifier* inquiry(int evpd, uint8_t pageCode, uint8_t length)
{
    InquirySpecifier* inq = fca_createInquirySpecifier();
    inq->evpd = evpd;
    inq->pageCode = pageCode;
    inq->length = length;
    return inq;
}

LunSpecifier* lunSpec(const char* adapter, const char* target, uint64_t lun)
{
    LunSpecifier* s = fca_createLunSpecifier();
    textCopy(s->adapterPWWN, sizeof s->adapterPWWN, adapter);
    textCopy(s->targetPWWN, sizeof s->targetPWWN, target);
    s->fcpLunId = lun;
    return s;
}

} // namespace

TEST(MarshallInquiry, ResponseLayout)
{
    PtrVector* list = vectorCreateOwning(4, vectorDestroyAs<LunSpecifier, fca_destroyLunSpecifier>);
    // The LUN is written as 16 hex digits with leading zeros, unlike PageCode and Length, which
    // are decimal: 0x83 appears below as 131.
    LunSpecifier* specifier = lunSpec("10000000c9a1b2c3", "21a9cd802bc5dbbb", 0x0001000000000000ULL);
    InquirySpecifier* standard = inquiry(0, 0, 4);
    standard->valid = 1;
    // memcpy with an explicit size is needed because the first byte is zero, where a string copy
    // would stop. The four bytes appear as 00057fab, two lower-case digits each.
    memcpy(standard->page, "\x00\x05\x7f\xab", 4);
    vectorAppend(specifier->inquiries, standard);
    vectorAppend(specifier->inquiries, inquiry(1, 0x83, 255)); // never answered
    vectorAppend(list, specifier);
    vectorAppend(list, lunSpec("10000000c9a1b2c4", "21ba5e7436ea9b5d", 0));

    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallAllInquiryInfo(&out.os, 1, list));
    EXPECT_EQ("  <INQUIRY.RESPONSE>\r\n"
              "    <LUN.SPECIFIER\r\n"
              "      AdapterPWWN=\"10000000c9a1b2c3\"\r\n"
              "      TargetPWWN=\"21a9cd802bc5dbbb\"\r\n"
              "      FcpLunId=\"0001000000000000\"\r\n"
              "    >\r\n"
              "      <INQUIRY.SPECIFIER\r\n"
              "        Evpd=\"false\"\r\n"
              "        PageCode=\"0\"\r\n"
              "        Length=\"4\"\r\n"
              "      >\r\n"
              "        <INQUIRY.PAGE Page=\"00057fab\"/>\r\n"
              "      </INQUIRY.SPECIFIER>\r\n"
              "      <INQUIRY.SPECIFIER\r\n"
              "        Evpd=\"true\"\r\n"
              "        PageCode=\"131\"\r\n"
              "        Length=\"255\"\r\n"
              "      >\r\n"
              "      </INQUIRY.SPECIFIER>\r\n"
              "    </LUN.SPECIFIER>\r\n"
              "    <LUN.SPECIFIER\r\n"
              "      AdapterPWWN=\"10000000c9a1b2c4\"\r\n"
              "      TargetPWWN=\"21ba5e7436ea9b5d\"\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "    >\r\n"
              "    </LUN.SPECIFIER>\r\n"
              "  </INQUIRY.RESPONSE>\r\n",
              out.text);
    vectorDestroy(list);
}

TEST(MarshallInquiry, PageTextHasTwoDigitsPerRequestedByte)
{
    struct Case {
        uint8_t length;
        size_t digits;
    };
    // The digit count is twice the length; 255 is the largest value the 8-bit length can hold and
    // gives 510 digits. Length 0 still produces the Page attribute, with an empty value.
    for (const Case& c : {Case {0, 0}, Case {36, 72}, Case {255, 510}}) {
        InquirySpecifier* inq = inquiry(0, 0, c.length);
        inq->valid = 1;
        inq->page[0] = 0x7f; // the rest stays zero, as bytes a device did not send
        CaptureStream out;
        xmlw_marshallInquirySpecifier(&out.os, 0, inq);
        const std::string open = "  <INQUIRY.PAGE Page=\"";
        const size_t at = out.text.find(open);
        ASSERT_NE(std::string::npos, at);
        const size_t end = out.text.find("\"/>\r\n", at);
        ASSERT_NE(std::string::npos, end);
        const std::string page = out.text.substr(at + open.size(), end - at - open.size());
        EXPECT_EQ(c.digits, page.size()) << int(c.length);
        // The guard is needed for length 0: digits is unsigned, so 0 - 2 would wrap to a huge
        // repeat count.
        if (c.length > 0) {
            EXPECT_EQ("7f" + std::string(c.digits - 2, '0'), page);
        }
        fca_destroyInquirySpecifier(inq);
    }
}

TEST(MarshallInquiry, EmptyListsRequestTextAndMissingArguments)
{
    PtrVector* list = vectorCreate(4);
    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallAllInquiryInfo(&out.os, 1, list));
    EXPECT_EQ("  <INQUIRY.RESPONSE>\r\n  </INQUIRY.RESPONSE>\r\n", out.text);

    // WWN texts of a request are echoed escaped.
    out.text.clear();
    // The specifier is kept beyond the escaping check because the null-stream call below needs a
    // valid object; it is destroyed at the end.
    LunSpecifier* specifier = lunSpec("<x>", "a&b", 0);
    xmlw_marshallLunSpecifier(&out.os, 0, specifier);
    EXPECT_NE(std::string::npos, out.text.find("  AdapterPWWN=\"&lt;x&gt;\"\r\n"));
    EXPECT_NE(std::string::npos, out.text.find("  TargetPWWN=\"a&amp;b\"\r\n"));

    // Cleared so that the final comparison with an empty string covers only the rejected calls.
    out.text.clear();
    InquirySpecifier* inq = inquiry(0, 0, 0);
    EXPECT_EQ(-1, xmlw_marshallAllInquiryInfo(nullptr, 0, list));
    EXPECT_EQ(-1, xmlw_marshallAllInquiryInfo(&out.os, 0, nullptr));
    EXPECT_EQ(-1, xmlw_marshallLunSpecifier(nullptr, 0, specifier));
    EXPECT_EQ(-1, xmlw_marshallLunSpecifier(&out.os, 0, nullptr));
    EXPECT_EQ(-1, xmlw_marshallInquirySpecifier(nullptr, 0, inq));
    EXPECT_EQ(-1, xmlw_marshallInquirySpecifier(&out.os, 0, nullptr));
    EXPECT_EQ("", out.text);
    fca_destroyInquirySpecifier(inq);
    fca_destroyLunSpecifier(specifier);
    vectorDestroy(list);
}

TEST(InquiryQuery, CreateAndDestroyWithContents)
{
    Query* q = qry_createInquiryQuery();
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(6, q->kind);
    EXPECT_EQ(&qry_invokeInquiryQuery, q->invoke);
    EXPECT_EQ(&qry_destroyInquiryQuery, q->destroy);
    InquiryQueryBody* body = static_cast<InquiryQueryBody*>(q->body);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, vectorSize(body->lunSpecifiers));
    EXPECT_EQ(64, vectorCapacity(body->lunSpecifiers));

    // The inquiry belongs to the specifier and the specifier to the query body, so neither may be
    // destroyed separately.
    LunSpecifier* specifier = lunSpec("10000000c9a1b2c3", "21a9cd802bc5dbbb", 0);
    vectorAppend(specifier->inquiries, inquiry(0, 0, 36));
    vectorAppend(body->lunSpecifiers, specifier);
    qry_destroy(q); // the leak sanitizer checks the specifiers went with it

    qry_destroyInquiryQueryBody(nullptr);
    qry_destroyInquiryQuery(nullptr);
}

// ---- Invocation on the simulated SAN ---------------------------------------

namespace {

const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001", "discovered": ["5000000000000001"] } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ], "luns": [ { "lun": 0 } ] } ]
})";

// nth counts from 0. A page that is present but empty gives an empty string, while a missing one
// gives "(none)", so the two cases stay distinct and neither can be confused with hex digits.
// Searching from at + 1 skips the occurrence just found.
std::string pageOf(const std::string& out, size_t nth)
{
    const std::string open = "<INQUIRY.PAGE Page=\"";
    size_t at = out.find(open);
    for (size_t i = 0; i < nth && at != std::string::npos; i++)
        at = out.find(open, at + 1);
    if (at == std::string::npos)
        return "(none)";
    at += open.size();
    return out.substr(at, out.find('"', at) - at);
}

} // namespace

TEST(InquiryQuery, InvokeAnswersWithThePages)
{
    SimSan sim(kSan);
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Query* q = qry_createInquiryQuery();
    ASSERT_NE(nullptr, q);
    InquiryQueryBody* body = static_cast<InquiryQueryBody*>(q->body);
    LunSpecifier* specifier = lunSpec("1000000000000001", "5000000000000001", 0);
    // The rejected inquiry stands first, so the two after it also show that one failure does not
    // end the processing of the specifier.
    vectorAppend(specifier->inquiries, inquiry(0, 7, 36));   // page code without EVPD: rejected
    vectorAppend(specifier->inquiries, inquiry(0, 0, 36));   // standard data
    vectorAppend(specifier->inquiries, inquiry(1, 0x83, 0)); // length 0
    vectorAppend(body->lunSpecifiers, specifier);
    // The same LUN is named a second time; specifiers are not merged, so it gets an element of its
    // own.
    vectorAppend(body->lunSpecifiers, lunSpec("1000000000000001", "5000000000000001", 0));

    PairContext pc;
    pc.invoke(q);
    const std::string out = pc.collect();
    EXPECT_TRUE(parsesAsXml(out, "inquiryquery-invoke"));
    EXPECT_EQ(0u, out.find("  <INQUIRY.RESPONSE>\r\n    <LUN.SPECIFIER\r\n"));
    // Only the two answered specifiers carry a page.
    const std::string standard = pageOf(out, 0);
    // 36 bytes give 72 digits. The size is asserted because the substr calls below would throw on
    // a text shorter than their start offset.
    ASSERT_EQ(72u, standard.size());
    EXPECT_EQ("0000", standard.substr(0, 4));               // disk, not removable
    // The vendor field starts at byte 8 of standard inquiry data, which is digit 16, and its 8
    // bytes take 16 digits: 51 is Q, 55 is U, and so on to 4d for M.
    EXPECT_EQ("5155494c4c53494d", standard.substr(16, 16)); // vendor QUILLSIM
    // The inquiry with length 0 was answered, so its page is there with no digits. It is the
    // second page in the output although it was the third request, the rejected one having none.
    EXPECT_EQ("", pageOf(out, 1));
    EXPECT_EQ("(none)", pageOf(out, 2));
    EXPECT_EQ(std::string::npos, out.find("      <INQUIRY.SPECIFIER\r\n"
                                          "        Evpd=\"false\"\r\n"
                                          "        PageCode=\"7\"\r\n"
                                          "        Length=\"36\"\r\n"
                                          "      >\r\n"
                                          "        <INQUIRY.PAGE"));
    // The LUN specifier without inquiries: attributes and end tag only.
    EXPECT_NE(std::string::npos, out.find("      FcpLunId=\"0000000000000000\"\r\n"
                                          "    >\r\n"
                                          "    </LUN.SPECIFIER>\r\n"
                                          "  </INQUIRY.RESPONSE>\r\n"));
    qry_destroy(q);

    q = qry_createInquiryQuery();
    PairContext empty;
    empty.invoke(q);
    EXPECT_EQ("  <INQUIRY.RESPONSE>\r\n  </INQUIRY.RESPONSE>\r\n", empty.collect());
    qry_invokeInquiryQuery(q->body, nullptr, nullptr); // no stream: nothing written, no crash
    qry_destroy(q);
}
