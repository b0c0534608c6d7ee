// Interconnect element topology: GPL, then GPPN, GPS and GAPNL per port.
#include "ie_topology_disco.h"

#include <cstdint>
#include <cstdlib>

#include "assets.h"
#include "fcadisco.h"
#include "hex.h"
#include "trace.h"
#include "vector.h"

namespace {

// Fabric configuration server commands.
constexpr uint16_t CT_GPL = 0x0118;   // Get Port List
constexpr uint16_t CT_GPPN = 0x0122;  // Get Physical Port Number
constexpr uint16_t CT_GAPNL = 0x0124; // Get Attached Port Name List
constexpr uint16_t CT_GPS = 0x0126;   // Get Port State

constexpr HBA_UINT32 LIST_RESPONSE_SIZE = 65536; // GPL, GAPNL
constexpr HBA_UINT32 GPPN_RESPONSE_SIZE = 20;
constexpr HBA_UINT32 GPS_RESPONSE_SIZE = 24;

constexpr char kOpenFailure[] = "fcad_discoverAllIETopology:  Unable to open adapter with PWWN %s\n";

// GPL and GAPNL payloads: a 4-byte count, then 12-byte entries.
constexpr HBA_UINT32 LIST_COUNT_SIZE = 4;
constexpr HBA_UINT32 LIST_ENTRY_SIZE = 12;

// Most port and attached-port records kept for one discovery run (all the
// specifiers of one query or one switchscan). The counts come from the
// fabric: a broken or hostile one announcing full lists would otherwise
// make this process build up to 5459 elements x 5459 ports x 5459 attached
// ports (gigabytes, and millions of requests). Real fabrics hold a few
// thousand devices and switch ports; both bounds stay far above that.
constexpr uint32_t MAX_PORTS_PER_RUN = 65536;
constexpr uint32_t MAX_ATTACHED_PER_RUN = 65536;

// What a discovery run may still record; each cut is warned about once.
struct RunBudget {
    uint32_t ports = MAX_PORTS_PER_RUN;
    uint32_t attached = MAX_ATTACHED_PER_RUN;
    bool portsCut = false;
    bool attachedCut = false;
};

// Takes up to `*count` from `*left`; cuts `*count` to what was left and
// returns true when it had to.
bool takeFromBudget(uint32_t* count, uint32_t* left)
{
    const bool cut = *count > *left;
    if (cut)
        *count = *left;
    *left -= *count;
    return cut;
}

static_assert(FCAD_CT_HEADER_SIZE + 4 <= GPPN_RESPONSE_SIZE, "GPPN payload fits");
static_assert(FCAD_CT_HEADER_SIZE + 8 <= GPS_RESPONSE_SIZE, "GPS payload fits");

// A zero-filled response buffer, released on scope exit.
class ResponseBuffer {
public:
    explicit ResponseBuffer(HBA_UINT32 size)
        : data_(static_cast<unsigned char*>(calloc(1, size))), size_(size)
    {
    }
    ~ResponseBuffer()
    {
        free(data_);
    }
    ResponseBuffer(const ResponseBuffer&) = delete;
    ResponseBuffer& operator=(const ResponseBuffer&) = delete;
    unsigned char* data() const
    {
        return data_;
    }
    HBA_UINT32 size() const
    {
        return size_;
    }

private:
    unsigned char* data_;
    HBA_UINT32 size_;
};

bool accepted(const ResponseBuffer& response)
{
    return fcad_ctResponseCode(response.data()) == FCAD_CT_ACCEPT;
}

// Sends one port request into `response`; true when it came back accepted.
bool askPort(HBA_HANDLE handle, HBA_WWN adapterPort, const char* portWWN, uint16_t command,
             const ResponseBuffer& response)
{
    if (response.data() == nullptr)
        return false;
    HBA_WWN name;
    fcad_stringToWWN(portWWN, &name);
    if (fcad_sendPortInfoRequest(handle, adapterPort, name.wwn, command, response.data(), response.size()) !=
        HBA_STATUS_OK)
        return false;
    return accepted(response);
}

// Number of list entries to read from an accepted GPL or GAPNL response: the
// count it announces, cut to the entries that lie inside the buffer.
uint32_t listEntryCount(const ResponseBuffer& response)
{
    const unsigned char* payload = response.data() + FCAD_CT_HEADER_SIZE;
    const uint32_t announced = fcad_be32(payload);
    const uint32_t room = (response.size() - FCAD_CT_HEADER_SIZE - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE;
    return announced < room ? announced : room;
}

const unsigned char* listEntry(const ResponseBuffer& response, uint32_t index)
{
    return response.data() + FCAD_CT_HEADER_SIZE + LIST_COUNT_SIZE + index * LIST_ENTRY_SIZE;
}

void entryWWNText(const unsigned char* entry, char* text)
{
    hexFromBytes(entry, text, 8);
}

void processGplResponse(const ResponseBuffer& response, IETopology* topology, RunBudget* budget)
{
    if (!accepted(response))
        return;
    uint32_t count = listEntryCount(response);
    if (takeFromBudget(&count, &budget->ports) && !budget->portsCut) {
        budget->portsCut = true;
        QUILL_TRACE(TRACE_WARN, "IE topology of %s: more than %u ports in this query, the rest left out\n",
                    topology->wwn, MAX_PORTS_PER_RUN);
    }
    for (uint32_t i = 0; i < count; ++i) {
        IEPortAsset* port = fca_createIEPortAsset();
        if (port == nullptr)
            return;
        const unsigned char* entry = listEntry(response, i);
        entryWWNText(entry, port->wwn);
        port->moduleType = entry[9];
        port->txType = entry[10];
        port->type = entry[11];
        if (vectorAppend(topology->ports, port) == nullptr) {
            fca_destroyIEPortAsset(port);
            return;
        }
    }
}

void getGPPN(HBA_HANDLE handle, HBA_WWN adapterPort, IEPortAsset* port)
{
    ResponseBuffer response(GPPN_RESPONSE_SIZE);
    if (askPort(handle, adapterPort, port->wwn, CT_GPPN, response))
        port->physicalPortNumber = fcad_be32(response.data() + FCAD_CT_HEADER_SIZE);
}

void getGPS(HBA_HANDLE handle, HBA_WWN adapterPort, IEPortAsset* port)
{
    ResponseBuffer response(GPS_RESPONSE_SIZE);
    if (askPort(handle, adapterPort, port->wwn, CT_GPS, response))
        port->state = response.data()[FCAD_CT_HEADER_SIZE + 7];
}

// Adds the attached ports the run's budget still allows; true when the
// answer held more.
bool getGAPNL(HBA_HANDLE handle, HBA_WWN adapterPort, IEPortAsset* port, RunBudget* budget)
{
    ResponseBuffer response(LIST_RESPONSE_SIZE);
    if (!askPort(handle, adapterPort, port->wwn, CT_GAPNL, response))
        return false;
    uint32_t count = listEntryCount(response);
    const bool cut = takeFromBudget(&count, &budget->attached);
    for (uint32_t i = 0; i < count; ++i) {
        IEAttachedPortAsset* attached = fca_createIEAttachedPortAsset();
        if (attached == nullptr)
            break;
        const unsigned char* entry = listEntry(response, i);
        entryWWNText(entry, attached->wwn);
        attached->flags = entry[10];
        attached->type = entry[11];
        if (vectorAppend(port->attachedPorts, attached) == nullptr) {
            fca_destroyIEAttachedPortAsset(attached);
            break;
        }
    }
    return cut;
}

// GPPN, GPS and GAPNL of one port; true when GAPNL was cut by the budget.
bool getPortInfo(HBA_HANDLE handle, HBA_WWN adapterPort, IEPortAsset* port, RunBudget* budget)
{
    getGPPN(handle, adapterPort, port);
    getGPS(handle, adapterPort, port);
    return getGAPNL(handle, adapterPort, port, budget);
}

void getAllPortInfo(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN ieWWN, IETopology* topology,
                    RunBudget* budget)
{
    if (budget->ports == 0) // the run's port records are spent: nothing to ask
        return;
    {
        ResponseBuffer response(LIST_RESPONSE_SIZE);
        if (response.data() == nullptr)
            return;
        if (fcad_sendIEInfoRequest(handle, adapterPort, ieWWN.wwn, CT_GPL, response.data(),
                                   response.size()) != HBA_STATUS_OK)
            return;
        processGplResponse(response, topology, budget);
    }
    bool cut = false;
    const int size = static_cast<int>(vectorSize(topology->ports));
    for (int i = 0; i < size; ++i)
        cut |= getPortInfo(handle, adapterPort,
                           static_cast<IEPortAsset*>(vectorElementAt(topology->ports, i)), budget);
    if (cut && !budget->attachedCut) {
        budget->attachedCut = true;
        QUILL_TRACE(TRACE_WARN,
                    "IE topology of %s: more than %u attached ports in this query, the rest left out\n",
                    topology->wwn, MAX_ATTACHED_PER_RUN);
    }
}

void discoverElement(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN ieWWN, PtrVector* topologies,
                     RunBudget* budget)
{
    IETopology* topology = fca_createIETopology();
    if (topology == nullptr)
        return;
    fcad_wwnToString(ieWWN, topology->wwn);
    if (vectorAppend(topologies, topology) == nullptr) {
        fca_destroyIETopology(topology);
        return;
    }
    getAllPortInfo(handle, adapterPort, ieWWN, topology, budget);
}

} // namespace

void fcad_discoverAllIETopology(PtrVector* specifiers, PtrVector* topologies)
{
    if (specifiers == nullptr || topologies == nullptr) {
        QUILL_TRACE(TRACE_WARN, "fcad_discoverAllIETopology:  NULL args\n");
        return;
    }
    RunBudget budget;
    const int size = static_cast<int>(vectorSize(specifiers));
    for (int i = 0; i < size; ++i) {
        const IESpecifier* specifier = static_cast<IESpecifier*>(vectorElementAt(specifiers, i));
        if (specifier == nullptr)
            continue;
        HBA_WWN adapterPort;
        FcadAdapterCloser adapter(
            fcad_openAdapterHoldingPortText(specifier->adapterPWWN, kOpenFailure, &adapterPort));
        if (adapter.handle() == 0)
            continue;
        HBA_WWN element;
        fcad_stringToWWN(specifier->ieWWN, &element);
        discoverElement(adapter.handle(), adapterPort, element, topologies, &budget);
    }
}

void fcad_discoverIETopology(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN ieWWN, PtrVector* topologies)
{
    RunBudget budget; // one element on its own is a run of its own
    discoverElement(handle, adapterPort, ieWWN, topologies, &budget);
}
