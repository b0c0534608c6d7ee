// Writers of FCPTARGET.ASSET, IE.ASSET and ADAPTER.CONNECTIVITY elements.
#include "marshallHbaAssetQuery.h"

#include "assets.h"
#include "outputStream.h"
#include "vector.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(inquiryAttrs, FCPTargetAsset, XMLV_TARGET_INQUIRY_ATTRS)
XMLW_ATTR_WRITER(ieAttrs, IEAsset, XMLV_IE_ATTRS)
XMLW_ATTR_WRITER(connectivityAttrs, AdapterConnectivity, XMLV_CONNECTIVITY_ATTRS)

} // namespace

int xmlw_marshallFcpTargets(OutputStream* os, int level, PtrVector* targets)
{
    return xmlw_marshallEach(os, level, targets, xmlw_marshallFcpTarget);
}

int xmlw_marshallFcpTarget(OutputStream* os, int level, FCPTargetAsset* target)
{
    if (os == nullptr || target == nullptr)
        return -1;
    MarkupLines out(os);
    out.startTag(level, XMLV_EL_FCP_TARGET);
    xmlw_portAttrLines(out, level + 1, &target->attributes);
    if (target->inquiryValid != 0)
        inquiryAttrs(out, level + 1, target);
    out.line(level, "/>\r\n");
    return 0;
}

int xmlw_marshallIEAssets(OutputStream* os, int level, PtrVector* assets)
{
    return xmlw_marshallEach(os, level, assets, xmlw_marshallIEAsset);
}

int xmlw_marshallIEAsset(OutputStream* os, int level, IEAsset* asset)
{
    if (os == nullptr || asset == nullptr)
        return -1;
    MarkupLines out(os);
    out.startTag(level, XMLV_EL_IE);
    ieAttrs(out, level + 1, asset);
    out.line(level, ">\r\n");
    const int size = static_cast<int>(vectorSize(asset->mgmtAddresses));
    for (int i = 0; i < size; i++)
        out.tagTextAttr(level + 1, XMLV_EL_MGMT_ADDRESS, XMLV_ATTR_MGMT_ADDRESS,
                        static_cast<const char*>(vectorElementAt(asset->mgmtAddresses, i)), "/>\r\n");
    out.endTag(level, XMLV_EL_IE);
    return 0;
}

int xmlw_marshallAllAdapterConnectivity(OutputStream* os, int level, PtrVector* records)
{
    return xmlw_marshallEach(os, level, records, xmlw_marshallAdapterConnectivity);
}

int xmlw_marshallAdapterConnectivity(OutputStream* os, int level, AdapterConnectivity* record)
{
    if (os == nullptr || record == nullptr)
        return -1;
    MarkupLines out(os);
    out.startTag(level, XMLV_EL_CONNECTIVITY);
    connectivityAttrs(out, level + 1, record);
    out.line(level, ">\r\n");
    out.flush();
    xmlw_marshallVisibleTargets(os, level + 1, record->visibleTargets);
    out.endTag(level, XMLV_EL_CONNECTIVITY);
    return 0;
}

int xmlw_marshallVisibleTargets(OutputStream* os, int level, PtrVector* targets)
{
    if (os == nullptr || targets == nullptr)
        return -1;
    MarkupLines out(os);
    const int size = static_cast<int>(vectorSize(targets));
    for (int i = 0; i < size; i++) {
        const char* wwn = static_cast<const char*>(vectorElementAt(targets, i));
        if (wwn != nullptr)
            out.tagTextAttr(level, XMLV_EL_VISIBLE_TARGET, XMLV_ATTR_VISIBLE_TARGET, wwn, " />\r\n");
    }
    return 0;
}
