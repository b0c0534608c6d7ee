// HTTP/1.0 request head reader over a connection or a stdio stream.
#include "http_server.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quill_socket.h"
#include "sbuf.h"
#include "vector.h"

namespace {

// Buffers start small and grow to what a line needs (up to the head's
// limit): a child's usual head of a few hundred bytes then touches few
// fresh pages.
constexpr unsigned kLineCapacity = 256;
constexpr int kHeaderRoom = 64;
constexpr int kStreamPiece = 512;
constexpr int kSocketBlock = 2048;

struct MethodName {
    const char* text;
    int code;
};

constexpr MethodName MAP[] = {
    {"GET", SRV_METHOD_GET},
    {"POST", SRV_METHOD_POST},
};

// Where the lines of a head come from, with the bytes the head may still
// take before it counts as too large. A connection is read in blocks;
// block[blockPos, blockLength) is what has been read and not yet taken.
struct LineSource {
    // Decides which reader readLine uses: when it is set the lines come from the connection, when
    // it is null they come from stream. Each entry point sets one of the two and leaves the other
    // null.
    Socket* socket;
    FILE* stream;
    // Starts at HTTPREQ_MAX_HEAD and is not reset between lines, so the request line, the headers
    // and the blank line all draw on the same amount.
    int budget;
    int blockPos;
    int blockLength;
    char block[kSocketBlock];
};

// One line from the connection, up to and including its line feed. No
// more than the budget is ever taken into the head.
int readLineFromSocket(LineSource* src, Sbuf* line)
{
    sbufClear(line);
    for (;;) {
        if (src->budget <= 0)
            return SRV_HTTP_TOO_LARGE;
        if (src->blockPos == src->blockLength) {
            int n = socketReadSome(src->socket, src->block, kSocketBlock);
            if (n < 0)
                return SRV_HTTP_READ_FAILED;
            if (n == 0)
                return SRV_HTTP_INCOMPLETE_LINE;
            src->blockPos = 0;
            src->blockLength = n;
        }
        const char* start = src->block + src->blockPos;
        int take = src->blockLength - src->blockPos;
        if (take > src->budget)
            take = src->budget;
        const char* feed = static_cast<const char*>(memchr(start, '\n', static_cast<size_t>(take)));
        if (feed != nullptr)
            take = static_cast<int>(feed - start) + 1;
        src->blockPos += take;
        src->budget -= take;
        if (sbufAppendN(line, start, static_cast<unsigned>(take)) == nullptr)
            return SRV_HTTP_NO_MEMORY;
        if (feed != nullptr)
            return SRV_HTTP_OK;
    }
}

// One line from a stdio stream, in pieces of at most 512 bytes.
int readLineFromStream(LineSource* src, Sbuf* line)
{
    sbufClear(line);
    char piece[kStreamPiece];
    for (;;) {
        if (fgets(piece, sizeof piece, src->stream) == nullptr) {
            if (ferror(src->stream))
                return SRV_HTTP_READ_FAILED;
            if (feof(src->stream))
                return SRV_HTTP_INCOMPLETE_LINE;
            return SRV_HTTP_OK;
        }
        int len = static_cast<int>(strlen(piece));
        if (len > src->budget)
            return SRV_HTTP_TOO_LARGE;
        src->budget -= len;
        if (sbufAppendN(line, piece, static_cast<unsigned>(len)) == nullptr)
            return SRV_HTTP_NO_MEMORY;
        if (len > 0 && piece[len - 1] == '\n')
            return SRV_HTTP_OK;
    }
}

int readLine(LineSource* src, Sbuf* line)
{
    return src->socket != nullptr ? readLineFromSocket(src, line) : readLineFromStream(src, line);
}

// Splits the request line at spaces into method, uri and version.
int parseRequestLine(const char* text, HttpRequest* request)
{
    char* copy = strdup(text);
    if (copy == nullptr)
        return SRV_HTTP_NO_MEMORY;
    int result = SRV_HTTP_OK;
    char* save = nullptr;
    char* method = strtok_r(copy, " ", &save);
    char* uri = method != nullptr ? strtok_r(nullptr, " ", &save) : nullptr;
    char* version = uri != nullptr ? strtok_r(nullptr, " ", &save) : nullptr;
    if (version == nullptr) {
        result = SRV_HTTP_BAD_REQUEST_LINE;
    } else {
        request->method = srv_requestMethodOf(method);
        free(request->uri);
        free(request->version);
        request->uri = strdup(uri);
        request->version = strdup(version);
        if (request->uri == nullptr || request->version == nullptr)
            result = SRV_HTTP_NO_MEMORY;
    }
    free(copy);
    return result;
}

// Gives the header in progress its collected value and appends it to the
// request; the collector is emptied. The header is gone either way.
int finishHeader(HttpRequest* request, HttpHeader* header, Sbuf* collector)
{
    header->value = sbufGetStringCopy(collector);
    sbufClear(collector);
    if (header->value == nullptr || vectorAppend(request->headers, header) == nullptr) {
        srv_destroyHttpHeader(header);
        return SRV_HTTP_NO_MEMORY;
    }
    return SRV_HTTP_OK;
}

// Starts a header from its first line: the name up to the first colon,
// the value from the first character after the colon that is not white
// space. A line without a colon is all name, with an empty value.
HttpHeader* startHeader(const char* text, Sbuf* collector)
{
    HttpHeader* header = srv_createHttpHeader();
    if (header == nullptr)
        return nullptr;
    const char* colon = strchr(text, ':');
    if (colon == nullptr) {
        header->name = strdup(text);
    } else {
        header->name = strndup(text, static_cast<size_t>(colon - text));
        const char* rest = colon + 1;
        rest += strspn(rest, " \t\r\n\v\f");
        if (sbufAppend(collector, rest) == nullptr) {
            srv_destroyHttpHeader(header);
            return nullptr;
        }
    }
    if (header->name == nullptr) {
        srv_destroyHttpHeader(header);
        return nullptr;
    }
    return header;
}

int readHeaders(LineSource* src, HttpRequest* request, Sbuf* line)
{
    Sbuf* collector = sbufCreate(kLineCapacity);
    if (collector == nullptr)
        return SRV_HTTP_NO_MEMORY;
    HttpHeader* current = nullptr;
    int result = SRV_HTTP_OK;
    for (;;) {
        int r = readLine(src, line);
        if (r != SRV_HTTP_OK) {
            result = r == SRV_HTTP_INCOMPLETE_LINE ? SRV_HTTP_BAD_HEADERS : r;
            break;
        }
        const char* text = sbufGetString(line);
        if (text[0] == '\r' || text[0] == '\n')
            break;
        if (text[0] == ' ') {
            if (current == nullptr) {
                result = SRV_HTTP_BAD_HEADERS;
                break;
            }
            if (sbufAppend(collector, text) == nullptr) {
                result = SRV_HTTP_NO_MEMORY;
                break;
            }
            continue;
        }
        if (current != nullptr) {
            HttpHeader* done = current;
            current = nullptr;
            result = finishHeader(request, done, collector);
            if (result != SRV_HTTP_OK)
                break;
        }
        current = startHeader(text, collector);
        if (current == nullptr) {
            result = SRV_HTTP_NO_MEMORY;
            break;
        }
    }
    if (current != nullptr) {
        int r = finishHeader(request, current, collector);
        if (result == SRV_HTTP_OK)
            result = r;
    }
    sbufDestroy(collector);
    return result;
}

int readRequest(LineSource* src, HttpRequest* request)
{
    Sbuf* line = sbufCreate(kLineCapacity);
    if (line == nullptr)
        return SRV_HTTP_NO_MEMORY;
    int result = readLine(src, line);
    if (result == SRV_HTTP_OK)
        result = parseRequestLine(sbufGetString(line), request);
    if (result == SRV_HTTP_OK)
        result = readHeaders(src, request, line);
    sbufDestroy(line);
    return result;
}

} // namespace

HttpRequest* srv_createHttpRequest(void)
{
    HttpRequest* request = static_cast<HttpRequest*>(calloc(1, sizeof(HttpRequest)));
    if (request == nullptr)
        return nullptr;
    request->method = SRV_METHOD_OTHER;
    request->headers = vectorCreate(kHeaderRoom);
    if (request->headers == nullptr) {
        free(request);
        return nullptr;
    }
    return request;
}

void srv_destroyHttpRequest(HttpRequest* request)
{
    if (request == nullptr)
        return;
    vectorApply(request->headers, [](void* h) { srv_destroyHttpHeader(static_cast<HttpHeader*>(h)); });
    vectorDestroy(request->headers);
    free(request->uri);
    free(request->version);
    free(request);
}

HttpHeader* srv_createHttpHeader(void)
{
    return static_cast<HttpHeader*>(calloc(1, sizeof(HttpHeader)));
}

void srv_destroyHttpHeader(HttpHeader* header)
{
    if (header == nullptr)
        return;
    free(header->name);
    free(header->value);
    free(header);
}

int srv_readHeadFromSocket(Socket* socket, HttpRequest* request)
{
    if (socket == nullptr || request == nullptr)
        return SRV_HTTP_MISSING_ARGUMENT;
    LineSource src;
    src.socket = socket;
    src.stream = nullptr;
    src.budget = SRV_HTTP_MAX_HEAD;
    src.blockPos = src.blockLength = 0;
    int result = readRequest(&src, request);
    // What came after the head belongs to the body reader.
    if (src.blockPos < src.blockLength &&
        socketUnread(socket, src.block + src.blockPos, src.blockLength - src.blockPos) != 0 &&
        result == SRV_HTTP_OK)
        result = SRV_HTTP_NO_MEMORY;
    return result;
}

int srv_readHeadFromStream(FILE* stream, HttpRequest* request)
{
    if (stream == nullptr || request == nullptr)
        return SRV_HTTP_MISSING_ARGUMENT;
    LineSource src {};
    src.stream = stream;
    src.budget = SRV_HTTP_MAX_HEAD;
    return readRequest(&src, request);
}

const char* srv_findHeaderValue(HttpRequest* request, const char* name)
{
    if (request == nullptr || name == nullptr)
        return nullptr;
    unsigned n = vectorSize(request->headers);
    for (unsigned i = 0; i < n; i++) {
        HttpHeader* h = static_cast<HttpHeader*>(vectorElementAt(request->headers, static_cast<int>(i)));
        if (h != nullptr && h->name != nullptr && strcasecmp(h->name, name) == 0)
            return h->value;
    }
    return nullptr;
}

int srv_requestMethodOf(const char* text)
{
    if (text == nullptr)
        return SRV_METHOD_OTHER;
    for (const MethodName& m : MAP) {
        if (strcasecmp(m.text, text) == 0)
            return m.code;
    }
    return SRV_METHOD_OTHER;
}
