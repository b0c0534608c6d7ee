// Time and file helpers used by the trace log and the programs.
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries only;
// nothing of Quill above it. Every library may use it.
#ifndef QUILL_UTIL_H
#define QUILL_UTIL_H

#include <cstdio>
#include <ctime>

// Open modes of utilOpenFile.
#define UTIL_FILE_MODE_WRITE 1  // "w+"
#define UTIL_FILE_MODE_APPEND 2 // "a+"
#define UTIL_FILE_MODE_UPDATE 3 // "r+"

// The current local time as the 24-character ctime text without its
// newline ("Wed Jun 30 21:49:08 1993"). The text lives in the C library's
// static buffer and is valid until the next call. Null when the conversion
// fails (the trace log reports that in the header it could not stamp).
char* utilTimeStamp(void);

// Opens path with the open mode numbered mode (table above). Any other
// mode number, a null path, or a failed open gives null.
FILE* utilOpenFile(const char* path, int mode);

// Closes stream and returns fclose's result; 0 for a null stream.
int utilCloseFile(FILE* stream);

// Memory running out: the allocations of records, lists and buffers (the
// vector, string buffer and asset record helpers) note every failure here,
// so a connection child under its memory bound can tell that its answer
// lacks what could not be held. The note stays until cleared.
void utilNoteNoMemory(void);
bool utilMemoryRanOut(void);
void utilClearNoMemory(void);

#endif
