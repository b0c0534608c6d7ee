// What the library reads from sysfs: the FC hosts and how they group into
// adapters, remote ports, SCSI devices and their nodes. Shared by the
// attribute and the I/O modules; every path is below the root prefix.
#ifndef QUILL_LFC_SYS_H
#define QUILL_LFC_SYS_H

#include "lfc.h"

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct pci_access;

// One remote port of a host, as /sys/class/fc_remote_ports/rport-H:C-N says.
struct LfcRport {
    std::string name; // "rport-H:C-N"
    unsigned host = 0, channel = 0, number = 0;
    uint64_t portName = 0, nodeName = 0;
    uint32_t portId = 0;
    long targetId = -1; // scsi_target_id; -1: not a SCSI target
    HBA_PORTSTATE state = HBA_PORTSTATE_UNKNOWN;
    HBA_COS classes = 0;
    uint32_t maxFrame = 0;
    bool fcpTarget = false, fcpInitiator = false;
};

// One SCSI device (LUN) the kernel attached: "H:C:T:L".
struct LfcScsiDev {
    std::string hctl;
    uint64_t lun = 0;
};

// The remote ports of one host as last read: an index by port WWN and by
// (channel, number) into `ports`, which is in rport-number order. Built
// from listing `listing` of the class folder; entries are copies of what
// the files said then.
struct LfcHostPorts {
    uint64_t listing = 0;
    std::vector<LfcRport> ports;
    std::unordered_map<uint64_t, uint32_t> byWwn;    // first port of that WWN
    std::unordered_map<uint64_t, uint32_t> byNumber; // channel << 32 | number
};

struct LfcAdapter {
    std::string name;            // stable: from the PCI address or the port WWN
    std::string pciFunction;     // real path of a PCI function, or ""
    std::vector<unsigned> hosts; // port index -> SCSI host number
    bool attrsRead = false;
    HBA_ADAPTERATTRIBUTES attrs {}; // valid when attrsRead
};

struct LfcState {
    std::mutex lock;
    std::string root = "/"; // ends in '/'
    std::string nextRoot = "/";
    LfcIoctlFn ioctlFn = nullptr;
    LfcTraceFn traceFn = nullptr;
    int loads = 0;
    bool enumerated = false;
    std::vector<LfcAdapter> adapters;
    std::unordered_map<HBA_HANDLE, size_t> handles;
    HBA_HANDLE nextHandle = 1;
    pci_access* pci = nullptr;    // names lookup, made when first needed
    std::set<std::string> traced; // keys of the messages written once per load
    // Remote ports: the class folder is listed once per refresh, and again
    // at most once per call when a port asked for is missing or gone.
    uint64_t call = 0;         // counts the calls on adapters
    uint64_t listing = 0;      // generation of `rportNames`; 0: not listed
    uint64_t listedInCall = 0; // the call that made the listing
    std::unordered_map<unsigned, std::vector<std::string>> rportNames; // host -> names
    std::unordered_map<unsigned, LfcHostPorts> hostPorts;
};

LfcState& lfc_getState();

// Path below the root: `rel` has no leading '/'.
std::string lfc_makePath(const std::string& rel);
// Whole file (at most 1 MiB), or false.
bool lfc_readFile(const std::string& path, std::string* out);
// Attribute text without its trailing newline; "" when unreadable.
std::string lfc_readAttr(const std::string& path);
bool lfc_readAttrHex(const std::string& path, uint64_t* out);
// Names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> lfc_listDir(const std::string& path);
bool lfc_exists(const std::string& path);

void lfc_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same, only for the first message with this key since lfc_loadLibrary.
void lfc_traceOnce(const std::string& key, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Both name files of a port folder ("port_name", "node_name"), or false
// after tracing once that the port is left out: a port without names would
// be reported as WWN 0 and collide with any other such port.
bool lfc_readPortNames(const std::string& dir, uint64_t* portName, uint64_t* nodeName);

// Makes the adapter list once per load.
void lfc_enumerateAdapters(LfcState& s);
std::string lfc_makeHostDir(unsigned host); // .../sys/class/fc_host/hostN/
// The remote ports of a host, from the current listing (made if there is
// none); only ports not in the previous view have their files read. The
// reference is valid until the next call of these functions.
const LfcHostPorts& lfc_getHostPorts(LfcState& s, unsigned host);
// How many remote ports of a host can be reported: those of lfc_getHostPorts
// (a port without readable names is left out).
size_t lfc_countRports(LfcState& s, unsigned host);
// Lists the class folder again unless this call already did (false: the
// caller has seen the newest view); `reread` lists it in any case and reads
// every port's files anew.
bool lfc_relistRports(LfcState& s, bool reread);
// Drops every remote-port view: the next use lists and reads them anew.
void lfc_forgetRports(LfcState& s);
// True when the port's folder is still there with the same port WWN: a
// view entry about to be used for I/O is checked with one read.
bool lfc_isRportLive(const LfcRport& r);
// The first port of `hosts` (in order) that `match` picks in its view and
// that is still live; on a miss the folder is listed again (at most once
// per call; a port found gone makes it read every port anew) and the lookup
// repeated once. `match(const LfcHostPorts&)` returns an
// index into ports or -1.
template <typename Match>
bool lfc_findRport(LfcState& s, const unsigned* hosts, size_t n, const Match& match, size_t* which,
                   LfcRport* out)
{
    for (int pass = 0;; pass++) {
        bool stale = false;
        for (size_t i = 0; i < n; i++) {
            const LfcHostPorts& hp = lfc_getHostPorts(s, hosts[i]);
            long at = match(hp);
            if (at < 0)
                continue;
            if (lfc_isRportLive(hp.ports[static_cast<size_t>(at)])) {
                *which = i;
                *out = hp.ports[static_cast<size_t>(at)];
                return true;
            }
            stale = true;
        }
        if (pass > 0 || !lfc_relistRports(s, stale))
            return false;
    }
}
// Attached LUNs of a remote port's SCSI target in LUN order, from the
// target's folder below the remote port.
std::vector<LfcScsiDev> lfc_listDevices(const LfcRport& r);
// "H:C:T:L" when the kernel attached that LUN, else "".
std::string lfc_findDevice(unsigned host, unsigned channel, long target, uint64_t lun);
// "/dev/sdX", "/dev/stN" or "/dev/sgN" for the mapping; "" when none.
std::string lfc_findOsDeviceName(const std::string& hctl);
// The node SG_IO goes to: sgN, else the disk, else the no-rewind tape.
std::string lfc_findPassThroughNode(const std::string& hctl);

#endif
