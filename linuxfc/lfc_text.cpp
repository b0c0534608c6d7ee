// Parsers of the texts the FC transport class writes in sysfs, and the LUN
// and identifier conversions.
#include "lfc.h"

#include <cstring>

namespace {

// Converts sysfs texts, LUNs and an identification page into FC-HBA values, without any state or
// I/O. Names are looked up in tables of Named entries: whole for port types and list items, by
// prefix for port states. Unmatched text gives the unknown value or no bits, never an error. The
// two parsers that can fail, lfc_parseHex and lfc_fc4Bits, return false and leave the output
// untouched.
struct Named {
    std::string_view text;
    uint32_t value;
};

// Port types as the transport class names them; matched whole.
constexpr Named kPortTypes[] = {
    {"Unknown", HBA_PORTTYPE_UNKNOWN},
    {"Other", HBA_PORTTYPE_OTHER},
    {"Not Present", HBA_PORTTYPE_NOTPRESENT},
    {"NPort (fabric via point-to-point)", HBA_PORTTYPE_NPORT},
    {"NLPort (fabric via loop)", HBA_PORTTYPE_NLPORT},
    {"LPort (private loop)", HBA_PORTTYPE_LPORT},
    {"Point-To-Point (direct nport connection)", HBA_PORTTYPE_PTP},
    {"NPIV VPORT", HBA_PORTTYPE_NPORT},
};

// Port states, matched by prefix as the kernel does; the rest are Unknown.
constexpr Named kPortStates[] = {
    {"Online", HBA_PORTSTATE_ONLINE},     {"Offline", HBA_PORTSTATE_OFFLINE},
    {"Bypassed", HBA_PORTSTATE_BYPASSED}, {"Diagnostics", HBA_PORTSTATE_DIAGNOSTICS},
    {"Linkdown", HBA_PORTSTATE_LINKDOWN}, {"Error", HBA_PORTSTATE_ERROR},
    {"Loopback", HBA_PORTSTATE_LOOPBACK},
};

// Speed texts and their bits (the FC-HBA bits are the kernel's).
constexpr Named kSpeeds[] = {
    {"1 Gbit", 0x1},     {"2 Gbit", 0x2},      {"4 Gbit", 0x8},      {"10 Gbit", 0x4},
    {"8 Gbit", 0x10},    {"16 Gbit", 0x20},    {"32 Gbit", 0x40},    {"20 Gbit", 0x80},
    {"40 Gbit", 0x100},  {"50 Gbit", 0x200},   {"100 Gbit", 0x400},  {"25 Gbit", 0x800},
    {"64 Gbit", 0x1000}, {"128 Gbit", 0x2000}, {"256 Gbit", 0x4000}, {"Not Negotiated", 0x8000},
};

// Each bit is 1 shifted by the class number, so Class 3 is 0x8.
constexpr Named kClasses[] = {
    {"Class 1", 0x2}, {"Class 2", 0x4}, {"Class 3", 0x8}, {"Class 4", 0x10}, {"Class 6", 0x40},
};

template <size_t N>
uint32_t listBits(std::string_view s, const Named (&table)[N])
{
    uint32_t bits = 0;
    s = lfc_trim(s);
    while (!s.empty()) {
        size_t comma = s.find(", ");
        std::string_view item = s.substr(0, comma);
        for (const Named& n : table)
            if (item == n.text)
                bits |= n.value;
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 2);
    }
    return bits;
}

// The one reader of hex digits in the library.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits filling `s` (at least one, at most `maxDigits`).
bool hexDigits(std::string_view s, size_t maxDigits, uint64_t* out)
{
    if (s.empty() || s.size() > maxDigits)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

// "0x" (or "0X") and hex digits filling `s`.
bool hexNumber(std::string_view s, size_t maxDigits, uint64_t* out)
{
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
           hexDigits(s.substr(2), maxDigits, out);
}

} // namespace

std::string_view lfc_trim(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

bool lfc_parseHex(std::string_view s, uint64_t* out)
{
    return hexNumber(lfc_trim(s), 16, out);
}

bool lfc_isPciAddress(std::string_view s)
{
    uint64_t v;
    return s.size() == 12 && s[4] == ':' && s[7] == ':' && s[10] == '.' && hexDigits(s.substr(0, 4), 4, &v) &&
           hexDigits(s.substr(5, 2), 2, &v) && hexDigits(s.substr(8, 2), 2, &v) &&
           hexDigits(s.substr(11, 1), 1, &v);
}

HBA_PORTTYPE lfc_parsePortType(std::string_view text)
{
    text = lfc_trim(text);
    for (const Named& n : kPortTypes)
        if (text == n.text)
            return n.value;
    return HBA_PORTTYPE_UNKNOWN;
}

HBA_PORTSTATE lfc_parsePortState(std::string_view text)
{
    text = lfc_trim(text);
    for (const Named& n : kPortStates)
        if (text.substr(0, n.text.size()) == n.text)
            return n.value;
    return HBA_PORTSTATE_UNKNOWN;
}

HBA_PORTSPEED lfc_parseSpeeds(std::string_view text)
{
    return listBits(text, kSpeeds);
}

HBA_COS lfc_parseClasses(std::string_view text)
{
    return listBits(text, kClasses);
}

bool lfc_parseFc4s(std::string_view text, uint8_t out[32])
{
    uint8_t bytes[32];
    text = lfc_trim(text);
    for (int i = 0; i < 32; i++) {
        // "0x%02x" then one space (the last one trimmed away).
        uint64_t byte;
        if (text.size() < 4 || text[1] != 'x' || !hexNumber(text.substr(0, 4), 2, &byte))
            return false;
        bytes[i] = static_cast<uint8_t>(byte);
        text.remove_prefix(4);
        if (i < 31) {
            if (text.empty() || text[0] != ' ')
                return false;
            text.remove_prefix(1);
        }
    }
    if (!text.empty())
        return false;
    std::memcpy(out, bytes, 32);
    return true;
}

uint64_t lfc_toFcpLun(uint64_t lun)
{
    uint64_t fcp = 0;
    for (int level = 0; level < 4; level++) {
        uint64_t word = (lun >> (16 * level)) & 0xFFFF;
        fcp |= word << (48 - 16 * level);
    }
    return fcp;
}

uint64_t lfc_toLinuxLun(uint64_t fcp)
{
    uint64_t lun = 0;
    for (int level = 0; level < 4; level++) {
        uint64_t word = (fcp >> (48 - 16 * level)) & 0xFFFF;
        lun |= word << (16 * level);
    }
    return lun;
}

size_t lfc_findLuid(const uint8_t* page, size_t len, uint8_t* out, size_t cap)
{
    if (!page || len < 4 || page[1] != 0x83)
        return 0;
    size_t end = 4 + (static_cast<size_t>(page[2]) << 8 | page[3]);
    if (end > len)
        end = len;
    for (size_t off = 4; off + 4 <= end;) {
        const uint8_t* d = page + off;
        size_t dlen = 4 + static_cast<size_t>(d[3]);
        if (off + dlen > end)
            break;
        unsigned association = (d[1] >> 4) & 3;
        unsigned type = d[1] & 0x0F;
        if (association == 0 && type >= 1 && type <= 3) {
            size_t n = dlen < cap ? dlen : cap;
            std::memcpy(out, d, n);
            return n;
        }
        off += dlen;
    }
    return 0;
}

uint64_t lfc_normalizeFabricName(uint64_t name)
{
    return name == ~0ull ? 0 : name;
}

std::string_view lfc_stripModuleEpoch(std::string_view version)
{
    version = lfc_trim(version);
    size_t digits = 0;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9')
        digits++;
    if (digits > 0 && digits < version.size() && version[digits] == ':')
        version.remove_prefix(digits + 1);
    return version;
}

std::string_view lfc_parseLpfcVersion(std::string_view text)
{
    text = lfc_trim(text);
    constexpr std::string_view kMark = "driver ";
    size_t at = text.rfind(kMark);
    if (at == std::string_view::npos)
        return std::string_view();
    return text.substr(at + kMark.size());
}
