// Writers of FCPTARGET.ASSET, IE.ASSET and ADAPTER.CONNECTIVITY elements.
#include "marshallHbaAssetQuery.h"

#include "assets.h"
#include "markup.h"
#include "marshallHbaQuery.h"
#include "outputStream.h"
#include "vector.h"

namespace {

// An attribute whose value may hold any bytes a device sent: one line,
// markup escaped and non-printable bytes dropped.
void printEscapedAttr(OutputStream* os, int level, const char* name, const char* value)
{
    printIndented(os, level, "%s=\"", name);
    printEscapedString(os, value);
    printIndented(os, 0, "\"\r\n");
}

template <typename T>
int marshallEach(OutputStream* os, int level, PtrVector* list, int (*marshallOne)(OutputStream*, int, T*))
{
    if (os == nullptr || list == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(list));
    for (int i = 0; i < size; i++)
        marshallOne(os, level, vectorAt<T>(list, i));
    return 0;
}

} // namespace

int marshallFcpTargets(OutputStream* os, int level, PtrVector* targets)
{
    return marshallEach(os, level, targets, marshallFcpTarget);
}

int marshallFcpTarget(OutputStream* os, int level, FCPTargetAsset* target)
{
    if (os == nullptr || target == nullptr)
        return -1;
    const int a = level + 1;
    printIndented(os, level, "<FCPTARGET.ASSET\r\n");
    marshallPortAttributes(os, a, &target->attributes);
    if (target->inquiryValid != 0) {
        printIndented(os, a, ATTR_FMT_UINT32, "DeviceType", target->deviceType);
        printEscapedAttr(os, a, "VendorId", target->vendorId);
        printEscapedAttr(os, a, "ProductId", target->productId);
        printEscapedAttr(os, a, "ProductRevision", target->productRevision);
        printTextAttr(os, a, "IpAddress", target->ipAddress);
        printTextAttr(os, a, "SystemId", target->systemId);
    }
    printIndented(os, level, "/>\r\n");
    return 0;
}

int marshallIEAssets(OutputStream* os, int level, PtrVector* assets)
{
    return marshallEach(os, level, assets, marshallIEAsset);
}

int marshallIEAsset(OutputStream* os, int level, IEAsset* asset)
{
    if (os == nullptr || asset == nullptr)
        return -1;
    const int a = level + 1;
    printIndented(os, level, "<IE.ASSET\r\n");
    printTextAttr(os, a, "WWN", asset->wwn);
    printIndented(os, a, ATTR_FMT_UINT32, "Type", asset->type);
    printIndented(os, a, ATTR_FMT_UINT32, "DomainId", asset->domainId);
    printIndented(os, a, ATTR_FMT_UINT32, "MgmtId", asset->mgmtId);
    printTextAttr(os, a, "FabricName", asset->fabricName);
    printEscapedAttr(os, a, "LogicalName", asset->logicalName);
    printEscapedAttr(os, a, "VendorName", asset->vendorName);
    printEscapedAttr(os, a, "ModelName", asset->modelName);
    printEscapedAttr(os, a, "ReleaseCode", asset->releaseCode);
    printEscapedAttr(os, a, "VendorSpecificInfo", asset->vendorSpecificInfo);
    printIndented(os, level, ">\r\n");
    const int size = static_cast<int>(vectorSize(asset->mgmtAddresses));
    for (int i = 0; i < size; i++) {
        const char* address = static_cast<const char*>(vectorElementAt(asset->mgmtAddresses, i));
        printIndented(os, a, "<MGMT.ADDRESS %s=\"", "Address");
        printEscapedString(os, address);
        printIndented(os, 0, "\"/>\r\n");
    }
    printIndented(os, level, "</IE.ASSET>\r\n");
    return 0;
}

int marshallAllAdapterConnectivity(OutputStream* os, int level, PtrVector* records)
{
    return marshallEach(os, level, records, marshallAdapterConnectivity);
}

int marshallAdapterConnectivity(OutputStream* os, int level, AdapterConnectivity* record)
{
    if (os == nullptr || record == nullptr)
        return -1;
    printIndented(os, level, "<ADAPTER.CONNECTIVITY\r\n");
    printTextAttr(os, level + 1, "AdapterPWWN", record->adapterPWWN);
    printTextAttr(os, level + 1, "FabricName", record->fabricName);
    printIndented(os, level, ">\r\n");
    marshallVisibleTargets(os, level + 1, record->visibleTargets);
    printIndented(os, level, "</ADAPTER.CONNECTIVITY>\r\n");
    return 0;
}

int marshallVisibleTargets(OutputStream* os, int level, PtrVector* targets)
{
    if (os == nullptr || targets == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(targets));
    for (int i = 0; i < size; i++) {
        const char* wwn = static_cast<const char*>(vectorElementAt(targets, i));
        if (wwn != nullptr)
            printTextAttrIn(os, level, "<FCPTARGET %s=\"%s\" />\r\n", "PortWWN", wwn);
    }
    return 0;
}
