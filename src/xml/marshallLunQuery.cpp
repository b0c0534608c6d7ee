// XML writers of the LUN query's response: FCPTARGET.LUNINFO and LUN.ASSET.
#include "marshallLunQuery.h"

#include <cstring>

#include "assets.h"
#include "marshall.h"
#include "outputStream.h"

namespace {

// The target WWN text may come from a request unchecked: escape the markup
// characters so it cannot break the start tag. A WWN text holds at most 16
// characters, each of which grows to at most 6.
void escapeInto(char* out, size_t size, const char* text)
{
    size_t n = 0;
    for (; *text != '\0'; text++) {
        const char* entity = nullptr;
        switch (*text) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default: break;
        }
        const size_t len = entity != nullptr ? strlen(entity) : 1;
        if (n + len >= size)
            break;
        if (entity != nullptr)
            memcpy(out + n, entity, len);
        else
            out[n] = *text;
        n += len;
    }
    out[n] = '\0';
}

} // namespace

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
    char target[FCAD_WWN_TEXT_SIZE * 6];
    escapeInto(target, sizeof target, info->targetPWWN);
    printIndented(stream, level, "<FCPTARGET.LUNINFO %s=\"%s\">\r\n", "TargetPWWN", target);
    const int count = static_cast<int>(vectorSize(info->luns));
    for (int i = 0; i < count; i++)
        marshallLunAsset(stream, level + 1, static_cast<LunAsset*>(vectorElementAt(info->luns, i)));
    printIndented(stream, level, "</FCPTARGET.LUNINFO>\r\n");
    return 0;
}

int marshallLunAsset(OutputStream* stream, int level, LunAsset* lun)
{
    if (stream == nullptr || lun == nullptr)
        return -1;
    printIndented(stream, level, "<LUN.ASSET\r\n");
    printIndented(stream, level + 1, ATTR_FMT_UINT64_x, "FcpLunId",
                  static_cast<unsigned long long>(lun->fcpLunId));
    if (lun->luidValid)
        printTextAttr(stream, level + 1, "LUID", lun->luid);
    if (lun->capacityValid) {
        // NumBlocks is the last block's address as READ CAPACITY (10)
        // returns it, one less than the number of blocks.
        printIndented(stream, level + 1, ATTR_FMT_UINT32, "NumBlocks", lun->numBlocks);
        printIndented(stream, level + 1, ATTR_FMT_UINT32, "BlockSize", lun->blockSize);
    }
    printIndented(stream, level, "/>\r\n");
    return 0;
}
