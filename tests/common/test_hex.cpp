// Hex texts of bytes: writing, reading back, and reading short or broken
// texts without going past their NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hex.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Hex, FromBytesIsLowerCaseTwoDigitsPerByte)
{
    const unsigned char bytes[] = {0x00, 0x0f, 0xA0, 0xff};
    // Four bytes make eight digits, plus one place for the NUL.
    char text[9];
    EXPECT_STREQ(hexFromBytes(bytes, text, 4), "000fa0ff");
    EXPECT_STREQ(hexFromBytes(bytes, text, 1), "00");
    // A count of zero or less, or missing bytes, still leaves a terminated empty text; only a
    // missing target gives null.
    EXPECT_STREQ(hexFromBytes(bytes, text, 0), "");
    EXPECT_STREQ(hexFromBytes(bytes, text, -3), "");
    EXPECT_STREQ(hexFromBytes(nullptr, text, 4), "");
    EXPECT_EQ(hexFromBytes(bytes, nullptr, 4), nullptr);
}

// Short or broken texts: never read past the NUL (the sanitizer build
// checks the heap copies), bytes from the first bad pair on are 0.
TEST(Hex, ToBytesStopsAtTheFirstBadPair)
{
    struct Case {
        const char* text;
        Bytes expected;
        // Counts whole bytes converted, not digits: fifteen digits give 7, as the last digit has
        // no partner, and "20:00" stops after 1 because ":0" is no pair.
        int read;
    } cases[] = {
        {"200000E08B010203", {0x20, 0, 0, 0xe0, 0x8b, 0x01, 0x02, 0x03}, 8},
        {"200000e08b010203ff", {0x20, 0, 0, 0xe0, 0x8b, 0x01, 0x02, 0x03}, 8},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"2", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"2000", {0x20, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"200000e08b01020", {0x20, 0, 0, 0xe0, 0x8b, 0x01, 0x02, 0}, 7},
        {"2000zz e08b0102", {0x20, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"20:00:00:e0:8b", {0x20, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        // The block is exactly as long as the text and its NUL, so reading a single byte further
        // leaves the allocation.
        const size_t n = strlen(c.text) + 1;
        char* heap = static_cast<char*>(malloc(n));
        memcpy(heap, c.text, n);
        // The 0xAA filling shows that the expected zeros were written by the call and were not
        // there before.
        Bytes got(8, 0xAA);
        EXPECT_EQ(hexToBytes(heap, got.data(), 8), c.read) << "text \"" << c.text << "\"";
        EXPECT_EQ(got, c.expected) << "text \"" << c.text << "\"";
        free(heap);
    }
    Bytes got(8, 0xAA);
    // Without a text the output is still cleared; without an output the count is 0.
    EXPECT_EQ(hexToBytes(nullptr, got.data(), 8), 0);
    EXPECT_EQ(got, Bytes(8, 0));
    EXPECT_EQ(hexToBytes("2000", nullptr, 8), 0);
}

TEST(Hex, BytesRoundTrip)
{
    Bytes all(256);
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<unsigned char>(i);
    // Two digits for each of the 256 bytes and the NUL: 513 characters. Every byte value is
    // covered, including those from 0x80 up, which are negative in a signed char.
    std::vector<char> text(2 * all.size() + 1);
    hexFromBytes(all.data(), text.data(), 256);
    Bytes back(256, 0xAA);
    EXPECT_EQ(hexToBytes(text.data(), back.data(), 256), 256);
    EXPECT_EQ(back, all);
}

TEST(Hex, ToUint64NeedsExactlyTheDigits)
{
    struct Case {
        const char* text;
        int digits;
        // On a false row the value column is not used.
        bool ok;
        uint64_t value;
    } cases[] = {
        {"200000E08b010203", 16, true, 0x200000e08b010203ull},
        {"ffffffffffffffff", 16, true, ~0ull},
        {"0a", 2, true, 0x0a},
        {"200000e08b01020", 16, false, 0},   // one short
        {"200000e08b0102030", 16, false, 0}, // one too many
        {"200000e08b01020g", 16, false, 0},
        {"", 16, false, 0},
        {"12", 0, false, 0},
        {"00000000000000000", 17, false, 0},
    };
    for (const Case& c : cases) {
        // The 7 is a marker: a refused text must leave the caller's variable as it was, even when
        // only the last digit is bad. Seventeen zeros are refused too, since 64 bits hold sixteen
        // digits.
        uint64_t value = 7;
        EXPECT_EQ(hexToUint64(c.text, c.digits, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text;
    }
    uint64_t value = 7;
    EXPECT_FALSE(hexToUint64(nullptr, 16, &value));
    EXPECT_EQ(hexDigitValue('F'), 15);
    // 'g' is the first letter past the hex digits.
    EXPECT_EQ(hexDigitValue('g'), -1);
}

} // namespace
