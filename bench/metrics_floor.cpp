// The default metrics scrape against the floor of the FC-HBA calls it makes,
// in one process under the simulated SAN (FCSIM_SAN): the calls alone, in
// the scrape's order with no model and no output, then the whole scrape
// written to /dev/null. Prints the median seconds of each over N runs and
// their ratio.
//   metrics_floor [N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include <algorithm>

#include "fileOutputStream.h"
#include "metrics.h"
#include "quill_hbaapi.h"

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The calls of the default scrape: adapters, ports, statistics, discovered
// ports, the per-port mapping (first with room for 1024, then exactly).
void callsAlone()
{
    const HBA_UINT32 n = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 a = 0; a < n; ++a) {
        char name[256] = {};
        if (HBA_GetAdapterName(a, name) != HBA_STATUS_OK)
            continue;
        HBA_HANDLE h = HBA_OpenAdapter(name);
        if (h == 0)
            continue;
        HBA_ADAPTERATTRIBUTES aa;
        HBA_GetAdapterAttributes(h, &aa);
        for (HBA_UINT32 p = 0; p < aa.NumberOfPorts; ++p) {
            HBA_PORTATTRIBUTES pa;
            HBA_GetAdapterPortAttributes(h, p, &pa);
            HBA_PORTSTATISTICS st;
            HBA_GetPortStatistics(h, p, &st);
            for (HBA_UINT32 d = 0; d < pa.NumberofDiscoveredPorts; ++d) {
                HBA_PORTATTRIBUTES da;
                HBA_GetDiscoveredPortAttributes(h, p, d, &da);
            }
            HBA_UINT32 want = 1024;
            for (int attempt = 0; attempt < 2; ++attempt) {
                size_t size = sizeof(HBA_FCPTARGETMAPPINGV2) + sizeof(HBA_FCPSCSIENTRYV2) * (want - 1);
                HBA_FCPTARGETMAPPINGV2* m = static_cast<HBA_FCPTARGETMAPPINGV2*>(calloc(1, size));
                m->NumberOfEntries = want;
                HBA_STATUS s = HBA_GetFcpTargetMappingV2(h, pa.PortWWN, m);
                HBA_UINT32 needed = m->NumberOfEntries;
                free(m);
                if (s != HBA_STATUS_ERROR_MORE_DATA || needed <= want)
                    break;
                want = needed;
            }
        }
        HBA_CloseAdapter(h);
    }
}

void scrape(const MetricsRequest* r, FILE* sink)
{
    OutputStream* os = fileOutputStreamCreate(sink);
    metrics_write(os, r, "1.0");
    fileOutputStreamDestroy(os);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        fprintf(stderr, "metrics_floor: the FC-HBA library does not load\n");
        return 1;
    }
    FILE* sink = fopen("/dev/null", "w");
    MetricsRequest flagged {METRICS_DEFAULT, 0}, all {METRICS_DEFAULT, 1};
    std::vector<double> floor, scrapeFlagged, scrapeAll;
    for (int i = 0; i < runs; ++i) {
        double t = now();
        callsAlone();
        floor.push_back(now() - t);
        t = now();
        scrape(&flagged, sink);
        scrapeFlagged.push_back(now() - t);
        t = now();
        scrape(&all, sink);
        scrapeAll.push_back(now() - t);
    }
    fclose(sink);
    HBA_FreeLibrary();
    printf("calls alone %.4f s\n", median(floor));
    printf("scrape %.4f s (%.2fx the calls)\n", median(scrapeFlagged), median(scrapeFlagged) / median(floor));
    printf("scrape luns=all %.4f s (%.2fx the calls)\n", median(scrapeAll),
           median(scrapeAll) / median(floor));
    return 0;
}
