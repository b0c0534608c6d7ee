// The simulated SAN as one host sees it: adapters with ports, the ports each
// adapter port discovers, target ports with their logical units, other
// ports, fabrics with interconnect elements (switches) and their ports, and
// the faults the SAN file asks for.
//
// Invariants:
// - A San is built only by the loader (sim/load, sanLoad*) and is
//   immutable afterwards except for the counters of faults and the port
//   statistics a caller resets.
// - Every port WWN (adapter, target, other, switch port) and every switch
//   WWN is unique; `ports` maps each port WWN to where it lives.
// - WWNs are held as 64-bit numbers whose most significant byte is the
//   first byte on the wire.
// - Indexes stored in the records are always valid indexes into the San.
#ifndef FCSIM_SIM_MODEL_H
#define FCSIM_SIM_MODEL_H

#include "sim_hex.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fcsim {

using Wwn = uint64_t;

// Port attributes as HBA_PORTATTRIBUTES carries them.
struct PortInfo {
    Wwn portWWN = 0;
    Wwn nodeWWN = 0;
    uint32_t fcId = 0;
    uint32_t portType = 1;
    uint32_t portState = 1;
    uint32_t classOfService = 8;
    uint8_t supportedFc4[32] = {};
    uint8_t activeFc4[32] = {};
    std::string symbolicName;
    std::string osDeviceName;
    uint32_t supportedSpeed = 0;
    uint32_t speed = 0;
    uint32_t maxFrameSize = 2048;
    int fabric = -1; // index into San::fabrics, -1 for none
};

enum class PortKind : uint8_t { Adapter, Target, Other, Switch };

// Where a port WWN lives: adapter/port, target/port, other port, switch/port.
struct PortRef {
    PortKind kind;
    uint32_t a;
    uint32_t b;
};

// RNID node identification data of a port (general topology format).
struct Rnid {
    bool supported = true;
    uint8_t vendorUnique[16] = {};
    uint32_t associatedType = 0;
    uint32_t physicalPort = 0;
    uint32_t attachedNodes = 0;
    uint8_t nodeManagement = 0;
    uint8_t ipVersion = 0;
    uint16_t udpPort = 0;
    uint8_t ipAddress[16] = {};
    uint16_t flags = 0;
};

// HBA_PORTSTATISTICS counters in header order; -1 is "not available".
enum { kStatCount = 15 };

struct Mapping {
    Wwn target = 0;           // target port WWN
    uint32_t targetIndex = 0; // into San::targets
    uint32_t targetPort = 0;  // into Target::ports
    uint32_t lunIndex = 0;    // into Target::luns
    std::string osDeviceName;
    uint32_t scsiBus = 0;
    uint32_t scsiTarget = 0;
    uint32_t scsiLun = 0;
};

struct AdapterPort {
    PortInfo info;
    std::vector<Wwn> discovered;
    std::unordered_map<Wwn, uint32_t> discoveredIndex;
    bool statsAvailable = true;
    int64_t stats[kStatCount] = {};
    std::vector<Mapping> mappings; // explicit entries
    bool autoMappings = false;
    uint32_t autoDeviceBase = 0; // first /dev/sdX number of the auto entries
    uint32_t mappingCount = 0;   // explicit + auto
};

struct MgmtInfo {
    uint32_t unittype = 0;
    uint32_t portId = 0;
    uint32_t attachedNodes = 0;
    uint16_t ipVersion = 0;
    uint16_t udpPort = 0;
    uint8_t ipAddress[16] = {};
    uint16_t flags = 0;
};

struct Adapter {
    std::string name;
    std::string manufacturer, serialNumber, model, modelDescription;
    std::string nodeSymbolicName, hardwareVersion, driverVersion;
    std::string optionROMVersion, firmwareVersion, driverName;
    Wwn nodeWWN = 0;
    uint32_t vendorSpecificID = 0;
    bool perPortMappings = true;
    std::vector<AdapterPort> ports;
    MgmtInfo mgmt;
};

// One device identification descriptor: header (4 bytes) and identifier.
struct Designator {
    std::vector<uint8_t> bytes;
    bool text = false; // identifier grows as text, else as a number
};

// A VPD page given by the SAN file.
struct VpdPage {
    std::vector<uint8_t> bytes; // payload after the header, or the raw page
    bool raw = false;
};

// What the LUNs of one `luns[]` entry share.
struct LunProfile {
    std::vector<uint8_t> inquiry;                 // standard INQUIRY data
    std::vector<std::pair<uint8_t, VpdPage>> vpd; // sorted by page code
    std::string serialNumber;
    bool hasSerial = false;
    uint64_t blocks = 2097152;
    uint32_t blockSize = 512;
    bool defaultDesignator = true;
    std::vector<Designator> designators;
    bool targetPortDesignators = true;
    bool ranged = false; // more than one LUN
};

struct Lun {
    uint64_t lun;     // 8-byte FCP LUN, first byte most significant
    uint32_t profile; // into San::profiles
    uint32_t ordinal; // place within its range
};

struct TargetPort {
    PortInfo info;
    uint32_t relativePort = 1;
};

struct Target {
    std::string name;
    Wwn nodeWWN = 0;
    std::vector<TargetPort> ports;
    bool reportLuns = true;
    Rnid rnid;
    std::vector<Lun> luns;
    std::unordered_map<uint64_t, uint32_t> lunIndex;
};

struct OtherPort {
    PortInfo info;
    Rnid rnid;
};

struct Attached {
    Wwn wwn;
    uint8_t flags;
    uint8_t type;
};

struct SwitchPort {
    Wwn wwn = 0;
    uint32_t number = 0;
    uint8_t moduleType = 7;
    uint8_t txType = 3;
    uint8_t type = 0; // FC-GS port type; 0 unidentified (attached to nothing)
    uint8_t state = 2;
    std::vector<Attached> attached;
};

struct Switch {
    Wwn wwn = 0;
    uint8_t type = 1;
    uint8_t domainId = 1;
    uint32_t mgmtId = 0;
    std::string logicalName;
    std::vector<std::string> mgmtAddresses;
    std::string vendor, model, release, vendorInfo;
    std::vector<SwitchPort> ports;
    uint32_t fabric = 0;
};

struct Fabric {
    std::string name;
    Wwn wwn = 0;
    std::vector<uint32_t> switches; // into San::switches
};

// Command codes used by faults: SCSI operation codes, RNID, CT codes.
enum : int {
    kCmdInquiry = 0x12,
    kCmdReportLuns = 0xA0,
    kCmdReadCapacity = 0x25,
    kCmdRnid = 0x78,
    kCmdCtBase = 0x10000, // + CT command code
};

// The ports, LUN, page and command a fault is keyed on, and the same facts
// of a call of the library or of a command the simulated kernel answers.
// -1 and false: not keyed on that (fault) or not given (call).
struct FaultKeys {
    bool hasPort = false;
    Wwn port = 0; // the adapter port the call goes through
    bool hasTarget = false;
    Wwn target = 0; // the remote port
    bool hasLun = false;
    uint64_t lun = 0;
    int evpd = -1;
    int page = -1;
    int command = -1;
};

struct Fault : FaultKeys {
    std::vector<std::string> calls; // without "HBA_"
    bool hasAdapter = false;
    std::string adapter;
    uint32_t after = 0;
    int64_t times = -1; // -1: every later call
    bool hasStatus = false;
    uint32_t status = 1;
    bool hasSense = false;
    uint8_t key = 0, asc = 0, ascq = 0;
    bool hasCt = false;
    uint8_t reason = 0x09, explanation = 0;
    uint64_t seen = 0; // matching calls so far
};

// What a call or command is matched on: the keys, and the adapter it
// goes through.
struct FaultFacts : FaultKeys {
    int adapter = -1; // into San::adapters
};

struct San {
    std::string source; // file name or "built-in default SAN"
    std::vector<Adapter> adapters;
    std::vector<Target> targets;
    std::vector<OtherPort> others;
    std::vector<Fabric> fabrics;
    std::vector<Switch> switches;
    std::vector<LunProfile> profiles;
    std::vector<Fault> faults;
    std::unordered_map<Wwn, PortRef> ports;
    std::unordered_map<Wwn, uint32_t> switchByWwn;
};

// The end of a San made by the loader (sim/load); accepts null.
void sanDestroy(San* san);

// Where the first LoadLibrary takes its SAN from and the balancing
// FreeLibrary hands it back to (sim_core.cpp). Each face sets one before
// its first load: the vendor face the loader's, which parses the file (or
// the built-in text) at every first load and destroys the SAN at the free;
// the drop-in one that keeps the parsed SAN (dropin.cpp). Without a source
// LoadLibrary fails. Both functions are called under the library's lock.
struct SanSource {
    // The SAN for FCSIM_SAN's value (null or empty: the built-in SAN), or
    // null after writing one message to `error`.
    San* (*acquire)(const char* path, std::string& error);
    // The SAN in use goes back. `changed`: a call changed it (statistics
    // reset, management information set) since it was acquired. Fault
    // counters are reset by LoadLibrary and need no care here.
    void (*release)(San* san, bool changed);
};
// The source must outlive every later call; null leaves none.
void sanSetSource(const SanSource* source);

// The fault that answers the call `fn` (without "HBA_"; null for a command
// of the simulated kernel, which no fault keyed by call matches) with these
// facts, or -1. Every matching fault counts it; the first one whose window
// (after, times) is open answers.
int sanFaultFor(San& san, const char* fn, const FaultFacts& facts);

// Lookups.
const PortInfo* sanPortInfo(const San& san, Wwn wwn);
inline const PortRef* sanFindPort(const San& san, Wwn wwn)
{
    auto it = san.ports.find(wwn);
    return it == san.ports.end() ? nullptr : &it->second;
}

// WWN helpers.
inline Wwn wwnFromBytes(const uint8_t* b)
{
    Wwn w = 0;
    for (int i = 0; i < 8; i++)
        w = (w << 8) | b[i];
    return w;
}
inline void wwnToBytes(Wwn w, uint8_t* b)
{
    for (int i = 7; i >= 0; i--) {
        b[i] = static_cast<uint8_t>(w);
        w >>= 8;
    }
}

// Name of the n-th SCSI disk, numbered from 0, as the kernel names disks:
// "sda" .. "sdz", "sdaa" .. "sdzz", "sdaaa" and on (no "/dev/").
std::string diskName(uint32_t n);

// Default device identification designator of a LUN (NAA 6 from the target
// node WWN and the FCP LUN), 20 bytes with the descriptor header.
void lunDefaultDesignator(Wwn node, uint64_t lun, uint8_t out[20]);

// FCP LUN of a SCSI LUN number (single level: peripheral below 256, else flat).
inline uint64_t lunFromNumber(uint32_t n)
{
    if (n < 256)
        return static_cast<uint64_t>(n) << 48;
    return static_cast<uint64_t>(0x4000 | (n & 0x3FFF)) << 48;
}
// LUN number of an FCP LUN of peripheral or flat addressing (first level).
inline uint32_t lunNumber(uint64_t lun)
{
    uint32_t top = static_cast<uint32_t>(lun >> 48);
    return (top >> 14) == 1 ? (top & 0x3FFF) : (top & 0xFF);
}

} // namespace fcsim

#endif
