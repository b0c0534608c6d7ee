// The vendor face: a library for the system's FC-HBA wrapper, which finds it
// through /etc/hba.conf and calls it through the entry point table filled
// here. Only HBA_RegisterLibrary and HBA_RegisterLibraryV2 are exported, so
// the wrapper's own HBA_ names never bind to the simulator.
#include "sim_api.h"
#include "sim_guard.h"
#include "sim_load.h"

#include <vendorhbaapi.h>

#define FCSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HBA_UINT32 vendorAttributes(HBA_LIBRARYATTRIBUTES* a)
{
    return fcsim::GetLibraryAttributes(a, "vendor");
}

template <typename Table>
void fillV1(Table* t)
{
    t->GetVersionHandler = fcsim::guarded<fcsim::GetVersion, 0u>;
    t->LoadLibraryHandler = fcsim::guarded<fcsim::LoadLibrary, HBA_STATUS_ERROR>;
    t->FreeLibraryHandler = fcsim::guarded<fcsim::FreeLibrary, HBA_STATUS_ERROR>;
    t->GetNumberOfAdaptersHandler = fcsim::guarded<fcsim::GetNumberOfAdapters, 0u>;
    t->GetAdapterNameHandler = fcsim::guarded<fcsim::GetAdapterName, HBA_STATUS_ERROR>;
    t->OpenAdapterHandler = fcsim::guarded<fcsim::OpenAdapter, 0u>;
    t->CloseAdapterHandler = fcsim::guarded<fcsim::CloseAdapter>;
    t->GetAdapterAttributesHandler = fcsim::guarded<fcsim::GetAdapterAttributes, HBA_STATUS_ERROR>;
    t->GetAdapterPortAttributesHandler = fcsim::guarded<fcsim::GetAdapterPortAttributes, HBA_STATUS_ERROR>;
    t->GetPortStatisticsHandler = fcsim::guarded<fcsim::GetPortStatistics, HBA_STATUS_ERROR>;
    t->GetDiscoveredPortAttributesHandler =
        fcsim::guarded<fcsim::GetDiscoveredPortAttributes, HBA_STATUS_ERROR>;
    t->GetPortAttributesByWWNHandler = fcsim::guarded<fcsim::GetPortAttributesByWWN, HBA_STATUS_ERROR>;
    t->SendCTPassThruHandler = fcsim::guarded<fcsim::SendCTPassThru, HBA_STATUS_ERROR>;
    t->RefreshInformationHandler = fcsim::guarded<fcsim::RefreshInformation>;
    t->ResetStatisticsHandler = fcsim::guarded<fcsim::ResetStatistics>;
    t->GetFcpTargetMappingHandler = fcsim::guarded<fcsim::GetFcpTargetMapping, HBA_STATUS_ERROR>;
    t->GetFcpPersistentBindingHandler = fcsim::guarded<fcsim::GetFcpPersistentBinding, HBA_STATUS_ERROR>;
    t->GetEventBufferHandler = fcsim::guarded<fcsim::GetEventBuffer, HBA_STATUS_ERROR>;
    t->SetRNIDMgmtInfoHandler = fcsim::guarded<fcsim::SetRNIDMgmtInfo, HBA_STATUS_ERROR>;
    t->GetRNIDMgmtInfoHandler = fcsim::guarded<fcsim::GetRNIDMgmtInfo, HBA_STATUS_ERROR>;
    t->SendRNIDHandler = fcsim::guarded<fcsim::SendRNID, HBA_STATUS_ERROR>;
    t->ScsiInquiryHandler = fcsim::guarded<fcsim::SendScsiInquiry, HBA_STATUS_ERROR>;
    t->ReportLUNsHandler = fcsim::guarded<fcsim::SendReportLUNs, HBA_STATUS_ERROR>;
    t->ReadCapacityHandler = fcsim::guarded<fcsim::SendReadCapacity, HBA_STATUS_ERROR>;
}

// Runs when the wrapper maps the library: every first load parses the SAN.
__attribute__((constructor)) void setSource()
{
    fcsim::sanSetSource(fcsim::sanParsingSource());
}

} // namespace

FCSIM_EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* t)
{
    if (!t)
        return HBA_STATUS_ERROR_ARG;
    fillV1(t);
    return HBA_STATUS_OK;
}

FCSIM_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* t)
{
    if (!t)
        return HBA_STATUS_ERROR_ARG;
    fillV1(t);
    t->OpenAdapterByWWNHandler = fcsim::guarded<fcsim::OpenAdapterByWWN, HBA_STATUS_ERROR>;
    t->GetFcpTargetMappingV2Handler = fcsim::guarded<fcsim::GetFcpTargetMappingV2, HBA_STATUS_ERROR>;
    t->SendCTPassThruV2Handler =
        fcsim::ctPassThruV2Missing() ? nullptr : fcsim::guarded<fcsim::SendCTPassThruV2, HBA_STATUS_ERROR>;
    t->RefreshAdapterConfigurationHandler = fcsim::guarded<fcsim::RefreshAdapterConfiguration>;
    t->GetBindingCapabilityHandler = fcsim::guarded<fcsim::GetBindingCapability, HBA_STATUS_ERROR>;
    t->GetBindingSupportHandler = fcsim::guarded<fcsim::GetBindingSupport, HBA_STATUS_ERROR>;
    t->SetBindingSupportHandler = fcsim::guarded<fcsim::SetBindingSupport, HBA_STATUS_ERROR>;
    t->SetPersistentBindingV2Handler = fcsim::guarded<fcsim::SetPersistentBindingV2, HBA_STATUS_ERROR>;
    t->GetPersistentBindingV2Handler = fcsim::guarded<fcsim::GetPersistentBindingV2, HBA_STATUS_ERROR>;
    t->RemovePersistentBindingHandler = fcsim::guarded<fcsim::RemovePersistentBinding, HBA_STATUS_ERROR>;
    t->RemoveAllPersistentBindingsHandler =
        fcsim::guarded<fcsim::RemoveAllPersistentBindings, HBA_STATUS_ERROR>;
    t->SendRNIDV2Handler = fcsim::guarded<fcsim::SendRNIDV2, HBA_STATUS_ERROR>;
    t->ScsiInquiryV2Handler = fcsim::guarded<fcsim::ScsiInquiryV2, HBA_STATUS_ERROR>;
    t->ScsiReportLUNsV2Handler = fcsim::guarded<fcsim::ScsiReportLUNsV2, HBA_STATUS_ERROR>;
    t->ScsiReadCapacityV2Handler = fcsim::guarded<fcsim::ScsiReadCapacityV2, HBA_STATUS_ERROR>;
    t->GetVendorLibraryAttributesHandler = fcsim::guarded<vendorAttributes, 0u>;
    t->RemoveCallbackHandler = fcsim::guarded<fcsim::RemoveCallback, HBA_STATUS_ERROR>;
    t->RegisterForAdapterAddEventsHandler =
        fcsim::guarded<fcsim::RegisterForAdapterAddEvents, HBA_STATUS_ERROR>;
    t->RegisterForAdapterEventsHandler = fcsim::guarded<fcsim::RegisterForAdapterEvents, HBA_STATUS_ERROR>;
    t->RegisterForAdapterPortEventsHandler =
        fcsim::guarded<fcsim::RegisterForAdapterPortEvents, HBA_STATUS_ERROR>;
    t->RegisterForAdapterPortStatEventsHandler =
        fcsim::guarded<fcsim::RegisterForAdapterPortStatEvents, HBA_STATUS_ERROR>;
    t->RegisterForTargetEventsHandler = fcsim::guarded<fcsim::RegisterForTargetEvents, HBA_STATUS_ERROR>;
    t->RegisterForLinkEventsHandler = fcsim::guarded<fcsim::RegisterForLinkEvents, HBA_STATUS_ERROR>;
    t->SendRPLHandler = fcsim::guarded<fcsim::SendRPL, HBA_STATUS_ERROR>;
    t->SendRPSHandler = fcsim::guarded<fcsim::SendRPS, HBA_STATUS_ERROR>;
    t->SendSRLHandler = fcsim::guarded<fcsim::SendSRL, HBA_STATUS_ERROR>;
    t->SendLIRRHandler = fcsim::guarded<fcsim::SendLIRR, HBA_STATUS_ERROR>;
    t->GetFC4StatisticsHandler = fcsim::guarded<fcsim::GetFC4Statistics, HBA_STATUS_ERROR>;
    t->GetFCPStatisticsHandler = fcsim::guarded<fcsim::GetFCPStatistics, HBA_STATUS_ERROR>;
    t->SendRLSHandler = fcsim::guarded<fcsim::SendRLS, HBA_STATUS_ERROR>;
    return HBA_STATUS_OK;
}
