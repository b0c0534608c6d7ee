// The server process's daemonizing, signal handling and count of
// connection children.
#ifndef QUILL_DAEMON_H
#define QUILL_DAEMON_H

#include <csignal>
#include <cstddef>

// --- Daemonizing ---

// Forks; the new process leads a new session with "/" as working directory
// and file-creation mask 0, and returns 0. The starting process waits until
// the daemon says through srv_tellStarted how its start went and exits with
// that status (the reason of a failure on its standard error; status 2 when
// the daemon ends without a word). Returns 2 when the fork fails.
int srv_daemonize(void);

// In the daemon: tells the starting process that the agent listens
// (status 0) or could not start (status and reason, one line). Only the
// first call counts. False in the foreground or once told.
bool srv_tellStarted(int status, const char* reason);

// --- Signals ---
//
// Handlers are installed persistently and without restarting interrupted
// calls, so a signal that arrives while the server waits in accept makes the
// accept fail with EINTR.

// Set to 1 by srv_onSigint; tested by the server loop after each accept.
extern volatile sig_atomic_t srv_agentFinished;

// Installs fn for sig: persistent, interrupted calls not restarted.
// 0 on success, -1 on failure.
int srv_installHandler(int sig, void (*fn)(int));

// The listening descriptor that a termination request shuts down, so that
// a server waiting in accept (or about to) wakes up at once; -1 for none.
// The server sets it after binding; a connection child sets -1 before it
// closes its copy of the listening socket.
void srv_setListenDescriptor(int fd);

// SIGINT and SIGTERM: sets srv_agentFinished and wakes the accept.
void srv_onSigint(int sig);

// SIGCHLD: reaps every ended child without blocking and records its
// process id and wait status for srv_reportEndedChildren. Nothing is
// traced here: the trace call is not safe in signal context.
void srv_onSigchld(int sig);

// SIGALRM: does nothing; it only interrupts the final wait at shutdown.
void srv_onSigalrm(int sig);

// Set to 1 by srv_onSighup; the server loop reopens the trace log and
// clears it.
extern volatile sig_atomic_t srv_logReopenRequested;

// SIGHUP: asks the server loop to reopen the trace log (after a rotation);
// the agent goes on serving.
void srv_onSighup(int sig);

// Called with the process id of every child srv_reportEndedChildren
// reports (the server's record of which address each child serves); null
// for none.
void srv_onChildEnded(void (*fn)(pid_t pid));

// Traces "Child %u exited with status %d\n" (level 1) for every child that
// srv_onSigchld reaped since the last call, then reaps and traces any
// ended child the handler left (at the first call, and after its record
// of reaped children was full); returns how many ended. Called from the server
// loop, outside signal context.
unsigned srv_reportEndedChildren(void);

// Waits until a child has ended (and been reaped by srv_onSigchld) or a
// termination request has arrived; returns at once when one already has.
void srv_awaitEndedChild(void);

// Moves the record of reaped children, and the stack the SIGCHLD handler
// runs on, into memory a child gets empty (MADV_WIPEONFORK): the server
// writes both at every connection, and a page it shares with a child is
// copied at its first write. A child sees no reaped child and a fresh
// stack, so its handler works as before. Called in the server process
// before its first fork, with the SIGCHLD handler installed. 0 when moved;
// -1 when the record stays where it was (the handler then runs on the
// process's stack, as before).
int srv_keepReapingUnshared(void);

// --- The heap children inherit ---

// Takes for good every free block of this process's heap below its top
// (through malloc, largest first), so that a child forked afterwards
// allocates from the top: its blocks lie on a few pages of its own
// instead of on many pages shared with the parent, each of which its first
// write would copy. The heap does not grow; what is held stays allocated
// for the life of the process. Returns the bytes held; 0 when the
// allocator is not glibc's (or under the address sanitizer).
size_t srv_fillHeapHoles(void);

#endif
