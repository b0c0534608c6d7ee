// XML writers of the LUN query's response: FCPTARGET.LUNINFO and LUN.ASSET.
#include "marshallLunQuery.h"

#include "assets.h"
#include "markup.h"
#include "outputStream.h"

int marshallAllLunInfo(OutputStream* stream, int level, PtrVector* lunInfos)
{
    if (stream == nullptr || lunInfos == nullptr)
        return -1;
    const int count = static_cast<int>(vectorSize(lunInfos));
    for (int i = 0; i < count; i++)
        marshallLunInfo(stream, level, static_cast<TargetLunInfo*>(vectorElementAt(lunInfos, i)));
    return 0;
}

int marshallLunInfo(OutputStream* stream, int level, TargetLunInfo* info)
{
    if (stream == nullptr || info == nullptr)
        return -1;
    // The target WWN text may come from a request unchecked.
    printTextAttrIn(stream, level, "<FCPTARGET.LUNINFO %s=\"%s\">\r\n", "TargetPWWN", info->targetPWWN);
    const int count = static_cast<int>(vectorSize(info->luns));
    for (int i = 0; i < count; i++)
        marshallLunAsset(stream, level + 1, static_cast<LunAsset*>(vectorElementAt(info->luns, i)));
    printLine(stream, level, "</FCPTARGET.LUNINFO>\r\n");
    return 0;
}

int marshallLunAsset(OutputStream* stream, int level, LunAsset* lun)
{
    if (stream == nullptr || lun == nullptr)
        return -1;
    // The whole element in one write.
    MarkupLines out(stream);
    out.line(level, "<LUN.ASSET\r\n");
    out.hexAttr(level + 1, "FcpLunId", lun->fcpLunId);
    if (lun->luidValid)
        out.textAttr(level + 1, "LUID", lun->luid);
    if (lun->capacityValid) {
        // NumBlocks is the last block's address as READ CAPACITY returns
        // it, one less than the number of blocks; above FFFFFFFFh it is
        // the (16) answer, so it takes 64 bits.
        out.decAttr(level + 1, "NumBlocks", lun->numBlocks);
        out.decAttr(level + 1, "BlockSize", lun->blockSize);
    }
    out.line(level, "/>\r\n");
    return 0;
}
