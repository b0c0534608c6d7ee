// The SAN loader's devices: other ports, and targets with their logical
// units (INQUIRY data, VPD pages, designators, capacity) and RNID data.
#include "sim_load_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

namespace fcsim {
namespace loader {

// Standard INQUIRY settings, merged from target to LUN.
struct InqSpec {
    int deviceType = 0;
    int qualifier = 0;
    // Minus one means not given. A LUN inherits that state too, and buildInquiry then decides from
    // the device type.
    int removable = -1;
    int version = 5;
    std::string vendor = "QUILLSIM";
    std::string product = "VIRTUAL DISK";
    std::string revision = "0001";
    std::vector<uint8_t> vendorSpecific;
    // Minus one means not given. A given length can lengthen the data but never cut it short.
    int length = -1;
    // Once set, hex replaces everything the other settings would build. A LUN that inherits a
    // target's hex therefore keeps it even when the LUN sets its own vendor or product.
    bool hasHex = false;
    std::vector<uint8_t> hex;
};

namespace {

// SCSI peripheral device type codes. A file may give the number instead of a name, up to 31,
// because the code occupies five bits of INQUIRY byte 0.
constexpr NameNum kDeviceTypes[] = {
    {"disk", 0},     {"tape", 1},         {"printer", 2}, {"processor", 3}, {"worm", 4},
    {"cdrom", 5},    {"scanner", 6},      {"optical", 7}, {"changer", 8},   {"comms", 9},
    {"array", 0x0C}, {"enclosure", 0x0D}, {"rbc", 0x0E},
};

// Designator types of VPD page 83. The type decides the default code set and which length checks
// designator() applies.
constexpr NameNum kDesigTypes[] = {
    {"vendor", 0},          {"t10", 1},     {"eui64", 2}, {"naa", 3},      {"relativePort", 4},
    {"targetPortGroup", 5}, {"luGroup", 6}, {"md5", 7},   {"scsiName", 8},
};
constexpr NameNum kAssociations[] = {{"lun", 0}, {"port", 1}, {"device", 2}};
constexpr NameNum kCodeSets[] = {{"binary", 1}, {"ascii", 2}, {"utf8", 3}};

// What a target passes to its LUNs.
struct LunDefaults {
    InqSpec inq;
    std::map<uint8_t, VpdPage> vpd;
    bool hasSerial = false;
    std::string serial;
    // With the 512-byte block size below, 2097152 blocks make 1 GiB.
    uint64_t blocks = 2097152;
    uint32_t blockSize = 512;
};

} // namespace

// Reads the RNID data of an other port or a target. A plain true or false sets just the supported
// flag; an object fills in the fields it names and leaves the rest at their defaults.
bool Loader::rnid(const json& v, const std::string& path, Rnid& r)
{
    if (v.is_boolean()) {
        r.supported = v.get<bool>();
        return true;
    }
    if (!checkObject(v, path,
                     {"vendorUnique", "associatedType", "physicalPort", "attachedNodes", "nodeManagement",
                      "ipVersion", "udpPort", "ipAddress", "flags"}))
        return false;
    if (const json* vu = field(v, "vendorUnique")) {
        std::vector<uint8_t> b;
        if (!textOrHex(*vu, at(path, "vendorUnique"), b))
            return false;
        // This check must come before the copy, which takes its length from the input. Fewer than
        // 16 bytes leave the tail of the field as it was.
        if (b.size() > 16)
            return fail(at(path, "vendorUnique"), "more than 16 bytes");
        std::memcpy(r.vendorUnique, b.data(), b.size());
    }
    if (!num(v, "associatedType", path, r.associatedType, 0xFFFFFFFFu) ||
        !num(v, "physicalPort", path, r.physicalPort, 0xFFFFFFFFu) ||
        !num(v, "attachedNodes", path, r.attachedNodes, 0xFFFFFFFFu) ||
        !num(v, "nodeManagement", path, r.nodeManagement, 255) ||
        !num(v, "udpPort", path, r.udpPort, 65535) || !num(v, "flags", path, r.flags, 65535))
        return false;
    if (const json* ip = field(v, "ipAddress")) {
        if (!ip->is_string())
            return fail(at(path, "ipAddress"), "expected an IP address text");
        const std::string& s = ip->get_ref<const std::string&>();
        if (inet_pton(AF_INET, s.c_str(), r.ipAddress + 12) == 1) {
            r.ipVersion = 1;
        } else if (inet_pton(AF_INET6, s.c_str(), r.ipAddress) == 1) {
            r.ipVersion = 2;
        } else {
            return fail(at(path, "ipAddress"), "not an IPv4 or IPv6 address: \"" + s + "\"");
        }
    }
    // Read after the address, so an explicit ipVersion overrides the one derived from the address
    // form.
    return num(v, "ipVersion", path, r.ipVersion, 255);
}

// Overlays the given fields on q, which already holds the defaults or the target's settings.
// Absent fields stay untouched, and that is how a LUN inherits from its target.
bool Loader::inquiry(const json& v, const std::string& path, InqSpec& q)
{
    if (!checkObject(v, path,
                     {"deviceType", "qualifier", "removable", "version", "vendor", "product", "revision",
                      "vendorSpecific", "length", "hex"}))
        return false;
    // The name reader writes a uint32_t, so the value passes through a temporary. It starts from
    // the current type so that an absent field keeps the inherited one.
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
    // The limits 8, 16 and 4 are the fixed widths of these fields in standard INQUIRY data.
    if (!text(v, "vendor", path, q.vendor, 8) || !text(v, "product", path, q.product, 16) ||
        !text(v, "revision", path, q.revision, 4))
        return false;
    if (const json* vs = field(v, "vendorSpecific")) {
        if (!textOrHex(*vs, at(path, "vendorSpecific"), q.vendorSpecific))
            return false;
        // 36 fixed bytes plus 224 make 260, the longest data whose additional length (260 - 5 =
        // 255) still fits in byte 4.
        if (q.vendorSpecific.size() > 224)
            return fail(at(path, "vendorSpecific"), "more than 224 bytes");
    }
    if (field(v, "length")) {
        uint64_t n;
        if (!number(v["length"], at(path, "length"), n, 260))
            return false;
        // buildInquiry fills bytes 0 to 35 unconditionally, so a shorter length could not be
        // honoured.
        if (n < 36)
            return fail(at(path, "length"), "at least 36");
        q.length = static_cast<int>(n);
    }
    if (const json* h = field(v, "hex")) {
        if (!hexBytes(*h, at(path, "hex"), q.hex))
            return false;
        if (q.hex.empty() || q.hex.size() > 260)
            return fail(at(path, "hex"), "1 to 260 bytes");
        q.hasHex = true;
    }
    return true;
}

// Turns merged settings into the INQUIRY bytes. Explicit hex is returned as given, with no field
// added or corrected.
std::vector<uint8_t> Loader::buildInquiry(const InqSpec& q)
{
    if (q.hasHex)
        return q.hex;
    // The longer of content and requested length wins. With 20 vendor-specific bytes the content
    // is 56 bytes: a length of 96 pads with zeros to 96, while a length of 40 leaves 56.
    size_t len = 36 + q.vendorSpecific.size();
    if (q.length > 0)
        len = std::max<size_t>(len, static_cast<size_t>(q.length));
    std::vector<uint8_t> d(len, 0);
    // The qualifier takes the top three bits and the device type the low five, so qualifier 3 with
    // type 31 gives 0x7F.
    d[0] = static_cast<uint8_t>(q.qualifier << 5 | q.deviceType);
    // An explicit setting wins; otherwise tape (1) and changer (8) count as removable and other
    // types do not.
    bool removable = q.removable >= 0 ? q.removable != 0 : (q.deviceType == 1 || q.deviceType == 8);
    d[1] = removable ? 0x80 : 0;
    d[2] = static_cast<uint8_t>(q.version);
    // Additional length counts the bytes after byte 4, so plain 36-byte data carries 31 here.
    d[3] = 0x12; // HISUP, response data format 2
    d[4] = static_cast<uint8_t>(std::min<size_t>(len - 5, 255));
    d[7] = 0x02; // CMDQUE
    // Text fields are padded with spaces, not NULs: "VIRTUAL DISK" has 12 characters and gets 4
    // spaces to fill its 16.
    auto put = [&d](size_t off, const std::string& s, size_t n) {
        for (size_t i = 0; i < n; i++)
            d[off + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
    };
    put(8, q.vendor, 8);
    put(16, q.product, 16);
    put(32, q.revision, 4);
    std::copy(q.vendorSpecific.begin(), q.vendorSpecific.end(), d.begin() + 36);
    return d;
}

// Reads pages into a map that may already hold the target's pages. A page given here replaces the
// inherited page of the same code as a whole; pages not named stay.
bool Loader::vpd(const json& v, const std::string& path, std::map<uint8_t, VpdPage>& pages)
{
    if (!v.is_object())
        return fail(path, "expected an object of pages keyed by page code");
    for (auto it = v.begin(); it != v.end(); ++it) {
        // A "comment" key is skipped before the page code check, which would otherwise reject it.
        if (it.key() == "comment")
            continue;
        std::string p = at(path, it.key());
        const std::string& k = it.key();
        uint64_t code = 0;
        // Two hex digits at most keep the code within 0xFF, so the narrowing to uint8_t below
        // loses nothing.
        if (k.size() > 2 || !hexNumber(k, code))
            return fail(p, "page code must be 1 or 2 hex digits");
        if (code == 0)
            return fail(p, "page 00 is built from the pages present");
        VpdPage page;
        const json& val = it.value();
        if (val.is_string()) {
            if (!hexBytes(val, p, page.bytes))
                return false;
        } else {
            if (!checkObject(val, p, {"text", "length", "hex", "raw"}))
                return false;
            if (const json* t = field(val, "text")) {
                if (!t->is_string())
                    return fail(at(p, "text"), "expected a text");
                const std::string& s = t->get_ref<const std::string&>();
                page.bytes.assign(s.begin(), s.end());
                size_t n = page.bytes.size();
                // The length starts at the text's own size and can only extend it. "ABC" with
                // length 8 becomes 8 bytes ending in five NULs; with length 2 it stays 3 bytes.
                uint64_t len = n;
                if (!num(val, "length", p, len, 65535))
                    return false;
                page.bytes.resize(std::max<size_t>(n, len), 0);
            } else if (const json* h = field(val, "hex")) {
                if (!hexBytes(*h, at(p, "hex"), page.bytes))
                    return false;
            } else if (const json* r = field(val, "raw")) {
                if (!hexBytes(*r, at(p, "raw"), page.bytes))
                    return false;
                page.raw = true;
            } else {
                return fail(p, "expected \"text\", \"hex\" or \"raw\"");
            }
        }
        // A VPD page holds its length in two bytes, hence 65535. Raw pages are exempt from this
        // limit.
        if (!page.raw && page.bytes.size() > 65535)
            return fail(p, "page longer than 65535 bytes");
        pages[static_cast<uint8_t>(code)] = std::move(page);
    }
    return true;
}

// The caller passes in values already set to the defaults, so giving blocks alone keeps the
// inherited block size, and the reverse.
bool Loader::capacity(const json& v, const std::string& path, uint64_t& blocks, uint32_t& blockSize)
{
    if (!checkObject(v, path, {"blocks", "blockSize"}))
        return false;
    return num(v, "blocks", path, blocks, UINT64_MAX) && num(v, "blockSize", path, blockSize, 0xFFFFFFFFu);
}

// Builds one page 83 designator: a 4-byte header followed by the identifier. Of the three
// identifier forms, hex is taken before text, and text before value.
bool Loader::designator(const json& v, const std::string& path, Designator& d)
{
    if (!checkObject(v, path, {"type", "association", "codeSet", "piv", "protocol", "hex", "text", "value"}))
        return false;
    if (!field(v, "type"))
        return fail(path, "missing field \"type\"");
    uint32_t type = 0, assoc = 0, proto = 0;
    if (!named(v["type"], at(path, "type"), kDesigTypes, type, 15) ||
        !namedField(v, "association", path, kAssociations, assoc, 3) || !num(v, "protocol", path, proto, 15))
        return false;
    // Default code set by type: ASCII for t10, UTF-8 for scsiName, binary for the rest. Text given
    // for another type makes the default ASCII. An explicit codeSet, read last, overrides all of
    // these.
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
    if (const json* h = field(v, "hex")) {
        if (!hexBytes(*h, at(path, "hex"), id))
            return false;
    } else if (hasText) {
        if (!v["text"].is_string())
            return fail(at(path, "text"), "expected a text");
        const std::string& s = v["text"].get_ref<const std::string&>();
        id.assign(s.begin(), s.end());
        d.text = true;
        // Adding 4 before rounding down guarantees at least one NUL: 5 characters become 8 bytes,
        // 7 become 8, and 8 become 12.
        if (type == 8) // SCSI name: NUL-terminated, multiple of 4
            id.resize((id.size() + 4) / 4 * 4, 0);
    } else if (field(v, "value")) {
        uint64_t n;
        if (!number(v["value"], at(path, "value"), n, type == 6 ? 0xFFFF : 0xFFFF))
            return false;
        // The number becomes a 4-byte identifier, two zero bytes and then the value in big-endian
        // order: 0x0102 gives 00 00 01 02.
        id = {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    } else {
        return fail(path, "expected \"hex\", \"text\" or \"value\"");
    }
    if (type == 3) {
        // The next step reads the first byte, so an empty identifier has to be refused here.
        if (id.empty())
            return fail(path, "empty NAA identifier");
        // The NAA format is the top four bits of the first byte. Format 6 needs 16 bytes and any
        // other 8, so an identifier starting 0x60 must have 16 and one starting 0x50 must have 8.
        int naa = id[0] >> 4;
        size_t want = naa == 6 ? 16 : 8;
        if (id.size() != want)
            return fail(path, "NAA " + std::to_string(naa) + " identifier must be " + std::to_string(want) +
                                  " bytes, got " + std::to_string(id.size()));
    }
    if (type == 2 && id.size() != 8 && id.size() != 12 && id.size() != 16)
        return fail(path, "EUI-64 identifier must be 8, 12 or 16 bytes");
    // The header stores the identifier length in a single byte.
    if (id.size() > 255)
        return fail(path, "identifier longer than 255 bytes");
    // Byte 0 is protocol and code set, byte 1 is PIV, association and type. A binary 8-byte NAA
    // for the LUN gives 01 03 00 08; with PIV, protocol 6 and association port, the first two
    // bytes are 61 93.
    d.bytes = {static_cast<uint8_t>(proto << 4 | codeSet),
               static_cast<uint8_t>((piv ? 0x80 : 0) | assoc << 4 | type), 0,
               static_cast<uint8_t>(id.size())};
    d.bytes.insert(d.bytes.end(), id.begin(), id.end());
    return true;
}

bool Loader::others(const json& root)
{
    const json* os;
    if (!array(root, "otherPorts", "", os) || !os)
        return true;
    // Sized once and then filled by index. The PortRef of each port is that same index, so entries
    // must not be reordered later.
    san_.others.resize(os->size());
    for (size_t i = 0; i < os->size(); i++) {
        const json& p = (*os)[i];
        std::string path = at("otherPorts", i);
        if (!checkObject(p, path,
                         {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                          "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                          "supportedSpeed", "speed", "maxFrameSize", "fabric", "rnid"}))
            return false;
        PendingPort pend;
        pend.ref = PortRef {PortKind::Other, static_cast<uint32_t>(i), 0};
        pend.path = path;
        OtherPort& o = san_.others[i];
        if (!portInfo(p, path, o.info, pend))
            return false;
        if (const json* r = field(p, "rnid"))
            if (!rnid(*r, at(path, "rnid"), o.rnid))
                return false;
        // Registration has to follow portInfo, which reads the WWN being registered.
        if (!registerWwn(o.info.portWWN, path, pend.ref))
            return false;
        pending_.push_back(pend);
    }
    return true;
}

bool Loader::targets(const json& root)
{
    const json* ts;
    if (!array(root, "targets", "", ts) || !ts)
        return true;
    san_.targets.resize(ts->size());
    for (size_t i = 0; i < ts->size(); i++)
        if (!target((*ts)[i], at("targets", i), static_cast<uint32_t>(i)))
            return false;
    return true;
}

// Reads one target in dependent steps: ports first, then the node WWN derived from them, then the
// defaults for LUNs, and last the LUN entries that copy those defaults.
bool Loader::target(const json& t, const std::string& path, uint32_t ti)
{
    if (!checkObject(t, path,
                     {"name", "nodeWWN", "ports", "inquiry", "vpd", "serialNumber", "capacity", "reportLuns",
                      "rnid", "luns"}))
        return false;
    Target& tg = san_.targets[ti];
    tg.name = "target " + std::to_string(ti);
    if (!text(t, "name", path, tg.name, 255))
        return false;
    const json* ps;
    if (!array(t, "ports", path, ps))
        return false;
    // The default node WWN is derived from port 0, so the list cannot be empty.
    if (!ps || ps->empty())
        return fail(path, "a target needs at least one port in \"ports\"");
    tg.ports.resize(ps->size());
    for (size_t i = 0; i < ps->size(); i++) {
        const json& p = (*ps)[i];
        std::string pp = at(at(path, "ports"), i);
        if (!checkObject(p, pp,
                         {"portWWN", "nodeWWN", "fcId", "portType", "portState", "classOfService",
                          "supportedFc4Types", "activeFc4Types", "symbolicName", "osDeviceName",
                          "supportedSpeed", "speed", "maxFrameSize", "fabric", "relativePort"}))
            return false;
        PendingPort pend;
        pend.ref = PortRef {PortKind::Target, ti, static_cast<uint32_t>(i)};
        pend.path = pp;
        TargetPort& tp = tg.ports[i];
        // Relative ports count from 1 in file order unless the port gives its own number.
        tp.relativePort = static_cast<uint32_t>(i + 1);
        if (!portInfo(p, pp, tp.info, pend) || !num(p, "relativePort", pp, tp.relativePort, 0xFFFF))
            return false;
        if (!registerWwn(tp.info.portWWN, pp, pend.ref))
            return false;
        pending_.push_back(pend);
    }
    Wwn first = tg.ports[0].info.portWWN;
    // The default node WWN is the first port's WWN with its top four bits replaced by 2:
    // 0x50060E8000000001 gives 0x20060E8000000001. An explicit nodeWWN replaces it.
    tg.nodeWWN = (first & 0x0FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
    if (!wwnField(t, "nodeWWN", path, tg.nodeWWN, false))
        return false;
    // This target's ports are the last entries of pending_: with 5 entries and 2 ports, they are
    // entries 3 and 4. Nothing else may be appended between the port loop and this one. Ports that
    // gave their own node WWN keep it.
    for (size_t i = 0; i < tg.ports.size(); i++)
        if (!pending_[pending_.size() - tg.ports.size() + i].hasNode)
            tg.ports[i].info.nodeWWN = tg.nodeWWN;
    if (!boolean(t, "reportLuns", path, tg.reportLuns))
        return false;
    if (const json* r = field(t, "rnid"))
        if (!rnid(*r, at(path, "rnid"), tg.rnid))
            return false;

    LunDefaults defs;
    if (const json* q = field(t, "inquiry"))
        if (!inquiry(*q, at(path, "inquiry"), defs.inq))
            return false;
    if (const json* v = field(t, "vpd"))
        if (!vpd(*v, at(path, "vpd"), defs.vpd))
            return false;
    if (field(t, "serialNumber")) {
        // Giving the field counts as having a serial number, whatever its text.
        defs.hasSerial = true;
        if (!text(t, "serialNumber", path, defs.serial, 250))
            return false;
    }
    if (const json* c = field(t, "capacity"))
        if (!capacity(*c, at(path, "capacity"), defs.blocks, defs.blockSize))
            return false;

    const json* ls;
    if (!array(t, "luns", path, ls))
        return false;
    if (!ls)
        return true;
    // The LUN number for an entry without "lun"; it follows on from the entry before.
    uint32_t next = 0;
    // Each entry makes one profile and `count` LUNs that share it by index.
    for (size_t li = 0; li < ls->size(); li++) {
        const json& l = (*ls)[li];
        std::string lp = at(at(path, "luns"), li);
        if (!checkObject(l, lp,
                         {"lun", "count", "inquiry", "vpd", "serialNumber", "capacity", "designators",
                          "targetPortDesignators"}))
            return false;
        uint64_t fcpLun = lunFromNumber(next);
        bool isNumber = true;
        uint32_t numberValue = next;
        if (const json* lv = field(l, "lun"))
            if (!lunValue(*lv, at(lp, "lun"), fcpLun, isNumber, numberValue))
                return false;
        uint64_t count = 1;
        if (!num(l, "count", lp, count, 16384))
            return false;
        if (count == 0)
            return fail(at(lp, "count"), "at least 1");
        // A range is counted up from a number, so a LUN given in another addressing form can stand
        // only for itself.
        if (count > 1 && !isNumber)
            return fail(at(lp, "count"), "a range needs a LUN number (peripheral or flat address)");
        // 16383 is the largest 14-bit LUN number. A start of 16380 allows a count of 4 but not 5.
        if (isNumber && numberValue + count - 1 > 16383)
            return fail(at(lp, "count"), "range runs past LUN 16383");

        // A copy, so that what this entry changes does not reach the entries after it. The VPD
        // pages below are copied for the same reason.
        InqSpec inq = defs.inq;
        if (const json* q = field(l, "inquiry"))
            if (!inquiry(*q, at(lp, "inquiry"), inq))
                return false;
        std::map<uint8_t, VpdPage> pages = defs.vpd;
        if (const json* v = field(l, "vpd"))
            if (!vpd(*v, at(lp, "vpd"), pages))
                return false;
        LunProfile prof;
        prof.inquiry = buildInquiry(inq);
        // The map is ordered by key, so the profile receives its pages in ascending page code.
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
        if (const json* c = field(l, "capacity"))
            if (!capacity(*c, at(lp, "capacity"), prof.blocks, prof.blockSize))
                return false;
        if (!boolean(l, "targetPortDesignators", lp, prof.targetPortDesignators))
            return false;
        const json* ds;
        if (!array(l, "designators", lp, ds))
            return false;
        if (ds) {
            // A given list turns the default designator off, even when the list is empty.
            prof.defaultDesignator = false;
            size_t total = 0;
            for (size_t di = 0; di < ds->size(); di++) {
                Designator d;
                if (!designator((*ds)[di], at(at(lp, "designators"), di), d))
                    return false;
                // In a range, each text designator is counted four bytes longer than its stored
                // form. The total is held to 65000, below the 65535 that a page's two-byte length
                // can express.
                total += d.bytes.size() + (d.text && count > 1 ? 4 : 0);
                prof.designators.push_back(std::move(d));
            }
            if (total > 65000)
                return fail(at(lp, "designators"), "page 83 would be too long");
        }
        prof.ranged = count > 1;
        // Taken before the push, so it is the index the new profile gets. `prof` is moved from on
        // the next line and must not be read after that.
        uint32_t profIndex = static_cast<uint32_t>(san_.profiles.size());
        san_.profiles.push_back(std::move(prof));
        tg.luns.reserve(tg.luns.size() + count);
        for (uint32_t k = 0; k < count; k++) {
            // The first LUN keeps the exact address the file gave, and later ones are encoded from
            // their number. Without a number, count is 1 and the given address is used.
            uint64_t lun = isNumber ? (k == 0 ? fcpLun : lunFromNumber(numberValue + k)) : fcpLun;
            // The index stored is the position the LUN is about to take in tg.luns, so this insert
            // and the push below must stay paired. A failed insert reveals an overlap with any
            // earlier entry of this target.
            if (!tg.lunIndex.emplace(lun, static_cast<uint32_t>(tg.luns.size())).second) {
                return fail(lp, "duplicate LUN " + wwnText(lun));
            }
            // The last value is the LUN's offset within its range, which tells apart LUNs sharing
            // a profile.
            tg.luns.push_back(Lun {lun, profIndex, k});
        }
        // An entry starting at 4 with count 3 makes the next default 7.
        next = isNumber ? numberValue + static_cast<uint32_t>(count) : lunNumber(fcpLun) + 1;
        // A range ending at 16383 would make the next default 16384, beyond the 14-bit range. Held
        // at 16383, a following entry without "lun" tries that number again.
        if (next > 16383)
            next = 16383;
    }
    return true;
}

} // namespace loader
} // namespace fcsim
