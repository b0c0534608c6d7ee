// HBA asset query: what a set of adapter ports can see.
//
// Invariants:
//  - A body made by qry_createHbaAssetQueryBody has all four lists; the body
//    owns every element of them (WWN texts are separately allocated strings
//    released with free(); the result lists hold FCPTargetAsset, IEAsset and
//    AdapterConnectivity records).
//  - `adapterPortWWNs` is the input, filled by the request parser in request
//    order; the three result lists are filled by one invoke.
#ifndef QUILL_HBAASSETQUERY_H
#define QUILL_HBAASSETQUERY_H

struct PtrVector;
struct OutputStream;
struct Query;
struct QueryAgent;

struct HbaAssetQueryBody {
    PtrVector* adapterPortWWNs; // WWN texts (char*), owned
    PtrVector* ieAssets;        // IEAsset*, owned
    PtrVector* fcpTargets;      // FCPTargetAsset*, owned
    PtrVector* connectivity;    // AdapterConnectivity*, owned
};

// Life cycle

// A new query of kind QRY_KIND_HBA_ASSET with an empty body; null when memory is short.
Query* qry_createHbaAssetQuery();

// A zero-filled body with its four lists (capacity 64 each); null when
// memory is short (nothing stays allocated).
HbaAssetQueryBody* qry_createHbaAssetQueryBody();

// Destroys every element of the four lists, the lists and the body.
// Null does nothing.
void qry_destroyHbaAssetQueryBody(HbaAssetQueryBody* body);

// The query's destroy: same as qry_destroyHbaAssetQueryBody.
void qry_destroyHbaAssetQuery(void* body);

// Running

// The query's invoke: runs HBA asset discovery for `adapterPortWWNs` into the
// result lists, then writes FCPTARGET.ASSET, IE.ASSET and
// ADAPTER.CONNECTIVITY elements at level 1 on out.
void qry_invokeHbaAssetQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
