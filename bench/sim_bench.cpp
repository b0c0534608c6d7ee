// fcsim figures: how fast a large generated SAN loads and how fast the
// simulator answers the calls discovery makes most, on that SAN.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim_api.h"
#include "sim_generate.h"
#include "sim_load.h"

namespace {

// Times two things with Google Benchmark: turning a generated SAN text into a model, and single
// calls into the simulator on that SAN. The text is built once from this spec. The first call
// benchmark to run builds a Loaded object, which writes the text to a file, loads the library from
// it and gathers port names; later ones reuse its handle and names, so set-up stays outside the
// timed loops. The literals 64 and 256 further down repeat luns and targets of this spec and have
// to change with it.
const char kSpec[] = "adapters=2,ports=4,targets=256,luns=64,switches=4";

const std::string& generated()
{
    // The static is filled on the first call and the same string is handed out afterwards. A spec
    // the generator rejects ends the process, since no benchmark here can go on without the text.
    static std::string text = [] {
        std::string out, error;
        if (!fcsim::sanGenerate(kSpec, out, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return out;
    }();
    return text;
}

void BM_LoadGeneratedSan(benchmark::State& state)
{
    // Fetched before the loop, so that generating the text is not timed.
    const std::string& text = generated();
    size_t luns = 0;
    for (auto _ : state) {
        std::string error;
        fcsim::San* san = fcsim::sanLoadText(text, "generated", error);
        if (!san) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Back to zero in each round, so that the counter gives the LUNs of one SAN and not a sum
        // over the iterations.
        luns = 0;
        for (const fcsim::Target& t : san->targets)
            luns += t.luns.size();
        // Freed inside the loop, or each round would leave a whole SAN in memory. The time
        // reported therefore covers loading, counting and destroying.
        fcsim::sanDestroy(san);
    }
    state.counters["luns"] = static_cast<double>(luns);
    state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadGeneratedSan)->Unit(benchmark::kMillisecond);

// The library loaded with the generated SAN, for the call benchmarks.
struct Loaded {
    HBA_HANDLE handle = 0;
    std::vector<HBA_WWN> targets; // of adapter 0, port 0
    HBA_WWN port;
    // Names the GAPNL benchmark puts into its requests, in the order GPL returned them.
    std::vector<HBA_WWN> switchPorts;
    Loaded()
    {
        // The process id keeps the files of two simultaneous runs apart.
        std::string path = "/tmp/sim_bench-" + std::to_string(getpid()) + ".json";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(generated().c_str(), f);
        std::fclose(f);
        // The environment and the source are set before LoadLibrary. The 1 replaces a FCSIM_SAN
        // inherited from the shell, so the figures belong to kSpec.
        setenv("FCSIM_SAN", path.c_str(), 1);
        unsetenv("FCSIM_LOG");
        fcsim::sanSetSource(fcsim::sanParsingSource());
        if (fcsim::LoadLibrary() != HBA_STATUS_OK)
            std::exit(1);
        // Removed as soon as the load has succeeded; the calls from here on have to work without
        // the file.
        std::remove(path.c_str());
        char name[256];
        fcsim::GetAdapterName(0, name);
        handle = fcsim::OpenAdapter(name);
        HBA_PORTATTRIBUTES pa;
        fcsim::GetAdapterPortAttributes(handle, 0, &pa);
        port = pa.PortWWN;
        // One entry per discovered port, in index order. The benchmarks take indexes modulo
        // targets.size(), so the list must not be empty.
        for (HBA_UINT32 d = 0; d < pa.NumberofDiscoveredPorts; d++) {
            HBA_PORTATTRIBUTES da;
            fcsim::GetDiscoveredPortAttributes(handle, 0, d, &da);
            targets.push_back(da.PortWWN);
        }
        // Port names of the first switch, from GPL.
        uint8_t req[24] = {1, 0, 0, 0, 0xFA, 1, 0, 0, 0x01, 0x01};
        // The request is a 16-byte CT header with the command code in bytes 8 and 9: 0x0101 is
        // GIEL. The answer has its own 16-byte header, then a four-byte count, so the first entry
        // starts at byte 20.
        std::vector<uint8_t> rsp(65536);
        HBA_UINT32 size = static_cast<HBA_UINT32>(rsp.size());
        fcsim::SendCTPassThruV2(handle, port, req, 16, rsp.data(), &size);
        // The first switch's name becomes the argument after the header, and code 0x0118 turns the
        // same buffer into a GPL request, now 24 bytes long.
        std::memcpy(req + 16, &rsp[20], 8);
        req[9] = 0x18;
        // Passed by pointer, so the full capacity is set again before the second call.
        size = static_cast<HBA_UINT32>(rsp.size());
        fcsim::SendCTPassThruV2(handle, port, req, 24, rsp.data(), &size);
        // The entry count, big-endian, right after the header.
        uint32_t n = rsp[16] << 24 | rsp[17] << 16 | rsp[18] << 8 | rsp[19];
        for (uint32_t i = 0; i < n; i++) {
            HBA_WWN w;
            // Entries are 12 bytes apart and begin with the 8-byte port name: entry 2 is at 20 +
            // 24 = 44.
            std::memcpy(w.wwn, &rsp[20 + 12 * i], 8);
            switchPorts.push_back(w);
        }
    }
};

Loaded& loaded()
{
    // Built on first use and kept until exit. The benchmark library may enter a function several
    // times to settle its iteration count, and each entry gets this same object.
    static Loaded l;
    return l;
}

void BM_ReportLuns(benchmark::State& state)
{
    Loaded& l = loaded();
    // Room for the 8-byte header and 64 LUNs of 8 bytes, 520 bytes in all.
    uint8_t buf[8 + 64 * 8], sense[18];
    size_t i = 0;
    for (auto _ : state) {
        HBA_STATUS st =
            fcsim::SendReportLUNs(l.handle, l.targets[i++ % l.targets.size()], buf, sizeof buf, sense, 18);
        // Keeps the compiler from dropping the otherwise unused status. It is not checked, so a
        // failing call is timed like a good one.
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportLuns);

void BM_InquiryStandard(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t buf[96], sense[18];
    size_t i = 0;
    for (auto _ : state) {
        // The LUN changes fastest and the target moves on after 64 calls: i = 130 asks LUN 2 of
        // targets[2]. The shift puts the number in the top 16 bits, so LUN 2 is
        // 0x0002000000000000.
        uint64_t lun = static_cast<uint64_t>(i % 64) << 48;
        HBA_STATUS st = fcsim::SendScsiInquiry(l.handle, l.targets[(i / 64) % l.targets.size()],
                                               static_cast<HBA_UINT64>(lun), 0, 0, buf, 36, sense, 18);
        benchmark::DoNotOptimize(st);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InquiryStandard);

// Page 0x83 through the first-generation call, header then the page, as
// the LUN query asks it.
void BM_InquiryDeviceId(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t buf[255], sense[18];
    size_t i = 0;
    for (auto _ : state) {
        uint64_t lun = static_cast<uint64_t>(i % 64) << 48;
        // The 1 asks for a vital product data page, which makes the page code 0x83 count.
        HBA_STATUS st =
            fcsim::SendScsiInquiry(l.handle, l.targets[(i / 64) % l.targets.size()],
                                   static_cast<HBA_UINT64>(lun), 1, 0x83, buf, sizeof buf, sense, 18);
        benchmark::DoNotOptimize(st);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InquiryDeviceId);

void BM_ReadCapacity(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t buf[8], sense[18];
    size_t i = 0;
    for (auto _ : state) {
        uint64_t lun = static_cast<uint64_t>(i % 64) << 48;
        HBA_STATUS st = fcsim::SendReadCapacity(l.handle, l.targets[(i / 64) % l.targets.size()],
                                                static_cast<HBA_UINT64>(lun), buf, sizeof buf, sense, 18);
        benchmark::DoNotOptimize(st);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadCapacity);

void BM_DiscoveredPortAttributes(benchmark::State& state)
{
    Loaded& l = loaded();
    HBA_PORTATTRIBUTES da;
    HBA_UINT32 d = 0;
    for (auto _ : state) {
        // targets has one entry per discovered port of port 0, so the remainder is a valid
        // discovered-port index.
        HBA_STATUS st = fcsim::GetDiscoveredPortAttributes(l.handle, 0, d++ % l.targets.size(), &da);
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiscoveredPortAttributes);

void BM_InquiryDeviceIdV2(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t buf[255], sense[18], scsi;
    size_t i = 0;
    for (auto _ : state) {
        // Both sizes go in by pointer, so they are set afresh in each round; a shorter length left
        // by one call would otherwise limit the next.
        HBA_UINT32 size = sizeof buf, senseSize = 18;
        uint64_t lun = static_cast<uint64_t>(i % 64) << 48;
        HBA_STATUS st =
            fcsim::ScsiInquiryV2(l.handle, l.port, l.targets[(i / 64) % l.targets.size()],
                                 static_cast<HBA_UINT64>(lun), 1, 0x83, buf, &size, &scsi, sense, &senseSize);
        benchmark::DoNotOptimize(st);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InquiryDeviceIdV2);

void BM_CtGiel(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t req[16] = {1, 0, 0, 0, 0xFA, 1, 0, 0, 0x01, 0x01};
    std::vector<uint8_t> rsp(65520);
    for (auto _ : state) {
        HBA_STATUS st =
            fcsim::SendCTPassThru(l.handle, req, 16, rsp.data(), static_cast<HBA_UINT32>(rsp.size()));
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CtGiel);

void BM_CtGapnl(benchmark::State& state)
{
    Loaded& l = loaded();
    uint8_t req[24] = {1, 0, 0, 0, 0xFA, 1, 0, 0, 0x01, 0x24};
    std::vector<uint8_t> rsp(65536);
    size_t i = 0;
    for (auto _ : state) {
        // Only the port name at byte 16 changes between rounds; the header with code 0x0124
        // (GAPNL) stays. switchPorts must not be empty here.
        std::memcpy(req + 16, l.switchPorts[i++ % l.switchPorts.size()].wwn, 8);
        HBA_STATUS st =
            fcsim::SendCTPassThru(l.handle, req, 24, rsp.data(), static_cast<HBA_UINT32>(rsp.size()));
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CtGapnl);

void BM_TargetMappingV2(benchmark::State& state)
{
    Loaded& l = loaded();
    const uint32_t n = 256 * 64;
    // The mapping struct already contains one entry, hence n - 1 more: room for 16384 in all.
    std::vector<char> buf(sizeof(HBA_FCPTARGETMAPPINGV2) + (n - 1) * sizeof(HBA_FCPSCSIENTRYV2));
    auto* m = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf.data());
    for (auto _ : state) {
        // Capacity on the way in, count on the way out, so it is restored before each call.
        m->NumberOfEntries = n;
        HBA_STATUS st = fcsim::GetFcpTargetMappingV2(l.handle, l.port, m);
        benchmark::DoNotOptimize(st);
    }
    // Counts mapping entries at the full capacity n, not calls, so the rate is not comparable with
    // the other benchmarks.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TargetMappingV2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
