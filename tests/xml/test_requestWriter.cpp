// The request writer: the documents sanscan posts, byte for byte, and what
// it makes of texts that are not plain WWNs.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "assets.h"
#include "inquiryQuery.h"
#include "query.h"
#include "requestWriter.h"
#include "sbuf.h"
#include "unmarshall.h"

namespace {

// What `write` puts on a stream over a fresh buffer.
template <typename Write>
std::string written(Write write)
{
    // The documents written below outgrow the initial 64 bytes, so the buffer has to grow while
    // the stream writes to it.
    Sbuf* sb = sbufCreate(64);
    OutputStream os = xmlw_sbufStream(sb);
    write(&os);
    // Copied by pointer and size while the buffer still exists; the string must not refer to the
    // buffer after sbufDestroy.
    std::string text(sbufGetString(sb), static_cast<size_t>(sbufGetSize(sb)));
    sbufDestroy(sb);
    return text;
}

TEST(RequestWriter, EveryQueryOfTheGrammar)
{
    // The caller supplies the nesting: each begin needs its matching end, with the specifiers
    // written between them. A query without specifiers is written as a single empty element.
    std::string doc = written([](OutputStream* os) {
        xmlw_requestBegin(os);
        xmlw_queryEmpty(os, XMLV_QUERY_HBA);
        xmlw_queryBegin(os, XMLV_QUERY_HBA_ASSET);
        xmlw_hbaSpecifier(os, "10000000c9a00001");
        xmlw_queryEnd(os, XMLV_QUERY_HBA_ASSET);
        xmlw_queryBegin(os, XMLV_QUERY_LUN);
        xmlw_targetSpecifier(os, "10000000c9a00001", "500a098000001001");
        xmlw_queryEnd(os, XMLV_QUERY_LUN);
        xmlw_queryBegin(os, XMLV_QUERY_INQUIRY);
        // This element stays open so that inquiry specifiers can be nested in it, unlike the HBA
        // and target specifiers, which are complete in one call.
        xmlw_lunSpecifierBegin(os, "10000000c9a00001", "500a098000001001", 0x0001000000000000ull);
        // Page code and length are written in decimal, the LUN id above in 16 hex digits.
        xmlw_inquirySpecifier(os, true, 131, 255);
        xmlw_lunSpecifierEnd(os);
        xmlw_queryEnd(os, XMLV_QUERY_INQUIRY);
        xmlw_queryEmpty(os, XMLV_QUERY_COUNT); // no such query: nothing
        xmlw_requestEnd(os);
    });
    EXPECT_EQ(doc, "<?xml version=\"1.0\"?>\n<QUILL.REQUEST>\n"
                   "<HBA.QUERY/>\n"
                   "<HBA.ASSET.QUERY>\n<HBA.SPECIFIER PortWWN=\"10000000c9a00001\"/>\n</HBA.ASSET.QUERY>\n"
                   "<LUN.QUERY>\n"
                   "<TARGET.SPECIFIER AdapterPWWN=\"10000000c9a00001\" TargetPWWN=\"500a098000001001\"/>\n"
                   "</LUN.QUERY>\n"
                   "<INQUIRY.QUERY>\n"
                   "<LUN.SPECIFIER AdapterPWWN=\"10000000c9a00001\" TargetPWWN=\"500a098000001001\" "
                   "FcpLunId=\"0001000000000000\">\n"
                   "<INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"131\" Length=\"255\"/>\n"
                   "</LUN.SPECIFIER>\n"
                   "</INQUIRY.QUERY>\n"
                   "</QUILL.REQUEST>\n");
}

// Texts come from an agent's answers: markup is escaped, control
// characters are dropped, other characters stay UTF-8.
TEST(RequestWriter, HostileTextsStayInsideTheirValue)
{
    // An entity in the input gets no special treatment: &amp; becomes &amp;amp;, so a reader gets
    // back the same five characters. A null value gives an empty attribute.
    struct Case {
        const char* value;
        const char* line;
    } cases[] = {
        {"a\"/><X y='", "<HBA.SPECIFIER PortWWN=\"a&quot;/&gt;&lt;X y=&apos;\"/>\n"},
        {"&amp;", "<HBA.SPECIFIER PortWWN=\"&amp;amp;\"/>\n"},
        {"ab\r\ncd\x7f", "<HBA.SPECIFIER PortWWN=\"abcd\"/>\n"},
        {"caf\xc3\xa9", "<HBA.SPECIFIER PortWWN=\"caf\xc3\xa9\"/>\n"},
        {nullptr, "<HBA.SPECIFIER PortWWN=\"\"/>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written([&](OutputStream* os) { xmlw_hbaSpecifier(os, c.value); }), c.line) << c.line;
}

// What the writer writes, the agent reads back: one query per element,
// in order, with the specifiers' values.
TEST(RequestWriter, TheAgentReadsBackWhatItWrites)
{
    std::string doc = written([](OutputStream* os) {
        xmlw_requestBegin(os);
        // Writes one empty element per query constant. The kinds expected below rely on the order
        // of these constants, so a new constant needs an entry there.
        for (int q = 0; q < XMLV_QUERY_COUNT; ++q)
            xmlw_queryEmpty(os, q);
        xmlw_queryBegin(os, XMLV_QUERY_INQUIRY);
        xmlw_lunSpecifierBegin(os, "a&b", "t", 0xfedcba9876543210ull);
        xmlw_inquirySpecifier(os, false, 0, 96);
        xmlw_lunSpecifierEnd(os);
        xmlw_queryEnd(os, XMLV_QUERY_INQUIRY);
        xmlw_requestEnd(os);
    });
    // The list owns the queries read back, and the vectorDestroy at the end releases them with
    // their bodies.
    PtrVector* list = vectorCreateOwning(8, vectorDestroyAs<Query, qry_destroy>);
    qry_unmarshallRequest(doc.data(), doc.size(), list);
    // Six empty queries and the complete inquiry at the end make seven entries, which is why the
    // inquiry kind appears twice.
    const int kinds[] = {QRY_KIND_HBA,    QRY_KIND_HBA_ASSET,      QRY_KIND_IE_TOPOLOGY,
                         QRY_KIND_LUN,    QRY_KIND_TARGET_MAPPING, QRY_KIND_INQUIRY,
                         QRY_KIND_INQUIRY};
    // An assertion, because the code below reads index 6 and must not run on a shorter list.
    ASSERT_EQ(vectorSize(list), std::size(kinds));
    for (unsigned i = 0; i < vectorSize(list); ++i)
        EXPECT_EQ(static_cast<Query*>(vectorElementAt(list, static_cast<int>(i)))->kind, kinds[i]) << i;
    // Index 6 is the inquiry with specifiers; the one at index 5 came from the empty element.
    auto* body = static_cast<InquiryQueryBody*>(static_cast<Query*>(vectorElementAt(list, 6))->body);
    ASSERT_EQ(vectorSize(body->lunSpecifiers), 1u);
    auto* lun = static_cast<LunSpecifier*>(vectorElementAt(body->lunSpecifiers, 0));
    // Written as a&amp;b and unescaped again on reading.
    EXPECT_STREQ(lun->adapterPWWN, "a&b");
    // The top bit is set, so the id must be read as an unsigned 64-bit number.
    EXPECT_EQ(lun->fcpLunId, 0xfedcba9876543210ull);
    ASSERT_EQ(vectorSize(lun->inquiries), 1u);
    EXPECT_EQ(static_cast<InquirySpecifier*>(vectorElementAt(lun->inquiries, 0))->length, 96);
    vectorDestroy(list);
}

TEST(RequestWriter, NullStreamWritesNothing)
{
    // With no stream there is no output to compare, so the test passes when these calls simply
    // return.
    xmlw_requestBegin(nullptr);
    xmlw_queryBegin(nullptr, XMLV_QUERY_LUN);
    xmlw_targetSpecifier(nullptr, "a", "b");
    xmlw_inquirySpecifier(nullptr, false, 0, 0);
    xmlw_requestEnd(nullptr);
}

} // namespace
