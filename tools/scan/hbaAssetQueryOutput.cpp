// Text report of FCP targets, interconnect elements and connectivity.
#include "hbaAssetQueryOutput.h"

#include "hbaQueryOutput.h"
#include "quillt_internal.h"
#include "quillt_report.h"
#include "lines_tables.h"

// Prints target, interconnect element and connectivity records as labelled text blocks. The vector
// routines pass their vector and a single-record printer to quillt_printEach, and each such
// printer returns on a null stream or record before it reads a field. Target blocks get their port
// lines from the routine the adapter report uses, so a change there shows in both. Management
// addresses first go through the cleaner, whose caller must supply a buffer one byte longer than
// the maximum text.
char* quillt_cleanMgmtAddress(char* dst, const char* src)
{
    size_t k = 0;
    if (src != nullptr) {
        // The limit counts bytes read, not bytes kept, so an unterminated source is never read
        // past 256 bytes and k cannot exceed 256. Dropped bytes leave no gap: "10.0", a tab and
        // ".1" become "10.0.1".
        for (size_t i = 0; i < QUILLT_MGMT_ADDRESS_MAX && src[i] != '\0'; i++) {
            unsigned char c = static_cast<unsigned char>(src[i]);
            // The printable ASCII range: letters, digits, punctuation, space.
            if (c >= 0x20 && c <= 0x7e)
                dst[k++] = static_cast<char>(c);
        }
    }
    // A null source arrives here with k still 0 and gives an empty string; a full one puts the
    // terminator at index 256, the last byte of the caller's buffer.
    dst[k] = '\0';
    return dst;
}

void quillt_printFCPTargetAssets(FILE* out, PtrVector* targets)
{
    quillt_printEach(out, targets, quillt_printFCPTargetAsset);
}

void quillt_printFCPTargetAsset(FILE* out, FCPTargetAsset* t)
{
    if (out == nullptr || t == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "FCP Target:\n\n");
    quillt_printPortAttributes(out, &t->attributes);
    fprintf(out, "Target Type:           %u (%s)\n", t->deviceType,
            lines_lookupTableU(lines_deviceTypeTable, t->deviceType));
    fprintf(out, "Target Vendor:         %s\n", t->vendorId);
    fprintf(out, "Target Product Id:     %s\n", t->productId);
    fprintf(out, "Target Product Rev:    %s\n", t->productRevision);
    fprintf(out, "Target IP Address:     %s\n", t->ipAddress);
    fprintf(out, "Target System Id:      %s\n\n", t->systemId);
}

void quillt_printIEAssets(FILE* out, PtrVector* elements)
{
    quillt_printEach(out, elements, quillt_printIEAsset);
}

void quillt_printIEAsset(FILE* out, IEAsset* e)
{
    if (out == nullptr || e == nullptr)
        return;
    quillt_printSeparator(out);
    fprintf(out, "Interconnect Element:\n\n");
    fprintf(out, "Logical Name:          %s\n", e->logicalName);
    fprintf(out, "Name:                  %s\n", e->wwn);
    fprintf(out, "Type:                  %u (%s)\n", e->type, lines_lookupTableU(lines_ieTypeTable, e->type));
    // Decimal first, then hex padded to two digits: domain 10 prints as "10 (0x0a)".
    fprintf(out, "Domain ID:             %u (0x%02x)\n", e->domainId, e->domainId);
    fprintf(out, "Mgmt ID:               %u (0x%06x)\n", e->mgmtId, e->mgmtId);
    fprintf(out, "Fabric Name:           %s\n", e->fabricName);
    fprintf(out, "Vendor Name:           %s\n", e->vendorName);
    fprintf(out, "Model Name:            %s\n", e->modelName);
    fprintf(out, "Release Code:          %s\n", e->releaseCode);
    fprintf(out, "Vendor Spec. Info:     %s\n", e->vendorSpecificInfo);
    unsigned n = vectorSize(e->mgmtAddresses);
    for (unsigned i = 0; i < n; i++) {
        const char* address =
            static_cast<const char*>(vectorElementAt(e->mgmtAddresses, static_cast<int>(i)));
        if (address == nullptr)
            continue;
        char clean[QUILLT_MGMT_ADDRESS_MAX + 1];
        // An address left empty by the cleaning still gets its line, with nothing after the label;
        // only a null entry is skipped.
        fprintf(out, "Management Addr:       %s\n", quillt_cleanMgmtAddress(clean, address));
    }
    fprintf(out, "\n");
}

void quillt_printAllAdapterConnectivity(FILE* out, PtrVector* records)
{
    quillt_printEach(out, records, quillt_printAdapterConnectivity);
}

void quillt_printAdapterConnectivity(FILE* out, AdapterConnectivity* c)
{
    if (out == nullptr || c == nullptr)
        return;
    unsigned n = vectorSize(c->visibleTargets);
    // Tested before the heading is written, so a port that sees no target leaves no trace in the
    // report, not even its WWN.
    if (n == 0)
        return;
    fprintf(out, "Adapter Connectivity:\n\n");
    fprintf(out, "Adapter Port WWN:      %s\n", c->adapterPWWN);
    fprintf(out, "Fabric Name:           %s\n", c->fabricName);
    for (unsigned i = 0; i < n; i++) {
        const char* target =
            static_cast<const char*>(vectorElementAt(c->visibleTargets, static_cast<int>(i)));
        if (target != nullptr)
            fprintf(out, "---> Target Port WWN:  %s\n", target);
    }
    fprintf(out, "\n");
}
