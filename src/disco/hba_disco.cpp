// Adapter discovery: every adapter, its ports and their counters.
#include "hba_disco.h"

#include <cstring>

#include "fcadisco.h"

namespace {

// Copies the six link error counters of a statistics read.
void copyCounters(PortAsset* port, const HBA_PORTSTATISTICS& stats)
{
// The list macro FCA_PORT_LINK_COUNTERS applies this to each of its pairs, so which statistic
// lands in which field is decided there, not here.
#define FCAD_COPY_COUNTER(field, name) port->field = fcad_hbaToU64(stats.name);
    FCA_PORT_LINK_COUNTERS(FCAD_COPY_COUNTER)
#undef FCAD_COPY_COUNTER
}

} // namespace

void fcad_discoverAllAdapterInfo(PtrVector* adapters)
{
    if (adapters == nullptr)
        return;
    const HBA_UINT32 count = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 a = 0; a < count; ++a) {
        char name[256];
        memset(name, 0, sizeof name);
        if (HBA_GetAdapterName(a, name) != HBA_STATUS_OK)
            continue;
        // The zero fill does not help if the call writes all 256 bytes, so the last byte is forced
        // to NUL before the name is used as a string.
        name[sizeof name - 1] = '\0';
        const HBA_HANDLE handle = HBA_OpenAdapter(name);
        if (handle == 0)
            continue;
        // Declared inside the loop body so that the handle is released at the end of each pass,
        // even when discovery of this adapter fails.
        FcadAdapterCloser closer(handle);
        fcad_discoverAdapterInfo(adapters, handle);
    }
}

int fcad_discoverAdapterInfo(PtrVector* adapters, HBA_HANDLE handle)
{
    if (adapters == nullptr || handle == 0)
        return -1;
    HBA_ADAPTERATTRIBUTES attrs;
    memset(&attrs, 0, sizeof attrs);
    if (HBA_GetAdapterAttributes(handle, &attrs) != HBA_STATUS_OK)
        return -1;
    AdapterAsset* adapter = fca_createAdapterAsset();
    if (adapter == nullptr)
        return -1;
    fcad_populateAdapterAsset(adapter, &attrs);
    // Until the append succeeds this function owns the asset and must destroy it; afterwards the
    // list holds it.
    if (vectorAppend(adapters, adapter) == nullptr) {
        fca_destroyAdapterAsset(adapter);
        return -1;
    }
    // The adapter is in the list already while its ports are added.
    fcad_discoverPortInfo(handle, adapter);
    // Unreadable ports do not change the result: an adapter with an empty port list still returns
    // 0.
    return 0;
}

void fcad_discoverPortInfo(HBA_HANDLE handle, AdapterAsset* adapter)
{
    if (handle == 0 || adapter == nullptr)
        return;
    // The bound comes from the asset, so its attributes must be filled in first. Skipped ports
    // leave no gap: if port 1 of 0 to 2 is unreadable, port 2 becomes the second element of the
    // list.
    for (HBA_UINT32 p = 0; p < adapter->numberOfPorts; ++p) {
        HBA_PORTATTRIBUTES attrs;
        memset(&attrs, 0, sizeof attrs);
        if (HBA_GetAdapterPortAttributes(handle, p, &attrs) != HBA_STATUS_OK)
            continue;
        PortAsset* port = fca_createPortAsset();
        if (port == nullptr)
            continue;
        port->adapter = adapter;
        fcad_populatePortAttributes(&port->attributes, &attrs);

        HBA_PORTSTATISTICS stats;
        memset(&stats, 0, sizeof stats);
        if (HBA_GetPortStatistics(handle, p, &stats) == HBA_STATUS_OK)
            copyCounters(port, stats);
        // Otherwise the counters keep their "not available" marker.

        if (vectorAppend(adapter->ports, port) == nullptr)
            fca_destroyPortAsset(port);
    }
}
