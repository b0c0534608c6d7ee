// pathview's topology model: the Topology record, its entries, the text
// map behind its lookups and the repeat checks of long lists, and the
// building of the model from query-argument lines.
#include "topo_data.h"

#include "pv_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "audit.h"
#include "node.h"

// Open addressing with linear probing over a power-of-two array. The
// keys' hashes are an array of their own, in front of the slots in the
// same block: probes read the dense hashes and touch a slot (and compare
// texts) only when a hash matches, and growing never hashes a text again.
// A stored hash is never 0, which marks a free slot.
struct TextMap {
    struct Slot {
        const char* key;
        void* value;
    };
    uint32_t* hashes; // capacity of them, then the slots
    Slot* slots;
    uint32_t capacity;
    uint32_t count; // at most three quarters of the capacity
};

namespace {

constexpr uint32_t kMapFirstCapacity = 16;

uint32_t textHash(const char* text)
{
    uint32_t h = 2166136261u; // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h != 0 ? h : 1;
}

// Hashes and slots for capacity keys (a power of two of at least 16, so
// the slots are aligned after the hashes); false when short of memory.
bool allocSlots(TextMap* map, uint32_t capacity)
{
    static_assert(kMapFirstCapacity * sizeof(uint32_t) % alignof(TextMap::Slot) == 0, "slots are aligned");
    void* block = calloc(capacity, sizeof(uint32_t) + sizeof(TextMap::Slot));
    if (block == nullptr)
        return false;
    map->hashes = static_cast<uint32_t*>(block);
    map->slots = reinterpret_cast<TextMap::Slot*>(map->hashes + capacity);
    map->capacity = capacity;
    return true;
}

// The slot of the key, or the free slot where it would go.
uint32_t slotOf(const TextMap* map, const char* key, uint32_t hash)
{
    uint32_t mask = map->capacity - 1;
    uint32_t i = hash & mask;
    for (;;) {
        uint32_t h = map->hashes[i];
        if (h == 0 || (h == hash && strcmp(map->slots[i].key, key) == 0))
            return i;
        i = (i + 1) & mask;
    }
}

int growMap(TextMap* map)
{
    uint32_t capacity = map->capacity * 2;
    if (capacity == 0)
        return -1;
    TextMap old = *map;
    if (!allocSlots(map, capacity))
        return -1;
    uint32_t mask = capacity - 1;
    for (uint32_t i = 0; i < old.capacity; i++) {
        uint32_t h = old.hashes[i];
        if (h == 0)
            continue;
        uint32_t j = h & mask;
        while (map->hashes[j] != 0)
            j = (j + 1) & mask;
        map->hashes[j] = h;
        map->slots[j] = old.slots[i];
    }
    free(old.hashes);
    return 0;
}

// An index of the keys of every element, or null when memory is short.
TextMap* indexBuild(PtrVector* list, ListKeyFn keyOf)
{
    TextMap* index = pv_createTextMap();
    if (index == nullptr)
        return nullptr;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++) {
        const char* key = keyOf(vectorElementAt(list, static_cast<int>(i)));
        if (pv_textMapPut(index, key, const_cast<char*>(key)) == nullptr) {
            pv_destroyTextMap(index);
            return nullptr;
        }
    }
    return index;
}

// A zero-filled record; null when short of memory.
template <typename T>
T* allocEntry()
{
    return static_cast<T*>(calloc(1, sizeof(T)));
}

} // namespace

const char* pv_targetState(const HBAEntry* hba, const char* targetWwn)
{
    if (hba == nullptr || targetWwn == nullptr)
        return "";
    const char* state = static_cast<const char*>(pv_textMapGet(hba->targetStates, targetWwn));
    return state != nullptr ? state : "";
}

const char* pv_lunName(const LunEntry* lun)
{
    if (lun == nullptr)
        return "";
    return lun->luid[0] != '\0' ? lun->luid : lun->lunKey;
}

char* pv_cutName(char* buf, const char* text, size_t maxLen)
{
    if (text == nullptr)
        text = "";
    size_t n = strnlen(text, maxLen);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

TextMap* pv_createTextMap(void)
{
    TextMap* map = static_cast<TextMap*>(calloc(1, sizeof(TextMap)));
    if (map == nullptr)
        return nullptr;
    if (!allocSlots(map, kMapFirstCapacity)) {
        free(map);
        return nullptr;
    }
    return map;
}

void pv_destroyTextMap(TextMap* map)
{
    if (map == nullptr)
        return;
    free(map->hashes);
    free(map);
}

void* pv_textMapGet(const TextMap* map, const char* key)
{
    if (map == nullptr || key == nullptr)
        return nullptr;
    return map->slots[slotOf(map, key, textHash(key))].value;
}

void* pv_textMapPut(TextMap* map, const char* key, void* value)
{
    if (map == nullptr || key == nullptr || value == nullptr)
        return nullptr;
    uint32_t hash = textHash(key);
    uint32_t i = slotOf(map, key, hash);
    if (map->hashes[i] != 0)
        return map->slots[i].value;
    // Keep the load at most three quarters: the probes compare hashes, so
    // the longer probes compare numbers, and big tables stay smaller.
    if ((static_cast<uint64_t>(map->count) + 1) * 4 > static_cast<uint64_t>(map->capacity) * 3) {
        if (growMap(map) != 0)
            return nullptr;
        i = slotOf(map, key, hash);
    }
    map->hashes[i] = hash;
    map->slots[i] = TextMap::Slot {key, value};
    map->count++;
    return value;
}

unsigned pv_textMapSize(const TextMap* map)
{
    return map == nullptr ? 0 : map->count;
}

void pv_textMapApply(TextMap* map, void (*fn)(void* key, void* value))
{
    if (map == nullptr || fn == nullptr)
        return;
    for (uint32_t i = 0; i < map->capacity; i++)
        if (map->hashes[i] != 0)
            fn(const_cast<char*>(map->slots[i].key), map->slots[i].value);
}

int pv_listHasKey(PtrVector* list, TextMap** index, ListKeyFn keyOf, const char* key)
{
    if (list == nullptr || keyOf == nullptr || key == nullptr)
        return 0;
    if (index != nullptr && *index == nullptr && vectorSize(list) >= PV_INDEX_FROM)
        *index = indexBuild(list, keyOf); // stays null when short of memory: scan
    if (index != nullptr && *index != nullptr)
        return pv_textMapGet(*index, key) != nullptr;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++)
        if (strcmp(keyOf(vectorElementAt(list, static_cast<int>(i))), key) == 0)
            return 1;
    return 0;
}

int pv_listAppend(PtrVector** list, TextMap** index, ListKeyFn keyOf, void* element)
{
    if (list == nullptr || keyOf == nullptr || element == nullptr)
        return -1;
    if (pv_listPush(list, element) != 0)
        return -1;
    const char* key = keyOf(element);
    if (index != nullptr && *index != nullptr &&
        pv_textMapPut(*index, key, const_cast<char*>(key)) == nullptr) {
        // An index that misses a key would give wrong answers: drop it and
        // let the checks scan again.
        pv_destroyTextMap(*index);
        *index = nullptr;
    }
    return 0;
}

namespace {

// A zero-filled record of type T followed by the given names, each cut to
// maxLen and ended, in one allocation; *names[i] points at the copies.
// Null when short of memory.
template <typename T>
T* allocWithNames(size_t maxLen, std::initializer_list<std::pair<const char**, const char*>> names)
{
    size_t extra = 0;
    for (const auto& n : names)
        extra += strnlen(n.second != nullptr ? n.second : "", maxLen) + 1;
    T* e = static_cast<T*>(calloc(1, sizeof(T) + extra));
    if (e == nullptr)
        return nullptr;
    char* text = reinterpret_cast<char*>(e + 1);
    for (const auto& n : names) {
        *n.first = text;
        text += strlen(pv_cutName(text, n.second, maxLen)) + 1;
    }
    return e;
}

} // namespace

const char* pv_keepText(Topology* topo, const char* text, size_t maxLen)
{
    if (text == nullptr)
        return "";
    if (strnlen(text, maxLen + 1) <= maxLen)
        return text;
    char* copy = static_cast<char*>(malloc(maxLen + 1));
    if (copy == nullptr)
        return "";
    pv_cutName(copy, text, maxLen);
    if (topo == nullptr || pv_listPush(&topo->cutTexts, copy) != 0) {
        free(copy);
        return "";
    }
    return copy;
}

int pv_listPush(PtrVector** list, void* element)
{
    if (list == nullptr || element == nullptr)
        return -1;
    // Most lists stay short: a host's adapter ports, a unit's paths.
    if (*list == nullptr && (*list = vectorCreate(2)) == nullptr)
        return -1;
    return vectorAppend(*list, element) != nullptr ? 0 : -1;
}

unsigned pv_listSize(const PvList* list)
{
    if (list == nullptr)
        return 0;
    return list->many != nullptr ? vectorSize(list->many) : (list->single != nullptr ? 1u : 0u);
}

void* pv_listAt(const PvList* list, unsigned index)
{
    if (list == nullptr)
        return nullptr;
    if (list->many != nullptr)
        return vectorElementAt(list->many, static_cast<int>(index));
    return index == 0 ? list->single : nullptr;
}

int pv_listAdd(PvList* list, void* element)
{
    if (list == nullptr || element == nullptr)
        return -1;
    if (list->many == nullptr && list->single == nullptr) {
        list->single = element;
        return 0;
    }
    if (list->many == nullptr) {
        PtrVector* many = vectorCreate(4);
        if (many == nullptr || vectorAppend(many, list->single) == nullptr) {
            vectorDestroy(many);
            return -1;
        }
        list->many = many;
        list->single = nullptr;
    }
    return vectorAppend(list->many, element) != nullptr ? 0 : -1;
}

void pv_listFree(PvList* list)
{
    if (list == nullptr)
        return;
    vectorDestroy(list->many);
    *list = PvList {};
}

HostEntry* pv_createHostEntry(const char* name)
{
    HostEntry* e = nullptr;
    const char* text = nullptr;
    e = allocWithNames<HostEntry>(PV_HOSTNAME_LEN, {{&text, name}});
    if (e != nullptr)
        e->name = text;
    return e;
}

HBAEntry* pv_createHBAEntry(const char* wwn)
{
    HBAEntry* e = allocEntry<HBAEntry>();
    if (e == nullptr)
        return nullptr;
    pv_cutName(e->wwn, wwn, PV_WWN_LEN);
    e->osDeviceName = e->switchName = e->state = e->speed = "";
    return e;
}

SwitchEntry* pv_createSwitchEntry(const char* wwn)
{
    SwitchEntry* e = allocEntry<SwitchEntry>();
    if (e == nullptr)
        return nullptr;
    pv_cutName(e->wwn, wwn, PV_WWN_LEN);
    e->logicalName = "";
    return e;
}

SwitchPortEntry* pv_createSwitchPortEntry(const char* wwn, SwitchEntry* owner)
{
    SwitchPortEntry* e = allocEntry<SwitchPortEntry>();
    if (e == nullptr)
        return nullptr;
    pv_cutName(e->wwn, wwn, PV_WWN_LEN);
    e->portNumber = -1;
    e->owner = owner;
    return e;
}

DeviceEntry* pv_createDeviceEntry(const char* wwn)
{
    DeviceEntry* e = allocEntry<DeviceEntry>();
    if (e == nullptr)
        return nullptr;
    pv_cutName(e->wwn, wwn, PV_WWN_LEN);
    return e;
}

LunEntry* pv_createLunEntry(const char* luid)
{
    const char* text = nullptr;
    LunEntry* e = allocWithNames<LunEntry>(PV_LUID_LEN, {{&text, luid}});
    if (e == nullptr)
        return nullptr;
    e->luid = text;
    e->lunKey = e->capacity = "";
    return e;
}

LunEntry* pv_createKeyedLunEntry(const char* lunKey)
{
    const char* text = nullptr;
    LunEntry* e = allocWithNames<LunEntry>(PV_LUID_LEN, {{&text, lunKey}});
    if (e == nullptr)
        return nullptr;
    e->lunKey = text;
    e->luid = e->capacity = "";
    return e;
}

void pv_destroyHostEntry(HostEntry* e)
{
    if (e == nullptr)
        return;
    pv_listFree(&e->hbas);
    free(e);
}

void pv_destroyHBAEntry(HBAEntry* e)
{
    if (e == nullptr)
        return;
    pv_destroyTextMap(e->targetStates);
    vectorDestroy(e->switches);
    vectorDestroy(e->devices);
    free(e);
}

void pv_destroySwitchEntry(SwitchEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->ports);
    pv_destroyTextMap(e->portIndex);
    free(e);
}

void pv_destroySwitchPortEntry(SwitchPortEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->attached);
    pv_destroyTextMap(e->attachedIndex);
    free(e);
}

void pv_destroyDeviceEntry(DeviceEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->luns);
    pv_destroyTextMap(e->lunIndex);
    free(e);
}

void pv_destroyLunEntry(LunEntry* e)
{
    if (e == nullptr)
        return;
    pv_listFree(&e->paths);
    if (e->pathPorts != nullptr) {
        vectorDestroy(e->pathPorts->ports);
        pv_destroyTextMap(e->pathPorts->index);
        free(e->pathPorts);
    }
    free(e);
}

namespace {

// pv_textMapApply callbacks that destroy one value.
void destroyHbaEntries(void*, void* value)
{
    pv_destroyHBAEntry(static_cast<HBAEntry*>(value));
}
void destroySwitchPortEntries(void*, void* value)
{
    pv_destroySwitchPortEntry(static_cast<SwitchPortEntry*>(value));
}
void destroyDeviceEntries(void*, void* value)
{
    pv_destroyDeviceEntry(static_cast<DeviceEntry*>(value));
}
void destroyLunEntries(void*, void* value)
{
    pv_destroyLunEntry(static_cast<LunEntry*>(value));
}

} // namespace

Topology* pv_createTopology(void)
{
    Topology* topo = static_cast<Topology*>(calloc(1, sizeof(Topology)));
    if (topo == nullptr)
        return nullptr;
    topo->trees = vectorCreate(8);
    topo->hostTable = htableCreateStringTable(PV_HOST_BUCKETS);
    topo->switchTable = htableCreateStringTable(PV_TABLE_BUCKETS);
    TextMap** maps[] = {&topo->hbaTable,      &topo->switchPortTable, &topo->deviceTable, &topo->lunTable,
                        &topo->lunKeyTable,   &topo->devicePathTable, &topo->hostIndex,   &topo->switchIndex,
                        &topo->keyedLunTable, &topo->keyCapacity};
    bool ok = topo->trees != nullptr && topo->hostTable != nullptr && topo->switchTable != nullptr;
    for (TextMap** m : maps)
        ok = (*m = pv_createTextMap()) != nullptr && ok;
    if (!ok) {
        pv_destroyTopology(topo); // the tables are still empty
        return nullptr;
    }
    return topo;
}

void pv_destroyTopology(Topology* topo)
{
    if (topo == nullptr)
        return;
    vectorApply(topo->trees, [](void* n) { pv_destroyNode(static_cast<Node*>(n)); });
    htableEachValue<HostEntry>(topo->hostTable, pv_destroyHostEntry);
    pv_textMapApply(topo->hbaTable, destroyHbaEntries);
    htableEachValue<SwitchEntry>(topo->switchTable, pv_destroySwitchEntry);
    pv_textMapApply(topo->switchPortTable, destroySwitchPortEntries);
    pv_textMapApply(topo->deviceTable, destroyDeviceEntries);
    pv_textMapApply(topo->lunTable, destroyLunEntries);
    pv_textMapApply(topo->keyedLunTable, destroyLunEntries);
    vectorApply(topo->cutTexts, free);
    vectorDestroy(topo->cutTexts);
    vectorDestroy(topo->trees);
    htableDestroy(topo->hostTable);
    htableDestroy(topo->switchTable);
    for (TextMap* m :
         {topo->hbaTable, topo->switchPortTable, topo->deviceTable, topo->lunTable, topo->lunKeyTable,
          topo->devicePathTable, topo->hostIndex, topo->switchIndex, topo->keyedLunTable, topo->keyCapacity})
        pv_destroyTextMap(m);
    free(topo);
}

// --- Building from lines ---
//
// The lines come sorted by ascending type number and each goes to the
// handler of its type (topo_data.h says why that order matters).

namespace {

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
    T* e = pv_lookupCut<T>(index, name, maxLen);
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
    if (pv_textMapPut(index, keyOf(e), e) == nullptr) {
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

// 1 when the switch's ports hold a port with the same WWN, else 0.
int portInSwitch(SwitchEntry* sw, SwitchPortEntry* port)
{
    if (sw == nullptr || port == nullptr)
        return 0;
    return pv_listHasKey(sw->ports, &sw->portIndex, portKeyOf, port->wwn);
}

// 1 when the text is among the port's attached WWNs, else 0.
int attachedInSwitchPort(SwitchPortEntry* port, const char* wwn)
{
    if (port == nullptr || wwn == nullptr)
        return 0;
    return pv_listHasKey(port->attached, &port->attachedIndex, textKeyOf, wwn);
}

// The entry of this name, created and inserted first when there is none;
// null when it cannot be created (the table is then unchanged). Names are
// cut to the entry's field before the lookup. The owner of a switch port
// is set only when its entry is created.
HostEntry* addHostEntry(Topology* topo, const char* name)
{
    return topo == nullptr ? nullptr
                           : addEntry<HostEntry>(topo->hostIndex, topo->hostTable, name, PV_HOSTNAME_LEN,
                                                 pv_createHostEntry, pv_destroyHostEntry,
                                                 [](HostEntry* e) -> const char* { return e->name; });
}

HBAEntry* addHBAEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr
               ? nullptr
               : addEntry<HBAEntry>(topo->hbaTable, nullptr, wwn, PV_WWN_LEN, pv_createHBAEntry,
                                    pv_destroyHBAEntry, [](HBAEntry* e) -> const char* { return e->wwn; });
}

DeviceEntry* addDeviceEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr ? nullptr
                           : addEntry<DeviceEntry>(topo->deviceTable, nullptr, wwn, PV_WWN_LEN,
                                                   pv_createDeviceEntry, pv_destroyDeviceEntry,
                                                   [](DeviceEntry* e) -> const char* { return e->wwn; });
}

SwitchEntry* addSwitchEntry(Topology* topo, const char* wwn)
{
    return topo == nullptr ? nullptr
                           : addEntry<SwitchEntry>(topo->switchIndex, topo->switchTable, wwn, PV_WWN_LEN,
                                                   pv_createSwitchEntry, pv_destroySwitchEntry,
                                                   [](SwitchEntry* e) -> const char* { return e->wwn; });
}

LunEntry* addLunEntry(Topology* topo, const char* luid)
{
    return topo == nullptr
               ? nullptr
               : addEntry<LunEntry>(topo->lunTable, nullptr, luid, PV_LUID_LEN, pv_createLunEntry,
                                    pv_destroyLunEntry, [](LunEntry* e) -> const char* { return e->luid; });
}

SwitchPortEntry* addSwitchPortEntry(Topology* topo, const char* wwn, SwitchEntry* owner)
{
    if (topo == nullptr)
        return nullptr;
    return addEntry<SwitchPortEntry>(
        topo->switchPortTable, nullptr, wwn, PV_WWN_LEN,
        [owner](const char* name) { return pv_createSwitchPortEntry(name, owner); },
        pv_destroySwitchPortEntry, [](SwitchPortEntry* e) -> const char* { return e->wwn; });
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

void handleNothing(Topology*, QueryArgument*) { }

void handleAdapter(Topology* topo, QueryArgument* arg)
{
    HostEntry* host = addHostEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (host != nullptr && port != nullptr)
        pv_listAdd(&host->hbas, port);
}

void handleLuid(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg1);
    LunEntry* unit = addLunEntry(topo, arg->arg2);
    if (device == nullptr || unit == nullptr)
        return;
    if (!pv_listHasKey(device->luns, &device->lunIndex, lunKeyOf, unit->luid))
        pv_listAppend(&device->luns, &device->lunIndex, lunKeyOf, unit);
}

void handleTarget(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (device != nullptr && port != nullptr)
        pv_listPush(&port->devices, device);
}

void handleAdapterFabric(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        pv_cutName(port->fabricName, arg->arg2, PV_WWN_LEN);
}

void handleIeFabric(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw != nullptr)
        pv_cutName(sw->fabricName, arg->arg2, PV_WWN_LEN);
}

void handleIe(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg2);
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (sw != nullptr && port != nullptr)
        pv_listPush(&port->switches, sw);
}

void handleAdapterDevice(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->osDeviceName = pv_keepText(topo, arg->arg2, PV_NAME_LEN);
}

void handleIeName(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw != nullptr)
        sw->logicalName = pv_keepText(topo, arg->arg2, PV_NAME_LEN);
}

void handleTargetProduct(Topology* topo, QueryArgument* arg)
{
    DeviceEntry* device = addDeviceEntry(topo, arg->arg1);
    if (device != nullptr)
        pv_cutName(device->productId, arg->arg2, PV_PRODUCT_LEN);
}

// A LUN key is a target port WWN and a LUN number joined by a colon; a
// LUID is hexadecimal digits alone.
bool isLunKey(const char* text)
{
    return text != nullptr && strchr(text, ':') != nullptr;
}

void handleLuidCapacity(Topology* topo, QueryArgument* arg)
{
    // The capacity of a LUN without a LUID, named by its LUN key.
    if (isLunKey(arg->arg1)) {
        pv_textMapPut(topo->keyCapacity, arg->arg1, lineText(arg->arg2));
        return;
    }
    LunEntry* unit = addLunEntry(topo, arg->arg1);
    if (unit != nullptr)
        unit->capacity = pv_keepText(topo, arg->arg2, PV_CAPACITY_LEN);
}

void handleIePort(Topology* topo, QueryArgument* arg)
{
    SwitchEntry* sw = addSwitchEntry(topo, arg->arg1);
    if (sw == nullptr)
        return;
    SwitchPortEntry* port = addSwitchPortEntry(topo, arg->arg2, sw);
    if (port != nullptr && !portInSwitch(sw, port))
        pv_listAppend(&sw->ports, &sw->portIndex, portKeyOf, port);
}

void handleAttached(Topology* topo, QueryArgument* arg)
{
    SwitchPortEntry* port = pv_lookupCut<SwitchPortEntry>(topo->switchPortTable, arg->arg1, PV_WWN_LEN);
    if (port == nullptr || attachedInSwitchPort(port, arg->arg2))
        return;
    pv_listAppend(&port->attached, &port->attachedIndex, textKeyOf, lineText(arg->arg2));
}

void handlePortNumber(Topology* topo, QueryArgument* arg)
{
    SwitchPortEntry* port = pv_lookupCut<SwitchPortEntry>(topo->switchPortTable, arg->arg1, PV_WWN_LEN);
    uint32_t number;
    if (port != nullptr && readUnsigned(arg->arg2, &number))
        port->portNumber = static_cast<int32_t>(number);
}

void handleLuidLunKey(Topology* topo, QueryArgument* arg)
{
    // The first LUID given for a LUN key wins.
    pv_textMapPut(topo->lunKeyTable, arg->arg2, lineText(arg->arg1));
}

// The LUN without a LUID of this key, created (with the capacity an L line
// gave it, and in its target port's luns when that port is known) when
// there is none; null when memory is short.
LunEntry* keyedLunOf(Topology* topo, const char* key)
{
    LunEntry* unit = pv_lookupCut<LunEntry>(topo->keyedLunTable, key, PV_LUID_LEN);
    if (unit != nullptr)
        return unit;
    unit = pv_createKeyedLunEntry(key);
    if (unit == nullptr)
        return nullptr;
    if (pv_textMapPut(topo->keyedLunTable, unit->lunKey, unit) == nullptr) {
        pv_destroyLunEntry(unit);
        return nullptr;
    }
    const char* capacity = static_cast<const char*>(pv_textMapGet(topo->keyCapacity, key));
    unit->capacity = pv_keepText(topo, capacity, PV_CAPACITY_LEN);
    char target[PV_WWN_LEN + 1];
    size_t n = strcspn(key, ":");
    pv_cutName(target, key, n < PV_WWN_LEN ? n : PV_WWN_LEN);
    DeviceEntry* device = static_cast<DeviceEntry*>(pv_textMapGet(topo->deviceTable, target));
    if (device != nullptr && n <= PV_WWN_LEN)
        pv_listAppend(&device->luns, &device->lunIndex, lunKeyOf, unit);
    return unit;
}

void handleLunKeyDevice(Topology* topo, QueryArgument* arg)
{
    const char* luid = static_cast<const char*>(pv_textMapGet(topo->lunKeyTable, arg->arg1));
    LunEntry* unit = luid != nullptr ? pv_lookupCut<LunEntry>(topo->lunTable, luid, PV_LUID_LEN)
                                     : keyedLunOf(topo, arg->arg1);
    if (unit != nullptr)
        pv_listAdd(&unit->paths, lineText(arg->arg2));
}

void handleAdapterScsi(Topology* topo, QueryArgument* arg)
{
    // The first adapter port given for an OS device name wins.
    pv_textMapPut(topo->devicePathTable, arg->arg2, lineText(arg->arg1));
}

void handleAdapterState(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->state = pv_keepText(topo, arg->arg2, PV_STATE_LEN);
    topo->withStates = 1;
}

void handleAdapterSpeed(Topology* topo, QueryArgument* arg)
{
    HBAEntry* port = addHBAEntry(topo, arg->arg1);
    if (port != nullptr)
        port->speed = pv_keepText(topo, arg->arg2, PV_SPEED_LEN);
}

// arg1 is the adapter port WWN and the target port WWN joined by a colon.
void handleTargetState(Topology* topo, QueryArgument* arg)
{
    topo->withStates = 1;
    const char* colon = strchr(arg->arg1, ':');
    if (colon == nullptr)
        return;
    char adapter[PV_WWN_LEN + 1];
    size_t n = static_cast<size_t>(colon - arg->arg1);
    if (n > PV_WWN_LEN)
        return;
    HBAEntry* port = addHBAEntry(topo, pv_cutName(adapter, arg->arg1, n));
    if (port == nullptr)
        return;
    if (port->targetStates == nullptr && (port->targetStates = pv_createTextMap()) == nullptr)
        return;
    // The first state given for a pair wins, as for the other keyed lines.
    pv_textMapPut(port->targetStates, colon + 1, lineText(arg->arg2));
}

// --- Display trees ---

void updateConnectedHBAs(Topology* topo, SwitchEntry* sw)
{
    unsigned nports = vectorSize(sw->ports);
    for (unsigned i = 0; i < nports; i++) {
        SwitchPortEntry* port = vectorAt<SwitchPortEntry>(sw->ports, i);
        unsigned nattached = vectorSize(port->attached);
        for (unsigned j = 0; j < nattached; j++) {
            HBAEntry* hba =
                pv_lookupCut<HBAEntry>(topo->hbaTable, vectorAt<char>(port->attached, j), PV_WWN_LEN);
            if (hba == nullptr)
                continue;
            hba->switchName = sw->logicalName; // already cut to the same field
            if (hba->fabricName[0] == '\0')
                pv_cutName(hba->fabricName, sw->fabricName, PV_WWN_LEN);
        }
    }
}

// True when the adapter port WWN of an x line names this adapter port.
bool isAdapterPort(const char* value, const HBAEntry* hba)
{
    char wwn[PV_WWN_LEN + 1];
    return value != nullptr && strcmp(pv_cutName(wwn, value, PV_WWN_LEN), hba->wwn) == 0;
}

// Units with fewer paths keep no pathPorts.
constexpr unsigned kPathPortsFrom = 4;

// Stands in pathPorts for a path that no x line maps to a known adapter port.
char kNoPort;

// The adapter port of every path of the unit, looked up once per unit
// rather than once per unit and adapter port; null for a unit of few paths
// or when short of memory.
PvPathPorts* pathPortsOf(Topology* topo, LunEntry* unit)
{
    if (unit->pathPorts != nullptr)
        return unit->pathPorts;
    unsigned n = pv_listSize(&unit->paths);
    // A unit of a few paths looks them up directly: a list for it would
    // cost more than it saves.
    if (n < kPathPortsFrom)
        return nullptr;
    PvPathPorts* made = static_cast<PvPathPorts*>(calloc(1, sizeof(PvPathPorts)));
    PtrVector* ports = made != nullptr ? vectorCreate(static_cast<int>(n)) : nullptr;
    if (ports == nullptr) {
        free(made);
        return nullptr;
    }
    for (unsigned i = 0; i < n; i++) {
        const char* value = static_cast<const char*>(
            pv_textMapGet(topo->devicePathTable, pv_listAt<const char>(&unit->paths, i)));
        HBAEntry* hba = pv_lookupCut<HBAEntry>(topo->hbaTable, value, PV_WWN_LEN);
        if (vectorAppend(ports, hba != nullptr ? static_cast<void*>(hba) : &kNoPort) == nullptr) {
            vectorDestroy(ports);
            free(made);
            return nullptr;
        }
    }
    made->ports = ports;
    unit->pathPorts = made;
    if (n >= PV_INDEX_FROM && (made->index = pv_createTextMap()) != nullptr) {
        for (unsigned i = 0; i < n; i++) {
            void* port = vectorElementAt(ports, static_cast<int>(i));
            if (port != &kNoPort && pv_textMapPut(made->index, static_cast<HBAEntry*>(port)->wwn,
                                                  pv_listAt(&unit->paths, i)) == nullptr) {
                pv_destroyTextMap(made->index); // short of memory: scan instead
                made->index = nullptr;
                break;
            }
        }
    }
    return made;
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
void addPathToLun(Topology* topo, Node* lunNode, HBAEntry* hba, LunEntry* unit)
{
    PvPathPorts* known = pathPortsOf(topo, unit);
    PtrVector* ports = known != nullptr ? known->ports : nullptr;
    if (known != nullptr && known->index != nullptr) {
        const char* path = static_cast<const char*>(pv_textMapGet(known->index, hba->wwn));
        if (path != nullptr)
            pv_insertFirstChild(lunNode, pv_createLabelledNode("%s", path));
        return;
    }
    unsigned n = pv_listSize(&unit->paths);
    for (unsigned i = 0; i < n; i++) {
        const char* path = pv_listAt<const char>(&unit->paths, i);
        bool through =
            ports != nullptr
                ? vectorElementAt(ports, static_cast<int>(i)) == hba
                : isAdapterPort(static_cast<const char*>(pv_textMapGet(topo->devicePathTable, path)), hba);
        if (!through)
            continue;
        pv_insertFirstChild(lunNode, pv_createLabelledNode("%s", path));
        return;
    }
}

void addLunToDevice(Topology* topo, Node* deviceNode, HBAEntry* hba, LunEntry* unit)
{
    // A LUN without a LUID shows by its number, the LUN key's second part.
    const char* colon = strchr(unit->lunKey, ':');
    Node* node = unit->luid[0] != '\0' || colon == nullptr
                     ? pv_createLabelledNode("Lun %s %s", unit->luid, unit->capacity)
                     : pv_createLabelledNode("Lun <no LUID> %s %s", colon + 1, unit->capacity);
    if (node == nullptr)
        return;
    pv_insertFirstChild(deviceNode, node);
    addPathToLun(topo, node, hba, unit);
}

void addDeviceToHba(Topology* topo, Node* attach, HBAEntry* hba, DeviceEntry* device)
{
    Node* node = pv_createLabelledNode("Device %s [%s]%s", device->productId, device->wwn,
                                       stateMark(topo, pv_targetState(hba, device->wwn)).text);
    if (node == nullptr)
        return;
    pv_insertFirstChild(attach, node);
    unsigned n = vectorSize(device->luns);
    for (unsigned i = 0; i < n; i++)
        addLunToDevice(topo, node, hba, vectorAt<LunEntry>(device->luns, i));
}

void addSwitchToHba(Node* attach, SwitchEntry* sw)
{
    Node* node = pv_createLabelledNode("Switch %s [%s]", sw->logicalName, sw->wwn);
    if (node == nullptr)
        return;
    pv_insertFirstChild(attach, node);
}

void processHBAEntry(Topology* topo, Node* hostNode, HBAEntry* hba)
{
    Node* node =
        pv_createLabelledNode("HBA [%s] %s%s", hba->wwn, hba->osDeviceName, stateMark(topo, hba->state).text);
    if (node == nullptr)
        return;
    pv_insertFirstChild(hostNode, node);
    Node* attach = node;
    if (hba->fabricName[0] != '\0') {
        Node* fabric = hba->switchName[0] != '\0'
                           ? pv_createLabelledNode("Fabric [%s] (%s)", hba->fabricName, hba->switchName)
                           : pv_createLabelledNode("Fabric [%s] ", hba->fabricName);
        if (fabric != nullptr) {
            pv_insertFirstChild(node, fabric);
            attach = fabric;
        }
    }
    unsigned n = vectorSize(hba->switches);
    for (unsigned i = 0; i < n; i++)
        addSwitchToHba(attach, vectorAt<SwitchEntry>(hba->switches, i));
    n = vectorSize(hba->devices);
    for (unsigned i = 0; i < n; i++)
        addDeviceToHba(topo, attach, hba, vectorAt<DeviceEntry>(hba->devices, i));
}

void processHostEntry(Topology* topo, HostEntry* host)
{
    Node* root = pv_createLabelledNode("%s", host->name);
    if (root == nullptr)
        return;
    if (vectorAppend(topo->trees, root) == nullptr) {
        pv_destroyNode(root);
        return;
    }
    unsigned n = pv_listSize(&host->hbas);
    for (unsigned i = 0; i < n; i++)
        processHBAEntry(topo, root, pv_listAt<HBAEntry>(&host->hbas, i));
}

// One handler per type number; type 0 does nothing.
using ArgHandler = void (*)(Topology* topo, QueryArgument* arg);
const ArgHandler kArgHandlers[PV_HANDLER_COUNT] = {
    handleNothing,      handleAdapter,     handleLuid,          handleTarget,       handleAdapterFabric,
    handleIeFabric,     handleIe,          handleAdapterDevice, handleIeName,       handleTargetProduct,
    handleLuidCapacity, handleIePort,      handleAttached,      handlePortNumber,   handleLuidLunKey,
    handleLunKeyDevice, handleAdapterScsi, handleAdapterState,  handleAdapterSpeed, handleTargetState,
};

// Physical attachment: every adapter port attached to a port of a switch
// gets that switch's logical name, and its fabric name when it has none.
void processSwitchInfo(Topology* topo)
{
    if (topo == nullptr)
        return;
    htableEachValue<SwitchEntry>(topo->switchTable,
                                 [topo](SwitchEntry* sw) { updateConnectedHBAs(topo, sw); });
}

// One root node per host, in host table order, appended to trees.
void buildTrees(Topology* topo)
{
    if (topo == nullptr)
        return;
    htableEachValue<HostEntry>(topo->hostTable, [topo](HostEntry* host) { processHostEntry(topo, host); });
}

} // namespace

Topology* pv_buildTopology(QueryArgument** args, unsigned count)
{
    if (args == nullptr)
        return nullptr;
    Topology* topo = pv_createTopology();
    if (topo == nullptr)
        return nullptr;
    for (unsigned i = 0; i < count; i++) {
        QueryArgument* arg = args[i];
        if (arg != nullptr && arg->type >= 0 && arg->type < PV_HANDLER_COUNT)
            kArgHandlers[arg->type](topo, arg);
    }
    processSwitchInfo(topo);
    buildTrees(topo);
    return topo;
}
