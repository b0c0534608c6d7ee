// The HBA query: reports every FC adapter of the host with its ports.
// Its body is a PtrVector of AdapterAsset (capacity 64), owned by the
// query and empty until the query runs.
#ifndef QUILL_XML_HBAQUERY_H
#define QUILL_XML_HBAQUERY_H

#include "query.h"

// A new query of kind QRY_KIND_HBA with an empty adapter list; null
// when memory is short (nothing left allocated).
Query* qry_createHbaQuery();

// The query's destroy: destroys every AdapterAsset of the list, then the
// list. Nothing for null.
void qry_destroyHbaQuery(void* body);

// The query's invoke: discovers all adapters into the list, then writes one
// ADAPTER.ASSET element per adapter at level 1 to out.
// Writes nothing when the output stream cannot be made.
void qry_invokeHbaQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
