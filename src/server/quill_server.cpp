// quilld: the agent's server process.
#include "quill_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon.h"
#include "defs.h"
#include "quill_child.h"
#include "quill_socket.h"
#include "trace.h"

namespace {

void setHeld(int how, int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

// Reads a "%u" option value; a value that does not parse leaves *value.
void readUnsigned(const char* text, unsigned* value)
{
    unsigned parsed;
    if (text != nullptr && sscanf(text, "%u", &parsed) == 1)
        *value = parsed;
}

// Binds with a pause after every failed attempt until the time limit is
// used up. 0 when bound, -1 otherwise.
int bindWithRetries(ServerSocket* server, unsigned port)
{
    int elapsed = 0;
    do {
        if (serverSocketBind(server, port) == 0)
            return 0;
        if (TRACE == 1 || TRACE == 2)
            trace(3, "Unable to bind to port %u.\n", port);
        sleep(QUILL_BIND_PAUSE);
        elapsed += QUILL_BIND_PAUSE;
    } while (elapsed < QUILL_BIND_LIMIT);
    return -1;
}

// In a connection child: serve the one request and end.
[[noreturn]] void runChild(ServerSocket* server, Socket* client, ChildContext* context)
{
    daemon_setListenDescriptor(-1);
    serverSocketDestroy(server);
    context->client = client;
    quill_childMain(context);
    socketDestroy(client);
    exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    ChildContext context{};
    quillCopyText(context.implVersion, sizeof context.implVersion, QUILL_IMPL_VERSION);
    quillCopyText(context.interfaceVersion, sizeof context.interfaceVersion, QUILL_INTERFACE_VERSION);
    quillCopyText(context.status, sizeof context.status, QUILL_STATUS_OK);
    context.plainText = 0;
    unsigned port = QUILL_DEFAULT_PORT;
    unsigned threshold = QUILL_DEFAULT_TRACE;
    bool foreground = false;

    int option;
    while ((option = getopt(argc, argv, QUILL_OPTIONS)) != -1) {
        switch (option) {
        case 'p':
            readUnsigned(optarg, &port);
            break;
        case 't':
            readUnsigned(optarg, &threshold);
            break;
        case 'd':
            foreground = true;
            break;
        default:
            break;  // getopt has said what it did not know; start anyway
        }
    }

    if (!foreground && daemon_init() != 0)
        exit(2);

    trace_init(static_cast<int>(threshold), nullptr);

    if (geteuid() != 0) {
        quillCopyText(context.status, sizeof context.status, QUILL_STATUS_MISCONFIGURED);
        if (traceOn(3))
            trace(3, "quilld not started as root. Please stop quilld and restart as root.\n");
    }

    ServerSocket* server = serverSocketCreate(QUILL_LISTEN_BACKLOG);
    if (server == nullptr) {
        if (traceOn(3))
            trace(3, "Unable to open server socket, aborting.\n");
        exit(2);
    }
    if (bindWithRetries(server, port) != 0) {
        if (traceOn(3))
            trace(3, "Unable to bind to server port %u within %d seconds, aborting.\n", port,
                  QUILL_BIND_LIMIT);
        serverSocketDestroy(server);
        exit(2);
    }

    if (traceOn(2))
        trace(2, "Server started, listening on port %d\n", static_cast<int>(port));
    daemon_setListenDescriptor(server->fd);
    daemon_installHandler(SIGINT, sigintHandler);
    daemon_installHandler(SIGTERM, sigintHandler);
    daemon_installHandler(SIGCHLD, sigchldHandler);

    Socket* client = nullptr;
    for (;;) {
        signal(SIGPIPE, SIG_IGN);
        client = serverSocketAccept(server);
        int acceptErrno = errno;

        daemon_reportEndedChildren();

        setHeld(SIG_BLOCK, SIGINT);
        setHeld(SIG_BLOCK, SIGTERM);
        if (AgentFinished)
            break;
        setHeld(SIG_UNBLOCK, SIGTERM);
        setHeld(SIG_UNBLOCK, SIGINT);

        if (client == nullptr) {
            if (acceptErrno != EINTR && traceOn(2))
                trace(2, "accept error, errno is:  %d\n", acceptErrno);
            continue;
        }
        if (traceOn(1)) {
            uint32_t ip = socketGetIpAddress(client);
            trace(1, "Accepted connection from client %u.%u.%u.%u\n", (ip >> 24) & 0xFFu,
                  (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu);
        }
        pid_t pid = fork();
        if (pid < 0) {
            if (traceOn(2))
                trace(2, "fork error.\n");
            socketDestroy(client);
            continue;
        }
        if (pid == 0)
            runChild(server, client, &context);
        socketDestroy(client);
    }

    // Shutdown: SIGINT and SIGTERM stay held, so a second request cannot
    // cut the final wait short.
    daemon_setListenDescriptor(-1);
    serverSocketDestroy(server);
    socketDestroy(client);  // accepted in the last pass: closed unserved
    if (traceOn(2))
        trace(2, "Received signal, daemon is exiting.\n");
    daemon_installHandler(SIGALRM, sigalarmHandler);
    alarm(QUILL_SHUTDOWN_WAIT);
    int status = 0;
    pid_t ended = wait(&status);
    alarm(0);
    if (ended > 0 && traceOn(1))
        trace(1, "Child %u exited with status %d\n", static_cast<unsigned>(ended), status);
    daemon_reportEndedChildren();
    exit(0);
}
