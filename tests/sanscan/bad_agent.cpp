// A misbehaving agent for sanscan's tests: listens on 127.0.0.1 (on ::1
// with a second argument "6"), prints its port on stdout, and answers
// every connection in one way of failing.
//   bad_agent MODE [6]
// MODE: silent (accepts, never answers), truncated, huge (more than
// 256 MiB), slow (a byte every 200 ms), malformed, notagent, status500,
// misconfigured, garbage (bytes that are no HTTP head), doctype (a
// document type declaring an entity), flood (32 MiB of empty elements,
// each a large record to its reader).
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kHead = "HTTP/1.0 200 OK\r\nContent-Type:  text/xml\r\n\r\n"
                    "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n";

bool sendAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t k = send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool sendText(int fd, const std::string& s)
{
    return sendAll(fd, s.data(), s.size());
}

// Reads the request head (and whatever body came with it) so that the
// client's send completes.
void drainRequest(int fd)
{
    char buf[4096];
    struct timeval tv = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (recv(fd, buf, sizeof buf, 0) > 0) { }
}

void serve(int fd, const std::string& mode)
{
    if (mode == "silent") {
        pause();
        return;
    }
    drainRequest(fd);
    std::string head = kHead;
    if (mode == "truncated") {
        sendText(fd, head + "<QUILL.RESPONSE>\r\n  <QUILL\r\n    Status=\"O");
    } else if (mode == "huge") {
        // Large elements, so that the client's parser is not what takes time.
        std::string chunk = "<X a=\"" + std::string(65536, 'a') + "\"/>";
        sendText(fd, head + "<QUILL.RESPONSE>");
        while (sendText(fd, chunk)) { }
    } else if (mode == "slow") {
        std::string all = head + "<QUILL.RESPONSE></QUILL.RESPONSE>\r\n";
        for (char c : all) {
            if (!sendAll(fd, &c, 1))
                return;
            usleep(200000);
        }
    } else if (mode == "malformed") {
        sendText(fd, head + "<QUILL.RESPONSE><ADAPTER.ASSET></PORT.ASSET></QUILL.RESPONSE>");
    } else if (mode == "notagent") {
        sendText(fd, head + "<html><body>It works</body></html>");
    } else if (mode == "status500") {
        sendText(fd, "HTTP/1.0 500 Server Error\r\n\r\n");
    } else if (mode == "misconfigured") {
        sendText(fd, head +
                         "<QUILL.RESPONSE><QUILL InterfaceVersion=\"1.0\" ImplVersion=\"1.0\""
                         " Status=\"misconfigured\"><HOST.ASSET HostName=\"h\"/></QUILL></QUILL.RESPONSE>");
    } else if (mode == "doctype") {
        sendText(fd, head + "<!DOCTYPE QUILL.RESPONSE [<!ENTITY a \"<IE.ASSET/><IE.ASSET/>\">]>"
                            "<QUILL.RESPONSE>&a;&a;&a;&a;</QUILL.RESPONSE>");
    } else if (mode == "flood") {
        std::string chunk;
        for (int i = 0; i < 6000; i++)
            chunk += "<IE.ASSET/>";
        sendText(fd, head + "<QUILL.RESPONSE>");
        for (size_t sent = 0; sent < (32u << 20) && sendText(fd, chunk); sent += chunk.size()) { }
    } else if (mode == "garbage") {
        std::string junk(100000, '\0');
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>(i * 7);
        sendText(fd, junk);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "6") == 0))
        return 2;
    std::string mode = argv[1];
    bool v6 = argc == 3;
    int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    struct sockaddr_storage st;
    memset(&st, 0, sizeof st);
    socklen_t len;
    if (v6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&st);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&st);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&st), len) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&st), &len) != 0)
        return 1;
    unsigned port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&st)->sin6_port)
                       : ntohs(reinterpret_cast<sockaddr_in*>(&st)->sin_port);
    printf("%u\n", port);
    fflush(stdout);
    signal(SIGCHLD, SIG_IGN);
    for (;;) {
        int c = accept(s, nullptr, nullptr);
        if (c < 0)
            continue;
        if (fork() == 0) {
            // The connection ends with the server.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(s);
            serve(c, mode);
            close(c);
            _exit(0);
        }
        close(c);
    }
}
