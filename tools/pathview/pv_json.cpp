// pathview -J: the whole model as one JSON document.
#include "pv_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audit.h"
#include "pv_json_keys.h"
#include "pv_views.h"
#include "sbuf.h"
#include "text.h"

using json = nlohmann::ordered_json;

namespace {

// A text under the text rule.
std::string clean(std::string_view s)
{
    if (textIsClean(s))
        return std::string(s);
    Sbuf* sb = sbufCreate(static_cast<unsigned>(s.size()) * 2 + 8);
    if (sb == nullptr || textClean(s, sb) != 0) {
        sbufDestroy(sb);
        throw std::bad_alloc();
    }
    std::string out(sbufGetString(sb), static_cast<size_t>(sbufGetSize(sb)));
    sbufDestroy(sb);
    return out;
}

// An optional text: null when empty.
json optional(const char* s)
{
    return s == nullptr || *s == '\0' ? json(nullptr) : json(clean(s));
}

// The capacity text of an L line: "(10.00 GB)", "(>= 2048.00 GB)" (the
// device only says it is at least that big), "<unknown capacity>". Bytes
// are those the text gives (to its 0.01 GiB); null when it gives none.
json capacityOf(const char* text)
{
    if (text == nullptr || *text == '\0')
        return nullptr;
    json c = {{PV_KEY_TEXT, clean(text)}, {PV_KEY_BYTES, nullptr}, {PV_KEY_AT_LEAST, false}};
    const char* p = text;
    if (*p++ != '(')
        return c;
    bool atLeast = strncmp(p, ">= ", 3) == 0;
    if (atLeast)
        p += 3;
    char* end = nullptr;
    double gib = strtod(p, &end);
    if (end == p || strcmp(end, " GB)") != 0 || !std::isfinite(gib) || gib < 0 || gib >= 1.6e10)
        return c;
    c[PV_KEY_BYTES] = static_cast<uint64_t>(std::llround(gib * 1073741824.0));
    c[PV_KEY_AT_LEAST] = atLeast;
    return c;
}

// A host name as the lines give it: NAME, or NAME@OPERAND where sanscan
// told two hosts of one name apart by how it reached them.
json hostJson(const HostEntry* host)
{
    std::string identity = clean(host->name);
    size_t at = identity.find('@');
    return {{PV_KEY_NAME, identity.substr(0, at)}, {PV_KEY_IDENTITY, identity}};
}

// A path's state from its two ports: down when either is known and not
// online, up when either is online, else unknown (no state lines).
int pathState(const HBAEntry* hba, const char* target)
{
    int a = audit_stateOfWord(hba->state);
    int t = audit_stateOfWord(pv_targetState(hba, target));
    if (a == AUDIT_STATE_DOWN || t == AUDIT_STATE_DOWN)
        return AUDIT_STATE_DOWN;
    return a == AUDIT_STATE_UP || t == AUDIT_STATE_UP ? AUDIT_STATE_UP : AUDIT_STATE_UNKNOWN;
}

const char* stateWord(int state)
{
    return state == AUDIT_STATE_UP ? "up" : state == AUDIT_STATE_DOWN ? "down" : "unknown";
}

struct Path {
    const HBAEntry* hba;
    std::string target; // target port WWN
    std::string device; // OS device, "" when none maps
};

struct Lun {
    const LunEntry* entry; // null for a LUN without a LUID
    std::string key;       // LUID, or the LUN key
    std::vector<Path> paths;
    std::vector<std::string> devices;
};

// What the model says of OS devices, indexed once for all hosts: the LUN
// key of each device (P lines, the first wins), and per adapter port (x
// lines) the devices of the LUNs with a LUID and the P lines of those
// without one.
struct DeviceFacts {
    struct OnPort {
        std::vector<std::pair<const LunEntry*, std::string>> units;
        std::vector<const QueryArgument*> keyed;
    };
    std::unordered_map<std::string, std::string> keyOf;
    std::unordered_map<const HBAEntry*, OnPort> byPort;

    // The target port WWN of a device's LUN key, or "".
    std::string targetOf(const std::string& device) const
    {
        auto it = keyOf.find(device);
        return it == keyOf.end() ? std::string() : it->second.substr(0, it->second.find(':'));
    }
};

void addPath(Lun& lun, const HBAEntry* hba, const std::string& target)
{
    for (const Path& p : lun.paths)
        if (p.hba == hba && p.target == target)
            return;
    lun.paths.push_back({hba, target, {}});
}

// Gives a device to the path it belongs to (its adapter port and, when its
// LUN key is known, its target port) and to the LUN's devices on the host.
void placeDevice(Lun& lun, const std::string& device, const HBAEntry* hba, const std::string& target,
                 const HostEntry* host)
{
    std::string shown = device;
    size_t prefix = strlen(host->name);
    if (shown.compare(0, prefix, host->name) == 0 && shown.size() > prefix && shown[prefix] == ':')
        shown.erase(0, prefix + 1);
    if (std::find(lun.devices.begin(), lun.devices.end(), shown) == lun.devices.end())
        lun.devices.push_back(shown);
    for (Path& p : lun.paths)
        if (p.hba == hba && p.device.empty() && (target.empty() || p.target == target)) {
            p.device = shown;
            return;
        }
}

json auditJson(const Lun& lun)
{
    std::vector<AuditPath> paths;
    for (const Path& p : lun.paths)
        paths.push_back({p.hba->wwn, p.hba->fabricName, p.target, pathState(p.hba, p.target.c_str())});
    AuditResult r;
    audit_judge(paths.data(), paths.size(), &r);
    bool audited = lun.entry != nullptr;
    return {{PV_KEY_PATHS, r.paths},
            {PV_KEY_PATHS_UP, r.pathsUp},
            {PV_KEY_ADAPTER_PORTS, r.ports},
            {PV_KEY_FABRICS, r.fabrics},
            {PV_KEY_TARGET_PORTS, r.targets},
            {PV_KEY_VERDICT, audited ? r.text : "not audited"},
            {PV_KEY_FLAGGED, audited && audit_flagged(&r)},
            {PV_KEY_SINGLE_POINT_OF_FAILURE, audited && audit_singlePointOfFailure(&r)}};
}

json lunJson(const Lun& lun, Topology* topo)
{
    json paths = json::array();
    for (const Path& p : lun.paths)
        paths.push_back({{PV_KEY_ADAPTER_PORT, clean(p.hba->wwn)},
                         {PV_KEY_TARGET_PORT, clean(p.target)},
                         {PV_KEY_FABRIC, optional(p.hba->fabricName)},
                         {PV_KEY_STATE, stateWord(pathState(p.hba, p.target.c_str()))},
                         {PV_KEY_DEVICE, p.device.empty() ? json(nullptr) : json(clean(p.device))}});
    json devices = json::array();
    for (const std::string& d : lun.devices)
        devices.push_back(clean(d));
    // A LUN without a LUID keeps a capacity an L line gives for its key.
    const LunEntry* sized =
        lun.entry != nullptr ? lun.entry
                             : static_cast<const LunEntry*>(pv_textMapGet(topo->lunTable, lun.key.c_str()));
    return {{PV_KEY_LUID, lun.entry != nullptr ? json(clean(lun.key)) : json(nullptr)},
            {PV_KEY_LUN_KEY, lun.entry != nullptr ? json(nullptr) : json(clean(lun.key))},
            {PV_KEY_CAPACITY, capacityOf(sized != nullptr ? sized->capacity : nullptr)},
            {PV_KEY_DEVICES, devices},
            {PV_KEY_PATHS, paths},
            {PV_KEY_AUDIT, auditJson(lun)}};
}

bool byWwn(const HBAEntry* a, const HBAEntry* b)
{
    return strcmp(a->wwn, b->wwn) < 0;
}

// The host's adapter ports, each once, by WWN.
std::vector<const HBAEntry*> portsOf(const HostEntry* host)
{
    std::vector<const HBAEntry*> ports;
    for (unsigned i = 0; i < pv_listSize(&host->hbas); ++i)
        ports.push_back(pv_listAt<HBAEntry>(&host->hbas, i));
    std::sort(ports.begin(), ports.end(), byWwn);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

// The target ports an adapter port sees, each once, by WWN.
std::vector<const DeviceEntry*> targetsOf(const HBAEntry* hba)
{
    std::vector<const DeviceEntry*> devs;
    for (unsigned i = 0; i < vectorSize(hba->devices); ++i)
        devs.push_back(vectorAt<DeviceEntry>(hba->devices, i));
    std::sort(devs.begin(), devs.end(),
              [](const DeviceEntry* a, const DeviceEntry* b) { return strcmp(a->wwn, b->wwn) < 0; });
    devs.erase(std::unique(devs.begin(), devs.end()), devs.end());
    return devs;
}

json adapterPortJson(const HBAEntry* hba)
{
    json targets = json::array();
    for (const DeviceEntry* dev : targetsOf(hba))
        targets.push_back(
            {{PV_KEY_WWN, clean(dev->wwn)}, {PV_KEY_STATE, optional(pv_targetState(hba, dev->wwn))}});
    return {{PV_KEY_WWN, clean(hba->wwn)},
            {PV_KEY_OS_DEVICE, optional(hba->osDeviceName)},
            {PV_KEY_STATE, optional(hba->state)},
            {PV_KEY_SPEED, optional(hba->speed)},
            {PV_KEY_FABRIC, optional(hba->fabricName)},
            {PV_KEY_SWITCH, optional(hba->switchName)},
            {PV_KEY_TARGETS, targets}};
}

json hostLuns(Topology* topo, const HostEntry* host, const std::vector<const HBAEntry*>& ports,
              const DeviceFacts& facts)
{
    std::map<std::string, Lun> luns;  // by LUID
    std::map<std::string, Lun> keyed; // LUNs without a LUID, by LUN key
    for (const HBAEntry* hba : ports)
        for (const DeviceEntry* dev : targetsOf(hba))
            for (unsigned j = 0; j < vectorSize(dev->luns); ++j) {
                const LunEntry* entry = vectorAt<LunEntry>(dev->luns, j);
                if (entry->luid[0] == '\0')
                    continue; // no LUID: known by its LUN key, below
                Lun& lun = luns[entry->luid];
                lun.entry = entry;
                lun.key = entry->luid;
                addPath(lun, hba, dev->wwn);
            }
    for (const HBAEntry* hba : ports) {
        auto on = facts.byPort.find(hba);
        if (on == facts.byPort.end())
            continue;
        for (const auto& [entry, device] : on->second.units) {
            auto it = luns.find(entry->luid);
            if (it != luns.end())
                placeDevice(it->second, device, hba, facts.targetOf(device), host);
        }
        // P lines whose LUN key no F line names: the LUN is known by its key.
        for (const QueryArgument* p : on->second.keyed) {
            Lun& lun = keyed[p->arg1];
            lun.entry = nullptr;
            lun.key = p->arg1;
            std::string target = std::string(p->arg1).substr(0, std::string(p->arg1).find(':'));
            addPath(lun, hba, target);
            placeDevice(lun, p->arg2, hba, target, host);
        }
    }
    json out = json::array();
    for (std::map<std::string, Lun>* set : {&luns, &keyed})
        for (auto& [key, lun] : *set) {
            std::sort(lun.paths.begin(), lun.paths.end(), [](const Path& a, const Path& b) {
                int c = strcmp(a.hba->wwn, b.hba->wwn);
                return c != 0 ? c < 0 : a.target < b.target;
            });
            std::sort(lun.devices.begin(), lun.devices.end());
            out.push_back(lunJson(lun, topo));
        }
    return out;
}

json switchJson(SwitchEntry* sw)
{
    std::vector<SwitchPortEntry*> ports;
    for (unsigned i = 0; i < vectorSize(sw->ports); ++i)
        ports.push_back(vectorAt<SwitchPortEntry>(sw->ports, i));
    std::stable_sort(ports.begin(), ports.end(), [](SwitchPortEntry* a, SwitchPortEntry* b) {
        return pv_compareSwitchPorts(&a, &b) < 0;
    });
    json list = json::array();
    for (const SwitchPortEntry* port : ports) {
        json attached = json::array();
        for (unsigned j = 0; j < vectorSize(port->attached); ++j)
            attached.push_back(clean(vectorAt<const char>(port->attached, j)));
        list.push_back(
            {{PV_KEY_WWN, clean(port->wwn)},
             {PV_KEY_NUMBER,
              port->portNumber == -1 ? json(nullptr) : json(static_cast<uint32_t>(port->portNumber))},
             {PV_KEY_ATTACHED, attached}});
    }
    return {{PV_KEY_WWN, clean(sw->wwn)},
            {PV_KEY_NAME, optional(sw->logicalName)},
            {PV_KEY_FABRIC, optional(sw->fabricName)},
            {PV_KEY_PORTS, list}};
}

// Every target port of the model: those the t, l and f lines name.
std::vector<DeviceEntry*> targetPorts(Topology* topo, QueryArgument** lines, unsigned count)
{
    std::vector<DeviceEntry*> devs;
    for (unsigned i = 0; i < count; ++i) {
        const QueryArgument* a = lines[i];
        if (a == nullptr ||
            (a->type != ARGS_QA_TARGET && a->type != ARGS_QA_LUID && a->type != ARGS_QA_TARGET_PRODUCT))
            continue;
        char wwn[PV_WWN_LEN + 1];
        pv_cutName(wwn, a->type == ARGS_QA_TARGET ? a->arg2 : a->arg1, PV_WWN_LEN);
        if (DeviceEntry* dev = static_cast<DeviceEntry*>(pv_textMapGet(topo->deviceTable, wwn)))
            devs.push_back(dev);
    }
    std::sort(devs.begin(), devs.end());
    devs.erase(std::unique(devs.begin(), devs.end()), devs.end());
    return devs;
}

// The adapter port an x line gives an OS device, or null.
const HBAEntry* portOfDevice(Topology* topo, const char* device)
{
    const char* wwn = static_cast<const char*>(pv_textMapGet(topo->devicePathTable, device));
    char key[PV_WWN_LEN + 1];
    return wwn == nullptr ? nullptr
                          : static_cast<const HBAEntry*>(
                                pv_textMapGet(topo->hbaTable, pv_cutName(key, wwn, PV_WWN_LEN)));
}

// One pass over the lines and the LUNs behind the target ports, so that
// each host then finds its devices through its own adapter ports.
DeviceFacts factsOf(Topology* topo, const std::vector<DeviceEntry*>& devs, QueryArgument** lines,
                    unsigned count)
{
    DeviceFacts facts;
    for (unsigned i = 0; i < count; ++i) {
        const QueryArgument* p = lines[i];
        if (p == nullptr || p->type != ARGS_QA_LUNKEY_DEVICE)
            continue;
        facts.keyOf.emplace(p->arg2, p->arg1);
        const HBAEntry* hba = portOfDevice(topo, p->arg2);
        if (hba != nullptr && pv_textMapGet(topo->lunKeyTable, p->arg1) == nullptr)
            facts.byPort[hba].keyed.push_back(p);
    }
    std::unordered_set<const LunEntry*> seen;
    for (const DeviceEntry* dev : devs)
        for (unsigned j = 0; j < vectorSize(dev->luns); ++j) {
            const LunEntry* lun = vectorAt<LunEntry>(dev->luns, j);
            if (!seen.insert(lun).second)
                continue;
            for (unsigned i = 0; i < pv_listSize(&lun->paths); ++i) {
                const char* device = pv_listAt<const char>(&lun->paths, i);
                if (const HBAEntry* hba = portOfDevice(topo, device))
                    facts.byPort[hba].units.emplace_back(lun, device);
            }
        }
    return facts;
}

template <typename T>
void sortByName(std::vector<T*>& v, const char* (*name)(const T*))
{
    std::sort(v.begin(), v.end(), [name](const T* a, const T* b) { return strcmp(name(a), name(b)) < 0; });
}

} // namespace

struct PvModelJson::Impl {
    Topology* topo = nullptr;
    std::vector<DeviceEntry*> devs;
    DeviceFacts facts;
    std::vector<std::pair<std::string, HostEntry*>> hosts; // by identity
    unsigned luns = 0, flagged = 0, notAudited = 0;
};

PvModelJson::PvModelJson(Topology* topo, QueryArgument** lines, unsigned count) : impl_(new Impl)
{
    if (topo == nullptr)
        return;
    impl_->topo = topo;
    impl_->devs = targetPorts(topo, lines, count);
    sortByName<DeviceEntry>(impl_->devs, [](const DeviceEntry* d) -> const char* { return d->wwn; });
    impl_->facts = factsOf(topo, impl_->devs, lines, count);
    htableEachValue<HostEntry>(topo->hostTable,
                               [this](HostEntry* h) { impl_->hosts.emplace_back(clean(h->name), h); });
    std::sort(impl_->hosts.begin(), impl_->hosts.end());
}

PvModelJson::~PvModelJson() = default;

size_t PvModelJson::hostCount() const
{
    return impl_->hosts.size();
}

const std::string& PvModelJson::identity(size_t i) const
{
    return impl_->hosts[i].first;
}

json PvModelJson::host(size_t i)
{
    const HostEntry* host = impl_->hosts[i].second;
    std::vector<const HBAEntry*> ports = portsOf(host);
    json h = hostJson(host);
    h[PV_KEY_ADAPTER_PORTS] = json::array();
    for (const HBAEntry* hba : ports)
        h[PV_KEY_ADAPTER_PORTS].push_back(adapterPortJson(hba));
    h[PV_KEY_LUNS] = hostLuns(impl_->topo, host, ports, impl_->facts);
    for (const json& lun : h[PV_KEY_LUNS]) {
        bool audited = !lun[PV_KEY_LUID].is_null();
        impl_->luns += audited ? 1 : 0;
        impl_->notAudited += audited ? 0 : 1;
        impl_->flagged += lun[PV_KEY_AUDIT][PV_KEY_FLAGGED].get<bool>() ? 1 : 0;
    }
    return h;
}

json PvModelJson::targets() const
{
    json targets = json::array();
    for (const DeviceEntry* dev : impl_->devs) {
        json ids = json::array();
        for (unsigned j = 0; j < vectorSize(dev->luns); ++j)
            if (const char* luid = vectorAt<LunEntry>(dev->luns, j)->luid; *luid != '\0')
                ids.push_back(clean(luid));
        targets.push_back({{PV_KEY_WWN, clean(dev->wwn)},
                           {PV_KEY_PRODUCT, optional(dev->productId)},
                           {PV_KEY_NODE, nullptr},
                           {PV_KEY_LUNS, ids}});
    }
    return targets;
}

json PvModelJson::switches() const
{
    json switches = json::array();
    if (impl_->topo == nullptr)
        return switches;
    std::vector<SwitchEntry*> sws;
    htableEachValue<SwitchEntry>(impl_->topo->switchTable, [&sws](SwitchEntry* s) { sws.push_back(s); });
    sortByName<SwitchEntry>(sws, [](const SwitchEntry* s) -> const char* { return s->wwn; });
    for (SwitchEntry* sw : sws)
        switches.push_back(switchJson(sw));
    return switches;
}

json PvModelJson::audit() const
{
    return {{PV_KEY_HOSTS, impl_->hosts.size()},
            {PV_KEY_LUNS, impl_->luns},
            {PV_KEY_FLAGGED, impl_->flagged},
            {PV_KEY_NOT_AUDITED, impl_->notAudited}};
}

json pv_modelJson(Topology* topo, QueryArgument** lines, unsigned count)
{
    PvModelJson model(topo, lines, count);
    json hosts = json::array();
    for (size_t i = 0; i < model.hostCount(); ++i)
        hosts.push_back(model.host(i));
    return {{PV_KEY_VERSION, 1},
            {PV_KEY_HOSTS, std::move(hosts)},
            {PV_KEY_TARGETS, model.targets()},
            {PV_KEY_SWITCHES, model.switches()},
            {PV_KEY_AUDIT, model.audit()}};
}

namespace {

// A value as dump(2) writes it at this depth of the document: its lines
// after the first indented by two spaces a level.
void writeIndented(FILE* out, const json& value, int depth)
{
    std::string text = value.dump(2);
    std::string pad = "\n" + std::string(static_cast<size_t>(depth) * 2, ' ');
    // Line by line: replacing in place would move the rest of a big
    // document once per line.
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        fwrite(text.data() + from, 1, at - from, out);
        fwrite(pad.data(), 1, pad.size(), out);
        from = at + 1;
    }
    fwrite(text.data() + from, 1, text.size() - from, out);
}

} // namespace

int pv_printJson(FILE* out, Topology* topo, QueryArgument** lines, unsigned count)
{
    // Host by host, so that a document of many hosts is never held whole;
    // the text is that of dump(2) of the whole document.
    try {
        PvModelJson model(topo, lines, count);
        fprintf(out, "{\n  \"%s\": 1,\n  \"%s\": [", PV_KEY_VERSION, PV_KEY_HOSTS);
        for (size_t i = 0; i < model.hostCount(); ++i) {
            fputs(i == 0 ? "\n    " : ",\n    ", out);
            writeIndented(out, model.host(i), 2);
        }
        fputs(model.hostCount() > 0 ? "\n  ]" : "]", out);
        const std::pair<const char*, json> rest[] = {{PV_KEY_TARGETS, model.targets()},
                                                     {PV_KEY_SWITCHES, model.switches()},
                                                     {PV_KEY_AUDIT, model.audit()}};
        for (const auto& [key, value] : rest) {
            fprintf(out, ",\n  \"%s\": ", key);
            writeIndented(out, value, 1);
        }
        fputs("\n}\n", out);
        return 0;
    } catch (const std::bad_alloc&) {
        args_message("Memory allocation failure, aborting.\n");
        return 2;
    }
}
