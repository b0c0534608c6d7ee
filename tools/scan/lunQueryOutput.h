// Text report of unitscan: the LUNs behind each target port.
//
// The capacity texts come from lunCapacity.h.
//
// Every print routine reads the records only and does nothing when the
// stream or the record is null.
#ifndef QUILL_LUNQUERYOUTPUT_H
#define QUILL_LUNQUERYOUTPUT_H

#include <cstdio>

#include "assets.h"

// Every TargetLunInfo of the vector, in order.
void quillt_printTargetLunInfos(FILE* out, PtrVector* infos);

#endif
