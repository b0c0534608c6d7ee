// The existence query: answers a GET with the agent's interface and
// implementation versions, its status and the identity of its host, as one
// QUILL element at level 1. It has no body.
#ifndef QUILL_XML_EXISTENCEQUERY_H
#define QUILL_XML_EXISTENCEQUERY_H

#include "query.h"

// A new query of kind QRY_KIND_EXISTENCE with no body; null when memory is short.
Query* qry_createExistenceQuery();

// Discovers the host (unfilled fields print empty) and writes the QUILL
// element to out. Writes nothing when the context, its
// connection or the output stream is missing.
void qry_invokeExistenceQuery(void* body, OutputStream* out, const QueryAgent* agent);

// Nothing to free: the query has no body.
void qry_destroyExistenceQuery(void* body);

#endif
