// Text report of switchscan: the ports of interconnect elements and what is
// attached to each.
//
// Every routine reads the records only and does nothing when the stream or
// the record is null.
#ifndef QUILL_IETOPOQUERYOUTPUT_H
#define QUILL_IETOPOQUERYOUTPUT_H

#include <cstdio>

#include "assets.h"

// Every IETopology of the vector, in order.
void quillt_printIETopologies(FILE* out, PtrVector* topologies);

#endif
