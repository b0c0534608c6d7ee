// Resets the statistics of every adapter port through the FC-HBA library
// and prints, per port, its OS device name and the statistics read before
// and after: "NAME STATUS TX_FRAMES LIP_COUNT -> STATUS TX_FRAMES LIP_COUNT"
// (counters in decimal, -1 for not available).
#include "hba_ports.h"

#include <cstdio>

namespace {

void print(HBA_HANDLE h, HBA_UINT32 port)
{
    HBA_PORTSTATISTICS s {};
    HBA_STATUS st = HBA_GetPortStatistics(h, port, &s);
    std::printf("%d %lld %lld", static_cast<int>(st), static_cast<long long>(st ? 0 : s.TxFrames),
                static_cast<long long>(st ? 0 : s.LIPCount));
}

} // namespace

int main()
{
    if (HBA_LoadLibrary() != HBA_STATUS_OK)
        return 2;
    forEachPort([](HBA_HANDLE h, HBA_UINT32 p, const HBA_PORTATTRIBUTES& pa) {
        std::printf("%s ", pa.OSDeviceName);
        print(h, p);
        HBA_ResetStatistics(h, p);
        std::printf(" -> ");
        print(h, p);
        std::printf("\n");
    });
    HBA_FreeLibrary();
    return 0;
}
