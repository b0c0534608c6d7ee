// sanscan: the query chain of the local pipe of query tools, run against
// the agents of many hosts, giving the query-argument lines the pipe would
// give on each host.
//
// One HostJob per host operand. A job walks the chain one HTTP/1.0
// exchange at a time over a non-blocking socket (existence GET, then the
// HBA, HBA asset, LUN, target mapping and IE topology POSTs), reads each
// answer with the response reader as it arrives, and turns the records into
// lines with the tools' own line code, as each tool would. The program's
// loop polls every active job's socket (at most JOBS at a time) and writes
// the jobs' lines in operand order.
//
// Invariants:
//  - A job is idle (not started), active (fd open or about to be), or
//    finished: `done` set, with `lines` complete or `reason` set (failed).
//  - Every byte of an answer counts against SANSCAN_MAX_RESPONSE; the head
//    against SANSCAN_MAX_HEAD. Nothing of an answer is held but the head
//    and what the reader keeps as records.
//  - `deadline` bounds the whole chain of the host, from its start.
//  - A failed job keeps no lines; its reason is one line of text.
//  - A host is told apart by its identity: the host name and host
//    identifier of its existence answer and the port WWNs of its adapters
//    (HBA answer), which no other host's adapters share. After the HBA
//    answer a job waits (SANSCAN_PHASE_WAITING, no socket) until the program
//    decides whether an earlier operand reached the same host: then it is
//    finished as that operand's duplicate (duplicateOf) and asked nothing
//    more; else it goes on (sanscan_resumeJob).
//  - Hosts that report one host name but are not the same host are told
//    apart in their lines by NAME@OPERAND (sanscan_qualifyHost).
#ifndef QUILL_SANSCAN_H
#define QUILL_SANSCAN_H

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assets.h"
#include "vector.h"

struct Sbuf;
struct AgentResponse;
struct ResponseReader;

#define SANSCAN_DEFAULT_PORT "8320"
#define SANSCAN_DEFAULT_JOBS 16
#define SANSCAN_DEFAULT_SECONDS 300
// Largest answer accepted: far above what the agent sends for any real SAN.
#define SANSCAN_MAX_RESPONSE (256ull << 20)
// Largest answer head (status line and headers).
#define SANSCAN_MAX_HEAD (64u << 10)

// Settings shared by every job.
struct ScanSettings {
    const char* defaultPort; // -p, or SANSCAN_DEFAULT_PORT
    int seconds;             // -T: time limit of each host's chain
    const char* xmlDir;      // -x DIR, or null
    int qualify;             // 1: device names carry "host:" (more than one host)
};

enum JobPhase {
    SANSCAN_PHASE_IDLE = 0,
    SANSCAN_PHASE_CONNECTING,
    SANSCAN_PHASE_SENDING,
    SANSCAN_PHASE_READING,
    SANSCAN_PHASE_WAITING, // identified, waiting for the program's decision
    SANSCAN_PHASE_DONE,
};

struct HostJob {
    const char* operand;          // as given (borrowed)
    char host[256];               // name or address to resolve
    char port[16];                // service to connect to
    const ScanSettings* settings; // borrowed
    struct addrinfo* addresses;   // owned, from getaddrinfo
    struct addrinfo* address;     // the one being tried, or the one that answered
    int addressFixed;             // 1 once an address answered: the rest of the chain uses it
    int lastErrno;                // of the last failed connect
    int step;                     // index into the chain
    int phase;                    // JobPhase
    int fd;                       // -1 when closed
    Sbuf* request;                // owned: the request being sent
    size_t sent;                  // bytes of request sent
    Sbuf* head;                   // owned: the answer head while it is read
    int headDone;                 // 1 once the head ended
    uint64_t received;            // bytes of the answer so far
    AgentResponse* response;      // owned: the records of this answer
    ResponseReader* reader;       // owned: over response
    FILE* xmlFile;                // owned: -x copy of this answer, or null
    HostAsset hostAsset;          // what the existence answer said
    PtrVector* lines;             // owned QueryArgument: the host's lines
    char* identity;               // owned: host name, identifier, adapter ports; null until the HBA answer
    int duplicateOf;              // index of the earlier operand of the same host, or -1
    int64_t waitingSince;         // when SANSCAN_PHASE_WAITING began
    int64_t deadline;             // monotonic milliseconds
    int done;
    int noAdapters;   // 1 when the agent reported no adapter (said on stderr)
    char reason[256]; // why it failed; empty when it did not
};

// --- Jobs ---

// Splits an operand into host and port: "name", "name:port", "1.2.3.4:port",
// "[v6]" or "[v6]:port"; an address with several colons and no brackets is
// an IPv6 address without port. 0, or -1 when the operand is malformed.
int sanscan_splitOperand(const char* operand, const char* defaultPort, char* host, size_t hostSize,
                         char* port, size_t portSize);

// A file name made of the operand: every character other than letters,
// digits, '.', '-' and '_' becomes '_'; never empty.
void sanscan_safeName(const char* text, char* out, size_t size);

void sanscan_initJob(HostJob* job, const char* operand, const ScanSettings* settings);
void sanscan_freeJob(HostJob* job);

// Resolves the host and starts the chain; the job may be finished (failed)
// on return.
void sanscan_startJob(HostJob* job, int64_t now);
// The poll events the job waits for (0 when it has no socket).
short sanscan_jobEvents(const HostJob* job);
// Reacts to poll's revents on the job's socket.
void sanscan_jobReady(HostJob* job, short revents, int64_t now);
// Fails the job when its time is up (never while it waits: the jobs it
// waits for have limits of their own).
void sanscan_checkTime(HostJob* job, int64_t now);

// Whether the job answered its existence query (its host name and
// identifier are known).
bool sanscan_jobAnswered(const HostJob* job);
// Goes on with a waiting job's chain; the time it waited does not count
// against its time limit.
void sanscan_resumeJob(HostJob* job, int64_t now);
// Finishes a waiting job as the duplicate of operand `index`: it keeps no
// lines and is asked nothing more.
void sanscan_finishDuplicate(HostJob* job, int index);
// Writes the host name of every line that carries it (`a` lines, and the
// "NAME:DEVICE" names of `P` and `x` lines) as NAME@OPERAND. 0, or -1
// when memory is short (lines then unchanged from the first that failed).
int sanscan_qualifyHost(HostJob* job);

// Monotonic clock in milliseconds.
int64_t sanscan_now(void);

#endif
