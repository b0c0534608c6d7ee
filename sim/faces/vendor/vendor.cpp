// The vendor face: a library for the system's FC-HBA wrapper, which finds it
// through /etc/hba.conf and calls it through the entry point table filled
// here. Only HBA_RegisterLibrary and HBA_RegisterLibraryV2 are exported, so
// the wrapper's own HBA_ names never bind to the simulator.
#include "sim_api.h"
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
    t->GetVersionHandler = fcsim::GetVersion;
    t->LoadLibraryHandler = fcsim::LoadLibrary;
    t->FreeLibraryHandler = fcsim::FreeLibrary;
    t->GetNumberOfAdaptersHandler = fcsim::GetNumberOfAdapters;
    t->GetAdapterNameHandler = fcsim::GetAdapterName;
    t->OpenAdapterHandler = fcsim::OpenAdapter;
    t->CloseAdapterHandler = fcsim::CloseAdapter;
    t->GetAdapterAttributesHandler = fcsim::GetAdapterAttributes;
    t->GetAdapterPortAttributesHandler = fcsim::GetAdapterPortAttributes;
    t->GetPortStatisticsHandler = fcsim::GetPortStatistics;
    t->GetDiscoveredPortAttributesHandler = fcsim::GetDiscoveredPortAttributes;
    t->GetPortAttributesByWWNHandler = fcsim::GetPortAttributesByWWN;
    t->SendCTPassThruHandler = fcsim::SendCTPassThru;
    t->RefreshInformationHandler = fcsim::RefreshInformation;
    t->ResetStatisticsHandler = fcsim::ResetStatistics;
    t->GetFcpTargetMappingHandler = fcsim::GetFcpTargetMapping;
    t->GetFcpPersistentBindingHandler = fcsim::GetFcpPersistentBinding;
    t->GetEventBufferHandler = fcsim::GetEventBuffer;
    t->SetRNIDMgmtInfoHandler = fcsim::SetRNIDMgmtInfo;
    t->GetRNIDMgmtInfoHandler = fcsim::GetRNIDMgmtInfo;
    t->SendRNIDHandler = fcsim::SendRNID;
    t->ScsiInquiryHandler = fcsim::SendScsiInquiry;
    t->ReportLUNsHandler = fcsim::SendReportLUNs;
    t->ReadCapacityHandler = fcsim::SendReadCapacity;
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
    t->OpenAdapterByWWNHandler = fcsim::OpenAdapterByWWN;
    t->GetFcpTargetMappingV2Handler = fcsim::GetFcpTargetMappingV2;
    t->SendCTPassThruV2Handler = fcsim::CtPassThruV2Missing() ? nullptr : fcsim::SendCTPassThruV2;
    t->RefreshAdapterConfigurationHandler = fcsim::RefreshAdapterConfiguration;
    t->GetBindingCapabilityHandler = fcsim::GetBindingCapability;
    t->GetBindingSupportHandler = fcsim::GetBindingSupport;
    t->SetBindingSupportHandler = fcsim::SetBindingSupport;
    t->SetPersistentBindingV2Handler = fcsim::SetPersistentBindingV2;
    t->GetPersistentBindingV2Handler = fcsim::GetPersistentBindingV2;
    t->RemovePersistentBindingHandler = fcsim::RemovePersistentBinding;
    t->RemoveAllPersistentBindingsHandler = fcsim::RemoveAllPersistentBindings;
    t->SendRNIDV2Handler = fcsim::SendRNIDV2;
    t->ScsiInquiryV2Handler = fcsim::ScsiInquiryV2;
    t->ScsiReportLUNsV2Handler = fcsim::ScsiReportLUNsV2;
    t->ScsiReadCapacityV2Handler = fcsim::ScsiReadCapacityV2;
    t->GetVendorLibraryAttributesHandler = vendorAttributes;
    t->RemoveCallbackHandler = fcsim::RemoveCallback;
    t->RegisterForAdapterAddEventsHandler = fcsim::RegisterForAdapterAddEvents;
    t->RegisterForAdapterEventsHandler = fcsim::RegisterForAdapterEvents;
    t->RegisterForAdapterPortEventsHandler = fcsim::RegisterForAdapterPortEvents;
    t->RegisterForAdapterPortStatEventsHandler = fcsim::RegisterForAdapterPortStatEvents;
    t->RegisterForTargetEventsHandler = fcsim::RegisterForTargetEvents;
    t->RegisterForLinkEventsHandler = fcsim::RegisterForLinkEvents;
    t->SendRPLHandler = fcsim::SendRPL;
    t->SendRPSHandler = fcsim::SendRPS;
    t->SendSRLHandler = fcsim::SendSRL;
    t->SendLIRRHandler = fcsim::SendLIRR;
    t->GetFC4StatisticsHandler = fcsim::GetFC4Statistics;
    t->GetFCPStatisticsHandler = fcsim::GetFCPStatistics;
    t->SendRLSHandler = fcsim::SendRLS;
    return HBA_STATUS_OK;
}
