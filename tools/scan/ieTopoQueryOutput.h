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
// One topology block: heading, element WWN, then per port four lines, one
// line per attached port and a blank line.
void quillt_printIETopology(FILE* out, IETopology* topology);

#endif
