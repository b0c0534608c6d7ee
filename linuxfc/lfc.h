// The FC-HBA vendor library over the Linux FC transport class: adapters and
// ports from sysfs (/sys/class/fc_host, fc_remote_ports, scsi_device), SCSI
// commands through SG_IO, CT and ELS requests through the FC bsg nodes.
//
// Invariants: every file read goes below the root prefix (lfc_setRoot; "/"
// in the exported library), every device is opened, used and closed within
// one call, so no descriptor outlives a call. LfcAdapter grouping is read at
// the first call that needs it, never at load; an adapter's attribute texts
// are read when the adapter is first asked for them and kept until
// lfc_freeLibrary or lfc_refreshInformation. The remote ports are listed once, each
// host's read when first needed and kept, indexed by WWN and number, until
// lfc_freeLibrary or lfc_refreshInformation; a port is checked with one read before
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

// ---- seams for tests -------------------------------------------------------

// ioctl(fd, SG_IO, arg): the one kernel call that sends commands. `arg` is a
// struct sg_io_hdr (SCSI) or struct sg_io_v4 (bsg).
using LfcIoctlFn = int (*)(int fd, unsigned long request, void* arg);
// Where diagnostics go (default: syslog at LOG_DEBUG, the log socket closed
// again after each message).
using LfcTraceFn = void (*)(const char* message);

// Root folder under which /sys and /dev are looked up; copied. Null or ""
// means "/". Takes effect at the next lfc_loadLibrary.
void lfc_setRoot(const char* root);
void lfc_setIoctl(LfcIoctlFn fn); // null: the system's ioctl
void lfc_setTrace(LfcTraceFn fn); // null: syslog

// ---- kernel texts ----------------------------------------------------------

// A sysfs attribute with its trailing newline (and any other trailing
// white space) removed.
std::string_view lfc_trim(std::string_view s);
// "0x%llx" (unpadded) or "0x%06x": the number, or false when the text is
// not a hex number of at most 16 digits.
bool lfc_parseHex(std::string_view s, uint64_t* out);
// "dddd:bb:dd.f" (hex fields), the name of a PCI function in sysfs.
bool lfc_isPciAddress(std::string_view s);
HBA_PORTTYPE lfc_parsePortType(std::string_view text);
HBA_PORTSTATE lfc_parsePortState(std::string_view text);
// A speed list joined by ", " ("unknown" and "" are 0).
HBA_PORTSPEED lfc_parseSpeeds(std::string_view text);
// "Class 3" (several joined by ", "; "unspecified" is 0): FC class bits.
HBA_COS lfc_parseClasses(std::string_view text);
// 32 bytes written "0x%02x " each; false on any other text.
bool lfc_parseFc4s(std::string_view text, uint8_t out[32]);
// A fabric name as the port's fabric: all-ones (qla2xxx without a switch)
// and 0 both mean no fabric, read as 0.
uint64_t lfc_normalizeFabricName(uint64_t name);
// A module version without the leading "N:" epoch of MODULE_VERSION.
std::string_view lfc_stripModuleEpoch(std::string_view version);
// lpfc's lpfc_drvr_version text ("Emulex LightPulse Fibre Channel SCSI
// driver 8.3.7.34.4p"): the version after "driver ", or "" without one.
std::string_view lfc_parseLpfcVersion(std::string_view text);
// Linux LUN -> 8-byte SAM LUN (first byte most significant in the number),
// and back: two bytes per addressing level.
uint64_t lfc_toFcpLun(uint64_t linuxLun);
uint64_t lfc_toLinuxLun(uint64_t fcpLun);
// The LUID the V2 mapping reports: the first logical-unit designator of
// type T10, EUI-64 or NAA in a Device Identification page (whole page with
// its 4-byte header), copied whole (header + identifier). Returns bytes
// copied (0: none).
size_t lfc_findLuid(const uint8_t* page, size_t len, uint8_t* out, size_t cap);

// ---- the FC-HBA functions (signatures of hbaapi.h) --------------------------

// The entry points the wrapper calls. None lets an exception out: each
// answers its own failure value instead (HBA_STATUS_ERROR, a count or
// handle of 0, nothing for a call without answer), see lfc_guard.
HBA_UINT32 lfc_getVersion() noexcept;
HBA_STATUS lfc_loadLibrary() noexcept;
HBA_STATUS lfc_freeLibrary() noexcept;
HBA_UINT32 lfc_getNumberOfAdapters() noexcept;
HBA_STATUS lfc_getAdapterName(HBA_UINT32 index, char* name) noexcept;
HBA_HANDLE lfc_openAdapter(char* name) noexcept;
HBA_STATUS lfc_openAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) noexcept;
void lfc_closeAdapter(HBA_HANDLE handle) noexcept;
HBA_STATUS lfc_getAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs) noexcept;
HBA_STATUS lfc_getAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                        HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS lfc_getPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats) noexcept;
HBA_STATUS lfc_getDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                           HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS lfc_getPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs) noexcept;
HBA_STATUS lfc_sendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp,
                              HBA_UINT32 rspSize) noexcept;
HBA_STATUS lfc_sendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                                HBA_UINT32* rspSize) noexcept;
void lfc_refreshInformation(HBA_HANDLE handle) noexcept;
void lfc_refreshAdapterConfiguration() noexcept;
void lfc_resetStatistics(HBA_HANDLE handle, HBA_UINT32 port) noexcept;
HBA_STATUS lfc_getFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) noexcept;
HBA_STATUS lfc_getFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port,
                                     HBA_FCPTARGETMAPPINGV2* mapping) noexcept;
HBA_STATUS lfc_sendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp,
                        HBA_UINT32* rspSize) noexcept;
HBA_STATUS lfc_sendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId,
                          HBA_UINT32 format, void* rsp, HBA_UINT32* rspSize) noexcept;
HBA_STATUS lfc_sendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd,
                               HBA_UINT32 page, void* rsp, HBA_UINT32 rspSize, void* sense,
                               HBA_UINT32 senseSize) noexcept;
HBA_STATUS lfc_scsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                             HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus,
                             void* sense, HBA_UINT32* senseSize) noexcept;
HBA_STATUS lfc_sendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                              HBA_UINT32 senseSize) noexcept;
HBA_STATUS lfc_scsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp,
                                HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                                HBA_UINT32* senseSize) noexcept;
HBA_STATUS lfc_sendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                                HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize) noexcept;
HBA_STATUS lfc_scsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                                  HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                                  HBA_UINT32* senseSize) noexcept;
HBA_UINT32 lfc_getVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs) noexcept;

#endif
