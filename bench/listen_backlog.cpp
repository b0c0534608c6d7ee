// A preload library for measurements only: makes every listen() of the
// program use the backlog named by BENCH_LISTEN_BACKLOG instead of its own,
// so that bench/run can show what the accept queue's length alone changes.
//     LD_PRELOAD=build/lib/liblisten_backlog.so BENCH_LISTEN_BACKLOG=128 quilld ...
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdlib>

extern "C" int listen(int fd, int backlog)
{
    using ListenFn = int (*)(int, int);
    static ListenFn real = reinterpret_cast<ListenFn>(dlsym(RTLD_NEXT, "listen"));
    const char* wanted = getenv("BENCH_LISTEN_BACKLOG");
    if (wanted != nullptr && atoi(wanted) > 0)
        backlog = atoi(wanted);
    return real != nullptr ? real(fd, backlog) : -1;
}
