#include "socketOutputStream.h"

#include <cstdlib>

int flushSocket(void*)
{
    return 0;
}

int printToSocket(void* sink, const char* format, va_list args)
{
    SocketSink* ss = static_cast<SocketSink*>(sink);
    if (ss == nullptr)
        return -1;
    sbufClear(ss->buffer);
    if (sbufVPrintf(ss->buffer, format, args) == nullptr)
        return -1;
    return socketWrite(ss->socket, sbufGetString(ss->buffer), sbufGetSize(ss->buffer));
}

OutputStream* createSocketOutputStream(Socket* socket)
{
    if (socket == nullptr)
        return nullptr;
    OutputStream* os = static_cast<OutputStream*>(calloc(1, sizeof(OutputStream)));
    SocketSink* ss = static_cast<SocketSink*>(calloc(1, sizeof(SocketSink)));
    Sbuf* buffer = sbufCreate(8192);
    if (os == nullptr || ss == nullptr || buffer == nullptr) {
        sbufDestroy(buffer);
        free(ss);
        free(os);
        return nullptr;
    }
    ss->socket = socket;
    ss->buffer = buffer;
    os->flush = flushSocket;
    os->print = printToSocket;
    os->sink = ss;
    return os;
}

void destroySocketOutputStream(OutputStream* os)
{
    if (os == nullptr)
        return;
    SocketSink* ss = static_cast<SocketSink*>(os->sink);
    if (ss != nullptr) {
        sbufDestroy(ss->buffer);
        free(ss);
    }
    free(os);
}
