// baseline_server: the smallest fork-per-connection HTTP/1.0 server, the
// yardstick for the agent's throughput. It does what every such server must
// do and nothing more: accept, fork, read the request head (and a body of
// Content-Length bytes), write one fixed response read from a file at start,
// close, exit. The agent's own work per connection (loading the FC-HBA
// library, discovery, formatting the response) is what it leaves out.
//
// Usage: baseline_server -p PORT -f RESPONSE_FILE [-b BACKLOG] [-e] [-1] [-l]
//   Listens on 127.0.0.1 only. BACKLOG defaults to SOMAXCONN, the agent's,
//   so that both meet the same accept queue. SIGTERM or SIGINT ends it
//   (exit 0).
//   -e  read and write as the agent does: read the head in blocks, taking
//       what has arrived and waiting with poll only when nothing has, write
//       the response in one write, look for unread bytes before the close
//   -1  read the request head one byte per call
//   -l  write the response one line per call
//   (the options measure what an I/O pattern costs by itself; -1 and -l
//   are how the agent read and wrote before it buffered its output)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t finished = 0;
bool byteReads = false;
bool lineWrites = false;
bool agentIo = false;

void onTerm(int)
{
    finished = 1;
}

void onChild(int)
{
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) { }
    errno = saved;
}

bool readFile(const char* path, std::string& out)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Content-Length of a head, or 0 when absent or unusable.
long contentLength(const std::string& head)
{
    static const char name[] = "content-length:";
    for (size_t at = 0; at < head.size();) {
        size_t end = head.find('\n', at);
        if (end == std::string::npos)
            end = head.size();
        if (end - at > sizeof name - 1 && strncasecmp(head.c_str() + at, name, sizeof name - 1) == 0) {
            long v = strtol(head.c_str() + at + sizeof name - 1, nullptr, 10);
            return v > 0 && v <= 16L * 1024 * 1024 ? v : 0;
        }
        at = end + 1;
    }
    return 0;
}

// One connection: read the head up to the blank line (64 KiB at most),
// then the body, then answer.
void serve(int fd, const std::string& response)
{
    std::string in;
    char buf[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && in.size() < 65536) {
        ssize_t n = -1;
        if (agentIo) {
            n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            pollfd p {fd, POLLIN, 0};
            if (n < 0 && (errno != EAGAIN || poll(&p, 1, 30000) != 1))
                return;
        }
        if (n < 0)
            n = read(fd, buf, byteReads ? 1 : sizeof buf);
        if (n <= 0)
            return;
        in.append(buf, static_cast<size_t>(n));
        size_t crlf = in.find("\r\n\r\n");
        size_t lf = in.find("\n\n");
        if (crlf != std::string::npos)
            headEnd = crlf + 4;
        else if (lf != std::string::npos)
            headEnd = lf + 2;
    }
    if (headEnd == std::string::npos)
        return;
    long body = contentLength(in.substr(0, headEnd));
    long have = static_cast<long>(in.size() - headEnd);
    while (have < body) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        have += n;
    }
    size_t done = 0;
    while (done < response.size()) {
        size_t piece = response.size() - done;
        if (lineWrites) {
            size_t eol = response.find('\n', done);
            if (eol != std::string::npos)
                piece = eol + 1 - done;
        }
        ssize_t n = write(fd, response.data() + done, piece);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
    if (agentIo) {
        // The agent looks for unread bytes before it closes.
        pollfd p {fd, POLLIN, 0};
        (void)poll(&p, 1, 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned port = 0;
    int backlog = SOMAXCONN;
    const char* file = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "p:f:b:1le")) != -1) {
        switch (opt) {
        case 'p': port = static_cast<unsigned>(strtoul(optarg, nullptr, 10)); break;
        case 'f': file = optarg; break;
        case 'b': backlog = atoi(optarg); break;
        case '1': byteReads = true; break;
        case 'l': lineWrites = true; break;
        case 'e': agentIo = true; break;
        default: break;
        }
    }
    std::string response;
    if (port == 0 || port > 65535 || file == nullptr || backlog < 1) {
        fprintf(stderr, "usage: baseline_server -p PORT -f RESPONSE_FILE [-b BACKLOG] [-e] [-1] [-l]\n");
        return 2;
    }
    if (!readFile(file, response)) {
        fprintf(stderr, "baseline_server: cannot read %s\n", file);
        return 2;
    }

    int server = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(server, backlog) != 0) {
        perror("baseline_server");
        return 2;
    }

    // No SA_RESTART: a termination signal interrupts accept.
    struct sigaction sa { };
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onChild;
    sigaction(SIGCHLD, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    while (!finished) {
        int fd = accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        pid_t pid = fork();
        if (pid == 0) {
            close(server);
            serve(fd, response);
            close(fd);
            _exit(0);
        }
        close(fd);
    }
    close(server); // children still running finish on their own
    return 0;
}
