// Hex texts on the simulator's side, each way written once: the digits of
// WWNs and LUNs in SAN files, messages and generated SANs, the ordinals a
// LUN range appends to its texts, the kernel's "0x" attribute texts; and the
// readers of the SAN file's hex digits, numbers and byte strings.
//
// Writers use lower-case digits. Readers take either case and never read
// past the text they are given. (The call log's lines format their hex
// fields through the printf directives of their line builders.)
//
// Kept apart from linuxfc's readers of the same kernel texts on purpose:
// the equivalence of the two ways to the SAN is only a check while each
// side has its own tables.
#ifndef FCSIM_SIM_HEX_H
#define FCSIM_SIM_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fcsim {

// Appends the low `digits` hex digits of `v` to `out` (a std::string or a
// byte vector), most significant first.
template <typename Out>
void hexPut(Out& out, uint64_t v, int digits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int s = 4 * (digits - 1); s >= 0; s -= 4)
        out.push_back(static_cast<typename Out::value_type>(kDigits[(v >> s) & 0xF]));
}

// `v` in hex with at least `width` digits (zero-padded), as printf's
// "%0*llx" writes it: hexText(0x2a, 4) is "002a", hexText(0, 1) "0".
std::string hexText(uint64_t v, int width);

// A WWN or an FCP LUN: 16 digits.
inline std::string wwnText(uint64_t w)
{
    return hexText(w, 16);
}

// The value of one hex digit, or -1.
int hexValue(char c);

// `digits` read as one number: 1 to 16 hex digits and nothing else; false
// otherwise (`out` unchanged).
bool hexNumber(std::string_view digits, uint64_t& out);

// How hexBytes ended.
enum class HexRead : uint8_t {
    Ok,
    OddDigits, // an odd number of digits (after the separators)
    NotHex,    // something other than a digit or a separator
};

// Hex digit pairs as bytes; the separators ' ', ':' and '-' are skipped.
// `out` holds the bytes read when Ok.
HexRead hexBytes(std::string_view text, std::vector<uint8_t>& out);

} // namespace fcsim

#endif
