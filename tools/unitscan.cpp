// unitscan: the logical units behind target ports, with LUIDs and capacities.
#include "lun_disco.h"
#include "lunQueryOutput.h"
#include "marshallLunQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "quillt_lines.h"

namespace {

// Slot of run->results that discover hands over to be filled; the output callbacks and
// destroyRecords use the same slot, so they must agree on it.
enum { LUN_INFOS = 0 };

// One AdapterTarget per `t` line.
void getAdapterTargets(ToolRun* run)
{
    quillt_selectAdapterTargets(run->args->queryArgs, run->input, quillt_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    fcad_discoverAllLunInfo(run->input, run->results[LUN_INFOS]);
    quillt_sayMissingTargets(run->input, run->results[LUN_INFOS], quillt_toolName(run->args->toolKind));
}

// The LUNs behind the targets of one `t` line.
int discoverPart(ToolRun* run, unsigned part)
{
    bool noMemory;
    PtrVector* one = quillt_onePart(run->input, part, &noMemory);
    if (one == nullptr)
        return noMemory ? -1 : 0;
    fcad_discoverAllLunInfo(one, run->results[LUN_INFOS]);
    quillt_sayMissingTargets(one, run->results[LUN_INFOS], quillt_toolName(run->args->toolKind));
    vectorDestroy(one);
    return 1;
}

void generate_query_args(ToolRun* run)
{
    quillt_generateLunLines(run->args->queryArgs, run->results[LUN_INFOS]);
}

void human_output(FILE* out, ToolRun* run)
{
    quillt_printTargetLunInfos(out, run->results[LUN_INFOS]);
}

void xml_output(OutputStream* os, ToolRun* run)
{
    marshallAllLunInfo(os, 1, run->results[LUN_INFOS]);
}

void destroyResults(ToolRun* run)
{
    vectorApply(run->results[LUN_INFOS],
                [](void* e) { fca_destroyTargetLunInfo(static_cast<TargetLunInfo*>(e)); });
}

void destroyRecords(ToolRun* run)
{
    vectorApply(run->input, [](void* e) { fca_destroyAdapterTarget(static_cast<AdapterTarget*>(e)); });
    destroyResults(run);
}

// By parts: a SAN's LUN records are far larger than the lines and report
// made of them.
const ToolProgram kProgram = {
    "unitscan",
    TOOL_UNITSCAN,
    1,
    1,
    getAdapterTargets,
    discover,
    generate_query_args,
    human_output,
    xml_output,
    destroyRecords,
    discoverPart,
    destroyResults,
};

} // namespace

int main(int argc, char** argv)
{
    return quillt_main(argc, argv, &kProgram);
}
