// Command line and query-argument lines shared by the query tools and
// pathview.
//
// A query-argument line is the tools' pipe format: one letter, then two
// values split at the first comma ("a 2100001b32a0c0d1,myhost"). Each tool
// takes from its input the letters it needs and, with -b, writes every line
// it holds (the ones read, then its own) to stdout for the next stage.
//
// Invariants:
// - QueryArgument texts are NUL-terminated and at most QUILLT_ARG_MAX
//   characters; longer values are cut to that length when parsed. Each
//   record holds its two texts in the same allocation, each exactly as
//   long as it is, so a line costs its length plus a small header.
// - A line is read whole, to its newline, however long: it is split at its
//   first comma wherever that is, each value is cut to QUILLT_ARG_MAX and
//   the rest of that value is dropped, so no part of a line is ever read
//   as a line of its own. A NUL byte ends the line's text (the rest up to
//   the newline is dropped), as it ends a command-line operand. Carriage
//   returns that end a line (CR LF) are removed with the newline.
// - Every field that holds a WWN (by the line's letter) is stored in the
//   canonical form, 16 lower-case hexadecimal digits, when it is written in
//   one of the spellings quillt_canonicalWWN accepts; LUN keys and the
//   "adapter:target" pairs of `r` lines get the same for each of their two
//   parts. Any other text is kept as it was read.
// - ToolArguments.queryArgs owns its QueryArgument elements and keeps them
//   in arrival order: command-line operands, then stdin lines, then the
//   lines the tool generates.
#ifndef QUILL_ARGS_H
#define QUILL_ARGS_H

#include <cstdio>
#include <string_view>

#include "vector.h"

#define QUILLT_ARG_MAX 256
// Digits of a WWN text.
#define QUILLT_WWN_DIGITS 16

// Exit status of the tools and pathview when stdin could not be read.
#define QUILLT_EXIT_READ_ERROR 4

// Letters of the line format with their type numbers.
enum QueryArgType {
    QA_ADAPTER = 1,        // a: adapter port WWN, host name
    QA_LUID = 2,           // l: target port WWN, LUID
    QA_TARGET = 3,         // t: adapter port WWN, target port WWN
    QA_ADAPTER_FABRIC = 4, // A: adapter port WWN, fabric name
    QA_IE_FABRIC = 5,      // S: IE WWN, fabric name
    QA_IE = 6,             // i: adapter port WWN, IE WWN
    QA_ADAPTER_DEVICE = 7, // b: adapter port WWN, OS device name
    QA_IE_NAME = 8,        // s: IE WWN, logical name
    QA_TARGET_PRODUCT = 9, // f: target port WWN, product id
    QA_LUID_CAPACITY = 10, // L: LUID, capacity text
    QA_IE_PORT = 11,       // p: IE WWN, IE port WWN
    QA_ATTACHED = 12,      // c: IE port WWN, attached port WWN
    QA_PORT_NUMBER = 13,   // n: IE port WWN, port number
    QA_LUID_LUNKEY = 14,   // F: LUID, LUN key
    QA_LUNKEY_DEVICE = 15, // P: LUN key, OS device name
    QA_ADAPTER_SCSI = 16,  // x: adapter port WWN, OS device name
    QA_ADAPTER_STATE = 17, // u: adapter port WWN, port state word
    QA_ADAPTER_SPEED = 18, // v: adapter port WWN, port speed text
    QA_TARGET_STATE = 19,  // r: "adapter:target" WWNs, target port state word
};

// One line. Created only by the routines below; destroyed with
// quillt_destroyQueryArgument (one free: the texts live in the record's
// own allocation, right after it).
struct QueryArgument {
    int type;
    const char* arg1; // first value, inside this allocation
    const char* arg2; // second value, inside this allocation
};

// Which program is parsing its command line.
enum ToolKind {
    TOOL_ADAPTERSCAN = 1,
    TOOL_TARGETSCAN = 2,
    TOOL_UNITSCAN = 3,
    TOOL_SWITCHSCAN = 4,
    TOOL_BINDSCAN = 5,
    TOOL_PATHVIEW = 6,
};

enum OutputMode {
    OUTPUT_TEXT = 1,
    OUTPUT_SILENT = 2,
    OUTPUT_XML = 3,
};

struct ToolArguments {
    int toolKind;         // set by main before quillt_processArgs
    PtrVector* queryArgs; // of QueryArgument, owned
    int propagate;        // -b
    int reportToStderr;   // -i or -b
    int readStdin;        // -i
    int outputMode;       // OutputMode; 0 until parsing ends
};

// One row of the letter table.
struct ArgTypeEntry {
    char letter;
    int type;
};

// The rows of the letter table, in their fixed order.
#define QUILLT_LETTER_ROWS 19
extern const ArgTypeEntry ArgTypeTable[QUILLT_LETTER_ROWS];

// Trace file handed to traceInit by quillt_processArgs; null (the
// default) means the system's trace log. Tests point it elsewhere.
extern const char* quillt_traceFile;

// --- Life cycle ---

// An argument of type 0 with both texts empty, or null when memory is
// short.
QueryArgument* quillt_createQueryArgument(void);
// An argument of this type holding copies of both values, each cut to
// QUILLT_ARG_MAX characters; null when memory is short.
QueryArgument* quillt_makeQueryArgument(int type, std::string_view arg1, std::string_view arg2);
void quillt_destroyQueryArgument(QueryArgument* arg);

// A zero-filled record with an empty queryArgs (capacity 64), or null.
ToolArguments* quillt_createToolArguments(void);
// Destroys every argument, the vector and the record; accepts null.
void quillt_destroyToolArguments(ToolArguments* args);

// --- Parsing ---

// Parses options "ibxsht:", initialises tracing, reads the operands (when
// the tool gives them a letter) and, with -i, stdin. Returns 0, -1 on a
// usage error (a bad -t level is named on stderr) or a null argument
// (nothing read then), -2 when stdin could not be read (said on stderr).
int quillt_processArgs(int argc, char** argv, ToolArguments* args);

// Parses "arg1,arg2" (leading white space skipped, split at the first
// comma, the rest kept unchanged but for the WWN fields, see above) into a
// new argument of this type; null when there is no comma or memory is
// short.
QueryArgument* parseCmdLineArg(const char* text, int type);

// Reads query-argument lines from a stream until its end and appends them
// to the vector: each line whole to its newline (which is removed), its
// first character looked up as the letter, then parsed as parseCmdLineArg
// does; lines with no known letter or no comma are dropped, as are lines
// that cannot be stored when memory is short. Memory used while reading
// does not grow with the length of a line. Returns 0, or -1 (errno set)
// when the stream had a read error (the lines before it are kept).
int quillt_readQueryArgLines(FILE* in, PtrVector* queryArgs);

// Writes the canonical form of a WWN (16 lower-case hexadecimal digits and
// a NUL) into out when the text is one: 16 hexadecimal digits in either
// case, the same after "0x" or "0X" ("0x21000024ff3dbc41", as sysfs
// writes it), or eight pairs of digits joined by colons
// ("21:00:00:24:ff:3d:bc:41", as switches print it). Returns false, out
// untouched, for any other text.
bool quillt_canonicalWWN(std::string_view text, char out[17]);

// The type number of a letter, or 0 when the letter is not in the table.
int quillt_typeOfLetter(char letter);
// The letter of a type number, or 0 when no row has it.
char quillt_letterOfType(int type);

// The program name of a ToolKind ("targetscan", ...), or "" for none.
const char* quillt_toolName(int toolKind);

// --- Output ---

// Writes a message (printf format) to stderr and flushes it, so that a
// buffered report written before it comes out first.
void quillt_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the help text for this program name to stderr.
void quillt_usage(const char* programName);

// Writes every argument as "%c %s,%s\n", a newline inside either text
// written as a space so that each argument stays one line; arguments of
// unknown type are skipped. Nothing when either is null.
void quillt_printQueryArgs(FILE* out, PtrVector* queryArgs);

// Appends a new argument of this type; values are cut to QUILLT_ARG_MAX
// characters. Returns 0, or -1 when memory is short (nothing appended).
int quillt_appendQueryArg(PtrVector* queryArgs, int type, const char* arg1, const char* arg2);

#endif
