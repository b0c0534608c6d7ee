// HBA asset query: discovery through the requested adapter ports and the
// response of targets, interconnect elements and connectivity.
#include "hbaAssetQuery.h"

#include <cstdlib>

#include "assets.h"
#include "hba_asset_disco.h"
#include "marshallHbaAssetQuery.h"
#include "outputStream.h"
#include "query.h"
#include "vector.h"

Query* qry_createHbaAssetQuery()
{
    return qry_createWith(QRY_KIND_HBA_ASSET, qry_createHbaAssetQueryBody, qry_invokeHbaAssetQuery,
                          qry_destroyHbaAssetQuery);
}

HbaAssetQueryBody* qry_createHbaAssetQueryBody()
{
    using B = HbaAssetQueryBody;
    return qry_createBody<B>({&B::adapterPortWWNs, &B::ieAssets, &B::fcpTargets, &B::connectivity},
                             FCA_LIST_CAPACITY, qry_destroyHbaAssetQueryBody);
}

namespace {
void freeText(char* text)
{
    free(text);
}
} // namespace

void qry_destroyHbaAssetQueryBody(HbaAssetQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->adapterPortWWNs, freeText);
    fca_destroyList(body->ieAssets, fca_destroyIEAsset);
    fca_destroyList(body->fcpTargets, fca_destroyFCPTargetAsset);
    fca_destroyList(body->connectivity, fca_destroyAdapterConnectivity);
    free(body);
}

void qry_destroyHbaAssetQuery(void* body)
{
    qry_destroyHbaAssetQueryBody(static_cast<HbaAssetQueryBody*>(body));
}

void qry_invokeHbaAssetQuery(void* body, OutputStream* out, const QueryAgent*)
{
    HbaAssetQueryBody* b = static_cast<HbaAssetQueryBody*>(body);
    if (b == nullptr || out == nullptr)
        return;
    AssetResults results {b->connectivity, b->ieAssets, b->fcpTargets};
    fcad_discoverAllAdapterAssetInfo(b->adapterPortWWNs, &results);

    xmlw_marshallFcpTargets(out, 1, b->fcpTargets);
    xmlw_marshallIEAssets(out, 1, b->ieAssets);
    xmlw_marshallAllAdapterConnectivity(out, 1, b->connectivity);
}
