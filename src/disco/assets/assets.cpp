// Asset records: zero-filled creation and owning destruction.
#include "assets.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hex.h"
#include "util.h"

namespace {

// A zero-filled record, or null.
template <typename T>
T* allocRecord()
{
    // Zeroed memory without a constructor call: T must be a plain record, and free is its
    // counterpart in every destroy function below.
    T* record = static_cast<T*>(calloc(1, sizeof(T)));
    if (record == nullptr)
        utilNoteNoMemory();
    return record;
}

// A zero-filled record with its owned list made, the list owning its
// elements (destroyFn); null (nothing left allocated) when either
// allocation fails.
template <typename T>
T* allocWithList(PtrVector* T::*list, int capacity, VectorDestroyFn destroyFn)
{
    // The member pointer selects the field of T that receives the list. The destroy function is
    // fixed here, at creation, so the destroy functions below need only vectorDestroy to release
    // the elements too.
    T* record = allocRecord<T>();
    if (record == nullptr)
        return nullptr;
    record->*list = vectorCreateOwning(capacity, destroyFn);
    // A record is never handed out without its list, so callers need not test the field.
    if (record->*list == nullptr) {
        free(record);
        return nullptr;
    }
    return record;
}

} // namespace

HostAsset* fca_createHostAsset()
{
    return allocRecord<HostAsset>();
}

void fca_destroyHostAsset(HostAsset* host)
{
    free(host);
}

AdapterAsset* fca_createAdapterAsset()
{
    // vectorDestroyAs adapts the typed destroy function to the VectorDestroyFn the vector stores.
    return allocWithList(&AdapterAsset::ports, FCA_LIST_CAPACITY,
                         vectorDestroyAs<PortAsset, fca_destroyPortAsset>);
}

void fca_destroyAdapterAsset(AdapterAsset* adapter)
{
    if (adapter == nullptr)
        return;
    // The list owns its ports, so this also runs fca_destroyPortAsset on each of them. It has to
    // come before the record that holds the list pointer is freed.
    vectorDestroy(adapter->ports);
    free(adapter);
}

PortAsset* fca_createPortAsset()
{
    PortAsset* port = allocRecord<PortAsset>();
    if (port == nullptr)
        return nullptr;
// The macro expands to one assignment for each entry of FCA_PORT_LINK_COUNTERS, so a counter added
// to that list starts at the marker without a change here.
#define FCA_UNREAD_COUNTER(field, name) port->field = FCA_COUNTER_UNAVAILABLE;
    FCA_PORT_LINK_COUNTERS(FCA_UNREAD_COUNTER)
#undef FCA_UNREAD_COUNTER
    return port;
}

void fca_destroyPortAsset(PortAsset* port)
{
    free(port); // never its adapter
}

FCPTargetAsset* fca_createFCPTargetAsset()
{
    return allocRecord<FCPTargetAsset>();
}

void fca_destroyFCPTargetAsset(FCPTargetAsset* target)
{
    free(target);
}

AdapterConnectivity* fca_createAdapterConnectivity()
{
    // Only the list of targets is made now; targetStates stays null until fca_addVisibleTarget
    // stores the first target.
    return allocWithList(&AdapterConnectivity::visibleTargets, FCA_LIST_CAPACITY, free);
}

void fca_destroyAdapterConnectivity(AdapterConnectivity* connectivity)
{
    if (connectivity == nullptr)
        return;
    vectorDestroy(connectivity->visibleTargets);
    // May be null here, when no target was added or the states were given up.
    vectorDestroy(connectivity->targetStates);
    free(connectivity);
}

// Keeps two parallel lists: element i of targetStates belongs to element i of visibleTargets. The
// target is appended first and its state second, and a failure between the two drops all states
// rather than leaving them out of step.
int fca_addVisibleTarget(AdapterConnectivity* connectivity, const char* wwnText, uint32_t state)
{
    if (connectivity == nullptr || wwnText == nullptr)
        return -1;
    char* copy = strdup(wwnText);
    // Until the append succeeds the copy still belongs to this function, so it is freed on
    // failure; free accepts the null of a failed strdup.
    if (copy == nullptr || vectorAppend(connectivity->visibleTargets, copy) == nullptr) {
        free(copy);
        return -1;
    }
    // The states stay in step with the targets, or are given up.
    const unsigned listed = vectorSize(connectivity->visibleTargets);
    // The state list is started only with the first target. Started later, its element 0 would
    // describe a later target, and once given up it therefore stays null.
    if (connectivity->targetStates == nullptr && listed == 1)
        connectivity->targetStates = vectorCreateOwning(FCA_LIST_CAPACITY, free);
    // The new target is already counted in `listed`, so the states must be exactly one behind: 3
    // targets need 2 states here. Otherwise the target stays listed and its state is not recorded.
    if (connectivity->targetStates == nullptr || vectorSize(connectivity->targetStates) + 1 != listed)
        return 0;
    uint32_t* kept = static_cast<uint32_t*>(malloc(sizeof *kept));
    if (kept != nullptr)
        *kept = state;
    // A missing state would shift the later ones onto the wrong targets, so the whole list goes.
    // The target itself remains listed although -1 is returned.
    if (kept == nullptr || vectorAppend(connectivity->targetStates, kept) == nullptr) {
        free(kept);
        vectorDestroy(connectivity->targetStates);
        connectivity->targetStates = nullptr;
        return -1;
    }
    return 0;
}

uint32_t fca_visibleTargetState(const AdapterConnectivity* connectivity, unsigned i)
{
    // Lists of different length cannot be paired reliably, so the state counts as unknown even
    // when i is within both.
    if (connectivity == nullptr || connectivity->targetStates == nullptr ||
        i >= vectorSize(connectivity->targetStates) ||
        vectorSize(connectivity->targetStates) != vectorSize(connectivity->visibleTargets))
        return 0;
    return *static_cast<const uint32_t*>(vectorElementAt(connectivity->targetStates, static_cast<int>(i)));
}

IESpecifier* fca_createIESpecifier()
{
    return allocRecord<IESpecifier>();
}

void fca_destroyIESpecifier(IESpecifier* specifier)
{
    free(specifier);
}

IEAsset* fca_createIEAsset()
{
    return allocWithList(&IEAsset::mgmtAddresses, FCA_MGMT_ADDRESS_CAPACITY, free);
}

void fca_destroyIEAsset(IEAsset* ie)
{
    if (ie == nullptr)
        return;
    vectorDestroy(ie->mgmtAddresses);
    free(ie);
}

IETopology* fca_createIETopology()
{
    // Destroying this list cascades: every IEPortAsset is destroyed through its own function,
    // which in turn destroys its attachedPorts.
    return allocWithList(&IETopology::ports, FCA_LIST_CAPACITY,
                         vectorDestroyAs<IEPortAsset, fca_destroyIEPortAsset>);
}

void fca_destroyIETopology(IETopology* topology)
{
    if (topology == nullptr)
        return;
    vectorDestroy(topology->ports);
    free(topology);
}

IEPortAsset* fca_createIEPortAsset()
{
    return allocWithList(&IEPortAsset::attachedPorts, FCA_LIST_CAPACITY,
                         vectorDestroyAs<IEAttachedPortAsset, fca_destroyIEAttachedPortAsset>);
}

void fca_destroyIEPortAsset(IEPortAsset* port)
{
    if (port == nullptr)
        return;
    vectorDestroy(port->attachedPorts);
    free(port);
}

IEAttachedPortAsset* fca_createIEAttachedPortAsset()
{
    return allocRecord<IEAttachedPortAsset>();
}

void fca_destroyIEAttachedPortAsset(IEAttachedPortAsset* port)
{
    free(port);
}

AdapterTarget* fca_createAdapterTarget()
{
    return allocWithList(&AdapterTarget::targets, FCA_LIST_CAPACITY, free);
}

void fca_destroyAdapterTarget(AdapterTarget* at)
{
    if (at == nullptr)
        return;
    vectorDestroy(at->targets);
    free(at);
}

TargetLunInfo* fca_createTargetLunInfo()
{
    // The LUN records belong to the list, so a LunAsset appended here must not also be destroyed
    // by whoever made it.
    return allocWithList(&TargetLunInfo::luns, FCA_LIST_CAPACITY,
                         vectorDestroyAs<LunAsset, fca_destroyLunAsset>);
}

void fca_destroyTargetLunInfo(TargetLunInfo* info)
{
    if (info == nullptr)
        return;
    vectorDestroy(info->luns);
    free(info);
}

LunAsset* fca_createLunAsset()
{
    return allocRecord<LunAsset>();
}

void fca_destroyLunAsset(LunAsset* lun)
{
    free(lun);
}

LunSpecifier* fca_createLunSpecifier()
{
    return allocWithList(&LunSpecifier::inquiries, FCA_INQUIRY_CAPACITY,
                         vectorDestroyAs<InquirySpecifier, fca_destroyInquirySpecifier>);
}

void fca_destroyLunSpecifier(LunSpecifier* specifier)
{
    if (specifier == nullptr)
        return;
    // Releases the InquirySpecifier records too, with the response pages stored inside them.
    vectorDestroy(specifier->inquiries);
    free(specifier);
}

InquirySpecifier* fca_createInquirySpecifier()
{
    return allocRecord<InquirySpecifier>();
}

void fca_destroyInquirySpecifier(InquirySpecifier* inquiry)
{
    free(inquiry);
}

TargetMapping* fca_createTargetMapping()
{
    return allocWithList(&TargetMapping::mapEntries, FCA_LIST_CAPACITY,
                         vectorDestroyAs<TargetMappingEntry, fca_destroyTargetMappingEntry>);
}

void fca_destroyTargetMapping(TargetMapping* mapping)
{
    if (mapping == nullptr)
        return;
    vectorDestroy(mapping->mapEntries);
    free(mapping);
}

TargetMappingEntry* fca_createTargetMappingEntry()
{
    return allocRecord<TargetMappingEntry>();
}

void fca_destroyTargetMappingEntry(TargetMappingEntry* entry)
{
    free(entry);
}

// ---- Result lists ----------------------------------------------------------

namespace {

// Records by WWN value: open addressing with linear probing, at most half
// full. An empty slot has a null record.
struct WwnTable {
    // keys[i] means something only where records[i] is not null. Emptiness is judged by the
    // record, so 0 is a usable key.
    uint64_t* keys;
    void** records;
    uint32_t capacity; // 0 (nothing allocated) or a power of two
    // Kept at or below half of capacity, which guarantees the empty slot that ends a probe.
    uint32_t count;
};

} // namespace

// The tables point to records that the result lists hold; releasing an index never destroys a
// record.
struct AssetIndex {
    WwnTable targets;  // FCPTargetAsset by portWWN
    WwnTable elements; // IEAsset by wwn
    bool usable;       // false once memory ran short: search the lists
};

namespace {

// Must be a power of two, since slots are found by masking. A table of 64 takes 32 records before
// it doubles.
constexpr uint32_t kFirstCapacity = 64;

// The value of a text of exactly 16 hexadecimal digits (either case).
bool wwnValue(const char* text, uint64_t* value)
{
    // Upper and lower case digits give the same number, so a look-up by value ignores case as
    // searchInOrder does.
    return hexToUint64(text, 16, value);
}

uint32_t slotOf(uint64_t key, uint32_t capacity)
{
    // The product wraps modulo 2^64, and its upper half is masked to the table size. Key 1 gives
    // 9E3779B9h after the shift, so in a table of 64 it starts at slot 57.
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// The slot holding `key`, or the empty slot where it would go.
uint32_t probe(const WwnTable& t, uint64_t key)
{
    // Needs a capacity above 0 and at least one empty slot; otherwise the loop would not end for
    // an absent key.
    uint32_t i = slotOf(key, t.capacity);
    while (t.records[i] != nullptr && t.keys[i] != key)
        i = (i + 1) & (t.capacity - 1);
    return i;
}

void* tableFind(const WwnTable& t, uint64_t key)
{
    // The capacity test comes first because an empty table has no arrays to probe. For an absent
    // key the probe ends at an empty slot, whose null record is the answer.
    return t.capacity == 0 ? nullptr : t.records[probe(t, key)];
}

void tableRelease(WwnTable& t)
{
    free(t.keys);
    free(t.records);
    // Resetting the fields leaves a valid empty table, so a second release does nothing.
    t = WwnTable {};
}

// Doubles the table; false (table unchanged) when memory is short.
bool tableGrow(WwnTable& t)
{
    const uint32_t capacity = t.capacity == 0 ? kFirstCapacity : t.capacity * 2;
    // Doubling 2^31 wraps to 0 in 32 bits; this refuses to grow instead of making a table without
    // slots.
    if (capacity < t.capacity)
        return false;
    // The larger table is built separately, so that a failure leaves the old one intact. The zero
    // fill from calloc marks its slots empty.
    WwnTable bigger {static_cast<uint64_t*>(calloc(capacity, sizeof(uint64_t))),
                     static_cast<void**>(calloc(capacity, sizeof(void*))), capacity, 0};
    if (bigger.keys == nullptr || bigger.records == nullptr) {
        utilNoteNoMemory();
        // Frees whichever of the two arrays was obtained.
        tableRelease(bigger);
        return false;
    }
    for (uint32_t i = 0; i < t.capacity; i++) {
        if (t.records[i] == nullptr)
            continue;
        // A slot depends on the capacity, so every record is placed anew. The keys are distinct,
        // so the probe ends at an empty slot.
        const uint32_t slot = probe(bigger, t.keys[i]);
        bigger.keys[slot] = t.keys[i];
        bigger.records[slot] = t.records[i];
        bigger.count++;
    }
    // Only the old arrays are freed; the assignment then hands the new ones to t, and `bigger`
    // must not be released after it.
    tableRelease(t);
    t = bigger;
    return true;
}

// Adds the record unless the key is there already (the first one stays);
// false when memory is short.
bool tableAdd(WwnTable& t, uint64_t key, void* record)
{
    // Keeping the first record of a key gives the same answer as a search of the list from its
    // start.
    if (tableFind(t, key) != nullptr)
        return true;
    // Tests the load as it would be after the insertion: the 33rd record in 64 slots gives 66 > 64
    // and doubles the table. A capacity of 0 also grows here.
    if ((t.count + 1) * 2 > t.capacity && !tableGrow(t))
        return false;
    // Probed only after a possible growth, since that moves the slots.
    const uint32_t slot = probe(t, key);
    t.keys[slot] = key;
    t.records[slot] = record;
    t.count++;
    return true;
}

// Drops both tables together. A table lacking one record would report it as absent, and findRecord
// does not search the list after a miss in a usable index.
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
    // Skipping a record whose key is no WWN does not harm the index: a look-up with such a text
    // goes to the list search anyway.
    if (index == nullptr || !index->usable || !wwnValue(keyText, &key))
        return;
    if (!tableAdd(index->*table, key, record))
        giveUp(index);
}

// This and elementKey read the key text from an untyped list element, so the search and indexing
// code can serve both record types.
const char* targetKey(void* record)
{
    return static_cast<FCPTargetAsset*>(record)->attributes.portWWN;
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
    // The index answers alone, with null for a miss. Any other text, or an index given up, leads
    // to the search in order.
    if (index != nullptr && index->usable && wwnValue(wwnText, &value))
        return tableFind(index->*table, value);
    return searchInOrder(list, wwnText, key);
}

// Indexes every record a list holds.
void indexList(AssetIndex* index, PtrVector* list, WwnTable AssetIndex::*table, const char* (*key)(void*))
{
    const int size = static_cast<int>(vectorSize(list));
    // Going from the front lets the first of several equal keys win. The loop ends early once
    // indexRecord has given the index up.
    for (int i = 0; i < size && index->usable; i++) {
        void* item = vectorElementAt(list, i);
        if (item != nullptr)
            indexRecord(index, table, key(item), item);
    }
}

} // namespace

int fca_indexAssetResults(AssetResults* results)
{
    if (results == nullptr)
        return -1;
    // The zero fill makes two valid tables of capacity 0; they allocate their arrays with the
    // first record.
    auto* index = static_cast<AssetIndex*>(calloc(1, sizeof(AssetIndex)));
    if (index == nullptr)
        return -1;
    index->usable = true;
    indexList(index, results->fcpTargets, &AssetIndex::targets, targetKey);
    indexList(index, results->ieAssets, &AssetIndex::elements, elementKey);
    // giveUp has already released both tables, so only the index structure is left to free.
    if (!index->usable) {
        free(index);
        return -1;
    }
    // An index set earlier is dropped only now that the new one is complete, so a failure above
    // leaves results->index as it was.
    fca_dropAssetIndex(results);
    results->index = index;
    return 0;
}

void fca_dropAssetIndex(AssetResults* results)
{
    if (results == nullptr || results->index == nullptr)
        return;
    // Releases the arrays of both tables; the structure holding them is freed next.
    giveUp(results->index);
    free(results->index);
    results->index = nullptr;
}

FCPTargetAsset* fca_findFCPTargetAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr || wwnText == nullptr)
        return nullptr;
    return static_cast<FCPTargetAsset*>(
        findRecord(results, results->fcpTargets, &AssetIndex::targets, wwnText, targetKey));
}

IEAsset* fca_findIEAsset(AssetResults* results, const char* wwnText)
{
    if (results == nullptr || wwnText == nullptr)
        return nullptr;
    return static_cast<IEAsset*>(
        findRecord(results, results->ieAssets, &AssetIndex::elements, wwnText, elementKey));
}

FCPTargetAsset* fca_addFCPTargetAsset(AssetResults* results, FCPTargetAsset* target)
{
    if (results == nullptr || vectorAppend(results->fcpTargets, target) == nullptr)
        return nullptr;
    // The record is indexed only after the append succeeded, so the index never points to a target
    // still owned by the caller. portWWN must be filled before this call: a later change of the
    // text does not move the record in the index. If the index runs out of memory the call still
    // succeeds, because the list holds the target.
    indexRecord(results->index, &AssetIndex::targets, target->attributes.portWWN, target);
    return target;
}

IEAsset* fca_addIEAsset(AssetResults* results, IEAsset* asset)
{
    if (results == nullptr || vectorAppend(results->ieAssets, asset) == nullptr)
        return nullptr;
    // The same order as for targets: append first, then index under wwn, which must be set by
    // then.
    indexRecord(results->index, &AssetIndex::elements, asset->wwn, asset);
    return asset;
}

AdapterConnectivity* fca_addAdapterConnectivity(AssetResults* results, AdapterConnectivity* record)
{
    // Connectivity records are not indexed, so the append is all there is to do.
    if (results == nullptr || vectorAppend(results->connectivity, record) == nullptr)
        return nullptr;
    return record;
}
