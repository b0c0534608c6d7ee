// pathview's model records: topology tables, entries, nodes and the index
// behind the repeat checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node.h"
#include "pv_lines.h"
#include "pv_internal.h"
#include "topo_data.h"

namespace {

TEST(PvData, TopologyTablesStartEmpty)
{
    pv_destroyTopology(nullptr);
    Topology* t = pv_createTopology();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->hostTable->bucketCount, 7u);
    EXPECT_EQ(t->switchTable->bucketCount, 13u);
    for (TextMap* m : {t->hbaTable, t->switchPortTable, t->deviceTable, t->lunTable, t->lunKeyTable,
                       t->devicePathTable, t->hostIndex, t->switchIndex})
        EXPECT_EQ(pv_textMapSize(m), 0u);
    pv_destroyTopology(t);
}

// A text map grows as it fills; every key stays found with the first
// value given for it, and keys that only share a prefix or a hash slot
// stay apart.
TEST(PvData, TextMapGrowsAndKeepsTheFirstValue)
{
    TextMap* m = pv_createTextMap();
    ASSERT_NE(m, nullptr);
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; i++)
        keys.push_back("key" + std::to_string(i));
    for (auto& k : keys)
        ASSERT_EQ(pv_textMapPut(m, k.c_str(), &k[0]), &k[0]);
    EXPECT_EQ(pv_textMapPut(m, keys[7].c_str(), &keys[9][0]), &keys[7][0]); // a repeat keeps the first
    EXPECT_EQ(pv_textMapSize(m), 5000u);
    for (auto& k : keys)
        EXPECT_EQ(pv_textMapGet(m, k.c_str()), &k[0]) << k;
    EXPECT_EQ(pv_textMapGet(m, "key"), nullptr);
    EXPECT_EQ(pv_textMapGet(m, "key50000"), nullptr);
    unsigned seen = 0;
    static unsigned* counter;
    counter = &seen;
    pv_textMapApply(m, [](void* key, void* value) { *counter += key == value; });
    EXPECT_EQ(seen, 5000u);
    EXPECT_EQ(pv_textMapPut(m, nullptr, &seen), nullptr);
    EXPECT_EQ(pv_textMapPut(m, "x", nullptr), nullptr);
    pv_destroyTextMap(m);
    EXPECT_EQ(pv_textMapGet(nullptr, "x"), nullptr);
    EXPECT_EQ(pv_textMapSize(nullptr), 0u);
    pv_destroyTextMap(nullptr);
}

TEST(PvData, EntriesCutTheirNameToTheField)
{
    const std::string longText(300, 'z');
    HostEntry* h = pv_createHostEntry(longText.c_str());
    HBAEntry* a = pv_createHBAEntry(longText.c_str());
    SwitchEntry* s = pv_createSwitchEntry(longText.c_str());
    SwitchPortEntry* p = pv_createSwitchPortEntry(longText.c_str(), s);
    DeviceEntry* d = pv_createDeviceEntry(longText.c_str());
    LunEntry* l = pv_createLunEntry(longText.c_str());
    ASSERT_TRUE(h && a && s && p && d && l);
    EXPECT_EQ(strlen(h->name), 256u);
    EXPECT_EQ(strlen(a->wwn), 16u);
    EXPECT_EQ(strlen(s->wwn), 16u);
    EXPECT_EQ(strlen(p->wwn), 16u);
    EXPECT_EQ(strlen(d->wwn), 16u);
    EXPECT_EQ(strlen(l->luid), 127u);
    EXPECT_EQ(p->portNumber, -1);
    EXPECT_EQ(p->owner, s);
    EXPECT_STREQ(a->osDeviceName, "");
    EXPECT_STREQ(a->fabricName, "");
    EXPECT_STREQ(a->switchName, "");
    EXPECT_STREQ(d->productId, "");
    EXPECT_STREQ(l->capacity, "");
    pv_destroyHostEntry(h);
    pv_destroyHBAEntry(a);
    pv_destroySwitchPortEntry(p);
    pv_destroySwitchEntry(s);
    pv_destroyDeviceEntry(d);
    pv_destroyLunEntry(l);
    pv_destroyHostEntry(nullptr);
    pv_destroySwitchPortEntry(nullptr);
}

TEST(PvData, DestroyNodeTakesChildrenNotSiblings)
{
    Node* parent = pv_createNode();
    Node* first = pv_createNode();
    Node* second = pv_createNode();
    Node* grandchild = pv_createNode();
    ASSERT_TRUE(parent && first && second && grandchild);
    EXPECT_STREQ(parent->label, "");
    pv_insertFirstChild(parent, second);
    pv_insertFirstChild(parent, first);
    pv_insertFirstChild(first, grandchild);
    EXPECT_EQ(first->next, second);
    pv_destroyNode(first); // its grandchild goes with it; second stays
    parent->child = second;
    ASSERT_EQ(pv_setNodeLabel(second, "still %s", "here"), 0);
    EXPECT_STREQ(parent->child->label, "still here");
    pv_destroyNode(parent);
    pv_destroyNode(nullptr);
}

// Labels are cut to 255 characters; relabelling replaces the text (the
// sanitizer build sees the old one freed) and an empty label is "".
TEST(PvData, NodeLabelIsCutAndReplaced)
{
    Node* n = pv_createLabelledNode("HBA [%s] %s", "2100000000000001", std::string(400, 'd').c_str());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(strlen(n->label), 255u);
    ASSERT_EQ(pv_setNodeLabel(n, "%s", "short"), 0);
    EXPECT_STREQ(n->label, "short");
    ASSERT_EQ(pv_setNodeLabel(n, "%s", ""), 0);
    EXPECT_STREQ(n->label, "");
    pv_destroyNode(n);
}

const char* textKey(const void* e)
{
    return static_cast<const char*>(e);
}

TEST(PvData, ListRepeatChecksAgreeBeforeAndAfterTheIndex)
{
    PtrVector* list = vectorCreate(8);
    TextMap* index = nullptr;
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; i++)
        keys.push_back("k" + std::to_string(i * 7919 % 2000));
    for (size_t i = 0; i < keys.size(); i++) {
        const char* k = keys[i].c_str();
        ASSERT_EQ(pv_listHasKey(list, &index, textKey, k), 0) << i;
        ASSERT_EQ(pv_listAppend(&list, &index, textKey, const_cast<char*>(k)), 0);
        ASSERT_EQ(pv_listHasKey(list, &index, textKey, k), 1) << i;
        // Every earlier key is still found, a similar absent one is not.
        ASSERT_EQ(pv_listHasKey(list, &index, textKey, keys[i / 2].c_str()), 1) << i;
        ASSERT_EQ(pv_listHasKey(list, &index, textKey, (keys[i] + "x").c_str()), 0) << i;
    }
    EXPECT_NE(index, nullptr); // long lists do get an index
    EXPECT_EQ(pv_listHasKey(nullptr, &index, textKey, "k1"), 0);
    pv_destroyTextMap(index);
    vectorDestroy(list);
}

// Reads the lines of text into a new vector of records.
PtrVector* readLines(const std::string& text)
{
    PtrVector* v = vectorCreate(8);
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    args_readQueryArgLines(in, v);
    fclose(in);
    return v;
}

// The distinct lines are copies, sorted by type, each text kept once:
// pv_prepareLines leaves the records read as they were (-b prints them),
// pv_takeLines frees them and the vector and gives the same lines.
TEST(PvData, DistinctLinesAreCopiesWithEachTextOnce)
{
    const std::string text = "F 600a0001,500a098000000001:0000000000000000\n"
                             "l 500a098000000001,600a0001\n"
                             "L 600a0001,(1.00 GB)\n"
                             "l 500a098000000001,600a0001\n"
                             "l 500a098000000002,600a00010\n";
    PtrVector* kept = readLines(text);
    PtrVector* taken = readLines(text);
    PvSource source {0, "-"};
    PvLines fromKept {}, fromTaken {};
    ASSERT_EQ(pv_prepareLines(kept, &source, 1, nullptr, &fromKept), 0);
    ASSERT_EQ(pv_takeLines(&taken, &source, 1, nullptr, &fromTaken), 0);
    EXPECT_EQ(taken, nullptr);
    ASSERT_EQ(vectorSize(kept), 5u);
    EXPECT_STREQ(vectorAt<QueryArgument>(kept, 3)->arg2, "600a0001");

    for (const PvLines* lines : {&fromKept, &fromTaken}) {
        ASSERT_EQ(lines->count, 4u);
        QueryArgument** l = lines->lines;
        const std::vector<std::pair<int, std::string>> want = {
            {ARGS_QA_LUID, "500a098000000001,600a0001"},
            {ARGS_QA_LUID, "500a098000000002,600a00010"},
            {ARGS_QA_LUID_CAPACITY, "600a0001,(1.00 GB)"},
            {ARGS_QA_LUID_LUNKEY, "600a0001,500a098000000001:0000000000000000"}};
        for (unsigned i = 0; i < 4; i++) {
            EXPECT_EQ(l[i]->type, want[i].first) << i;
            EXPECT_EQ(std::string(l[i]->arg1) + "," + l[i]->arg2, want[i].second) << i;
        }
        // One LUID, one copy; a longer LUID that starts the same is its own.
        EXPECT_EQ(l[0]->arg2, l[2]->arg1);
        EXPECT_EQ(l[0]->arg2, l[3]->arg1);
        EXPECT_NE(l[0]->arg2, l[1]->arg2);
        EXPECT_NE(l[0]->arg1, l[1]->arg1);
        // Copies, not the records read.
        for (unsigned i = 0; i < vectorSize(kept); i++)
            EXPECT_NE(static_cast<void*>(l[0]), vectorElementAt(kept, static_cast<int>(i)));
    }
    pv_releaseLines(&fromKept);
    pv_releaseLines(&fromTaken);
    vectorApply(kept, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
    vectorDestroy(kept);
}

TEST(PvData, CutNameBoundsAndNull)
{
    char buf[5];
    EXPECT_STREQ(pv_cutName(buf, "abcdefgh", 4), "abcd");
    EXPECT_STREQ(pv_cutName(buf, "ab", 4), "ab");
    EXPECT_STREQ(pv_cutName(buf, nullptr, 4), "");
}

} // namespace
