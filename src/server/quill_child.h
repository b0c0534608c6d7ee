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
//  - none at all when the peer sends nothing for CHILD_REQUEST_TIMEOUT
//    seconds while the request is being read, or the whole request (head
//    and body) takes longer than CHILD_REQUEST_LIMIT seconds: the child
//    gives up on it (traced at level 2).
//
// A client that takes no data for CHILD_SEND_LIMIT seconds loses the rest
// of its response (traced at level 2). After an answer that may leave
// bytes of the request unread (every status-line-only answer, and any
// answer while bytes are still waiting) the child shuts its sending side
// down and reads and discards what the client still sends, up to
// CHILD_DRAIN_BYTES bytes and CHILD_DRAIN_TIME seconds, before the caller
// closes the connection: closing with unread bytes would reset it and
// could take the answer with it.
//
// A POST whose Content-Length is missing, negative or above
// CHILD_MAX_CONTENT_LENGTH is refused with the 400 status line, as is a
// request head above the reader's size limit.
#ifndef QUILL_CHILD_H
#define QUILL_CHILD_H

#include "host_disco.h"

struct HttpRequest;
struct PtrVector;
struct Socket;

// The per-connection context the server hands to each connection child.
struct ChildContext {
    Socket* client;              // the accepted connection; set in the child only
    char implVersion[64];        // "1.0"
    char interfaceVersion[64];   // "1.0"
    char status[64];             // "OK", or "misconfigured" when not run as root
    int plainText;               // set when the request URI is "/html"
    int contentLength;           // the request's Content-Length
    int leavesBytes;             // set when an answer went out before the request was read whole
    HostIdCache hostId;          // the host identifier, taken by the server, renewed when the host name changes
};

// Seconds a peer may send nothing while its request is read.
#define CHILD_REQUEST_TIMEOUT 30
// Seconds the whole request (head and body) may take.
#define CHILD_REQUEST_LIMIT 120
// Seconds a client may take no data of its response.
#define CHILD_SEND_LIMIT 30
// What is read and discarded at most after an answer.
#define CHILD_DRAIN_TIME 2
#define CHILD_DRAIN_BYTES (64 * 1024)
// Largest request body accepted, in bytes.
#define CHILD_MAX_CONTENT_LENGTH (16 * 1024 * 1024)

#define STATUS_OK "HTTP/1.0 200 OK"
#define STATUS_BAD_REQUEST "HTTP/1.0 400 Bad Request"
#define STATUS_SERVER_ERROR "HTTP/1.0 500 Server Error"
#define STATUS_NOT_SUPPORTED "HTTP/1.0 501 Not Supported"

// The limits above in milliseconds (bytes for drainBytes), as the handler
// uses them; a process may set others before it handles a connection.
struct ChildLimits {
    int idleMs;      // CHILD_REQUEST_TIMEOUT
    int requestMs;   // CHILD_REQUEST_LIMIT
    int sendMs;      // CHILD_SEND_LIMIT
    int drainMs;     // CHILD_DRAIN_TIME
    int drainBytes;  // CHILD_DRAIN_BYTES
};
void childSetLimits(const ChildLimits* limits);
ChildLimits childGetLimits(void);

// --- Entry point ---

// Loads the FC-HBA library (the 500 status line when it fails, and the
// request is not read), handles the request, frees the library and ends
// the connection (childEndConnection).
void quill_childMain(ChildContext* context);

// --- Steps ---

// Puts the read and send limits on the connection, reads the request and
// builds, runs and destroys its queries.
void handleRequest(ChildContext* context);
// The request head read from the context's connection, or none (traced
// when the record cannot be created).
HttpRequest* readRequestHeaders(ChildContext* context);
// The CONTENT-LENGTH header's value as a decimal number; -1 when the header
// is missing or holds no number. A number beyond the int range gives
// INT_MAX or INT_MIN.
int getContentLength(HttpRequest* request);
// Appends one new existence query.
void parseGetRequest(ChildContext* context, PtrVector* list);
// Appends the queries of the request body (contentLength bytes).
void parsePostRequest(ChildContext* context, PtrVector* list);
// Writes the response envelope and runs the queries of list inside it, in
// list order.
void dispatchCommands(ChildContext* context, PtrVector* list);

// --- Responses ---

// Sends statusLine followed by CR LF CR LF; nothing when no output stream
// can be made.
void quill_sendErrorResponse(ChildContext* context, const char* statusLine);

// --- Ending ---

// Traces a response cut by the send limit; otherwise, unless the request
// was dropped at a read limit, drains the connection when the answer may
// have left bytes unread. The connection stays open.
void childEndConnection(ChildContext* context);

#endif
