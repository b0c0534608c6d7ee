/*
 * Opens listening sockets and moves bytes over accepted connections, bounding reads with poll and
 * writes with SO_SNDTIMEO or, under a floor, poll. A listener is created, bound and then accepted
 * on; its port enters the stored address at bind time. Reads go through socketReadSome, which
 * serves the pending block before the descriptor, so socketRead and socketDrain follow the same
 * limits. Writes split in socketWrite, by whether a floor and a send limit are both set. The
 * connection record carries state between calls: the pending position, the limits and the counters
 * of the current send span.
 */
#include "quill_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "trace.h"

static_assert(sizeof(struct sockaddr_in) == 16, "IPv4 socket address is 16 bytes");
// The address and peer fields are storage records that get cast to either family's type, so the
// larger IPv6 form must fit in them.
static_assert(sizeof(struct sockaddr_storage) >= sizeof(struct sockaddr_in6),
              "an IPv6 socket address fits the storage");

namespace {

// The address is copied into the record with its port still unset; serverSocketBind fills the port
// in later. The descriptor's family follows the address, so the two cannot disagree at bind.
ServerSocket* openServerSocket(int backlog, const struct sockaddr_storage& address, socklen_t length)
{
    ServerSocket* ss = static_cast<ServerSocket*>(calloc(1, sizeof(ServerSocket)));
    if (ss == nullptr)
        return nullptr;
    ss->backlog = backlog;
    ss->address = address;
    ss->addressLength = length;
    ss->fd = socket(address.ss_family, SOCK_STREAM, 0);
    if (ss->fd < 0) {
        free(ss);
        return nullptr;
    }
    // SO_REUSEADDR has to be set before bind to take effect; it lets a restarted server bind while
    // old connections on the port linger in TIME_WAIT.
    int on = 1;
    if (setsockopt(ss->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        int err = errno;
        QUILL_TRACE(2, "setsockopt() failed, errno is %d\n", err);
    }
    if (address.ss_family == AF_INET6) {
        // The IPv6 wildcard takes IPv4 peers as well, whatever the system's
        // default; other IPv6 addresses are IPv6 only anyway.
        int off = 0;
        // This too must precede bind. The result is not checked, so a refusal leaves the system's
        // default in force.
        setsockopt(ss->fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return ss;
}

void setPort(struct sockaddr_storage* address, unsigned port)
{
    // The mask drops higher bits before the conversion to network order: 65616 becomes 80. The
    // port sits in a different structure for each family, hence the cast by ss_family below.
    uint16_t p = htons(static_cast<uint16_t>(port & 0xFFFFu));
    if (address->ss_family == AF_INET6)
        reinterpret_cast<struct sockaddr_in6*>(address)->sin6_port = p;
    else
        reinterpret_cast<struct sockaddr_in*>(address)->sin_port = p;
}

// Milliseconds a read may wait under the connection's limits: -1 for no
// limit, 0 when one is used up. *which says which limit gives the bound.
int waitBound(const Socket* s, int* which)
{
    long long bound = -1;
    *which = SOCKET_TIMEOUT_NONE;
    if (s->idleLimitMs > 0) {
        bound = s->idleLimitMs;
        *which = SOCKET_TIMEOUT_IDLE;
    }
    if (s->deadlineMs > 0) {
        // With an idle limit of 5000 and a deadline 2000 ms away, the bound becomes 2000 and the
        // deadline is named. With 8000 ms left the idle limit stays, and on a tie as well, since
        // the comparison is strict.
        long long left = s->deadlineMs - socketNowMs();
        // A passed deadline must become 0 here, because poll takes a negative timeout as an
        // endless wait.
        if (left < 0)
            left = 0;
        if (bound < 0 || left < bound) {
            bound = left;
            *which = SOCKET_TIMEOUT_DEADLINE;
        }
    }
    return static_cast<int>(bound);
}

// Waits until the connection is readable within its limits. 1 readable,
// 0 when a limit was reached (recorded in timedOut), negative on failure.
int awaitReadable(Socket* s)
{
    // Without limits there is no poll at all; the caller's read blocks by itself.
    if (s->idleLimitMs <= 0 && s->deadlineMs <= 0)
        return 1;
    int which = SOCKET_TIMEOUT_NONE;
    int bound = waitBound(s, &which);
    struct pollfd p { };
    p.fd = s->fd;
    p.events = POLLIN;
    int r = poll(&p, 1, bound);
    if (r == 0) {
        s->timedOut = which;
        return 0;
    }
    // A hang-up or socket error also makes poll return a positive count. That counts as readable,
    // and the read that follows reports the actual condition.
    return r < 0 ? -1 : 1;
}

// Gives out at most count bytes from the pending block and frees it once the last byte is gone.
// With 10 bytes held, position 6 and count 8, it copies 4 and releases the block. The caller makes
// sure that something is pending.
int takePending(Socket* s, char* buffer, int count)
{
    int n = s->pendingSize - s->pendingPos;
    if (n > count)
        n = count;
    memcpy(buffer, s->pending + s->pendingPos, static_cast<size_t>(n));
    s->pendingPos += n;
    if (s->pendingPos == s->pendingSize) {
        free(s->pending);
        s->pending = nullptr;
        // Both numbers return to 0 together, so the test pendingPos < pendingSize fails and later
        // reads go to the connection.
        s->pendingSize = s->pendingPos = 0;
    }
    return n;
}

} // namespace

int socketParseAddress(const char* text, struct sockaddr_storage* out, socklen_t* length)
{
    if (text == nullptr || out == nullptr || length == nullptr)
        return -1;
    // Clearing the whole storage leaves the port and the IPv6 scope and flow fields at zero,
    // whichever family is parsed next.
    memset(out, 0, sizeof *out);
    auto* v4 = reinterpret_cast<struct sockaddr_in*>(out);
    // IPv4 is tried first; a text such as "::1" fails here and is parsed as IPv6 below. The family
    // is set only after a parse succeeds.
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        *length = sizeof(struct sockaddr_in);
        return 0;
    }
    auto* v6 = reinterpret_cast<struct sockaddr_in6*>(out);
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        *length = sizeof(struct sockaddr_in6);
        return 0;
    }
    return -1;
}

ServerSocket* serverSocketCreate(int backlog)
{
    struct sockaddr_storage any { };
    auto* v4 = reinterpret_cast<struct sockaddr_in*>(&any);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    return openServerSocket(backlog, any, sizeof(struct sockaddr_in));
}

ServerSocket* serverSocketCreateOn(int backlog, const char* address)
{
    struct sockaddr_storage parsed;
    socklen_t length = 0;
    if (socketParseAddress(address, &parsed, &length) != 0)
        return nullptr;
    return openServerSocket(backlog, parsed, length);
}

int serverSocketBind(ServerSocket* ss, unsigned port)
{
    if (ss == nullptr)
        return -1;
    // The port is written into the record's own address, so a further call with another port
    // overwrites it. Port 0 lets the system choose one, and the record then still holds 0.
    setPort(&ss->address, port);
    if (bind(ss->fd, reinterpret_cast<struct sockaddr*>(&ss->address), ss->addressLength) != 0)
        return -1;
    return listen(ss->fd, ss->backlog);
}

Socket* serverSocketAccept(ServerSocket* ss)
{
    if (ss == nullptr)
        return nullptr;
    // The record is made before accept so that the peer address can be written straight into it.
    // When memory is short, the connection stays in the listen queue.
    Socket* s = socketCreate(-1);
    if (s == nullptr)
        return nullptr;
    // accept reads this as the room available and overwrites it with the length used, so it must
    // be set before the call.
    socklen_t length = sizeof s->peer;
    s->fd = accept(ss->fd, reinterpret_cast<struct sockaddr*>(&s->peer), &length);
    if (s->fd < 0) {
        // errno is kept across free, which may change it; callers read it to recognise an
        // interrupted wait.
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
    // The -1 makes a second close, or a destroy after a close, do nothing. Otherwise it could
    // close an unrelated descriptor that has since been given the same number.
    ss->fd = -1;
}

void serverSocketDestroy(ServerSocket* ss)
{
    serverSocketClose(ss);
    free(ss);
}

Socket* socketCreate(int fd)
{
    // malloc and a zeroed record rather than calloc: the server makes one
    // per connection, and malloc takes it from the thread's cache of freed
    // blocks, writing fewer pages the last fork shares with a child.
    Socket* s = static_cast<Socket*>(malloc(sizeof(Socket)));
    // The zeroed record has no pending bytes, no limits and no send span, so a new connection
    // reads and writes without bounds until limits are set.
    if (s != nullptr) {
        *s = Socket {};
        s->fd = fd;
    }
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
    // The handed-back block belongs to the record and goes with it; free accepts the null left
    // when nothing is pending.
    if (s != nullptr)
        free(s->pending);
    free(s);
}

long long socketNowMs(void)
{
    struct timespec now;
    // The monotonic clock does not jump when the wall time is set, so deadlines and measured waits
    // stay true. 12 s and 345678901 ns give 12345.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000L;
}

void socketSetReadLimits(Socket* s, int idleMs, long long deadlineMs)
{
    if (s == nullptr)
        return;
    // Negative values are stored as 0, which the readers take as no limit. The idle limit starts
    // anew with each wait, while the deadline is shared by all reads until it is replaced.
    s->idleLimitMs = idleMs > 0 ? idleMs : 0;
    s->deadlineMs = deadlineMs > 0 ? deadlineMs : 0;
    s->timedOut = SOCKET_TIMEOUT_NONE;
}

void socketSetSendFloor(Socket* s, int bytesPerSecond)
{
    if (s != nullptr)
        s->sendFloor = bytesPerSecond > 0 ? bytesPerSecond : 0;
}

int socketSetSendLimit(Socket* s, int ms)
{
    if (s == nullptr)
        return -1;
    s->sendLimitMs = ms > 0 ? ms : 0;
    // A zero timeval switches the system's send timeout off, which is what a limit of 0 or less
    // asks for. 2500 ms becomes 2 s and 500000 microseconds.
    struct timeval limit { };
    if (ms > 0) {
        limit.tv_sec = ms / 1000;
        limit.tv_usec = (ms % 1000) * 1000;
    }
    return setsockopt(s->fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 ? 0 : -1;
}

int socketReadSome(Socket* s, char* buffer, int count)
{
    if (s == nullptr || buffer == nullptr || count <= 0)
        return 0;
    // Pending bytes are returned alone, even when fewer than count, and without touching the
    // descriptor or the limits.
    if (s->pendingPos < s->pendingSize)
        return takePending(s, buffer, count);
    if (s->idleLimitMs > 0 || s->deadlineMs > 0) {
        // Bytes that have arrived need no wait under the limits: take them
        // without one (a request is mostly there by the time it is read).
        ssize_t n = recv(s->fd, buffer, static_cast<size_t>(count), MSG_DONTWAIT);
        // A result of 0 is the end of the stream, since an empty but open connection gives EAGAIN
        // instead. Because this comes before the wait, bytes already there are delivered even
        // after the deadline has passed.
        if (n >= 0)
            return static_cast<int>(n);
        // ENOTSOCK lets a descriptor that is not a socket, such as a pipe, go on to poll and read.
        // Other errors, EINTR among them, end the call.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTSOCK)
            return -1;
    }
    int ready = awaitReadable(s);
    if (ready <= 0)
        return ready;
    ssize_t n = read(s->fd, buffer, static_cast<size_t>(count));
    return static_cast<int>(n);
}

int socketRead(Socket* s, char* buffer, int count)
{
    if (s == nullptr || buffer == nullptr)
        return 0;
    int wanted = count;
    char* position = buffer;
    while (wanted > 0) {
        int n = socketReadSome(s, position, wanted);
        if (n < 0)
            return n;
        // Both the end of the stream and a limit arrive as 0; timedOut tells them apart. If 4 of
        // 10 bytes came before it, wanted is 6 and the result is 4.
        if (n == 0)
            break;
        position += n;
        wanted -= n;
    }
    return count > 0 ? count - wanted : 0;
}

int socketUnread(Socket* s, const char* data, int count)
{
    if (s == nullptr || data == nullptr || count <= 0)
        return 0;
    int rest = s->pendingSize - s->pendingPos;
    // The new block is filled before the old one is freed, so a failed allocation leaves the
    // pending bytes as they were. Handing back "ab" while "cd" is pending gives "abcd".
    char* joined = static_cast<char*>(malloc(static_cast<size_t>(count) + static_cast<size_t>(rest)));
    if (joined == nullptr)
        return -1;
    memcpy(joined, data, static_cast<size_t>(count));
    if (rest > 0)
        memcpy(joined + count, s->pending + s->pendingPos, static_cast<size_t>(rest));
    free(s->pending);
    s->pending = joined;
    s->pendingSize = count + rest;
    s->pendingPos = 0;
    return 0;
}

bool socketHasUnread(Socket* s)
{
    if (s == nullptr)
        return false;
    if (s->pendingPos < s->pendingSize)
        return true;
    if (s->fd < 0)
        return false;
    struct pollfd p { };
    p.fd = s->fd;
    p.events = POLLIN;
    // A timeout of 0 makes poll report the present state without waiting; a failing poll counts as
    // nothing to read.
    return poll(&p, 1, 0) > 0;
}

namespace {

// socketWrite under a send floor: sends what the connection takes now and
// waits for room in between; each time the waits add up to the send
// limit, the peer must have taken floor bytes a second over that span.
int writeWithFloor(Socket* s, const char* data, int count)
{
    int wanted = count;
    const char* position = data;
    while (wanted > 0) {
        // MSG_DONTWAIT keeps the waiting in the poll below, where it is measured, and MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of a signal.
        ssize_t n = send(s->fd, position, static_cast<size_t>(wanted), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            position += n;
            wanted -= static_cast<int>(n);
            s->sendSpanBytes += n;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return static_cast<int>(n);
        if (s->sendWaitedMs == 0)
            s->sendSpanBytes = 0; // a span counts what the peer takes while it is waited for
        struct pollfd p { };
        p.fd = s->fd;
        p.events = POLLOUT;
        const long long start = socketNowMs();
        // The wait covers just the rest of the span. Since the counters live in the record, a span
        // can run across several writes.
        int r = poll(&p, 1, s->sendLimitMs - s->sendWaitedMs);
        if (r < 0)
            return -1;
        // The elapsed time is measured, as poll returns early once there is room.
        s->sendWaitedMs += static_cast<int>(socketNowMs() - start);
        if (s->sendWaitedMs < s->sendLimitMs)
            continue;
        const long long floorBytes = static_cast<long long>(s->sendFloor) * s->sendLimitMs / 1000;
        // A floor of 1000 over a limit of 5000 ms asks for 5000 bytes. The separate test for zero
        // matters when the product rounds down: floor 100 over 5 ms gives 0, which a peer taking
        // nothing would otherwise meet.
        if (s->sendSpanBytes == 0 || s->sendSpanBytes < floorBytes) {
            s->sendStalled = s->sendSpanBytes == 0 ? SOCKET_SEND_STALLED : SOCKET_SEND_TOO_SLOW;
            // The same errno as a timed-out write in socketWrite, so callers see one kind of
            // failure on both paths.
            errno = EAGAIN;
            return -1;
        }
        s->sendWaitedMs = 0; // fast enough: a new span starts
        s->sendSpanBytes = 0;
    }
    return count;
}

} // namespace

int socketWrite(Socket* s, const char* data, int count)
{
    if (s == nullptr || data == nullptr)
        return 0;
    if (s->sendFloor > 0 && s->sendLimitMs > 0)
        return writeWithFloor(s, data, count);
    int wanted = count;
    const char* position = data;
    while (wanted > 0) {
        ssize_t n = write(s->fd, position, static_cast<size_t>(wanted));
        // On a blocking descriptor, SO_SNDTIMEO makes write fail with EAGAIN once its time is up.
        // A partial write returns its count instead, and the next round gets the full limit again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            s->sendStalled = SOCKET_SEND_STALLED; // the send limit passed without progress
        if (n <= 0)
            return static_cast<int>(n);
        position += n;
        wanted -= static_cast<int>(n);
    }
    return count;
}

void socketDrain(Socket* s, int maxBytes, int maxMs)
{
    if (s == nullptr || s->fd < 0)
        return;
    // The peer sees the end of the stream and can finish, while the receiving side stays open.
    // Closing with unread input may make TCP reset the connection and lose an answer the peer has
    // not read yet.
    shutdown(s->fd, SHUT_WR);
    free(s->pending);
    s->pending = nullptr;
    s->pendingSize = s->pendingPos = 0;
    // Replaces the connection's earlier read limits, so one deadline bounds the whole loop rather
    // than each read.
    socketSetReadLimits(s, 0, socketNowMs() + (maxMs > 0 ? maxMs : 0));
    if (maxMs <= 0)
        s->deadlineMs = 1; // already over: only what is readable now
    char scratch[4096];
    int taken = 0;
    while (taken < maxBytes) {
        // The last piece is cut to what maxBytes leaves: with 5000 the reads ask for at most 4096
        // and then, if that was filled, 904.
        int want = maxBytes - taken < static_cast<int>(sizeof scratch) ? maxBytes - taken
                                                                       : static_cast<int>(sizeof scratch);
        int n = socketReadSome(s, scratch, want);
        if (n <= 0)
            break;
        taken += n;
    }
}

uint32_t socketGetIpAddress(Socket* s)
{
    if (s == nullptr)
        return 0u;
    if (s->peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const struct sockaddr_in6*>(&s->peer);
        if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            return 0u;
        const uint8_t* b = v6->sin6_addr.s6_addr + 12;
        return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | b[3];
    }
    // A record that never went through accept has family 0 and a zeroed peer, so it ends here with
    // 0.
    return ntohl(reinterpret_cast<const struct sockaddr_in*>(&s->peer)->sin_addr.s_addr);
}

bool socketIsIpv6Peer(Socket* s)
{
    if (s == nullptr || s->peer.ss_family != AF_INET6)
        return false;
    const auto* v6 = reinterpret_cast<const struct sockaddr_in6*>(&s->peer);
    return !IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
}

void socketGetPeerText(Socket* s, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    buffer[0] = '\0';
    if (s == nullptr)
        return;
    const void* where = nullptr;
    if (s->peer.ss_family == AF_INET6)
        where = &reinterpret_cast<const struct sockaddr_in6*>(&s->peer)->sin6_addr;
    else
        where = &reinterpret_cast<const struct sockaddr_in*>(&s->peer)->sin_addr;
    // A mapped peer is written in its IPv6 form, such as ::ffff:192.0.2.1. A buffer too small for
    // the text makes inet_ntop fail, and the text is emptied again.
    if (inet_ntop(s->peer.ss_family == AF_INET6 ? AF_INET6 : AF_INET, where, buffer,
                  static_cast<socklen_t>(size)) == nullptr)
        buffer[0] = '\0';
}

uint16_t socketGetPort(Socket* s)
{
    if (s == nullptr)
        return 0;
    if (s->peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const struct sockaddr_in6*>(&s->peer)->sin6_port);
    return ntohs(reinterpret_cast<const struct sockaddr_in*>(&s->peer)->sin_port);
}
