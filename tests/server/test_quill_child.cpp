// The connection handler's steps on socket pairs, and the idle-peer watch
// on loopback TCP connections.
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
        pollfd p{fd, POLLIN, 0};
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
    ChildContext context{};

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
    // What the handler left unread of the client's bytes.
    std::string unread()
    {
        shutdown(peer, SHUT_WR);
        return drain(context.client->fd);
    }
};

TEST(ConnectionHandler, ContentLengthValues)
{
    const struct {
        const char* header;  // null: no Content-Length header
        int value;
    } cases[] = {
        {"Content-Length: 120", 120},
        {"content-length: 12abc", 12},
        {"CONTENT-LENGTH: +5", 5},
        {"Content-Length: -5", -5},
        {"Content-Length: abc", -1},
        {"Content-Length:", -1},
        {"Content-Length: 99999999999", INT_MAX},
        {"Content-Length: -99999999999", INT_MIN},
        {nullptr, -1},
    };
    for (const auto& c : cases) {
        Connection conn;
        std::string head = "POST / HTTP/1.0\r\n";
        if (c.header != nullptr)
            head += std::string(c.header) + "\r\n";
        conn.send(head + "\r\n");
        HttpRequest* r = readRequestHeaders(&conn.context);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(getContentLength(r), c.value) << (c.header ? c.header : "(none)");
        httpreqDestroy(r);
    }
    EXPECT_EQ(getContentLength(nullptr), -1);
}

// Refused requests get their status line and nothing else, and a refused
// body stays unread.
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
        handleRequest(&conn.context);
        EXPECT_EQ(conn.unread(), "<QUILL.REQUEST/>") << c.request;
        EXPECT_EQ(conn.response(), std::string(c.status) + "\r\n\r\n") << c.request;
    }
}

TEST(ConnectionHandler, EmptyBodyGivesAnEmptyEnvelope)
{
    Connection conn;
    conn.send("POST /html HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    handleRequest(&conn.context);
    EXPECT_EQ(conn.context.plainText, 1);
    EXPECT_EQ(conn.response(),
              "HTTP/1.0 200 OK\r\nContent-Type:  text/plain\r\n\r\n"
              "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n"
              "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n");
}

TEST(ConnectionHandler, DispatchWithoutAListAnswersNotImplemented)
{
    Connection conn;
    dispatchCommands(&conn.context, nullptr);
    EXPECT_EQ(conn.response(), "HTTP/1.0 501 Not Implemented\r\n\r\n");
}

// When the FC-HBA library does not load, the request is not even read.
TEST(ConnectionHandler, LibraryLoadFailureAnswers500Unread)
{
    SimSan san("{ this is not a SAN");
    Connection conn;
    conn.send("GET / HTTP/1.0\r\n\r\n");
    quill_childMain(&conn.context);
    EXPECT_EQ(conn.unread(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(conn.response(), "HTTP/1.0 500 Server Error\r\n\r\n");
}

// --- Idle-peer watch ---

// A connected loopback TCP pair: `server` is the accepted end.
struct TcpPair {
    int client = -1;
    Socket* server = nullptr;

    TcpPair()
    {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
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
    }
    ~TcpPair()
    {
        socketDestroy(server);
        close(client);
    }
};

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(IdlePeerWatch, SilentOrStalledPeerIsCutAfterTheLimit)
{
    for (const char* sent : {"", "GET / HTTP/1.0\r\nHost: a"}) {
        TcpPair pair;
        ASSERT_EQ(write(pair.client, sent, strlen(sent)), static_cast<ssize_t>(strlen(sent)));
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(childWatchRequest(pair.server, 1), 0);
        HttpRequest* r = httpreqCreate();
        int result = httpreqReadFromSocket(pair.server, r);
        double took = secondsSince(start);
        EXPECT_EQ(childUnwatchRequest(), 1) << sent;
        EXPECT_NE(result, HTTPREQ_OK);
        EXPECT_GE(took, 0.9);
        EXPECT_LT(took, 3.0);
        httpreqDestroy(r);
    }
}

// A peer that keeps sending, each piece well within the limit, is served
// however long the whole takes; so is a request that arrived long before
// the watch began.
TEST(IdlePeerWatch, LivePeersAreNotCut)
{
    TcpPair slow;
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const char* pieces[] = {"GET", " /slow", " HTTP/1.0", "\r\n", "Host: a\r\n", "\r\n"};
        for (const char* p : pieces) {
            usleep(400 * 1000);
            if (write(slow.client, p, strlen(p)) < 0)
                _exit(1);
        }
        _exit(0);
    }
    ASSERT_EQ(childWatchRequest(slow.server, 1), 0);
    HttpRequest* r = httpreqCreate();
    EXPECT_EQ(httpreqReadFromSocket(slow.server, r), HTTPREQ_OK);
    EXPECT_EQ(childUnwatchRequest(), 0);
    EXPECT_STREQ(r->uri, "/slow");
    httpreqDestroy(r);
    int status;
    waitpid(writer, &status, 0);

    TcpPair early;
    const char head[] = "GET /early HTTP/1.0\r\n\r\n";
    ASSERT_EQ(write(early.client, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
    sleep(2);
    ASSERT_EQ(childWatchRequest(early.server, 1), 0);
    // Let a check of the watch pass while the old data waits unread.
    auto armed = std::chrono::steady_clock::now();
    while (secondsSince(armed) < 0.7)
        usleep(50 * 1000);
    HttpRequest* e = httpreqCreate();
    EXPECT_EQ(httpreqReadFromSocket(early.server, e), HTTPREQ_OK);
    EXPECT_EQ(childUnwatchRequest(), 0);
    httpreqDestroy(e);
}

}  // namespace
