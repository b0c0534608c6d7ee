/*
 * Maps stack operations onto the PtrVector functions, pushing and popping at the vector's end.
 */
#include "stack.h"

PtrVector* stackCreate(int capacity)
{
    return capacity <= 0 ? nullptr : vectorCreate(capacity);
}

void stackDestroy(PtrVector* stack)
{
    vectorDestroy(stack);
}

int stackIsEmpty(PtrVector* stack)
{
    return vectorSize(stack) == 0 ? 1 : 0;
}

void stackClear(PtrVector* stack)
{
    vectorClear(stack);
}

unsigned stackSize(PtrVector* stack)
{
    return vectorSize(stack);
}

int stackCapacity(PtrVector* stack)
{
    return vectorCapacity(stack);
}

void* stackPush(PtrVector* stack, void* element)
{
    return vectorAppend(stack, element);
}

// With 3 elements this removes index 2. An empty stack gives index -1, so the null result for it
// depends on vectorRemove refusing that index.
void* stackPop(PtrVector* stack)
{
    return vectorRemove(stack, static_cast<int>(vectorSize(stack)) - 1);
}

void* stackPeek(PtrVector* stack)
{
    return vectorElementAt(stack, static_cast<int>(vectorSize(stack)) - 1);
}
