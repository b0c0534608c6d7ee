// pathview: reads the query-argument lines of a pipe of query tools and
// prints a host-centric logical path tree per host, then the switch
// physical connectivity view. Needs no adapter access and no privilege.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "node.h"
#include "topo.h"
#include "topo_data.h"

namespace {

// Ascending type number: the difference of the two types.
int args_cmpf(const void* a, const void* b) {
    const QueryArgument* p = *static_cast<QueryArgument* const*>(a);
    const QueryArgument* q = *static_cast<QueryArgument* const*>(b);
    return p->type - q->type;
}

void human_output(FILE* out, Node* root) {
    fprintf(out, "-----------------------------------------------------------------------------\n");
    fprintf(out, "Host-Centric Logical Path Topology View\n\n");
    quillt_displayTree(out, root);
}

void do_output(ToolArguments* args, Topology* topo) {
    FILE* out = args->reportToStderr ? stderr : stdout;
    if (args->outputMode != OUTPUT_SILENT && topo != nullptr) {
        unsigned n = vectorSize(topo->trees);
        for (unsigned i = 0; i < n; i++) human_output(out, static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))));
        quillt_displayAllSwitchConnectivity(out, topo);
    }
    if (args->propagate) quillt_printQueryArgs(stdout, args->queryArgs);
}

void query_main(ToolArguments* args) {
    unsigned n = vectorSize(args->queryArgs);
    QueryArgument** sorted = reinterpret_cast<QueryArgument**>(vectorToArray(args->queryArgs));
    // A stable sort: lines of equal type keep their input order, so the same
    // input always gives the same views.
    if (sorted != nullptr)
        std::stable_sort(sorted, sorted + n, [](QueryArgument* a, QueryArgument* b) { return args_cmpf(&a, &b) < 0; });
    Topology* topo = quillt_build_topology(sorted, n);
    do_output(args, topo);
    quillt_destroyTopology(topo);
    free(sorted);
}

}  // namespace

int main(int argc, char** argv) {
    // The views can be long; write them in blocks even when they go to stderr.
    static char errBuffer[1 << 16];
    setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);

    ToolArguments* args = quillt_createToolArguments();
    if (args == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    args->toolKind = TOOL_PATHVIEW;
    if (quillt_processArgs(argc, argv, args) != 0) {
        quillt_usage("pathview");
        quillt_destroyToolArguments(args);
        return 1;
    }
    query_main(args);
    quillt_destroyToolArguments(args);
    return 0;
}
