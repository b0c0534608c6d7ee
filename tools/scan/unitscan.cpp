// unitscan: the logical units behind target ports, with LUIDs and capacities.
#include "lun_disco.h"
#include "lunQueryOutput.h"
#include "marshallLunQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "lines.h"

namespace {

enum { LUN_INFOS = 0 };

// One AdapterTarget per `t` line.
void getAdapterTargets(ToolRun* run)
{
    lines_selectAdapterTargets(run->args->queryArgs, run->input, args_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    fcad_discoverAllLunInfo(run->input, run->results[LUN_INFOS]);
    quillt_sayMissingTargets(run->input, run->results[LUN_INFOS], args_toolName(run->args->toolKind));
}

// The LUNs behind the targets of one `t` line.
int discoverPart(ToolRun* run, unsigned part)
{
    bool noMemory;
    PtrVector* one = quillt_takeOnePart(run->input, part, &noMemory);
    if (one == nullptr)
        return noMemory ? -1 : 0;
    fcad_discoverAllLunInfo(one, run->results[LUN_INFOS]);
    quillt_sayMissingTargets(one, run->results[LUN_INFOS], args_toolName(run->args->toolKind));
    vectorDestroy(one);
    return 1;
}

void generateQueryArgs(ToolRun* run)
{
    lines_generateLunLines(run->args->queryArgs, run->results[LUN_INFOS]);
}

void humanOutput(FILE* out, ToolRun* run)
{
    quillt_printTargetLunInfos(out, run->results[LUN_INFOS]);
}

void xmlOutput(OutputStream* os, ToolRun* run)
{
    xmlw_marshallAllLunInfo(os, 1, run->results[LUN_INFOS]);
}

// By parts: a SAN's LUN records are far larger than the lines and report
// made of them.
const ToolProgram kProgram = {
    "unitscan",
    ARGS_TOOL_UNITSCAN,
    1,
    1,
    vectorDestroyAs<AdapterTarget, fca_destroyAdapterTarget>,
    {vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>},
    getAdapterTargets,
    discover,
    generateQueryArgs,
    humanOutput,
    xmlOutput,
    discoverPart,
};

} // namespace

int main(int argc, char** argv)
{
    return quillt_runTool(argc, argv, &kProgram);
}
