// The inquiry query: answers an INQUIRY.QUERY element by sending the INQUIRY
// commands named in its LUN.SPECIFIER / INQUIRY.SPECIFIER children and
// writing the specifiers back with the response pages.
//
// Invariants:
//  - The body owns `lunSpecifiers` and every LunSpecifier in it (each of
//    which owns its InquirySpecifier records).
//  - The list is the query's input in request order and, after invocation,
//    its result (pages and valid flags filled in place).
#ifndef QUILL_INQUIRYQUERY_H
#define QUILL_INQUIRYQUERY_H

struct PtrVector;
struct OutputStream;
struct Query;
struct QueryAgent;

struct InquiryQueryBody {
    PtrVector* lunSpecifiers; // LunSpecifier*, capacity 64
};

// --- Life cycle ------------------------------------------------------------

// A new query of kind QRY_KIND_INQUIRY with an empty body; null when memory runs out.
Query* qry_createInquiryQuery();

// A body with an empty list; null when memory runs out.
InquiryQueryBody* qry_createInquiryQueryBody();

// Destroys every LunSpecifier, the list and the body. Null does nothing.
void qry_destroyInquiryQueryBody(InquiryQueryBody* body);

// The query's destroy function: qry_destroyInquiryQueryBody on `body`.
void qry_destroyInquiryQuery(void* body);

// --- Running ---------------------------------------------------------------

// The query's invoke function: sends the INQUIRY commands, then writes the
// INQUIRY.RESPONSE element at level 1 on out.
void qry_invokeInquiryQuery(void* body, OutputStream* out, const QueryAgent* agent);

#endif
