// Text report of bindscan: the FCP-to-SCSI mappings of adapter ports.
//
// Every routine reads the records only and does nothing when the stream or
// the record is null.
#ifndef QUILL_TARGETMAPPINGOUTPUT_H
#define QUILL_TARGETMAPPINGOUTPUT_H

#include <cstdio>

#include "assets.h"

// Every TargetMapping of the vector, in order.
void quillt_printTargetMappings(FILE* out, PtrVector* mappings);

#endif
