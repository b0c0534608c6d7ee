// The test seam of util.h: what tests reach inside the module.
#ifndef QUILL_UTIL_INTERNAL_H
#define QUILL_UTIL_INTERNAL_H

#include <ctime>

// Replaces the clock read by utilTimeStamp (null restores time()). Lets
// tests make the time conversion fail.
void utilSetClock(time_t (*clock)(time_t*));

#endif
