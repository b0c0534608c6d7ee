// The one text rule: what each kind of byte run becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sbuf.h"
#include "text.h"

namespace {

// Builds the string from the reported size, not up to the first NUL, so a NUL that textClean let
// through would still show in a comparison.
std::string clean(std::string_view in)
{
    Sbuf* sb = sbufCreate(16);
    EXPECT_EQ(textClean(in, sb), 0);
    std::string s(sbufGetString(sb), static_cast<size_t>(sbufGetSize(sb)));
    sbufDestroy(sb);
    return s;
}

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Text, RuleTable)
{
    // A rejected sequence is redone byte by byte as Latin-1, where 0x80 to 0x9F are dropped: ED A0
    // 80 gives C3 AD, then C2 A0, then nothing. The 0x7F literal is split because the hex escape
    // would otherwise take in the "d".
    const Case cases[] = {
        {"ascii", "HITACHI OPEN-V", "HITACHI OPEN-V"},
        {"utf8 kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE",
         "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE"},
        {"lone high byte is latin-1", "Caf\xE9", "Caf\xC3\xA9"},
        {"latin-1 byte before ascii", "\xB5s", "\xC2\xB5s"},
        {"control characters dropped",
         "a\r\nb\tc\x7F"
         "d\x1B",
         "abcd"},
        {"C1 as latin-1 dropped", "x\x85y", "xy"},
        {"C1 as utf-8 dropped", "x\xC2\x85y", "xy"},
        {"overlong is latin-1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is latin-1", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},
        {"above U+10FFFF is latin-1", "\xF4\x90\x80\x80", "\xC3\xB4"},
        {"cut sequence is latin-1", "ab\xE2\x82", "ab\xC3\xA2"},
        {"NUL dropped", std::string("a\0b", 3), "ab"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean(c.in), c.out);
        // textIsClean must hold exactly when cleaning changes nothing.
        EXPECT_EQ(textIsClean(c.in), c.in == c.out);
    }
}

TEST(Text, FixedFieldCutsAtACharacter)
{
    char field[6];
    // The second two-byte character would need 4 + 2 + 1 = 7 bytes with the NUL, so it is left out
    // whole; the result excludes the NUL.
    EXPECT_EQ(textCleanInto("ab\xC3\xA9\xC3\xA9", field, sizeof field), 4u);
    EXPECT_STREQ(field, "ab\xC3\xA9");
    EXPECT_EQ(textCleanInto("abc", field, 1), 0u);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(textCleanInto("x\r\x01y", field, sizeof field), 2u);
    EXPECT_STREQ(field, "xy");
}

TEST(Text, DecodeGivesLengthAndCodePoint)
{
    uint32_t cp = 0;
    // 0x2 << 12 | 0x02 << 6 | 0x2C makes 0x20AC.
    EXPECT_EQ(textDecode("\xE2\x82\xAC", 0, &cp), 3u);
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_EQ(textDecode("\xE9", 0, &cp), 1u);
    EXPECT_EQ(cp, 0xE9u);
    // A dropped character still reports its length, so a caller can step past it.
    EXPECT_EQ(textDecode("\n", 0, &cp), 1u);
    EXPECT_EQ(cp, TEXT_DROPPED);
}

TEST(Text, BoundedCopiesAlwaysEndTheText)
{
    char field[8];
    memset(field, 'x', sizeof field);
    textCopy(field, sizeof field, "0123456789");
    EXPECT_STREQ(field, "0123456");
    textCopy(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
    textCopy(field, 1, "abc");
    EXPECT_STREQ(field, "");

    // A source array without a NUL is read only up to its own size.
    struct {
        char src[4];
        // An overrun would bring "EFG" into the copy and fail the comparison; the NUL stops it
        // inside the struct.
        char guard[4];
    } unterminated = {{'a', 'b', 'c', 'd'}, {'E', 'F', 'G', '\0'}};
    char wide[16];
    textCopyField(wide, unterminated.src);
    EXPECT_STREQ(wide, "abcd");
    char narrow[3];
    textCopyField(narrow, unterminated.src);
    EXPECT_STREQ(narrow, "ab");
}

} // namespace
