// Lines of markup and the escaping of text values.
#include "markup.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "outputStream.h"
#include "text.h"

namespace {

// Longest indentation + format that xmlw_printIndented joins into one format
// string, so that a line costs one print call (one write on a socket).
constexpr size_t kJoinedFormatMax = 512;

// Entity for a markup character, or null for any other.
const char* entityFor(unsigned char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
    }
}

// Number of bytes at the start of text that are written as they are:
// printable ASCII other than the markup characters. Anything else goes
// through the text rule.
size_t plainRun(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E || entityFor(c) != nullptr)
            break;
        ++i;
    }
    return i;
}

// Longest piece written for one character: "&#x10FFFF;".
constexpr size_t kPieceMax = 10;

// What one character of the text rule is written as: nothing for a
// dropped one (and for U+FFFE and U+FFFF, which are no XML characters),
// the entity of a markup character, the UTF-8 bytes on a UTF-8 stream,
// else (the agent's ISO-8859-1 document) a character reference for every
// character above 7Fh. Returns the length written into piece.
size_t pieceFor(uint32_t cp, bool utf8, char* piece)
{
    if (cp == TEXT_DROPPED || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    if (cp < 0x80) {
        const char* entity = entityFor(static_cast<unsigned char>(cp));
        if (entity == nullptr) {
            piece[0] = static_cast<char>(cp);
            return 1;
        }
        size_t n = strlen(entity);
        memcpy(piece, entity, n);
        return n;
    }
    if (utf8)
        return textEncode(cp, piece);
    int n = snprintf(piece, kPieceMax + 1, "&#x%X;", static_cast<unsigned>(cp));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Hands the escaped text to emit(bytes, length) in order: runs of plain
// bytes and the pieces of the other characters between them.
template <typename Emit>
void forEachPiece(std::string_view value, bool utf8, Emit emit)
{
    size_t pos = 0;
    while (pos < value.size()) {
        size_t run = plainRun(value.substr(pos));
        if (run > 0)
            emit(value.data() + pos, run);
        pos += run;
        if (pos == value.size())
            break;
        uint32_t cp;
        pos += textDecode(value, pos, &cp);
        char piece[kPieceMax + 1];
        size_t len = pieceFor(cp, utf8, piece);
        if (len > 0)
            emit(piece, len);
    }
}

// Escapes `value` into out (room for the result and its terminator) and
// returns the escaped length; with a null out only measures.
size_t escapeText(char* out, std::string_view value, bool utf8)
{
    size_t n = 0;
    forEachPiece(value, utf8, [&](const char* bytes, size_t len) {
        if (out != nullptr)
            memcpy(out + n, bytes, len);
        n += len;
    });
    if (out != nullptr)
        out[n] = '\0';
    return n;
}

// Writes the escaped text in runs and pieces, without a copy: what is left
// when memory for the copy is short.
void printPieces(OutputStream* os, std::string_view value, bool utf8)
{
    forEachPiece(value, utf8, [os](const char* bytes, size_t len) {
        outputStreamPrintf(os, "%.*s", static_cast<int>(len), bytes);
    });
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
    outputStreamWrite(os_, buf_, n_);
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
    const std::string_view text(value != nullptr ? value : "");
    if (plainRun(text) != text.size()) {
        flush();
        xmlw_printTextAttr(os_, level, name, value);
        return;
    }
    indent(level);
    put(name);
    put("=\"", 2);
    put(text);
    put("\"\r\n", 3);
}

void MarkupLines::tagTextAttr(int level, const char* element, const char* name, const char* value,
                              const char* end)
{
    const std::string_view text(value != nullptr ? value : "");
    if (plainRun(text) != text.size()) {
        // The escaping path of xmlw_printTextAttrIn, with the line's format
        // (element and end are the vocabulary's: no '%' in them).
        char format[kJoinedFormatMax];
        int n = snprintf(format, sizeof format, "<%s %s%s", element, kNameValue, end);
        flush();
        if (n > 0 && static_cast<size_t>(n) < sizeof format)
            xmlw_printTextAttrIn(os_, level, format, name, value);
        return;
    }
    indent(level);
    put("<", 1);
    put(element);
    put(" ", 1);
    put(name);
    put("=\"", 2);
    put(text);
    put("\"", 1);
    put(end);
}

void xmlw_printLine(OutputStream* os, int level, const char* text)
{
    if (os == nullptr || text == nullptr)
        return;
    MarkupLines(os).line(level, text);
}

void xmlw_printHexAttr(OutputStream* os, int level, const char* name, uint64_t value)
{
    if (os == nullptr || name == nullptr)
        return;
    MarkupLines(os).hexAttr(level, name, value);
}

void xmlw_printDecAttr(OutputStream* os, int level, const char* name, uint64_t value)
{
    if (os == nullptr || name == nullptr)
        return;
    MarkupLines(os).decAttr(level, name, value);
}

void xmlw_printIndented(OutputStream* os, int level, const char* format, ...)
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
        outputStreamVPrintf(os, joined, ap);
    } else {
        if (indent > 0)
            outputStreamPrintf(os, "%*s", static_cast<int>(indent), "");
        outputStreamVPrintf(os, format, ap);
    }
    va_end(ap);
}

void xmlw_printEscaped(OutputStream* os, const char* text)
{
    if (os == nullptr || text == nullptr)
        return;
    const std::string_view value(text);
    if (plainRun(value) == value.size()) {
        outputStreamPrintf(os, "%s", text);
        return;
    }
    size_t need = escapeText(nullptr, value, os->utf8) + 1;
    char local[1024];
    char* escaped = need <= sizeof local ? local : static_cast<char*>(malloc(need));
    if (escaped == nullptr) {
        printPieces(os, value, os->utf8);
        return;
    }
    escapeText(escaped, value, os->utf8);
    outputStreamPrintf(os, "%s", escaped);
    if (escaped != local)
        free(escaped);
}

void xmlw_printTextAttrIn(OutputStream* os, int level, const char* format, const char* name,
                          const char* value)
{
    if (os == nullptr || format == nullptr || name == nullptr)
        return;
    const std::string_view text(value != nullptr ? value : "");
    const bool utf8 = os->utf8;
    if (plainRun(text) == text.size()) {
        if (!writeNameValue(os, level, format, name, text.data()))
            xmlw_printIndented(os, level, format, name, text.data());
        return;
    }
    size_t need = escapeText(nullptr, text, utf8) + 1;
    char local[1024];
    char* escaped = need <= sizeof local ? local : static_cast<char*>(malloc(need));
    if (escaped != nullptr) {
        escapeText(escaped, text, utf8);
        if (!writeNameValue(os, level, format, name, escaped))
            xmlw_printIndented(os, level, format, name, escaped);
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
    xmlw_printIndented(os, level, "%.*s%s=\"", static_cast<int>(pair - format), format, name);
    printPieces(os, text, utf8);
    outputStreamPrintf(os, "\"%s", pair + strlen(kNameValue));
}

void xmlw_printTextAttr(OutputStream* os, int level, const char* name, const char* value)
{
    xmlw_printTextAttrIn(os, level, XMLW_ATTR_FMT, name, value);
}
