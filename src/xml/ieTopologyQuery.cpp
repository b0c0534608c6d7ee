// IE topology query: topology discovery and its response.
#include "ieTopologyQuery.h"

#include <cstdlib>

#include "assets.h"
#include "ie_topology_disco.h"
#include "marshallIETopologyQuery.h"
#include "query.h"

// Sets up a query whose body pairs an input list of specifiers with a result list of topologies.
// The specifiers must be in place before the invoke, which runs discovery from the first list into
// the second and writes only the second. Creation undoes itself at each step, so a caller gets a
// complete query or null.
Query* createIETopologyQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    IETopologyQueryBody* body = createIETopologyQueryBody();
    if (body == nullptr) {
        free(query);
        return nullptr;
    }
    query->invoke = invokeIETopologyQuery;
    query->destroy = destroyIETopologyQuery;
    query->kind = QUERY_KIND_IE_TOPOLOGY;
    query->body = body;
    return query;
}

IETopologyQueryBody* createIETopologyQueryBody()
{
    // Zeroed so that the destroy function never reads an unset list pointer.
    IETopologyQueryBody* body = static_cast<IETopologyQueryBody*>(calloc(1, sizeof(IETopologyQueryBody)));
    if (body == nullptr)
        return nullptr;
    body->specifiers = vectorCreate(FCAD_LIST_CAPACITY);
    body->topologies = vectorCreate(FCAD_LIST_CAPACITY);
    // Tested after both allocations so that one cleanup path covers either failure;
    // fcad_destroyList may therefore be handed a null list.
    if (body->specifiers == nullptr || body->topologies == nullptr) {
        destroyIETopologyQueryBody(body);
        return nullptr;
    }
    return body;
}

void destroyIETopologyQueryBody(IETopologyQueryBody* body)
{
    if (body == nullptr)
        return;
    fcad_destroyList(body->specifiers, fcad_destroyIESpecifier);
    fcad_destroyList(body->topologies, fcad_destroyIETopology);
    // Comes last because the list pointers are read from the body.
    free(body);
}

void destroyIETopologyQuery(void* body)
{
    destroyIETopologyQueryBody(static_cast<IETopologyQueryBody*>(body));
}

void invokeIETopologyQuery(void* body, OutputStream* out, const QueryAgent*)
{
    IETopologyQueryBody* query = static_cast<IETopologyQueryBody*>(body);
    if (query == nullptr || out == nullptr)
        return;
    fcad_discoverAllIETopology(query->specifiers, query->topologies);
    marshallIETopologyResponse(out, 1, query->topologies);
}
