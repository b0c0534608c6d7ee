// The result lists of one HBA asset discovery for the disco tests, destroyed
// with their records, and discovery through given adapter ports.
#ifndef QUILL_TEST_ASSET_RESULTS_H
#define QUILL_TEST_ASSET_RESULTS_H

#include <initializer_list>
#include <string>

#include "assets.h"
#include "fcadisco.h"
#include "hba_asset_disco.h"
#include "vector.h"

namespace quilltest {

struct Results {
    AssetResults r {vectorCreate(8), vectorCreate(8), vectorCreate(8)};
    Results() = default;
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
    ~Results()
    {
        fca_destroyList(r.connectivity, fca_destroyAdapterConnectivity);
        fca_destroyList(r.ieAssets, fca_destroyIEAsset);
        fca_destroyList(r.fcpTargets, fca_destroyFCPTargetAsset);
    }
    unsigned targets() const
    {
        return vectorSize(r.fcpTargets);
    }
    FCPTargetAsset* target(const char* wwn)
    {
        return fca_findFCPTargetAsset(&r, wwn);
    }
    IEAsset* ie(const char* wwn)
    {
        return fca_findIEAsset(&r, wwn);
    }
    AdapterConnectivity* conn(int i)
    {
        return static_cast<AdapterConnectivity*>(vectorElementAt(r.connectivity, i));
    }
    std::string targetAt(int i)
    {
        return static_cast<FCPTargetAsset*>(vectorElementAt(r.fcpTargets, i))->attributes.portWWN;
    }
};

inline HBA_WWN wwnOf(const char* text)
{
    HBA_WWN w;
    fcad_stringToWWN(text, &w);
    return w;
}

// Discovery through each of the adapter ports, in order.
inline void discover(Results& res, std::initializer_list<const char*> adapterPorts)
{
    for (const char* p : adapterPorts)
        fcad_discoverAdapterAssetInfo(wwnOf(p), &res.r);
}

} // namespace quilltest

#endif
