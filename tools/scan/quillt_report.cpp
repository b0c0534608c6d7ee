// The helpers every text report module shares.
#include "quillt_report.h"

void quillt_printSeparator(FILE* out)
{
    if (out == nullptr)
        return;
    fputs("-----------------------------------------------------------------------------\n", out);
}
