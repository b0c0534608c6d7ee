// Daemonizing and the server process's signal handlers.
#include "daemon.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

volatile sig_atomic_t srv_agentFinished = 0;
volatile sig_atomic_t srv_logReopenRequested = 0;

namespace {

volatile sig_atomic_t listenFd = -1;

// Children reaped in signal context, waiting to be traced. The handler is
// the only writer of `head` and of the slots it fills; the server loop the
// only writer of `tail`. When the ring is full the handler stops reaping
// and leaves the rest to srv_reportEndedChildren.
constexpr int kReapSlots = 256;

struct Reaped {
    pid_t pid;
    int status;
};

struct ReapRing {
    Reaped slots[kReapSlots];
    volatile sig_atomic_t head;
    volatile sig_atomic_t tail;
};

// In the program's data until srv_keepReapingUnshared moves it.
ReapRing startRing {};
ReapRing* volatile ring = &startRing;
// Set at start and whenever the handler stopped at a full ring: only then
// may ended children be left for the loop to reap, which spares the loop a
// wait call per connection.
volatile sig_atomic_t reapLeft = 1;

void (*childEnded)(pid_t) = nullptr;

int traceChild(pid_t pid, int status)
{
    QUILL_TRACE(1, "Child %u exited with status %d\n", static_cast<unsigned>(pid), status);
    if (childEnded != nullptr)
        childEnded(pid);
    return 1;
}

unsigned drainReaped()
{
    unsigned n = 0;
    while (ring->tail != ring->head) {
        std::atomic_signal_fence(std::memory_order_acquire);
        n += traceChild(ring->slots[ring->tail].pid, ring->slots[ring->tail].status);
        ring->tail = (ring->tail + 1) % kReapSlots;
    }
    return n;
}

} // namespace

namespace {

// The write end of the pipe on which the daemon tells the starting process
// how its start went; -1 in the foreground and once told.
int startPipe = -1;

// In the starting process: waits for the daemon's word (a status byte, then
// the reason) and exits with that status, the reason on the standard error.
[[noreturn]] void awaitStart(int fd)
{
    char word[512];
    size_t have = 0;
    while (have < sizeof word - 1) {
        ssize_t n = read(fd, word + have, sizeof word - 1 - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    word[have] = '\0';
    if (have == 0) {
        fputs("quilld: the agent ended before it listened\n", stderr);
        exit(2);
    }
    int status = static_cast<unsigned char>(word[0]);
    if (status != 0 && have > 1)
        fprintf(stderr, "quilld: %s", word + 1);
    exit(status);
}

} // namespace

int srv_daemonize(void)
{
    int ends[2];
    if (pipe(ends) != 0) {
        QUILL_TRACE(3, "daemon_init: failed to fork parent process, exiting.\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        QUILL_TRACE(3, "daemon_init: failed to fork parent process, exiting.\n");
        close(ends[0]);
        close(ends[1]);
        return 2;
    }
    if (pid > 0) {
        QUILL_TRACE(1, "daemon_init: parent process goes bye-bye.\n");
        close(ends[1]);
        awaitStart(ends[0]);
    }
    close(ends[0]);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    startPipe = ends[1];
    setsid();
    // A failed chdir or dup leaves the process as it was; neither stops the
    // agent.
    int ignored = chdir("/");
    umask(0);
    int fd = open("/dev/null", O_RDWR);
    if (fd >= 0) {
        ignored = dup(fd);
        ignored = dup(fd);
    }
    (void)ignored;
    return 0;
}

bool srv_tellStarted(int status, const char* reason)
{
    if (startPipe < 0)
        return false;
    char word[512];
    word[0] = static_cast<char>(status);
    size_t length = 1;
    if (reason != nullptr) {
        size_t n = strnlen(reason, sizeof word - 1);
        memcpy(word + 1, reason, n);
        length += n;
    }
    ssize_t ignored = write(startPipe, word, length);
    (void)ignored;
    close(startPipe);
    startPipe = -1;
    return true;
}

int srv_installHandler(int sig, void (*fn)(int))
{
    struct sigaction sa { };
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // persistent, no SA_RESTART
    return sigaction(sig, &sa, nullptr);
}

void srv_setListenDescriptor(int fd)
{
    listenFd = fd;
}

void srv_onSigint(int)
{
    int saved = errno;
    srv_agentFinished = 1;
    int fd = listenFd;
    if (fd >= 0)
        shutdown(fd, SHUT_RD); // a listening socket stops listening: accept returns
    errno = saved;
}

void srv_onSigchld(int)
{
    int saved = errno;
    for (;;) {
        int next = (ring->head + 1) % kReapSlots;
        if (next == ring->tail) {
            reapLeft = 1; // full: the loop reaps the rest itself
            break;
        }
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ring->slots[ring->head].pid = pid;
            ring->slots[ring->head].status = status;
            std::atomic_signal_fence(std::memory_order_release);
            ring->head = next;
            continue;
        }
        if (pid == -1 && errno == EINTR)
            continue;
        break;
    }
    errno = saved;
}

void srv_onSigalrm(int) { }

void srv_onSighup(int)
{
    srv_logReopenRequested = 1;
}

void srv_onChildEnded(void (*fn)(pid_t pid))
{
    childEnded = fn;
}

unsigned srv_reportEndedChildren(void)
{
    int saved = errno;
    unsigned n = drainReaped();
    // Cleared before the reaping, so that a handler stopping at a full ring
    // meanwhile leaves it set for the next call.
    const bool left = reapLeft != 0;
    if (left)
        reapLeft = 0; // written only when set: a page the last fork shares stays shared
    for (; left;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            n += traceChild(pid, status);
            continue;
        }
        if (pid == -1 && errno == EINTR)
            continue;
        break;
    }
    // Children the handler reaped while the loop above ran.
    n += drainReaped();
    errno = saved;
    return n;
}

void srv_awaitEndedChild(void)
{
    sigset_t wake, old;
    sigemptyset(&wake);
    sigaddset(&wake, SIGCHLD);
    sigaddset(&wake, SIGINT);
    sigaddset(&wake, SIGTERM);
    sigprocmask(SIG_BLOCK, &wake, &old);
    // With the three held, nothing can slip in between the test and the
    // wait: sigsuspend lets them in and returns after the handler ran.
    if (ring->tail == ring->head && !srv_agentFinished) {
        sigset_t during = old;
        sigdelset(&during, SIGCHLD);
        sigdelset(&during, SIGINT);
        sigdelset(&during, SIGTERM);
        sigsuspend(&during);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

int srv_keepReapingUnshared(void)
{
    // The ring, then the handler's stack, in one mapping that a child gets
    // empty (zeroes: no child reaped, a stack unused), so that the fork
    // does not share its pages.
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return -1;
    const size_t pageBytes = static_cast<size_t>(page);
    const size_t ringBytes = (sizeof(ReapRing) + pageBytes - 1) / pageBytes * pageBytes;
    constexpr size_t kStackBytes = 64 * 1024; // a frame with the full vector state, and room
    const size_t bytes = ringBytes + kStackBytes;
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return -1;
    if (madvise(area, bytes, MADV_WIPEONFORK) != 0) {
        munmap(area, bytes);
        return -1;
    }
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    ReapRing* moved = static_cast<ReapRing*>(area);
    *moved = *ring;
    ring = moved;
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(area) + ringBytes;
    stack.ss_size = kStackBytes;
    struct sigaction sa { };
    int rc = -1;
    if (sigaltstack(&stack, nullptr) == 0 && sigaction(SIGCHLD, nullptr, &sa) == 0) {
        sa.sa_flags |= SA_ONSTACK;
        rc = sigaction(SIGCHLD, &sa, nullptr);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return rc;
}

namespace {

// The last block srv_fillHeapHoles held: written so that no allocation of
// it is optimised away.
void* volatile lastHeld = nullptr;

} // namespace

size_t srv_fillHeapHoles(void)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) && !defined(__SANITIZE_ADDRESS__)
    // A block from a hole leaves the top (keepcost) and the heap (arena)
    // as they were: it is held and the same size asked again. A block cut
    // from the top ends that size: a large one goes back into the top, a
    // small one is held too (freed, it would wait in the thread's cache
    // and be a child's first block, on a page the parent wrote). Sizes
    // shrink by a quarter, so few small blocks are cut from the top; a
    // remainder of a larger hole is taken by a smaller size.
    constexpr size_t kLargest = 64 * 1024; // below the mmap threshold
    constexpr size_t kCached = 1024;       // at most what the cache keeps
    constexpr size_t kGranule = 16;
    constexpr size_t kTopRoom = 128 * 1024; // glibc's own top pad
    size_t held = 0;
    size_t size = kLargest;
    while (size >= kGranule) {
        const struct mallinfo2 before = mallinfo2();
        void* block = malloc(size);
        if (block == nullptr)
            break;
        const struct mallinfo2 after = mallinfo2();
        const bool fromHole = after.keepcost == before.keepcost && after.arena == before.arena;
        if (fromHole || size <= kCached) {
            lastHeld = block; // never freed
            held += size;
        } else {
            free(block);
        }
        if (!fromHole)
            size = size > 4 * kGranule ? size - size / 4 : size - kGranule;
    }
    // The thread's cache keeps freed small blocks by exact size, out of
    // the counts above: each cached size is asked until the top answers.
    for (size = kGranule; size <= kCached; size += kGranule) {
        for (;;) {
            const struct mallinfo2 before = mallinfo2();
            void* block = malloc(size);
            if (block == nullptr)
                break;
            lastHeld = block;
            held += size;
            const struct mallinfo2 after = mallinfo2();
            if (after.keepcost != before.keepcost || after.arena != before.arena)
                break;
        }
    }
    // Room left at the top for a child's first blocks, which a trim to
    // nothing would make it ask the system for.
    malloc_trim(kTopRoom);
    return held;
#else
    return 0;
#endif
}
