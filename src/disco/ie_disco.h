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

#include <cstddef>

#include "quill_hbaapi.h"

struct AssetResults;
struct IEAsset;

// Sends GIEL through the adapter port `port` of the open adapter, so that
// the fabric of that port answers, and records every new element in
// `ieAssets` after its six per-element requests (through the same port).
// Null results: nothing.
void fcad_discoverIEInfo(HBA_HANDLE handle, HBA_WWN port, AssetResults* results);

// Payload parsers of the GMAL and GIEIL accepts, also used by tests.
// `payload` points just past the 16-byte CT header; `length` is the number
// of payload bytes received: nothing beyond it is read.
void fcad_processGMALResponse(const unsigned char* payload, size_t length, IEAsset* asset);
void fcad_processGIEILResponse(const unsigned char* payload, size_t length, IEAsset* asset);

#endif
