// pathview: reads the query-argument lines of a pipe of query tools and
// prints a host-centric logical path tree per host, then the switch
// physical connectivity view. Needs no adapter access and no privilege.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "args.h"
#include "node.h"
#include "pv_views.h"
#include "topo.h"
#include "topo_data.h"

namespace {

// Ascending type number: the difference of the two types.
int args_cmpf(const void* a, const void* b)
{
    const QueryArgument* p = *static_cast<QueryArgument* const*>(a);
    const QueryArgument* q = *static_cast<QueryArgument* const*>(b);
    return p->type - q->type;
}

void human_output(FILE* out, Node* root)
{
    fprintf(out, "-----------------------------------------------------------------------------\n");
    fprintf(out, "Host-Centric Logical Path Topology View\n\n");
    quillt_displayTree(out, root);
}

// -r and -g (pathview's own options): how many times each was given.
int auditWanted = 0, graphWanted = 0;
// -o: the trees in natural order.
int orderWanted = 0;

void do_output(ToolArguments* args, Topology* topo, QueryArgument** lines, unsigned count)
{
    FILE* out = args->reportToStderr ? stderr : stdout;
    // The audit and the DOT document are for scripts and dot: stdout,
    // unless the lines take it.
    FILE* doc = args->propagate ? stderr : stdout;
    // No line at all gives no topology; the audit then says so.
    bool none = vectorSize(args->queryArgs) == 0;
    if (args->outputMode != OUTPUT_SILENT && (topo != nullptr || (none && (auditWanted || pv_jsonWanted)))) {
        if (auditWanted) {
            pv_printAudit(doc, topo, lines, count);
        } else if (pv_jsonWanted) {
            pv_printJson(doc, topo, lines, count);
        } else if (graphWanted) {
            pv_printDot(doc, topo, graphWanted > 1);
        } else {
            unsigned n = vectorSize(topo->trees);
            for (unsigned i = 0; i < n; i++)
                human_output(out, static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))));
            quillt_displayAllSwitchConnectivity(out, topo);
        }
    }
    if (args->propagate)
        quillt_printQueryArgs(stdout, args->queryArgs);
}

// Sorts the lines into the args_cmpf order, stably: lines of equal type
// keep their input order, so the same input always gives the same views.
// Types of the handler table (all that reading produces) are counted into
// place in one pass over the lines; any other type falls back to a merge
// sort. Returns 0, or -1 when memory is short (the array is unchanged).
int sortByType(QueryArgument** lines, unsigned n)
{
    size_t start[QUILLT_HANDLER_COUNT + 1] = {};
    for (unsigned i = 0; i < n; i++) {
        int type = lines[i]->type;
        if (type < 0 || type >= QUILLT_HANDLER_COUNT) {
            std::stable_sort(lines, lines + n,
                             [](QueryArgument* a, QueryArgument* b) { return args_cmpf(&a, &b) < 0; });
            return 0;
        }
        start[type + 1]++;
    }
    for (int t = 0; t < QUILLT_HANDLER_COUNT; t++)
        start[t + 1] += start[t];
    QueryArgument** out = static_cast<QueryArgument**>(malloc(sizeof(QueryArgument*) * (n > 0 ? n : 1)));
    if (out == nullptr)
        return -1;
    for (unsigned i = 0; i < n; i++)
        out[start[lines[i]->type]++] = lines[i];
    memcpy(lines, out, sizeof(QueryArgument*) * n);
    free(out);
    return 0;
}

void query_main(ToolArguments* args)
{
    unsigned n = vectorSize(args->queryArgs);
    QueryArgument** sorted = reinterpret_cast<QueryArgument**>(vectorToArray(args->queryArgs));
    // Unsorted lines would give a wrong model: without memory, no model.
    if (sorted != nullptr && sortByType(sorted, n) != 0) {
        free(sorted);
        sorted = nullptr;
    }
    Topology* topo = quillt_build_topology(sorted, n);
    if (orderWanted)
        pv_orderTopology(topo);
    do_output(args, topo, sorted, sorted != nullptr ? n : 0);
    quillt_destroyTopology(topo);
    free(sorted);
}

} // namespace

int main(int argc, char** argv)
{
    // The views can be long; write them in blocks even when they go to stderr.
    static char errBuffer[1 << 16];
    setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);

    ToolArguments* args = quillt_createToolArguments();
    if (args == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    args->toolKind = TOOL_PATHVIEW;
    char(*store)[QUILLT_ARG_MAX + 1] =
        static_cast<char(*)[QUILLT_ARG_MAX + 1]>(calloc(static_cast<size_t>(argc) + 1, QUILLT_ARG_MAX + 1));
    if (store != nullptr)
        argc = pv_takeOptions(argc, argv, store, &auditWanted, &graphWanted, &orderWanted);
    int parsed = quillt_processArgs(argc, argv, args);
    if (parsed == -2) {
        free(store);
        quillt_destroyToolArguments(args);
        return QUILLT_EXIT_READ_ERROR;
    }
    if (parsed == 0 && auditWanted && graphWanted) {
        quillt_message("pathview: -r and -g cannot be given together\n");
        parsed = -1;
    }
    if (parsed == 0 && !pv_modesValid(args, argc - optind, argv + optind, auditWanted, graphWanted))
        parsed = -1;
    if (parsed != 0) {
        quillt_usage("pathview");
        pv_usage(stderr);
        free(store);
        quillt_destroyToolArguments(args);
        return 1;
    }
    int status = 0;
    if (pv_diffWanted) {
        status = pv_runDiff(args, argv[optind], argv[optind + 1]);
    } else {
        // Lines reach pathview through -i; on the command line they are rare.
        if (!args->readStdin && vectorSize(args->queryArgs) == 0)
            quillt_message("pathview: no lines were read; -i reads them from the standard input\n");
        query_main(args);
    }
    quillt_destroyToolArguments(args);
    free(store);
    return status;
}
