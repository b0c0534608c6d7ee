// Hex texts written and read on the simulator's side (sim_hex.h).
#include "sim_hex.h"

namespace fcsim {

// Turns numbers into hex text and hex text back into numbers or bytes, with hexValue as the digit
// test both readers share.
std::string hexText(uint64_t v, int width)
{
    int digits = 1;
    // Stopping at 16 digits keeps the shift below 64 bits, where it would be undefined.
    while (digits < 16 && (v >> (4 * digits)) != 0)
        digits++;
    if (digits < width)
        digits = width;
    std::string out;
    out.reserve(static_cast<size_t>(digits));
    hexPut(out, v, digits);
    return out;
}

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

bool hexNumber(std::string_view digits, uint64_t& out)
{
    // Sixteen digits fill 64 bits exactly; a seventeenth would push the first one out.
    if (digits.empty() || digits.size() > 16)
        return false;
    uint64_t n = 0;
    for (char c : digits) {
        int h = hexValue(c);
        if (h < 0)
            return false;
        n = (n << 4) | static_cast<uint64_t>(h);
    }
    out = n;
    return true;
}

HexRead hexBytes(std::string_view text, std::vector<uint8_t>& out)
{
    std::string digits;
    // Separators go before pairing, so they may even split a pair: "1 2:34" reads as 12h, 34h.
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-')
            digits += c;
    if (digits.size() % 2)
        return HexRead::OddDigits;
    // An odd count leaves out as it was, while NotHex leaves the pairs read so far.
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = hexValue(digits[i]), lo = hexValue(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return HexRead::NotHex;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return HexRead::Ok;
}

} // namespace fcsim
