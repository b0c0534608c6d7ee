// sanscan: one host's query chain over a non-blocking socket.
#include "sanscan.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "args.h"
#include "lines.h"
#include "requestWriter.h"
#include "responseReader.h"
#include "text.h"
#include "sbuf.h"
#include "trace.h"

namespace {

// --- Requests -----------------------------------------------------------

// HBA.SPECIFIER per adapter port of the `a` lines, in line order (as
// targetscan and bindscan select them).
void adapterPortSpecifiers(HostJob* job, OutputStream* body)
{
    // The ports are read from the job's own `a` lines, so this gives specifiers only once the HBA
    // answer has been turned into lines. Both the asset and the mapping query use it, which keeps
    // the two asking about the same adapters.
    PtrVector* ports = vectorCreate(FCA_LIST_CAPACITY);
    lines_selectAdapterPorts(job->lines, ports, nullptr);
    for (unsigned i = 0; i < vectorSize(ports); ++i)
        xmlw_hbaSpecifier(body, static_cast<const char*>(vectorElementAt(ports, static_cast<int>(i))));
    vectorDestroy(ports);
}

void hbaBody(HostJob*, OutputStream* body)
{
    xmlw_queryEmpty(body, XMLV_QUERY_HBA);
}

void assetBody(HostJob* job, OutputStream* body)
{
    xmlw_queryBegin(body, XMLV_QUERY_HBA_ASSET);
    adapterPortSpecifiers(job, body);
    xmlw_queryEnd(body, XMLV_QUERY_HBA_ASSET);
}

void mappingBody(HostJob* job, OutputStream* body)
{
    xmlw_queryBegin(body, XMLV_QUERY_TARGET_MAPPING);
    adapterPortSpecifiers(job, body);
    xmlw_queryEnd(body, XMLV_QUERY_TARGET_MAPPING);
}

// TARGET.SPECIFIER per `t` line, as unitscan selects them.
void lunBody(HostJob* job, OutputStream* body)
{
    // The owning vector destroys the AdapterTarget records along with itself, so the final
    // vectorDestroy is all the cleanup needed once the body is written.
    PtrVector* pairs =
        vectorCreateOwning(FCA_LIST_CAPACITY, vectorDestroyAs<AdapterTarget, fca_destroyAdapterTarget>);
    lines_selectAdapterTargets(job->lines, pairs, nullptr);
    xmlw_queryBegin(body, XMLV_QUERY_LUN);
    for (unsigned i = 0; i < vectorSize(pairs); ++i) {
        AdapterTarget* at = static_cast<AdapterTarget*>(vectorElementAt(pairs, static_cast<int>(i)));
        // One specifier goes out for each adapter and target pair: an adapter A with targets T1
        // and T2 gives (A, T1) and (A, T2).
        for (unsigned k = 0; k < vectorSize(at->targets); ++k)
            xmlw_targetSpecifier(body, at->adapterPWWN,
                                 static_cast<const char*>(vectorElementAt(at->targets, static_cast<int>(k))));
    }
    xmlw_queryEnd(body, XMLV_QUERY_LUN);
    vectorDestroy(pairs);
}

// TARGET.SPECIFIER per `i` line, as switchscan selects them.
void topologyBody(HostJob* job, OutputStream* body)
{
    // The selection runs over all lines gathered by the five earlier steps, which is why this
    // query stands last in the chain.
    PtrVector* specs =
        vectorCreateOwning(FCA_LIST_CAPACITY, vectorDestroyAs<IESpecifier, fca_destroyIESpecifier>);
    lines_selectIESpecifiers(job->lines, specs, nullptr);
    xmlw_queryBegin(body, XMLV_QUERY_IE_TOPOLOGY);
    for (unsigned i = 0; i < vectorSize(specs); ++i) {
        IESpecifier* s = static_cast<IESpecifier*>(vectorElementAt(specs, static_cast<int>(i)));
        xmlw_targetSpecifier(body, s->adapterPWWN, s->ieWWN);
    }
    xmlw_queryEnd(body, XMLV_QUERY_IE_TOPOLOGY);
    vectorDestroy(specs);
}

// --- What each answer gives -------------------------------------------

// 0, or -1 with the job's reason set.
int fail(HostJob* job, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Two checks guard the chain's start: the document must hold an agent status, and that status must
// be exactly "OK". Any other status text is quoted in the job's reason and ends the chain before a
// POST is sent.
int takeExistence(HostJob* job, AgentResponse* a)
{
    if (!a->sawAgentStatus)
        return fail(job, "the answer to GET holds no agent status");
    if (strcmp(a->status, "OK") != 0)
        return fail(job, "the agent reports status \"%s\"", a->status);
    // The record is copied by value because the response is destroyed when the exchange closes,
    // while the host name and identifier are needed by the later steps.
    job->hostAsset = a->host;
    return 0;
}

// The job's identity from its existence answer and its adapter lines:
// "LENGTH:NAME LENGTH:IDENTIFIER WWN,WWN,..." with the adapter port WWNs
// sorted. The lengths keep the agent's texts, which may hold any
// character, from passing for another host's.
int identify(HostJob* job)
{
    PtrVector* ports = vectorCreate(FCA_LIST_CAPACITY);
    if (ports == nullptr)
        return fail(job, "out of memory");
    lines_selectAdapterPorts(job->lines, ports, nullptr);
    const unsigned n = vectorSize(ports);
    // The array is a separate block that is released with free, apart from the vector. Sorting it
    // makes the identity independent of the order in which an answer lists the adapters.
    char** sorted = reinterpret_cast<char**>(vectorToArray(ports));
    const char* name = job->hostAsset.hostName;
    const char* id = job->hostAsset.uniqueIdentifier;
    // For each of the two texts, 24 bytes cover its length in digits (at most 20 for a 64-bit
    // size), the colon and the space; the last byte is the terminator. Each port then adds its own
    // length and one byte for a comma.
    size_t size = strlen(name) + strlen(id) + 2 * 24 + 1;
    for (unsigned i = 0; i < n && sorted != nullptr; ++i)
        size += strlen(sorted[i]) + 1;
    job->identity = static_cast<char*>(malloc(size));
    // A null array counts as a failure only when there are ports; with none, the identity is just
    // the two texts and an empty port list.
    if (job->identity == nullptr || (n > 0 && sorted == nullptr)) {
        free(sorted);
        vectorDestroy(ports);
        return fail(job, "out of memory");
    }
    std::sort(sorted, sorted + n, [](const char* x, const char* y) { return strcmp(x, y) < 0; });
    // Host name "db1" with identifier "ab" and ports W2, W1 gives "3:db1 2:ab W1,W2".
    int at = snprintf(job->identity, size, "%zu:%s %zu:%s ", strlen(name), name, strlen(id), id);
    for (unsigned i = 0; i < n; ++i)
        at +=
            snprintf(job->identity + at, size - static_cast<size_t>(at), "%s%s", i > 0 ? "," : "", sorted[i]);
    free(sorted);
    vectorDestroy(ports);
    return 0;
}

// Needs hostAsset from the existence step, both for the lines and for the identity. A host without
// adapters does not fail here: it is flagged in noAdapters and still gets an identity. The lines
// must be generated before identify, which reads the ports back from them.
int takeAdapters(HostJob* job, AgentResponse* a)
{
    job->noAdapters = vectorSize(a->adapters) == 0;
    lines_generateAdapterLines(job->lines, &job->hostAsset, a->adapters);
    return identify(job);
}

// Gathers three record lists of the one asset answer so that the line code sees them together. The
// target lines added here are what the LUN query is built from in the next step.
int takeAssets(HostJob* job, AgentResponse* a)
{
    AssetResults results = {a->connectivity, a->ieAssets, a->fcpTargets};
    lines_generateTargetLines(job->lines, &results);
    return 0;
}

int takeLuns(HostJob* job, AgentResponse* a)
{
    lines_generateLunLines(job->lines, a->lunInfos);
    return 0;
}

// With more than one host, each OS device name carries its host's name, so
// that lines of many hosts keep every device with its host.
int takeMappings(HostJob* job, AgentResponse* a)
{
    // The names are changed in the records before any line is generated, so the lines need no
    // second pass. sanscan_qualifyHost later relies on this "NAME:" prefix and tests the same
    // setting.
    if (job->settings->qualify) {
        for (unsigned i = 0; i < vectorSize(a->mappings); ++i) {
            TargetMapping* m = static_cast<TargetMapping*>(vectorElementAt(a->mappings, static_cast<int>(i)));
            for (unsigned k = 0; k < vectorSize(m->mapEntries); ++k) {
                TargetMappingEntry* e =
                    static_cast<TargetMappingEntry*>(vectorElementAt(m->mapEntries, static_cast<int>(k)));
                // The name is put together in a separate buffer because the device name is both
                // source and destination. With host "db1", "/dev/sdb" becomes "db1:/dev/sdb"; the
                // result is then copied back within the size of the field.
                char name[sizeof job->hostAsset.hostName + sizeof e->osDeviceName + 1];
                snprintf(name, sizeof name, "%s:%s", job->hostAsset.hostName, e->osDeviceName);
                textCopy(e->osDeviceName, sizeof e->osDeviceName, name);
            }
        }
    }
    lines_generateMappingLines(job->lines, a->mappings);
    return 0;
}

int takeTopologies(HostJob* job, AgentResponse* a)
{
    lines_generateTopologyLines(job->lines, a->topologies);
    return 0;
}

// The chain, in the order of the local pipe. A step without body is a GET.
struct ChainStep {
    const char* name;                               // in traces and -x file names
    void (*body)(HostJob* job, OutputStream* body); // the request document's queries
    // Returns 0, or -1 with the reason set. It runs while the response still exists, so whatever
    // must outlast the exchange has to be copied or turned into lines here.
    int (*take)(HostJob* job, AgentResponse* a);    // lines from the answer
};

// The order is also a data dependency: the asset and mapping queries select from the `a` lines of
// the HBA answer, and the LUN query from the `t` lines of the asset answer. A step moved ahead of
// its source would select nothing.
constexpr ChainStep kChain[] = {
    {"existence", nullptr, takeExistence},         {"hba", hbaBody, takeAdapters},
    {"hba-asset", assetBody, takeAssets},          {"lun", lunBody, takeLuns},
    {"target-mapping", mappingBody, takeMappings}, {"ie-topology", topologyBody, takeTopologies},
};
constexpr int kChainLength = sizeof kChain / sizeof kChain[0];
// The step after which the job knows its identity and waits.
constexpr int kIdentifiedStep = 2;
// The step index is raised before it is compared, so the step just answered is kIdentifiedStep -
// 1. The assertion stops the build if a change to the table would make jobs wait before their
// identity is set.
static_assert(kChain[kIdentifiedStep - 1].take == takeAdapters, "the HBA answer identifies the host");

// The first reason wins, so a later failure during the same unwinding cannot hide the cause. It
// only records the text and returns -1 for the caller to pass on; the job is ended by finish,
// which some caller up the chain must still reach.
int fail(HostJob* job, const char* format, ...)
{
    if (job->reason[0] == '\0') {
        va_list ap;
        va_start(ap, format);
        vsnprintf(job->reason, sizeof job->reason, format, ap);
        va_end(ap);
    }
    return -1;
}

// --- Connection life cycle ----------------------------------------------

void closeExchange(HostJob* job)
{
    // Every member is reset after its release, so this can run again on a job with nothing open,
    // as it does when a finished job is freed. Lines, identity and addresses belong to the whole
    // chain and are left alone.
    if (job->fd >= 0)
        close(job->fd);
    job->fd = -1;
    // The reader works over the response, so it goes first.
    xmlr_destroyResponseReader(job->reader);
    job->reader = nullptr;
    xmlr_destroyResponse(job->response);
    job->response = nullptr;
    if (job->xmlFile != nullptr)
        fclose(job->xmlFile);
    job->xmlFile = nullptr;
    sbufDestroy(job->request);
    job->request = nullptr;
    sbufDestroy(job->head);
    job->head = nullptr;
}

// The one way into the done state, for success and failure alike; an empty reason is what marks
// success. A failed job loses the lines of its earlier steps too, so a partly answered host gives
// no output.
void finish(HostJob* job)
{
    closeExchange(job);
    job->phase = SANSCAN_PHASE_DONE;
    job->done = 1;
    if (job->reason[0] != '\0') {
        vectorDestroy(job->lines);
        job->lines = nullptr;
        QUILL_TRACE(TRACE_ERR, "sanscan: %s: %s\n", job->operand, job->reason);
    } else {
        QUILL_TRACE(TRACE_INFO, "sanscan: %s: %u lines\n", job->operand, vectorSize(job->lines));
    }
}

// The format must hold exactly one %s, which takes the detail. A fixed message is therefore passed
// as the detail of "%s".
void failAndFinish(HostJob* job, const char* format, const char* detail)
{
    fail(job, format, detail);
    finish(job);
}

// The -x copy of the current answer: DIR/<host>.<n>-<query>.xml, made when
// the answer's body starts, so a host that does not answer leaves no file.
int openXmlFile(HostJob* job)
{
    if (job->settings->xmlDir == nullptr)
        return 0;
    // The operand is cleaned first because it may hold characters such as '/' that would change
    // the path. Operand "east" at the first step gives DIR/east.1-existence.xml.
    char safe[200];
    sanscan_safeName(job->operand, safe, sizeof safe);
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%d-%s.xml", job->settings->xmlDir, safe, job->step + 1,
             kChain[job->step].name);
    // An existing copy is overwritten, but a symbolic link in the last part of the path is refused
    // instead of followed.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    job->xmlFile = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (job->xmlFile == nullptr) {
        // fdopen takes over the descriptor only when it succeeds, so after its failure the
        // descriptor must be closed here.
        if (fd >= 0)
            close(fd);
        return fail(job, "cannot write %s: %s", path, strerror(errno));
    }
    return 0;
}

// Builds the request of the current step into job->request.
int buildRequest(HostJob* job)
{
    const ChainStep& step = kChain[job->step];
    // These objects are stored in the job at once, so on an early return they are released by
    // closeExchange when the caller finishes the job. The previous exchange must already be
    // closed, or its objects would be overwritten and lost.
    job->request = sbufCreate(4096);
    job->head = sbufCreate(1024);
    job->response = xmlr_createResponse();
    job->reader = xmlr_createResponseReader(job->response);
    if (job->request == nullptr || job->head == nullptr || job->reader == nullptr)
        return fail(job, "out of memory");
    if (step.body == nullptr) {
        sbufPrintf(job->request, "GET / HTTP/1.0\r\n\r\n");
        return 0;
    }
    // The document is built in a buffer of its own because Content-Length, which comes before it
    // in the request, is known only once it is complete.
    Sbuf* body = sbufCreate(4096);
    if (body == nullptr)
        return fail(job, "out of memory");
    OutputStream stream = xmlw_sbufStream(body);
    xmlw_requestBegin(&stream);
    step.body(job, &stream);
    xmlw_requestEnd(&stream);
    sbufPrintf(job->request, "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n",
               sbufGetSize(body));
    sbufAppendN(job->request, sbufGetString(body), static_cast<unsigned>(sbufGetSize(body)));
    sbufDestroy(body);
    return 0;
}

// Opens a non-blocking connection to job->address (the next address when
// this one fails at once). -1 when no address is left (reason set).
int connectNext(HostJob* job)
{
    // Until some address has answered, each failure moves on to the next one in the list.
    // Afterwards the list counts as ended after the current address, so that all later queries of
    // the chain go to the same endpoint.
    for (; job->address != nullptr; job->address = job->addressFixed ? nullptr : job->address->ai_next) {
        struct addrinfo* ai = job->address;
        job->fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (job->fd < 0) {
            job->lastErrno = errno;
            continue;
        }
        // A connection made at once is treated like one in progress: both wait for poll to report
        // the socket writable, and onConnected then reads the outcome. That leaves one path for
        // success.
        if (connect(job->fd, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS) {
            job->phase = SANSCAN_PHASE_CONNECTING;
            return 0;
        }
        job->lastErrno = errno;
        close(job->fd);
        job->fd = -1;
    }
    return fail(job, "cannot connect: %s", strerror(job->lastErrno));
}

// Starts the exchange of the current step.
void startStep(HostJob* job)
{
    // The counters belong to one exchange. A stale sent would skip the start of the new request,
    // and a stale headDone would pass the new head to the XML reader.
    job->sent = 0;
    job->received = 0;
    job->headDone = 0;
    // The request is built before a socket is opened, so a lack of memory costs no connection. If
    // either part fails the job is finished, and callers must not assume it is still active after
    // this call.
    if (buildRequest(job) != 0 || connectNext(job) != 0) {
        finish(job);
        return;
    }
    QUILL_TRACE(TRACE_INFO, "sanscan: %s: %s query\n", job->operand, kChain[job->step].name);
}

// The answer ended with the connection: judge it, take its lines, go on.
void endOfAnswer(HostJob* job)
{
    // The end of the connection is what ends an answer here, so it can come at any point. Without
    // a complete head there is nothing for the reader to judge, and the two messages tell a silent
    // close from a cut head.
    if (!job->headDone) {
        failAndFinish(job, "%s",
                      job->received == 0 ? "connection closed without an answer"
                                         : "the answer ends inside its head");
        return;
    }
    int rc = xmlr_finishResponse(job->reader);
    if (rc == XMLR_RESPONSE_NOT_WELL_FORMED) {
        failAndFinish(job, "the %s answer is not well-formed XML", kChain[job->step].name);
        return;
    }
    if (rc == XMLR_RESPONSE_NOT_AGENT) {
        failAndFinish(job, "the %s answer is not the agent's document", kChain[job->step].name);
        return;
    }
    if (rc != XMLR_RESPONSE_OK) {
        failAndFinish(job, "%s", "out of memory");
        return;
    }
    // The take function needs the records, so it must run before closeExchange destroys them.
    if (kChain[job->step].take(job, job->response) != 0) {
        finish(job);
        return;
    }
    // The next query needs a new connection, so this exchange is closed first. An address is fixed
    // only now, after a full answer was accepted, and not merely after a connect.
    closeExchange(job);
    job->addressFixed = 1;
    if (++job->step == kChainLength) {
        finish(job);
        return;
    }
    // After the existence answer the index becomes 1 and the HBA query starts; after the HBA
    // answer it becomes 2 and the job stops here. With no socket it asks for no poll events, so
    // only sanscan_resumeJob or sanscan_finishDuplicate moves it on.
    if (job->step == kIdentifiedStep) {
        job->phase = SANSCAN_PHASE_WAITING;
        job->waitingSince = sanscan_now();
        return;
    }
    startStep(job);
}

// The status line of an answer as it may be quoted: its first line, cut
// at 120 bytes, under the text rule (no control character).
size_t quotedStatus(const char* head, char* out, size_t size)
{
    // The text is searched as a C string, which holds because takeBytes has already refused a head
    // with a null byte in it.
    const char* eol = strchr(head, '\n');
    size_t len = eol != nullptr ? static_cast<size_t>(eol - head) : strlen(head);
    return textCleanInto(std::string_view(head, len < 120 ? len : 120), out, size);
}

// Checks the status line once the head is complete.
int checkHead(HostJob* job)
{
    char quoted[128];
    size_t len = quotedStatus(sbufGetString(job->head), quoted, sizeof quoted);
    const char* head = quoted;
    int major = 0, minor = 0, code = 0;
    // All three numbers must be present, but only the code is judged: "HTTP/1.1 200 OK" yields 1,
    // 1 and 200 and is accepted, whatever the version. Any other code, redirects included, fails
    // the host.
    if (sscanf(head, "HTTP/%d.%d %d", &major, &minor, &code) != 3)
        return fail(job, "the answer is not HTTP: \"%.*s\"", static_cast<int>(len), head);
    if (code != 200)
        return fail(job, "the %s query was answered \"%.*s\"", kChain[job->step].name, static_cast<int>(len),
                    head);
    return 0;
}

// Hands body bytes to the reader (and the -x copy).
int takeBody(HostJob* job, const char* data, size_t n)
{
    // A head that arrives without body bytes ends here, before the copy's file would be created.
    if (n == 0)
        return 0;
    // Without -x, openXmlFile succeeds and leaves xmlFile null, which is why the pointer is tested
    // again before writing.
    if (job->xmlFile == nullptr && openXmlFile(job) != 0)
        return -1;
    // The copy is written before the bytes are parsed, so it also holds the piece on which the
    // reader fails.
    if (job->xmlFile != nullptr && fwrite(data, 1, n, job->xmlFile) != n)
        return fail(job, "cannot write the -x copy: %s", strerror(errno));
    int rc = xmlr_feedResponse(job->reader, data, n);
    if (rc == XMLR_RESPONSE_NOT_WELL_FORMED)
        return fail(job, "the %s answer is not well-formed XML", kChain[job->step].name);
    if (rc == XMLR_RESPONSE_NOT_AGENT)
        return fail(job, "the %s answer is not the agent's document", kChain[job->step].name);
    if (rc == XMLR_RESPONSE_TOO_MANY_RECORDS)
        return fail(job, "the %s answer holds more records than its size allows", kChain[job->step].name);
    if (rc != XMLR_RESPONSE_OK)
        return fail(job, "out of memory");
    return 0;
}

// Splits what arrived between the head and the body.
int takeBytes(HostJob* job, const char* data, size_t n)
{
    // Counted before the bytes are used or stored, head and body together, so the limit holds
    // however the answer is split into reads.
    job->received += n;
    if (job->received > SANSCAN_MAX_RESPONSE)
        return fail(job, "the %s answer is larger than %llu MiB", kChain[job->step].name,
                    SANSCAN_MAX_RESPONSE >> 20);
    if (job->headDone)
        return takeBody(job, data, n);
    // Look for the blank line from a few bytes before the new data on.
    size_t before = static_cast<size_t>(sbufGetSize(job->head));
    if (sbufAppendN(job->head, data, static_cast<unsigned>(n)) == nullptr)
        return fail(job, "out of memory");
    const char* all = sbufGetString(job->head);
    size_t total = static_cast<size_t>(sbufGetSize(job->head));
    // The blank line may be split between two reads, with at most three of its four bytes in the
    // older part. With 100 bytes held, the search starts at 97 and finds "\r\n\r" there followed
    // by "\n" at 100. Starting at 0 each time would rescan the whole head for every small read.
    size_t from = before > 3 ? before - 3 : 0;
    const char* end = static_cast<const char*>(memmem(all + from, total - from, "\r\n\r\n", 4));
    if (end == nullptr) {
        if (total > SANSCAN_MAX_HEAD)
            return fail(job, "the answer head is longer than %u KiB", SANSCAN_MAX_HEAD >> 10);
        return 0;
    }
    job->headDone = 1;
    size_t headLen = static_cast<size_t>(end - all) + 4;
    if (memchr(all, '\0', headLen) != nullptr)
        return fail(job, "%s", "the answer is not HTTP");
    if (checkHead(job) != 0)
        return -1;
    // The bytes after the blank line are already the start of the body. They stay in the head
    // buffer while they are handed on, which is fine since takeBody does not touch that buffer;
    // later reads go straight to it.
    return takeBody(job, all + headLen, total - headLen);
}

// Writable only means that the connection attempt ended; SO_ERROR tells how. On an error the job
// moves to its next address and stays in the connecting phase, and it fails only when connectNext
// finds none left.
void onConnected(HostJob* job)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(job->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err == 0) {
        job->phase = SANSCAN_PHASE_SENDING;
        return;
    }
    job->lastErrno = err;
    close(job->fd);
    job->fd = -1;
    job->address = job->addressFixed ? nullptr : job->address->ai_next;
    if (connectNext(job) != 0)
        finish(job);
}

void onWritable(HostJob* job)
{
    const char* data = sbufGetString(job->request);
    size_t size = static_cast<size_t>(sbufGetSize(job->request));
    // A short send is normal on a non-blocking socket: the offset moves on and the phase stays, so
    // the next wake-up continues from there. MSG_NOSIGNAL turns a closed peer into an EPIPE error
    // instead of a SIGPIPE that would end the program with all its jobs.
    ssize_t n = send(job->fd, data + job->sent, size - job->sent, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        failAndFinish(job, "cannot send the request: %s", strerror(errno));
        return;
    }
    job->sent += static_cast<size_t>(n);
    if (job->sent == size) {
        // Closing only the sending side tells the agent that the request is complete while the
        // answer can still be read.
        shutdown(job->fd, SHUT_WR);
        job->phase = SANSCAN_PHASE_READING;
    }
}

void onReadable(HostJob* job)
{
    char buf[64 << 10];
    // A few reads per wake-up, so that one fast host does not hold the loop.
    for (int round = 0; round < 4; ++round) {
        ssize_t n = recv(job->fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            failAndFinish(job, "cannot read the answer: %s", strerror(errno));
            return;
        }
        if (n == 0) {
            // The job may be finished, waiting or already on a new socket after this call, so the
            // loop must not read on.
            endOfAnswer(job);
            return;
        }
        if (takeBytes(job, buf, static_cast<size_t>(n)) != 0) {
            finish(job);
            return;
        }
    }
}

} // namespace

// Nothing is written to host or port unless the operand is accepted. "db1:81" gives "db1" and
// "81", "[::1]" gives "::1" and the default port, and "::1" is taken whole as the host. "db1:" is
// refused, because a colon promises a port.
int sanscan_splitOperand(const char* operand, const char* defaultPort, char* host, size_t hostSize,
                         char* port, size_t portSize)
{
    const char* h = operand;
    size_t hlen = strlen(operand);
    const char* p = nullptr;
    if (operand[0] == '[') {
        const char* close = strchr(operand, ']');
        if (close == nullptr)
            return -1;
        h = operand + 1;
        hlen = static_cast<size_t>(close - h);
        if (close[1] == ':')
            p = close + 2;
        else if (close[1] != '\0')
            return -1;
    } else {
        const char* colon = strchr(operand, ':');
        // Exactly one colon separates a port; a second one means that the colons belong to an IPv6
        // address.
        if (colon != nullptr && strchr(colon + 1, ':') == nullptr) {
            hlen = static_cast<size_t>(colon - operand);
            p = colon + 1;
        }
    }
    if (p == nullptr)
        p = defaultPort;
    if (hlen == 0 || hlen >= hostSize || strlen(p) == 0 || strlen(p) >= portSize)
        return -1;
    // The port must be a number from 1 to 65535, so service names are refused, in the default port
    // as well. It is written back from the parsed value, which turns "0081" into "81".
    char* end = nullptr;
    long number = strtol(p, &end, 10);
    if (*end != '\0' || number < 1 || number > 65535)
        return -1;
    memcpy(host, h, hlen);
    host[hlen] = '\0';
    snprintf(port, portSize, "%ld", number);
    return 0;
}

// The size must be at least 1 for the terminator; longer text is cut to fit. "[::1]:81" becomes
// "___1__81".
void sanscan_safeName(const char* text, char* out, size_t size)
{
    size_t n = 0;
    for (const char* p = text; *p != '\0' && n + 1 < size; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        out[n++] = keep ? static_cast<char>(c) : '_';
    }
    if (n == 0 && size > 1)
        out[n++] = '_';
    out[n] = '\0';
}

// Must come before any other call on the job. Zeroing gives null pointers and the idle phase, but
// 0 is a valid descriptor and a valid operand index, so those two fields need -1. The operand and
// settings are kept as pointers and must outlive the job.
void sanscan_initJob(HostJob* job, const char* operand, const ScanSettings* settings)
{
    memset(job, 0, sizeof *job);
    job->operand = operand;
    job->settings = settings;
    job->fd = -1;
    job->duplicateOf = -1;
}

bool sanscan_jobAnswered(const HostJob* job)
{
    // The step leaves 0 only after takeExistence has succeeded. A job that fails later counts as
    // not answered, while a finished duplicate still counts as answered.
    return job->step > 0 && job->reason[0] == '\0';
}

void sanscan_resumeJob(HostJob* job, int64_t now)
{
    if (job->phase != SANSCAN_PHASE_WAITING)
        return;
    // A deadline of 300000 with a wait from 5000 to 9000 becomes 304000, leaving the job the time
    // it had when it stopped.
    job->deadline += now - job->waitingSince; // the wait is the other hosts' time
    startStep(job);
}

void sanscan_finishDuplicate(HostJob* job, int index)
{
    // No reason is set, so finish treats the job as successful and keeps its lines; they are
    // dropped here afterwards. duplicateOf is what tells such a job from a host that gave no
    // lines.
    job->duplicateOf = index;
    finish(job);
    vectorDestroy(job->lines);
    job->lines = nullptr;
}

int sanscan_qualifyHost(HostJob* job)
{
    const char* name = job->hostAsset.hostName;
    const size_t nameLen = strlen(name);
    char qualified[2 * ARGS_VALUE_MAX + 2];
    snprintf(qualified, sizeof qualified, "%s@%s", name, job->operand);
    for (unsigned i = 0; i < vectorSize(job->lines); ++i) {
        QueryArgument* qa = vectorAt<QueryArgument>(job->lines, static_cast<int>(i));
        const char* rest = nullptr; // what follows the name in arg2
        // An adapter line must carry exactly the host name. A device line must have a colon right
        // after it, so that host "db1" does not match "db10:/dev/sdb"; these lines are looked at
        // only when takeMappings added the prefix. A name already rewritten has '@' in that place,
        // so it is not changed twice.
        if (qa->type == ARGS_QA_ADAPTER && strcmp(qa->arg2, name) == 0)
            rest = "";
        else if ((qa->type == ARGS_QA_LUNKEY_DEVICE || qa->type == ARGS_QA_ADAPTER_SCSI) &&
                 job->settings->qualify && strncmp(qa->arg2, name, nameLen) == 0 && qa->arg2[nameLen] == ':')
            rest = qa->arg2 + nameLen;
        if (rest == nullptr)
            continue;
        char arg2[sizeof qualified + ARGS_VALUE_MAX];
        // With name "db1" and operand "east", "db1:/dev/sdb" becomes "db1@east:/dev/sdb".
        snprintf(arg2, sizeof arg2, "%s%s", qualified, rest);
        // The new argument is made before the old one is replaced, because it takes its type and
        // first value from the old one.
        QueryArgument* line = args_makeQueryArgument(qa->type, qa->arg1, arg2);
        // The lines own their arguments: the new one replaces and destroys
        // the old; a refused one is still ours.
        if (line == nullptr || vectorAdd(job->lines, static_cast<int>(i), line) == nullptr) {
            args_destroyQueryArgument(line);
            return -1;
        }
    }
    return 0;
}

// Works on a job in any phase after sanscan_initJob, including one stopped in mid-exchange. The
// address list is released only here because job->address points into it through the whole chain.
void sanscan_freeJob(HostJob* job)
{
    closeExchange(job);
    if (job->addresses != nullptr)
        freeaddrinfo(job->addresses);
    job->addresses = nullptr;
    vectorDestroy(job->lines);
    job->lines = nullptr;
    free(job->identity);
    job->identity = nullptr;
}

void sanscan_startJob(HostJob* job, int64_t now)
{
    // The limit is widened to 64 bits before it is multiplied, so a large number of seconds cannot
    // overflow an int. A limit of 300 s puts the deadline 300000 ms after now.
    job->deadline = now + static_cast<int64_t>(job->settings->seconds) * 1000;
    job->lines = args_createQueryArgList(FCA_LIST_CAPACITY);
    if (job->lines == nullptr) {
        failAndFinish(job, "%s", "out of memory");
        return;
    }
    if (sanscan_splitOperand(job->operand, job->settings->defaultPort, job->host, sizeof job->host, job->port,
                             sizeof job->port) != 0) {
        failAndFinish(job, "%s", "not HOST, HOST:PORT or [ADDRESS]:PORT");
        return;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // Asking for stream sockets alone keeps an address from being listed once for each socket
    // type, which would make connectNext try it repeatedly.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    int rc = getaddrinfo(job->host, job->port, &hints, &job->addresses);
    // Only the answers that can come from the filter lead to a second try; other errors, such as a
    // temporary failure of the name server, are reported as they are.
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
        // AI_ADDRCONFIG hides loopback addresses on hosts without a
        // configured address of that family; try without it.
        hints.ai_flags = 0;
        rc = getaddrinfo(job->host, job->port, &hints, &job->addresses);
    }
    if (rc != 0) {
        failAndFinish(job, "name not resolved: %s", gai_strerror(rc));
        return;
    }
    job->address = job->addresses;
    startStep(job);
}

short sanscan_jobEvents(const HostJob* job)
{
    if (job->fd < 0)
        return 0;
    switch (job->phase) {
    case SANSCAN_PHASE_CONNECTING:
    case SANSCAN_PHASE_SENDING: return POLLOUT;
    case SANSCAN_PHASE_READING: return POLLIN;
    default: return 0;
    }
}

void sanscan_jobReady(HostJob* job, short revents, int64_t now)
{
    // Events for a job that has already finished are dropped, since its socket is gone.
    if (job->done || revents == 0)
        return;
    switch (job->phase) {
    // The kind of event does not matter here: a refused connection may show as POLLERR or POLLHUP,
    // and onConnected reads the outcome from the socket itself.
    case SANSCAN_PHASE_CONNECTING: onConnected(job); break;
    case SANSCAN_PHASE_SENDING:
        if (revents & (POLLERR | POLLHUP) && !(revents & POLLOUT))
            failAndFinish(job, "%s", "connection lost while sending the request");
        else
            onWritable(job);
        break;
    // A hang-up also leads to reading, so that data still queued is taken before the end of the
    // connection is seen.
    case SANSCAN_PHASE_READING: onReadable(job); break;
    default: break;
    }
    // Progress does not extend the time: a host that keeps sending slowly is still cut off at its
    // deadline.
    if (!job->done)
        sanscan_checkTime(job, now);
}

void sanscan_checkTime(HostJob* job, int64_t now)
{
    // The done test must come first, as a job that completed its chain has a step index one past
    // the table, which is used below. The job must have been started, since its deadline is zero
    // until then.
    if (job->done || job->phase == SANSCAN_PHASE_WAITING || now < job->deadline)
        return;
    fail(job, "no complete answer to the %s query within the time limit of %d s", kChain[job->step].name,
         job->settings->seconds);
    finish(job);
}

int64_t sanscan_now(void)
{
    struct timespec ts;
    // The monotonic clock does not jump when the system time is set, so deadlines and waiting
    // times stay right. Its values are only good for comparing with each other.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
