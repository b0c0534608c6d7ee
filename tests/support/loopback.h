// A TCP connection to a loopback port from a chosen loopback source
// address (127.0.0.1, 127.0.0.2, ...: every 127/8 address is this host's),
// so that one test or benchmark can play clients of different addresses.
// Header only, needing nothing but the C library; the load tests and
// bench/abuse_client share it.
#ifndef QUILL_TEST_LOOPBACK_H
#define QUILL_TEST_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quilltest {

// A connection from `source` to 127.0.0.1:port; -1 on failure. Not
// blocking: the connect may still be under way (EINPROGRESS) on return.
inline int connectFrom(const char* source, unsigned port, bool blocking = true)
{
    int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
         !(errno == EINPROGRESS && !blocking))) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace quilltest

#endif
