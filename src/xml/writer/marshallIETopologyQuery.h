// XML writers of the IE topology response. Each writes one element (or one
// element per list item) at the given indentation level through the output
// stream, one start tag, attribute or tag end per line, lines ending in
// CR LF. A null argument gives -1 and writes nothing; otherwise 0.
#ifndef QUILL_MARSHALL_IE_TOPOLOGY_QUERY_H
#define QUILL_MARSHALL_IE_TOPOLOGY_QUERY_H

struct OutputStream;
struct PtrVector;
struct IETopology;
struct IEPortAsset;
struct IEAttachedPortAsset;

// IE.TOPOLOGY.RESPONSE holding one IE.TOPOLOGY per topology of the list.
int xmlw_marshallIETopologyResponse(OutputStream* stream, int level, PtrVector* topologies);
// One IE.TOPOLOGY element with its IE.PORT children.
int xmlw_marshallIETopology(OutputStream* stream, int level, IETopology* topology);
// One IE.PORT per port of the list, in order.
int xmlw_marshallIEPorts(OutputStream* stream, int level, PtrVector* ports);
// One IE.PORT element with its ATTACHED.PORT children.
int xmlw_marshallIEPort(OutputStream* stream, int level, IEPortAsset* port);
// One ATTACHED.PORT per attached port of the list, in order.
int xmlw_marshallIEAttachedPorts(OutputStream* stream, int level, PtrVector* attachedPorts);
// One ATTACHED.PORT element (no children).
int xmlw_marshallIEAttachedPort(OutputStream* stream, int level, IEAttachedPortAsset* port);

#endif
