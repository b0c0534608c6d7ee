// bindscan: the OS SCSI devices mapped to the FCP targets of adapter ports.
#include "target_mapping_disco.h"
#include "marshallTargetMappingQuery.h"
#include "quillt_asked.h"
#include "quillt_frame.h"
#include "quillt_lines.h"
#include "targetMappingOutput.h"

namespace {

enum { MAPPINGS = 0 };

// The adapter port WWN of every `a` line; the input points into the lines.
void getQueryArgs(ToolRun* run)
{
    quillt_selectAdapterPorts(run->args->queryArgs, run->input, quillt_toolName(run->args->toolKind));
    quillt_sayMissingPorts(run->input, quillt_toolName(run->args->toolKind));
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
    PtrVector* one = quillt_onePart(run->input, part, &noMemory);
    if (one == nullptr)
        return noMemory ? -1 : 0;
    unsigned before = vectorSize(run->results[MAPPINGS]);
    fcad_discoverAllTargetMappings(one, run->results[MAPPINGS]);
    vectorDestroy(one);
    return vectorSize(run->results[MAPPINGS]) > before ? 1 : -1;
}

void generate_query_args(ToolRun* run)
{
    quillt_generateMappingLines(run->args->queryArgs, run->results[MAPPINGS]);
}

void human_output(FILE* out, ToolRun* run)
{
    quillt_printTargetMappings(out, run->results[MAPPINGS]);
}

void xml_output(OutputStream* os, ToolRun* run)
{
    marshallAllTargetMappings(os, 1, run->results[MAPPINGS]);
}

void destroyRecords(ToolRun* run)
{
    vectorApply(run->results[MAPPINGS],
                [](void* e) { fca_destroyTargetMapping(static_cast<TargetMapping*>(e)); });
}

// By parts: each port's mapping entries are larger than the lines and
// report made of them.
const ToolProgram kProgram = {
    "bindscan",
    TOOL_BINDSCAN,
    1,
    1,
    getQueryArgs,
    discover,
    generate_query_args,
    human_output,
    xml_output,
    destroyRecords,
    discoverPart,
    destroyRecords,
};

} // namespace

int main(int argc, char** argv)
{
    return quillt_main(argc, argv, &kProgram);
}
