#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fileOutputStream.h"
#include "outputStream.h"
#include "quill_socket.h"
#include "socketOutputStream.h"

namespace {

class SocketStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        conn = socketCreate(fds[0]);
        peer = fds[1];
        os = createSocketOutputStream(conn);
        ASSERT_NE(os, nullptr);
    }
    void TearDown() override
    {
        destroySocketOutputStream(os);
        socketDestroy(conn);
        if (peer >= 0)
            close(peer);
    }
    // Everything the peer can read without blocking.
    std::string drain()
    {
        std::string got;
        char chunk[4096];
        ssize_t n;
        while ((n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            got.append(chunk, static_cast<size_t>(n));
        return got;
    }
    Socket* conn = nullptr;
    int peer = -1;
    OutputStream* os = nullptr;
};

TEST_F(SocketStream, EachPrintReachesConnectionAtOnceInOrder)
{
    EXPECT_EQ(os->flush, flushSocket);
    EXPECT_EQ(os->print, printToSocket);
    osPrintf(os, "HTTP/1.0 %d OK\r\n", 200);
    EXPECT_EQ(drain(), "HTTP/1.0 200 OK\r\n");  // no flush needed
    osPrintf(os, "<%s>\r\n", "QUILL.RESPONSE");
    osPrintf(os, "%s", "");
    osPrintf(os, "</%s>\r\n", "QUILL.RESPONSE");
    osFlush(os);
    EXPECT_EQ(drain(), "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n");
}

TEST_F(SocketStream, LongPrintArrivesComplete)
{
    std::string text(20000, 'x');
    text[8191] = 'A';
    text[19999] = 'Z';
    osPrintf(os, "[%s]", text.c_str());
    EXPECT_EQ(drain(), "[" + text + "]");
    osPrintf(os, "short");
    EXPECT_EQ(drain(), "short");
}

TEST_F(SocketStream, PrintsAfterPeerClosedDoNotEndProcess)
{
    close(peer);
    peer = -1;
    osPrintf(os, "first %d\n", 1);
    osPrintf(os, "second\n");
    SUCCEED();
}

TEST_F(SocketStream, DestroyLeavesConnectionOpen)
{
    destroySocketOutputStream(os);
    os = nullptr;
    EXPECT_EQ(socketWrite(conn, "still", 5), 5);
    EXPECT_EQ(drain(), "still");
}

TEST(OutputStream, MissingStreamOrFunctionsDoNothing)
{
    osPrintf(nullptr, "x%d", 1);
    osFlush(nullptr);
    OutputStream empty = {nullptr, nullptr, nullptr};
    osPrintf(&empty, "x");
    osFlush(&empty);
    EXPECT_EQ(createSocketOutputStream(nullptr), nullptr);
    EXPECT_EQ(createFileOutputStream(nullptr), nullptr);
    destroySocketOutputStream(nullptr);
    destroyFileOutputStream(nullptr);
}

TEST(FileOutputStream, PrintsThroughStdioAndLeavesStreamOpen)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OutputStream* os = createFileOutputStream(file);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->sink, file);
    osPrintf(os, "<%s %s=\"%u\">\r\n", "A", "b", 3u);
    osFlush(os);
    destroyFileOutputStream(os);
    fputs("tail", file);  // the stdio stream is still usable
    rewind(file);
    char line[64] = {};
    EXPECT_EQ(fread(line, 1, sizeof line - 1, file), strlen("<A b=\"3\">\r\ntail"));
    EXPECT_STREQ(line, "<A b=\"3\">\r\ntail");
    fclose(file);

    os = createFileOutputStream(stdout);
    ASSERT_NE(os, nullptr);
    destroyFileOutputStream(os);
    EXPECT_EQ(fflush(stdout), 0);
    EXPECT_FALSE(ferror(stdout));
}

} // namespace
