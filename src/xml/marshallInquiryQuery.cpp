// XML writers of the inquiry query's response: INQUIRY.RESPONSE,
// LUN.SPECIFIER, INQUIRY.SPECIFIER and INQUIRY.PAGE.
#include "marshallInquiryQuery.h"

#include "assets.h"
#include "hex.h"
#include "marshall.h"
#include "outputStream.h"

// Writes the inquiry response as nested elements: the response holds the LUN specifiers, each of
// these its inquiries, and each valid inquiry one page in hex. Every step down adds one level of
// indentation. Results of the nested writers are ignored, so a null entry is skipped and the
// enclosing element is still closed.
int marshallAllInquiryInfo(OutputStream* stream, int level, PtrVector* lunSpecifiers)
{
    if (stream == nullptr || lunSpecifiers == nullptr)
        return -1;
    printIndented(stream, level, "<INQUIRY.RESPONSE>\r\n");
    const int count = static_cast<int>(vectorSize(lunSpecifiers));
    for (int i = 0; i < count; i++)
        marshallLunSpecifier(stream, level + 1,
                             static_cast<LunSpecifier*>(vectorElementAt(lunSpecifiers, i)));
    printIndented(stream, level, "</INQUIRY.RESPONSE>\r\n");
    return 0;
}

int marshallLunSpecifier(OutputStream* stream, int level, LunSpecifier* specifier)
{
    if (stream == nullptr || specifier == nullptr)
        return -1;
    printIndented(stream, level, "<LUN.SPECIFIER\r\n");
    // Both WWN texts are the request's own, stored unchecked.
    printTextAttr(stream, level + 1, "AdapterPWWN", specifier->adapterPWWN);
    printTextAttr(stream, level + 1, "TargetPWWN", specifier->targetPWWN);
    // Always 16 hex digits with leading zeros and no prefix: the value 0x1000000000000 is written
    // as 0001000000000000.
    printIndented(stream, level + 1, ATTR_FMT_UINT64_x, "FcpLunId",
                  static_cast<unsigned long long>(specifier->fcpLunId));
    printIndented(stream, level, ">\r\n");
    const int count = static_cast<int>(vectorSize(specifier->inquiries));
    for (int i = 0; i < count; i++)
        marshallInquirySpecifier(stream, level + 1,
                                 static_cast<InquirySpecifier*>(vectorElementAt(specifier->inquiries, i)));
    printIndented(stream, level, "</LUN.SPECIFIER>\r\n");
    return 0;
}

int marshallInquirySpecifier(OutputStream* stream, int level, InquirySpecifier* inq)
{
    if (stream == nullptr || inq == nullptr)
        return -1;
    printIndented(stream, level, "<INQUIRY.SPECIFIER\r\n");
    printTextAttr(stream, level + 1, "Evpd", inq->evpd ? "true" : "false");
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "PageCode", static_cast<unsigned>(inq->pageCode));
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "Length", static_cast<unsigned>(inq->length));
    printIndented(stream, level, ">\r\n");
    if (inq->valid) {
        // Exactly `length` bytes as hex, whatever the device sent: bytes it
        // did not send read as 0 in the zero-filled record.
        char text[2 * 255 + 1];
        static_assert(sizeof(inq->length) == 1, "a length of at most 255 bytes fits the text");
        hexFromBytes(inq->page, text, inq->length);
        printTextAttrIn(stream, level + 1, "<INQUIRY.PAGE %s=\"%s\"/>\r\n", "Page", text);
    }
    printIndented(stream, level, "</INQUIRY.SPECIFIER>\r\n");
    return 0;
}
