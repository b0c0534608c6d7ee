// The simulator's implementation of every FC-HBA library function, with the
// signatures of hbaapi.h, in namespace fcsim. The drop-in library exports
// them under their HBA_ names (dropin.cpp); the vendor library hands them to
// the system's wrapper in its entry point table (vendor.cpp).
//
// One process-wide simulated SAN is loaded by LoadLibrary (from FCSIM_SAN,
// or the built-in default) and dropped by the FreeLibrary that balances the
// first LoadLibrary. Every call is serialised by one lock.
#ifndef FCSIM_SIM_API_H
#define FCSIM_SIM_API_H

#include <ctime>
#include <hbaapi.h>

namespace fcsim {

HBA_UINT32 GetVersion();
HBA_STATUS LoadLibrary();
HBA_STATUS FreeLibrary();
HBA_UINT32 GetNumberOfAdapters();
HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name);
HBA_HANDLE OpenAdapter(char* name);
HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn);
void CloseAdapter(HBA_HANDLE handle);
HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs);
HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attrs);
HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats);
HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES* attrs);
HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs);
HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                            HBA_UINT32* rspSize);
HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp, HBA_UINT32 rspSize);
// True when FCSIM_NO_CT_V2 is set and not empty: the library then lacks
// SendCTPassThruV2, as an older vendor library does. The vendor face leaves
// its entry out (the wrapper answers HBA_STATUS_ERROR_NOT_SUPPORTED), the
// drop-in answers that status itself; neither logs the call.
bool ctPassThruV2Missing();
void RefreshAdapterConfiguration();
void RefreshInformation(HBA_HANDLE handle);
void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port);
HBA_STATUS GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* count);
HBA_STATUS SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS SendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId, HBA_UINT32 format,
                      void* rsp, HBA_UINT32* rspSize);
HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp, HBA_UINT32* rspSize);
HBA_STATUS SendRPL(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_UINT32, void*, HBA_UINT32*);
HBA_STATUS SendRPS(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*);
HBA_STATUS SendSRL(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*);
HBA_STATUS SendRLS(HBA_HANDLE, HBA_WWN, HBA_WWN, void*, HBA_UINT32*);
HBA_STATUS SendLIRR(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT8, HBA_UINT8, void*, HBA_UINT32*);
HBA_STATUS GetFC4Statistics(HBA_HANDLE, HBA_WWN, HBA_UINT8, HBA_FC4STATISTICS*);
HBA_STATUS GetFCPStatistics(HBA_HANDLE, const HBA_SCSIID*, HBA_FC4STATISTICS*);
HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port, HBA_FCPTARGETMAPPINGV2* mapping);
HBA_STATUS GetBindingCapability(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY*);
HBA_STATUS GetBindingSupport(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY*);
HBA_STATUS SetBindingSupport(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY);
HBA_STATUS SetPersistentBindingV2(HBA_HANDLE, HBA_WWN, const HBA_FCPBINDING2*);
HBA_STATUS GetPersistentBindingV2(HBA_HANDLE, HBA_WWN, HBA_FCPBINDING2*);
HBA_STATUS RemovePersistentBinding(HBA_HANDLE, HBA_WWN, const HBA_FCPBINDING2*);
HBA_STATUS GetFcpPersistentBinding(HBA_HANDLE, HBA_FCPBINDING*);
HBA_STATUS RemoveAllPersistentBindings(HBA_HANDLE, HBA_WWN);
HBA_STATUS ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                         HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                         HBA_UINT32* senseSize);
HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 page,
                           void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp, HBA_UINT32* rspSize,
                            HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize);
HBA_STATUS SendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                          HBA_UINT32 senseSize);
HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                              HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize);
HBA_STATUS SendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp, HBA_UINT32 rspSize,
                            void* sense, HBA_UINT32 senseSize);
// `whose`: "vendor" or "wrapper" names the library in the attributes.
HBA_UINT32 GetLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs, const char* whose);
HBA_STATUS RemoveCallback(HBA_CALLBACKHANDLE);
HBA_STATUS RegisterForAdapterAddEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_CALLBACKHANDLE*);
HBA_STATUS RegisterForAdapterEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE,
                                    HBA_CALLBACKHANDLE*);
HBA_STATUS RegisterForAdapterPortEvents(void (*)(void*, HBA_WWN, HBA_UINT32, HBA_UINT32), void*, HBA_HANDLE,
                                        HBA_WWN, HBA_CALLBACKHANDLE*);
HBA_STATUS RegisterForAdapterPortStatEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE, HBA_WWN,
                                            HBA_PORTSTATISTICS, HBA_UINT32, HBA_CALLBACKHANDLE*);
HBA_STATUS RegisterForTargetEvents(void (*)(void*, HBA_WWN, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE, HBA_WWN,
                                   HBA_WWN, HBA_CALLBACKHANDLE*, HBA_UINT32);
HBA_STATUS RegisterForLinkEvents(void (*)(void*, HBA_WWN, HBA_UINT32, void*, HBA_UINT32), void*, void*,
                                 HBA_UINT32, HBA_HANDLE, HBA_CALLBACKHANDLE*);

} // namespace fcsim

#endif
