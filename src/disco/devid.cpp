// Device identifier: the best logical unit designator of a Device
// Identification page, written as the LUN's LUID.
#include "devid_internal.h"

#include "assets.h"
#include "hex.h"

namespace {

constexpr unsigned char kDeviceIdPage = 0x83;
constexpr int kPageHeaderSize = 4;
constexpr int kDescriptorHeaderSize = 4;
// Identifier bytes that fit the LUID field as hex text with its NUL.
constexpr int kMaxIdentifierBytes = (sizeof(LunAsset::luid) - 1) / 2;
static_assert(kMaxIdentifierBytes == 131, "LUID field holds 131 identifier bytes");

// Ranks of the usable designator kinds, 1 best; 0 is never chosen.
constexpr int kRankCount = 7;

// Identifier types (descriptor byte 1, bits 3..0) with association 0.
constexpr int kTypeT10 = 1;
constexpr int kTypeEui64 = 2;
constexpr int kTypeNaa = 3;

int naaRank(unsigned naa)
{
    switch (naa) {
    case 6: return 1;  // IEEE Registered Extended
    case 5: return 2;  // IEEE Registered
    case 2: return 3;  // IEEE Extended
    case 1: return 4;  // IEEE 48-bit
    default: return 0; // locally assigned and reserved values
    }
}

// Rank of the descriptor at `d` whose identifier has `idLength` bytes.
int descriptorRank(const unsigned char* d, int idLength)
{
    // Association (bits 5..4) and identifier type together: association 0
    // only. The PIV bit (7) plays no part.
    switch (d[1] & 0x3F) {
    case kTypeNaa:
        // The NAA field is in the identifier's first byte.
        return idLength > 0 ? naaRank(d[kDescriptorHeaderSize] >> 4) : 0;
    case kTypeEui64: return 5;
    case kTypeT10: return 6;
    default: return 0;
    }
}

} // namespace

void fcad_getDevid(const unsigned char* page, int length, LunAsset* lun)
{
    if (page == nullptr || lun == nullptr || length < kPageHeaderSize)
        return;
    if (page[1] != kDeviceIdPage)
        return;

    // The descriptors end at the page length, and never beyond the bytes
    // received.
    int end = kPageHeaderSize + page[3];
    if (end > length)
        end = length;

    int candidate[kRankCount] = {}; // descriptor offsets; 0 = none
    int pos = kPageHeaderSize;
    while (pos < end) {
        if (end - pos < kDescriptorHeaderSize)
            break;
        const int idLength = page[pos + 3];
        if (end - pos - kDescriptorHeaderSize < idLength)
            break;
        const int rank = descriptorRank(page + pos, idLength);
        if (rank != 0 && idLength <= kMaxIdentifierBytes)
            candidate[rank] = pos;
        pos += kDescriptorHeaderSize + idLength;
    }

    for (int rank = 1; rank < kRankCount; rank++) {
        if (candidate[rank] == 0)
            continue;
        const unsigned char* d = page + candidate[rank];
        hexFromBytes(d + kDescriptorHeaderSize, lun->luid, d[3]);
        lun->luidValid = 1;
        return;
    }
}
