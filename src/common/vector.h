// PtrVector: the growable list of untyped element pointers behind every
// list of the system.
//
// Invariants:
//  - size is lastIndex + 1, and -1 <= lastIndex < capacity.
//  - capacity is at least 1 from creation on and only grows.
//  - slots 0 .. lastIndex are the elements in order; slots above lastIndex
//    have no meaning to callers (after a growth they are null).
//  - the vector owns only its record and its slot array, never the
//    elements. The owner of a list destroys it in two steps:
//        vectorApply(list, destroyElement); vectorDestroy(list);
//    A failed vectorAppend leaves the element with the caller.
//
// Every operation accepts a null vector without failing.
//
// Growth: a full vector grows to 2 * (n + 1) slots, n being the current
// capacity for an append (1 -> 4 -> 10 -> 22) or the index for vectorAdd.
#ifndef QUILL_VECTOR_H
#define QUILL_VECTOR_H

struct PtrVector {
    void** elements;  // capacity slots
    int lastIndex;    // index of the last slot in use; -1 when empty
    int capacity;     // number of slots allocated
};

// --- Life cycle ---

// New empty vector with capacity slots; null for a capacity below 1 or
// when memory is short.
PtrVector* vectorCreate(int capacity);
// Releases the slot array and the record; elements are not touched.
void vectorDestroy(PtrVector* v);

// --- Size ---

unsigned vectorSize(PtrVector* v);   // lastIndex + 1; 0 for null
int vectorCapacity(PtrVector* v);    // capacity; 0 for null
// Makes the vector empty; elements are not touched, the slots stay.
void vectorClear(PtrVector* v);

// --- Adding and removing ---

// Adds element after the last one and returns it; null (nothing stored)
// for a null element or when growing fails.
void* vectorAppend(PtrVector* v, void* element);
// Stores element (null allowed) in slot index, replacing what was there;
// nothing shifts. Grows when index >= capacity. If index lies beyond
// lastIndex, lastIndex becomes index and the slots skipped over read as
// null. Returns element; null for a negative index or a failed growth.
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

// The element at index as the T the list's owner keeps in it (the list
// itself does not know); null for an index out of range.
template <typename T>
inline T* vectorAt(PtrVector* v, int index)
{
    return static_cast<T*>(vectorElementAt(v, index));
}

#endif
