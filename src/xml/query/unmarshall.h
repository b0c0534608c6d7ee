// Request unmarshalling: turns the XML request document of a POST into a
// list of query objects, through the XML reader and a table of element
// handlers that build the queries on a stack of values.
//
// Grammar (element and attribute names match ignoring case):
//   QUILL.REQUEST                     pushes the request value (never popped)
//     HBA.QUERY | HBA.ASSET.QUERY | IE.TOPOLOGY.QUERY | LUN.QUERY
//     | TARGET.MAPPING.QUERY | INQUIRY.QUERY
//                                     directly inside the request (checked
//                                     at the end tag); moved into its list
//       HBA.SPECIFIER PortWWN         in HBA.ASSET.QUERY, TARGET.MAPPING.QUERY
//       TARGET.SPECIFIER AdapterPWWN TargetPWWN
//                                     in LUN.QUERY, IE.TOPOLOGY.QUERY
//       LUN.SPECIFIER AdapterPWWN TargetPWWN FcpLunId
//                                     in INQUIRY.QUERY (checked at the end tag)
//         INQUIRY.SPECIFIER Evpd PageCode Length
// Any other element is ignored together with its text; its children are
// handled as if it were not there.
//
// Invariants:
//  - Queries are handed over only when the document leaves exactly the
//    request value on the stack; otherwise the request yields no query.
//  - A request yields all of its completed queries or none: when memory
//    runs out while building or handing over, nothing is handed over (and
//    the failure is traced), so a response never silently lacks a query.
//  - Everything still on the stack when the context is destroyed is
//    destroyed with it; nothing handed over is destroyed twice.
//  - Handler results: 0 success, 1 out of memory, 2 misplaced or malformed.
//    Any non-zero result stops the reader.
#ifndef QUILL_XML_UNMARSHALL_H
#define QUILL_XML_UNMARSHALL_H

#include "query.h"
#include "xml.h"

#include <cstddef>

struct PtrVector;

// What a Value holds that is not a query. A value holding a query has the
// query's own kind (QueryKind, query.h); these two follow those codes.
enum ValueKind {
    QRY_VALUE_REQUEST = QRY_KIND_COUNT, // PtrVector of Query, capacity 64
    QRY_VALUE_LUN_SPECIFIER,            // LunSpecifier
};

// One stack item; owns its object.
struct Value {
    int kind; // a QueryKind for a Query, else a ValueKind
    void* object;
};

// Query elements one request may hold, at most; a request with more is
// refused whole (QRY_TOO_MANY_QUERIES).
#define QRY_MAX_QUERIES 256

// Results of qry_unmarshallRequest.
#define QRY_UNMARSHALL_DONE 0  // queries handed over, or none yielded
#define QRY_TOO_MANY_QUERIES 1 // more than QRY_MAX_QUERIES: none handed over

struct HashMap;

// The reader's user data for one request.
struct ParseContext {
    PtrVector* values;  // stack of Value, owned, capacity 64
    XmlParser* parser;  // over qry_elementHandlers, this context as user data
    int queries;        // query elements started so far
    HashMap* pairIndex; // owned, or null until a LUN query has many pairs: adapter WWN -> AdapterTarget
    void* indexedBody;  // the LUN query body pairIndex indexes; null after every query start
};

// The handler table: eleven rows.
constexpr int QRY_ELEMENT_HANDLER_COUNT = 11;
extern const ElementHandler qry_elementHandlers[QRY_ELEMENT_HANDLER_COUNT];

// --- Entry point ---

// Parses the request document body[0, size) (the bytes of the body that
// arrived; the server reads them) and appends the request's queries to
// `list` in document order (the caller owns them from then on). Appends
// nothing when the document does not yield a complete request. Nothing for
// a missing list, or a missing body of non-zero size.
// QRY_TOO_MANY_QUERIES for a request with too many queries (none
// appended), else QRY_UNMARSHALL_DONE.
int qry_unmarshallRequest(const char* body, size_t size, PtrVector* list);

// Hands the body to the reader in one piece (expat scans an unfinished
// token again at every call, so feeding a long token in small pieces would
// cost time quadratic in its length) and finishes the document. Returns
// the code of xmlr_parseFinish (3 for missing arguments).
int qry_parseRequest(const char* body, size_t size, ParseContext* context);

// --- Life cycle ---

// Null when memory is short (nothing left allocated).
ParseContext* qry_createParseContext();
// Destroys every value still on the stack, the stack and the reader.
void qry_destroyParseContext(ParseContext* context);

// Null when memory is short (the object stays with the caller).
Value* qry_createValue(int kind, void* object);
// Destroys the object (a request's queries and list, a query, or a LUN
// specifier) and the value. Nothing for null.
void qry_destroyValue(Value* value);

// --- Element handlers (userData is the ParseContext) ---

int qry_startRequest(Element* element, void* userData);
// Start and end of the six query elements: the element's row of the query
// table (its kind, create function and trace names) says what they do.
int qry_startQuery(Element* element, void* userData);
int qry_endQuery(Element* element, void* userData);
int qry_startHbaSpecifier(Element* element, void* userData);
int qry_startTargetSpecifier(Element* element, void* userData);
int qry_startLunSpecifier(Element* element, void* userData);
int qry_endLunSpecifier(Element* element, void* userData);
int qry_startInquirySpecifier(Element* element, void* userData);

#endif
