// quilld: the agent's server process.
#include "quill_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "admission.h"
#include "daemon.h"
#include "text.h"
#include "quill_child.h"
#include "quill_socket.h"
#include "trace.h"
#include "util.h"

namespace {

// Holds SIGINT and SIGTERM (for the shutdown's final wait).
void holdTermination()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

// A whole decimal number from low to high, digits only (no sign, no
// space, nothing after it); false for anything else.
bool readWhole(const char* text, unsigned low, unsigned high, unsigned* value)
{
    if (text == nullptr || *text == '\0')
        return false;
    unsigned long parsed = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        parsed = parsed * 10 + static_cast<unsigned long>(*c - '0');
        if (parsed > high)
            return false;
    }
    if (parsed < low)
        return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

// A command line the agent cannot start with: what was wrong, the usage
// line, status 1.
[[noreturn]] void usageError(const char* what, const char* value)
{
    fprintf(stderr, "quilld: %s: %s\n", what, value);
    fprintf(stderr, "%s\n", SRV_USAGE);
    exit(1);
}

struct Options {
    unsigned port = SRV_DEFAULT_PORT;
    unsigned threshold = SRV_DEFAULT_TRACE;
    unsigned maxChildren = SRV_DEFAULT_MAX_CHILDREN;
    unsigned perAddress = SRV_DEFAULT_PER_ADDRESS;
    unsigned memoryMib = SRV_CHILD_DEFAULT_MEMORY_MIB;
    AllowList* allow = nullptr;    // none: every address
    const char* address = nullptr; // none: the IPv4 wildcard
    bool foreground = false;
};

Options readOptions(int argc, char** argv)
{
    Options o;
    opterr = 0; // the agent says itself what it did not take
    int option;
    while ((option = getopt(argc, argv, SRV_OPTIONS)) != -1) {
        switch (option) {
        case 'p':
            if (!readWhole(optarg, 1, 65535, &o.port))
                usageError("bad port (a whole number from 1 to 65535)", optarg);
            break;
        case 't':
            if (!readWhole(optarg, 0, 3, &o.threshold))
                usageError("bad trace level (0, 1, 2 or 3)", optarg);
            break;
        case 'c':
            if (!readWhole(optarg, 1, 65535, &o.maxChildren))
                usageError("bad connection limit (a whole number from 1 to 65535)", optarg);
            break;
        case 'a': {
            struct sockaddr_storage parsed;
            socklen_t length = 0;
            if (socketParseAddress(optarg, &parsed, &length) != 0)
                usageError("bad address (a numeric IPv4 or IPv6 address)", optarg);
            o.address = optarg;
            break;
        }
        case 'C':
            if (!readWhole(optarg, 1, 65535, &o.perAddress))
                usageError("bad limit per address (a whole number from 1 to 65535)", optarg);
            break;
        case 'm':
            if (!readWhole(optarg, 0, 1048576, &o.memoryMib))
                usageError("bad memory bound (MiB, a whole number from 0 to 1048576)", optarg);
            break;
        case 'A':
            srv_destroyAllowList(o.allow);
            o.allow = srv_parseAllowList(optarg);
            if (o.allow == nullptr)
                usageError("bad allow-list (numeric IPv4 or IPv6 prefixes, ADDRESS[/BITS], comma-separated)",
                           optarg);
            break;
        case 'd': o.foreground = true; break;
        default: {
            char text[3] = {'-', static_cast<char>(optopt), '\0'};
            if (optopt != 0 && strchr(SRV_OPTIONS, optopt) != nullptr)
                usageError("option needs a value", text);
            usageError("unknown option", optopt != 0 ? text : argv[optind - 1]);
        }
        }
    }
    if (optind < argc)
        usageError("unexpected argument", argv[optind]);
    return o;
}

// A start that failed: traced as always (by the caller); said on the
// standard error in the foreground, or handed to the starting process,
// which says it and exits with status 2.
void startFailed(bool foreground, const char* message)
{
    if (!srv_tellStarted(2, message) && foreground)
        fprintf(stderr, "quilld: %s", message);
}

void traceAccepted(Socket* client)
{
    if (!traceOn(1))
        return;
    if (socketIsIpv6Peer(client)) {
        char text[INET6_ADDRSTRLEN];
        socketGetPeerText(client, text, sizeof text);
        tracePrintf(1, "Accepted connection from client %s\n", text);
        return;
    }
    uint32_t ip = socketGetIpAddress(client);
    tracePrintf(1, "Accepted connection from client %u.%u.%u.%u\n", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu,
                (ip >> 8) & 0xFFu, ip & 0xFFu);
}

// Binds with a pause after every failed attempt until the time limit is
// used up. Only an address in use can come free: any other error (the
// address is not on this host, no permission) ends the tries at once. 0
// when bound; otherwise -1 with the last error number in *error.
int bindWithRetries(ServerSocket* server, unsigned port, bool foreground, int* error)
{
    int elapsed = 0;
    do {
        if (serverSocketBind(server, port) == 0)
            return 0;
        *error = errno;
        // Written with the error tag, but only at thresholds 1 and 2.
        QUILL_TRACE_AS(TRACE_WARN, TRACE_ERR, "Unable to bind to port %u.\n", port);
        QUILL_TRACE_AS(TRACE_WARN, TRACE_ERR, "Bind error: %s.\n", strerror(*error));
        if (*error != EADDRINUSE)
            return -1;
        if (elapsed == 0 && foreground)
            fprintf(stderr, "quilld: Unable to bind to port %u: %s; retrying for %d seconds.\n", port,
                    strerror(*error), SRV_BIND_LIMIT);
        sleep(SRV_BIND_PAUSE);
        elapsed += SRV_BIND_PAUSE;
    } while (elapsed < SRV_BIND_LIMIT);
    return -1;
}

// Running children and their addresses; the reaper forgets them.
SlotTable* slots = nullptr;
RefusalLog refusals;

void forgetChild(pid_t pid)
{
    srv_removeSlot(slots, pid);
}

// Decides at accept whether the client is served; a refused one is closed
// at once (traced once a minute per address). True when it may be served.
bool admitted(Socket* client, const Options& options, const PeerAddress& peer)
{
    const char* why = nullptr;
    if (!srv_allowListAllows(options.allow, &peer))
        why = "not in the allow-list";
    else if (srv_countSlots(slots, &peer) >= options.perAddress)
        why = "as many connections from that address as allowed are being served";
    if (why == nullptr)
        return true;
    if (traceOn(2) && srv_refusalDue(&refusals, &peer, socketNowMs())) {
        char text[INET6_ADDRSTRLEN];
        srv_peerText(&peer, text, sizeof text);
        tracePrintf(2, "Refused connections from %s: %s (traced once a minute).\n", text, why);
    }
    socketDestroy(client);
    return false;
}

// In a connection child: serve the one request and end.
[[noreturn]] void runChild(ServerSocket* server, Socket* client, ChildContext* context, unsigned memoryMib)
{
    srv_setListenDescriptor(-1);
    serverSocketDestroy(server);
    signal(SIGHUP, SIG_IGN); // the log is the agent's to reopen; a child's reads go on
    if (srv_setChildMemoryBound(memoryMib) != 0)
        QUILL_TRACE(2, "child: cannot bound its memory to %u MiB, serving without.\n", memoryMib);
    context->client = client;
    srv_childMain(context);
    socketDestroy(client);
#if defined(__SANITIZE_ADDRESS__)
    exit(0); // the leak check runs in the exit handlers
#else
    // The answer is sent and every trace line closed with its stream: the
    // exit handlers and the libraries' destructors would only touch pages
    // of a process that is about to go.
    fflush(nullptr);
    _exit(0);
#endif
}

// Each connection child runs library code the agent itself never called
// (the XML reader, the FC-HBA library's calls into the C and C++ runtime).
// Resolved lazily, every child would pay the dynamic linker's lookups and
// the page faults of its tables for them again; resolved once at start,
// the children inherit them. So the agent starts itself again, once, with
// every symbol bound at load; when that cannot be done it goes on as it is.
void bindSymbolsAtLoad(char** argv)
{
    const char* set = getenv("LD_BIND_NOW");
    if (set != nullptr || setenv("LD_BIND_NOW", "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    unsetenv("LD_BIND_NOW");
}

} // namespace

int main(int argc, char** argv)
{
    bindSymbolsAtLoad(argv);
    ChildContext context {};
    textCopy(context.implVersion, sizeof context.implVersion, SRV_IMPL_VERSION);
    textCopy(context.interfaceVersion, sizeof context.interfaceVersion, SRV_INTERFACE_VERSION);
    textCopy(context.status, sizeof context.status, SRV_AGENT_OK);
    context.plainText = 0;
    const Options options = readOptions(argc, argv);
    slots = srv_createSlotTable(options.maxChildren);
    if (slots == nullptr) {
        fprintf(stderr, "quilld: out of memory\n");
        exit(2);
    }
    const unsigned port = options.port;
    const unsigned threshold = options.threshold;
    const bool foreground = options.foreground;

    if (!foreground && srv_daemonize() != 0)
        exit(2);

    traceInit(static_cast<int>(threshold), nullptr);

    if (geteuid() != 0) {
        textCopy(context.status, sizeof context.status, SRV_AGENT_MISCONFIGURED);
        QUILL_TRACE(3, "quilld not started as root. Please stop quilld and restart as root.\n");
    }

    ServerSocket* server = options.address != nullptr
                               ? serverSocketCreateOn(SRV_LISTEN_BACKLOG, options.address)
                               : serverSocketCreate(SRV_LISTEN_BACKLOG);
    if (server == nullptr) {
        QUILL_TRACE(3, "Unable to open server socket, aborting.\n");
        startFailed(foreground, "Unable to open server socket, aborting.\n");
        exit(2);
    }
    int bindError = 0;
    if (bindWithRetries(server, port, foreground, &bindError) != 0) {
        char message[256];
        if (bindError == EADDRINUSE)
            snprintf(message, sizeof message,
                     "Unable to bind to server port %u within %d seconds, aborting.\n", port, SRV_BIND_LIMIT);
        else
            snprintf(message, sizeof message, "Unable to bind to server port %u: %s, aborting.\n", port,
                     strerror(bindError));
        QUILL_TRACE(3, "%s", message);
        startFailed(foreground, message);
        serverSocketDestroy(server);
        exit(2);
    }

    QUILL_TRACE(2, "Server started, listening on port %d\n", static_cast<int>(port));
    srv_tellStarted(0, nullptr);
    fcad_refreshHostId(&context.hostId);
    srv_setListenDescriptor(server->fd);
    srv_installHandler(SIGINT, srv_onSigint);
    srv_installHandler(SIGTERM, srv_onSigint);
    srv_installHandler(SIGCHLD, srv_onSigchld);
    srv_installHandler(SIGHUP, srv_onSighup);
    srv_onChildEnded(forgetChild);

    if (options.memoryMib != 0)
        srv_takeChildMemoryBase();
    signal(SIGPIPE, SIG_IGN);
    // The last of the start's allocations is done: children allocate from
    // the heap's top from here on.
    srv_fillHeapHoles();
    utilClearNoMemory(); // its page in memory before the forks, children only read it
    srv_keepReapingUnshared();

    Socket* client = nullptr;
    unsigned children = 0; // connection children running
    bool capped = false;   // the cap was traced and not yet left
    for (;;) {
        children -= std::min(children, srv_reportEndedChildren());
        int acceptErrno = 0;
        if (children >= options.maxChildren) {
            // At the cap: clients wait in the listen backlog until a child
            // ends (or a termination request arrives).
            if (!capped)
                QUILL_TRACE(2, "Reached the limit of %u connections, accepting again when one ends.\n",
                            options.maxChildren);
            capped = true;
            srv_awaitEndedChild();
        } else {
            capped = false;
            client = serverSocketAccept(server);
            acceptErrno = errno;
            children -= std::min(children, srv_reportEndedChildren());
        }

        // A termination request arriving after this test wakes the next
        // accept, so the loop comes back here.
        if (srv_agentFinished) {
            holdTermination();
            break;
        }

        if (srv_logReopenRequested) {
            srv_logReopenRequested = 0;
            traceReopen();
            QUILL_TRACE(2, "Received SIGHUP, trace log reopened.\n");
        }
        if (client == nullptr) {
            if (acceptErrno != 0 && acceptErrno != EINTR)
                QUILL_TRACE(2, "accept error, errno is:  %d\n", acceptErrno);
            continue;
        }
        const PeerAddress peer = srv_peerAddress(&client->peer);
        if (!admitted(client, options, peer)) {
            client = nullptr;
            continue;
        }
        traceAccepted(client);
        fcad_refreshHostId(&context.hostId); // children inherit it
        pid_t pid = fork();
        if (pid < 0) {
            QUILL_TRACE(2, "fork error.\n");
            socketDestroy(client);
            client = nullptr;
            continue;
        }
        if (pid == 0)
            runChild(server, client, &context, options.memoryMib);
        children++;
        srv_addSlot(slots, pid, &peer);
        socketDestroy(client);
        client = nullptr;
    }

    // Shutdown: SIGINT and SIGTERM stay held, so a second request cannot
    // cut the final wait short.
    srv_setListenDescriptor(-1);
    serverSocketDestroy(server);
    socketDestroy(client); // accepted in the last pass: closed unserved
    QUILL_TRACE(2, "Received signal, daemon is exiting.\n");
    srv_installHandler(SIGALRM, srv_onSigalrm);
    alarm(SRV_SHUTDOWN_WAIT);
    int status = 0;
    pid_t ended = wait(&status);
    alarm(0);
    if (ended > 0)
        QUILL_TRACE(1, "Child %u exited with status %d\n", static_cast<unsigned>(ended), status);
    srv_reportEndedChildren();
    exit(0);
}
