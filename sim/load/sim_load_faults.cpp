// The SAN loader's faults: which calls they answer and how.
#include "sim_load_internal.h"
#include "sim_tables.h"

namespace fcsim {
namespace loader {

namespace {

// Short names for common sense data, so that a fault can say "notReady" instead of spelling out
// key, asc and ascq. Other combinations go through the object form in faults().
struct SenseName {
    const char* name;
    uint8_t key, asc, ascq;
};
constexpr SenseName kSenseNames[] = {
    {"illegalRequest", 5, 0x20, 0}, {"invalidField", 5, 0x24, 0},  {"lunNotSupported", 5, 0x25, 0},
    {"notReady", 2, 0x04, 0},       {"unitAttention", 6, 0x29, 0}, {"mediumError", 3, 0x11, 0},
};

} // namespace

// Turns each entry into a Fault that limits which calls it matches and says what they get back. It
// must run after the adapters and the other ports are loaded, because adapter names and WWNs are
// checked against san_ and an unknown one stops the load. The order of the entries is kept in
// san_.faults.
bool Loader::faults(const json& root)
{
    const json* fs;
    if (!array(root, "faults", "", fs) || !fs)
        return true;
    for (size_t i = 0; i < fs->size(); i++) {
        const json& f = (*fs)[i];
        std::string path = at("faults", i);
        if (!checkObject(f, path,
                         {"call", "adapter", "port", "target", "lun", "evpd", "page", "command", "after",
                          "times", "status", "sense", "ct"}))
            return false;
        Fault x;
        if (const json* c = field(f, "call")) {
            // One name and a list of names go through the same loop. An absent "call" leaves
            // x.calls empty.
            std::vector<const json*> names;
            if (c->is_array())
                for (const json& n : *c)
                    names.push_back(&n);
            else
                names.push_back(c);
            for (size_t k = 0; k < names.size(); k++) {
                std::string p = c->is_array() ? at(at(path, "call"), k) : at(path, "call");
                if (!names[k]->is_string())
                    return fail(p, "expected a function name");
                std::string n = names[k]->get<std::string>();
                // Names are stored without the prefix, so "HBA_OpenAdapter" and "OpenAdapter" give
                // the same entry. The error message quotes the name as it was written.
                if (n.compare(0, 4, "HBA_") == 0)
                    n = n.substr(4);
                if (!isApiFunction(n))
                    return fail(p, "no HBA API function \"" + names[k]->get<std::string>() + "\"");
                x.calls.push_back(n);
            }
        }
        if (field(f, "adapter")) {
            x.hasAdapter = true;
            if (!text(f, "adapter", path, x.adapter, 255))
                return false;
            bool found = false;
            for (const Adapter& a : san_.adapters)
                found = found || a.name == x.adapter;
            if (!found)
                return fail(at(path, "adapter"), "no adapter named \"" + x.adapter + "\"");
        }
        if (!wwnField(f, "port", path, x.port, false, &x.hasPort) ||
            !wwnField(f, "target", path, x.target, false, &x.hasTarget))
            return false;
        if (x.hasPort) {
            // "port" must be one of the simulated adapters' ports, while "target" below may be a
            // port of any kind as long as it is known.
            const PortRef* r = sanFindPort(san_, x.port);
            if (!r || r->kind != PortKind::Adapter)
                return fail(at(path, "port"), "no adapter port with WWN " + wwnText(x.port));
        }
        if (x.hasTarget && !sanFindPort(san_, x.target))
            return fail(at(path, "target"), "no port with WWN " + wwnText(x.target));
        if (const json* lv = field(f, "lun")) {
            // lunValue() also reports whether the LUN was a plain number and which; just the
            // encoded x.lun is needed here.
            bool isNumber;
            uint32_t n;
            x.hasLun = true;
            if (!lunValue(*lv, at(path, "lun"), x.lun, isNumber, n))
                return false;
        }
        if (!num(f, "evpd", path, x.evpd, 1) || !num(f, "page", path, x.page, 255))
            return false;
        if (const json* c = field(f, "command")) {
            std::string p = at(path, "command");
            uint16_t code;
            // The fixed names come first, then CT command names. A text that matches none of them
            // must start with "0x" to be read as a code, so "256" in quotes is an unknown command
            // while "0x0100" goes on to number(). CT codes are stored on top of kCmdCtBase: 0x0100
            // becomes kCmdCtBase + 256.
            if (c->is_string() && *c == "INQUIRY")
                x.command = kCmdInquiry;
            else if (c->is_string() && *c == "REPORT LUNS")
                x.command = kCmdReportLuns;
            else if (c->is_string() && *c == "READ CAPACITY")
                x.command = kCmdReadCapacity;
            else if (c->is_string() && *c == "RNID")
                x.command = kCmdRnid;
            else if (c->is_string() && ctCommandFromName(c->get<std::string>(), code))
                x.command = kCmdCtBase + code;
            else if (c->is_string() && c->get_ref<const std::string&>().compare(0, 2, "0x") != 0)
                return fail(p, "unknown command \"" + c->get<std::string>() + "\"");
            else {
                uint64_t n;
                if (!number(*c, p, n, 0xFFFF))
                    return false;
                x.command = kCmdCtBase + static_cast<int>(n);
            }
        }
        if (!num(f, "after", path, x.after, 0xFFFFFFFFu))
            return false;
        if (field(f, "times")) {
            uint64_t n;
            // Indexing a const JSON object requires the key to exist, which the field() test has
            // just made sure of.
            if (!number(f["times"], at(path, "times"), n, 0x7FFFFFFF))
                return false;
            x.times = static_cast<int64_t>(n);
        }
        if (const json* s = field(f, "status")) {
            x.hasStatus = true;
            // Same split as for commands: a text without "0x" in front is a status name, and
            // everything else is read as a number of up to 32 bits.
            if (s->is_string() && s->get_ref<const std::string&>().compare(0, 2, "0x") != 0) {
                if (!statusFromName(s->get<std::string>(), x.status))
                    return fail(at(path, "status"), "unknown status \"" + s->get<std::string>() + "\"");
            } else if (!num(f, "status", path, x.status, 0xFFFFFFFFu)) {
                return false;
            }
        }
        if (const json* s = field(f, "sense")) {
            std::string p = at(path, "sense");
            x.hasSense = true;
            if (s->is_string()) {
                bool found = false;
                for (const SenseName& n : kSenseNames)
                    if (*s == n.name) {
                        x.key = n.key;
                        x.asc = n.asc;
                        x.ascq = n.ascq;
                        found = true;
                    }
                if (!found)
                    return fail(p, "unknown sense name \"" + s->get<std::string>() + "\"");
            } else if (!checkObject(*s, p, {"key", "asc", "ascq"}) || !num(*s, "key", p, x.key, 15) ||
                       !num(*s, "asc", p, x.asc, 255) || !num(*s, "ascq", p, x.ascq, 255)) {
                return false;
            }
            // Sense data needs a status to travel with, so 9 is filled in when none was given.
            // "status" has been read above, so an explicit one is kept.
            if (!x.hasStatus) {
                x.hasStatus = true;
                x.status = 9;
            }
        }
        if (const json* c = field(f, "ct")) {
            std::string p = at(path, "ct");
            x.hasCt = true;
            // "reject" keeps the Fault's own default reason and explanation. Otherwise an object
            // is expected, and it may set either code or both.
            if (!(c->is_string() && *c == "reject") &&
                (!checkObject(*c, p, {"reason", "explanation"}) || !num(*c, "reason", p, x.reason, 255) ||
                 !num(*c, "explanation", p, x.explanation, 255)))
                return false;
        }
        // "sense" needs no test of its own, since it has set hasStatus by now. A fault with
        // neither flag would match calls without having an answer for them.
        if (!x.hasStatus && !x.hasCt)
            return fail(path, "a fault needs \"status\", \"sense\" or \"ct\"");
        san_.faults.push_back(std::move(x));
    }
    return true;
}

} // namespace loader
} // namespace fcsim
