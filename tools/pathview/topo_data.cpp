// pathview's topology model: the Topology record, its entries, and the
// text map behind its lookups and the repeat checks of long lists.
#include "topo_data.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "node.h"

// Open addressing with linear probing over a power-of-two array. Each slot
// keeps the key's hash, so probes compare texts only when the hashes match
// and growing never hashes a text again.
struct TextMap {
    struct Slot {
        const char* key; // null: free
        void* value;
        uint32_t hash;
    };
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
    return h;
}

TextMap::Slot* allocSlots(uint32_t capacity)
{
    return static_cast<TextMap::Slot*>(calloc(capacity, sizeof(TextMap::Slot)));
}

// The slot of the key, or the free slot where it would go.
uint32_t slotOf(const TextMap* map, const char* key, uint32_t hash)
{
    uint32_t mask = map->capacity - 1;
    uint32_t i = hash & mask;
    for (;;) {
        const TextMap::Slot& s = map->slots[i];
        if (s.key == nullptr || (s.hash == hash && strcmp(s.key, key) == 0))
            return i;
        i = (i + 1) & mask;
    }
}

int growMap(TextMap* map)
{
    uint32_t capacity = map->capacity * 2;
    if (capacity == 0)
        return -1;
    TextMap::Slot* slots = allocSlots(capacity);
    if (slots == nullptr)
        return -1;
    TextMap::Slot* old = map->slots;
    uint32_t oldCapacity = map->capacity;
    map->slots = slots;
    map->capacity = capacity;
    uint32_t mask = capacity - 1;
    for (uint32_t i = 0; i < oldCapacity; i++) {
        if (old[i].key == nullptr)
            continue;
        uint32_t j = old[i].hash & mask;
        while (slots[j].key != nullptr)
            j = (j + 1) & mask;
        slots[j] = old[i];
    }
    free(old);
    return 0;
}

// An index of the keys of every element, or null when memory is short.
TextMap* indexBuild(PtrVector* list, ListKeyFn keyOf)
{
    TextMap* index = quillt_createTextMap();
    if (index == nullptr)
        return nullptr;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++) {
        const char* key = keyOf(vectorElementAt(list, static_cast<int>(i)));
        if (quillt_textMapPut(index, key, const_cast<char*>(key)) == nullptr) {
            quillt_destroyTextMap(index);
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
    const char* state = static_cast<const char*>(quillt_textMapGet(hba->targetStates, targetWwn));
    return state != nullptr ? state : "";
}

const char* pv_lunName(const LunEntry* lun)
{
    if (lun == nullptr)
        return "";
    return lun->luid[0] != '\0' ? lun->luid : lun->lunKey;
}

char* quillt_cutName(char* buf, const char* text, size_t maxLen)
{
    if (text == nullptr)
        text = "";
    size_t n = strnlen(text, maxLen);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

TextMap* quillt_createTextMap(void)
{
    TextMap* map = static_cast<TextMap*>(calloc(1, sizeof(TextMap)));
    if (map == nullptr)
        return nullptr;
    map->slots = allocSlots(kMapFirstCapacity);
    if (map->slots == nullptr) {
        free(map);
        return nullptr;
    }
    map->capacity = kMapFirstCapacity;
    return map;
}

void quillt_destroyTextMap(TextMap* map)
{
    if (map == nullptr)
        return;
    free(map->slots);
    free(map);
}

void* quillt_textMapGet(const TextMap* map, const char* key)
{
    if (map == nullptr || key == nullptr)
        return nullptr;
    return map->slots[slotOf(map, key, textHash(key))].value;
}

void* quillt_textMapPut(TextMap* map, const char* key, void* value)
{
    if (map == nullptr || key == nullptr || value == nullptr)
        return nullptr;
    uint32_t hash = textHash(key);
    uint32_t i = slotOf(map, key, hash);
    if (map->slots[i].key != nullptr)
        return map->slots[i].value;
    // Keep the load at most three quarters: each slot holds the hash, so
    // the longer probes compare numbers, and big tables stay smaller.
    if ((static_cast<uint64_t>(map->count) + 1) * 4 > static_cast<uint64_t>(map->capacity) * 3) {
        if (growMap(map) != 0)
            return nullptr;
        i = slotOf(map, key, hash);
    }
    map->slots[i] = TextMap::Slot {key, value, hash};
    map->count++;
    return value;
}

unsigned quillt_textMapSize(const TextMap* map)
{
    return map == nullptr ? 0 : map->count;
}

void quillt_textMapApply(TextMap* map, void (*fn)(void* key, void* value))
{
    if (map == nullptr || fn == nullptr)
        return;
    for (uint32_t i = 0; i < map->capacity; i++)
        if (map->slots[i].key != nullptr)
            fn(const_cast<char*>(map->slots[i].key), map->slots[i].value);
}

int quillt_listHasKey(PtrVector* list, TextMap** index, ListKeyFn keyOf, const char* key)
{
    if (list == nullptr || keyOf == nullptr || key == nullptr)
        return 0;
    if (index != nullptr && *index == nullptr && vectorSize(list) >= QUILLT_INDEX_FROM)
        *index = indexBuild(list, keyOf); // stays null when short of memory: scan
    if (index != nullptr && *index != nullptr)
        return quillt_textMapGet(*index, key) != nullptr;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++)
        if (strcmp(keyOf(vectorElementAt(list, static_cast<int>(i))), key) == 0)
            return 1;
    return 0;
}

int quillt_listAppend(PtrVector** list, TextMap** index, ListKeyFn keyOf, void* element)
{
    if (list == nullptr || keyOf == nullptr || element == nullptr)
        return -1;
    if (pv_listPush(list, element) != 0)
        return -1;
    const char* key = keyOf(element);
    if (index != nullptr && *index != nullptr &&
        quillt_textMapPut(*index, key, const_cast<char*>(key)) == nullptr) {
        // An index that misses a key would give wrong answers: drop it and
        // let the checks scan again.
        quillt_destroyTextMap(*index);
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
        text += strlen(quillt_cutName(text, n.second, maxLen)) + 1;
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
    quillt_cutName(copy, text, maxLen);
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

HostEntry* quillt_createHostEntry(const char* name)
{
    HostEntry* e = nullptr;
    const char* text = nullptr;
    e = allocWithNames<HostEntry>(QUILLT_HOSTNAME_LEN, {{&text, name}});
    if (e != nullptr)
        e->name = text;
    return e;
}

HBAEntry* quillt_createHBAEntry(const char* wwn)
{
    HBAEntry* e = allocEntry<HBAEntry>();
    if (e == nullptr)
        return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->osDeviceName = e->switchName = e->state = e->speed = "";
    return e;
}

SwitchEntry* quillt_createSwitchEntry(const char* wwn)
{
    SwitchEntry* e = allocEntry<SwitchEntry>();
    if (e == nullptr)
        return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->logicalName = "";
    return e;
}

SwitchPortEntry* quillt_createSwitchPortEntry(const char* wwn, SwitchEntry* owner)
{
    SwitchPortEntry* e = allocEntry<SwitchPortEntry>();
    if (e == nullptr)
        return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->portNumber = -1;
    e->owner = owner;
    return e;
}

DeviceEntry* quillt_createDeviceEntry(const char* wwn)
{
    DeviceEntry* e = allocEntry<DeviceEntry>();
    if (e == nullptr)
        return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    return e;
}

LunEntry* quillt_createLunEntry(const char* luid)
{
    const char* text = nullptr;
    LunEntry* e = allocWithNames<LunEntry>(QUILLT_LUID_LEN, {{&text, luid}});
    if (e == nullptr)
        return nullptr;
    e->luid = text;
    e->lunKey = e->capacity = "";
    return e;
}

LunEntry* quillt_createKeyedLunEntry(const char* lunKey)
{
    const char* text = nullptr;
    LunEntry* e = allocWithNames<LunEntry>(QUILLT_LUID_LEN, {{&text, lunKey}});
    if (e == nullptr)
        return nullptr;
    e->lunKey = text;
    e->luid = e->capacity = "";
    return e;
}

void quillt_destroyHostEntry(HostEntry* e)
{
    if (e == nullptr)
        return;
    pv_listFree(&e->hbas);
    free(e);
}

void quillt_destroyHBAEntry(HBAEntry* e)
{
    if (e == nullptr)
        return;
    quillt_destroyTextMap(e->targetStates);
    vectorDestroy(e->switches);
    vectorDestroy(e->devices);
    free(e);
}

void quillt_destroySwitchEntry(SwitchEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->ports);
    quillt_destroyTextMap(e->portIndex);
    free(e);
}

void quillt_destroySwitchPortEntry(SwitchPortEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->attached);
    quillt_destroyTextMap(e->attachedIndex);
    free(e);
}

void quillt_destroyDeviceEntry(DeviceEntry* e)
{
    if (e == nullptr)
        return;
    vectorDestroy(e->luns);
    quillt_destroyTextMap(e->lunIndex);
    free(e);
}

void quillt_destroyLunEntry(LunEntry* e)
{
    if (e == nullptr)
        return;
    pv_listFree(&e->paths);
    vectorDestroy(e->pathPorts);
    quillt_destroyTextMap(e->pathIndex);
    free(e);
}

void destroy_hba_entries(void*, void* value)
{
    quillt_destroyHBAEntry(static_cast<HBAEntry*>(value));
}
void destroy_switch_port_entries(void*, void* value)
{
    quillt_destroySwitchPortEntry(static_cast<SwitchPortEntry*>(value));
}
void destroy_device_entries(void*, void* value)
{
    quillt_destroyDeviceEntry(static_cast<DeviceEntry*>(value));
}
void destroy_lun_entries(void*, void* value)
{
    quillt_destroyLunEntry(static_cast<LunEntry*>(value));
}

Topology* quillt_createTopology(void)
{
    Topology* topo = static_cast<Topology*>(calloc(1, sizeof(Topology)));
    if (topo == nullptr)
        return nullptr;
    topo->trees = vectorCreate(8);
    topo->hostTable = htableCreateStringTable(QUILLT_HOST_BUCKETS);
    topo->switchTable = htableCreateStringTable(QUILLT_TABLE_BUCKETS);
    TextMap** maps[] = {&topo->hbaTable,      &topo->switchPortTable, &topo->deviceTable, &topo->lunTable,
                        &topo->lunKeyTable,   &topo->devicePathTable, &topo->hostIndex,   &topo->switchIndex,
                        &topo->keyedLunTable, &topo->keyCapacity};
    bool ok = topo->trees != nullptr && topo->hostTable != nullptr && topo->switchTable != nullptr;
    for (TextMap** m : maps)
        ok = (*m = quillt_createTextMap()) != nullptr && ok;
    if (!ok) {
        quillt_destroyTopology(topo); // the tables are still empty
        return nullptr;
    }
    return topo;
}

void quillt_destroyTopology(Topology* topo)
{
    if (topo == nullptr)
        return;
    vectorApply(topo->trees, [](void* n) { quillt_destroyNode(static_cast<Node*>(n)); });
    htableEachValue<HostEntry>(topo->hostTable, quillt_destroyHostEntry);
    quillt_textMapApply(topo->hbaTable, destroy_hba_entries);
    htableEachValue<SwitchEntry>(topo->switchTable, quillt_destroySwitchEntry);
    quillt_textMapApply(topo->switchPortTable, destroy_switch_port_entries);
    quillt_textMapApply(topo->deviceTable, destroy_device_entries);
    quillt_textMapApply(topo->lunTable, destroy_lun_entries);
    quillt_textMapApply(topo->keyedLunTable, destroy_lun_entries);
    vectorApply(topo->cutTexts, free);
    vectorDestroy(topo->cutTexts);
    vectorDestroy(topo->trees);
    htableDestroy(topo->hostTable);
    htableDestroy(topo->switchTable);
    for (TextMap* m :
         {topo->hbaTable, topo->switchPortTable, topo->deviceTable, topo->lunTable, topo->lunKeyTable,
          topo->devicePathTable, topo->hostIndex, topo->switchIndex, topo->keyedLunTable, topo->keyCapacity})
        quillt_destroyTextMap(m);
    free(topo);
}
