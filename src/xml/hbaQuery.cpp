// HBA query: adapter discovery and its response.
#include "hbaQuery.h"

#include <cstdlib>

#include "assets.h"
#include "hba_disco.h"
#include "marshallHbaQuery.h"

Query* createHbaQuery()
{
    PtrVector* adapters = vectorCreate(FCA_LIST_CAPACITY);
    if (adapters == nullptr)
        return nullptr;
    return queryCreate(QUERY_KIND_HBA, adapters, invokeHbaQuery, destroyHbaQuery);
}

void destroyHbaQuery(void* body)
{
    fca_destroyList(static_cast<PtrVector*>(body), fca_destroyAdapterAsset);
}

void invokeHbaQuery(void* body, OutputStream* out, const QueryAgent*)
{
    PtrVector* adapters = static_cast<PtrVector*>(body);
    if (adapters == nullptr || out == nullptr)
        return;
    fcad_discoverAllAdapterInfo(adapters);
    marshallAdapterAssets(out, 1, adapters);
}
