// Text report of target LUN information.
#include "lunQueryOutput.h"

#include "lunCapacity.h"
#include "quillt_internal.h"
#include "quillt_report.h"

namespace {

// Prints the LUNs of each target port, one line per LUN, below a heading with the port's WWN. The
// record printer skips null entries, so the line helper uses its pointer untested. Each line takes
// two writes, the second ending it with a capacity or a note that none is known.
void printLun(FILE* out, const LunAsset* lun)
{
    fprintf(out, "Lun %016llx LUID=%s ", static_cast<unsigned long long>(lun->fcpLunId),
            lun->luidValid ? lun->luid : "<unknown>");
    if (!lun->capacityValid) {
        fprintf(out, "<capacity unknown>\n");
        return;
    }
    int atLeast = 0;
    double gb = lines_computeCapacityGB(lun, &atLeast);
    // A nonzero atLeast marks the figure as a lower bound: 12.5 then prints as ">= 12.50 GB",
    // otherwise as "= 12.50 GB".
    fprintf(out, atLeast ? "capacity >= %4.2lf GB\n" : "capacity = %4.2lf GB\n", gb);
}

} // namespace

void quillt_printTargetLunInfos(FILE* out, PtrVector* infos)
{
    quillt_printEach(out, infos, quillt_printTargetLunInfo);
}

void quillt_printTargetLunInfo(FILE* out, TargetLunInfo* info)
{
    if (out == nullptr || info == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Target Lun Information:\n\n");
    fprintf(out, "Target Port WWN:       %s\n\n", info->targetPWWN);
    unsigned n = vectorSize(info->luns);
    for (unsigned i = 0; i < n; i++) {
        auto* lun = static_cast<const LunAsset*>(vectorElementAt(info->luns, static_cast<int>(i)));
        if (lun != nullptr)
            printLun(out, lun);
    }
    fprintf(out, "\n");
}
