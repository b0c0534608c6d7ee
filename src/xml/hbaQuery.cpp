// HBA query: adapter discovery and its response.
#include "hbaQuery.h"

#include <cstdlib>

#include "assets.h"
#include "hba_disco.h"
#include "marshallHbaQuery.h"

// Allocates the query and then its adapter list, which itself serves as the body, and frees the
// query again if the list fails. The invoke has discovery fill that list before the writer reads
// it, and the adapters stay there until the destroy callback runs.
Query* createHbaQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    PtrVector* adapters = vectorCreate(FCAD_LIST_CAPACITY);
    if (adapters == nullptr) {
        // Only the bare Query exists at this point, so a plain free undoes everything.
        free(query);
        return nullptr;
    }
    query->invoke = invokeHbaQuery;
    query->destroy = destroyHbaQuery;
    query->kind = QUERY_KIND_HBA;
    query->body = adapters;
    return query;
}

void destroyHbaQuery(void* body)
{
    fcad_destroyList(static_cast<PtrVector*>(body), fcad_destroyAdapterAsset);
}

void invokeHbaQuery(void* body, OutputStream* out, const QueryAgent*)
{
    PtrVector* adapters = static_cast<PtrVector*>(body);
    if (adapters == nullptr || out == nullptr)
        return;
    fcad_discoverAllAdapterInfo(adapters);
    marshallAdapterAssets(out, 1, adapters);
}
