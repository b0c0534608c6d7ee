// HBA asset discovery: what given adapter ports can see.
//
// For each adapter port, one AdapterConnectivity joins the results before
// the port's FCP targets and interconnect elements are discovered. A target
// or element seen through several adapter ports is recorded once in
// `fcpTargets` / `ieAssets`; every connectivity record that sees a target
// lists its port WWN text. The AssetResults lists belong to the caller.
//
// Nothing here writes trace messages; whatever cannot be discovered is left
// out of the results.
#ifndef QUILL_HBA_ASSET_DISCO_H
#define QUILL_HBA_ASSET_DISCO_H

#include "quill_hbaapi.h"
#include "asset_disco.h"

struct PtrVector;
struct AssetResults;
struct FCPTargetAsset;
struct IEAsset;
struct AdapterConnectivity;

// Discovery

// Runs fcad_discoverAdapterAssetInfo for each adapter port WWN text of the
// list, in order. Returns the list; nothing happens when either argument is
// null.
PtrVector* fcad_discoverAllAdapterAssetInfo(PtrVector* adapterPortWWNs,
                                            AssetResults* results);

// Connectivity, FCP targets and interconnect elements through one adapter
// port. An adapter port no adapter has adds nothing. Returns its first
// argument; nothing happens for null results.
HBA_WWN fcad_discoverAdapterAssetInfo(HBA_WWN adapterPortWWN,
                                      AssetResults* results);

// Result lists

// The first target in `fcpTargets` whose portWWN equals the text ignoring
// case; null when there is none or an argument is null.
FCPTargetAsset* fcad_findFCPTargetAsset(AssetResults* results,
                                        const char* wwnText);

// The first element in `ieAssets` whose wwn equals the text ignoring case;
// null when there is none or an argument is null.
IEAsset* fcad_findIEAsset(AssetResults* results, const char* wwnText);

// Append to `fcpTargets`, `ieAssets` or `connectivity`. Return the record,
// or null when an argument is null or the append fails (the caller then
// still owns the record).
FCPTargetAsset* fcad_addFCPTargetAsset(AssetResults* results,
                                       FCPTargetAsset* target);
IEAsset* fcad_addIEAsset(AssetResults* results, IEAsset* asset);
AdapterConnectivity* fcad_addAdapterConnectivity(AssetResults* results,
                                                 AdapterConnectivity* record);

#endif
