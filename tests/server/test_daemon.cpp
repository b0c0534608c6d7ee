// The server's reaping of ended children: the SIGCHLD handler's record and
// the loop's own reaping when that record was full.
#include <csignal>
#include <cstdlib>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon.h"

namespace {

unsigned ended = 0;

void countEnded(pid_t)
{
    ended++;
}

void setSigchldHeld(int how)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(how, &set, nullptr);
}

// Forks count children that end at once and waits, without reaping, until
// all of them have ended; SIGCHLD is held meanwhile, so the handler runs
// once for all of them when it is let in.
void endChildren(int count)
{
    setSigchldHeld(SIG_BLOCK);
    for (int i = 0; i < count; i++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(0);
        siginfo_t info {};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    setSigchldHeld(SIG_UNBLOCK);
}

// Every child is reported once, whether the handler reaped it or left it
// to the loop because its record was full (more children ended at once
// than it holds); the same once the record and the handler's stack are in
// memory children do not inherit.
TEST(ReapedChildren, EveryEndedChildIsReportedOnce)
{
    ASSERT_EQ(srv_installHandler(SIGCHLD, srv_onSigchld), 0);
    srv_onChildEnded(countEnded);
    EXPECT_EQ(srv_reportEndedChildren(), 0u);

    for (bool unshared : {false, true}) {
        if (unshared) {
            ASSERT_EQ(srv_keepReapingUnshared(), 0);
        }
        const int rounds[] = {1, 3, 600};
        for (int count : rounds) {
            ended = 0;
            endChildren(count);
            unsigned reported = 0;
            // The first call drains what the handler holds and reaps what
            // it left; later calls find nothing more.
            for (int i = 0; i < 3; i++)
                reported += srv_reportEndedChildren();
            EXPECT_EQ(reported, static_cast<unsigned>(count)) << count << " children, unshared " << unshared;
            EXPECT_EQ(ended, static_cast<unsigned>(count));
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
        }
    }
}

// After the move a child gets the record empty and a stack of its own: its
// handler, on that stack, reaps and reports a child of its own, and a
// handler of a library that asks for the alternate stack runs too.
TEST(ReapedChildren, AChildReapsOnAFreshRecord)
{
    ASSERT_EQ(srv_installHandler(SIGCHLD, srv_onSigchld), 0);
    srv_onChildEnded(countEnded);
    ASSERT_EQ(srv_keepReapingUnshared(), 0);
    setSigchldHeld(SIG_BLOCK); // this test reaps its child itself
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setSigchldHeld(SIG_UNBLOCK);
        ended = 0;
        srv_reportEndedChildren();
        endChildren(2);
        unsigned reported = 0;
        for (int i = 0; i < 3; i++)
            reported += srv_reportEndedChildren();
        struct sigaction onStack { };
        onStack.sa_handler = [](int) {};
        onStack.sa_flags = SA_ONSTACK;
        sigaction(SIGUSR1, &onStack, nullptr);
        raise(SIGUSR1);
        _exit(reported == 2 && ended == 2 ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    setSigchldHeld(SIG_UNBLOCK);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Holes of many sizes (every other block of a run freed, some of them
// small enough for the thread's cache): afterwards no free block is left
// below the top, the heap has not grown, and the next block is cut from
// the top.
TEST(HeapHoles, FilledWithoutGrowingTheHeap)
{
    constexpr int kBlocks = 400;
    static void* blocks[kBlocks];
    for (int i = 0; i < kBlocks; i++)
        blocks[i] = malloc(static_cast<size_t>(16 + (i * 37) % 3000));
    size_t freed = 0;
    for (int i = 0; i < kBlocks; i += 2) {
        freed += malloc_usable_size(blocks[i]);
        free(blocks[i]);
        blocks[i] = nullptr;
    }
    const struct mallinfo2 before = mallinfo2();
    ASSERT_GT(before.fordblks - before.keepcost, 0u);

    EXPECT_GE(srv_fillHeapHoles(), freed / 2);

    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.fordblks - after.keepcost, 0u);
    EXPECT_LE(after.arena, before.arena);
    static void* volatile next; // volatile: the block is not optimised away
    next = malloc(100);
    const struct mallinfo2 last = mallinfo2();
    EXPECT_LT(last.keepcost, after.keepcost);
    free(next);
    for (void* b : blocks)
        free(b);
}
#endif
