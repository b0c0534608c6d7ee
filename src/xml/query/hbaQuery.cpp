// HBA query: adapter discovery and its response.
#include "hbaQuery.h"

#include <cstdlib>

#include "assets.h"
#include "hba_disco.h"
#include "marshallHbaQuery.h"

Query* qry_createHbaQuery()
{
    PtrVector* adapters = vectorCreate(FCA_LIST_CAPACITY);
    if (adapters == nullptr)
        return nullptr;
    return qry_create(QRY_KIND_HBA, adapters, qry_invokeHbaQuery, qry_destroyHbaQuery);
}

void qry_destroyHbaQuery(void* body)
{
    fca_destroyList(static_cast<PtrVector*>(body), fca_destroyAdapterAsset);
}

void qry_invokeHbaQuery(void* body, OutputStream* out, const QueryAgent*)
{
    PtrVector* adapters = static_cast<PtrVector*>(body);
    if (adapters == nullptr || out == nullptr)
        return;
    fcad_discoverAllAdapterInfo(adapters);
    xmlw_marshallAdapterAssets(out, 1, adapters);
}
