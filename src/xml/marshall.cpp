// XML writer helpers and the QUILL / HOST.ASSET writers.
#include "marshall.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets.h"
#include "outputStream.h"

namespace {

// Longest indentation + format that printIndented joins into one format
// string, so that a line costs one print call (one write on a socket).
constexpr size_t kJoinedFormatMax = 512;

// Control characters that XML 1.0 allows in no form, not even as a
// character reference: they are left out of text attributes.
constexpr bool isForbiddenControl(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Entity for a markup character, "" for a forbidden control character,
// or null for any other byte.
constexpr const char* entityFor(unsigned char c)
{
    if (isForbiddenControl(c))
        return "";
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
    }
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF) that starts with the non-ASCII
// byte at p, or 0 when there is none. U+FFFE and U+FFFF are well-formed
// but no XML character, so they count as none too.
size_t utf8SequenceLength(const unsigned char* p)
{
    const unsigned char c = p[0];
    size_t n;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < n; i++) {
        if (!isContinuation(p[i])) // also stops at the terminator
            return 0;
    }
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return 0;
    return n;
}

// Number of bytes at the start of p that are written as they are: up to the
// first byte that needs a replacement, or to the end. On a UTF-8 stream a
// non-ASCII byte is plain only inside a well-formed sequence.
// ASCII bytes written as they are: neither markup nor a forbidden control
// character (nor the terminator).
struct PlainAscii {
    bool plain[128];
};

constexpr PlainAscii makePlainAscii()
{
    PlainAscii t {};
    for (unsigned c = 1; c < 128; c++)
        t.plain[c] = entityFor(static_cast<unsigned char>(c)) == nullptr;
    return t;
}

constexpr PlainAscii kPlainAscii = makePlainAscii();

size_t plainRun(const unsigned char* p, bool utf8)
{
    const unsigned char* q = p;
    while (*q != '\0') {
        if (*q < 0x80) {
            if (!kPlainAscii.plain[*q])
                break;
            ++q;
            continue;
        }
        if (!utf8) {
            ++q;
            continue;
        }
        size_t n = utf8SequenceLength(q);
        if (n == 0)
            break;
        q += n;
    }
    return static_cast<size_t>(q - p);
}

// Longest replacement of one byte: "&quot;", "&apos;", "&#xE9;".
constexpr size_t kReplacementMax = 6;

// Writes the replacement of the byte c, which plainRun stopped at, into
// out (room for kReplacementMax + 1) and returns its length: the entity of
// a markup character, nothing for a forbidden control character, and
// otherwise (a byte outside a UTF-8 sequence) the character reference of
// the Latin-1 character the byte stands for.
size_t replacementFor(unsigned char c, char* out)
{
    if (c < 0x80) {
        const char* entity = entityFor(c);
        size_t n = strlen(entity);
        memcpy(out, entity, n + 1);
        return n;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    memcpy(out, "&#x", 3);
    out[3] = kHex[c >> 4];
    out[4] = kHex[c & 0x0F];
    out[5] = ';';
    out[6] = '\0';
    return kReplacementMax;
}

// Escapes `value` into out (room for the result and its terminator) and
// returns the escaped length; with a null out only measures.
size_t escapeText(char* out, const unsigned char* value, bool utf8)
{
    size_t n = 0;
    const unsigned char* p = value;
    for (;;) {
        size_t run = plainRun(p, utf8);
        if (out != nullptr)
            memcpy(out + n, p, run);
        n += run;
        p += run;
        if (*p == '\0')
            break;
        char piece[kReplacementMax + 1];
        size_t len = replacementFor(*p, piece);
        if (out != nullptr)
            memcpy(out + n, piece, len);
        n += len;
        ++p;
    }
    if (out != nullptr)
        out[n] = '\0';
    return n;
}

// The name and value pair every text attribute format holds once.
constexpr char kNameValue[] = "%s=\"%s\"";

// Writes `format` (whose only conversions are one `%s="%s"`) with the name
// and the already escaped value, without the printf family. False when the
// format holds another '%' (the caller formats it then).
bool writeNameValue(OutputStream* os, int level, const char* format, const char* name, const char* value)
{
    const char* pair = strstr(format, kNameValue);
    if (pair == nullptr)
        return false;
    const char* rest = pair + strlen(kNameValue);
    if (memchr(format, '%', static_cast<size_t>(pair - format)) != nullptr || strchr(rest, '%') != nullptr)
        return false;
    MarkupLines line(os);
    line.indent(level);
    line.put(format, static_cast<size_t>(pair - format));
    line.put(name);
    line.put("=\"", 2);
    line.put(value);
    line.put("\"", 1);
    line.put(rest);
    return true;
}

} // namespace

MarkupLines::~MarkupLines()
{
    flush();
}

void MarkupLines::flush()
{
    osWrite(os_, buf_, n_);
    n_ = 0;
}

void MarkupLines::putLong(const char* s, size_t n)
{
    while (n > 0) {
        if (n_ == sizeof buf_)
            flush();
        size_t k = n < sizeof buf_ - n_ ? n : sizeof buf_ - n_;
        memcpy(buf_ + n_, s, k);
        n_ += k;
        s += k;
        n -= k;
    }
}

void MarkupLines::indent(int level)
{
    static constexpr char kSpaces[] = "                                ";
    constexpr int kLevels = (sizeof kSpaces - 1) / 2;
    for (; level > kLevels; level -= kLevels)
        put(kSpaces, sizeof kSpaces - 1);
    if (level > 0)
        put(kSpaces, static_cast<size_t>(level) * 2);
}

void MarkupLines::hex16(uint64_t v)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char d[16];
    for (int i = 15; i >= 0; i--, v >>= 4)
        d[i] = kDigits[v & 0xF];
    put(d, sizeof d);
}

void MarkupLines::dec(uint64_t v)
{
    char d[20];
    size_t i = sizeof d;
    do {
        d[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    put(d + i, sizeof d - i);
}

void MarkupLines::line(int level, std::string_view text)
{
    indent(level);
    put(text);
}

void MarkupLines::hexAttr(int level, std::string_view name, uint64_t value)
{
    indent(level);
    put(name);
    put("=\"", 2);
    hex16(value);
    put("\"\r\n", 3);
}

void MarkupLines::decAttr(int level, std::string_view name, uint64_t value)
{
    indent(level);
    put(name);
    put("=\"", 2);
    dec(value);
    put("\"\r\n", 3);
}

void MarkupLines::textAttr(int level, const char* name, const char* value)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(value != nullptr ? value : "");
    size_t plain = plainRun(text, os_->utf8);
    if (text[plain] != '\0') {
        flush();
        printTextAttr(os_, level, name, value);
        return;
    }
    indent(level);
    put(name);
    put("=\"", 2);
    put(reinterpret_cast<const char*>(text), plain);
    put("\"\r\n", 3);
}

void printLine(OutputStream* os, int level, const char* text)
{
    if (os == nullptr || text == nullptr)
        return;
    MarkupLines(os).line(level, text);
}

void printHexAttr(OutputStream* os, int level, const char* name, uint64_t value)
{
    if (os == nullptr || name == nullptr)
        return;
    MarkupLines(os).hexAttr(level, name, value);
}

void printDecAttr(OutputStream* os, int level, const char* name, uint64_t value)
{
    if (os == nullptr || name == nullptr)
        return;
    MarkupLines(os).decAttr(level, name, value);
}

void printIndented(OutputStream* os, int level, const char* format, ...)
{
    if (os == nullptr || format == nullptr)
        return;
    size_t indent = level > 0 ? static_cast<size_t>(level) * 2 : 0;
    size_t flen = strlen(format);
    va_list ap;
    va_start(ap, format);
    if (indent + flen < kJoinedFormatMax) {
        // Spaces are plain text in a format, so prefixing them keeps the
        // meaning of the caller's format and saves a print call.
        char joined[kJoinedFormatMax];
        memset(joined, ' ', indent);
        memcpy(joined + indent, format, flen + 1);
        osVPrintf(os, joined, ap);
    } else {
        if (indent > 0)
            osPrintf(os, "%*s", static_cast<int>(indent), "");
        osVPrintf(os, format, ap);
    }
    va_end(ap);
}

void printEscapedString(OutputStream* os, const char* text)
{
    if (os == nullptr || text == nullptr)
        return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        if (*p > 126 || !isprint(*p))
            continue;
        const char* entity = entityFor(*p);
        if (entity != nullptr)
            osPrintf(os, "%s", entity);
        else
            osPrintf(os, "%c", *p);
    }
}

void printTextAttrIn(OutputStream* os, int level, const char* format, const char* name, const char* value)
{
    if (os == nullptr || format == nullptr || name == nullptr)
        return;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(value != nullptr ? value : "");
    const bool utf8 = os->utf8;
    if (text[plainRun(text, utf8)] == '\0') {
        const char* plain = value != nullptr ? value : "";
        if (!writeNameValue(os, level, format, name, plain))
            printIndented(os, level, format, name, plain);
        return;
    }
    size_t need = escapeText(nullptr, text, utf8) + 1;
    char local[1024];
    char* escaped = need <= sizeof local ? local : static_cast<char*>(malloc(need));
    if (escaped != nullptr) {
        escapeText(escaped, text, utf8);
        if (!writeNameValue(os, level, format, name, escaped))
            printIndented(os, level, format, name, escaped);
        if (escaped != local)
            free(escaped);
        return;
    }
    // No memory for the escaped copy: write the line in pieces, the text
    // around the value as it is and the value in runs of plain bytes
    // between the replacements, so that nothing is lost.
    const char* pair = strstr(format, kNameValue);
    if (pair == nullptr)
        return;
    printIndented(os, level, "%.*s%s=\"", static_cast<int>(pair - format), format, name);
    const unsigned char* p = text;
    while (*p != '\0') {
        size_t run = plainRun(p, utf8);
        if (run > 0) {
            osPrintf(os, "%.*s", static_cast<int>(run), reinterpret_cast<const char*>(p));
            p += run;
        }
        if (*p != '\0') {
            char piece[kReplacementMax + 1];
            replacementFor(*p, piece);
            osPrintf(os, "%s", piece);
            ++p;
        }
    }
    osPrintf(os, "\"%s", pair + strlen(kNameValue));
}

void printTextAttr(OutputStream* os, int level, const char* name, const char* value)
{
    printTextAttrIn(os, level, ATTR_FMT, name, value);
}

int marshallQUILL(OutputStream* os, int level, AgentStatus* status)
{
    if (os == nullptr || status == nullptr)
        return -1;
    printIndented(os, level, "<QUILL\r\n");
    printTextAttr(os, level + 1, "InterfaceVersion", status->interfaceVersion);
    printTextAttr(os, level + 1, "ImplVersion", status->implVersion);
    printTextAttr(os, level + 1, "Status", status->status);
    printIndented(os, level, ">\r\n");
    marshallHostAsset(os, level + 1, status->host);
    printIndented(os, level, "</QUILL>\r\n");
    return 0;
}

int marshallHostAsset(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    printIndented(os, level, "<HOST.ASSET\r\n");
    marshallHostAttributes(os, level + 1, host);
    printIndented(os, level, "/>\r\n");
    return 0;
}

int marshallHostAttributes(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    printTextAttr(os, level, "OsName", host->osName);
    printTextAttr(os, level, "HostName", host->hostName);
    printTextAttr(os, level, "OsReleaseVersion", host->osReleaseVersion);
    printTextAttr(os, level, "OsVersion", host->osVersion);
    printTextAttr(os, level, "MachineType", host->machineType);
    printTextAttr(os, level, "UniqueIdentifier", host->uniqueIdentifier);
    return 0;
}
