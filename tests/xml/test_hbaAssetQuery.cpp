// HBA asset query object and the FCPTARGET.ASSET, IE.ASSET and
// ADAPTER.CONNECTIVITY writers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "hbaAssetQuery.h"
#include "marshallHbaAssetQuery.h"
#include "outputStream.h"
#include "quill_socket.h"
#include "query.h"
#include "vector.h"
#include "xml_test_util.h"

namespace {

// The target comes from fca_createFCPTargetAsset, so the caller either passes it to
// fca_destroyFCPTargetAsset or gives it to a list that releases it, as the query body's fcpTargets
// does. Only the port attributes are filled here; the first test depends on inquiryValid still
// being zero afterwards.
FCPTargetAsset* makeTarget()
{
    FCPTargetAsset* t = fca_createFCPTargetAsset();
    // The initialiser is positional, so it must follow the member order of PortAttributes. That
    // order differs from the output: the device name is the last member but is written before the
    // speeds. The port ID 0x010200 is 1 * 65536 + 2 * 256 = 66048, the decimal text expected in
    // PortFcID.
    t->attributes = PortAttributes {"500a098100000001", "500a098000000001", 0x010200, 5, 2, 12, 8, 2048,
                                    "100000051e000001", "/dev/sg3"};
    return t;
}

const char kTargetPortLines[] = "  <FCPTARGET.ASSET\r\n"
                                "    PortWWN=\"500a098100000001\"\r\n"
                                "    NodeWWN=\"500a098000000001\"\r\n"
                                "    PortFcID=\"66048\"\r\n"
                                "    PortType=\"5\"\r\n"
                                "    PortState=\"2\"\r\n"
                                "    OSDeviceName=\"/dev/sg3\"\r\n"
                                "    PortSupportedSpeed=\"12\"\r\n"
                                "    PortSpeed=\"8\"\r\n"
                                "    PortMaxFrameSize=\"2048\"\r\n"
                                "    FabricName=\"100000051e000001\"\r\n";

// Each attribute is recognised by its equals sign and opening quote, so an empty value such as
// that of IpAddress counts once: the search resumes two characters on, behind the opening quote.
// Quotes inside a value do not add to the count as long as the writer escapes them.
int countAttributeLines(const std::string& xml)
{
    int n = 0;
    for (size_t pos = 0; (pos = xml.find("=\"", pos)) != std::string::npos; pos += 2)
        n++;
    return n;
}

} // namespace

TEST(MarshallFcpTarget, WithoutInquiryDataHasTheTenPortAttributes)
{
    FCPTargetAsset* t = makeTarget();
    strcpy(t->vendorId, "IGNORED "); // not written without inquiry data
    CaptureStream c;
    EXPECT_EQ(0, xmlw_marshallFcpTarget(&c.os, 1, t));
    EXPECT_EQ(std::string(kTargetPortLines) + "  />\r\n", c.text);
    EXPECT_EQ(10, countAttributeLines(c.text));
    fca_destroyFCPTargetAsset(t);
}

TEST(MarshallFcpTarget, WithInquiryDataAddsSixLinesEmptyAddressIncluded)
{
    FCPTargetAsset* t = makeTarget();
    t->inquiryValid = 1;
    t->deviceType = 0;
    // The trailing blanks are part of the fixed-width inquiry texts, 8 characters for the vendor
    // and 16 for the product. The expected output keeps them, so the writer must not trim.
    strcpy(t->vendorId, "ACME    ");
    strcpy(t->productId, "FINCH           ");
    strcpy(t->productRevision, "0001");
    CaptureStream c;
    EXPECT_EQ(0, xmlw_marshallFcpTarget(&c.os, 1, t));
    EXPECT_EQ(std::string(kTargetPortLines) + "    DeviceType=\"0\"\r\n"
                                              "    VendorId=\"ACME    \"\r\n"
                                              "    ProductId=\"FINCH           \"\r\n"
                                              "    ProductRevision=\"0001\"\r\n"
                                              "    IpAddress=\"\"\r\n"
                                              "    SystemId=\"\"\r\n"
                                              "  />\r\n",
              c.text);
    // Ten port attributes plus six from the inquiry data; the address and system ID were never set
    // and still count.
    EXPECT_EQ(16, countAttributeLines(c.text));
    fca_destroyFCPTargetAsset(t);
}

TEST(MarshallFcpTarget, InquiryTextsAreEscapedAndDeviceTextsCannotBreakTheMarkup)
{
    FCPTargetAsset* t = makeTarget();
    t->inquiryValid = 1;
    // The tab is a control character and disappears from the output, so B and C end up side by
    // side, while & and < become entities.
    strcpy(t->vendorId, "A&B\tC<D");
    strcpy(t->productId, "\"q'>");
    strcpy(t->ipAddress, "10.0.0.1");
    strcpy(t->systemId, "a<b");
    CaptureStream c;
    xmlw_marshallFcpTarget(&c.os, 0, t);
    EXPECT_NE(std::string::npos, c.text.find("  VendorId=\"A&amp;BC&lt;D\"\r\n"));
    EXPECT_NE(std::string::npos, c.text.find("  ProductId=\"&quot;q&apos;&gt;\"\r\n"));
    EXPECT_NE(std::string::npos, c.text.find("  IpAddress=\"10.0.0.1\"\r\n"));
    EXPECT_NE(std::string::npos, c.text.find("  SystemId=\"a&lt;b\"\r\n"));
    fca_destroyFCPTargetAsset(t);
}

TEST(MarshallIEAsset, LayoutWithManagementAddresses)
{
    IEAsset* ie = fca_createIEAsset();
    strcpy(ie->wwn, "100000051e000001");
    ie->type = 1;
    ie->domainId = 3;
    ie->mgmtId = 16776193;
    strcpy(ie->fabricName, "100000051e000001");
    strcpy(ie->logicalName, "core&1");
    strcpy(ie->vendorName, "Vendor");
    strcpy(ie->modelName, "Model");
    // The addresses are heap copies because the asset's list takes them over: fca_destroyIEAsset
    // at the end is the only release in this test, and a string literal could not be freed.
    vectorAppend(ie->mgmtAddresses, strdup("http://10.0.0.5"));
    vectorAppend(ie->mgmtAddresses, strdup("<snmp>"));
    CaptureStream c;
    EXPECT_EQ(0, xmlw_marshallIEAsset(&c.os, 1, ie));
    // ReleaseCode and VendorSpecificInfo were not filled above, yet their attributes must appear
    // with empty values. Unlike a target, the element has a body, so the start tag ends with a
    // plain > and the addresses follow one level deeper, in list order.
    EXPECT_EQ("  <IE.ASSET\r\n"
              "    WWN=\"100000051e000001\"\r\n"
              "    Type=\"1\"\r\n"
              "    DomainId=\"3\"\r\n"
              "    MgmtId=\"16776193\"\r\n"
              "    FabricName=\"100000051e000001\"\r\n"
              "    LogicalName=\"core&amp;1\"\r\n"
              "    VendorName=\"Vendor\"\r\n"
              "    ModelName=\"Model\"\r\n"
              "    ReleaseCode=\"\"\r\n"
              "    VendorSpecificInfo=\"\"\r\n"
              "  >\r\n"
              "    <MGMT.ADDRESS Address=\"http://10.0.0.5\"/>\r\n"
              "    <MGMT.ADDRESS Address=\"&lt;snmp&gt;\"/>\r\n"
              "  </IE.ASSET>\r\n",
              c.text);
    fca_destroyIEAsset(ie);
}

TEST(MarshallAdapterConnectivity, ListsVisibleTargetsOrNone)
{
    AdapterConnectivity* ac = fca_createAdapterConnectivity();
    strcpy(ac->adapterPWWN, "210000e08b000001");
    strcpy(ac->fabricName, "100000051e000001");
    CaptureStream empty;
    EXPECT_EQ(0, xmlw_marshallAdapterConnectivity(&empty.os, 1, ac));
    EXPECT_EQ("  <ADAPTER.CONNECTIVITY\r\n"
              "    AdapterPWWN=\"210000e08b000001\"\r\n"
              "    FabricName=\"100000051e000001\"\r\n"
              "  >\r\n"
              "  </ADAPTER.CONNECTIVITY>\r\n",
              empty.text);

    // The same asset is written a second time, now with targets, so the first call must have left
    // it usable. A fresh stream keeps the two outputs apart.
    vectorAppend(ac->visibleTargets, strdup("500a098100000001"));
    vectorAppend(ac->visibleTargets, strdup("500a098100000002"));
    CaptureStream two;
    xmlw_marshallAdapterConnectivity(&two.os, 1, ac);
    EXPECT_EQ("  <ADAPTER.CONNECTIVITY\r\n"
              "    AdapterPWWN=\"210000e08b000001\"\r\n"
              "    FabricName=\"100000051e000001\"\r\n"
              "  >\r\n"
              "    <FCPTARGET PortWWN=\"500a098100000001\" />\r\n"
              "    <FCPTARGET PortWWN=\"500a098100000002\" />\r\n"
              "  </ADAPTER.CONNECTIVITY>\r\n",
              two.text);
    fca_destroyAdapterConnectivity(ac);
}

TEST(MarshallHbaAsset, NullArgumentsGiveMinusOneAndWriteNothing)
{
    CaptureStream c;
    PtrVector* list = vectorCreate(4);
    // These are zeroed objects on the stack, with null list pointers inside, and are not passed to
    // a destroy function. Each is only paired with a null stream, which must be rejected before a
    // member is read.
    FCPTargetAsset target {};
    IEAsset ie {};
    AdapterConnectivity ac {};
    EXPECT_EQ(-1, xmlw_marshallFcpTargets(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallFcpTargets(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallFcpTarget(nullptr, 1, &target));
    EXPECT_EQ(-1, xmlw_marshallFcpTarget(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEAssets(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallIEAssets(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEAsset(nullptr, 1, &ie));
    EXPECT_EQ(-1, xmlw_marshallIEAsset(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallAllAdapterConnectivity(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallAllAdapterConnectivity(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallAdapterConnectivity(nullptr, 1, &ac));
    EXPECT_EQ(-1, xmlw_marshallAdapterConnectivity(&c.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallVisibleTargets(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallVisibleTargets(&c.os, 1, nullptr));
    // An empty list is valid input and returns 0, unlike a null list. The text check after it also
    // covers the rejected calls that were given this stream.
    EXPECT_EQ(0, xmlw_marshallFcpTargets(&c.os, 1, list)); // empty list: nothing
    EXPECT_EQ("", c.text);
    EXPECT_EQ(0, c.prints);
    vectorDestroy(list);
}

TEST(HbaAssetQuery, CreateGivesKindTwoWithEmptyListsAndDestroyReleasesAll)
{
    Query* q = qry_createHbaAssetQuery();
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(2, q->kind);
    EXPECT_EQ(&qry_invokeHbaAssetQuery, q->invoke);
    EXPECT_EQ(&qry_destroyHbaAssetQuery, q->destroy);
    auto* body = static_cast<HbaAssetQueryBody*>(q->body);
    ASSERT_NE(nullptr, body);
    for (PtrVector* list : {body->adapterPortWWNs, body->ieAssets, body->fcpTargets, body->connectivity}) {
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0u, vectorSize(list));
        EXPECT_EQ(64, vectorCapacity(list));
    }
    // Filled lists are released with the query (checked under ASan).
    vectorAppend(body->adapterPortWWNs, strdup("210000e08b000001"));
    // The appended objects now belong to the query. The IE and connectivity assets own lists of
    // their own, so destroying the query has to release down to the strdup copies inside them.
    vectorAppend(body->fcpTargets, makeTarget());
    IEAsset* ie = fca_createIEAsset();
    vectorAppend(ie->mgmtAddresses, strdup("10.0.0.5"));
    vectorAppend(body->ieAssets, ie);
    AdapterConnectivity* ac = fca_createAdapterConnectivity();
    vectorAppend(ac->visibleTargets, strdup("500a098100000001"));
    vectorAppend(body->connectivity, ac);
    qry_destroy(q);

    qry_destroyHbaAssetQueryBody(nullptr);
}

TEST(HbaAssetQuery, WithoutAdapterPortsWritesNothing)
{
    PairContext pc;
    Query* q = qry_createHbaAssetQuery();
    ASSERT_NE(nullptr, q);
    // The query can be destroyed before the output is collected, because what it wrote is held by
    // the connection pair, not by the query. With no adapter ports listed there is no enclosing
    // response element either, so the result is an empty string.
    pc.invoke(q);
    qry_destroy(q);
    EXPECT_EQ("", pc.collect());
}
