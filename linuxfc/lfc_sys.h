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

namespace lfc {

// One remote port of a host, as /sys/class/fc_remote_ports/rport-H:C-N says.
struct Rport {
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
struct ScsiDev {
    std::string hctl;
    uint64_t lun = 0;
};

struct Adapter {
    std::string name;            // stable: from the PCI address or the port WWN
    std::string pciFunction;     // real path of a PCI function, or ""
    std::vector<unsigned> hosts; // port index -> SCSI host number
    bool attrsRead = false;
    HBA_ADAPTERATTRIBUTES attrs {}; // valid when attrsRead
};

struct State {
    std::mutex lock;
    std::string root = "/"; // ends in '/'
    std::string nextRoot = "/";
    IoctlFn ioctlFn = nullptr;
    TraceFn traceFn = nullptr;
    int loads = 0;
    bool enumerated = false;
    std::vector<Adapter> adapters;
    std::unordered_map<HBA_HANDLE, size_t> handles;
    HBA_HANDLE nextHandle = 1;
    pci_access* pci = nullptr;    // names lookup, made when first needed
    std::set<std::string> traced; // keys of the messages written once per load
};

State& lfc_state();

// Path below the root: `rel` has no leading '/'.
std::string lfc_path(const std::string& rel);
// Whole file (at most 1 MiB), or false.
bool lfc_readFile(const std::string& path, std::string* out);
// Attribute text without its trailing newline; "" when unreadable.
std::string lfc_attr(const std::string& path);
bool lfc_attrHex(const std::string& path, uint64_t* out);
// Names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> lfc_list(const std::string& path);
bool lfc_exists(const std::string& path);

void lfc_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same, only for the first message with this key since LoadLibrary.
void lfc_traceOnce(const std::string& key, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Both name files of a port folder ("port_name", "node_name"), or false
// after tracing once that the port is left out: a port without names would
// be reported as WWN 0 and collide with any other such port.
bool lfc_portNames(const std::string& dir, uint64_t* portName, uint64_t* nodeName);

// Makes the adapter list once per load.
void lfc_enumerate(State& s);
std::string lfc_hostDir(unsigned host); // .../sys/class/fc_host/hostN/
// Remote ports of a host in rport-number order; with `portName`, only the
// one(s) of that WWN (the others' files are not read).
std::vector<Rport> lfc_rports(unsigned host, const uint64_t* portName = nullptr);
// Attached LUNs of host:channel:target in LUN order.
std::vector<ScsiDev> lfc_devices(unsigned host, unsigned channel, long target);
// "H:C:T:L" when the kernel attached that LUN, else "".
std::string lfc_device(unsigned host, unsigned channel, long target, uint64_t lun);
// "/dev/sdX", "/dev/stN" or "/dev/sgN" for the mapping; "" when none.
std::string lfc_osDeviceName(const std::string& hctl);
// The node SG_IO goes to: sgN, else the disk, else the no-rewind tape.
std::string lfc_passThroughNode(const std::string& hctl);

} // namespace lfc

#endif
