// Asset records: defaults after create, owned lists, and destroy releasing
// everything below a record (leaks show up under the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "assets.h"

namespace {

// Copies the text to the heap because the list it goes into releases it together with the record,
// which a string literal would not survive. One byte more than strlen is for the NUL.
char* heapText(const char* s)
{
    char* t = static_cast<char*>(malloc(strlen(s) + 1));
    strcpy(t, s);
    return t;
}

// Unavailable is all bits set, so that a counter nobody filled in cannot be read as zero errors.
TEST(Assets, NewPortAssetHasEveryCounterUnavailable)
{
    PortAsset* port = fca_createPortAsset();
    ASSERT_NE(port, nullptr);
    for (uint64_t c : {port->linkFailureCount, port->lossOfSyncCount, port->lossOfSignalCount,
                       port->primitiveSeqProtocolErrCount, port->invalidTxWordCount, port->invalidCRCCount})
        EXPECT_EQ(c, ~0ULL);
    // The link to the adapter is left to whoever puts the port into an adapter's list.
    EXPECT_EQ(port->adapter, nullptr);
    EXPECT_STREQ(port->attributes.portWWN, "");
    EXPECT_EQ(port->attributes.portType, 0u);
    fca_destroyPortAsset(port);
}

TEST(Assets, NewRecordsAreEmpty)
{
    FCPTargetAsset* target = fca_createFCPTargetAsset();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->inquiryValid, 0);
    EXPECT_STREQ(target->ipAddress, "");
    EXPECT_STREQ(target->systemId, "");
    fca_destroyFCPTargetAsset(target);

    LunAsset* lun = fca_createLunAsset();
    ASSERT_NE(lun, nullptr);
    EXPECT_EQ(lun->fcpLunId, 0u);
    // The flag and not the text tells whether there is a LUID: an empty one can be valid, as a
    // zero-length EUI-64 designator shows.
    EXPECT_EQ(lun->luidValid, 0);
    EXPECT_EQ(lun->capacityValid, 0);
    EXPECT_STREQ(lun->luid, "");
    fca_destroyLunAsset(lun);

    HostAsset* host = fca_createHostAsset();
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->uniqueIdentifier, "");
    fca_destroyHostAsset(host);
}

// Field widths other modules rely on when they cut values.
TEST(Assets, FieldSizes)
{
    // sizeof does not evaluate its operand, so no record is built here. The text sizes include the
    // NUL: 257 leaves room for 256 characters.
    EXPECT_EQ(sizeof(HostAsset {}.osName), 257u);
    EXPECT_EQ(sizeof(HostAsset {}.uniqueIdentifier), 17u);
    EXPECT_EQ(sizeof(AdapterAsset {}.model), 64u);
    EXPECT_EQ(sizeof(AdapterAsset {}.modelDescription), 256u);
    // Eight WWN bytes as hex digits take 16 characters, plus the NUL.
    EXPECT_EQ(sizeof(PortAsset {}.attributes.portWWN), 17u);
    // The INQUIRY texts as UTF-8: two bytes for each byte reported.
    EXPECT_EQ(sizeof(FCPTargetAsset {}.vendorId), 17u);
    // The product field of the INQUIRY data has 16 bytes, so 2 * 16 + 1 = 33; the revision below
    // has 4, which gives 9.
    EXPECT_EQ(sizeof(FCPTargetAsset {}.productId), 33u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.productRevision), 9u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.ipAddress), 64u);
    EXPECT_EQ(sizeof(FCPTargetAsset {}.systemId), 65u);
    // Two hex digits per identifier byte: 131 bytes take 262 characters and the NUL, while 132
    // would need 265 and do not fit.
    EXPECT_EQ(sizeof(LunAsset {}.luid), 264u);
    EXPECT_EQ(sizeof(InquirySpecifier {}.page), 256u);
    EXPECT_EQ(sizeof(TargetMappingEntry {}.osDeviceName), 256u);
}

TEST(Assets, OwnedListsAreCreatedEmptyWithTheirCapacity)
{
    AdapterAsset* adapter = fca_createAdapterAsset();
    IEAsset* ie = fca_createIEAsset();
    LunSpecifier* specifier = fca_createLunSpecifier();
    TargetMapping* mapping = fca_createTargetMapping();
    AdapterTarget* at = fca_createAdapterTarget();
    ASSERT_TRUE(adapter && ie && specifier && mapping && at);
    // These are starting capacities and not limits, since the lists grow when more is appended.
    EXPECT_EQ(vectorCapacity(adapter->ports), 64);
    EXPECT_EQ(vectorCapacity(ie->mgmtAddresses), 8);
    EXPECT_EQ(vectorCapacity(specifier->inquiries), 8);
    EXPECT_EQ(vectorCapacity(mapping->mapEntries), 64);
    EXPECT_EQ(vectorCapacity(at->targets), 64);
    EXPECT_EQ(vectorSize(adapter->ports), 0u);
    fca_destroyAdapterAsset(adapter);
    fca_destroyIEAsset(ie);
    // An empty inquiry list: the list and the record only.
    fca_destroyLunSpecifier(specifier);
    fca_destroyTargetMapping(mapping);
    fca_destroyAdapterTarget(at);
}

// Every record with children is filled and destroyed; the sanitizer build
// reports anything left behind.
TEST(Assets, DestroyReleasesEverythingBelow)
{
    // The deepest nesting: the topology owns its ports, and each port owns a list of attached
    // ports. Destroying the top has to reach all three levels, here 3 ports with 2 attached ports
    // each.
    IETopology* topo = fca_createIETopology();
    ASSERT_NE(topo, nullptr);
    for (int p = 0; p < 3; ++p) {
        IEPortAsset* port = fca_createIEPortAsset();
        ASSERT_NE(port, nullptr);
        for (int a = 0; a < 2; ++a)
            ASSERT_NE(vectorAppend(port->attachedPorts, fca_createIEAttachedPortAsset()), nullptr);
        // From a successful append on, the port belongs to the topology and must not be destroyed
        // separately.
        ASSERT_NE(vectorAppend(topo->ports, port), nullptr);
    }
    fca_destroyIETopology(topo);

    AdapterAsset* adapter = fca_createAdapterAsset();
    ASSERT_NE(adapter, nullptr);
    // The 65th port makes the list grow from 64 to 130, so the ports appended before it must
    // survive the move and still be released.
    for (int p = 0; p < 70; ++p) { // past the initial capacity
        PortAsset* port = fca_createPortAsset();
        // A link back to the owner, not ownership: destroying the port must leave the adapter
        // alone, or it would be released while its own list is being destroyed.
        port->adapter = adapter;
        ASSERT_NE(vectorAppend(adapter->ports, port), nullptr);
    }
    fca_destroyAdapterAsset(adapter);

    AdapterConnectivity* conn = fca_createAdapterConnectivity();
    ASSERT_NE(conn, nullptr);
    // This list holds plain heap texts and not records, so its elements need a different release
    // than a list of assets.
    vectorAppend(conn->visibleTargets, heapText("500601603022a1b2"));
    vectorAppend(conn->visibleTargets, heapText("500601683022a1b2"));
    fca_destroyAdapterConnectivity(conn);

    IEAsset* ie = fca_createIEAsset();
    ASSERT_NE(ie, nullptr);
    vectorAppend(ie->mgmtAddresses, heapText("http://10.0.0.5"));
    fca_destroyIEAsset(ie);

    AdapterTarget* at = fca_createAdapterTarget();
    ASSERT_NE(at, nullptr);
    vectorAppend(at->targets, heapText("500601603022a1b2"));
    fca_destroyAdapterTarget(at);

    // Here the children are records again, and destroying the parent has to release every LUN in
    // the list.
    TargetLunInfo* info = fca_createTargetLunInfo();
    ASSERT_NE(info, nullptr);
    for (int i = 0; i < 3; ++i)
        vectorAppend(info->luns, fca_createLunAsset());
    fca_destroyTargetLunInfo(info);

    // The counterpart to the empty specifier destroyed in the test above: with inquiries present,
    // each one goes along with the list and the record.
    LunSpecifier* specifier = fca_createLunSpecifier();
    ASSERT_NE(specifier, nullptr);
    vectorAppend(specifier->inquiries, fca_createInquirySpecifier());
    vectorAppend(specifier->inquiries, fca_createInquirySpecifier());
    fca_destroyLunSpecifier(specifier);

    TargetMapping* mapping = fca_createTargetMapping();
    ASSERT_NE(mapping, nullptr);
    vectorAppend(mapping->mapEntries, fca_createTargetMappingEntry());
    fca_destroyTargetMapping(mapping);
}

// There is nothing to compare: the test passes when every call returns, so cleanup code may pass
// on a record that was never created.
TEST(Assets, DestroyNullDoesNothing)
{
    fca_destroyHostAsset(nullptr);
    fca_destroyAdapterAsset(nullptr);
    fca_destroyPortAsset(nullptr);
    fca_destroyFCPTargetAsset(nullptr);
    fca_destroyAdapterConnectivity(nullptr);
    fca_destroyIESpecifier(nullptr);
    fca_destroyIEAsset(nullptr);
    fca_destroyIETopology(nullptr);
    fca_destroyIEPortAsset(nullptr);
    fca_destroyIEAttachedPortAsset(nullptr);
    fca_destroyAdapterTarget(nullptr);
    fca_destroyTargetLunInfo(nullptr);
    fca_destroyLunAsset(nullptr);
    fca_destroyLunSpecifier(nullptr);
    fca_destroyInquirySpecifier(nullptr);
    fca_destroyTargetMapping(nullptr);
    fca_destroyTargetMappingEntry(nullptr);
    fca_destroyList(nullptr, fca_destroyLunAsset);
}

// A list holding a null slot (vectorAdd can leave one) is destroyed too.
TEST(Assets, DestroyListSkipsNullSlots)
{
    PtrVector* list = vectorCreate(4);
    ASSERT_NE(list, nullptr);
    // On an empty list this leaves slots 0 and 1 null, and the append below lands in slot 3. The
    // destroy has to skip two nulls, then release both LUNs and the list itself.
    vectorAdd(list, 2, fca_createLunAsset());
    vectorAppend(list, fca_createLunAsset());
    fca_destroyList(list, fca_destroyLunAsset);
}

} // namespace
