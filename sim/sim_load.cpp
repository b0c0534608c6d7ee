// Reading a SAN description (JSON) into the model, with every check a person
// writing a file by hand needs: unknown fields, wrong types, duplicate WWNs
// and references to things that do not exist each give one message naming
// the file and the place (a JSON path, or line and column for syntax).
#include "sim_model.h"
#include "sim_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace fcsim {

namespace {

using json = nlohmann::json;

// One row of a name table. named() scans these tables from the front and returns the value beside
// the first matching name, so the rows need no numeric order and the values may have gaps.
struct NameNum {
    const char *name;
    uint32_t value;
};

// Values 1, 5 and 21 of this table are also written as plain numbers in portDefaults(), which
// picks them when a port gives no "portType". A change here must be made there as well.
constexpr NameNum kPortTypes[] = {
    {"unknown", 1}, {"other", 2}, {"notpresent", 3}, {"nport", 5},
    {"nlport", 6}, {"flport", 7}, {"fport", 8}, {"lport", 20}, {"ptp", 21},
};
// portDefaults() uses 2 and 6 of this table directly for ports that give no "portState".
constexpr NameNum kPortStates[] = {
    {"unknown", 1}, {"online", 2}, {"offline", 3}, {"bypassed", 4},
    {"diagnostics", 5}, {"linkdown", 6}, {"error", 7}, {"loopback", 8},
};
// These are single bits, not a scale: 10G is 4 while 4G is 8, so comparing values does not compare
// speeds. speeds() ORs several of them into one mask, for example ["1G", "4G"] becomes 1 | 8 = 9.
constexpr NameNum kSpeeds[] = {
    {"unknown", 0},   {"1G", 1},         {"2G", 2},         {"10G", 4},
    {"4G", 8},        {"8G", 0x10},      {"16G", 0x20},     {"32G", 0x40},
    {"20G", 0x80},    {"40G", 0x100},    {"50G", 0x200},    {"100G", 0x400},
    {"25G", 0x800},   {"64G", 0x1000},   {"128G", 0x2000},  {"256G", 0x4000},
    {"notNegotiated", 0x8000},
};
// The value goes into the low five bits of INQUIRY byte 0, which is why inquiry() caps a numeric
// type at 31. buildInquiry() treats 1 and 8 as removable unless told otherwise.
constexpr NameNum kDeviceTypes[] = {
    {"disk", 0}, {"tape", 1}, {"printer", 2}, {"processor", 3}, {"worm", 4},
    {"cdrom", 5}, {"scanner", 6}, {"optical", 7}, {"changer", 8},
    {"comms", 9}, {"array", 0x0C}, {"enclosure", 0x0D}, {"rbc", 0x0E},
};
constexpr NameNum kSwitchTypes[] = {{"switch", 1}, {"hub", 2}, {"bridge", 3}};
// attachments() writes 0x01, 0x81, 0x83 and 0x84 from this table as plain numbers when it derives
// the types of switch ports and of what is attached to them.
constexpr NameNum kGsPortTypes[] = {
    {"N", 1}, {"NL", 2}, {"FNL", 3}, {"Nx", 0x7F}, {"F", 0x81}, {"FL", 0x82},
    {"G", 0x83}, {"E", 0x84}, {"B", 0x85},
};
constexpr NameNum kGsPortStates[] = {
    {"unknown", 0}, {"online", 1}, {"offline", 2}, {"testing", 3}, {"fault", 4},
};
// designator() branches on several of these numbers: 1 and 8 choose a default code set, 2 and 3
// have length rules, and 8 pads its text.
constexpr NameNum kDesigTypes[] = {
    {"vendor", 0}, {"t10", 1}, {"eui64", 2}, {"naa", 3}, {"relativePort", 4},
    {"targetPortGroup", 5}, {"luGroup", 6}, {"md5", 7}, {"scsiName", 8},
};
constexpr NameNum kAssociations[] = {{"lun", 0}, {"port", 1}, {"device", 2}};
constexpr NameNum kCodeSets[] = {{"binary", 1}, {"ascii", 2}, {"utf8", 3}};

// A sense triple that a fault can ask for by name instead of writing "key", "asc" and "ascq" out.
struct SenseName {
    const char *name;
    uint8_t key, asc, ascq;
};
constexpr SenseName kSenseNames[] = {
    {"illegalRequest", 5, 0x20, 0}, {"invalidField", 5, 0x24, 0},
    {"lunNotSupported", 5, 0x25, 0}, {"notReady", 2, 0x04, 0},
    {"unitAttention", 6, 0x29, 0}, {"mediumError", 3, 0x11, 0},
};

// The position of a name is the index into port.stats that adapters() fills, so the order must
// match the meaning of those slots in the model. A list shorter than kStatCount would still
// compile and leave null pointers, which the name comparison in adapters() cannot take.
constexpr const char *kStatNames[kStatCount] = {
    "secondsSinceLastReset", "txFrames", "txWords", "rxFrames", "rxWords",
    "lipCount", "nosCount", "errorFrames", "dumpedFrames",
    "linkFailureCount", "lossOfSyncCount", "lossOfSignalCount",
    "primitiveSeqProtocolErrCount", "invalidTxWordCount", "invalidCRCCount",
};

// Standard INQUIRY settings, merged from target to LUN.
struct InqSpec {
    int deviceType = 0;
    int qualifier = 0;
    // Three states: -1 means nobody set it and buildInquiry() decides from the device type, 0 and
    // 1 are explicit answers. A plain bool could not tell "false" from "not given".
    int removable = -1;
    int version = 5;
    std::string vendor = "QUILLSIM";
    std::string product = "VIRTUAL DISK";
    std::string revision = "0001";
    // Placed from byte 36 of the INQUIRY data onwards, right behind the fixed fields.
    std::vector<uint8_t> vendorSpecific;
    // -1 means no length was asked for. A given length can only lengthen the data, see
    // buildInquiry().
    int length = -1;
    // Once set, by the target or by the LUN, the bytes in hex are the whole answer and every other
    // setting here is passed over.
    bool hasHex = false;
    std::vector<uint8_t> hex;
};

// What a target passes to its LUNs.
struct LunDefaults {
    InqSpec inq;
    std::map<uint8_t, VpdPage> vpd;
    // Kept apart from the text so that an empty serial number that was written down differs from
    // none at all.
    bool hasSerial = false;
    std::string serial;
    // With the default block size this makes 2097152 * 512 = 1073741824 bytes, or 1 GiB.
    uint64_t blocks = 2097152;
    uint32_t blockSize = 512;
};

// A port's settings that are defaulted after all ports are known.
struct PendingPort {
    // Index based rather than a pointer, and resolved through info() whenever the port is needed.
    PortRef ref;
    // Kept because the later passes report errors long after the walk through the JSON has left
    // this port.
    std::string path;
    // These record what the description gave, since the stored value alone cannot show it: an
    // explicit "fcId" of 0 must not be replaced by a generated address.
    bool hasFcId = false, hasType = false, hasState = false;
    bool hasNode = false;
    bool hasFabric = false;
    // Points into the parsed JSON document, which therefore has to outlive the Loader. Null means
    // the field was absent, which discovered() treats differently from an empty list.
    const json *discovered = nullptr;   // adapter ports only
    const json *mappings = nullptr;
};

// Drops only blanks, colons and dashes, so "12:0A", "12-0a" and "120A" read alike. Other
// characters stay in the result, where hexValue() turns them down; n receives the length after the
// removal.
std::string hexDigits(const std::string &s, size_t &n)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != ':' && c != '-')
            out += c;
    n = out.size();
    return out;
}

// Gives 0 to 15, or -1 for anything that is not a hex digit. Callers must test for the negative
// value before shifting it into a number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fills one San from one JSON document and is used for a single load. The helpers check and
// convert single values; the passes declared at the end run in the order set by load(), since
// later ones use indexes, WWN maps and fabric numbers left by earlier ones. A failed load leaves
// the San half filled, so the caller has to discard it.
class Loader {
public:
    Loader(San &san, std::string &error) : san_(san), error_(error) {}

    bool load(const json &root);

private:
    // Both references are borrowed from the caller and must stay valid for the whole load.
    San &san_;
    std::string &error_;
    // N ports of otherPorts, targets and adapters, in the order they were read. It stops growing
    // before attachments() starts, which lets that pass hold pointers to the entries.
    std::vector<PendingPort> pending_;
    // Where each WWN of a port or switch was first defined. It serves duplicate messages and the
    // paths that attachments() builds. Node and fabric WWNs are not entered, so those may equal a
    // registered one.
    std::unordered_map<Wwn, std::string> wwnPaths_;
    // Counts adapter ports over all adapters, to number the default OS device names.
    uint32_t hostNumber_ = 0;
    // Running total of automatic mappings, from which each port with "auto" takes its base.
    uint32_t autoDevices_ = 0;

    // Records only the first message, so an outer caller that also calls fail() cannot hide the
    // more exact inner one. It returns false so that checks can end with "return fail(...)". A
    // result looks like "fcsim: san.json: targets[0].ports[1].portWWN: expected a WWN (16 hex
    // digits)".
    bool fail(const std::string &path, const std::string &msg)
    {
        if (error_.empty())
            error_ = "fcsim: " + san_.source + ": " + (path.empty() ? "top level" : path) + ": " + msg;
        return false;
    }

    // The two overloads build a path step by step: at("targets", 0) gives "targets[0]", and adding
    // "luns" gives "targets[0].luns". An empty path stands for the top level and gets no leading
    // dot.
    static std::string at(const std::string &path, const std::string &key)
    {
        return path.empty() ? key : path + "." + key;
    }
    static std::string at(const std::string &path, size_t i)
    {
        return path + "[" + std::to_string(i) + "]";
    }

    // Must run before the fields of an object are read, as it is the step that catches misspelled
    // names. The readers below treat a missing field as "keep the default", so without it a typing
    // error would silently change nothing.
    bool checkObject(const json &v, const std::string &path, std::initializer_list<const char *> keys)
    {
        if (!v.is_object())
            return fail(path, "expected an object");
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string &k = it.key();
            // "comment" is accepted in any object checked here, with a value of any type, because
            // JSON has no comments of its own.
            if (k == "comment")
                continue;
            bool known = false;
            for (const char *key : keys)
                if (k == key) {
                    known = true;
                    break;
                }
            if (!known)
                return fail(path, "unknown field \"" + k + "\"");
        }
        return true;
    }

    // Returns null when the key is absent. A key whose value is JSON null is present, so it yields
    // a pointer and then fails the type check of the reader. The pointer refers into the document
    // and is not owned.
    static const json *field(const json &obj, const char *key)
    {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    // Succeeds with out set to null when the field is absent, so callers have to test the return
    // value and the pointer. An empty array gives a non-null pointer.
    bool array(const json &obj, const char *key, const std::string &path, const json *&out)
    {
        out = field(obj, key);
        if (out && !out->is_array())
            return fail(at(path, key), "expected an array");
        return true;
    }

    // Accepts a JSON integer or a text such as "0x1F", because JSON has no hex literals: 1 is read
    // first, then (1 << 4) | 15 = 31. A decimal number in quotes is refused. Fractions end in the
    // last branch, as do integers beyond 64 bits, which the parser stores as floating point. out
    // may already be overwritten when the range check fails.
    bool number(const json &v, const std::string &path, uint64_t &out, uint64_t max)
    {
        if (v.is_number_unsigned()) {
            out = v.get<uint64_t>();
        } else if (v.is_number_integer()) {
            // The parser stores non-negative integers as unsigned, so a parsed value that gets
            // here is negative; the cast below covers a signed value that is not.
            if (v.get<int64_t>() < 0)
                return fail(path, "expected a number from 0 to " + std::to_string(max));
            out = static_cast<uint64_t>(v.get<int64_t>());
        } else if (v.is_string()) {
            const std::string &s = v.get_ref<const std::string &>();
            // 18 characters are "0x" and sixteen digits, the most that fit in 64 bits, so the
            // shift in the loop cannot push digits out.
            if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
                return fail(path, "expected a number or \"0x\" and hex digits");
            uint64_t n = 0;
            for (size_t i = 2; i < s.size(); i++) {
                int h = hexValue(s[i]);
                if (h < 0)
                    return fail(path, "expected a number or \"0x\" and hex digits");
                n = (n << 4) | static_cast<uint64_t>(h);
            }
            out = n;
        } else {
            return fail(path, "expected a number");
        }
        if (out > max)
            return fail(path, "number out of range (at most " + std::to_string(max) + ")");
        return true;
    }

    // Leaves out untouched when the field is absent, which is how defaults work throughout: set
    // the default first, then call this. The maximum must fit T, since the cast would otherwise
    // cut off high bits without a message.
    template <typename T>
    bool num(const json &obj, const char *key, const std::string &path, T &out, uint64_t max)
    {
        const json *v = field(obj, key);
        if (!v)
            return true;
        // Read into a local first, so a value that is out of range does not reach the model field.
        uint64_t n;
        if (!number(*v, at(path, key), n, max))
            return false;
        out = static_cast<T>(n);
        return true;
    }

    // Keeps the default when the field is absent. The limit counts bytes of UTF-8, so a text with
    // accented letters reaches it sooner than its character count suggests.
    bool text(const json &obj, const char *key, const std::string &path, std::string &out, size_t max)
    {
        const json *v = field(obj, key);
        if (!v)
            return true;
        if (!v->is_string())
            return fail(at(path, key), "expected a text");
        const std::string &s = v->get_ref<const std::string &>();
        if (s.size() > max)
            return fail(at(path, key), "text longer than " + std::to_string(max) + " characters");
        out = s;
        return true;
    }

    bool boolean(const json &obj, const char *key, const std::string &path, bool &out)
    {
        const json *v = field(obj, key);
        if (!v)
            return true;
        if (!v->is_boolean())
            return fail(at(path, key), "expected true or false");
        out = v->get<bool>();
        return true;
    }

    // Takes a name from the table, a number, or a number as "0x" text. Table values are not
    // checked against max, only numbers are, so a table has to fit the limit its callers pass.
    template <size_t N>
    bool named(const json &v, const std::string &path, const NameNum (&table)[N], uint32_t &out, uint64_t max)
    {
        if (v.is_string()) {
            const std::string &s = v.get_ref<const std::string &>();
            for (const NameNum &n : table)
                if (s == n.name) {
                    out = n.value;
                    return true;
                }
            // A text starting with "0x" falls through to number(). Any other text is a wrong name,
            // the empty one included, and the message lists the valid names.
            if (s.compare(0, 2, "0x") != 0) {
                std::string names;
                for (const NameNum &n : table)
                    names += std::string(names.empty() ? "" : ", ") + n.name;
                return fail(path, "unknown name \"" + s + "\" (one of " + names + ", or a number)");
            }
        }
        uint64_t n;
        if (!number(v, path, n, max))
            return false;
        out = static_cast<uint32_t>(n);
        return true;
    }

    // Sets *given as soon as the key exists, before the value is checked. The later passes use
    // that flag to tell a value someone wrote from the placeholder.
    template <size_t N>
    bool namedField(const json &obj, const char *key, const std::string &path, const NameNum (&table)[N],
                    uint32_t &out, uint64_t max, bool *given = nullptr)
    {
        const json *v = field(obj, key);
        if (!v)
            return true;
        if (given)
            *given = true;
        return named(*v, at(path, key), table, out, max);
    }

    // Wants exactly sixteen digits with no separators, unlike hexBytes(), so that a lost digit is
    // reported rather than read as a smaller number. out is written only after the whole text has
    // passed.
    bool wwnValue(const json &v, const std::string &path, Wwn &out)
    {
        if (!v.is_string())
            return fail(path, "expected a WWN (16 hex digits)");
        const std::string &s = v.get_ref<const std::string &>();
        if (s.size() != 16)
            return fail(path, "expected a WWN (16 hex digits), got \"" + s + "\"");
        Wwn w = 0;
        for (char c : s) {
            int h = hexValue(c);
            if (h < 0)
                return fail(path, "expected a WWN (16 hex digits), got \"" + s + "\"");
            w = (w << 4) | static_cast<Wwn>(h);
        }
        out = w;
        return true;
    }

    // An absent field is an error only if required is set; otherwise out keeps its value and
    // *given stays as it was.
    bool wwnField(const json &obj, const char *key, const std::string &path, Wwn &out, bool required,
                  bool *given = nullptr)
    {
        const json *v = field(obj, key);
        if (!v) {
            if (required)
                return fail(path, std::string("missing field \"") + key + "\"");
            return true;
        }
        if (given)
            *given = true;
        return wwnValue(*v, at(path, key), out);
    }

    // Two digits make one byte: "12 0A" gives 0x12, 0x0A. An empty text succeeds with no bytes, so
    // callers that need content check the size themselves. After a bad digit out holds the bytes
    // read so far.
    bool hexBytes(const json &v, const std::string &path, std::vector<uint8_t> &out)
    {
        if (!v.is_string())
            return fail(path, "expected hex digits");
        size_t n;
        std::string d = hexDigits(v.get_ref<const std::string &>(), n);
        if (n % 2)
            return fail(path, "odd number of hex digits");
        out.clear();
        for (size_t i = 0; i < n; i += 2) {
            int hi = hexValue(d[i]), lo = hexValue(d[i + 1]);
            if (hi < 0 || lo < 0)
                return fail(path, "expected hex digits");
            out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        return true;
    }

    // A text, or {"hex": "..."}.
    bool textOrHex(const json &v, const std::string &path, std::vector<uint8_t> &out)
    {
        if (v.is_string()) {
            const std::string &s = v.get_ref<const std::string &>();
            out.assign(s.begin(), s.end());
            return true;
        }
        if (!checkObject(v, path, {"hex"}))
            return false;
        const json *h = field(v, "hex");
        if (!h)
            return fail(path, "missing field \"hex\"");
        return hexBytes(*h, at(path, "hex"), out);
    }

    // The one way a port enters san_.ports, which keeps the WWN unique over adapter, target,
    // switch and other ports. Since switch WWNs are in wwnPaths_ too, a port cannot reuse one of
    // those either. The ref holds indexes, so the element must already sit at its final position
    // in its vector.
    bool registerWwn(Wwn w, const std::string &path, PortRef ref)
    {
        auto it = wwnPaths_.find(w);
        if (it != wwnPaths_.end())
            return fail(path, "duplicate WWN " + wwnText(w) + " (also " + it->second + ")");
        wwnPaths_.emplace(w, path);
        san_.ports.emplace(w, ref);
        return true;
    }

    // Must not be called with a switch port: the default branch would take its index as one into
    // san_.others. The entries of pending_ are never switch ports, and attachments() tests the
    // kind first.
    PortInfo &info(const PortRef &r)
    {
        switch (r.kind) {
        case PortKind::Adapter: return san_.adapters[r.a].ports[r.b].info;
        case PortKind::Target: return san_.targets[r.a].ports[r.b].info;
        default: return san_.others[r.a].info;
        }
    }

    // Gives the index of a fabric. Names are tried before WWNs, so a fabric whose name happens to
    // be sixteen hex digits is still found by name. It needs the names and WWNs that the first
    // loop of fabrics() stores.
    bool fabricRef(const json &v, const std::string &path, int &out)
    {
        if (!v.is_string())
            return fail(path, "expected a fabric name or WWN");
        const std::string &s = v.get_ref<const std::string &>();
        for (size_t i = 0; i < san_.fabrics.size(); i++)
            if (san_.fabrics[i].name == s) {
                out = static_cast<int>(i);
                return true;
            }
        if (s.size() == 16) {
            Wwn w;
            // wwnValue() records an error for a sixteen-letter name that is not hex. As fail()
            // keeps the first message, that one has to be taken back, or the user would read about
            // a malformed WWN instead of an unknown fabric.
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

    // A given list replaces the default bits entirely, so an empty array means no type at all.
    // Type 8 lands in byte 0 * 4 + 3 - 1 = 2, bit 0, the same place portInfo() presets. Type 255
    // lands in byte 7 * 4 + 3 - 3 = 28, bit 7, inside the 32 bytes.
    bool fc4Types(const json &obj, const char *key, const std::string &path, uint8_t bits[32])
    {
        const json *v = field(obj, key);
        if (!v)
            return true;
        if (!v->is_array())
            return fail(at(path, key), "expected an array of FC-4 type numbers");
        std::memset(bits, 0, 32);
        for (size_t i = 0; i < v->size(); i++) {
            uint64_t t;
            if (!number((*v)[i], at(at(path, key), i), t, 255))
                return false;
            // GS bitmap: word t/32 (big-endian), bit t%32.
            bits[(t / 32) * 4 + 3 - (t % 32) / 8] |= static_cast<uint8_t>(1u << (t % 8));
        }
        return true;
    }

    // An array is combined into a mask, and an empty one gives 0; a single name or number is
    // stored as it is. The mask is built in a local, so a wrong entry leaves out unchanged.
    bool speeds(const json &obj, const char *key, const std::string &path, uint32_t &out)
    {
        const json *v = field(obj, key);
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

    // Fields common to every N port. `keys` lists the fields allowed.
    bool portInfo(const json &p, const std::string &path, PortInfo &pi, PendingPort &pend)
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
        // Placeholders only: portDefaults() replaces them unless hasType or hasState says that the
        // value was given.
        pi.portType = 0;
        pi.portState = 0;
        if (!namedField(p, "portType", path, kPortTypes, pi.portType, 0xFFFFFFFFu, &pend.hasType))
            return false;
        if (!namedField(p, "portState", path, kPortStates, pi.portState, 0xFFFFFFFFu, &pend.hasState))
            return false;
        if (!num(p, "classOfService", path, pi.classOfService, 0xFFFFFFFFu))
            return false;
        // Preset before fc4Types() runs, which overwrites the whole bitmap if the field exists.
        pi.supportedFc4[2] = 0x01;      // FCP (type 8)
        pi.activeFc4[2] = 0x01;
        if (!fc4Types(p, "supportedFc4Types", path, pi.supportedFc4) ||
            !fc4Types(p, "activeFc4Types", path, pi.activeFc4))
            return false;
        if (!text(p, "symbolicName", path, pi.symbolicName, 255))
            return false;
        bool hasOsName = field(p, "osDeviceName") != nullptr;
        if (!text(p, "osDeviceName", path, pi.osDeviceName, 255))
            return false;
        // The counter moves on even for a port with its own name, so a default name shows the
        // position of the port: if the first adapter port is named by hand, the second is still
        // host2.
        if (!hasOsName && pend.ref.kind == PortKind::Adapter)
            pi.osDeviceName = "/sys/class/fc_host/host" + std::to_string(++hostNumber_);
        else if (pend.ref.kind == PortKind::Adapter)
            ++hostNumber_;
        // Defaults in the bits of kSpeeds: 1G, 2G and 4G supported, running at 4G.
        pi.supportedSpeed = 1 | 2 | 8;
        pi.speed = 8;
        if (!speeds(p, "supportedSpeed", path, pi.supportedSpeed) || !speeds(p, "speed", path, pi.speed))
            return false;
        if (!num(p, "maxFrameSize", path, pi.maxFrameSize, 0xFFFFFFFFu))
            return false;
        // A name that does not resolve is an error here. If the field is absent, pi.fabric keeps
        // its initial value, and a negative one is what later passes read as "in no fabric".
        if (const json *f = field(p, "fabric")) {
            pend.hasFabric = true;
            if (!fabricRef(*f, at(path, "fabric"), pi.fabric))
                return false;
        }
        return true;
    }

    // true or false sets only whether RNID is supported. The object form fills in the details and
    // leaves r.supported as it was.
    bool rnid(const json &v, const std::string &path, Rnid &r)
    {
        if (v.is_boolean()) {
            r.supported = v.get<bool>();
            return true;
        }
        if (!checkObject(v, path, {"vendorUnique", "associatedType", "physicalPort", "attachedNodes",
                                    "nodeManagement", "ipVersion", "udpPort", "ipAddress", "flags"}))
            return false;
        if (const json *vu = field(v, "vendorUnique")) {
            std::vector<uint8_t> b;
            if (!textOrHex(*vu, at(path, "vendorUnique"), b))
                return false;
            if (b.size() > 16)
                return fail(at(path, "vendorUnique"), "more than 16 bytes");
            // A shorter value leaves the remaining bytes as they were; the check above keeps the
            // copy within the 16 bytes.
            std::memcpy(r.vendorUnique, b.data(), b.size());
        }
        if (!num(v, "associatedType", path, r.associatedType, 0xFFFFFFFFu) ||
            !num(v, "physicalPort", path, r.physicalPort, 0xFFFFFFFFu) ||
            !num(v, "attachedNodes", path, r.attachedNodes, 0xFFFFFFFFu) ||
            !num(v, "nodeManagement", path, r.nodeManagement, 255) ||
            !num(v, "udpPort", path, r.udpPort, 65535) || !num(v, "flags", path, r.flags, 65535))
            return false;
        if (const json *ip = field(v, "ipAddress")) {
            if (!ip->is_string())
                return fail(at(path, "ipAddress"), "expected an IP address text");
            const std::string &s = ip->get_ref<const std::string &>();
            // An IPv4 address fills the last four of the 16 address bytes, an IPv6 address all of
            // them. IPv4 is tried first, and the form that matches sets the version to 1 or 2.
            if (inet_pton(AF_INET, s.c_str(), r.ipAddress + 12) == 1) {
                r.ipVersion = 1;
            } else if (inet_pton(AF_INET6, s.c_str(), r.ipAddress) == 1) {
                r.ipVersion = 2;
            } else {
                return fail(at(path, "ipAddress"), "not an IPv4 or IPv6 address: \"" + s + "\"");
            }
        }
        // Read last, so that an explicit "ipVersion" overrides the one derived from the address.
        return num(v, "ipVersion", path, r.ipVersion, 255);
    }

    // Changes only the settings that are present, which makes it work as a merge: target() runs it
    // once on the defaults of the target and again, for each LUN with an "inquiry", on a copy of
    // them.
    bool inquiry(const json &v, const std::string &path, InqSpec &q)
    {
        if (!checkObject(v, path, {"deviceType", "qualifier", "removable", "version", "vendor", "product",
                                    "revision", "vendorSpecific", "length", "hex"}))
            return false;
        // The table reader writes a uint32_t while the setting is an int, so the current value
        // goes in and comes back through dt; an absent field then keeps what was inherited.
        uint32_t dt = static_cast<uint32_t>(q.deviceType);
        if (!namedField(v, "deviceType", path, kDeviceTypes, dt, 31))
            return false;
        q.deviceType = static_cast<int>(dt);
        if (!num(v, "qualifier", path, q.qualifier, 7) || !num(v, "version", path, q.version, 255))
            return false;
        if (field(v, "removable")) {
            bool r = false;
            if (!boolean(v, "removable", path, r))
                return false;
            q.removable = r;
        }
        if (!text(v, "vendor", path, q.vendor, 8) || !text(v, "product", path, q.product, 16) ||
            !text(v, "revision", path, q.revision, 4))
            return false;
        if (const json *vs = field(v, "vendorSpecific")) {
            if (!textOrHex(*vs, at(path, "vendorSpecific"), q.vendorSpecific))
                return false;
            // 224 bytes behind the 36 fixed ones make 260, the same upper limit that "length" and
            // "hex" have.
            if (q.vendorSpecific.size() > 224)
                return fail(at(path, "vendorSpecific"), "more than 224 bytes");
        }
        if (field(v, "length")) {
            uint64_t n;
            // The const operator[] requires the key to exist, so the field() test above is needed
            // and not just a shortcut.
            if (!number(v["length"], at(path, "length"), n, 260))
                return false;
            if (n < 36)
                return fail(at(path, "length"), "at least 36");
            q.length = static_cast<int>(n);
        }
        if (const json *h = field(v, "hex")) {
            if (!hexBytes(*h, at(path, "hex"), q.hex))
                return false;
            if (q.hex.empty() || q.hex.size() > 260)
                return fail(at(path, "hex"), "1 to 260 bytes");
            q.hasHex = true;
        }
        return true;
    }

    // Turns merged settings into the bytes of the standard INQUIRY data. It relies on the limits
    // checked in inquiry(): type and qualifier must fit one byte together, and the length must be
    // large enough for the fixed fields.
    static std::vector<uint8_t> buildInquiry(const InqSpec &q)
    {
        if (q.hasHex)
            return q.hex;
        // The data is as long as its content needs, and "length" can only add zero bytes. With 20
        // vendor bytes and a length of 96, len is max(56, 96) = 96; with a length of 40 it stays
        // 56.
        size_t len = 36 + q.vendorSpecific.size();
        if (q.length > 0)
            len = std::max<size_t>(len, static_cast<size_t>(q.length));
        std::vector<uint8_t> d(len, 0);
        // Qualifier in the top three bits, type in the low five: qualifier 1 with type 8 gives
        // 0x20 | 0x08 = 0x28.
        d[0] = static_cast<uint8_t>(q.qualifier << 5 | q.deviceType);
        // Tape and changer count as removable unless "removable" was given.
        bool removable = q.removable >= 0 ? q.removable != 0 : (q.deviceType == 1 || q.deviceType == 8);
        d[1] = removable ? 0x80 : 0;
        d[2] = static_cast<uint8_t>(q.version);
        d[3] = 0x12;                            // HISUP, response data format 2
        // The additional length counts the bytes after byte 4: 36 bytes give 31, and 260 give 255.
        // len is at least 36, so the subtraction cannot wrap.
        d[4] = static_cast<uint8_t>(std::min<size_t>(len - 5, 255));
        d[7] = 0x02;                            // CMDQUE
        // Fills a fixed-width field and pads it with blanks, not NULs, as INQUIRY texts require.
        auto put = [&d](size_t off, const std::string &s, size_t n) {
            for (size_t i = 0; i < n; i++)
                d[off + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
        };
        put(8, q.vendor, 8);
        put(16, q.product, 16);
        put(32, q.revision, 4);
        std::copy(q.vendorSpecific.begin(), q.vendorSpecific.end(), d.begin() + 36);
        return d;
    }

    // Adds pages to the map or replaces them whole. A LUN starts from a copy of the pages of its
    // target, so its own page 80 takes the place of the inherited one while the others remain.
    bool vpd(const json &v, const std::string &path, std::map<uint8_t, VpdPage> &pages)
    {
        if (!v.is_object())
            return fail(path, "expected an object of pages keyed by page code");
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == "comment")
                continue;
            std::string p = at(path, it.key());
            const std::string &k = it.key();
            int code = -1;
            // The length is tested before k[1] is read, and one digit is enough: "8" is page 0x08,
            // "83" is 8 * 16 + 3 = 0x83. Three digits or a stray letter leave code at -1.
            if (k.size() >= 1 && k.size() <= 2 && hexValue(k[0]) >= 0 && (k.size() == 1 || hexValue(k[1]) >= 0))
                code = k.size() == 1 ? hexValue(k[0]) : hexValue(k[0]) * 16 + hexValue(k[1]);
            if (code < 0)
                return fail(p, "page code must be 1 or 2 hex digits");
            if (code == 0)
                return fail(p, "page 00 is built from the pages present");
            VpdPage page;
            const json &val = it.value();
            if (val.is_string()) {
                if (!hexBytes(val, p, page.bytes))
                    return false;
            } else {
                if (!checkObject(val, p, {"text", "length", "hex", "raw"}))
                    return false;
                // The first of "text", "hex" and "raw" that is present decides the content.
                // "length" is looked at only together with "text".
                if (const json *t = field(val, "text")) {
                    if (!t->is_string())
                        return fail(at(p, "text"), "expected a text");
                    const std::string &s = t->get_ref<const std::string &>();
                    page.bytes.assign(s.begin(), s.end());
                    size_t n = page.bytes.size();
                    uint64_t len = n;
                    if (!num(val, "length", p, len, 65535))
                        return false;
                    // "length" pads a text with NULs but never shortens it: "ABC" with a length of
                    // 8 becomes 3 characters and 5 zero bytes, and with a length of 2 it stays
                    // "ABC".
                    page.bytes.resize(std::max<size_t>(n, len), 0);
                } else if (const json *h = field(val, "hex")) {
                    if (!hexBytes(*h, at(p, "hex"), page.bytes))
                        return false;
                } else if (const json *r = field(val, "raw")) {
                    if (!hexBytes(*r, at(p, "raw"), page.bytes))
                        return false;
                    page.raw = true;
                } else {
                    return fail(p, "expected \"text\", \"hex\" or \"raw\"");
                }
            }
            // 65535 is the most a two-byte page length can express. Raw pages are left out of the
            // check.
            if (!page.raw && page.bytes.size() > 65535)
                return fail(p, "page longer than 65535 bytes");
            pages[static_cast<uint8_t>(code)] = std::move(page);
        }
        return true;
    }

    // Either field may be missing and then keeps the value passed in, so a LUN can change its
    // block count and inherit the block size.
    bool capacity(const json &v, const std::string &path, uint64_t &blocks, uint32_t &blockSize)
    {
        if (!checkObject(v, path, {"blocks", "blockSize"}))
            return false;
        return num(v, "blocks", path, blocks, UINT64_MAX) && num(v, "blockSize", path, blockSize, 0xFFFFFFFFu);
    }

    // Builds one complete entry for page 83: a four-byte header and the identifier. For type "t10"
    // with the text "ABC" the bytes are 02 01 00 03 41 42 43: code set 2, type 1, a reserved zero,
    // length 3.
    bool designator(const json &v, const std::string &path, Designator &d)
    {
        if (!checkObject(v, path, {"type", "association", "codeSet", "piv", "protocol", "hex", "text", "value"}))
            return false;
        if (!field(v, "type"))
            return fail(path, "missing field \"type\"");
        uint32_t type = 0, assoc = 0, proto = 0;
        if (!named(v["type"], at(path, "type"), kDesigTypes, type, 15) ||
            !namedField(v, "association", path, kAssociations, assoc, 3) ||
            !num(v, "protocol", path, proto, 15))
            return false;
        // Default code set: ASCII for T10, UTF-8 for SCSI names, binary for the rest. A "text"
        // identifier moves the binary default to ASCII below, and an explicit "codeSet" is read
        // afterwards so that it wins.
        uint32_t codeSet = (type == 1) ? 2 : (type == 8) ? 3 : 1;
        bool hasText = field(v, "text") != nullptr;
        if (hasText && !field(v, "codeSet") && type != 8)
            codeSet = 2;
        if (!namedField(v, "codeSet", path, kCodeSets, codeSet, 15))
            return false;
        bool piv = false;
        if (!boolean(v, "piv", path, piv))
            return false;
        std::vector<uint8_t> id;
        if (const json *h = field(v, "hex")) {
            if (!hexBytes(*h, at(path, "hex"), id))
                return false;
        } else if (hasText) {
            if (!v["text"].is_string())
                return fail(at(path, "text"), "expected a text");
            const std::string &s = v["text"].get_ref<const std::string &>();
            id.assign(s.begin(), s.end());
            // Marks the identifier as text; target() reserves extra room for such entries when the
            // LUN is one of a range.
            d.text = true;
            // Adding 4 before rounding down guarantees at least one NUL: 3 characters become 4
            // bytes, 4 become 8, and 5 become 8.
            if (type == 8)                      // SCSI name: NUL-terminated, multiple of 4
                id.resize((id.size() + 4) / 4 * 4, 0);
        } else if (field(v, "value")) {
            uint64_t n;
            if (!number(v["value"], at(path, "value"), n, type == 6 ? 0xFFFF : 0xFFFF))
                return false;
            // The number sits in the last two of four bytes, high byte first: 258 becomes 00 00 01
            // 02.
            id = {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        } else {
            return fail(path, "expected \"hex\", \"text\" or \"value\"");
        }
        if (type == 3) {
            if (id.empty())
                return fail(path, "empty NAA identifier");
            // The top four bits of an NAA identifier name its format, and the format fixes the
            // length: 16 bytes for 6, 8 bytes for the others here. The test for an empty
            // identifier has to come first, as id[0] is read.
            int naa = id[0] >> 4;
            size_t want = naa == 6 ? 16 : 8;
            if (id.size() != want)
                return fail(path, "NAA " + std::to_string(naa) + " identifier must be " + std::to_string(want) +
                                      " bytes, got " + std::to_string(id.size()));
        }
        if (type == 2 && id.size() != 8 && id.size() != 12 && id.size() != 16)
            return fail(path, "EUI-64 identifier must be 8, 12 or 16 bytes");
        // The length field in the header is a single byte.
        if (id.size() > 255)
            return fail(path, "identifier longer than 255 bytes");
        // The limits used above make the shifts fit: protocol, code set and type have at most four
        // bits, the association two, and "piv" is the top bit of byte 1.
        d.bytes = {static_cast<uint8_t>(proto << 4 | codeSet),
                   static_cast<uint8_t>((piv ? 0x80 : 0) | assoc << 4 | type), 0,
                   static_cast<uint8_t>(id.size())};
        d.bytes.insert(d.bytes.end(), id.begin(), id.end());
        return true;
    }

    // Reads a LUN in either of two forms: sixteen hex digits are the eight-byte value itself,
    // anything else is a number that lunFromNumber() converts. number_ is written only when
    // isNumber ends up true, so callers must not rely on it otherwise.
    bool lunValue(const json &v, const std::string &path, uint64_t &fcpLun, bool &isNumber, uint32_t &number_)
    {
        if (v.is_string() && v.get_ref<const std::string &>().size() == 16) {
            Wwn w;
            if (!wwnValue(v, path, w))
                return fail(path, "expected a LUN number or 16 hex digits");
            fcpLun = w;
            isNumber = false;
            // The top two bits choose the addressing method. Methods 0 and 1 with nothing in the
            // lower six bytes count as a plain number, so 4005000000000000 can start a range.
            // C101000000000000 has method 3 and is kept only as raw bytes.
            uint32_t top = static_cast<uint32_t>(w >> 62);
            if ((top == 0 || top == 1) && (w & 0x0000FFFFFFFFFFFFull) == 0) {
                isNumber = true;
                number_ = lunNumber(w);
            }
            return true;
        }
        uint64_t n;
        // 16383 is the largest number that fits in 14 bits, the width of a flat address.
        if (!number(v, path, n, 16383))
            return fail(path, "expected a LUN number 0-16383 or 16 hex digits");
        number_ = static_cast<uint32_t>(n);
        fcpLun = lunFromNumber(number_);
        isNumber = true;
        return true;
    }

    bool fabrics(const json &root);
    bool others(const json &root);
    bool targets(const json &root);
    bool target(const json &t, const std::string &path, uint32_t ti);
    bool adapters(const json &root);
    bool attachments();
    bool portDefaults();
    bool discovered();
    bool mappings();
    bool faults(const json &root);
};

// The order matters, and && stops at the first pass that fails. Fabrics come first because ports
// name them. All ports must be registered before attachments() looks up WWNs, and that pass gives
// ports the fabric that portDefaults() and discovered() go by. Mappings are checked against the
// discovered ports, and faults against adapters and ports.
bool Loader::load(const json &root)
{
    if (!checkObject(root, "", {"adapters", "targets", "otherPorts", "fabrics", "faults"}))
        return false;
    return fabrics(root) && others(root) && targets(root) && adapters(root) && attachments() &&
           portDefaults() && discovered() && mappings() && faults(root);
}

// Works in two loops. The first stores names and WWNs of all fabrics; the second reads the
// switches with their ports. "attached" entries are only stored here, because the ports they name
// may not have been read yet.
bool Loader::fabrics(const json &root)
{
    const json *fs;
    if (!array(root, "fabrics", "", fs) || !fs)
        return true;
    // Sized once, so a fabric index is also its position in the JSON array.
    san_.fabrics.resize(fs->size());
    // Names and WWNs first, so that ports can refer to any fabric.
    for (size_t fi = 0; fi < fs->size(); fi++) {
        const json &f = (*fs)[fi];
        std::string path = at("fabrics", fi);
        if (!checkObject(f, path, {"name", "wwn", "switches"}))
            return false;
        Fabric &fab = san_.fabrics[fi];
        fab.name = "fabric " + std::to_string(fi);
        if (!text(f, "name", path, fab.name, 255))
            return false;
        // Names have to be unique because ports refer to fabrics by name. The generated "fabric 0"
        // style names take part in the comparison too.
        for (size_t j = 0; j < fi; j++)
            if (san_.fabrics[j].name == fab.name)
                return fail(at(path, "name"), "duplicate fabric name \"" + fab.name + "\"");
        const json *sw;
        if (!array(f, "switches", path, sw))
            return false;
        bool hasWwn = false;
        if (!wwnField(f, "wwn", path, fab.wwn, false, &hasWwn))
            return false;
        // Without a WWN of its own a fabric takes that of its first switch. This works because
        // fabric WWNs are compared only with each other and are not entered in wwnPaths_, where
        // the switch will register the same value.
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
        const json &f = (*fs)[fi];
        std::string path = at("fabrics", fi);
        const json *sw;
        // The result can be ignored: the first loop has already made sure that "switches" is an
        // array wherever it is present.
        array(f, "switches", path, sw);
        if (!sw)
            continue;
        for (size_t si = 0; si < sw->size(); si++) {
            const json &s = (*sw)[si];
            std::string sp = at(at(path, "switches"), si);
            if (!checkObject(s, sp, {"wwn", "type", "domainId", "mgmtId", "logicalName", "mgmtAddresses",
                                     "vendor", "model", "release", "vendorInfo", "ports"}))
                return false;
            // Taken before the switch is appended, so it is the position the switch will have in
            // san_.switches. The reference x holds until the next switch is appended, which
            // happens in a later iteration.
            uint32_t index = static_cast<uint32_t>(san_.switches.size());
            san_.switches.emplace_back();
            Switch &x = san_.switches.back();
            x.fabric = static_cast<uint32_t>(fi);
            // Switches are numbered from 1 in each fabric unless "domainId" is given, so the third
            // one gets domain 3.
            x.domainId = static_cast<uint8_t>(si + 1);
            uint32_t type = 1;
            if (!wwnField(s, "wwn", sp, x.wwn, true) || !namedField(s, "type", sp, kSwitchTypes, type, 255) ||
                !num(s, "domainId", sp, x.domainId, 239))
                return false;
            x.type = static_cast<uint8_t>(type);
            // Built from the final domain, so it has to follow the reading of "domainId": domain 3
            // gives 0xFFFC03. An explicit "mgmtId" then replaces it.
            x.mgmtId = 0xFFFC00u | x.domainId;
            if (!num(s, "mgmtId", sp, x.mgmtId, 0xFFFFFF) || !text(s, "logicalName", sp, x.logicalName, 255) ||
                !text(s, "vendor", sp, x.vendor, 255) || !text(s, "model", sp, x.model, 255) ||
                !text(s, "release", sp, x.release, 255) || !text(s, "vendorInfo", sp, x.vendorInfo, 255))
                return false;
            // The GIEIL list (four NUL-ended texts, padded to words) has a
            // one-byte length.
            if (x.vendor.size() + x.model.size() + x.release.size() + x.vendorInfo.size() > 248)
                return fail(sp, "vendor, model, release and vendorInfo together exceed 248 characters");
            auto dup = wwnPaths_.find(x.wwn);
            if (dup != wwnPaths_.end())
                return fail(at(sp, "wwn"), "duplicate WWN " + wwnText(x.wwn) + " (also " + dup->second + ")");
            // A switch WWN goes into wwnPaths_ and switchByWwn but not into san_.ports, because it
            // does not name a port.
            wwnPaths_.emplace(x.wwn, sp);
            san_.switchByWwn.emplace(x.wwn, index);
            san_.fabrics[fi].switches.push_back(index);
            // Domains must be unique within one fabric only. The new switch is already in the
            // list, hence the test against its own index.
            for (uint32_t other : san_.fabrics[fi].switches)
                if (other != index && san_.switches[other].domainId == x.domainId)
                    return fail(at(sp, "domainId"), "domain " + std::to_string(x.domainId) + " used twice in the fabric");
            const json *ma;
            if (!array(s, "mgmtAddresses", sp, ma))
                return false;
            if (ma)
                for (size_t i = 0; i < ma->size(); i++) {
                    if (!(*ma)[i].is_string())
                        return fail(at(at(sp, "mgmtAddresses"), i), "expected a text");
                    const std::string &a = (*ma)[i].get_ref<const std::string &>();
                    if (a.size() > 255)
                        return fail(at(at(sp, "mgmtAddresses"), i), "text longer than 255 characters");
                    x.mgmtAddresses.push_back(a);
                }
            const json *ps;
            if (!array(s, "ports", sp, ps))
                return false;
            if (!ps)
                continue;
            x.ports.resize(ps->size());
            for (size_t pi = 0; pi < ps->size(); pi++) {
                const json &p = (*ps)[pi];
                std::string pp = at(at(sp, "ports"), pi);
                if (!checkObject(p, pp, {"wwn", "number", "moduleType", "txType", "type", "state", "attached"}))
                    return false;
                SwitchPort &port = x.ports[pi];
                // The port number defaults to the position in the array; attachments() uses its
                // low byte in generated addresses.
                port.number = static_cast<uint32_t>(pi);
                uint32_t type = 0, state = 0;
                bool hasType = false, hasState = false;
                if (!wwnField(p, "wwn", pp, port.wwn, true) || !num(p, "number", pp, port.number, 0xFFFFFFFFu) ||
                    !num(p, "moduleType", pp, port.moduleType, 255) || !num(p, "txType", pp, port.txType, 255) ||
                    !namedField(p, "type", pp, kGsPortTypes, type, 255, &hasType) ||
                    !namedField(p, "state", pp, kGsPortStates, state, 255, &hasState))
                    return false;
                port.type = hasType ? static_cast<uint8_t>(type) : 0;
                // 0xFF for the state and 0 for the type are placeholders that attachments()
                // replaces once the links are complete. The same numbers written by hand are
                // treated in the same way.
                port.state = hasState ? static_cast<uint8_t>(state) : 0xFF;
                if (!hasType)
                    port.type = 0;      // decided once attachments are known
                if (!registerWwn(port.wwn, pp, PortRef{PortKind::Switch, index, static_cast<uint32_t>(pi)}))
                    return false;
                const json *att;
                if (!array(p, "attached", pp, att))
                    return false;
                if (att)
                    for (size_t ai = 0; ai < att->size(); ai++) {
                        const json &a = (*att)[ai];
                        std::string ap = at(at(pp, "attached"), ai);
                        // A plain WWN text leaves flags and type at 0, and a type of 0 is later
                        // derived from the kind of port found under that WWN.
                        Attached e{0, 0, 0};
                        if (a.is_string()) {
                            if (!wwnValue(a, ap, e.wwn))
                                return false;
                        } else {
                            if (!checkObject(a, ap, {"wwn", "flags", "type"}) || !wwnField(a, "wwn", ap, e.wwn, true) ||
                                !num(a, "flags", ap, e.flags, 255))
                                return false;
                            uint32_t t = 0;
                            if (!namedField(a, "type", ap, kGsPortTypes, t, 255))
                                return false;
                            e.type = static_cast<uint8_t>(t);
                        }
                        port.attached.push_back(e);
                    }
                if (!hasType)
                    port.type = 0;
                if (!hasState)
                    port.state = 0xFF;
            }
        }
    }
    return true;
}

// Reads N ports that belong neither to a described target nor to an adapter. They still go into
// pending_, so they get addresses, types and states like the rest.
bool Loader::others(const json &root)
{
    const json *os;
    if (!array(root, "otherPorts", "", os) || !os)
        return true;
    san_.others.resize(os->size());
    for (size_t i = 0; i < os->size(); i++) {
        const json &p = (*os)[i];
        std::string path = at("otherPorts", i);
        if (!checkObject(p, path, {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                                   "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                                   "supportedSpeed", "speed", "maxFrameSize", "fabric", "rnid"}))
            return false;
        PendingPort pend;
        pend.ref = PortRef{PortKind::Other, static_cast<uint32_t>(i), 0};
        pend.path = path;
        OtherPort &o = san_.others[i];
        if (!portInfo(p, path, o.info, pend))
            return false;
        if (const json *r = field(p, "rnid"))
            if (!rnid(*r, at(path, "rnid"), o.rnid))
                return false;
        // Follows portInfo(), which reads the WWN. The pending entry is added only when
        // registration worked, so a WWN leads to one pending port at most.
        if (!registerWwn(o.info.portWWN, path, pend.ref))
            return false;
        pending_.push_back(pend);
    }
    return true;
}

bool Loader::targets(const json &root)
{
    const json *ts;
    if (!array(root, "targets", "", ts) || !ts)
        return true;
    // Sized before any target is read, so that indexes in the port references fit and the elements
    // do not move.
    san_.targets.resize(ts->size());
    for (size_t i = 0; i < ts->size(); i++)
        if (!target((*ts)[i], at("targets", i), static_cast<uint32_t>(i)))
            return false;
    return true;
}

// Reads one target: first its ports, then the defaults for its LUNs, then the LUNs. Each entry
// under "luns" becomes one profile and, depending on "count", one or many LUNs that share it.
bool Loader::target(const json &t, const std::string &path, uint32_t ti)
{
    if (!checkObject(t, path, {"name", "nodeWWN", "ports", "inquiry", "vpd", "serialNumber", "capacity",
                               "reportLuns", "rnid", "luns"}))
        return false;
    Target &tg = san_.targets[ti];
    tg.name = "target " + std::to_string(ti);
    if (!text(t, "name", path, tg.name, 255))
        return false;
    const json *ps;
    if (!array(t, "ports", path, ps))
        return false;
    if (!ps || ps->empty())
        return fail(path, "a target needs at least one port in \"ports\"");
    tg.ports.resize(ps->size());
    for (size_t i = 0; i < ps->size(); i++) {
        const json &p = (*ps)[i];
        std::string pp = at(at(path, "ports"), i);
        if (!checkObject(p, pp, {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                                 "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                                 "supportedSpeed", "speed", "maxFrameSize", "fabric", "relativePort"}))
            return false;
        PendingPort pend;
        pend.ref = PortRef{PortKind::Target, ti, static_cast<uint32_t>(i)};
        pend.path = pp;
        TargetPort &tp = tg.ports[i];
        // Relative port numbers start at 1, so the second port in the array gets 2 unless
        // "relativePort" says otherwise.
        tp.relativePort = static_cast<uint32_t>(i + 1);
        if (!portInfo(p, pp, tp.info, pend) || !num(p, "relativePort", pp, tp.relativePort, 0xFFFF))
            return false;
        if (!registerWwn(tp.info.portWWN, pp, pend.ref))
            return false;
        pending_.push_back(pend);
    }
    Wwn first = tg.ports[0].info.portWWN;
    // The default node WWN is the WWN of the first port with its top digit replaced by 2:
    // 5001000000000001 gives 2001000000000001. There is at least one port, as checked above.
    tg.nodeWWN = (first & 0x0FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
    if (!wwnField(t, "nodeWWN", path, tg.nodeWWN, false))
        return false;
    // The last tg.ports.size() entries of pending_ are the ports of this target, in order, because
    // the loop above pushed exactly one for each. Ports with a "nodeWWN" of their own keep it.
    for (size_t i = 0; i < tg.ports.size(); i++)
        if (!pending_[pending_.size() - tg.ports.size() + i].hasNode)
            tg.ports[i].info.nodeWWN = tg.nodeWWN;
    if (!boolean(t, "reportLuns", path, tg.reportLuns))
        return false;
    if (const json *r = field(t, "rnid"))
        if (!rnid(*r, at(path, "rnid"), tg.rnid))
            return false;

    // Collected completely before the LUNs are read, so the order of the keys in the JSON object
    // does not matter.
    LunDefaults defs;
    if (const json *q = field(t, "inquiry"))
        if (!inquiry(*q, at(path, "inquiry"), defs.inq))
            return false;
    if (const json *v = field(t, "vpd"))
        if (!vpd(*v, at(path, "vpd"), defs.vpd))
            return false;
    if (field(t, "serialNumber")) {
        defs.hasSerial = true;
        if (!text(t, "serialNumber", path, defs.serial, 250))
            return false;
    }
    if (const json *c = field(t, "capacity"))
        if (!capacity(*c, at(path, "capacity"), defs.blocks, defs.blockSize))
            return false;

    const json *ls;
    if (!array(t, "luns", path, ls))
        return false;
    if (!ls)
        return true;
    // The number an entry gets when it has no "lun": one past the previous entry. After {"count":
    // 4} at the start, which takes 0 to 3, the next entry becomes LUN 4.
    uint32_t next = 0;
    for (size_t li = 0; li < ls->size(); li++) {
        const json &l = (*ls)[li];
        std::string lp = at(at(path, "luns"), li);
        if (!checkObject(l, lp, {"lun", "count", "inquiry", "vpd", "serialNumber", "capacity", "designators",
                                 "targetPortDesignators"}))
            return false;
        uint64_t fcpLun = lunFromNumber(next);
        bool isNumber = true;
        uint32_t numberValue = next;
        if (const json *lv = field(l, "lun"))
            if (!lunValue(*lv, at(lp, "lun"), fcpLun, isNumber, numberValue))
                return false;
        uint64_t count = 1;
        if (!num(l, "count", lp, count, 16384))
            return false;
        if (count == 0)
            return fail(at(lp, "count"), "at least 1");
        // A range counts upwards from a number, which a LUN given as raw bytes in another
        // addressing method does not have.
        if (count > 1 && !isNumber)
            return fail(at(lp, "count"), "a range needs a LUN number (peripheral or flat address)");
        // The sum is 64 bits wide and cannot wrap. Starting at 16380, a count of 4 ends at 16383
        // and is accepted, while 5 would end at 16384.
        if (isNumber && numberValue + count - 1 > 16383)
            return fail(at(lp, "count"), "range runs past LUN 16383");

        // Copies of the target defaults, so what one LUN changes does not reach the next.
        InqSpec inq = defs.inq;
        if (const json *q = field(l, "inquiry"))
            if (!inquiry(*q, at(lp, "inquiry"), inq))
                return false;
        std::map<uint8_t, VpdPage> pages = defs.vpd;
        if (const json *v = field(l, "vpd"))
            if (!vpd(*v, at(lp, "vpd"), pages))
                return false;
        LunProfile prof;
        prof.inquiry = buildInquiry(inq);
        // Taken from a std::map, so the pages are in ascending order of page code.
        prof.vpd.assign(pages.begin(), pages.end());
        prof.hasSerial = defs.hasSerial;
        prof.serialNumber = defs.serial;
        if (field(l, "serialNumber")) {
            prof.hasSerial = true;
            if (!text(l, "serialNumber", lp, prof.serialNumber, 250))
                return false;
        }
        prof.blocks = defs.blocks;
        prof.blockSize = defs.blockSize;
        if (const json *c = field(l, "capacity"))
            if (!capacity(*c, at(lp, "capacity"), prof.blocks, prof.blockSize))
                return false;
        if (!boolean(l, "targetPortDesignators", lp, prof.targetPortDesignators))
            return false;
        const json *ds;
        if (!array(l, "designators", lp, ds))
            return false;
        if (ds) {
            // Any "designators" array, even an empty one, turns the default designator off.
            prof.defaultDesignator = false;
            size_t total = 0;
            for (size_t di = 0; di < ds->size(); di++) {
                Designator d;
                if (!designator((*ds)[di], at(at(lp, "designators"), di), d))
                    return false;
                // A text designator in a range is counted with four bytes more than are stored
                // here.
                total += d.bytes.size() + (d.text && count > 1 ? 4 : 0);
                prof.designators.push_back(std::move(d));
            }
            if (total > 65000)
                return fail(at(lp, "designators"), "page 83 would be too long");
        }
        // One profile serves the whole range, and each Lun keeps its position k in it. A range of
        // 16384 LUNs therefore stores its INQUIRY data and pages once.
        prof.ranged = count > 1;
        uint32_t profIndex = static_cast<uint32_t>(san_.profiles.size());
        san_.profiles.push_back(std::move(prof));
        tg.luns.reserve(tg.luns.size() + count);
        for (uint32_t k = 0; k < count; k++) {
            // The first LUN keeps the bytes as written, so a flat address given in hex stays a
            // flat address. The rest of the range is made from the number.
            uint64_t lun = isNumber ? (k == 0 ? fcpLun : lunFromNumber(numberValue + k)) : fcpLun;
            // emplace() both fills the index and finds duplicates, within this entry or against
            // earlier ones. The stored position is the size before push_back, so the two steps
            // must stay together and in this order.
            if (!tg.lunIndex.emplace(lun, static_cast<uint32_t>(tg.luns.size())).second) {
                char buf[17];
                std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(lun));
                return fail(lp, std::string("duplicate LUN ") + buf);
            }
            tg.luns.push_back(Lun{lun, profIndex, k});
        }
        // For a LUN given as raw bytes the count goes on from what lunNumber() makes of it.
        next = isNumber ? numberValue + static_cast<uint32_t>(count) : lunNumber(fcpLun) + 1;
        // Keeps the counter in the valid range. When LUN 16383 has been used, a further entry
        // without "lun" asks for 16383 again.
        if (next > 16383)
            next = 16383;
    }
    return true;
}

// Sets the default texts of every adapter, overrides them from the JSON, then reads the ports. The
// lists "discovered" and "mappings" are only checked for their outer type and remembered, since
// they may name targets or other ports that still lack a fabric.
bool Loader::adapters(const json &root)
{
    const json *as;
    if (!array(root, "adapters", "", as) || !as)
        return true;
    san_.adapters.resize(as->size());
    for (size_t ai = 0; ai < as->size(); ai++) {
        const json &a = (*as)[ai];
        std::string path = at("adapters", ai);
        if (!checkObject(a, path, {"name", "manufacturer", "serialNumber", "model", "modelDescription",
                                   "nodeWWN", "nodeSymbolicName", "hardwareVersion", "driverVersion",
                                   "optionROMVersion", "firmwareVersion", "vendorSpecificID", "driverName",
                                   "perPortMappings", "ports"}))
            return false;
        Adapter &ad = san_.adapters[ai];
        char serial[32];
        // The adapter index padded to five digits, so adapter 0 has the serial number SIM00000.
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
        // Faults select an adapter by its name, so names must not repeat. Default names such as
        // fcsim-1 are compared as well.
        for (size_t j = 0; j < ai; j++)
            if (san_.adapters[j].name == ad.name)
                return fail(at(path, "name"), "duplicate adapter name \"" + ad.name + "\" (also adapters[" +
                                                  std::to_string(j) + "])");
        const json *ps;
        if (!array(a, "ports", path, ps))
            return false;
        size_t nports = ps ? ps->size() : 0;
        ad.ports.resize(nports);
        // Positions in pending_ of the ports of this adapter, used below for the default node WWN.
        // Indexes are kept because pending_ may move its elements while it grows.
        std::vector<size_t> mine;
        for (size_t pi = 0; pi < nports; pi++) {
            const json &p = (*ps)[pi];
            std::string pp = at(at(path, "ports"), pi);
            if (!checkObject(p, pp, {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                                     "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                                     "supportedSpeed", "speed", "maxFrameSize", "fabric", "discovered",
                                     "statistics", "mappings"}))
                return false;
            PendingPort pend;
            pend.ref = PortRef{PortKind::Adapter, static_cast<uint32_t>(ai), static_cast<uint32_t>(pi)};
            pend.path = pp;
            AdapterPort &port = ad.ports[pi];
            if (!portInfo(p, pp, port.info, pend))
                return false;
            if (!registerWwn(port.info.portWWN, pp, pend.ref))
                return false;
            if (const json *d = field(p, "discovered")) {
                if (!d->is_array())
                    return fail(at(pp, "discovered"), "expected an array of WWNs");
                pend.discovered = d;
            }
            if (const json *m = field(p, "mappings")) {
                // The only text allowed is "auto", and mappings() relies on that: it takes any
                // text to mean automatic mappings.
                if (!m->is_array() && !(m->is_string() && m->get_ref<const std::string &>() == "auto"))
                    return fail(at(pp, "mappings"), "expected an array of mappings or \"auto\"");
                pend.mappings = m;
            }
            if (const json *st = field(p, "statistics")) {
                std::string sp = at(pp, "statistics");
                // false or true only switches the counters as a whole; an object sets single ones
                // and leaves the rest at their defaults.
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
                            // null stores -1. Numbers are limited to INT64_MAX so that none of
                            // them turns negative in the cast and looks like this marker.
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
        // As for targets, the node WWN defaults to that of the first port with the top digit set
        // to 2. An adapter without ports has nothing to derive it from, and then only "nodeWWN"
        // can set it.
        if (nports > 0)
            ad.nodeWWN = (ad.ports[0].info.portWWN & 0x0FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
        if (!wwnField(a, "nodeWWN", path, ad.nodeWWN, false))
            return false;
        for (size_t k : mine)
            if (!pending_[k].hasNode)
                ad.ports[pending_[k].ref.b].info.nodeWWN = ad.nodeWWN;
    }
    return true;
}

// Resolves the "attached" lists of switch ports: completes links between switches, gives attached
// N ports their fabric and address, and then derives the types and states nobody gave. The WWNs
// must all be registered by now, so an unknown one is an error.
bool Loader::attachments()
{
    // Leads from a WWN to its pending entry, to learn whether an address was given. The pointers
    // stay valid because pending_ does not grow in this pass.
    std::unordered_map<Wwn, PendingPort *> pendingByWwn;
    pendingByWwn.reserve(pending_.size());
    for (PendingPort &p : pending_)
        pendingByWwn.emplace(info(p.ref).portWWN, &p);
    // Make ISLs symmetric first, then place N ports in fabrics.
    for (uint32_t si = 0; si < san_.switches.size(); si++)
        for (uint32_t pi = 0; pi < san_.switches[si].ports.size(); pi++)
            for (size_t ai = 0; ai < san_.switches[si].ports[pi].attached.size(); ai++) {
                // A copy, and the loops go by index, because the push_back below can lengthen the
                // list of a port that is still to be visited.
                Attached e = san_.switches[si].ports[pi].attached[ai];
                std::string path = wwnPaths_[san_.switches[si].ports[pi].wwn] + ".attached[" + std::to_string(ai) + "]";
                const PortRef *r = sanFindPort(san_, e.wwn);
                if (!r)
                    return fail(path, "no port with WWN " + wwnText(e.wwn));
                if (e.wwn == san_.switches[si].ports[pi].wwn)
                    return fail(path, "a port cannot be attached to itself");
                if (r->kind == PortKind::Switch) {
                    if (san_.switches[r->a].fabric != san_.switches[si].fabric)
                        return fail(path, "ISL between two fabrics");
                    // A link written at one end only is completed at the other. The added entry
                    // has type 0 and gets its type in the second half. When its turn comes in this
                    // loop the link back already exists, so nothing is added twice.
                    SwitchPort &peer = san_.switches[r->a].ports[r->b];
                    bool back = false;
                    for (const Attached &x : peer.attached)
                        back = back || x.wwn == san_.switches[si].ports[pi].wwn;
                    if (!back)
                        peer.attached.push_back(Attached{san_.switches[si].ports[pi].wwn, 0, 0});
                } else {
                    auto found = pendingByWwn.find(e.wwn);
                    PendingPort *pend = found == pendingByWwn.end() ? nullptr : found->second;
                    PortInfo &pi2 = info(*r);
                    int fab = static_cast<int>(san_.switches[si].fabric);
                    // A negative fabric means that none was given and the switch decides. An
                    // explicit "fabric" has to agree with the switch the port is attached to.
                    if (pi2.fabric >= 0 && pi2.fabric != fab)
                        return fail(path, "port " + wwnText(e.wwn) + " is in fabric \"" +
                                              san_.fabrics[pi2.fabric].name + "\", this switch in \"" +
                                              san_.fabrics[fab].name + "\"");
                    pi2.fabric = fab;
                    if (pend && !pend->hasFcId) {
                        // Address from domain, port number and position in the list: the first
                        // device at port 3 of domain 1 gets 0x010300, the second 0x010301. hasFcId
                        // is then set, so portDefaults() does not assign another one.
                        pi2.fcId = static_cast<uint32_t>(san_.switches[si].domainId) << 16 |
                                   (san_.switches[si].ports[pi].number & 0xFF) << 8 | static_cast<uint32_t>(ai);
                        pend->hasFcId = true;
                    }
                }
            }
    // Types and states of switch ports, now that attachments are complete.
    for (Switch &s : san_.switches)
        for (SwitchPort &p : s.ports) {
            bool isl = false;
            for (Attached &e : p.attached) {
                const PortRef *r = sanFindPort(san_, e.wwn);
                // No null test is needed: the loop above has rejected unknown WWNs, and the
                // entries it added name registered switch ports.
                bool sw = r->kind == PortKind::Switch;
                isl = isl || sw;
                if (e.type == 0)
                    e.type = sw ? 0x84 : 0x01;
            }
            // One link to another switch makes it an E port. Otherwise it is G with nothing
            // attached and F with a device.
            if (p.type == 0)
                p.type = isl ? 0x84 : p.attached.empty() ? 0x83 : 0x81;
            // 2 is offline and 1 online, so a port is online as soon as something is attached to
            // it.
            if (p.state == 0xFF)
                p.state = p.attached.empty() ? 2 : 1;
        }
    return true;
}

// Fills in addresses, types and states that are still missing. It must follow attachments(),
// because the result depends on whether the port has ended up in a fabric.
bool Loader::portDefaults()
{
    // Free FC addresses for fabric ports not attached to a switch port:
    // domain of the fabric's first switch (or 1), area F0h and up.
    std::vector<uint32_t> nextFree(san_.fabrics.size(), 0);
    uint32_t loose = 1;
    for (PendingPort &p : pending_) {
        PortInfo &pi = info(p.ref);
        // Goes by the JSON list, as port.discovered is not filled until the next pass.
        bool hasDiscovered = p.discovered ? !p.discovered->empty() : false;
        bool inFabric = pi.fabric >= 0;
        if (!p.hasFcId) {
            if (inFabric) {
                const Fabric &f = san_.fabrics[pi.fabric];
                uint32_t dom = f.switches.empty() ? 1 : san_.switches[f.switches[0]].domainId;
                // Each fabric has its own counter: with domain 5 the first such port gets 0x05F000
                // and the second 0x05F001.
                pi.fcId = dom << 16 | (0xF000 + nextFree[pi.fabric]++);
            } else {
                // Ports outside any fabric share one counter that starts at 1.
                pi.fcId = loose++;
            }
        }
        if (p.ref.kind == PortKind::Target || p.ref.kind == PortKind::Other)
            hasDiscovered = true;           // a remote port is seen by someone
        // In a fabric the type is nport, with a known partner but no fabric ptp, and otherwise
        // unknown. The state below goes the same way: online in the first two cases, linkdown in
        // the last.
        if (!p.hasType)
            pi.portType = inFabric ? 5 : hasDiscovered ? 21 : 1;
        if (!p.hasState)
            pi.portState = (inFabric || hasDiscovered) ? 2 : 6;
    }
    return true;
}

// Fills the list of remote ports each adapter port sees. A "discovered" list is taken as written,
// and an empty one means that nothing is seen. Without a list, a port in a fabric sees the target
// ports of that fabric, and a port in no fabric sees none.
bool Loader::discovered()
{
    for (PendingPort &p : pending_) {
        if (p.ref.kind != PortKind::Adapter)
            continue;
        AdapterPort &port = san_.adapters[p.ref.a].ports[p.ref.b];
        if (p.discovered) {
            const json &d = *p.discovered;
            for (size_t i = 0; i < d.size(); i++) {
                std::string path = at(at(p.path, "discovered"), i);
                Wwn w;
                if (!wwnValue(d[i], path, w))
                    return false;
                if (!sanFindPort(san_, w))
                    return fail(path, "no port with WWN " + wwnText(w));
                if (w == port.info.portWWN)
                    return fail(path, "a port does not discover itself");
                // The index value is the position in port.discovered, taken before the push_back;
                // a failed emplace reveals a repeated WWN.
                if (!port.discoveredIndex.emplace(w, static_cast<uint32_t>(port.discovered.size())).second)
                    return fail(path, "WWN " + wwnText(w) + " listed twice");
                port.discovered.push_back(w);
            }
        } else if (port.info.fabric >= 0) {
            // Order of targets, then of their ports. Adapter ports and other ports of the fabric
            // are not added, so a description that wants them seen has to list them.
            for (const Target &t : san_.targets)
                for (const TargetPort &tp : t.ports)
                    if (tp.info.fabric == port.info.fabric) {
                        port.discoveredIndex.emplace(tp.info.portWWN, static_cast<uint32_t>(port.discovered.size()));
                        port.discovered.push_back(tp.info.portWWN);
                    }
        }
    }
    return true;
}

// Needs the final discovered lists. A port with "auto" gets only a count and a base number, while
// a written list is resolved into Mapping entries that point at target, port and LUN by index.
bool Loader::mappings()
{
    for (PendingPort &p : pending_) {
        if (p.ref.kind != PortKind::Adapter || !p.mappings)
            continue;
        AdapterPort &port = san_.adapters[p.ref.a].ports[p.ref.b];
        // SCSI target numbers: the order of target ports among the discovered.
        std::unordered_map<Wwn, uint32_t> scsiTarget;
        for (Wwn w : port.discovered) {
            const PortRef *r = sanFindPort(san_, w);
            // Only target ports get a number: if the list holds a target port, another port and a
            // second target port, the targets become 0 and 1.
            if (r->kind == PortKind::Target)
                scsiTarget.emplace(w, static_cast<uint32_t>(scsiTarget.size()));
        }
        const json &m = *p.mappings;
        if (m.is_string()) {
            port.autoMappings = true;
            // Continues the numbering over all ports with "auto": if the first has 8 mappings, its
            // base is 0 and that of the second is 8.
            port.autoDeviceBase = autoDevices_;
            uint64_t n = 0;
            for (Wwn w : port.discovered) {
                const PortRef *r = sanFindPort(san_, w);
                // One mapping for each LUN behind each discovered target port, so a target seen
                // through two ports counts twice.
                if (r->kind == PortKind::Target)
                    n += san_.targets[r->a].luns.size();
            }
            if (n > 0x7FFFFFFF)
                return fail(at(p.path, "mappings"), "too many mappings");
            port.mappingCount = static_cast<uint32_t>(n);
            autoDevices_ += port.mappingCount;
            continue;
        }
        for (size_t i = 0; i < m.size(); i++) {
            const json &e = m[i];
            std::string path = at(at(p.path, "mappings"), i);
            if (!checkObject(e, path, {"target", "lun", "osDeviceName", "scsiBus", "scsiTarget", "scsiLun"}))
                return false;
            Mapping mp;
            if (!wwnField(e, "target", path, mp.target, true))
                return false;
            const PortRef *r = sanFindPort(san_, mp.target);
            if (!r || r->kind != PortKind::Target)
                return fail(at(path, "target"), "no target port with WWN " + wwnText(mp.target));
            // A mapping to a port this adapter port does not see is refused. That also guarantees
            // the entry in scsiTarget which is read below.
            if (!port.discoveredIndex.count(mp.target))
                return fail(at(path, "target"), "target port " + wwnText(mp.target) + " is not discovered by this port");
            mp.targetIndex = r->a;
            mp.targetPort = r->b;
            const json *lv = field(e, "lun");
            if (!lv)
                return fail(path, "missing field \"lun\"");
            uint64_t fcpLun;
            bool isNumber;
            uint32_t n = 0;
            if (!lunValue(*lv, at(path, "lun"), fcpLun, isNumber, n))
                return false;
            const Target &t = san_.targets[r->a];
            // The lookup uses the eight-byte value, so a LUN written as hex digits must have the
            // same bytes as the LUN the target was given.
            auto li = t.lunIndex.find(fcpLun);
            if (li == t.lunIndex.end())
                return fail(at(path, "lun"), "target " + t.name + " has no such LUN");
            mp.lunIndex = li->second;
            // Defaults for the SCSI address, set before the optional fields below are read so that
            // those can override them.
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

// Reads the fault rules. Every name and WWN in a rule is checked against the finished model, so a
// typing error is reported at load time rather than leaving a rule that cannot match.
bool Loader::faults(const json &root)
{
    const json *fs;
    if (!array(root, "faults", "", fs) || !fs)
        return true;
    for (size_t i = 0; i < fs->size(); i++) {
        const json &f = (*fs)[i];
        std::string path = at("faults", i);
        if (!checkObject(f, path, {"call", "adapter", "port", "target", "lun", "evpd", "page", "command", "after",
                                   "times", "status", "sense", "ct"}))
            return false;
        Fault x;
        if (const json *c = field(f, "call")) {
            std::vector<const json *> names;
            // A single function name and a list of names go through the same checks; only the path
            // in the message differs.
            if (c->is_array())
                for (const json &n : *c)
                    names.push_back(&n);
            else
                names.push_back(c);
            for (size_t k = 0; k < names.size(); k++) {
                std::string p = c->is_array() ? at(at(path, "call"), k) : at(path, "call");
                if (!names[k]->is_string())
                    return fail(p, "expected a function name");
                std::string n = names[k]->get<std::string>();
                // The prefix is optional: a name with "HBA_" in front and the same name without it
                // are stored alike.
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
            for (const Adapter &a : san_.adapters)
                found = found || a.name == x.adapter;
            if (!found)
                return fail(at(path, "adapter"), "no adapter named \"" + x.adapter + "\"");
        }
        if (!wwnField(f, "port", path, x.port, false, &x.hasPort) ||
            !wwnField(f, "target", path, x.target, false, &x.hasTarget))
            return false;
        if (x.hasPort) {
            const PortRef *r = sanFindPort(san_, x.port);
            if (!r || r->kind != PortKind::Adapter)
                return fail(at(path, "port"), "no adapter port with WWN " + wwnText(x.port));
        }
        if (x.hasTarget && !sanFindPort(san_, x.target))
            return fail(at(path, "target"), "no port with WWN " + wwnText(x.target));
        if (const json *lv = field(f, "lun")) {
            bool isNumber;
            uint32_t n;
            x.hasLun = true;
            // Only the eight-byte form is kept; isNumber and n just satisfy the signature.
            if (!lunValue(*lv, at(path, "lun"), x.lun, isNumber, n))
                return false;
        }
        if (!num(f, "evpd", path, x.evpd, 1) || !num(f, "page", path, x.page, 255))
            return false;
        if (const json *c = field(f, "command")) {
            std::string p = at(path, "command");
            uint16_t code;
            // Four commands have fixed names, and other texts are tried as CT command names. What
            // remains must be a number or "0x" text and is taken as a CT command code, stored as
            // an offset from kCmdCtBase.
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
            else if (c->is_string() && c->get_ref<const std::string &>().compare(0, 2, "0x") != 0)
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
            if (!number(f["times"], at(path, "times"), n, 0x7FFFFFFF))
                return false;
            x.times = static_cast<int64_t>(n);
        }
        if (const json *s = field(f, "status")) {
            x.hasStatus = true;
            // A text is looked up as a status name unless it starts with "0x"; such a text, like a
            // plain number, is read by num().
            if (s->is_string() && s->get_ref<const std::string &>().compare(0, 2, "0x") != 0) {
                if (!statusFromName(s->get<std::string>(), x.status))
                    return fail(at(path, "status"), "unknown status \"" + s->get<std::string>() + "\"");
            } else if (!num(f, "status", path, x.status, 0xFFFFFFFFu)) {
                return false;
            }
        }
        if (const json *s = field(f, "sense")) {
            std::string p = at(path, "sense");
            x.hasSense = true;
            if (s->is_string()) {
                bool found = false;
                for (const SenseName &n : kSenseNames)
                    if (*s == n.name) {
                        x.key = n.key;
                        x.asc = n.asc;
                        x.ascq = n.ascq;
                        found = true;
                    }
                // A text must be one of kSenseNames. Anything else has to be an object with "key",
                // "asc" and "ascq", where a missing member keeps its default.
                if (!found)
                    return fail(p, "unknown sense name \"" + s->get<std::string>() + "\"");
            } else if (!checkObject(*s, p, {"key", "asc", "ascq"}) || !num(*s, "key", p, x.key, 15) ||
                       !num(*s, "asc", p, x.asc, 255) || !num(*s, "ascq", p, x.ascq, 255)) {
                return false;
            }
            // Sense data given alone brings a status with it, so "sense" is enough to make a
            // complete rule. An explicit "status" is kept.
            if (!x.hasStatus) {
                x.hasStatus = true;
                x.status = 9;
            }
        }
        if (const json *c = field(f, "ct")) {
            std::string p = at(path, "ct");
            x.hasCt = true;
            // "reject" keeps the default reason and explanation of the Fault, and an object can
            // replace either one.
            if (!(c->is_string() && *c == "reject") &&
                (!checkObject(*c, p, {"reason", "explanation"}) || !num(*c, "reason", p, x.reason, 255) ||
                 !num(*c, "explanation", p, x.explanation, 255)))
                return false;
        }
        // "sense" needs no test of its own here, because it has set hasStatus above.
        if (!x.hasStatus && !x.hasCt)
            return fail(path, "a fault needs \"status\", \"sense\" or \"ct\"");
        san_.faults.push_back(std::move(x));
    }
    return true;
}

// Line and column of a byte offset, for syntax errors.
std::string place(const std::string &text, size_t offset)
{
    size_t line = 1, col = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            col = 1;
        } else {
            col++;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Rejects duplicate keys, which the parser would otherwise let the last win.
struct DuplicateKeyCheck {
    // One list of keys for each object that is open at the moment. Repeating a key in a nested or
    // neighbouring object is thus allowed, and only a repeat within the same braces counts.
    std::vector<std::vector<std::string>> open;
    // The first repeated key found. sanLoadText() looks at it after parsing, since the callback
    // itself does not stop the parser.
    std::string duplicate;
    bool operator()(int depth, json::parse_event_t event, json &parsed)
    {
        (void)depth;
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!open.empty())
                open.pop_back();
        } else if (event == json::parse_event_t::key && !open.empty()) {
            const std::string &k = parsed.get_ref<const std::string &>();
            for (const std::string &s : open.back())
                if (s == k && duplicate.empty())
                    duplicate = k;
            open.back().push_back(k);
        }
        // true keeps the parsed element; false would drop it from the document.
        return true;
    }
};

} // namespace

// Always sixteen lower-case digits with leading zeros, which is the form wwnValue() reads back.
std::string wwnText(Wwn w)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w));
    return buf;
}

// Builds a 16-byte NAA identifier from the node WWN and the LUN, so LUNs of one node get different
// values. With the four header bytes it fills out completely.
void lunDefaultDesignator(Wwn node, uint64_t lun, uint8_t out[20])
{
    out[0] = 0x01;      // binary
    out[1] = 0x03;      // association 0 (logical unit), NAA
    out[2] = 0;
    out[3] = 16;
    wwnToBytes(node, out + 4);
    // Forces the format digit to 6, the NAA format that is 16 bytes long; the low half of the byte
    // stays that of the WWN. It has to follow the copy of the WWN, which would overwrite it.
    out[4] = static_cast<uint8_t>(0x60 | (out[4] & 0x0F));
    wwnToBytes(lun, out + 12);
}

// Returns null for an unknown WWN and also for a switch port, which has no PortInfo. The pointer
// leads into the San and is valid only as long as that exists.
const PortInfo *sanPortInfo(const San &san, Wwn wwn)
{
    const PortRef *r = sanFindPort(san, wwn);
    if (!r)
        return nullptr;
    switch (r->kind) {
    case PortKind::Adapter: return &san.adapters[r->a].ports[r->b].info;
    case PortKind::Target: return &san.targets[r->a].ports[r->b].info;
    case PortKind::Other: return &san.others[r->a].info;
    default: return nullptr;
    }
}

// Returns a new San that the caller owns and gives back through sanDestroy(), or null with one
// message in error. Exceptions from parsing and loading are caught here and turned into that
// message.
San *sanLoadText(const std::string &text, const std::string &source, std::string &error)
{
    // Required, not just tidy: fail() writes only into an empty string, so an old text would hide
    // the real error.
    error.clear();
    std::unique_ptr<San> san(new (std::nothrow) San);
    if (!san) {
        error = "fcsim: " + source + ": out of memory";
        return nullptr;
    }
    san->source = source;
    // Declared outside the try block and before the loader, because the loader keeps pointers into
    // it until load() returns.
    json root;
    DuplicateKeyCheck dup;
    try {
        // std::ref makes the parser call this very object. Passed by value, a copy would collect
        // the duplicates and dup would stay empty.
        root = json::parse(text, std::ref(dup));
    } catch (const json::parse_error &e) {
        std::string msg = e.what();
        // The parser quotes what it read: keep the message one clean line.
        for (char &c : msg)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        size_t colon = msg.find("syntax error");
        // e.byte counts from 1 and place() from 0. The text before "syntax error" is cut off, as
        // the message already has a position of its own.
        error = "fcsim: " + source + ": " + place(text, e.byte ? e.byte - 1 : 0) + ": " +
                (colon != std::string::npos ? msg.substr(colon) : msg);
        return nullptr;
    } catch (const std::exception &e) {
        error = "fcsim: " + source + ": " + e.what();
        return nullptr;
    }
    if (!dup.duplicate.empty()) {
        error = "fcsim: " + source + ": field \"" + dup.duplicate + "\" given twice in one object";
        return nullptr;
    }
    // The loader writes straight into the San; if it fails, the unique_ptr deletes the half-filled
    // model on the way out.
    Loader loader(*san, error);
    bool ok;
    try {
        ok = loader.load(root);
    } catch (const std::exception &e) {
        if (error.empty())
            error = "fcsim: " + source + ": " + e.what();
        ok = false;
    }
    if (!ok) {
        if (error.empty())
            error = "fcsim: " + source + ": unusable SAN description";
        return nullptr;
    }
    return san.release();
}

// Reads the whole file into memory and hands it to sanLoadText() with the path as the source, so
// all messages name the file.
San *sanLoadFile(const std::string &path, std::string &error)
{
    struct stat st;
    // Turns away directories and pipes before they are opened, since opening a pipe could wait
    // forever for a writer. If stat() itself fails, the open below fails as a rule too and reports
    // the reason.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "fcsim: " + path + ": the SAN file is not a regular file";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "fcsim: " + path + ": cannot open the SAN file: " + std::strerror(errno);
        return nullptr;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = "fcsim: " + path + ": cannot read the SAN file";
        return nullptr;
    }
    return sanLoadText(all.str(), path, error);
}

// Counterpart of the two load functions, which create the object with new. A null pointer is
// allowed and does nothing.
void sanDestroy(San *san)
{
    delete san;
}

} // namespace fcsim
