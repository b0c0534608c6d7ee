// Request unmarshalling: element handlers building queries on a value stack.
#include "unmarshall.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "assets.h"
#include "text.h"
#include "htable.h"
#include "hbaAssetQuery.h"
#include "hbaQuery.h"
#include "ieTopologyQuery.h"
#include "inquiryQuery.h"
#include "lunQuery.h"
#include "query.h"
#include "requestVocab.h"
#include "stack.h"
#include "targetMappingQuery.h"
#include "trace.h"

namespace {

// A properly nested request needs three values at the deepest point: the request, a query and a
// LUN specifier.
constexpr int kStackCapacity = 64;
// Capacity given to a request's query list. The limit on queries is QRY_MAX_QUERIES, which
// startQuery enforces.
constexpr int kQueryListCapacity = 64;
// The table is made at most once per parse context, then cleared and filled again for a later
// query that needs it.
constexpr uint32_t kPairIndexBuckets = 4096;
constexpr int kWwnChars = FCA_WWN_TEXT_SIZE - 1;

// What the element handlers return to the parser. Running out of memory has its own code, apart
// from a request that is refused for its content.
enum HandlerResult { H_OK = 0, H_NO_MEMORY = 1, H_REJECT = 2 };

ParseContext* contextOf(void* userData)
{
    return static_cast<ParseContext*>(userData);
}

// Callers test the result for null or check the stack size before they use it.
Value* topValue(ParseContext* ctx)
{
    return static_cast<Value*>(stackPeek(ctx->values));
}

// The value just below the top, or null.
Value* secondValue(ParseContext* ctx)
{
    // The stack is read as a vector with its top last: with three values, the one below the top is
    // at index 1. Both callers make sure first that there are at least two values.
    return static_cast<Value*>(vectorElementAt(ctx->values, static_cast<int>(stackSize(ctx->values)) - 2));
}

// Valid only for a value whose kind is a query kind. The object of a request or LUN specifier
// value is not a Query, so callers check the kind first.
void* queryBody(Value* value)
{
    return static_cast<Query*>(value->object)->body;
}

void warn(const char* message)
{
    traceText(TRACE_WARN, message);
}

// Reads a decimal number the way "%u" would; 0 for a text that is not one.
unsigned long long parseDecimal(const char* text)
{
    char* end = nullptr;
    // Reads the leading digits: "12abc" gives 12 and "abc" gives 0. A number too large gives
    // ULLONG_MAX, which the callers then reduce to one byte.
    unsigned long long v = strtoull(text, &end, 10);
    return end == text ? 0 : v;
}

// Messages of the inquiry query's end handler, which alone traces its
// rejections; null texts for the other kinds.
struct EndMessages {
    // Traced when the stack does not hold both a query and something below it.
    const char* tooFew;
    // Traced when the value on top is not of the kind that the ending element builds.
    const char* wrongKind;
    // Traced when the value below the query is not a request.
    const char* notInRequest;
};

constexpr EndMessages kSilent {nullptr, nullptr, nullptr};
constexpr EndMessages kInquiryMessages {
    "EH_inquiry_query: < 2 items on stack\n",
    "EH_inquiry_query: 2nd item not inquiry query\n",
    "EH_inquiry_query: top item not quill request\n",
};

// One row per query element: the query its start builds and the names its
// start and end handlers trace under.
struct QueryElement {
    const char* name; // the element's name, matched ignoring case
    int kind;         // QueryKind of the query built
    // Returns a complete query with an empty body, or null when memory is short.
    Query* (*create)();
    const char* startWho;       // prefix of the start's traces
    const char* endWho;         // prefix of the end's traces
    const EndMessages* rejects; // what the end traces when it rejects
};

// qry_elementHandlers takes the element names from this table by index, so a new row also needs an
// entry there and a new count in the assertion below it.
constexpr QueryElement kQueryElements[] = {
    {xmlv_queryElement(XMLV_QUERY_HBA), QRY_KIND_HBA, qry_createHbaQuery, "SH_hba_query", "EH_hba_query",
     &kSilent},
    {xmlv_queryElement(XMLV_QUERY_HBA_ASSET), QRY_KIND_HBA_ASSET, qry_createHbaAssetQuery,
     "SH_hba_asset_query", "EH_hba_asset_query", &kSilent},
    {xmlv_queryElement(XMLV_QUERY_IE_TOPOLOGY), QRY_KIND_IE_TOPOLOGY, qry_createIETopologyQuery,
     "SH_ie_topology_query", "EH_ie_topology_query", &kSilent},
    {xmlv_queryElement(XMLV_QUERY_LUN), QRY_KIND_LUN, qry_createLunQuery, "SH_lun_query", "EH_lun_query",
     &kSilent},
    {xmlv_queryElement(XMLV_QUERY_TARGET_MAPPING), QRY_KIND_TARGET_MAPPING, qry_createTargetMappingQuery,
     "SH_target_mapping_query", "EH_target_mapping_query", &kSilent},
    {xmlv_queryElement(XMLV_QUERY_INQUIRY), QRY_KIND_INQUIRY, qry_createInquiryQuery, "SH_inquiry_query",
     "EH_inquiry_query", &kInquiryMessages},
};

// The row of a query element; null for any other element (the handler
// table gives qry_startQuery and qry_endQuery to the elements of this table only).
const QueryElement* queryElementOf(const Element* element)
{
    if (element == nullptr || element->name == nullptr)
        return nullptr;
    // The parser's handlers are shared by all query elements, so the name is what tells which
    // query to build or close.
    for (const QueryElement& row : kQueryElements)
        if (strcasecmp(element->name, row.name) == 0)
            return &row;
    return nullptr;
}

// Query element start: create the query and push it as a value.
int startQuery(ParseContext* ctx, const QueryElement& row)
{
    ctx->indexedBody = nullptr; // a new query starts its own index
    // Counted before the check, so a refused request leaves the count above the limit.
    // qry_unmarshallRequest relies on that to tell this refusal from other parse failures.
    if (++ctx->queries > QRY_MAX_QUERIES)
        return H_REJECT;
    Query* query = row.create();
    if (query == nullptr) {
        QUILL_TRACE(TRACE_WARN, "%s: out of memory\n", row.startWho);
        return H_NO_MEMORY;
    }
    Value* value = qry_createValue(row.kind, query);
    if (value == nullptr) {
        // No value owns the query yet, so it is destroyed directly. Once the value exists,
        // qry_destroyValue releases both.
        qry_destroy(query);
        QUILL_TRACE(TRACE_WARN, "%s: out of memory\n", row.startWho);
        return H_NO_MEMORY;
    }
    if (stackPush(ctx->values, value) == nullptr) {
        qry_destroyValue(value);
        QUILL_TRACE(TRACE_WARN, "%s: out of memory\n", row.startWho);
        return H_NO_MEMORY;
    }
    return H_OK;
}

// Query element end: move the query on top into the request's list.
int endQuery(ParseContext* ctx, const QueryElement& row)
{
    const EndMessages& msg = *row.rejects;
    // A query can only close with its request beneath it, so two values are the minimum.
    if (stackSize(ctx->values) < 2) {
        if (msg.tooFew != nullptr)
            warn(msg.tooFew);
        return H_REJECT;
    }
    Value* top = topValue(ctx);
    // Guards against moving a value of another type into the request's list, whose destructor
    // treats every element as a Query.
    if (top->kind != row.kind) {
        qry_destroyValue(static_cast<Value*>(stackPop(ctx->values)));
        if (msg.wrongKind != nullptr)
            warn(msg.wrongKind);
        return H_REJECT;
    }
    Value* below = secondValue(ctx);
    if (below->kind != QRY_VALUE_REQUEST) {
        qry_destroyValue(static_cast<Value*>(stackPop(ctx->values)));
        if (msg.notInRequest != nullptr)
            warn(msg.notInRequest);
        return H_REJECT;
    }
    // On a failed append the query stays on the stack, so the request is
    // not handed over and the context destroys the query.
    if (vectorAppend(static_cast<PtrVector*>(below->object), top->object) == nullptr) {
        QUILL_TRACE(TRACE_WARN, "%s: out of memory\n", row.endWho);
        return H_NO_MEMORY;
    }
    // Only the wrapper is freed. The query now belongs to the request's list, and qry_destroyValue
    // would destroy it there.
    free(stackPop(ctx->values));
    return H_OK;
}

// Pairs a LUN query holds before its adapters are looked up through an
// index rather than along the list.
constexpr unsigned kIndexFrom = 32;

// The pair of this adapter (its WWN cut to the field) in the query, or
// null. A query of many pairs gets an index of them by adapter WWN, made
// when it passes kIndexFrom pairs, so a query naming many adapters costs
// no search through its list; a small one costs no index.
AdapterTarget* findPair(ParseContext* ctx, LunQueryBody* body, const char* key, int* status)
{
    PtrVector* pairs = body->adapterTargets;
    const unsigned n = vectorSize(pairs);
    *status = H_OK;
    // Up to 31 pairs are compared one by one; a lookup that finds 32 or more uses the index. Null
    // with status H_OK means that the adapter is new, so lack of memory is reported through
    // status.
    if (n < kIndexFrom) {
        for (unsigned i = 0; i < n; ++i) {
            AdapterTarget* pair = static_cast<AdapterTarget*>(vectorElementAt(pairs, static_cast<int>(i)));
            if (pair != nullptr && strcmp(pair->adapterPWWN, key) == 0)
                return pair;
        }
        return nullptr;
    }
    // The index holds the pairs of one body at a time, and indexedBody names which. The table is
    // filled from the whole list the first time this body needs it.
    if (ctx->indexedBody != body) {
        if (ctx->pairIndex == nullptr &&
            (ctx->pairIndex = htableCreateStringTable(kPairIndexBuckets)) == nullptr) {
            *status = H_NO_MEMORY;
            return nullptr;
        }
        htableClear(ctx->pairIndex);
        for (unsigned i = 0; i < n; ++i) {
            AdapterTarget* pair = static_cast<AdapterTarget*>(vectorElementAt(pairs, static_cast<int>(i)));
            if (htablePut(ctx->pairIndex, pair->adapterPWWN, pair) == nullptr) {
                *status = H_NO_MEMORY;
                return nullptr;
            }
        }
        // Set only after every pair is in the table. If an insertion fails, the partly filled
        // table is not mistaken for a complete index.
        ctx->indexedBody = body;
    }
    return static_cast<AdapterTarget*>(htableGet(ctx->pairIndex, key));
}

// LUN query target: join the pair of this adapter or start a new one.
int processLQTarget(ParseContext* ctx, LunQueryBody* body, const char* adapter, const char* target)
{
    if (body == nullptr || body->adapterTargets == nullptr)
        return H_REJECT;
    // Pairs hold the adapter WWN cut to its field, so compare that form.
    char key[FCA_WWN_TEXT_SIZE];
    // Two adapter texts that differ only beyond the length of the field become the same key and so
    // share one pair.
    textCopy(key, sizeof key, adapter);
    int status = H_OK;
    AdapterTarget* known = findPair(ctx, body, key, &status);
    if (status != H_OK)
        return status;
    // The adapter already has a pair, so only the target text is added. It is not compared with
    // those already there, so repeats are kept.
    if (known != nullptr) {
        char* copy = strdup(target);
        if (copy == nullptr)
            return H_NO_MEMORY;
        if (vectorAppend(known->targets, copy) == nullptr) {
            // The list did not take the copy, so it is still owned here.
            free(copy);
            return H_NO_MEMORY;
        }
        return H_OK;
    }
    AdapterTarget* pair = fca_createAdapterTarget();
    if (pair == nullptr)
        return H_NO_MEMORY;
    // Stores the same cut form that findPair compares, so the next element naming this adapter
    // finds the pair.
    memcpy(pair->adapterPWWN, key, sizeof key);
    char* copy = strdup(target);
    // The first target goes in before the pair joins the query, so the query does not get a pair
    // without a target. On failure the copy is freed apart from the pair, whose list did not take
    // it; free accepts null when strdup failed.
    if (copy == nullptr || vectorAppend(pair->targets, copy) == nullptr) {
        free(copy);
        fca_destroyAdapterTarget(pair);
        return H_NO_MEMORY;
    }
    // From here on the query's list owns the pair. That is why a failed index insertion after this
    // only reports the error and does not destroy the pair.
    if (vectorAppend(body->adapterTargets, pair) == nullptr) {
        fca_destroyAdapterTarget(pair);
        return H_NO_MEMORY;
    }
    // An index of this query takes the new pair too.
    if (ctx->indexedBody == body && htablePut(ctx->pairIndex, pair->adapterPWWN, pair) == nullptr)
        return H_NO_MEMORY;
    return H_OK;
}

// IE topology query target: one IESpecifier per element, repeats kept.
int processIEQTarget(IETopologyQueryBody* body, const char* adapter, const char* ie)
{
    if (body == nullptr || body->specifiers == nullptr)
        return H_REJECT;
    IESpecifier* specifier = fca_createIESpecifier();
    if (specifier == nullptr)
        return H_NO_MEMORY;
    // Both names are cut to their fields. Unlike the LUN query, no earlier record is looked up, so
    // each element costs one append.
    textCopy(specifier->adapterPWWN, sizeof specifier->adapterPWWN, adapter);
    textCopy(specifier->ieWWN, sizeof specifier->ieWWN, ie);
    if (vectorAppend(body->specifiers, specifier) == nullptr) {
        // Until the append succeeds the specifier belongs to this function.
        fca_destroyIESpecifier(specifier);
        return H_NO_MEMORY;
    }
    return H_OK;
}

} // namespace

// The query elements take their names from their rows above.
const ElementHandler qry_elementHandlers[QRY_ELEMENT_HANDLER_COUNT] = {
    {XMLV_REQUEST, qry_startRequest, nullptr},
    {kQueryElements[0].name, qry_startQuery, qry_endQuery},
    {kQueryElements[1].name, qry_startQuery, qry_endQuery},
    {kQueryElements[2].name, qry_startQuery, qry_endQuery},
    {kQueryElements[3].name, qry_startQuery, qry_endQuery},
    {kQueryElements[4].name, qry_startQuery, qry_endQuery},
    {kQueryElements[5].name, qry_startQuery, qry_endQuery},
    {XMLV_HBA_SPECIFIER, qry_startHbaSpecifier, nullptr},
    {XMLV_TARGET_SPECIFIER, qry_startTargetSpecifier, nullptr},
    {XMLV_LUN_SPECIFIER, qry_startLunSpecifier, qry_endLunSpecifier},
    {XMLV_INQUIRY_SPECIFIER, qry_startInquirySpecifier, nullptr},
};
// Fails the build when a row is added to or removed from kQueryElements, as a reminder that the
// handler table names its rows by index.
static_assert(std::size(kQueryElements) == 6, "every query element has its row in ElementHandlers");

// --- Life cycle -------------------------------------------------------------

Value* qry_createValue(int kind, void* object)
{
    Value* value = static_cast<Value*>(calloc(1, sizeof(Value)));
    // On null the caller still owns the object and must release it.
    if (value == nullptr)
        return nullptr;
    value->kind = kind;
    value->object = object;
    return value;
}

// Releases the wrapper together with the object in it. Code that has handed the object to another
// owner must free only the wrapper instead.
void qry_destroyValue(Value* value)
{
    if (value == nullptr)
        return;
    // The kind decides how the object is destroyed. Every kind other than the two named here is
    // taken to be a query, so a new value type that is not a Query needs its own case.
    switch (value->kind) {
    case QRY_VALUE_REQUEST: vectorDestroy(static_cast<PtrVector*>(value->object)); break;
    case QRY_VALUE_LUN_SPECIFIER: fca_destroyLunSpecifier(static_cast<LunSpecifier*>(value->object)); break;
    default: qry_destroy(static_cast<Query*>(value->object)); break;
    }
    free(value);
}

// Builds the state that one request is parsed with. The zero fill starts the query count at 0 and
// leaves the pair index unmade until a large LUN query needs it.
ParseContext* qry_createParseContext()
{
    ParseContext* ctx = static_cast<ParseContext*>(calloc(1, sizeof(ParseContext)));
    if (ctx == nullptr)
        return nullptr;
    // The context is registered as the parser's user data, which is how each handler gets back to
    // the value stack.
    ctx->parser = xmlr_createParser(qry_elementHandlers, QRY_ELEMENT_HANDLER_COUNT, ctx);
    ctx->values = stackCreate(kStackCapacity);
    if (ctx->parser == nullptr || ctx->values == nullptr) {
        qry_destroyParseContext(ctx);
        return nullptr;
    }
    return ctx;
}

void qry_destroyParseContext(ParseContext* ctx)
{
    if (ctx == nullptr)
        return;
    // Values remain here in normal use too: the request has no end handler, so it stays on the
    // stack until this point. After a broken request there may also be an open query or LUN
    // specifier, and popping each one releases what it holds.
    while (!stackIsEmpty(ctx->values))
        qry_destroyValue(static_cast<Value*>(stackPop(ctx->values)));
    stackDestroy(ctx->values);
    xmlr_destroyParser(ctx->parser);
    htableDestroy(ctx->pairIndex);
    free(ctx);
}

// --- Reading ----------------------------------------------------------------

int qry_parseRequest(const char* body, size_t size, ParseContext* ctx)
{
    // A null body is accepted when the size is 0; the parse then goes straight to its finish.
    if ((body == nullptr && size > 0) || ctx == nullptr)
        return XMLR_MISSING_ARG;
    while (size > 0) {
        // The parser takes an int length, so a larger body is fed in pieces. With a 32-bit int,
        // 3000000000 bytes go in as 2147483647 and then 852516353.
        const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        // Leaves the loop without returning, so the finishing call is made after a failure as well
        // and its code is the result.
        if (xmlr_parse(ctx->parser, body, piece) != XMLR_SUCCESS)
            break;
        body += piece;
        size -= static_cast<size_t>(piece);
    }
    return xmlr_parseFinish(ctx->parser);
}

// Parses into a context of its own and moves the finished queries to the caller's list only at the
// end, either all of them or none. Missing arguments, lack of memory and parse errors are not told
// apart by the result; the one special code is for too many queries.
int qry_unmarshallRequest(const char* body, size_t size, PtrVector* list)
{
    if ((body == nullptr && size > 0) || list == nullptr)
        return QRY_UNMARSHALL_DONE;
    ParseContext* ctx = qry_createParseContext();
    if (ctx == nullptr) {
        warn("unmarshallRequest: out of memory\n");
        return QRY_UNMARSHALL_DONE;
    }
    int code = qry_parseRequest(body, size, ctx);
    // Checked before the parse code, because exceeding the limit has its own result. The queries
    // built so far are destroyed with the context and the caller's list is not touched.
    if (ctx->queries > QRY_MAX_QUERIES) {
        QUILL_TRACE(TRACE_WARN, "unmarshallRequest: more than %d queries in one request, refused\n",
                    QRY_MAX_QUERIES);
        qry_destroyParseContext(ctx);
        return QRY_TOO_MANY_QUERIES;
    }
    if (code != 0)
        QUILL_TRACE(TRACE_WARN, "parseRequest returned nonsuccessful parse code %d\n", code);

    Value* top = topValue(ctx);
    // The parse code is only traced; the state of the stack decides. A request alone on it means
    // that every query begun was also closed. A query or specifier left open makes the size larger
    // than 1, and then nothing is handed over.
    if (stackSize(ctx->values) == 1 && top->kind == QRY_VALUE_REQUEST) {
        PtrVector* queries = static_cast<PtrVector*>(top->object);
        // The size on entry is the mark for the way back, since the caller's list may already hold
        // entries.
        const int before = static_cast<int>(vectorSize(list));
        const int count = static_cast<int>(vectorSize(queries));
        int moved = 0;
        // Stops at the first append that fails. With three queries and a failure on the third,
        // moved is 2 and the list is cut back to its size on entry. With no queries both counts
        // are 0, which counts as success.
        while (moved < count && vectorAppend(list, vectorElementAt(queries, moved)) != nullptr)
            ++moved;
        if (moved == count) {
            // The queries belong to the caller now: the request lets go
            // of them without destroying them.
            vectorSetDestructor(queries, nullptr);
            // Must follow the removal of the destructor. Otherwise emptying the list would destroy
            // queries that the caller now holds.
            vectorClear(queries);
        } else {
            // Hand over all or nothing: take back what was appended; the
            // context destroys the request with all its queries.
            while (static_cast<int>(vectorSize(list)) > before)
                vectorRemove(list, static_cast<int>(vectorSize(list)) - 1);
            warn("unmarshallRequest: out of memory, request dropped\n");
        }
    }
    qry_destroyParseContext(ctx);
    return QRY_UNMARSHALL_DONE;
}

// --- Element handlers -------------------------------------------------------

int qry_startRequest(Element*, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    // The list owns its queries, so destroying the request value also destroys each query already
    // closed inside it.
    PtrVector* queries = vectorCreateOwning(kQueryListCapacity, vectorDestroyAs<Query, qry_destroy>);
    Value* value = queries != nullptr ? qry_createValue(QRY_VALUE_REQUEST, queries) : nullptr;
    if (value == nullptr) {
        vectorDestroy(queries);
        warn("SH_quill_request: out of memory\n");
        return H_NO_MEMORY;
    }
    if (stackPush(ctx->values, value) == nullptr) {
        // The value owns the list by now, so this one call releases both.
        qry_destroyValue(value);
        warn("SH_quill_request: out of memory\n");
        return H_NO_MEMORY;
    }
    return H_OK;
}

// One handler serves all query elements: the row found by name supplies the create function, the
// kind and the trace prefix for startQuery.
int qry_startQuery(Element* element, void* userData)
{
    const QueryElement* row = queryElementOf(element);
    return row != nullptr ? startQuery(contextOf(userData), *row) : H_REJECT;
}

// Finds the same row as the start did, so that endQuery can compare the kind on the stack with the
// kind this element stands for.
int qry_endQuery(Element* element, void* userData)
{
    const QueryElement* row = queryElementOf(element);
    return row != nullptr ? endQuery(contextOf(userData), *row) : H_REJECT;
}

// Adds one adapter port to the query that encloses the element. Two kinds of query accept it, and
// since their bodies are different types, the kind on the stack is checked before the body is
// cast.
int qry_startHbaSpecifier(Element* element, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    Value* top = topValue(ctx);
    PtrVector* wwns = nullptr;
    if (top != nullptr && top->kind == QRY_KIND_HBA_ASSET) {
        HbaAssetQueryBody* body = static_cast<HbaAssetQueryBody*>(queryBody(top));
        wwns = body != nullptr ? body->adapterPortWWNs : nullptr;
    } else if (top != nullptr && top->kind == QRY_KIND_TARGET_MAPPING) {
        TargetMappingQueryBody* body = static_cast<TargetMappingQueryBody*>(queryBody(top));
        wwns = body != nullptr ? body->adapterPortWWNs : nullptr;
    } else {
        return H_REJECT;
    }
    const char* wwn = xmlr_getAttribute(element, XMLV_ATTR_PORT_WWN);
    if (wwn == nullptr || wwns == nullptr)
        return H_REJECT;
    // The list releases its elements with free, so it needs a heap copy of its own. The text is
    // kept whole, not cut to a WWN field.
    char* copy = strdup(wwn);
    if (copy == nullptr)
        return H_NO_MEMORY;
    if (vectorAppend(wwns, copy) == nullptr) {
        free(copy);
        return H_NO_MEMORY;
    }
    return H_OK;
}

// Handles an element that two kinds of query share. The checks and the attributes are common, and
// the enclosing query decides how the pair is stored.
int qry_startTargetSpecifier(Element* element, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    Value* top = topValue(ctx);
    if (top == nullptr) {
        warn("SH_target_specifier: no value on stack!\n");
        return H_REJECT;
    }
    if (top->kind != QRY_KIND_LUN && top->kind != QRY_KIND_IE_TOPOLOGY) {
        warn("SH_target_specifier: value is not LunQuery or IETopoQuery!\n");
        return H_REJECT;
    }
    const char* adapter = xmlr_getAttribute(element, XMLV_ATTR_ADAPTER_PWWN);
    if (adapter == nullptr) {
        QUILL_TRACE(TRACE_WARN, "SH_target_specifier: %s missing\n", XMLV_ATTR_ADAPTER_PWWN);
        return H_REJECT;
    }
    const char* target = xmlr_getAttribute(element, XMLV_ATTR_TARGET_PWWN);
    if (target == nullptr) {
        QUILL_TRACE(TRACE_WARN, "SH_target_specifier: %s missing\n", XMLV_ATTR_TARGET_PWWN);
        return H_REJECT;
    }
    // A LUN query groups targets under their adapter and needs the context for its index. For a
    // topology query, the second name is the interconnect element and each element makes its own
    // record.
    if (top->kind == QRY_KIND_LUN)
        return processLQTarget(ctx, static_cast<LunQueryBody*>(queryBody(top)), adapter, target);
    return processIEQTarget(static_cast<IETopologyQueryBody*>(queryBody(top)), adapter, target);
}

// Starts a LUN specifier and leaves it on the stack, so that the inquiry specifiers nested in it
// can find it. Only emptiness is checked here; whether the value below is an inquiry query is
// checked when the element ends.
int qry_startLunSpecifier(Element* element, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    if (stackIsEmpty(ctx->values)) {
        warn("SH_lun_specifier: stack is empty\n");
        return H_REJECT;
    }
    LunSpecifier* specifier = fca_createLunSpecifier();
    if (specifier == nullptr) {
        warn("SH_lun_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    const char* adapter = xmlr_getAttribute(element, XMLV_ATTR_ADAPTER_PWWN);
    const char* target = xmlr_getAttribute(element, XMLV_ATTR_TARGET_PWWN);
    const char* lun = xmlr_getAttribute(element, XMLV_ATTR_FCP_LUN_ID);
    // The specifier was created before the attributes were read, so each refusal from here on has
    // to destroy it.
    if (adapter == nullptr || target == nullptr || lun == nullptr) {
        warn("SH_lun_specifier: required attribute missing\n");
        fca_destroyLunSpecifier(specifier);
        return H_REJECT;
    }
    textCopy(specifier->adapterPWWN, sizeof specifier->adapterPWWN, adapter);
    textCopy(specifier->targetPWWN, sizeof specifier->targetPWWN, target);
    unsigned long long id = 0;
    // The identifier is read as hexadecimal, with or without a 0x prefix: "10" gives 16. Text that
    // does not begin with a hexadecimal number is refused.
    if (sscanf(lun, "%llx", &id) != 1) {
        QUILL_TRACE(TRACE_WARN, "SH_lun_specifier: FcpLunId attribute in incorrect form \"%s\"\n", lun);
        fca_destroyLunSpecifier(specifier);
        return H_REJECT;
    }
    specifier->fcpLunId = id;
    Value* value = qry_createValue(QRY_VALUE_LUN_SPECIFIER, specifier);
    if (value == nullptr) {
        fca_destroyLunSpecifier(specifier);
        warn("SH_lun_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    if (stackPush(ctx->values, value) == nullptr) {
        // The value owns the specifier at this point, so the specifier must not be destroyed
        // separately.
        qry_destroyValue(value);
        warn("SH_lun_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    return H_OK;
}

// Moves the finished specifier, with its inquiries, from the stack into the inquiry query below
// it.
int qry_endLunSpecifier(Element*, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    if (stackSize(ctx->values) < 2) {
        warn("EH_lun_specifier: < 2 items on stack\n");
        return H_REJECT;
    }
    Value* top = topValue(ctx);
    if (top->kind != QRY_VALUE_LUN_SPECIFIER) {
        warn("EH_lun_specifier:  top item not a lun specifier\n");
        return H_REJECT;
    }
    Value* below = secondValue(ctx);
    // Only an inquiry query has a list for this record. In any other place the specifier is taken
    // off the stack and destroyed with its inquiries.
    if (below->kind != QRY_KIND_INQUIRY) {
        qry_destroyValue(static_cast<Value*>(stackPop(ctx->values)));
        warn("EH_lun_specifier:  2nd item not inquiry query\n");
        return H_REJECT;
    }
    InquiryQueryBody* body = static_cast<InquiryQueryBody*>(queryBody(below));
    if (body == nullptr || body->lunSpecifiers == nullptr) {
        qry_destroyValue(static_cast<Value*>(stackPop(ctx->values)));
        return H_REJECT;
    }
    // On a failed append the specifier stays on the stack, so the request
    // is not handed over and the context destroys the specifier.
    if (vectorAppend(body->lunSpecifiers, top->object) == nullptr) {
        warn("EH_lun_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    // Frees the wrapper alone, since the query's list now owns the specifier. The query is then on
    // top again, ready for the next specifier or its own end.
    free(stackPop(ctx->values));
    return H_OK;
}

// Adds one INQUIRY command to the LUN specifier on top of the stack. Nothing is pushed, so the
// element needs no end handler.
int qry_startInquirySpecifier(Element* element, void* userData)
{
    ParseContext* ctx = contextOf(userData);
    Value* top = topValue(ctx);
    if (top == nullptr) {
        warn("SH_inquiry_specifier: stack is empty\n");
        return H_REJECT;
    }
    if (top->kind != QRY_VALUE_LUN_SPECIFIER) {
        warn("SH_inquiry_specifier: top element is not a LunSpecifier\n");
        return H_REJECT;
    }
    const char* evpd = xmlr_getAttribute(element, XMLV_ATTR_EVPD);
    const char* pageCode = xmlr_getAttribute(element, XMLV_ATTR_PAGE_CODE);
    const char* length = xmlr_getAttribute(element, XMLV_ATTR_LENGTH);
    // Checked before anything is allocated, so a refusal here has nothing to release.
    if (evpd == nullptr || pageCode == nullptr || length == nullptr) {
        warn("SH_inquiry_specifier: required attribute missing\n");
        return H_REJECT;
    }
    InquirySpecifier* inquiry = fca_createInquirySpecifier();
    if (inquiry == nullptr) {
        warn("SH_inquiry_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    // Only the word "true", in any case, sets the flag; every other text, "1" included, gives 0.
    inquiry->evpd = strcasecmp(evpd, "true") == 0 ? 1 : 0;
    // Keeps the low eight bits, so 128 stays 128 and 300 becomes 44.
    inquiry->pageCode = static_cast<uint8_t>(parseDecimal(pageCode) & 0xff);
    unsigned long long len = parseDecimal(length);
    // Capped rather than masked, unlike the page code: 300 becomes 255, the largest value the byte
    // can hold.
    inquiry->length = static_cast<uint8_t>(len > 255 ? 255 : len);
    LunSpecifier* specifier = static_cast<LunSpecifier*>(top->object);
    if (vectorAppend(specifier->inquiries, inquiry) == nullptr) {
        fca_destroyInquirySpecifier(inquiry);
        warn("SH_inquiry_specifier: out of memory\n");
        return H_NO_MEMORY;
    }
    return H_OK;
}
