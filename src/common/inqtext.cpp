// Printable-text test of fixed-width INQUIRY fields.
#include "inqtext.h"

int isValidInquiryText(const void* text, int length)
{
    if (text == nullptr || length <= 0)
        return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(text);
    for (int i = 0; i < length; i++) {
        // A NUL byte fails too, so a field padded with zeros is rejected while one padded with
        // spaces passes.
        if (bytes[i] < 0x20 || bytes[i] > 0x7E)
            return 0;
    }
    return 1;
}
