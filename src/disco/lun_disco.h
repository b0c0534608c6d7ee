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
struct LunAsset;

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

// --- Steps -----------------------------------------------------------------

// Appends one LunAsset per LUN the target reports (REPORT LUNS). A target
// that rejects the command with ILLEGAL REQUEST gets LUN 0 alone.
void fcad_getLunList(HBA_HANDLE handle, HBA_WWN targetPWWN, TargetLunInfo* info);

// 1 when `status` is a SCSI check condition and the fixed-format sense data
// (at least 3 bytes) carries sense key ILLEGAL REQUEST; else 0.
int fcad_reportLunsNotSupported(HBA_STATUS status, const unsigned char* sense);

// Fills LUID and, for direct-access devices, capacity of every LunAsset.
void fcad_getLunInfo(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, TargetLunInfo* info);

// Reads the Device Identification page of the LUN and fills its LUID.
// `*directAccess` is cleared, then set to 1 when the page names a
// direct-access block device (peripheral device type 0).
void fcad_getLunId(HBA_HANDLE handle, HBA_WWN targetPWWN, LunAsset* lun, int* directAccess);

// READ CAPACITY (10): fills numBlocks (the last block's address, unchanged),
// blockSize and capacityValid. Nothing is recorded on failure. An answer of
// FFFFFFFFh blocks is asked once more through HBA_ScsiReadCapacityV2 on
// `adapterPort` with a 32-byte buffer; when the library answers at least 12
// bytes (READ CAPACITY (16)), its 8-byte last block address and block
// length replace the first answer, else the bound FFFFFFFFh stays.
void fcad_getLunCapacity(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, LunAsset* lun);

#endif
