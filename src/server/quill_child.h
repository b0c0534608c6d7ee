// The connection handler: what a connection child runs for its one request.
//
// It loads the FC-HBA library, reads the HTTP request head, turns the
// request into a list of queries (the existence query for GET, the queries
// of the XML body for POST), writes the HTTP/1.0 response around their
// output and frees the library. Closing the connection afterwards (the
// caller's job) ends the response.
//
// Responses:
//  - success: "HTTP/1.0 200 OK", the content type (text/xml, or text/plain
//    for the URI "/html"), the XML declaration, then QUILL.RESPONSE holding
//    every query's output in list order;
//  - an error: the status line followed by CR LF CR LF, nothing else;
//  - none at all when the peer sends nothing for SRV_CHILD_REQUEST_TIMEOUT
//    seconds while the request is being read, or the whole request (head
//    and body) takes longer than SRV_CHILD_REQUEST_LIMIT seconds: the child
//    gives up on it (traced at level 2).
//
// A client that takes no data for SRV_CHILD_SEND_LIMIT seconds, or takes less
// than SRV_CHILD_MIN_READ_RATE bytes a second averaged over each
// SRV_CHILD_SEND_LIMIT seconds spent waiting for it, loses the rest of its
// response (traced at level 2): a trickling reader cannot hold a child.
//
// One deadline, SRV_CHILD_REQUEST_LIMIT seconds from the start of the
// request, covers reading and parsing it and running its queries: a
// request parsed after it is dropped unanswered, and a query that would
// start after it is not run; the response then ends without its closing
// "</QUILL.RESPONSE>" line, so the client can see it was cut (both traced
// at level 2).
//
// Memory: a child may hold at most its bound (srv_setChildMemoryBound, the
// agent's -m) beyond what it had at the fork. Each query's records are
// freed once its response is written. When memory runs out while a query
// runs, the response ends after what was written, without its closing
// line (traced at level 3); other children and the agent are untouched.
//
// A POST with more than QRY_MAX_QUERIES queries is refused with the
// 400 status line. Of the trace messages of one request, each text is
// written at most SRV_CHILD_TRACE_REPEATS times; the rest are summed up in one
// line at the end. After an answer that may leave
// bytes of the request unread (every status-line-only answer, and any
// answer while bytes are still waiting) the child shuts its sending side
// down and reads and discards what the client still sends, up to
// SRV_CHILD_DRAIN_BYTES bytes and SRV_CHILD_DRAIN_TIME seconds, before the caller
// closes the connection: closing with unread bytes would reset it and
// could take the answer with it.
//
// A POST whose Content-Length is missing, negative or above
// SRV_CHILD_MAX_CONTENT_LENGTH is refused with the 400 status line, as is a
// request head above the reader's size limit.
#ifndef QUILL_CHILD_H
#define QUILL_CHILD_H

#include "host_disco.h"

struct HttpRequest;
struct PtrVector;
struct Socket;

// The per-connection context the server hands to each connection child.
struct ChildContext {
    Socket* client;            // the accepted connection; set in the child only
    char implVersion[64];      // "1.0"
    char interfaceVersion[64]; // "1.0"
    char status[64];           // "OK", or "misconfigured" when not run as root
    int plainText;             // set when the request URI is "/html"
    int contentLength;         // the request's Content-Length
    int leavesBytes;           // set when an answer went out before the request was read whole
    HostIdCache hostId;        // the host identifier, taken by the server, renewed when the host name changes
};

// Seconds a peer may send nothing while its request is read.
#define SRV_CHILD_REQUEST_TIMEOUT 30
// Seconds the whole request (head and body) may take.
#define SRV_CHILD_REQUEST_LIMIT 120
// Seconds a client may take no data of its response.
#define SRV_CHILD_SEND_LIMIT 30
// What is read and discarded at most after an answer.
#define SRV_CHILD_DRAIN_TIME 2
#define SRV_CHILD_DRAIN_BYTES (64 * 1024)
// Largest request body accepted, in bytes.
#define SRV_CHILD_MAX_CONTENT_LENGTH (16 * 1024 * 1024)
// Bytes a second a client must take of its response at least.
#define SRV_CHILD_MIN_READ_RATE (16 * 1024)
// Messages of one text written per request before the rest are counted.
#define SRV_CHILD_TRACE_REPEATS 5
// Default memory bound of a child, in MiB (the agent's -m).
#define SRV_CHILD_DEFAULT_MEMORY_MIB 1024u

#define SRV_STATUS_OK "HTTP/1.0 200 OK"
#define SRV_STATUS_BAD_REQUEST "HTTP/1.0 400 Bad Request"
#define SRV_STATUS_SERVER_ERROR "HTTP/1.0 500 Server Error"
#define SRV_STATUS_NOT_SUPPORTED "HTTP/1.0 501 Not Supported"

// The limits above in milliseconds (bytes for drainBytes), as the handler
// uses them; a process may set others before it handles a connection.
struct ChildLimits {
    int idleMs;      // SRV_CHILD_REQUEST_TIMEOUT
    int requestMs;   // SRV_CHILD_REQUEST_LIMIT
    int sendMs;      // SRV_CHILD_SEND_LIMIT
    int drainMs;     // SRV_CHILD_DRAIN_TIME
    int drainBytes;  // SRV_CHILD_DRAIN_BYTES
    int minReadRate; // SRV_CHILD_MIN_READ_RATE, bytes a second
};
void srv_setChildLimits(const ChildLimits* limits);
ChildLimits srv_childLimits(void);

// Bounds the data memory of this process to mib MiB beyond what it holds
// now (RLIMIT_DATA); 0 leaves it unbounded. 0, or -1 when the system
// refuses it. Called in a connection child right after the fork. "Now" is
// what srv_takeChildMemoryBase took, when it was called: the server takes it
// once before it accepts, so that each child spends no reading of its own
// status on it (a child starts with its parent's data memory).
int srv_setChildMemoryBound(unsigned mib);
void srv_takeChildMemoryBase(void);

// --- Entry point ---

// Loads the FC-HBA library (the 500 status line when it fails, and the
// request is not read), handles the request, frees the library and ends
// the connection (srv_endConnection).
void srv_childMain(ChildContext* context);

// --- Steps ---

// Puts the read and send limits on the connection, reads the request and
// builds, runs and destroys its queries.
void srv_handleRequest(ChildContext* context);
// The request head read from the context's connection, or none (traced
// when the record cannot be created).
HttpRequest* srv_readRequestHead(ChildContext* context);
// The CONTENT-LENGTH header's value: decimal digits only, then the line
// end. -1 when the header is missing, holds anything else (a sign, blanks,
// "0x2c", "44abc") or appears twice with different values; INT_MAX for a
// number beyond the int range.
int srv_contentLength(HttpRequest* request);
// Appends one new existence query.
void srv_parseGetRequest(ChildContext* context, PtrVector* list);
// Reads the request body (contentLength bytes, fewer when the stream ends
// first) from the connection into one buffer and appends its queries;
// QRY_TOO_MANY_QUERIES when the body holds too many (none
// appended), else 0.
int srv_parsePostRequest(ChildContext* context, PtrVector* list);
// Writes the response envelope and runs the queries of list inside it, in
// list order, taking each out of the list and destroying it once its
// response is written. Cut short (no closing line) at the deadline or when
// memory runs out.
void srv_dispatchQueries(ChildContext* context, PtrVector* list);

// --- Responses ---

// Sends statusLine followed by CR LF CR LF; nothing when no output stream
// can be made.
void srv_sendErrorResponse(ChildContext* context, const char* statusLine);

// --- Ending ---

// Traces a response cut by the send limit; otherwise, unless the request
// was dropped at a read limit, drains the connection when the answer may
// have left bytes unread. The connection stays open.
void srv_endConnection(ChildContext* context);

#endif
