/*
 * Checks how LUN discovery results are held in memory, written as XML and produced by a LUN query.
 * The marshalling tests build targets and LUNs by hand, write them to a CaptureStream and compare
 * the bytes, line ends included. The invocation tests load a simulated SAN from JSON, fill the
 * query body with adapter and target names, invoke the query and look at the answer or at the
 * results left in the body. A LUN appended to a target, or a target appended to a list or query
 * body, is released with its container; objects left outside one are destroyed by the test itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "lunQuery.h"
#include "marshallLunQuery.h"
#include "outputStream.h"
#include "query.h"
#include "simsan.h"
#include "xml_test_util.h"

namespace {

// Sets the id alone, so the LUN has neither LUID nor capacity until a test raises the valid flags.
// The caller owns it until it is appended to a target's luns.
LunAsset* lun(uint64_t id)
{
    LunAsset* l = fca_createLunAsset();
    l->fcpLunId = id;
    return l;
}

// The copy is bounded by the field's size. The text is not checked for being a WWN, which the
// escaping test relies on.
TargetLunInfo* target(const char* wwn)
{
    TargetLunInfo* t = fca_createTargetLunInfo();
    textCopy(t->targetPWWN, sizeof t->targetPWWN, wwn);
    return t;
}

} // namespace

TEST(MarshallLunInfo, DiskAndBareLunLayout)
{
    TargetLunInfo* info = target("2100002037a1b2c3");
    LunAsset* disk = lun(0);
    // The two valid flags decide which attributes appear: LUID follows luidValid, NumBlocks and
    // BlockSize follow capacityValid. The second LUN sets neither and is written with FcpLunId
    // alone.
    disk->luidValid = 1;
    strcpy(disk->luid, "600601601122334455667788");
    disk->capacityValid = 1;
    disk->numBlocks = 65535;
    disk->blockSize = 512;
    vectorAppend(info->luns, disk);
    vectorAppend(info->luns, lun(0x0001000000000000ULL)); // LUN 1, peripheral addressing

    CaptureStream out;
    // Level 1 puts the target element at two spaces, its LUNs at four and their attributes at six.
    EXPECT_EQ(0, xmlw_marshallLunInfo(&out.os, 1, info));
    EXPECT_EQ("  <FCPTARGET.LUNINFO TargetPWWN=\"2100002037a1b2c3\">\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "      LUID=\"600601601122334455667788\"\r\n"
              "      NumBlocks=\"65535\"\r\n"
              "      BlockSize=\"512\"\r\n"
              "    />\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0001000000000000\"\r\n"
              "    />\r\n"
              "  </FCPTARGET.LUNINFO>\r\n",
              out.text);
    fca_destroyTargetLunInfo(info);
}

TEST(MarshallLunInfo, CapacityWithoutLuidAndTheLargestValues)
{
    // The leading zero must survive: the id is written as 16 hex digits, not as the shortest
    // number.
    LunAsset* l = lun(0x0102030480000000ULL);
    l->capacityValid = 1;
    l->numBlocks = 0xFFFFFFFFu; // READ CAPACITY (10) for a LUN too large for it
    l->blockSize = 4096;
    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallLunAsset(&out.os, 0, l));
    EXPECT_EQ("<LUN.ASSET\r\n"
              "  FcpLunId=\"0102030480000000\"\r\n"
              "  NumBlocks=\"4294967295\"\r\n"
              "  BlockSize=\"4096\"\r\n"
              "/>\r\n",
              out.text);
    // Above 2 TiB READ CAPACITY (16) gives the address in 64 bits.
    l->numBlocks = 0xFFFFFFFFFFFFFFFFull;
    // A fresh stream, since the captured text accumulates and would still hold the first element.
    // The value is 2^64 - 1, which a signed conversion would print as -1.
    CaptureStream big;
    EXPECT_EQ(0, xmlw_marshallLunAsset(&big.os, 0, l));
    EXPECT_NE(big.text.find("  NumBlocks=\"18446744073709551615\"\r\n"), std::string::npos) << big.text;
    fca_destroyLunAsset(l);
}

TEST(MarshallLunInfo, ListInOrderEmptyTargetsAndMissingArguments)
{
    // The list owns its elements through the destroy function given here, so the single
    // vectorDestroy at the end releases both targets.
    PtrVector* list = vectorCreateOwning(4, vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>);
    CaptureStream out;
    // An empty list is a success with no output, unlike the null list below, which returns -1.
    EXPECT_EQ(0, xmlw_marshallAllLunInfo(&out.os, 1, list));
    EXPECT_EQ("", out.text) << "an empty list writes nothing";

    vectorAppend(list, target("2100000000000001"));
    vectorAppend(list, target("2100000000000002"));
    // The same stream can be used again because the empty list left it blank. A target without
    // LUNs still gets a start and an end tag.
    EXPECT_EQ(0, xmlw_marshallAllLunInfo(&out.os, 1, list));
    EXPECT_EQ("  <FCPTARGET.LUNINFO TargetPWWN=\"2100000000000001\">\r\n"
              "  </FCPTARGET.LUNINFO>\r\n"
              "  <FCPTARGET.LUNINFO TargetPWWN=\"2100000000000002\">\r\n"
              "  </FCPTARGET.LUNINFO>\r\n",
              out.text);

    // Cleared so that the last comparison shows that none of the failing calls wrote a partial
    // element.
    out.text.clear();
    // Borrowed from the list and released with it, whereas the LUN on the next line belongs to no
    // container and is destroyed by hand.
    TargetLunInfo* info = static_cast<TargetLunInfo*>(vectorElementAt(list, 0));
    LunAsset* l = lun(0);
    EXPECT_EQ(-1, xmlw_marshallAllLunInfo(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallAllLunInfo(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallLunInfo(nullptr, 1, info));
    EXPECT_EQ(-1, xmlw_marshallLunInfo(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallLunAsset(nullptr, 1, l));
    EXPECT_EQ(-1, xmlw_marshallLunAsset(&out.os, 1, nullptr));
    EXPECT_EQ("", out.text);
    fca_destroyLunAsset(l);
    vectorDestroy(list);
}

TEST(MarshallLunInfo, RequestTextIsEscapedInTheStartTag)
{
    // Target texts come from requests unchecked.
    // A lone high byte reads as Latin-1: UTF-8 in the tools' documents, a
    // character reference in the agent's.
    TargetLunInfo* info = target("a\"b<c>&'\x01\xe9");
    CaptureStream out;
    out.os.utf8 = true;
    xmlw_marshallLunInfo(&out.os, 0, info);
    // The 01h byte vanishes on both streams, while E9h becomes C3h A9h here and &#xE9; below.
    EXPECT_EQ("<FCPTARGET.LUNINFO TargetPWWN=\"a&quot;b&lt;c&gt;&amp;&apos;\xC3\xA9\">\r\n"
              "</FCPTARGET.LUNINFO>\r\n",
              out.text);
    EXPECT_TRUE(parsesAsXml(out.text, "lunquery-escape"));
    CaptureStream agent;
    xmlw_marshallLunInfo(&agent.os, 0, info);
    EXPECT_EQ("<FCPTARGET.LUNINFO TargetPWWN=\"a&quot;b&lt;c&gt;&amp;&apos;&#xE9;\">\r\n"
              "</FCPTARGET.LUNINFO>\r\n",
              agent.text);
    fca_destroyTargetLunInfo(info);
}

TEST(LunQuery, CreateAndDestroyWithContents)
{
    Query* q = qry_createLunQuery();
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(3, q->kind);
    EXPECT_EQ(&qry_invokeLunQuery, q->invoke);
    EXPECT_EQ(&qry_destroyLunQuery, q->destroy);
    LunQueryBody* body = static_cast<LunQueryBody*>(q->body);
    ASSERT_NE(nullptr, body);
    // Both vectors exist from the start, empty and with room for 64, so callers can append without
    // creating them.
    EXPECT_EQ(0u, vectorSize(body->adapterTargets));
    EXPECT_EQ(0u, vectorSize(body->lunInfos));
    EXPECT_EQ(64, vectorCapacity(body->adapterTargets));
    EXPECT_EQ(64, vectorCapacity(body->lunInfos));

    // Everything in the body is released with it (checked by the leak
    // sanitizer).
    AdapterTarget* at = fca_createAdapterTarget();
    // A heap copy, because the adapter target releases its strings; a literal must not be put
    // here.
    vectorAppend(at->targets, strdup("2100000000000001"));
    vectorAppend(body->adapterTargets, at);
    TargetLunInfo* info = target("2100000000000001");
    vectorAppend(info->luns, lun(0));
    vectorAppend(body->lunInfos, info);
    qry_destroy(q);

    // Both destroy functions must accept null.
    qry_destroyLunQueryBody(nullptr);
    qry_destroyLunQuery(nullptr);
}

// ---- Invocation on the simulated SAN ---------------------------------------

namespace {

// One adapter port sees two targets. The first has a disk with an naa designator and an enclosure
// without designators. The second has reportLuns off and states no capacity, yet the query is
// expected to find its LUN 0 and a capacity for it.
const char* const kSan = R"({
  "adapters": [ { "ports": [ { "portWWN": "1000000000000001",
                               "discovered": ["5000000000000001", "5000000000000002"] } ] } ],
  "targets": [
    { "ports": [ { "portWWN": "5000000000000001" } ],
      "capacity": {"blocks": 2097152, "blockSize": 512},
      "luns": [ { "lun": 0, "designators": [ { "type": "naa", "hex": "600a0b800011223344556677889900aa" } ] },
                { "lun": 1, "inquiry": { "deviceType": "enclosure" }, "designators": [ ] } ] },
    { "ports": [ { "portWWN": "5000000000000002" } ], "reportLuns": false,
      "luns": [ { "lun": 0, "designators": [ { "type": "eui64", "hex": "0011223344556677" } ] } ] } ]
})";

// Keeps one entry per adapter: a name already present gets the target added to its list, a new
// name gets a new entry. Three calls with two distinct adapters therefore leave two entries.
void addTarget(LunQueryBody* body, const char* adapter, const char* target)
{
    for (unsigned i = 0; i < vectorSize(body->adapterTargets); i++) {
        AdapterTarget* at = static_cast<AdapterTarget*>(vectorElementAt(body->adapterTargets, i));
        if (strcmp(at->adapterPWWN, adapter) == 0) {
            vectorAppend(at->targets, strdup(target));
            return;
        }
    }
    AdapterTarget* at = fca_createAdapterTarget();
    textCopy(at->adapterPWWN, sizeof at->adapterPWWN, adapter);
    vectorAppend(at->targets, strdup(target));
    vectorAppend(body->adapterTargets, at);
}

} // namespace

TEST(LunQuery, InvokeAnswersOnTheConnection)
{
    SimSan sim(kSan);
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Query* q = qry_createLunQuery();
    ASSERT_NE(nullptr, q);
    LunQueryBody* body = static_cast<LunQueryBody*>(q->body);
    addTarget(body, "10000000000000ff", "5000000000000001"); // adapter port absent
    addTarget(body, "1000000000000001", "5000000000000001");
    addTarget(body, "1000000000000001", "5000000000000002");

    PairContext pc;
    // The query is run first and the connection read afterwards; q stays owned by the test, which
    // still looks into its body below.
    pc.invoke(q);
    const std::string out = pc.collect();
    // NumBlocks is the address of the last block, so 2097152 blocks give 2097151. LUN 1 is encoded
    // as 0001000000000000, and as an enclosure it has no capacity. The absent adapter port
    // contributes no element, although its target is reachable through the other port.
    EXPECT_EQ("  <FCPTARGET.LUNINFO TargetPWWN=\"5000000000000001\">\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "      LUID=\"600a0b800011223344556677889900aa\"\r\n"
              "      NumBlocks=\"2097151\"\r\n"
              "      BlockSize=\"512\"\r\n"
              "    />\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0001000000000000\"\r\n"
              "    />\r\n"
              "  </FCPTARGET.LUNINFO>\r\n"
              "  <FCPTARGET.LUNINFO TargetPWWN=\"5000000000000002\">\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "      LUID=\"0011223344556677\"\r\n"
              "      NumBlocks=\"2097151\"\r\n"
              "      BlockSize=\"512\"\r\n"
              "    />\r\n"
              "  </FCPTARGET.LUNINFO>\r\n",
              out);
    EXPECT_EQ(2u, vectorSize(body->lunInfos)) << "results stay in the body";
    qry_destroy(q);
}

TEST(LunQuery, NoTargetsOrNoConnectionWriteNothing)
{
    SimSan sim(kSan);
    ASSERT_EQ(HBA_STATUS_OK, sim.load());
    Query* q = qry_createLunQuery();
    PairContext pc;
    pc.invoke(q);
    EXPECT_EQ("", pc.collect());
    qry_destroy(q);

    // Without a connection the discovery still runs and nothing is written.
    q = qry_createLunQuery();
    addTarget(static_cast<LunQueryBody*>(q->body), "1000000000000001", "5000000000000001");
    // Results are appended, not replaced: one target discovered by two calls leaves two entries in
    // lunInfos. The third call has no body and must simply return.
    qry_invokeLunQuery(q->body, nullptr, nullptr);
    qry_invokeLunQuery(q->body, nullptr, nullptr);
    qry_invokeLunQuery(nullptr, nullptr, nullptr);
    EXPECT_EQ(2u, vectorSize(static_cast<LunQueryBody*>(q->body)->lunInfos));
    qry_destroy(q);
}
