/*
 * Checks a chained hash table through its public calls and, where placement matters, by looking
 * into its buckets. A key's hash modulo the bucket count picks a bucket, and entries within it
 * stay in insertion order, which fixes the order of key listing and traversal. Keys and values
 * here are static or stack memory, so the table must keep plain pointers and free neither. Each
 * test builds its own table and destroys it; only the sample keys and values are shared.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "htable.h"

namespace {

char keyA[] = "a", keyAb[] = "ab", keyAbc[] = "abc", keyB[] = "b", keyC[] = "c";
// Only the addresses matter: tests compare pointers, and the offset from the array's start tells
// which value came back.
int values[4];
int& v1 = values[0];
int& v2 = values[1];
int& v3 = values[2];
int& v4 = values[3];

// Records "key=value index" in the vector of texts given as context.
void visit(void* key, void* value, void* context)
{
    // Subtracting the array start turns the pointer into an index, so key "a" stored with &v3 is
    // recorded as "a=2".
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::string(static_cast<char*>(key)) + "=" + std::to_string(static_cast<int*>(value) - values));
}

TEST(Htable, StringHash)
{
    struct Case {
        const char* text;
        // Each step multiplies by 31 and adds the next byte: "ab" is 97 * 31 + 98 = 3105, and
        // "abc" is 3105 * 31 + 99 = 96354.
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0u},
        {"a", 97u},
        {"ab", 3105u},
        {"abc", 96354u},
        {"\xE9", 4294967273u}, // bytes count as signed: -23
        {"a\xE9", 97u * 31u - 23u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htableHashString(c.text), c.hash) << c.text;
    EXPECT_EQ(htableHashString(nullptr), 0u);
    // Wrapping 32-bit arithmetic on long texts.
    std::string longText(40, 'z');
    // Unsigned arithmetic makes the wrap well defined; the inner cast keeps the sign of each char
    // before widening.
    uint32_t expected = 0;
    for (char ch : longText)
        expected = expected * 31u + static_cast<uint32_t>(static_cast<int32_t>(ch));
    EXPECT_EQ(htableHashString(longText.c_str()), expected);
}

TEST(Htable, CreateRefusesZeroBucketsOrMissingFunctions)
{
    EXPECT_EQ(htableCreateStringTable(0), nullptr);
    // The comparison is supplied so that the missing hash function alone causes the refusal; the
    // next line does the reverse.
    EXPECT_EQ(htableCreate(7, nullptr, [](const void*, const void*) { return 0; }), nullptr);
    EXPECT_EQ(htableCreate(7, htableHashString, nullptr), nullptr);
    HashMap* map = htableCreateStringTable(7);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->bucketCount, 7u);
    EXPECT_EQ(htableSize(map), 0);
    // Bucket vectors exist from creation, before anything is put in.
    EXPECT_EQ(vectorCapacity(map->buckets[0]), 8);
    htableDestroy(map);
}

TEST(Htable, CollidingKeysShareBucketAndAreBothFound)
{
    // With 13 buckets both keys collide: 3105 % 13 and 96354 % 13 are 11. Another count could
    // separate them and void the test.
    HashMap* map = htableCreateStringTable(13);
    // A new key gives back the value just stored, whereas replacing a value gives back the old
    // one.
    EXPECT_EQ(htablePut(map, keyAb, &v1), &v1);
    EXPECT_EQ(htablePut(map, keyAbc, &v2), &v2);
    ASSERT_EQ(vectorSize(map->buckets[11]), 2u);
    // Comparing addresses shows that the entry holds the caller's key pointer and not a copy of
    // the text.
    EXPECT_EQ(static_cast<HashMapEntry*>(vectorElementAt(map->buckets[11], 0))->key, keyAb);
    EXPECT_EQ(static_cast<HashMapEntry*>(vectorElementAt(map->buckets[11], 1))->key, keyAbc);
    EXPECT_EQ(htableGet(map, "ab"), &v1);
    EXPECT_EQ(htableGet(map, "abc"), &v2);
    EXPECT_EQ(htableGet(map, "abcd"), nullptr);
    EXPECT_EQ(htableSize(map), 2);

    // Removing the first of the chain keeps the second reachable.
    EXPECT_EQ(htableRemove(map, "ab"), &v1);
    EXPECT_EQ(htableGet(map, "abc"), &v2);
    EXPECT_EQ(vectorSize(map->buckets[11]), 1u);
    EXPECT_EQ(htableSize(map), 1);
    htableDestroy(map);
}

TEST(Htable, PutOfPresentKeyReplacesValueAndKeepsFirstKey)
{
    HashMap* map = htableCreateStringTable(7);
    // Equal texts at two addresses reveal which key pointer the table keeps. Since the first stays
    // after a replacement, that memory must outlive the entry even if the caller now holds the
    // second.
    char first[] = "host", second[] = "host";
    EXPECT_EQ(htablePut(map, first, &v1), &v1);
    EXPECT_EQ(htablePut(map, second, &v2), &v1); // previous value
    EXPECT_EQ(htableSize(map), 1);
    EXPECT_EQ(htableGet(map, "host"), &v2);
    void** keys = htableGetKeys(map);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[0], first);
    // The caller owns the returned array, but not the keys it points to.
    free(keys);
    htableDestroy(map);
}

TEST(Htable, MissingArgumentsAndAbsentKeysGiveNull)
{
    HashMap* map = htableCreateStringTable(7);
    // One real entry lets the absent-key lookups run on a filled table, and the later size check
    // shows that the refused puts and removals changed nothing.
    htablePut(map, keyA, &v1);
    EXPECT_EQ(htablePut(map, nullptr, &v2), nullptr);
    EXPECT_EQ(htablePut(map, keyB, nullptr), nullptr);
    EXPECT_EQ(htablePut(nullptr, keyB, &v2), nullptr);
    EXPECT_EQ(htableRemove(map, "zz"), nullptr);
    EXPECT_EQ(htableRemove(map, nullptr), nullptr);
    EXPECT_EQ(htableGet(map, nullptr), nullptr);
    EXPECT_EQ(htableSize(map), 1);
    EXPECT_EQ(htableGet(nullptr, "a"), nullptr);
    EXPECT_EQ(htableRemove(nullptr, "a"), nullptr);
    EXPECT_EQ(htableSize(nullptr), 0);
    EXPECT_EQ(htableGetKeys(nullptr), nullptr);
    std::vector<std::string> visited;
    htableApply(nullptr, visit, &visited);
    htableApply(map, nullptr, &visited);
    EXPECT_TRUE(visited.empty());
    htableClear(nullptr);
    htableDestroy(nullptr);
    htableDestroy(map);
}

TEST(Htable, KeysAndApplyFollowBucketThenInsertionOrder)
{
    HashMap* map = htableCreateStringTable(13);
    EXPECT_EQ(htableGetKeys(map), nullptr); // empty table
    // Buckets: "c" 99 % 13 = 8, "abc" 11, "a" 97 % 13 = 6, "ab" 11, "b" 98 % 13 = 7.
    htablePut(map, keyC, &v1);
    // "abc" goes in before "ab", so their order in shared bucket 11 must come from insertion, not
    // from sorting.
    htablePut(map, keyAbc, &v2);
    htablePut(map, keyA, &v3);
    htablePut(map, keyAb, &v4);
    htablePut(map, keyB, &v1);
    const std::vector<std::string> order = {"a", "b", "c", "abc", "ab"};

    void** keys = htableGetKeys(map);
    ASSERT_NE(keys, nullptr);
    std::vector<std::string> keyOrder;
    // The array's length comes from the table's size, so read it before changing the table.
    for (int i = 0; i < htableSize(map); i++)
        keyOrder.push_back(static_cast<char*>(keys[i]));
    free(keys);
    EXPECT_EQ(keyOrder, order);

    std::vector<std::string> visited;
    htableApply(map, visit, &visited);
    EXPECT_EQ(visited, std::vector<std::string>({"a=2", "b=0", "c=0", "abc=1", "ab=3"}));
    std::vector<std::ptrdiff_t> indexes; // the same order, through a capturing callable
    htableEachValue<int>(map, [&indexes](int* v) { indexes.push_back(v - values); });
    EXPECT_EQ(indexes, std::vector<std::ptrdiff_t>({2, 0, 0, 1, 3}));
    htableDestroy(map);
}

TEST(Htable, ClearEmptiesTableForReuse)
{
    // With 3 buckets "a" falls in 1 and "b" in 2, so clearing has to reach more than one bucket.
    HashMap* map = htableCreateStringTable(3);
    htablePut(map, keyA, &v1);
    htablePut(map, keyB, &v2);
    htableClear(map);
    EXPECT_EQ(htableSize(map), 0);
    EXPECT_EQ(htableGet(map, "a"), nullptr);
    EXPECT_EQ(htableGetKeys(map), nullptr);
    // Getting &v3 back, not the earlier &v1, shows that the key counts as new after the clear.
    EXPECT_EQ(htablePut(map, keyA, &v3), &v3);
    EXPECT_EQ(htableGet(map, "a"), &v3);
    EXPECT_EQ(htableSize(map), 1);
    htableDestroy(map);
}

TEST(Htable, CustomFunctionsDecideBucketAndEquality)
{
    // Every key in bucket 0; equality on the first character only.
    HashMap* map = htableCreate(
        5, [](const void*) -> uint32_t { return 10u; },
        [](const void* stored, const void* key) {
            // Zero means equal, as with strcmp. The constant hash 10 % 5 puts all keys in bucket
            // 0, so this function alone tells them apart.
            return *static_cast<const char*>(stored) - *static_cast<const char*>(key);
        });
    ASSERT_NE(map, nullptr);
    htablePut(map, keyA, &v1);
    htablePut(map, keyB, &v2);
    EXPECT_EQ(vectorSize(map->buckets[0]), 2u);
    // "bravo" was never stored; it finds the entry of "b" by its first character.
    EXPECT_EQ(htableGet(map, "bravo"), &v2);
    EXPECT_EQ(htablePut(map, keyAbc, &v3), &v1); // "abc" equals "a" here
    EXPECT_EQ(htableSize(map), 2);
    htableDestroy(map);
}

} // namespace
