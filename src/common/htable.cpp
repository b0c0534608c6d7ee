/*
 * Keeps entries in a fixed array of bucket vectors: the hash picks one bucket and a linear scan
 * with compareFn finds the key in it. Put, get and remove share that scan, and htablePut hands a
 * key it did not find to htablePutNew, which appends without scanning. The size field is counted
 * by hand beside the vectors, so whatever adds or drops entries must update it; htableGetKeys
 * sizes its array by it.
 */
#include "htable.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBucketCapacity = 8;

int stringCompare(const void* storedKey, const void* key)
{
    return strcmp(static_cast<const char*>(storedKey), static_cast<const char*>(key));
}

PtrVector* find_bucket(HashMap* map, const void* key)
{
    return map->buckets[map->hashFn(key) % map->bucketCount];
}

// Returns the first match in the bucket. The position stored in index holds only until that bucket
// changes, and index is left untouched when the key is absent.
HashMapEntry* find_key(HashMap* map, const void* key, int* index)
{
    PtrVector* bucket = find_bucket(map, key);
    int n = static_cast<int>(vectorSize(bucket));
    for (int i = 0; i < n; i++) {
        HashMapEntry* entry = static_cast<HashMapEntry*>(vectorElementAt(bucket, i));
        if (map->compareFn(entry->key, key) == 0) {
            if (index != nullptr)
                *index = i;
            return entry;
        }
    }
    return nullptr;
}

} // namespace

uint32_t htableHashString(const void* key)
{
    const char* text = static_cast<const char*>(key);
    if (text == nullptr)
        return 0;
    uint32_t hash = 0;
    uint32_t multiplier = 1;
    // Walks from the last byte so the multiplier starts at 1: "ab" gives 98 + 97 * 31 = 3105. The
    // signed cast fixes the result for bytes above 0x7f whatever the platform's char is; 0xe9
    // counts as -23, wrapped to 32 bits.
    for (size_t i = strlen(text); i > 0; i--) {
        int32_t byte = static_cast<signed char>(text[i - 1]);
        hash += static_cast<uint32_t>(byte) * multiplier;
        multiplier *= 31u;
    }
    return hash;
}

HashMap* htableCreate(uint32_t bucketCount, HashFunction hashFn, CompareFunction compareFn)
{
    if (bucketCount == 0 || hashFn == nullptr || compareFn == nullptr)
        return nullptr;
    HashMap* map = static_cast<HashMap*>(calloc(1, sizeof(HashMap)));
    if (map == nullptr)
        return nullptr;
    map->buckets = static_cast<PtrVector**>(calloc(bucketCount, sizeof(PtrVector*)));
    if (map->buckets == nullptr) {
        free(map);
        return nullptr;
    }
    // Set before the buckets are made, since htableDestroy walks bucketCount slots when one fails.
    // Slots not yet reached are null from calloc, so that path needs vectorDestroy to accept null.
    map->bucketCount = bucketCount;
    map->hashFn = hashFn;
    map->compareFn = compareFn;
    for (uint32_t i = 0; i < bucketCount; i++) {
        // Passing free makes the vector release its entry records on clear and destroy; the keys
        // and values they point to are not touched.
        map->buckets[i] = vectorCreateOwning(kBucketCapacity, free);
        if (map->buckets[i] == nullptr) {
            htableDestroy(map);
            return nullptr;
        }
    }
    return map;
}

HashMap* htableCreateStringTable(uint32_t bucketCount)
{
    return htableCreate(bucketCount, htableHashString, stringCompare);
}

void htableClear(HashMap* map)
{
    if (map == nullptr)
        return;
    for (uint32_t i = 0; i < map->bucketCount; i++)
        vectorClear(map->buckets[i]);
    map->size = 0;
}

void htableDestroy(HashMap* map)
{
    if (map == nullptr)
        return;
    for (uint32_t i = 0; i < map->bucketCount; i++)
        vectorDestroy(map->buckets[i]);
    free(map->buckets);
    free(map);
}

int htableSize(HashMap* map)
{
    return map == nullptr ? 0 : map->size;
}

void* htablePut(HashMap* map, void* key, void* value)
{
    if (map == nullptr || key == nullptr || value == nullptr)
        return nullptr;
    HashMapEntry* entry = find_key(map, key, nullptr);
    if (entry != nullptr) {
        void* previous = entry->value;
        // The entry keeps its first key pointer, so the caller must keep that key alive even after
        // putting an equal one.
        entry->value = value;
        return previous;
    }
    return htablePutNew(map, key, value);
}

void* htablePutNew(HashMap* map, void* key, void* value)
{
    // A key added twice gets two entries: lookups find the older one, and removing it brings the
    // newer one into view.
    if (map == nullptr || key == nullptr || value == nullptr)
        return nullptr;
    HashMapEntry* entry = static_cast<HashMapEntry*>(calloc(1, sizeof(HashMapEntry)));
    if (entry == nullptr)
        return nullptr;
    entry->key = key;
    entry->value = value;
    if (vectorAppend(find_bucket(map, key), entry) == nullptr) {
        free(entry);
        return nullptr;
    }
    map->size++;
    return value;
}

void* htableGet(HashMap* map, const void* key)
{
    if (map == nullptr || key == nullptr)
        return nullptr;
    HashMapEntry* entry = find_key(map, key, nullptr);
    return entry == nullptr ? nullptr : entry->value;
}

void* htableRemove(HashMap* map, const void* key)
{
    if (map == nullptr || key == nullptr)
        return nullptr;
    int index = -1;
    HashMapEntry* entry = find_key(map, key, &index);
    if (entry == nullptr)
        return nullptr;
    // The entry is read and freed after this call, so vectorRemove must only detach it and not run
    // the vector's own free.
    vectorRemove(find_bucket(map, key), index);
    void* value = entry->value;
    free(entry);
    map->size--;
    return value;
}

void htableApply(HashMap* map, void (*fn)(void* key, void* value, void* context), void* context)
{
    if (map == nullptr || fn == nullptr)
        return;
    for (uint32_t i = 0; i < map->bucketCount; i++) {
        PtrVector* bucket = map->buckets[i];
        // The count is taken once per bucket, so a callback that removed entries would leave j
        // running past the end.
        int n = static_cast<int>(vectorSize(bucket));
        for (int j = 0; j < n; j++) {
            HashMapEntry* entry = static_cast<HashMapEntry*>(vectorElementAt(bucket, j));
            fn(entry->key, entry->value, context);
        }
    }
}

void** htableGetKeys(HashMap* map)
{
    if (map == nullptr || map->size <= 0)
        return nullptr;
    // Room for exactly size keys; the loops below write one for each stored entry without a bound
    // check, so size must match the buckets.
    void** keys = static_cast<void**>(malloc(sizeof(void*) * static_cast<size_t>(map->size)));
    if (keys == nullptr)
        return nullptr;
    int k = 0;
    for (uint32_t i = 0; i < map->bucketCount; i++) {
        PtrVector* bucket = map->buckets[i];
        int n = static_cast<int>(vectorSize(bucket));
        for (int j = 0; j < n; j++)
            keys[k++] = static_cast<HashMapEntry*>(vectorElementAt(bucket, j))->key;
    }
    return keys;
}
