// IPv4 TCP sockets for the agent: a listening socket bound to every local
// address, accepted connections with their peer address, and whole-buffer
// read and write on a connection.
//
// Records are allocated zero-filled with calloc; whoever creates one
// destroys it, and destroying closes the descriptor. fd is -1 once closed.
// Reads and writes never retry after EINTR: an interrupted call ends the
// operation with a negative result, which the agent relies on to notice
// its signals.
#ifndef QUILL_SOCKET_H
#define QUILL_SOCKET_H

#include <cstdint>
#include <cstdio>
#include <netinet/in.h>

struct ServerSocket {
    int fd;                      // listening descriptor; -1 after close
    int backlog;                 // listen backlog given at creation
    struct sockaddr_in address;  // AF_INET, port (network order), wildcard
};

struct Socket {
    int fd;                   // connection descriptor; -1 before accept and after close
    struct sockaddr_in peer;  // peer address as filled in by accept
};

// --- Server socket life cycle ---

// Allocates the record and an AF_INET stream socket with SO_REUSEADDR set
// (a failure to set it is traced at level 2 and ignored). None when the
// allocation or the socket fails.
ServerSocket* serverSocketCreate(int backlog);
// Binds the wildcard address at the low 16 bits of port and listens.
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
void socketDestroy(Socket* s);

// --- Reading and writing ---

// Reads until count bytes have arrived or the peer ends the stream and
// returns the number read (below count only at end of stream). A failing
// read returns its negative result at once, even after partial data.
// 0 for a null socket or buffer.
int socketRead(Socket* s, char* buffer, int count);
// Writes all count bytes and returns count; a write returning 0 or less
// ends the operation with that value. 0 for a null socket or data.
int socketWrite(Socket* s, const char* data, int count);
// A stdio stream in mode on a duplicate of the descriptor: closing the
// stream leaves the connection open. None for a missing argument or on
// failure.
FILE* socketGetFileStream(Socket* s, const char* mode);

// --- Peer address ---

// The peer's IPv4 address, first octet most significant; 0 for none.
uint32_t socketGetIpAddress(Socket* s);
// The peer's port number; 0 for none.
uint16_t socketGetPort(Socket* s);

#endif
