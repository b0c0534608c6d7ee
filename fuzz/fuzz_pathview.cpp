// pathview's topology building and both views over arbitrary
// query-argument lines, as pathview runs them: read, sort by type, build,
// print the host trees and the switch view, destroy.
#include <algorithm>

#include "args.h"
#include "fuzz_support.h"
#include "node.h"
#include "topo.h"
#include "topo_data.h"

// The argument vector owns the arguments; the sorted array only holds pointers to them, so the
// array is freed on its own and the arguments are destroyed once, at the end, after the topology.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    PtrVector* args = vectorCreate(64);
    if (in != nullptr && args != nullptr) {
        quillt_readQueryArgLines(in, args);
        unsigned n = vectorSize(args);
        QueryArgument** sorted = reinterpret_cast<QueryArgument**>(vectorToArray(args));
        // An empty vector may give a null array; sorting and building then run with a count of 0.
        if (sorted != nullptr || n == 0) {
            // The sort is stable, so arguments of equal type keep the order of their input lines.
            std::stable_sort(sorted, sorted + n,
                             [](QueryArgument* a, QueryArgument* b) { return a->type < b->type; });
            Topology* topo = quillt_build_topology(sorted, n);
            if (topo != nullptr) {
                // The views go to the shared null stream, so only the printing code itself is
                // exercised.
                FILE* out = fuzz::nullFile();
                for (unsigned i = 0; i < vectorSize(topo->trees); i++)
                    quillt_displayTree(out,
                                       static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))));
                quillt_displayAllSwitchConnectivity(out, topo);
                fflush(out);
            }
            quillt_destroyTopology(topo);
            free(sorted);
        }
    }
    if (in != nullptr)
        fclose(in);
    vectorApply(args, [](void* a) { quillt_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
    vectorDestroy(args);
    return 0;
}
