// switchscan: the ports of interconnect elements and what is attached to them.
#include "ie_topology_disco.h"
#include "ieTopoQueryOutput.h"
#include "marshallIETopologyQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "quillt_lines.h"

namespace {

// Supplies the hooks that build specifiers from `i` lines, discover the topology behind them and
// write it as lines, text or XML. Selection must come before discovery, which reads run->input and
// fills the one result vector the output hooks share.
enum { TOPOLOGIES = 0 };

// One IESpecifier per `i` line.
void getAdapters(ToolRun* run)
{
    quillt_selectIESpecifiers(run->args->queryArgs, run->input, quillt_toolName(run->args->toolKind));
    quillt_sayMissingSpecifierPorts(run->input, quillt_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    fcad_discoverAllIETopology(run->input, run->results[TOPOLOGIES]);
}

void generate_query_args(ToolRun* run)
{
    quillt_generateTopologyLines(run->args->queryArgs, run->results[TOPOLOGIES]);
}

void human_output(FILE* out, ToolRun* run)
{
    quillt_printIETopologies(out, run->results[TOPOLOGIES]);
}

void xml_output(OutputStream* os, ToolRun* run)
{
    marshallIETopologyResponse(os, 1, run->results[TOPOLOGIES]);
}

// Frees the elements of both vectors, not the vectors themselves. It must run after the last
// output hook, which still needs the topologies.
void destroyRecords(ToolRun* run)
{
    // Elements are untyped pointers, so each cast must name the type that vector was filled with.
    vectorApply(run->input, [](void* e) { fca_destroyIESpecifier(static_cast<IESpecifier*>(e)); });
    vectorApply(run->results[TOPOLOGIES],
                [](void* e) { fca_destroyIETopology(static_cast<IETopology*>(e)); });
}

const ToolProgram kProgram = {
    "switchscan", TOOL_SWITCHSCAN, 1,       1,       getAdapters, discover, generate_query_args, human_output,
    xml_output,   destroyRecords,  nullptr, nullptr,
};

} // namespace

int main(int argc, char** argv)
{
    return quillt_main(argc, argv, &kProgram);
}
