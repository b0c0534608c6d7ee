// What the tests of the lines library reach inside lines.cpp.
#ifndef QUILL_LINES_INTERNAL_H
#define QUILL_LINES_INTERNAL_H

#include "lines.h"

// Writes the LUN key "<target port WWN>:<FCP LUN as 16 hex digits>" into
// dst (size bytes, always ended). Returns dst.
char* lines_formatLunKey(char* dst, size_t size, const char* targetPWWN, unsigned long long fcpLun);

// Copies at most 16 characters (UTF-8) of a product id into dst
// (LINES_PRODUCT_SIZE bytes). When the copy is a whole INQUIRY field (16
// bytes or more) ending in white space, the white space at the end is
// removed, unless it is all white space; a shorter id is copied as it is.
// Returns dst.
char* lines_trimProductId(char* dst, const char* productId);

#endif
