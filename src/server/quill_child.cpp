// The connection handler of one connection child.
#include "quill_child.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <strings.h>

#include "existenceQuery.h"
#include "http_server.h"
#include "metrics.h"
#include "outputStream.h"
#include "query.h"
#include "quill_hbaapi.h"
#include "quill_socket.h"
#include "socketOutputStream.h"
#include "trace.h"
#include "unmarshall.h"
#include "util.h"
#include "vector.h"

namespace {

constexpr int kQueryRoom = 64;

ChildLimits limits = {
    SRV_CHILD_REQUEST_TIMEOUT * 1000, SRV_CHILD_REQUEST_LIMIT * 1000, SRV_CHILD_SEND_LIMIT * 1000,
    SRV_CHILD_DRAIN_TIME * 1000,      SRV_CHILD_DRAIN_BYTES,          SRV_CHILD_MIN_READ_RATE,
};

unsigned memoryBoundMib = 0;       // as set by srv_setChildMemoryBound
unsigned long long memoryBase = 0; // as taken by srv_takeChildMemoryBase; 0 for none
long long requestDeadline = 0;     // monotonic milliseconds; 0 for none

// The data memory this process holds now, in bytes (VmData of
// /proc/self/status); 0 when it cannot be read.
unsigned long long dataInUse()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "VmData: %llu kB", &kib) == 1)
            break;
    }
    fclose(status);
    return kib * 1024;
}

bool pastDeadline()
{
    return requestDeadline > 0 && socketNowMs() > requestDeadline;
}

void destroyQueries(PtrVector* list)
{
    vectorApply(list, [](void* q) { qry_destroy(static_cast<Query*>(q)); });
    vectorDestroy(list);
}

// True when a read limit ended the request, which is then dropped
// unanswered; traced at level 2 with the limit that did it.
bool requestTimedOut(Socket* client)
{
    if (client == nullptr || client->timedOut == SOCKET_TIMEOUT_NONE)
        return false;
    if (!traceOn(2))
        return true;
    if (client->timedOut == SOCKET_TIMEOUT_IDLE)
        tracePrintf(2, "child: client sent nothing for %d seconds, request dropped.\n", limits.idleMs / 1000);
    else
        tracePrintf(2, "child: request not complete within %d seconds, request dropped.\n",
                    limits.requestMs / 1000);
    return true;
}

} // namespace

void srv_setChildLimits(const ChildLimits* wanted)
{
    if (wanted != nullptr)
        limits = *wanted;
}

ChildLimits srv_childLimits(void)
{
    return limits;
}

void srv_takeChildMemoryBase(void)
{
    memoryBase = dataInUse();
}

int srv_setChildMemoryBound(unsigned mib)
{
    if (mib == 0)
        return 0;
    struct rlimit bound;
    const unsigned long long base = memoryBase != 0 ? memoryBase : dataInUse();
    bound.rlim_cur = bound.rlim_max = base + static_cast<rlim_t>(mib) * 1024 * 1024;
    if (setrlimit(RLIMIT_DATA, &bound) != 0)
        return -1;
    memoryBoundMib = mib;
    return 0;
}

void srv_sendErrorResponse(ChildContext* context, const char* statusLine)
{
    if (context == nullptr || statusLine == nullptr)
        return;
    // The request may not have been read whole: the client may still be
    // sending when the answer goes out.
    context->leavesBytes = 1;
    OutputStream* os = socketOutputStreamCreate(context->client);
    if (os == nullptr)
        return;
    outputStreamPrintf(os, "%s\r\n\r\n", statusLine);
    outputStreamFlush(os);
    socketOutputStreamDestroy(os);
}

void srv_endConnection(ChildContext* context)
{
    Socket* client = context->client;
    if (client == nullptr || client->fd < 0)
        return;
    if (client->sendStalled == SOCKET_SEND_TOO_SLOW) {
        QUILL_TRACE(2, "child: client took less than %d bytes a second for %d seconds, response dropped.\n",
                    limits.minReadRate, limits.sendMs / 1000);
        return;
    }
    if (client->sendStalled) {
        QUILL_TRACE(2, "child: client took no data for %d seconds, response dropped.\n",
                    limits.sendMs / 1000);
        return;
    }
    if (client->timedOut != SOCKET_TIMEOUT_NONE)
        return;
    // Closing with unread bytes would reset the connection and could take
    // the answer with it: end the sending side and let the client finish.
    if (context->leavesBytes || socketHasUnread(client))
        socketDrain(client, limits.drainBytes, limits.drainMs);
}

void srv_childMain(ChildContext* context)
{
    if (context == nullptr)
        return;
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        srv_sendErrorResponse(context, SRV_STATUS_SERVER_ERROR);
    } else {
        srv_handleRequest(context);
        HBA_FreeLibrary();
    }
    srv_endConnection(context);
}

HttpRequest* srv_readRequestHead(ChildContext* context)
{
    HttpRequest* request = srv_createHttpRequest();
    if (request == nullptr) {
        QUILL_TRACE(3, "child:  Out of Memory\n");
        return nullptr;
    }
    if (srv_readHeadFromSocket(context->client, request) != SRV_HTTP_OK) {
        srv_destroyHttpRequest(request);
        return nullptr;
    }
    return request;
}

namespace {

// A Content-Length value: decimal digits alone, then the line end (the
// reader already skipped the white space after the colon); no sign, no
// inner or trailing blank, nothing after the digits. -1 for anything else;
// INT_MAX beyond the int range.
int contentLengthValue(const char* text)
{
    long long value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; c++)
        value = value < INT_MAX ? value * 10 + (*c - '0') : value;
    if (c == text || !(strcmp(c, "\r\n") == 0 || strcmp(c, "\n") == 0 || *c == '\0'))
        return -1;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace

int srv_contentLength(HttpRequest* request)
{
    if (request == nullptr || request->headers == nullptr)
        return -1;
    int length = -1;
    bool seen = false;
    const int n = static_cast<int>(vectorSize(request->headers));
    for (int i = 0; i < n; i++) {
        const HttpHeader* h = static_cast<const HttpHeader*>(vectorElementAt(request->headers, i));
        if (h == nullptr || h->name == nullptr || strcasecmp(h->name, "CONTENT-LENGTH") != 0)
            continue;
        int value = h->value != nullptr ? contentLengthValue(h->value) : -1;
        // Two headers that disagree leave the body's end unknown.
        if (value < 0 || (seen && value != length))
            return -1;
        length = value;
        seen = true;
    }
    return length;
}

void srv_parseGetRequest(ChildContext*, PtrVector* list)
{
    Query* query = qry_createExistenceQuery();
    if (query != nullptr && vectorAppend(list, query) == nullptr)
        qry_destroy(query);
}

int srv_parsePostRequest(ChildContext* context, PtrVector* list)
{
    // The body in one buffer: the bytes the head reader took past the
    // blank line first (the connection hands them out again), then the
    // rest, up to Content-Length or the end of the stream.
    const int length = context->contentLength > 0 ? context->contentLength : 0;
    char* body = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (body == nullptr) {
        QUILL_TRACE(TRACE_WARN, "parseRequest returned nonsuccessful parse code %d\n", 1);
        return QRY_UNMARSHALL_DONE;
    }
    const int got = length > 0 ? socketRead(context->client, body, length) : 0;
    const int rc = qry_unmarshallRequest(body, got > 0 ? static_cast<size_t>(got) : 0, list);
    free(body);
    return rc;
}

void srv_dispatchQueries(ChildContext* context, PtrVector* list)
{
    OutputStream* os = socketOutputStreamCreate(context->client);
    if (os == nullptr) {
        QUILL_TRACE(3, "Client:  Out of Memory\n ");
        srv_sendErrorResponse(context, SRV_STATUS_SERVER_ERROR);
        return;
    }
    // One stream for the whole response: written when its buffer is full,
    // after each query that another one follows, and at the end. The
    // envelope's head goes with the first query's output, and the last
    // query's with the envelope's end: a one-query answer of less than a
    // buffer is one write.
    outputStreamPrintf(os, "%s\r\n", SRV_STATUS_OK);
    outputStreamPrintf(os, "Content-Type:  %s\r\n\r\n", context->plainText ? "text/plain" : "text/xml");
    outputStreamPrintf(os, "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n");
    outputStreamPrintf(os, "<QUILL.RESPONSE>\r\n");
    QueryAgent agent {context->interfaceVersion, context->implVersion, context->status, &context->hostId};
    // Read, and written only when set: the server wrote the flag's page
    // before its forks, so a child reads its copy without a fault.
    if (utilMemoryRanOut())
        utilClearNoMemory();
    while (vectorSize(list) > 0) {
        if (pastDeadline()) {
            QUILL_TRACE(2, "child: request not answered within %d seconds, response cut.\n",
                        limits.requestMs / 1000);
            socketOutputStreamDestroy(os);
            return;
        }
        // Each query's records go once its answer is written, so a request
        // holds one query's records at a time.
        Query* query = static_cast<Query*>(vectorRemove(list, 0));
        qry_invoke(query, os, &agent);
        if (vectorSize(list) > 0)
            outputStreamFlush(os);
        qry_destroy(query);
        if (utilMemoryRanOut()) {
            QUILL_TRACE(3, "child: memory bound of %u MiB reached, response cut.\n", memoryBoundMib);
            socketOutputStreamDestroy(os);
            return;
        }
    }
    outputStreamPrintf(os, "</QUILL.RESPONSE>\r\n");
    socketOutputStreamDestroy(os);
}

namespace {

// The answer to a GET of a metrics URI: the exposition, or 400 for an
// unknown path or parameter under /metrics.
void answerMetrics(ChildContext* context, const MetricsRequest* metrics)
{
    OutputStream* os = metrics->path == METRICS_BAD_URI ? nullptr : socketOutputStreamCreate(context->client);
    if (os == nullptr) {
        srv_sendErrorResponse(context, metrics->path == METRICS_BAD_URI ? SRV_STATUS_BAD_REQUEST
                                                                        : SRV_STATUS_SERVER_ERROR);
        return;
    }
    outputStreamPrintf(os, "%s", METRICS_RESPONSE_HEAD);
    metrics_write(os, metrics, context->implVersion);
    socketOutputStreamDestroy(os);
}

} // namespace

void srv_handleRequest(ChildContext* context)
{
    if (context == nullptr)
        return;
    PtrVector* list = vectorCreate(kQueryRoom);
    if (list == nullptr) {
        srv_sendErrorResponse(context, SRV_STATUS_SERVER_ERROR);
        return;
    }
    requestDeadline = socketNowMs() + limits.requestMs;
    socketSetReadLimits(context->client, limits.idleMs, requestDeadline);
    socketSetSendLimit(context->client, limits.sendMs);
    socketSetSendFloor(context->client, limits.minReadRate);
    traceLimitRepeats(SRV_CHILD_TRACE_REPEATS);
    HttpRequest* request = srv_readRequestHead(context);
    if (request == nullptr) {
        if (!requestTimedOut(context->client))
            srv_sendErrorResponse(context, SRV_STATUS_BAD_REQUEST);
        destroyQueries(list);
        traceSummariseRepeats();
        return;
    }
    context->contentLength = srv_contentLength(request);
    if (request->uri != nullptr && strcmp(request->uri, "/html") == 0)
        context->plainText = 1;

    MetricsRequest metrics {METRICS_NONE, 0};
    if (request->method == SRV_METHOD_GET)
        metrics_parseUri(request->uri, &metrics);

    const char* refusal = nullptr;
    switch (request->method) {
    case SRV_METHOD_GET:
        if (metrics.path == METRICS_NONE)
            srv_parseGetRequest(context, list);
        break;
    case SRV_METHOD_POST:
        if (context->contentLength < 0 || context->contentLength > SRV_CHILD_MAX_CONTENT_LENGTH)
            refusal = SRV_STATUS_BAD_REQUEST;
        else if (srv_parsePostRequest(context, list) == QRY_TOO_MANY_QUERIES)
            refusal = SRV_STATUS_BAD_REQUEST;
        break;
    default: refusal = SRV_STATUS_NOT_SUPPORTED; break;
    }
    const bool timedOut = requestTimedOut(context->client);
    if (!timedOut && pastDeadline()) {
        // Read in time, but its parsing took the rest of the time.
        QUILL_TRACE(2, "child: request not complete within %d seconds, request dropped.\n",
                    limits.requestMs / 1000);
    } else if (!timedOut) {
        if (refusal != nullptr)
            srv_sendErrorResponse(context, refusal);
        else if (metrics.path != METRICS_NONE)
            answerMetrics(context, &metrics);
        else
            srv_dispatchQueries(context, list);
    }

    destroyQueries(list);
    srv_destroyHttpRequest(request);
    traceSummariseRepeats();
}
