// The IE topology query: the ports of chosen interconnect elements
// and what is attached to each port.
//
// Invariants:
//  - The body owns both lists and every record in them.
//  - `specifiers` is filled while the request is parsed (one IESpecifier per
//    TARGET.SPECIFIER element, repeats kept); `topologies` is filled by the
//    invocation, one per specifier that could be served.
#ifndef QUILL_IE_TOPOLOGY_QUERY_H
#define QUILL_IE_TOPOLOGY_QUERY_H

struct PtrVector;
struct OutputStream;
struct Query;
struct QueryAgent;

struct IETopologyQueryBody {
    PtrVector* specifiers; // IESpecifier, owned, capacity 64
    PtrVector* topologies; // IETopology, owned, capacity 64
};

// Life cycle.

// A new query of kind QRY_KIND_IE_TOPOLOGY with an empty body; null when
// memory is short (nothing stays allocated).
Query* qry_createIETopologyQuery();
// A zero-filled body with its two lists; null when memory is short.
IETopologyQueryBody* qry_createIETopologyQueryBody();
// Destroys every specifier and topology, both lists, then the body. Null:
// nothing.
void qry_destroyIETopologyQueryBody(IETopologyQueryBody* body);
// The query's destroy: the same, given the untyped body.
void qry_destroyIETopologyQuery(void* body);

// Running.

// The query's invoke: discovers one topology per specifier, then writes the
// IE.TOPOLOGY.RESPONSE element at level 1 on out.
void qry_invokeIETopologyQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
