// Resets the statistics of every adapter port through the FC-HBA library
// and prints, per port, its OS device name and the statistics read before
// and after: "NAME STATUS TX_FRAMES LIP_COUNT -> STATUS TX_FRAMES LIP_COUNT"
// (counters in decimal, -1 for not available).
#include <ctime>
#include <hbaapi.h>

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
    for (HBA_UINT32 i = 0, n = HBA_GetNumberOfAdapters(); i < n; i++) {
        char name[256];
        HBA_HANDLE h;
        HBA_ADAPTERATTRIBUTES a;
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK || (h = HBA_OpenAdapter(name)) == 0)
            continue;
        if (HBA_GetAdapterAttributes(h, &a) == HBA_STATUS_OK)
            for (HBA_UINT32 p = 0; p < a.NumberOfPorts; p++) {
                HBA_PORTATTRIBUTES pa;
                if (HBA_GetAdapterPortAttributes(h, p, &pa) != HBA_STATUS_OK)
                    continue;
                std::printf("%s ", pa.OSDeviceName);
                print(h, p);
                HBA_ResetStatistics(h, p);
                std::printf(" -> ");
                print(h, p);
                std::printf("\n");
            }
        HBA_CloseAdapter(h);
    }
    HBA_FreeLibrary();
    return 0;
}
