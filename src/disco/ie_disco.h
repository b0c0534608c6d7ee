// Interconnect element discovery behind one open adapter port (a per-port
// step of HBA asset discovery, hba_asset_disco.h).
//
// Interconnect elements come from the fabric configuration server (GIEL,
// then six per-element requests); an element already in the results is not
// asked again.
//
// Nothing here writes trace messages; whatever fails is left out.
#ifndef QUILL_IE_DISCO_H
#define QUILL_IE_DISCO_H

#include "quill_hbaapi.h"

struct AssetResults;

// Sends GIEL through the adapter port `port` of the open adapter, so that
// the fabric of that port answers, and records every new element in
// `ieAssets` after its six per-element requests (through the same port).
// Null results: nothing.
void fcad_discoverIEInfo(HBA_HANDLE handle, HBA_WWN port, AssetResults* results);

#endif
