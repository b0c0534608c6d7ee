// Placeholder until LUN discovery lands.
#include "lun_disco.h"

void fcad_discoverAllLunInfo(PtrVector*, PtrVector*) {}
void fcad_discoverLunInfo(HBA_HANDLE, HBA_WWN, TargetLunInfo*) {}
void fcad_getLunList(HBA_HANDLE, HBA_WWN, TargetLunInfo*) {}
int reportLunsNotSupported(HBA_STATUS, const unsigned char*) { return 0; }
void getLunInfo(HBA_HANDLE, HBA_WWN, TargetLunInfo*) {}
void getLunId(HBA_HANDLE, HBA_WWN, LunAsset*, int* directAccess) { if (directAccess) *directAccess = 0; }
void getLunCapacity(HBA_HANDLE, HBA_WWN, LunAsset*) {}
