#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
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
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        conn = socketCreate(fds[0]);
        ASSERT_NE(conn, nullptr);
        peer = fds[1];
    }
    void TearDown() override
    {
        socketDestroy(conn);
        if (peer >= 0)
            close(peer);
    }
    void closePeer()
    {
        close(peer);
        peer = -1;
    }
    Socket* conn = nullptr;
    int peer = -1;
};

void onAlarm(int) {}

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
    ASSERT_EQ(write(peer, "abcd", 4), 4);  // peer stays open, sends no more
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
        close(conn->fd);
        std::string got;
        char chunk[4096];
        ssize_t n;
        while ((n = read(peer, chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<size_t>(n));
        _exit(got == big ? 0 : 1);
    }
    close(peer);
    peer = -1;
    EXPECT_EQ(socketWrite(conn, big.data(), static_cast<int>(big.size())), 100000);
    socketClose(conn);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SocketPair, WriteToClosedPeerReturnsNegative)
{
    closePeer();
    EXPECT_LT(socketWrite(conn, "x", 1), 0);  // SIGPIPE is ignored
    EXPECT_EQ(socketWrite(conn, "x", 0), 0);
}

TEST_F(SocketPair, FileStreamCloseLeavesConnectionOpen)
{
    FILE* stream = socketGetFileStream(conn, "r+");
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(fileno(stream), conn->fd);
    fputs("via stdio", stream);
    fclose(stream);
    char buffer[16];
    ASSERT_EQ(read(peer, buffer, 9), 9);
    EXPECT_EQ(std::string(buffer, 9), "via stdio");

    EXPECT_EQ(socketWrite(conn, "after", 5), 5);
    ASSERT_EQ(read(peer, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "after");
    ASSERT_EQ(write(peer, "back", 4), 4);
    EXPECT_EQ(socketRead(conn, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "back");

    EXPECT_EQ(socketGetFileStream(conn, nullptr), nullptr);
    EXPECT_EQ(socketGetFileStream(nullptr, "r"), nullptr);
}

TEST_F(SocketPair, CloseMarksDescriptorClosed)
{
    socketClose(conn);
    EXPECT_EQ(conn->fd, -1);
    socketClose(conn);  // twice is harmless
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0);  // the peer sees the end of stream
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
    ASSERT_EQ(serverSocketBind(server, 65536 + port), 0);
    EXPECT_EQ(server->address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(server->address.sin_port), port);
    EXPECT_EQ(server->address.sin_addr.s_addr, htonl(INADDR_ANY));

    int client = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    struct sockaddr_in local;
    len = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);

    Socket* s = serverSocketAccept(server);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->fd, 0);
    EXPECT_EQ(socketGetIpAddress(s), 0x7F000001u);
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

TEST(ServerSocket, InterruptedAcceptGivesNoneWithEintr)
{
    ServerSocket* server = serverSocketCreate(1);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(serverSocketBind(server, freePort()), 0);
    armInterrupt();
    errno = 0;
    EXPECT_EQ(serverSocketAccept(server), nullptr);
    EXPECT_EQ(errno, EINTR);
    serverSocketDestroy(server);
}

} // namespace
