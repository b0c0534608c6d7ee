// Text report of adapterscan: adapters and their ports.
//
// Every routine reads the records only and does nothing when the stream or
// the record is null. Coded values print as "number (text)" from the value
// tables; a link error counter equal to FCA_COUNTER_UNAVAILABLE is left out.
#ifndef QUILL_HBAQUERYOUTPUT_H
#define QUILL_HBAQUERYOUTPUT_H

#include <cstdio>

#include "assets.h"

// Every AdapterAsset of the vector, in order.
void quillt_printAdapterAssets(FILE* out, PtrVector* adapters);
// The ten port attribute lines, shared by adapter port and FCP target
// blocks (hbaAssetQueryOutput.h).
void quillt_printPortAttributes(FILE* out, const PortAttributes* attributes);

#endif
