// Every adapter port the FC-HBA library reports, for the probes run inside
// fcsim --kernel: calls fn(handle, port index, port attributes) for each,
// adapters in index order, ports in port order. The library must be loaded.
#ifndef QUILL_TESTS_HBA_PORTS_H
#define QUILL_TESTS_HBA_PORTS_H

#include <ctime>
#include <hbaapi.h>

template <typename Fn>
void forEachPort(Fn fn)
{
    for (HBA_UINT32 i = 0, n = HBA_GetNumberOfAdapters(); i < n; i++) {
        char name[256];
        HBA_HANDLE h;
        HBA_ADAPTERATTRIBUTES a;
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK || (h = HBA_OpenAdapter(name)) == 0)
            continue;
        if (HBA_GetAdapterAttributes(h, &a) == HBA_STATUS_OK)
            for (HBA_UINT32 p = 0; p < a.NumberOfPorts; p++) {
                HBA_PORTATTRIBUTES pa;
                if (HBA_GetAdapterPortAttributes(h, p, &pa) == HBA_STATUS_OK)
                    fn(h, p, pa);
            }
        HBA_CloseAdapter(h);
    }
}

#endif
