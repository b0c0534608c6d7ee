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

// Every IEAsset of the vector, in order.
void quillt_printIEAssets(FILE* out, PtrVector* elements);

// Every AdapterConnectivity of the vector, in order.
void quillt_printAllAdapterConnectivity(FILE* out, PtrVector* records);

#endif
