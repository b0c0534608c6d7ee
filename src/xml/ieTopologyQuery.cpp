// IE topology query: topology discovery and its response.
#include "ieTopologyQuery.h"

#include <cstdlib>

#include "assets.h"
#include "ie_topology_disco.h"
#include "marshallIETopologyQuery.h"
#include "query.h"

Query* createIETopologyQuery()
{
    return queryCreateWith(QUERY_KIND_IE_TOPOLOGY, createIETopologyQueryBody, invokeIETopologyQuery,
                           destroyIETopologyQuery);
}

IETopologyQueryBody* createIETopologyQueryBody()
{
    using B = IETopologyQueryBody;
    return queryCreateBody<B>({&B::specifiers, &B::topologies}, FCA_LIST_CAPACITY,
                              destroyIETopologyQueryBody);
}

void destroyIETopologyQueryBody(IETopologyQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->specifiers, fca_destroyIESpecifier);
    fca_destroyList(body->topologies, fca_destroyIETopology);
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
