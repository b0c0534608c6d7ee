// Reading sysfs below the root prefix: FC hosts grouped into adapters,
// remote ports, attached SCSI devices and their device nodes.
#include "lfc_sys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the scope ends, an exception's path included.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        close(fd);
    }
};

} // namespace

LfcState& lfc_getState()
{
    // Destroyed when the wrapper unloads the library: nothing of it outlives
    // lfc_freeLibrary and dlclose.
    static LfcState s;
    return s;
}

std::string lfc_makePath(const std::string& rel)
{
    return lfc_getState().root + rel;
}

bool lfc_readFile(const std::string& path, std::string* out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    FdCloser closer {fd};
    out->clear();
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0 || out->size() > (1u << 20))
            break;
        out->append(buf, static_cast<size_t>(n));
    }
    return ok;
}

std::string lfc_readAttr(const std::string& path)
{
    std::string s;
    if (!lfc_readFile(path, &s))
        return std::string();
    s.resize(lfc_trim(s).size());
    return s;
}

bool lfc_readAttrHex(const std::string& path, uint64_t* out)
{
    std::string s;
    return lfc_readFile(path, &s) && lfc_parseHex(s, out);
}

std::vector<std::string> lfc_listDir(const std::string& path)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(path.c_str()), closedir);
    if (!d)
        return names;
    while (struct dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.')
            continue;
        names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool lfc_exists(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    return stat(path.c_str(), &st) == 0;
}

namespace {

void traceText(const char* fmt, va_list ap)
{
    char msg[512];
    vsnprintf(msg, sizeof msg, fmt, ap);
    LfcTraceFn fn = lfc_getState().traceFn;
    if (fn)
        fn(msg);
    else {
        // The log socket is closed again at once: nothing stays open.
        syslog(LOG_DEBUG, "quill linuxfc: %s", msg);
        closelog();
    }
}

} // namespace

void lfc_trace(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    traceText(fmt, ap);
    va_end(ap);
}

void lfc_traceOnce(const std::string& key, const char* fmt, ...)
{
    if (!lfc_getState().traced.insert(key).second)
        return;
    va_list ap;
    va_start(ap, fmt);
    traceText(fmt, ap);
    va_end(ap);
}

bool lfc_readPortNames(const std::string& dir, uint64_t* portName, uint64_t* nodeName)
{
    if (lfc_readAttrHex(dir + "port_name", portName) && lfc_readAttrHex(dir + "node_name", nodeName))
        return true;
    lfc_traceOnce("names " + dir, "%s: port_name or node_name missing or unreadable, port left out",
                  dir.c_str());
    return false;
}

namespace {

// Decimal number filling the whole text.
bool parseUnsigned(std::string_view s, uint64_t* out)
{
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the loop needs no
    // overflow check. Signs and blanks are refused as non-digits.
    if (s.empty() || s.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// Splits "a<sep>b<sep>..." into exactly n decimal numbers.
bool parseNumbers(std::string_view s, char sep, uint64_t* out, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // The last number takes all the remaining text, so a surplus separator fails in
        // parseUnsigned: with n = 4, "2:0:3:1" gives 2, 0, 3, 1, while "2:0:3:1:5" fails on "1:5".
        // Numbers before the failing one are already written to out.
        size_t cut = i + 1 < n ? s.find(sep) : s.size();
        if (cut == std::string_view::npos || !parseUnsigned(s.substr(0, cut), &out[i]))
            return false;
        s.remove_prefix(i + 1 < n ? cut + 1 : cut);
    }
    return true;
}

// The real path of the PCI function a device sits under, or "".
std::string pciAncestor(const std::string& devicePath)
{
    char real[PATH_MAX];
    if (!realpath(devicePath.c_str(), real))
        return std::string();
    std::string p(real);
    while (!p.empty()) {
        size_t slash = p.rfind('/');
        if (slash == std::string::npos)
            break;
        std::string_view base(p.c_str() + slash + 1);
        if (lfc_isPciAddress(base))
            return p;
        if (base == "devices") // the top of the device tree
            break;
        p.resize(slash);
    }
    return std::string();
}

// What lfc_enumerate collects about each host before grouping. pciAddr is empty exactly when pci
// is, and portName 0 means that the name could not be read.
struct HostInfo {
    unsigned host;
    std::string pci;     // real path of the PCI function, or ""
    std::string pciAddr; // its base name
    bool vport;
    uint64_t portName;
};

// Always 16 lower-case digits with leading zeros, so the same WWN gives the same adapter name.
std::string wwnName(uint64_t w)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w));
    return buf;
}

} // namespace

std::string lfc_makeHostDir(unsigned host)
{
    return lfc_makePath("sys/class/fc_host/host" + std::to_string(host) + "/");
}

void lfc_enumerateAdapters(LfcState& s)
{
    if (s.enumerated)
        return;
    // Built aside and swapped in: an allocation failure leaves no half list.
    std::vector<LfcAdapter> adapters;
    std::vector<HostInfo> hosts;
    for (const std::string& n : lfc_listDir(lfc_makePath("sys/class/fc_host"))) {
        uint64_t no;
        if (n.compare(0, 4, "host") != 0 || !parseUnsigned(std::string_view(n).substr(4), &no) ||
            no > UINT_MAX)
            continue;
        HostInfo h {static_cast<unsigned>(no), "", "", false, 0};
        std::string dir = lfc_makeHostDir(h.host);
        uint64_t nodeName;
        if (!lfc_readPortNames(dir, &h.portName, &nodeName))
            continue;
        h.vport = lfc_readAttr(dir + "port_type") == "NPIV VPORT";
        h.pci = pciAncestor(dir + "device");
        if (!h.pci.empty())
            h.pciAddr = h.pci.substr(h.pci.rfind('/') + 1);
        hosts.push_back(h);
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const HostInfo& a, const HostInfo& b) { return a.host < b.host; });

    // Physical ports on functions of one PCI device: one adapter, ports in
    // function order (host number within one function).
    std::vector<const HostInfo*> pciHosts;
    for (const HostInfo& h : hosts)
        if (!h.vport && !h.pciAddr.empty())
            pciHosts.push_back(&h);
    std::stable_sort(pciHosts.begin(), pciHosts.end(),
                     [](const HostInfo* a, const HostInfo* b) { return a->pciAddr < b->pciAddr; });
    for (const HostInfo* h : pciHosts) {
        std::string device = h->pciAddr.substr(0, 10); // dddd:bb:dd
        std::string name = "linuxfc-" + device;
        if (adapters.empty() || adapters.back().name != name) {
            LfcAdapter a;
            a.name = name;
            a.pciFunction = h->pci;
            adapters.push_back(a);
        }
        adapters.back().hosts.push_back(h->host);
    }
    // A port without PCI parent, and each virtual port: an adapter each.
    for (const HostInfo& h : hosts) {
        if (!h.vport && !h.pciAddr.empty())
            continue;
        LfcAdapter a;
        a.name = std::string(h.vport ? "linuxfc-vport-" : "linuxfc-port-") + wwnName(h.portName);
        a.pciFunction = h.pci;
        a.hosts.push_back(h.host);
        adapters.push_back(a);
    }
    s.adapters.swap(adapters);
    s.enumerated = true;
}

namespace {

// "rport-H:C-N" -> its three numbers.
bool parseRportName(std::string_view v, uint64_t num[3])
{
    if (v.substr(0, 6) != "rport-")
        return false;
    v.remove_prefix(6);
    size_t colon = v.find(':'), dash = v.find('-');
    if (colon == std::string_view::npos || dash == std::string_view::npos || dash < colon)
        return false;
    std::string flat(v);
    flat[colon] = ' ';
    flat[dash] = ' ';
    return parseNumbers(flat, ' ', num, 3) && num[0] <= UINT_MAX && num[1] <= UINT_MAX && num[2] <= UINT_MAX;
}

std::string rportDir(const std::string& name)
{
    return lfc_makePath("sys/class/fc_remote_ports/" + name + "/");
}

// Every file of one remote port into r; false (traced once) for a port
// without readable names, which is left out.
bool readRport(const std::string& name, const uint64_t num[3], LfcRport& r)
{
    r.name = name;
    r.host = static_cast<unsigned>(num[0]);
    r.channel = static_cast<unsigned>(num[1]);
    r.number = static_cast<unsigned>(num[2]);
    std::string dir = rportDir(name);
    uint64_t x;
    if (!lfc_readPortNames(dir, &r.portName, &r.nodeName))
        return false;
    if (lfc_readAttrHex(dir + "port_id", &x))
        r.portId = static_cast<uint32_t>(x & 0xFFFFFF);
    std::string tid = lfc_readAttr(dir + "scsi_target_id");
    uint64_t t;
    if (parseUnsigned(tid, &t) && t <= LONG_MAX)
        r.targetId = static_cast<long>(t);
    r.state = lfc_parsePortState(lfc_readAttr(dir + "port_state"));
    r.classes = lfc_parseClasses(lfc_readAttr(dir + "supported_classes"));
    uint64_t mf;
    std::string frame = lfc_readAttr(dir + "maxframe_size");
    if (parseUnsigned(frame.substr(0, frame.find(' ')), &mf) && mf <= UINT32_MAX)
        r.maxFrame = static_cast<uint32_t>(mf);
    std::string roles = lfc_readAttr(dir + "roles");
    r.fcpTarget = roles.find("FCP Target") != std::string::npos;
    r.fcpInitiator = roles.find("FCP Initiator") != std::string::npos;
    return true;
}

uint64_t numberKey(unsigned channel, unsigned number)
{
    return static_cast<uint64_t>(channel) << 32 | number;
}

void listRports(LfcState& s, bool reread)
{
    if (reread)
        s.hostPorts.clear();
    // Built aside: a failed listing leaves the previous one in place.
    std::unordered_map<unsigned, std::vector<std::string>> names;
    for (std::string& n : lfc_listDir(lfc_makePath("sys/class/fc_remote_ports"))) {
        uint64_t num[3];
        if (parseRportName(n, num))
            names[static_cast<unsigned>(num[0])].push_back(std::move(n));
    }
    s.rportNames.swap(names);
    s.listing++;
    s.listedInCall = s.call;
}

} // namespace

const LfcHostPorts& lfc_getHostPorts(LfcState& s, unsigned host)
{
    if (s.listing == 0)
        listRports(s, false);
    LfcHostPorts& hp = s.hostPorts[host];
    if (hp.listing == s.listing)
        return hp;
    LfcHostPorts fresh;
    fresh.listing = s.listing;
    auto names = s.rportNames.find(host);
    if (names != s.rportNames.end()) {
        for (const std::string& n : names->second) {
            uint64_t num[3];
            parseRportName(n, num);
            auto old =
                hp.byNumber.find(numberKey(static_cast<unsigned>(num[1]), static_cast<unsigned>(num[2])));
            LfcRport r;
            // Copied, not moved: the old view stays whole until `fresh`
            // replaces it, should an allocation fail on the way.
            if (old != hp.byNumber.end())
                fresh.ports.push_back(hp.ports[old->second]);
            else if (readRport(n, num, r))
                fresh.ports.push_back(std::move(r));
        }
    }
    std::sort(fresh.ports.begin(), fresh.ports.end(), [](const LfcRport& a, const LfcRport& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.number < b.number;
    });
    for (uint32_t i = 0; i < fresh.ports.size(); i++) {
        const LfcRport& r = fresh.ports[i];
        fresh.byWwn.emplace(r.portName, i);
        fresh.byNumber.emplace(numberKey(r.channel, r.number), i);
    }
    hp = std::move(fresh);
    return hp;
}

size_t lfc_countRports(LfcState& s, unsigned host)
{
    // The ports that can be reported: a port without names is left out,
    // so the count agrees with the indexes of the port attribute calls.
    return lfc_getHostPorts(s, host).ports.size();
}

bool lfc_relistRports(LfcState& s, bool reread)
{
    if (!reread && s.listing != 0 && s.listedInCall == s.call)
        return false;
    listRports(s, reread);
    return true;
}

void lfc_forgetRports(LfcState& s)
{
    s.listing = 0;
    s.listedInCall = 0;
    s.rportNames.clear();
    s.hostPorts.clear();
}

bool lfc_isRportLive(const LfcRport& r)
{
    uint64_t w;
    return lfc_readAttrHex(rportDir(r.name) + "port_name", &w) && w == r.portName;
}

std::vector<LfcScsiDev> lfc_listDevices(const LfcRport& r)
{
    std::vector<LfcScsiDev> out;
    if (r.targetId < 0)
        return out;
    std::string target = "target" + std::to_string(r.host) + ":" + std::to_string(r.channel) + ":" +
                         std::to_string(r.targetId);
    for (const std::string& n : lfc_listDir(rportDir(r.name) + "device/" + target)) {
        uint64_t hctl[4];
        if (!parseNumbers(n, ':', hctl, 4) || hctl[0] != r.host || hctl[1] != r.channel ||
            hctl[2] != static_cast<uint64_t>(r.targetId))
            continue;
        out.push_back(LfcScsiDev {n, hctl[3]});
    }
    std::sort(out.begin(), out.end(), [](const LfcScsiDev& a, const LfcScsiDev& b) { return a.lun < b.lun; });
    return out;
}

std::string lfc_findDevice(unsigned host, unsigned channel, long target, uint64_t lun)
{
    if (target < 0)
        return std::string();
    std::string hctl = std::to_string(host) + ":" + std::to_string(channel) + ":" + std::to_string(target) +
                       ":" + std::to_string(lun);
    return lfc_exists(lfc_makePath("sys/class/scsi_device/" + hctl)) ? hctl : std::string();
}

namespace {

// The first entry of a device's subfolder whose name is `prefix` and digits
// (or letters for disks), or "".
std::string node(const std::string& hctl, const char* sub, const char* prefix, bool letters)
{
    size_t plen = std::strlen(prefix);
    for (const std::string& n :
         lfc_listDir(lfc_makePath("sys/class/scsi_device/" + hctl + "/device/" + sub))) {
        if (n.size() <= plen || n.compare(0, plen, prefix) != 0)
            continue;
        bool ok = true;
        for (char c : std::string_view(n).substr(plen))
            ok = ok && (letters ? (c >= 'a' && c <= 'z') : (c >= '0' && c <= '9'));
        if (ok)
            return n;
    }
    return std::string();
}

} // namespace

std::string lfc_findOsDeviceName(const std::string& hctl)
{
    std::string n = node(hctl, "block", "sd", true);
    if (n.empty())
        n = node(hctl, "scsi_tape", "st", false);
    if (n.empty())
        n = node(hctl, "scsi_generic", "sg", false);
    return n.empty() ? n : "/dev/" + n;
}

std::string lfc_findPassThroughNode(const std::string& hctl)
{
    std::string n = node(hctl, "scsi_generic", "sg", false);
    if (n.empty())
        n = node(hctl, "block", "sd", true);
    if (n.empty()) {
        // The no-rewind node, so that closing it leaves the tape where it is.
        n = node(hctl, "scsi_tape", "nst", false);
    }
    if (n.empty())
        n = node(hctl, "scsi_tape", "st", false);
    return n.empty() ? n : lfc_makePath("dev/" + n);
}
