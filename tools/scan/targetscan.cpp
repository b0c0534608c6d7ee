// targetscan: the FCP targets and interconnect elements adapter ports see.
#include "hba_asset_disco.h"
#include "hbaAssetQueryOutput.h"
#include "marshallHbaAssetQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "lines.h"

namespace {

// Supplies the hooks that take adapter port WWNs from `a` lines and report what those ports see.
// One discovery call fills three result vectors, and the line, report and XML hooks work from
// them. These indexes fix which vector holds which kind of record.
enum { CONNECTIVITY = 0, IE_ASSETS = 1, FCP_TARGETS = 2 };

AssetResults resultsOf(ToolRun* run)
{
    // Only the vector pointers are copied, so discovery through this temporary struct fills the
    // run's own vectors, which the frame later destroys.
    return AssetResults {run->results[CONNECTIVITY], run->results[IE_ASSETS], run->results[FCP_TARGETS]};
}

// The adapter port WWN of every `a` line; the input points into the lines.
void getHbaQueryArgs(ToolRun* run)
{
    lines_selectAdapterPorts(run->args->queryArgs, run->input, args_toolName(run->args->toolKind));
    quillt_sayMissingPorts(run->input, args_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    AssetResults results = resultsOf(run);
    fcad_discoverAllAdapterAssetInfo(run->input, &results);
}

void generateQueryArgs(ToolRun* run)
{
    AssetResults results = resultsOf(run);
    lines_generateTargetLines(run->args->queryArgs, &results);
}

void humanOutput(FILE* out, ToolRun* run)
{
    // Targets come first and connectivity last, the reverse of the index order; the XML output
    // keeps the same sequence.
    quillt_printFCPTargetAssets(out, run->results[FCP_TARGETS]);
    quillt_printIEAssets(out, run->results[IE_ASSETS]);
    quillt_printAllAdapterConnectivity(out, run->results[CONNECTIVITY]);
}

void xmlOutput(OutputStream* os, ToolRun* run)
{
    xmlw_marshallFcpTargets(os, 1, run->results[FCP_TARGETS]);
    xmlw_marshallIEAssets(os, 1, run->results[IE_ASSETS]);
    xmlw_marshallAllAdapterConnectivity(os, 1, run->results[CONNECTIVITY]);
}

// The result destructors must stand in index order: a swapped pair would hand records to the
// destructor of another type.
const ToolProgram kProgram = {
    "targetscan",
    ARGS_TOOL_TARGETSCAN,
    1,
    3,
    nullptr, // the input points into the lines
    {vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>,
     vectorDestroyAs<IEAsset, fca_destroyIEAsset>,
     vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>},
    getHbaQueryArgs,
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
