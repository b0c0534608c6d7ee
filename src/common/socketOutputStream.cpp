/*
 * Collects formatted and raw output in an Sbuf and sends it to a socket once the buffer reaches
 * SOCKET_STREAM_BUFFER, on a flush, or at destruction. The functions are reached through the
 * OutputStream's pointers and share one SocketSink. A failed send marks the sink for good, and
 * later prints and writes are refused.
 */
#include "socketOutputStream.h"

#include <climits>
#include <cstdlib>

int socketOutputStreamFlush(void* sink)
{
    SocketSink* ss = static_cast<SocketSink*>(sink);
    if (ss == nullptr)
        return -1;
    int size = sbufGetSize(ss->buffer);
    if (!ss->failed && size > 0 && socketWrite(ss->socket, sbufGetString(ss->buffer), size) != size)
        ss->failed = 1;
    // The buffer is emptied after a failure too, so unsent text is dropped rather than sent again.
    sbufClear(ss->buffer);
    return ss->failed ? -1 : 0;
}

int socketOutputStreamPrint(void* sink, const char* format, va_list args)
{
    SocketSink* ss = static_cast<SocketSink*>(sink);
    if (ss == nullptr || ss->failed)
        return -1;
    // A formatting or memory failure does not set failed, so the stream can still be used.
    if (sbufVPrintf(ss->buffer, format, args) == nullptr)
        return -1;
    if (sbufGetSize(ss->buffer) >= SOCKET_STREAM_BUFFER)
        return socketOutputStreamFlush(ss);
    return 0;
}

int socketOutputStreamWrite(void* sink, const char* data, size_t n)
{
    SocketSink* ss = static_cast<SocketSink*>(sink);
    if (ss == nullptr || ss->failed)
        return -1;
    // A piece as large as the buffer, with nothing before it, goes out
    // without being copied (a long answer written in large pieces).
    if (n >= SOCKET_STREAM_BUFFER && n <= INT_MAX && sbufGetSize(ss->buffer) == 0) {
        // Writing directly keeps the order only because the buffer is empty; the INT_MAX test
        // above keeps the cast exact.
        if (socketWrite(ss->socket, data, static_cast<int>(n)) != static_cast<int>(n))
            ss->failed = 1;
        return ss->failed ? -1 : 0;
    }
    if (n > UINT_MAX || sbufAppendBytes(ss->buffer, data, static_cast<unsigned>(n)) == nullptr)
        return -1;
    if (sbufGetSize(ss->buffer) >= SOCKET_STREAM_BUFFER)
        return socketOutputStreamFlush(ss);
    return 0;
}

OutputStream* socketOutputStreamCreate(Socket* socket)
{
    if (socket == nullptr)
        return nullptr;
    OutputStream* os = static_cast<OutputStream*>(calloc(1, sizeof(OutputStream)));
    SocketSink* ss = static_cast<SocketSink*>(calloc(1, sizeof(SocketSink)));
    // Small at first: the buffer grows to the threshold only for a response
    // that needs it, so a short answer touches few fresh pages.
    Sbuf* buffer = sbufCreate(SOCKET_STREAM_START);
    // The three allocations are checked together; the releases below accept null for whichever is
    // missing.
    if (os == nullptr || ss == nullptr || buffer == nullptr) {
        sbufDestroy(buffer);
        free(ss);
        free(os);
        return nullptr;
    }
    ss->socket = socket;
    ss->buffer = buffer;
    os->flush = socketOutputStreamFlush;
    os->print = socketOutputStreamPrint;
    os->write = socketOutputStreamWrite;
    os->sink = ss;
    return os;
}

void socketOutputStreamDestroy(OutputStream* os)
{
    if (os == nullptr)
        return;
    SocketSink* ss = static_cast<SocketSink*>(os->sink);
    if (ss != nullptr) {
        // Remaining text goes out before the buffer is freed, but the result is dropped, so a
        // caller that needs it must flush first. The socket is borrowed and stays open.
        socketOutputStreamFlush(ss);
        sbufDestroy(ss->buffer);
        free(ss);
    }
    free(os);
}
