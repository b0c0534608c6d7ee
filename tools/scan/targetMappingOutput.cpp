// Text report of target mappings.
#include "targetMappingOutput.h"

#include "quillt_internal.h"
#include "quillt_report.h"

// Prints each mapping as a block: a heading with the adapter port, then eight lines per entry.
void quillt_printTargetMappings(FILE* out, PtrVector* mappings)
{
    quillt_printEach(out, mappings, quillt_printTargetMapping);
}

void quillt_printTargetMapping(FILE* out, TargetMapping* m)
{
    if (out == nullptr || m == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Target Mapping Information:\n\n");
    fprintf(out, "Adapter Port WWN:      %s\n", m->adapterPortWWN);
    fprintf(out, "PortIsSpecific:        %s\n\n", m->portIsSpecific ? "true" : "false");
    unsigned n = vectorSize(m->mapEntries);
    for (unsigned i = 0; i < n; i++) {
        auto* e = static_cast<const TargetMappingEntry*>(vectorElementAt(m->mapEntries, static_cast<int>(i)));
        // A null entry is skipped whole, with no blank line of its own.
        if (e == nullptr)
            continue;
        fprintf(out, "OS Device Name:        %s\n", e->osDeviceName);
        fprintf(out, "Scsi Bus Number:       %u\n", e->scsiBusNumber);
        fprintf(out, "Scsi Target Number:    %u\n", e->scsiTargetNumber);
        fprintf(out, "Scsi OS Lun:           %u\n", e->scsiOSLun);
        fprintf(out, "FC ID:                 %u\n", e->fcId);
        fprintf(out, "Node WWN:              %s\n", e->nodeWWN);
        fprintf(out, "Port WWN:              %s\n", e->portWWN);
        // Padding to 16 digits keeps leading zeros, so 0x1000000000000 prints as 0001000000000000;
        // the cast makes the argument match %llx.
        fprintf(out, "Fcp Lun:               %016llx\n\n", static_cast<unsigned long long>(e->fcpLun));
    }
    // Closes the block even without entries. Since the line before already ended with a blank
    // line, blocks end in two.
    fprintf(out, "\n");
}
