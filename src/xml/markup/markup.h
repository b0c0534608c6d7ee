// The markup layer of the XML writers: lines of start tags and attributes,
// and the escaping of text values. The response marshallers (writer/) and
// the request writer (request/) write through it.
//
// Conventions of the response documents:
//  - One start tag, attribute or tag end per line; every line ends in CR LF.
//  - Two spaces of indentation per level (xmlw_printIndented). The envelope is
//    level 0; the top elements of each query response are level 1.
//  - Attributes are written one line each, as the XMLW_ATTR_FMT* formats
//    below say (MarkupLines writes the same bytes without printf).
//  - Every text value goes through the text rule (text.h) and an escaper,
//    so no byte in it can make the document malformed: xmlw_printTextAttr or
//    xmlw_printTextAttrIn for attribute lines, xmlw_printEscaped for a text
//    inside a line the caller writes.
//  - Characters above 7Fh are written as UTF-8 on a UTF-8 stream
//    (os->utf8: the tools' documents) and as character references
//    ("&#xE9;") otherwise (the agent's document, declared ISO-8859-1).
//
// xmlw_printIndented carries printf format checking, and so do the XMLW_ATTR_FMT*
// formats through it: pass 64-bit counters as (unsigned long long).
#ifndef QUILL_XML_MARKUP_H
#define QUILL_XML_MARKUP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct OutputStream;

// Attribute line formats: name, equals sign, value in double quotes, CR LF.
inline constexpr char XMLW_ATTR_FMT[] = "%s=\"%s\"\r\n";
inline constexpr char XMLW_ATTR_FMT_UINT32[] = "%s=\"%u\"\r\n";
inline constexpr char XMLW_ATTR_FMT_UINT64[] = "%s=\"%llu\"\r\n";
inline constexpr char XMLW_ATTR_FMT_UINT64_X[] = "%s=\"%016llx\"\r\n";

// --- Low-level writing -----------------------------------------------------

// Prints two spaces `level` times (none for level <= 0), then the formatted
// text. Nothing for a null stream or format.
void xmlw_printIndented(OutputStream* os, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Lines of markup built without the printf family, for the writers of
// long responses: a record's lines gathered in place and written with one
// stream write when the record ends (a longer text is written in pieces,
// which gives the same bytes). The stream is borrowed and must not be null.
// Each line is what xmlw_printIndented writes with the format named.
class MarkupLines {
public:
    explicit MarkupLines(OutputStream* os) : os_(os) { }
    ~MarkupLines(); // writes what is gathered
    MarkupLines(const MarkupLines&) = delete;
    MarkupLines& operator=(const MarkupLines&) = delete;

    // The indentation, then `text` as it is (a format without conversions).
    void line(int level, std::string_view text);
    // XMLW_ATTR_FMT_UINT64_X: name="<16 lower-case hex digits>" CR LF.
    void hexAttr(int level, std::string_view name, uint64_t value);
    // XMLW_ATTR_FMT_UINT64, and XMLW_ATTR_FMT_UINT32 for a 32-bit value.
    void decAttr(int level, std::string_view name, uint64_t value);
    // xmlw_printTextAttr's line (a value needing replacements goes through it).
    void textAttr(int level, const char* name, const char* value);
    // A start or empty tag with one text attribute on its line:
    // <element name="value"` then `end` (">\r\n", "/>\r\n", ...), the
    // value as textAttr takes it. Element and end hold no '%' and are
    // short (the vocabulary's names).
    void tagTextAttr(int level, const char* element, const char* name, const char* value, const char* end);
    // "<element" CR LF (attribute lines follow), "<element>" CR LF, and
    // "</element>" CR LF.
    void startTag(int level, std::string_view element)
    {
        tagLine(level, "<", element, "\r\n");
    }
    void openTag(int level, std::string_view element)
    {
        tagLine(level, "<", element, ">\r\n");
    }
    void endTag(int level, std::string_view element)
    {
        tagLine(level, "</", element, ">\r\n");
    }

    void indent(int level);
    void put(const char* s, size_t n)
    {
        if (n <= sizeof buf_ - n_) {
            memcpy(buf_ + n_, s, n);
            n_ += n;
        } else {
            putLong(s, n);
        }
    }
    void put(std::string_view s)
    {
        put(s.data(), s.size());
    }
    void hex16(uint64_t v);
    void dec(uint64_t v);
    void flush();

private:
    void putLong(const char* s, size_t n);
    // The indentation, then open, element and end in one piece when they fit.
    void tagLine(int level, std::string_view open, std::string_view element, std::string_view end)
    {
        indent(level);
        const size_t n = open.size() + element.size() + end.size();
        if (n <= sizeof buf_ - n_) {
            memcpy(buf_ + n_, open.data(), open.size());
            memcpy(buf_ + n_ + open.size(), element.data(), element.size());
            memcpy(buf_ + n_ + open.size() + element.size(), end.data(), end.size());
            n_ += n;
            return;
        }
        put(open);
        put(element);
        put(end);
    }
    OutputStream* os_;
    char buf_[512];
    size_t n_ = 0;
};

// One line each, as the MarkupLines calls of those names; nothing for a
// null stream, text or name.
void xmlw_printLine(OutputStream* os, int level, const char* text);
void xmlw_printHexAttr(OutputStream* os, int level, const char* name, uint64_t value);
void xmlw_printDecAttr(OutputStream* os, int level, const char* name, uint64_t value);

// Prints `text` under the text rule, the five markup characters as their
// entities and characters above 7Fh as the stream takes them (see above).
// Nothing for a null stream or text.
void xmlw_printEscaped(OutputStream* os, const char* text);

// Writes one line of `format`, a format whose only conversions are one
// `%s="%s"`: the attribute name and its value. The line is exactly what
//     xmlw_printIndented(os, level, format, name, value)
// writes, except that `value` is read under the text rule (text.h):
//  - control characters are left out,
//  - the markup characters & < > " ' are written as &amp; &lt; &gt; &quot;
//    &apos;,
//  - every other character above 7Fh is written as UTF-8 on a UTF-8 stream
//    (os->utf8) and as a character reference ("&#xE9;", "&#x20AC;") on any
//    other, so the agent's ISO-8859-1 document reads right in every XML
//    parser.
// A value of printable ASCII without markup comes out byte for byte, in
// one print call. Nothing for a null stream, format or name; a null value
// is written as an empty value.
void xmlw_printTextAttrIn(OutputStream* os, int level, const char* format, const char* name,
                          const char* value);

// The usual attribute line: xmlw_printTextAttrIn with XMLW_ATTR_FMT.
void xmlw_printTextAttr(OutputStream* os, int level, const char* name, const char* value);

#endif
