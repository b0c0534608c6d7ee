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
// One mapping block: heading, adapter port, PortIsSpecific, eight lines and
// a blank line per entry, then a blank line.
void quillt_printTargetMapping(FILE* out, TargetMapping* mapping);

#endif
