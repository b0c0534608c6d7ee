// The LUN query: answers a LUN.QUERY element with one FCPTARGET.LUNINFO
// element per adapter-target pair named in it.
//
// Invariants:
//  - The body owns both lists and every record in them.
//  - `adapterTargets` holds one AdapterTarget per distinct adapter port WWN
//    text (exact comparison), each with its target texts in request order;
//    the request parser fills it.
//  - `lunInfos` is filled by the invocation, one TargetLunInfo per pair, and
//    stays in the body until the query is destroyed.
#ifndef QUILL_LUNQUERY_H
#define QUILL_LUNQUERY_H

struct PtrVector;
struct OutputStream;
struct Query;
struct QueryAgent;

struct LunQueryBody {
    PtrVector* adapterTargets; // AdapterTarget*, capacity 64
    PtrVector* lunInfos;       // TargetLunInfo*, capacity 64
};

// --- Life cycle ------------------------------------------------------------

// A new query of kind QRY_KIND_LUN with an empty body; null when memory runs out.
Query* qry_createLunQuery();

// A body with both lists empty; null when memory runs out.
LunQueryBody* qry_createLunQueryBody();

// Destroys every AdapterTarget and its list, then every TargetLunInfo and
// its list, then the body. Null does nothing.
void qry_destroyLunQueryBody(LunQueryBody* body);

// The query's destroy function: qry_destroyLunQueryBody on `body`.
void qry_destroyLunQuery(void* body);

// --- Running ---------------------------------------------------------------

// The query's invoke function: LUN discovery into `lunInfos`, then the
// FCPTARGET.LUNINFO elements at level 1 on out.
void qry_invokeLunQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
