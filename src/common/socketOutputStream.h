// Socket output stream: an OutputStream whose every print call is
// formatted into the sink's buffer and written whole to the connection at
// once, so output of successive calls reaches the peer in call order and
// flushing does nothing. The stream owns its SocketSink and buffer; the
// connection is borrowed and stays open when the stream is destroyed.
#ifndef QUILL_SOCKETOUTPUTSTREAM_H
#define QUILL_SOCKETOUTPUTSTREAM_H

#include <cstdarg>

#include "outputStream.h"
#include "quill_socket.h"
#include "sbuf.h"

struct SocketSink {
    Socket* socket;  // borrowed
    Sbuf* buffer;    // owned; initial capacity 8192, reused for every call
};

// --- Life cycle ---

// None for a null socket or when memory is short.
OutputStream* createSocketOutputStream(Socket* socket);
// Frees the buffer, the sink and the record; the connection stays open.
void destroySocketOutputStream(OutputStream* os);

// --- The stream's functions ---

// Does nothing; returns 0.
int flushSocket(void* sink);
// Clears the buffer, formats into it and writes it to the connection;
// returns socketWrite's result, or -1 when formatting failed (nothing is
// written then).
int printToSocket(void* sink, const char* format, va_list args);

#endif
