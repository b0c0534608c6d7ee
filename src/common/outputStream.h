// OutputStream: where XML and the agent's response lines are printed.
//
// A stream is a record of two functions and the object (sink) they work
// on. Two kinds exist: the socket output stream (socketOutputStream.h),
// which buffers prints and writes them to a connection when its buffer is
// full and at every flush, and the file
// output stream (fileOutputStream.h) over a stdio stream. Print results
// are not reported to callers: a failed write is dropped.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries only;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_OUTPUTSTREAM_H
#define QUILL_OUTPUTSTREAM_H

#include <cstdarg>
#include <cstddef>

struct OutputStream {
    int (*flush)(void* sink);                                   // may do nothing
    int (*print)(void* sink, const char* format, va_list args); // format and emit
    void* sink;
    // The document on this stream is declared UTF-8, so text writers must
    // keep every byte sequence valid UTF-8; false (the default, also for
    // zero-filled records): texts are written as bytes of their own.
    bool utf8 = false;
    // Appends bytes as they are, without formatting; may be null, then
    // outputStreamWrite goes through print.
    int (*write)(void* sink, const char* data, size_t n) = nullptr;
};

// Calls the stream's print with its sink; nothing for a null stream or a
// missing print function.
void outputStreamPrintf(OutputStream* os, const char* format, ...) __attribute__((format(printf, 2, 3)));
void outputStreamVPrintf(OutputStream* os, const char* format, va_list args);

// Emits `n` bytes of `data` unchanged (through print when the stream has no
// write function); nothing for a null stream.
void outputStreamWrite(OutputStream* os, const char* data, size_t n);

// Calls the stream's flush with its sink; nothing for a null stream or a
// missing flush function.
void outputStreamFlush(OutputStream* os);

#endif
