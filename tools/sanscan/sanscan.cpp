// sanscan: asks the agents of many hosts, in parallel, what the local pipe
// of query tools asks on each host, and writes the query-argument lines of
// every host that answered, host after host in operand order. A host
// reached under two operands is asked once; hosts that report one host name
// are told apart as NAME@OPERAND.
//
// Exit status: 0 every host answered, 1 usage error, 2 out of memory,
// 3 at least one host could not be asked (each named on stderr), 4 stdin
// (-i) could not be read.
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "args.h"
#include "htable.h"
#include "sanscan.h"
#include "trace.h"

namespace {

constexpr const char* kUsage[] = {
    "Usage:  sanscan [-p PORT] [-j JOBS] [-T SECONDS] [-x DIR] [-i] [-t #] HOST[:PORT]...",
    "        sanscan -h",
    "",
    "Asks the Quill agent of every HOST for what the local pipe",
    "  adapterscan -b | targetscan -i -b | unitscan -i -b | bindscan -i -b | switchscan -i -b",
    "finds on that host, and writes the same query-argument lines to stdout,",
    "one host after another in the order given (pipe them into pathview -i).",
    "",
    "HOST is a name, an IPv4 address, or an IPv6 address in brackets ([::1]:8320).",
    "With more than one HOST, OS device names are written as HOST:DEVICE.",
    "Hosts that report one host name are written as NAME@HOST (the HOST as given);",
    "a host reached under two HOSTs is asked once and named once on stderr.",
    "",
    "-p PORT:    Agent port for hosts given without one (default 8320).",
    "-j JOBS:    Ask at most JOBS hosts at a time (default 16).",
    "-T SECONDS: Time limit of each host's whole chain of queries (default 300).",
    "-x DIR:     Also keep every answer as DIR/HOST.N-QUERY.xml.",
    "-i:         Read more hosts from stdin, one per line.",
    "-t #:       Set tracing to specified numeric level [0-3]",
    "-h:         Display this help list to stderr.",
    "",
    "A host that cannot be asked is named on stderr with the reason and its",
    "lines are left out; the exit status is then 3 (1: usage error, 2: out of",
    "memory, 4: stdin could not be read).",
};

void usage()
{
    for (const char* line : kUsage)
        fprintf(stderr, "%s\n", line);
}

// A positive decimal number, or -1.
long positive(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    return (errno != 0 || end == text || *end != '\0' || n < 1) ? -1 : n;
}

// Hosts from stdin: one per line, blank lines and '#' comments skipped.
// The texts are kept in `store` (owned strings). 0, -1 when memory is
// short, -2 when stdin could not be read (errno set).
int readHosts(PtrVector* store)
{
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, stdin)) >= 0) {
        while (n > 0 &&
               (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
            line[--n] = '\0';
        char* start = line;
        while (*start == ' ' || *start == '\t')
            ++start;
        if (*start == '\0' || *start == '#')
            continue;
        char* copy = strdup(start);
        if (copy == nullptr || vectorAppend(store, copy) == nullptr) {
            free(copy);
            free(line);
            return -1;
        }
    }
    int failed = ferror(stdin);
    free(line);
    return failed ? -2 : 0;
}

// A command line sanscan cannot run with: what was wrong, the usage line;
// the caller exits with status 1.
int usageError(const char* what, const char* value)
{
    fprintf(stderr, "sanscan: %s: %s\n", what, value);
    fprintf(stderr, "%s\n", kUsage[0]);
    return 1;
}

// -x: a folder sanscan can write into, checked once before any host.
bool writableFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

// Decides a job that waits after its HBA answer: the duplicate of the
// first earlier operand that reached the same host, or on with its chain.
// It waits while an earlier job that may be the same host has not told
// its identity: one still without its existence answer, or of the same
// host name and identifier without its HBA answer. (Every earlier job has
// started; the earliest job not finished never waits.)
void resolve(HostJob* all, int index, int64_t now)
{
    HostJob* job = &all[index];
    for (int j = 0; j < index; ++j) {
        const HostJob* e = &all[j];
        if (e->reason[0] != '\0' || e->duplicateOf >= 0)
            continue;
        if (!sanscan_jobAnswered(e))
            return; // its answers decide
        if (strcmp(e->hostAsset.hostName, job->hostAsset.hostName) != 0 ||
            strcmp(e->hostAsset.uniqueIdentifier, job->hostAsset.uniqueIdentifier) != 0)
            continue;
        if (e->identity == nullptr)
            return;
        if (strcmp(e->identity, job->identity) == 0) {
            sanscan_finishDuplicate(job, j);
            return;
        }
    }
    sanscan_resumeJob(job, now);
}

// Once every job is finished: drops the duplicates the race let through,
// qualifies the hosts that share a host name, and writes every host's
// lines in operand order (the failed and the duplicate hosts named on
// stderr). Returns the number of hosts that failed, or -1 when memory is
// short.
int writeAll(HostJob* all, int count)
{
    HashMap* identities = htableCreateStringTable(static_cast<uint32_t>(count) | 1);
    HashMap* names = htableCreateStringTable(static_cast<uint32_t>(count) | 1);
    bool ok = identities != nullptr && names != nullptr;
    // Kept hosts by identity, and by host name how many: the count as a
    // pointer value, 1 or 2 (two or more).
    static char one, two;
    for (int i = 0; i < count && ok; ++i) {
        HostJob* job = &all[i];
        if (job->reason[0] != '\0' || job->duplicateOf >= 0 || job->identity == nullptr)
            continue;
        auto* first = static_cast<HostJob*>(htableGet(identities, job->identity));
        if (first != nullptr) {
            job->duplicateOf = static_cast<int>(first - all);
            continue;
        }
        const char* name = job->hostAsset.hostName;
        void* seen = htableGet(names, name);
        ok = htablePut(identities, job->identity, job) != nullptr &&
             htablePut(names, const_cast<char*>(name), seen == nullptr ? &one : &two) != nullptr;
    }
    int failed = 0;
    for (int i = 0; i < count && ok; ++i) {
        HostJob* job = &all[i];
        if (job->reason[0] != '\0') {
            fprintf(stderr, "sanscan: %s: %s\n", job->operand, job->reason);
            ++failed;
        } else if (job->duplicateOf >= 0) {
            fprintf(stderr, "sanscan: %s: the same host as %s (%s), asked once\n", job->operand,
                    all[job->duplicateOf].operand, job->hostAsset.hostName);
        } else {
            if (job->noAdapters)
                fprintf(stderr, "sanscan: %s: this host has no FC adapter\n", job->operand);
            if (htableGet(names, job->hostAsset.hostName) == &two && sanscan_qualifyHost(job) != 0)
                ok = false;
            args_printQueryArgs(stdout, job->lines);
        }
    }
    htableDestroy(identities);
    htableDestroy(names);
    fflush(stdout);
    return ok ? failed : -1;
}

// Runs every job, at most `jobs` at a time, then writes every host's lines
// (writeAll): whether a host's name is shared is known only when every
// host has answered. Returns the number of hosts that failed, or -1.
int runJobs(HostJob* all, int count, int jobs)
{
    struct pollfd* fds =
        static_cast<struct pollfd*>(calloc(static_cast<size_t>(jobs), sizeof(struct pollfd)));
    int* which = static_cast<int*>(calloc(static_cast<size_t>(jobs), sizeof(int)));
    if (fds == nullptr || which == nullptr) {
        free(fds);
        free(which);
        return -1;
    }
    int next = 0, finished = 0, active = 0;
    while (finished < count) {
        int64_t now = sanscan_now();
        while (active < jobs && next < count) {
            sanscan_startJob(&all[next++], now);
            ++active;
        }
        // Collect the sockets; finished jobs leave the active set.
        int nfds = 0;
        int64_t wait = -1;
        active = 0;
        for (int i = finished; i < next; ++i) {
            HostJob* job = &all[i];
            if (job->done)
                continue;
            ++active;
            if (job->phase == SANSCAN_PHASE_WAITING)
                continue; // no socket and no time limit while it waits
            fds[nfds].fd = job->fd;
            fds[nfds].events = sanscan_jobEvents(job);
            fds[nfds].revents = 0;
            which[nfds++] = i;
            int64_t left = job->deadline - now;
            if (wait < 0 || left < wait)
                wait = left < 0 ? 0 : left;
        }
        if (nfds > 0) {
            int rc = poll(fds, static_cast<nfds_t>(nfds), static_cast<int>(wait > 60000 ? 60000 : wait));
            if (rc < 0 && errno != EINTR)
                break;
            now = sanscan_now();
            for (int k = 0; k < nfds; ++k) {
                HostJob* job = &all[which[k]];
                if (fds[k].revents != 0)
                    sanscan_jobReady(job, fds[k].revents, now);
                sanscan_checkTime(job, now);
                if (job->done)
                    --active;
            }
        }
        // Identified jobs, in operand order: an earlier one decides first.
        for (int i = finished; i < next; ++i) {
            if (!all[i].done && all[i].phase == SANSCAN_PHASE_WAITING) {
                resolve(all, i, now);
                if (all[i].done)
                    --active;
            }
        }
        while (finished < count && all[finished].done)
            ++finished;
    }
    free(fds);
    free(which);
    for (int i = finished; i < count; ++i) // poll itself failed
        if (!all[i].done)
            snprintf(all[i].reason, sizeof all[i].reason, "cannot wait for the answer: %s", strerror(errno));
    int failed = writeAll(all, count);
    for (int i = 0; i < count; ++i)
        sanscan_freeJob(&all[i]);
    return failed;
}

} // namespace

int main(int argc, char** argv)
{
    ScanSettings settings = {SANSCAN_DEFAULT_PORT, SANSCAN_DEFAULT_SECONDS, nullptr, 0};
    long jobs = SANSCAN_DEFAULT_JOBS;
    int level = 0, fromStdin = 0, help = 0, c;
    opterr = 0;
    while ((c = getopt(argc, argv, "+p:j:T:x:it:h")) != -1) {
        switch (c) {
        case 'p': {
            char host[8], port[16];
            if (sanscan_splitOperand("h", optarg, host, sizeof host, port, sizeof port) != 0)
                return usageError("bad port (a whole number from 1 to 65535)", optarg);
            settings.defaultPort = optarg;
            break;
        }
        case 'j':
            jobs = positive(optarg);
            if (jobs < 1)
                return usageError("bad job count (a whole number from 1 up)", optarg);
            break;
        case 'T': {
            long s = positive(optarg);
            if (s < 1 || s > 86400 * 7)
                return usageError("bad time limit (seconds, a whole number from 1 to 604800)", optarg);
            settings.seconds = static_cast<int>(s);
            break;
        }
        case 'x': settings.xmlDir = optarg; break;
        case 'i': fromStdin = 1; break;
        case 't': {
            long l = optarg[0] >= '0' && optarg[0] <= '9' ? positive(optarg) : -1;
            if (strcmp(optarg, "0") != 0 && (l < 1 || l > 3))
                return usageError("bad trace level (0, 1, 2 or 3)", optarg);
            level = l < 0 ? 0 : static_cast<int>(l);
            break;
        }
        case 'h': help = 1; break;
        default: {
            char text[3] = {'-', static_cast<char>(optopt), '\0'};
            if (optopt != 0 && strchr("pjTxt", optopt) != nullptr)
                return usageError("option needs a value", text);
            return usageError("unknown option", optopt != 0 ? text : argv[optind - 1]);
        }
        }
    }
    if (help) {
        usage();
        return 1;
    }
    if (settings.xmlDir != nullptr && !writableFolder(settings.xmlDir))
        return usageError("-x needs a folder sanscan can write into", settings.xmlDir);
    PtrVector* hosts = vectorCreateOwning(64, free);
    if (hosts == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    // The operands go with the list on every way out.
    std::unique_ptr<PtrVector, void (*)(PtrVector*)> hostsHeld(hosts, vectorDestroy);
    for (int i = optind; i < argc; ++i) {
        char* copy = strdup(argv[i]);
        if (copy == nullptr || vectorAppend(hosts, copy) == nullptr) {
            free(copy); // a refused copy is still ours
            fprintf(stderr, "Memory allocation failure, aborting.\n");
            return 2;
        }
    }
    int read = fromStdin ? readHosts(hosts) : 0;
    if (read == -2) {
        fprintf(stderr, "sanscan: cannot read the standard input: %s\n", strerror(errno));
        return 4;
    }
    if (read != 0) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    int count = static_cast<int>(vectorSize(hosts));
    if (count == 0) {
        usage();
        return 1;
    }
    // Every operand is checked before any host is asked.
    for (int i = 0; i < count; ++i) {
        const char* operand = static_cast<const char*>(vectorElementAt(hosts, i));
        char host[256], port[16];
        if (sanscan_splitOperand(operand, settings.defaultPort, host, sizeof host, port, sizeof port) != 0)
            return usageError("bad host (HOST, HOST:PORT or [ADDRESS]:PORT, PORT from 1 to 65535)", operand);
    }
    traceInit(level, args_traceFile);
    signal(SIGPIPE, SIG_IGN);
    settings.qualify = count > 1;
    HostJob* all = static_cast<HostJob*>(calloc(static_cast<size_t>(count), sizeof(HostJob)));
    if (all == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    for (int i = 0; i < count; ++i)
        sanscan_initJob(&all[i], static_cast<const char*>(vectorElementAt(hosts, i)), &settings);
    QUILL_TRACE(TRACE_INFO, "sanscan: %d hosts, %ld at a time, %d s each\n", count, jobs, settings.seconds);
    int failed = runJobs(all, count, jobs < count ? static_cast<int>(jobs) : count);
    free(all);
    if (failed < 0) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    return failed > 0 ? 3 : 0;
}
