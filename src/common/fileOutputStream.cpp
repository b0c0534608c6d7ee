/*
 * Binds the function pointers of an OutputStream to stdio calls; the FILE travels as the untyped
 * sink, which each function casts back.
 */
#include "fileOutputStream.h"

#include <cstdlib>

namespace {

int flushFile(void* sink)
{
    return fflush(static_cast<FILE*>(sink));
}

int printToFile(void* sink, const char* format, va_list args)
{
    return vfprintf(static_cast<FILE*>(sink), format, args);
}

int writeToFile(void* sink, const char* data, size_t n)
{
    // An item size of 1 makes fwrite count bytes, so a partial write gives -1.
    return fwrite(data, 1, n, static_cast<FILE*>(sink)) == n ? 0 : -1;
}

} // namespace

OutputStream* fileOutputStreamCreate(FILE* stream)
{
    if (stream == nullptr)
        return nullptr;
    // calloc runs no member initializers; zero bytes leave utf8 false.
    OutputStream* os = static_cast<OutputStream*>(calloc(1, sizeof(OutputStream)));
    if (os == nullptr)
        return nullptr;
    os->flush = flushFile;
    os->print = printToFile;
    os->write = writeToFile;
    os->sink = stream;
    return os;
}

void fileOutputStreamDestroy(OutputStream* os)
{
    free(os);
}
