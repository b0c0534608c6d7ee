// IE topology query: topology discovery and its response.
#include "ieTopologyQuery.h"

#include <cstdlib>

#include "assets.h"
#include "ie_topology_disco.h"
#include "marshallIETopologyQuery.h"
#include "query.h"

Query* qry_createIETopologyQuery()
{
    return qry_createWith(QRY_KIND_IE_TOPOLOGY, qry_createIETopologyQueryBody, qry_invokeIETopologyQuery,
                          qry_destroyIETopologyQuery);
}

IETopologyQueryBody* qry_createIETopologyQueryBody()
{
    using B = IETopologyQueryBody;
    return qry_createBody<B>({&B::specifiers, &B::topologies}, FCA_LIST_CAPACITY,
                             qry_destroyIETopologyQueryBody);
}

void qry_destroyIETopologyQueryBody(IETopologyQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->specifiers, fca_destroyIESpecifier);
    fca_destroyList(body->topologies, fca_destroyIETopology);
    free(body);
}

void qry_destroyIETopologyQuery(void* body)
{
    qry_destroyIETopologyQueryBody(static_cast<IETopologyQueryBody*>(body));
}

void qry_invokeIETopologyQuery(void* body, OutputStream* out, const QueryAgent*)
{
    IETopologyQueryBody* query = static_cast<IETopologyQueryBody*>(body);
    if (query == nullptr || out == nullptr)
        return;
    fcad_discoverAllIETopology(query->specifiers, query->topologies);
    xmlw_marshallIETopologyResponse(out, 1, query->topologies);
}
