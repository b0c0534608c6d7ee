// child_costs: what the agent's connection children pay before and around
// their real work, measured one piece at a time in forked children (as the
// agent runs them): a bare fork and exit, the host identity lookup of the
// existence query (gethostid), and loading and freeing the FC-HBA library.
// Under fcsim's drop-in the parsed SAN is held by this process, as by the
// agent's parent, so the fork row includes what that SAN costs a fork, and
// the load row only checks the SAN file; the last row makes each child parse
// the file again (FCSIM_SAN set to another name of the same file), as every
// child did before the drop-in kept the parsed SAN. Prints the mean per
// child in milliseconds, then the resident size of this process.
// bench/run shows it next to the agent's throughput.
//
// Usage: child_costs [COUNT]   (default 500 children per row)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           count;
}

void loadAndFree()
{
    if (HBA_LoadLibrary() == HBA_STATUS_OK)
        HBA_FreeLibrary();
}

// The resident set of this process in kB (VmRSS), or -1.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 500;
    if (count < 1)
        return 2;
    printf("%-48s %10s\n", "child does", "ms/child");
    printf("%-48s %10.3f\n", "nothing (fork, exit, wait)", perChildMs(count, [] {}));
    printf("%-48s %10.3f\n", "gethostid", perChildMs(count, [] { (void)gethostid(); }));
    printf("%-48s %10.3f\n", "HBA_LoadLibrary, HBA_FreeLibrary", perChildMs(count, loadAndFree));
    const char* san = getenv("FCSIM_SAN");
    if (san != nullptr && *san != '\0') {
        const std::string other = san[0] == '/' ? std::string("/.") + san : std::string("./") + san;
        printf("%-48s %10.3f\n", "the same, SAN file parsed in the child", perChildMs(count, [&other] {
                   setenv("FCSIM_SAN", other.c_str(), 1);
                   loadAndFree();
               }));
    }
    printf("%-48s %10ld\n", "resident size of the parent, kB", residentKb());
    return 0;
}
