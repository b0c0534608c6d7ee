/*
 * Forwards printing and flushing to the functions stored in the stream record; osPrintf only packs
 * its arguments and leaves the null checks to osVPrintf.
 */
#include "outputStream.h"

void osVPrintf(OutputStream* os, const char* format, va_list args)
{
    if (os == nullptr || os->print == nullptr || format == nullptr)
        return;
    os->print(os->sink, format, args);
}

void osPrintf(OutputStream* os, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    osVPrintf(os, format, args);
    va_end(args);
}

void osFlush(OutputStream* os)
{
    if (os == nullptr || os->flush == nullptr)
        return;
    os->flush(os->sink);
}
