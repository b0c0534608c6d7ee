// PtrVector: the growable list of untyped element pointers behind every
// list of the system.
//
// Invariants:
//  - size is lastIndex + 1, and -1 <= lastIndex < capacity.
//  - capacity is at least 1 from creation on and only grows.
//  - slots 0 .. lastIndex are the elements in order; slots above lastIndex
//    have no meaning to callers (after a growth they are null).
//  - the vector owns its record and its slot array. It owns its elements
//    only when it has an element destructor (vectorCreateOwning or
//    vectorSetDestructor): then every element it lets go of is destroyed
//    with it: at vectorDestroy, at vectorClear, and the old element of a
//    slot that vectorAdd overwrites with another. vectorRemove hands its
//    element to the caller in either case. Without a destructor the
//    elements are the owner's, and vectorDestroy leaves them alone.
//  - a failed vectorAppend or vectorAdd leaves the element with the
//    caller, owning vector or not.
//
// Every operation accepts a null vector without failing.
//
// Growth: a full vector grows to 2 * (n + 1) slots, n being the current
// capacity for an append (1 -> 4 -> 10 -> 22) or the index for vectorAdd.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and `util`;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_VECTOR_H
#define QUILL_VECTOR_H

// Destroys one element of an owning vector; never called with null.
using VectorDestroyFn = void (*)(void* element);

struct PtrVector {
    void** elements;                // capacity slots
    int lastIndex;                  // index of the last slot in use; -1 when empty
    int capacity;                   // number of slots allocated
    VectorDestroyFn destroyElement; // null: the elements are not the vector's
};

// --- Life cycle ---

// New empty vector with capacity slots; null for a capacity below 1 or
// when memory is short.
PtrVector* vectorCreate(int capacity);
// vectorCreate, and the vector owns its elements: destroyFn (may be null:
// a plain vector) destroys each one the vector lets go of.
PtrVector* vectorCreateOwning(int capacity, VectorDestroyFn destroyFn);
// Gives the vector (and the elements it holds now) to destroyFn, or with
// null makes it a plain vector again (the elements go back to the owner).
void vectorSetDestructor(PtrVector* v, VectorDestroyFn destroyFn);
// Destroys the elements when the vector owns them (index order, null slots
// skipped), then releases the slot array and the record.
void vectorDestroy(PtrVector* v);

// --- Size ---

unsigned vectorSize(PtrVector* v); // lastIndex + 1; 0 for null
int vectorCapacity(PtrVector* v);  // capacity; 0 for null
// Makes the vector empty; the slots stay. The elements are destroyed when
// the vector owns them, else not touched.
void vectorClear(PtrVector* v);

// --- Adding and removing ---

// Adds element after the last one and returns it; null (nothing stored)
// for a null element or when growing fails.
void* vectorAppend(PtrVector* v, void* element);
// Stores element (null allowed) in slot index, replacing what was there
// (an owning vector destroys the replaced element); nothing shifts. Grows when index >= capacity. If index
// lies beyond lastIndex, lastIndex becomes index and the slots skipped over read as null. Returns element;
// null for a negative index or a failed growth.
void* vectorAdd(PtrVector* v, int index, void* element);
// Takes the element out of slot index, moves later ones down and returns
// it (the caller owns it from then on); null for an index out of range.
void* vectorRemove(PtrVector* v, int index);

// --- Reading ---

// The element at index; null for an index out of range.
void* vectorElementAt(PtrVector* v, int index);
// New plain array of exactly size pointers, in order, no terminator; the
// caller frees it with free(). Null for a null or empty vector or when
// memory is short.
void** vectorToArray(PtrVector* v);
// Calls fn once per non-null element, index order.
void vectorApply(PtrVector* v, void (*fn)(void*));
// Calls fn(element, ctx) once per non-null element, index order, until fn
// returns non-zero; returns that value, or 0 when every call returned 0
// (or there was none). fn must not add or remove elements.
int vectorForEach(PtrVector* v, int (*fn)(void* element, void* ctx), void* ctx);

// The element at index as the T the list's owner keeps in it (the list
// itself does not know); null for an index out of range.
template <typename T>
inline T* vectorAt(PtrVector* v, int index)
{
    return static_cast<T*>(vectorElementAt(v, index));
}

// The element destructor of a vector of T that fn destroys, for
// vectorCreateOwning(n, vectorDestroyAs<T, fn>).
template <typename T, void (*Fn)(T*)>
void vectorDestroyAs(void* element)
{
    Fn(static_cast<T*>(element));
}

// Calls fn(T*) once per non-null element, index order, each element taken
// as the T the list's owner keeps in it; fn must not add or remove
// elements. For a lambda with captures where vectorForEach needs a ctx.
template <typename T, typename Fn>
inline void vectorEach(PtrVector* v, Fn&& fn)
{
    if (v == nullptr)
        return;
    for (int i = 0; i <= v->lastIndex; i++) {
        if (v->elements[i] != nullptr)
            fn(static_cast<T*>(v->elements[i]));
    }
}

#endif
