// child_costs: what the agent's connection children pay before and around
// their real work, measured one piece at a time in forked children (as the
// agent runs them): a bare fork and exit, the host identity lookup of the
// existence query (gethostid), and loading and freeing the FC-HBA library
// (under fcsim: reading the SAN file). Prints the mean per child in
// milliseconds; bench/run shows it next to the agent's throughput.
//
// Usage: child_costs [COUNT]   (default 500 children per row)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "quill_hbaapi.h"

namespace {

template <typename Work>
double perChildMs(int count, Work work)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            work();
            _exit(0);
        }
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 500;
    if (count < 1)
        return 2;
    printf("%-40s %10s\n", "child does", "ms/child");
    printf("%-40s %10.3f\n", "nothing (fork, exit, wait)", perChildMs(count, [] {}));
    printf("%-40s %10.3f\n", "gethostid", perChildMs(count, [] { (void)gethostid(); }));
    printf("%-40s %10.3f\n", "HBA_LoadLibrary, HBA_FreeLibrary", perChildMs(count, [] {
        if (HBA_LoadLibrary() == HBA_STATUS_OK)
            HBA_FreeLibrary();
    }));
    return 0;
}
