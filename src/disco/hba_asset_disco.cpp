// HBA asset discovery: connectivity, FCP targets and interconnect elements
// through each adapter port named by the caller.
#include "hba_asset_disco.h"

#include <strings.h>

#include <cstring>

#include "assets.h"
#include "fcadisco.h"
#include "vector.h"

namespace {

// First element of `list` whose WWN text (read by `key`) equals `wwnText`
// ignoring case.
template <typename T, typename Key>
T* findByWWN(PtrVector* list, const char* wwnText, Key key)
{
    if (list == nullptr || wwnText == nullptr)
        return nullptr;
    const int size = static_cast<int>(vectorSize(list));
    for (int i = 0; i < size; i++) {
        T* item = static_cast<T*>(vectorElementAt(list, i));
        if (item != nullptr && strcasecmp(key(item), wwnText) == 0)
            return item;
    }
    return nullptr;
}

template <typename T>
T* appendTo(PtrVector* list, T* item)
{
    if (list == nullptr || item == nullptr)
        return nullptr;
    return static_cast<T*>(vectorAppend(list, item));
}

}  // namespace

PtrVector* fcad_discoverAllAdapterAssetInfo(PtrVector* adapterPortWWNs, AssetResults* results)
{
    if (adapterPortWWNs == nullptr || results == nullptr)
        return adapterPortWWNs;
    const int size = static_cast<int>(vectorSize(adapterPortWWNs));
    for (int i = 0; i < size; i++) {
        const char* text = static_cast<const char*>(vectorElementAt(adapterPortWWNs, i));
        if (text == nullptr)
            continue;
        HBA_WWN wwn;
        fcad_stringToWWN(text, &wwn);
        fcad_discoverAdapterAssetInfo(wwn, results);
    }
    return adapterPortWWNs;
}

HBA_WWN fcad_discoverAdapterAssetInfo(HBA_WWN adapterPortWWN, AssetResults* results)
{
    if (results == nullptr)
        return adapterPortWWN;

    HBA_HANDLE handle = 0;
    HBA_UINT32 portIndex = 0;
    HBA_PORTATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    if (fcad_simulateOpenAdapterByWWN(adapterPortWWN, &handle, &portIndex, &attributes) != 0)
        return adapterPortWWN;
    FcadAdapterCloser closer(handle);

    AdapterConnectivity* connectivity = fcad_createAdapterConnectivity();
    if (connectivity == nullptr)
        return adapterPortWWN;
    fcad_wwnToString(attributes.PortWWN, connectivity->adapterPWWN);
    fcad_wwnToString(attributes.FabricName, connectivity->fabricName);
    if (fcad_addAdapterConnectivity(results, connectivity) == nullptr) {
        fcad_destroyAdapterConnectivity(connectivity);
        return adapterPortWWN;
    }

    fcad_discoverFcpTargetAssets(results, connectivity, handle, portIndex,
                                 attributes.NumberofDiscoveredPorts);
    fcad_discoverIEInfo(handle, adapterPortWWN, results);
    return adapterPortWWN;
}

FCPTargetAsset* fcad_findFCPTargetAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr)
        return nullptr;
    return findByWWN<FCPTargetAsset>(results->fcpTargets, wwnText,
                                     [](FCPTargetAsset* t) { return t->portWWN; });
}

IEAsset* fcad_findIEAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr)
        return nullptr;
    return findByWWN<IEAsset>(results->ieAssets, wwnText, [](IEAsset* a) { return a->wwn; });
}

FCPTargetAsset* fcad_addFCPTargetAsset(AssetResults* results, FCPTargetAsset* target)
{
    return results == nullptr ? nullptr : appendTo(results->fcpTargets, target);
}

IEAsset* fcad_addIEAsset(AssetResults* results, IEAsset* asset)
{
    return results == nullptr ? nullptr : appendTo(results->ieAssets, asset);
}

AdapterConnectivity* fcad_addAdapterConnectivity(AssetResults* results,
                                                 AdapterConnectivity* record)
{
    return results == nullptr ? nullptr : appendTo(results->connectivity, record);
}
