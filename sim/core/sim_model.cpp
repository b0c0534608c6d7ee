// The model's own helpers: the default designator of a LUN, port
// lookups, and the end of a San.
#include "sim_model.h"

#include <algorithm>

namespace fcsim {

void lunDefaultDesignator(Wwn node, uint64_t lun, uint8_t out[20])
{
    // The four header bytes are followed by a 16-byte identifier, out[4] to out[19]: eight bytes
    // of node WWN, then eight of LUN.
    out[0] = 0x01; // binary
    out[1] = 0x03; // association 0 (logical unit), NAA
    out[2] = 0;
    out[3] = 16;
    wwnToBytes(node, out + 4);
    // Must follow the copy of the node WWN: it replaces the top nibble already stored with NAA
    // type 6, so a first byte of 0x21 becomes 0x61.
    out[4] = static_cast<uint8_t>(0x60 | (out[4] & 0x0F));
    wwnToBytes(lun, out + 12);
}

const PortInfo* sanPortInfo(const San& san, Wwn wwn)
{
    const PortRef* r = sanFindPort(san, wwn);
    if (!r)
        return nullptr;
    switch (r->kind) {
    case PortKind::Adapter: return &san.adapters[r->a].ports[r->b].info;
    case PortKind::Target: return &san.targets[r->a].ports[r->b].info;
    case PortKind::Other: return &san.others[r->a].info;
    // Switch ports are in the map too but have no PortInfo, so they give null just like an unknown
    // WWN.
    default: return nullptr;
    }
}

namespace {

bool faultMatches(const San& san, const Fault& f, const char* fn, const FaultFacts& x)
{
    // An empty call list matches by any name. The null test must come first, as std::find would
    // compare strings with fn.
    if (!f.calls.empty() && (!fn || std::find(f.calls.begin(), f.calls.end(), fn) == f.calls.end()))
        return false;
    if (f.hasAdapter && (x.adapter < 0 || san.adapters[x.adapter].name != f.adapter))
        return false;
    if (f.hasPort && (!x.hasPort || x.port != f.port))
        return false;
    if (f.hasTarget && (!x.hasTarget || x.target != f.target))
        return false;
    if (f.hasLun && (!x.hasLun || x.lun != f.lun))
        return false;
    if (f.evpd >= 0 && x.evpd != f.evpd)
        return false;
    if (f.page >= 0 && x.page != f.page)
        return false;
    if (f.command >= 0 && x.command != f.command)
        return false;
    return true;
}

} // namespace

int sanFaultFor(San& san, const char* fn, const FaultFacts& facts)
{
    int hit = -1;
    for (size_t i = 0; i < san.faults.size(); i++) {
        Fault& f = san.faults[i];
        if (!faultMatches(san, f, fn, facts))
            continue;
        f.seen++;
        // With after = 2 and times = 1 only the third match answers: seen must be above 2 and at
        // most 3. Counting goes on after a hit, so later faults keep their own windows moving.
        if (hit < 0 && f.seen > f.after &&
            (f.times < 0 || f.seen <= f.after + static_cast<uint64_t>(f.times)))
            hit = static_cast<int>(i);
    }
    return hit;
}

void sanDestroy(San* san)
{
    delete san;
}

} // namespace fcsim
