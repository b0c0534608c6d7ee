// The target mapping query: for each adapter port named in the
// request, the operating system's FCP-to-SCSI mappings.
//
// Invariants:
//  - The body owns both lists, the WWN text copies and the records.
//  - `adapterPortWWNs` holds malloc'd NUL-terminated copies of the PortWWN
//    texts of the query's HBA.SPECIFIER children, in request order,
//    duplicates included (released with free()).
//  - `targetMappings` is filled by the invocation, one per adapter port.
#ifndef QUILL_TARGET_MAPPING_QUERY_H
#define QUILL_TARGET_MAPPING_QUERY_H

struct PtrVector;
struct OutputStream;
struct Query;
struct QueryAgent;

struct TargetMappingQueryBody {
    PtrVector* adapterPortWWNs; // char*, owned (free), capacity 64
    PtrVector* targetMappings;  // TargetMapping, owned, capacity 64
};

// Life cycle.

// A new query of kind QRY_KIND_TARGET_MAPPING with an empty body; null
// when memory runs out, with nothing left allocated.
Query* qry_createTargetMappingQuery();
// A body with both lists empty; null on memory exhaustion.
TargetMappingQueryBody* qry_createTargetMappingQueryBody();
// Releases every text copy and its list, every TargetMapping and its list,
// then the body. Null: nothing.
void qry_destroyTargetMappingQueryBody(TargetMappingQueryBody* body);
// The query's destroy: the same, given the untyped body.
void qry_destroyTargetMappingQuery(void* body);

// Running.

// The query's invoke: discovery, then one TARGET.MAPPING.RESPONSE element
// per adapter port at level 1 on out.
void qry_invokeTargetMappingQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
