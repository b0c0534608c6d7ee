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

// A template because the two table structs are unrelated types that merely share these member
// names. A handler added here must exist in both structs, otherwise one of the two instantiations
// stops compiling.
template <typename Table>
void fillV1(Table* t)
{
    t->GetVersionHandler = lfc::GetVersion;
    t->LoadLibraryHandler = lfc::LoadLibrary;
    t->FreeLibraryHandler = lfc::FreeLibrary;
    t->GetNumberOfAdaptersHandler = lfc::GetNumberOfAdapters;
    t->GetAdapterNameHandler = lfc::GetAdapterName;
    t->OpenAdapterHandler = lfc::OpenAdapter;
    t->CloseAdapterHandler = lfc::CloseAdapter;
    t->GetAdapterAttributesHandler = lfc::GetAdapterAttributes;
    t->GetAdapterPortAttributesHandler = lfc::GetAdapterPortAttributes;
    t->GetPortStatisticsHandler = lfc::GetPortStatistics;
    t->GetDiscoveredPortAttributesHandler = lfc::GetDiscoveredPortAttributes;
    t->GetPortAttributesByWWNHandler = lfc::GetPortAttributesByWWN;
    t->SendCTPassThruHandler = lfc::SendCTPassThru;
    t->RefreshInformationHandler = lfc::RefreshInformation;
    t->ResetStatisticsHandler = lfc::ResetStatistics;
    t->GetFcpTargetMappingHandler = lfc::GetFcpTargetMapping;
    t->SendRNIDHandler = lfc::SendRNID;
    t->ScsiInquiryHandler = lfc::SendScsiInquiry;
    t->ReportLUNsHandler = lfc::SendReportLUNs;
    t->ReadCapacityHandler = lfc::SendReadCapacity;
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
    // Clearing has to come before fillV1, since doing it later would wipe the pointers just
    // stored.
    std::memset(t, 0, sizeof *t);
    fillV1(t);
    t->OpenAdapterByWWNHandler = lfc::OpenAdapterByWWN;
    t->GetFcpTargetMappingV2Handler = lfc::GetFcpTargetMappingV2;
    t->SendCTPassThruV2Handler = lfc::SendCTPassThruV2;
    t->RefreshAdapterConfigurationHandler = lfc::RefreshAdapterConfiguration;
    t->SendRNIDV2Handler = lfc::SendRNIDV2;
    t->ScsiInquiryV2Handler = lfc::ScsiInquiryV2;
    t->ScsiReportLUNsV2Handler = lfc::ScsiReportLUNsV2;
    t->ScsiReadCapacityV2Handler = lfc::ScsiReadCapacityV2;
    t->GetVendorLibraryAttributesHandler = lfc::GetVendorLibraryAttributes;
    return HBA_STATUS_OK;
}
