// Capacity texts of a LUN: the unitscan report's and the `L`
// query-argument line's.
//
// Capacity: READ CAPACITY(10) gives the last block address and the block
// length; the capacity shown is their product in units of 2^30 bytes, with
// two decimals. A last block address of 0xFFFFFFFF means the LUN has more
// blocks than the command can express: the text then says "at least"
// (">=") the capacity of 2^32 blocks, which for 512-byte blocks is
// 2048.00 GB.
//
// Both routines read the record only; neither allocates.
#ifndef QUILL_LUNCAPACITY_H
#define QUILL_LUNCAPACITY_H

#include <cstddef>

#include "assets.h"

// Last block address READ CAPACITY(10) answers for a LUN too large for it.
#define LINES_CAPACITY_SATURATED 0xFFFFFFFFu

// Text of the `L` line for a LUN whose capacity is not known.
#define LINES_UNKNOWN_CAPACITY_LINE "<unknown capacity>"

// The capacity in units of 2^30 bytes: numBlocks times blockSize (as
// unsigned 64-bit integers) divided by 1073741824. When numBlocks is
// saturated, *atLeast (if given) is set to 1 and the result is the lower
// bound 2^32 times blockSize; otherwise *atLeast is set to 0. The
// capacityValid flag is not looked at; null lun gives 0.
double lines_computeCapacityGB(const LunAsset* lun, int* atLeast);

// Writes the `L` line's capacity text into dst (size bytes, always ended):
// "(%4.2lf GB)", "(>= %4.2lf GB)" for a saturated LUN, or
// LINES_UNKNOWN_CAPACITY_LINE when capacityValid is 0. Returns dst.
char* lines_formatCapacityLine(char* dst, size_t size, const LunAsset* lun);

#endif
