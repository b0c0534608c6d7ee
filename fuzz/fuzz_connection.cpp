// The whole connection handler of an agent child: a peer's bytes (head and
// body) on one end of a socket pair, the handler on the other, against the
// fake FC-HBA library with no device answering. Beyond the sanitizers it
// checks that whatever comes back starts with one of the agent's status
// lines.
#include <sys/socket.h>

#include <cstdlib>

#include "fake_hbaapi.h"
#include "fuzz_support.h"
#include "quill_child.h"

namespace {

// True when the reply's first line is one of the agent's status lines.
bool knownStatusLine(const char* reply, size_t n)
{
    const char* lines[] = {SRV_STATUS_OK, SRV_STATUS_BAD_REQUEST, SRV_STATUS_SERVER_ERROR,
                           SRV_STATUS_NOT_SUPPORTED};
    const void* cr = memchr(reply, '\r', n);
    if (cr == nullptr)
        return false;
    size_t len = static_cast<size_t>(static_cast<const char*>(cr) - reply);
    for (const char* l : lines)
        if (strlen(l) == len && memcmp(reply, l, len) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    fakeHbaSetScript(nullptr, 0);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(sv[0], data + sent, size - sent);
        if (n <= 0)
            break; // the rest does not fit: the peer sent only this much
        sent += static_cast<size_t>(n);
    }
    shutdown(sv[0], SHUT_WR);

    Socket* client = socketCreate(sv[1]);
    if (client != nullptr) {
        ChildContext context {};
        context.client = client;
        strcpy(context.implVersion, "1.0");
        strcpy(context.interfaceVersion, "1.0");
        strcpy(context.status, "OK");
        srv_childMain(&context);
        if (fakeHbaOpenAdapters() != 0)
            abort();
        socketDestroy(client);
    } else {
        close(sv[1]);
    }

    static char reply[4096];
    ssize_t n = read(sv[0], reply, sizeof reply);
    if (n > 0 && !knownStatusLine(reply, static_cast<size_t>(n)))
        abort();
    close(sv[0]);
    return 0;
}
