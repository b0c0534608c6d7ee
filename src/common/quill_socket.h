// TCP sockets for the agent: a listening socket (the IPv4 wildcard, or one
// numeric IPv4 or IPv6 address), accepted connections with their peer
// address, and whole-buffer read and write on a connection with optional
// time limits.
//
// Records are allocated zero-filled with calloc; whoever creates one
// destroys it, and destroying closes the descriptor. fd is -1 once closed.
// Reads and writes never retry after EINTR: an interrupted call ends the
// operation with a negative result, which the agent relies on to notice
// its signals.
//
// Read limits: a connection may carry an idle limit (the longest wait for
// any byte) and a deadline (a point in time on the monotonic clock). A
// read that reaches either ends as at the end of the stream, and
// `timedOut` says which limit it was. A connection may also carry a send
// limit: a write that makes no progress for that long fails, and
// `sendStalled` is set. With a send floor as well, the peer must also take
// at least the floor's bytes a second, averaged over each span of the send
// limit spent waiting for it: a peer that reads a trickle (a byte a
// second, or a block now and then) is dropped as one that reads nothing
// (`sendStalled` SOCKET_SEND_TOO_SLOW).
//
// Bytes handed back: a reader that took more than it needed (the request
// head reader reads in blocks) hands the rest back with socketUnread; the
// next reads take those bytes first, before the connection.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and `trace`;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_SOCKET_H
#define QUILL_SOCKET_H

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

struct ServerSocket {
    int fd;                          // listening descriptor; -1 after close
    int backlog;                     // listen backlog given at creation
    struct sockaddr_storage address; // family, address and port (network order)
    socklen_t addressLength;         // bytes of address in use
};

// Which read limit ended a read.
#define SOCKET_TIMEOUT_NONE 0
#define SOCKET_TIMEOUT_IDLE 1     // no byte for idleLimitMs
#define SOCKET_TIMEOUT_DEADLINE 2 // the deadline passed

struct Socket {
    int fd;                       // connection descriptor; -1 before accept and after close
    struct sockaddr_storage peer; // peer address as filled in by accept
    // Bytes handed back, read before the connection; owned.
    char* pending;
    int pendingSize; // bytes held in pending
    int pendingPos;  // next byte to give out; <= pendingSize
    // Read limits; 0 for none.
    int idleLimitMs;
    long long deadlineMs;    // monotonic milliseconds (socketNowMs)
    int timedOut;            // SOCKET_TIMEOUT_*, set by the read that hit a limit
    int sendStalled;         // SOCKET_SEND_*: why a write gave up; 0 while all is well
    int sendLimitMs;         // the send limit; 0 for none
    int sendFloor;           // bytes a second the peer must take at least; 0 for none
    int sendWaitedMs;        // time spent waiting for the peer in this span
    long long sendSpanBytes; // bytes taken by the peer in this span
};

// Why a write gave up (Socket::sendStalled).
#define SOCKET_SEND_STALLED 1  // no progress within the send limit
#define SOCKET_SEND_TOO_SLOW 2 // below the send floor over a span of the send limit

// --- Addresses ---

// Parses a numeric IPv4 or IPv6 address (no names) into *out with port 0;
// the bytes used go to *length. 0 on success, -1 otherwise.
int socketParseAddress(const char* text, struct sockaddr_storage* out, socklen_t* length);

// --- Server socket life cycle ---

// Allocates the record and an AF_INET stream socket for the wildcard
// address with SO_REUSEADDR set (a failure to set it is traced at level 2
// and ignored). None when the allocation or the socket fails.
ServerSocket* serverSocketCreate(int backlog);
// The same for a numeric address (socketParseAddress); the IPv6 wildcard
// "::" takes IPv4 peers too. None for an address that does not parse.
ServerSocket* serverSocketCreateOn(int backlog, const char* address);
// Binds the socket's address at the low 16 bits of port and listens.
// 0 on success, -1 on failure or for a null socket.
int serverSocketBind(ServerSocket* ss, unsigned port);
// Waits for a connection; none on failure, errno left as accept set it
// (EINTR when a signal interrupted the wait).
Socket* serverSocketAccept(ServerSocket* ss);
void serverSocketClose(ServerSocket* ss);
void serverSocketDestroy(ServerSocket* ss);

// --- Connection life cycle ---

// A connection record wrapping an already open descriptor (peer address
// zero), e.g. one end of a socketpair; none when memory is short.
Socket* socketCreate(int fd);
void socketClose(Socket* s);
// Closes the descriptor and frees the handed-back bytes and the record.
void socketDestroy(Socket* s);

// --- Limits ---

// The monotonic clock in milliseconds.
long long socketNowMs(void);
// Sets the idle limit and the deadline (absolute, socketNowMs; 0 for none)
// of later reads and clears timedOut.
void socketSetReadLimits(Socket* s, int idleMs, long long deadlineMs);
// Sets the send limit (0 for none). -1 when the system refuses it.
int socketSetSendLimit(Socket* s, int ms);
// Sets the send floor in bytes a second (0 for none); it counts only with
// a send limit.
void socketSetSendFloor(Socket* s, int bytesPerSecond);

// --- Reading and writing ---

// Reads until count bytes have arrived or the peer ends the stream (or a
// read limit is reached) and returns the number read (below count only
// then). A failing read returns its negative result at once, even after
// partial data. 0 for a null socket or buffer.
int socketRead(Socket* s, char* buffer, int count);
// One read of at most count bytes: handed-back bytes when there are any,
// else what the connection has (waiting within the read limits). 0 at the
// end of the stream or a limit, negative on failure.
int socketReadSome(Socket* s, char* buffer, int count);
// Hands count bytes back, to be read before anything else. They must be
// what the last read gave out, so they join what is still pending.
// 0, or -1 when memory is short.
int socketUnread(Socket* s, const char* data, int count);
// True when bytes are waiting: handed back, or readable on the connection
// right now (the end of the stream counts).
bool socketHasUnread(Socket* s);
// Writes all count bytes and returns count; a write returning 0 or less
// ends the operation with that value (-1 and sendStalled after the send
// limit, or below the send floor). 0 for a null socket or data.
int socketWrite(Socket* s, const char* data, int count);
// Ends a connection that may still bring bytes: shuts the sending side
// down, then reads and discards what the peer sends until it ends the
// stream, maxBytes have been read or maxMs have passed. The descriptor
// stays open for the caller to close.
void socketDrain(Socket* s, int maxBytes, int maxMs);

// --- Peer address ---

// The peer's IPv4 address, first octet most significant (also for an IPv4
// peer of an IPv6 socket); 0 for none or an IPv6 peer.
uint32_t socketGetIpAddress(Socket* s);
// True when the peer is an IPv6 peer (not an IPv4 one mapped into IPv6).
bool socketIsIpv6Peer(Socket* s);
// The peer's address as text into buffer (at least INET6_ADDRSTRLEN
// bytes); an empty text when it cannot be written.
void socketGetPeerText(Socket* s, char* buffer, size_t size);
// The peer's port number; 0 for none.
uint16_t socketGetPort(Socket* s);

#endif
