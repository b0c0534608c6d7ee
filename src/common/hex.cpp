/*
 * Converts between bytes and hexadecimal text by way of single digits: both readers take each
 * digit through hexDigitValue, whose -1 also covers the NUL and so ends their loops on short text.
 */
#include "hex.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char* hexFromBytes(const void* bytes, char* text, int count)
{
    if (text == nullptr)
        return text;
    // Unsigned bytes keep the shift below within 0 to 15; byte 0x3a gives indexes 3 and 10,
    // written as "3a".
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    int out = 0;
    if (b != nullptr)
        for (int i = 0; i < count; ++i) {
            text[out++] = HEX_DIGITS[b[i] >> 4];
            text[out++] = HEX_DIGITS[b[i] & 0x0f];
        }
    text[out] = '\0';
    return text;
}

int hexToBytes(const char* text, void* bytes, int count)
{
    unsigned char* b = static_cast<unsigned char*>(bytes);
    if (b == nullptr)
        return 0;
    for (int i = 0; i < count; ++i)
        b[i] = 0;
    if (text == nullptr)
        return 0;
    // Each pair is checked before the next one is looked at, so a short
    // text is never read beyond its NUL.
    for (int i = 0; i < count; ++i) {
        // With "12f" and a count of 2, the first pair stores 0x12; the second finds the NUL as its
        // low digit, so 1 is returned and the second byte stays 0.
        const int high = hexDigitValue(text[2 * i]);
        if (high < 0)
            return i;
        const int low = hexDigitValue(text[2 * i + 1]);
        if (low < 0)
            return i;
        b[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return count < 0 ? 0 : count;
}

bool hexToUint64(const char* text, int digits, uint64_t* value)
{
    // Sixteen digits fill the 64 bits exactly, so no shift drops a digit.
    if (text == nullptr || digits < 1 || digits > 16)
        return false;
    uint64_t v = 0;
    for (int i = 0; i < digits; i++) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            return false; // also the NUL of a shorter text
        v = (v << 4) | static_cast<uint64_t>(digit);
    }
    // Reached only after every digit was valid, so this read is still inside the text.
    if (text[digits] != '\0')
        return false;
    *value = v;
    return true;
}
