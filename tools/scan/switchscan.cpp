// switchscan: the ports of interconnect elements and what is attached to them.
#include "ie_topology_disco.h"
#include "ieTopoQueryOutput.h"
#include "marshallIETopologyQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "lines.h"

namespace {

// Supplies the hooks that turn `i` lines into interconnect element specifiers and report the
// topology discovered from them. Selection fills run->input, discovery reads it and fills the
// single result vector, and the line, report and XML hooks all work from that vector.
enum { TOPOLOGIES = 0 };

// One IESpecifier per `i` line.
void getAdapters(ToolRun* run)
{
    lines_selectIESpecifiers(run->args->queryArgs, run->input, args_toolName(run->args->toolKind));
    quillt_sayMissingSpecifierPorts(run->input, args_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    fcad_discoverAllIETopology(run->input, run->results[TOPOLOGIES]);
}

void generateQueryArgs(ToolRun* run)
{
    lines_generateTopologyLines(run->args->queryArgs, run->results[TOPOLOGIES]);
}

void humanOutput(FILE* out, ToolRun* run)
{
    quillt_printIETopologies(out, run->results[TOPOLOGIES]);
}

void xmlOutput(OutputStream* os, ToolRun* run)
{
    xmlw_marshallIETopologyResponse(os, 1, run->results[TOPOLOGIES]);
}

// Both destructors are given because the run owns the specifiers as well as the topologies. The
// final null leaves out discovery by parts, so one call covers the whole input.
const ToolProgram kProgram = {
    "switchscan",
    ARGS_TOOL_SWITCHSCAN,
    1,
    1,
    vectorDestroyAs<IESpecifier, fca_destroyIESpecifier>,
    {vectorDestroyAs<IETopology, fca_destroyIETopology>},
    getAdapters,
    discover,
    generateQueryArgs,
    humanOutput,
    xmlOutput,
    nullptr,
};

} // namespace

int main(int argc, char** argv)
{
    return quillt_runTool(argc, argv, &kProgram);
}
