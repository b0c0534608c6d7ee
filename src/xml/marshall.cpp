// XML writer helpers and the QUILL / HOST.ASSET writers.
#include "marshall.h"

#include <cctype>
#include <cstdarg>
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
bool isForbiddenControl(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
}

// Entity for a markup character, "" for a forbidden control character,
// or null for any other byte.
const char* entityFor(char c)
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

// The bytes printTextAttr does not write as they are: the five markup
// characters and the forbidden control characters.
constexpr char kMarkup[] = "&<>\"'"
                           "\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f"
                           "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";

// Writes `value` with its markup characters replaced into `out`, which has
// room for the escaped text and its terminator.
void escapeInto(char* out, const char* value)
{
    for (const char* p = value; *p != '\0'; ++p) {
        const char* entity = entityFor(*p);
        if (entity == nullptr) {
            *out++ = *p;
        } else {
            size_t n = strlen(entity);
            memcpy(out, entity, n);
            out += n;
        }
    }
    *out = '\0';
}

// Length of `value` once escaped.
size_t escapedLength(const char* value)
{
    size_t n = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        const char* entity = entityFor(*p);
        n += entity == nullptr ? 1 : strlen(entity);
    }
    return n;
}

}  // namespace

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
        const char* entity = entityFor(static_cast<char>(*p));
        if (entity != nullptr)
            osPrintf(os, "%s", entity);
        else
            osPrintf(os, "%c", *p);
    }
}

void printTextAttr(OutputStream* os, int level, const char* name, const char* value)
{
    if (os == nullptr || name == nullptr)
        return;
    if (value == nullptr)
        value = "";
    if (strpbrk(value, kMarkup) == nullptr) {
        printIndented(os, level, ATTR_FMT, name, value);
        return;
    }
    size_t need = escapedLength(value) + 1;
    char local[1024];
    char* escaped = need <= sizeof local ? local : static_cast<char*>(malloc(need));
    if (escaped != nullptr) {
        escapeInto(escaped, value);
        printIndented(os, level, ATTR_FMT, name, escaped);
        if (escaped != local)
            free(escaped);
        return;
    }
    // No memory for the escaped copy: write it in pieces, runs of plain
    // bytes between the entities, so that nothing is lost.
    printIndented(os, level, "%s=\"", name);
    const char* p = value;
    while (*p != '\0') {
        size_t run = strcspn(p, kMarkup);
        if (run > 0) {
            osPrintf(os, "%.*s", static_cast<int>(run), p);
            p += run;
        }
        if (*p != '\0') {
            osPrintf(os, "%s", entityFor(*p));
            ++p;
        }
    }
    osPrintf(os, "\"\r\n");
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
