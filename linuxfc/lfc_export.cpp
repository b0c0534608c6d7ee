// The library's face for the system's FC-HBA wrapper, which finds it through
// /etc/hba.conf and calls it through the entry point tables filled here.
// Only HBA_RegisterLibrary and HBA_RegisterLibraryV2 are exported.
#include "lfc.h"

#include <vendorhbaapi.h>

#include <cstring>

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
    t->GetVersionHandler = entry(lfc::GetVersion);
    t->LoadLibraryHandler = entry(lfc::LoadLibrary);
    t->FreeLibraryHandler = entry(lfc::FreeLibrary);
    t->GetNumberOfAdaptersHandler = entry(lfc::GetNumberOfAdapters);
    t->GetAdapterNameHandler = entry(lfc::GetAdapterName);
    t->OpenAdapterHandler = entry(lfc::OpenAdapter);
    t->CloseAdapterHandler = entry(lfc::CloseAdapter);
    t->GetAdapterAttributesHandler = entry(lfc::GetAdapterAttributes);
    t->GetAdapterPortAttributesHandler = entry(lfc::GetAdapterPortAttributes);
    t->GetPortStatisticsHandler = entry(lfc::GetPortStatistics);
    t->GetDiscoveredPortAttributesHandler = entry(lfc::GetDiscoveredPortAttributes);
    t->GetPortAttributesByWWNHandler = entry(lfc::GetPortAttributesByWWN);
    t->SendCTPassThruHandler = entry(lfc::SendCTPassThru);
    t->RefreshInformationHandler = entry(lfc::RefreshInformation);
    t->ResetStatisticsHandler = entry(lfc::ResetStatistics);
    t->GetFcpTargetMappingHandler = entry(lfc::GetFcpTargetMapping);
    t->SendRNIDHandler = entry(lfc::SendRNID);
    t->ScsiInquiryHandler = entry(lfc::SendScsiInquiry);
    t->ReportLUNsHandler = entry(lfc::SendReportLUNs);
    t->ReadCapacityHandler = entry(lfc::SendReadCapacity);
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
    t->OpenAdapterByWWNHandler = entry(lfc::OpenAdapterByWWN);
    t->GetFcpTargetMappingV2Handler = entry(lfc::GetFcpTargetMappingV2);
    t->SendCTPassThruV2Handler = entry(lfc::SendCTPassThruV2);
    t->RefreshAdapterConfigurationHandler = entry(lfc::RefreshAdapterConfiguration);
    t->SendRNIDV2Handler = entry(lfc::SendRNIDV2);
    t->ScsiInquiryV2Handler = entry(lfc::ScsiInquiryV2);
    t->ScsiReportLUNsV2Handler = entry(lfc::ScsiReportLUNsV2);
    t->ScsiReadCapacityV2Handler = entry(lfc::ScsiReadCapacityV2);
    t->GetVendorLibraryAttributesHandler = entry(lfc::GetVendorLibraryAttributes);
    return HBA_STATUS_OK;
}
