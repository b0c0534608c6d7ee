// Command line and query-argument lines shared by the query tools and
// pathview.
//
// A query-argument line is the tools' pipe format: one letter, then two
// values split at the first comma ("a 2100001b32a0c0d1,myhost"). Each tool
// takes from its input the letters it needs and, with -b, writes every line
// it holds (the ones read, then its own) to stdout for the next stage.
//
// Invariants:
// - QueryArgument texts are NUL-terminated and at most ARGS_VALUE_MAX
//   characters; longer values are cut to that length when parsed. Each
//   record holds its two texts in the same allocation, each exactly as
//   long as it is, so a line costs its length plus a small header.
// - A line is read whole, to its newline, however long: it is split at its
//   first comma wherever that is, each value is cut to ARGS_VALUE_MAX and
//   the rest of that value is dropped, so no part of a line is ever read
//   as a line of its own. A NUL byte ends the line's text (the rest up to
//   the newline is dropped), as it ends a command-line operand. Carriage
//   returns that end a line (CR LF) are removed with the newline.
// - Every field that holds a WWN (by the line's letter) is stored in the
//   canonical form, 16 lower-case hexadecimal digits, when it is written in
//   one of the spellings args_canonicalWWN accepts; LUN keys and the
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

#define ARGS_VALUE_MAX 256
// Digits of a WWN text.
#define ARGS_WWN_DIGITS 16

// Exit status of the tools and pathview when stdin could not be read.
#define ARGS_EXIT_READ_ERROR 4

// Letters of the line format with their type numbers.
enum QueryArgType {
    ARGS_QA_ADAPTER = 1,        // a: adapter port WWN, host name
    ARGS_QA_LUID = 2,           // l: target port WWN, LUID
    ARGS_QA_TARGET = 3,         // t: adapter port WWN, target port WWN
    ARGS_QA_ADAPTER_FABRIC = 4, // A: adapter port WWN, fabric name
    ARGS_QA_IE_FABRIC = 5,      // S: IE WWN, fabric name
    ARGS_QA_IE = 6,             // i: adapter port WWN, IE WWN
    ARGS_QA_ADAPTER_DEVICE = 7, // b: adapter port WWN, OS device name
    ARGS_QA_IE_NAME = 8,        // s: IE WWN, logical name
    ARGS_QA_TARGET_PRODUCT = 9, // f: target port WWN, product id
    ARGS_QA_LUID_CAPACITY = 10, // L: LUID, capacity text
    ARGS_QA_IE_PORT = 11,       // p: IE WWN, IE port WWN
    ARGS_QA_ATTACHED = 12,      // c: IE port WWN, attached port WWN
    ARGS_QA_PORT_NUMBER = 13,   // n: IE port WWN, port number
    ARGS_QA_LUID_LUNKEY = 14,   // F: LUID, LUN key
    ARGS_QA_LUNKEY_DEVICE = 15, // P: LUN key, OS device name
    ARGS_QA_ADAPTER_SCSI = 16,  // x: adapter port WWN, OS device name
    ARGS_QA_ADAPTER_STATE = 17, // u: adapter port WWN, port state word
    ARGS_QA_ADAPTER_SPEED = 18, // v: adapter port WWN, port speed text
    ARGS_QA_TARGET_STATE = 19,  // r: "adapter:target" WWNs, target port state word
};

// One line. Created only by the routines below; destroyed with
// args_destroyQueryArgument (one free: the texts live in the record's
// own allocation, right after it).
struct QueryArgument {
    int type;
    const char* arg1; // first value, inside this allocation
    const char* arg2; // second value, inside this allocation
};

// Which program is parsing its command line.
enum ToolKind {
    ARGS_TOOL_ADAPTERSCAN = 1,
    ARGS_TOOL_TARGETSCAN = 2,
    ARGS_TOOL_UNITSCAN = 3,
    ARGS_TOOL_SWITCHSCAN = 4,
    ARGS_TOOL_BINDSCAN = 5,
    ARGS_TOOL_PATHVIEW = 6,
};

enum OutputMode {
    ARGS_OUTPUT_TEXT = 1,
    ARGS_OUTPUT_SILENT = 2,
    ARGS_OUTPUT_XML = 3,
};

struct ToolArguments {
    int toolKind;         // set by main before args_processArgs
    PtrVector* queryArgs; // of QueryArgument, owned; a plain list (pathview lets go of it and keeps them)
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
#define ARGS_LETTER_ROWS 19
extern const ArgTypeEntry args_letterTable[ARGS_LETTER_ROWS];

// Trace file handed to traceInit by args_processArgs; null (the
// default) means the system's trace log. Tests point it elsewhere.
extern const char* args_traceFile;

// --- Life cycle ---

// An argument of type 0 with both texts empty, or null when memory is
// short.
QueryArgument* args_createQueryArgument(void);
// An argument of this type holding copies of both values, each cut to
// ARGS_VALUE_MAX characters; null when memory is short.
QueryArgument* args_makeQueryArgument(int type, std::string_view arg1, std::string_view arg2);
void args_destroyQueryArgument(QueryArgument* arg);

// An empty list of QueryArgument that owns them (vectorDestroy destroys
// every argument, then the list), or null when memory is short.
PtrVector* args_createQueryArgList(int capacity);

// A zero-filled record with an empty queryArgs (capacity 64), or null.
ToolArguments* args_createToolArguments(void);
// Destroys every argument, the vector and the record; accepts null.
void args_destroyToolArguments(ToolArguments* args);

// --- Parsing ---

// Parses options "ibxsht:", initialises tracing, reads the operands (when
// the tool gives them a letter) and, with -i, stdin. Returns 0, -1 on a
// usage error (a bad -t level is named on stderr) or a null argument
// (nothing read then), -2 when stdin could not be read (said on stderr).
int args_processArgs(int argc, char** argv, ToolArguments* args);

// Reads query-argument lines from a stream until its end and appends them
// to the vector: each line whole to its newline (which is removed), its
// first character looked up as the letter, then parsed as args_parseCmdLineArg
// does; lines with no known letter or no comma are dropped, as are lines
// that cannot be stored when memory is short. Memory used while reading
// does not grow with the length of a line. Returns 0, or -1 (errno set)
// when the stream had a read error (the lines before it are kept).
int args_readQueryArgLines(FILE* in, PtrVector* queryArgs);

// Writes the canonical form of a WWN (16 lower-case hexadecimal digits and
// a NUL) into out when the text is one: 16 hexadecimal digits in either
// case, the same after "0x" or "0X" ("0x21000024ff3dbc41", as sysfs
// writes it), or eight pairs of digits joined by colons
// ("21:00:00:24:ff:3d:bc:41", as switches print it). Returns false, out
// untouched, for any other text.
bool args_canonicalWWN(std::string_view text, char out[17]);

// The letter of a type number, or 0 when no row has it.
char args_letterOfType(int type);

// The program name of a ToolKind ("targetscan", ...), or "" for none.
const char* args_toolName(int toolKind);

// --- Output ---

// Writes a message (printf format) to stderr and flushes it, so that a
// buffered report written before it comes out first.
void args_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the help text for this program name to stderr.
void args_usage(const char* programName);

// Writes every argument as "%c %s,%s\n", a newline inside either text
// written as a space so that each argument stays one line; arguments of
// unknown type are skipped. Nothing when either is null.
void args_printQueryArgs(FILE* out, PtrVector* queryArgs);

#endif
