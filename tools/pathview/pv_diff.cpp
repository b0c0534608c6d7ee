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
#include "pv_json_keys.h"
#include "pv_lines.h"
#include "pv_views.h"

using json = nlohmann::ordered_json;

namespace {

// A list of the model indexed by the key of its elements.
using Index = std::map<std::string, const json*>;

// A LUN goes by its LUID when the model has one, else by its LUN key, so a LUN that had no LUID in
// one scan and has one in the other gets two different ids and is reported as lost and added, not
// as changed.
std::string lunId(const json& lun)
{
    return lun[PV_KEY_LUID].is_string() ? lun[PV_KEY_LUID].get<std::string>()
                                        : lun[PV_KEY_LUN_KEY].get<std::string>();
}

// The same pair of ports gives the same id in both scans, while the OS device is left out of it,
// so that a path whose device name moved is compared as one path and noted as changed.
std::string pathId(const json& path)
{
    return path[PV_KEY_ADAPTER_PORT].get<std::string>() + ":" + path[PV_KEY_TARGET_PORT].get<std::string>();
}

// The index holds pointers into the list, so the list must outlive it and must not be altered
// meanwhile. A temporary list may only be indexed if it lives through the whole call that uses the
// index.
template <typename Key>
Index indexOf(const json& list, Key key)
{
    Index index;
    // emplace leaves an existing key alone, so of two elements with the same key the first one
    // counts and the second is not compared.
    for (const json& e : list)
        index.emplace(key(e), &e);
    return index;
}

// The field must be present and a string in each element: operator[] on a const json does not
// create a missing key, and get<std::string>() throws on another type.
Index byField(const json& list, const char* field)
{
    return indexOf(list, [field](const json& e) { return e[field].get<std::string>(); });
}

// A value as the text report shows it.
std::string shown(const json& v)
{
    // Tested first so that an absent value reads as a word: a speed going from null to a string
    // prints as "none -> ..." and not as "null -> ...".
    if (v.is_null())
        return "none";
    if (v.is_string())
        return v.get<std::string>();
    // An object that carries its own text form is shown by that text, which may itself be null and
    // then gives "none". Other objects, numbers and booleans fall through to their JSON form,
    // without the quotes a string would get.
    if (v.is_object() && v.contains(PV_KEY_TEXT))
        return shown(v[PV_KEY_TEXT]);
    return v.dump();
}

// Collects the changes in two arrays while it descends from hosts to ports, LUNs and paths, then
// to targets and switches. Each level pairs elements by key through walk() and reports through
// note(); the order of the calls is the order of the entries within each array.
class Differ {
public:
    // Kept apart from the rest so that pv_diffJson can count these entries and put them at the
    // head of the list.
    json first = json::array(); // lost redundancy
    json rest = json::array();

    // One change. `of` names the element the changed one belongs to.
    void note(const json& host, const char* change, const char* what, const std::string& id,
              json of = nullptr, json extra = json::object())
    {
        // The json is ordered, so host, change, what and id come first in the output, then the
        // owner, then the extra keys. A null host marks a change of the fabric, which lineOf
        // prints as "fabric".
        json c = {{PV_KEY_HOST, host}, {PV_KEY_CHANGE, change}, {PV_KEY_WHAT, what}, {PV_KEY_ID, id}};
        // The key is left out, not set to null, because lineOf decides by its mere presence
        // whether to print an owner.
        if (!of.is_null())
            c[PV_KEY_OF] = std::move(of);
        // update() adds the keys of extra and would overwrite one of the same name, so extra must
        // not reuse the keys set above.
        c.update(extra);
        (strcmp(change, PV_CHANGE_LOST_REDUNDANCY) == 0 ? first : rest).push_back(std::move(c));
    }

    // The fields of two versions of one element that differ.
    void fields(const json& host, const char* what, const std::string& id, const json& b, const json& a,
                std::initializer_list<const char*> names, const json& of = nullptr)
    {
        // Each differing field becomes an entry of its own: a port with a new state and a new
        // speed gives two. Null compares like any other value, so a field that appears or vanishes
        // counts as changed too.
        for (const char* f : names)
            if (b[f] != a[f])
                note(host, PV_CHANGE_CHANGED, what, id, of,
                     {{PV_KEY_FIELD, f}, {PV_KEY_OLD, b[f]}, {PV_KEY_NEW, a[f]}});
    }

    // Calls lost(b), added(a) or both(b, a) for every key of either index.
    template <typename Lost, typename Added, typename Both>
    static void walk(const Index& before, const Index& after, Lost lost, Added added, Both both)
    {
        // The sorted union of the keys makes the order of the report independent of the order of
        // the lists. With A and B before, B and C after, the calls are lost(A), both(B), added(C).
        std::set<std::string> keys;
        for (const auto& [k, v] : before)
            keys.insert(k);
        for (const auto& [k, v] : after)
            keys.insert(k);
        // A key in the union comes from at least one index, so when it is not in after, the
        // iterator into before can be dereferenced, and the other way round.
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
        // The element itself is ignored for lost and added ones. Where the entry should carry
        // details, such as the device of a path, the callers use walk() directly with their own
        // callbacks.
        walk(
            before, after,
            [&](const std::string& k, const json&) { note(host, PV_CHANGE_LOST, what, k, of); },
            [&](const std::string& k, const json&) { note(host, PV_CHANGE_ADDED, what, k, of); }, both);
    }

    // Compares the port's own fields first, then the targets it sees. Targets are matched per
    // adapter port, so one target that vanishes behind two ports is noted twice, each time with
    // the port it belonged to.
    void port(const json& host, const std::string& wwn, const json& b, const json& a)
    {
        fields(host, PV_WHAT_ADAPTER_PORT, wwn, b, a,
               {PV_KEY_OS_DEVICE, PV_KEY_STATE, PV_KEY_SPEED, PV_KEY_FABRIC, PV_KEY_SWITCH});
        json of = {{PV_KEY_WHAT, PV_WHAT_ADAPTER_PORT}, {PV_KEY_ID, wwn}};
        members(host, PV_WHAT_TARGET, byField(b[PV_KEY_TARGETS], PV_KEY_WWN),
                byField(a[PV_KEY_TARGETS], PV_KEY_WWN), of,
                [&](const std::string& t, const json& bt, const json& at) {
                    fields(host, PV_WHAT_TARGET, t, bt, at, {PV_KEY_STATE}, of);
                });
    }

    // The capacity key put here is also what tells lineOf to print a lost or added LUN with its
    // capacity and device list, so both keys have to be given together.
    static json lunDetail(const json& lun)
    {
        return {{PV_KEY_CAPACITY, lun[PV_KEY_CAPACITY]}, {PV_KEY_DEVICES, lun[PV_KEY_DEVICES]}};
    }

    // Handles a LUN that one host sees in both scans: capacity, audit verdict, paths, and last the
    // devices that no path accounts for.
    void lun(const json& host, const std::string& id, const json& b, const json& a)
    {
        if (b[PV_KEY_CAPACITY] != a[PV_KEY_CAPACITY])
            note(host, PV_CHANGE_CHANGED, PV_WHAT_LUN, id, nullptr,
                 {{PV_KEY_FIELD, PV_KEY_CAPACITY},
                  {PV_KEY_OLD, b[PV_KEY_CAPACITY]},
                  {PV_KEY_NEW, a[PV_KEY_CAPACITY]}});
        const json& vb = b[PV_KEY_AUDIT][PV_KEY_VERDICT];
        const json& va = a[PV_KEY_AUDIT][PV_KEY_VERDICT];
        if (vb != va) {
            // Redundancy is lost only on the step from no single point of failure to having one. A
            // LUN that already had one and gets another verdict is an ordinary change, and so is
            // an improvement. Since one verdict entry at most is made here, the number of entries
            // in first is a number of LUNs, counted once per host.
            bool lost = !b[PV_KEY_AUDIT][PV_KEY_SINGLE_POINT_OF_FAILURE].get<bool>() &&
                        a[PV_KEY_AUDIT][PV_KEY_SINGLE_POINT_OF_FAILURE].get<bool>();
            note(host, lost ? PV_CHANGE_LOST_REDUNDANCY : PV_CHANGE_CHANGED, PV_WHAT_LUN, id, nullptr,
                 {{PV_KEY_FIELD, PV_KEY_VERDICT}, {PV_KEY_OLD, vb}, {PV_KEY_NEW, va}});
        }
        json of = {{PV_KEY_WHAT, PV_WHAT_LUN}, {PV_KEY_ID, id}};
        // Paths are noted with their device, which may be null; lineOf prints it only when it is a
        // string.
        walk(
            indexOf(b[PV_KEY_PATHS], pathId), indexOf(a[PV_KEY_PATHS], pathId),
            [&](const std::string& p, const json& e) {
                note(host, PV_CHANGE_LOST, PV_WHAT_PATH, p, of, {{PV_KEY_DEVICE, e[PV_KEY_DEVICE]}});
            },
            [&](const std::string& p, const json& e) {
                note(host, PV_CHANGE_ADDED, PV_WHAT_PATH, p, of, {{PV_KEY_DEVICE, e[PV_KEY_DEVICE]}});
            },
            [&](const std::string& p, const json& bp, const json& ap) {
                fields(host, PV_WHAT_PATH, p, bp, ap, {PV_KEY_DEVICE}, of);
            });
        // Devices that no path of either scan carries (their adapter port
        // or target port is not in the lines) are compared as a set.
        std::set<std::string> onPaths;
        // A device on a path of either side is left out on both sides. If sdb has a path before
        // and is merely listed after, the lost path already names sdb, and the device comparison
        // stays silent about it.
        for (const json* side : {&b, &a})
            for (const json& p : (*side)[PV_KEY_PATHS])
                if (p[PV_KEY_DEVICE].is_string())
                    onPaths.insert(p[PV_KEY_DEVICE].get<std::string>());
        // The returned index points into the device list of l, so it is valid as long as the
        // host's model that holds the LUN.
        auto devices = [&onPaths](const json& l) {
            Index i;
            for (const json& d : l[PV_KEY_DEVICES])
                if (onPaths.count(d.get<std::string>()) == 0)
                    i.emplace(d.get<std::string>(), &d);
            return i;
        };
        // A device is just a name, so one found on both sides has nothing further to compare and
        // the last callback is empty.
        members(host, PV_WHAT_DEVICE, devices(b), devices(a), of,
                [](const std::string&, const json&, const json&) {});
    }

    void hostDiff(const std::string& id, const json& b, const json& a)
    {
        // The id is turned into a json string once, since note() takes the host as json to allow
        // null for the fabric.
        json host = id;
        members(host, PV_WHAT_ADAPTER_PORT, byField(b[PV_KEY_ADAPTER_PORTS], PV_KEY_WWN),
                byField(a[PV_KEY_ADAPTER_PORTS], PV_KEY_WWN), nullptr,
                [&](const std::string& w, const json& bp, const json& ap) { port(host, w, bp, ap); });
        // The LUNs use walk() and not members(), because a lost or added LUN carries its capacity
        // and devices.
        walk(
            indexOf(b[PV_KEY_LUNS], lunId), indexOf(a[PV_KEY_LUNS], lunId),
            [&](const std::string& l, const json& e) {
                note(host, PV_CHANGE_LOST, PV_WHAT_LUN, l, nullptr, lunDetail(e));
            },
            [&](const std::string& l, const json& e) {
                note(host, PV_CHANGE_ADDED, PV_WHAT_LUN, l, nullptr, lunDetail(e));
            },
            [&](const std::string& l, const json& bl, const json& al) { lun(host, l, bl, al); });
    }

    // Only the sizes are recorded, so a lost or added host gives a single entry with two counts,
    // and its ports and LUNs are not noted one by one.
    static json hostDetail(const json& h)
    {
        return {{PV_KEY_ADAPTER_PORTS, h[PV_KEY_ADAPTER_PORTS].size()}, {PV_KEY_LUNS, h[PV_KEY_LUNS].size()}};
    }

    // Goes down three levels: the switch, its ports, and the WWNs attached to each port. A cable
    // moved from one port to another shows as an attached port lost by the first and added to the
    // second.
    void switchDiff(const std::string& wwn, const json& b, const json& a)
    {
        fields(nullptr, PV_WHAT_SWITCH, wwn, b, a, {PV_KEY_NAME, PV_KEY_FABRIC});
        json of = {{PV_KEY_WHAT, PV_WHAT_SWITCH}, {PV_KEY_ID, wwn}};
        members(nullptr, PV_WHAT_SWITCH_PORT, byField(b[PV_KEY_PORTS], PV_KEY_WWN),
                byField(a[PV_KEY_PORTS], PV_KEY_WWN), of,
                [&](const std::string& p, const json& bp, const json& ap) {
                    fields(nullptr, PV_WHAT_SWITCH_PORT, p, bp, ap, {PV_KEY_NUMBER}, of);
                    json portOf = {{PV_KEY_WHAT, PV_WHAT_SWITCH_PORT}, {PV_KEY_ID, p}};
                    // The attached list holds plain strings, not objects with a field, so byField
                    // cannot index it and the string itself is the key.
                    auto attached = [](const json& port) {
                        Index i;
                        for (const json& w : port[PV_KEY_ATTACHED])
                            i.emplace(w.get<std::string>(), &w);
                        return i;
                    };
                    members(nullptr, PV_WHAT_ATTACHED_PORT, attached(bp), attached(ap), portOf,
                            [](const std::string&, const json&, const json&) {});
                });
    }

    // Hosts in identity order, a pair at a time, then targets and switches.
    void all(PvModelJson& before, PvModelJson& after)
    {
        size_t i = 0, j = 0;
        // A merge of two lists, which needs both models to give hosts in the order of
        // std::string::compare. With hosts a and c before, b and c after: a is lost, b is added,
        // then the two c are compared.
        while (i < before.hostCount() || j < after.hostCount()) {
            // An exhausted side makes the remaining hosts of the other one lost (-1) or added (1).
            // The loop condition keeps both from being exhausted here, so identity() is asked only
            // for valid indexes.
            int c = i == before.hostCount()  ? 1
                    : j == after.hostCount() ? -1
                                             : before.identity(i).compare(after.identity(j));
            if (c < 0) {
                const std::string& h = before.identity(i);
                note(h, PV_CHANGE_LOST, PV_WHAT_HOST, h, nullptr, hostDetail(before.host(i)));
                ++i;
            } else if (c > 0) {
                const std::string& h = after.identity(j);
                note(h, PV_CHANGE_ADDED, PV_WHAT_HOST, h, nullptr, hostDetail(after.host(j)));
                ++j;
            } else {
                hostDiff(before.identity(i), before.host(i), after.host(j));
                ++i;
                ++j;
            }
        }
        // Held in locals because the indexes below point into them and are used until each walk()
        // returns.
        json bt = before.targets(), at = after.targets(), bs = before.switches(), as = after.switches();
        // Targets on one side only are passed over here; port() notes the targets that an adapter
        // port lost or gained. What remains is the product, a property of the target itself, which
        // is noted once and not per port.
        walk(
            byField(bt, PV_KEY_WWN), byField(at, PV_KEY_WWN), [](const std::string&, const json&) {},
            [](const std::string&, const json&) {},
            [&](const std::string& t, const json& b, const json& a) {
                fields(nullptr, PV_WHAT_TARGET, t, b, a, {PV_KEY_PRODUCT});
            });
        walk(
            byField(bs, PV_KEY_WWN), byField(as, PV_KEY_WWN),
            [&](const std::string& s, const json& e) {
                note(nullptr, PV_CHANGE_LOST, PV_WHAT_SWITCH, s, nullptr, {{PV_KEY_NAME, e[PV_KEY_NAME]}});
            },
            [&](const std::string& s, const json& e) {
                note(nullptr, PV_CHANGE_ADDED, PV_WHAT_SWITCH, s, nullptr, {{PV_KEY_NAME, e[PV_KEY_NAME]}});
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
    std::string line = c[PV_KEY_HOST].is_string() ? c[PV_KEY_HOST].get<std::string>() : std::string("fabric");
    std::string change = c[PV_KEY_CHANGE].get<std::string>();
    line += ": " + change;
    // A changed entry names its field before "of"; a lost redundancy entry has a field as well,
    // but prints only "of", since the change already says what happened.
    if (c.contains(PV_KEY_FIELD))
        line += change == PV_CHANGE_CHANGED ? " " + c[PV_KEY_FIELD].get<std::string>() + " of" : " of";
    line += " " + c[PV_KEY_WHAT].get<std::string>() + " " + c[PV_KEY_ID].get<std::string>();
    if (c.contains(PV_KEY_OF))
        line += " of " + c[PV_KEY_OF][PV_KEY_WHAT].get<std::string>() + " " +
                c[PV_KEY_OF][PV_KEY_ID].get<std::string>();
    // Returns here, so the details below are only for lost and added elements, told apart by the
    // keys that note() was given for them.
    if (c.contains(PV_KEY_FIELD))
        return line + ": " + shown(c[PV_KEY_OLD]) + " -> " + shown(c[PV_KEY_NEW]);
    if (c.contains(PV_KEY_CAPACITY)) {
        line += " " + shown(c[PV_KEY_CAPACITY]);
        for (const json& d : c[PV_KEY_DEVICES])
            line += " " + d.get<std::string>();
    }
    if (c.contains(PV_KEY_DEVICE) && c[PV_KEY_DEVICE].is_string())
        line += " (" + c[PV_KEY_DEVICE].get<std::string>() + ")";
    if (c.contains(PV_KEY_ADAPTER_PORTS))
        line += " (" + counted(c[PV_KEY_ADAPTER_PORTS].get<unsigned>(), "adapter port") + ", " +
                counted(c[PV_KEY_LUNS].get<unsigned>(), "LUN") + ")";
    if (c.contains(PV_KEY_NAME) && c[PV_KEY_NAME].is_string())
        line += " (" + c[PV_KEY_NAME].get<std::string>() + ")";
    return line;
}

} // namespace

json pv_diffJson(PvModelJson& before, PvModelJson& after)
{
    Differ d;
    d.all(before, after);
    // Taken before the other changes are appended to the same array. With 1 entry in first and 4
    // in rest, the summary has 1 lost redundancy and 5 changes.
    unsigned lost = static_cast<unsigned>(d.first.size());
    for (json& c : d.rest)
        d.first.push_back(std::move(c));
    return {{PV_KEY_VERSION, 1},
            {PV_KEY_CHANGED, !d.first.empty()},
            {PV_KEY_SUMMARY, {{PV_KEY_CHANGES, d.first.size()}, {PV_KEY_LOST_REDUNDANCY, lost}}},
            {PV_KEY_CHANGES, d.first}};
}

// Returns 0 when the scans agree, 7 when they differ and 2 when memory runs out. A null out
// suppresses the output, but the comparison is still made for the sake of the status.
int pv_printDiff(FILE* out, const PvScan* before, const PvScan* after, int asJson)
{
    try {
        PvModelJson b(before->topo, before->lines, before->count);
        PvModelJson a(after->topo, after->lines, after->count);
        json diff = pv_diffJson(b, a);
        // The whole report is gathered before any of it is written, so running out of memory while
        // it is built leaves no partial output.
        std::string text;
        if (asJson) {
            // Names from a scan may not be valid UTF-8. With replace, such bytes become the
            // replacement character; the default handler would throw an exception that the catch
            // below does not take.
            text = diff.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        } else if (diff[PV_KEY_CHANGED].get<bool>()) {
            for (const json& c : diff[PV_KEY_CHANGES])
                text += lineOf(c) + "\n";
            unsigned n = diff[PV_KEY_SUMMARY][PV_KEY_CHANGES].get<unsigned>();
            unsigned lost = diff[PV_KEY_SUMMARY][PV_KEY_LOST_REDUNDANCY].get<unsigned>();
            text += counted(n, "change") + ", " + counted(lost, "LUN") + " lost redundancy\n";
        }
        if (out != nullptr)
            fwrite(text.data(), 1, text.size(), out);
        return diff[PV_KEY_CHANGED].get<bool>() ? 7 : 0;
    } catch (const std::bad_alloc&) {
        args_message("Memory allocation failure, aborting.\n");
        return 2;
    }
}

int pv_readLineFile(const char* path, PtrVector* lines)
{
    // "-" stands for standard input, which is not opened here and therefore not closed either.
    bool isStdin = strcmp(path, "-") == 0;
    FILE* in = isStdin ? stdin : fopen(path, "r");
    if (in == nullptr) {
        args_message("pathview: cannot read %s: %s\n", path, strerror(errno));
        return -1;
    }
    args_readQueryArgLines(in, lines);
    int failed = ferror(in);
    // Saved before fclose, which may set errno itself and so hide the reason of the failed read.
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
    // Applies without -d too: JSON output cannot be combined with the audit or the graph.
    if (pv_jsonWanted && (audit || graph))
        return false;
    if (!pv_diffWanted)
        return true;
    // The count is tested first, so operand[1] is read only when it exists. One side may come from
    // standard input, but not both, as the stream can be read only once.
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

    // Undoes load() in reverse order. It also runs after a load that stopped halfway, which is why
    // the members start out null or empty.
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
        // pv_readLineFile has already told the user about the file, so 4 needs no further message
        // in pv_runDiff.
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

// Returns the status of the first load that fails, 4 or 2, else that of pv_printDiff. The second
// file is not read when the first one failed, and both scans are released on each way out.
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
    // Silent mode drops only the report; the caller still learns from 0 or 7 whether the scans
    // differ.
    FILE* out = args->outputMode == ARGS_OUTPUT_SILENT ? nullptr : stdout;
    status = pv_printDiff(out, &before.scan, &after.scan, pv_jsonWanted);
    fflush(stdout);
    return status;
}
