// Reader of the agent's response documents into asset records.
#include "responseReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sbuf.h"
#include "stack.h"
#include "text.h"
#include "responseVocab.h"
#include "xml.h"

namespace {

// The records a child element goes into: its parent of the kind open now.
enum Slot {
    SLOT_NONE = -1,
    SLOT_QUILL,        // the response itself while QUILL is open
    SLOT_ADAPTER,      // AdapterAsset
    SLOT_IE,           // IEAsset
    SLOT_CONNECTIVITY, // AdapterConnectivity
    SLOT_TOPOLOGY,     // IETopology
    SLOT_IE_PORT,      // IEPortAsset
    SLOT_LUN_INFO,     // TargetLunInfo
    SLOT_MAPPING,      // TargetMapping
    SLOT_ENTRY,        // TargetMappingEntry
    SLOT_COUNT,
};

} // namespace

struct ResponseReader {
    AgentResponse* response; // borrowed
    XmlParser* parser;       // owned
    int starts;              // start events seen so far
    int inEnvelope;          // QUILL.RESPONSE is open
    int sawEnvelope;         // QUILL.RESPONSE was opened
    int verdict; // XMLR_RESPONSE_NOT_AGENT once the shape was wrong, XMLR_RESPONSE_TOO_MANY_RECORDS
    unsigned long long fed;  // bytes of the document fed so far
    unsigned long long held; // memory the records take, as counted by keep
    // The open parent of each kind (Slot); borrowed from the response.
    void* open[SLOT_COUNT];
};

namespace {

// The expat name of the agent's encoding, which the document names in a
// form expat does not know ("ISO8859_1").
constexpr const char* kAgentEncoding = "ISO-8859-1";

ResponseReader* readerOf(void* data)
{
    return static_cast<ResponseReader*>(data);
}

// A shape error: the document is well formed but not the agent's.
int notAgent(ResponseReader* r)
{
    r->verdict = XMLR_RESPONSE_NOT_AGENT;
    return XMLR_BAD_DOCUMENT;
}

// Copies an attribute's text into a field of `size` bytes. Expat hands
// over UTF-8 (character references read back as the characters they
// stand for); the text rule keeps it as it is, drops control characters,
// and cuts before a character that would not fit.
void copyAttr(Element* el, const char* name, char* dst, size_t size)
{
    const char* s = xmlr_getAttribute(el, name);
    textCleanInto(s != nullptr ? s : "", dst, size);
}

unsigned long long number(Element* el, const char* name, int base)
{
    const char* v = xmlr_getAttribute(el, name);
    if (v == nullptr)
        return 0;
    char* end = nullptr;
    unsigned long long n = strtoull(v, &end, base);
    return end == v ? 0 : n;
}

bool has(Element* el, const char* name)
{
    return xmlr_getAttribute(el, name) != nullptr;
}

// --- The vocabulary's formats, read (responseVocab.h) ---

template <size_t N>
void readAttr(Element* el, XmlvText, const char* name, char (&field)[N])
{
    copyAttr(el, name, field, N);
}

void readAttr(Element* el, XmlvDec, const char* name, uint32_t& field)
{
    unsigned long long n = number(el, name, 10);
    field = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

void readAttr(Element* el, XmlvDec, const char* name, uint64_t& field)
{
    field = number(el, name, 10);
}

void readAttr(Element* el, XmlvHex, const char* name, uint64_t& field)
{
    field = number(el, name, 16);
}

void readAttr(Element* el, XmlvBool, const char* name, int32_t& field)
{
    const char* v = xmlr_getAttribute(el, name);
    field = v != nullptr && strcmp(v, "true") == 0 ? 1 : 0;
}

#define XMLR_READ_ATTR(format, attribute, field) readAttr(el, format {}, attribute, rec->field);

// Defines `void name(Element* el, Record* rec)`: every row of LIST read
// into its field (a missing attribute gives an empty text or 0).
#define XMLR_ATTR_READER(name, Record, LIST)                                                                 \
    void name(Element* el, Record* rec)                                                                      \
    {                                                                                                        \
        LIST(XMLR_READ_ATTR)                                                                                 \
    }

XMLR_ATTR_READER(readAgent, AgentResponse, XMLV_AGENT_ATTRS)
XMLR_ATTR_READER(readHost, HostAsset, XMLV_HOST_ATTRS)
XMLR_ATTR_READER(readAdapter, AdapterAsset, XMLV_ADAPTER_ATTRS)
XMLR_ATTR_READER(readPortAttributes, PortAttributes, XMLV_PORT_ATTRS)
XMLR_ATTR_READER(readTargetInquiry, FCPTargetAsset, XMLV_TARGET_INQUIRY_ATTRS)
XMLR_ATTR_READER(readIE, IEAsset, XMLV_IE_ATTRS)
XMLR_ATTR_READER(readConnectivity, AdapterConnectivity, XMLV_CONNECTIVITY_ATTRS)
XMLR_ATTR_READER(readTopology, IETopology, XMLV_TOPOLOGY_ATTRS)
XMLR_ATTR_READER(readIEPort, IEPortAsset, XMLV_IE_PORT_ATTRS)
XMLR_ATTR_READER(readAttached, IEAttachedPortAsset, XMLV_ATTACHED_PORT_ATTRS)
XMLR_ATTR_READER(readLunInfo, TargetLunInfo, XMLV_LUN_INFO_ATTRS)
XMLR_ATTR_READER(readLunAttrs, LunAsset, XMLV_LUN_ATTRS)
XMLR_ATTR_READER(readLuid, LunAsset, XMLV_LUN_LUID_ATTRS)
XMLR_ATTR_READER(readCapacity, LunAsset, XMLV_LUN_CAPACITY_ATTRS)
XMLR_ATTR_READER(readMapping, TargetMapping, XMLV_MAPPING_ATTRS)
XMLR_ATTR_READER(readFcpId, TargetMappingEntry, XMLV_FCP_ID_ATTRS)
XMLR_ATTR_READER(readScsiId, TargetMappingEntry, XMLV_SCSI_ID_ATTRS)

// The first attribute of a list, which tells whether its group was written.
#define XMLR_FIRST_NAME(format, attribute, field) attribute,
template <size_t N>
constexpr const char* firstOf(const char* const (&names)[N])
{
    return names[0];
}
constexpr const char* kTargetInquiryNames[] = {XMLV_TARGET_INQUIRY_ATTRS(XMLR_FIRST_NAME)};
constexpr const char* kLuidNames[] = {XMLV_LUN_LUID_ATTRS(XMLR_FIRST_NAME)};
constexpr const char* kCapacityNames[] = {XMLV_LUN_CAPACITY_ATTRS(XMLR_FIRST_NAME)};

// Records whose reading is more than their list.
void readQuill(Element* el, AgentResponse* a)
{
    a->sawAgentStatus = 1;
    readAgent(el, a);
}

void readPort(Element* el, PortAsset* p, void* adapter)
{
    p->adapter = static_cast<AdapterAsset*>(adapter);
    readPortAttributes(el, &p->attributes);
    // A counter the document left out keeps the "not read" marker.
#define XMLR_READ_COUNTER(field, name)                                                                       \
    if (has(el, #name))                                                                                      \
        readAttr(el, XmlvDec {}, #name, p->field);
    FCA_PORT_LINK_COUNTERS(XMLR_READ_COUNTER)
#undef XMLR_READ_COUNTER
}

void readTarget(Element* el, FCPTargetAsset* t, void*)
{
    readPortAttributes(el, &t->attributes);
    // The INQUIRY attributes come all together or not at all.
    t->inquiryValid = has(el, firstOf(kTargetInquiryNames)) ? 1 : 0;
    readTargetInquiry(el, t);
}

void readLun(Element* el, LunAsset* l, void*)
{
    readLunAttrs(el, l);
    l->luidValid = has(el, firstOf(kLuidNames)) ? 1 : 0;
    readLuid(el, l);
    bool capacity = true;
    for (const char* name : kCapacityNames)
        capacity = capacity && has(el, name);
    l->capacityValid = capacity ? 1 : 0;
    readCapacity(el, l);
}

// A record read by its list alone; the parent is not needed.
template <typename T, void (*Read)(Element*, T*)>
void readPlain(Element* el, T* record, void*)
{
    Read(el, record);
}

template <typename T>
void readNothing(Element*, T*, void*)
{
}

// What an allocation costs beyond its size, and what one element of a
// list costs (its slot, with the list's room to grow).
constexpr unsigned long long kAllocationOverhead = 32;
constexpr unsigned long long kListSlot = 2 * sizeof(void*);

unsigned long long listCost(PtrVector* list)
{
    return list == nullptr ? 0
                           : sizeof(PtrVector) + 2 * kAllocationOverhead +
                                 static_cast<unsigned long long>(vectorCapacity(list)) * sizeof(void*);
}

// Appends a record to a list, destroying it when the list refuses it or
// when it would take the records beyond the bound of the bytes fed.
template <typename T>
int keepSized(ResponseReader* r, PtrVector* list, T* record, unsigned long long cost, void (*destroy)(T*))
{
    if (record == nullptr)
        return XMLR_NO_MEMORY;
    r->held += cost + kAllocationOverhead + kListSlot;
    if (r->held > XMLR_RECORD_FACTOR * r->fed + XMLR_RECORD_FIXED) {
        destroy(record);
        r->verdict = XMLR_RESPONSE_TOO_MANY_RECORDS;
        return XMLR_BAD_DOCUMENT;
    }
    if (vectorAppend(list, record) == nullptr) {
        destroy(record);
        return XMLR_NO_MEMORY;
    }
    return XMLR_SUCCESS;
}

void freeText(char* text)
{
    free(text);
}

// --- Where records go ---

template <PtrVector* AgentResponse::*List>
PtrVector* responseList(ResponseReader* r, void*)
{
    return r->response->*List;
}

template <typename Parent, PtrVector* Parent::*List>
PtrVector* childList(ResponseReader*, void* parent)
{
    return static_cast<Parent*>(parent)->*List;
}

// --- What an element's start does (the rows below) ---
// Each gets the open parent of its row's kind (null for a top element) and
// gives back the record it opened.
typedef int (*StartFn)(ResponseReader* r, Element* el, void* parent, void** opened);

// A new record, read and appended to its list; the record's cost counts
// the list it owns (Owned), if any.
template <typename T, T* (*Create)(), void (*Destroy)(T*), void (*Read)(Element*, T*, void*),
          PtrVector* (*List)(ResponseReader*, void*), PtrVector* T::*Owned = nullptr>
int startRecord(ResponseReader* r, Element* el, void* parent, void** opened)
{
    T* record = Create();
    unsigned long long cost = sizeof(T);
    if (record != nullptr) {
        Read(el, record, parent);
        if (Owned != nullptr)
            cost += listCost(record->*Owned);
    }
    int rc = keepSized(r, List(r, parent), record, cost, Destroy);
    *opened = rc == XMLR_SUCCESS ? record : nullptr;
    return rc;
}

// A WWN or address text, as a separately allocated string of Size bytes.
template <const char* Attribute, size_t Size, PtrVector* (*List)(ResponseReader*, void*)>
int startText(ResponseReader* r, Element* el, void* parent, void** opened)
{
    char* copy = static_cast<char*>(calloc(1, Size));
    if (copy != nullptr)
        copyAttr(el, Attribute, copy, Size);
    *opened = nullptr;
    return keepSized(r, List(r, parent), copy, Size, freeText);
}

// The attributes of an element that describe a record already made.
template <typename T, T* (*Target)(ResponseReader*, void*), void (*Read)(Element*, T*)>
int startFill(ResponseReader* r, Element* el, void* parent, void** opened)
{
    T* record = Target(r, parent);
    Read(el, record);
    *opened = record;
    return XMLR_SUCCESS;
}

AgentResponse* theResponse(ResponseReader* r, void*)
{
    return r->response;
}
HostAsset* theHost(ResponseReader* r, void*)
{
    return &r->response->host;
}
TargetMappingEntry* theEntry(ResponseReader*, void* entry)
{
    return static_cast<TargetMappingEntry*>(entry);
}

// One row per element of the answer: the parent it must stand in, what
// its start does, and the kind of parent it is while open.
struct ElementRow {
    const char* element;
    int parent; // Slot, or SLOT_NONE: directly in the envelope
    StartFn start;
    int opens; // Slot, or SLOT_NONE
};

using A = AgentResponse;
constexpr ElementRow kRows[] = {
    {XMLV_EL_QUILL, SLOT_NONE, startFill<A, theResponse, readQuill>, SLOT_QUILL},
    {XMLV_EL_HOST, SLOT_QUILL, startFill<HostAsset, theHost, readHost>, SLOT_NONE},
    {XMLV_EL_ADAPTER, SLOT_NONE,
     startRecord<AdapterAsset, fca_createAdapterAsset, fca_destroyAdapterAsset,
                 readPlain<AdapterAsset, readAdapter>, responseList<&A::adapters>, &AdapterAsset::ports>,
     SLOT_ADAPTER},
    {XMLV_EL_PORT, SLOT_ADAPTER,
     startRecord<PortAsset, fca_createPortAsset, fca_destroyPortAsset, readPort,
                 childList<AdapterAsset, &AdapterAsset::ports>>,
     SLOT_NONE},
    {XMLV_EL_FCP_TARGET, SLOT_NONE,
     startRecord<FCPTargetAsset, fca_createFCPTargetAsset, fca_destroyFCPTargetAsset, readTarget,
                 responseList<&A::fcpTargets>>,
     SLOT_NONE},
    {XMLV_EL_IE, SLOT_NONE,
     startRecord<IEAsset, fca_createIEAsset, fca_destroyIEAsset, readPlain<IEAsset, readIE>,
                 responseList<&A::ieAssets>, &IEAsset::mgmtAddresses>,
     SLOT_IE},
    {XMLV_EL_MGMT_ADDRESS, SLOT_IE,
     startText<XMLV_ATTR_MGMT_ADDRESS, FCA_MGMT_ADDRESS_SIZE, childList<IEAsset, &IEAsset::mgmtAddresses>>,
     SLOT_NONE},
    {XMLV_EL_CONNECTIVITY, SLOT_NONE,
     startRecord<AdapterConnectivity, fca_createAdapterConnectivity, fca_destroyAdapterConnectivity,
                 readPlain<AdapterConnectivity, readConnectivity>, responseList<&A::connectivity>,
                 &AdapterConnectivity::visibleTargets>,
     SLOT_CONNECTIVITY},
    {XMLV_EL_VISIBLE_TARGET, SLOT_CONNECTIVITY,
     startText<XMLV_ATTR_VISIBLE_TARGET, FCA_WWN_TEXT_SIZE,
               childList<AdapterConnectivity, &AdapterConnectivity::visibleTargets>>,
     SLOT_NONE},
    {XMLV_EL_TOPOLOGY, SLOT_NONE,
     startRecord<IETopology, fca_createIETopology, fca_destroyIETopology, readPlain<IETopology, readTopology>,
                 responseList<&A::topologies>, &IETopology::ports>,
     SLOT_TOPOLOGY},
    {XMLV_EL_IE_PORT, SLOT_TOPOLOGY,
     startRecord<IEPortAsset, fca_createIEPortAsset, fca_destroyIEPortAsset,
                 readPlain<IEPortAsset, readIEPort>, childList<IETopology, &IETopology::ports>,
                 &IEPortAsset::attachedPorts>,
     SLOT_IE_PORT},
    {XMLV_EL_ATTACHED_PORT, SLOT_IE_PORT,
     startRecord<IEAttachedPortAsset, fca_createIEAttachedPortAsset, fca_destroyIEAttachedPortAsset,
                 readPlain<IEAttachedPortAsset, readAttached>,
                 childList<IEPortAsset, &IEPortAsset::attachedPorts>>,
     SLOT_NONE},
    {XMLV_EL_LUN_INFO, SLOT_NONE,
     startRecord<TargetLunInfo, fca_createTargetLunInfo, fca_destroyTargetLunInfo,
                 readPlain<TargetLunInfo, readLunInfo>, responseList<&A::lunInfos>, &TargetLunInfo::luns>,
     SLOT_LUN_INFO},
    {XMLV_EL_LUN, SLOT_LUN_INFO,
     startRecord<LunAsset, fca_createLunAsset, fca_destroyLunAsset, readLun,
                 childList<TargetLunInfo, &TargetLunInfo::luns>>,
     SLOT_NONE},
    {XMLV_EL_MAPPING, SLOT_NONE,
     startRecord<TargetMapping, fca_createTargetMapping, fca_destroyTargetMapping,
                 readPlain<TargetMapping, readMapping>, responseList<&A::mappings>,
                 &TargetMapping::mapEntries>,
     SLOT_MAPPING},
    {XMLV_EL_MAPPING_ENTRY, SLOT_MAPPING,
     startRecord<TargetMappingEntry, fca_createTargetMappingEntry, fca_destroyTargetMappingEntry,
                 readNothing<TargetMappingEntry>, childList<TargetMapping, &TargetMapping::mapEntries>>,
     SLOT_ENTRY},
    {XMLV_EL_FCP_ID, SLOT_ENTRY, startFill<TargetMappingEntry, theEntry, readFcpId>, SLOT_NONE},
    {XMLV_EL_SCSI_ID, SLOT_ENTRY, startFill<TargetMappingEntry, theEntry, readScsiId>, SLOT_NONE},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// --- Handlers ---

int startEnvelope(Element*, void* data)
{
    ResponseReader* r = readerOf(data);
    if (r->starts++ != 0)
        return notAgent(r);
    r->inEnvelope = r->sawEnvelope = 1;
    return XMLR_SUCCESS;
}

int endEnvelope(Element*, void* data)
{
    readerOf(data)->inEnvelope = 0;
    return XMLR_SUCCESS;
}

// Every element other than the envelope stands inside it. No element's
// text is used: the text its parent gathered so far (the line breaks and
// indentation before it) is dropped, so a long document holds no more text
// than the widest gap between two elements.
int inside(ResponseReader* r)
{
    ++r->starts;
    unsigned open = stackSize(r->parser->elements);
    if (open >= 2) {
        Element* parent =
            static_cast<Element*>(vectorElementAt(r->parser->elements, static_cast<int>(open) - 2));
        if (parent->text != nullptr)
            sbufClear(parent->text);
    }
    return r->inEnvelope ? XMLR_SUCCESS : notAgent(r);
}

int startOther(Element*, void* data)
{
    return inside(readerOf(data));
}

// The handler table: the envelope, then one row per element row.
struct HandlerTable {
    ElementHandler rows[1 + kRowCount];
};

const ElementRow& rowOf(const Element* el);

// The start of an element of kRows: inside the envelope and in its parent,
// then what its row does; the record it opened is its kind's open parent.
int startRow(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    const ElementRow& row = rowOf(el);
    void* parent = row.parent != SLOT_NONE ? r->open[row.parent] : nullptr;
    if (inside(r) != XMLR_SUCCESS || (row.parent != SLOT_NONE && parent == nullptr))
        return notAgent(r);
    void* opened = nullptr;
    int rc = row.start(r, el, parent, &opened);
    if (row.opens != SLOT_NONE)
        r->open[row.opens] = opened;
    return rc;
}

int endRow(Element* el, void* data)
{
    readerOf(data)->open[rowOf(el).opens] = nullptr;
    return XMLR_SUCCESS;
}

constexpr HandlerTable makeHandlers()
{
    HandlerTable t {};
    t.rows[0] = {XMLV_EL_RESPONSE, startEnvelope, endEnvelope};
    for (int i = 0; i < kRowCount; ++i)
        t.rows[1 + i] = {kRows[i].element, startRow, kRows[i].opens != SLOT_NONE ? endRow : nullptr};
    return t;
}
constexpr HandlerTable kHandlers = makeHandlers();
constexpr int kHandlerCount = 1 + kRowCount;

// The row of an element dispatched through kHandlers' rows 1 and up.
const ElementRow& rowOf(const Element* el)
{
    return kRows[el->handler - &kHandlers.rows[1]];
}

// The response's lists, each an owning vector of its records.
struct ResponseList {
    PtrVector* AgentResponse::*list;
    VectorDestroyFn destroyElement;
};
constexpr ResponseList kResponseLists[] = {
    {&AgentResponse::adapters, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>},
    {&AgentResponse::fcpTargets, vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>},
    {&AgentResponse::ieAssets, vectorDestroyAs<IEAsset, fca_destroyIEAsset>},
    {&AgentResponse::connectivity, vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>},
    {&AgentResponse::topologies, vectorDestroyAs<IETopology, fca_destroyIETopology>},
    {&AgentResponse::lunInfos, vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>},
    {&AgentResponse::mappings, vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>},
};

} // namespace

AgentResponse* xmlr_createResponse(void)
{
    AgentResponse* a = static_cast<AgentResponse*>(calloc(1, sizeof(AgentResponse)));
    if (a == nullptr)
        return nullptr;
    for (const ResponseList& member : kResponseLists) {
        a->*member.list = vectorCreateOwning(FCA_LIST_CAPACITY, member.destroyElement);
        if (a->*member.list == nullptr) {
            xmlr_destroyResponse(a);
            return nullptr;
        }
    }
    return a;
}

void xmlr_destroyResponse(AgentResponse* a)
{
    if (a == nullptr)
        return;
    for (const ResponseList& member : kResponseLists)
        vectorDestroy(a->*member.list);
    free(a);
}

ResponseReader* xmlr_createResponseReader(AgentResponse* response)
{
    if (response == nullptr)
        return nullptr;
    ResponseReader* r = static_cast<ResponseReader*>(calloc(1, sizeof(ResponseReader)));
    if (r == nullptr)
        return nullptr;
    r->response = response;
    r->parser = xmlr_createParserEncoding(kHandlers.rows, kHandlerCount, r, kAgentEncoding);
    if (r->parser == nullptr) {
        free(r);
        return nullptr;
    }
    xmlr_refuseDoctype(r->parser);
    xmlr_setDefaultStartHandler(r->parser, startOther);
    return r;
}

void xmlr_destroyResponseReader(ResponseReader* r)
{
    if (r == nullptr)
        return;
    xmlr_destroyParser(r->parser);
    free(r);
}

namespace {

int verdictOf(ResponseReader* r, int xmlCode)
{
    if (r->verdict != XMLR_RESPONSE_OK)
        return r->verdict;
    if (r->parser->sawDoctype)
        return XMLR_RESPONSE_NOT_AGENT;
    if (r->parser->status == XMLR_NO_MEMORY || xmlCode == XMLR_NO_MEMORY)
        return XMLR_RESPONSE_NO_MEMORY;
    return xmlCode == XMLR_SUCCESS ? XMLR_RESPONSE_OK : XMLR_RESPONSE_NOT_WELL_FORMED;
}

} // namespace

int xmlr_feedResponse(ResponseReader* r, const char* data, size_t length)
{
    if (r == nullptr || data == nullptr)
        return XMLR_RESPONSE_NOT_WELL_FORMED;
    int code = XMLR_SUCCESS;
    r->fed += length;
    while (code == XMLR_SUCCESS && length > 0) {
        int piece = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        code = xmlr_parse(r->parser, data, piece);
        data += piece;
        length -= static_cast<size_t>(piece);
    }
    return verdictOf(r, code);
}

int xmlr_finishResponse(ResponseReader* r)
{
    if (r == nullptr)
        return XMLR_RESPONSE_NOT_WELL_FORMED;
    int status = r->parser->status;
    int code = xmlr_parseFinish(r->parser);
    if (code == XMLR_SUCCESS && status != XMLR_SUCCESS)
        code = status;
    int verdict = verdictOf(r, code);
    if (verdict == XMLR_RESPONSE_OK && !r->sawEnvelope)
        return XMLR_RESPONSE_NOT_AGENT;
    return verdict;
}

int xmlr_parseResponse(AgentResponse* response, const char* data, size_t length)
{
    ResponseReader* r = xmlr_createResponseReader(response);
    if (r == nullptr)
        return XMLR_RESPONSE_NO_MEMORY;
    int rc = xmlr_feedResponse(r, data, length);
    if (rc == XMLR_RESPONSE_OK)
        rc = xmlr_finishResponse(r);
    xmlr_destroyResponseReader(r);
    return rc;
}
