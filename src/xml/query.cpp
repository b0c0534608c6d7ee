// Generic query object: dispatch to the kind's own functions.
#include "query.h"

#include <cstdlib>

void queryInvoke(Query* query, ChildContext* context)
{
    if (query == nullptr || query->invoke == nullptr)
        return;
    query->invoke(query->body, context);
}

void queryDestroy(Query* query)
{
    if (query == nullptr)
        return;
    if (query->destroy != nullptr)
        query->destroy(query->body);
    free(query);
}
