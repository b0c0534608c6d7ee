// XML writers of the LUN query's response: FCPTARGET.LUNINFO and LUN.ASSET.
#include "marshallLunQuery.h"

#include "assets.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(lunAttrs, LunAsset, XMLV_LUN_ATTRS)
XMLW_ATTR_WRITER(luidAttrs, LunAsset, XMLV_LUN_LUID_ATTRS)
XMLW_ATTR_WRITER(capacityAttrs, LunAsset, XMLV_LUN_CAPACITY_ATTRS)

XMLW_TAG_ATTR_WRITER(lunInfoTag, TargetLunInfo, XMLV_EL_LUN_INFO, XMLV_LUN_INFO_ATTRS, ">\r\n")

} // namespace

int xmlw_marshallAllLunInfo(OutputStream* stream, int level, PtrVector* lunInfos)
{
    return xmlw_marshallEach(stream, level, lunInfos, xmlw_marshallLunInfo);
}

int xmlw_marshallLunInfo(OutputStream* stream, int level, TargetLunInfo* info)
{
    if (stream == nullptr || info == nullptr)
        return -1;
    {
        // The target WWN text may come from a request unchecked.
        MarkupLines out(stream);
        lunInfoTag(out, level, info);
    }
    const int count = static_cast<int>(vectorSize(info->luns));
    for (int i = 0; i < count; i++)
        xmlw_marshallLunAsset(stream, level + 1, static_cast<LunAsset*>(vectorElementAt(info->luns, i)));
    MarkupLines(stream).endTag(level, XMLV_EL_LUN_INFO);
    return 0;
}

int xmlw_marshallLunAsset(OutputStream* stream, int level, LunAsset* lun)
{
    if (stream == nullptr || lun == nullptr)
        return -1;
    // The whole element in one write.
    MarkupLines out(stream);
    out.startTag(level, XMLV_EL_LUN);
    lunAttrs(out, level + 1, lun);
    if (lun->luidValid)
        luidAttrs(out, level + 1, lun);
    if (lun->capacityValid) {
        // NumBlocks is the last block's address as READ CAPACITY returns
        // it, one less than the number of blocks; above FFFFFFFFh it is
        // the (16) answer, so it takes 64 bits.
        capacityAttrs(out, level + 1, lun);
    }
    out.line(level, "/>\r\n");
    return 0;
}
