// A corpus of bad requests sent to the real agent: bytes that are not HTTP,
// heads cut anywhere, heads and bodies over the limits, every kind of bad
// Content-Length, and XML that is not well formed, badly nested, short of
// attributes, huge, 100,000 levels deep or built to expand entities. Each
// gets its status line (or the 400 of a limit), every child exits with
// status 0, the agent keeps serving, and in the sanitizer build no report
// is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "load_support.h"

using namespace quilltest;
using namespace loadtest;

namespace {

const std::string kBadRequest = "HTTP/1.0 400 Bad Request\r\n\r\n";
const std::string kNotSupported = "HTTP/1.0 501 Not Supported\r\n\r\n";
const std::string kEmptyEnvelope =
    "HTTP/1.0 200 OK\r\nContent-Type:  text/xml\r\n\r\n<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n"
    "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n";

// What a case must get back.
enum class Expect {
    BadRequest,    // the 400 status line alone
    NotSupported,  // the 501 status line alone
    EmptyEnvelope, // 200 with an empty QUILL.RESPONSE
    Existence,     // 200 with the existence response (a GET)
    HbaResponse,   // 200 with the HBA query's adapters inside
};

struct Case {
    std::string name;
    std::string bytes;
    bool endSending; // close our sending side after the bytes
    Expect expect;
};

std::string junk(size_t n, unsigned seed, bool lineEnds)
{
    std::mt19937 rng(seed);
    std::string s;
    for (size_t i = 0; i < n; i++) {
        char c = static_cast<char>(rng() & 0xFF);
        if (c == ' ' || (!lineEnds && c == '\n'))
            c = 'x'; // one token per line: never a request line
        s += c;
    }
    return s;
}

std::string postWithLength(const std::string& length, const std::string& body = "")
{
    return "POST / HTTP/1.0\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

// A GET whose head is exactly `size` bytes long.
std::string getOfSize(size_t size)
{
    std::string start = "GET / HTTP/1.0\r\nX-Pad: ";
    std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

const std::string kHbaQuery = "<HBA.QUERY/>";

std::vector<Case> corpus()
{
    std::vector<Case> c = {
        {"nothing at all", "", true, Expect::BadRequest},
        {"binary bytes", junk(3000, 1, false), true, Expect::BadRequest},
        {"binary lines", junk(3000, 2, true) + "\n\n", true, Expect::BadRequest},
        {"TLS client hello",
         std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + junk(500, 3, false), true,
         Expect::BadRequest},
        {"two tokens", "GET /\r\n\r\n", false, Expect::BadRequest},
        {"continuation first", "GET / HTTP/1.0\r\n folded\r\n\r\n", false, Expect::BadRequest},
        {"request line then close", "GET / HTTP/1.0\r\n", true, Expect::BadRequest},
        {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", false, Expect::NotSupported},
        {"method of 4 KiB", std::string(4096, 'M') + " / HTTP/1.0\r\n\r\n", false, Expect::NotSupported},
        {"head of exactly 64 KiB", getOfSize(64 * 1024), false, Expect::Existence},
        {"head of 64 KiB and one byte", getOfSize(64 * 1024 + 1), false, Expect::BadRequest},
        {"one line of 100 KiB", "GET /" + std::string(100 * 1024, 'u') + " HTTP/1.0\r\n\r\n", false,
         Expect::BadRequest},
        {"9,000 headers", "GET / HTTP/1.0\r\n" + repeat("H: v\r\n", 9000) + "\r\n", false, Expect::Existence},
        {"11,000 headers, over 64 KiB", "GET / HTTP/1.0\r\n" + repeat("H: v\r\n", 11000) + "\r\n", false,
         Expect::BadRequest},
        // Content-Length
        {"no Content-Length", "POST / HTTP/1.0\r\n\r\n", false, Expect::BadRequest},
        {"empty Content-Length", postWithLength(""), false, Expect::BadRequest},
        {"Content-Length abc", postWithLength("abc"), false, Expect::BadRequest},
        {"Content-Length -1", postWithLength("-1"), false, Expect::BadRequest},
        {"Content-Length below int", postWithLength("-2147483649"), false, Expect::BadRequest},
        {"Content-Length 16 MiB + 1", postWithLength("16777217"), false, Expect::BadRequest},
        {"Content-Length beyond int", postWithLength("99999999999"), false, Expect::BadRequest},
        {"Content-Length of 30 digits", postWithLength(std::string(30, '9')), false, Expect::BadRequest},
        {"Content-Length name with a space", "POST / HTTP/1.0\r\nContent-Length : 12\r\n\r\n", false,
         Expect::BadRequest},
        {"Content-Length 0", postWithLength("0"), false, Expect::EmptyEnvelope},
        {"Content-Length 16 MiB, body cut short", postWithLength("16777216", document(kHbaQuery)), true,
         Expect::HbaResponse},
        {"Content-Length longer than the body", postWithLength("5000", document(kHbaQuery)), true,
         Expect::HbaResponse},
        {"Content-Length shorter than the body", postWithLength("20", document(kHbaQuery)), true,
         Expect::EmptyEnvelope},
        {"two Content-Lengths that differ",
         "POST / HTTP/1.0\r\nContent-Length: 0\r\ncontent-length: abc\r\n\r\n", false, Expect::BadRequest},
        {"two equal Content-Lengths", "POST / HTTP/1.0\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n",
         false, Expect::EmptyEnvelope},
        {"Content-Length +44", postWithLength("+44", document(kHbaQuery)), false, Expect::BadRequest},
        {"Content-Length with inner blanks", postWithLength("4 4"), false, Expect::BadRequest},
        {"Content-Length with a blank after it", postWithLength("44 ", document(kHbaQuery)), false,
         Expect::BadRequest},
        {"Content-Length 44abc", postWithLength("44abc", document(kHbaQuery)), false, Expect::BadRequest},
        {"Content-Length 0x2c", postWithLength("0x2c", document(kHbaQuery)), false, Expect::BadRequest},
        // XML
        {"not XML", post(junk(2000, 4, true)), false, Expect::EmptyEnvelope},
        {"unclosed query", post("<QUILL.REQUEST><HBA.QUERY>"), false, Expect::EmptyEnvelope},
        {"wrong nesting", post("<QUILL.REQUEST><HBA.QUERY></QUILL.REQUEST></HBA.QUERY>"), false,
         Expect::EmptyEnvelope},
        {"query outside the request", post("<HBA.QUERY/><QUILL.REQUEST/>"), false, Expect::EmptyEnvelope},
        {"specifier without its attribute",
         post(document("<HBA.ASSET.QUERY><HBA.SPECIFIER/></HBA.ASSET.QUERY>")), false, Expect::EmptyEnvelope},
        {"LUN specifier without attributes",
         post(document("<INQUIRY.QUERY><LUN.SPECIFIER/></INQUIRY.QUERY>")), false, Expect::EmptyEnvelope},
        {"bad FcpLunId",
         post(document("<INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"1\" TargetPWWN=\"2\" FcpLunId=\"zz\"/>"
                       "</INQUIRY.QUERY>")),
         false, Expect::EmptyEnvelope},
        {"NUL bytes in the document", post(std::string("<QUILL.REQUEST>\0<HBA.QUERY/>", 28)), false,
         Expect::EmptyEnvelope},
        {"unknown encoding", post("<?xml version=\"1.0\" encoding=\"EBCDIC-X\"?><QUILL.REQUEST/>"), false,
         Expect::EmptyEnvelope},
        {"the agent's own spelling ISO8859_1",
         post("<?xml version=\"1.0\" encoding=\"ISO8859_1\"?><QUILL.REQUEST><HBA.QUERY/></QUILL.REQUEST>"),
         false, Expect::HbaResponse},
        {"256 queries, the most one request may hold", post(document(repeat(kHbaQuery, 256))), false,
         Expect::HbaResponse},
        {"257 queries", post(document(repeat(kHbaQuery, 257))), false, Expect::BadRequest},
        // Bodies near 16 MiB parse in linear time (a slow parse would outlast
        // the exchange's wait); lookups of many adapters are indexed.
        {"a comment of 16 MiB",
         post(document(kHbaQuery + "<!--" + std::string((16 << 20) - 100, 'c') + "-->")), false,
         Expect::HbaResponse},
        {"an attribute of 16 MiB",
         post(document(kHbaQuery + "<X a=\"" + std::string((16 << 20) - 100, 'a') + "\"/>")), false,
         Expect::HbaResponse},
        {"a LUN query of 200,000 distinct adapters",
         post(document("<LUN.QUERY>" +
                       [] {
                           std::string s;
                           char wwn[17];
                           for (int i = 0; i < 200000; i++) {
                               snprintf(wwn, sizeof wwn, "%016x", i);
                               s += "<TARGET.SPECIFIER AdapterPWWN=\"" + std::string(wwn) +
                                    "\" TargetPWWN=\"500a098000000001\"/>";
                           }
                           return s;
                       }() +
                       "</LUN.QUERY>")),
         false, Expect::EmptyEnvelope},
        {"huge attribute value",
         post(document("<HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN=\"" + std::string(1 << 20, 'f') +
                       "\"/></HBA.ASSET.QUERY>" + kHbaQuery)),
         false, Expect::HbaResponse},
        {"100,000 attributes",
         post(document("<HBA.QUERY " +
                       [] {
                           std::string a;
                           for (int i = 0; i < 100000; i++)
                               a += "a" + std::to_string(i) + "=\"v\" ";
                           return a;
                       }() +
                       "/>")),
         false, Expect::HbaResponse},
        {"60 levels of unknown elements", post(document(repeat("<a>", 60) + kHbaQuery + repeat("</a>", 60))),
         false, Expect::HbaResponse},
        {"100,000 levels of unknown elements: beyond the depth bound",
         post(document(repeat("<a>", 100000) + kHbaQuery + repeat("</a>", 100000))), false,
         Expect::EmptyEnvelope},
        {"100,000 nested requests", post(repeat("<QUILL.REQUEST>", 100000)), false, Expect::EmptyEnvelope},
        {"100,000 nested queries", post(document(repeat("<HBA.QUERY>", 100000))), false,
         Expect::EmptyEnvelope},
        {"100,000 nested LUN specifiers",
         post(document("<INQUIRY.QUERY>" +
                       repeat("<LUN.SPECIFIER AdapterPWWN=\"1\" TargetPWWN=\"2\" FcpLunId=\"0\">", 100000))),
         false, Expect::EmptyEnvelope},
        {"billion laughs",
         post("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string(10, 'a') + "\">" +
              [] {
                  std::string d;
                  for (char e = 'b'; e <= 'j'; e++)
                      d += std::string("<!ENTITY ") + e + " \"" +
                           repeat(std::string("&") + char(e - 1) + ";", 10) + "\">";
                  return d;
              }() +
              "]><QUILL.REQUEST><HBA.QUERY a=\"&j;\"/></QUILL.REQUEST>"),
         false, Expect::EmptyEnvelope},
        {"quadratic blowup",
         post("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string(50000, 'a') +
              "\">]><QUILL.REQUEST><HBA.QUERY a=\"" + repeat("&a;", 20000) + "\"/></QUILL.REQUEST>"),
         false, Expect::EmptyEnvelope},
        {"external entity",
         post("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
              "<QUILL.REQUEST>&x;<HBA.QUERY/></QUILL.REQUEST>"),
         false, Expect::HbaResponse},
    };

    // The head of a good POST cut after every byte, the body at a few places.
    const std::string whole = post(document(kHbaQuery));
    const size_t headEnd = whole.find("\r\n\r\n") + 4;
    for (size_t cut = 1; cut < headEnd; cut++)
        c.push_back({"head cut after " + std::to_string(cut) + " bytes", whole.substr(0, cut), true,
                     Expect::BadRequest});
    // A query whose end tag arrived is run even when the document is cut.
    const size_t queryEnd = whole.find(kHbaQuery) + kHbaQuery.size();
    for (size_t cut = headEnd; cut < whole.size(); cut += 5)
        c.push_back({"body cut after " + std::to_string(cut - headEnd) + " bytes", whole.substr(0, cut), true,
                     cut >= queryEnd ? Expect::HbaResponse : Expect::EmptyEnvelope});
    return c;
}

bool matches(const std::string& r, Expect e)
{
    switch (e) {
    case Expect::BadRequest: return r == kBadRequest;
    case Expect::NotSupported: return r == kNotSupported;
    case Expect::EmptyEnvelope: return r == kEmptyEnvelope;
    case Expect::Existence: return completeResponse(r) && r.find("<HOST.ASSET") != std::string::npos;
    case Expect::HbaResponse:
        return completeResponse(r) && r.find("<ADAPTER.ASSET") != std::string::npos &&
               r.find("root:") == std::string::npos;
    }
    return false;
}

TEST(AgentFaults, BadRequestsGetTheirStatusLineAndChildrenExitCleanly)
{
    const std::string reports = sanitizerReportDir("fault-requests");
    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.args = {"-t", "1"}; // every ended child is traced with its status
    ASSERT_TRUE(agent.start(o));
    const std::string healthy = exchange(agent.port(), get());
    ASSERT_TRUE(completeResponse(healthy));

    std::vector<Case> cases = corpus();
    for (const Case& c : cases) {
        std::string r = exchange(agent.port(), c.bytes, c.endSending);
        EXPECT_TRUE(matches(r, c.expect)) << c.name << ": got " << r.size() << " bytes: " << r.substr(0, 300);
    }
    EXPECT_EQ(exchange(agent.port(), get()), healthy);
    printf("[ figures  ] %zu bad requests answered\n", cases.size());

    // Children are reported as they are reaped, at the server's next pass.
    EXPECT_TRUE(waitNoChildren(agent.pid(), 20000));
    exchange(agent.port(), get());
    const int requests = static_cast<int>(cases.size()) + 2;
    EXPECT_TRUE(waitForLogLines(from, agent.pid(), "exited with status", requests, 20000));
    EXPECT_EQ(agent.stop(), 0);
    // Counted once the agent has ended, so no child's line can come between
    // the two counts.
    EXPECT_EQ(countLogLines(from, agent.pid(), "exited with status 0"),
              countLogLines(from, agent.pid(), "exited with status"));
    for (const std::string& report : sanitizerReports(reports))
        ADD_FAILURE() << "sanitizer report " << report;
    if (!HasFailure())
        std::filesystem::remove_all(reports);
}

// A client that writes its whole request and reads only after the agent
// has answered still gets every refusal whole: the child does not close
// with the rest of the request unread, which would reset the connection.
TEST(AgentFaults, RefusalsReachAClientThatReadsLate)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    int refusals = 0;
    for (const Case& c : corpus()) {
        if (c.endSending || (c.expect != Expect::BadRequest && c.expect != Expect::NotSupported))
            continue;
        int fd = connectTo(agent.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, c.bytes);
        usleep(150 * 1000); // the answer is out before the client reads
        bool closed = false;
        std::string r = readAll(fd, 5000, &closed);
        EXPECT_TRUE(matches(r, c.expect)) << c.name << ": got " << r.size() << " bytes: " << r.substr(0, 100);
        EXPECT_TRUE(closed) << c.name;
        close(fd);
        refusals++;
    }
    EXPECT_GE(refusals, 15);
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
