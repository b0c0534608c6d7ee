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

#endif
