// HBA asset discovery: connectivity, FCP targets and interconnect elements
// through each adapter port named by the caller.
#include "hba_asset_disco.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets.h"
#include "fcadisco.h"
#include "vector.h"

namespace {

// Records by WWN value: open addressing with linear probing, at most half
// full. An empty slot has a null record.
struct WwnTable {
    uint64_t* keys;
    void** records;
    uint32_t capacity;   // 0 (nothing allocated) or a power of two
    uint32_t count;
};

}  // namespace

struct AssetIndex {
    WwnTable targets;    // FCPTargetAsset by portWWN
    WwnTable elements;   // IEAsset by wwn
    bool usable;         // false once memory ran short: search the lists
};

namespace {

constexpr uint32_t kFirstCapacity = 64;

// The value of a text of exactly 16 hexadecimal digits (either case).
bool wwnValue(const char* text, uint64_t* value)
{
    if (text == nullptr)
        return false;
    uint64_t v = 0;
    for (int i = 0; i < 16; i++) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;  // also the NUL of a shorter text
        v = (v << 4) | static_cast<uint64_t>(digit);
    }
    if (text[16] != '\0')
        return false;
    *value = v;
    return true;
}

uint32_t slotOf(uint64_t key, uint32_t capacity)
{
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// The slot holding `key`, or the empty slot where it would go.
uint32_t probe(const WwnTable& t, uint64_t key)
{
    uint32_t i = slotOf(key, t.capacity);
    while (t.records[i] != nullptr && t.keys[i] != key)
        i = (i + 1) & (t.capacity - 1);
    return i;
}

void* tableFind(const WwnTable& t, uint64_t key)
{
    return t.capacity == 0 ? nullptr : t.records[probe(t, key)];
}

void tableRelease(WwnTable& t)
{
    free(t.keys);
    free(t.records);
    t = WwnTable{};
}

// Doubles the table; false (table unchanged) when memory is short.
bool tableGrow(WwnTable& t)
{
    const uint32_t capacity = t.capacity == 0 ? kFirstCapacity : t.capacity * 2;
    if (capacity < t.capacity)
        return false;
    WwnTable bigger{static_cast<uint64_t*>(calloc(capacity, sizeof(uint64_t))),
                    static_cast<void**>(calloc(capacity, sizeof(void*))), capacity, 0};
    if (bigger.keys == nullptr || bigger.records == nullptr) {
        tableRelease(bigger);
        return false;
    }
    for (uint32_t i = 0; i < t.capacity; i++) {
        if (t.records[i] == nullptr)
            continue;
        const uint32_t slot = probe(bigger, t.keys[i]);
        bigger.keys[slot] = t.keys[i];
        bigger.records[slot] = t.records[i];
        bigger.count++;
    }
    tableRelease(t);
    t = bigger;
    return true;
}

// Adds the record unless the key is there already (the first one stays);
// false when memory is short.
bool tableAdd(WwnTable& t, uint64_t key, void* record)
{
    if (tableFind(t, key) != nullptr)
        return true;
    if ((t.count + 1) * 2 > t.capacity && !tableGrow(t))
        return false;
    const uint32_t slot = probe(t, key);
    t.keys[slot] = key;
    t.records[slot] = record;
    t.count++;
    return true;
}

void giveUp(AssetIndex* index)
{
    tableRelease(index->targets);
    tableRelease(index->elements);
    index->usable = false;
}

// Indexes one record under its key text; texts that are no WWN are left
// out. Gives the index up when memory is short.
void indexRecord(AssetIndex* index, WwnTable AssetIndex::*table, const char* keyText, void* record)
{
    uint64_t key;
    if (index == nullptr || !index->usable || !wwnValue(keyText, &key))
        return;
    if (!tableAdd(index->*table, key, record))
        giveUp(index);
}

const char* targetKey(void* record)
{
    return static_cast<FCPTargetAsset*>(record)->portWWN;
}

const char* elementKey(void* record)
{
    return static_cast<IEAsset*>(record)->wwn;
}

// First element of `list` whose WWN text (read by `key`) equals `wwnText`
// ignoring case.
void* searchInOrder(PtrVector* list, const char* wwnText, const char* (*key)(void*))
{
    if (list == nullptr || wwnText == nullptr)
        return nullptr;
    const int size = static_cast<int>(vectorSize(list));
    for (int i = 0; i < size; i++) {
        void* item = vectorElementAt(list, i);
        if (item != nullptr && strcasecmp(key(item), wwnText) == 0)
            return item;
    }
    return nullptr;
}

// The first record of `list` with this WWN text, through the index when
// there is a usable one and the text is a WWN.
void* findRecord(const AssetResults* results, PtrVector* list, WwnTable AssetIndex::*table,
                 const char* wwnText, const char* (*key)(void*))
{
    const AssetIndex* index = results->index;
    uint64_t value;
    if (index != nullptr && index->usable && wwnValue(wwnText, &value))
        return tableFind(index->*table, value);
    return searchInOrder(list, wwnText, key);
}

// Indexes every record a list holds.
void indexList(AssetIndex* index, PtrVector* list, WwnTable AssetIndex::*table, const char* (*key)(void*))
{
    const int size = static_cast<int>(vectorSize(list));
    for (int i = 0; i < size && index->usable; i++) {
        void* item = vectorElementAt(list, i);
        if (item != nullptr)
            indexRecord(index, table, key(item), item);
    }
}

// The results indexed for the scope of one discovery call, unless the
// caller indexed them already.
class IndexScope {
public:
    explicit IndexScope(AssetResults* results)
        : results_(results), own_(results != nullptr && results->index == nullptr)
    {
        if (own_)
            fcad_indexAssetResults(results_);
    }
    ~IndexScope()
    {
        if (own_)
            fcad_dropAssetIndex(results_);
    }
    IndexScope(const IndexScope&) = delete;
    IndexScope& operator=(const IndexScope&) = delete;

private:
    AssetResults* results_;
    bool own_;
};

}  // namespace

PtrVector* fcad_discoverAllAdapterAssetInfo(PtrVector* adapterPortWWNs, AssetResults* results)
{
    if (adapterPortWWNs == nullptr || results == nullptr)
        return adapterPortWWNs;
    IndexScope indexed(results);
    const int size = static_cast<int>(vectorSize(adapterPortWWNs));
    for (int i = 0; i < size; i++) {
        const char* text = static_cast<const char*>(vectorElementAt(adapterPortWWNs, i));
        if (text == nullptr)
            continue;
        HBA_WWN wwn;
        fcad_stringToWWN(text, &wwn);
        fcad_discoverAdapterAssetInfo(wwn, results);
    }
    return adapterPortWWNs;
}

HBA_WWN fcad_discoverAdapterAssetInfo(HBA_WWN adapterPortWWN, AssetResults* results)
{
    if (results == nullptr)
        return adapterPortWWN;
    IndexScope indexed(results);

    HBA_HANDLE handle = 0;
    HBA_UINT32 portIndex = 0;
    HBA_PORTATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    if (fcad_simulateOpenAdapterByWWN(adapterPortWWN, &handle, &portIndex, &attributes) != 0)
        return adapterPortWWN;
    FcadAdapterCloser closer(handle);

    AdapterConnectivity* connectivity = fcad_createAdapterConnectivity();
    if (connectivity == nullptr)
        return adapterPortWWN;
    fcad_wwnToString(attributes.PortWWN, connectivity->adapterPWWN);
    fcad_wwnToString(attributes.FabricName, connectivity->fabricName);
    if (fcad_addAdapterConnectivity(results, connectivity) == nullptr) {
        fcad_destroyAdapterConnectivity(connectivity);
        return adapterPortWWN;
    }

    fcad_discoverFcpTargetAssets(results, connectivity, handle, portIndex,
                                 attributes.NumberofDiscoveredPorts);
    fcad_discoverIEInfo(handle, adapterPortWWN, results);
    return adapterPortWWN;
}

int fcad_indexAssetResults(AssetResults* results)
{
    if (results == nullptr)
        return -1;
    auto* index = static_cast<AssetIndex*>(calloc(1, sizeof(AssetIndex)));
    if (index == nullptr)
        return -1;
    index->usable = true;
    indexList(index, results->fcpTargets, &AssetIndex::targets, targetKey);
    indexList(index, results->ieAssets, &AssetIndex::elements, elementKey);
    if (!index->usable) {
        free(index);
        return -1;
    }
    fcad_dropAssetIndex(results);
    results->index = index;
    return 0;
}

void fcad_dropAssetIndex(AssetResults* results)
{
    if (results == nullptr || results->index == nullptr)
        return;
    giveUp(results->index);
    free(results->index);
    results->index = nullptr;
}

FCPTargetAsset* fcad_findFCPTargetAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr || wwnText == nullptr)
        return nullptr;
    return static_cast<FCPTargetAsset*>(
        findRecord(results, results->fcpTargets, &AssetIndex::targets, wwnText, targetKey));
}

IEAsset* fcad_findIEAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr || wwnText == nullptr)
        return nullptr;
    return static_cast<IEAsset*>(findRecord(results, results->ieAssets, &AssetIndex::elements, wwnText, elementKey));
}

FCPTargetAsset* fcad_addFCPTargetAsset(AssetResults* results, FCPTargetAsset* target)
{
    if (results == nullptr || vectorAppend(results->fcpTargets, target) == nullptr)
        return nullptr;
    indexRecord(results->index, &AssetIndex::targets, target->portWWN, target);
    return target;
}

IEAsset* fcad_addIEAsset(AssetResults* results, IEAsset* asset)
{
    if (results == nullptr || vectorAppend(results->ieAssets, asset) == nullptr)
        return nullptr;
    indexRecord(results->index, &AssetIndex::elements, asset->wwn, asset);
    return asset;
}

AdapterConnectivity* fcad_addAdapterConnectivity(AssetResults* results,
                                                 AdapterConnectivity* record)
{
    if (results == nullptr || vectorAppend(results->connectivity, record) == nullptr)
        return nullptr;
    return record;
}
