/*
 * Checks the PtrVector functions, and the stack functions that work on the same type, through
 * return values, size, capacity and the order of elements. Most elements are addresses of a few
 * static ints, so comparing pointers shows which element ended up where. Visits and destructions
 * are written to the shared list `applied` by `record`, and a test that compares this list has to
 * clear it first. A replacement of realloc can be told to fail once, which lets a test see what a
 * vector does when it cannot grow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "stack.h"
#include "vector.h"

namespace {

// Only the addresses matter: four distinct non-null pointers that nobody has to free. A destructor
// given to a vector holding them must not free them either.
int e1, e2, e3, e4;

// Destroys the vector even when an ASSERT leaves the test early. For an owning vector this also
// runs its destructor, so `applied` can still gain entries when the pointer goes out of scope.
struct VectorDeleter {
    void operator()(PtrVector* v) const
    {
        vectorDestroy(v);
    }
};
using VectorPtr = std::unique_ptr<PtrVector, VectorDeleter>;

// Lives as long as the test program, so entries from an earlier test stay until the next clear().
std::vector<void*> applied;
// Serves both as the visitor for vectorApply and as an owning vector's destructor. It frees
// nothing, which is why the static ints can be "destroyed" and compared afterwards.
void record(void* element)
{
    applied.push_back(element);
}

// The next realloc fails when set (the vector grows with realloc). Under
// the address sanitizer, whose allocator this would bypass, the test that
// needs it is skipped.
bool failNextRealloc = false;

} // namespace

#ifndef __SANITIZE_ADDRESS__
// The C library's own entry point. Calling realloc here instead would come straight back into the
// replacement below.
extern "C" void* __libc_realloc(void* p, size_t n);
// Takes the place of the library's realloc for the whole program, not just for the vector, so set
// the flag right before the call that is meant to fail.
extern "C" void* realloc(void* p, size_t n)
{
    if (failNextRealloc) {
        // Reset first, so exactly one call fails. The block at p is left as it was, as with a real
        // failed realloc.
        failNextRealloc = false;
        return nullptr;
    }
    return __libc_realloc(p, n);
}
#endif

namespace {

TEST(Vector, CreateRefusesCapacityBelowOne)
{
    EXPECT_EQ(vectorCreate(0), nullptr);
    EXPECT_EQ(vectorCreate(-5), nullptr);
    EXPECT_EQ(stackCreate(0), nullptr);
    EXPECT_EQ(stackCreate(-1), nullptr);
    // 1 is the smallest capacity accepted. An empty vector has lastIndex -1, and the size is
    // lastIndex + 1.
    VectorPtr v(vectorCreate(1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vectorSize(v.get()), 0u);
    EXPECT_EQ(v->lastIndex, -1);
    EXPECT_EQ(vectorCapacity(v.get()), 1);
}

// The new capacity is 2 * (old + 1), not 2 * old + 1: from 1 it goes to 4, 10 and 22, from 64 to
// 130, 262 and 526.
TEST(Vector, AppendGrowsByTwiceCapacityPlusOne)
{
    struct Case {
        int initial;
        std::vector<int> capacities; // capacity after each growth
    };
    const Case cases[] = {{1, {4, 10, 22}}, {64, {130, 262, 526}}};
    for (const Case& c : cases) {
        VectorPtr v(vectorCreate(c.initial));
        ASSERT_NE(v, nullptr);
        std::vector<int> seen;
        // Runs until the expected number of growths was seen. Starting at 1 they come with appends
        // 2, 5 and 11. The ASSERT on the append also keeps the loop from running forever, since a
        // failing append would never change the capacity.
        while (seen.size() < c.capacities.size()) {
            int before = vectorCapacity(v.get());
            ASSERT_EQ(vectorAppend(v.get(), &e1), &e1);
            if (vectorCapacity(v.get()) != before) {
                // Growth happens exactly when the vector was full.
                EXPECT_EQ(vectorSize(v.get()), static_cast<unsigned>(before) + 1);
                seen.push_back(vectorCapacity(v.get()));
            }
        }
        EXPECT_EQ(seen, c.capacities) << "initial capacity " << c.initial;
    }

    // The slots are read through `elements` below, because vectorElementAt gives null past the
    // last element whatever the slot holds.
    VectorPtr v(vectorCreate(1));
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);
    EXPECT_EQ(vectorCapacity(v.get()), 4);
    EXPECT_EQ(vectorSize(v.get()), 2u);
    // Slots above the last element are null after a growth.
    EXPECT_EQ(v->elements[2], nullptr);
    EXPECT_EQ(v->elements[3], nullptr);
}

TEST(Vector, AppendRefusesNullElement)
{
    VectorPtr v(vectorCreate(1));
    vectorAppend(v.get(), &e1);
    // The vector is full here, so a null that was refused only after growing would show up as
    // capacity 4.
    EXPECT_EQ(vectorAppend(v.get(), nullptr), nullptr);
    EXPECT_EQ(vectorSize(v.get()), 1u);
    EXPECT_EQ(vectorCapacity(v.get()), 1);
}

TEST(Vector, OutOfRangeIndexesGiveNullAndChangeNothing)
{
    VectorPtr v(vectorCreate(4));
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);
    // 2 and 3 lie within the capacity of 4 but past the last element at 1: the limit is the size,
    // not the capacity.
    for (int index : {-1, 2, 3, 100}) {
        EXPECT_EQ(vectorElementAt(v.get(), index), nullptr) << index;
        EXPECT_EQ(vectorRemove(v.get(), index), nullptr) << index;
    }
    EXPECT_EQ(vectorSize(v.get()), 2u);
    EXPECT_EQ(vectorElementAt(v.get(), 0), &e1);
    EXPECT_EQ(vectorElementAt(v.get(), 1), &e2);
}

TEST(Vector, RemoveShiftsLaterElementsDownInOrder)
{
    VectorPtr v(vectorCreate(4));
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);
    vectorAppend(v.get(), &e3);
    vectorAppend(v.get(), &e4);
    EXPECT_EQ(vectorRemove(v.get(), 0), &e1);
    // The first removal moved e3 from index 2 to 1, so index 1 now gives e3 and leaves e2, e4.
    EXPECT_EQ(vectorRemove(v.get(), 1), &e3);
    ASSERT_EQ(vectorSize(v.get()), 2u);
    EXPECT_EQ(vectorElementAt(v.get(), 0), &e2);
    EXPECT_EQ(vectorElementAt(v.get(), 1), &e4);
    EXPECT_EQ(vectorRemove(v.get(), 1), &e4);
    EXPECT_EQ(vectorRemove(v.get(), 0), &e2);
    EXPECT_EQ(vectorSize(v.get()), 0u);
    EXPECT_EQ(v->lastIndex, -1);
}

TEST(Vector, AddReplacesInPlaceAndExtendsWithNullSlots)
{
    VectorPtr v(vectorCreate(8));
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);

    EXPECT_EQ(vectorAdd(v.get(), 0, &e3), &e3); // replaces, nothing shifts
    EXPECT_EQ(vectorSize(v.get()), 2u);
    EXPECT_EQ(vectorElementAt(v.get(), 0), &e3);
    EXPECT_EQ(vectorElementAt(v.get(), 1), &e2);

    // The size jumps from 2 to 6 and slots 2 to 4 become null elements. Index 5 fits the capacity
    // of 8, so nothing grows.
    EXPECT_EQ(vectorAdd(v.get(), 5, &e4), &e4);
    EXPECT_EQ(vectorSize(v.get()), 6u);
    EXPECT_EQ(vectorCapacity(v.get()), 8);
    for (int i = 2; i < 5; i++)
        EXPECT_EQ(vectorElementAt(v.get(), i), nullptr) << i;

    EXPECT_EQ(vectorAdd(v.get(), -1, &e1), nullptr);
    // The null returned here is the stored element, while the null for index -1 is a refusal. With
    // a null element the return value cannot tell the two apart; the slot, which held e2, does.
    EXPECT_EQ(vectorAdd(v.get(), 1, nullptr), nullptr); // a null element is stored
    EXPECT_EQ(vectorElementAt(v.get(), 1), nullptr);
    EXPECT_EQ(vectorSize(v.get()), 6u);
}

// Removing and clearing only lower the last index and leave old pointers in the slots above it.
// vectorAdd past the end has to null the slots it skips, or removed elements would come back.
TEST(Vector, AddSkipsStaleSlotsAsNullAfterRemoveOrClear)
{
    VectorPtr v(vectorCreate(8));
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);
    vectorAppend(v.get(), &e3);
    vectorRemove(v.get(), 2); // slot 2 still holds &e3 internally
    vectorAdd(v.get(), 3, &e4);
    EXPECT_EQ(vectorElementAt(v.get(), 2), nullptr);

    vectorClear(v.get()); // slots 0..3 keep stale pointers
    vectorAdd(v.get(), 2, &e4);
    EXPECT_EQ(vectorElementAt(v.get(), 0), nullptr);
    EXPECT_EQ(vectorElementAt(v.get(), 1), nullptr);
    applied.clear();
    vectorApply(v.get(), record);
    EXPECT_EQ(applied, std::vector<void*>({&e4}));
}

// The growth goes by the index asked for: 4 is the first index outside capacity 4 and gives 2 * (4
// + 1) = 10.
TEST(Vector, AddBeyondCapacityGrowsToTwiceIndexPlusOne)
{
    VectorPtr v(vectorCreate(4));
    vectorAppend(v.get(), &e1);
    EXPECT_EQ(vectorAdd(v.get(), 4, &e2), &e2);
    EXPECT_EQ(vectorCapacity(v.get()), 10);
    EXPECT_EQ(vectorSize(v.get()), 5u);
    EXPECT_EQ(vectorElementAt(v.get(), 0), &e1);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(vectorElementAt(v.get(), i), nullptr);

    // A capacity that cannot be represented is refused, vector unchanged.
    EXPECT_EQ(vectorAdd(v.get(), INT_MAX, &e3), nullptr);
    EXPECT_EQ(vectorCapacity(v.get()), 10);
    EXPECT_EQ(vectorSize(v.get()), 5u);
}

TEST(Vector, ApplyVisitsNonNullElementsInOrder)
{
    VectorPtr v(vectorCreate(2));
    vectorAppend(v.get(), &e1);
    // Skips slot 1, so the vector holds e1, null, e2, e3 and the walk has a null to pass over.
    vectorAdd(v.get(), 2, &e2);
    vectorAppend(v.get(), &e3);
    applied.clear();
    vectorApply(v.get(), record);
    EXPECT_EQ(applied, std::vector<void*>({&e1, &e2, &e3}));
    vectorApply(v.get(), nullptr); // harmless
}

TEST(Vector, ClearEmptiesButKeepsCapacityAndElements)
{
    VectorPtr v(vectorCreate(1));
    // A heap element, so that a clear that freed it would show when it is read below. The vector
    // has no destructor, so the test frees it itself.
    int* owned = static_cast<int*>(malloc(sizeof(int)));
    *owned = 7;
    vectorAppend(v.get(), owned);
    vectorAppend(v.get(), &e1);
    vectorClear(v.get());
    EXPECT_EQ(vectorSize(v.get()), 0u);
    EXPECT_EQ(vectorCapacity(v.get()), 4);
    EXPECT_EQ(vectorElementAt(v.get(), 0), nullptr);
    EXPECT_EQ(*owned, 7); // the element is untouched
    free(owned);
    // The append after a clear starts again at slot 0 and overwrites the old pointer to the freed
    // int.
    EXPECT_EQ(vectorAppend(v.get(), &e2), &e2);
    EXPECT_EQ(vectorElementAt(v.get(), 0), &e2);
}

// Uses a raw pointer because the destruction itself is checked at the end. `applied` is not
// cleared in between, so each comparison lists everything destroyed so far.
TEST(Vector, OwningVectorDestroysWhatItLetsGoOf)
{
    applied.clear();
    PtrVector* v = vectorCreateOwning(2, record);
    ASSERT_NE(v, nullptr);
    vectorAppend(v, &e1);
    vectorAppend(v, &e2);
    vectorAdd(v, 3, &e3); // slot 2 stays null

    // Destroying the old element here would leave the vector holding a destroyed one, so the same
    // pointer must be recognised.
    vectorAdd(v, 0, &e1); // the same element again: kept
    EXPECT_TRUE(applied.empty());
    vectorAdd(v, 0, &e4); // replaced: destroyed
    EXPECT_EQ(applied, std::vector<void*>({&e1}));

    EXPECT_EQ(vectorRemove(v, 1), &e2); // handed to the caller
    EXPECT_EQ(applied, std::vector<void*>({&e1}));

    // The vector holds e4, null, e3 by now: they are destroyed in index order and the null slot is
    // skipped.
    vectorClear(v);
    EXPECT_EQ(applied, std::vector<void*>({&e1, &e4, &e3}));
    EXPECT_EQ(vectorSize(v), 0u);

    vectorAppend(v, &e2);
    // Only e2 was added since the clear. The pointers that the clear left behind must not be
    // destroyed a second time.
    vectorDestroy(v);
    EXPECT_EQ(applied, std::vector<void*>({&e1, &e4, &e3, &e2}));
}

// Three vectors write to one list, and only the one with a destructor at the time it is destroyed
// may add to it, which leaves e2 alone.
TEST(Vector, DestroyTouchesElementsOnlyWithADestructor)
{
    applied.clear();
    PtrVector* plain = vectorCreateOwning(1, nullptr);
    vectorAppend(plain, &e1);
    vectorDestroy(plain);

    PtrVector* given = vectorCreate(1);
    vectorAppend(given, &e2);
    vectorSetDestructor(given, record); // the elements it holds go with it
    vectorDestroy(given);

    PtrVector* takenBack = vectorCreateOwning(1, record);
    vectorAppend(takenBack, &e3);
    // Taking the destructor away gives the elements back to the caller: neither the clear nor the
    // destroy below touches e3.
    vectorSetDestructor(takenBack, nullptr);
    vectorClear(takenBack);
    vectorDestroy(takenBack);

    EXPECT_EQ(applied, std::vector<void*>({&e2}));
    vectorSetDestructor(nullptr, record); // harmless
}

std::vector<int*> typedDestroyed;
void destroyInt(int* element)
{
    typedDestroyed.push_back(element);
}

TEST(Vector, DestroyAsCallsTheTypedDestroy)
{
    // vectorDestroyAs wraps a function taking int* in one with the untyped signature the vector
    // stores, so no cast of the function pointer is needed.
    PtrVector* v = vectorCreateOwning(1, vectorDestroyAs<int, destroyInt>);
    vectorAppend(v, &e1);
    vectorAppend(v, &e2);
    vectorDestroy(v);
    EXPECT_EQ(typedDestroyed, std::vector<int*>({&e1, &e2}));
}

TEST(Vector, FailedAddLeavesElementWithCaller)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "needs the failing realloc";
#endif
    applied.clear();
    VectorPtr v(vectorCreateOwning(1, record));
    ASSERT_EQ(vectorAppend(v.get(), &e1), &e1);

    // Set only now, so that creating the vector and the first append cannot use it up.
    failNextRealloc = true; // full: the append must grow, and cannot
    EXPECT_EQ(vectorAppend(v.get(), &e2), nullptr);
    // The flag is spent by the append above, so this one is refused because of its size and not by
    // realloc.
    EXPECT_EQ(vectorAdd(v.get(), INT_MAX, &e3), nullptr);
    // Neither refused element was passed to the destructor: the caller still owns e2 and e3.
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(vectorSize(v.get()), 1u);
    EXPECT_EQ(vectorCapacity(v.get()), 1);

    v.reset();
    EXPECT_EQ(applied, std::vector<void*>({&e1}));
}

TEST(Vector, ForEachPassesContextAndStopsAtNonZero)
{
    VectorPtr v(vectorCreate(2));
    vectorAppend(v.get(), &e1);
    vectorAdd(v.get(), 2, &e2);
    vectorAppend(v.get(), &e3);

    struct Visit {
        std::vector<void*> seen;
        // Null slots are not visited, so a null stopAt matches no element and the walk runs to its
        // end.
        void* stopAt;
    };
    // Captures nothing, so it converts to a plain function pointer; its state travels through ctx.
    auto visit = [](void* element, void* ctx) {
        Visit* visitor = static_cast<Visit*>(ctx);
        visitor->seen.push_back(element);
        return element == visitor->stopAt ? 42 : 0;
    };
    Visit all {{}, nullptr};
    EXPECT_EQ(vectorForEach(v.get(), visit, &all), 0);
    EXPECT_EQ(all.seen, std::vector<void*>({&e1, &e2, &e3}));
    Visit stopped {{}, &e2};
    // The non-zero value comes back unchanged, and the element that stopped the walk has itself
    // been visited.
    EXPECT_EQ(vectorForEach(v.get(), visit, &stopped), 42);
    EXPECT_EQ(stopped.seen, std::vector<void*>({&e1, &e2}));
    EXPECT_EQ(vectorForEach(nullptr, visit, &all), 0);
    EXPECT_EQ(vectorForEach(v.get(), nullptr, &all), 0);

    std::vector<int*> typed;
    // The typed form takes a callable with captures, so no context pointer is needed.
    vectorEach<int>(v.get(), [&typed](int* element) { typed.push_back(element); });
    EXPECT_EQ(typed, std::vector<int*>({&e1, &e2, &e3}));
    vectorEach<int>(nullptr, [&typed](int* element) { typed.push_back(element); });
    EXPECT_EQ(typed.size(), 3u);
}

TEST(Vector, ToArrayCopiesElementsInOrder)
{
    VectorPtr v(vectorCreate(1));
    // Null is also the answer for an empty vector, so it does not by itself mean a failed
    // allocation.
    EXPECT_EQ(vectorToArray(v.get()), nullptr); // empty vector
    vectorAppend(v.get(), &e1);
    vectorAppend(v.get(), &e2);
    vectorAppend(v.get(), &e3);
    void** array = vectorToArray(v.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[0], &e1);
    EXPECT_EQ(array[1], &e2);
    EXPECT_EQ(array[2], &e3);
    // The array is the caller's to free. It is a copy of the pointers, so the elements stay with
    // the vector.
    free(array);
}

// Queries answer as for an empty vector, and calls without a result only have to return.
TEST(Vector, NullVectorIsAcceptedEverywhere)
{
    EXPECT_EQ(vectorAppend(nullptr, &e1), nullptr);
    EXPECT_EQ(vectorAdd(nullptr, 0, &e1), nullptr);
    EXPECT_EQ(vectorRemove(nullptr, 0), nullptr);
    EXPECT_EQ(vectorElementAt(nullptr, 0), nullptr);
    EXPECT_EQ(vectorToArray(nullptr), nullptr);
    EXPECT_EQ(vectorSize(nullptr), 0u);
    EXPECT_EQ(vectorCapacity(nullptr), 0);
    vectorApply(nullptr, record);
    vectorClear(nullptr);
    vectorDestroy(nullptr);
    EXPECT_EQ(stackPush(nullptr, &e1), nullptr);
    EXPECT_EQ(stackPop(nullptr), nullptr);
    EXPECT_EQ(stackPeek(nullptr), nullptr);
    EXPECT_EQ(stackIsEmpty(nullptr), 1);
    EXPECT_EQ(stackSize(nullptr), 0u);
    EXPECT_EQ(stackCapacity(nullptr), 0);
    stackClear(nullptr);
    stackDestroy(nullptr);
}

TEST(Stack, PushPopPeekAreLastInFirstOut)
{
    PtrVector* s = stackCreate(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stackIsEmpty(s), 1);
    EXPECT_EQ(stackPop(s), nullptr);
    EXPECT_EQ(stackPeek(s), nullptr);

    EXPECT_EQ(stackPush(s, &e1), &e1);
    EXPECT_EQ(stackPush(s, &e2), &e2);
    // A null push is refused, so a null from stackPop or stackPeek means an empty stack.
    EXPECT_EQ(stackPush(s, nullptr), nullptr);
    EXPECT_EQ(stackSize(s), 2u);
    // The second push outgrew capacity 1, and the stack grew by the vector's rule, 2 * (1 + 1) =
    // 4.
    EXPECT_EQ(stackCapacity(s), 4);
    EXPECT_EQ(stackIsEmpty(s), 0);

    EXPECT_EQ(stackPeek(s), &e2);
    EXPECT_EQ(stackSize(s), 2u);
    EXPECT_EQ(stackPop(s), &e2);
    EXPECT_EQ(stackPop(s), &e1);
    EXPECT_EQ(stackPop(s), nullptr);
    EXPECT_EQ(stackIsEmpty(s), 1);

    stackPush(s, &e3);
    stackClear(s);
    EXPECT_EQ(stackIsEmpty(s), 1);
    stackDestroy(s);
}

} // namespace
