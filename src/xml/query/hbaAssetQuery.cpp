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

// Couples the four lists of the HBA asset body to the generic query functions. Creation goes
// through qry_createWith, which builds the body first and then the query around it. On invoke, the
// WWN list is the input of discovery, the other three lists take its results, and the marshallers
// write from those same lists.
Query* qry_createHbaAssetQuery()
{
    return qry_createWith(QRY_KIND_HBA_ASSET, qry_createHbaAssetQueryBody, qry_invokeHbaAssetQuery,
                          qry_destroyHbaAssetQuery);
}

namespace {
using B = HbaAssetQueryBody;
// Creation and release both walk this table, so a list added to the body needs a row here.
constexpr QueryBodyList<B> kLists[] = {
    {&B::adapterPortWWNs, free},
    {&B::ieAssets, vectorDestroyAs<IEAsset, fca_destroyIEAsset>},
    {&B::fcpTargets, vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>},
    {&B::connectivity, vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>},
};
} // namespace

HbaAssetQueryBody* qry_createHbaAssetQueryBody()
{
    return qry_createBody(kLists, FCA_LIST_CAPACITY);
}

void qry_destroyHbaAssetQueryBody(HbaAssetQueryBody* body)
{
    qry_destroyBody(body, kLists);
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
    // Holds the body's own list pointers, so the records found belong to the body and are released
    // with it.
    AssetResults results {b->connectivity, b->ieAssets, b->fcpTargets};
    fcad_discoverAllAdapterAssetInfo(b->adapterPortWWNs, &results);

    xmlw_marshallFcpTargets(out, 1, b->fcpTargets);
    xmlw_marshallIEAssets(out, 1, b->ieAssets);
    xmlw_marshallAllAdapterConnectivity(out, 1, b->connectivity);
}
