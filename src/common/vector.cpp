#include "vector.h"

#include <climits>
#include <cstdlib>

#include "util.h"
#include <cstring>

namespace {

// Grows the slot array to 2 * (n + 1) slots and nulls the slots above
// lastIndex. Returns 1 on success, 0 on failure (vector unchanged).
int resized(PtrVector* v, int n)
{
    long long wanted = 2LL * (static_cast<long long>(n) + 1);
    if (wanted > INT_MAX || wanted <= v->capacity)
        return 0;
    int newCapacity = static_cast<int>(wanted);
    void** grown =
        static_cast<void**>(realloc(v->elements, sizeof(void*) * static_cast<size_t>(newCapacity)));
    if (grown == nullptr) {
        utilNoteNoMemory();
        return 0;
    }
    v->elements = grown;
    v->capacity = newCapacity;
    for (int i = v->lastIndex + 1; i < newCapacity; i++)
        v->elements[i] = nullptr;
    return 1;
}

} // namespace

PtrVector* vectorCreate(int capacity)
{
    if (capacity < 1)
        return nullptr;
    PtrVector* v = static_cast<PtrVector*>(calloc(1, sizeof(PtrVector)));
    if (v == nullptr) {
        utilNoteNoMemory();
        return nullptr;
    }
    v->elements = static_cast<void**>(calloc(static_cast<size_t>(capacity), sizeof(void*)));
    if (v->elements == nullptr) {
        utilNoteNoMemory();
        free(v);
        return nullptr;
    }
    v->lastIndex = -1;
    v->capacity = capacity;
    return v;
}

PtrVector* vectorCreateOwning(int capacity, VectorDestroyFn destroyFn)
{
    PtrVector* v = vectorCreate(capacity);
    if (v != nullptr)
        v->destroyElement = destroyFn;
    return v;
}

void vectorSetDestructor(PtrVector* v, VectorDestroyFn destroyFn)
{
    if (v != nullptr)
        v->destroyElement = destroyFn;
}

void vectorDestroy(PtrVector* v)
{
    if (v == nullptr)
        return;
    vectorClear(v);
    free(v->elements);
    free(v);
}

unsigned vectorSize(PtrVector* v)
{
    return v == nullptr ? 0u : static_cast<unsigned>(v->lastIndex + 1);
}

int vectorCapacity(PtrVector* v)
{
    return v == nullptr ? 0 : v->capacity;
}

void vectorClear(PtrVector* v)
{
    if (v == nullptr)
        return;
    if (v->destroyElement != nullptr)
        vectorApply(v, v->destroyElement);
    v->lastIndex = -1;
}

void* vectorAppend(PtrVector* v, void* element)
{
    if (v == nullptr || element == nullptr)
        return nullptr;
    if (v->lastIndex + 1 == v->capacity && !resized(v, v->capacity))
        return nullptr;
    v->elements[++v->lastIndex] = element;
    return element;
}

void* vectorAdd(PtrVector* v, int index, void* element)
{
    if (v == nullptr || index < 0)
        return nullptr;
    if (index >= v->capacity && !resized(v, index))
        return nullptr;
    if (index > v->lastIndex) {
        // Slots skipped over may hold stale pointers (from a removal or a
        // clear); they must read as null.
        for (int i = v->lastIndex + 1; i < index; i++)
            v->elements[i] = nullptr;
        v->lastIndex = index;
    } else if (v->destroyElement != nullptr && v->elements[index] != nullptr &&
               v->elements[index] != element) {
        v->destroyElement(v->elements[index]);
    }
    v->elements[index] = element;
    return element;
}

void* vectorRemove(PtrVector* v, int index)
{
    if (v == nullptr || index < 0 || index > v->lastIndex)
        return nullptr;
    void* element = v->elements[index];
    // With A, B, C and index 0 the loop leaves B, C, C; lowering lastIndex to 1 then hides the
    // duplicate.
    for (int i = index; i < v->lastIndex; i++)
        v->elements[i] = v->elements[i + 1];
    v->lastIndex--;
    return element;
}

void* vectorElementAt(PtrVector* v, int index)
{
    if (v == nullptr || index < 0 || index > v->lastIndex)
        return nullptr;
    return v->elements[index];
}

void** vectorToArray(PtrVector* v)
{
    unsigned n = vectorSize(v);
    // A null vector also has size 0, so this return keeps the memcpy below from dereferencing it.
    if (n == 0)
        return nullptr;
    void** array = static_cast<void**>(malloc(sizeof(void*) * n));
    if (array == nullptr)
        return nullptr;
    memcpy(array, v->elements, sizeof(void*) * n);
    return array;
}

void vectorApply(PtrVector* v, void (*fn)(void*))
{
    if (v == nullptr || fn == nullptr)
        return;
    // lastIndex is read again on each pass, so elements that fn appends to this vector are visited
    // too.
    for (int i = 0; i <= v->lastIndex; i++) {
        if (v->elements[i] != nullptr)
            fn(v->elements[i]);
    }
}

int vectorForEach(PtrVector* v, int (*fn)(void* element, void* ctx), void* ctx)
{
    if (v == nullptr || fn == nullptr)
        return 0;
    for (int i = 0; i <= v->lastIndex; i++) {
        if (v->elements[i] == nullptr)
            continue;
        int rc = fn(v->elements[i], ctx);
        if (rc != 0)
            return rc;
    }
    return 0;
}
