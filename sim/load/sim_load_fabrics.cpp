// The SAN loader's fabrics (switches, their ports and attachments) and
// adapters, and the fields every N port shares.
#include "sim_load_internal.h"

#include <cstdio>
#include <cstring>

namespace fcsim {
namespace loader {

namespace {

// Port type codes for adapter, target and other N ports, looked up by portInfo(). The numbering
// has gaps (no 4, then 8 to 20), so a value can't be worked out from its position in the table.
// SwitchPort entries use kGsPortTypes instead, where "nport" is "N" and 1 rather than 5.
constexpr NameNum kPortTypes[] = {
    {"unknown", 1}, {"other", 2}, {"notpresent", 3}, {"nport", 5}, {"nlport", 6},
    {"flport", 7},  {"fport", 8}, {"lport", 20},     {"ptp", 21},
};
// States for PortInfo, numbered from 1. The switch side has its own table below, and the same word
// has another value there: "online" is 2 here and 1 in kGsPortStates, so the two tables can't
// stand in for each other.
constexpr NameNum kPortStates[] = {
    {"unknown", 1},     {"online", 2},   {"offline", 3}, {"bypassed", 4},
    {"diagnostics", 5}, {"linkdown", 6}, {"error", 7},   {"loopback", 8},
};
// Apart from "unknown", each value is a single bit, so speeds() can OR several into one mask. The
// bits don't rise with the speed: 10G is 4 and 4G is 8, and 20G comes after 32G. Compare codes for
// equality or test bits, but don't order them by size.
constexpr NameNum kSpeeds[] = {
    {"unknown", 0},
    {"1G", 1},
    {"2G", 2},
    {"10G", 4},
    {"4G", 8},
    {"8G", 0x10},
    {"16G", 0x20},
    {"32G", 0x40},
    {"20G", 0x80},
    {"40G", 0x100},
    {"50G", 0x200},
    {"100G", 0x400},
    {"25G", 0x800},
    {"64G", 0x1000},
    {"128G", 0x2000},
    {"256G", 0x4000},
    {"notNegotiated", 0x8000},
};

constexpr NameNum kSwitchTypes[] = {{"switch", 1}, {"hub", 2}, {"bridge", 3}};
// The port type codes of FC-GS (the Fabric Configuration Server's port
// attributes): there is no code for a G_Port, so a port attached to
// nothing is "U", unidentified.
constexpr NameNum kGsPortTypes[] = {
    {"U", 0},    {"N", 1},     {"NL", 2},   {"FNL", 3},  {"Nx", 0x7F},
    {"F", 0x81}, {"FL", 0x82}, {"E", 0x84}, {"B", 0x85},
};
constexpr NameNum kGsPortStates[] = {
    {"unknown", 0}, {"online", 1}, {"offline", 2}, {"testing", 3}, {"fault", 4},
};

// The position of a name here is the index adapters() uses in port.stats, so the order is part of
// the data layout. A new counter needs its name at the matching index and kStatCount raised with
// it.
constexpr const char* kStatNames[kStatCount] = {
    "secondsSinceLastReset",
    "txFrames",
    "txWords",
    "rxFrames",
    "rxWords",
    "lipCount",
    "nosCount",
    "errorFrames",
    "dumpedFrames",
    "linkFailureCount",
    "lossOfSyncCount",
    "lossOfSignalCount",
    "primitiveSeqProtocolErrCount",
    "invalidTxWordCount",
    "invalidCRCCount",
};

} // namespace

// Claims a WWN for one port and makes the port findable in san_.ports. wwnPaths_ also holds the
// switches' own WWNs, entered by fabrics(), so a port can't reuse a switch's WWN either. On a
// duplicate, nothing is inserted and the error names both places in the description.
bool Loader::registerWwn(Wwn w, const std::string& path, PortRef ref)
{
    auto it = wwnPaths_.find(w);
    if (it != wwnPaths_.end())
        return fail(path, "duplicate WWN " + wwnText(w) + " (also " + it->second + ")");
    wwnPaths_.emplace(w, path);
    san_.ports.emplace(w, ref);
    return true;
}

// Turns a reference into the port's shared fields. Adapter and target ports need both indices, a
// for the owner and b for the port, while the default branch uses a alone. A Switch reference must
// not be passed: it would fall into the default branch and index san_.others with a switch's
// number. The returned reference lasts as long as the vectors it points into aren't resized.
PortInfo& Loader::info(const PortRef& r)
{
    switch (r.kind) {
    case PortKind::Adapter: return san_.adapters[r.a].ports[r.b].info;
    case PortKind::Target: return san_.targets[r.a].ports[r.b].info;
    default: return san_.others[r.a].info;
    }
}

// Resolves a fabric given by name or by WWN to its index in san_.fabrics. Names are tried first,
// so a fabric whose name happens to be 16 characters long is still found by that name. It depends
// on the names and WWNs set in the first pass of fabrics().
bool Loader::fabricRef(const json& v, const std::string& path, int& out)
{
    if (!v.is_string())
        return fail(path, "expected a fabric name or WWN");
    const std::string& s = v.get_ref<const std::string&>();
    for (size_t i = 0; i < san_.fabrics.size(); i++)
        if (san_.fabrics[i].name == s) {
            out = static_cast<int>(i);
            return true;
        }
    if (s.size() == 16) {
        Wwn w;
        // wwnValue() may record its own error when the 16 characters aren't a WWN. The text could
        // just as well be a misspelt name, so the earlier error is put back and the caller gets
        // the "no fabric named" message instead.
        std::string saved = error_;
        if (wwnValue(v, path, w)) {
            for (size_t i = 0; i < san_.fabrics.size(); i++)
                if (san_.fabrics[i].wwn == w) {
                    out = static_cast<int>(i);
                    return true;
                }
        }
        error_ = saved;
    }
    return fail(path, "no fabric named \"" + s + "\"");
}

// Reads a list of FC-4 type numbers into a 256-bit map. Without the key, bits keeps what the
// caller put there, which is how portInfo() supplies its FCP default. A list replaces that default
// entirely, so an empty array leaves no type set.
bool Loader::fc4Types(const json& obj, const char* key, const std::string& path, uint8_t bits[32])
{
    const json* v = field(obj, key);
    if (!v)
        return true;
    if (!v->is_array())
        return fail(at(path, key), "expected an array of FC-4 type numbers");
    // Clearing has to come before the loop, since the loop just adds bits and the caller's default
    // would otherwise remain in the result.
    std::memset(bits, 0, 32);
    for (size_t i = 0; i < v->size(); i++) {
        // Type numbers run from 0 to 255, which keeps the byte index inside the 32 bytes. Type 8
        // gives word 0, byte 3 - 1 = 2, bit 0, so bits[2] gets 0x01. Type 32 gives word 1, byte 4
        // + 3 = 7, bit 0.
        uint64_t t;
        if (!number((*v)[i], at(at(path, key), i), t, 255))
            return false;
        // GS bitmap: word t/32 (big-endian), bit t%32.
        bits[(t / 32) * 4 + 3 - (t % 32) / 8] |= static_cast<uint8_t>(1u << (t % 8));
    }
    return true;
}

// Accepts one speed name or an array of them. An array is ORed together, so ["1G", "4G"] gives 1 |
// 8 = 9, and an empty array gives 0. The mask is collected in a local, so a bad entry leaves out
// as it was. Without the key, out keeps the caller's default.
bool Loader::speeds(const json& obj, const char* key, const std::string& path, uint32_t& out)
{
    const json* v = field(obj, key);
    if (!v)
        return true;
    if (v->is_array()) {
        uint32_t mask = 0;
        for (size_t i = 0; i < v->size(); i++) {
            uint32_t s;
            if (!named((*v)[i], at(at(path, key), i), kSpeeds, s, 0xFFFFFFFFu))
                return false;
            mask |= s;
        }
        out = mask;
        return true;
    }
    return named(*v, at(path, key), kSpeeds, out, 0xFFFFFFFFu);
}

// Fields common to every N port.
bool Loader::portInfo(const json& p, const std::string& path, PortInfo& pi, PendingPort& pend)
{
    if (!wwnField(p, "portWWN", path, pi.portWWN, true))
        return false;
    if (!wwnField(p, "nodeWWN", path, pi.nodeWWN, false, &pend.hasNode))
        return false;
    if (field(p, "fcId")) {
        pend.hasFcId = true;
        if (!num(p, "fcId", path, pi.fcId, 0xFFFFFF))
            return false;
    }
    // Zero is in neither kPortTypes nor kPortStates, so a port that gives no type or state keeps a
    // value that no listed name produces, with hasType and hasState left to tell the cases apart.
    pi.portType = 0;
    pi.portState = 0;
    if (!namedField(p, "portType", path, kPortTypes, pi.portType, 0xFFFFFFFFu, &pend.hasType))
        return false;
    if (!namedField(p, "portState", path, kPortStates, pi.portState, 0xFFFFFFFFu, &pend.hasState))
        return false;
    if (!num(p, "classOfService", path, pi.classOfService, 0xFFFFFFFFu))
        return false;
    // Default for both maps: type 8 lands in byte 2, bit 0 by the layout in fc4Types(). It must be
    // set before those calls, which overwrite it when a list is given.
    pi.supportedFc4[2] = 0x01; // FCP (type 8)
    pi.activeFc4[2] = 0x01;
    if (!fc4Types(p, "supportedFc4Types", path, pi.supportedFc4) ||
        !fc4Types(p, "activeFc4Types", path, pi.activeFc4))
        return false;
    if (!text(p, "symbolicName", path, pi.symbolicName, 255))
        return false;
    bool hasOsName = field(p, "osDeviceName") != nullptr;
    if (!text(p, "osDeviceName", path, pi.osDeviceName, 255))
        return false;
    // The counter goes up for each adapter port, named or not, so giving one port its own
    // osDeviceName doesn't shift the host numbers of the ports after it. Ports of other kinds take
    // no number and get no default name.
    if (!hasOsName && pend.ref.kind == PortKind::Adapter)
        pi.osDeviceName = "/sys/class/fc_host/host" + std::to_string(++hostNumber_);
    else if (pend.ref.kind == PortKind::Adapter)
        ++hostNumber_;
    // By kSpeeds the default is 1G, 2G and 4G supported (1 | 2 | 8 = 11), running at 4G (8).
    pi.supportedSpeed = 1 | 2 | 8;
    pi.speed = 8;
    if (!speeds(p, "supportedSpeed", path, pi.supportedSpeed) || !speeds(p, "speed", path, pi.speed))
        return false;
    if (!num(p, "maxFrameSize", path, pi.maxFrameSize, 0xFFFFFFFFu))
        return false;
    if (const json* f = field(p, "fabric")) {
        pend.hasFabric = true;
        if (!fabricRef(*f, at(path, "fabric"), pi.fabric))
            return false;
    }
    return true;
}

// Works in two passes: the first fixes the name and WWN of each fabric, the second adds switches
// and their ports. It must run before any port with a "fabric" field is read, since fabricRef()
// looks in san_.fabrics. An absent "fabrics" array is no error. A failure returns at once and
// leaves san_ partly filled.
bool Loader::fabrics(const json& root)
{
    const json* fs;
    if (!array(root, "fabrics", "", fs) || !fs)
        return true;
    san_.fabrics.resize(fs->size());
    // Names and WWNs first, so that ports can refer to any fabric.
    for (size_t fi = 0; fi < fs->size(); fi++) {
        const json& f = (*fs)[fi];
        std::string path = at("fabrics", fi);
        if (!checkObject(f, path, {"name", "wwn", "switches"}))
            return false;
        Fabric& fab = san_.fabrics[fi];
        // Default names take part in the duplicate check below. If fabric 0 is explicitly called
        // "fabric 1" and fabric 1 has no name, the load fails on fabric 1.
        fab.name = "fabric " + std::to_string(fi);
        if (!text(f, "name", path, fab.name, 255))
            return false;
        for (size_t j = 0; j < fi; j++)
            if (san_.fabrics[j].name == fab.name)
                return fail(at(path, "name"), "duplicate fabric name \"" + fab.name + "\"");
        const json* sw;
        if (!array(f, "switches", path, sw))
            return false;
        bool hasWwn = false;
        if (!wwnField(f, "wwn", path, fab.wwn, false, &hasWwn))
            return false;
        // A fabric without its own WWN takes that of its first switch. For this reason fabric WWNs
        // are compared among themselves and don't go into wwnPaths_, where the switch would then
        // clash with its own fabric.
        if (!hasWwn) {
            if (!sw || sw->empty())
                return fail(path, "a fabric without switches needs a \"wwn\"");
            if (!wwnField((*sw)[0], "wwn", at(at(path, "switches"), 0), fab.wwn, true))
                return false;
        }
        for (size_t j = 0; j < fi; j++)
            if (san_.fabrics[j].wwn == fab.wwn)
                return fail(at(path, "wwn"), "duplicate fabric WWN " + wwnText(fab.wwn));
    }
    for (size_t fi = 0; fi < fs->size(); fi++) {
        const json& f = (*fs)[fi];
        std::string path = at("fabrics", fi);
        const json* sw;
        // The result can be ignored because the first pass has already checked this same array and
        // returned on an error.
        array(f, "switches", path, sw);
        if (!sw)
            continue;
        for (size_t si = 0; si < sw->size(); si++) {
            const json& s = (*sw)[si];
            std::string sp = at(at(path, "switches"), si);
            if (!checkObject(s, sp,
                             {"wwn", "type", "domainId", "mgmtId", "logicalName", "mgmtAddresses", "vendor",
                              "model", "release", "vendorInfo", "ports"}))
                return false;
            // Switches of all fabrics share one flat vector, and this index is what the fabric,
            // switchByWwn and the port references store. The reference x below stays valid because
            // nothing else is added to san_.switches until the next round.
            uint32_t index = static_cast<uint32_t>(san_.switches.size());
            san_.switches.emplace_back();
            Switch& x = san_.switches.back();
            x.fabric = static_cast<uint32_t>(fi);
            // Domains default to the position in the fabric, counted from 1.
            x.domainId = static_cast<uint8_t>(si + 1);
            uint32_t type = 1;
            if (!wwnField(s, "wwn", sp, x.wwn, true) || !namedField(s, "type", sp, kSwitchTypes, type, 255) ||
                !num(s, "domainId", sp, x.domainId, 239))
                return false;
            x.type = static_cast<uint8_t>(type);
            // The default management address is built from the domain, so domainId must have been
            // read by now. Domain 5 gives 0xFFFC05. An explicit mgmtId read next replaces it.
            x.mgmtId = 0xFFFC00u | x.domainId;
            if (!num(s, "mgmtId", sp, x.mgmtId, 0xFFFFFF) ||
                !text(s, "logicalName", sp, x.logicalName, 255) || !text(s, "vendor", sp, x.vendor, 255) ||
                !text(s, "model", sp, x.model, 255) || !text(s, "release", sp, x.release, 255) ||
                !text(s, "vendorInfo", sp, x.vendorInfo, 255))
                return false;
            // The GIEIL list (four NUL-ended texts, padded to words) has a
            // one-byte length.
            if (x.vendor.size() + x.model.size() + x.release.size() + x.vendorInfo.size() > 248)
                return fail(sp, "vendor, model, release and vendorInfo together exceed 248 characters");
            auto dup = wwnPaths_.find(x.wwn);
            if (dup != wwnPaths_.end())
                return fail(at(sp, "wwn"), "duplicate WWN " + wwnText(x.wwn) + " (also " + dup->second + ")");
            wwnPaths_.emplace(x.wwn, sp);
            san_.switchByWwn.emplace(x.wwn, index);
            san_.fabrics[fi].switches.push_back(index);
            // The new switch is already in the list, so it has to be skipped by index or it would
            // clash with itself. Domains need to be unique within one fabric; two fabrics may use
            // the same ones.
            for (uint32_t other : san_.fabrics[fi].switches)
                if (other != index && san_.switches[other].domainId == x.domainId)
                    return fail(at(sp, "domainId"),
                                "domain " + std::to_string(x.domainId) + " used twice in the fabric");
            const json* ma;
            if (!array(s, "mgmtAddresses", sp, ma))
                return false;
            if (ma)
                for (size_t i = 0; i < ma->size(); i++) {
                    if (!(*ma)[i].is_string())
                        return fail(at(at(sp, "mgmtAddresses"), i), "expected a text");
                    const std::string& a = (*ma)[i].get_ref<const std::string&>();
                    if (a.size() > 255)
                        return fail(at(at(sp, "mgmtAddresses"), i), "text longer than 255 characters");
                    x.mgmtAddresses.push_back(a);
                }
            const json* ps;
            if (!array(s, "ports", sp, ps))
                return false;
            if (!ps)
                continue;
            x.ports.resize(ps->size());
            for (size_t pi = 0; pi < ps->size(); pi++) {
                const json& p = (*ps)[pi];
                std::string pp = at(at(sp, "ports"), pi);
                if (!checkObject(p, pp,
                                 {"wwn", "number", "moduleType", "txType", "type", "state", "attached"}))
                    return false;
                SwitchPort& port = x.ports[pi];
                port.number = static_cast<uint32_t>(pi);
                uint32_t type = 0, state = 0;
                bool hasType = false, hasState = false;
                if (!wwnField(p, "wwn", pp, port.wwn, true) ||
                    !num(p, "number", pp, port.number, 0xFFFFFFFFu) ||
                    !num(p, "moduleType", pp, port.moduleType, 255) ||
                    !num(p, "txType", pp, port.txType, 255) ||
                    !namedField(p, "type", pp, kGsPortTypes, type, 255, &hasType) ||
                    !namedField(p, "state", pp, kGsPortStates, state, 255, &hasState))
                    return false;
                // Without a type or state: decided once attachments are known.
                port.type = hasType ? static_cast<uint8_t>(type) : kTypeUndecided;
                // 0xFF is in none of the kGsPortStates entries and marks the state as still open,
                // as kTypeUndecided does for the type. An explicit "unknown" gives 0 and counts as
                // decided.
                port.state = hasState ? static_cast<uint8_t>(state) : 0xFF;
                if (!registerWwn(port.wwn, pp, PortRef {PortKind::Switch, index, static_cast<uint32_t>(pi)}))
                    return false;
                const json* att;
                if (!array(p, "attached", pp, att))
                    return false;
                if (att)
                    for (size_t ai = 0; ai < att->size(); ai++) {
                        const json& a = (*att)[ai];
                        std::string ap = at(at(pp, "attached"), ai);
                        // A plain WWN text is the short form and leaves flags and type at 0, which
                        // is "U" in kGsPortTypes. The object form can set both. The WWN is not
                        // looked up here, so an attachment may name a port that is read later.
                        Attached e {0, 0, 0};
                        if (a.is_string()) {
                            if (!wwnValue(a, ap, e.wwn))
                                return false;
                        } else {
                            if (!checkObject(a, ap, {"wwn", "flags", "type"}) ||
                                !wwnField(a, "wwn", ap, e.wwn, true) || !num(a, "flags", ap, e.flags, 255))
                                return false;
                            uint32_t t = 0;
                            if (!namedField(a, "type", ap, kGsPortTypes, t, 255))
                                return false;
                            e.type = static_cast<uint8_t>(t);
                        }
                        port.attached.push_back(e);
                    }
            }
        }
    }
    return true;
}

// Builds the adapters and their ports, and queues a PendingPort for each port with the work that
// has to wait. Fabrics must be loaded first, because portInfo() resolves a port's "fabric" on the
// spot.
bool Loader::adapters(const json& root)
{
    const json* as;
    if (!array(root, "adapters", "", as) || !as)
        return true;
    san_.adapters.resize(as->size());
    for (size_t ai = 0; ai < as->size(); ai++) {
        const json& a = (*as)[ai];
        std::string path = at("adapters", ai);
        if (!checkObject(a, path,
                         {"name", "manufacturer", "serialNumber", "model", "modelDescription", "nodeWWN",
                          "nodeSymbolicName", "hardwareVersion", "driverVersion", "optionROMVersion",
                          "firmwareVersion", "vendorSpecificID", "driverName", "perPortMappings", "ports"}))
            return false;
        Adapter& ad = san_.adapters[ai];
        // Defaults come before the reads, so that given fields overwrite them. The position keeps
        // the default names and serials distinct: adapter 3 becomes "fcsim-3" with serial
        // "SIM00003". The buffer has room for a full 64-bit index, 3 + 20 digits and the NUL.
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%05zu", ai);
        ad.name = "fcsim-" + std::to_string(ai);
        ad.manufacturer = "Quill";
        ad.serialNumber = serial;
        ad.model = "FCSIM-2";
        ad.modelDescription = "Simulated FC adapter";
        ad.hardwareVersion = ad.driverVersion = ad.optionROMVersion = ad.firmwareVersion = "1.0";
        ad.driverName = "fcsim";
        if (!text(a, "name", path, ad.name, 255) || !text(a, "manufacturer", path, ad.manufacturer, 63) ||
            !text(a, "serialNumber", path, ad.serialNumber, 63) || !text(a, "model", path, ad.model, 255) ||
            !text(a, "modelDescription", path, ad.modelDescription, 255) ||
            !text(a, "nodeSymbolicName", path, ad.nodeSymbolicName, 255) ||
            !text(a, "hardwareVersion", path, ad.hardwareVersion, 255) ||
            !text(a, "driverVersion", path, ad.driverVersion, 255) ||
            !text(a, "optionROMVersion", path, ad.optionROMVersion, 255) ||
            !text(a, "firmwareVersion", path, ad.firmwareVersion, 255) ||
            !text(a, "driverName", path, ad.driverName, 255) ||
            !num(a, "vendorSpecificID", path, ad.vendorSpecificID, 0xFFFFFFFFu) ||
            !boolean(a, "perPortMappings", path, ad.perPortMappings))
            return false;
        if (ad.name.empty())
            return fail(at(path, "name"), "empty adapter name");
        for (size_t j = 0; j < ai; j++)
            if (san_.adapters[j].name == ad.name)
                return fail(at(path, "name"), "duplicate adapter name \"" + ad.name + "\" (also adapters[" +
                                                  std::to_string(j) + "])");
        const json* ps;
        if (!array(a, "ports", path, ps))
            return false;
        size_t nports = ps ? ps->size() : 0;
        ad.ports.resize(nports);
        // Positions of this adapter's ports in pending_, which collects the ports of all adapters.
        // Indices are kept rather than pointers because pending_ grows while the loop runs.
        std::vector<size_t> mine;
        for (size_t pi = 0; pi < nports; pi++) {
            const json& p = (*ps)[pi];
            std::string pp = at(at(path, "ports"), pi);
            if (!checkObject(p, pp,
                             {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                              "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                              "supportedSpeed", "speed", "maxFrameSize", "fabric", "discovered", "statistics",
                              "mappings"}))
                return false;
            PendingPort pend;
            pend.ref = PortRef {PortKind::Adapter, static_cast<uint32_t>(ai), static_cast<uint32_t>(pi)};
            pend.path = pp;
            AdapterPort& port = ad.ports[pi];
            if (!portInfo(p, pp, port.info, pend))
                return false;
            if (!registerWwn(port.info.portWWN, pp, pend.ref))
                return false;
            if (const json* d = field(p, "discovered")) {
                if (!d->is_array())
                    return fail(at(pp, "discovered"), "expected an array of WWNs");
                // This points into the parsed JSON, as pend.mappings does below, so the document
                // must stay alive and unchanged until the pending ports have been worked off.
                pend.discovered = d;
            }
            if (const json* m = field(p, "mappings")) {
                if (!m->is_array() && !(m->is_string() && m->get_ref<const std::string&>() == "auto"))
                    return fail(at(pp, "mappings"), "expected an array of mappings or \"auto\"");
                pend.mappings = m;
            }
            if (const json* st = field(p, "statistics")) {
                std::string sp = at(pp, "statistics");
                // A boolean just switches the statistics on or off and leaves the counters alone.
                // An object sets the counters it names; a null counter is stored as -1. Numbers
                // are capped at INT64_MAX, so the cast to a signed value can't turn a large count
                // negative.
                if (st->is_boolean()) {
                    port.statsAvailable = st->get<bool>();
                } else {
                    if (!st->is_object())
                        return fail(sp, "expected an object of counters or false");
                    for (auto it = st->begin(); it != st->end(); ++it) {
                        if (it.key() == "comment")
                            continue;
                        int k = -1;
                        for (int i = 0; i < kStatCount; i++)
                            if (it.key() == kStatNames[i])
                                k = i;
                        if (k < 0)
                            return fail(sp, "unknown field \"" + it.key() + "\"");
                        if (it.value().is_null()) {
                            port.stats[k] = -1;
                        } else {
                            uint64_t n;
                            if (!number(it.value(), at(sp, it.key()), n, static_cast<uint64_t>(INT64_MAX)))
                                return false;
                            port.stats[k] = static_cast<int64_t>(n);
                        }
                    }
                }
            }
            mine.push_back(pending_.size());
            pending_.push_back(pend);
        }
        // The default node WWN is the first port's WWN with its top four bits replaced by 2:
        // 0x1000000000000005 gives 0x2000000000000005. An adapter without ports has nothing to
        // derive it from and keeps its initial value unless "nodeWWN" is given.
        if (nports > 0)
            ad.nodeWWN = (ad.ports[0].info.portWWN & 0x0FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
        if (!wwnField(a, "nodeWWN", path, ad.nodeWWN, false))
            return false;
        // Has to follow the read of the adapter's nodeWWN, so that ports without their own inherit
        // the final value, whether given or derived. hasNode protects the ports that did give one.
        for (size_t k : mine)
            if (!pending_[k].hasNode)
                ad.ports[pending_[k].ref.b].info.nodeWWN = ad.nodeWWN;
    }
    return true;
}

} // namespace loader
} // namespace fcsim
