// A preload library for measurements only: exit() flushes the stdio
// streams and ends the process at once, without the exit handlers and
// library destructors, so that bench/run can show what a connection
// child's orderly exit costs it (the pages those handlers touch are copied
// on write, one fault each).
//     LD_PRELOAD=build/lib/libexit_now.so quilld ...
#include <cstdio>
#include <unistd.h>

extern "C" [[noreturn]] void exit(int status) noexcept
{
    fflush(nullptr);
    _exit(status);
}
