// FCP target discovery behind one open adapter port (a per-port step of
// HBA asset discovery, hba_asset_disco.h).
//
// A discovered port counts as an FCP target when the standard INQUIRY sent
// to any LUN of its LUN list ends with status 0 or a SCSI check condition
// (9); every LUN is asked. The last LUN that answers with 0 gives the
// record its INQUIRY data; when none does, the record has the port
// attributes only. Targets whose product identification names a known
// array family also get the array's management address and system
// identifier, asked the family's way.
//
// Nothing here writes trace messages; whatever fails is left out.
#ifndef QUILL_TARGET_DISCO_H
#define QUILL_TARGET_DISCO_H

#include "quill_hbaapi.h"

struct AssetResults;
struct AdapterConnectivity;
struct FCPTargetAsset;
struct TargetLunInfo;

// Walks discovered ports 0 .. numDiscoveredPorts-1 of the adapter port:
// new targets join `fcpTargets`, and every target seen (new or already
// known) is listed in the connectivity record's visibleTargets. Nothing
// happens for null results or record, or handle 0.
void fcad_discoverFcpTargetAssets(AssetResults* results, AdapterConnectivity* connectivity, HBA_HANDLE handle,
                                  HBA_UINT32 portIndex, HBA_UINT32 numDiscoveredPorts);

// A new, filled target for one discovered port; null when the port is not
// taken as an FCP target or memory is short.
FCPTargetAsset* fcad_discoverFcpTargetAsset(HBA_HANDLE handle, HBA_PORTATTRIBUTES* attributes);

// Runs the array-family handler chosen by the target's productId. `luns`
// must hold at least one LUN. Returns 1 when a family's handler ran, 0 for
// an unknown product, no LUNs or a null argument.
int fcad_getTargetSpecificInfo(HBA_HANDLE handle, FCPTargetAsset* target, TargetLunInfo* luns);

#endif
