// The steps of LUN discovery (lun_disco.h) that other discovery modules
// and the tests reach: one target's LUN list and the REPORT LUNS
// rejection rule. The invariants of lun_disco.h hold here too.
#ifndef QUILL_LUN_DISCO_INTERNAL_H
#define QUILL_LUN_DISCO_INTERNAL_H

#include "quill_hbaapi.h"

struct TargetLunInfo;

// Appends one LunAsset per LUN the target reports (REPORT LUNS). A target
// that rejects the command with ILLEGAL REQUEST gets LUN 0 alone.
void fcad_getLunList(HBA_HANDLE handle, HBA_WWN targetPWWN, TargetLunInfo* info);

// 1 when `status` is a SCSI check condition and the fixed-format sense data
// (at least 3 bytes) carries sense key ILLEGAL REQUEST; else 0.
int fcad_reportLunsNotSupported(HBA_STATUS status, const unsigned char* sense);

#endif
