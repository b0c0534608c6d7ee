// Texts of hexadecimal digits, two per byte, most significant first: the
// one place where the libraries under src/ write and read them (WWN texts,
// INQUIRY pages and device identifiers as text).
//
// Invariants:
//  - texts written here are lower case and NUL-terminated;
//  - texts read here may be of either case, and reading never goes past
//    the text's NUL.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries only;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_HEX_H
#define QUILL_HEX_H

#include <cstdint>

// The value of one hex digit of either case, or -1 for any other char.
int hexDigitValue(char c);

// Writes 2 * count lower-case digits and a NUL into text (at least
// 2 * count + 1 bytes). A count below 1 or null bytes write an empty text.
// Returns text (null text: nothing written).
char* hexFromBytes(const void* bytes, char* text, int count);

// Reads count bytes from pairs of digits of text. The count bytes are set
// to 0 first; reading stops at the first pair cut short or not
// hexadecimal, so the bytes from there on stay 0. Returns the number of
// bytes read (0 for a null text; null bytes: nothing, 0).
int hexToBytes(const char* text, void* bytes, int count);

// The value of a text of exactly `digits` hex digits (1 to 16) and its
// NUL. Returns false (value untouched) for a null text, a shorter or
// longer one, or a char that is no hex digit.
bool hexToUint64(const char* text, int digits, uint64_t* value);

#endif
