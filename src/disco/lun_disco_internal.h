// The steps of LUN discovery (lun_disco.h), for the discovery modules and
// the tests: one target's LUN list, then each LUN's identifier and
// capacity. The invariants of lun_disco.h hold here too.
#ifndef QUILL_LUN_DISCO_INTERNAL_H
#define QUILL_LUN_DISCO_INTERNAL_H

#include "quill_hbaapi.h"

struct TargetLunInfo;
struct LunAsset;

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
