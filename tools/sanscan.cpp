// sanscan: asks the agents of many hosts, in parallel, what the local pipe
// of query tools asks on each host, and writes the query-argument lines of
// every host that answered, host after host in operand order.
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

#include "args.h"
#include "sanscan.h"
#include "trace.h"

namespace {

// Turns operands, and with -i the lines of stdin, into one list of host texts, then runs a HostJob
// for each through a single poll loop. main checks the whole command line and each operand before
// runJobs starts the first job. The jobs move forward through the sanscan_ calls: start, events,
// ready, check time, free. A job ends with done set, and its reason text tells failure from
// success. Lines of a job that finishes early stay in memory until the hosts before it are
// finished, which keeps the output in operand order.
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
    // strtol leaves errno alone on success, so it is cleared first to make an overflow visible.
    // "12" gives 12; "", "12x", "0" and "-3" all give -1.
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
        // Trailing blanks go together with the line end, CR LF included: "  db1 \r\n" becomes "
        // db1" here and "db1" once the leading blanks are skipped.
        while (n > 0 &&
               (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
            line[--n] = '\0';
        char* start = line;
        while (*start == ' ' || *start == '\t')
            ++start;
        // A '#' counts only as the first character after the blanks; later in a line it stays part
        // of the host text.
        if (*start == '\0' || *start == '#')
            continue;
        // getline reuses its buffer for the next line, so the list needs a copy of its own.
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
    // Only the first usage line is printed, so kUsage[0] has to stay the synopsis.
    fprintf(stderr, "%s\n", kUsage[0]);
    return 1;
}

// -x: a folder sanscan can write into, checked once before any host.
bool writableFolder(const char* path)
{
    struct stat st;
    // Creating files in a folder takes search permission as well as write permission, hence X_OK.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

// Runs every job, at most `jobs` at a time, writing each host's lines once
// it and every host before it are finished. Returns the number of hosts
// that failed.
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
    // Jobs below written are printed and freed, those from written up to next are started, and
    // those from next on are untouched. With two at a time and a slow first host, the third starts
    // as soon as the second is done, so this window can grow wider than jobs.
    int next = 0, written = 0, active = 0, failed = 0;
    while (written < count) {
        int64_t now = sanscan_now();
        while (active < jobs && next < count) {
            sanscan_startJob(&all[next++], now);
            ++active;
        }
        // Collect the sockets; finished jobs leave the active set.
        int nfds = 0;
        // -1 means no deadline seen yet. It never reaches poll, where it would mean waiting
        // without limit, because each collected job sets wait to 0 or more.
        int64_t wait = -1;
        active = 0;
        for (int i = written; i < next; ++i) {
            HostJob* job = &all[i];
            if (job->done)
                continue;
            ++active;
            fds[nfds].fd = job->fd;
            fds[nfds].events = sanscan_jobEvents(job);
            fds[nfds].revents = 0;
            // Finished jobs get no poll slot, so slot k and job index differ; which maps the slot
            // back to its job.
            which[nfds++] = i;
            int64_t left = job->deadline - now;
            if (wait < 0 || left < wait)
                wait = left < 0 ? 0 : left;
        }
        // With no socket to wait for, every started job is already done, for example because it
        // failed at its start. The write loop below then moves past them and the next round starts
        // more.
        if (nfds > 0) {
            // The wait ends at the nearest deadline or after 60000 ms; an early wake-up only leads
            // to another round. An interrupted poll is not an error, since the deadlines are still
            // checked below.
            int rc = poll(fds, static_cast<nfds_t>(nfds), static_cast<int>(wait > 60000 ? 60000 : wait));
            if (rc < 0 && errno != EINTR)
                break;
            // poll may have slept for a long time, so the deadlines need a fresh clock reading.
            now = sanscan_now();
            for (int k = 0; k < nfds; ++k) {
                HostJob* job = &all[which[k]];
                if (fds[k].revents != 0)
                    sanscan_jobReady(job, fds[k].revents, now);
                // Checked with or without a socket event, so a host that stays silent still runs
                // out of time.
                sanscan_checkTime(job, now);
                if (job->done)
                    --active;
            }
        }
        // Write what is complete, in operand order.
        while (written < count && all[written].done) {
            HostJob* job = &all[written++];
            if (job->reason[0] != '\0') {
                fprintf(stderr, "sanscan: %s: %s\n", job->operand, job->reason);
                ++failed;
            } else {
                if (job->noAdapters)
                    fprintf(stderr, "sanscan: %s: this host has no FC adapter\n", job->operand);
                quillt_printQueryArgs(stdout, job->lines);
            }
            // written has already moved past this job, so no later round touches it again.
            sanscan_freeJob(job);
        }
        fflush(stdout);
    }
    free(fds);
    free(which);
    return failed;
}

} // namespace

int main(int argc, char** argv)
{
    ScanSettings settings = {SANSCAN_DEFAULT_PORT, SANSCAN_DEFAULT_SECONDS, nullptr, 0};
    long jobs = SANSCAN_DEFAULT_JOBS;
    int level = 0, fromStdin = 0, help = 0, c;
    // Silences getopt's own messages; usageError reports instead. The leading '+' in the option
    // string ends option parsing at the first operand.
    opterr = 0;
    while ((c = getopt(argc, argv, "+p:j:T:x:it:h")) != -1) {
        switch (c) {
        case 'p': {
            char host[8], port[16];
            // The value is tried as the default port of a dummy host, so -p obeys the same rules
            // as a port in an operand.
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
            // positive gives -1 for "0", so that level is let through by the strcmp below and
            // becomes 0. The digit test refuses forms strtol would take, such as "+2" or " 2".
            long l = optarg[0] >= '0' && optarg[0] <= '9' ? positive(optarg) : -1;
            if (strcmp(optarg, "0") != 0 && (l < 1 || l > 3))
                return usageError("bad trace level (0, 1, 2 or 3)", optarg);
            level = l < 0 ? 0 : static_cast<int>(l);
            break;
        }
        case 'h': help = 1; break;
        default: {
            char text[3] = {'-', static_cast<char>(optopt), '\0'};
            // getopt returns '?' both for an unknown letter and for a missing value. The letters
            // listed here must match those with a colon in the option string.
            if (optopt != 0 && strchr("pjTxt", optopt) != nullptr)
                return usageError("option needs a value", text);
            return usageError("unknown option", optopt != 0 ? text : argv[optind - 1]);
        }
        }
    }
    // Acted on only after all options are parsed, so a bad option beside -h still gets the usage
    // error.
    if (help) {
        usage();
        return 1;
    }
    if (settings.xmlDir != nullptr && !writableFolder(settings.xmlDir))
        return usageError("-x needs a folder sanscan can write into", settings.xmlDir);
    PtrVector* hosts = vectorCreate(64);
    if (hosts == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    for (int i = optind; i < argc; ++i) {
        // Copied so that the list holds only heap strings, like those readHosts adds after them,
        // and one free fits all.
        char* copy = strdup(argv[i]);
        if (copy == nullptr || vectorAppend(hosts, copy) == nullptr) {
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
        // The split parts are thrown away; only the verdict matters here.
        if (sanscan_splitOperand(operand, settings.defaultPort, host, sizeof host, port, sizeof port) != 0)
            return usageError("bad host (HOST, HOST:PORT or [ADDRESS]:PORT, PORT from 1 to 65535)", operand);
    }
    trace_init(level, quillt_traceFile);
    // Without this, writing to a connection the other side has closed would kill the process
    // instead of returning an error.
    signal(SIGPIPE, SIG_IGN);
    // Counts operands, not distinct hosts: one host given twice also turns qualified names on.
    settings.qualify = count > 1;
    HostJob* all = static_cast<HostJob*>(calloc(static_cast<size_t>(count), sizeof(HostJob)));
    if (all == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    for (int i = 0; i < count; ++i)
        sanscan_initJob(&all[i], static_cast<const char*>(vectorElementAt(hosts, i)), &settings);
    QUILL_TRACE(TRACE_INFO, "sanscan: %d hosts, %ld at a time, %d s each\n", count, jobs, settings.seconds);
    // No more slots than hosts are needed: 16 jobs for 3 hosts become 3. The cap also makes the
    // cast to int fit.
    int failed = runJobs(all, count, jobs < count ? static_cast<int>(jobs) : count);
    free(all);
    vectorApply(hosts, free);
    vectorDestroy(hosts);
    if (failed < 0) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    return failed > 0 ? 3 : 0;
}
