// HBA asset discovery through adapter ports, and the result list helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset_results.h"
#include "assets.h"
#include "fcadisco.h"
#include "hba_asset_disco.h"
#include "target_disco.h"
#include "simsan.h"
#include "vector.h"

using quilltest::Results;

namespace {

// Copies the texts into std::string, so a test can compare the whole list in one EXPECT_EQ, order
// included, while the record keeps its own elements.
std::vector<std::string> visible(AdapterConnectivity* c)
{
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(vectorSize(c->visibleTargets)); i++)
        out.push_back(static_cast<char*>(vectorElementAt(c->visibleTargets, i)));
    return out;
}

// A list of WWN text copies, released with the list.
struct WWNList {
    PtrVector* v = vectorCreate(4);
    WWNList(std::initializer_list<const char*> texts)
    {
        // The copy from strdup is needed because the destructor passes each element to free, which
        // a string literal would not survive.
        for (const char* t : texts)
            vectorAppend(v, strdup(t));
    }
    ~WWNList()
    {
        fca_destroyList(v, free);
    }
};

// Two adapters of one port each. The first sees targets 1 and 2, the second
// targets 2 and 3; a third adapter port sees nothing.
const char* const kTwoPortsSan = R"({
  "adapters": [
    {"ports": [{"portWWN": "1000000000000001", "discovered": ["5000000000000001", "5000000000000002"]}]},
    {"ports": [{"portWWN": "1000000000000002", "discovered": ["5000000000000002", "5000000000000003"]}]},
    {"ports": [{"portWWN": "1000000000000003"}]}],
  "targets": [
    {"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 0}]},
    {"ports": [{"portWWN": "5000000000000002"}], "luns": [{"lun": 0}, {"lun": 1}]},
    {"ports": [{"portWWN": "5000000000000003"}], "luns": [{"lun": 0}]}]
})";

} // namespace

// The two ports see four targets between them, but the second sighting of 5000000000000002 must
// add no target record. It still has to show in the visible list of both ports.
TEST(DiscoverAllAdapterAssetInfo, TargetSeenThroughTwoPortsIsInquiredAndRecordedOnce)
{
    SimSan san(kTwoPortsSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    WWNList ports {"1000000000000001", "1000000000000002"};
    fcad_discoverAllAdapterAssetInfo(ports.v, &res.r);

    ASSERT_EQ(3u, vectorSize(res.r.fcpTargets));
    EXPECT_EQ("5000000000000001", res.targetAt(0));
    EXPECT_EQ("5000000000000002", res.targetAt(1));
    EXPECT_EQ("5000000000000003", res.targetAt(2));

    // Connectivity is kept per adapter port, unlike the target records, so the shared target is
    // listed twice here and once above.
    ASSERT_EQ(2u, vectorSize(res.r.connectivity));
    EXPECT_STREQ("1000000000000001", res.conn(0)->adapterPWWN);
    // The scenario names no fabric for this port, and the record then holds sixteen zeros instead
    // of an empty text.
    EXPECT_STREQ("0000000000000000", res.conn(0)->fabricName);
    EXPECT_EQ((std::vector<std::string> {"5000000000000001", "5000000000000002"}), visible(res.conn(0)));
    EXPECT_STREQ("1000000000000002", res.conn(1)->adapterPWWN);
    EXPECT_EQ((std::vector<std::string> {"5000000000000002", "5000000000000003"}), visible(res.conn(1)));

    // The shared target: one REPORT LUNS sequence, one INQUIRY per LUN.
    EXPECT_EQ(2u, san.log("wwn=5000000000000002 size=").size());
    // No command may reach the shared target through the second port, so the check for a known
    // target has to come before the first command is sent.
    EXPECT_EQ(0u, san.count("port=1000000000000002 wwn=5000000000000002"));
    // The scenario gives this target LUNs 0 and 1, hence two.
    EXPECT_EQ(2u, san.count("wwn=5000000000000002 lun="));
    // Every adapter opened is closed again.
    EXPECT_EQ(san.count("HBA_OpenAdapter "), san.count("HBA_CloseAdapter "));
}

TEST(DiscoverAllAdapterAssetInfo, UnknownPortsAreSkippedAndPortsWithoutTargetsStillListed)
{
    SimSan san(kTwoPortsSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    // The unknown port comes first on purpose: a loop that stopped at the first failure would
    // leave the connectivity list empty.
    WWNList ports {"10000000000000ff", "1000000000000003", "1000000000000002"};
    fcad_discoverAllAdapterAssetInfo(ports.v, &res.r);
    // Three ports are asked for and two are recorded. The port without targets gets a record, the
    // unknown one does not.
    ASSERT_EQ(2u, vectorSize(res.r.connectivity));
    HBA_WWN w;
    fcad_stringToWWN("10000000000000ff", &w);
    // An unknown port gives -1 and appends nothing, while a known port that sees no targets counts
    // as success and gives 0.
    EXPECT_EQ(-1, fcad_discoverAdapterAssetInfo(w, &res.r));
    fcad_stringToWWN("1000000000000003", &w);
    EXPECT_EQ(0, fcad_discoverAdapterAssetInfo(w, &res.r));
    // The direct call appends a second record for 1000000000000003, so 2 + 0 + 1 = 3. Connectivity
    // records are not merged by port.
    ASSERT_EQ(3u, vectorSize(res.r.connectivity));
    EXPECT_STREQ("1000000000000003", res.conn(0)->adapterPWWN);
    EXPECT_EQ(0u, vectorSize(res.conn(0)->visibleTargets));
    EXPECT_STREQ("1000000000000002", res.conn(1)->adapterPWWN);
    // Targets 2 and 3 come through port 1000000000000002. Target 1 is visible only to a port that
    // was not asked for.
    EXPECT_EQ(2u, vectorSize(res.r.fcpTargets));
    EXPECT_EQ(san.count("HBA_OpenAdapter "), san.count("HBA_CloseAdapter "));
}

TEST(DiscoverAllAdapterAssetInfo, NullArgumentsDoNothing)
{
    SimSan san(kTwoPortsSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    WWNList ports {"1000000000000001"};
    fcad_discoverAllAdapterAssetInfo(nullptr, &res.r);
    fcad_discoverAllAdapterAssetInfo(ports.v, nullptr);
    HBA_WWN w;
    fcad_stringToWWN("1000000000000001", &w);
    EXPECT_EQ(-1, fcad_discoverAdapterAssetInfo(w, nullptr));
    AdapterConnectivity* c = fca_createAdapterConnectivity();
    // The third argument is 0 in this call and 1 in the next two, so each of the three calls has a
    // single unusable argument.
    fcad_discoverFcpTargetAssets(&res.r, c, 0, 0, 2);
    fcad_discoverFcpTargetAssets(nullptr, c, 1, 0, 2);
    fcad_discoverFcpTargetAssets(&res.r, nullptr, 1, 0, 2);
    // This record was never added to the results, so the test has to destroy it itself.
    fca_destroyAdapterConnectivity(c);
    EXPECT_EQ(0u, vectorSize(res.r.connectivity));
    EXPECT_EQ(0u, san.count("HBA_OpenAdapter "));
    EXPECT_EQ(0u, san.count("HBA_GetDiscoveredPortAttributes "));
}

TEST(AssetResultsHelpers, FindIgnoresCaseAndAddRefusesNull)
{
    Results res;
    FCPTargetAsset* t = fca_createFCPTargetAsset();
    strcpy(t->attributes.portWWN, "500a0981000000ab");
    IEAsset* ie = fca_createIEAsset();
    strcpy(ie->wwn, "100000051e0000cd");
    AdapterConnectivity* c = fca_createAdapterConnectivity();
    EXPECT_EQ(t, fca_addFCPTargetAsset(&res.r, t));
    EXPECT_EQ(ie, fca_addIEAsset(&res.r, ie));
    EXPECT_EQ(c, fca_addAdapterConnectivity(&res.r, c));

    EXPECT_EQ(t, fca_findFCPTargetAsset(&res.r, "500A0981000000AB"));
    // Differs from the stored WWN in the last digit alone, so a match on a prefix would fail here.
    EXPECT_EQ(nullptr, fca_findFCPTargetAsset(&res.r, "500a0981000000ac"));
    EXPECT_EQ(nullptr, fca_findFCPTargetAsset(&res.r, nullptr));
    EXPECT_EQ(nullptr, fca_findFCPTargetAsset(nullptr, "500a0981000000ab"));
    EXPECT_EQ(ie, fca_findIEAsset(&res.r, "100000051E0000CD"));
    // This WWN is in the results, but as a target. The two kinds of record are searched
    // separately.
    EXPECT_EQ(nullptr, fca_findIEAsset(&res.r, "500a0981000000ab"));
    EXPECT_EQ(nullptr, fca_findIEAsset(nullptr, "100000051e0000cd"));

    EXPECT_EQ(nullptr, fca_addFCPTargetAsset(&res.r, nullptr));
    // The record is already in the list of res, and a refused add must leave it there; the count
    // at the end checks that.
    EXPECT_EQ(nullptr, fca_addFCPTargetAsset(nullptr, t));
    EXPECT_EQ(nullptr, fca_addIEAsset(nullptr, ie));
    EXPECT_EQ(nullptr, fca_addAdapterConnectivity(nullptr, c));
    // Value initialization leaves the list pointers null, so the add has a results object but no
    // list to append to.
    AssetResults noLists {};
    EXPECT_EQ(nullptr, fca_addFCPTargetAsset(&noLists, t));
    EXPECT_EQ(1u, vectorSize(res.r.fcpTargets));
}

// Runs the same lookups without and with an index, then grows the list while it is indexed and
// drops the index again. The answers must not depend on which way the search is done.
TEST(AssetResultsHelpers, IndexGivesTheAnswersOfTheSearchInOrder)
{
    Results res;
    auto target = [&res](const char* wwn) {
        FCPTargetAsset* t = fca_createFCPTargetAsset();
        strcpy(t->attributes.portWWN, wwn);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // lambda that returns one.
        EXPECT_EQ(t, fca_addFCPTargetAsset(&res.r, t));
        return t;
    };
    FCPTargetAsset* first = target("500a0981000000ab");
    target("500A0981000000AB"); // same WWN, found never
    // Keys that are not sixteen hex digits must be found too, so an index cannot rely on turning
    // the text into a number.
    FCPTargetAsset* odd = target("not-a-wwn");
    FCPTargetAsset* shortKey = target("500a0981");
    IEAsset* ie = fca_createIEAsset();
    strcpy(ie->wwn, "100000051E0000CD");
    ASSERT_EQ(ie, fca_addIEAsset(&res.r, ie));

    struct Case {
        const char* text;
        FCPTargetAsset* target;
    };
    const Case cases[] = {
        {"500a0981000000ab", first},
        {"500A0981000000aB", first},
        {"NOT-A-WWN", odd},
        {"500a0981", shortKey},
        {"500a0981000000ac", nullptr},
        {"500a0981000000ab ", nullptr},
        {"", nullptr},
    };
    // The first pass searches without an index. The second builds one over the records already in
    // the list.
    for (int indexed = 0; indexed < 2; indexed++) {
        if (indexed) {
            ASSERT_EQ(0, fca_indexAssetResults(&res.r));
        }
        // Makes sure the pass runs in the mode it is meant for; otherwise both passes could test
        // the same search.
        ASSERT_EQ(indexed == 1, res.r.index != nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(indexed ? "indexed: " : "in order: ") + c.text);
            EXPECT_EQ(c.target, fca_findFCPTargetAsset(&res.r, c.text));
        }
        EXPECT_EQ(ie, fca_findIEAsset(&res.r, "100000051e0000cd"));
        EXPECT_EQ(nullptr, fca_findIEAsset(&res.r, "500a0981000000ab"));
    }

    // Records added while indexed are found, through the table's growth.
    std::vector<FCPTargetAsset*> added;
    char wwn[17];
    for (int i = 0; i < 1000; i++) {
        // Four digits, twelve padded ones and the terminator fill the 17 bytes. For i = 1 the step
        // 7919 is 1eef in hex, which gives 2100000000001eef.
        snprintf(wwn, sizeof wwn, "2100%012x", i * 7919);
        added.push_back(target(wwn));
    }
    target("2100000000000000"); // the first of the loop again
    for (int i = 0; i < 1000; i++) {
        // Asks in upper case for what was stored in lower case, so the index must ignore case for
        // records added after it was built.
        snprintf(wwn, sizeof wwn, "2100%012X", i * 7919);
        ASSERT_EQ(added[i], fca_findFCPTargetAsset(&res.r, wwn)) << wwn;
    }
    fca_dropAssetIndex(&res.r);
    EXPECT_EQ(nullptr, res.r.index);
    // The repeated WWN is in the list twice, and the plain search must also return the earlier
    // record.
    EXPECT_EQ(added[0], fca_findFCPTargetAsset(&res.r, "2100000000000000"));
    EXPECT_EQ(-1, fca_indexAssetResults(nullptr));
    fca_dropAssetIndex(nullptr);
}

TEST(DiscoverAllAdapterAssetInfo, IndexesForItsRunOnlyUnlessTheCallerDid)
{
    SimSan san(kTwoPortsSan);
    ASSERT_EQ(HBA_STATUS_OK, san.load());
    Results res;
    WWNList one {"1000000000000001"};
    fcad_discoverAllAdapterAssetInfo(one.v, &res.r);
    // The results had no index before the call, so the one built for the run must be gone
    // afterwards.
    EXPECT_EQ(nullptr, res.r.index);

    // A caller's index is used and kept, and sees the records added.
    ASSERT_EQ(0, fca_indexAssetResults(&res.r));
    AssetIndex* mine = res.r.index;
    WWNList two {"1000000000000002"};
    fcad_discoverAllAdapterAssetInfo(two.v, &res.r);
    // Comparing the pointer shows that the caller's index was neither dropped nor replaced.
    EXPECT_EQ(mine, res.r.index);
    // The first run recorded targets 1 and 2, and the second adds only target 3, at position 2.
    ASSERT_EQ(3u, vectorSize(res.r.fcpTargets));
    EXPECT_EQ(vectorElementAt(res.r.fcpTargets, 2), fca_findFCPTargetAsset(&res.r, "5000000000000003"));
    // The shared target was found, not examined again.
    EXPECT_EQ(2u, san.count("wwn=5000000000000002 lun="));
    // Discovery leaves a caller's index in place, so the caller has to drop it.
    fca_dropAssetIndex(&res.r);
}
