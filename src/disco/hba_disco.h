// Adapter discovery: every adapter the FC-HBA library knows, with its
// ports and their link error counters.
//
// Nothing here reports errors: an adapter or port that cannot be read is
// absent from the result, and a port without statistics is present with
// its counters at FCA_COUNTER_UNAVAILABLE. Every adapter opened here is
// closed before the next one is opened.
#ifndef QUILL_DISCO_HBA_DISCO_H
#define QUILL_DISCO_HBA_DISCO_H

#include "quill_hbaapi.h"
#include "assets.h"

// Appends one AdapterAsset (with its ports) per usable adapter to
// `adapters`. Null list: no library call.
void fcad_discoverAllAdapterInfo(PtrVector* adapters);

// Builds the asset of one open adapter, appends it and discovers its ports.
// Returns 0 once the adapter joined the list; -1, with nothing added, when
// its attributes cannot be read, memory is short, or for a null list or
// handle 0.
int fcad_discoverAdapterInfo(PtrVector* adapters, HBA_HANDLE handle);

// Appends a PortAsset for each readable port of the open adapter to
// adapter->ports. Handle 0 or null adapter: nothing.
void fcad_discoverPortInfo(HBA_HANDLE handle, AdapterAsset* adapter);

#endif
