// The request documents of the clients.
#include "requestWriter.h"

#include <cstring>

#include "markup.h"
#include "sbuf.h"

namespace {

// Writes request elements as text to an output stream, one function for each piece of a document.
// Start and end tags go through a helper that reports whether anything was written, so a missing
// stream or element name suppresses the rest of the line too. Text values are escaped on the way,
// while numbers are formatted by MarkupLines. The caller keeps the order: begin, queries with
// their specifiers, end. A stream over a string buffer is offered as one destination.
void put(OutputStream* os, const char* text)
{
    outputStreamWrite(os, text, strlen(text));
}

// ` name="value"`, the value escaped.
void attr(OutputStream* os, const char* name, const char* value)
{
    // The leading space separates the attribute from whatever was written before it, so callers
    // add none. A null value is written as an empty one.
    put(os, " ");
    put(os, name);
    put(os, "=\"");
    xmlw_printEscaped(os, value != nullptr ? value : "");
    put(os, "\"");
}

// `<element`, or `</element` for an end tag.
bool tag(OutputStream* os, const char* open, const char* element)
{
    // The element is null when a query code has no name. Callers write the closing part only after
    // true, so no stray bracket is left behind.
    if (os == nullptr || element == nullptr)
        return false;
    put(os, open);
    put(os, element);
    return true;
}

int sbufPrint(void* sink, const char* format, va_list args)
{
    // Turns the buffer's pointer result into the stream's convention: 0 for success, -1 for
    // failure.
    return sbufVPrintf(static_cast<Sbuf*>(sink), format, args) != nullptr ? 0 : -1;
}

int sbufWrite(void* sink, const char* data, size_t n)
{
    return sbufAppendN(static_cast<Sbuf*>(sink), data, static_cast<unsigned>(n)) != nullptr ? 0 : -1;
}

} // namespace

void xmlw_requestBegin(OutputStream* os)
{
    // The declaration and the opening bracket go out as one prefix, so both are held back together
    // when there is no stream.
    if (tag(os, "<?xml version=\"1.0\"?>\n<", XMLV_REQUEST))
        put(os, ">\n");
}

void xmlw_requestEnd(OutputStream* os)
{
    if (tag(os, "</", XMLV_REQUEST))
        put(os, ">\n");
}

void xmlw_queryBegin(OutputStream* os, int query)
{
    if (tag(os, "<", xmlv_queryElement(query)))
        put(os, ">\n");
}

void xmlw_queryEnd(OutputStream* os, int query)
{
    if (tag(os, "</", xmlv_queryElement(query)))
        put(os, ">\n");
}

void xmlw_queryEmpty(OutputStream* os, int query)
{
    if (tag(os, "<", xmlv_queryElement(query)))
        put(os, "/>\n");
}

void xmlw_hbaSpecifier(OutputStream* os, const char* portWWN)
{
    if (!tag(os, "<", XMLV_HBA_SPECIFIER))
        return;
    attr(os, XMLV_ATTR_PORT_WWN, portWWN);
    put(os, "/>\n");
}

void xmlw_targetSpecifier(OutputStream* os, const char* adapterPWWN, const char* targetPWWN)
{
    if (!tag(os, "<", XMLV_TARGET_SPECIFIER))
        return;
    attr(os, XMLV_ATTR_ADAPTER_PWWN, adapterPWWN);
    attr(os, XMLV_ATTR_TARGET_PWWN, targetPWWN);
    put(os, "/>\n");
}

void xmlw_lunSpecifierBegin(OutputStream* os, const char* adapterPWWN, const char* targetPWWN,
                            uint64_t fcpLunId)
{
    if (!tag(os, "<", XMLV_LUN_SPECIFIER))
        return;
    attr(os, XMLV_ATTR_ADAPTER_PWWN, adapterPWWN);
    attr(os, XMLV_ATTR_TARGET_PWWN, targetPWWN);
    MarkupLines line(os);
    line.put(" ");
    line.put(XMLV_ATTR_FCP_LUN_ID);
    line.put("=\"");
    line.hex16(fcpLunId);
    // Closed as a start tag, not as an empty element, because inquiry specifiers go inside;
    // xmlw_lunSpecifierEnd must follow.
    line.put("\">\n");
}

void xmlw_lunSpecifierEnd(OutputStream* os)
{
    if (tag(os, "</", XMLV_LUN_SPECIFIER))
        put(os, ">\n");
}

void xmlw_inquirySpecifier(OutputStream* os, bool evpd, unsigned pageCode, unsigned length)
{
    if (!tag(os, "<", XMLV_INQUIRY_SPECIFIER))
        return;
    attr(os, XMLV_ATTR_EVPD, evpd ? "true" : "false");
    MarkupLines line(os);
    line.put(" ");
    line.put(XMLV_ATTR_PAGE_CODE);
    line.put("=\"");
    line.dec(pageCode);
    // Ends the page code's value and brings the space before the next attribute. A page code of
    // 0x83 is written in decimal, as 131.
    line.put("\" ");
    line.put(XMLV_ATTR_LENGTH);
    line.put("=\"");
    line.dec(length);
    line.put("\"/>\n");
}

OutputStream xmlw_sbufStream(Sbuf* sb)
{
    OutputStream os {nullptr, sbufPrint, sb};
    os.utf8 = true;
    // Both callbacks append to the same buffer, so formatted and raw output keep the order in
    // which they were written.
    os.write = sbufWrite;
    return os;
}
