// Text report of targetscan: FCP targets, interconnect elements and what
// each adapter port sees.
//
// Every routine reads the records only and does nothing when the stream or
// the record is null.
#ifndef QUILL_HBAASSETQUERYOUTPUT_H
#define QUILL_HBAASSETQUERYOUTPUT_H

#include <cstdio>

#include "assets.h"

// Longest management address text printed, after cleaning.
#define QUILLT_MGMT_ADDRESS_MAX 256

// Every FCPTargetAsset of the vector, in order.
void quillt_printFCPTargetAssets(FILE* out, PtrVector* targets);
// One FCP target block; every line is printed, empty texts included.
void quillt_printFCPTargetAsset(FILE* out, FCPTargetAsset* target);

// Every IEAsset of the vector, in order.
void quillt_printIEAssets(FILE* out, PtrVector* elements);
// One interconnect element block with one line per management address.
void quillt_printIEAsset(FILE* out, IEAsset* element);

// Every AdapterConnectivity of the vector, in order.
void quillt_printAllAdapterConnectivity(FILE* out, PtrVector* records);
// One connectivity block; nothing at all when it has no visible target.
void quillt_printAdapterConnectivity(FILE* out, AdapterConnectivity* record);

// Copies into `dst` (at least QUILLT_MGMT_ADDRESS_MAX + 1 bytes) the
// letters, digits, punctuation and spaces among the first
// QUILLT_MGMT_ADDRESS_MAX bytes of `src`, in order; every other byte is
// dropped. Null src gives an empty text. Returns dst.
char* quillt_cleanMgmtAddress(char* dst, const char* src);

#endif
