// The generic query object: every kind of query the agent runs is a Query
// with its own invoke and destroy functions and a kind-specific body.
//
// Invariants:
//  - A Query is allocated with calloc/malloc by its kind's create function
//    (createHbaQuery, createLunQuery, ...); queryDestroy releases it with
//    free() after the body's destroy function has run.
//  - The body belongs to the query: `destroy` frees it and everything it
//    owns. The existence query has no body.
//  - `kind` is the query's QueryKind, set by its create function; the
//    request unmarshaller tells the queries on its stack apart by it.
#ifndef QUILL_XML_QUERY_H
#define QUILL_XML_QUERY_H

struct HostIdCache;
struct OutputStream;

// What a query may report of the agent itself (the existence query does);
// the texts are borrowed from the caller.
struct QueryAgent {
    const char* interfaceVersion;  // "1.0"
    const char* implVersion;       // "1.0"
    const char* status;            // "OK" or "misconfigured"
    HostIdCache* hostId;           // the host identifier kept by the agent; may be null
};

// Kind codes carried in Query::kind: the one numbering of the query kinds.
enum QueryKind {
    QUERY_KIND_EXISTENCE = 0,
    QUERY_KIND_HBA = 1,
    QUERY_KIND_HBA_ASSET = 2,
    QUERY_KIND_LUN = 3,
    QUERY_KIND_IE_TOPOLOGY = 4,
    QUERY_KIND_TARGET_MAPPING = 5,
    QUERY_KIND_INQUIRY = 6,
    QUERY_KIND_COUNT = 7,  // not a kind: the number of kinds
};

// Runs discovery and prints the query's response elements at level 1 on
// out; the caller flushes the stream.
typedef void (*QueryInvokeFn)(void* body, OutputStream* out, const QueryAgent* agent);
typedef void (*QueryDestroyFn)(void* body);

struct Query {
    QueryInvokeFn invoke;    // discovery, then the response elements
    QueryDestroyFn destroy;  // frees the body and all it owns
    int kind;                // a QueryKind
    void* body;              // owned; null for the existence query
};

// Runs the query: calls invoke(body, out, agent). Nothing for a null query
// or a query without invoke.
void queryInvoke(Query* query, OutputStream* out, const QueryAgent* agent);

// Calls destroy(body) when set, then frees the query. Nothing for null.
void queryDestroy(Query* query);

#endif
