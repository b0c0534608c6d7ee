// The connection handler's steps on socket pairs, and its read limits and
// ending of connections on loopback TCP connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "http_server.h"
#include "quill_child.h"
#include "quill_socket.h"
#include "simsan.h"
#include "vector.h"

namespace {

std::string drain(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// A context over one end of a socket pair; the test plays the client on the
// other end.
struct Connection {
    int peer = -1;
    ChildContext context {};

    Connection()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[1];
        context.client = socketCreate(fds[0]);
        strcpy(context.implVersion, "1.0");
        strcpy(context.interfaceVersion, "1.0");
        strcpy(context.status, "OK");
    }
    ~Connection()
    {
        socketDestroy(context.client);
        close(peer);
    }
    void send(const std::string& bytes)
    {
        EXPECT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Ends the child's side (as the child's exit would) and returns all it
    // wrote.
    std::string response()
    {
        socketClose(context.client);
        return drain(peer);
    }
    // What a reader of the connection still gets of the client's bytes.
    std::string unread()
    {
        shutdown(peer, SHUT_WR);
        std::string out;
        char buf[4096];
        int n;
        while ((n = socketRead(context.client, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

TEST(ConnectionHandler, ContentLengthValues)
{
    const struct {
        const char* header; // null: no Content-Length header
        int value;
    } cases[] = {
        {"Content-Length: 120", 120},
        {"content-length:   44", 44}, // the blanks after the colon are the header's own
        {"content-length: 12abc", -1},
        {"CONTENT-LENGTH: +5", -1},
        {"Content-Length: -5", -1},
        {"Content-Length: 0x2c", -1},
        {"Content-Length: 4 4", -1},
        {"Content-Length: 44 ", -1},
        {"Content-Length: abc", -1},
        {"Content-Length:", -1},
        {"Content-Length: 99999999999", INT_MAX},
        {"Content-Length: 44\r\nContent-Length: 44", 44},
        {"Content-Length: 44\r\ncontent-length: 45", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases) {
        Connection conn;
        std::string head = "POST / HTTP/1.0\r\n";
        if (c.header != nullptr)
            head += std::string(c.header) + "\r\n";
        conn.send(head + "\r\n");
        HttpRequest* r = srv_readRequestHead(&conn.context);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(srv_contentLength(r), c.value) << (c.header ? c.header : "(none)");
        srv_destroyHttpRequest(r);
    }
    EXPECT_EQ(srv_contentLength(nullptr), -1);
}

// Refused requests get their status line and nothing else, and a refused
// body is not parsed: it is all still there for a reader.
TEST(ConnectionHandler, RefusalsLeaveTheBodyUnread)
{
    const struct {
        std::string request;
        const char* status;
    } cases[] = {
        {"POST / HTTP/1.0\r\n\r\n<QUILL.REQUEST/>", "HTTP/1.0 400 Bad Request"},
        {"POST / HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n<QUILL.REQUEST/>", "HTTP/1.0 400 Bad Request"},
        {"HEAD / HTTP/1.0\r\nContent-Length: 16\r\n\r\n<QUILL.REQUEST/>", "HTTP/1.0 501 Not Supported"},
    };
    for (const auto& c : cases) {
        Connection conn;
        conn.send(c.request);
        srv_handleRequest(&conn.context);
        EXPECT_EQ(conn.unread(), "<QUILL.REQUEST/>") << c.request;
        EXPECT_EQ(conn.response(), std::string(c.status) + "\r\n\r\n") << c.request;
    }
}

TEST(ConnectionHandler, EmptyBodyGivesAnEmptyEnvelope)
{
    Connection conn;
    conn.send("POST /html HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    srv_handleRequest(&conn.context);
    EXPECT_EQ(conn.context.plainText, 1);
    EXPECT_EQ(conn.response(), "HTTP/1.0 200 OK\r\nContent-Type:  text/plain\r\n\r\n"
                               "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n"
                               "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n");
}

// The body is read up to its Content-Length and no further: what the
// client sent past it stays for the next reader.
TEST(ConnectionHandler, BodyIsReadToItsLengthOnly)
{
    Connection conn;
    conn.send("POST / HTTP/1.0\r\nContent-Length: 16\r\n\r\n<QUILL.REQUEST/>tail");
    srv_handleRequest(&conn.context);
    EXPECT_EQ(conn.unread(), "tail");
    EXPECT_NE(conn.response().find("<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n"), std::string::npos);
}

// Short limits for one test; the defaults come back after it.
struct ShortLimits {
    ChildLimits saved = srv_childLimits();
    explicit ShortLimits(int idleMs = 300, int requestMs = 1000, int drainMs = 300)
    {
        ChildLimits l = saved;
        l.idleMs = idleMs;
        l.requestMs = requestMs;
        l.drainMs = drainMs;
        srv_setChildLimits(&l);
    }
    ~ShortLimits()
    {
        srv_setChildLimits(&saved);
    }
};

// When the FC-HBA library does not load, the request is not even read, and
// the 500 reaches the client whole: the child drains what it did not read
// instead of resetting the connection.
TEST(ConnectionHandler, LibraryLoadFailureAnswers500Unread)
{
    ShortLimits limits;
    SimSan san("{ this is not a SAN");
    Connection conn;
    conn.send("GET / HTTP/1.0\r\n\r\n");
    srv_childMain(&conn.context);
    EXPECT_EQ(conn.response(), "HTTP/1.0 500 Server Error\r\n\r\n");
}

// One deadline covers the request and its queries: once it has passed, no
// further query starts and the response ends without its closing line.
TEST(ConnectionHandler, DeadlineCutsTheQueriesNotYetStarted)
{
    SimSan san;
    ASSERT_EQ(san.load(), HBA_STATUS_OK);
    std::string body = "<QUILL.REQUEST>";
    for (int i = 0; i < 256; i++)
        body += "<HBA.QUERY/>";
    body += "</QUILL.REQUEST>";
    for (int requestMs : {60000, 2}) {
        ShortLimits limits(300, requestMs);
        Connection conn;
        conn.send("POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        std::string r;
        std::thread reader([&] { r = drain(conn.peer); }); // the answer outgrows the pair's buffer
        srv_handleRequest(&conn.context);
        socketClose(conn.context.client);
        reader.join();
        EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << requestMs;
        size_t answers = 0;
        for (size_t at = r.find("<ADAPTER.ASSET"); at != std::string::npos;
             at = r.find("<ADAPTER.ASSET", at + 1))
            answers++;
        if (requestMs == 60000) {
            EXPECT_NE(r.find("</QUILL.RESPONSE>"), std::string::npos);
            EXPECT_EQ(answers, 256u * 2u); // two adapters each
        } else {
            EXPECT_EQ(r.find("</QUILL.RESPONSE>"), std::string::npos);
            EXPECT_LT(answers, 256u * 2u);
        }
    }
}

// A connected loopback TCP pair: `server` is the accepted end.
struct TcpPair {
    int client = -1;
    Socket* server = nullptr;
    ChildContext context {};

    TcpPair()
    {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(l, 1), 0);
        EXPECT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
        client = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        server = socketCreate(accept(l, nullptr, nullptr));
        close(l);
        context.client = server;
        strcpy(context.implVersion, "1.0");
        strcpy(context.interfaceVersion, "1.0");
        strcpy(context.status, "OK");
    }
    ~TcpPair()
    {
        socketDestroy(server);
        close(client);
    }
    // Handles the request and ends the connection as a child does.
    void serve()
    {
        srv_handleRequest(&context);
        srv_endConnection(&context);
        socketClose(server);
    }
    // What the client reads until the end; "(reset)" when the connection
    // was reset instead of ended.
    std::string response()
    {
        std::string out;
        char buf[8192];
        for (;;) {
            ssize_t n = read(client, buf, sizeof buf);
            if (n < 0)
                return out + "(reset)";
            if (n == 0)
                return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Writes the pieces, each after a pause, from a process of its own.
pid_t sendLater(int fd, std::vector<std::string> pieces, int pauseMs)
{
    pid_t writer = fork();
    if (writer == 0) {
        for (const std::string& p : pieces) {
            usleep(static_cast<useconds_t>(pauseMs) * 1000);
            if (write(fd, p.data(), p.size()) < 0)
                _exit(0);
        }
        _exit(0);
    }
    return writer;
}

const std::string kExistenceStart = "HTTP/1.0 200 OK\r\nContent-Type:  text/xml\r\n";

// A silent peer is dropped at the idle limit, a trickling one at the
// request limit however steadily it sends, both unanswered; a slow peer
// within both limits is served, its body read across several pieces.
TEST(RequestLimits, SilentAndTricklingPeersAreDroppedLivePeersServed)
{
    ShortLimits limits(300, 1000);
    struct {
        const char* name;
        std::vector<std::string> pieces;
        int pauseMs;
        double atLeast, below;
        bool answered;
    } cases[] = {
        {"silent", {}, 0, 0.28, 0.9, false},
        {"trickling", std::vector<std::string>(15, "x"), 100, 0.95, 1.8, false},
        {"slow but live", {"GET / HT", "TP/1.0\r\n", "Host: a\r\n", "\r\n"}, 150, 0.4, 1.0, true},
    };
    for (const auto& c : cases) {
        TcpPair pair;
        if (c.pieces.size() > 0 && c.name[0] == 't') {
            ASSERT_EQ(write(pair.client, "GET / HTTP/1.0\r\nX: ", 20), 20);
        }
        pid_t writer = sendLater(pair.client, c.pieces, c.pauseMs);
        auto start = std::chrono::steady_clock::now();
        pair.serve();
        double took = secondsSince(start);
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LT(took, c.below) << c.name;
        std::string got = pair.response();
        if (c.answered) {
            EXPECT_EQ(got.compare(0, kExistenceStart.size(), kExistenceStart), 0) << c.name << ": " << got;
        } else {
            EXPECT_TRUE(got == "" || got == "(reset)") << c.name << ": " << got;
        }
        int status;
        waitpid(writer, &status, 0);
    }
}

// An answer that leaves request bytes unread reaches a client that wrote
// its whole request before reading, whole and ended, not reset: a refusal
// with its body still coming, and a 200 whose body runs past its
// Content-Length. A body split between the head's block and later reads
// is parsed whole.
TEST(ConnectionEnd, AnswersLeavingBytesUnreadReachTheClientWhole)
{
    ShortLimits limits;
    const std::string big(40000, 'b');
    const std::string emptyEnvelope = "HTTP/1.0 200 OK\r\nContent-Type:  text/xml\r\n\r\n<?xml "
                                      "version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n"
                                      "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n";
    struct {
        std::string request;
        std::string expected;
    } cases[] = {
        {"POST / HTTP/1.0\r\n\r\n" + big, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"PUT / HTTP/1.0\r\nContent-Length: 40000\r\n\r\n" + big, "HTTP/1.0 501 Not Supported\r\n\r\n"},
        {"GET /" + std::string(70000, 'u') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"POST / HTTP/1.0\r\nContent-Length: 17\r\n\r\n<QUILL.REQUEST/>\n" + big, emptyEnvelope},
    };
    for (const auto& c : cases) {
        TcpPair pair;
        ASSERT_EQ(write(pair.client, c.request.data(), c.request.size()),
                  static_cast<ssize_t>(c.request.size()));
        pair.serve();
        usleep(100 * 1000); // the child is done before the client reads
        EXPECT_EQ(pair.response(), c.expected) << c.request.substr(0, 40);
    }

    TcpPair split;
    const std::string body =
        "<QUILL.REQUEST>" + std::string(9000, ' ') + "<INQUIRY.QUERY></INQUIRY.QUERY></QUILL.REQUEST>";
    const std::string head = "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string first = head + body.substr(0, 100);
    ASSERT_EQ(write(split.client, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    pid_t writer = sendLater(split.client, {body.substr(100, 5000), body.substr(5100)}, 50);
    split.serve();
    const std::string answer = split.response();
    EXPECT_NE(
        answer.find(
            "<QUILL.RESPONSE>\r\n  <INQUIRY.RESPONSE>\r\n  </INQUIRY.RESPONSE>\r\n</QUILL.RESPONSE>\r\n"),
        std::string::npos)
        << answer;
    int status;
    waitpid(writer, &status, 0);
}

} // namespace
