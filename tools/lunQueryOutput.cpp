// Text report of target LUN information and the capacity texts.
#include "lunQueryOutput.h"

#include <cstdint>

#include "quillt_tables.h"

namespace {

// Prints target LUN records as a text report and formats a LUN's capacity as a short text. The
// list printer hands the single-record printer to quillt_printEach; that one writes a header and
// then one line per LUN. Report line and short text both take their number from
// quillt_lunCapacityGB, and both check capacityValid first because the computation does not.
constexpr double kGiB = 1073741824.0;

void printLun(FILE* out, const LunAsset* lun)
{
    fprintf(out, "Lun %016llx LUID=%s ", static_cast<unsigned long long>(lun->fcpLunId),
            lun->luidValid ? lun->luid : "<unknown>");
    // The text printed so far has no line end, so each branch has to supply its own newline.
    if (!lun->capacityValid) {
        fprintf(out, "<capacity unknown>\n");
        return;
    }
    int atLeast = 0;
    double gb = quillt_lunCapacityGB(lun, &atLeast);
    fprintf(out, atLeast ? "capacity >= %4.2lf GB\n" : "capacity = %4.2lf GB\n", gb);
}

} // namespace

double quillt_lunCapacityGB(const LunAsset* lun, int* atLeast)
{
    if (atLeast != nullptr)
        *atLeast = 0;
    if (lun == nullptr)
        return 0.0;
    uint64_t blocks = lun->numBlocks;
    if (blocks == QUILLT_CAPACITY_SATURATED) {
        // READ CAPACITY (10)'s bound, not raised by a (16) answer: at
        // least 2^32 blocks.
        if (atLeast != nullptr)
            *atLeast = 1;
        // The cast widens before the shift, since shifting a 32-bit int by 32 is undefined. With
        // 4096-byte blocks the bound comes to 2^32 * 4096 / 2^30 = 16384.
        blocks = static_cast<uint64_t>(1) << 32;
    }
    const uint64_t blockSize = lun->blockSize;
    if (blockSize != 0 && blocks > UINT64_MAX / blockSize) // beyond 16 EiB: no exact product
        return static_cast<double>(blocks) * static_cast<double>(blockSize) / kGiB;
    // The product fits 64 bits here, so rounding starts only at the conversion: 2097152 blocks of
    // 512 bytes give exactly 1.0.
    return static_cast<double>(blocks * blockSize) / kGiB;
}

char* quillt_lunCapacityLine(char* dst, size_t size, const LunAsset* lun)
{
    if (dst == nullptr || size == 0)
        return dst;
    if (lun == nullptr || !lun->capacityValid) {
        snprintf(dst, size, "%s", QUILLT_UNKNOWN_CAPACITY_LINE);
        return dst;
    }
    int atLeast = 0;
    double gb = quillt_lunCapacityGB(lun, &atLeast);
    snprintf(dst, size, atLeast ? "(>= %4.2lf GB)" : "(%4.2lf GB)", gb);
    return dst;
}

void quillt_printTargetLunInfos(FILE* out, PtrVector* infos)
{
    quillt_printEach(out, infos, quillt_printTargetLunInfo);
}

void quillt_printTargetLunInfo(FILE* out, TargetLunInfo* info)
{
    if (out == nullptr || info == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Target Lun Information:\n\n");
    fprintf(out, "Target Port WWN:       %s\n\n", info->targetPWWN);
    unsigned n = vectorSize(info->luns);
    for (unsigned i = 0; i < n; i++) {
        auto* lun = static_cast<const LunAsset*>(vectorElementAt(info->luns, static_cast<int>(i)));
        // A null element is skipped, as printLun dereferences its argument unchecked.
        if (lun != nullptr)
            printLun(out, lun);
    }
    fprintf(out, "\n");
}
