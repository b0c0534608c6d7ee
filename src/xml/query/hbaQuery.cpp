// HBA query: adapter discovery and its response.
#include "hbaQuery.h"

#include <cstdlib>

#include "assets.h"
#include "hba_disco.h"
#include "marshallHbaQuery.h"

// Ties adapter discovery and its marshalling to a query whose body is the adapter list itself, so
// no body struct or list table is involved.
Query* qry_createHbaQuery()
{
    PtrVector* adapters =
        vectorCreateOwning(FCA_LIST_CAPACITY, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>);
    if (adapters == nullptr)
        return nullptr;
    // No cleanup is needed here on failure, since qry_create then destroys the list.
    return qry_create(QRY_KIND_HBA, adapters, qry_invokeHbaQuery, qry_destroyHbaQuery);
}

void qry_destroyHbaQuery(void* body)
{
    vectorDestroy(static_cast<PtrVector*>(body));
}

void qry_invokeHbaQuery(void* body, OutputStream* out, const QueryAgent*)
{
    PtrVector* adapters = static_cast<PtrVector*>(body);
    if (adapters == nullptr || out == nullptr)
        return;
    fcad_discoverAllAdapterInfo(adapters);
    xmlw_marshallAdapterAssets(out, 1, adapters);
}
