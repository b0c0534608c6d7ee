// The process-wide trace log.
//
// Every program appends its diagnostics to one shared text file, by default
// /var/tmp/quilld.log. A message of level L is written when TRACE is
// non-zero and L >= TRACE (signed comparison: a negative TRACE writes every
// level). Each message is one header plus the caller's text; the header is
// "<ctime time stamp> PID: <QUILL_PID> <tag>: " with the four-character
// tags "INFO" (1), "WARN" (2) and "ERR " (3). Other levels get no header.
// No newline is added: messages carry their own "\n".
//
// The file is opened for appending and closed again for every message, so
// several processes can share it without locking, and a log renamed away
// (rotated) is followed by a new one at the next message. Each message is
// made in memory and written with one write, so messages of processes
// sharing the log never interleave; a message is at most
// TRACE_MAX_MESSAGE bytes (a longer one is cut and ends in "..."). It lies in a folder
// everyone may write, so the open trusts nothing found at the path: it
// follows no symbolic link, cannot block on a FIFO, and writes only to a
// regular file with one name owned by the effective user. A process
// running as root removes anything else at the path and creates its own
// log (mode 0644 whatever the umask); any other process never creates the
// log. Root moves anything else at the path aside to a name of its own
// ("<path>.foreign-<pid>-<n>", never over an existing name; a folder keeps
// its contents) and writes a warning naming it into its new log. A
// message for which no such file can be had is dropped silently.
//
// Traced values cannot forge lines: bytes below 0x20 and 0x7F inside %s and
// %c arguments are written as \xHH (lower-case hex digits). The format's
// own text is written as it is, and so is every value without such bytes.
// A %s value longer than TRACE_MAX_VALUE bytes is cut there and followed
// by "... (N bytes)" with its full length N, so a request cannot fill the
// disk through the log.
//
// Call sites write through QUILL_TRACE, which tests the threshold before it
// evaluates any argument: a value that is costly to make (a WWN text, a
// formatted address) is made only for a message that will be written.
//     QUILL_TRACE(TRACE_WARN, "cannot open adapter %s\n", name);
//
// Layer: foundation (libquillutil). Uses the C and C++ libraries and `text`,
// `util`; nothing of Quill above it. Every library may use it.
#ifndef QUILL_TRACE_H
#define QUILL_TRACE_H

#include <cstdio>

#define TRACE_INFO 1
#define TRACE_WARN 2
#define TRACE_ERR 3

// Threshold: 0 = off (the initial value). Set by traceInit/traceSetLevel.
extern int TRACE;
// Process id written in every header; -1 until traceInit runs. Children
// forked later inherit it.
extern int QUILL_PID;
// Path of the trace file, NUL-terminated, at most 1023 characters.
extern char TRACE_FILE[1024];

// The path used when traceInit is given none.
#define TRACE_DEFAULT_FILE "/var/tmp/quilld.log"
// Longest %s value written whole, in bytes.
#define TRACE_MAX_VALUE 256
// Longest message (header included), in bytes.
#define TRACE_MAX_MESSAGE 8192

// --- Life cycle ---

// Sets TRACE to level, records getpid() in QUILL_PID, copies path (or the
// default path when null) into TRACE_FILE, cut to 1023 characters, and
// opens and closes the log once as tracePrintf() does, so that a root process
// has its log from the start (never truncated).
void traceInit(int level, const char* path);
// Opens the log at TRACE_FILE again as a message would (root creates it
// when it is gone, after a rotation, or moves a foreign object aside).
void traceReopen(void);

// --- Threshold ---

void traceSetLevel(int level);
int traceGetLevel(void);

// True when a message of this level would be written (the call-site guard).
inline bool traceOn(int level)
{
    return TRACE != 0 && level >= TRACE;
}

// Writes a message of this level when the threshold lets it through; the
// arguments are evaluated only then. A macro, not a function, for that.
#define QUILL_TRACE(level, ...) QUILL_TRACE_AS(level, level, __VA_ARGS__)

// The same, guarded as a message of level `when` but written with the tag
// of `level` (a message that shows at some thresholds only).
#define QUILL_TRACE_AS(when, level, ...) (traceOn(when) ? tracePrintf(level, __VA_ARGS__) : (void)0)

// --- Repeats ---

// From now on at most `limit` messages with one format (or traceText text)
// are written; the rest are counted (0: no limit, the initial state). A
// connection child sets it for its one request.
void traceLimitRepeats(unsigned limit);
// For every format over the limit, one warning "N more messages like
// \"...\" not written."; then no limit again.
void traceSummariseRepeats(void);

// --- Writing ---

// Appends one message: header, then the formatted text, to TRACE_FILE.
// Keeps errno as it was. Conversions are those of printf without
// positional arguments, %n, %m and wide characters; a conversion outside
// these ends the formatting (the rest of the format is written as is).
void tracePrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends one message whose text is the program's own, written as it is
// (a prepared message text with its newline, never a traced value).
void traceText(int level, const char* text);

// Writes the header of a message of this level to an open stream (nothing
// for levels other than 1, 2 and 3). When no time stamp can be had, the
// header shows TRACE_NO_TIME in its place, after a level-3 message
// "getTimeStamp: failed." of its own (when level 3 is traced).
void tracePrintHeader(FILE* stream, int level);

// Placeholder of the time stamp's width used when the clock cannot be read.
#define TRACE_NO_TIME "??? ??? ?? ??:??:?? ????"

#endif
