// Existence query: versions, status and host identity.
#include "existenceQuery.h"

#include <cstdlib>

#include "assets.h"
#include "daemon.h"
#include "host_disco.h"
#include "marshall.h"
#include "socketOutputStream.h"

namespace {

void sendResponse(ChildContext* context, AgentStatus* status)
{
    OutputStream* os = createSocketOutputStream(context->client);
    if (os == nullptr)
        return;
    marshallQUILL(os, 1, status);
    osFlush(os);
    destroySocketOutputStream(os);
}

}  // namespace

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

void invokeExistenceQuery(void* /*body*/, ChildContext* context)
{
    if (context == nullptr)
        return;
    HostAsset host{};
    fcad_discoverHostInfo(&host);
    AgentStatus status{context->interfaceVersion, context->implVersion, context->status, &host};
    sendResponse(context, &status);
}

void destroyExistenceQuery(void* /*body*/)
{
}
