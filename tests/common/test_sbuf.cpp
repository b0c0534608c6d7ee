/*
 * Checks the growing text buffer: creation, appending, formatted printing, clearing and copying.
 * Size counts characters, while capacity counts bytes including one for the terminating NUL, so a
 * text fits while size + 1 <= capacity. When it does not fit, capacity becomes (capacity + 1) * 2,
 * repeated until it does, and the expected numbers in the tests follow from that. A smart pointer
 * holds each buffer, so it is released even when an assertion leaves a test early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>

#include "sbuf.h"

namespace {

struct SbufDeleter {
    // unique_ptr skips its deleter for null, so a failed creation needs no check here.
    void operator()(Sbuf* sb) const
    {
        sbufDestroy(sb);
    }
};
using SbufPtr = std::unique_ptr<Sbuf, SbufDeleter>;

TEST(Sbuf, CreateGivesEmptyBufferOrNoneForZero)
{
    EXPECT_EQ(sbufCreate(0), nullptr);
    SbufPtr sb(sbufCreate(8192));
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sbufGetSize(sb.get()), 0);
    EXPECT_EQ(sbufGetCapacity(sb.get()), 8192);
    EXPECT_STREQ(sbufGetString(sb.get()), "");
}

TEST(Sbuf, AppendGrowsOnlyWhenFull)
{
    SbufPtr sb(sbufCreate(4));
    EXPECT_EQ(sbufAppend(sb.get(), "abc"), sb.get());
    EXPECT_EQ(sbufGetCapacity(sb.get()), 4); // 3 characters fit in 4 bytes
    sbufClear(sb.get());
    EXPECT_EQ(sbufAppend(sb.get(), "abcdef"), sb.get());
    // Six characters and the NUL need 7 bytes; 4 grows to (4 + 1) * 2 = 10.
    EXPECT_EQ(sbufGetCapacity(sb.get()), 10);
    EXPECT_EQ(sbufGetSize(sb.get()), 6);
    EXPECT_STREQ(sbufGetString(sb.get()), "abcdef");

    // Takes two of the three characters: size 8 plus the NUL is 9, still within 10.
    EXPECT_EQ(sbufAppendN(sb.get(), "xyz", 2), sb.get());
    EXPECT_STREQ(sbufGetString(sb.get()), "abcdefxy");
    EXPECT_EQ(sbufAppendN(sb.get(), "xyz", 0), sb.get());
    EXPECT_EQ(sbufGetSize(sb.get()), 8);
    EXPECT_EQ(sbufGetCapacity(sb.get()), 10);
}

TEST(Sbuf, GrowthDoublesCapacityPlusOne)
{
    SbufPtr sb(sbufCreate(8192));
    // 8191 characters and the NUL fill 8192 bytes exactly, so the next single character forces the
    // growth.
    std::string text(8191, 'x');
    sbufAppend(sb.get(), text.c_str());
    EXPECT_EQ(sbufGetCapacity(sb.get()), 8192);
    sbufAppend(sb.get(), "y");
    EXPECT_EQ(sbufGetCapacity(sb.get()), 16386);
    // Needs 8192 + 16386 + 1 = 24579 bytes; one growth from 16386 gives (16386 + 1) * 2 = 32774.
    sbufPrintf(sb.get(), "%s", std::string(16386, 'z').c_str());
    EXPECT_EQ(sbufGetCapacity(sb.get()), 32774);
    EXPECT_EQ(sbufGetSize(sb.get()), 8192 + 16386);
    EXPECT_EQ(strlen(sbufGetString(sb.get())), 8192u + 16386u);
}

TEST(Sbuf, PrintfAppendsWholeTextGrowingAsOftenAsNeeded)
{
    SbufPtr sb(sbufCreate(4));
    EXPECT_EQ(sbufPrintf(sb.get(), "%d-", 12), sb.get());
    std::string longText(100, 'q');
    // 3 characters are in place and 103 more come, so 107 bytes are needed with the NUL: 94 is too
    // small and 190 is enough.
    EXPECT_EQ(sbufPrintf(sb.get(), "<%s>%u", longText.c_str(), 7u), sb.get());
    std::string expected = "12-<" + longText + ">7";
    EXPECT_EQ(std::string(sbufGetString(sb.get())), expected);
    EXPECT_EQ(sbufGetSize(sb.get()), static_cast<int>(expected.size()));
    // 4 -> 10 -> 22 -> 46 -> 94 -> 190
    EXPECT_EQ(sbufGetCapacity(sb.get()), 190);
}

// A text that just fits the free space is written without growing; one
// character more grows the buffer and the text is written again, whole.
TEST(Sbuf, PrintfAtTheEdgeOfTheFreeSpace)
{
    SbufPtr sb(sbufCreate(10));
    sbufAppend(sb.get(), "ab");
    // Of 10 bytes, 2 are used and 1 is kept for the NUL, which leaves 7.
    EXPECT_EQ(sbufPrintf(sb.get(), "%s%d", "cdefg", 12), sb.get()); // 7 of 7 free
    EXPECT_EQ(sbufGetCapacity(sb.get()), 10);
    EXPECT_STREQ(sbufGetString(sb.get()), "abcdefg12");
    EXPECT_EQ(sbufPrintf(sb.get(), "%c", 'h'), sb.get()); // none free
    EXPECT_EQ(sbufGetCapacity(sb.get()), 22);
    EXPECT_STREQ(sbufGetString(sb.get()), "abcdefg12h");
    EXPECT_EQ(sbufPrintf(sb.get(), "%s", std::string(12, 'i').c_str()), sb.get()); // 11 free
    EXPECT_STREQ(sbufGetString(sb.get()), ("abcdefg12h" + std::string(12, 'i')).c_str());
    EXPECT_EQ(sbufGetSize(sb.get()), 22);
}

TEST(Sbuf, ClearRestartsAtPositionZeroKeepingCapacity)
{
    SbufPtr sb(sbufCreate(4));
    sbufAppend(sb.get(), "abcdefghij");
    // 10 characters and the NUL need 11 bytes, so growth went 4, 10, 22; clearing must keep those
    // 22.
    int capacity = sbufGetCapacity(sb.get());
    EXPECT_EQ(sbufClear(sb.get()), sb.get());
    EXPECT_EQ(sbufGetSize(sb.get()), 0);
    EXPECT_STREQ(sbufGetString(sb.get()), "");
    sbufAppend(sb.get(), "k");
    EXPECT_STREQ(sbufGetString(sb.get()), "k");
    EXPECT_EQ(sbufGetCapacity(sb.get()), capacity);
}

TEST(Sbuf, AppendNStopsTextAtNulButCountsWholePiece)
{
    SbufPtr sb(sbufCreate(16));
    sbufAppendN(sb.get(), "ab\0cd", 5);
    // The count given, not the length of the text, moves the size, so strlen of the content can be
    // smaller than the size.
    EXPECT_EQ(sbufGetSize(sb.get()), 5);
    EXPECT_STREQ(sbufGetString(sb.get()), "ab");
    EXPECT_EQ(sbufGetString(sb.get())[5], '\0');
}

TEST(Sbuf, AppendNNeverReadsPastTheTextsTerminator)
{
    // A count beyond the text, across a growth: the source is read only up
    // to its NUL (the address checker catches a read past the allocation).
    char* text = strdup("ab");
    SbufPtr sb(sbufCreate(2));
    // Growth goes 2, 6, 14, since 12 + 1 bytes are needed. The ten positions after "ab" hold NULs
    // yet still count in the size.
    EXPECT_EQ(sbufAppendN(sb.get(), text, 12), sb.get());
    EXPECT_EQ(sbufGetSize(sb.get()), 12);
    EXPECT_STREQ(sbufGetString(sb.get()), "ab");
    for (int i = 2; i <= 12; i++)
        EXPECT_EQ(sbufGetString(sb.get())[i], '\0') << i;
    free(text);
}

TEST(Sbuf, StringCopyIsIndependent)
{
    SbufPtr sb(sbufCreate(8));
    sbufAppend(sb.get(), "one");
    char* copy = sbufGetStringCopy(sb.get());
    ASSERT_NE(copy, nullptr);
    // Reusing the buffer would show in the copy if the two shared memory. The copy is the caller's
    // to free.
    sbufClear(sb.get());
    sbufAppend(sb.get(), "two");
    EXPECT_STREQ(copy, "one");
    free(copy);
}

TEST(Sbuf, MissingArgumentsGiveNone)
{
    SbufPtr sb(sbufCreate(8));
    sbufAppend(sb.get(), "x");
    EXPECT_EQ(sbufAppend(sb.get(), nullptr), nullptr);
    EXPECT_EQ(sbufAppendN(sb.get(), nullptr, 3), nullptr);
    EXPECT_EQ(sbufPrintf(sb.get(), nullptr), nullptr);
    // The refused calls above left the content as it was.
    EXPECT_STREQ(sbufGetString(sb.get()), "x");
    EXPECT_EQ(sbufAppend(nullptr, "x"), nullptr);
    EXPECT_EQ(sbufPrintf(nullptr, "%d", 1), nullptr);
    EXPECT_EQ(sbufClear(nullptr), nullptr);
    EXPECT_EQ(sbufGetString(nullptr), nullptr);
    EXPECT_EQ(sbufGetStringCopy(nullptr), nullptr);
    EXPECT_EQ(sbufGetSize(nullptr), 0);
    EXPECT_EQ(sbufGetCapacity(nullptr), 0);
    sbufDestroy(nullptr);
}

} // namespace
