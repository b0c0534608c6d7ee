// LUN discovery: the logical units behind target ports, with their logical
// unit identifiers (LUIDs) and capacities, all through SCSI commands sent by
// the FC-HBA library.
//
// Invariants:
//  - Nothing here returns a result; the outcome is what was added to the
//    records handed in. Whatever cannot be read is left out.
//  - Every SCSI command is tried at most twice, without delay; the first
//    attempt with status 0 ends the tries.
//  - An adapter opened here is closed here before the next one is opened.
//  - Every SCSI command is counted in the installed request tally
//    (request_tally.h) as sent through the adapter port being examined.
#ifndef QUILL_LUN_DISCO_H
#define QUILL_LUN_DISCO_H

#include "quill_hbaapi.h"

struct PtrVector;
struct TargetLunInfo;

// --- Whole discovery -------------------------------------------------------

// For each AdapterTarget of `adapterTargets` (in order), opens the adapter
// owning its adapter port and appends one TargetLunInfo per target text to
// `results`, each filled by fcad_discoverLunInfo. A record is appended before
// its LUNs are searched, so an unreadable target is listed with no LUNs.
// Either list missing: nothing happens.
void fcad_discoverAllLunInfo(PtrVector* adapterTargets, PtrVector* results);

// The LUN list of one target, then identifiers and capacities of its LUNs,
// through `adapterPort` of the open adapter. A missing record does nothing.
void fcad_discoverLunInfo(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, TargetLunInfo* info);

#endif
