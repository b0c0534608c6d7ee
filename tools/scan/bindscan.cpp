// bindscan: the OS SCSI devices mapped to the FCP targets of adapter ports.
#include "target_mapping_disco.h"
#include "marshallTargetMappingQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "lines.h"
#include "targetMappingOutput.h"

namespace {

enum { MAPPINGS = 0 };

// The adapter port WWN of every `a` line; the input points into the lines.
void getQueryArgs(ToolRun* run)
{
    lines_selectAdapterPorts(run->args->queryArgs, run->input, args_toolName(run->args->toolKind));
    quillt_sayMissingPorts(run->input, args_toolName(run->args->toolKind));
}

void discover(ToolRun* run)
{
    fcad_discoverAllTargetMappings(run->input, run->results[MAPPINGS]);
}

// The mapping of one adapter port; -1 when its record could not be made
// (the whole discovery stops there).
int discoverPart(ToolRun* run, unsigned part)
{
    bool noMemory;
    PtrVector* one = quillt_takeOnePart(run->input, part, &noMemory);
    if (one == nullptr)
        return noMemory ? -1 : 0;
    unsigned before = vectorSize(run->results[MAPPINGS]);
    fcad_discoverAllTargetMappings(one, run->results[MAPPINGS]);
    vectorDestroy(one);
    return vectorSize(run->results[MAPPINGS]) > before ? 1 : -1;
}

void generateQueryArgs(ToolRun* run)
{
    lines_generateMappingLines(run->args->queryArgs, run->results[MAPPINGS]);
}

void humanOutput(FILE* out, ToolRun* run)
{
    quillt_printTargetMappings(out, run->results[MAPPINGS]);
}

void xmlOutput(OutputStream* os, ToolRun* run)
{
    xmlw_marshallAllTargetMappings(os, 1, run->results[MAPPINGS]);
}

// By parts: each port's mapping entries are larger than the lines and
// report made of them.
const ToolProgram kProgram = {
    "bindscan",
    ARGS_TOOL_BINDSCAN,
    1,
    1,
    nullptr, // the input points into the lines
    {vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>},
    getQueryArgs,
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
