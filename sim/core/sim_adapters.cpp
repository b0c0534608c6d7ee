// The simulated library's adapters: names, handles, adapter and port
// attributes, port statistics, discovered ports, RNID management data.
#include "sim_core_internal.h"

#include <cstring>

namespace fcsim {

using namespace core;

namespace {

// GetPortStatistics copies the model's counters over the whole struct in one memcpy. That holds
// only while the struct is nothing but kStatCount 64-bit counters with no padding, in the model's
// order; the size half of this is checked here.
static_assert(sizeof(HBA_PORTSTATISTICS) == kStatCount * sizeof(HBA_INT64), "statistics layout");

// Shared by adapter, remote and switch ports. The number of discovered ports comes from the caller
// because it is not part of PortInfo.
void fillPort(const San& san, const PortInfo& pi, uint32_t discovered, HBA_PORTATTRIBUTES* a)
{
    // Fields not assigned below, and the struct's padding, reach the caller as zero.
    std::memset(a, 0, sizeof *a);
    a->NodeWWN = hbaWwn(pi.nodeWWN);
    a->PortWWN = hbaWwn(pi.portWWN);
    a->PortFcId = pi.fcId;
    a->PortType = pi.portType;
    a->PortState = pi.portState;
    a->PortSupportedClassofService = pi.classOfService;
    std::memcpy(a->PortSupportedFc4Types.bits, pi.supportedFc4, 32);
    std::memcpy(a->PortActiveFc4Types.bits, pi.activeFc4, 32);
    copyText(a->PortSymbolicName, sizeof a->PortSymbolicName, pi.symbolicName);
    copyText(a->OSDeviceName, sizeof a->OSDeviceName, pi.osDeviceName);
    a->PortSupportedSpeed = pi.supportedSpeed;
    a->PortSpeed = pi.speed;
    a->PortMaxFrameSize = pi.maxFrameSize;
    // A negative fabric index means the port is on no fabric: the name is then all zero and
    // `san.fabrics` is not indexed.
    a->FabricName = hbaWwn(pi.fabric >= 0 ? san.fabrics[pi.fabric].wwn : 0);
    a->NumberofDiscoveredPorts = discovered;
}

// Attributes of any port by WWN, as a discovered port (switch ports too).
bool remotePortAttributes(const San& san, Wwn w, HBA_PORTATTRIBUTES* a)
{
    // An unknown WWN returns false before `a` is touched, so the caller's struct keeps its old
    // content.
    const PortRef* r = sanFindPort(san, w);
    if (!r)
        return false;
    // A switch port's data is spread over the switch and its port record, so a temporary PortInfo
    // is put together to go through the same fillPort. The node name is the WWN of the switch
    // itself.
    if (r->kind == PortKind::Switch) {
        const Switch& s = san.switches[r->a];
        const SwitchPort& sp = s.ports[r->b];
        PortInfo pi;
        pi.portWWN = sp.wwn;
        pi.nodeWWN = s.wwn;
        // The domain fills the low bits of the address: domain 5 gives 0xFFFC05.
        pi.fcId = 0xFFFC00u | s.domainId;
        // A port type other than these two is reported as OTHER, not refused.
        pi.portType = sp.type == 0x81   ? HBA_PORTTYPE_FPORT
                      : sp.type == 0x82 ? HBA_PORTTYPE_FLPORT
                                        : HBA_PORTTYPE_OTHER;
        pi.portState = sp.state == 1 ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_OFFLINE;
        pi.fabric = static_cast<int>(s.fabric);
        pi.speed = 8;
        pi.supportedSpeed = 1 | 2 | 8;
        fillPort(san, pi, 0, a);
        return true;
    }
    const PortInfo* pi = sanPortInfo(san, w);
    // Only adapter ports keep a list of what they discover. One that sees three ports reports 3; a
    // remote port of another kind reports 0.
    uint32_t n = r->kind == PortKind::Adapter
                     ? static_cast<uint32_t>(san.adapters[r->a].ports[r->b].discovered.size())
                     : 0;
    fillPort(san, *pi, n, a);
    return true;
}

// Attributes of a port of the adapter, with the ports it discovers.
void adapterPortAttributes(const San& san, const AdapterPort& p, HBA_PORTATTRIBUTES* a)
{
    fillPort(san, p.info, static_cast<uint32_t>(p.discovered.size()), a);
}

// Gives out a number from 1 to 0xFFFF, or 0 when all are in use, so 0 can stand for "no handle".
// The search goes on from the last number given instead of restarting at 1, so a closed handle is
// not handed out again at once. The caller must hold the lock.
HBA_HANDLE newHandle(uint32_t adapter)
{
    State& s = g();
    // This limit also makes the loop below end: past it, at least one number in the range is free.
    if (s.handles.size() >= 0xFFFF)
        return 0;
    // Skips numbers still open. With nextHandle at 0xFFFF and handles 0xFFFF and 1 open, it wraps
    // to 1, moves on and gives 2.
    while (s.handles.count(s.nextHandle) || s.nextHandle == 0)
        s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    HBA_HANDLE h = s.nextHandle;
    s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    s.handles.emplace(h, adapter);
    return h;
}

} // namespace

HBA_UINT32 GetNumberOfAdapters()
{
    State& s = g();
    // The lock is declared before the record because locals are destroyed in reverse order: the
    // log line is written first, then the lock is released.
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetNumberOfAdapters");
    // With no SAN loaded the answer is 0 adapters; this call has no status to report an error
    // with.
    HBA_UINT32 n = s.san ? static_cast<HBA_UINT32>(s.san->adapters.size()) : 0;
    c.out("count", "%u", n);
    return n;
}

HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name)
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetAdapterName");
    c.arg("index", "%u", index);
    if (!s.san)
        return c.status(HBA_STATUS_ERROR);
    // The adapter is noted only when it exists, yet the faults are asked before the index is
    // refused. A fault can therefore answer, and count, a call with an index out of range.
    if (index < s.san->adapters.size())
        c.adapter = static_cast<int>(index);
    if (const Fault* f = c.fault())
        return c.status(f->status);
    if (index >= s.san->adapters.size())
        return c.status(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!name)
        return c.status(HBA_STATUS_ERROR_ARG);
    // Writes all 256 bytes, as copyText fills the rest with NULs, so the caller's buffer must be
    // that large even for a short name.
    copyText(name, 256, s.san->adapters[index].name);
    c.out("name", "%s", s.san->adapters[index].name.c_str());
    return c.status(HBA_STATUS_OK);
}

HBA_HANDLE OpenAdapter(char* name)
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("OpenAdapter");
    c.arg("name", "%s", name ? name : "(null)");
    if (!s.san || !name) {
        c.out("handle", "0");
        return 0;
    }
    int index = -1;
    // The loop does not stop at a match: if two adapters share a name, the last one is opened.
    for (size_t i = 0; i < s.san->adapters.size(); i++)
        if (s.san->adapters[i].name == name)
            index = static_cast<int>(i);
    c.adapter = index;
    // The fault comes first in the condition so that a call with an unknown name is still counted.
    // Its status is lost, since this function can only answer 0.
    if (c.fault() || index < 0) {
        c.out("handle", "0");
        return 0;
    }
    HBA_HANDLE h = newHandle(static_cast<uint32_t>(index));
    c.out("handle", "%u", h);
    return h;
}

HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn)
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("OpenAdapterByWWN");
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    if (!s.san)
        return c.status(HBA_STATUS_ERROR);
    if (!handle)
        return c.status(HBA_STATUS_ERROR_ARG);
    *handle = 0;
    int found = -1;
    int matches = 0;
    for (size_t i = 0; i < s.san->adapters.size(); i++) {
        const Adapter& a = s.san->adapters[i];
        // An adapter is found by its node WWN or by that of any of its ports. It counts as one
        // match even if both are equal.
        bool hit = a.nodeWWN == w || portIndexOf(a, w) >= 0;
        if (hit) {
            if (found < 0)
                found = static_cast<int>(i);
            matches++;
        }
    }
    // The faults see the first matching adapter, even when the WWN turns out to be ambiguous
    // below.
    c.adapter = found;
    if (const Fault* f = c.fault())
        return c.status(f->status);
    if (found < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    // Two adapters with the same node WWN give two matches; neither is opened and `*handle` stays
    // 0.
    if (matches > 1)
        return c.status(HBA_STATUS_ERROR_AMBIGUOUS_WWN);
    *handle = newHandle(static_cast<uint32_t>(found));
    if (*handle == 0)
        return c.status(HBA_STATUS_ERROR);
    c.out("handle", "%u", *handle);
    return c.status(HBA_STATUS_OK);
}

void CloseAdapter(HBA_HANDLE handle)
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("CloseAdapter");
    c.arg("handle", "%u", handle);
    // An unknown handle is not an error, only logged as closed=0. Faults are not consulted.
    bool known = s.handles.erase(handle) > 0;
    c.out("closed", "%d", known ? 1 : 0);
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs)
{
    HandleCall c("GetAdapterAttributes", handle);
    if (!c.admit(attrs))
        return c.answer;
    // Points into the loaded SAN. It stays valid to the end of the function because `c` holds the
    // lock, which FreeLibrary needs too.
    const Adapter* a = c.adapter;
    std::memset(attrs, 0, sizeof *attrs);
    copyText(attrs->Manufacturer, sizeof attrs->Manufacturer, a->manufacturer);
    copyText(attrs->SerialNumber, sizeof attrs->SerialNumber, a->serialNumber);
    copyText(attrs->Model, sizeof attrs->Model, a->model);
    copyText(attrs->ModelDescription, sizeof attrs->ModelDescription, a->modelDescription);
    attrs->NodeWWN = hbaWwn(a->nodeWWN);
    copyText(attrs->NodeSymbolicName, sizeof attrs->NodeSymbolicName, a->nodeSymbolicName);
    copyText(attrs->HardwareVersion, sizeof attrs->HardwareVersion, a->hardwareVersion);
    copyText(attrs->DriverVersion, sizeof attrs->DriverVersion, a->driverVersion);
    copyText(attrs->OptionROMVersion, sizeof attrs->OptionROMVersion, a->optionROMVersion);
    copyText(attrs->FirmwareVersion, sizeof attrs->FirmwareVersion, a->firmwareVersion);
    attrs->VendorSpecificID = a->vendorSpecificID;
    attrs->NumberOfPorts = static_cast<HBA_UINT32>(a->ports.size());
    copyText(attrs->DriverName, sizeof attrs->DriverName, a->driverName);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attrs)
{
    HandleCall c("GetAdapterPortAttributes", handle);
    if (!c.admitPort(port, attrs))
        return c.answer;
    // admitPort has checked `port` against the adapter's ports, so it is used as an index without
    // another test.
    adapterPortAttributes(*g().san, c.adapter->ports[port], attrs);
    c.wwn("port", c.adapter->ports[port].info.portWWN);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* stats)
{
    HandleCall c("GetPortStatistics", handle);
    if (!c.admitPort(port, stats))
        return c.answer;
    const AdapterPort& p = c.adapter->ports[port];
    if (!p.statsAvailable)
        return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
    std::memcpy(stats, p.stats, sizeof *stats);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES* attrs)
{
    HandleCall c("GetDiscoveredPortAttributes", handle);
    // Passing `discovered` makes admitPort check the second index as well and note that port as
    // the target for the faults.
    if (!c.admitPort(port, attrs, &discovered))
        return c.answer;
    Wwn w = c.adapter->ports[port].discovered[discovered];
    remotePortAttributes(*g().san, w, attrs);
    c.wwn("wwn", w);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs)
{
    HandleCall c("GetPortAttributesByWWN", handle);
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    // Must come before admit, which consults the faults: one bound to a target would otherwise not
    // see this WWN.
    c.setTarget(w);
    if (!c.admit(attrs))
        return c.answer;
    // The adapter's own ports are tried first; other WWNs are answered only if one of its ports
    // discovers them, even if they exist elsewhere in the SAN.
    int own = portIndexOf(*c.adapter, w);
    if (own >= 0) {
        adapterPortAttributes(*g().san, c.adapter->ports[own], attrs);
        return c.status(HBA_STATUS_OK);
    }
    if (portSeeing(*c.adapter, w) < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    remotePortAttributes(*g().san, w, attrs);
    return c.status(HBA_STATUS_OK);
}

void RefreshAdapterConfiguration()
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("RefreshAdapterConfiguration");
}

void RefreshInformation(HBA_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("RefreshInformation");
    // The handle is logged but not looked up, and nothing is refreshed.
    c.arg("handle", "%u", handle);
}

void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port)
{
    HandleCall c("ResetStatistics", handle);
    c.arg("index", "%u", port);
    if (!c.adapter || port >= c.adapter->ports.size())
        return;
    // FreeLibrary passes this flag to the SAN's source when it releases the SAN, so each change to
    // the loaded model has to set it.
    g().sanChanged = true;
    // A counter of -1 keeps its value: 5, -1, 7 becomes 0, -1, 0.
    for (int64_t& v : c.adapter->ports[port].stats)
        if (v != -1)
            v = 0;
}

HBA_STATUS GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* count)
{
    HandleCall c("GetEventBuffer", handle);
    if (!c.adapter) // the faults are not consulted here
        return noHandle(c);
    (void)events;
    // No events are ever queued: a valid call reports a count of 0 and leaves `events` unwritten.
    if (!count)
        return c.status(HBA_STATUS_ERROR_ARG);
    *count = 0;
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info)
{
    HandleCall c("SetRNIDMgmtInfo", handle);
    if (!c.admit(info))
        return c.answer;
    g().sanChanged = true;
    // The WWN in `info` is not stored; GetRNIDMgmtInfo always reports the adapter's node WWN
    // instead.
    c.adapter->mgmt.unittype = info->unittype;
    c.adapter->mgmt.portId = info->PortId;
    c.adapter->mgmt.attachedNodes = info->NumberOfAttachedNodes;
    c.adapter->mgmt.ipVersion = info->IPVersion;
    c.adapter->mgmt.udpPort = info->UDPPort;
    std::memcpy(c.adapter->mgmt.ipAddress, info->IPAddress, 16);
    c.adapter->mgmt.flags = info->TopologyDiscoveryFlags;
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info)
{
    HandleCall c("GetRNIDMgmtInfo", handle);
    if (!c.admit(info))
        return c.answer;
    std::memset(info, 0, sizeof *info);
    info->wwn = hbaWwn(c.adapter->nodeWWN);
    info->unittype = c.adapter->mgmt.unittype;
    info->PortId = c.adapter->mgmt.portId;
    info->NumberOfAttachedNodes = c.adapter->mgmt.attachedNodes;
    info->IPVersion = c.adapter->mgmt.ipVersion;
    info->UDPPort = c.adapter->mgmt.udpPort;
    std::memcpy(info->IPAddress, c.adapter->mgmt.ipAddress, 16);
    info->TopologyDiscoveryFlags = c.adapter->mgmt.flags;
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetFC4Statistics(HBA_HANDLE h, HBA_WWN, HBA_UINT8, HBA_FC4STATISTICS*)
{
    // The statistics buffer is not written, whatever the answer.
    return unsupported("GetFC4Statistics", h);
}
HBA_STATUS GetFCPStatistics(HBA_HANDLE h, const HBA_SCSIID*, HBA_FC4STATISTICS*)
{
    return unsupported("GetFCPStatistics", h);
}

} // namespace fcsim
