// HBA asset discovery: what given adapter ports can see.
//
// For each adapter port, one AdapterConnectivity joins the results before
// the port's FCP targets (target_disco.h) and interconnect elements
// (ie_disco.h) are discovered. A target or element seen through several
// adapter ports is recorded once in `fcpTargets` / `ieAssets`; every
// connectivity record that sees a target lists its port WWN text. The AssetResults lists belong to the
// caller. While a discovery runs, the results are indexed by WWN (assets.h) unless the caller indexed them
// already.
//
// Nothing here writes trace messages; whatever cannot be discovered is left
// out of the results.
#ifndef QUILL_HBA_ASSET_DISCO_H
#define QUILL_HBA_ASSET_DISCO_H

#include "quill_hbaapi.h"

struct PtrVector;
struct AssetResults;

// Discovery

// Runs fcad_discoverAdapterAssetInfo for each adapter port WWN text of the
// list, in order. Nothing happens when either argument is null.
void fcad_discoverAllAdapterAssetInfo(PtrVector* adapterPortWWNs, AssetResults* results);

// Connectivity, FCP targets and interconnect elements through one adapter
// port. Returns 0 once the port's connectivity record joined the results;
// -1, with nothing added, for null results, an adapter port no adapter has,
// or short memory.
int fcad_discoverAdapterAssetInfo(HBA_WWN adapterPortWWN, AssetResults* results);

#endif
