// The FC-HBA vendor library over the Linux FC transport class: adapters and
// ports from sysfs (/sys/class/fc_host, fc_remote_ports, scsi_device), SCSI
// commands through SG_IO, CT and ELS requests through the FC bsg nodes.
//
// Invariants: every file read goes below the root prefix (lfc_setRoot; "/"
// in the exported library), every device is opened, used and closed within
// one call, so no descriptor outlives a call. Adapter grouping is read at
// the first call that needs it, never at load; an adapter's attribute texts
// are read when the adapter is first asked for them and kept until
// FreeLibrary or RefreshInformation. The remote ports are listed once, each
// host's read when first needed and kept, indexed by WWN and number, until
// FreeLibrary or RefreshInformation; a port is checked with one read before
// a request goes to it, and a port asked for that is missing or gone lists
// them again, at most once per call. One lock serialises every call.
//
// Adapters, in index order: first one per PCI device (domain:bus:device)
// holding physical fc_host ports, in PCI address order, named
// "linuxfc-dddd:bb:dd", its ports in function order (host number within a
// function); then, in host number order, each NPIV port
// ("linuxfc-vport-<port WWN>") and each port without a PCI parent
// ("linuxfc-port-<port WWN>").
#ifndef QUILL_LFC_H
#define QUILL_LFC_H

#include <ctime>
#include <hbaapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lfc {

// ---- seams for tests -------------------------------------------------------

// ioctl(fd, SG_IO, arg): the one kernel call that sends commands. `arg` is a
// struct sg_io_hdr (SCSI) or struct sg_io_v4 (bsg).
using IoctlFn = int (*)(int fd, unsigned long request, void* arg);
// Where diagnostics go (default: syslog at LOG_DEBUG, the log socket closed
// again after each message).
using TraceFn = void (*)(const char* message);

// Root folder under which /sys and /dev are looked up; copied. Null or ""
// means "/". Takes effect at the next LoadLibrary.
void lfc_setRoot(const char* root);
void lfc_setIoctl(IoctlFn fn); // null: the system's ioctl
void lfc_setTrace(TraceFn fn); // null: syslog

// ---- kernel texts ----------------------------------------------------------

// A sysfs attribute with its trailing newline (and any other trailing
// white space) removed.
std::string_view lfc_trimmed(std::string_view s);
// "0x%llx" (unpadded) or "0x%06x": the number, or false when the text is
// not a hex number of at most 16 digits.
bool lfc_parseHex(std::string_view s, uint64_t* out);
// "dddd:bb:dd.f" (hex fields), the name of a PCI function in sysfs.
bool lfc_isPciAddress(std::string_view s);
HBA_PORTTYPE lfc_portType(std::string_view text);
HBA_PORTSTATE lfc_portState(std::string_view text);
// A speed list joined by ", " ("unknown" and "" are 0).
HBA_PORTSPEED lfc_speedBits(std::string_view text);
// "Class 3" (several joined by ", "; "unspecified" is 0): FC class bits.
HBA_COS lfc_classBits(std::string_view text);
// 32 bytes written "0x%02x " each; false on any other text.
bool lfc_fc4Bits(std::string_view text, uint8_t out[32]);
// A fabric name as the port's fabric: all-ones (qla2xxx without a switch)
// and 0 both mean no fabric, read as 0.
uint64_t lfc_fabricName(uint64_t name);
// A module version without the leading "N:" epoch of MODULE_VERSION.
std::string_view lfc_moduleVersion(std::string_view version);
// lpfc's lpfc_drvr_version text ("Emulex LightPulse Fibre Channel SCSI
// driver 8.3.7.34.4p"): the version after "driver ", or "" without one.
std::string_view lfc_lpfcVersion(std::string_view text);
// Linux LUN -> 8-byte SAM LUN (first byte most significant in the number),
// and back: two bytes per addressing level.
uint64_t lfc_lunToFcp(uint64_t linuxLun);
uint64_t lfc_fcpToLun(uint64_t fcpLun);
// The LUID the V2 mapping reports: the first logical-unit designator of
// type T10, EUI-64 or NAA in a Device Identification page (whole page with
// its 4-byte header), copied whole (header + identifier). Returns bytes
// copied (0: none).
size_t lfc_luidFromPage83(const uint8_t* page, size_t len, uint8_t* out, size_t cap);

// ---- the FC-HBA functions (signatures of hbaapi.h) --------------------------

// The entry points the wrapper calls. None lets an exception out: each
// answers its own failure value instead (HBA_STATUS_ERROR, a count or
// handle of 0, nothing for a call without answer), see lfc_guard.

HBA_UINT32 GetVersion() noexcept;
HBA_STATUS LoadLibrary() noexcept;
HBA_STATUS FreeLibrary() noexcept;
HBA_UINT32 GetNumberOfAdapters() noexcept;
HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name) noexcept;
HBA_HANDLE OpenAdapter(char* name) noexcept;
HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) noexcept;
void CloseAdapter(HBA_HANDLE handle) noexcept;
HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs) noexcept;
HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats) noexcept;
HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp,
                          HBA_UINT32 rspSize) noexcept;
HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                            HBA_UINT32* rspSize) noexcept;
void RefreshInformation(HBA_HANDLE handle) noexcept;
void RefreshAdapterConfiguration() noexcept;
void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port) noexcept;
HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) noexcept;
HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port, HBA_FCPTARGETMAPPINGV2* mapping) noexcept;
HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp,
                    HBA_UINT32* rspSize) noexcept;
HBA_STATUS SendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId, HBA_UINT32 format,
                      void* rsp, HBA_UINT32* rspSize) noexcept;
HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 page,
                           void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize) noexcept;
HBA_STATUS ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                         HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                         HBA_UINT32* senseSize) noexcept;
HBA_STATUS SendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                          HBA_UINT32 senseSize) noexcept;
HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp, HBA_UINT32* rspSize,
                            HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize) noexcept;
HBA_STATUS SendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp, HBA_UINT32 rspSize,
                            void* sense, HBA_UINT32 senseSize) noexcept;
HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                              HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                              HBA_UINT32* senseSize) noexcept;
HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs) noexcept;

} // namespace lfc

#endif
