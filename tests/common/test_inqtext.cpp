#include <gtest/gtest.h>

#include "inqtext.h"

TEST(InquiryText, PrintableBytesOnlyWithinTheLength)
{
    struct Case {
        const char* bytes;
        int length;
        int expected;
    };
    const Case cases[] = {
        {"ABC ", 4, 1},
        {"AB\0C", 4, 0}, // NUL inside the length
        {"AB\x7f"
         "C",
         4, 0}, // DEL inside the length
        {"AB\x1f"
         "C",
         4, 0},
        {"~ !", 3, 1},     // both ends of the printable range
        {"ABC\x80", 3, 1}, // the bad byte lies past the length
        {"ABC\x80", 4, 0}, // a byte with the top bit set
        {"ABCD", 0, 0},
        {"ABCD", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, isValidInquiryText(c.bytes, c.length)) << c.bytes << " / " << c.length;
    EXPECT_EQ(0, isValidInquiryText(nullptr, 4));
}
