// Inside the writer library: the vocabulary's lists (responseVocab.h)
// expanded into attribute lines.
//
//   XMLW_ATTR_WRITER(name, Record, LIST)
// defines `void name(MarkupLines& out, int level, const Record* rec)`, which
// writes one line per row of LIST, in row order, at `level`.
#ifndef QUILL_XML_WRITER_INTERNAL_H
#define QUILL_XML_WRITER_INTERNAL_H

#include <cstdint>
#include <string_view>

#include "assets.h"
#include "markup.h"
#include "vector.h"
#include "responseVocab.h"

inline void xmlw_attrLine(MarkupLines& out, int level, XmlvText, const char* name, const char* value)
{
    out.textAttr(level, name, value);
}

inline void xmlw_attrLine(MarkupLines& out, int level, XmlvDec, std::string_view name, uint64_t value)
{
    out.decAttr(level, name, value);
}

inline void xmlw_attrLine(MarkupLines& out, int level, XmlvHex, std::string_view name, uint64_t value)
{
    out.hexAttr(level, name, value);
}

inline void xmlw_attrLine(MarkupLines& out, int level, XmlvBool, const char* name, int32_t value)
{
    out.textAttr(level, name, value == 1 ? "true" : "false");
}

#define XMLW_ATTR_LINE(format, attribute, field) xmlw_attrLine(out, level, format {}, attribute, rec->field);

#define XMLW_ATTR_WRITER(name, Record, LIST)                                                                 \
    inline void name(MarkupLines& out, int level, const Record* rec)                                         \
    {                                                                                                        \
        LIST(XMLW_ATTR_LINE)                                                                                 \
    }

//   XMLW_TAG_ATTR_WRITER(name, Record, ELEMENT, LIST, END)
// defines `void name(MarkupLines& out, int level, const Record* rec)`, which
// writes the start tag of ELEMENT with LIST's one text attribute on its
// line, then END (">\r\n", "/>\r\n").
#define XMLW_TAG_LINE(format, attribute, field) out.tagTextAttr(level, element, attribute, rec->field, end);

#define XMLW_TAG_ATTR_WRITER(name, Record, ELEMENT, LIST, END)                                               \
    inline void name(MarkupLines& out, int level, const Record* rec)                                         \
    {                                                                                                        \
        const char* element = ELEMENT;                                                                       \
        const char* end = END;                                                                               \
        LIST(XMLW_TAG_LINE)                                                                                  \
    }

// Writes every record of `list` in list order with marshallOne; -1 for a
// null stream or list.
template <typename T>
int xmlw_marshallEach(OutputStream* os, int level, PtrVector* list,
                      int (*marshallOne)(OutputStream*, int, T*))
{
    if (os == nullptr || list == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(list));
    for (int i = 0; i < size; i++)
        marshallOne(os, level, vectorAt<T>(list, i));
    return 0;
}

// PORT.ASSET's and FCPTARGET.ASSET's shared lines.
struct PortAttributes;
XMLW_ATTR_WRITER(xmlw_portAttrLines, PortAttributes, XMLV_PORT_ATTRS)

#endif
