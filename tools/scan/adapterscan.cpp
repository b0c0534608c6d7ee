// adapterscan: the host's FC adapters and their ports.
#include "hba_disco.h"
#include "host_disco.h"
#include "hbaQueryOutput.h"
#include "marshallHbaQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "lines.h"

namespace {

// Supplies the hooks and settings of a query tool that takes no input. Discovery fills the
// file-level host record and the adapter vector; the line, text and XML steps then only pass these
// on. Discovery must run first, since the line step reads the host record too.
enum { ADAPTERS = 0 };

// The host's identity, for the host name of the `a` lines; not reported.
HostAsset host;

void discover(ToolRun* run)
{
    fcad_discoverHostInfo(&host);
    fcad_discoverAllAdapterInfo(run->results[ADAPTERS]);
    quillt_sayNoAdapters(run->results[ADAPTERS], args_toolName(run->args->toolKind));
}

void generateQueryArgs(ToolRun* run)
{
    lines_generateAdapterLines(run->args->queryArgs, &host, run->results[ADAPTERS]);
}

void humanOutput(FILE* out, ToolRun* run)
{
    quillt_printAdapterAssets(out, run->results[ADAPTERS]);
}

void xmlOutput(OutputStream* os, ToolRun* run)
{
    xmlw_marshallAdapterAssets(os, 1, run->results[ADAPTERS]);
}

// With discoverPart null, the frame discovers everything in one pass before it writes any output.
const ToolProgram kProgram = {
    "adapterscan",
    ARGS_TOOL_ADAPTERSCAN,
    0,
    1,
    nullptr,
    {vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>},
    nullptr,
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
