// XML writers of the target mapping response, one start tag, attribute or
// tag end per line, lines ending in CR LF. A missing argument gives -1 and
// writes nothing; otherwise 0.
#ifndef QUILL_MARSHALL_TARGET_MAPPING_QUERY_H
#define QUILL_MARSHALL_TARGET_MAPPING_QUERY_H

struct OutputStream;
struct PtrVector;
struct TargetMapping;
struct TargetMappingEntry;

// One TARGET.MAPPING.RESPONSE element per TargetMapping of the list, all at
// `level`.
int xmlw_marshallAllTargetMappings(OutputStream* stream, int level, PtrVector* targetMappings);
// One TARGET.MAPPING.RESPONSE element at `level`, its FCPSCSIENTRY children
// one level deeper.
int xmlw_marshallTargetMapping(OutputStream* stream, int level, TargetMapping* targetMapping);
// One FCPSCSIENTRY element, written one level deeper than `level`.
int xmlw_marshallTargetMappingEntry(OutputStream* stream, int level, TargetMappingEntry* entry);

#endif
