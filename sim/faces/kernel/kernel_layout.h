// How a simulated SAN appears to a Linux host: which SCSI host each adapter
// port is, which PCI function it sits on, which remote ports (rports) the FC
// transport lists for it, and which SCSI devices (H:C:T:L with their sd, st
// and sg names) the kernel attached. The fake kernel tree (kernel_tree.cpp)
// and the SG_IO shim (kernel_shim.cpp) both work from this one record, so a
// node the tree names is always a node the shim answers.
//
// Invariants:
// - hosts are in SAN order (adapter, then port); host numbers are unique.
// - rports of one host are consecutive in `rports`, numbered 0, 1, ... in
//   the order the adapter port discovers them; `targetId` is -1 for ports
//   that are not SCSI targets.
// - devs are ordered by host, rport, then the order of the mappings; every
//   H:C:T:L and every sd/st/sg name is unique.
// - Indexes stored in the records are valid indexes into the San and into
//   this layout.
#ifndef FCSIM_KERNEL_LAYOUT_H
#define FCSIM_KERNEL_LAYOUT_H

#include "sim_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fcsim {

struct KHost {
    uint32_t adapter = 0;    // into San::adapters
    uint32_t port = 0;       // into Adapter::ports
    uint32_t number = 0;     // SCSI host number N of hostN
    uint32_t bus = 0;        // PCI bus of the adapter's device
    uint32_t function = 0;   // PCI function: the port index
    uint32_t firstRport = 0; // into KernelLayout::rports
    uint32_t rportCount = 0;
};

struct KRport {
    uint32_t host = 0;   // into KernelLayout::hosts
    uint32_t number = 0; // N of rport-H:C-N
    uint32_t channel = 0;
    Wwn wwn = 0;
    int targetId = -1; // scsi_target_id
};

struct KDev {
    uint32_t rport = 0;      // into KernelLayout::rports
    uint32_t target = 0;     // into San::targets
    uint32_t targetPort = 0; // into Target::ports
    uint32_t lun = 0;        // into Target::luns
    uint64_t linuxLun = 0;   // scsilun_to_int of the FCP LUN
    std::string block;       // "sda", or empty
    std::string tape;        // "st0", or empty
    uint32_t sg = 0;         // N of sgN
};

// Which FC bsg requests the adapter's driver serves, by driver name; an
// unknown driver serves all of them.
struct KBsgSupport {
    bool hostCt = true, hostEls = true, rportCt = true, rportEls = true;
};

struct KernelLayout {
    std::vector<KHost> hosts;
    std::vector<KRport> rports;
    std::vector<KDev> devs;
    uint32_t domain = 0; // PCI domain of the fake devices
};

// Builds the layout of `san`. Returns false with a message in `error` for a
// SAN the fake kernel cannot show: faults keyed by call, adapter or port,
// fault statuses without a kernel form, more than 8 ports on one adapter,
// mappings that disagree about a target's bus and target number.
bool kernelLayout(const San& san, KernelLayout& out, std::string& error);

KBsgSupport kernelBsgSupport(const std::string& driver);

// The Linux LUN of an 8-byte FCP LUN (first byte most significant): the
// 2-byte addressing levels packed low level first.
uint64_t kernelLinuxLun(uint64_t fcpLun);

// Names as the kernel writes them.
std::string kernelHctl(const KernelLayout& k, const KDev& d);        // "H:C:T:L"
std::string kernelRportName(const KernelLayout& k, const KRport& r); // "rport-H:C-N"
std::string kernelPciName(const KernelLayout& k, const KHost& h);    // "DDDD:BB:00.F"
std::string kernelPciRoot(uint32_t domain);                          // "/sys/devices/pciDDDD:00"

// The /dev node names the shim answers and what each is.
enum class KNodeKind : uint8_t { Dev, FcHost, Rport };
struct KNode {
    std::string path; // "/dev/sg3", "/dev/bsg/fc_host1", ...
    KNodeKind kind;
    uint32_t index; // into devs, hosts or rports
};
std::vector<KNode> kernelNodes(const KernelLayout& k);

} // namespace fcsim

#endif
