#include "quill_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "trace.h"

static_assert(sizeof(struct sockaddr_in) == 16, "IPv4 socket address is 16 bytes");

ServerSocket* serverSocketCreate(int backlog)
{
    ServerSocket* ss = static_cast<ServerSocket*>(calloc(1, sizeof(ServerSocket)));
    if (ss == nullptr)
        return nullptr;
    ss->backlog = backlog;
    ss->fd = socket(AF_INET, SOCK_STREAM, 0);
    if (ss->fd < 0) {
        free(ss);
        return nullptr;
    }
    int on = 1;
    if (setsockopt(ss->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        int err = errno;
        if (traceOn(2))
            trace(2, "setsockopt() failed, errno is %d\n", err);
    }
    return ss;
}

int serverSocketBind(ServerSocket* ss, unsigned port)
{
    if (ss == nullptr)
        return -1;
    memset(&ss->address, 0, sizeof ss->address);
    ss->address.sin_family = AF_INET;
    ss->address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFFu));
    ss->address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(ss->fd, reinterpret_cast<struct sockaddr*>(&ss->address), sizeof ss->address) != 0)
        return -1;
    return listen(ss->fd, ss->backlog);
}

Socket* serverSocketAccept(ServerSocket* ss)
{
    if (ss == nullptr)
        return nullptr;
    Socket* s = socketCreate(-1);
    if (s == nullptr)
        return nullptr;
    socklen_t length = sizeof s->peer;
    s->fd = accept(ss->fd, reinterpret_cast<struct sockaddr*>(&s->peer), &length);
    if (s->fd < 0) {
        int err = errno;
        free(s);
        errno = err;
        return nullptr;
    }
    return s;
}

void serverSocketClose(ServerSocket* ss)
{
    if (ss == nullptr)
        return;
    if (ss->fd >= 0)
        close(ss->fd);
    ss->fd = -1;
}

void serverSocketDestroy(ServerSocket* ss)
{
    serverSocketClose(ss);
    free(ss);
}

Socket* socketCreate(int fd)
{
    Socket* s = static_cast<Socket*>(calloc(1, sizeof(Socket)));
    if (s != nullptr)
        s->fd = fd;
    return s;
}

void socketClose(Socket* s)
{
    if (s == nullptr)
        return;
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
}

void socketDestroy(Socket* s)
{
    socketClose(s);
    free(s);
}

int socketRead(Socket* s, char* buffer, int count)
{
    if (s == nullptr || buffer == nullptr)
        return 0;
    int wanted = count;
    char* position = buffer;
    while (wanted > 0) {
        ssize_t n = read(s->fd, position, static_cast<size_t>(wanted));
        if (n < 0)
            return static_cast<int>(n);
        if (n == 0)
            break;
        position += n;
        wanted -= static_cast<int>(n);
    }
    return count > 0 ? count - wanted : 0;
}

int socketWrite(Socket* s, const char* data, int count)
{
    if (s == nullptr || data == nullptr)
        return 0;
    int wanted = count;
    const char* position = data;
    while (wanted > 0) {
        ssize_t n = write(s->fd, position, static_cast<size_t>(wanted));
        if (n <= 0)
            return static_cast<int>(n);
        position += n;
        wanted -= static_cast<int>(n);
    }
    return count;
}

FILE* socketGetFileStream(Socket* s, const char* mode)
{
    if (s == nullptr || mode == nullptr)
        return nullptr;
    int copy = dup(s->fd);
    if (copy < 0)
        return nullptr;
    FILE* stream = fdopen(copy, mode);
    if (stream == nullptr)
        close(copy);
    return stream;
}

uint32_t socketGetIpAddress(Socket* s)
{
    return s == nullptr ? 0u : ntohl(s->peer.sin_addr.s_addr);
}

uint16_t socketGetPort(Socket* s)
{
    return s == nullptr ? 0 : ntohs(s->peer.sin_port);
}
