// Generic query object: dispatch to the kind's own functions.
#include "query.h"

#include <cstdlib>

// Runs, frees and builds queries through the function pointers each one carries, without looking
// at its kind.
void queryInvoke(Query* query, OutputStream* out, const QueryAgent* agent)
{
    if (query == nullptr || query->invoke == nullptr)
        return;
    query->invoke(query->body, out, agent);
}

void queryDestroy(Query* query)
{
    if (query == nullptr)
        return;
    if (query->destroy != nullptr)
        query->destroy(query->body);
    free(query);
}
