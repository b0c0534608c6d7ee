// Topology building from query-argument lines, and the switch view.
#include "topo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "audit.h"

namespace {

// Looks a name up in the form it is stored in: cut to its field.
template <typename T>
T* lookupCut(TextMap* map, const char* name, size_t maxLen)
{
    if (name == nullptr)
        return nullptr;
    char key[QUILLT_HOSTNAME_LEN + 1];
    return static_cast<T*>(quillt_textMapGet(map, quillt_cutName(key, name, maxLen)));
}

// Get-or-create for the six entry tables; the key is the entry's own name.
// Lookups go through `index`. `ordered`, when given, is the fixed-size
// table that also keeps the entry for the printed order (and owns it);
// otherwise the index owns it.
template <typename T, typename Create>
T* addEntry(TextMap* index, HashMap* ordered, const char* name, size_t maxLen, Create create,
            void (*destroy)(T*), const char* (*keyOf)(T*))
{
    if (index == nullptr || name == nullptr)
        return nullptr;
    T* e = lookupCut<T>(index, name, maxLen);
    if (e != nullptr)
        return e;
    e = create(name);
    if (e == nullptr)
        return nullptr;
    // The index said the name is new: no bucket scan.
    if (ordered != nullptr && htablePutNew(ordered, const_cast<char*>(keyOf(e)), e) == nullptr) {
        destroy(e);
        return nullptr;
    }
    if (quillt_textMapPut(index, keyOf(e), e) == nullptr) {
        if (ordered != nullptr)
            htableRemove(ordered, keyOf(e));
        destroy(e);
        return nullptr;
    }
    return e;
}

// A LUN in a target port's list: its LUID, or its LUN key when it has none.
const char* lunKeyOf(const void* e)
{
    return pv_lunName(static_cast<const LunEntry*>(e));
}
const char* portKeyOf(const void* e)
{
    return static_cast<const SwitchPortEntry*>(e)->wwn;
}
const char* textKeyOf(const void* e)
{
    return static_cast<const char*>(e);
}

// Reads a number the way "%u" does: white space, an optional sign, decimal
// digits, the value taken modulo 2^32. False when no digit follows.
bool readUnsigned(const char* text, uint32_t* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!isdigit(*p))
        return false;
    uint32_t v = 0;
    for (; isdigit(*p); p++)
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    *out = negative ? 0u - v : v;
    return true;
}

// A line text as the untyped pointer the tables and vectors hold; they
// only ever read it.
void* lineText(const char* text)
{
    return const_cast<char*>(text);
}

// --- Line handlers, in type number order ---

void nop_handler(Topology*, QueryArgument*) { }

void a_handler(Topology* topo, QueryArgument* arg)
{
    HostEntry* host = addHostEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (host != nullptr && port != nullptr)
        pv_listAdd(&host->hbas, port);
}

void l_handler(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg1);
    LunEntry* unit = addLunEntry(topo, arg->arg2);
    if (device == nullptr || unit == nullptr)
        return;
    if (!quillt_listHasKey(device->luns, &device->lunIndex, lunKeyOf, unit->luid))
        quillt_listAppend(&device->luns, &device->lunIndex, lunKeyOf, unit);
}

void t_handler(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (device != nullptr && port != nullptr)
        pv_listPush(&port->devices, device);
}

void A_handler(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        quillt_cutName(port->fabricName, arg->arg2, QUILLT_WWN_LEN);
}

void S_handler(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw != nullptr)
        quillt_cutName(sw->fabricName, arg->arg2, QUILLT_WWN_LEN);
}

void i_handler(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (sw != nullptr && port != nullptr)
        pv_listPush(&port->switches, sw);
}

void b_handler(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->osDeviceName = pv_keepText(topo, arg->arg2, QUILLT_NAME_LEN);
}

void s_handler(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw != nullptr)
        sw->logicalName = pv_keepText(topo, arg->arg2, QUILLT_NAME_LEN);
}

void f_handler(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg1);
    if (device != nullptr)
        quillt_cutName(device->productId, arg->arg2, QUILLT_PRODUCT_LEN);
}

// A LUN key is a target port WWN and a LUN number joined by a colon; a
// LUID is hexadecimal digits alone.
bool isLunKey(const char* text)
{
    return text != nullptr && strchr(text, ':') != nullptr;
}

void L_handler(Topology* topo, QueryArgument* arg)
{
    // The capacity of a LUN without a LUID, named by its LUN key.
    if (isLunKey(arg->arg1)) {
        quillt_textMapPut(topo->keyCapacity, arg->arg1, lineText(arg->arg2));
        return;
    }
    LunEntry* unit = addLunEntry(topo, arg->arg1);
    if (unit != nullptr)
        unit->capacity = pv_keepText(topo, arg->arg2, QUILLT_CAPACITY_LEN);
}

void p_handler(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw == nullptr)
        return;
    SwitchPortEntry* port = addSwitchPortEntry(topo, arg->arg2, sw);
    if (port != nullptr && !portInSwitch(sw, port))
        quillt_listAppend(&sw->ports, &sw->portIndex, portKeyOf, port);
}

void c_handler(Topology* topo, QueryArgument* arg)
{
    SwitchPortEntry* port = lookupCut<SwitchPortEntry>(topo->switchPortTable, arg->arg1, QUILLT_WWN_LEN);
    if (port == nullptr || attachedInSwitchPort(port, arg->arg2))
        return;
    quillt_listAppend(&port->attached, &port->attachedIndex, textKeyOf, lineText(arg->arg2));
}

void n_handler(Topology* topo, QueryArgument* arg)
{
    SwitchPortEntry* port = lookupCut<SwitchPortEntry>(topo->switchPortTable, arg->arg1, QUILLT_WWN_LEN);
    uint32_t number;
    if (port != nullptr && readUnsigned(arg->arg2, &number))
        port->portNumber = static_cast<int32_t>(number);
}

void F_handler(Topology* topo, QueryArgument* arg)
{
    // The first LUID given for a LUN key wins.
    quillt_textMapPut(topo->lunKeyTable, arg->arg2, lineText(arg->arg1));
}

// The LUN without a LUID of this key, created (with the capacity an L line
// gave it, and in its target port's luns when that port is known) when
// there is none; null when memory is short.
LunEntry* keyedLunOf(Topology* topo, const char* key)
{
    LunEntry* unit = lookupCut<LunEntry>(topo->keyedLunTable, key, QUILLT_LUID_LEN);
    if (unit != nullptr)
        return unit;
    unit = quillt_createKeyedLunEntry(key);
    if (unit == nullptr)
        return nullptr;
    if (quillt_textMapPut(topo->keyedLunTable, unit->lunKey, unit) == nullptr) {
        quillt_destroyLunEntry(unit);
        return nullptr;
    }
    const char* capacity = static_cast<const char*>(quillt_textMapGet(topo->keyCapacity, key));
    unit->capacity = pv_keepText(topo, capacity, QUILLT_CAPACITY_LEN);
    char target[QUILLT_WWN_LEN + 1];
    size_t n = strcspn(key, ":");
    quillt_cutName(target, key, n < QUILLT_WWN_LEN ? n : QUILLT_WWN_LEN);
    DeviceEntry* device = static_cast<DeviceEntry*>(quillt_textMapGet(topo->deviceTable, target));
    if (device != nullptr && n <= QUILLT_WWN_LEN)
        quillt_listAppend(&device->luns, &device->lunIndex, lunKeyOf, unit);
    return unit;
}

void P_handler(Topology* topo, QueryArgument* arg)
{
    const char* luid = static_cast<const char*>(quillt_textMapGet(topo->lunKeyTable, arg->arg1));
    LunEntry* unit = luid != nullptr ? lookupCut<LunEntry>(topo->lunTable, luid, QUILLT_LUID_LEN)
                                     : keyedLunOf(topo, arg->arg1);
    if (unit != nullptr)
        pv_listAdd(&unit->paths, lineText(arg->arg2));
}

void x_handler(Topology* topo, QueryArgument* arg)
{
    // The first adapter port given for an OS device name wins.
    quillt_textMapPut(topo->devicePathTable, arg->arg2, lineText(arg->arg1));
}

void u_handler(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->state = pv_keepText(topo, arg->arg2, QUILLT_STATE_LEN);
    topo->withStates = 1;
}

void v_handler(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->speed = pv_keepText(topo, arg->arg2, QUILLT_SPEED_LEN);
}

// arg1 is the adapter port WWN and the target port WWN joined by a colon.
void r_handler(Topology* topo, QueryArgument* arg)
{
    topo->withStates = 1;
    const char* colon = strchr(arg->arg1, ':');
    if (colon == nullptr)
        return;
    char adapter[QUILLT_WWN_LEN + 1];
    size_t n = static_cast<size_t>(colon - arg->arg1);
    if (n > QUILLT_WWN_LEN)
        return;
    HBAEntry* port = addHBAEntry(topo, quillt_cutName(adapter, arg->arg1, n));
    if (port == nullptr)
        return;
    if (port->targetStates == nullptr && (port->targetStates = quillt_createTextMap()) == nullptr)
        return;
    // The first state given for a pair wins, as for the other keyed lines.
    quillt_textMapPut(port->targetStates, colon + 1, lineText(arg->arg2));
}

// --- Display trees ---

void update_connected_HBAs(Topology* topo, SwitchEntry* sw)
{
    unsigned nports = vectorSize(sw->ports);
    for (unsigned i = 0; i < nports; i++) {
        SwitchPortEntry* port = vectorAt<SwitchPortEntry>(sw->ports, i);
        unsigned nattached = vectorSize(port->attached);
        for (unsigned j = 0; j < nattached; j++) {
            HBAEntry* hba =
                lookupCut<HBAEntry>(topo->hbaTable, vectorAt<char>(port->attached, j), QUILLT_WWN_LEN);
            if (hba == nullptr)
                continue;
            hba->switchName = sw->logicalName; // already cut to the same field
            if (hba->fabricName[0] == '\0')
                quillt_cutName(hba->fabricName, sw->fabricName, QUILLT_WWN_LEN);
        }
    }
}

// True when the adapter port WWN of an x line names this adapter port.
bool isAdapterPort(const char* value, const HBAEntry* hba)
{
    char wwn[QUILLT_WWN_LEN + 1];
    return value != nullptr && strcmp(quillt_cutName(wwn, value, QUILLT_WWN_LEN), hba->wwn) == 0;
}

// Units with fewer paths keep no pathPorts.
constexpr unsigned kPathPortsFrom = 4;

// Stands in pathPorts for a path that no x line maps to a known adapter port.
char kNoPort;

// The adapter port of every path of the unit, looked up once per unit
// rather than once per unit and adapter port; null for a unit of few paths
// or when short of memory.
PtrVector* pathPortsOf(Topology* topo, LunEntry* unit)
{
    if (unit->pathPorts != nullptr)
        return unit->pathPorts;
    unsigned n = pv_listSize(&unit->paths);
    // A unit of a few paths looks them up directly: a list for it would
    // cost more than it saves.
    if (n < kPathPortsFrom)
        return nullptr;
    PtrVector* ports = vectorCreate(n > 0 ? static_cast<int>(n) : 1);
    if (ports == nullptr)
        return nullptr;
    for (unsigned i = 0; i < n; i++) {
        const char* value = static_cast<const char*>(
            quillt_textMapGet(topo->devicePathTable, pv_listAt<const char>(&unit->paths, i)));
        HBAEntry* hba = lookupCut<HBAEntry>(topo->hbaTable, value, QUILLT_WWN_LEN);
        if (vectorAppend(ports, hba != nullptr ? static_cast<void*>(hba) : &kNoPort) == nullptr) {
            vectorDestroy(ports);
            return nullptr;
        }
    }
    unit->pathPorts = ports;
    if (n >= QUILLT_INDEX_FROM && (unit->pathIndex = quillt_createTextMap()) != nullptr) {
        for (unsigned i = 0; i < n; i++) {
            void* port = vectorElementAt(ports, static_cast<int>(i));
            if (port != &kNoPort && quillt_textMapPut(unit->pathIndex, static_cast<HBAEntry*>(port)->wwn,
                                                      pv_listAt(&unit->paths, i)) == nullptr) {
                quillt_destroyTextMap(unit->pathIndex); // short of memory: scan instead
                unit->pathIndex = nullptr;
                break;
            }
        }
    }
    return ports;
}

// " [word]" after the label of a port whose state is known and not
// online; nothing when no state line was read.
struct StateMark {
    char text[24];
};
StateMark stateMark(const Topology* topo, const char* state)
{
    StateMark m {};
    if (topo->withStates && audit_stateOfWord(state) == AUDIT_STATE_DOWN)
        snprintf(m.text, sizeof m.text, " [%s]", state);
    return m;
}

// The first OS device path of the unit that goes through this adapter port.
void add_path_to_lun(Topology* topo, Node* lunNode, HBAEntry* hba, LunEntry* unit)
{
    PtrVector* ports = pathPortsOf(topo, unit);
    if (unit->pathIndex != nullptr) {
        const char* path = static_cast<const char*>(quillt_textMapGet(unit->pathIndex, hba->wwn));
        if (path != nullptr)
            quillt_insertFirstChild(lunNode, quillt_createLabelledNode("%s", path));
        return;
    }
    unsigned n = pv_listSize(&unit->paths);
    for (unsigned i = 0; i < n; i++) {
        const char* path = pv_listAt<const char>(&unit->paths, i);
        bool through =
            ports != nullptr
                ? vectorElementAt(ports, static_cast<int>(i)) == hba
                : isAdapterPort(static_cast<const char*>(quillt_textMapGet(topo->devicePathTable, path)),
                                hba);
        if (!through)
            continue;
        quillt_insertFirstChild(lunNode, quillt_createLabelledNode("%s", path));
        return;
    }
}

void add_lun_to_device(Topology* topo, Node* deviceNode, HBAEntry* hba, LunEntry* unit)
{
    // A LUN without a LUID shows by its number, the LUN key's second part.
    const char* colon = strchr(unit->lunKey, ':');
    Node* node = unit->luid[0] != '\0' || colon == nullptr
                     ? quillt_createLabelledNode("Lun %s %s", unit->luid, unit->capacity)
                     : quillt_createLabelledNode("Lun <no LUID> %s %s", colon + 1, unit->capacity);
    if (node == nullptr)
        return;
    quillt_insertFirstChild(deviceNode, node);
    add_path_to_lun(topo, node, hba, unit);
}

void add_device_to_hba(Topology* topo, Node* attach, HBAEntry* hba, DeviceEntry* device)
{
    Node* node = quillt_createLabelledNode("Device %s [%s]%s", device->productId, device->wwn,
                                           stateMark(topo, pv_targetState(hba, device->wwn)).text);
    if (node == nullptr)
        return;
    quillt_insertFirstChild(attach, node);
    unsigned n = vectorSize(device->luns);
    for (unsigned i = 0; i < n; i++)
        add_lun_to_device(topo, node, hba, vectorAt<LunEntry>(device->luns, i));
}

void add_switch_to_hba(Node* attach, SwitchEntry* sw)
{
    Node* node = quillt_createLabelledNode("Switch %s [%s]", sw->logicalName, sw->wwn);
    if (node == nullptr)
        return;
    quillt_insertFirstChild(attach, node);
}

void processHBAEntry(Topology* topo, Node* hostNode, HBAEntry* hba)
{
    Node* node = quillt_createLabelledNode("HBA [%s] %s%s", hba->wwn, hba->osDeviceName,
                                           stateMark(topo, hba->state).text);
    if (node == nullptr)
        return;
    quillt_insertFirstChild(hostNode, node);
    Node* attach = node;
    if (hba->fabricName[0] != '\0') {
        Node* fabric = hba->switchName[0] != '\0'
                           ? quillt_createLabelledNode("Fabric [%s] (%s)", hba->fabricName, hba->switchName)
                           : quillt_createLabelledNode("Fabric [%s] ", hba->fabricName);
        if (fabric != nullptr) {
            quillt_insertFirstChild(node, fabric);
            attach = fabric;
        }
    }
    unsigned n = vectorSize(hba->switches);
    for (unsigned i = 0; i < n; i++)
        add_switch_to_hba(attach, vectorAt<SwitchEntry>(hba->switches, i));
    n = vectorSize(hba->devices);
    for (unsigned i = 0; i < n; i++)
        add_device_to_hba(topo, attach, hba, vectorAt<DeviceEntry>(hba->devices, i));
}

void processHostEntry(Topology* topo, HostEntry* host)
{
    Node* root = quillt_createLabelledNode("%s", host->name);
    if (root == nullptr)
        return;
    if (vectorAppend(topo->trees, root) == nullptr) {
        quillt_destroyNode(root);
        return;
    }
    unsigned n = pv_listSize(&host->hbas);
    for (unsigned i = 0; i < n; i++)
        processHBAEntry(topo, root, pv_listAt<HBAEntry>(&host->hbas, i));
}

} // namespace

const ArgHandler ArgHandlerTable[QUILLT_HANDLER_COUNT] = {
    nop_handler, a_handler, l_handler, t_handler, A_handler, S_handler, i_handler,
    b_handler,   s_handler, f_handler, L_handler, p_handler, c_handler, n_handler,
    F_handler,   P_handler, x_handler, u_handler, v_handler, r_handler,
};

HostEntry* addHostEntry(Topology* topo, const char* name)
{
    return topo == nullptr ? nullptr
                           : addEntry<HostEntry>(topo->hostIndex, topo->hostTable, name, QUILLT_HOSTNAME_LEN,
                                                 quillt_createHostEntry, quillt_destroyHostEntry,
                                                 [](HostEntry* e) -> const char* { return e->name; });
}

HBAEntry* addHBAEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr ? nullptr
                           : addEntry<HBAEntry>(topo->hbaTable, nullptr, wwn, QUILLT_WWN_LEN,
                                                quillt_createHBAEntry, quillt_destroyHBAEntry,
                                                [](HBAEntry* e) -> const char* { return e->wwn; });
}

DeviceEntry* addDeviceEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr ? nullptr
                           : addEntry<DeviceEntry>(topo->deviceTable, nullptr, wwn, QUILLT_WWN_LEN,
                                                   quillt_createDeviceEntry, quillt_destroyDeviceEntry,
                                                   [](DeviceEntry* e) -> const char* { return e->wwn; });
}

SwitchEntry* addSwitchEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr ? nullptr
                           : addEntry<SwitchEntry>(topo->switchIndex, topo->switchTable, wwn, QUILLT_WWN_LEN,
                                                   quillt_createSwitchEntry, quillt_destroySwitchEntry,
                                                   [](SwitchEntry* e) -> const char* { return e->wwn; });
}

LunEntry* addLunEntry(Topology* topo, const char* luid)
{
    return topo == nullptr ? nullptr
                           : addEntry<LunEntry>(topo->lunTable, nullptr, luid, QUILLT_LUID_LEN,
                                                quillt_createLunEntry, quillt_destroyLunEntry,
                                                [](LunEntry* e) -> const char* { return e->luid; });
}

SwitchPortEntry* addSwitchPortEntry(Topology* topo, const char* wwn, SwitchEntry* owner)
{
    if (topo == nullptr)
        return nullptr;
    return addEntry<SwitchPortEntry>(
        topo->switchPortTable, nullptr, wwn, QUILLT_WWN_LEN,
        [owner](const char* name) { return quillt_createSwitchPortEntry(name, owner); },
        quillt_destroySwitchPortEntry, [](SwitchPortEntry* e) -> const char* { return e->wwn; });
}

void process_switch_info(Topology* topo)
{
    if (topo == nullptr)
        return;
    htableEachValue<SwitchEntry>(topo->switchTable,
                                 [topo](SwitchEntry* sw) { update_connected_HBAs(topo, sw); });
}

void build_trees(Topology* topo)
{
    if (topo == nullptr)
        return;
    htableEachValue<HostEntry>(topo->hostTable, [topo](HostEntry* host) { processHostEntry(topo, host); });
}

Topology* quillt_build_topology(QueryArgument** args, unsigned count)
{
    if (args == nullptr)
        return nullptr;
    Topology* topo = quillt_createTopology();
    if (topo == nullptr)
        return nullptr;
    for (unsigned i = 0; i < count; i++) {
        QueryArgument* arg = args[i];
        if (arg != nullptr && arg->type >= 0 && arg->type < QUILLT_HANDLER_COUNT)
            ArgHandlerTable[arg->type](topo, arg);
    }
    process_switch_info(topo);
    build_trees(topo);
    return topo;
}

// --- Switch view ---

int portInSwitch(SwitchEntry* sw, SwitchPortEntry* port)
{
    if (sw == nullptr || port == nullptr)
        return 0;
    return quillt_listHasKey(sw->ports, &sw->portIndex, portKeyOf, port->wwn);
}

int attachedInSwitchPort(SwitchPortEntry* port, const char* wwn)
{
    if (port == nullptr || wwn == nullptr)
        return 0;
    return quillt_listHasKey(port->attached, &port->attachedIndex, textKeyOf, wwn);
}

int switch_port_cmpf(const void* a, const void* b)
{
    const SwitchPortEntry* p = *static_cast<SwitchPortEntry* const*>(a);
    const SwitchPortEntry* q = *static_cast<SwitchPortEntry* const*>(b);
    bool pUnknown = p->portNumber == -1, qUnknown = q->portNumber == -1;
    if (pUnknown != qUnknown)
        return pUnknown ? -1 : 1;
    if (pUnknown)
        return strcmp(p->wwn, q->wwn); // strcmp compares bytes as unsigned
    // Numbers are compared as they are printed: unsigned.
    uint32_t m = static_cast<uint32_t>(p->portNumber), n = static_cast<uint32_t>(q->portNumber);
    return m < n ? -1 : (m > n ? 1 : 0);
}

void get_attached_labels(Topology* topo, Sbuf* text, PtrVector* attached)
{
    if (topo == nullptr || text == nullptr)
        return;
    unsigned n = vectorSize(attached);
    for (unsigned i = 0; i < n; i++) {
        const char* wwn = vectorAt<const char>(attached, i);
        if (lookupCut<HBAEntry>(topo->hbaTable, wwn, QUILLT_WWN_LEN) != nullptr) {
            sbufPrintf(text, "HBA[%s] ", wwn);
        } else if (SwitchEntry* sw = lookupCut<SwitchEntry>(topo->switchIndex, wwn, QUILLT_WWN_LEN)) {
            sbufPrintf(text, "Switch[%s] ", sw->logicalName[0] != '\0' ? sw->logicalName : sw->wwn);
        } else if (SwitchPortEntry* port =
                       lookupCut<SwitchPortEntry>(topo->switchPortTable, wwn, QUILLT_WWN_LEN)) {
            const SwitchEntry* owner = port->owner;
            const char* name =
                owner == nullptr ? wwn : (owner->logicalName[0] != '\0' ? owner->logicalName : owner->wwn);
            sbufPrintf(text, "Switch[%s] ", name);
        } else if (DeviceEntry* device = lookupCut<DeviceEntry>(topo->deviceTable, wwn, QUILLT_WWN_LEN)) {
            sbufPrintf(text, "Device[%s %s] ", device->productId, device->wwn);
        } else {
            sbufPrintf(text, "UnknownWWN[%s] ", wwn);
        }
    }
}

void displaySwitchConnectivity(FILE* out, Topology* topo, SwitchEntry* sw)
{
    if (out == nullptr || topo == nullptr || sw == nullptr)
        return;
    fprintf(out, "----------------------------------------------------------------------------\n");
    fprintf(out, "Switch Physical Connectivity\n\n");
    fprintf(out, "Switch %s [%s]\n\n", sw->logicalName, sw->wwn);
    unsigned n = vectorSize(sw->ports);
    if (n == 0) {
        fprintf(out, "<no information available>\n\n");
        return;
    }
    void** ports = vectorToArray(sw->ports);
    if (ports == nullptr)
        return;
    // A stable sort, so that ports of equal number keep their order.
    std::stable_sort(ports, ports + n, [](void* a, void* b) { return switch_port_cmpf(&a, &b) < 0; });
    // The attached text grows as needed: a loop port may list many ports.
    Sbuf* text = sbufCreate(256);
    for (unsigned i = 0; i < n; i++) {
        SwitchPortEntry* port = static_cast<SwitchPortEntry*>(ports[i]);
        char number[16];
        if (port->portNumber == -1)
            snprintf(number, sizeof number, "??");
        else
            snprintf(number, sizeof number, "%2u", static_cast<unsigned>(port->portNumber));
        sbufClear(text);
        get_attached_labels(topo, text, port->attached);
        const char* attachedText = text != nullptr ? sbufGetString(text) : "";
        fprintf(out, "Port %s [%s]: %s\n", number, port->wwn, attachedText);
    }
    sbufDestroy(text);
    free(ports);
}

void quillt_displayAllSwitchConnectivity(FILE* out, Topology* topo)
{
    if (out == nullptr || topo == nullptr)
        return;
    htableEachValue<SwitchEntry>(topo->switchTable,
                                 [out, topo](SwitchEntry* sw) { displaySwitchConnectivity(out, topo, sw); });
}
