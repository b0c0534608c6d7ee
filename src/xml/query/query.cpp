// Generic query object: dispatch to the kind's own functions.
#include "query.h"

#include <cstdlib>

// Creates, runs and releases a query through the function pointers stored in it, so callers need
// not know its kind.
void qry_invoke(Query* query, OutputStream* out, const QueryAgent* agent)
{
    if (query == nullptr || query->invoke == nullptr)
        return;
    query->invoke(query->body, out, agent);
}

void qry_destroy(Query* query)
{
    if (query == nullptr)
        return;
    // The body goes first, while the query still holds the pointer to it and to its destroy
    // function.
    if (query->destroy != nullptr)
        query->destroy(query->body);
    free(query);
}

Query* qry_create(int kind, void* body, QueryInvokeFn invoke, QueryDestroyFn destroy)
{
    auto* query = static_cast<Query*>(malloc(sizeof(Query)));
    if (query != nullptr)
        *query = Query {invoke, destroy, kind, body};
    else if (destroy != nullptr)
        destroy(body);
    return query;
}
