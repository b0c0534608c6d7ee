// pathview's topology model: the Topology record, its entries, and the
// text index that keeps repeat checks of long lists cheap.
#include "topo_data.h"

#include <cstdlib>
#include <cstring>

#include "node.h"

struct TextIndex {
    const char** slots;  // capacity slots, null when free
    uint32_t capacity;   // a power of two
    uint32_t count;
};

namespace {

// Lists shorter than this are scanned; longer ones get an index.
constexpr unsigned kIndexFrom = 16;
constexpr uint32_t kIndexFirstCapacity = 64;
// No table is made larger than this many buckets.
constexpr unsigned kMaxBuckets = 1u << 24;

// Bytes are read as unsigned char so that texts with bytes above 127 hash alike whether or not
// plain char is signed. The multiplication wraps modulo 2^32.
uint32_t textHash(const char* text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

TextIndex* indexCreate(uint32_t capacity) {
    TextIndex* index = static_cast<TextIndex*>(calloc(1, sizeof(TextIndex)));
    if (index == nullptr) return nullptr;
    index->slots = static_cast<const char**>(calloc(capacity, sizeof(const char*)));
    if (index->slots == nullptr) {
        free(index);
        return nullptr;
    }
    index->capacity = capacity;
    return index;
}

// The slot of text, or the free slot where it would go.
uint32_t indexSlot(const TextIndex* index, const char* text) {
    uint32_t mask = index->capacity - 1;
    uint32_t i = textHash(text) & mask;
    while (index->slots[i] != nullptr && strcmp(index->slots[i], text) != 0) i = (i + 1) & mask;
    return i;
}

int indexGrow(TextIndex* index) {
    uint32_t capacity = index->capacity * 2;
    if (capacity == 0) return -1;
    const char** slots = static_cast<const char**>(calloc(capacity, sizeof(const char*)));
    if (slots == nullptr) return -1;
    const char** old = index->slots;
    uint32_t oldCapacity = index->capacity;
    index->slots = slots;
    index->capacity = capacity;
    for (uint32_t i = 0; i < oldCapacity; i++)
        if (old[i] != nullptr) index->slots[indexSlot(index, old[i])] = old[i];
    free(old);
    return 0;
}

int indexHas(const TextIndex* index, const char* text) {
    return index->slots[indexSlot(index, text)] != nullptr;
}

// Adds text (a repeat is a no-op); 0, or -1 when memory is short.
int indexAdd(TextIndex* index, const char* text) {
    // Keep the load at most one half so probes stay short.
    if ((index->count + 1) * 2 > index->capacity && indexGrow(index) != 0) return -1;
    uint32_t i = indexSlot(index, text);
    if (index->slots[i] == nullptr) {
        index->slots[i] = text;
        index->count++;
    }
    return 0;
}

// An index of the keys of every element, or null when memory is short.
TextIndex* indexBuild(PtrVector* list, ListKeyFn keyOf) {
    TextIndex* index = indexCreate(kIndexFirstCapacity);
    if (index == nullptr) return nullptr;
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++) {
        if (indexAdd(index, keyOf(vectorElementAt(list, static_cast<int>(i)))) != 0) {
            quillt_destroyTextIndex(index);
            return nullptr;
        }
    }
    return index;
}

bool isPrime(unsigned n) {
    if (n < 2) return false;
    for (unsigned d = 2; d <= n / d; d++)
        if (n % d == 0) return false;
    return true;
}

// Buckets for a lookup table that expects this many entries: about two
// entries per chain, a prime so that the text hash spreads well.
unsigned bucketsFor(unsigned expected) {
    unsigned n = expected / 2;
    if (n <= QUILLT_TABLE_BUCKETS) return QUILLT_TABLE_BUCKETS;
    if (n > kMaxBuckets) n = kMaxBuckets;
    while (!isPrime(n)) n++;
    return n;
}

// A zero-filled record; null when short of memory.
template <typename T>
T* allocEntry() {
    return static_cast<T*>(calloc(1, sizeof(T)));
}

}  // namespace

// buf needs maxLen + 1 bytes, since the terminator comes on top of the text: "abcdef" with maxLen
// 4 becomes "abcd". Null text gives an empty string.
char* quillt_cutName(char* buf, const char* text, size_t maxLen) {
    if (text == nullptr) text = "";
    size_t n = strnlen(text, maxLen);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

void quillt_destroyTextIndex(TextIndex* index) {
    if (index == nullptr) return;
    free(index->slots);
    free(index);
}

int quillt_listHasKey(PtrVector* list, TextIndex** index, ListKeyFn keyOf, const char* key) {
    if (list == nullptr || keyOf == nullptr || key == nullptr) return 0;
    if (index != nullptr && *index == nullptr && vectorSize(list) >= kIndexFrom)
        *index = indexBuild(list, keyOf);  // stays null when short of memory: scan
    if (index != nullptr && *index != nullptr) return indexHas(*index, key);
    unsigned n = vectorSize(list);
    for (unsigned i = 0; i < n; i++)
        if (strcmp(keyOf(vectorElementAt(list, static_cast<int>(i))), key) == 0) return 1;
    return 0;
}

int quillt_listAppend(PtrVector* list, TextIndex** index, ListKeyFn keyOf, void* element) {
    if (list == nullptr || keyOf == nullptr || element == nullptr) return -1;
    if (vectorAppend(list, element) == nullptr) return -1;
    if (index != nullptr && *index != nullptr && indexAdd(*index, keyOf(element)) != 0) {
        // An index that misses a key would give wrong answers: drop it and
        // let the checks scan again.
        quillt_destroyTextIndex(*index);
        *index = nullptr;
    }
    return 0;
}

HostEntry* quillt_createHostEntry(const char* name) {
    HostEntry* e = allocEntry<HostEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->name, name, QUILLT_HOSTNAME_LEN);
    e->hbas = vectorCreate(16);
    if (e->hbas == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

HBAEntry* quillt_createHBAEntry(const char* wwn) {
    HBAEntry* e = allocEntry<HBAEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->switches = vectorCreate(16);
    e->devices = vectorCreate(16);
    if (e->switches == nullptr || e->devices == nullptr) {
        // One vector may exist although the other failed, so freeing only the entry would leak it.
        quillt_destroyHBAEntry(e);
        return nullptr;
    }
    return e;
}

SwitchEntry* quillt_createSwitchEntry(const char* wwn) {
    SwitchEntry* e = allocEntry<SwitchEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->ports = vectorCreate(64);
    if (e->ports == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

SwitchPortEntry* quillt_createSwitchPortEntry(const char* wwn, SwitchEntry* owner) {
    SwitchPortEntry* e = allocEntry<SwitchPortEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    // The zero fill would read as port number 0, so "no number yet" needs its own value.
    e->portNumber = -1;
    e->owner = owner;
    e->attached = vectorCreate(8);
    if (e->attached == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

DeviceEntry* quillt_createDeviceEntry(const char* wwn) {
    DeviceEntry* e = allocEntry<DeviceEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->wwn, wwn, QUILLT_WWN_LEN);
    e->luns = vectorCreate(64);
    if (e->luns == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

LunEntry* quillt_createLunEntry(const char* luid) {
    LunEntry* e = allocEntry<LunEntry>();
    if (e == nullptr) return nullptr;
    quillt_cutName(e->luid, luid, QUILLT_LUID_LEN);
    e->paths = vectorCreate(4);
    if (e->paths == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

void quillt_destroyHostEntry(HostEntry* e) {
    if (e == nullptr) return;
    // Only the vector goes here; quillt_destroyTopology releases the HBA entries through hbaTable.
    vectorDestroy(e->hbas);
    free(e);
}

void quillt_destroyHBAEntry(HBAEntry* e) {
    if (e == nullptr) return;
    vectorDestroy(e->switches);
    vectorDestroy(e->devices);
    free(e);
}

void quillt_destroySwitchEntry(SwitchEntry* e) {
    if (e == nullptr) return;
    vectorDestroy(e->ports);
    quillt_destroyTextIndex(e->portIndex);
    free(e);
}

void quillt_destroySwitchPortEntry(SwitchPortEntry* e) {
    if (e == nullptr) return;
    vectorApply(e->attached, free);
    vectorDestroy(e->attached);
    quillt_destroyTextIndex(e->attachedIndex);
    free(e);
}

void quillt_destroyDeviceEntry(DeviceEntry* e) {
    if (e == nullptr) return;
    vectorDestroy(e->luns);
    quillt_destroyTextIndex(e->lunIndex);
    free(e);
}

void quillt_destroyLunEntry(LunEntry* e) {
    if (e == nullptr) return;
    vectorDestroy(e->paths);
    vectorDestroy(e->pathPorts);
    free(e);
}

void destroy_host_entries(void*, void* value) { quillt_destroyHostEntry(static_cast<HostEntry*>(value)); }
void destroy_hba_entries(void*, void* value) { quillt_destroyHBAEntry(static_cast<HBAEntry*>(value)); }
void destroy_switch_entries(void*, void* value) { quillt_destroySwitchEntry(static_cast<SwitchEntry*>(value)); }
void destroy_switch_port_entries(void*, void* value) {
    quillt_destroySwitchPortEntry(static_cast<SwitchPortEntry*>(value));
}
void destroy_device_entries(void*, void* value) { quillt_destroyDeviceEntry(static_cast<DeviceEntry*>(value)); }
void destroy_lun_entries(void*, void* value) { quillt_destroyLunEntry(static_cast<LunEntry*>(value)); }

Topology* quillt_createTopology(void) { return quillt_createTopologySized(nullptr); }

Topology* quillt_createTopologySized(const TopologySizes* sizes) {
    static constexpr TopologySizes kNone = {0, 0, 0, 0, 0, 0};
    if (sizes == nullptr) sizes = &kNone;
    Topology* topo = static_cast<Topology*>(calloc(1, sizeof(Topology)));
    if (topo == nullptr) return nullptr;
    topo->trees = vectorCreate(8);
    topo->hostTable = htableCreateStringTable(QUILLT_HOST_BUCKETS);
    topo->hbaTable = htableCreateStringTable(bucketsFor(sizes->hbas));
    topo->switchTable = htableCreateStringTable(QUILLT_TABLE_BUCKETS);
    topo->switchPortTable = htableCreateStringTable(bucketsFor(sizes->switchPorts));
    topo->deviceTable = htableCreateStringTable(bucketsFor(sizes->devices));
    topo->lunTable = htableCreateStringTable(bucketsFor(sizes->luns));
    topo->lunKeyTable = htableCreateStringTable(bucketsFor(sizes->lunKeys));
    topo->devicePathTable = htableCreateStringTable(bucketsFor(sizes->devicePaths));
    if (topo->trees == nullptr || topo->hostTable == nullptr || topo->hbaTable == nullptr ||
        topo->switchTable == nullptr || topo->switchPortTable == nullptr || topo->deviceTable == nullptr ||
        topo->lunTable == nullptr || topo->lunKeyTable == nullptr || topo->devicePathTable == nullptr) {
        quillt_destroyTopology(topo);  // the tables are still empty
        return nullptr;
    }
    return topo;
}

void quillt_destroyTopology(Topology* topo) {
    if (topo == nullptr) return;
    vectorApply(topo->trees, [](void* n) { quillt_destroyNode(static_cast<Node*>(n)); });
    htableApply(topo->hostTable, destroy_host_entries);
    htableApply(topo->hbaTable, destroy_hba_entries);
    htableApply(topo->switchTable, destroy_switch_entries);
    htableApply(topo->switchPortTable, destroy_switch_port_entries);
    htableApply(topo->deviceTable, destroy_device_entries);
    htableApply(topo->lunTable, destroy_lun_entries);
    vectorDestroy(topo->trees);
    htableDestroy(topo->hostTable);
    htableDestroy(topo->hbaTable);
    htableDestroy(topo->switchTable);
    htableDestroy(topo->switchPortTable);
    htableDestroy(topo->deviceTable);
    htableDestroy(topo->lunTable);
    htableDestroy(topo->lunKeyTable);
    htableDestroy(topo->devicePathTable);
    free(topo);
}
