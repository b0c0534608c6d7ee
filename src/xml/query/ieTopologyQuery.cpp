// IE topology query: topology discovery and its response.
#include "ieTopologyQuery.h"

#include <cstdlib>

#include "assets.h"
#include "ie_topology_disco.h"
#include "marshallIETopologyQuery.h"
#include "query.h"

// Runs topology discovery for the specifiers gathered from a request and writes what it found. The
// body is built and released through one list table, and the query reaches it as an untyped
// pointer that each entry function casts back. Specifiers must be in place before the invoke,
// because discovery reads them to fill the topologies.
Query* qry_createIETopologyQuery()
{
    return qry_createWith(QRY_KIND_IE_TOPOLOGY, qry_createIETopologyQueryBody, qry_invokeIETopologyQuery,
                          qry_destroyIETopologyQuery);
}

namespace {
using B = IETopologyQueryBody;
// Lists are destroyed in row order, specifiers before topologies.
constexpr QueryBodyList<B> kLists[] = {
    {&B::specifiers, vectorDestroyAs<IESpecifier, fca_destroyIESpecifier>},
    {&B::topologies, vectorDestroyAs<IETopology, fca_destroyIETopology>},
};
} // namespace

IETopologyQueryBody* qry_createIETopologyQueryBody()
{
    return qry_createBody(kLists, FCA_LIST_CAPACITY);
}

void qry_destroyIETopologyQueryBody(IETopologyQueryBody* body)
{
    qry_destroyBody(body, kLists);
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
