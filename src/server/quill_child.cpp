// The connection handler of one connection child.
#include "quill_child.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "daemon.h"
#include "existenceQuery.h"
#include "http_server.h"
#include "outputStream.h"
#include "query.h"
#include "quill_hbaapi.h"
#include "quill_socket.h"
#include "socketOutputStream.h"
#include "trace.h"
#include "unmarshall.h"
#include "vector.h"

namespace {

constexpr int kQueryRoom = 64;
constexpr long kWatchTickMs = 500;

// --- Idle-peer watch. The timer handler only reads these, and sets
// watchTimedOut; everything else is written with the timer stopped.
volatile sig_atomic_t watchFd = -1;
volatile sig_atomic_t watchLimitMs = 0;
volatile sig_atomic_t watchTimedOut = 0;
struct timespec watchStart;
struct sigaction savedAlarmAction;

long msSince(const struct timespec& then)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

void onWatchTick(int)
{
    int saved = errno;
    int fd = watchFd;
    if (fd >= 0 && !watchTimedOut) {
        long idle = msSince(watchStart);
        struct tcp_info info;
        socklen_t length = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            static_cast<long>(info.tcpi_last_data_recv) < idle)
            idle = static_cast<long>(info.tcpi_last_data_recv);
        if (idle >= watchLimitMs) {
            watchTimedOut = 1;
            shutdown(fd, SHUT_RD);
        }
    }
    errno = saved;
}

void setTick(long ms)
{
    struct itimerval timer {};
    timer.it_interval.tv_sec = ms / 1000;
    timer.it_interval.tv_usec = (ms % 1000) * 1000;
    timer.it_value = timer.it_interval;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void destroyQueries(PtrVector* list)
{
    vectorApply(list, [](void* q) { queryDestroy(static_cast<Query*>(q)); });
    vectorDestroy(list);
}

void traceUnanswered()
{
    if (traceOn(2))
        trace(2, "child: client sent nothing for %d seconds, request dropped.\n", CHILD_REQUEST_TIMEOUT);
}

}  // namespace

int childWatchRequest(Socket* client, unsigned seconds)
{
    if (client == nullptr || client->fd < 0)
        return -1;
    watchTimedOut = 0;
    watchLimitMs = static_cast<sig_atomic_t>(seconds * 1000u);
    clock_gettime(CLOCK_MONOTONIC, &watchStart);
    watchFd = client->fd;
    struct sigaction sa {};
    sa.sa_handler = onWatchTick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // the reads go on after each tick
    if (sigaction(SIGALRM, &sa, &savedAlarmAction) != 0) {
        watchFd = -1;
        return -1;
    }
    setTick(kWatchTickMs);
    return 0;
}

int childUnwatchRequest(void)
{
    if (watchFd < 0)
        return 0;
    setTick(0);
    sigaction(SIGALRM, &savedAlarmAction, nullptr);
    watchFd = -1;
    return watchTimedOut ? 1 : 0;
}

void quill_sendErrorResponse(ChildContext* context, const char* statusLine)
{
    if (context == nullptr || statusLine == nullptr)
        return;
    OutputStream* os = createSocketOutputStream(context->client);
    if (os == nullptr)
        return;
    osPrintf(os, "%s\r\n\r\n", statusLine);
    osFlush(os);
    destroySocketOutputStream(os);
}

void quill_childMain(ChildContext* context)
{
    if (context == nullptr)
        return;
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        quill_sendErrorResponse(context, STATUS_SERVER_ERROR);
        return;
    }
    handleRequest(context);
    HBA_FreeLibrary();
}

HttpRequest* readRequestHeaders(ChildContext* context)
{
    HttpRequest* request = httpreqCreate();
    if (request == nullptr) {
        if (traceOn(3))
            trace(3, "child:  Out of Memory\n");
        return nullptr;
    }
    if (httpreqReadFromSocket(context->client, request) != HTTPREQ_OK) {
        httpreqDestroy(request);
        return nullptr;
    }
    return request;
}

int getContentLength(HttpRequest* request)
{
    const char* text = httpreqFindHeaderValue(request, "CONTENT-LENGTH");
    if (text == nullptr)
        return -1;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text)
        return -1;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void parseGetRequest(ChildContext*, PtrVector* list)
{
    Query* query = createExistenceQuery();
    if (query != nullptr && vectorAppend(list, query) == nullptr)
        queryDestroy(query);
}

void parsePostRequest(ChildContext* context, PtrVector* list)
{
    FILE* stream = socketGetFileStream(context->client, "r+");
    if (stream == nullptr)
        return;
    unmarshallRequest(context->client, list, context->contentLength);
    fclose(stream);
}

void dispatchCommands(ChildContext* context, PtrVector* list)
{
    if (list == nullptr) {
        quill_sendErrorResponse(context, STATUS_NOT_IMPLEMENTED);
        if (traceOn(2))
            trace(2, "No valid commands parsed from client stream.\n");
        return;
    }
    OutputStream* os = createSocketOutputStream(context->client);
    if (os == nullptr) {
        if (traceOn(3))
            trace(3, "Client:  Out of Memory\n ");
        quill_sendErrorResponse(context, STATUS_SERVER_ERROR);
        return;
    }
    osPrintf(os, "%s\r\n", STATUS_OK);
    osPrintf(os, "Content-Type:  %s\r\n\r\n", context->plainText ? "text/plain" : "text/xml");
    osPrintf(os, "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n");
    osPrintf(os, "<QUILL.RESPONSE>\r\n");
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++)
        queryInvoke(static_cast<Query*>(vectorElementAt(list, static_cast<int>(i))), context);
    osPrintf(os, "</QUILL.RESPONSE>\r\n");
    osFlush(os);
    destroySocketOutputStream(os);
}

void handleRequest(ChildContext* context)
{
    if (context == nullptr)
        return;
    PtrVector* list = vectorCreate(kQueryRoom);
    if (list == nullptr) {
        quill_sendErrorResponse(context, STATUS_SERVER_ERROR);
        return;
    }
    childWatchRequest(context->client, CHILD_REQUEST_TIMEOUT);
    HttpRequest* request = readRequestHeaders(context);
    if (request == nullptr) {
        if (childUnwatchRequest())
            traceUnanswered();
        else
            quill_sendErrorResponse(context, STATUS_BAD_REQUEST);
        destroyQueries(list);
        return;
    }
    context->contentLength = getContentLength(request);
    if (request->uri != nullptr && strcmp(request->uri, "/html") == 0)
        context->plainText = 1;

    const char* refusal = nullptr;
    switch (request->method) {
    case HTTP_METHOD_GET:
        parseGetRequest(context, list);
        break;
    case HTTP_METHOD_POST:
        if (context->contentLength < 0 || context->contentLength > CHILD_MAX_CONTENT_LENGTH)
            refusal = STATUS_BAD_REQUEST;
        else
            parsePostRequest(context, list);
        break;
    default:
        refusal = STATUS_NOT_SUPPORTED;
        break;
    }
    if (childUnwatchRequest())
        traceUnanswered();
    else if (refusal != nullptr)
        quill_sendErrorResponse(context, refusal);
    else
        dispatchCommands(context, list);

    destroyQueries(list);
    httpreqDestroy(request);
}
