// Sbuf: a growable, always NUL-terminated text buffer.
//
// Invariants:
//  - size <= capacity - 1 and string[size] is NUL; the room for new
//    characters is capacity - size - 1.
//  - the buffer owns string. Growth reallocates it to (capacity + 1) * 2
//    bytes (8192 -> 16386 -> 32774); nothing ever shrinks it, and
//    sbufClear keeps the allocation for reuse.
//  - a failed growth leaves a valid string in every case.
//
// "None" below is a null result; every operation accepts a null buffer.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and `util`;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_SBUF_H
#define QUILL_SBUF_H

#include <cstdarg>

struct Sbuf {
    int capacity; // bytes allocated for string
    int size;     // characters held, terminator excluded
    char* string; // the text, NUL at position size
};

// --- Life cycle ---

// New empty buffer of capacity bytes; none for 0 or when memory is short.
Sbuf* sbufCreate(unsigned capacity);
void sbufDestroy(Sbuf* sb);

// --- Size ---

int sbufGetSize(Sbuf* sb);     // size; 0 for none
int sbufGetCapacity(Sbuf* sb); // capacity; 0 for none
// Empties the text (size 0); the capacity stays. Returns sb.
Sbuf* sbufClear(Sbuf* sb);

// --- Adding text ---

// Appends count characters of text, growing as needed. The copy is a
// bounded string copy: a NUL within the count ends the visible text (the
// rest of the piece is NUL-filled) while size still grows by count.
// Returns sb; none for a missing argument or a failed growth (what was
// copied before the failure is kept).
Sbuf* sbufAppendN(Sbuf* sb, const char* text, unsigned count);
// Appends count bytes as they are (a NUL among them is kept), growing as
// needed. Returns sb; none for a missing argument or a failed growth (what
// was copied before the failure is kept).
Sbuf* sbufAppendBytes(Sbuf* sb, const char* data, unsigned count);
// sbufAppendN with strlen(text); none for a missing text.
Sbuf* sbufAppend(Sbuf* sb, const char* text);
// Appends the formatted text, growing as needed. Returns sb; none for a
// missing argument, a formatting error or a failed growth (nothing is
// appended then).
Sbuf* sbufVPrintf(Sbuf* sb, const char* format, va_list args);
Sbuf* sbufPrintf(Sbuf* sb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- Reading ---

// The text, borrowed: valid until the next change. None for none.
char* sbufGetString(Sbuf* sb);
// A malloc'ed copy of the text up to its first NUL; the caller frees it.
char* sbufGetStringCopy(Sbuf* sb);

#endif
