// HBA asset discovery: connectivity, FCP targets and interconnect elements
// through each adapter port named by the caller.
#include "hba_asset_disco.h"

#include <cstring>

#include "assets.h"
#include "fcadisco.h"
#include "ie_disco.h"
#include "request_tally.h"
#include "target_disco.h"
#include "vector.h"

namespace {

// The results indexed for the scope of one discovery call, unless the
// caller indexed them already.
class IndexScope {
public:
    explicit IndexScope(AssetResults* results)
        : results_(results), own_(results != nullptr && results->index == nullptr)
    {
        if (own_)
            fca_indexAssetResults(results_);
    }
    ~IndexScope()
    {
        if (own_)
            fca_dropAssetIndex(results_);
    }
    IndexScope(const IndexScope&) = delete;
    IndexScope& operator=(const IndexScope&) = delete;

private:
    AssetResults* results_;
    bool own_;
};

} // namespace

void fcad_discoverAllAdapterAssetInfo(PtrVector* adapterPortWWNs, AssetResults* results)
{
    if (adapterPortWWNs == nullptr || results == nullptr)
        return;
    IndexScope indexed(results);
    const int size = static_cast<int>(vectorSize(adapterPortWWNs));
    for (int i = 0; i < size; i++) {
        const char* text = static_cast<const char*>(vectorElementAt(adapterPortWWNs, i));
        if (text == nullptr)
            continue;
        HBA_WWN wwn;
        fcad_stringToWWN(text, &wwn);
        fcad_discoverAdapterAssetInfo(wwn, results);
    }
}

int fcad_discoverAdapterAssetInfo(HBA_WWN adapterPortWWN, AssetResults* results)
{
    if (results == nullptr)
        return -1;
    IndexScope indexed(results);

    HBA_HANDLE handle = 0;
    HBA_UINT32 portIndex = 0;
    HBA_PORTATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    if (fcad_openAdapterHoldingPort(adapterPortWWN, &handle, &portIndex, &attributes) != HBA_STATUS_OK)
        return -1;
    FcadAdapterCloser closer(handle);

    AdapterConnectivity* connectivity = fca_createAdapterConnectivity();
    if (connectivity == nullptr)
        return -1;
    fcad_wwnToString(attributes.PortWWN, connectivity->adapterPWWN);
    fcad_wwnToString(attributes.FabricName, connectivity->fabricName);
    if (fca_addAdapterConnectivity(results, connectivity) == nullptr) {
        fca_destroyAdapterConnectivity(connectivity);
        return -1;
    }

    fcad_tallyPort(attributes.PortWWN);
    const HBA_WWN noFabric = {};
    if (fcad_wwnEquals(attributes.FabricName, noFabric))
        fcad_tallyOutsideFabric(attributes.PortWWN);
    fcad_discoverFcpTargetAssets(results, connectivity, handle, portIndex,
                                 attributes.NumberofDiscoveredPorts);
    fcad_discoverIEInfo(handle, adapterPortWWN, results);
    return 0;
}
