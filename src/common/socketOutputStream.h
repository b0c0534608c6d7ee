// Socket output stream: an OutputStream that formats every print call into
// the sink's buffer and writes the buffer to the connection once it holds
// SOCKET_STREAM_BUFFER bytes or more, and whenever the stream is flushed.
// Output of successive calls reaches the peer in call order; the buffer
// bounds the memory a response takes (a single print larger than it is
// held whole until it is written).
//
// A write that fails (the peer went away, or it stopped taking data for
// the connection's send limit) ends the stream's output: what is buffered
// then and everything printed later is dropped, so one stalled peer costs
// at most one send limit.
//
// The stream owns its SocketSink and buffer; the connection is borrowed
// and stays open when the stream is destroyed.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and
// `outputStream`, `quill_socket`, `sbuf`; nothing of Quill above it. Every
// library may use it.
#ifndef QUILL_SOCKETOUTPUTSTREAM_H
#define QUILL_SOCKETOUTPUTSTREAM_H

#include <cstdarg>

#include "outputStream.h"
#include "quill_socket.h"
#include "sbuf.h"

// Bytes buffered before they are written.
#define SOCKET_STREAM_BUFFER (64 * 1024)
// The buffer's first capacity; it grows as output needs, up to about the
// threshold above (or a single larger print).
#define SOCKET_STREAM_START 4096

struct SocketSink {
    Socket* socket; // borrowed
    Sbuf* buffer;   // owned; output not yet written
    int failed;     // set once a write failed: output is dropped from then on
};

// --- Life cycle ---

// None for a null socket or when memory is short.
OutputStream* socketOutputStreamCreate(Socket* socket);
// Writes what is still buffered, then frees the buffer, the sink and the
// record; the connection stays open.
void socketOutputStreamDestroy(OutputStream* os);

// --- The stream's functions ---

// Writes the buffered output to the connection and empties the buffer;
// returns 0, or -1 when the write failed (now or before).
int socketOutputStreamFlush(void* sink);
// Formats into the buffer and writes it when it is full; returns 0, or -1
// when formatting failed (nothing is added then) or output has failed.
int socketOutputStreamPrint(void* sink, const char* format, va_list args);
// Appends the bytes to the buffer and writes it when it is full; returns as
// socketOutputStreamPrint.
int socketOutputStreamWrite(void* sink, const char* data, size_t n);

#endif
