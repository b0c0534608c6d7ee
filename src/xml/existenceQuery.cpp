// Existence query: versions, status and host identity.
#include "existenceQuery.h"

#include <cstdlib>

#include "assets.h"
#include "host_disco.h"
#include "marshall.h"

Query* createExistenceQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    query->invoke = invokeExistenceQuery;
    query->destroy = destroyExistenceQuery;
    query->kind = QUERY_KIND_EXISTENCE;
    query->body = nullptr;
    return query;
}

void invokeExistenceQuery(void* /*body*/, OutputStream* out, const QueryAgent* agent)
{
    if (out == nullptr || agent == nullptr)
        return;
    HostAsset host{};
    fcad_discoverHostInfoCached(&host, agent->hostId);
    AgentStatus status{agent->interfaceVersion, agent->implVersion, agent->status, &host};
    marshallQUILL(out, 1, &status);
}

void destroyExistenceQuery(void* /*body*/)
{
}
