// Daemonizing and the server process's signal handlers.
#include "daemon.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

volatile sig_atomic_t AgentFinished = 0;
volatile sig_atomic_t LogReopenRequested = 0;

namespace {

volatile sig_atomic_t listenFd = -1;

// Children reaped in signal context, waiting to be traced. The handler is
// the only writer of `head` and of the slots it fills; the server loop the
// only writer of `tail`. When the ring is full the handler stops reaping
// and leaves the rest to daemon_reportEndedChildren.
constexpr int kReapSlots = 256;

struct Reaped {
    pid_t pid;
    int status;
};

Reaped reaped[kReapSlots];
volatile sig_atomic_t head = 0;
volatile sig_atomic_t tail = 0;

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
    while (tail != head) {
        std::atomic_signal_fence(std::memory_order_acquire);
        n += traceChild(reaped[tail].pid, reaped[tail].status);
        tail = (tail + 1) % kReapSlots;
    }
    return n;
}

} // namespace

int daemon_init(void)
{
    pid_t pid = fork();
    if (pid < 0) {
        QUILL_TRACE(3, "daemon_init: failed to fork parent process, exiting.\n");
        return 2;
    }
    if (pid > 0) {
        QUILL_TRACE(1, "daemon_init: parent process goes bye-bye.\n");
        exit(0);
    }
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

int daemon_installHandler(int sig, void (*fn)(int))
{
    struct sigaction sa { };
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // persistent, no SA_RESTART
    return sigaction(sig, &sa, nullptr);
}

void daemon_setListenDescriptor(int fd)
{
    listenFd = fd;
}

void sigintHandler(int)
{
    int saved = errno;
    AgentFinished = 1;
    int fd = listenFd;
    if (fd >= 0)
        shutdown(fd, SHUT_RD); // a listening socket stops listening: accept returns
    errno = saved;
}

void sigchldHandler(int)
{
    int saved = errno;
    for (;;) {
        int next = (head + 1) % kReapSlots;
        if (next == tail)
            break; // full: the loop reaps the rest itself
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            reaped[head].pid = pid;
            reaped[head].status = status;
            std::atomic_signal_fence(std::memory_order_release);
            head = next;
            continue;
        }
        if (pid == -1 && errno == EINTR)
            continue;
        break;
    }
    errno = saved;
}

void sigalarmHandler(int) { }

void sighupHandler(int)
{
    LogReopenRequested = 1;
}

void daemon_onChildEnded(void (*fn)(pid_t pid))
{
    childEnded = fn;
}

unsigned daemon_reportEndedChildren(void)
{
    int saved = errno;
    unsigned n = drainReaped();
    for (;;) {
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

void daemon_awaitEndedChild(void)
{
    sigset_t wake, old;
    sigemptyset(&wake);
    sigaddset(&wake, SIGCHLD);
    sigaddset(&wake, SIGINT);
    sigaddset(&wake, SIGTERM);
    sigprocmask(SIG_BLOCK, &wake, &old);
    // With the three held, nothing can slip in between the test and the
    // wait: sigsuspend lets them in and returns after the handler ran.
    if (tail == head && !AgentFinished) {
        sigset_t during = old;
        sigdelset(&during, SIGCHLD);
        sigdelset(&during, SIGINT);
        sigdelset(&during, SIGTERM);
        sigsuspend(&during);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}
