#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets.h"
#include "inquiryQuery.h"
#include "marshallInquiryQuery.h"
#include "outputStream.h"
#include "query.h"

namespace {

// An output stream that collects everything printed into a string.
struct Capture {
    std::string text;
    OutputStream stream{flush, print, this};

    static int flush(void*) { return 0; }
    static int print(void* sink, const char* format, va_list args)
    {
        va_list copy;
        va_copy(copy, args);
        const int n = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string piece(static_cast<size_t>(n), '\0');
        vsnprintf(piece.data(), piece.size() + 1, format, args);
        static_cast<Capture*>(sink)->text += piece;
        return n;
    }
};

InquirySpecifier* inquiry(int evpd, uint8_t pageCode, uint8_t length)
{
    InquirySpecifier* inq = fcad_createInquirySpecifier();
    inq->evpd = evpd;
    inq->pageCode = pageCode;
    inq->length = length;
    return inq;
}

LunSpecifier* lunSpec(const char* adapter, const char* target, uint64_t lun)
{
    LunSpecifier* s = fcad_createLunSpecifier();
    fcad_copyText(s->adapterPWWN, sizeof s->adapterPWWN, adapter);
    fcad_copyText(s->targetPWWN, sizeof s->targetPWWN, target);
    s->fcpLunId = lun;
    return s;
}

} // namespace

TEST(MarshallInquiry, ResponseLayout)
{
    PtrVector* list = vectorCreate(4);
    LunSpecifier* spec = lunSpec("10000000c9a1b2c3", "2100002037a1b2c3", 0x0001000000000000ULL);
    InquirySpecifier* standard = inquiry(0, 0, 4);
    standard->valid = 1;
    memcpy(standard->page, "\x00\x05\x7f\xab", 4);
    vectorAppend(spec->inquiries, standard);
    vectorAppend(spec->inquiries, inquiry(1, 0x83, 255));  // never answered
    vectorAppend(list, spec);
    vectorAppend(list, lunSpec("10000000c9a1b2c4", "2100002037a1b2c4", 0));

    Capture out;
    EXPECT_EQ(0, marshallAllInquiryInfo(&out.stream, 1, list));
    EXPECT_EQ("  <INQUIRY.RESPONSE>\r\n"
              "    <LUN.SPECIFIER\r\n"
              "      AdapterPWWN=\"10000000c9a1b2c3\"\r\n"
              "      TargetPWWN=\"2100002037a1b2c3\"\r\n"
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
              "      TargetPWWN=\"2100002037a1b2c4\"\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "    >\r\n"
              "    </LUN.SPECIFIER>\r\n"
              "  </INQUIRY.RESPONSE>\r\n",
              out.text);
    fcad_destroyList(list, fcad_destroyLunSpecifier);
}

TEST(MarshallInquiry, PageTextHasTwoDigitsPerRequestedByte)
{
    struct Case {
        uint8_t length;
        size_t digits;
    };
    for (const Case& c : {Case{0, 0}, Case{36, 72}, Case{255, 510}}) {
        InquirySpecifier* inq = inquiry(0, 0, c.length);
        inq->valid = 1;
        inq->page[0] = 0x7f;  // the rest stays zero, as bytes a device did not send
        Capture out;
        marshallInquirySpecifier(&out.stream, 0, inq);
        const std::string open = "  <INQUIRY.PAGE Page=\"";
        const size_t at = out.text.find(open);
        ASSERT_NE(std::string::npos, at);
        const size_t end = out.text.find("\"/>\r\n", at);
        ASSERT_NE(std::string::npos, end);
        const std::string page = out.text.substr(at + open.size(), end - at - open.size());
        EXPECT_EQ(c.digits, page.size()) << int(c.length);
        if (c.length > 0) {
            EXPECT_EQ("7f" + std::string(c.digits - 2, '0'), page);
        }
        fcad_destroyInquirySpecifier(inq);
    }
}

TEST(MarshallInquiry, EmptyListsRequestTextAndMissingArguments)
{
    PtrVector* list = vectorCreate(4);
    Capture out;
    EXPECT_EQ(0, marshallAllInquiryInfo(&out.stream, 1, list));
    EXPECT_EQ("  <INQUIRY.RESPONSE>\r\n  </INQUIRY.RESPONSE>\r\n", out.text);

    // WWN texts of a request are echoed escaped.
    out.text.clear();
    LunSpecifier* spec = lunSpec("<x>", "a&b", 0);
    marshallLunSpecifier(&out.stream, 0, spec);
    EXPECT_NE(std::string::npos, out.text.find("  AdapterPWWN=\"&lt;x&gt;\"\r\n"));
    EXPECT_NE(std::string::npos, out.text.find("  TargetPWWN=\"a&amp;b\"\r\n"));

    out.text.clear();
    InquirySpecifier* inq = inquiry(0, 0, 0);
    EXPECT_EQ(-1, marshallAllInquiryInfo(nullptr, 0, list));
    EXPECT_EQ(-1, marshallAllInquiryInfo(&out.stream, 0, nullptr));
    EXPECT_EQ(-1, marshallLunSpecifier(nullptr, 0, spec));
    EXPECT_EQ(-1, marshallLunSpecifier(&out.stream, 0, nullptr));
    EXPECT_EQ(-1, marshallInquirySpecifier(nullptr, 0, inq));
    EXPECT_EQ(-1, marshallInquirySpecifier(&out.stream, 0, nullptr));
    EXPECT_EQ("", out.text);
    fcad_destroyInquirySpecifier(inq);
    fcad_destroyLunSpecifier(spec);
    vectorDestroy(list);
}

TEST(InquiryQuery, CreateAndDestroyWithContents)
{
    Query* q = createInquiryQuery();
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(6, q->kind);
    EXPECT_EQ(&invokeInquiryQuery, q->invoke);
    EXPECT_EQ(&destroyInquiryQuery, q->destroy);
    InquiryQueryBody* body = static_cast<InquiryQueryBody*>(q->body);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, vectorSize(body->lunSpecifiers));
    EXPECT_EQ(64, vectorCapacity(body->lunSpecifiers));

    LunSpecifier* spec = lunSpec("10000000c9a1b2c3", "2100002037a1b2c3", 0);
    vectorAppend(spec->inquiries, inquiry(0, 0, 36));
    vectorAppend(body->lunSpecifiers, spec);
    queryDestroy(q);  // the leak sanitizer checks the specifiers went with it

    destroyInquiryQueryBody(nullptr);
    destroyInquiryQuery(nullptr);
}
