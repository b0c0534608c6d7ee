// Request unmarshalling: request documents, whole or cut short, turn into
// the expected queries, with the expected trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "assets.h"
#include "hbaAssetQuery.h"
#include "ieTopologyQuery.h"
#include "inquiryQuery.h"
#include "lunQuery.h"
#include "query.h"
#include "stack.h"
#include "targetMappingQuery.h"
#include "trace.h"
#include "tracelog.h"
#include "unmarshall.h"

namespace {

// An empty list gives an empty string, which is why a query without specifiers shows as "ASSET()"
// or "TM()".
std::string textList(PtrVector* texts)
{
    std::string s;
    for (unsigned i = 0; i < vectorSize(texts); ++i)
        s += std::string(i ? "," : "") + static_cast<char*>(vectorElementAt(texts, static_cast<int>(i)));
    return s;
}

// One line of text per query list, e.g. "HBA LUN(a:t1,t2;b:t3)".
std::string describeQuery(Query* q)
{
    std::ostringstream s;
    // The kind decides which type the untyped body is cast to, so each case must match what the
    // query of that kind stores there.
    switch (q->kind) {
    case QRY_KIND_HBA: s << "HBA"; break;
    case QRY_KIND_HBA_ASSET:
        s << "ASSET(" << textList(static_cast<HbaAssetQueryBody*>(q->body)->adapterPortWWNs) << ")";
        break;
    case QRY_KIND_TARGET_MAPPING:
        s << "TM(" << textList(static_cast<TargetMappingQueryBody*>(q->body)->adapterPortWWNs) << ")";
        break;
    case QRY_KIND_LUN: {
        // One group per adapter: a colon before its targets, commas between them and semicolons
        // between groups. Targets merged under the wrong adapter or in another order thus change
        // the text.
        PtrVector* pairs = static_cast<LunQueryBody*>(q->body)->adapterTargets;
        s << "LUN(";
        for (unsigned i = 0; i < vectorSize(pairs); ++i) {
            AdapterTarget* at = static_cast<AdapterTarget*>(vectorElementAt(pairs, static_cast<int>(i)));
            s << (i ? ";" : "") << at->adapterPWWN << ":" << textList(at->targets);
        }
        s << ")";
        break;
    }
    case QRY_KIND_IE_TOPOLOGY: {
        PtrVector* specs = static_cast<IETopologyQueryBody*>(q->body)->specifiers;
        s << "IE(";
        for (unsigned i = 0; i < vectorSize(specs); ++i) {
            IESpecifier* sp = static_cast<IESpecifier*>(vectorElementAt(specs, static_cast<int>(i)));
            s << (i ? "," : "") << sp->adapterPWWN << ">" << sp->ieWWN;
        }
        s << ")";
        break;
    }
    case QRY_KIND_INQUIRY: {
        PtrVector* luns = static_cast<InquiryQueryBody*>(q->body)->lunSpecifiers;
        s << "INQ(";
        for (unsigned i = 0; i < vectorSize(luns); ++i) {
            LunSpecifier* ls = static_cast<LunSpecifier*>(vectorElementAt(luns, static_cast<int>(i)));
            // Only the LUN id is printed in hex. The setting stays with the stream, so it is set
            // back to decimal at once; otherwise page code 131 would come out as 83.
            s << (i ? ";" : "") << ls->adapterPWWN << "/" << ls->targetPWWN << "/" << std::hex << ls->fcpLunId
              << std::dec;
            for (unsigned j = 0; j < vectorSize(ls->inquiries); ++j) {
                InquirySpecifier* is =
                    static_cast<InquirySpecifier*>(vectorElementAt(ls->inquiries, static_cast<int>(j)));
                // The casts make both values print as numbers, since a stream prints character
                // types as characters.
                s << "[" << is->evpd << "," << unsigned(is->pageCode) << "," << unsigned(is->length) << "]";
            }
        }
        s << ")";
        break;
    }
    // An unexpected kind shows up by number in the failed comparison instead of vanishing from it.
    default: s << "kind" << q->kind;
    }
    return s.str();
}

std::string describeList(PtrVector* list)
{
    std::string s;
    for (unsigned i = 0; i < vectorSize(list); ++i)
        s += (i ? " " : "") + describeQuery(static_cast<Query*>(vectorElementAt(list, static_cast<int>(i))));
    return s;
}

// A test calls run() with a document, compares the returned description, then asks traced() for
// the lines logged meanwhile. Each run() clears the log first, so traced() has to be read before
// the next one.
class Unmarshall : public ::testing::Test {
protected:
    // What was traced since the last run().
    std::string traced() const
    {
        return trace_.text();
    }

    // Unmarshalls what of `doc` arrived: its first `length` bytes (all of
    // it when negative or longer). Returns the queries described.
    std::string run(const std::string& doc, int length = -1)
    {
        trace_.clear();
        // A length beyond the document is cut to its size, so a case may announce 100000 bytes
        // without any read past the string.
        const size_t size = length < 0 ? doc.size() : std::min(doc.size(), static_cast<size_t>(length));
        // The list owns the queries appended to it and destroys them when it is destroyed.
        PtrVector* list = vectorCreateOwning(64, vectorDestroyAs<Query, qry_destroy>);
        // Shows that new queries are added behind what the list already holds: after the call the
        // first element must still be this one.
        Query* sentinel = static_cast<Query*>(calloc(1, sizeof(Query))); // already in the caller's list
        vectorAppend(list, sentinel);
        qry_unmarshallRequest(doc.data(), size, list);
        EXPECT_EQ(vectorElementAt(list, 0), sentinel);
        // Removing only takes the pointer out of the list, so the sentinel is destroyed by hand.
        // It has to go before the list is described, or it would appear among the request's
        // queries.
        vectorRemove(list, 0);
        qry_destroy(sentinel);
        // The description is taken while the queries still exist; the next line destroys them.
        std::string out = describeList(list);
        vectorDestroy(list);
        return out;
    }

    TraceLog trace_; // warnings and errors
};

// For bodies inside a proper request. Cases about a missing, wrapped or broken root write their
// documents out in full.
std::string req(const std::string& body)
{
    return "<QUILL.REQUEST>" + body + "</QUILL.REQUEST>";
}

TEST_F(Unmarshall, WellFormedRequestsGiveTheirQueriesInDocumentOrder)
{
    // Bad values inside a specifier are adjusted, not refused. In the inquiry case page code 256
    // and "zz" both become 0, length 1000 becomes 255, and "yes" counts as false while "TRUE"
    // counts as true. FcpLunId is hex with or without 0x, so "0x10" and "10" give the same LUN. In
    // the IE case the two names become equal once the first is cut to 16 characters, and both stay
    // in the list.
    struct Case {
        const char* name;
        std::string doc;
        // In the form describeList() gives. For LUN queries the targets of an adapter are gathered
        // where it was first named: a1:t1, b2:t2, a1:t3 becomes a1:t1,t3 and then b2:t2.
        const char* expected;
    } cases[] = {
        {"two siblings",
         req("<HBA.QUERY/><HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN=\"1000000000000001\"/>"
             "</HBA.ASSET.QUERY>"),
         "HBA ASSET(1000000000000001)"},
        {"lower case elements and attributes",
         "<quill.request><hba.query/><target.mapping.query><hba.specifier portwwn=\"aa\"/>"
         "<HBA.Specifier PORTWWN=\"aa\"/></target.mapping.query></quill.request>",
         "HBA TM(aa,aa)"},
        {"all seven kinds' six query elements",
         req("<HBA.QUERY/><HBA.ASSET.QUERY/><IE.TOPOLOGY.QUERY/><LUN.QUERY/><TARGET.MAPPING.QUERY/>"
             "<INQUIRY.QUERY/>"),
         "HBA ASSET() IE() LUN() TM() INQ()"},
        {"target pairs in order of first mention, letter case kept apart",
         req("<LUN.QUERY><TARGET.SPECIFIER AdapterPWWN=\"a1\" TargetPWWN=\"t1\"/>"
             "<TARGET.SPECIFIER AdapterPWWN=\"b2\" TargetPWWN=\"t2\"/>"
             "<TARGET.SPECIFIER AdapterPWWN=\"a1\" TargetPWWN=\"t3\"/>"
             "<TARGET.SPECIFIER AdapterPWWN=\"A1\" TargetPWWN=\"t4\"/></LUN.QUERY>"),
         "LUN(a1:t1,t3;b2:t2;A1:t4)"},
        {"IE specifiers keep repeats, WWNs cut to 16 characters",
         req("<IE.TOPOLOGY.QUERY><TARGET.SPECIFIER AdapterPWWN=\"2100000000000001ff\" "
             "TargetPWWN=\"1000000000000abc\"/><TARGET.SPECIFIER AdapterPWWN=\"2100000000000001\" "
             "TargetPWWN=\"1000000000000abc\"/></IE.TOPOLOGY.QUERY>"),
         "IE(2100000000000001>1000000000000abc,2100000000000001>1000000000000abc)"},
        {"inquiry specifiers, FcpLunId forms, limits and Evpd words",
         req("<INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\" FcpLunId=\"0x10\">"
             "<INQUIRY.SPECIFIER Evpd=\"TRUE\" PageCode=\"131\" Length=\"1000\"/>"
             "<INQUIRY.SPECIFIER Evpd=\"yes\" PageCode=\"256\" Length=\"255\"/>"
             "<INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"zz\" Length=\"36\"/></LUN.SPECIFIER>"
             "<LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\" FcpLunId=\"10\"/>"
             "<LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\" FcpLunId=\"0001000000000000\"/>"
             "</INQUIRY.QUERY>"),
         "INQ(a/t/10[1,131,255][0,0,255][0,0,36];a/t/10;a/t/1000000000000)"},
        {"unknown wrappers are transparent",
         "<envelope><QUILL.REQUEST><note>text</note><group><HBA.QUERY>x</HBA.QUERY></group>"
         "</QUILL.REQUEST></envelope>",
         "HBA"},
        {"no QUILL.REQUEST at all", "<OTHER><HBA.QUERY/></OTHER>", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.doc), c.expected) << c.name;
        // Nothing may be logged, not even for values that were adjusted or elements that were
        // skipped.
        EXPECT_EQ(traced(), "") << c.name;
    }
}

TEST_F(Unmarshall, RejectedElementsStopTheReaderWithTheirTraceLines)
{
    // Only the start tag, so that cases can put children inside. Each one adds the end tag itself.
    const std::string lun = "<LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\" FcpLunId=\"1\">";
    // What is handed over depends on where the reader stopped. An element refused directly in the
    // request leaves the earlier queries to run, as in the first case. One refused inside a query
    // leaves that query open, and then nothing is handed over, not even a complete HBA.QUERY
    // before it.
    struct Case {
        const char* name;
        std::string doc;
        const char* expected; // the queries handed over
        const char* trace;    // a line expected in the trace, or "" for none
    } cases[] = {
        {"HBA.SPECIFIER in the request: earlier query still runs",
         req("<HBA.QUERY/><HBA.SPECIFIER PortWWN=\"1\"/><LUN.QUERY/>"), "HBA", ""},
        {"HBA.SPECIFIER inside HBA.QUERY", req("<HBA.QUERY><HBA.SPECIFIER PortWWN=\"1\"/></HBA.QUERY>"), "",
         ""},
        {"HBA.SPECIFIER without PortWWN",
         req("<HBA.QUERY/><HBA.ASSET.QUERY><HBA.SPECIFIER WWN=\"1\"/></HBA.ASSET.QUERY>"), "", ""},
        {"query inside a query", req("<HBA.QUERY/><HBA.ASSET.QUERY><HBA.QUERY/></HBA.ASSET.QUERY>"), "", ""},
        {"query outside the request", "<x><HBA.QUERY/><QUILL.REQUEST><HBA.QUERY/></QUILL.REQUEST></x>", "",
         ""},
        {"TARGET.SPECIFIER with an empty stack", "<TARGET.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\"/>", "",
         "WARN: SH_target_specifier: no value on stack!\n"},
        {"TARGET.SPECIFIER in HBA.ASSET.QUERY",
         req("<HBA.ASSET.QUERY><TARGET.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\"/></HBA.ASSET.QUERY>"), "",
         "WARN: SH_target_specifier: value is not LunQuery or IETopoQuery!\n"},
        {"TARGET.SPECIFIER without AdapterPWWN",
         req("<HBA.QUERY/><LUN.QUERY><TARGET.SPECIFIER TargetPWWN=\"t\"/></LUN.QUERY>"), "",
         "WARN: SH_target_specifier: AdapterPWWN missing\n"},
        {"TARGET.SPECIFIER without TargetPWWN",
         req("<IE.TOPOLOGY.QUERY><TARGET.SPECIFIER AdapterPWWN=\"a\"/></IE.TOPOLOGY.QUERY>"), "",
         "WARN: SH_target_specifier: TargetPWWN missing\n"},
        {"LUN.SPECIFIER with an empty stack", lun + "</LUN.SPECIFIER>", "",
         "WARN: SH_lun_specifier: stack is empty\n"},
        {"LUN.SPECIFIER inside LUN.QUERY", req("<LUN.QUERY>" + lun + "</LUN.SPECIFIER></LUN.QUERY>"), "",
         "WARN: EH_lun_specifier:  2nd item not inquiry query\n"},
        {"LUN.SPECIFIER without FcpLunId",
         req("<INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\"/></INQUIRY.QUERY>"), "",
         "WARN: SH_lun_specifier: required attribute missing\n"},
        {"FcpLunId beyond f",
         req("<HBA.QUERY/><INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"a\" TargetPWWN=\"t\" FcpLunId=\"xyz\"/>"
             "</INQUIRY.QUERY>"),
         "", "WARN: SH_lun_specifier: FcpLunId attribute in incorrect form \"xyz\"\n"},
        {"INQUIRY.SPECIFIER with an empty stack",
         "<INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"0\" Length=\"1\"/>", "",
         "WARN: SH_inquiry_specifier: stack is empty\n"},
        {"INQUIRY.SPECIFIER outside LUN.SPECIFIER",
         req("<INQUIRY.QUERY><INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"0\" Length=\"1\"/></INQUIRY.QUERY>"),
         "", "WARN: SH_inquiry_specifier: top element is not a LunSpecifier\n"},
        {"INQUIRY.SPECIFIER without Length",
         req("<INQUIRY.QUERY>" + lun +
             "<INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"0\"/></LUN.SPECIFIER>"
             "</INQUIRY.QUERY>"),
         "", "WARN: SH_inquiry_specifier: required attribute missing\n"},
        {"INQUIRY.QUERY as the root", "<INQUIRY.QUERY/>", "", "WARN: EH_inquiry_query: < 2 items on stack\n"},
        {"INQUIRY.QUERY holding a request", req("<INQUIRY.QUERY><QUILL.REQUEST/></INQUIRY.QUERY>"), "",
         "WARN: EH_inquiry_query: 2nd item not inquiry query\n"},
        {"INQUIRY.QUERY inside HBA.QUERY", req("<HBA.QUERY><INQUIRY.QUERY/></HBA.QUERY>"), "",
         "WARN: EH_inquiry_query: top item not quill request\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.doc), c.expected) << c.name;
        std::string log = traced();
        // An empty string demands an empty log. Searching for it would succeed in any log, so this
        // case needs its own check.
        if (*c.trace == '\0') {
            EXPECT_EQ(log, "") << c.name;
        } else {
            EXPECT_NE(log.find(c.trace), std::string::npos) << c.name << ": " << log;
            // One rejection, one line: the reader stops at the first error.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name << ": " << log;
        }
    }
}

TEST_F(Unmarshall, ShortOrBrokenBodiesAreJudgedOnWhatArrived)
{
    // The request's start tag has 15 characters and the HBA query 12, so an announced length of 27
    // ends exactly behind the first query.
    const std::string whole = req("<HBA.QUERY/><LUN.QUERY/>");
    // Logged when the body does not end as a complete document. The line can come together with
    // queries, since those finished before the break are still handed over.
    const char* code2 = "WARN: parseRequest returned nonsuccessful parse code 2\n";
    // Announced longer than sent: reading ends with the stream.
    EXPECT_EQ(run(whole, 100000), "HBA LUN()");
    // Announcing too much is no error as long as the document itself is complete.
    EXPECT_EQ(traced(), "");
    // Cut after a complete query: the request value is alone on the stack.
    EXPECT_EQ(run("<QUILL.REQUEST><HBA.QUERY/><LUN.QUE"), "HBA");
    EXPECT_NE(traced().find(code2), std::string::npos);
    // Cut inside a query: that query's value is still open.
    EXPECT_EQ(run("<QUILL.REQUEST><HBA.QUERY/><LUN.QUERY>"), "");
    EXPECT_NE(traced().find(code2), std::string::npos);
    // Only part of the document is announced.
    EXPECT_EQ(run(whole, 27), "HBA");
    // Nothing announced: no root element.
    EXPECT_EQ(run(whole, 0), "");
    EXPECT_NE(traced().find(code2), std::string::npos);
    // Not XML.
    EXPECT_EQ(run("<QUILL.REQUEST><HBA.QUERY/></QUILL.REQUEST></QUILL.REQUEST>"), "HBA");
    // The surplus end tag comes after the request was closed, so its query is already complete and
    // still counts.
    EXPECT_NE(traced().find(code2), std::string::npos);
    // The value has no quotes, so the query's start tag is itself malformed and no query comes of
    // it, unlike the case before.
    EXPECT_EQ(run("<QUILL.REQUEST><HBA.QUERY a=b/></QUILL.REQUEST>"), "");
}

// Nested elements, repeated adapters and several attributes in one tag give the piece tests many
// different places to cut.
const std::string kRichDoc =
    req("<HBA.QUERY/>"
        "<LUN.QUERY><TARGET.SPECIFIER AdapterPWWN=\"2100000000000001\" TargetPWWN=\"5000000000000001\"/>"
        "<TARGET.SPECIFIER AdapterPWWN=\"2100000000000001\" TargetPWWN=\"5000000000000002\"/></LUN.QUERY>"
        "<INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"2100000000000001\" TargetPWWN=\"5000000000000001\" "
        "FcpLunId=\"0x0001000000000000\"><INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"131\" Length=\"255\"/>"
        "</LUN.SPECIFIER></INQUIRY.QUERY>");
// The LUN id shows without its leading zeros, and both targets are gathered under their one
// adapter.
const char kRichQueries[] = "HBA LUN(2100000000000001:5000000000000001,5000000000000002) "
                            "INQ(2100000000000001/5000000000000001/1000000000000[1,131,255])";

TEST_F(Unmarshall, PiecesSplitInsideTagsAndTextGiveTheSameQueries)
{
    // Straight through the reader, every piece size.
    for (size_t piece = 1; piece <= 64; ++piece) {
        // Parser and value stack carry state from piece to piece, so every size starts with a new
        // context.
        ParseContext* ctx = qry_createParseContext();
        ASSERT_NE(ctx, nullptr);
        for (size_t off = 0; off < kRichDoc.size(); off += piece)
            ASSERT_EQ(xmlr_parse(ctx->parser, kRichDoc.data() + off,
                                 static_cast<int>(std::min(piece, kRichDoc.size() - off))),
                      0);
        // Says that the document is complete; the pieces alone returning 0 do not.
        EXPECT_EQ(xmlr_parseFinish(ctx->parser), 0);
        // Every query value must have been taken off the stack and put into the request's list,
        // leaving the request alone.
        ASSERT_EQ(stackSize(ctx->values), 1u);
        // Peeking leaves the value on the stack, so the context still owns the request and its
        // queries. They are described before the context is destroyed.
        Value* request = static_cast<Value*>(stackPeek(ctx->values));
        EXPECT_EQ(describeList(static_cast<PtrVector*>(request->object)), kRichQueries) << piece;
        qry_destroyParseContext(ctx);
    }
    // Through the connection: the 2048-byte read boundary moves across every
    // byte of the specifier elements and of a text.
    for (size_t pad = 1500; pad < 2048; ++pad) {
        // The 15 characters cut off are the request's start tag, written anew in front of the pad.
        // The first query thus begins at offset 15 + 5 + pad + 6, which runs from 1526 to 2073.
        // The pad element is unknown and must leave no trace in the result.
        std::string doc = "<QUILL.REQUEST><pad>" + std::string(pad, 'x') + "</pad>" + kRichDoc.substr(15);
        EXPECT_EQ(run(doc), kRichQueries) << "pad " << pad;
    }
}

// A LUN query of many adapters groups its targets by adapter as a small
// one does (past the first pairs they are found through an index), and so
// does the next LUN query of the same request, on its own; a request of
// more than 256 queries yields none.
TEST_F(Unmarshall, ManyAdaptersAndManyQueries)
{
    // Writes one specifier. The adapter number becomes a 16-digit name, so it is not cut, and the
    // finished text stays well below the 128 bytes of the buffer.
    auto spec = [](int adapter, int target) {
        char text[128];
        snprintf(text, sizeof text, "<TARGET.SPECIFIER AdapterPWWN=\"%016x\" TargetPWWN=\"t%d\"/>", adapter,
                 target);
        return std::string(text);
    };
    std::string query = "<LUN.QUERY>";
    std::string expected = "LUN(";
    for (int a = 0; a < 100; ++a)
        query += spec(a, 1);
    // The second round names the adapters backwards, so a lookup cannot simply follow the order in
    // which they were added. The groups must still stand in the order of first mention, 0 to 99,
    // each with t1 before t2.
    for (int a = 99; a >= 0; --a)
        query += spec(a, 2);
    query += "</LUN.QUERY>";
    for (int a = 0; a < 100; ++a) {
        char text[64];
        snprintf(text, sizeof text, "%s%016x:t1,t2", a ? ";" : "", a);
        expected += text;
    }
    expected += ")";
    // The same query twice: adapters remembered from the first must not be found by the second, or
    // its targets would end up in the wrong query and the two descriptions would differ.
    EXPECT_EQ(run("<QUILL.REQUEST>" + query + query + "</QUILL.REQUEST>"), expected + " " + expected);

    // Exactly as many queries as allowed, so that the two checks below sit on either side of the
    // limit.
    std::string many;
    for (int i = 0; i < QRY_MAX_QUERIES; ++i)
        many += "<HBA.QUERY/>";
    EXPECT_NE(run("<QUILL.REQUEST>" + many + "</QUILL.REQUEST>"), "");
    // One query too many empties the whole result; the request is not shortened to the first
    // QRY_MAX_QUERIES.
    EXPECT_EQ(run("<QUILL.REQUEST>" + many + "<HBA.QUERY/></QUILL.REQUEST>"), "");
}

TEST_F(Unmarshall, MissingArgumentsDoNothing)
{
    PtrVector* list = vectorCreate(4);
    // Announces 10 bytes that do not exist: the null has to be noticed before anything is read,
    // and the list left as it was.
    qry_unmarshallRequest(nullptr, 10, list);
    EXPECT_EQ(vectorSize(list), 0u);
    // There is no list to look at, so the call only has to return. The 43 bytes are the full
    // length of a valid request, which leaves the null list as the only thing wrong.
    qry_unmarshallRequest("<QUILL.REQUEST><HBA.QUERY/></QUILL.REQUEST>", 43, nullptr);
    // A result of its own for a missing argument, apart from the 2 logged for documents that break
    // off.
    EXPECT_EQ(qry_parseRequest("<QUILL.REQUEST/>", 16, nullptr), 3);
    vectorDestroy(list);
    // Both destroy functions accept null, so that clean-up code need not test what was never
    // created.
    qry_destroyValue(nullptr);
    qry_destroyParseContext(nullptr);
}

} // namespace
