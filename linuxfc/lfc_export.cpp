// The library's face for the system's FC-HBA wrapper, which finds it through
// /etc/hba.conf and calls it through the entry point tables filled here.
// Only HBA_RegisterLibrary and HBA_RegisterLibraryV2 are exported.
#include "lfc.h"

#include <vendorhbaapi.h>

#include <cstring>

// Each exported function receives a table owned by the caller, rejects a null pointer, clears the
// table and then stores function pointers from the lfc namespace in it. Nothing runs through the
// table here, so registering opens no adapter and sends no command. The entries common to both
// generations come from one shared helper, and the second form adds its own on top. The macro
// gives both functions C linkage and default visibility so that they can be found by their plain
// names.
#define LFC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Takes only entry points declared noexcept, which lfc_guard makes true:
// no exception reaches the wrapper through this table.
template <typename R, typename... Args>
constexpr auto entry(R (*fn)(Args...) noexcept) -> R (*)(Args...)
{
    return fn;
}

template <typename Table>
void fillV1(Table* t)
{
    t->GetVersionHandler = entry(lfc_getVersion);
    t->LoadLibraryHandler = entry(lfc_loadLibrary);
    t->FreeLibraryHandler = entry(lfc_freeLibrary);
    t->GetNumberOfAdaptersHandler = entry(lfc_getNumberOfAdapters);
    t->GetAdapterNameHandler = entry(lfc_getAdapterName);
    t->OpenAdapterHandler = entry(lfc_openAdapter);
    t->CloseAdapterHandler = entry(lfc_closeAdapter);
    t->GetAdapterAttributesHandler = entry(lfc_getAdapterAttributes);
    t->GetAdapterPortAttributesHandler = entry(lfc_getAdapterPortAttributes);
    t->GetPortStatisticsHandler = entry(lfc_getPortStatistics);
    t->GetDiscoveredPortAttributesHandler = entry(lfc_getDiscoveredPortAttributes);
    t->GetPortAttributesByWWNHandler = entry(lfc_getPortAttributesByWWN);
    t->SendCTPassThruHandler = entry(lfc_sendCTPassThru);
    t->RefreshInformationHandler = entry(lfc_refreshInformation);
    t->ResetStatisticsHandler = entry(lfc_resetStatistics);
    t->GetFcpTargetMappingHandler = entry(lfc_getFcpTargetMapping);
    t->SendRNIDHandler = entry(lfc_sendRNID);
    t->ScsiInquiryHandler = entry(lfc_sendScsiInquiry);
    t->ReportLUNsHandler = entry(lfc_sendReportLUNs);
    t->ReadCapacityHandler = entry(lfc_sendReadCapacity);
}

} // namespace

LFC_EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* t)
{
    if (!t)
        return HBA_STATUS_ERROR_ARG;
    std::memset(t, 0, sizeof *t); // what is not filled is not supported
    fillV1(t);
    return HBA_STATUS_OK;
}

LFC_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* t)
{
    if (!t)
        return HBA_STATUS_ERROR_ARG;
    std::memset(t, 0, sizeof *t);
    fillV1(t);
    t->OpenAdapterByWWNHandler = entry(lfc_openAdapterByWWN);
    t->GetFcpTargetMappingV2Handler = entry(lfc_getFcpTargetMappingV2);
    t->SendCTPassThruV2Handler = entry(lfc_sendCTPassThruV2);
    t->RefreshAdapterConfigurationHandler = entry(lfc_refreshAdapterConfiguration);
    t->SendRNIDV2Handler = entry(lfc_sendRNIDV2);
    t->ScsiInquiryV2Handler = entry(lfc_scsiInquiryV2);
    t->ScsiReportLUNsV2Handler = entry(lfc_scsiReportLUNsV2);
    t->ScsiReadCapacityV2Handler = entry(lfc_scsiReadCapacityV2);
    t->GetVendorLibraryAttributesHandler = entry(lfc_getVendorLibraryAttributes);
    return HBA_STATUS_OK;
}
