// HashMap: a chained hash table from untyped keys to untyped values with
// caller-supplied hash and comparison functions.
//
// Invariants:
//  - bucketCount is fixed at creation (never 0); there is no resizing.
//    A key lives in bucket hash(key) % bucketCount.
//  - each bucket is a PtrVector owning its HashMapEntry records (initial
//    capacity 8); new keys are appended at the end of their bucket,
//    removal closes the gap, so bucket order is insertion order.
//  - the table owns its bucket array, the bucket vectors and the entry
//    records; keys and values belong to the caller and are never copied or
//    freed.
//  - size is the number of entries.
//
// Errors are reported by null results only; every operation accepts a
// null table.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and
// `vector`; nothing of Quill above it. Every library may use it.
#ifndef QUILL_HTABLE_H
#define QUILL_HTABLE_H

#include <cstdint>

#include "vector.h"

struct HashMapEntry {
    void* key;
    void* value;
};

typedef uint32_t (*HashFunction)(const void* key);
// 0 means the stored key and the key are equal.
typedef int (*CompareFunction)(const void* storedKey, const void* key);

struct HashMap {
    PtrVector** buckets; // bucketCount bucket vectors
    uint32_t bucketCount;
    int32_t size;
    HashFunction hashFn;
    CompareFunction compareFn;
};

// --- Life cycle ---

// New empty table; null for 0 buckets, a missing function, or when memory
// runs out (whatever was built is released).
HashMap* htableCreate(uint32_t bucketCount, HashFunction hashFn, CompareFunction compareFn);
// Table keyed by NUL-terminated text: htableHashString and strcmp.
HashMap* htableCreateStringTable(uint32_t bucketCount);
// Releases entries, buckets and the table; keys and values untouched.
void htableDestroy(HashMap* map);

// --- Size ---

int htableSize(HashMap* map); // 0 for null
// Releases every entry; size becomes 0; keys and values untouched.
void htableClear(HashMap* map);

// --- Adding and removing ---

// New key: adds an entry and returns value. Key present: replaces the
// stored value (the stored key stays the first one given) and returns the
// previous value. Null for a missing table, key or value, or when memory
// runs out (table unchanged).
void* htablePut(HashMap* map, void* key, void* value);
// Adds an entry for a key the caller knows is not in the table (no bucket
// scan, so adding n keys costs n steps however few the buckets). Returns
// value, or null for a missing argument or when memory runs out (table
// unchanged).
void* htablePutNew(HashMap* map, void* key, void* value);
// Takes the key's entry out and returns its value; null when absent.
void* htableRemove(HashMap* map, const void* key);

// --- Reading ---

// The stored value, or null when absent.
void* htableGet(HashMap* map, const void* key);
// Calls fn(key, value, context) per entry: buckets in index order, entries
// in bucket order. context is the caller's, handed to every call as given.
// fn must not add or remove entries.
void htableApply(HashMap* map, void (*fn)(void* key, void* value, void* context), void* context);

// Calls fn(value) per entry in htableApply order, the value taken as the T
// the table's owner keeps in it; fn may be any callable (a lambda with
// captures).
template <typename T, typename F>
inline void htableEachValue(HashMap* map, F fn)
{
    htableApply(
        map, [](void*, void* value, void* context) { (*static_cast<F*>(context))(static_cast<T*>(value)); },
        &fn);
}
// New array of size key pointers in htableApply order; the caller frees
// the array (not the keys) with free(). Null for a null or empty table or
// when memory runs out.
void** htableGetKeys(HashMap* map);

// --- String hash ---

// Sum of c[i] * 31^(n-1-i) over the bytes of the text, each byte taken as
// signed 8-bit, in wrapping 32-bit arithmetic; 0 for null or "".
uint32_t htableHashString(const void* key);

#endif
