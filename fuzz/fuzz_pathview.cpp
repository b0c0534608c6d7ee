// pathview's topology building, both views and the audit over arbitrary
// query-argument lines, as pathview runs them: read, make the distinct
// lines (the input as two sources, so that qualification runs
// too), build, print the host trees, the switch view and the audit,
// destroy.
#include "args.h"
#include "fuzz_support.h"
#include "node.h"
#include "pv_lines.h"
#include "pv_views.h"
#include "topo_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    PtrVector* args = vectorCreate(64);
    if (in != nullptr && args != nullptr) {
        args_readQueryArgLines(in, args);
        PvSource sources[2] = {{0, "-"}, {vectorSize(args) / 2, "f"}};
        PvLines lines;
        if (pv_prepareLines(args, sources, 2, fuzz::nullFile(), &lines) == 0) {
            Topology* topo = pv_buildTopology(lines.lines, lines.count);
            if (topo != nullptr) {
                FILE* out = fuzz::nullFile();
                for (unsigned i = 0; i < vectorSize(topo->trees); i++)
                    pv_displayTree(out,
                                   static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))));
                pv_displayAllSwitchConnectivity(out, topo);
                pv_printAudit(out, topo);
                fflush(out);
            }
            pv_destroyTopology(topo);
            pv_releaseLines(&lines);
        }
    }
    if (in != nullptr)
        fclose(in);
    vectorApply(args, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
    vectorDestroy(args);
    return 0;
}
