// Existence query: versions, status and host identity.
#include "existenceQuery.h"

#include <cstdlib>

#include "assets.h"
#include "host_disco.h"
#include "marshall.h"

Query* qry_createExistenceQuery()
{
    return qry_create(QRY_KIND_EXISTENCE, nullptr, qry_invokeExistenceQuery, qry_destroyExistenceQuery);
}

void qry_invokeExistenceQuery(void* /*body*/, OutputStream* out, const QueryAgent* agent)
{
    if (out == nullptr || agent == nullptr)
        return;
    HostAsset host {};
    fcad_discoverHostInfoCached(&host, agent->hostId);
    AgentStatus status {agent->interfaceVersion, agent->implVersion, agent->status, &host};
    xmlw_marshallQuill(out, 1, &status);
}

void qry_destroyExistenceQuery(void* /*body*/) { }
