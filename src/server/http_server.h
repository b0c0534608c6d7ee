// HTTP/1.0 request head reader: the request line and the header lines up to
// the blank line, read into an HttpRequest record. The body is left for
// whoever reads the connection next.
//
// Invariants:
//  - Over a connection the head is read in blocks; bytes read past the
//    blank line that ends it (the start of a body) are handed back to the
//    connection (socketUnread), so the next reader gets them first.
//  - A head is at most SRV_HTTP_MAX_HEAD bytes (request line, headers and
//    the blank line); a longer one stops reading with SRV_HTTP_TOO_LARGE,
//    so one peer cannot make the agent hold an unbounded head in memory.
//  - The record owns uri, version, the header vector and every header in
//    it; each header owns its name and value. Texts are malloc'ed.
//  - `version` keeps the line end that follows it ("HTTP/1.0\r\n"); a
//    header value keeps its line end and every continuation line in full.
//  - A read fills the record as far as it got, whatever its result; the
//    caller destroys the record in every case.
#ifndef QUILL_HTTP_SERVER_H
#define QUILL_HTTP_SERVER_H

#include <cstdio>

struct PtrVector;
struct Socket;

// Request methods.
#define SRV_METHOD_OTHER 0
#define SRV_METHOD_GET 1
#define SRV_METHOD_POST 2

// Results of the reading operations.
#define SRV_HTTP_OK 0
#define SRV_HTTP_MISSING_ARGUMENT 1
#define SRV_HTTP_READ_FAILED 2
#define SRV_HTTP_BAD_REQUEST_LINE 3 // fewer than three tokens
#define SRV_HTTP_BAD_HEADERS 4      // stray continuation, or no blank line
#define SRV_HTTP_NO_MEMORY 5
#define SRV_HTTP_INCOMPLETE_LINE 6 // input ended inside the request line
#define SRV_HTTP_TOO_LARGE 7       // head longer than SRV_HTTP_MAX_HEAD

// Largest request head accepted, in bytes.
#define SRV_HTTP_MAX_HEAD (64 * 1024)

struct HttpHeader {
    char* name;  // text before the first colon, case and spaces kept
    char* value; // text after the colon and its white space, line ends kept
};

struct HttpRequest {
    int method;         // HTTP_METHOD_*
    char* uri;          // second token of the request line
    char* version;      // third token, with the line end after it
    PtrVector* headers; // HttpHeader*, in arrival order
};

// --- Life cycle ---

// Method 0, no uri or version, an empty header list with room for 64; none
// when memory is short.
HttpRequest* srv_createHttpRequest(void);
// Destroys every header, the list, uri and version. Nothing for none.
void srv_destroyHttpRequest(HttpRequest* request);

HttpHeader* srv_createHttpHeader(void);
void srv_destroyHttpHeader(HttpHeader* header);

// --- Reading ---

// Read the head from a connection (in blocks) or a stdio stream.
// SRV_HTTP_OK or the first failure (codes above).
int srv_readHeadFromSocket(Socket* socket, HttpRequest* request);
int srv_readHeadFromStream(FILE* stream, HttpRequest* request);

// --- Lookup ---

// The value of the first header whose name equals name ignoring case,
// borrowed from the record; none for a missing argument or no match.
const char* srv_findHeaderValue(HttpRequest* request, const char* name);

// GET -> 1, POST -> 2 (either case), anything else -> 0.
int srv_requestMethodOf(const char* text);

#endif
