// Writes the fake kernel's sysfs and /dev files (see kernel_tree.h). The
// texts follow the show functions of Linux 6.1: fc_host and fc_remote_ports
// attributes (scsi_transport_fc.c), SCSI device attributes (scsi_sysfs.c),
// PCI function ids ("0x%04x"), module versions ("%s").
#include "kernel_tree.h"
#include "sim_devices.h"

#include <ctime>
#include <hbaapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fcsim {

namespace {

// The kernel's enum and bit tables, in its order.
struct Named {
    uint32_t value;
    const char* name;
};

// HBA_PORTTYPE code -> fc_port_type text; FC-HBA types the transport has
// no name for (F_Port, FL_Port, E_Port, ...) read "Other".
constexpr Named kPortTypes[] = {
    {HBA_PORTTYPE_UNKNOWN, "Unknown"},
    {HBA_PORTTYPE_OTHER, "Other"},
    {HBA_PORTTYPE_NOTPRESENT, "Not Present"},
    {HBA_PORTTYPE_NPORT, "NPort (fabric via point-to-point)"},
    {HBA_PORTTYPE_NLPORT, "NLPort (fabric via loop)"},
    {HBA_PORTTYPE_LPORT, "LPort (private loop)"},
    {HBA_PORTTYPE_PTP, "Point-To-Point (direct nport connection)"},
};

// HBA_PORTSTATE code -> fc_port_state text.
constexpr Named kPortStates[] = {
    {HBA_PORTSTATE_UNKNOWN, "Unknown"},
    {HBA_PORTSTATE_ONLINE, "Online"},
    {HBA_PORTSTATE_OFFLINE, "Offline"},
    {HBA_PORTSTATE_BYPASSED, "Bypassed"},
    {HBA_PORTSTATE_DIAGNOSTICS, "Diagnostics"},
    {HBA_PORTSTATE_LINKDOWN, "Linkdown"},
    {HBA_PORTSTATE_ERROR, "Error"},
    {HBA_PORTSTATE_LOOPBACK, "Loopback"},
};

// fc_port_speed_names: the FC_PORTSPEED bits in the kernel's table order.
constexpr Named kSpeeds[] = {
    {0x1, "1 Gbit"},     {0x2, "2 Gbit"},      {0x8, "4 Gbit"},      {0x4, "10 Gbit"},
    {0x10, "8 Gbit"},    {0x20, "16 Gbit"},    {0x40, "32 Gbit"},    {0x80, "20 Gbit"},
    {0x100, "40 Gbit"},  {0x200, "50 Gbit"},   {0x400, "100 Gbit"},  {0x800, "25 Gbit"},
    {0x1000, "64 Gbit"}, {0x2000, "128 Gbit"}, {0x4000, "256 Gbit"}, {0x8000, "Not Negotiated"},
};

// fc_cos_names.
constexpr Named kClasses[] = {
    {0x2, "Class 1"}, {0x4, "Class 2"}, {0x8, "Class 3"}, {0x10, "Class 4"}, {0x40, "Class 6"},
};

// fc_host statistics files, in HBA_PORTSTATISTICS order.
constexpr const char* kStatFiles[kStatCount] = {
    "seconds_since_last_reset",
    "tx_frames",
    "tx_words",
    "rx_frames",
    "rx_words",
    "lip_count",
    "nos_count",
    "error_frames",
    "dumped_frames",
    "link_failure_count",
    "loss_of_sync_count",
    "loss_of_signal_count",
    "prim_seq_protocol_err_count",
    "invalid_tx_word_count",
    "invalid_crc_count",
};

// The rest of the fc_host statistics group (struct fc_host_statistics after
// the counters above): the simulated adapters count none of them, so they
// read all ones, as a driver that leaves a counter unset shows it.
constexpr const char* kMoreStatFiles[] = {
    "fcp_input_requests",   "fcp_output_requests",       "fcp_control_requests", "fcp_input_megabytes",
    "fcp_output_megabytes", "fcp_packet_alloc_failures", "fcp_packet_aborts",    "fcp_frame_alloc_failures",
    "fc_no_free_exch",      "fc_no_free_exch_xid",       "fc_xid_not_found",     "fc_xid_busy",
    "fc_seq_not_found",     "fc_non_bls_resp",           "cn_sig_warn",          "cn_sig_alarm",
};

// The FPIN counters of struct fc_fpin_stats, in fc_host statistics/ and in
// every remote port's statistics/ (all 0: no FPIN was received).
constexpr const char* kFpinFiles[] = {
    "fpin_cn",
    "fpin_cn_clear",
    "fpin_cn_lost_credit",
    "fpin_cn_credit_stall",
    "fpin_cn_oversubscription",
    "fpin_cn_device_specific",
    "fpin_li",
    "fpin_li_failure_unknown",
    "fpin_li_link_failure_count",
    "fpin_li_loss_of_sync_count",
    "fpin_li_loss_of_signals_count",
    "fpin_li_prim_seq_err_count",
    "fpin_li_invalid_tx_word_count",
    "fpin_li_invalid_crc_count",
    "fpin_li_device_specific",
    "fpin_dn",
    "fpin_dn_unknown",
    "fpin_dn_timeout",
    "fpin_dn_unable_to_route",
    "fpin_dn_device_specific",
};

// Kernel file modes: S_IRUGO, S_IRUGO | S_IWUSR, S_IWUSR.
constexpr mode_t kReadOnly = 0444, kReadWrite = 0644, kWriteOnly = 0200;

// The fc_host attributes a driver may show (its show_host_* flags).
enum HostAttr : uint32_t {
    kPermanentPortName = 1u << 0,
    kSupportedClasses = 1u << 1,
    kSupportedFc4s = 1u << 2,
    kSupportedSpeeds = 1u << 3,
    kMaxframeSize = 1u << 4,
    kSerialNumber = 1u << 5,
    kManufacturer = 1u << 6,
    kModel = 1u << 7,
    kModelDescription = 1u << 8,
    kHardwareVersion = 1u << 9,
    kDriverVersion = 1u << 10,
    kFirmwareVersion = 1u << 11,
    kOptionromVersion = 1u << 12,
    kPortId = 1u << 13,
    kPortType = 1u << 14,
    kPortState = 1u << 15,
    kActiveFc4s = 1u << 16,
    kSpeed = 1u << 17,
    kFabricName = 1u << 18,
    kSymbolicName = 1u << 19,
    kSystemHostname = 1u << 20,
    kAllHostAttrs = (1u << 21) - 1,
};

// Where a driver puts its adapter texts when the fc_host does not show
// them: the scsi_host attributes of its own.
enum class DriverTexts { FcHost, Qla2xxx, Lpfc };

// What the FC transport creates for a driver in Linux 6.1, from the
// driver's fc_function_template: shown host attributes, the optional
// issue_lip and vport_* files, the remote-port attributes it shows, its
// dev_loss_tmo default. node_name and port_name are shown by every driver;
// dev_loss_tmo, tgtid_bind_type, statistics/ and the remote ports' node,
// port, id, roles, state, target id, fast_io_fail_tmo and statistics/ are
// the transport's own and always there.
struct DriverAttrs {
    const char* name; // null: any other driver (shows everything)
    uint32_t host;    // HostAttr bits
    bool issueLip, vports, rportMaxframe, rportClasses;
    unsigned devLossTmo; // the host's dev_loss_tmo
    DriverTexts texts;
    bool moduleEpoch; // MODULE_VERSION("0:" ...)
};

constexpr DriverAttrs kDrivers[] = {
    // qla_attr.c, qla2xxx_transport_functions
    {"qla2xxx",
     kSupportedClasses | kSupportedSpeeds | kPortId | kPortType | kPortState | kSpeed | kFabricName |
         kSymbolicName | kSystemHostname,
     true, true, false, true, 60, DriverTexts::Qla2xxx, false},
    // lpfc_attr.c, lpfc_transport_functions
    {"lpfc",
     kSupportedClasses | kSupportedFc4s | kSupportedSpeeds | kMaxframeSize | kPortId | kPortType |
         kPortState | kActiveFc4s | kSpeed | kFabricName | kSymbolicName | kSystemHostname,
     true, true, true, true, 30, DriverTexts::Lpfc, true},
    // zfcp_scsi.c, zfcp_transport_functions
    {"zfcp",
     kPermanentPortName | kSupportedClasses | kSupportedFc4s | kSupportedSpeeds | kMaxframeSize |
         kSerialNumber | kPortId | kPortType | kPortState | kActiveFc4s | kSpeed,
     false, false, true, true, 60, DriverTexts::FcHost, false},
    {nullptr, kAllHostAttrs, true, true, true, true, 60, DriverTexts::FcHost, false},
};

// The adapter texts drivers show as scsi_host attributes of their own
// ("%s\n" each): qla_attr.c's and lpfc_attr.c's.
struct ScsiHostText {
    DriverTexts texts;
    const char* file;
    std::string Adapter::*field;
};

const ScsiHostText kScsiHostTexts[] = {
    {DriverTexts::Qla2xxx, "driver_version", &Adapter::driverVersion},
    {DriverTexts::Qla2xxx, "fw_version", &Adapter::firmwareVersion},
    {DriverTexts::Qla2xxx, "serial_num", &Adapter::serialNumber},
    {DriverTexts::Qla2xxx, "model_name", &Adapter::model},
    {DriverTexts::Qla2xxx, "model_desc", &Adapter::modelDescription},
    {DriverTexts::Qla2xxx, "optrom_bios_version", &Adapter::optionROMVersion},
    {DriverTexts::Lpfc, "serialnum", &Adapter::serialNumber},
    {DriverTexts::Lpfc, "modelname", &Adapter::model},
    {DriverTexts::Lpfc, "modeldesc", &Adapter::modelDescription},
    {DriverTexts::Lpfc, "fwrev", &Adapter::firmwareVersion},
    {DriverTexts::Lpfc, "hdw", &Adapter::hardwareVersion},
    {DriverTexts::Lpfc, "option_rom_version", &Adapter::optionROMVersion},
};

const DriverAttrs& driverAttrs(const std::string& driver)
{
    for (const DriverAttrs& d : kDrivers)
        if (!d.name || driver == d.name)
            return d;
    return kDrivers[std::size(kDrivers) - 1];
}

std::string enumText(const Named* table, size_t n, uint32_t v, const char* other)
{
    for (size_t i = 0; i < n; i++)
        if (table[i].value == v)
            return std::string(table[i].name) + "\n";
    return std::string(other) + "\n";
}

// get_fc_*_names: every set bit's name joined by ", ".
std::string bitsText(const Named* table, size_t n, uint32_t v, const char* zero)
{
    if (v == 0)
        return std::string(zero) + "\n";
    std::string s;
    for (size_t i = 0; i < n; i++)
        if (table[i].value & v) {
            if (!s.empty())
                s += ", ";
            s += table[i].name;
        }
    return s + "\n";
}

// "0x%llx\n", "0x%06x\n", and for each byte of an FC-4 bitmap "0x%02x ".
std::string hex64(uint64_t v)
{
    return "0x" + hexText(v, 1) + "\n";
}

std::string portId(uint32_t id)
{
    return "0x" + hexText(id & 0xFFFFFF, 6) + "\n";
}

std::string fc4Text(const uint8_t* bits)
{
    std::string s;
    for (int i = 0; i < 32; i++) {
        s += "0x";
        hexPut(s, bits[i], 2);
        s += ' ';
    }
    return s + "\n";
}

// "%s\n" printed into a buffer of `size` bytes (snprintf cuts the end).
std::string textAttr(const std::string& v, size_t size)
{
    std::string s = v + "\n";
    if (s.size() > size - 1)
        s.resize(size - 1);
    return s;
}

// "%.Ns\n" of an INQUIRY field (the kernel keeps the padding).
std::string inqField(const std::vector<uint8_t>& inq, size_t off, size_t n)
{
    std::string s;
    for (size_t i = off; i < off + n && i < inq.size() && inq[i]; i++)
        s += static_cast<char>(inq[i]);
    return s + "\n";
}

std::string rportRoles(const San& san, const KRport& r, uint32_t id)
{
    if ((id & 0xFFFFF0) == 0xFFFFF0) {
        switch (id & 0xF) {
        case 0xE: return "Fabric Port\n";
        case 0xD: return "Fabric Controller\n";
        case 0xC: return "Directory Server\n";
        case 0xB: return "Time Server\n";
        case 0xA: return "Management Server\n";
        default: return "Unknown Fabric Entity\n";
        }
    }
    const PortRef* ref = sanFindPort(san, r.wwn);
    if (!ref || ref->kind == PortKind::Switch)
        return "unknown\n";
    return ref->kind == PortKind::Target ? "FCP Target\n" : "FCP Initiator\n";
}

// Writes the tree, or with a `count` only counts what it would write.
class Writer {
public:
    Writer(const std::string& root, std::string& error, KernelTreeSize* count = nullptr)
        : root_(root), error_(error), count_(count)
    {
    }

    bool ok() const
    {
        return ok_;
    }

    void dir(const std::string& path)
    {
        if (count_) {
            // Each folder once: a folder known has its parents known.
            for (std::string p = path; !p.empty() && dirs_.insert(p).second; p = parent(p))
                count_->inodes++;
            return;
        }
        std::string full = root_ + path;
        for (size_t i = 1; ok_ && i <= full.size(); i++) {
            if (i == full.size() || full[i] == '/') {
                std::string part = full.substr(0, i);
                if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                    fail(part);
            }
        }
    }
    void file(const std::string& path, const void* data, size_t n, mode_t mode = 0444)
    {
        if (!ok_)
            return;
        dir(parent(path));
        if (count_) {
            count_->inodes++;
            count_->pages += (n + kPage - 1) / kPage;
            return;
        }
        std::string full = root_ + path;
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0)
            return fail(full);
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t w = write(fd, p, n);
            if (w <= 0) {
                close(fd);
                return fail(full);
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        close(fd);
    }
    void text(const std::string& path, const std::string& s, mode_t mode = kReadOnly)
    {
        file(path, s.data(), s.size(), mode);
    }
    void bytes(const std::string& path, const std::vector<uint8_t>& b)
    {
        file(path, b.data(), b.size());
    }
    // A symbolic link at `path` to `target` (relative, as sysfs makes them).
    void link(const std::string& path, const std::string& target)
    {
        if (!ok_)
            return;
        dir(parent(path));
        if (count_) {
            // A long target takes a page; a short one lives in the inode.
            count_->inodes++;
            count_->pages += target.size() >= kShortLink ? 1 : 0;
            return;
        }
        std::string full = root_ + path;
        unlink(full.c_str());
        if (symlink(target.c_str(), full.c_str()) != 0)
            fail(full);
    }
    // The relative target of a link at `path` to the absolute `target`,
    // as sysfs writes them ("../../devices/...").
    static std::string rel(const std::string& path, const std::string& target)
    {
        size_t common = 0;
        for (size_t i = 0; i < path.size() && i < target.size() && path[i] == target[i]; i++)
            if (path[i] == '/')
                common = i;
        std::string s;
        for (size_t i = common + 1; i < path.size(); i++)
            if (path[i] == '/')
                s += "../";
        return s + target.substr(common + 1);
    }
    void linkTo(const std::string& path, const std::string& target)
    {
        link(path, rel(path, target));
    }

private:
    static std::string parent(const std::string& p)
    {
        return p.substr(0, p.rfind('/'));
    }
    void fail(const std::string& path)
    {
        if (ok_)
            error_ = "fcsim: cannot write " + path + ": " + std::strerror(errno);
        ok_ = false;
    }
    static constexpr size_t kPage = 4096;
    static constexpr size_t kShortLink = 128;
    std::string root_;
    std::string& error_;
    KernelTreeSize* count_;
    std::unordered_set<std::string> dirs_; // counted folders
    bool ok_ = true;
};

// A class entry /sys/class/<cls>/<name> pointing at the device folder
// `devPath` (below /sys/devices), whose <cls>/<name> sub-folder holds the
// attributes and a `device` link back to the device.
std::string classDevice(Writer& w, const std::string& cls, const std::string& name,
                        const std::string& devPath)
{
    std::string node = devPath + "/" + cls + "/" + name;
    w.dir(node);
    w.link(node + "/device", "../../../" + devPath.substr(devPath.rfind('/') + 1));
    std::string entry = "/sys/class/" + cls + "/" + name;
    w.linkTo(entry, node);
    return node;
}

void devNumber(Writer& w, const std::string& node, unsigned major, unsigned minor)
{
    w.text(node + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
}

// Standard INQUIRY and a VPD page of a LUN through the target port, as the
// SCSI scan reads them; empty when the page is not served.
std::vector<uint8_t> lunPage(const San& san, const KDev& d, bool evpd, uint8_t page)
{
    std::vector<uint8_t> buf(evpd ? 0xFFFF : 255);
    const Target& t = san.targets[d.target];
    ScsiResult r =
        scsiInquiry(san, t, d.targetPort, t.luns[d.lun].lun, evpd ? 1 : 0, page, buf.data(), buf.size());
    if (r.status != 0)
        return {};
    buf.resize(r.length);
    return buf;
}

void writeDevice(Writer& w, const San& san, const KernelLayout& k, const KDev& d,
                 const std::string& targetDir, uint32_t minor)
{
    std::string hctl = kernelHctl(k, d);
    std::string dev = targetDir + "/" + hctl;
    std::vector<uint8_t> inq = lunPage(san, d, false, 0);
    if (inq.size() > 36 && inq.size() > static_cast<size_t>(inq[4]) + 5)
        inq.resize(static_cast<size_t>(inq[4]) + 5);
    uint8_t type = inq.empty() ? 0 : inq[0] & 0x1F;
    int level = inq.size() > 2 ? inq[2] & 7 : 0;
    if (level >= 2 || (level == 1 && inq.size() > 3 && (inq[3] & 0x0F) == 1))
        level++;
    w.text(dev + "/type", std::to_string(type) + "\n");
    w.text(dev + "/scsi_level", std::to_string(level) + "\n");
    w.text(dev + "/vendor", inqField(inq, 8, 8));
    w.text(dev + "/model", inqField(inq, 16, 16));
    w.text(dev + "/rev", inqField(inq, 32, 4));
    w.text(dev + "/state", "running\n");
    w.text(dev + "/device_blocked", "0\n");
    w.bytes(dev + "/inquiry", inq);
    std::vector<uint8_t> pages = lunPage(san, d, true, 0x00);
    for (uint8_t page : {0x80, 0x83}) {
        bool listed = pages.size() > 4 && std::memchr(pages.data() + 4, page, pages.size() - 4);
        std::vector<uint8_t> p = listed ? lunPage(san, d, true, page) : std::vector<uint8_t>();
        if (!p.empty())
            w.bytes(dev + (page == 0x80 ? "/vpd_pg80" : "/vpd_pg83"), p);
    }
    classDevice(w, "scsi_device", hctl, dev);
    w.linkTo("/sys/bus/scsi/devices/" + hctl, dev);
    devNumber(w, classDevice(w, "bsg", hctl, dev), 248, minor);
    devNumber(w, classDevice(w, "scsi_generic", "sg" + std::to_string(d.sg), dev), 21, d.sg);
    if (!d.block.empty()) {
        classDevice(w, "scsi_disk", hctl, dev);
        std::string b = dev + "/block/" + d.block;
        w.dir(b);
        w.link(b + "/device", "../../../" + hctl);
        devNumber(w, b, 8, minor * 16);
        w.linkTo("/sys/class/block/" + d.block, b);
    }
    if (!d.tape.empty()) {
        // st makes eight nodes per drive: stN, stNl, stNm, stNa and the
        // non-rewinding n forms.
        for (const char* pre : {"", "n"})
            for (const char* suf : {"", "l", "m", "a"})
                devNumber(w, classDevice(w, "scsi_tape", pre + d.tape + suf, dev), 9, minor);
    }
}

void writeRport(Writer& w, const San& san, const KernelLayout& k, uint32_t ri, const std::string& hostDir,
                const std::vector<uint32_t>& devs, uint32_t& minor)
{
    const KRport& r = k.rports[ri];
    std::string name = kernelRportName(k, r);
    std::string dir = hostDir + "/" + name;
    const PortInfo* pi = sanPortInfo(san, r.wwn);
    PortInfo none;
    if (!pi)
        pi = &none;
    const DriverAttrs& drv = driverAttrs(san.adapters[k.hosts[r.host].adapter].driverName);
    std::string a = classDevice(w, "fc_remote_ports", name, dir);
    w.text(a + "/port_name", hex64(pi->portWWN ? pi->portWWN : r.wwn));
    w.text(a + "/node_name", hex64(pi->nodeWWN));
    w.text(a + "/port_id", portId(pi->fcId));
    w.text(a + "/roles", rportRoles(san, r, pi->fcId & 0xFFFFFF));
    w.text(a + "/port_state", enumText(kPortStates, std::size(kPortStates), pi->portState, "Unknown"));
    w.text(a + "/scsi_target_id", std::to_string(r.targetId) + "\n");
    if (drv.rportClasses)
        w.text(a + "/supported_classes",
               bitsText(kClasses, std::size(kClasses), pi->classOfService, "unspecified"));
    if (drv.rportMaxframe)
        w.text(a + "/maxframe_size", std::to_string(pi->maxFrameSize) + " bytes\n");
    // Every driver here shows dev_loss_tmo and can set it.
    w.text(a + "/dev_loss_tmo", "30\n", kReadWrite);
    w.text(a + "/fast_io_fail_tmo", "off\n", kReadWrite);
    for (const char* f : kFpinFiles)
        w.text(a + "/statistics/" + f, "0x0\n");
    devNumber(w, classDevice(w, "bsg", name, dir), 248, minor++);
    if (r.targetId < 0)
        return;
    std::string tname = "target" + std::to_string(k.hosts[r.host].number) + ":" + std::to_string(r.channel) +
                        ":" + std::to_string(r.targetId);
    std::string target = dir + "/" + tname;
    w.dir(target);
    w.linkTo("/sys/bus/scsi/devices/" + tname, target);
    // The transport's view of the target (fc_starget attributes).
    std::string t = classDevice(w, "fc_transport", tname, target);
    w.text(t + "/port_name", hex64(pi->portWWN ? pi->portWWN : r.wwn));
    w.text(t + "/node_name", hex64(pi->nodeWWN));
    w.text(t + "/port_id", portId(pi->fcId));
    for (uint32_t di : devs)
        writeDevice(w, san, k, k.devs[di], target, minor++);
}

void writeHost(Writer& w, const San& san, const KernelLayout& k, const KHost& h, const std::string& fnDir,
               const std::vector<std::vector<uint32_t>>& devsOf, uint32_t& minor)
{
    const Adapter& ad = san.adapters[h.adapter];
    const AdapterPort& p = ad.ports[h.port];
    const PortInfo& pi = p.info;
    std::string hn = "host" + std::to_string(h.number);
    std::string hostDir = fnDir + "/" + hn;
    const DriverAttrs& drv = driverAttrs(ad.driverName);
    auto shown = [&](uint32_t attr) { return (drv.host & attr) != 0; };
    std::string f = classDevice(w, "fc_host", hn, hostDir);
    w.text(f + "/port_name", hex64(pi.portWWN));
    w.text(f + "/node_name", hex64(pi.nodeWWN));
    if (shown(kPermanentPortName))
        w.text(f + "/permanent_port_name", hex64(pi.portWWN));
    if (shown(kFabricName)) {
        // qla2xxx shows all ones while no switch was found.
        uint64_t fabric = pi.fabric >= 0                      ? san.fabrics[pi.fabric].wwn
                          : drv.texts == DriverTexts::Qla2xxx ? ~0ull
                                                              : 0;
        w.text(f + "/fabric_name", hex64(fabric));
    }
    if (shown(kPortId))
        w.text(f + "/port_id", portId(pi.fcId));
    if (shown(kPortType))
        w.text(f + "/port_type", enumText(kPortTypes, std::size(kPortTypes), pi.portType, "Other"));
    if (shown(kPortState))
        w.text(f + "/port_state", enumText(kPortStates, std::size(kPortStates), pi.portState, "Unknown"));
    // The FC-HBA header's "not negotiated" speed (5) is the kernel's bit 15.
    uint32_t speed = pi.speed == HBA_PORTSPEED_NOT_NEGOTIATED ? 0x8000 : pi.speed;
    if (shown(kSpeed))
        w.text(f + "/speed", bitsText(kSpeeds, std::size(kSpeeds), speed, "unknown"));
    if (shown(kSupportedSpeeds))
        w.text(f + "/supported_speeds", bitsText(kSpeeds, std::size(kSpeeds), pi.supportedSpeed, "unknown"));
    if (shown(kSupportedClasses))
        w.text(f + "/supported_classes",
               bitsText(kClasses, std::size(kClasses), pi.classOfService, "unspecified"));
    if (shown(kMaxframeSize))
        w.text(f + "/maxframe_size", std::to_string(pi.maxFrameSize) + " bytes\n");
    if (shown(kSupportedFc4s))
        w.text(f + "/supported_fc4s", fc4Text(pi.supportedFc4));
    if (shown(kActiveFc4s))
        w.text(f + "/active_fc4s", fc4Text(pi.activeFc4));
    if (shown(kSymbolicName))
        w.text(f + "/symbolic_name", textAttr(pi.symbolicName, 257));
    if (shown(kSystemHostname))
        w.text(f + "/system_hostname", "\n", drv.texts == DriverTexts::FcHost ? kReadOnly : kReadWrite);
    struct Text {
        uint32_t attr;
        const char* file;
        const std::string& value;
        size_t size; // the kernel's buffer: FC_SERIAL_NUMBER_SIZE + 1, ...
    };
    const Text texts[] = {
        {kSerialNumber, "serial_number", ad.serialNumber, 65},
        {kManufacturer, "manufacturer", ad.manufacturer, 65},
        {kModel, "model", ad.model, 257},
        {kModelDescription, "model_description", ad.modelDescription, 257},
        {kHardwareVersion, "hardware_version", ad.hardwareVersion, 65},
        {kDriverVersion, "driver_version", ad.driverVersion, 65},
        {kFirmwareVersion, "firmware_version", ad.firmwareVersion, 65},
        {kOptionromVersion, "optionrom_version", ad.optionROMVersion, 65},
    };
    for (const Text& t : texts)
        if (shown(t.attr))
            w.text(f + "/" + t.file, textAttr(t.value, t.size));
    // The transport's own attributes, then the driver's optional ones.
    w.text(f + "/dev_loss_tmo", std::to_string(drv.devLossTmo) + "\n", kReadWrite);
    w.text(f + "/tgtid_bind_type", "wwpn (World Wide Port Name)\n", kReadWrite);
    if (drv.issueLip)
        w.text(f + "/issue_lip", "", kWriteOnly);
    if (drv.vports) {
        w.text(f + "/max_npiv_vports", "254\n");
        w.text(f + "/npiv_vports_inuse", "0\n");
        w.text(f + "/vport_create", "", kWriteOnly);
        w.text(f + "/vport_delete", "", kWriteOnly);
    }
    // A port without statistics stands for a driver whose statistics
    // function gives nothing for it (each counter read fails with ENOENT;
    // plain files cannot, so they are left out) and that has no reset (the
    // shim fails a write to reset_statistics with ENOENT).
    std::string st = f + "/statistics/";
    if (p.statsAvailable) {
        for (int i = 0; i < kStatCount; i++)
            w.text(st + kStatFiles[i], hex64(static_cast<uint64_t>(p.stats[i])));
        for (const char* name : kMoreStatFiles)
            w.text(st + name, hex64(~0ull));
        for (const char* name : kFpinFiles)
            w.text(st + name, "0x0\n");
    }
    w.text(st + "reset_statistics", "", kWriteOnly);
    w.linkTo("/sys/bus/scsi/devices/" + hn, hostDir);
    std::string s = classDevice(w, "scsi_host", hn, hostDir);
    w.text(s + "/proc_name", ad.driverName + "\n");
    w.text(s + "/unique_id", std::to_string(h.number) + "\n");
    if (drv.texts == DriverTexts::Lpfc) {
        // LPFC_MODULE_DESC: the driver's name and its version.
        w.text(s + "/lpfc_drvr_version",
               textAttr("Emulex LightPulse Fibre Channel SCSI driver " + ad.driverVersion, 4096));
    }
    for (const ScsiHostText& t : kScsiHostTexts)
        if (t.texts == drv.texts)
            w.text(s + "/" + t.file, textAttr(ad.*t.field, 4096));
    devNumber(w, classDevice(w, "bsg", "fc_" + hn, hostDir), 248, minor++);
    for (uint32_t ri = h.firstRport; ri < h.firstRport + h.rportCount; ri++)
        writeRport(w, san, k, ri, hostDir, devsOf[ri], minor);
}

void writeDevNodes(Writer& w, const KernelLayout& k)
{
    w.dir("/dev/bsg");
    for (const KNode& n : kernelNodes(k))
        w.file(n.path, "", 0, 0600);
}

void writeTree(Writer& w, const San& san, const KernelLayout& k)
{
    // The devices of each remote port, in layout order.
    std::vector<std::vector<uint32_t>> devsOf(k.rports.size());
    for (uint32_t i = 0; i < k.devs.size(); i++)
        devsOf[k.devs[i].rport].push_back(i);
    const std::string rootBus = kernelPciRoot(k.domain);
    uint32_t minor = 0;
    for (uint32_t a = 0; a < san.adapters.size(); a++) {
        const Adapter& ad = san.adapters[a];
        std::string drv = ad.driverName.empty() ? "fcsim" : ad.driverName;
        for (const KHost& h : k.hosts) {
            if (h.adapter != a)
                continue;
            // A root port on bus 0, the adapter's device behind it.
            const std::string bridge =
                rootBus + "/" + hexText(k.domain, 4) + ":00:" + hexText(h.bus, 2) + ".0";
            std::string fn = bridge + "/" + kernelPciName(k, h);
            // The FC-HBA vendor-specific id as PCI vendor (high half) and
            // device (low half).
            std::string id = "0x" + hexText(ad.vendorSpecificID >> 16, 4) + "\n";
            w.text(fn + "/vendor", id);
            w.text(fn + "/subsystem_vendor", id);
            id = "0x" + hexText(ad.vendorSpecificID & 0xFFFF, 4) + "\n";
            w.text(fn + "/device", id);
            w.text(fn + "/subsystem_device", id);
            w.text(fn + "/class", "0x0c0400\n");
            w.text(fn + "/revision", "0x01\n");
            w.linkTo(fn + "/driver", "/sys/bus/pci/drivers/" + drv);
            std::string busEntry = "/sys/bus/pci/devices/" + kernelPciName(k, h);
            w.linkTo(busEntry, fn);
            std::string drvEntry = "/sys/bus/pci/drivers/" + drv + "/" + kernelPciName(k, h);
            w.linkTo(drvEntry, fn);
            writeHost(w, san, k, h, fn, devsOf, minor);
        }
        std::string module = "/sys/bus/pci/drivers/" + drv + "/module";
        w.linkTo(module, "/sys/module/" + drv);
        w.text("/sys/module/" + drv + "/version",
               textAttr((driverAttrs(drv).moduleEpoch ? "0:" : "") + ad.driverVersion, 4096));
    }
    writeDevNodes(w, k);
}

} // namespace

bool kernelWriteTree(const San& san, const KernelLayout& k, const std::string& root, std::string& error)
{
    Writer w(root, error);
    writeTree(w, san, k);
    return w.ok();
}

KernelTreeSize kernelTreeSize(const San& san, const KernelLayout& k)
{
    KernelTreeSize size;
    std::string unused;
    Writer w("", unused, &size);
    writeTree(w, san, k);
    return size;
}

} // namespace fcsim
