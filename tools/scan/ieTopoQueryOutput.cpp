// Text report of interconnect element topologies.
#include "ieTopoQueryOutput.h"

#include "quillt_internal.h"
#include "quillt_report.h"
#include "lines_tables.h"

namespace {

// Prints each topology as a heading with the element's WWN, then a block per port with a line for
// each attached port. The topology printer skips null ports, so the port helper uses its pointer
// untested. The helper puts the physical port number, not the position in the vector, in every
// label, so a line read alone still names its port.
void printPort(FILE* out, const IEPortAsset* p)
{
    unsigned n = p->physicalPortNumber;
    // The padding is fixed: a two-digit port number puts the value in column 24, a one-digit
    // number one column earlier.
    fprintf(out, "Port %u type:          %u (%s)\n", n, p->type,
            lines_lookupTableU(lines_iePortTypeTable, p->type));
    fprintf(out, "Port %u state:         %u (%s)\n", n, p->state,
            lines_lookupTableU(lines_iePortStateTable, p->state));
    fprintf(out, "Port %u module type:   %u (%s)\n", n, p->moduleType,
            lines_lookupTableU(lines_moduleTypeTable, p->moduleType));
    fprintf(out, "Port %u TX type:       %u (%s)\n", n, p->txType,
            lines_lookupTableU(lines_txTypeTable, p->txType));
    unsigned count = vectorSize(p->attachedPorts);
    for (unsigned i = 0; i < count; i++) {
        auto* a =
            static_cast<const IEAttachedPortAsset*>(vectorElementAt(p->attachedPorts, static_cast<int>(i)));
        if (a == nullptr)
            continue;
        // The attached port's type is looked up in the same table as the port's own type.
        fprintf(out, "Port %u attached to:   %s type=%u (%s) flags=0x%08x\n", n, a->wwn, a->type,
                lines_lookupTableU(lines_iePortTypeTable, a->type), a->flags);
    }
    fprintf(out, "\n");
}

} // namespace

void quillt_printIETopologies(FILE* out, PtrVector* topologies)
{
    quillt_printEach(out, topologies, quillt_printIETopology);
}

void quillt_printIETopology(FILE* out, IETopology* t)
{
    if (out == nullptr || t == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Interconnect Element Topology Information:\n\n");
    fprintf(out, "IE WWN:                %s\n\n", t->wwn);
    unsigned n = vectorSize(t->ports);
    for (unsigned i = 0; i < n; i++) {
        auto* p = static_cast<const IEPortAsset*>(vectorElementAt(t->ports, static_cast<int>(i)));
        if (p != nullptr)
            printPort(out, p);
    }
}
