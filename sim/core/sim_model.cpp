// The model's own helpers: the default designator of a LUN, port
// lookups, and the end of a San.
#include "sim_model.h"

namespace fcsim {

void lunDefaultDesignator(Wwn node, uint64_t lun, uint8_t out[20])
{
    out[0] = 0x01; // binary
    out[1] = 0x03; // association 0 (logical unit), NAA
    out[2] = 0;
    out[3] = 16;
    wwnToBytes(node, out + 4);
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
    default: return nullptr;
    }
}

void sanDestroy(San* san)
{
    delete san;
}

} // namespace fcsim
