// The simulated library's target mappings: the SCSI view of the LUNs each
// adapter port maps (given in the SAN file or made from what it discovers),
// and the persistent bindings it does not carry.
#include "sim_core_internal.h"
#include "sim_devices.h"

#include <algorithm>
#include <cstring>

namespace fcsim {

using namespace core;

// Lists the LUNs each adapter port maps as HBA API entries, and turns persistent binding calls
// away. Both mapping calls walk a port through forEachMapping, which yields stored mappings or
// builds them from the discovered targets, with diskName supplying the device names. fillEntry
// writes the part both entry layouts have, and fillLuid adds the identifier of the V2 layout. The
// counts reported come from each port's mappingCount, not from the walk, because the walk stops
// once the caller's array is full.
std::string diskName(uint32_t n)
{
    std::string s;
    // Widened before adding 1 so that the largest n does not wrap to 0 and give an empty suffix.
    uint64_t k = static_cast<uint64_t>(n) + 1;
    while (k > 0) {
        // There is no zero digit, hence the decrement in each round: 0 gives "sda", 25 "sdz" and
        // 26 "sdaa".
        k--;
        s.insert(s.begin(), static_cast<char>('a' + k % 26));
        k /= 26;
    }
    return "sd" + s;
}

namespace {

// Calls `fn(mapping, target)` for each mapping of a port, in order, until
// it returns false. Auto mappings are made on the fly.
template <typename Fn>
void forEachMapping(const San& san, const AdapterPort& p, Fn fn)
{
    if (!p.autoMappings) {
        for (const Mapping& m : p.mappings)
            if (!fn(m))
                return;
        return;
    }
    // One object is refilled for every LUN and passed by reference, so fn must copy whatever it
    // wants to keep.
    Mapping m;
    // Runs on across targets so that device names do not repeat within the port, while lunIndex
    // restarts at 0 for each target.
    uint32_t k = 0;
    uint32_t scsiTarget = 0;
    for (Wwn w : p.discovered) {
        const PortRef* r = sanFindPort(san, w);
        if (r->kind != PortKind::Target)
            continue;
        const Target& t = san.targets[r->a];
        m.target = w;
        m.targetIndex = r->a;
        m.targetPort = r->b;
        m.scsiBus = 0;
        // Advances even for a target without LUNs, so such a target leaves a gap in the numbers.
        m.scsiTarget = scsiTarget++;
        for (uint32_t li = 0; li < t.luns.size(); li++, k++) {
            m.lunIndex = li;
            m.scsiLun = lunNumber(t.luns[li].lun);
            m.osDeviceName = "/dev/" + diskName(p.autoDeviceBase + k);
            if (!fn(m))
                return;
        }
    }
}

// Works for both entry types because it touches only ScsiId and FcpId; a V2 entry's LUID is left
// for fillLuid.
template <typename Entry>
void fillEntry(const San& san, const Mapping& m, Entry& e)
{
    std::memset(&e.ScsiId, 0, sizeof e.ScsiId);
    std::memset(&e.FcpId, 0, sizeof e.FcpId);
    copyText(e.ScsiId.OSDeviceName, sizeof e.ScsiId.OSDeviceName, m.osDeviceName);
    e.ScsiId.ScsiBusNumber = m.scsiBus;
    e.ScsiId.ScsiTargetNumber = m.scsiTarget;
    e.ScsiId.ScsiOSLun = m.scsiLun;
    const Target& t = san.targets[m.targetIndex];
    const PortInfo& pi = t.ports[m.targetPort].info;
    e.FcpId.FcId = pi.fcId;
    e.FcpId.NodeWWN = hbaWwn(pi.nodeWWN);
    e.FcpId.PortWWN = hbaWwn(pi.portWWN);
    e.FcpId.FcpLun = static_cast<HBA_UINT64>(t.luns[m.lunIndex].lun);
}

void fillLuid(const San& san, const Mapping& m, HBA_FCPSCSIENTRYV2& e)
{
    // The zeros remain wherever lunIdentifier writes nothing, so a LUN without an identifier gets
    // an all-zero LUID.
    std::memset(&e.LUID, 0, sizeof e.LUID);
    const Target& t = san.targets[m.targetIndex];
    lunIdentifier(san, t, t.luns[m.lunIndex], reinterpret_cast<uint8_t*>(e.LUID.buffer),
                  sizeof e.LUID.buffer);
}

// Random mapping answer: a status, a count and entry bytes.
HBA_STATUS randomMapping(Call& c, HBA_UINT32& count, void* entries, size_t entrySize)
{
    uint32_t cap = count;
    uint32_t st = randomStatus();
    // Forces the short-buffer answer in about a quarter of the calls, whatever status was drawn.
    if (nextRandom() % 4 == 0)
        st = HBA_STATUS_ERROR_MORE_DATA;
    uint32_t n = static_cast<uint32_t>(nextRandom() % (std::min<uint32_t>(cap, 4096) + 1));
    // This status needs a count above the caller's capacity: with room for 10, n lies between 11
    // and 4106.
    if (st == HBA_STATUS_ERROR_MORE_DATA)
        n = cap + 1 + static_cast<uint32_t>(nextRandom() % 4096);
    // Limited by cap, since n may exceed the entries the caller has room for.
    randomBytes(static_cast<uint8_t*>(entries), std::min(n, cap) * entrySize);
    count = n;
    c.out("random", "%u", n);
    return c.status(st);
}

} // namespace

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping)
{
    State& s = g();
    HandleCall c("GetFcpTargetMapping", handle);
    // Recorded before admit, so a null mapping has to be handled here.
    c.arg("entries", "%u", mapping ? mapping->NumberOfEntries : 0);
    if (!c.admit(mapping))
        return c.answer;
    if (s.random)
        return randomMapping(c, mapping->NumberOfEntries, mapping->entry, sizeof(HBA_FCPSCSIENTRY));
    uint32_t cap = mapping->NumberOfEntries;
    uint64_t total = 0;
    for (const AdapterPort& p : c.adapter->ports)
        total += p.mappingCount;
    // Shared by all ports, so one port's entries follow the previous port's. Once the array is
    // full, each later walk ends at its first callback.
    uint32_t k = 0;
    for (const AdapterPort& p : c.adapter->ports)
        forEachMapping(*s.san, p, [&](const Mapping& m) {
            if (k >= cap)
                return false;
            fillEntry(*s.san, m, mapping->entry[k++]);
            return true;
        });
    // Set to the full total even when fewer entries were written, so the caller can size a retry:
    // 5 mappings with room for 2 fill two entries, report 5 and return MORE_DATA.
    mapping->NumberOfEntries = static_cast<HBA_UINT32>(total);
    if (total > cap) {
        c.out("needed", "%llu", static_cast<unsigned long long>(total));
        return c.status(HBA_STATUS_ERROR_MORE_DATA);
    }
    c.out("returned", "%llu", static_cast<unsigned long long>(total));
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port, HBA_FCPTARGETMAPPINGV2* mapping)
{
    State& s = g();
    HandleCall c("GetFcpTargetMappingV2", handle);
    c.wwn("port", wwnOf(port));
    c.arg("entries", "%u", mapping ? mapping->NumberOfEntries : 0);
    // The adapter can be null at this point, as admit has not run yet; -1 then stands for no port.
    int index = c.adapter ? portIndexOf(*c.adapter, wwnOf(port)) : -1;
    if (index >= 0)
        c.setPort(wwnOf(port));
    if (!c.admit(mapping))
        return c.answer;
    // Tested before the port name, so an adapter without per-port mappings answers NOT_SUPPORTED
    // even for a WWN it does not have.
    if (!c.adapter->perPortMappings)
        return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
    if (index < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    if (s.random)
        return randomMapping(c, mapping->NumberOfEntries, mapping->entry, sizeof(HBA_FCPSCSIENTRYV2));
    uint32_t cap = mapping->NumberOfEntries;
    const AdapterPort& p = c.adapter->ports[index];
    uint32_t k = 0;
    forEachMapping(*s.san, p, [&](const Mapping& m) {
        if (k >= cap)
            return false;
        fillEntry(*s.san, m, mapping->entry[k]);
        fillLuid(*s.san, m, mapping->entry[k]);
        // Advanced only after both fills, which must write to the same entry.
        k++;
        return true;
    });
    mapping->NumberOfEntries = p.mappingCount;
    if (p.mappingCount > cap) {
        c.out("needed", "%u", p.mappingCount);
        return c.status(HBA_STATUS_ERROR_MORE_DATA);
    }
    c.out("returned", "%u", p.mappingCount);
    return c.status(HBA_STATUS_OK);
}

// This and the binding calls below pass on only their name and handle. The other arguments are
// never looked at, so null pointers there make no difference.
HBA_STATUS GetBindingCapability(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY*)
{
    return unsupported("GetBindingCapability", h);
}
HBA_STATUS GetBindingSupport(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY*)
{
    return unsupported("GetBindingSupport", h);
}
HBA_STATUS SetBindingSupport(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY)
{
    return unsupported("SetBindingSupport", h);
}
HBA_STATUS SetPersistentBindingV2(HBA_HANDLE h, HBA_WWN, const HBA_FCPBINDING2*)
{
    return unsupported("SetPersistentBindingV2", h);
}
// The caller's structure is not written, so its entry count keeps the value it came in with.
HBA_STATUS GetPersistentBindingV2(HBA_HANDLE h, HBA_WWN, HBA_FCPBINDING2*)
{
    return unsupported("GetPersistentBindingV2", h);
}
HBA_STATUS RemovePersistentBinding(HBA_HANDLE h, HBA_WWN, const HBA_FCPBINDING2*)
{
    return unsupported("RemovePersistentBinding", h);
}
HBA_STATUS GetFcpPersistentBinding(HBA_HANDLE h, HBA_FCPBINDING*)
{
    return unsupported("GetFcpPersistentBinding", h);
}
HBA_STATUS RemoveAllPersistentBindings(HBA_HANDLE h, HBA_WWN)
{
    return unsupported("RemoveAllPersistentBindings", h);
}

} // namespace fcsim
