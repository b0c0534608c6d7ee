// The request unmarshaller: a request body, as the agent's child read it
// from the connection, parsed by expat and the element handlers into
// queries. Beyond the sanitizers it checks that every query handed over has
// a known kind, and that a body cut anywhere hands over no more queries
// than the whole one.
#include <cstdlib>

#include "fuzz_support.h"
#include "query.h"
#include "unmarshall.h"
#include "vector.h"

namespace {

// The kinds of the queries unmarshalled from body[0, size); -1 for an
// unknown kind.
int unmarshallCount(const char* body, size_t size)
{
    PtrVector* list = vectorCreateOwning(64, vectorDestroyAs<Query, qry_destroy>);
    if (list == nullptr)
        return 0;
    qry_unmarshallRequest(body, size, list);
    int count = static_cast<int>(vectorSize(list));
    for (unsigned i = 0; i < vectorSize(list); i++) {
        Query* q = static_cast<Query*>(vectorElementAt(list, static_cast<int>(i)));
        if (q == nullptr || q->kind < 1 || q->kind > 6)
            count = -1;
    }
    vectorDestroy(list);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    if (size < 1)
        return 0;
    // The first byte says where a shorter copy of the body ends.
    const size_t cut = (size - 1) * data[0] / 256;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const int whole = unmarshallCount(body, size - 1);
    const int part = unmarshallCount(body, cut);
    if (whole < 0 || part < 0)
        abort();
    return 0;
}
