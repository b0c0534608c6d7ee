// The steps of one adapter port's mapping discovery (target_mapping_disco.h),
// for the module and its tests.
#ifndef QUILL_TARGET_MAPPING_DISCO_INTERNAL_H
#define QUILL_TARGET_MAPPING_DISCO_INTERNAL_H

#include "quill_hbaapi.h"

struct TargetMapping;

// Entry count of the first fetch of every mapping call.
constexpr int FCAD_TMAP_FIRST_COUNT = 1024;

// Per-port fetch (HBA_GetFcpTargetMappingV2) and copy into `mapping`.
// 0 on success, 1 on failure.
int fcad_discoverTargetMappingV2(HBA_HANDLE handle, HBA_WWN adapterPortWWN, TargetMapping* mapping);
// Adapter-wide fetch (HBA_GetFcpTargetMapping) and copy. 0 or 1.
int fcad_discoverTargetMapping(HBA_HANDLE handle, TargetMapping* mapping);

// Mapping buffers for `count` entries with NumberOfEntries = count; null
// when count < 1 or memory runs out. Release with free().
HBA_FCPTARGETMAPPINGV2* fcad_getTmapStructV2(int count);
HBA_FCPTARGETMAPPING* fcad_getTmapStruct(int count);

// Copy the entries of a filled buffer allocated for `allocated` entries into
// mapping->mapEntries: min(NumberOfEntries, allocated) of them. 0, or 1 when
// an entry record cannot be created.
int fcad_setTmapEntryV2(const HBA_FCPTARGETMAPPINGV2* buffer, int allocated, TargetMapping* mapping);
int fcad_setTmapEntry(const HBA_FCPTARGETMAPPING* buffer, int allocated, TargetMapping* mapping);

#endif
