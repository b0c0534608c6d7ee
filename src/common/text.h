// The one rule for texts that come from devices and agents (INQUIRY
// fields, adapter attributes, host names, answers of other agents).
//
// A text is a run of bytes with no declared encoding. It is read so:
//  - bytes that form a valid UTF-8 sequence (shortest form, no surrogate,
//    at most U+10FFFF) are that character;
//  - any other byte of 80h and above is read alone, as Latin-1 (U+0080 to
//    U+00FF);
//  - control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) are
//    dropped.
// Every writer that puts such a text into its output (the agent's and the
// tools' XML, the query-argument lines, the metrics' label values, JSON)
// takes the characters from here and then applies its own escaping.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and `sbuf`;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_TEXT_H
#define QUILL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sbuf.h"

// Marks a character that the rule drops.
constexpr uint32_t TEXT_DROPPED = 0xFFFFFFFFu;

// The character that starts at in[pos] (pos < in.size()): its code point
// in *cp, or TEXT_DROPPED for a control character. Returns the number of
// bytes it takes (1 to 4).
size_t textDecode(std::string_view in, size_t pos, uint32_t* cp);

// The UTF-8 bytes of a code point (at most U+10FFFF) in out; returns
// their count (1 to 4).
size_t textEncode(uint32_t cp, char out[4]);

// Appends the text to the buffer as UTF-8 under the rule. Returns 0, or -1
// when memory is short or an argument is missing (what was appended stays).
int textClean(std::string_view in, Sbuf* out);

// The text under the rule into a fixed field of size bytes (size >= 1),
// cut before a character that would not fit and NUL-terminated. Returns
// the length written.
size_t textCleanInto(std::string_view in, char* out, size_t size);

// Whether the text is already what the rule makes of it (valid UTF-8
// without control characters): writers use it to skip the rule's work.
bool textIsClean(std::string_view in);

// ---- Bounded copies into fixed fields ----------------------------------------
// Bytes copied as they are (no rule applied); the field always ends with a
// NUL and nothing is written past it.

// Copies at most size - 1 characters of the NUL-terminated src into the
// field dst of size bytes and ends it with a NUL. Null src gives an empty
// field; null dst or a size of 0: nothing. Returns dst.
char* textCopy(char* dst, size_t size, const char* src);

// The same from a fixed-size array that need not end its text (the FC-HBA
// library's structures): reads at most the source array's size.
template <size_t D, size_t S>
inline char* textCopyField(char (&dst)[D], const char (&src)[S])
{
    static_assert(D > 0, "a field holds at least its NUL");
    size_t n = 0;
    while (n < S && n < D - 1 && src[n] != '\0')
        ++n;
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    dst[n] = '\0';
    return dst;
}

#endif
