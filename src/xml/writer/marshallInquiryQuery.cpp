// XML writers of the inquiry query's response: INQUIRY.RESPONSE,
// LUN.SPECIFIER, INQUIRY.SPECIFIER and INQUIRY.PAGE.
#include "marshallInquiryQuery.h"

#include "assets.h"
#include "hex.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(lunSpecifierAttrs, LunSpecifier, XMLV_LUN_SPECIFIER_ATTRS)
XMLW_ATTR_WRITER(inquirySpecifierAttrs, InquirySpecifier, XMLV_INQUIRY_SPECIFIER_ATTRS)

} // namespace

int xmlw_marshallAllInquiryInfo(OutputStream* stream, int level, PtrVector* lunSpecifiers)
{
    if (stream == nullptr || lunSpecifiers == nullptr)
        return -1;
    MarkupLines(stream).openTag(level, XMLV_EL_INQUIRY_RESPONSE);
    const int count = static_cast<int>(vectorSize(lunSpecifiers));
    for (int i = 0; i < count; i++)
        xmlw_marshallLunSpecifier(stream, level + 1,
                                  static_cast<LunSpecifier*>(vectorElementAt(lunSpecifiers, i)));
    MarkupLines(stream).endTag(level, XMLV_EL_INQUIRY_RESPONSE);
    return 0;
}

int xmlw_marshallLunSpecifier(OutputStream* stream, int level, LunSpecifier* specifier)
{
    if (stream == nullptr || specifier == nullptr)
        return -1;
    {
        // Both WWN texts are the request's own, stored unchecked.
        MarkupLines out(stream);
        out.startTag(level, XMLV_EL_LUN_SPECIFIER);
        lunSpecifierAttrs(out, level + 1, specifier);
        out.line(level, ">\r\n");
    }
    const int count = static_cast<int>(vectorSize(specifier->inquiries));
    for (int i = 0; i < count; i++)
        xmlw_marshallInquirySpecifier(
            stream, level + 1, static_cast<InquirySpecifier*>(vectorElementAt(specifier->inquiries, i)));
    MarkupLines(stream).endTag(level, XMLV_EL_LUN_SPECIFIER);
    return 0;
}

int xmlw_marshallInquirySpecifier(OutputStream* stream, int level, InquirySpecifier* inq)
{
    if (stream == nullptr || inq == nullptr)
        return -1;
    MarkupLines out(stream);
    out.startTag(level, XMLV_EL_INQUIRY_SPECIFIER);
    inquirySpecifierAttrs(out, level + 1, inq);
    out.line(level, ">\r\n");
    if (inq->valid) {
        // Exactly `length` bytes as hex, whatever the device sent: bytes it
        // did not send read as 0 in the zero-filled record.
        char text[2 * 255 + 1];
        static_assert(sizeof(inq->length) == 1, "a length of at most 255 bytes fits the text");
        hexFromBytes(inq->page, text, inq->length);
        out.tagTextAttr(level + 1, XMLV_EL_INQUIRY_PAGE, XMLV_ATTR_INQUIRY_PAGE, text, "/>\r\n");
    }
    out.endTag(level, XMLV_EL_INQUIRY_SPECIFIER);
    return 0;
}
