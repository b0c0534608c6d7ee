// The generic query object: every kind of query the agent runs is a Query
// with its own invoke and destroy functions and a kind-specific body.
//
// Invariants:
//  - A Query is allocated with calloc/malloc by its kind's create function
//    (qry_createHbaQuery, qry_createLunQuery, ...); qry_destroy releases it with
//    free() after the body's destroy function has run.
//  - The body belongs to the query: `destroy` frees it and everything it
//    owns. The existence query has no body.
//  - `kind` is the query's QueryKind, set by its create function; the
//    request unmarshaller tells the queries on its stack apart by it.
#ifndef QUILL_XML_QUERY_H
#define QUILL_XML_QUERY_H

#include <cstddef>
#include <cstdlib>

#include "vector.h"

struct HostIdCache;
struct OutputStream;

// What a query may report of the agent itself (the existence query does);
// the texts are borrowed from the caller.
struct QueryAgent {
    const char* interfaceVersion; // "1.0"
    const char* implVersion;      // "1.0"
    const char* status;           // "OK" or "misconfigured"
    HostIdCache* hostId;          // the host identifier kept by the agent; may be null
};

// Kind codes carried in Query::kind: the one numbering of the query kinds.
enum QueryKind {
    QRY_KIND_EXISTENCE = 0,
    QRY_KIND_HBA = 1,
    QRY_KIND_HBA_ASSET = 2,
    QRY_KIND_LUN = 3,
    QRY_KIND_IE_TOPOLOGY = 4,
    QRY_KIND_TARGET_MAPPING = 5,
    QRY_KIND_INQUIRY = 6,
    QRY_KIND_COUNT = 7, // not a kind: the number of kinds
};

// Runs discovery and prints the query's response elements at level 1 on
// out; the caller flushes the stream.
typedef void (*QueryInvokeFn)(void* body, OutputStream* out, const QueryAgent* agent);
typedef void (*QueryDestroyFn)(void* body);

struct Query {
    QueryInvokeFn invoke;   // discovery, then the response elements
    QueryDestroyFn destroy; // frees the body and all it owns
    int kind;               // a QueryKind
    void* body;             // owned; null for the existence query
};

// Runs the query: calls invoke(body, out, agent). Nothing for a null query
// or a query without invoke.
void qry_invoke(Query* query, OutputStream* out, const QueryAgent* agent);

// Calls destroy(body) when set, then frees the query. Nothing for null.
void qry_destroy(Query* query);

// Every kind's create function is this call with its own body and
// functions (null body for a kind without one). Returns the new query, or
// null when memory is short; the body is then released with `destroy`.
Query* qry_create(int kind, void* body, QueryInvokeFn invoke, QueryDestroyFn destroy);

// The create function of a kind with a body: the body from `createBody`,
// then qry_create; null when memory is short for either.
template <typename Body>
Query* qry_createWith(int kind, Body* (*createBody)(), QueryInvokeFn invoke, QueryDestroyFn destroy)
{
    Body* body = createBody();
    return body == nullptr ? nullptr : qry_create(kind, body, invoke, destroy);
}

// One list member of a query body and the destructor of its elements:
// the body's lists are owning vectors, so destroying the body destroys
// every element it holds.
template <typename Body>
struct QueryBodyList {
    PtrVector* Body::*list;
    VectorDestroyFn destroyElement;
};

// Destroys every list named in `lists` (elements and list; null lists
// skipped), then frees the body. Nothing for a null body.
template <typename Body, size_t N>
void qry_destroyBody(Body* body, const QueryBodyList<Body> (&lists)[N])
{
    if (body == nullptr)
        return;
    for (const QueryBodyList<Body>& member : lists)
        vectorDestroy(body->*member.list);
    free(body);
}

// A zero-filled body whose list members named in `lists` are made empty
// owning vectors with room for `capacity` elements; null when memory is
// short, after what was made is released.
//   constexpr QueryBodyList<LunQueryBody> kLists[] = {
//       {&LunQueryBody::adapterTargets, vectorDestroyAs<AdapterTarget, fca_destroyAdapterTarget>}, ...};
//   qry_createBody(kLists, FCA_LIST_CAPACITY);
template <typename Body, size_t N>
Body* qry_createBody(const QueryBodyList<Body> (&lists)[N], int capacity)
{
    Body* body = static_cast<Body*>(calloc(1, sizeof(Body)));
    if (body == nullptr)
        return nullptr;
    for (const QueryBodyList<Body>& member : lists) {
        body->*member.list = vectorCreateOwning(capacity, member.destroyElement);
        if (body->*member.list == nullptr) {
            qry_destroyBody(body, lists);
            return nullptr;
        }
    }
    return body;
}

#endif
