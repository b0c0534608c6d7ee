// The Linux view of a simulated SAN: SCSI hosts, PCI functions, remote
// ports and attached SCSI devices (see kernel_layout.h).
#include "kernel_layout.h"

#include <ctime>
#include <hbaapi.h>

#include <cstdio>
#include <map>
#include <set>
#include <string_view>

namespace fcsim {

namespace {

// Statuses a fault may give that a kernel can produce: a failed ioctl
// (ERROR), a SCSI status (CHECK CONDITION, BUSY), a host status (no
// connection, time-out) or an ELS reject.
bool kernelCanAnswer(const Fault& f)
{
    // A CT answer carries its own accept or reject, so an API status beside it could not reach the
    // caller, except for OK.
    if (f.hasCt)
        return !f.hasStatus || f.status == HBA_STATUS_OK;
    // Sense data travels only with CHECK CONDITION, so a different status would contradict it.
    if (f.hasSense)
        return !f.hasStatus || f.status == HBA_STATUS_SCSI_CHECK_CONDITION;
    switch (f.status) {
    case HBA_STATUS_ERROR:
    case HBA_STATUS_ERROR_BUSY:
    case HBA_STATUS_ERROR_TRY_AGAIN:
    case HBA_STATUS_ERROR_UNAVAILABLE:
    case HBA_STATUS_ERROR_ELS_REJECT: return true;
    default: return false;
    }
}

// Stops at the first fault the simulated kernel could not apply and names its position and the
// first reason found. Refusing at start is better than a fault that silently has no effect.
bool checkFaults(const San& san, std::string& error)
{
    for (size_t i = 0; i < san.faults.size(); i++) {
        const Fault& f = san.faults[i];
        const char* why = nullptr;
        if (!f.calls.empty())
            why = "is keyed by call";
        else if (f.hasAdapter)
            why = "is keyed by adapter";
        else if (f.hasPort)
            why = "is keyed by port";
        else if (!kernelCanAnswer(f))
            why = "gives a status no kernel answer can carry";
        if (why) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "fcsim: %s: faults[%zu] %s; the simulated kernel applies only SCSI, CT and RNID "
                          "faults keyed by target, LUN, page or command",
                          san.source.c_str(), i, why);
            error = buf;
            return false;
        }
    }
    return true;
}

// Host number from an OS device name "/sys/class/fc_host/hostN", or -1.
long hostFromName(const std::string& name)
{
    std::string_view v(name);
    constexpr std::string_view prefix = "/sys/class/fc_host/host";
    // Demands one to six characters after the prefix, so the number stays below 1000000 and cannot
    // overflow. "host12" gives 12; a bare "host" gives -1.
    if (v.substr(0, prefix.size()) != prefix || v.size() == prefix.size() || v.size() > prefix.size() + 6)
        return -1;
    long n = 0;
    for (char c : v.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "/dev/sdX" -> "sdX", "/dev/stN" -> "stN", "/dev/sgN" -> N; else empty/-1.
bool deviceKind(const std::string& name, std::string_view prefix)
{
    std::string_view v(name);
    if (v.substr(0, prefix.size()) != prefix || v.size() == prefix.size())
        return false;
    for (char c : v.substr(prefix.size())) {
        // Disks end in letters and the others in digits, so "/dev/sdab" passes and the partition
        // "/dev/sda1" does not. The result is only yes or no; the caller cuts off the prefix
        // itself.
        bool ok = prefix == "/dev/sd" ? (c >= 'a' && c <= 'z') : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

// One mapping entry, explicit or made from "auto".
struct MapEntry {
    Wwn target;
    // Position in the target's LUN list, not the LUN value.
    uint32_t lunIndex;
    std::string os;
    uint32_t bus, id;
};

std::vector<MapEntry> portMappings(const San& san, const AdapterPort& p)
{
    std::vector<MapEntry> out;
    if (!p.autoMappings) {
        for (const Mapping& m : p.mappings)
            out.push_back({m.target, m.lunIndex, m.osDeviceName, m.scsiBus, m.scsiTarget});
        return out;
    }
    // k runs on across targets and picks the disk name, while id counts target ports. Two targets
    // with 2 LUNs each use names base+0 and base+1 with id 0, then base+2 and base+3 with id 1.
    uint32_t k = 0, id = 0;
    for (Wwn w : p.discovered) {
        const PortRef* r = sanFindPort(san, w);
        // Discovered ports that are not targets use up neither an id nor a name.
        if (!r || r->kind != PortKind::Target)
            continue;
        const Target& t = san.targets[r->a];
        for (uint32_t li = 0; li < t.luns.size(); li++, k++)
            out.push_back({w, li, "/dev/" + diskName(p.autoDeviceBase + k), 0, id});
        id++;
    }
    return out;
}

} // namespace

// Reverses the order of the four 16-bit levels, so the first level of the FCP LUN lands in the low
// bits, as Linux numbers LUNs. 0001000000000000h becomes 1, and 4001000200000000h becomes 24001h.
uint64_t kernelLinuxLun(uint64_t fcpLun)
{
    uint64_t l = 0;
    for (int level = 0; level < 4; level++) {
        uint64_t word = (fcpLun >> (48 - 16 * level)) & 0xFFFF;
        l |= word << (16 * level);
    }
    return l;
}

KBsgSupport kernelBsgSupport(const std::string& driver)
{
    // The bsg dispatch of the Linux 6.1 drivers.
    KBsgSupport s;
    // Only the differences are set; a driver not named here keeps the defaults of KBsgSupport.
    if (driver == "lpfc") {
        s.hostCt = false;
        s.hostEls = false;
    } else if (driver == "qla2xxx") {
        s.rportCt = false;
    }
    return s;
}

// Works in stages, each relying on the one before: hosts are numbered, then each host gets its
// remote ports and pending devices, and only when all devices are known are node names given out.
// On false, error says why and out may be partly filled.
bool kernelLayout(const San& san, KernelLayout& out, std::string& error)
{
    out = KernelLayout();
    out.domain = 0x0100;
    if (!checkFaults(san, error))
        return false;
    std::set<uint32_t> hostNumbers;
    uint32_t global = 0;
    for (uint32_t a = 0; a < san.adapters.size(); a++) {
        const Adapter& ad = san.adapters[a];
        // A PCI function number has 3 bits, and each port becomes one function.
        if (ad.ports.size() > 8) {
            error = "fcsim: " + san.source + ": adapter " + ad.name +
                    " has more than 8 ports, more than the functions of one PCI device";
            return false;
        }
        for (uint32_t p = 0; p < ad.ports.size(); p++, global++) {
            KHost h;
            h.adapter = a;
            h.port = p;
            long n = hostFromName(ad.ports[p].info.osDeviceName);
            // A number taken from the SAN is used if still free, otherwise counting starts at the
            // port's overall position plus 1. If the first port has no name it gets 1, and a
            // second port named host1 then becomes host2.
            h.number = n >= 0 && !hostNumbers.count(static_cast<uint32_t>(n)) ? static_cast<uint32_t>(n)
                                                                              : global + 1;
            while (hostNumbers.count(h.number))
                h.number++;
            hostNumbers.insert(h.number);
            // Each adapter sits on a PCI bus of its own, counted from 1.
            h.bus = a + 1;
            h.function = p;
            out.hosts.push_back(h);
        }
    }
    std::set<std::string> disks, tapes;
    std::set<uint32_t> sgs;
    struct Pending {
        KDev dev;
        std::string os;
    };
    std::vector<Pending> pending;
    for (uint32_t hi = 0; hi < out.hosts.size(); hi++) {
        // The reference stays valid because no host is added in this loop.
        KHost& h = out.hosts[hi];
        const AdapterPort& p = san.adapters[h.adapter].ports[h.port];
        std::vector<MapEntry> maps = portMappings(san, p);
        // Bus and target number of each target port, from its mappings.
        std::map<Wwn, std::pair<uint32_t, uint32_t>> ids;
        // Bus and target pairs in use on this host. Two target ports may not share one, and one
        // target port may not have two, because a SCSI address must lead to exactly one remote
        // port.
        std::set<std::pair<uint32_t, uint32_t>> taken;
        for (const MapEntry& m : maps) {
            auto it = ids.find(m.target);
            if (it == ids.end()) {
                if (!taken.insert({m.bus, m.id}).second) {
                    error = "fcsim: " + san.source + ": port " + wwnText(p.info.portWWN) +
                            ": two target ports mapped to SCSI bus/target " + std::to_string(m.bus) + "/" +
                            std::to_string(m.id);
                    return false;
                }
                ids.emplace(m.target, std::make_pair(m.bus, m.id));
            } else if (it->second != std::make_pair(m.bus, m.id)) {
                error = "fcsim: " + san.source + ": port " + wwnText(p.info.portWWN) + ": target " +
                        wwnText(m.target) + " mapped with two SCSI bus/target numbers";
                return false;
            }
        }
        // Targets without mappings still get a target id (no LUN attached).
        uint32_t nextId = 0;
        // The remote ports of a host lie next to each other in out.rports, so first index and
        // count describe them. Their numbers restart at 0 for each host.
        h.firstRport = static_cast<uint32_t>(out.rports.size());
        for (Wwn w : p.discovered) {
            KRport r;
            r.host = hi;
            r.number = static_cast<uint32_t>(out.rports.size()) - h.firstRport;
            r.wwn = w;
            const PortRef* ref = sanFindPort(san, w);
            if (ref && ref->kind == PortKind::Target) {
                auto it = ids.find(w);
                if (it != ids.end()) {
                    r.channel = it->second.first;
                    r.targetId = static_cast<int>(it->second.second);
                } else {
                    // Takes the lowest free id on bus 0, after all mapped ones are known: with 0/0
                    // and 0/2 mapped, the first such target gets 1 and the next 3.
                    while (taken.count({0, nextId}))
                        nextId++;
                    taken.insert({0, nextId});
                    r.targetId = static_cast<int>(nextId);
                }
            }
            out.rports.push_back(r);
        }
        h.rportCount = static_cast<uint32_t>(out.rports.size()) - h.firstRport;
        // The key holds the remote port index above bit 16 and the LUN index below, which needs
        // LUN indexes under 65536. The first mapping of a LUN wins, and with it its device name.
        std::set<uint32_t> lunsSeen;
        for (const MapEntry& m : maps) {
            uint32_t ri = h.firstRport;
            while (ri < h.firstRport + h.rportCount && out.rports[ri].wwn != m.target)
                ri++;
            const PortRef* ref = sanFindPort(san, m.target);
            // A mapping to a port that this host has not discovered, or that is no target, yields
            // no device and no error.
            if (ri == h.firstRport + h.rportCount || !ref || ref->kind != PortKind::Target)
                continue;
            KDev d;
            d.rport = ri;
            d.target = ref->a;
            d.targetPort = ref->b;
            d.lun = m.lunIndex;
            d.linuxLun = kernelLinuxLun(san.targets[ref->a].luns[m.lunIndex].lun);
            // One device per LUN of a remote port.
            if (!lunsSeen.insert(ri * 0x10000u + m.lunIndex).second)
                continue;
            // Held back with its wanted name, because a later host may claim a name that an
            // automatic choice would take now.
            pending.push_back({d, m.os});
        }
    }
    // Names the SAN gives first, then the free ones in device order.
    for (Pending& pd : pending) {
        // insert() reports whether the name was still free. A second device asking for the same
        // name stays without it.
        if (deviceKind(pd.os, "/dev/sd") && disks.insert(pd.os.substr(5)).second)
            pd.dev.block = pd.os.substr(5);
        else if (deviceKind(pd.os, "/dev/st") && tapes.insert(pd.os.substr(5)).second)
            pd.dev.tape = pd.os.substr(5);
        else if (deviceKind(pd.os, "/dev/sg") && sgs.insert(std::stoul(pd.os.substr(7))).second)
            pd.dev.sg = static_cast<uint32_t>(std::stoul(pd.os.substr(7))) + 1; // +1: named
    }
    uint32_t nextSg = 0, nextDisk = 0, nextTape = 0;
    for (Pending& pd : pending) {
        const Target& t = san.targets[pd.dev.target];
        // A missing profile or missing inquiry data counts as type 0, a disk.
        uint8_t type = t.luns[pd.dev.lun].profile < san.profiles.size() &&
                               !san.profiles[t.luns[pd.dev.lun].profile].inquiry.empty()
                           ? san.profiles[t.luns[pd.dev.lun].profile].inquiry[0] & 0x1F
                           : 0;
        // Automatic nodes are only for devices that asked for no name. One whose wish was taken or
        // not understood keeps just its sg number, as do types without a disk or tape driver here.
        bool named = !pd.dev.block.empty() || !pd.dev.tape.empty() || pd.dev.sg > 0;
        if (!named && pd.os.empty()) {
            // An unnamed LUN gets the node its upper driver would make.
            if (type == 0 || type == 7 || type == 0x0E) {
                while (disks.count(diskName(nextDisk)))
                    nextDisk++;
                pd.dev.block = diskName(nextDisk);
                disks.insert(pd.dev.block);
            } else if (type == 1) {
                while (tapes.count("st" + std::to_string(nextTape)))
                    nextTape++;
                pd.dev.tape = "st" + std::to_string(nextTape);
                tapes.insert(pd.dev.tape);
            }
        }
        // Until here sg held the number plus 1, so that 0 could mean unnamed: "/dev/sg0" was
        // stored as 1 and now becomes 0. The others take the lowest free number.
        if (pd.dev.sg > 0) {
            pd.dev.sg--;
        } else {
            while (sgs.count(nextSg))
                nextSg++;
            pd.dev.sg = nextSg;
            sgs.insert(nextSg);
        }
        out.devs.push_back(pd.dev);
    }
    return true;
}

// Linux SCSI address as host:channel:target:lun; host 1, channel 0, target 2, LUN 3 gives
// "1:0:2:3".
std::string kernelHctl(const KernelLayout& k, const KDev& d)
{
    const KRport& r = k.rports[d.rport];
    char buf[80];
    std::snprintf(buf, sizeof buf, "%u:%u:%d:%llu", k.hosts[r.host].number, r.channel, r.targetId,
                  static_cast<unsigned long long>(d.linuxLun));
    return buf;
}

// The last part is the remote port's number within its host, not its SCSI target id, so ports that
// are no targets have a name too.
std::string kernelRportName(const KernelLayout& k, const KRport& r)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "rport-%u:%u-%u", k.hosts[r.host].number, r.channel, r.number);
    return buf;
}

std::string kernelPciName(const KernelLayout& k, const KHost& h)
{
    return hexText(k.domain, 4) + ":" + hexText(h.bus, 2) + ":00." + std::to_string(h.function);
}

std::string kernelPciRoot(uint32_t domain)
{
    return "/sys/devices/pci" + hexText(domain, 4) + ":00";
}

// Lists the device nodes of the layout. The index in each node refers to hosts, rports or devs,
// depending on its kind, so the nodes are only valid for this layout.
std::vector<KNode> kernelNodes(const KernelLayout& k)
{
    std::vector<KNode> out;
    for (uint32_t i = 0; i < k.hosts.size(); i++)
        out.push_back({"/dev/bsg/fc_host" + std::to_string(k.hosts[i].number), KNodeKind::FcHost, i});
    for (uint32_t i = 0; i < k.rports.size(); i++)
        out.push_back({"/dev/bsg/" + kernelRportName(k, k.rports[i]), KNodeKind::Rport, i});
    for (uint32_t i = 0; i < k.devs.size(); i++) {
        const KDev& d = k.devs[i];
        // Several nodes may lead to one device: sg and bsg exist for each, disk and tape nodes
        // only where a name was given.
        out.push_back({"/dev/sg" + std::to_string(d.sg), KNodeKind::Dev, i});
        out.push_back({"/dev/bsg/" + kernelHctl(k, d), KNodeKind::Dev, i});
        if (!d.block.empty())
            out.push_back({"/dev/" + d.block, KNodeKind::Dev, i});
        // A tape has two nodes: st0 rewinds when it is closed, nst0 leaves the tape where it is.
        if (!d.tape.empty())
            for (const char* pre : {"", "n"})
                out.push_back({"/dev/" + std::string(pre) + d.tape, KNodeKind::Dev, i});
    }
    return out;
}

} // namespace fcsim
