// The one text rule: UTF-8 where the bytes form it, Latin-1 for a lone
// high byte, control characters dropped.
#include "text.h"

#include <cstring>

namespace {

// Tab, line feed and carriage return fall in the first range, so they are dropped too; space
// (0x20) and U+00A0 are kept.
bool isControl(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length and code point of a valid UTF-8 sequence at in[pos], or 0
// when the bytes there do not form one.
size_t utf8At(std::string_view in, size_t pos, uint32_t* cp)
{
    const unsigned char c = static_cast<unsigned char>(in[pos]);
    size_t len;
    uint32_t v;
    uint32_t min;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // pos lies inside the text, so the subtraction cannot wrap; a sequence cut off by the end of
    // the text is refused before its missing bytes are read.
    if (in.size() - pos < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        const unsigned char d = static_cast<unsigned char>(in[pos + i]);
        if (!isContinuation(d))
            return 0;
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        v = (v << 6) | (d & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 9F BF gives 0x7FF, below the minimum 0x800,
    // and ED A0 80 gives the surrogate 0xD800.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

} // namespace

size_t textDecode(std::string_view in, size_t pos, uint32_t* cp)
{
    const unsigned char c = static_cast<unsigned char>(in[pos]);
    uint32_t v = c;
    size_t len = 1;
    if (c >= 0x80) {
        // On failure only this one byte is consumed, so the bytes after it are judged afresh by
        // the next call.
        size_t n = utf8At(in, pos, &v);
        if (n > 0)
            len = n;
        else
            v = c; // a lone high byte: Latin-1
    }
    *cp = isControl(v) ? TEXT_DROPPED : v;
    return len;
}

size_t textEncode(uint32_t cp, char out[4])
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // No range check is made here, so TEXT_DROPPED must be filtered out before the call, as
    // forEachKept does.
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool textIsClean(std::string_view in)
{
    for (size_t pos = 0; pos < in.size();) {
        uint32_t cp;
        const unsigned char c = static_cast<unsigned char>(in[pos]);
        // A lone high byte makes the text unclean even though textDecode accepts it, because its
        // UTF-8 form takes two bytes.
        size_t n = c < 0x80 ? 1 : utf8At(in, pos, &cp);
        if (n == 0)
            return false;
        if (c < 0x80)
            cp = c;
        if (isControl(cp))
            return false;
        pos += n;
    }
    return true;
}

namespace {

// Hands the UTF-8 bytes of each character the rule keeps to emit(bytes, n),
// in order, until emit returns false.
template <typename Emit>
void forEachKept(std::string_view in, Emit emit)
{
    for (size_t pos = 0; pos < in.size();) {
        uint32_t cp;
        pos += textDecode(in, pos, &cp);
        if (cp == TEXT_DROPPED)
            continue;
        char bytes[4];
        if (!emit(bytes, textEncode(cp, bytes)))
            return;
    }
}

} // namespace

int textClean(std::string_view in, Sbuf* out)
{
    if (out == nullptr)
        return -1;
    // Clean text goes over in one append; empty text succeeds without touching the buffer.
    if (textIsClean(in))
        return in.empty() || sbufAppendN(out, in.data(), static_cast<unsigned>(in.size())) != nullptr ? 0
                                                                                                      : -1;
    int status = 0;
    forEachKept(in, [&](const char* bytes, size_t n) {
        if (sbufAppendN(out, bytes, static_cast<unsigned>(n)) == nullptr)
            status = -1;
        return status == 0;
    });
    return status;
}

size_t textCleanInto(std::string_view in, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    size_t used = 0;
    forEachKept(in, [&](const char* bytes, size_t n) {
        // One byte stays reserved for the NUL. With size 4, "a" and a two-byte character fill the
        // field, and the next character ends the copy, even if a shorter one follows.
        if (used + n > size - 1)
            return false;
        for (size_t i = 0; i < n; ++i)
            out[used++] = bytes[i];
        return true;
    });
    out[used] = '\0';
    return used;
}

char* textCopy(char* dst, size_t size, const char* src)
{
    if (dst == nullptr || size == 0)
        return dst;
    const size_t n = src == nullptr ? 0 : strnlen(src, size - 1);
    // memcpy needs a valid pointer even for zero bytes, hence the empty literal for a null src.
    memcpy(dst, src == nullptr ? "" : src, n);
    dst[n] = '\0';
    return dst;
}
