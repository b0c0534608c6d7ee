// FCP target mapping discovery: how the operating system maps the FCP
// targets and LUNs an adapter port sees to SCSI devices.
//
// Invariants:
//  - One TargetMapping per adapter port WWN text, in list order, duplicates
//    included; a port whose adapter cannot be opened keeps a record with no
//    entries and portIsSpecific 0.
//  - The per-port library call is tried first (portIsSpecific 1); when it
//    fails the adapter-wide call runs and appends to the same mapEntries
//    list (portIsSpecific 0).
//  - Mapping buffers are sized for 1024 entries first, then for exactly the
//    count the library reports; entries are copied in the library's order
//    and never beyond the entries the buffer was allocated for.
#ifndef QUILL_TARGET_MAPPING_DISCO_H
#define QUILL_TARGET_MAPPING_DISCO_H

#include "quill_hbaapi.h"

struct PtrVector;
struct TargetMapping;

// For each adapter port WWN text of `adapterPortWWNs`, appends one
// TargetMapping to `targetMappings` and fills it. Memory exhaustion for a
// record ends the whole list. No result.
void fcad_discoverAllTargetMappings(PtrVector* adapterPortWWNs, PtrVector* targetMappings);

#endif
