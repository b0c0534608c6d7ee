// pathview -d: what changed between two scans, compared on their models
// (PvModelJson, a host at a time), so the changes name things as -J does.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "pv_json.h"
#include "pv_lines.h"
#include "pv_views.h"

using json = nlohmann::ordered_json;

namespace {

// A list of the model indexed by the key of its elements.
using Index = std::map<std::string, const json*>;

std::string lunId(const json& lun)
{
    return lun["luid"].is_string() ? lun["luid"].get<std::string>() : lun["lunKey"].get<std::string>();
}

std::string pathId(const json& path)
{
    return path["adapterPort"].get<std::string>() + ":" + path["targetPort"].get<std::string>();
}

template <typename Key>
Index indexOf(const json& list, Key key)
{
    Index index;
    for (const json& e : list)
        index.emplace(key(e), &e);
    return index;
}

Index byField(const json& list, const char* field)
{
    return indexOf(list, [field](const json& e) { return e[field].get<std::string>(); });
}

// A value as the text report shows it.
std::string shown(const json& v)
{
    if (v.is_null())
        return "none";
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_object() && v.contains("text"))
        return shown(v["text"]);
    return v.dump();
}

class Differ {
public:
    json first = json::array(); // lost redundancy
    json rest = json::array();

    // One change. `of` names the element the changed one belongs to.
    void note(const json& host, const char* change, const char* what, const std::string& id,
              json of = nullptr, json extra = json::object())
    {
        json c = {{"host", host}, {"change", change}, {"what", what}, {"id", id}};
        if (!of.is_null())
            c["of"] = std::move(of);
        c.update(extra);
        (strcmp(change, "lost redundancy") == 0 ? first : rest).push_back(std::move(c));
    }

    // The fields of two versions of one element that differ.
    void fields(const json& host, const char* what, const std::string& id, const json& b, const json& a,
                std::initializer_list<const char*> names, const json& of = nullptr)
    {
        for (const char* f : names)
            if (b[f] != a[f])
                note(host, "changed", what, id, of, {{"field", f}, {"old", b[f]}, {"new", a[f]}});
    }

    // Calls lost(b), added(a) or both(b, a) for every key of either index.
    template <typename Lost, typename Added, typename Both>
    static void walk(const Index& before, const Index& after, Lost lost, Added added, Both both)
    {
        std::set<std::string> keys;
        for (const auto& [k, v] : before)
            keys.insert(k);
        for (const auto& [k, v] : after)
            keys.insert(k);
        for (const std::string& k : keys) {
            auto b = before.find(k), a = after.find(k);
            if (a == after.end())
                lost(k, *b->second);
            else if (b == before.end())
                added(k, *a->second);
            else
                both(k, *b->second, *a->second);
        }
    }

    // Notes each element that one side alone has as lost or added, and
    // hands the others to both(key, before, after).
    template <typename Both>
    void members(const json& host, const char* what, const Index& before, const Index& after, const json& of,
                 Both both)
    {
        walk(
            before, after, [&](const std::string& k, const json&) { note(host, "lost", what, k, of); },
            [&](const std::string& k, const json&) { note(host, "added", what, k, of); }, both);
    }

    void port(const json& host, const std::string& wwn, const json& b, const json& a)
    {
        fields(host, "adapter port", wwn, b, a, {"osDevice", "state", "speed", "fabric", "switch"});
        json of = {{"what", "adapter port"}, {"id", wwn}};
        members(host, "target", byField(b["targets"], "wwn"), byField(a["targets"], "wwn"), of,
                [&](const std::string& t, const json& bt, const json& at) {
                    fields(host, "target", t, bt, at, {"state"}, of);
                });
    }

    static json lunDetail(const json& lun)
    {
        return {{"capacity", lun["capacity"]}, {"devices", lun["devices"]}};
    }

    void lun(const json& host, const std::string& id, const json& b, const json& a)
    {
        if (b["capacity"] != a["capacity"])
            note(host, "changed", "LUN", id, nullptr,
                 {{"field", "capacity"}, {"old", b["capacity"]}, {"new", a["capacity"]}});
        const json& vb = b["audit"]["verdict"];
        const json& va = a["audit"]["verdict"];
        if (vb != va) {
            bool lost = !b["audit"]["singlePointOfFailure"].get<bool>() &&
                        a["audit"]["singlePointOfFailure"].get<bool>();
            note(host, lost ? "lost redundancy" : "changed", "LUN", id, nullptr,
                 {{"field", "verdict"}, {"old", vb}, {"new", va}});
        }
        json of = {{"what", "LUN"}, {"id", id}};
        walk(
            indexOf(b["paths"], pathId), indexOf(a["paths"], pathId),
            [&](const std::string& p, const json& e) {
                note(host, "lost", "path", p, of, {{"device", e["device"]}});
            },
            [&](const std::string& p, const json& e) {
                note(host, "added", "path", p, of, {{"device", e["device"]}});
            },
            [&](const std::string& p, const json& bp, const json& ap) {
                fields(host, "path", p, bp, ap, {"device"}, of);
            });
        // Devices that no path of either scan carries (their adapter port
        // or target port is not in the lines) are compared as a set.
        std::set<std::string> onPaths;
        for (const json* side : {&b, &a})
            for (const json& p : (*side)["paths"])
                if (p["device"].is_string())
                    onPaths.insert(p["device"].get<std::string>());
        auto devices = [&onPaths](const json& l) {
            Index i;
            for (const json& d : l["devices"])
                if (onPaths.count(d.get<std::string>()) == 0)
                    i.emplace(d.get<std::string>(), &d);
            return i;
        };
        members(host, "device", devices(b), devices(a), of,
                [](const std::string&, const json&, const json&) {});
    }

    void hostDiff(const std::string& id, const json& b, const json& a)
    {
        json host = id;
        members(host, "adapter port", byField(b["adapterPorts"], "wwn"), byField(a["adapterPorts"], "wwn"),
                nullptr,
                [&](const std::string& w, const json& bp, const json& ap) { port(host, w, bp, ap); });
        walk(
            indexOf(b["luns"], lunId), indexOf(a["luns"], lunId),
            [&](const std::string& l, const json& e) { note(host, "lost", "LUN", l, nullptr, lunDetail(e)); },
            [&](const std::string& l, const json& e) {
                note(host, "added", "LUN", l, nullptr, lunDetail(e));
            },
            [&](const std::string& l, const json& bl, const json& al) { lun(host, l, bl, al); });
    }

    static json hostDetail(const json& h)
    {
        return {{"adapterPorts", h["adapterPorts"].size()}, {"luns", h["luns"].size()}};
    }

    void switchDiff(const std::string& wwn, const json& b, const json& a)
    {
        fields(nullptr, "switch", wwn, b, a, {"name", "fabric"});
        json of = {{"what", "switch"}, {"id", wwn}};
        members(nullptr, "switch port", byField(b["ports"], "wwn"), byField(a["ports"], "wwn"), of,
                [&](const std::string& p, const json& bp, const json& ap) {
                    fields(nullptr, "switch port", p, bp, ap, {"number"}, of);
                    json portOf = {{"what", "switch port"}, {"id", p}};
                    auto attached = [](const json& port) {
                        Index i;
                        for (const json& w : port["attached"])
                            i.emplace(w.get<std::string>(), &w);
                        return i;
                    };
                    members(nullptr, "attached port", attached(bp), attached(ap), portOf,
                            [](const std::string&, const json&, const json&) {});
                });
    }

    // Hosts in identity order, a pair at a time, then targets and switches.
    void all(PvModelJson& before, PvModelJson& after)
    {
        size_t i = 0, j = 0;
        while (i < before.hostCount() || j < after.hostCount()) {
            int c = i == before.hostCount()  ? 1
                    : j == after.hostCount() ? -1
                                             : before.identity(i).compare(after.identity(j));
            if (c < 0) {
                const std::string& h = before.identity(i);
                note(h, "lost", "host", h, nullptr, hostDetail(before.host(i)));
                ++i;
            } else if (c > 0) {
                const std::string& h = after.identity(j);
                note(h, "added", "host", h, nullptr, hostDetail(after.host(j)));
                ++j;
            } else {
                hostDiff(before.identity(i), before.host(i), after.host(j));
                ++i;
                ++j;
            }
        }
        json bt = before.targets(), at = after.targets(), bs = before.switches(), as = after.switches();
        walk(
            byField(bt, "wwn"), byField(at, "wwn"), [](const std::string&, const json&) {},
            [](const std::string&, const json&) {},
            [&](const std::string& t, const json& b, const json& a) {
                fields(nullptr, "target", t, b, a, {"product"});
            });
        walk(
            byField(bs, "wwn"), byField(as, "wwn"),
            [&](const std::string& s, const json& e) {
                note(nullptr, "lost", "switch", s, nullptr, {{"name", e["name"]}});
            },
            [&](const std::string& s, const json& e) {
                note(nullptr, "added", "switch", s, nullptr, {{"name", e["name"]}});
            },
            [&](const std::string& s, const json& b, const json& a) { switchDiff(s, b, a); });
    }
};

// "1 LUN", "2 LUNs".
std::string counted(unsigned n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// One change as a report line.
std::string lineOf(const json& c)
{
    std::string line = c["host"].is_string() ? c["host"].get<std::string>() : std::string("fabric");
    std::string change = c["change"].get<std::string>();
    line += ": " + change;
    if (c.contains("field"))
        line += change == "changed" ? " " + c["field"].get<std::string>() + " of" : " of";
    line += " " + c["what"].get<std::string>() + " " + c["id"].get<std::string>();
    if (c.contains("of"))
        line += " of " + c["of"]["what"].get<std::string>() + " " + c["of"]["id"].get<std::string>();
    if (c.contains("field"))
        return line + ": " + shown(c["old"]) + " -> " + shown(c["new"]);
    if (c.contains("capacity")) {
        line += " " + shown(c["capacity"]);
        for (const json& d : c["devices"])
            line += " " + d.get<std::string>();
    }
    if (c.contains("device") && c["device"].is_string())
        line += " (" + c["device"].get<std::string>() + ")";
    if (c.contains("adapterPorts"))
        line += " (" + counted(c["adapterPorts"].get<unsigned>(), "adapter port") + ", " +
                counted(c["luns"].get<unsigned>(), "LUN") + ")";
    if (c.contains("name") && c["name"].is_string())
        line += " (" + c["name"].get<std::string>() + ")";
    return line;
}

} // namespace

json pv_diffJson(PvModelJson& before, PvModelJson& after)
{
    Differ d;
    d.all(before, after);
    unsigned lost = static_cast<unsigned>(d.first.size());
    for (json& c : d.rest)
        d.first.push_back(std::move(c));
    return {{"version", 1},
            {"changed", !d.first.empty()},
            {"summary", {{"changes", d.first.size()}, {"lostRedundancy", lost}}},
            {"changes", d.first}};
}

int pv_printDiff(FILE* out, const PvScan* before, const PvScan* after, int asJson)
{
    try {
        PvModelJson b(before->topo, before->lines, before->count);
        PvModelJson a(after->topo, after->lines, after->count);
        json diff = pv_diffJson(b, a);
        std::string text;
        if (asJson) {
            text = diff.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        } else if (diff["changed"].get<bool>()) {
            for (const json& c : diff["changes"])
                text += lineOf(c) + "\n";
            unsigned n = diff["summary"]["changes"].get<unsigned>();
            unsigned lost = diff["summary"]["lostRedundancy"].get<unsigned>();
            text += counted(n, "change") + ", " + counted(lost, "LUN") + " lost redundancy\n";
        }
        if (out != nullptr)
            fwrite(text.data(), 1, text.size(), out);
        return diff["changed"].get<bool>() ? 7 : 0;
    } catch (const std::bad_alloc&) {
        args_message("Memory allocation failure, aborting.\n");
        return 2;
    }
}

int pv_readLineFile(const char* path, PtrVector* lines)
{
    bool isStdin = strcmp(path, "-") == 0;
    FILE* in = isStdin ? stdin : fopen(path, "r");
    if (in == nullptr) {
        args_message("pathview: cannot read %s: %s\n", path, strerror(errno));
        return -1;
    }
    args_readQueryArgLines(in, lines);
    int failed = ferror(in);
    int err = errno;
    if (!isStdin)
        fclose(in);
    if (failed) {
        args_message("pathview: cannot read %s: %s\n", path, strerror(err));
        return -1;
    }
    return 0;
}

bool pv_modesValid(const ToolArguments* args, int operands, char** operand, int audit, int graph)
{
    if (pv_jsonWanted && (audit || graph))
        return false;
    if (!pv_diffWanted)
        return true;
    if (operands != 2 || (strcmp(operand[0], "-") == 0 && strcmp(operand[1], "-") == 0))
        return false;
    // -i would read stdin before the files, -b would pass lines on: neither
    // has a meaning for a comparison of two files.
    return !args->propagate && !args->reportToStderr && !audit && !graph;
}

namespace {

// One side of the comparison: its lines, the distinct lines made
// of them (as the views have them) and the model built from those.
struct LoadedScan {
    PtrVector* owned = nullptr; // of QueryArgument
    PvLines distinct {};
    PvScan scan {nullptr, nullptr, 0};

    ~LoadedScan()
    {
        pv_destroyTopology(scan.topo);
        pv_releaseLines(&distinct);
        if (owned != nullptr)
            vectorApply(owned, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
        vectorDestroy(owned);
    }

    // 0, 4 (read error) or 2 (memory).
    int load(const char* path)
    {
        owned = vectorCreate(64);
        if (owned == nullptr)
            return 2;
        if (pv_readLineFile(path, owned) != 0)
            return 4;
        PvSource source {0, path};
        if (pv_prepareLines(owned, &source, 1, stderr, &distinct) != 0)
            return 2;
        scan.count = distinct.count;
        scan.lines = distinct.lines;
        scan.topo = pv_buildTopology(scan.lines, scan.count);
        return scan.topo != nullptr ? 0 : 2;
    }
};

} // namespace

int pv_runDiff(const ToolArguments* args, const char* beforePath, const char* afterPath)
{
    LoadedScan before, after;
    int status = before.load(beforePath);
    if (status == 0)
        status = after.load(afterPath);
    if (status == 2)
        args_message("Memory allocation failure, aborting.\n");
    if (status != 0)
        return status;
    FILE* out = args->outputMode == ARGS_OUTPUT_SILENT ? nullptr : stdout;
    status = pv_printDiff(out, &before.scan, &after.scan, pv_jsonWanted);
    fflush(stdout);
    return status;
}
