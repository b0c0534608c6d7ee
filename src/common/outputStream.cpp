/*
 * Forwards prints, raw writes and flushes to the functions held in an OutputStream, handing each
 * its sink and ignoring its result. A missing print or flush function makes the call do nothing,
 * while a missing write falls back to print.
 */
#include "outputStream.h"

void outputStreamVPrintf(OutputStream* os, const char* format, va_list args)
{
    if (os == nullptr || os->print == nullptr || format == nullptr)
        return;
    os->print(os->sink, format, args);
}

void outputStreamPrintf(OutputStream* os, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    outputStreamVPrintf(os, format, args);
    va_end(args);
}

void outputStreamWrite(OutputStream* os, const char* data, size_t n)
{
    if (os == nullptr || data == nullptr || n == 0)
        return;
    if (os->write != nullptr) {
        os->write(os->sink, data, n);
        return;
    }
    // "%.*s" takes an int: long texts go in pieces.
    constexpr size_t kPiece = 1u << 30;
    // Pieces of 2^30 bytes fit an int; n = 2^30 + 5 prints one full piece, then 5 bytes.
    for (size_t done = 0; done < n; done += kPiece) {
        size_t part = n - done < kPiece ? n - done : kPiece;
        outputStreamPrintf(os, "%.*s", static_cast<int>(part), data + done);
    }
}

void outputStreamFlush(OutputStream* os)
{
    if (os == nullptr || os->flush == nullptr)
        return;
    os->flush(os->sink);
}
