#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <chrono>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quill_socket.h"

namespace {

// A connected pair: `conn` is a Socket record over one end, `peer` the
// raw descriptor of the other.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, writing to a closed peer would raise SIGPIPE and end the test process
        // instead of giving an error result.
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        conn = socketCreate(fds[0]);
        ASSERT_NE(conn, nullptr);
        peer = fds[1];
    }
    // Runs even when SetUp stopped at a failed assertion, which is why conn starts as null and
    // peer as -1: destroy accepts a null record and the close is skipped.
    void TearDown() override
    {
        socketDestroy(conn);
        if (peer >= 0)
            close(peer);
    }
    void closePeer()
    {
        close(peer);
        // Keeps TearDown from closing the same number again, when it might already belong to
        // another descriptor.
        peer = -1;
    }
    Socket* conn = nullptr;
    int peer = -1;
};

void onAlarm(int) { }

// Arms a one-shot SIGALRM in 100 ms whose handler does not restart
// interrupted calls.
void armInterrupt()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_usec = 100 * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

TEST_F(SocketPair, ReadReturnsShortCountAtEndOfStreamThenZero)
{
    ASSERT_EQ(write(peer, "abcd", 4), 4);
    // The read asks for 10 bytes and waits for all of them, so only the end of the stream lets it
    // return with 4.
    closePeer();
    char buffer[10];
    EXPECT_EQ(socketRead(conn, buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(socketRead(conn, buffer, 10), 0);
}

TEST_F(SocketPair, ReadCollectsPiecesUntilCountIsReached)
{
    ASSERT_EQ(write(peer, "ab", 2), 2);
    ASSERT_EQ(write(peer, "cdef", 4), 4);
    char buffer[6];
    EXPECT_EQ(socketRead(conn, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(socketRead(conn, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'f');
}

TEST_F(SocketPair, InterruptedReadFailsEvenAfterPartialData)
{
    ASSERT_EQ(write(peer, "abcd", 4), 4); // peer stays open, sends no more
    armInterrupt();
    char buffer[10];
    errno = 0;
    EXPECT_LT(socketRead(conn, buffer, 10), 0);
    EXPECT_EQ(errno, EINTR);
}

TEST_F(SocketPair, WriteSendsEverythingAndFailsOnClosedPeer)
{
    std::string big(100000, 'w');
    std::string received;
    // Read on the peer side from a child so the writer cannot block.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherited this end too; while its copy stayed open, the read loop below would
        // never see the end of the stream.
        close(conn->fd);
        std::string got;
        char chunk[4096];
        ssize_t n;
        while ((n = read(peer, chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<size_t>(n));
        // The verdict travels in the exit status. _exit skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(got == big ? 0 : 1);
    }
    close(peer);
    peer = -1;
    EXPECT_EQ(socketWrite(conn, big.data(), static_cast<int>(big.size())), 100000);
    // Must come before waitpid: the child reads until this end is closed, and the parent would
    // otherwise wait for it for ever.
    socketClose(conn);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Under a send floor, a peer that reads nothing, or a trickle (a byte now
// and then, a block now and then), is given up on after a span of the send
// limit spent waiting; one that reads at its pace gets everything.
TEST_F(SocketPair, SendFloorDropsTricklingReadersOnly)
{
    struct Case {
        const char* name;
        size_t piece; // bytes the reader takes at once (0: none)
        int pauseMs;  // between pieces
        bool dropped; // the write gives up (sendStalled set)
    } cases[] = {
        {"reads nothing", 0, 0, true},
        {"a byte every 20 ms", 1, 20, true},
        {"64 KiB every 250 ms", 64 * 1024, 250, true},
        {"64 KiB every 2 ms", 64 * 1024, 2, false},
    };
    const std::string big(4 << 20, 'w');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        pid_t reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            close(conn->fd);
            std::vector<char> buf(c.piece > 0 ? c.piece : 1);
            for (;;) {
                if (c.piece == 0) {
                    pause();
                    continue;
                }
                if (read(peer, buf.data(), c.piece) <= 0)
                    _exit(0);
                usleep(static_cast<useconds_t>(c.pauseMs) * 1000);
            }
        }
        close(peer);
        peer = -1;
        ASSERT_EQ(socketSetSendLimit(conn, 500), 0);
        socketSetSendFloor(conn, 1 << 20); // 1 MiB a second, over 500 ms of waiting
        const auto start = std::chrono::steady_clock::now();
        int n = socketWrite(conn, big.data(), static_cast<int>(big.size()));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(conn->sendStalled != 0, c.dropped);
        EXPECT_EQ(n, c.dropped ? -1 : static_cast<int>(big.size()));
        EXPECT_LT(took, 3.0);
        kill(reader, SIGKILL);
        waitpid(reader, nullptr, 0);
    }
}

TEST_F(SocketPair, WriteToClosedPeerReturnsNegative)
{
    closePeer();
    EXPECT_LT(socketWrite(conn, "x", 1), 0); // SIGPIPE is ignored
    EXPECT_EQ(socketWrite(conn, "x", 0), 0);
}

// Bytes handed back are read first, in order, then the connection.
TEST_F(SocketPair, HandedBackBytesComeBeforeTheConnection)
{
    ASSERT_EQ(write(peer, "world", 5), 5);
    // Each piece handed back goes in front of the one before: "lo " and then "hel" read as "hello
    // ", followed by "world" from the connection.
    ASSERT_EQ(socketUnread(conn, "lo ", 3), 0);
    ASSERT_EQ(socketUnread(conn, "hel", 3), 0);
    EXPECT_TRUE(socketHasUnread(conn));
    char buffer[16] = {};
    EXPECT_EQ(socketReadSome(conn, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "he");
    closePeer();
    // 11 bytes in all less the 2 already read leave 9, and the closed peer ends the read short of
    // the 16 asked for.
    EXPECT_EQ(socketRead(conn, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer, 9), "llo world");
    EXPECT_EQ(conn->pending, nullptr);
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A read limit ends the read as at the end of the stream and says which
// limit it was; bytes keep an idle limit from firing, not a deadline.
TEST_F(SocketPair, ReadLimitsEndReadsAndSayWhich)
{
    char buffer[8];
    // The first limit is an idle time in milliseconds, the second an absolute time on the
    // socketNowMs clock, with 0 for none.
    socketSetReadLimits(conn, 150, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socketRead(conn, buffer, 1), 0);
    EXPECT_EQ(conn->timedOut, SOCKET_TIMEOUT_IDLE);
    EXPECT_GE(secondsSince(start), 0.14);

    // Setting the limits again also clears the timeout noted by the last read.
    socketSetReadLimits(conn, 150, socketNowMs() + 400);
    EXPECT_EQ(conn->timedOut, SOCKET_TIMEOUT_NONE);
    pid_t trickler = fork();
    ASSERT_GE(trickler, 0);
    if (trickler == 0) {
        // One byte every 50 ms stays within the 150 ms idle limit, while 20 of them take a second,
        // well past the 400 ms deadline. About 7 arrive in time, and the 64 asked for are never
        // reached.
        for (int i = 0; i < 20; i++) {
            usleep(50 * 1000);
            if (write(peer, "t", 1) != 1)
                _exit(1);
        }
        _exit(0);
    }
    start = std::chrono::steady_clock::now();
    char many[64];
    int got = socketRead(conn, many, sizeof many);
    double took = secondsSince(start);
    EXPECT_EQ(conn->timedOut, SOCKET_TIMEOUT_DEADLINE);
    EXPECT_GE(got, 3);
    EXPECT_LT(got, 20);
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 1.0);
    int status;
    waitpid(trickler, &status, 0);
}

// Draining ends the sending side (the peer reads the end of the stream)
// and discards what the peer still sends, within its bounds.
TEST_F(SocketPair, DrainEndsSendingAndDiscardsWithinBounds)
{
    std::string body(10000, 'b');
    ASSERT_EQ(write(peer, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ASSERT_EQ(socketUnread(conn, "head", 4), 0);
    auto start = std::chrono::steady_clock::now();
    socketDrain(conn, 64 * 1024, 300); // the peer never ends: the time bound ends it
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), 1.5);
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0); // our sending side is shut down
    EXPECT_EQ(conn->pending, nullptr);
    EXPECT_EQ(recv(conn->fd, &c, 1, MSG_DONTWAIT), -1); // all 10,000 bytes were taken

    ASSERT_EQ(write(peer, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    start = std::chrono::steady_clock::now();
    socketDrain(conn, 4000, 5000); // the byte bound ends it
    EXPECT_LT(secondsSince(start), 1.0);
    char rest[8192];
    EXPECT_EQ(recv(conn->fd, rest, sizeof rest, MSG_DONTWAIT), 6000);
}

TEST_F(SocketPair, CloseMarksDescriptorClosed)
{
    socketClose(conn);
    EXPECT_EQ(conn->fd, -1);
    socketClose(conn); // twice is harmless
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0); // the peer sees the end of stream
}

TEST(Socket, NullRecordsAreHarmless)
{
    char buffer[4];
    EXPECT_EQ(socketRead(nullptr, buffer, 4), 0);
    EXPECT_EQ(socketWrite(nullptr, "abc", 3), 0);
    EXPECT_EQ(socketGetIpAddress(nullptr), 0u);
    EXPECT_EQ(socketGetPort(nullptr), 0);
    socketClose(nullptr);
    socketDestroy(nullptr);
    EXPECT_EQ(serverSocketBind(nullptr, 8320), -1);
    EXPECT_EQ(serverSocketAccept(nullptr), nullptr);
    serverSocketClose(nullptr);
    serverSocketDestroy(nullptr);
}

// A TCP port that was free a moment ago.
unsigned freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0, left by the memset, lets the kernel pick a free one; getsockname then reads it back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(ServerSocket, BindsLow16BitsOfPortAndAcceptsWithPeerAddress)
{
    ServerSocket* server = serverSocketCreate(5);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->backlog, 5);
    int reuse = 0;
    socklen_t len = sizeof reuse;
    getsockopt(server->fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
    EXPECT_EQ(reuse, 1);

    unsigned port = freePort();
    // Only the low 16 bits count: for port 40000 the argument is 105536, and 40000 is bound. This
    // call also starts listening, since the connect below succeeds with no other call on the
    // server in between.
    ASSERT_EQ(serverSocketBind(server, 65536 + port), 0);
    const auto* bound = reinterpret_cast<const sockaddr_in*>(&server->address);
    EXPECT_EQ(bound->sin_family, AF_INET);
    EXPECT_EQ(ntohs(bound->sin_port), port);
    EXPECT_EQ(bound->sin_addr.s_addr, htonl(INADDR_ANY));

    int client = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection through the listen queue, so this returns before accept
    // is called.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    struct sockaddr_in local;
    len = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);

    Socket* s = serverSocketAccept(server);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->fd, 0);
    EXPECT_EQ(socketGetIpAddress(s), 0x7F000001u);
    // Seen from the server, the peer's port is the client's own local port, picked by the kernel
    // at connect.
    EXPECT_EQ(socketGetPort(s), ntohs(local.sin_port));

    ASSERT_EQ(write(client, "GET /", 5), 5);
    char buffer[5];
    EXPECT_EQ(socketRead(s, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "GET /");
    EXPECT_EQ(socketWrite(s, "HTTP", 4), 4);
    ASSERT_EQ(read(client, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "HTTP");

    // A second socket cannot take the listening port.
    ServerSocket* other = serverSocketCreate(5);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(serverSocketBind(other, port), -1);
    serverSocketDestroy(other);

    socketDestroy(s);
    close(client);
    serverSocketClose(server);
    EXPECT_EQ(server->fd, -1);
    serverSocketDestroy(server);
}

TEST(ServerSocket, NumericAddressesOnly)
{
    struct sockaddr_storage a;
    socklen_t len = 0;
    for (const char* good : {"127.0.0.1", "0.0.0.0", "::", "::1", "fe80::1", "::ffff:10.0.0.1"})
        EXPECT_EQ(socketParseAddress(good, &a, &len), 0) << good;
    // There is no name lookup and no trimming: a host name, a leading space and the brackets used
    // in URLs are all refused.
    for (const char* bad : {"", "localhost", "1.2.3", "1.2.3.4.5", "256.0.0.1", "::g", " 127.0.0.1", "[::1]"})
        EXPECT_EQ(socketParseAddress(bad, &a, &len), -1) << bad;
    EXPECT_EQ(serverSocketCreateOn(5, "localhost"), nullptr);
}

// On "::" both families are taken: an IPv4 peer reads as IPv4, an IPv6
// peer as IPv6 with its address text.
TEST(ServerSocket, IPv6WildcardTakesBothFamilies)
{
    ServerSocket* server = serverSocketCreateOn(5, "::");
    ASSERT_NE(server, nullptr);
    unsigned port = freePort();
    if (serverSocketBind(server, port) != 0) {
        serverSocketDestroy(server);
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    struct {
        int family;
        const char* address;
        bool v6;
        const char* text;
    } peers[] = {{AF_INET, "127.0.0.1", false, "::ffff:127.0.0.1"}, {AF_INET6, "::1", true, "::1"}};
    for (const auto& p : peers) {
        int client = socket(p.family, SOCK_STREAM, 0);
        struct sockaddr_storage to { };
        socklen_t len = 0;
        ASSERT_EQ(socketParseAddress(p.address, &to, &len), 0);
        if (p.family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&to)->sin_port = htons(static_cast<uint16_t>(port));
        else
            reinterpret_cast<sockaddr_in6*>(&to)->sin6_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), len), 0) << p.address;
        Socket* s = serverSocketAccept(server);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(socketIsIpv6Peer(s), p.v6);
        EXPECT_EQ(socketGetIpAddress(s), p.v6 ? 0u : 0x7F000001u);
        char text[INET6_ADDRSTRLEN];
        socketGetPeerText(s, text, sizeof text);
        EXPECT_STREQ(text, p.text);
        EXPECT_NE(socketGetPort(s), 0);
        socketDestroy(s);
        close(client);
    }
    serverSocketDestroy(server);
}

TEST(ServerSocket, InterruptedAcceptGivesNoneWithEintr)
{
    ServerSocket* server = serverSocketCreate(1);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(serverSocketBind(server, freePort()), 0);
    armInterrupt();
    errno = 0;
    // No client connects, so accept blocks until the alarm 100 ms later. The null result comes
    // with errno left at EINTR, which tells the caller why there is no connection.
    EXPECT_EQ(serverSocketAccept(server), nullptr);
    EXPECT_EQ(errno, EINTR);
    serverSocketDestroy(server);
}

} // namespace
