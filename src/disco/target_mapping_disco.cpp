#include "target_mapping_disco.h"

void fcad_discoverAllTargetMappings(PtrVector* /*adapterPortWWNs*/, PtrVector* /*targetMappings*/) {}
int discoverTargetMappingV2(HBA_HANDLE, HBA_WWN, TargetMapping*) { return 1; }
int discoverTargetMapping(HBA_HANDLE, TargetMapping*) { return 1; }
HBA_FCPTARGETMAPPINGV2* getTmapStructV2(int) { return nullptr; }
HBA_FCPTARGETMAPPING* getTmapStruct(int) { return nullptr; }
int setTmapEntryV2(const HBA_FCPTARGETMAPPINGV2*, int, TargetMapping*) { return 1; }
int setTmapEntry(const HBA_FCPTARGETMAPPING*, int, TargetMapping*) { return 1; }
