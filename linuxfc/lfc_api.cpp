// The FC-HBA functions over the Linux FC transport: library life cycle,
// adapter handles, attributes, statistics, discovered ports, FCP target
// mappings, SCSI, CT and RNID pass-through.
#include "lfc_io.h"
#include "lfc_sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <pci/pci.h>
}

namespace lfc {

namespace {

// GetVersion and GetVendorLibraryAttributes both return this one constant, so the two answers
// cannot drift apart.
constexpr HBA_UINT32 kLibVersion = HBA_LIBVERSION;

// Fills a fixed-size text field: cuts the text to size - 1 bytes and zeroes the whole tail, so the
// result is terminated and no old bytes stay behind it. With size 4, "abcdef" becomes "abc" and
// one zero. The size must be at least 1, since size - 1 would wrap for 0.
void copyText(char* dst, size_t size, const std::string& src)
{
    size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

// Puts the most significant byte first, whatever the host byte order: for i = 0 the shift is 56,
// for i = 7 it is 0. So 0x1000000000000001 gives 10 00 00 00 00 00 00 01. fromWwn is the exact
// inverse.
HBA_WWN toWwn(uint64_t v)
{
    HBA_WWN w;
    for (int i = 0; i < 8; i++)
        w.wwn[i] = static_cast<HBA_UINT8>(v >> (56 - 8 * i));
    return w;
}

uint64_t fromWwn(const HBA_WWN& w)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | w.wwn[i];
    return v;
}

// Reads a hexadecimal attribute of the host. A failed read gives 0, so callers cannot tell a
// missing attribute from a zero one.
uint64_t hostHex(unsigned host, const char* attr)
{
    uint64_t v = 0;
    if (!lfc_attrHex(lfc_hostDir(host) + attr, &v))
        v = 0;
    return v;
}

// The fabric a local port is in; 0 outside any fabric.
uint64_t fabricOf(unsigned host)
{
    return lfc_fabricName(hostHex(host, "fabric_name"));
}

// The pointer goes into s.adapters, so it is good only while the lock is held and the vector is
// left alone. A handle maps to an adapter index, and dropAll clears both containers together to
// keep those indices valid.
Adapter* adapterOf(State& s, HBA_HANDLE handle)
{
    if (s.loads == 0)
        return nullptr;
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? nullptr : &s.adapters[it->second];
}

// Splits the two reasons adapterOf returns null: a loaded library means the handle is unknown, an
// unloaded one gives the general error.
HBA_STATUS noHandle(const State& s)
{
    return s.loads ? HBA_STATUS_ERROR_INVALID_HANDLE : HBA_STATUS_ERROR;
}

// A call on an adapter: takes the library lock for the whole call, checks
// that the handle names an adapter of the loaded library (else noHandle),
// then `argsOk`, the caller's check of its outputs (else
// HBA_STATUS_ERROR_ARG), and runs `fn(s, a)`.
template <typename Fn>
HBA_STATUS onAdapter(HBA_HANDLE handle, bool argsOk, const Fn& fn)
{
    // The lock is a plain std::mutex and stays held while `fn` runs, device and transport requests
    // included. `fn` must therefore not call a public function that takes the lock again, or the
    // thread would deadlock.
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Counted before the handle check, so refused calls advance it too.
    s.call++;
    Adapter* a = adapterOf(s, handle);
    if (!a)
        return noHandle(s);
    if (!argsOk)
        return HBA_STATUS_ERROR_ARG;
    return fn(s, *a);
}

// A call on one port of an adapter: as onAdapter, with the port index
// checked after the handle and before `argsOk`; `fn(host)` gets the port's
// SCSI host.
template <typename Fn>
HBA_STATUS onPort(HBA_HANDLE handle, HBA_UINT32 port, bool argsOk, const Fn& fn)
{
    // Passing true here leaves the output check to the lambda, which is what lets a bad port index
    // win over a null output.
    return onAdapter(handle, true, [&](State&, Adapter& a) -> HBA_STATUS {
        if (port >= a.hosts.size())
            return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        if (!argsOk)
            return HBA_STATUS_ERROR_ARG;
        return fn(a.hosts[port]);
    });
}

// Port index of a local port WWN, or -1.
int portIndexOf(const Adapter& a, uint64_t wwn)
{
    for (size_t i = 0; i < a.hosts.size(); i++)
        if (hostHex(a.hosts[i], "port_name") == wwn)
            return static_cast<int>(i);
    return -1;
}

// Picks the remote port of a port WWN from a host's view.
auto withWwn(uint64_t wwn)
{
    return [wwn](const HostPorts& hp) -> long {
        auto it = hp.byWwn.find(wwn);
        return it == hp.byWwn.end() ? -1 : static_cast<long>(it->second);
    };
}

// Picks the first remote port of a host's view that `pred` accepts.
template <typename Pred>
auto firstWhere(const Pred& pred)
{
    // `pred` is captured by copy, so the picker does not depend on the lifetime of the caller's
    // lambda.
    return [pred](const HostPorts& hp) -> long {
        for (size_t i = 0; i < hp.ports.size(); i++)
            if (pred(hp.ports[i]))
                return static_cast<long>(i);
        return -1;
    };
}

// Searches the view of a single host by passing its address as an array of one. The position
// reported in `which` could then only name that host, so it is dropped.
bool findRport(unsigned host, uint64_t wwn, Rport* out)
{
    size_t which;
    return lfc_findRport(lfc_state(), &host, 1, withWwn(wwn), &which, out);
}

// The first port of the adapter that has this remote port, or -1.
int portSeeing(const Adapter& a, uint64_t wwn, Rport* out)
{
    size_t which;
    if (!lfc_findRport(lfc_state(), a.hosts.data(), a.hosts.size(), withWwn(wwn), &which, out))
        return -1;
    return static_cast<int>(which);
}

// Fills the attributes of a local port from its fc_host attributes. The structure is zeroed first,
// so what is not set below reads as zero or empty text.
void readPort(unsigned host, HBA_PORTATTRIBUTES* a)
{
    std::memset(a, 0, sizeof *a);
    std::string dir = lfc_hostDir(host);
    a->NodeWWN = toWwn(hostHex(host, "node_name"));
    a->PortWWN = toWwn(hostHex(host, "port_name"));
    // An FC address has 24 bits; the mask drops anything above them.
    a->PortFcId = static_cast<HBA_UINT32>(hostHex(host, "port_id") & 0xFFFFFF);
    a->PortType = lfc_portType(lfc_attr(dir + "port_type"));
    a->PortState = lfc_portState(lfc_attr(dir + "port_state"));
    a->PortSupportedClassofService = lfc_classBits(lfc_attr(dir + "supported_classes"));
    lfc_fc4Bits(lfc_attr(dir + "supported_fc4s"), a->PortSupportedFc4Types.bits);
    lfc_fc4Bits(lfc_attr(dir + "active_fc4s"), a->PortActiveFc4Types.bits);
    copyText(a->PortSymbolicName, sizeof a->PortSymbolicName, lfc_attr(dir + "symbolic_name"));
    copyText(a->OSDeviceName, sizeof a->OSDeviceName, "/sys/class/fc_host/host" + std::to_string(host));
    a->PortSupportedSpeed = lfc_speedBits(lfc_attr(dir + "supported_speeds"));
    a->PortSpeed = lfc_speedBits(lfc_attr(dir + "speed"));
    // strtoul stops at the first character that is no digit, so "2048 bytes" gives 2048 and an
    // empty text gives 0.
    unsigned long frame = std::strtoul(lfc_attr(dir + "maxframe_size").c_str(), nullptr, 10);
    a->PortMaxFrameSize = static_cast<HBA_UINT32>(frame);
    a->FabricName = toWwn(fabricOf(host));
    a->NumberofDiscoveredPorts = static_cast<HBA_UINT32>(lfc_rportCount(lfc_state(), host));
}

// A remote port as a discovered port: what the transport class shows.
void rportAttributes(unsigned host, const Rport& r, HBA_PORTATTRIBUTES* a)
{
    // Symbolic name, device name, speeds and discovered-port count are not set below, so for a
    // remote port they stay zero or empty.
    std::memset(a, 0, sizeof *a);
    a->NodeWWN = toWwn(r.nodeName);
    a->PortWWN = toWwn(r.portName);
    a->PortFcId = r.portId;
    // The remote port's type is inferred from the local port's: on an N or NL local port the
    // remote one is reported as an N port, on a point-to-point link as PTP.
    HBA_PORTTYPE hostType = lfc_portType(lfc_attr(lfc_hostDir(host) + "port_type"));
    // The addresses 0xFFFFF0 to 0xFFFFFF are the well-known ones. For example 0xFFFFFC masked with
    // 0xFFFFF0 gives 0xFFFFF0 and counts as a service, while 0x010200 does not.
    if ((r.portId & 0xFFFFF0) == 0xFFFFF0)
        a->PortType = HBA_PORTTYPE_OTHER; // a fabric service
    else if (hostType == HBA_PORTTYPE_NPORT || hostType == HBA_PORTTYPE_NLPORT)
        a->PortType = HBA_PORTTYPE_NPORT;
    else if (hostType == HBA_PORTTYPE_PTP)
        a->PortType = HBA_PORTTYPE_PTP;
    else
        a->PortType = HBA_PORTTYPE_UNKNOWN;
    a->PortState = r.state;
    a->PortSupportedClassofService = r.classes;
    if (r.fcpTarget || r.fcpInitiator) {
        // The first four bytes hold types 31-24, 23-16, 15-8 and 7-0, so type 8 is the lowest bit
        // of byte 2.
        a->PortSupportedFc4Types.bits[2] = 0x01; // FCP, type 8
        a->PortActiveFc4Types.bits[2] = 0x01;
    }
    a->PortMaxFrameSize = r.maxFrame;
    a->FabricName = toWwn(fabricOf(host));
}

// Hands out a number from 1 to 0xFFFF for an adapter index; 0 is kept to mean failure. Each open
// gets its own handle, even for an adapter that is already open. dropAll does not reset
// nextHandle, so numbering goes on across loads and a closed number is not given out again at
// once.
HBA_HANDLE newHandle(State& s, size_t adapter)
{
    // With all 0xFFFF numbers taken the loop below would never end; this check guarantees that it
    // finds a free one.
    if (s.handles.size() >= 0xFFFF)
        return 0;
    // Skips numbers still open after a wrap. If 0xFFFF was the last one given and handle 1 is
    // open, nextHandle goes to 1 and then to 2.
    while (s.handles.count(s.nextHandle) || s.nextHandle == 0)
        s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    HBA_HANDLE h = s.nextHandle;
    s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    s.handles.emplace(h, adapter);
    return h;
}

// ---- adapter attributes ----------------------------------------------------

void pciQuiet(char*, ...) { }
// libpci does not expect its error callback to return, so this one has to end the process.
[[noreturn]] void pciFatal(char*, ...)
{
    // libpci calls this only when memory runs out.
    std::abort();
}

// A PCI name from Debian's ID database (never configuration space).
std::string pciName(State& s, int what, unsigned vendor, unsigned device)
{
    if (!s.pci) {
        s.pci = pci_alloc();
        if (!s.pci)
            return std::string();
        // The default callbacks are filled in by pci_init, which is not called here, so all three
        // have to be set by hand before the first lookup.
        s.pci->warning = pciQuiet;
        s.pci->error = pciFatal;
        s.pci->debug = pciQuiet;
        // The ID file alone: libpci's udev hwdb path makes a new udev
        // context at every lookup where no hwdb exists, never freed.
        pci_set_param(s.pci, const_cast<char*>("hwdb.disable"), const_cast<char*>("1"));
    }
    char buf[256];
    // PCI_LOOKUP_NO_NUMBERS makes an unknown ID return null instead of its hexadecimal digits, so
    // that readAdapter does not store a number as a name.
    const char* n =
        what == PCI_LOOKUP_VENDOR
            ? pci_lookup_name(s.pci, buf, sizeof buf, PCI_LOOKUP_VENDOR | PCI_LOOKUP_NO_NUMBERS, vendor)
            : pci_lookup_name(s.pci, buf, sizeof buf, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS, vendor,
                              device);
    return n ? std::string(n) : std::string();
}

// Which files give each adapter text: the fc_host's own, then the names
// drivers use under scsi_host.
struct TextSource {
    // Offset and size locate a char array in HBA_ADAPTERATTRIBUTES, so that one loop in
    // readAdapter can fill fields of different lengths.
    size_t offset;
    size_t size;
    const char* fcHost;
    // The list ends at the first null, so three slots hold at most two names; a third name would
    // need a larger array.
    const char* scsiHost[3];
};

// Expands to two initializers, offset and size, so each row below fills four members with what
// looks like three.
#define LFC_FIELD(f) offsetof(HBA_ADAPTERATTRIBUTES, f), sizeof(HBA_ADAPTERATTRIBUTES::f)
const TextSource kTextSources[] = {
    {LFC_FIELD(Manufacturer), "manufacturer", {nullptr}},
    {LFC_FIELD(SerialNumber), "serial_number", {"serial_num", "serialnum", nullptr}},
    {LFC_FIELD(Model), "model", {"model_name", "modelname", nullptr}},
    {LFC_FIELD(ModelDescription), "model_description", {"model_desc", "modeldesc", nullptr}},
    {LFC_FIELD(HardwareVersion), "hardware_version", {nullptr}},
    {LFC_FIELD(DriverVersion), "driver_version", {"driver_version", nullptr}},
    {LFC_FIELD(OptionROMVersion),
     "optionrom_version",
     {"optrom_bios_version", "option_rom_version", nullptr}},
    {LFC_FIELD(FirmwareVersion), "firmware_version", {"fw_version", "fwrev", nullptr}},
};
#undef LFC_FIELD

// Fills a.attrs from the adapter's first port and marks it read; GetAdapterAttributes then serves
// the copy until RefreshInformation clears the mark. Sources are tried in order, and a later one
// fills only a text that is still empty: fc_host, scsi_host, then the PCI function or the kernel
// module.
void readAdapter(State& s, Adapter& a)
{
    HBA_ADAPTERATTRIBUTES& at = a.attrs;
    std::memset(&at, 0, sizeof at);
    unsigned host = a.hosts.empty() ? 0 : a.hosts[0];
    std::string fc = lfc_hostDir(host);
    std::string sh = lfc_path("sys/class/scsi_host/host" + std::to_string(host) + "/");
    char* base = reinterpret_cast<char*>(&at);
    for (const TextSource& t : kTextSources) {
        std::string v = lfc_attr(fc + t.fcHost);
        // Stops at the first file with a text, so the order of names in the table is their
        // priority.
        for (size_t i = 0; v.empty() && t.scsiHost[i]; i++)
            v = lfc_attr(sh + t.scsiHost[i]);
        copyText(base + t.offset, t.size, v);
    }
    at.NodeWWN = toWwn(hostHex(host, "node_name"));
    copyText(at.NodeSymbolicName, sizeof at.NodeSymbolicName, lfc_attr(fc + "symbolic_name"));
    at.NumberOfPorts = static_cast<HBA_UINT32>(a.hosts.size());

    // The PCI function: names, revision, driver.
    std::string driver;
    if (!a.pciFunction.empty()) {
        std::string pf = a.pciFunction + "/";
        uint64_t vendor = 0, device = 0;
        // Both IDs must be readable; with only one, neither the combined ID nor a database name is
        // set.
        bool ids = lfc_attrHex(pf + "vendor", &vendor) && lfc_attrHex(pf + "device", &device);
        if (ids) {
            // Vendor in the upper half, device in the lower: vendor 0x1234 and device 0x5678 give
            // 0x12345678.
            at.VendorSpecificID = static_cast<HBA_UINT32>((vendor & 0xFFFF) << 16 | (device & 0xFFFF));
            if (!at.Manufacturer[0])
                copyText(at.Manufacturer, sizeof at.Manufacturer,
                         pciName(s, PCI_LOOKUP_VENDOR, static_cast<unsigned>(vendor), 0));
            // One lookup serves both fields, so a device whose driver gives neither text shows the
            // same database name as model and as description.
            if (!at.Model[0] || !at.ModelDescription[0]) {
                std::string model = pciName(s, PCI_LOOKUP_DEVICE, static_cast<unsigned>(vendor),
                                            static_cast<unsigned>(device));
                if (!at.Model[0])
                    copyText(at.Model, sizeof at.Model, model);
                if (!at.ModelDescription[0])
                    copyText(at.ModelDescription, sizeof at.ModelDescription, model);
            }
        }
        if (!at.HardwareVersion[0])
            copyText(at.HardwareVersion, sizeof at.HardwareVersion, lfc_attr(pf + "revision"));
        char link[4096];
        // The `driver` link points to the driver's directory, and its last component is the name:
        // "../../bus/pci/drivers/lpfc" gives "lpfc". readlink writes no terminator, hence the byte
        // held back for it. An unbound function has no link, and the name then comes from
        // proc_name below.
        ssize_t n = readlink((pf + "driver").c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = 0;
            const char* slash = std::strrchr(link, '/');
            driver = slash ? slash + 1 : link;
        }
    }
    if (driver.empty())
        driver = lfc_attr(sh + "proc_name");
    copyText(at.DriverName, sizeof at.DriverName, driver);
    if (!at.DriverVersion[0]) {
        // lpfc names its version in a text of its own; other drivers have
        // the module version, whose "N:" epoch is no part of it.
        std::string v(lfc_lpfcVersion(lfc_attr(sh + "lpfc_drvr_version")));
        // The name becomes one component of a path; with a slash in it the path would no longer
        // mean a module directly under sys/module.
        if (v.empty() && !driver.empty() && driver.find('/') == std::string::npos)
            v = lfc_moduleVersion(lfc_attr(lfc_path("sys/module/" + driver + "/version")));
        copyText(at.DriverVersion, sizeof at.DriverVersion, v);
    }
    a.attrsRead = true;
}

// ---- FCP target mappings ---------------------------------------------------

struct MapEntry {
    std::string hctl;
    std::string osName;
    unsigned channel;
    long target;
    uint64_t lun;
    Rport rport;
};

// The mapped LUNs of one local port, in remote-port then LUN order.
void portMappings(unsigned host, std::vector<MapEntry>& out)
{
    for (const Rport& r : lfc_hostPorts(lfc_state(), host).ports) {
        // A negative target ID marks a remote port that is not a SCSI target here; scsiThrough
        // uses the same test.
        if (r.targetId < 0)
            continue;
        for (const ScsiDev& d : lfc_devices(r)) {
            // ScsiOSLun has 32 bits. Casting a larger LUN would name another one: 0x100000001
            // would turn into LUN 1.
            if (d.lun > 0xFFFFFFFFull) {
                lfc_trace("%s: LUN %llu does not fit a 32-bit OS LUN, left out of the mappings",
                          d.hctl.c_str(), static_cast<unsigned long long>(d.lun));
                continue;
            }
            out.push_back(MapEntry {d.hctl, lfc_osDeviceName(d.hctl), r.channel, r.targetId, d.lun, r});
        }
    }
}

// Serves the entries of both mapping versions, which share ScsiId and FcpId. The LUID exists only
// in V2 and is filled by fillLuid.
template <typename Entry>
void fillEntry(const MapEntry& m, Entry& e)
{
    std::memset(&e.ScsiId, 0, sizeof e.ScsiId);
    std::memset(&e.FcpId, 0, sizeof e.FcpId);
    copyText(e.ScsiId.OSDeviceName, sizeof e.ScsiId.OSDeviceName, m.osName);
    e.ScsiId.ScsiBusNumber = m.channel;
    e.ScsiId.ScsiTargetNumber = static_cast<HBA_UINT32>(m.target);
    e.ScsiId.ScsiOSLun = static_cast<HBA_UINT32>(m.lun);
    e.FcpId.FcId = m.rport.portId;
    e.FcpId.NodeWWN = toWwn(m.rport.nodeName);
    e.FcpId.PortWWN = toWwn(m.rport.portName);
    // The same LUN appears twice in an entry: as the OS number in ScsiOSLun and in FCP form here.
    // The FCP form is what callers pass back in the SCSI calls, where scsiThrough converts it with
    // lfc_fcpToLun.
    e.FcpId.FcpLun = static_cast<HBA_UINT64>(lfc_lunToFcp(m.lun));
}

// The LUID of a mapped LUN: the kernel's copy of page 83h, else an INQUIRY.
void fillLuid(const MapEntry& m, HBA_FCPSCSIENTRYV2& e)
{
    std::memset(&e.LUID, 0, sizeof e.LUID);
    std::string page;
    // A VPD page starts with a 4-byte header, so a shorter copy cannot hold a descriptor and is
    // treated like a missing file.
    if (!lfc_readFile(lfc_path("sys/class/scsi_device/" + m.hctl + "/device/vpd_pg83"), &page) ||
        page.size() < 4) {
        uint8_t buf[1024];
        // INQUIRY with the EVPD bit and page 0x83. The allocation length is 16 bits, high byte
        // first: 1024 is 0x0400, so bytes 3 and 4 are 04 and 00.
        const uint8_t cdb[6] = {0x12, 0x01, 0x83, sizeof buf >> 8, sizeof buf & 0xFF, 0};
        uint8_t sense[32];
        ScsiResult r = lfc_scsi(lfc_passThroughNode(m.hctl), cdb, 6, buf, sizeof buf, sense, sizeof sense);
        if (r.status != HBA_STATUS_OK)
            return;
        // Only the bytes received are kept, so the parser never sees the unwritten rest of the
        // buffer.
        page.assign(reinterpret_cast<char*>(buf), r.dataLen);
    }
    lfc_luidFromPage83(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                       reinterpret_cast<uint8_t*>(e.LUID.buffer), sizeof e.LUID.buffer);
}

// ---- SCSI ------------------------------------------------------------------

// ReadCapacity16 is what a V2 READ CAPACITY with room for 32 bytes sends.
enum class Op { Inquiry, ReportLuns, ReadCapacity, ReadCapacity16 };

// Length of the READ CAPACITY (16) parameter data; it is both the allocation length sent and the
// threshold at which scsiV2 picks that command.
constexpr uint32_t kReadCapacity16Size = 32;

// A SCSI request as the V1 and V2 entry points describe it. cdb1 and cdb2 are used for INQUIRY
// alone, fcpLun is ignored for REPORT LUNS. The V2 entry points leave both capacities at 0, and
// scsiV2 sets them from the caller's sizes.
struct ScsiCall {
    Op op;
    uint64_t fcpLun;
    uint8_t cdb1, cdb2;
    void* rsp;
    uint32_t rspCap;
    void* sense;
    uint32_t senseCap;
};

// Resolves the target step by step: port WWN to remote port, remote port to SCSI device, device to
// pass-through node. It then builds the CDB and sends it. Each step that fails has its own status,
// and nothing is sent in that case.
ScsiResult scsiThrough(unsigned host, uint64_t target, const ScsiCall& c)
{
    ScsiResult res;
    Rport r;
    if (!findRport(host, target, &r)) {
        res.status = HBA_STATUS_ERROR_ILLEGAL_WWN;
        return res;
    }
    if (r.targetId < 0) {
        res.status = HBA_STATUS_ERROR_NOT_A_TARGET;
        return res;
    }
    std::string hctl;
    if (c.op == Op::ReportLuns) {
        // REPORT LUNS asks about the whole target, so LUN 0 is only the preferred way in. A target
        // whose LUN 0 is not present on this host is still reached through the first device it
        // has.
        hctl = lfc_device(host, r.channel, r.targetId, 0);
        if (hctl.empty()) {
            std::vector<ScsiDev> devs = lfc_devices(r);
            if (!devs.empty())
                hctl = devs[0].hctl; // any LUN of the target
        }
    } else {
        hctl = lfc_device(host, r.channel, r.targetId, lfc_fcpToLun(c.fcpLun));
    }
    if (hctl.empty()) {
        res.status = HBA_STATUS_ERROR_INVALID_LUN;
        return res;
    }
    // A device without a pass-through node cannot take the command and is reported in the same way
    // as a LUN that does not exist.
    std::string node = lfc_passThroughNode(hctl);
    if (node.empty()) {
        res.status = HBA_STATUS_ERROR_INVALID_LUN;
        return res;
    }
    uint8_t cdb[12] = {0};
    uint8_t cdb16[16] = {0};
    unsigned len = 0;
    uint32_t alloc = c.rspCap;
    switch (c.op) {
    case Op::Inquiry:
        // The INQUIRY allocation length is a 16-bit field. Without the limit, a buffer of 0x10000
        // bytes would be sent as length 0.
        alloc = std::min<uint32_t>(alloc, 0xFFFF);
        cdb[0] = 0x12;
        cdb[1] = c.cdb1;
        cdb[2] = c.cdb2;
        cdb[3] = static_cast<uint8_t>(alloc >> 8);
        cdb[4] = static_cast<uint8_t>(alloc);
        len = 6;
        break;
    case Op::ReportLuns:
        cdb[0] = 0xA0;
        // The allocation length takes bytes 6 to 9, high byte first: 0x2000 becomes 00 00 20 00.
        cdb[6] = static_cast<uint8_t>(alloc >> 24);
        cdb[7] = static_cast<uint8_t>(alloc >> 16);
        cdb[8] = static_cast<uint8_t>(alloc >> 8);
        cdb[9] = static_cast<uint8_t>(alloc);
        len = 12;
        break;
    case Op::ReadCapacity:
        // READ CAPACITY (10) has no allocation length field and returns 8 bytes, so the transfer
        // is limited here instead.
        alloc = std::min<uint32_t>(alloc, 8);
        cdb[0] = 0x25;
        len = 10;
        break;
    case Op::ReadCapacity16:
        // SERVICE ACTION IN (16), READ CAPACITY (16).
        alloc = kReadCapacity16Size;
        cdb16[0] = 0x9E;
        cdb16[1] = 0x10;
        cdb16[13] = static_cast<uint8_t>(alloc);
        return lfc_scsi(node, cdb16, sizeof cdb16, c.rsp, alloc, c.sense, c.senseCap);
    }
    return lfc_scsi(node, cdb, len, c.rsp, alloc, c.sense, c.senseCap);
}

// The V1 calls name no local port, so the first port that sees the target is used. They also have
// no outputs for lengths or SCSI status, so only the status of the result is returned.
HBA_STATUS scsiV1(HBA_HANDLE handle, HBA_WWN target, ScsiCall c)
{
    // A null buffer is accepted when its size is 0.
    bool argsOk = (c.rsp || !c.rspCap) && (c.sense || !c.senseCap);
    return onAdapter(handle, argsOk, [&](State&, Adapter& a) -> HBA_STATUS {
        Rport r;
        int port = portSeeing(a, fromWwn(target), &r);
        if (port < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        return scsiThrough(a.hosts[port], fromWwn(target), c).status;
    });
}

HBA_STATUS scsiV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, ScsiCall c, HBA_UINT32* rspSize,
                  HBA_UINT8* scsiStatus, HBA_UINT32* senseSize)
{
    // The sizes are read only once they are known to be there.
    return onAdapter(handle, true, [&](State&, Adapter& a) -> HBA_STATUS {
        if (!rspSize || !scsiStatus || !senseSize || (!c.rsp && *rspSize) || (!c.sense && *senseSize))
            return HBA_STATUS_ERROR_ARG;
        // The caller's sizes are capacities on the way in and lengths on the way out, so they must
        // be saved before they are zeroed. `c` is this function's own copy, which makes changing
        // it harmless to the caller. With a port WWN that is not on the adapter, all three outputs
        // stay 0.
        c.rspCap = *rspSize;
        c.senseCap = *senseSize;
        // The response size picks the command: 8 or 31 bytes send READ CAPACITY (10), 32 or more
        // the 16-byte form, whose block address has 64 bits. The caller has to know from the size
        // it passed which layout to expect.
        if (c.op == Op::ReadCapacity && c.rspCap >= kReadCapacity16Size)
            c.op = Op::ReadCapacity16;
        *rspSize = 0;
        *senseSize = 0;
        *scsiStatus = 0;
        int index = portIndexOf(a, fromWwn(port));
        if (index < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        // The outputs are set whatever the status is, so sense data and SCSI status of a failed
        // command reach the caller.
        ScsiResult r = scsiThrough(a.hosts[index], fromWwn(target), c);
        *rspSize = r.dataLen;
        *senseSize = r.senseLen;
        *scsiStatus = r.scsiStatus;
        return r.status;
    });
}

// ---- CT and RNID -----------------------------------------------------------

uint32_t wordAt(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes a 24-bit address high byte first: 0xFFFFFC gives FF FF FC. Bits above 24 are dropped.
void putId(uint8_t out[3], uint32_t id)
{
    out[0] = static_cast<uint8_t>(id >> 16);
    out[1] = static_cast<uint8_t>(id >> 8);
    out[2] = static_cast<uint8_t>(id);
}

std::string bsgNode(const std::string& name)
{
    return lfc_path("dev/bsg/" + name);
}

// A CT request through local port `host`: host CT to the well-known address
// of its GS type, else remote-port CT to the port at that address.
HBA_STATUS ctThrough(unsigned host, const void* req, uint32_t reqSize, void* rsp, uint32_t* rspSize)
{
    // The capacity is kept and the output zeroed first, so each error return below reports a
    // length of 0.
    uint32_t cap = *rspSize;
    *rspSize = 0;
    // The CT header is four words, and both the GS type and the preamble are read from it, so
    // anything shorter than 16 bytes is turned away.
    if (!req || !rsp || reqSize < 16)
        return HBA_STATUS_ERROR_ARG;
    const uint8_t* q = static_cast<const uint8_t*>(req);
    // Byte 4 of the CT header is the GS type, which is also the low byte of the service's
    // well-known address: 0xFC, the directory service, gives 0xFFFFFC.
    uint32_t did = 0xFFFF00u | q[4];
    FcBsgRequest rq;
    std::memset(&rq, 0, sizeof rq);
    rq.msgcode = kBsgHostCt;
    putId(rq.u.hostCt.portId, did);
    for (int i = 0; i < 3; i++)
        rq.u.hostCt.preamble[i] = wordAt(q + 4 * i);
    BsgResult b =
        lfc_bsg(bsgNode("fc_host" + std::to_string(host)), rq, req, reqSize, rsp, cap, kCtTimeoutMs);
    // Only a refusal leads to the second way. Other failures fall through to the status check
    // below, so a request that was sent is not sent again.
    if (b.outcome == BsgOutcome::Refused) {
        // The driver serves no host CT (lpfc): the remote port at that address.
        Rport r;
        size_t which;
        bool sent = lfc_findRport(lfc_state(), &host, 1,
                                  firstWhere([did](const Rport& p) { return p.portId == did; }), &which, &r);
        if (sent) {
            // Cleared in full, so nothing of the host CT form is left in the request when it is
            // filled in again as remote-port CT.
            std::memset(&rq, 0, sizeof rq);
            rq.msgcode = kBsgRportCt;
            for (int i = 0; i < 3; i++)
                rq.u.rportCt.preamble[i] = wordAt(q + 4 * i);
            b = lfc_bsg(bsgNode(r.name), rq, req, reqSize, rsp, cap, kCtTimeoutMs);
        }
        if (!sent || b.outcome == BsgOutcome::Refused)
            return HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    if (b.outcome != BsgOutcome::Done)
        return b.status;
    switch (b.reply.ctels.status) {
    case kCtElsOk: *rspSize = b.received; return HBA_STATUS_OK;
    // A CT reject is an answer from the service, so the call itself succeeds and the caller finds
    // the reject in the response header.
    case kCtElsReject:
        // A response that already holds a full header is passed on as received. With room for less
        // than 16 bytes no header can be built, and the length stays what was received.
        if (b.received < 16 && cap >= 16) {
            // The driver gave the reject in the reply: build the CT header.
            uint8_t* o = static_cast<uint8_t*>(rsp);
            // The first two words repeat the request's header, GS type included. Bytes 8 and 9
            // then carry 0x8001, the CT reject code, and bytes 13 to 15 the reason, explanation
            // and vendor codes.
            std::memcpy(o, q, 8);
            o[8] = 0x80;
            o[9] = 0x01;
            o[10] = o[11] = 0;
            o[12] = 0;
            o[13] = b.reply.ctels.reasonCode;
            o[14] = b.reply.ctels.reasonExplanation;
            o[15] = b.reply.ctels.vendorUnique;
            b.received = 16;
        }
        *rspSize = b.received;
        return HBA_STATUS_OK;
    case kCtElsPBsy:
    case kCtElsFBsy: return HBA_STATUS_ERROR_BUSY;
    default: return HBA_STATUS_ERROR;
    }
}

// The first online port of the adapter in a fabric, or -1.
int fabricPort(const Adapter& a)
{
    for (size_t i = 0; i < a.hosts.size(); i++) {
        std::string dir = lfc_hostDir(a.hosts[i]);
        if (lfc_portState(lfc_attr(dir + "port_state")) == HBA_PORTSTATE_ONLINE && fabricOf(a.hosts[i]))
            return static_cast<int>(i);
    }
    return -1;
}

constexpr uint8_t kElsRnid = 0x78;

// Sends RNID through the remote port's own node first. If that is refused, it goes through the
// host node as an ELS that needs no login, addressed by port ID. Only a refusal by both gives "not
// supported".
HBA_STATUS rnidThrough(unsigned host, const Rport& r, uint32_t format, void* rsp, HBA_UINT32* rspSize)
{
    uint32_t cap = *rspSize;
    *rspSize = 0;
    // The command code is in byte 0 and the format in byte 4. Only the low 8 bits of `format` are
    // sent.
    const uint8_t payload[8] = {kElsRnid, 0, 0, 0, static_cast<uint8_t>(format), 0, 0, 0};
    FcBsgRequest rq;
    std::memset(&rq, 0, sizeof rq);
    rq.msgcode = kBsgRportEls;
    rq.u.rportEls.elsCode = kElsRnid;
    BsgResult b = lfc_bsg(bsgNode(r.name), rq, payload, sizeof payload, rsp, cap, kCtTimeoutMs);
    if (b.outcome == BsgOutcome::Refused) {
        std::memset(&rq, 0, sizeof rq);
        rq.msgcode = kBsgHostElsNoLogin;
        rq.u.hostEls.commandCode = kElsRnid;
        putId(rq.u.hostEls.portId, r.portId);
        b = lfc_bsg(bsgNode("fc_host" + std::to_string(host)), rq, payload, sizeof payload, rsp, cap,
                    kCtTimeoutMs);
        if (b.outcome == BsgOutcome::Refused)
            return HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    if (b.outcome != BsgOutcome::Done)
        return b.status;
    switch (b.reply.ctels.status) {
    case kCtElsOk:
        // An ELS can complete normally and still carry a reject, told by the first payload byte.
        // The length check keeps an empty response from being judged by whatever the buffer held
        // before. On a reject *rspSize stays 0.
        if (b.received >= 1 && static_cast<const uint8_t*>(rsp)[0] == 0x01)
            return HBA_STATUS_ERROR_ELS_REJECT; // LS_RJT in the payload
        *rspSize = b.received;
        return HBA_STATUS_OK;
    case kCtElsReject: return HBA_STATUS_ERROR_ELS_REJECT;
    case kCtElsPBsy:
    case kCtElsFBsy: return HBA_STATUS_ERROR_BUSY;
    default: return HBA_STATUS_ERROR;
    }
}

// Returns the state to that of a library with nothing read; the caller must hold the lock.
// Adapters and handles go together, since handles hold adapter indices. Root, callbacks, load
// count and the next handle number are left as they are.
void dropAll(State& s)
{
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::vector<Adapter>().swap(s.adapters);
    std::unordered_map<HBA_HANDLE, size_t>().swap(s.handles);
    std::set<std::string>().swap(s.traced);
    s.enumerated = false;
    lfc_forgetRports(s);
    if (s.pci) {
        pci_cleanup(s.pci);
        // Null makes pciName allocate a new context after the next load.
        s.pci = nullptr;
    }
}

} // namespace

// Sets the directory under which the system files are looked up. It is only stored here:
// LoadLibrary takes it over at the next first load, so a loaded library keeps its root. Null and
// empty both mean "/".
void lfc_setRoot(const char* root)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.nextRoot = root && *root ? root : "/";
    // Other code appends relative paths such as "sys/module/", so the root must end in a slash:
    // "/tmp/x" becomes "/tmp/x/".
    if (s.nextRoot.back() != '/')
        s.nextRoot += '/';
}

// Replaces the function in the state at once, loaded or not, unlike the root, which waits for the
// next load.
void lfc_setIoctl(IoctlFn fn)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.ioctlFn = fn;
}

// portMappings and ResetStatistics call lfc_trace with the library lock held, so a trace function
// must not enter a public call that takes the same lock.
void lfc_setTrace(TraceFn fn)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.traceFn = fn;
}

// Needs neither the lock nor a loaded library.
HBA_UINT32 GetVersion()
{
    return kLibVersion;
}

// Loads are counted. Only the first takes over the root and starts from an empty state; further
// ones leave open handles and cached data alone.
HBA_STATUS LoadLibrary()
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.loads++ == 0) {
        s.root = s.nextRoot;
        dropAll(s);
    }
    return HBA_STATUS_OK;
}

// Only the call that matches the first load drops the state, and with it all handles. A call too
// many gives an error and leaves the count at 0.
HBA_STATUS FreeLibrary()
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.loads == 0)
        return HBA_STATUS_ERROR;
    if (--s.loads == 0)
        dropAll(s);
    return HBA_STATUS_OK;
}

HBA_UINT32 GetNumberOfAdapters()
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.loads)
        return 0;
    lfc_enumerate(s);
    return static_cast<HBA_UINT32>(s.adapters.size());
}

// The caller's buffer must have 256 bytes, since copyText writes all of them. The index is checked
// before the pointer.
HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.loads)
        return HBA_STATUS_ERROR;
    lfc_enumerate(s);
    if (index >= s.adapters.size())
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    if (!name)
        return HBA_STATUS_ERROR_ARG;
    copyText(name, 256, s.adapters[index].name);
    return HBA_STATUS_OK;
}

// Returns 0 when the library is not loaded, the name is null or unknown, or no handle is free. The
// comparison is exact, with the names GetAdapterName gives out.
HBA_HANDLE OpenAdapter(char* name)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.loads || !name)
        return 0;
    lfc_enumerate(s);
    for (size_t i = 0; i < s.adapters.size(); i++)
        if (s.adapters[i].name == name)
            return newHandle(s, i);
    return 0;
}

// Accepts the WWN of any port of an adapter or the node WWN of its first port.
HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.loads)
        return HBA_STATUS_ERROR;
    if (!handle)
        return HBA_STATUS_ERROR_ARG;
    *handle = 0;
    lfc_enumerate(s);
    uint64_t w = fromWwn(wwn);
    // Matches are counted per adapter, so one that fits by both port and node name still counts
    // once. Two adapters that share a node WWN give the ambiguous status instead of whichever
    // comes first.
    int found = -1, matches = 0;
    for (size_t i = 0; i < s.adapters.size(); i++) {
        const Adapter& a = s.adapters[i];
        bool hit = portIndexOf(a, w) >= 0 || (!a.hosts.empty() && hostHex(a.hosts[0], "node_name") == w);
        if (hit) {
            if (found < 0)
                found = static_cast<int>(i);
            matches++;
        }
    }
    if (found < 0)
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    if (matches > 1)
        return HBA_STATUS_ERROR_AMBIGUOUS_WWN;
    *handle = newHandle(s, static_cast<size_t>(found));
    // A result of 0 here means that all handle numbers are in use.
    return *handle ? HBA_STATUS_OK : HBA_STATUS_ERROR;
}

// Closes just this handle; others open on the same adapter go on working. An unknown handle is
// ignored.
void CloseAdapter(HBA_HANDLE handle)
{
    State& s = lfc_state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.handles.erase(handle);
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs)
{
    return onAdapter(handle, attrs != nullptr, [&](State& s, Adapter& a) -> HBA_STATUS {
        if (!a.attrsRead)
            readAdapter(s, a);
        *attrs = a.attrs;
        return HBA_STATUS_OK;
    });
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attrs)
{
    return onPort(handle, port, attrs != nullptr, [&](unsigned host) -> HBA_STATUS {
        readPort(host, attrs);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats)
{
    return onPort(handle, port, stats != nullptr, [&](unsigned host) -> HBA_STATUS {
        std::string dir = lfc_hostDir(host) + "statistics/";
        // Tells a missing statistics folder apart before the output is touched. Past this point
        // all counters are written, even if the call ends as not supported.
        if (!lfc_exists(dir))
            return HBA_STATUS_ERROR_NOT_SUPPORTED;
        struct Counter {
            const char* file;
            // A pointer to member, so the loop below can store each file's value without a switch.
            HBA_INT64 HBA_PORTSTATISTICS::*field;
        };
        static const Counter kCounters[] = {
            {"seconds_since_last_reset", &HBA_PORTSTATISTICS::SecondsSinceLastReset},
            {"tx_frames", &HBA_PORTSTATISTICS::TxFrames},
            {"tx_words", &HBA_PORTSTATISTICS::TxWords},
            {"rx_frames", &HBA_PORTSTATISTICS::RxFrames},
            {"rx_words", &HBA_PORTSTATISTICS::RxWords},
            {"lip_count", &HBA_PORTSTATISTICS::LIPCount},
            {"nos_count", &HBA_PORTSTATISTICS::NOSCount},
            {"error_frames", &HBA_PORTSTATISTICS::ErrorFrames},
            {"dumped_frames", &HBA_PORTSTATISTICS::DumpedFrames},
            {"link_failure_count", &HBA_PORTSTATISTICS::LinkFailureCount},
            {"loss_of_sync_count", &HBA_PORTSTATISTICS::LossOfSyncCount},
            {"loss_of_signal_count", &HBA_PORTSTATISTICS::LossOfSignalCount},
            {"prim_seq_protocol_err_count", &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount},
            {"invalid_tx_word_count", &HBA_PORTSTATISTICS::InvalidTxWordCount},
            {"invalid_crc_count", &HBA_PORTSTATISTICS::InvalidCRCCount},
        };
        // Checks the 15 rows against the structure size, 15 x 8 = 120 bytes. A field added without
        // a row, or a row left out, then fails to compile.
        static_assert(sizeof kCounters / sizeof kCounters[0] * sizeof(HBA_INT64) ==
                          sizeof(HBA_PORTSTATISTICS),
                      "every counter of the statistics has a file");
        // A driver without statistics has the folder (the transport makes
        // it) but no counter reads: that is no statistics at all.
        bool any = false;
        for (const Counter& c : kCounters) {
            uint64_t v;
            if (lfc_attrHex(dir + c.file, &v))
                any = true;
            else
                v = ~0ull; // missing or unreadable: not available
            // The marker for an unavailable counter, all bits set, is -1 in the signed field, so
            // it cannot be mistaken for a count of 0.
            stats->*c.field = static_cast<HBA_INT64>(v);
        }
        return any ? HBA_STATUS_OK : HBA_STATUS_ERROR_NOT_SUPPORTED;
    });
}

HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES* attrs)
{
    // The discovered index is checked before the output.
    return onPort(handle, port, true, [&](unsigned host) -> HBA_STATUS {
        // The index is a position in the host's current port list. After RefreshInformation the
        // same index may mean another port.
        const std::vector<Rport>& rports = lfc_hostPorts(lfc_state(), host).ports;
        if (discovered >= rports.size())
            return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        if (!attrs)
            return HBA_STATUS_ERROR_ARG;
        rportAttributes(host, rports[discovered], attrs);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs)
{
    return onAdapter(handle, attrs != nullptr, [&](State&, Adapter& a) -> HBA_STATUS {
        uint64_t w = fromWwn(wwn);
        // The adapter's own ports come first. A local port that another one sees as a remote port
        // is thus reported with its full local attributes, not with the fewer ones of
        // rportAttributes.
        int own = portIndexOf(a, w);
        if (own >= 0) {
            readPort(a.hosts[own], attrs);
            return HBA_STATUS_OK;
        }
        Rport r;
        int port = portSeeing(a, w, &r);
        if (port < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        rportAttributes(a.hosts[port], r, attrs);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp, HBA_UINT32 rspSize)
{
    return onAdapter(handle, true, [&](State&, Adapter& a) -> HBA_STATUS {
        int port = fabricPort(a);
        if (port < 0)
            return HBA_STATUS_ERROR;
        // This version has no output for the response length, so ctThrough gets a local copy and
        // the length it stores is lost.
        HBA_UINT32 size = rspSize;
        return ctThrough(a.hosts[port], req, reqSize, rsp, &size);
    });
}

HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                            HBA_UINT32* rspSize)
{
    return onAdapter(handle, rspSize != nullptr, [&](State&, Adapter& a) -> HBA_STATUS {
        int index = portIndexOf(a, fromWwn(port));
        if (index < 0) {
            *rspSize = 0;
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        }
        return ctThrough(a.hosts[index], req, reqSize, rsp, rspSize);
    });
}

// Makes the next attribute call read this adapter again, and forgets the remote ports held in the
// shared state, not only this adapter's. Handles and the adapter list stay. The status is dropped,
// so a bad handle does nothing.
void RefreshInformation(HBA_HANDLE handle)
{
    onAdapter(handle, true, [](State& s, Adapter& a) -> HBA_STATUS {
        a.attrsRead = false;
        lfc_forgetRports(s);
        return HBA_STATUS_OK;
    });
}

void RefreshAdapterConfiguration()
{
    // Handles keep naming their adapters: the grouping is read once per load.
}

void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port)
{
    // A bad handle or port resets nothing: the call has no status.
    onPort(handle, port, true, [](unsigned host) -> HBA_STATUS {
        std::string path = lfc_hostDir(host) + "statistics/reset_statistics";
        // The file is opened for each reset and closed again. A failure to open or write is only
        // traced, as the caller gets no status.
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            // ENOENT: the driver has no reset.
            lfc_trace("%s: cannot open: %s, statistics not reset", path.c_str(), std::strerror(errno));
            return HBA_STATUS_OK;
        }
        if (write(fd, "1", 1) != 1)
            lfc_trace("%s: write failed: %s, statistics not reset", path.c_str(), std::strerror(errno));
        close(fd);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping)
{
    return onAdapter(handle, mapping != nullptr, [&](State&, Adapter& a) -> HBA_STATUS {
        std::vector<MapEntry> all;
        for (unsigned host : a.hosts)
            portMappings(host, all);
        // NumberOfEntries is the capacity on the way in and the full count on the way out. With
        // room for 2 and 5 mapped LUNs, two entries are filled, 5 is stored and the status is
        // MORE_DATA, so the caller can come back with enough room.
        HBA_UINT32 cap = mapping->NumberOfEntries;
        for (size_t i = 0; i < all.size() && i < cap; i++)
            fillEntry(all[i], mapping->entry[i]);
        mapping->NumberOfEntries = static_cast<HBA_UINT32>(all.size());
        return all.size() > cap ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
    });
}

HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port, HBA_FCPTARGETMAPPINGV2* mapping)
{
    return onAdapter(handle, mapping != nullptr, [&](State&, Adapter& a) -> HBA_STATUS {
        int index = portIndexOf(a, fromWwn(port));
        if (index < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        std::vector<MapEntry> all;
        portMappings(a.hosts[index], all);
        HBA_UINT32 cap = mapping->NumberOfEntries;
        for (size_t i = 0; i < all.size() && i < cap; i++) {
            fillEntry(all[i], mapping->entry[i]);
            // Done only for entries that fit, because a LUID may cost an INQUIRY to the device. A
            // call with capacity 0, made just to learn the count, sends none.
            fillLuid(all[i], mapping->entry[i]);
        }
        mapping->NumberOfEntries = static_cast<HBA_UINT32>(all.size());
        return all.size() > cap ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
    });
}

HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp, HBA_UINT32* rspSize)
{
    return onAdapter(handle, rsp && rspSize, [&](State& s, Adapter& a) -> HBA_STATUS {
        uint64_t w = fromWwn(wwn);
        Rport r;
        size_t which;
        bool found =
            type == NODE_WWN
                ? lfc_findRport(s, a.hosts.data(), a.hosts.size(),
                                firstWhere([w](const Rport& p) { return p.nodeName == w; }), &which, &r)
                : lfc_findRport(s, a.hosts.data(), a.hosts.size(), withWwn(w), &which, &r);
        // `which` is the index of the adapter port that sees the destination, and the request
        // leaves through that port.
        if (found)
            return rnidThrough(a.hosts[which], r, 0xDF, rsp, rspSize);
        *rspSize = 0;
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    });
}

HBA_STATUS SendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId, HBA_UINT32 format,
                      void* rsp, HBA_UINT32* rspSize)
{
    return onAdapter(handle, rsp && rspSize, [&](State& s, Adapter& a) -> HBA_STATUS {
        int index = portIndexOf(a, fromWwn(port));
        if (index < 0) {
            *rspSize = 0;
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        }
        uint64_t d = fromWwn(dest);
        uint32_t id = destFcId & 0xFFFFFF;
        Rport r;
        size_t which;
        unsigned host = a.hosts[index];
        // A nonzero destination WWN decides alone, and destFcId is then ignored. Only a zero WWN
        // makes the 24-bit address the key.
        bool found =
            d ? lfc_findRport(s, &host, 1, withWwn(d), &which, &r)
              : lfc_findRport(s, &host, 1, firstWhere([id](const Rport& p) { return p.portId == id; }),
                              &which, &r);
        if (found)
            return rnidThrough(host, r, format, rsp, rspSize);
        *rspSize = 0;
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    });
}

HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 page,
                           void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize)
{
    // The page takes one byte in the CDB: without this check 0x183 would be sent as page 0x83. It
    // comes before the handle check, so a bad page wins over a bad handle.
    if (page > 0xFF)
        return HBA_STATUS_ERROR_ARG;
    ScsiCall c {Op::Inquiry,
                static_cast<uint64_t>(lun),
                static_cast<uint8_t>(evpd ? 1 : 0),
                static_cast<uint8_t>(page),
                rsp,
                rspSize,
                sense,
                senseSize};
    return scsiV1(handle, target, c);
}

HBA_STATUS ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                         HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                         HBA_UINT32* senseSize)
{
    // cdb1 and cdb2 go into the CDB as given, while the V1 call reduces its flag to 0 or 1. The
    // zero capacities are placeholders that scsiV2 replaces.
    ScsiCall c {Op::Inquiry, static_cast<uint64_t>(lun), cdb1, cdb2, rsp, 0, sense, 0};
    return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
}

HBA_STATUS SendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                          HBA_UINT32 senseSize)
{
    ScsiCall c {Op::ReportLuns, 0, 0, 0, rsp, rspSize, sense, senseSize};
    return scsiV1(handle, target, c);
}

HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp, HBA_UINT32* rspSize,
                            HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize)
{
    ScsiCall c {Op::ReportLuns, 0, 0, 0, rsp, 0, sense, 0};
    return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
}

HBA_STATUS SendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp, HBA_UINT32 rspSize,
                            void* sense, HBA_UINT32 senseSize)
{
    // This always sends READ CAPACITY (10), however large the buffer is, since only scsiV2
    // switches to the 16-byte command.
    ScsiCall c {Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize, sense, senseSize};
    return scsiV1(handle, target, c);
}

HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                              HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize)
{
    ScsiCall c {Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, 0, sense, 0};
    return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
}

// Works without a loaded library and without the lock, as it touches no shared state. With a null
// pointer it just returns the version.
HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs)
{
    if (attrs) {
        std::memset(attrs, 0, sizeof *attrs);
        attrs->final = 1;
        Dl_info info;
        // Asking dladdr about this function's own address gives the path of the module that
        // contains it. If that fails, LibPath stays empty.
        if (dladdr(reinterpret_cast<void*>(&GetVendorLibraryAttributes), &info) && info.dli_fname)
            copyText(attrs->LibPath, sizeof attrs->LibPath, info.dli_fname);
        copyText(attrs->VName, sizeof attrs->VName, "Quill Linux FC");
        copyText(attrs->VVersion, sizeof attrs->VVersion, "1.0");
    }
    return kLibVersion;
}

} // namespace lfc
