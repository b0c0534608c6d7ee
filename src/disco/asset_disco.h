// FCP target and interconnect element discovery behind one open adapter
// port (the per-port steps of HBA asset discovery, hba_asset_disco.h).
//
// A discovered port counts as an FCP target when the standard INQUIRY sent
// to any LUN of its LUN list ends with status 0 or a SCSI check condition
// (9); every LUN is asked. The last LUN that answers with 0 gives the
// record its INQUIRY data; when none does, the record has the port
// attributes only. Targets with known array product identifications also
// get the array's management address and system identifier. Interconnect
// elements come from the fabric configuration server (GIEL, then six
// per-element requests); an element already in the results is not asked
// again.
//
// Nothing here writes trace messages; whatever fails is left out.
#ifndef QUILL_ASSET_DISCO_H
#define QUILL_ASSET_DISCO_H

#include <cstddef>

#include "quill_hbaapi.h"

struct AssetResults;
struct AdapterConnectivity;
struct FCPTargetAsset;
struct TargetLunInfo;
struct IEAsset;

// FCP targets

// Walks discovered ports 0 .. numDiscoveredPorts-1 of the adapter port:
// new targets join `fcpTargets`, and every target seen (new or already
// known) is listed in the connectivity record's visibleTargets. Returns the
// results; nothing happens for null results or record, or handle 0.
AssetResults* fcad_discoverFcpTargetAssets(AssetResults* results,
                                           AdapterConnectivity* connectivity,
                                           HBA_HANDLE handle,
                                           HBA_UINT32 portIndex,
                                           HBA_UINT32 numDiscoveredPorts);

// A new, filled target for one discovered port; null when the port is not
// taken as an FCP target or memory is short.
FCPTargetAsset* fcad_discoverFcpTargetAsset(HBA_HANDLE handle,
                                            HBA_PORTATTRIBUTES* attributes);

// Runs the array-family handler chosen by the target's productId (none for
// an unknown product). `luns` must hold at least one LUN. Returns the handle.
HBA_HANDLE fcad_getTargetSpecificInfo(HBA_HANDLE handle,
                                      FCPTargetAsset* target,
                                      TargetLunInfo* luns);

// Interconnect elements

// Sends GIEL through the adapter port `port` of the open adapter, so that
// the fabric of that port answers, and records every new element in
// `ieAssets` after its six per-element requests (through the same port).
// Returns the handle.
HBA_HANDLE fcad_discoverIEInfo(HBA_HANDLE handle, HBA_WWN port, AssetResults* results);

// Payload parsers of the GMAL and GIEIL accepts, also used by tests.
// `payload` points just past the 16-byte CT header; `length` is the number
// of payload bytes received: nothing beyond it is read.
void processGMALResponse(const unsigned char* payload, size_t length,
                         IEAsset* asset);
void processGIEILResponse(const unsigned char* payload, size_t length,
                          IEAsset* asset);

#endif
