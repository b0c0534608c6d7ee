// The fixture host of the library's tests, written as the kernel lays out
// sysfs:
//   card 0000:0b:00, functions .0 (host3) and .1 (host4), driver "qla2xxx"
//     host3: fabric port; rports 0 (disk target, LUNs 0, 16684, 65536 and
//            one above 32 bits), 1 (directory server FFFFFC), 2 (an
//            initiator), 10 (tape target: st0 beside st0l and nst0)
//     host5: an NPIV port on host3
//   card 0000:05:00, function .0 (host9), driver "lpfc", texts only under
//            scsi_host; rport 0 is the management server FFFFFA
//   host7:   no PCI parent, hardly any files
#ifndef QUILL_TESTS_LFC_SAN_H
#define QUILL_TESTS_LFC_SAN_H

#include "lfc_fixture.h"

#include <dirent.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace lfctest {

// Builds a complete fake host out of files, folders and links below a Tree, for tests that compare
// what the library reports with the constants here. buildSan drives the helpers: host() lays down
// a port and its class links, stats() adds counters, rport() a remote port with its bsg node, and
// lun() a SCSI device with its nodes. host() has to run before anything writes below
// sys/class/fc_host/hostN or sys/class/scsi_host/hostN, because those paths are links into
// sys/devices and an earlier write would create a real folder where the link belongs.
constexpr uint64_t kDisk = 0x500a098000001001ull; // target behind host3, scsi target 0
constexpr uint64_t kTape = 0x500104f000abc001ull; // target behind host3, scsi target 1
constexpr uint64_t kInitiator = 0x2100001b32000099ull;
constexpr uint64_t kPort3 = 0x2100001b32000003ull, kPort4 = 0x2100001b32000004ull;
// The digit in a kPort name is the host number that buildSan gives the port.
constexpr uint64_t kPort5 = 0x2f00001b32000005ull, kPort9 = 0x10000090fa000009ull;
constexpr uint64_t kFabric = 0x100000051e0a0001ull;

inline std::string hex(uint64_t v, const char* fmt = "0x%llx\n")
{
    // The longest default text, "0x", 16 digits, a newline and the terminator, takes 20 bytes. A
    // caller's fmt must consume exactly one unsigned long long.
    char b[40];
    std::snprintf(b, sizeof b, fmt, static_cast<unsigned long long>(v));
    return b;
}

inline std::string fc4Text()
{
    std::string s;
    for (int i = 0; i < 32; i++)
        s += i == 2 ? "0x01 " : "0x00 ";
    return s + "\n";
}

// An fc_host with its scsi_host below the device folder `devdir`
// (relative to sys/devices), linked from the classes as the kernel does.
inline void host(Tree& t, const std::string& devdir, unsigned n, uint64_t wwpn, const char* type,
                 uint64_t fabric, uint32_t fcid)
{
    std::string h = "host" + std::to_string(n);
    std::string dev = "sys/devices/" + devdir + "/" + h;
    std::string fc = dev + "/fc_host/" + h;
    // Relative to fc_host/hostN, three levels up is the folder that holds hostN, so the link
    // resolves to the SCSI host itself.
    t.link(fc + "/device", "../../../" + h);
    t.link("sys/class/fc_host/" + h, "../../devices/" + devdir + "/" + h + "/fc_host/" + h);
    t.file(fc + "/port_name", hex(wwpn));
    // Setting one bit derives the node name: 0x21... becomes 0x31.... kPort9 already has that bit,
    // so host9 has equal node and port names.
    t.file(fc + "/node_name", hex(wwpn | 0x1000000000000000ull));
    t.file(fc + "/port_id", hex(fcid, "0x%06llx\n"));
    t.file(fc + "/port_type", std::string(type) + "\n");
    t.file(fc + "/port_state", "Online\n");
    t.file(fc + "/fabric_name", hex(fabric));
    t.file(fc + "/speed", "8 Gbit\n");
    t.file(fc + "/supported_speeds", "4 Gbit, 8 Gbit, 16 Gbit\n");
    t.file(fc + "/supported_classes", "Class 3\n");
    t.file(fc + "/maxframe_size", "2048 bytes\n");
    t.file(fc + "/supported_fc4s", fc4Text());
    t.file(fc + "/active_fc4s", fc4Text());
    t.file(fc + "/symbolic_name", "QLE2562 FW:v8.07.00 DVR:v10.02.08.200-k\n");
    t.link("sys/class/scsi_host/" + h, "../../devices/" + devdir + "/" + h + "/scsi_host/" + h);
    // The class link above dangles until this folder exists; buildSan later writes model and
    // firmware files through it.
    t.dir(dev + "/scsi_host/" + h);
}

// Writes through the class link, so host() must have made port n first.
inline void stats(Tree& t, unsigned n)
{
    std::string d = "sys/class/fc_host/host" + std::to_string(n) + "/statistics/";
    const char* names[] = {"seconds_since_last_reset",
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
                           "invalid_crc_count"};
    // Values run from 1 to 15 in list order, so a test can tell which file a counter came from:
    // tx_words is 3, link_failure_count is 10 (written as 0xa).
    uint64_t v = 1;
    for (const char* f : names)
        t.file(d + f, hex(v++));
}

// The device folder of fc_host N, relative to the root ("sys/devices/...").
inline std::string hostDevice(Tree& t, unsigned h)
{
    char real[4096];
    std::string cls = t.root() + "/sys/class/fc_host/host" + std::to_string(h) + "/device";
    if (!realpath(cls.c_str(), real))
        return std::string();
    return std::string(real).substr(t.root().size() + 1);
}

// A remote port below its host's device folder, linked from its class.
inline void rport(Tree& t, unsigned h, unsigned n, uint64_t wwpn, uint32_t fcid, const char* roles,
                  long target)
{
    std::string name = "rport-" + std::to_string(h) + ":0-" + std::to_string(n);
    std::string dev = hostDevice(t, h) + "/" + name;
    t.link(dev + "/fc_remote_ports/" + name + "/device", "../../../" + name);
    t.link("sys/class/fc_remote_ports/" + name, "../../" + dev.substr(4) + "/fc_remote_ports/" + name);
    std::string d = "sys/class/fc_remote_ports/" + name + "/";
    t.file(d + "port_name", hex(wwpn));
    t.file(d + "node_name", hex(wwpn | 0x0200000000000000ull));
    t.file(d + "port_id", hex(fcid, "0x%06llx\n"));
    t.file(d + "roles", std::string(roles) + "\n");
    t.file(d + "port_state", "Online\n");
    t.file(d + "scsi_target_id", std::to_string(target) + "\n");
    t.file(d + "supported_classes", "Class 3\n");
    t.file(d + "maxframe_size", "2048 bytes\n");
    t.dir("dev/bsg");
    t.file("dev/bsg/" + name, "");
}

// The device folder of SCSI device H:0:T:L below the remote port of
// target T ("sys/devices/.../rport-H:0-N/targetH:0:T/H:0:T:L"), or "".
inline std::string lunDevice(Tree& t, const std::string& hctl)
{
    unsigned h = 0, c = 0, id = 0;
    if (std::sscanf(hctl.c_str(), "%u:%u:%u", &h, &c, &id) != 3)
        return std::string();
    std::string cls = t.root() + "/sys/class/fc_remote_ports/";
    DIR* d = opendir(cls.c_str());
    std::string found;
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.compare(0, 6 + std::to_string(h).size() + 1, "rport-" + std::to_string(h) + ":") != 0)
            continue;
        std::string tid;
        int fd = open((cls + n + "/scsi_target_id").c_str(), O_RDONLY);
        char buf[32] = {0};
        if (fd >= 0 && read(fd, buf, sizeof buf - 1) > 0)
            tid = buf;
        if (fd >= 0)
            close(fd);
        if (tid == std::to_string(id) + "\n")
            found = n;
    }
    if (d)
        closedir(d);
    if (found.empty())
        return found;
    std::string rdev = hostDevice(t, h) + "/" + found;
    return rdev + "/target" + std::to_string(h) + ":" + std::to_string(c) + ":" + std::to_string(id) + "/" +
           hctl;
}

// A SCSI device H:C:T:L with its nodes: "sdX", "st0" (tape), "sgN".
inline void lun(Tree& t, const std::string& hctl, const std::string& block, const std::string& sg,
                bool tape = false)
{
    std::string dev = lunDevice(t, hctl);
    ASSERT_FALSE(dev.empty()) << hctl;
    t.link(dev + "/scsi_device/" + hctl + "/device", "../../../" + hctl);
    t.link("sys/class/scsi_device/" + hctl, "../../" + dev.substr(4) + "/scsi_device/" + hctl);
    std::string d = "sys/class/scsi_device/" + hctl + "/device/";
    t.file(d + "type", tape ? "1\n" : "0\n");
    if (!block.empty()) {
        t.dir(d + "block/" + block);
        t.file("dev/" + block, "");
    }
    if (tape) {
        for (const char* n : {"st0l", "nst0", "st0", "st0m", "nst0a"})
            t.dir(d + "scsi_tape/" + n);
    }
    if (!sg.empty()) {
        t.dir(d + "scsi_generic/" + sg);
        t.file("dev/" + sg, "");
    }
}

// Removes a device or remote port as the kernel does: its device folder
// and its class link (`cls` "scsi_device" or "fc_remote_ports").
inline void unplug(Tree& t, const char* cls, const std::string& name)
{
    std::string link = "sys/class/" + std::string(cls) + "/" + name;
    char real[4096];
    if (realpath((t.root() + "/" + link).c_str(), real)) {
        std::string r(real);
        // .../<device>/<cls>/<name>: the device folder is two levels up.
        r = r.substr(0, r.rfind('/'));
        r = r.substr(0, r.rfind('/'));
        t.remove(r.substr(t.root().size() + 1));
    }
    t.remove(link);
}

inline void buildSan(Tree& t)
{
    // The function suffix is left off so the loop can append .0 and .1 for the two functions of
    // one card.
    const std::string card = "pci0000:00/0000:00:03.0/0000:0b:00";
    for (const char* fn : {".0", ".1"}) {
        std::string f = "sys/devices/" + card + fn + "/";
        t.file(f + "vendor", "0x1077\n");
        t.file(f + "device", "0x2532\n");
        t.file(f + "revision", "0x02\n");
        t.link(f + "driver", "../../../../bus/pci/drivers/qla2xxx");
    }
    t.dir("sys/bus/pci/drivers/qla2xxx");
    t.file("sys/module/qla2xxx/version", "10.02.08.200-k\n");
    // Listed out of order: the adapter's ports still come in function order.
    host(t, card + ".1", 4, kPort4, "Point-To-Point (direct nport connection)", 0, 0x0000e8);
    host(t, card + ".0", 3, kPort3, "NPort (fabric via point-to-point)", kFabric, 0x010200);
    stats(t, 3);
    std::string fc3 = "sys/class/fc_host/host3/";
    t.file(fc3 + "manufacturer", "QLogic Corporation\n");
    t.file(fc3 + "model", "QLE2562\n");
    t.file(fc3 + "serial_number", "RFD1234K56789\n");
    t.file(fc3 + "firmware_version", "8.07.00 (d0d5)\n");
    t.file(fc3 + "driver_version", "\n"); // empty: the module's version
    t.file("sys/class/scsi_host/host3/model_desc", "QLogic 8Gb FC Dual-port HBA\n");
    t.file("sys/class/scsi_host/host3/optrom_bios_version", "3.28\n");

    // This port lies below host3 and so shares its PCI function, yet the tests expect it as an
    // adapter of its own.
    host(t, card + ".0/host3/vport-3:0-0", 5, kPort5, "NPIV VPORT", kFabric, 0x010201);
    host(t, "platform/fcoe-ctlr.0", 7, 0x2000000000000007ull, "Unknown", 0, 0);
    // Removed after host() wrote them. What stays includes the port name, from which the test's
    // adapter name is formed.
    for (const char* f : {"speed", "supported_speeds", "maxframe_size", "supported_fc4s", "symbolic_name",
                          "fabric_name", "port_state"})
        t.remove("sys/devices/platform/fcoe-ctlr.0/host7/fc_host/host7/" + std::string(f));

    const std::string card2 = "pci0000:00/0000:00:02.0/0000:05:00.0";
    t.file("sys/devices/" + card2 + "/vendor", "0x10df\n");
    t.file("sys/devices/" + card2 + "/device", "0xf100\n");
    t.file("sys/devices/" + card2 + "/revision", "0x03\n");
    t.link("sys/devices/" + card2 + "/driver", "../../../bus/pci/drivers/lpfc");
    t.dir("sys/bus/pci/drivers/lpfc");
    host(t, card2, 9, kPort9, "NPort (fabric via point-to-point)", kFabric, 0x020300);
    t.file("sys/class/scsi_host/host9/modelname", "LPe12002\n");
    t.file("sys/class/scsi_host/host9/serialnum", "VM12345678\n");
    t.file("sys/class/scsi_host/host9/fwrev", "2.01A12 (U3D2.01A12)\n");
    t.file("sys/class/scsi_host/host9/lpfc_drvr_version",
           "Emulex LightPulse Fibre Channel SCSI driver 14.0\n");
    // The tests send CT requests through this port when host9's own bsg node refuses them.
    rport(t, 9, 0, 0x2001000dec000001ull, 0xfffffa, "Management Server", -1);

    rport(t, 3, 0, kDisk, 0x010300, "FCP Target", 0);
    rport(t, 3, 1, 0x2001000dec000002ull, 0xfffffc, "Directory Server", -1);
    rport(t, 3, 2, kInitiator, 0x010400, "FCP Initiator", -1);
    // Number 10 sorts before 2 as text, so this entry shows whether ports are ordered by number.
    rport(t, 3, 10, kTape, 0x010500, "FCP Target", 1);
    // Just host3 and host9 get a host bsg node; host4, host5 and host7 have none.
    t.file("dev/bsg/fc_host3", "");
    t.file("dev/bsg/fc_host9", "");
    lun(t, "3:0:0:0", "sda", "sg0");
    // 16684 is 0x412C, that is 0x4000 plus 300: flat addressing of LUN 300.
    lun(t, "3:0:0:16684", "sdb", "sg1");
    // No sg name, so SG_IO for this LUN has to use the disk node.
    lun(t, "3:0:0:65536", "sdc", "");
    // 4294967296 is 2 to the power 32, one more than a 32-bit LUN field can hold.
    lun(t, "3:0:0:4294967296", "sdd", "sg5");
    lun(t, "3:0:1:0", "", "sg3", true);
}

} // namespace lfctest

#endif
