// The HTTP request head reader, over a socket pair (as the agent uses it)
// and over a stdio stream.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "http_server.h"
#include "quill_socket.h"
#include "vector.h"

namespace {

// A request head read from a socket pair whose other end has sent `bytes`
// and, when `close` is set, closed.
struct SocketRead {
    int result;
    // Filled even when reading fails, so a test can check what was parsed before the error. The
    // struct frees nothing: the caller passes the request to srv_destroyHttpRequest.
    HttpRequest* request;
    std::string unread; // what the body reader gets after the head
};

// Plays both ends in one thread: the peer's bytes are written in full before anything reads them,
// so they must fit the socket pair's buffer or the write blocks for good. The checks here are
// EXPECT because gtest's ASSERT macros need a function that returns void.
SocketRead readFromPeer(const std::string& bytes, bool close = true)
{
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (close)
        ::close(fds[1]);
    else
        shutdown(fds[1], SHUT_WR);
    // Head and rest are read through the same Socket, so the drain below shows where the head
    // reader stopped.
    Socket* s = socketCreate(fds[0]);
    SocketRead r {0, srv_createHttpRequest(), ""};
    r.result = srv_readHeadFromSocket(s, r.request);
    char buf[4096];
    int n;
    // Ends only because the peer closed or shut down its writing side; with that side left open
    // this read would wait forever.
    while ((n = socketRead(s, buf, sizeof buf)) > 0)
        r.unread.append(buf, static_cast<size_t>(n));
    socketDestroy(s);
    if (!close)
        ::close(fds[1]);
    return r;
}

// Lets a null field and a C string be compared by content; a null shows up as "(none)", which
// keeps it apart from an empty string.
std::string text(const char* s)
{
    return s != nullptr ? s : "(none)";
}

HttpHeader* headerAt(HttpRequest* r, int i)
{
    return static_cast<HttpHeader*>(vectorElementAt(r->headers, i));
}

TEST(HttpRequestReader, ReadsTheHeadAndLeavesTheBodyToItsReader)
{
    // Content-Length says 120 but only the 6 bytes of <BODY> follow: the head reader must not wait
    // for the announced length or act on it.
    SocketRead r = readFromPeer(
        "POST /quill HTTP/1.0\r\nContent-Length: 120\r\nX-Empty:\r\nHost:\t  example\r\n\r\n<BODY>");
    ASSERT_EQ(r.result, SRV_HTTP_OK);
    EXPECT_EQ(r.request->method, SRV_METHOD_POST);
    EXPECT_EQ(text(r.request->uri), "/quill");
    EXPECT_EQ(text(r.request->version), "HTTP/1.0\r\n");
    // An ASSERT, since the lines below index the three headers.
    ASSERT_EQ(vectorSize(r.request->headers), 3u);
    EXPECT_EQ(text(headerAt(r.request, 0)->name), "Content-Length");
    // Values keep their line end, so code that uses one has to allow for the trailing "\r\n".
    EXPECT_EQ(text(headerAt(r.request, 0)->value), "120\r\n");
    EXPECT_EQ(text(headerAt(r.request, 1)->value), ""); // the skipped white space takes the line end
    EXPECT_EQ(text(headerAt(r.request, 2)->value), "example\r\n");
    EXPECT_EQ(r.unread, "<BODY>");
    srv_destroyHttpRequest(r.request);
}

TEST(HttpRequestReader, RequestLineVariants)
{
    struct Case {
        const char* head;
        int result;
        int method;
        const char* uri;
        const char* version;
    };
    // Only blanks separate the parts, and the version runs to the next blank or through the line
    // end. So "GET /a " has the version "\r\n", while "GET /a" without that blank is a bad line.
    // The method ignores case, and an unknown one such as HEAD still reads as OK with
    // SRV_METHOD_OTHER, leaving the refusal to the caller. A line that fails leaves uri and
    // version null.
    const Case cases[] = {
        {"get / HTTP/1.0\r\n\r\n", SRV_HTTP_OK, SRV_METHOD_GET, "/", "HTTP/1.0\r\n"},
        {"Post /x HTTP/1.0\r\n\r\n", SRV_HTTP_OK, SRV_METHOD_POST, "/x", "HTTP/1.0\r\n"},
        {"HEAD / HTTP/1.0\r\n\r\n", SRV_HTTP_OK, SRV_METHOD_OTHER, "/", "HTTP/1.0\r\n"},
        {"GET    /a   HTTP/1.0\r\n\r\n", SRV_HTTP_OK, SRV_METHOD_GET, "/a", "HTTP/1.0\r\n"},
        {"GET /a HTTP/1.0 extra\r\n\r\n", SRV_HTTP_OK, SRV_METHOD_GET, "/a", "HTTP/1.0"},
        {"GET\t/a HTTP/1.0\r\n\r\n", SRV_HTTP_BAD_REQUEST_LINE, SRV_METHOD_OTHER, nullptr, nullptr},
        {"GET /a\r\n\r\n", SRV_HTTP_BAD_REQUEST_LINE, SRV_METHOD_OTHER, nullptr, nullptr},
        {"GET /a \r\n\r\n", SRV_HTTP_OK, SRV_METHOD_GET, "/a", "\r\n"},
        {"", SRV_HTTP_INCOMPLETE_LINE, SRV_METHOD_OTHER, nullptr, nullptr},
        {"GET / HTTP/1.0", SRV_HTTP_INCOMPLETE_LINE, SRV_METHOD_OTHER, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        SocketRead r = readFromPeer(c.head);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.request->method, c.method);
        EXPECT_EQ(text(r.request->uri), text(c.uri));
        EXPECT_EQ(text(r.request->version), text(c.version));
        srv_destroyHttpRequest(r.request);
    }
}

TEST(HttpRequestReader, HeaderSectionErrors)
{
    const struct {
        const char* head;
        int result;
        // Headers stored by the time reading stopped. "B: 2" counts when its line end arrived,
        // although the blank line is missing; cut off before the line end it does not, which
        // leaves 1. A continuation line with no header before it stores nothing.
        unsigned headers;
    } cases[] = {
        {"GET / HTTP/1.0\r\n continued\r\n\r\n", SRV_HTTP_BAD_HEADERS, 0},
        {"GET / HTTP/1.0\r\nA: 1\r\nB: 2\r\n", SRV_HTTP_BAD_HEADERS, 2}, // closed before the blank line
        {"GET / HTTP/1.0\r\nA: 1\r\nB: 2", SRV_HTTP_BAD_HEADERS, 1},
        {"GET / HTTP/1.0\n\n", SRV_HTTP_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        SocketRead r = readFromPeer(c.head);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(vectorSize(r.request->headers), c.headers);
        srv_destroyHttpRequest(r.request);
    }
}

TEST(HttpRequestReader, ContinuationLinesAndOddHeaderLines)
{
    SocketRead r = readFromPeer(
        "GET / HTTP/1.0\r\nX-Long: one\r\n two\r\n   three\r\nNoColonHere\r\nContent-Length : 5\r\n\r\n");
    ASSERT_EQ(r.result, SRV_HTTP_OK);
    ASSERT_EQ(vectorSize(r.request->headers), 3u);
    // Continuation lines are joined as they came, with their line ends and leading blanks.
    EXPECT_EQ(text(headerAt(r.request, 0)->value), "one\r\n two\r\n   three\r\n");
    // Without a colon the whole line, line end included, becomes the name, and the value is empty
    // rather than null.
    EXPECT_EQ(text(headerAt(r.request, 1)->name), "NoColonHere\r\n");
    EXPECT_EQ(text(headerAt(r.request, 1)->value), "");
    EXPECT_EQ(text(headerAt(r.request, 2)->name), "Content-Length ");
    // The blank before the colon stays part of the name, so the lookup finds no match and the
    // length counts as not given.
    EXPECT_EQ(srv_findHeaderValue(r.request, "CONTENT-LENGTH"), nullptr);
    srv_destroyHttpRequest(r.request);
}

TEST(HttpRequestReader, LookupIgnoresCaseAndTheFirstHeaderWins)
{
    SocketRead r = readFromPeer("GET / HTTP/1.0\r\ncontent-length: 1\r\nCONTENT-LENGTH: 2\r\n\r\n");
    ASSERT_EQ(r.result, SRV_HTTP_OK);
    EXPECT_EQ(text(srv_findHeaderValue(r.request, "Content-Length")), "1\r\n");
    EXPECT_EQ(srv_findHeaderValue(r.request, "Host"), nullptr);
    EXPECT_EQ(srv_findHeaderValue(nullptr, "Host"), nullptr);
    EXPECT_EQ(srv_findHeaderValue(r.request, nullptr), nullptr);
    srv_destroyHttpRequest(r.request);
}

TEST(HttpRequestReader, HeadSizeIsLimited)
{
    // A head of exactly the limit is read; one byte more is refused, and the
    // head takes no more than the limit: the rest is still there to read.
    const std::string start = "GET / HTTP/1.0\r\nX: ";
    const std::string end = "\r\n\r\n";
    // The fixed parts take 19 + 4 bytes, so the filler is the limit less 23.
    std::string exact = start + std::string(SRV_HTTP_MAX_HEAD - start.size() - end.size(), 'a') + end;
    ASSERT_EQ(exact.size(), static_cast<size_t>(SRV_HTTP_MAX_HEAD));

    SocketRead ok = readFromPeer(exact + "tail");
    EXPECT_EQ(ok.result, SRV_HTTP_OK);
    EXPECT_EQ(ok.unread, "tail");
    srv_destroyHttpRequest(ok.request);

    // One more filler byte pushes the final "\n" past the limit. The reader stops before it, never
    // sees the blank line complete, and that single byte is what remains unread.
    std::string over = start + "b" + exact.substr(start.size());
    SocketRead big = readFromPeer(over);
    EXPECT_EQ(big.result, SRV_HTTP_TOO_LARGE);
    EXPECT_EQ(big.unread, "\n");
    srv_destroyHttpRequest(big.request);

    // No line end ever comes, so the limit has to stop the reader inside the request line. Of the
    // 5 + limit + 100 bytes sent, 105 are left.
    SocketRead endless = readFromPeer("GET /" + std::string(SRV_HTTP_MAX_HEAD + 100, 'a'), false);
    EXPECT_EQ(endless.result, SRV_HTTP_TOO_LARGE);
    EXPECT_EQ(endless.unread.size(), 105u);
    srv_destroyHttpRequest(endless.request);
}

TEST(HttpRequestReader, MissingArguments)
{
    HttpRequest* r = srv_createHttpRequest();
    EXPECT_EQ(srv_readHeadFromSocket(nullptr, r), SRV_HTTP_MISSING_ARGUMENT);
    EXPECT_EQ(srv_readHeadFromStream(nullptr, r), SRV_HTTP_MISSING_ARGUMENT);
    // stdin serves only as a stream that is not null; the call has to return before reading, or
    // the test could wait for input.
    EXPECT_EQ(srv_readHeadFromStream(stdin, nullptr), SRV_HTTP_MISSING_ARGUMENT);
    srv_destroyHttpRequest(r);
    srv_destroyHttpRequest(nullptr);
    srv_destroyHttpHeader(nullptr);
}

// The stdio variant reads in pieces of 512 bytes; a line longer than that
// must come out whole.
TEST(HttpRequestReader, FromStream)
{
    std::string longValue(2000, 'v');
    // The X-Long line is 2010 bytes with its name and line end, so it takes at least four pieces
    // of 512.
    std::string head = "GET /html HTTP/1.0\r\nX-Long: " + longValue + "\r\n\r\nrest";
    // The stream reads straight from head's memory, so head must outlive it; mode "r" never writes
    // there, which makes the const_cast harmless.
    FILE* f = fmemopen(const_cast<char*>(head.data()), head.size(), "r");
    ASSERT_NE(f, nullptr);
    HttpRequest* r = srv_createHttpRequest();
    EXPECT_EQ(srv_readHeadFromStream(f, r), SRV_HTTP_OK);
    EXPECT_EQ(text(r->uri), "/html");
    EXPECT_EQ(text(srv_findHeaderValue(r, "x-long")), longValue + "\r\n");
    fclose(f);
    srv_destroyHttpRequest(r);

    const struct {
        std::string head;
        int result;
    } cases[] = {
        {"", SRV_HTTP_INCOMPLETE_LINE},
        {"GET / HTTP/1.0\r\nA: b\r\n", SRV_HTTP_BAD_HEADERS},
        {"GET / HTTP/1.0\r\nX: " + std::string(SRV_HTTP_MAX_HEAD, 'x') + "\r\n\r\n", SRV_HTTP_TOO_LARGE},
    };
    for (const auto& c : cases) {
        // A writable copy, because the cases are const and fmemopen takes a plain pointer. It has
        // to live until the fclose below.
        std::string bytes = c.head;
        // fmemopen may refuse a size of zero, so the empty head comes from /dev/null, which is at
        // its end at once.
        FILE* g = bytes.empty() ? fopen("/dev/null", "r") : fmemopen(bytes.data(), bytes.size(), "r");
        ASSERT_NE(g, nullptr);
        HttpRequest* q = srv_createHttpRequest();
        // Cut to 40 characters because one of the heads is longer than the limit and would flood
        // the failure message.
        EXPECT_EQ(srv_readHeadFromStream(g, q), c.result) << c.head.substr(0, 40);
        fclose(g);
        srv_destroyHttpRequest(q);
    }
}

} // namespace
