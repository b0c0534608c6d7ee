#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <chrono>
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
        os = socketOutputStreamCreate(conn);
        ASSERT_NE(os, nullptr);
    }
    void TearDown() override
    {
        socketOutputStreamDestroy(os);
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

// The client sees nothing until the stream is flushed or its buffer fills,
// then every print in call order, byte for byte.
TEST_F(SocketStream, PrintsAreBufferedAndArriveInOrder)
{
    EXPECT_EQ(os->flush, socketOutputStreamFlush);
    EXPECT_EQ(os->print, socketOutputStreamPrint);
    outputStreamPrintf(os, "HTTP/1.0 %d OK\r\n", 200);
    outputStreamPrintf(os, "<%s>\r\n", "QUILL.RESPONSE");
    outputStreamPrintf(os, "%s", "");
    EXPECT_EQ(drain(), "");
    outputStreamFlush(os);
    EXPECT_EQ(drain(), "HTTP/1.0 200 OK\r\n<QUILL.RESPONSE>\r\n");
    outputStreamFlush(os); // nothing buffered: nothing written
    EXPECT_EQ(drain(), "");
    outputStreamPrintf(os, "</%s>\r\n", "QUILL.RESPONSE");
    socketOutputStreamDestroy(os); // what is left goes out at the end
    os = nullptr;
    EXPECT_EQ(drain(), "</QUILL.RESPONSE>\r\n");
}

// A full buffer is written without a flush, so a long response reaches a
// slow reader as it is produced; prints longer than the buffer arrive whole.
TEST_F(SocketStream, FullBufferIsWrittenAndLongPrintsArriveWhole)
{
    std::string expected;
    for (int i = 0; sbufGetSize(static_cast<SocketSink*>(os->sink)->buffer) + 100 < SOCKET_STREAM_BUFFER;
         i++) {
        std::string line = "line " + std::to_string(i) + "\r\n";
        outputStreamPrintf(os, "%s", line.c_str());
        expected += line;
    }
    EXPECT_EQ(drain(), "");
    std::string more(200, 'm');
    outputStreamPrintf(os, "%s", more.c_str());
    expected += more;
    EXPECT_EQ(drain(), expected); // the threshold was crossed: written

    std::string text(SOCKET_STREAM_BUFFER + 20000, 'x');
    text[8191] = 'A';
    text.back() = 'Z';
    outputStreamPrintf(os, "[%s]", text.c_str());
    EXPECT_EQ(drain(), "[" + text + "]");
    outputStreamPrintf(os, "short");
    outputStreamFlush(os);
    EXPECT_EQ(drain(), "short");
}

// Once a write fails, output is dropped: a gone peer does not end the
// process, and a peer that stops reading costs one send limit, not one per
// later flush.
TEST_F(SocketStream, FailedWriteEndsTheOutput)
{
    close(peer);
    peer = -1;
    outputStreamPrintf(os, "first %d\n", 1);
    EXPECT_EQ(socketOutputStreamFlush(os->sink), -1);
    outputStreamPrintf(os, "second\n");
    EXPECT_EQ(socketOutputStreamFlush(os->sink), -1);

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket* stalled = socketCreate(fds[0]);
    ASSERT_EQ(socketSetSendLimit(stalled, 200), 0);
    OutputStream* out = socketOutputStreamCreate(stalled);
    std::string chunk(SOCKET_STREAM_BUFFER, 's');
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; i++) // far more than the peer's buffers take
        outputStreamPrintf(out, "%s", chunk.c_str());
    outputStreamFlush(out);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(stalled->sendStalled, 1);
    EXPECT_EQ(static_cast<SocketSink*>(out->sink)->failed, 1);
    EXPECT_LT(took, 2.0);
    socketOutputStreamDestroy(out);
    socketDestroy(stalled);
    close(fds[1]);
}

TEST_F(SocketStream, DestroyLeavesConnectionOpen)
{
    socketOutputStreamDestroy(os);
    os = nullptr;
    EXPECT_EQ(socketWrite(conn, "still", 5), 5);
    EXPECT_EQ(drain(), "still");
}

TEST(OutputStream, MissingStreamOrFunctionsDoNothing)
{
    outputStreamPrintf(nullptr, "x%d", 1);
    outputStreamFlush(nullptr);
    OutputStream empty = {nullptr, nullptr, nullptr};
    outputStreamPrintf(&empty, "x");
    outputStreamFlush(&empty);
    EXPECT_EQ(socketOutputStreamCreate(nullptr), nullptr);
    EXPECT_EQ(fileOutputStreamCreate(nullptr), nullptr);
    socketOutputStreamDestroy(nullptr);
    fileOutputStreamDestroy(nullptr);
}

TEST(FileOutputStream, PrintsThroughStdioAndLeavesStreamOpen)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OutputStream* os = fileOutputStreamCreate(file);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->sink, file);
    outputStreamPrintf(os, "<%s %s=\"%u\">\r\n", "A", "b", 3u);
    outputStreamFlush(os);
    fileOutputStreamDestroy(os);
    fputs("tail", file); // the stdio stream is still usable
    rewind(file);
    char line[64] = {};
    EXPECT_EQ(fread(line, 1, sizeof line - 1, file), strlen("<A b=\"3\">\r\ntail"));
    EXPECT_STREQ(line, "<A b=\"3\">\r\ntail");
    fclose(file);

    os = fileOutputStreamCreate(stdout);
    ASSERT_NE(os, nullptr);
    fileOutputStreamDestroy(os);
    EXPECT_EQ(fflush(stdout), 0);
    EXPECT_FALSE(ferror(stdout));
}

} // namespace
