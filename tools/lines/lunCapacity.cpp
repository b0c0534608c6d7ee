// Capacity texts of a LUN.
#include "lunCapacity.h"

#include <cstdint>
#include <cstdio>

namespace {

// Turns a LUN's block count and block size into units of 2^30 bytes and formats the figure as
// text. The formatter checks capacityValid before asking for the number, because the computation
// ignores that flag, and atLeast carries the lower-bound mark from one to the other.
constexpr double kGiB = 1073741824.0;

} // namespace

double lines_computeCapacityGB(const LunAsset* lun, int* atLeast)
{
    if (atLeast != nullptr)
        *atLeast = 0;
    if (lun == nullptr)
        return 0.0;
    uint64_t blocks = lun->numBlocks;
    if (blocks == LINES_CAPACITY_SATURATED) {
        // READ CAPACITY (10)'s bound, not raised by a (16) answer: at
        // least 2^32 blocks.
        if (atLeast != nullptr)
            *atLeast = 1;
        blocks = static_cast<uint64_t>(1) << 32;
    }
    const uint64_t blockSize = lun->blockSize;
    // Dividing the limit tests for overflow without overflowing, and the zero check comes first so
    // nothing divides by zero. With 512-byte blocks the exact product is kept up to 2^55 - 1
    // blocks.
    if (blockSize != 0 && blocks > UINT64_MAX / blockSize) // beyond 16 EiB: no exact product
        return static_cast<double>(blocks) * static_cast<double>(blockSize) / kGiB;
    return static_cast<double>(blocks * blockSize) / kGiB;
}

char* lines_formatCapacityLine(char* dst, size_t size, const LunAsset* lun)
{
    if (dst == nullptr || size == 0)
        return dst;
    if (lun == nullptr || !lun->capacityValid) {
        snprintf(dst, size, "%s", LINES_UNKNOWN_CAPACITY_LINE);
        return dst;
    }
    int atLeast = 0;
    double gb = lines_computeCapacityGB(lun, &atLeast);
    snprintf(dst, size, atLeast ? "(>= %4.2lf GB)" : "(%4.2lf GB)", gb);
    return dst;
}
