// Reader of the agent's response documents into asset records.
#include "responseReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sbuf.h"
#include "stack.h"
#include "text.h"
#include "xml.h"

// Builds asset records from the elements of a response while the XML parser runs over it. Each
// start handler checks that its element stands in the right place, fills a new record from the
// attributes and hands it to a keep function, which counts its memory and appends it to a list of
// the response. Handlers of elements with children also remember their record as the open parent,
// and their end handlers forget it. A refusal leaves its reason in the reader, from which the feed
// and finish calls form their result. Create, feed any number of times, finish and destroy, in
// that order.
struct ResponseReader {
    AgentResponse* response; // borrowed
    XmlParser* parser;       // owned
    // Raised by SH_envelope and by inside, and used only to see whether the envelope is the very
    // first element.
    int starts;              // start events seen so far
    int inEnvelope;          // QUILL.RESPONSE is open
    int sawEnvelope;         // QUILL.RESPONSE was opened
    int verdict;             // QRESP_NOT_AGENT once the shape was wrong, QRESP_TOO_MANY_RECORDS
    unsigned long long fed;  // bytes of the document fed so far
    unsigned long long held; // memory the records take, as counted by keep
    // Asked by SH_host alone: host attributes are accepted only between the start and the end of
    // QUILL.
    int inQuill;             // QUILL is open
    // The open parent of each kind; borrowed from the response's lists.
    AdapterAsset* adapter;
    IEAsset* ie;
    AdapterConnectivity* connectivity;
    IETopology* topology;
    IEPortAsset* iePort;
    TargetLunInfo* lunInfo;
    TargetMapping* mapping;
    TargetMappingEntry* entry;
};

namespace {

// The expat name of the agent's encoding, which the document names in a
// form expat does not know ("ISO8859_1").
constexpr const char* kAgentEncoding = "ISO-8859-1";

// The pointer is the reader that qresp_createReader gave the parser as user data.
ResponseReader* readerOf(void* data)
{
    return static_cast<ResponseReader*>(data);
}

// A shape error: the document is well formed but not the agent's.
int notAgent(ResponseReader* r)
{
    // The parser knows only that a handler refused the document; the reason is kept here, where
    // verdictOf looks first. Calling this again for the same element changes nothing.
    r->verdict = QRESP_NOT_AGENT;
    return XMLW_BAD_DOCUMENT;
}

// Copies an attribute's text into a field of `size` bytes. Expat hands
// over UTF-8 (character references read back as the characters they
// stand for); the text rule keeps it as it is, drops control characters,
// and cuts before a character that would not fit.
void copyAttr(Element* el, const char* name, char* dst, size_t size)
{
    const char* s = xmlGetAttribute(el, name);
    // A missing attribute is cleaned as an empty text, so the field is written in either case.
    textCleanInto(s != nullptr ? s : "", dst, size);
}

// Takes the field's size from its array type, so the size cannot disagree with the record. A plain
// pointer does not compile here; keepText calls copyAttr with an explicit size instead.
template <size_t N>
void text(Element* el, const char* name, char (&dst)[N])
{
    copyAttr(el, name, dst, N);
}

unsigned long long number(Element* el, const char* name, int base)
{
    const char* v = xmlGetAttribute(el, name);
    if (v == nullptr)
        return 0;
    char* end = nullptr;
    unsigned long long n = strtoull(v, &end, base);
    // No digits at all gives 0. Digits followed by other characters count up to the first that
    // does not fit, so "12abc" gives 12 in base 10, and a number too large for the type gives the
    // largest value.
    return end == v ? 0 : n;
}

uint32_t u32(Element* el, const char* name)
{
    unsigned long long n = number(el, name, 10);
    // Held at the top of the range instead of wrapping: 4294967296 is stored as 4294967295, where
    // a bare cast would store 0.
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

uint64_t u64(Element* el, const char* name)
{
    return number(el, name, 10);
}
uint64_t hex64(Element* el, const char* name)
{
    // Base 16 reads the digits with or without a leading 0x.
    return number(el, name, 16);
}

// Tells a missing attribute from one whose value is 0 or empty, which number and text cannot do.
bool has(Element* el, const char* name)
{
    return xmlGetAttribute(el, name) != nullptr;
}

// What an allocation costs beyond its size, and what one element of a
// list costs (its slot, with the list's room to grow).
constexpr unsigned long long kAllocationOverhead = 32;
// Two pointers for each element, so that the spare slots of a list that has grown are counted as
// well.
constexpr unsigned long long kListSlot = 2 * sizeof(void*);

unsigned long long listCost(PtrVector* list)
{
    // Two overheads, one for the list record and one for its array of slots. With 8-byte pointers
    // and a capacity of 8, this is the size of PtrVector plus 64 for the overheads and 64 for the
    // slots. Taken when the owner is kept, so later growth is covered by the slot cost of each
    // child.
    return list == nullptr ? 0
                           : sizeof(PtrVector) + 2 * kAllocationOverhead +
                                 static_cast<unsigned long long>(vectorCapacity(list)) * sizeof(void*);
}

// Appends a record to a list, destroying it when the list refuses it or
// when it would take the records beyond the bound of the bytes fed.
template <typename T>
int keepSized(ResponseReader* r, PtrVector* list, T* record, unsigned long long cost, void (*destroy)(T*))
{
    // Callers pass on what their create function returned without a check of their own; a failed
    // creation is reported here.
    if (record == nullptr)
        return XMLW_NO_MEMORY;
    // With 8-byte pointers the additions come to 48 bytes, so a record of 100 bytes counts as 148.
    // The sum is not lowered when the record is then refused, since a refusal ends the reading.
    r->held += cost + kAllocationOverhead + kListSlot;
    // The fed bytes include the whole piece now being parsed, because qresp_feed adds its length
    // before parsing.
    if (r->held > QRESP_RECORD_FACTOR * r->fed + QRESP_RECORD_FIXED) {
        // The list never saw the record, so it is destroyed here. After any result but
        // XMLW_SUCCESS the caller must not use its pointer again.
        destroy(record);
        r->verdict = QRESP_TOO_MANY_RECORDS;
        return XMLW_BAD_DOCUMENT;
    }
    if (vectorAppend(list, record) == nullptr) {
        destroy(record);
        return XMLW_NO_MEMORY;
    }
    return XMLW_SUCCESS;
}

// For records without a list of their own: the cost is the size of the record type.
template <typename T>
int keep(ResponseReader* r, PtrVector* list, T* record, void (*destroy)(T*))
{
    return keepSized(r, list, record, sizeof(T), destroy);
}

// The same for a record that owns a list of its own, which it costs too.
template <typename T>
int keepOwner(ResponseReader* r, PtrVector* list, T* record, PtrVector* T::*owned, void (*destroy)(T*))
{
    // The member pointer names the list inside the record. The null test comes first because the
    // list can be read only from a record that exists; the null itself is handled in keepSized.
    return keepSized(r, list, record, record != nullptr ? sizeof(T) + listCost(record->*owned) : 0, destroy);
}

// Gives free the parameter type that keepSized expects of a destroy function for char records.
void freeText(char* text)
{
    free(text);
}

// A WWN or address text as a separately allocated string of `size` bytes.
int keepText(ResponseReader* r, PtrVector* list, Element* el, const char* name, size_t size)
{
    // Zeroed and of fixed size whatever the length of the text, so the cost passed on is the size
    // allocated. A failed allocation goes on to keepSized, which reports it.
    char* copy = static_cast<char*>(calloc(1, size));
    if (copy != nullptr)
        copyAttr(el, name, copy, size);
    return keepSized(r, list, copy, size, freeText);
}

// --- Envelope and existence answer ---

int SH_envelope(Element*, void* data)
{
    ResponseReader* r = readerOf(data);
    // The envelope must be the first start event of the document. A second one, nested at any
    // depth, finds the count above 0 and is refused.
    if (r->starts++ != 0)
        return notAgent(r);
    // inEnvelope falls back to 0 at the end tag, while sawEnvelope stays set for the check in
    // qresp_finish.
    r->inEnvelope = r->sawEnvelope = 1;
    return XMLW_SUCCESS;
}

int EH_envelope(Element*, void* data)
{
    readerOf(data)->inEnvelope = 0;
    return XMLW_SUCCESS;
}

// Every element other than the envelope stands inside it. No element's
// text is used: the text its parent gathered so far (the line breaks and
// indentation before it) is dropped, so a long document holds no more text
// than the widest gap between two elements.
int inside(ResponseReader* r)
{
    // Called first by every start handler except the envelope's own, so that both the count and
    // the position check cover all other elements.
    ++r->starts;
    unsigned open = stackSize(r->parser->elements);
    if (open >= 2) {
        // The element being started is already on top of the stack, so its parent is one below.
        // With three open at indexes 0, 1 and 2, the parent is at 1.
        Element* parent =
            static_cast<Element*>(vectorElementAt(r->parser->elements, static_cast<int>(open) - 2));
        if (parent->text != nullptr)
            sbufClear(parent->text);
    }
    // A document with another root is refused here at its first element, since the envelope was
    // not opened before it.
    return r->inEnvelope ? XMLW_SUCCESS : notAgent(r);
}

// Default handler for names without a row in the table: an unknown element is accepted and ignored
// as long as it stands inside the envelope.
int SH_other(Element*, void* data)
{
    return inside(readerOf(data));
}

int SH_quill(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    // No call of notAgent is needed here, because inside has already recorded the verdict when it
    // fails.
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    AgentResponse* a = r->response;
    a->sawAgentStatus = 1;
    text(el, "InterfaceVersion", a->interfaceVersion);
    text(el, "ImplVersion", a->implVersion);
    text(el, "Status", a->status);
    r->inQuill = 1;
    return XMLW_SUCCESS;
}

int EH_quill(Element*, void* data)
{
    readerOf(data)->inQuill = 0;
    return XMLW_SUCCESS;
}

int SH_host(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    // Here the element can also be inside the envelope but outside QUILL, a case inside does not
    // record, so notAgent is called for both.
    if (inside(r) != XMLW_SUCCESS || !r->inQuill)
        return notAgent(r);
    // The host is part of the response itself, so nothing is allocated or counted. A second
    // HOST.ASSET would overwrite the first.
    HostAsset* h = &r->response->host;
    text(el, "OsName", h->osName);
    text(el, "HostName", h->hostName);
    text(el, "OsReleaseVersion", h->osReleaseVersion);
    text(el, "OsVersion", h->osVersion);
    text(el, "MachineType", h->machineType);
    text(el, "UniqueIdentifier", h->uniqueIdentifier);
    return XMLW_SUCCESS;
}

// --- HBA query ---

int SH_adapter(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    AdapterAsset* a = fca_createAdapterAsset();
    // Only the filling is skipped when creation failed; the null goes on to keepOwner, which turns
    // it into the memory error. The other record handlers follow the same pattern.
    if (a != nullptr) {
        text(el, "NodeWWN", a->nodeWWN);
        text(el, "Manufacturer", a->manufacturer);
        text(el, "SerialNumber", a->serialNumber);
        text(el, "Model", a->model);
        text(el, "ModelDescription", a->modelDescription);
        text(el, "HardwareVersion", a->hardwareVersion);
        text(el, "DriverVersion", a->driverVersion);
        text(el, "OptionROMVersion", a->optionROMVersion);
        a->vendorSpecificID = u32(el, "VendorSpecificID");
        a->numberOfPorts = u32(el, "NumberOfPorts");
        text(el, "DriverName", a->driverName);
    }
    int rc = keepOwner(r, r->response->adapters, a, &AdapterAsset::ports, fca_destroyAdapterAsset);
    // On failure the record has been destroyed, so the open parent must become null and not keep
    // the old address.
    r->adapter = rc == XMLW_SUCCESS ? a : nullptr;
    return rc;
}

int EH_adapter(Element*, void* data)
{
    // Only the borrowed pointer is dropped; the record stays in the response. From here on a
    // PORT.ASSET has no adapter to join and is refused.
    readerOf(data)->adapter = nullptr;
    return XMLW_SUCCESS;
}

// The attributes adapter ports and target ports share.
void portAttributes(Element* el, PortAttributes* p)
{
    text(el, "PortWWN", p->portWWN);
    text(el, "NodeWWN", p->nodeWWN);
    p->portFcID = u32(el, "PortFcID");
    p->portType = u32(el, "PortType");
    p->portState = u32(el, "PortState");
    text(el, "OSDeviceName", p->osDeviceName);
    p->portSupportedSpeed = u32(el, "PortSupportedSpeed");
    p->portSpeed = u32(el, "PortSpeed");
    p->portMaxFrameSize = u32(el, "PortMaxFrameSize");
    text(el, "FabricName", p->fabricName);
}

// A counter the document left out keeps the "not read" marker.
void counter(Element* el, const char* name, uint64_t* value)
{
    // Without this test a missing attribute would be stored as 0 and look like a counter that was
    // read.
    if (has(el, name))
        *value = u64(el, name);
}

int SH_port(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->adapter == nullptr)
        return notAgent(r);
    PortAsset* p = fca_createPortAsset();
    if (p != nullptr) {
        // A borrowed pointer back to the owner. It stays good while the list of adapters grows,
        // because the list holds pointers and the records do not move.
        p->adapter = r->adapter;
        portAttributes(el, &p->attributes);
        counter(el, "LinkFailureCount", &p->linkFailureCount);
        counter(el, "LossOfSyncCount", &p->lossOfSyncCount);
        counter(el, "LossOfSignalCount", &p->lossOfSignalCount);
        counter(el, "PrimitiveSeqProtocolErrCount", &p->primitiveSeqProtocolErrCount);
        counter(el, "InvalidTxWordCount", &p->invalidTxWordCount);
        counter(el, "InvalidCRCCount", &p->invalidCRCCount);
    }
    return keep(r, r->adapter->ports, p, fca_destroyPortAsset);
}

// --- HBA asset query ---

int SH_target(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    FCPTargetAsset* t = fca_createFCPTargetAsset();
    if (t != nullptr) {
        portAttributes(el, &t->attributes);
        // The INQUIRY attributes come all together or not at all.
        t->inquiryValid = has(el, "DeviceType") ? 1 : 0;
        // A missing attribute and the value 0 are both stored as 0, so inquiryValid is what tells
        // them apart.
        t->deviceType = u32(el, "DeviceType");
        text(el, "VendorId", t->vendorId);
        text(el, "ProductId", t->productId);
        text(el, "ProductRevision", t->productRevision);
        text(el, "IpAddress", t->ipAddress);
        text(el, "SystemId", t->systemId);
    }
    return keep(r, r->response->fcpTargets, t, fca_destroyFCPTargetAsset);
}

int SH_ie(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    IEAsset* ie = fca_createIEAsset();
    if (ie != nullptr) {
        text(el, "WWN", ie->wwn);
        ie->type = u32(el, "Type");
        ie->domainId = u32(el, "DomainId");
        ie->mgmtId = u32(el, "MgmtId");
        text(el, "FabricName", ie->fabricName);
        text(el, "LogicalName", ie->logicalName);
        text(el, "VendorName", ie->vendorName);
        text(el, "ModelName", ie->modelName);
        text(el, "ReleaseCode", ie->releaseCode);
        text(el, "VendorSpecificInfo", ie->vendorSpecificInfo);
    }
    int rc = keepOwner(r, r->response->ieAssets, ie, &IEAsset::mgmtAddresses, fca_destroyIEAsset);
    // Set only once the record is in the list: MGMT.ADDRESS elements add to the address list of
    // this record until EH_ie.
    r->ie = rc == XMLW_SUCCESS ? ie : nullptr;
    return rc;
}

int EH_ie(Element*, void* data)
{
    readerOf(data)->ie = nullptr;
    return XMLW_SUCCESS;
}

int SH_mgmtAddress(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->ie == nullptr)
        return notAgent(r);
    // The address is kept as a bare string, not as a record, so the list's elements are char
    // arrays of FCA_MGMT_ADDRESS_SIZE bytes.
    return keepText(r, r->ie->mgmtAddresses, el, "Address", FCA_MGMT_ADDRESS_SIZE);
}

int SH_connectivity(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    AdapterConnectivity* c = fca_createAdapterConnectivity();
    if (c != nullptr) {
        text(el, "AdapterPWWN", c->adapterPWWN);
        text(el, "FabricName", c->fabricName);
    }
    // The record is charged together with its still empty list of targets; every FCPTARGET that
    // follows is charged by itself.
    int rc = keepOwner(r, r->response->connectivity, c, &AdapterConnectivity::visibleTargets,
                       fca_destroyAdapterConnectivity);
    r->connectivity = rc == XMLW_SUCCESS ? c : nullptr;
    return rc;
}

int EH_connectivity(Element*, void* data)
{
    readerOf(data)->connectivity = nullptr;
    return XMLW_SUCCESS;
}

int SH_visibleTarget(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    // FCPTARGET is accepted only while a connectivity element is open. FCPTARGET.ASSET is a
    // different name with a handler of its own, and needs no open parent.
    if (inside(r) != XMLW_SUCCESS || r->connectivity == nullptr)
        return notAgent(r);
    return keepText(r, r->connectivity->visibleTargets, el, "PortWWN", FCA_WWN_TEXT_SIZE);
}

// --- IE topology query ---

int SH_topology(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    IETopology* t = fca_createIETopology();
    if (t != nullptr)
        text(el, "WWN", t->wwn);
    int rc = keepOwner(r, r->response->topologies, t, &IETopology::ports, fca_destroyIETopology);
    // The first of two levels: ports hang on the open topology, and attached ports on the open
    // port.
    r->topology = rc == XMLW_SUCCESS ? t : nullptr;
    return rc;
}

int EH_topology(Element*, void* data)
{
    readerOf(data)->topology = nullptr;
    return XMLW_SUCCESS;
}

int SH_iePort(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->topology == nullptr)
        return notAgent(r);
    IEPortAsset* p = fca_createIEPortAsset();
    if (p != nullptr) {
        text(el, "WWN", p->wwn);
        p->moduleType = u32(el, "ModuleType");
        p->txType = u32(el, "TxType");
        p->type = u32(el, "Type");
        p->physicalPortNumber = u32(el, "PhysicalPortNumber");
        p->state = u32(el, "State");
    }
    // The port goes into the list of the open topology, not of the response, and is destroyed
    // along with that topology.
    int rc = keepOwner(r, r->topology->ports, p, &IEPortAsset::attachedPorts, fca_destroyIEPortAsset);
    r->iePort = rc == XMLW_SUCCESS ? p : nullptr;
    return rc;
}

int EH_iePort(Element*, void* data)
{
    readerOf(data)->iePort = nullptr;
    return XMLW_SUCCESS;
}

int SH_attached(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    // Asks for an open port only. The port in turn was accepted only with a topology open, so that
    // level needs no second check.
    if (inside(r) != XMLW_SUCCESS || r->iePort == nullptr)
        return notAgent(r);
    IEAttachedPortAsset* a = fca_createIEAttachedPortAsset();
    if (a != nullptr) {
        text(el, "WWN", a->wwn);
        a->type = u32(el, "Type");
        a->flags = u32(el, "Flags");
    }
    return keep(r, r->iePort->attachedPorts, a, fca_destroyIEAttachedPortAsset);
}

// --- LUN query ---

int SH_lunInfo(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    TargetLunInfo* t = fca_createTargetLunInfo();
    if (t != nullptr)
        text(el, "TargetPWWN", t->targetPWWN);
    int rc = keepOwner(r, r->response->lunInfos, t, &TargetLunInfo::luns, fca_destroyTargetLunInfo);
    // Remembered for the LUN.ASSET elements that follow. Each LUN goes to the target whose element
    // is open, so the same LUN number can occur under several targets.
    r->lunInfo = rc == XMLW_SUCCESS ? t : nullptr;
    return rc;
}

int EH_lunInfo(Element*, void* data)
{
    readerOf(data)->lunInfo = nullptr;
    return XMLW_SUCCESS;
}

int SH_lun(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->lunInfo == nullptr)
        return notAgent(r);
    LunAsset* l = fca_createLunAsset();
    if (l != nullptr) {
        l->fcpLunId = hex64(el, "FcpLunId");
        // An empty LUID attribute still counts as present: the flag is 1 and the text is empty.
        l->luidValid = has(el, "LUID") ? 1 : 0;
        text(el, "LUID", l->luid);
        // The capacity needs both factors. With NumBlocks given and BlockSize missing, the flag is
        // 0 although numBlocks holds the value read.
        l->capacityValid = has(el, "NumBlocks") && has(el, "BlockSize") ? 1 : 0;
        l->numBlocks = u64(el, "NumBlocks");
        l->blockSize = u32(el, "BlockSize");
    }
    return keep(r, r->lunInfo->luns, l, fca_destroyLunAsset);
}

// --- Target mapping query ---

int SH_mapping(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS)
        return XMLW_BAD_DOCUMENT;
    TargetMapping* m = fca_createTargetMapping();
    if (m != nullptr) {
        text(el, "PortWWN", m->adapterPortWWN);
        const char* specific = xmlGetAttribute(el, "PortIsSpecific");
        // Exact and case-sensitive, unlike the matching of names: "true" gives 1, while "True",
        // "1" or a missing attribute give 0.
        m->portIsSpecific = specific != nullptr && strcmp(specific, "true") == 0 ? 1 : 0;
    }
    int rc = keepOwner(r, r->response->mappings, m, &TargetMapping::mapEntries, fca_destroyTargetMapping);
    r->mapping = rc == XMLW_SUCCESS ? m : nullptr;
    return rc;
}

int EH_mapping(Element*, void* data)
{
    readerOf(data)->mapping = nullptr;
    return XMLW_SUCCESS;
}

int SH_entry(Element*, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->mapping == nullptr)
        return notAgent(r);
    // Appended still unfilled: the element's own attributes are not read, and its FCPID and SCSIID
    // children supply the values. An entry lacking one of them keeps those fields as created.
    TargetMappingEntry* e = fca_createTargetMappingEntry();
    int rc = keep(r, r->mapping->mapEntries, e, fca_destroyTargetMappingEntry);
    r->entry = rc == XMLW_SUCCESS ? e : nullptr;
    return rc;
}

int EH_entry(Element*, void* data)
{
    readerOf(data)->entry = nullptr;
    return XMLW_SUCCESS;
}

int SH_fcpId(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->entry == nullptr)
        return notAgent(r);
    // Fills the open entry in place, so there is no new record to count or keep. FCPID and SCSIID
    // may come in either order, and a repeated one overwrites the earlier values.
    TargetMappingEntry* e = r->entry;
    e->fcId = u32(el, "FcId");
    text(el, "NodeWWN", e->nodeWWN);
    text(el, "PortWWN", e->portWWN);
    e->fcpLun = hex64(el, "FcpLun");
    return XMLW_SUCCESS;
}

int SH_scsiId(Element* el, void* data)
{
    ResponseReader* r = readerOf(data);
    if (inside(r) != XMLW_SUCCESS || r->entry == nullptr)
        return notAgent(r);
    TargetMappingEntry* e = r->entry;
    text(el, "OSDeviceName", e->osDeviceName);
    e->scsiBusNumber = u32(el, "ScsiBusNumber");
    e->scsiTargetNumber = u32(el, "ScsiTargetNumber");
    // Read as a decimal 32-bit number, unlike the fcpLun of FCPID, which is 64 bits wide and
    // hexadecimal.
    e->scsiOSLun = u32(el, "ScsiOSLun");
    return XMLW_SUCCESS;
}

// The parser compares whole names, so FCPTARGET does not catch FCPTARGET.ASSET, and the order of
// the rows does not matter while the names differ. A null end handler means nothing has to be
// closed; no default end handler is set, so such ends are simply accepted. An element that accepts
// children through an open-parent field needs an end handler that clears the field.
constexpr ElementHandler kHandlers[] = {
    {"QUILL.RESPONSE", SH_envelope, EH_envelope},
    {"QUILL", SH_quill, EH_quill},
    {"HOST.ASSET", SH_host, nullptr},
    {"ADAPTER.ASSET", SH_adapter, EH_adapter},
    {"PORT.ASSET", SH_port, nullptr},
    {"FCPTARGET.ASSET", SH_target, nullptr},
    {"IE.ASSET", SH_ie, EH_ie},
    {"MGMT.ADDRESS", SH_mgmtAddress, nullptr},
    {"ADAPTER.CONNECTIVITY", SH_connectivity, EH_connectivity},
    {"FCPTARGET", SH_visibleTarget, nullptr},
    {"IE.TOPOLOGY", SH_topology, EH_topology},
    {"IE.PORT", SH_iePort, EH_iePort},
    {"ATTACHED.PORT", SH_attached, nullptr},
    {"FCPTARGET.LUNINFO", SH_lunInfo, EH_lunInfo},
    {"LUN.ASSET", SH_lun, nullptr},
    {"TARGET.MAPPING.RESPONSE", SH_mapping, EH_mapping},
    {"FCPSCSIENTRY", SH_entry, EH_entry},
    {"FCPID", SH_fcpId, nullptr},
    {"SCSIID", SH_scsiId, nullptr},
};
constexpr int kHandlerCount = sizeof kHandlers / sizeof kHandlers[0];

} // namespace

AgentResponse* qresp_createResponse(void)
{
    AgentResponse* a = static_cast<AgentResponse*>(calloc(1, sizeof(AgentResponse)));
    if (a == nullptr)
        return nullptr;
    // Addresses of the fields, so that the loop stores each new list straight into the response. A
    // list added to AgentResponse must be added here and in qresp_destroyResponse.
    PtrVector** lists[] = {&a->adapters,   &a->fcpTargets, &a->ieAssets, &a->connectivity,
                           &a->topologies, &a->lunInfos,   &a->mappings};
    for (PtrVector** list : lists) {
        *list = vectorCreate(FCA_LIST_CAPACITY);
        if (*list == nullptr) {
            // The lists not made yet are still null from calloc when the destroy function runs
            // over them.
            qresp_destroyResponse(a);
            return nullptr;
        }
    }
    return a;
}

// Each list is destroyed with the function for its own record type. Records nested in others, such
// as the ports of an adapter, are not named here, because they belong to their parent's list.
void qresp_destroyResponse(AgentResponse* a)
{
    if (a == nullptr)
        return;
    fca_destroyList(a->adapters, fca_destroyAdapterAsset);
    fca_destroyList(a->fcpTargets, fca_destroyFCPTargetAsset);
    fca_destroyList(a->ieAssets, fca_destroyIEAsset);
    fca_destroyList(a->connectivity, fca_destroyAdapterConnectivity);
    fca_destroyList(a->topologies, fca_destroyIETopology);
    fca_destroyList(a->lunInfos, fca_destroyTargetLunInfo);
    fca_destroyList(a->mappings, fca_destroyTargetMapping);
    free(a);
}

ResponseReader* qresp_createReader(AgentResponse* response)
{
    if (response == nullptr)
        return nullptr;
    ResponseReader* r = static_cast<ResponseReader*>(calloc(1, sizeof(ResponseReader)));
    if (r == nullptr)
        return nullptr;
    r->response = response;
    // The encoding given here overrides the one the document declares. The reader itself is the
    // user data, so it must stay at this address while the parser lives.
    r->parser = xmlCreateParserEncoding(kHandlers, kHandlerCount, r, kAgentEncoding);
    if (r->parser == nullptr) {
        free(r);
        return nullptr;
    }
    // Both settings have to be in place before the first byte is fed. Without the default handler,
    // an unknown root element would be accepted unnoticed.
    xmlRefuseDoctype(r->parser);
    xmlSetDefaultStartHandler(r->parser, SH_other);
    return r;
}

void qresp_destroyReader(ResponseReader* r)
{
    if (r == nullptr)
        return;
    // The response is only borrowed and stays with its owner, including the records read so far.
    xmlDestroyParser(r->parser);
    free(r);
}

namespace {

int verdictOf(ResponseReader* r, int xmlCode)
{
    // The order matters. A handler's refusal and a refused document type both reach the parser as
    // XMLW_BAD_DOCUMENT, so they are looked up first; otherwise they would be reported as
    // QRESP_NOT_WELL_FORMED. What remains as a bad document, such as a syntax error or too deep
    // nesting, gets that code.
    if (r->verdict != QRESP_OK)
        return r->verdict;
    if (r->parser->sawDoctype)
        return QRESP_NOT_AGENT;
    if (r->parser->status == XMLW_NO_MEMORY || xmlCode == XMLW_NO_MEMORY)
        return QRESP_NO_MEMORY;
    return xmlCode == XMLW_SUCCESS ? QRESP_OK : QRESP_NOT_WELL_FORMED;
}

} // namespace

int qresp_feed(ResponseReader* r, const char* data, size_t length)
{
    if (r == nullptr || data == nullptr)
        return QRESP_NOT_WELL_FORMED;
    int code = XMLW_SUCCESS;
    // Added before parsing, because the bound in keepSized is checked while this very piece is
    // being read.
    r->fed += length;
    while (code == XMLW_SUCCESS && length > 0) {
        // The parser takes an int length, so a longer buffer is fed in pieces of at most INT_MAX
        // bytes. The loop ends at the first piece that fails.
        int piece = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        code = xmlParse(r->parser, data, piece);
        data += piece;
        length -= static_cast<size_t>(piece);
    }
    return verdictOf(r, code);
}

int qresp_finish(ResponseReader* r)
{
    if (r == nullptr)
        return QRESP_NOT_WELL_FORMED;
    // xmlParseFinish judges only the form of the document and ignores earlier handler results, so
    // the status is taken beforehand and put back when the finish succeeds.
    int status = r->parser->status;
    int code = xmlParseFinish(r->parser);
    if (code == XMLW_SUCCESS && status != XMLW_SUCCESS)
        code = status;
    int verdict = verdictOf(r, code);
    // A document whose root has another name has normally been refused by inside already; this
    // makes the envelope a condition of success in its own right.
    if (verdict == QRESP_OK && !r->sawEnvelope)
        return QRESP_NOT_AGENT;
    return verdict;
}

int qresp_parse(AgentResponse* response, const char* data, size_t length)
{
    ResponseReader* r = qresp_createReader(response);
    // A null response ends here as well, with the same code as a lack of memory.
    if (r == nullptr)
        return QRESP_NO_MEMORY;
    int rc = qresp_feed(r, data, length);
    // The finish is skipped after a failed feed, so the first error is returned. On failure the
    // response may hold part of the records, and the caller still has to destroy it.
    if (rc == QRESP_OK)
        rc = qresp_finish(r);
    qresp_destroyReader(r);
    return rc;
}
