// LfcAdapter and port attributes, discovered ports and port statistics, as
// sysfs and the PCI ID database give them.
#include "lfc_internal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <pci/pci.h>
}

namespace {

// Reads everything from sysfs on each call and keeps nothing in the adapter, unlike readAdapter.
// Serves both the lookup by port index and the lookup by WWN when the WWN is one of the adapter's
// own ports.
void readPort(unsigned host, HBA_PORTATTRIBUTES* a)
{
    std::memset(a, 0, sizeof *a);
    std::string dir = lfc_makeHostDir(host);
    a->NodeWWN = lfc_toWwn(lfc_readHostHex(host, "node_name"));
    a->PortWWN = lfc_toWwn(lfc_readHostHex(host, "port_name"));
    // A Fibre Channel address has 24 bits, so anything above them is dropped: 0xFF010200 becomes
    // 0x010200.
    a->PortFcId = static_cast<HBA_UINT32>(lfc_readHostHex(host, "port_id") & 0xFFFFFF);
    a->PortType = lfc_parsePortType(lfc_readAttr(dir + "port_type"));
    a->PortState = lfc_parsePortState(lfc_readAttr(dir + "port_state"));
    a->PortSupportedClassofService = lfc_parseClasses(lfc_readAttr(dir + "supported_classes"));
    lfc_parseFc4s(lfc_readAttr(dir + "supported_fc4s"), a->PortSupportedFc4Types.bits);
    lfc_parseFc4s(lfc_readAttr(dir + "active_fc4s"), a->PortActiveFc4Types.bits);
    lfc_copyText(a->PortSymbolicName, sizeof a->PortSymbolicName, lfc_readAttr(dir + "symbolic_name"));
    lfc_copyText(a->OSDeviceName, sizeof a->OSDeviceName, "/sys/class/fc_host/host" + std::to_string(host));
    a->PortSupportedSpeed = lfc_parseSpeeds(lfc_readAttr(dir + "supported_speeds"));
    a->PortSpeed = lfc_parseSpeeds(lfc_readAttr(dir + "speed"));
    // strtoul stops at the first character that is no digit, so "2048 bytes" gives 2048 and an
    // empty text gives 0.
    unsigned long frame = std::strtoul(lfc_readAttr(dir + "maxframe_size").c_str(), nullptr, 10);
    a->PortMaxFrameSize = static_cast<HBA_UINT32>(frame);
    a->FabricName = lfc_toWwn(lfc_readFabric(host));
    // Callers walk the discovered ports from index 0 up to this number, so it has to agree with
    // the list that lfc_getDiscoveredPortAttributes indexes.
    a->NumberofDiscoveredPorts = static_cast<HBA_UINT32>(lfc_countRports(lfc_getState(), host));
}

// A remote port as a discovered port: what the transport class shows.
void rportAttributes(unsigned host, const LfcRport& r, HBA_PORTATTRIBUTES* a)
{
    std::memset(a, 0, sizeof *a);
    a->NodeWWN = lfc_toWwn(r.nodeName);
    a->PortWWN = lfc_toWwn(r.portName);
    a->PortFcId = r.portId;
    // The remote port's type is inferred from the local port's: an N_Port or NL_Port host is on a
    // fabric and its peers are reported as N_Ports, a point-to-point host has a point-to-point
    // peer, and any other host type leaves the peer unknown.
    HBA_PORTTYPE hostType = lfc_parsePortType(lfc_readAttr(lfc_makeHostDir(host) + "port_type"));
    // The addresses 0xFFFFF0 to 0xFFFFFF belong to fabric services: 0xFFFFFC masks to 0xFFFFF0 and
    // matches, 0x010200 does not. This test has to come first, or a service seen from an N_Port
    // host would be reported as an N_Port.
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
    // Either role means the port speaks FCP. With neither, both type maps stay zero from the
    // memset.
    if (r.fcpTarget || r.fcpInitiator) {
        // The map is made of 32-bit words with the highest types in the first byte: bytes 0 to 3
        // hold types 31-24, 23-16, 15-8 and 7-0, so type 8 is the lowest bit of byte 2.
        a->PortSupportedFc4Types.bits[2] = 0x01; // FCP, type 8
        a->PortActiveFc4Types.bits[2] = 0x01;
    }
    a->PortMaxFrameSize = r.maxFrame;
    // A remote port is in the same fabric as the local port that sees it, so the local host's
    // value is used.
    a->FabricName = lfc_toWwn(lfc_readFabric(host));
}

// ---- adapter attributes ----------------------------------------------------

void pciQuiet(char*, ...) { }
// libpci expects its error callback not to return. Aborting ends the whole process; the catch in
// lfc_guard does not see it.
[[noreturn]] void pciFatal(char*, ...)
{
    // libpci calls this only when memory runs out.
    std::abort();
}

// A PCI name from Debian's ID database (never configuration space).
std::string pciName(LfcState& s, int what, unsigned vendor, unsigned device)
{
    // The handle is made at the first lookup and kept in the library state for later ones, until
    // lfc_freePciNames. pci_init is not called, since names need no access to the bus.
    if (!s.pci) {
        s.pci = pci_alloc();
        if (!s.pci)
            return std::string();
        // libpci puts in its default callbacks in pci_init, which is not called here, so these
        // have to be set before the first lookup.
        s.pci->warning = pciQuiet;
        s.pci->error = pciFatal;
        s.pci->debug = pciQuiet;
        // The ID file alone: libpci's udev hwdb path makes a new udev
        // context at every lookup where no hwdb exists, never freed.
        pci_set_param(s.pci, const_cast<char*>("hwdb.disable"), const_cast<char*>("1"));
    }
    char buf[256];
    // With PCI_LOOKUP_NO_NUMBERS an unknown ID gives null instead of its digits, which becomes an
    // empty text here. The flag also decides how many IDs libpci reads from the variable
    // arguments: one for a vendor, two for a device.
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
    // Place and size of the text field in HBA_ADAPTERATTRIBUTES, so that one loop can fill fields
    // of different lengths.
    size_t offset;
    size_t size;
    const char* fcHost;
    // Tried in order; a null ends the list. The loop in readAdapter has no other bound, so a row
    // can hold two names at most.
    const char* scsiHost[3];
};

// Expands to two initialisers, offset and size, for the first two members of a TextSource.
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

// Sources are tried from the most specific to the most general: the sysfs texts, then the PCI ID
// database and the driver link. Later steps fill only text fields that are still empty, so their
// order decides which source wins.
void readAdapter(LfcState& s, LfcAdapter& a)
{
    HBA_ADAPTERATTRIBUTES& at = a.attrs;
    std::memset(&at, 0, sizeof at);
    // The first port's host speaks for the whole adapter in the texts and the node name.
    unsigned host = a.hosts.empty() ? 0 : a.hosts[0];
    std::string fc = lfc_makeHostDir(host);
    std::string sh = lfc_makePath("sys/class/scsi_host/host" + std::to_string(host) + "/");
    char* base = reinterpret_cast<char*>(&at);
    // For SerialNumber this reads serial_number under fc_host, then serial_num and serialnum under
    // scsi_host, and stops at the first text that is not empty. If none has one, the field stays
    // empty, which the tests of the first byte below rely on.
    for (const TextSource& t : kTextSources) {
        std::string v = lfc_readAttr(fc + t.fcHost);
        for (size_t i = 0; v.empty() && t.scsiHost[i]; i++)
            v = lfc_readAttr(sh + t.scsiHost[i]);
        lfc_copyText(base + t.offset, t.size, v);
    }
    at.NodeWWN = lfc_toWwn(lfc_readHostHex(host, "node_name"));
    lfc_copyText(at.NodeSymbolicName, sizeof at.NodeSymbolicName, lfc_readAttr(fc + "symbolic_name"));
    at.NumberOfPorts = static_cast<HBA_UINT32>(a.hosts.size());

    // The PCI function: names, revision, driver.
    std::string driver;
    if (!a.pciFunction.empty()) {
        std::string pf = a.pciFunction + "/";
        uint64_t vendor = 0, device = 0;
        bool ids = lfc_readAttrHex(pf + "vendor", &vendor) && lfc_readAttrHex(pf + "device", &device);
        if (ids) {
            // Vendor in the upper half, device in the lower: 0x1234 and 0x5678 give 0x12345678.
            at.VendorSpecificID = static_cast<HBA_UINT32>((vendor & 0xFFFF) << 16 | (device & 0xFFFF));
            if (!at.Manufacturer[0])
                lfc_copyText(at.Manufacturer, sizeof at.Manufacturer,
                             pciName(s, PCI_LOOKUP_VENDOR, static_cast<unsigned>(vendor), 0));
            // One database lookup serves both fields, and is skipped when sysfs gave both.
            if (!at.Model[0] || !at.ModelDescription[0]) {
                std::string model = pciName(s, PCI_LOOKUP_DEVICE, static_cast<unsigned>(vendor),
                                            static_cast<unsigned>(device));
                if (!at.Model[0])
                    lfc_copyText(at.Model, sizeof at.Model, model);
                if (!at.ModelDescription[0])
                    lfc_copyText(at.ModelDescription, sizeof at.ModelDescription, model);
            }
        }
        if (!at.HardwareVersion[0])
            lfc_copyText(at.HardwareVersion, sizeof at.HardwareVersion, lfc_readAttr(pf + "revision"));
        char link[4096];
        // readlink writes no terminating NUL, so one byte of the buffer is kept for it. The
        // driver's name is the last part of the link: "../../../bus/pci/drivers/lpfc" gives
        // "lpfc". A failed read leaves the name empty for the proc_name fallback.
        ssize_t n = readlink((pf + "driver").c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = 0;
            const char* slash = std::strrchr(link, '/');
            driver = slash ? slash + 1 : link;
        }
    }
    if (driver.empty())
        driver = lfc_readAttr(sh + "proc_name");
    lfc_copyText(at.DriverName, sizeof at.DriverName, driver);
    if (!at.DriverVersion[0]) {
        // lpfc names its version in a text of its own; other drivers have
        // the module version, whose "N:" epoch is no part of it.
        std::string v(lfc_parseLpfcVersion(lfc_readAttr(sh + "lpfc_drvr_version")));
        // The name becomes one folder of a path and may come from the proc_name text, so a name
        // with a slash is not used.
        if (v.empty() && !driver.empty() && driver.find('/') == std::string::npos)
            v = lfc_stripModuleEpoch(lfc_readAttr(lfc_makePath("sys/module/" + driver + "/version")));
        lfc_copyText(at.DriverVersion, sizeof at.DriverVersion, v);
    }
    // Set last: if an exception leaves this function early, the next call starts again from the
    // memset instead of handing out half-filled attributes.
    a.attrsRead = true;
}

// The statistics files of an fc_host (the transport class's counter names)
// and the field of the FC-HBA statistics each fills: the library's one list
// of them.
struct StatisticsFile {
    const char* file;
    // A pointer to member, so that the loop in lfc_getPortStatistics can store each counter
    // without naming its field.
    HBA_INT64 HBA_PORTSTATISTICS::*field;
};
constexpr StatisticsFile kStatisticsFiles[] = {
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
// Fifteen files times 8 bytes make the 120 bytes of the structure. lfc_getPortStatistics relies on
// this: it does not clear the caller's structure first. Only the sizes are compared, so each row
// still has to name a different field.
static_assert(sizeof kStatisticsFiles / sizeof kStatisticsFiles[0] * sizeof(HBA_INT64) ==
                  sizeof(HBA_PORTSTATISTICS),
              "every counter of the statistics has a file");

} // namespace

void lfc_freePciNames(LfcState& s)
{
    // Clearing the pointer makes a second call do nothing and lets the next pciName build a new
    // handle.
    if (s.pci) {
        pci_cleanup(s.pci);
        s.pci = nullptr;
    }
}

HBA_STATUS lfc_getAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, attrs != nullptr, [&](LfcState& s, LfcAdapter& a) -> HBA_STATUS {
            // The sysfs and PCI reads are done once per adapter; later calls copy the stored
            // result for as long as attrsRead stays set.
            if (!a.attrsRead)
                readAdapter(s, a);
            *attrs = a.attrs;
            return HBA_STATUS_OK;
        });
    });
}

HBA_STATUS lfc_getAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                        HBA_PORTATTRIBUTES* attrs) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnPort(handle, port, attrs != nullptr, [&](unsigned host) -> HBA_STATUS {
            readPort(host, attrs);
            return HBA_STATUS_OK;
        });
    });
}

HBA_STATUS lfc_getPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnPort(handle, port, stats != nullptr, [&](unsigned host) -> HBA_STATUS {
            std::string dir = lfc_makeHostDir(host) + "statistics/";
            // Without the folder the caller's structure is left untouched.
            if (!lfc_exists(dir))
                return HBA_STATUS_ERROR_NOT_SUPPORTED;
            // A driver without statistics has the folder (the transport makes
            // it) but no counter reads: that is no statistics at all.
            bool any = false;
            for (const StatisticsFile& c : kStatisticsFiles) {
                uint64_t v;
                if (lfc_readAttrHex(dir + c.file, &v))
                    any = true;
                else
                    v = ~0ull; // missing or unreadable: not available
                // The all-ones value is stored as -1, which FC-HBA defines as a counter that is
                // not supported. When no counter reads, every field holds -1 and the call still
                // answers not supported.
                stats->*c.field = static_cast<HBA_INT64>(v);
            }
            return any ? HBA_STATUS_OK : HBA_STATUS_ERROR_NOT_SUPPORTED;
        });
    });
}

HBA_STATUS lfc_getDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                           HBA_PORTATTRIBUTES* attrs) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // The discovered index is checked before the output.
        return lfc_callOnPort(handle, port, true, [&](unsigned host) -> HBA_STATUS {
            // The reference points into the library state, so it may be used only inside this
            // callback, while lfc_callOnAdapter holds the lock.
            const std::vector<LfcRport>& rports = lfc_getHostPorts(lfc_getState(), host).ports;
            // With three ports the indexes 0 to 2 pass; with none, every index is refused.
            if (discovered >= rports.size())
                return HBA_STATUS_ERROR_ILLEGAL_INDEX;
            if (!attrs)
                return HBA_STATUS_ERROR_ARG;
            rportAttributes(host, rports[discovered], attrs);
            return HBA_STATUS_OK;
        });
    });
}

HBA_STATUS lfc_getPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, attrs != nullptr, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
            uint64_t w = lfc_fromWwn(wwn);
            // The adapter's own ports are tried before the remote ones, so a local port gets the
            // full attributes of readPort even if another port of the adapter also sees it.
            int own = lfc_findPortIndex(a, w);
            if (own >= 0) {
                readPort(a.hosts[own], attrs);
                return HBA_STATUS_OK;
            }
            LfcRport r;
            int port = lfc_findPortSeeing(a, w, &r);
            if (port < 0)
                return HBA_STATUS_ERROR_ILLEGAL_WWN;
            // The local port that sees the remote one supplies its type and fabric. If several see
            // it, the first is used.
            rportAttributes(a.hosts[port], r, attrs);
            return HBA_STATUS_OK;
        });
    });
}

void lfc_resetStatistics(HBA_HANDLE handle, HBA_UINT32 port) noexcept
{
    lfc_guard(__func__, [&] {
        // A bad handle or port resets nothing: the call has no status.
        lfc_callOnPort(handle, port, true, [](unsigned host) -> HBA_STATUS {
            std::string path = lfc_makeHostDir(host) + "statistics/reset_statistics";
            // O_CLOEXEC keeps the descriptor out of a program the calling process may start
            // meanwhile from another thread.
            int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                // ENOENT: the driver has no reset.
                lfc_trace("%s: cannot open: %s, statistics not reset", path.c_str(), std::strerror(errno));
                return HBA_STATUS_OK;
            }
            // The trace reads errno before close, which could change it.
            if (write(fd, "1", 1) != 1)
                lfc_trace("%s: write failed: %s, statistics not reset", path.c_str(), std::strerror(errno));
            close(fd);
            return HBA_STATUS_OK;
        });
    });
}
