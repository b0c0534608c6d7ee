// The agent's HTTP request head reader over a connection and over a stdio
// stream, with whatever bytes a peer may send. Beyond the sanitizers it
// checks that a head read over a connection ends exactly at its blank line
// (what the reader took beyond it is handed back for the body reader) and
// never exceeds the head limit.
#include <cstdlib>

#include "fuzz_support.h"
#include "http_server.h"
#include "quill_child.h"

namespace {

// Where the reader must stop on success: after the first line, following
// the request line, that begins with CR or LF. 0 when there is none.
size_t blankLineEnd(const uint8_t* data, size_t size)
{
    size_t pos = 0;
    bool requestLine = true;
    while (pos < size) {
        const void* nl = memchr(data + pos, '\n', size - pos);
        if (nl == nullptr)
            return 0;
        size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) + 1;
        if (!requestLine && (data[pos] == '\r' || data[pos] == '\n'))
            return end;
        requestLine = false;
        pos = end;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();

    int fd = fuzz::bytesFd(data, size);
    if (fd < 0)
        return 0;
    Socket* s = socketCreate(fd);
    HttpRequest* request = srv_createHttpRequest();
    if (s != nullptr && request != nullptr) {
        int rc = srv_readHeadFromSocket(s, request);
        off_t consumed = lseek(fd, 0, SEEK_CUR) - (s->pendingSize - s->pendingPos);
        if (consumed < 0 || consumed > SRV_HTTP_MAX_HEAD)
            abort();
        if (rc == SRV_HTTP_OK) {
            if (static_cast<size_t>(consumed) != blankLineEnd(data, size))
                abort();
            srv_contentLength(request);
            srv_findHeaderValue(request, "Host");
        }
    }
    srv_destroyHttpRequest(request);
    if (s != nullptr)
        socketDestroy(s);
    else
        close(fd);

    if (size > 0) {
        FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
        if (f != nullptr) {
            request = srv_createHttpRequest();
            srv_readHeadFromStream(f, request);
            srv_destroyHttpRequest(request);
            fclose(f);
        }
    }
    return 0;
}
