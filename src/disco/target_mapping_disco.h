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

// Entry count of the first fetch of every mapping call.
constexpr int FCAD_TMAP_FIRST_COUNT = 1024;

// For each adapter port WWN text of `adapterPortWWNs`, appends one
// TargetMapping to `targetMappings` and fills it. Memory exhaustion for a
// record ends the whole list. No result.
void fcad_discoverAllTargetMappings(PtrVector* adapterPortWWNs, PtrVector* targetMappings);

// Steps of one port, through an open adapter.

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
