// The checked JSON readers of the SAN loader: each reads one value of the
// expected kind and range, or writes one message naming the place.
#include "sim_load_internal.h"

#include <string>

namespace fcsim {
namespace loader {

// Checks parsed JSON values and copies them into typed fields for the SAN loader. A reader returns
// true on success and false once fail() has recorded a message, so callers chain readers and stop
// at the first false. Optional fields are looked up with field(); a null result leaves the output
// at the caller's default. The readers share error_, which keeps the first message.
bool Loader::fail(const std::string& path, const std::string& msg)
{
    // An inner reader names the exact place, so its message stays when the caller fails again, as
    // lunValue does after number().
    if (error_.empty())
        error_ = "fcsim: " + san_.source + ": " + (path.empty() ? "top level" : path) + ": " + msg;
    return false;
}

// Refuses keys outside the list, so a misspelt name is an error instead of a silent default.
// Missing keys are not noticed here; callers test for those.
bool Loader::checkObject(const json& v, const std::string& path, std::initializer_list<const char*> keys)
{
    if (!v.is_object())
        return fail(path, "expected an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        if (k == "comment")
            continue;
        bool known = false;
        for (const char* key : keys)
            if (k == key) {
                known = true;
                break;
            }
        if (!known)
            return fail(path, "unknown field \"" + k + "\"");
    }
    return true;
}

// An absent key gives true with out null, so callers must test out. The pointer leads into obj,
// which has to outlive it.
bool Loader::array(const json& obj, const char* key, const std::string& path, const json*& out)
{
    out = field(obj, key);
    if (out && !out->is_array())
        return fail(at(path, key), "expected an array");
    return true;
}

// Accepts a non-negative JSON integer or a hex string: "0x1F" gives 31. out may already be written
// when the range check fails.
bool Loader::number(const json& v, const std::string& path, uint64_t& out, uint64_t max)
{
    // Tested first because is_number_integer() is true for unsigned values too, and reading those
    // as int64_t would break numbers above its range.
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
        if (v.get<int64_t>() < 0)
            return fail(path, "expected a number from 0 to " + std::to_string(max));
        out = static_cast<uint64_t>(v.get<int64_t>());
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // The length test comes first: it keeps s[0] and s[1] in bounds and refuses a bare "0x".
        if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') ||
            !hexNumber(std::string_view(s).substr(2), out))
            return fail(path, "expected a number or \"0x\" and hex digits");
    } else {
        // Fractions, booleans, null, arrays and objects end here.
        return fail(path, "expected a number");
    }
    if (out > max)
        return fail(path, "number out of range (at most " + std::to_string(max) + ")");
    return true;
}

// An absent key succeeds and leaves out alone. max counts bytes, so a non-ASCII character uses up
// more than one.
bool Loader::text(const json& obj, const char* key, const std::string& path, std::string& out, size_t max)
{
    const json* v = field(obj, key);
    if (!v)
        return true;
    if (!v->is_string())
        return fail(at(path, key), "expected a text");
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() > max)
        return fail(at(path, key), "text longer than " + std::to_string(max) + " characters");
    out = s;
    return true;
}

bool Loader::boolean(const json& obj, const char* key, const std::string& path, bool& out)
{
    const json* v = field(obj, key);
    if (!v)
        return true;
    if (!v->is_boolean())
        return fail(at(path, key), "expected true or false");
    out = v->get<bool>();
    return true;
}

// Exactly 16 characters, so leading zeros must be written out.
bool Loader::wwnValue(const json& v, const std::string& path, Wwn& out)
{
    if (!v.is_string())
        return fail(path, "expected a WWN (16 hex digits)");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() != 16 || !hexNumber(s, out))
        return fail(path, "expected a WWN (16 hex digits), got \"" + s + "\"");
    return true;
}

// given is set when the key is present, even if its value is then refused. It is not cleared here,
// so the caller must initialise it.
bool Loader::wwnField(const json& obj, const char* key, const std::string& path, Wwn& out, bool required,
                      bool* given)
{
    const json* v = field(obj, key);
    if (!v) {
        if (required)
            return fail(path, std::string("missing field \"") + key + "\"");
        return true;
    }
    if (given)
        *given = true;
    return wwnValue(*v, at(path, key), out);
}

bool Loader::hexBytes(const json& v, const std::string& path, std::vector<uint8_t>& out)
{
    if (!v.is_string())
        return fail(path, "expected hex digits");
    // The qualifier picks the free function; the plain name would find this member.
    switch (fcsim::hexBytes(v.get_ref<const std::string&>(), out)) {
    case HexRead::Ok: return true;
    case HexRead::OddDigits: return fail(path, "odd number of hex digits");
    default: return fail(path, "expected hex digits");
    }
}

// A text, or {"hex": "..."}.
bool Loader::textOrHex(const json& v, const std::string& path, std::vector<uint8_t>& out)
{
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // The bytes are taken as they stand, with no terminator added.
        out.assign(s.begin(), s.end());
        return true;
    }
    if (!checkObject(v, path, {"hex"}))
        return false;
    const json* h = field(v, "hex");
    if (!h)
        return fail(path, "missing field \"hex\"");
    return hexBytes(*h, at(path, "hex"), out);
}

// A 16-character string is a full 8-byte LUN; other values go through number(), so "0x10" is LUN
// number 16. number_ is set only when isNumber comes back true.
bool Loader::lunValue(const json& v, const std::string& path, uint64_t& fcpLun, bool& isNumber,
                      uint32_t& number_)
{
    if (v.is_string() && v.get_ref<const std::string&>().size() == 16) {
        Wwn w;
        if (!wwnValue(v, path, w))
            return fail(path, "expected a LUN number or 16 hex digits");
        fcpLun = w;
        isNumber = false;
        // The top two bits are the addressing method. Methods 0 and 1 with the low 48 bits clear
        // are single-level LUNs that have a plain number: 4005000000000000 has top 1 and
        // qualifies.
        uint32_t top = static_cast<uint32_t>(w >> 62);
        if ((top == 0 || top == 1) && (w & 0x0000FFFFFFFFFFFFull) == 0) {
            isNumber = true;
            number_ = lunNumber(w);
        }
        return true;
    }
    uint64_t n;
    // 16383 is 0x3FFF, the largest value that fits the 14 bits below the method.
    if (!number(v, path, n, 16383))
        return fail(path, "expected a LUN number 0-16383 or 16 hex digits");
    number_ = static_cast<uint32_t>(n);
    fcpLun = lunFromNumber(number_);
    isNumber = true;
    return true;
}

} // namespace loader
} // namespace fcsim
