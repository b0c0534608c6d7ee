// Asset records: defaults after create, owned lists, and destroy releasing
// everything below a record (leaks show up under the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "assets.h"

namespace {

char* textCopy(const char* s)
{
    char* t = static_cast<char*>(malloc(strlen(s) + 1));
    strcpy(t, s);
    return t;
}

TEST(Assets, NewPortAssetHasEveryCounterUnavailable)
{
    PortAsset* port = fcad_createPortAsset();
    ASSERT_NE(port, nullptr);
    for (uint64_t c : {port->linkFailureCount, port->lossOfSyncCount, port->lossOfSignalCount,
                       port->primitiveSeqProtocolErrCount, port->invalidTxWordCount, port->invalidCRCCount})
        EXPECT_EQ(c, ~0ULL);
    EXPECT_EQ(port->adapter, nullptr);
    EXPECT_STREQ(port->attributes.portWWN, "");
    EXPECT_EQ(port->attributes.portType, 0u);
    fcad_destroyPortAsset(port);
}

TEST(Assets, NewRecordsAreEmpty)
{
    FCPTargetAsset* target = fcad_createFCPTargetAsset();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->inquiryValid, 0);
    EXPECT_STREQ(target->ipAddress, "");
    EXPECT_STREQ(target->systemId, "");
    fcad_destroyFCPTargetAsset(target);

    LunAsset* lun = fcad_createLunAsset();
    ASSERT_NE(lun, nullptr);
    EXPECT_EQ(lun->fcpLunId, 0u);
    EXPECT_EQ(lun->luidValid, 0);
    EXPECT_EQ(lun->capacityValid, 0);
    EXPECT_STREQ(lun->luid, "");
    fcad_destroyLunAsset(lun);

    HostAsset* host = fcad_createHostAsset();
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->uniqueIdentifier, "");
    fcad_destroyHostAsset(host);
}

// Field widths other modules rely on when they cut values.
TEST(Assets, FieldSizes)
{
    EXPECT_EQ(sizeof(HostAsset {}.osName), 257u);
    EXPECT_EQ(sizeof(HostAsset {}.uniqueIdentifier), 17u);
    EXPECT_EQ(sizeof(AdapterAsset {}.model), 64u);
    EXPECT_EQ(sizeof(AdapterAsset {}.modelDescription), 256u);
    EXPECT_EQ(sizeof(PortAsset {}.attributes.portWWN), 17u);
    // The INQUIRY texts as UTF-8: two bytes for each byte reported.
    EXPECT_EQ(sizeof(FCPTargetAsset {}.vendorId), 17u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.productId), 33u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.productRevision), 9u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.ipAddress), 64u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.systemId), 65u);
    EXPECT_EQ(sizeof(LunAsset {}.luid), 264u);
    EXPECT_EQ(sizeof(InquirySpecifier {}.page), 256u);
    EXPECT_EQ(sizeof(TargetMappingEntry {}.osDeviceName), 256u);
}

TEST(Assets, OwnedListsAreCreatedEmptyWithTheirCapacity)
{
    AdapterAsset* adapter = fcad_createAdapterAsset();
    IEAsset* ie = fcad_createIEAsset();
    LunSpecifier* specifier = fcad_createLunSpecifier();
    TargetMapping* mapping = fcad_createTargetMapping();
    AdapterTarget* at = fcad_createAdapterTarget();
    ASSERT_TRUE(adapter && ie && specifier && mapping && at);
    EXPECT_EQ(vectorCapacity(adapter->ports), 64);
    EXPECT_EQ(vectorCapacity(ie->mgmtAddresses), 8);
    EXPECT_EQ(vectorCapacity(specifier->inquiries), 8);
    EXPECT_EQ(vectorCapacity(mapping->mapEntries), 64);
    EXPECT_EQ(vectorCapacity(at->targets), 64);
    EXPECT_EQ(vectorSize(adapter->ports), 0u);
    fcad_destroyAdapterAsset(adapter);
    fcad_destroyIEAsset(ie);
    // An empty inquiry list: the list and the record only.
    fcad_destroyLunSpecifier(specifier);
    fcad_destroyTargetMapping(mapping);
    fcad_destroyAdapterTarget(at);
}

// Every record with children is filled and destroyed; the sanitizer build
// reports anything left behind.
TEST(Assets, DestroyReleasesEverythingBelow)
{
    IETopology* topo = fcad_createIETopology();
    ASSERT_NE(topo, nullptr);
    for (int p = 0; p < 3; ++p) {
        IEPortAsset* port = fcad_createIEPortAsset();
        ASSERT_NE(port, nullptr);
        for (int a = 0; a < 2; ++a)
            ASSERT_NE(vectorAppend(port->attachedPorts, fcad_createIEAttachedPortAsset()), nullptr);
        ASSERT_NE(vectorAppend(topo->ports, port), nullptr);
    }
    fcad_destroyIETopology(topo);

    AdapterAsset* adapter = fcad_createAdapterAsset();
    ASSERT_NE(adapter, nullptr);
    for (int p = 0; p < 70; ++p) { // past the initial capacity
        PortAsset* port = fcad_createPortAsset();
        port->adapter = adapter;
        ASSERT_NE(vectorAppend(adapter->ports, port), nullptr);
    }
    fcad_destroyAdapterAsset(adapter);

    AdapterConnectivity* conn = fcad_createAdapterConnectivity();
    ASSERT_NE(conn, nullptr);
    vectorAppend(conn->visibleTargets, textCopy("500601603022a1b2"));
    vectorAppend(conn->visibleTargets, textCopy("500601683022a1b2"));
    fcad_destroyAdapterConnectivity(conn);

    IEAsset* ie = fcad_createIEAsset();
    ASSERT_NE(ie, nullptr);
    vectorAppend(ie->mgmtAddresses, textCopy("http://10.0.0.5"));
    fcad_destroyIEAsset(ie);

    AdapterTarget* at = fcad_createAdapterTarget();
    ASSERT_NE(at, nullptr);
    vectorAppend(at->targets, textCopy("500601603022a1b2"));
    fcad_destroyAdapterTarget(at);

    TargetLunInfo* info = fcad_createTargetLunInfo();
    ASSERT_NE(info, nullptr);
    for (int i = 0; i < 3; ++i)
        vectorAppend(info->luns, fcad_createLunAsset());
    fcad_destroyTargetLunInfo(info);

    LunSpecifier* specifier = fcad_createLunSpecifier();
    ASSERT_NE(specifier, nullptr);
    vectorAppend(specifier->inquiries, fcad_createInquirySpecifier());
    vectorAppend(specifier->inquiries, fcad_createInquirySpecifier());
    fcad_destroyLunSpecifier(specifier);

    TargetMapping* mapping = fcad_createTargetMapping();
    ASSERT_NE(mapping, nullptr);
    vectorAppend(mapping->mapEntries, fcad_createTargetMappingEntry());
    fcad_destroyTargetMapping(mapping);
}

TEST(Assets, DestroyNullDoesNothing)
{
    fcad_destroyHostAsset(nullptr);
    fcad_destroyAdapterAsset(nullptr);
    fcad_destroyPortAsset(nullptr);
    fcad_destroyFCPTargetAsset(nullptr);
    fcad_destroyAdapterConnectivity(nullptr);
    fcad_destroyIESpecifier(nullptr);
    fcad_destroyIEAsset(nullptr);
    fcad_destroyIETopology(nullptr);
    fcad_destroyIEPortAsset(nullptr);
    fcad_destroyIEAttachedPortAsset(nullptr);
    fcad_destroyAdapterTarget(nullptr);
    fcad_destroyTargetLunInfo(nullptr);
    fcad_destroyLunAsset(nullptr);
    fcad_destroyLunSpecifier(nullptr);
    fcad_destroyInquirySpecifier(nullptr);
    fcad_destroyTargetMapping(nullptr);
    fcad_destroyTargetMappingEntry(nullptr);
    fcad_destroyList(nullptr, fcad_destroyLunAsset);
}

// A list holding a null slot (vectorAdd can leave one) is destroyed too.
TEST(Assets, DestroyListSkipsNullSlots)
{
    PtrVector* list = vectorCreate(4);
    ASSERT_NE(list, nullptr);
    vectorAdd(list, 2, fcad_createLunAsset());
    vectorAppend(list, fcad_createLunAsset());
    fcad_destroyList(list, fcad_destroyLunAsset);
}

TEST(Assets, BoundedCopiesAlwaysEndTheText)
{
    char field[8];
    memset(field, 'x', sizeof field);
    fcad_copyText(field, sizeof field, "0123456789");
    EXPECT_STREQ(field, "0123456");
    fcad_copyText(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
    fcad_copyText(field, 1, "abc");
    EXPECT_STREQ(field, "");

    // A source array without a NUL is read only up to its own size.
    struct {
        char src[4];
        char guard[4];
    } unterminated = {{'a', 'b', 'c', 'd'}, {'E', 'F', 'G', '\0'}};
    char wide[16];
    fcad_copyField(wide, unterminated.src);
    EXPECT_STREQ(wide, "abcd");
    char narrow[3];
    fcad_copyField(narrow, unterminated.src);
    EXPECT_STREQ(narrow, "ab");
}

} // namespace
