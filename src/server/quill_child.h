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
//    seconds while the request is being read: the child gives up on it.
//
// A POST whose Content-Length is missing, negative or above
// CHILD_MAX_CONTENT_LENGTH is refused with the 400 status line, as is a
// request head above the reader's size limit.
#ifndef QUILL_CHILD_H
#define QUILL_CHILD_H

struct ChildContext;
struct HttpRequest;
struct PtrVector;
struct Socket;

// Seconds a peer may send nothing while its request is read.
#define CHILD_REQUEST_TIMEOUT 30
// Largest request body accepted, in bytes.
#define CHILD_MAX_CONTENT_LENGTH (16 * 1024 * 1024)

#define STATUS_OK "HTTP/1.0 200 OK"
#define STATUS_BAD_REQUEST "HTTP/1.0 400 Bad Request"
#define STATUS_SERVER_ERROR "HTTP/1.0 500 Server Error"
#define STATUS_NOT_SUPPORTED "HTTP/1.0 501 Not Supported"
#define STATUS_NOT_IMPLEMENTED "HTTP/1.0 501 Not Implemented"

// --- Entry point ---

// Loads the FC-HBA library (the 500 status line when it fails, and the
// request is not read), handles the request, frees the library.
void quill_childMain(ChildContext* context);

// --- Steps ---

// Reads the request and builds, runs and destroys its queries.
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
// Writes the response envelope and runs the queries inside it; the 501
// "Not Implemented" status line for a missing list.
void dispatchCommands(ChildContext* context, PtrVector* list);

// --- Responses ---

// Sends statusLine followed by CR LF CR LF; nothing when no output stream
// can be made.
void quill_sendErrorResponse(ChildContext* context, const char* statusLine);

// --- Idle peers ---
//
// While a request is watched, a timer checks twice a second how long the
// peer has sent nothing (since the last data received on the connection,
// or since the watch started when that is more recent). After `seconds` of
// that the connection's reading side is shut down, so every pending and
// later read ends as at the end of the stream, and the watch counts as
// timed out. A peer that keeps sending, however slowly, is not cut.

// Starts watching the connection; -1 when the timer cannot be set up.
int childWatchRequest(Socket* client, unsigned seconds);
// Stops the watch; 1 when it timed out, else 0.
int childUnwatchRequest(void);

#endif
