// Existence query: versions, status and host identity.
#include "existenceQuery.h"

#include <cstdlib>

#include "assets.h"
#include "host_disco.h"
#include "marshall.h"

Query* createExistenceQuery()
{
    return queryCreate(QUERY_KIND_EXISTENCE, nullptr, invokeExistenceQuery, destroyExistenceQuery);
}

void invokeExistenceQuery(void* /*body*/, OutputStream* out, const QueryAgent* agent)
{
    if (out == nullptr || agent == nullptr)
        return;
    HostAsset host {};
    fcad_discoverHostInfoCached(&host, agent->hostId);
    AgentStatus status {agent->interfaceVersion, agent->implVersion, agent->status, &host};
    marshallQUILL(out, 1, &status);
}

void destroyExistenceQuery(void* /*body*/) { }
