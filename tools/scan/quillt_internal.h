// What the tests of the reports reach inside the report modules: the
// printers of one record, which the list printers call per element.
#ifndef QUILL_QUILLT_INTERNAL_H
#define QUILL_QUILLT_INTERNAL_H

#include "hbaAssetQueryOutput.h"
#include "hbaQueryOutput.h"
#include "ieTopoQueryOutput.h"
#include "lunQueryOutput.h"
#include "targetMappingOutput.h"

// One adapter block (opened by the separator line), then its ports.
void quillt_printAdapterAsset(FILE* out, AdapterAsset* adapter);

// Every PortAsset of the vector, in order.
void quillt_printPortAssets(FILE* out, PtrVector* ports);

// One adapter port block; no separator before it.
void quillt_printPortAsset(FILE* out, PortAsset* port);

// One FCP target block; every line is printed, empty texts included.
void quillt_printFCPTargetAsset(FILE* out, FCPTargetAsset* target);

// One interconnect element block with one line per management address.
void quillt_printIEAsset(FILE* out, IEAsset* element);

// One connectivity block; nothing at all when it has no visible target.
void quillt_printAdapterConnectivity(FILE* out, AdapterConnectivity* record);

// Copies into `dst` (at least QUILLT_MGMT_ADDRESS_MAX + 1 bytes) the
// letters, digits, punctuation and spaces among the first
// QUILLT_MGMT_ADDRESS_MAX bytes of `src`, in order; every other byte is
// dropped. Null src gives an empty text. Returns dst.
char* quillt_cleanMgmtAddress(char* dst, const char* src);

// One topology block: heading, element WWN, then per port four lines, one
// line per attached port and a blank line.
void quillt_printIETopology(FILE* out, IETopology* topology);

// One target LUN block: heading, target port WWN, one line per LUN
// ("Lun <16 hex digits> LUID=<luid or <unknown>> capacity = ... GB"), then
// a blank line.
void quillt_printTargetLunInfo(FILE* out, TargetLunInfo* info);

// One mapping block: heading, adapter port, PortIsSpecific, eight lines and
// a blank line per entry, then a blank line.
void quillt_printTargetMapping(FILE* out, TargetMapping* mapping);

#endif
