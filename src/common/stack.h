// Stack operations over a PtrVector: the top is the vector's last element.
// A stack has no type of its own; every operation accepts a null stack.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and
// `vector`; nothing of Quill above it. Every library may use it.
#ifndef QUILL_STACK_H
#define QUILL_STACK_H

#include "vector.h"

// --- Life cycle ---

// vectorCreate(capacity); null for a capacity of 0 or less.
PtrVector* stackCreate(int capacity);
void stackDestroy(PtrVector* stack);

// --- Size ---

int stackIsEmpty(PtrVector* stack); // 1 when empty or null, else 0
void stackClear(PtrVector* stack);
unsigned stackSize(PtrVector* stack);
int stackCapacity(PtrVector* stack);

// --- Push and pop ---

// Returns element, or null when refused (null element or stack, no memory).
void* stackPush(PtrVector* stack, void* element);
// The top element, removed; null when empty.
void* stackPop(PtrVector* stack);
// The top element, left in place; null when empty.
void* stackPeek(PtrVector* stack);

#endif
