// The SAN loader's cross-reference passes, run once every port is known:
// attachments to switch ports, defaulted addresses, types and states, the
// ports each adapter port discovers, and its target mappings.
#include "sim_load_internal.h"

namespace fcsim {
namespace loader {

// Ties the separately loaded switches, adapters and targets together by WWN, working over pending_
// and san_. Attachments come first, since they put ports in fabrics; the default addresses, types
// and states and the default discovery lists depend on that. Mappings come last, because they
// number targets along the discovery lists. A pass stops at the first bad reference and returns
// false with the message in error_.
bool Loader::attachments()
{
    std::unordered_map<Wwn, PendingPort*> pendingByWwn;
    pendingByWwn.reserve(pending_.size());
    // The map holds pointers into pending_, so pending_ must not grow while it is in use.
    for (PendingPort& p : pending_)
        pendingByWwn.emplace(info(p.ref).portWWN, &p);
    // Make ISLs symmetric first, then place N ports in fabrics.
    for (uint32_t si = 0; si < san_.switches.size(); si++)
        for (uint32_t pi = 0; pi < san_.switches[si].ports.size(); pi++)
            for (size_t ai = 0; ai < san_.switches[si].ports[pi].attached.size(); ai++) {
                Attached e = san_.switches[si].ports[pi].attached[ai];
                std::string path =
                    wwnPaths_[san_.switches[si].ports[pi].wwn] + ".attached[" + std::to_string(ai) + "]";
                const PortRef* r = sanFindPort(san_, e.wwn);
                if (!r)
                    return fail(path, "no port with WWN " + wwnText(e.wwn));
                if (e.wwn == san_.switches[si].ports[pi].wwn)
                    return fail(path, "a port cannot be attached to itself");
                if (r->kind == PortKind::Switch) {
                    if (san_.switches[r->a].fabric != san_.switches[si].fabric)
                        return fail(path, "ISL between two fabrics");
                    SwitchPort& peer = san_.switches[r->a].ports[r->b];
                    // Adds the missing half of a link. If A lists B and B lists nothing, visiting
                    // A appends A to B; when the loop reaches B, that entry finds A already
                    // listing B and adds nothing.
                    bool back = false;
                    for (const Attached& x : peer.attached)
                        back = back || x.wwn == san_.switches[si].ports[pi].wwn;
                    if (!back)
                        peer.attached.push_back(Attached {san_.switches[si].ports[pi].wwn, 0, 0});
                } else {
                    auto found = pendingByWwn.find(e.wwn);
                    PendingPort* pend = found == pendingByWwn.end() ? nullptr : found->second;
                    PortInfo& pi2 = info(*r);
                    int fab = static_cast<int>(san_.switches[si].fabric);
                    // The fabric may be set already, by the loaded port or by an earlier
                    // attachment, and must then agree with this switch.
                    if (pi2.fabric >= 0 && pi2.fabric != fab)
                        return fail(path, "port " + wwnText(e.wwn) + " is in fabric \"" +
                                              san_.fabrics[pi2.fabric].name + "\", this switch in \"" +
                                              san_.fabrics[fab].name + "\"");
                    pi2.fabric = fab;
                    if (pend && !pend->hasFcId) {
                        // Domain, port number and position in the attached list make up the three
                        // address bytes: domain 1, port 3, entry 0 gives 0x010300.
                        pi2.fcId = static_cast<uint32_t>(san_.switches[si].domainId) << 16 |
                                   (san_.switches[si].ports[pi].number & 0xFF) << 8 |
                                   static_cast<uint32_t>(ai);
                        // Keeps a second attachment and portDefaults() from replacing this
                        // address.
                        pend->hasFcId = true;
                    }
                }
            }
    // Types and states of switch ports, now that attachments are complete.
    for (Switch& s : san_.switches)
        for (SwitchPort& p : s.ports) {
            bool isl = false;
            for (Attached& e : p.attached) {
                // Not null: the pass above refused unknown WWNs, and the back links it added name
                // existing switch ports.
                const PortRef* r = sanFindPort(san_, e.wwn);
                bool sw = r->kind == PortKind::Switch;
                isl = isl || sw;
                // Zero means the type was left open; other values are kept.
                if (e.type == 0)
                    e.type = sw ? 0x84 : 0x01;
            }
            // E_Port on an inter-switch link, F_Port to a node, else
            // unidentified (FC-GS has no code for a free port).
            if (p.type == kTypeUndecided)
                p.type = isl ? 0x84 : p.attached.empty() ? 0x00 : 0x81;
            // 0xFF means the state was left open. A used port gets 1, which remotePortAttributes()
            // reports as online, and a free port gets 2.
            if (p.state == 0xFF)
                p.state = p.attached.empty() ? 2 : 1;
        }
    return true;
}

// Fills in what the file left open. It needs the fabrics and the hasFcId marks set by
// attachments().
bool Loader::portDefaults()
{
    // Free FC addresses for fabric ports not attached to a switch port:
    // domain of the fabric's first switch (or 1), area F0h and up.
    std::vector<uint32_t> nextFree(san_.fabrics.size(), 0);
    uint32_t loose = 1;
    for (PendingPort& p : pending_) {
        PortInfo& pi = info(p.ref);
        bool hasDiscovered = p.discovered ? !p.discovered->empty() : false;
        bool inFabric = pi.fabric >= 0;
        if (!p.hasFcId) {
            if (inFabric) {
                const Fabric& f = san_.fabrics[pi.fabric];
                uint32_t dom = f.switches.empty() ? 1 : san_.switches[f.switches[0]].domainId;
                // The count runs per fabric: with domain 2 the first loose port gets 0x02F000 and
                // the next 0x02F001.
                pi.fcId = dom << 16 | (0xF000 + nextFree[pi.fabric]++);
            } else {
                // Ports outside a fabric share one count from 1, so their defaulted addresses
                // differ from one another.
                pi.fcId = loose++;
            }
        }
        if (p.ref.kind == PortKind::Target || p.ref.kind == PortKind::Other)
            hasDiscovered = true; // a remote port is seen by someone
        // Membership in a fabric decides first; discovery matters only for a port outside one.
        if (!p.hasType)
            pi.portType = inFabric ? 5 : hasDiscovered ? 21 : 1;
        if (!p.hasState)
            pi.portState = (inFabric || hasDiscovered) ? 2 : 6;
    }
    return true;
}

// Takes an adapter port's list from the file, or else the target ports in its fabric. An explicit
// empty list means the port discovers nothing, even inside a fabric. discovered and
// discoveredIndex must change together, as the index holds positions in the list.
bool Loader::discovered()
{
    for (PendingPort& p : pending_) {
        if (p.ref.kind != PortKind::Adapter)
            continue;
        AdapterPort& port = san_.adapters[p.ref.a].ports[p.ref.b];
        if (p.discovered) {
            const json& d = *p.discovered;
            for (size_t i = 0; i < d.size(); i++) {
                std::string path = at(at(p.path, "discovered"), i);
                Wwn w;
                if (!wwnValue(d[i], path, w))
                    return false;
                if (!sanFindPort(san_, w))
                    return fail(path, "no port with WWN " + wwnText(w));
                if (w == port.info.portWWN)
                    return fail(path, "a port does not discover itself");
                // Runs before the push_back, so the current size is the new entry's position. A
                // failed insert means the WWN is already listed.
                if (!port.discoveredIndex.emplace(w, static_cast<uint32_t>(port.discovered.size())).second)
                    return fail(path, "WWN " + wwnText(w) + " listed twice");
                port.discovered.push_back(w);
            }
        } else if (port.info.fabric >= 0) {
            // The order of targets and their ports becomes the discovery index and later the SCSI
            // target number.
            for (const Target& t : san_.targets)
                for (const TargetPort& tp : t.ports)
                    if (tp.info.fabric == port.info.fabric) {
                        port.discoveredIndex.emplace(tp.info.portWWN,
                                                     static_cast<uint32_t>(port.discovered.size()));
                        port.discovered.push_back(tp.info.portWWN);
                    }
        }
    }
    return true;
}

// Handles two forms: a string asks for automatic mappings, an array lists them. Either way
// mappingCount must equal what forEachMapping() will yield.
bool Loader::mappings()
{
    for (PendingPort& p : pending_) {
        if (p.ref.kind != PortKind::Adapter || !p.mappings)
            continue;
        AdapterPort& port = san_.adapters[p.ref.a].ports[p.ref.b];
        // SCSI target numbers: the order of target ports among the discovered.
        std::unordered_map<Wwn, uint32_t> scsiTarget;
        for (Wwn w : port.discovered) {
            // Not null, since discovered() stores only WWNs that resolve.
            const PortRef* r = sanFindPort(san_, w);
            // Ports of other kinds take no number: for an adapter port, then targets T1 and T2, T1
            // gets 0 and T2 gets 1. forEachMapping() counts the same way.
            if (r->kind == PortKind::Target)
                scsiTarget.emplace(w, static_cast<uint32_t>(scsiTarget.size()));
        }
        const json& m = *p.mappings;
        // Automatic mappings are not stored. The port keeps a device base and a count, and
        // forEachMapping() builds the entries when asked.
        if (m.is_string()) {
            port.autoMappings = true;
            port.autoDeviceBase = autoDevices_;
            uint64_t n = 0;
            for (Wwn w : port.discovered) {
                const PortRef* r = sanFindPort(san_, w);
                if (r->kind == PortKind::Target)
                    n += san_.targets[r->a].luns.size();
            }
            if (n > 0x7FFFFFFF)
                return fail(at(p.path, "mappings"), "too many mappings");
            port.mappingCount = static_cast<uint32_t>(n);
            // Device names run on across ports: if the base here is 4 and this port has 3
            // mappings, the next automatic port starts at 7.
            autoDevices_ += port.mappingCount;
            continue;
        }
        for (size_t i = 0; i < m.size(); i++) {
            const json& e = m[i];
            std::string path = at(at(p.path, "mappings"), i);
            if (!checkObject(e, path, {"target", "lun", "osDeviceName", "scsiBus", "scsiTarget", "scsiLun"}))
                return false;
            Mapping mp;
            if (!wwnField(e, "target", path, mp.target, true))
                return false;
            const PortRef* r = sanFindPort(san_, mp.target);
            if (!r || r->kind != PortKind::Target)
                return fail(at(path, "target"), "no target port with WWN " + wwnText(mp.target));
            // A port can map only what it discovers; this also ensures that the scsiTarget lookup
            // below finds an entry.
            if (!port.discoveredIndex.count(mp.target))
                return fail(at(path, "target"),
                            "target port " + wwnText(mp.target) + " is not discovered by this port");
            mp.targetIndex = r->a;
            mp.targetPort = r->b;
            const json* lv = field(e, "lun");
            if (!lv)
                return fail(path, "missing field \"lun\"");
            uint64_t fcpLun;
            bool isNumber;
            uint32_t n = 0;
            if (!lunValue(*lv, at(path, "lun"), fcpLun, isNumber, n))
                return false;
            const Target& t = san_.targets[r->a];
            // The lookup uses the 8-byte form, so a LUN given as a number and the same LUN in hex
            // find one entry.
            auto li = t.lunIndex.find(fcpLun);
            if (li == t.lunIndex.end())
                return fail(at(path, "lun"), "target " + t.name + " has no such LUN");
            mp.lunIndex = li->second;
            // Defaults go in first; the readers below overwrite them only where the file has the
            // key.
            mp.scsiTarget = scsiTarget[mp.target];
            mp.scsiLun = lunNumber(fcpLun);
            if (!text(e, "osDeviceName", path, mp.osDeviceName, 255) ||
                !num(e, "scsiBus", path, mp.scsiBus, 0xFFFFFFFFu) ||
                !num(e, "scsiTarget", path, mp.scsiTarget, 0xFFFFFFFFu) ||
                !num(e, "scsiLun", path, mp.scsiLun, 0xFFFFFFFFu))
                return false;
            port.mappings.push_back(std::move(mp));
        }
        port.mappingCount = static_cast<uint32_t>(port.mappings.size());
    }
    return true;
}

} // namespace loader
} // namespace fcsim
