// The request unmarshaller: a body of Content-Length bytes read from the
// connection, parsed by expat and the element handlers into queries. The
// first byte chooses how the announced length relates to the bytes sent
// (exact, shorter, longer: the peer then ends the stream early). Beyond the
// sanitizers it checks that nothing past the announced length is read and
// that every query handed over has a known kind.
#include <cstdlib>

#include "fuzz_support.h"
#include "query.h"
#include "unmarshall.h"
#include "vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    if (size < 2)
        return 0;
    const uint8_t mode = data[0], scale = data[1];
    data += 2;
    size -= 2;
    long length = static_cast<long>(size);
    if (mode % 3 == 1)
        length = static_cast<long>(size * scale / 256);
    else if (mode % 3 == 2)
        length = static_cast<long>(size) + scale * 16L;

    int fd = fuzz::bytesFd(data, size);
    if (fd < 0)
        return 0;
    Socket* s = socketCreate(fd);
    PtrVector* list = vectorCreate(64);
    if (s != nullptr && list != nullptr) {
        unmarshallRequest(s, list, static_cast<int>(length));
        if (lseek(fd, 0, SEEK_CUR) > length)
            abort();
        for (unsigned i = 0; i < vectorSize(list); i++) {
            Query* q = static_cast<Query*>(vectorElementAt(list, static_cast<int>(i)));
            if (q == nullptr || q->kind < 1 || q->kind > 6)
                abort();
        }
    }
    vectorApply(list, [](void* q) { queryDestroy(static_cast<Query*>(q)); });
    vectorDestroy(list);
    if (s != nullptr)
        socketDestroy(s);
    else
        close(fd);
    return 0;
}
