// pathview: reads the query-argument lines of a pipe of query tools (stdin
// with -i) and of line files given as operands, and prints a host-centric
// logical path tree per host, then the switch physical connectivity view.
// Needs no adapter access and no privilege.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "args.h"
#include "node.h"
#include "pv_lines.h"
#include "pv_views.h"
#include "topo_data.h"

namespace {

void humanOutput(FILE* out, Node* root)
{
    fprintf(out, "-----------------------------------------------------------------------------\n");
    fprintf(out, "Host-Centric Logical Path Topology View\n\n");
    pv_displayTree(out, root);
}

// -r and -g (pathview's own options): how many times each was given.
int auditWanted = 0, graphWanted = 0;
// -o: the trees in natural order.
int orderWanted = 0;

// The exit status of an audit that flagged a LUN.
constexpr int kStatusFlagged = 6;

// Returns the number of LUNs the audit flagged (0 without -r).
// none: no line was read at all.
int do_output(ToolArguments* args, Topology* topo, QueryArgument** lines, unsigned count, bool none)
{
    FILE* out = args->reportToStderr ? stderr : stdout;
    // The audit and the DOT document are for scripts and dot: stdout,
    // unless the lines take it.
    FILE* doc = args->propagate ? stderr : stdout;
    // No line at all gives no topology; the audit then says so.
    int flagged = 0;
    if (args->outputMode != ARGS_OUTPUT_SILENT &&
        (topo != nullptr || (none && (auditWanted || pv_jsonWanted)))) {
        if (auditWanted) {
            flagged = pv_printAudit(doc, topo);
        } else if (pv_jsonWanted) {
            pv_printJson(doc, topo, lines, count);
        } else if (graphWanted) {
            pv_printDot(doc, topo, graphWanted > 1);
        } else {
            unsigned n = vectorSize(topo->trees);
            for (unsigned i = 0; i < n; i++)
                humanOutput(out, static_cast<Node*>(vectorElementAt(topo->trees, static_cast<int>(i))));
            pv_displayAllSwitchConnectivity(out, topo);
        }
    }
    if (args->propagate)
        args_printQueryArgs(stdout, args->queryArgs);
    return flagged;
}

// Appends the lines of each line file named by an operand, in turn, after
// those of stdin, and records where each source's lines start. Returns 0,
// or ARGS_EXIT_READ_ERROR when a file could not be read (the others still are).
int readOperands(int first, int argc, char** argv, ToolArguments* args, PvSource* sources, unsigned* nsources)
{
    int status = 0;
    *nsources = 0;
    if (vectorSize(args->queryArgs) > 0)
        sources[(*nsources)++] = PvSource {0, "-"};
    for (int i = first; i < argc; i++) {
        FILE* in = fopen(argv[i], "r");
        if (in == nullptr) {
            args_message("pathview: cannot read %s: %s\n", argv[i], strerror(errno));
            status = ARGS_EXIT_READ_ERROR;
            continue;
        }
        unsigned start = vectorSize(args->queryArgs);
        args_readQueryArgLines(in, args->queryArgs);
        if (ferror(in)) {
            args_message("pathview: cannot read %s\n", argv[i]);
            status = ARGS_EXIT_READ_ERROR;
        }
        fclose(in);
        sources[(*nsources)++] = PvSource {start, argv[i]};
    }
    return status;
}

// Under the address sanitizer everything is freed before the end, for its
// leak check; otherwise the process ends once its output is out, since
// freeing a model of millions of records would only touch pages of a
// process that is about to go.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeAtEnd = true;
#else
constexpr bool kFreeAtEnd = false;
#endif

// Builds the model from the distinct lines and prints; the exit status
// (readStatus when it is not 0). Without kFreeAtEnd it ends the process.
int query_main(ToolArguments* args, const PvSource* sources, unsigned nsources, int readStatus)
{
    PvLines lines;
    bool none = vectorSize(args->queryArgs) == 0;
    // Without memory for the distinct sorted lines, no model. They are
    // copies, so the records read can go as they are copied, but for -b,
    // which passes them on as read.
    bool ok = (args->propagate ? pv_prepareLines(args->queryArgs, sources, nsources, stderr, &lines)
                               : pv_takeLines(&args->queryArgs, sources, nsources, stderr, &lines)) == 0;
    Topology* topo = ok ? pv_buildTopology(lines.lines, lines.count) : nullptr;
    if (orderWanted)
        pv_orderTopology(topo);
    int flagged = do_output(args, topo, lines.lines, lines.count, none);
    int status = readStatus != 0 ? readStatus : (flagged > 0 ? kStatusFlagged : 0);
    if (!kFreeAtEnd) {
        fflush(nullptr);
        _exit(status);
    }
    pv_destroyTopology(topo);
    pv_releaseLines(&lines);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // The views can be long; write them in blocks even when they go to stderr.
    static char errBuffer[1 << 16];
    setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);

    ToolArguments* args = args_createToolArguments();
    if (args == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        return 2;
    }
    args->toolKind = ARGS_TOOL_PATHVIEW;
    char(*store)[ARGS_VALUE_MAX + 1] =
        static_cast<char(*)[ARGS_VALUE_MAX + 1]>(calloc(static_cast<size_t>(argc) + 1, ARGS_VALUE_MAX + 1));
    if (store != nullptr)
        argc = pv_takeOptions(argc, argv, store, &auditWanted, &graphWanted, &orderWanted);
    int parsed = args_processArgs(argc, argv, args);
    if (parsed == -2) {
        free(store);
        args_destroyToolArguments(args);
        return ARGS_EXIT_READ_ERROR;
    }
    if (parsed == 0 && auditWanted && graphWanted) {
        args_message("pathview: -r and -g cannot be given together\n");
        parsed = -1;
    }
    if (parsed == 0 && !pv_modesValid(args, argc - optind, argv + optind, auditWanted, graphWanted))
        parsed = -1;
    if (parsed != 0) {
        args_usage("pathview");
        pv_usage(stderr);
        free(store);
        args_destroyToolArguments(args);
        return 1;
    }
    if (pv_diffWanted) {
        int status = pv_runDiff(args, argv[optind], argv[optind + 1]);
        args_destroyToolArguments(args);
        free(store);
        return status;
    }
    // Each operand is a line file; its lines follow those of stdin.
    int first = optind;
    PvSource* sources = static_cast<PvSource*>(calloc(static_cast<size_t>(argc) + 1, sizeof(PvSource)));
    if (sources == nullptr) {
        fprintf(stderr, "Memory allocation failure, aborting.\n");
        free(store);
        args_destroyToolArguments(args);
        return 2;
    }
    unsigned nsources = 0;
    int readStatus = readOperands(first, argc, argv, args, sources, &nsources);
    // Lines reach pathview through -i or line files; without either there
    // is nothing to view.
    if (!args->readStdin && first >= argc)
        args_message("pathview: no lines were read; -i reads them from the standard input\n");
    int status = query_main(args, sources, nsources, readStatus);
    free(sources);
    args_destroyToolArguments(args);
    free(store);
    return status;
}
