// pathview -J and -d over arbitrary query-argument lines: the model of the
// lines as JSON, and the changes from it to the model of every other line
// (so the comparison meets lost and added hosts, ports, LUNs and paths).
// The JSON writer throws on invalid UTF-8, so a text that escaped the text
// rule ends the run.
#include <algorithm>

#include "args.h"
#include "fuzz_support.h"
#include "pv_views.h"

namespace {

// The lines of the input whose index modulo `step` is 0, sorted, and
// their model. Owns all of it.
struct Scan {
    PtrVector* lines = vectorCreate(64);
    QueryArgument** sorted = nullptr;
    PvScan scan {nullptr, nullptr, 0};

    Scan(PtrVector* all, unsigned step)
    {
        for (unsigned i = 0; lines != nullptr && i < vectorSize(all); i += step) {
            const QueryArgument* a = vectorAt<QueryArgument>(all, i);
            QueryArgument* copy = args_makeQueryArgument(a->type, a->arg1, a->arg2);
            if (copy != nullptr && vectorAppend(lines, copy) == nullptr)
                args_destroyQueryArgument(copy);
        }
        unsigned n = vectorSize(lines);
        sorted = reinterpret_cast<QueryArgument**>(vectorToArray(lines));
        if (sorted == nullptr)
            return;
        std::stable_sort(sorted, sorted + n,
                         [](QueryArgument* a, QueryArgument* b) { return a->type < b->type; });
        scan = PvScan {pv_buildTopology(sorted, n), sorted, n};
    }
    ~Scan()
    {
        pv_destroyTopology(scan.topo);
        free(sorted);
        vectorApply(lines, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
        vectorDestroy(lines);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size > 0 ? size : 1, "r");
    PtrVector* all = vectorCreate(64);
    if (in != nullptr && all != nullptr && size > 0) {
        args_readQueryArgLines(in, all);
        Scan before(all, 1), after(all, 2);
        FILE* out = fuzz::nullFile();
        pv_printJson(out, before.scan.topo, before.scan.lines, before.scan.count);
        pv_printDiff(out, &before.scan, &after.scan, 0);
        pv_printDiff(out, &after.scan, &before.scan, 1);
        fflush(out);
    }
    if (in != nullptr)
        fclose(in);
    vectorApply(all, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
    vectorDestroy(all);
    return 0;
}
