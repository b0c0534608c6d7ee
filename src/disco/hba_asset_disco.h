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

// While a discovery runs, the records of `fcpTargets` and `ieAssets` are
// also found through an index by WWN value: searching the lists for every
// discovered port grows with the square of the targets. Both discovery
// functions above index the results for their run unless results->index is
// already set, and drop the index when they return.
//
// The index gives the same answers as the search in order: the first record
// of each WWN, whatever the letter case of the text. A record whose key is
// not 16 hexadecimal digits is not indexed (no WWN text can equal it), and a
// text that is not 16 hexadecimal digits is searched for in order. When
// memory runs short while the index grows, it is given up and every later
// look-up searches in order.

// Indexes the records the lists hold now and sets results->index. Returns
// 0, or -1 when memory is short or results is null (results->index is then
// left as it was).
int fcad_indexAssetResults(AssetResults* results);

// Destroys the index and sets results->index to null; null results or no
// index: nothing.
void fcad_dropAssetIndex(AssetResults* results);

// The first target in `fcpTargets` whose portWWN equals the text ignoring
// case; null when there is none or an argument is null.
FCPTargetAsset* fcad_findFCPTargetAsset(AssetResults* results,
                                        const char* wwnText);

// The first element in `ieAssets` whose wwn equals the text ignoring case;
// null when there is none or an argument is null.
IEAsset* fcad_findIEAsset(AssetResults* results, const char* wwnText);

// Append to `fcpTargets`, `ieAssets` or `connectivity` (and to the index,
// when there is one). Return the record, or null when an argument is null
// or the append fails (the caller then still owns the record).
FCPTargetAsset* fcad_addFCPTargetAsset(AssetResults* results,
                                       FCPTargetAsset* target);
IEAsset* fcad_addIEAsset(AssetResults* results, IEAsset* asset);
AdapterConnectivity* fcad_addAdapterConnectivity(AssetResults* results,
                                                 AdapterConnectivity* record);

#endif
