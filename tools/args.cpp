// Tool command line and query-argument lines.
#include "args.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "trace.h"

// Searched from the top in both directions, by letter and by type. Letters are case-sensitive: 'a'
// and 'A' are different types. Letters and types must each stay unique, because the first matching
// row wins.
const ArgTypeEntry ArgTypeTable[16] = {
    {'a', QA_ADAPTER},        {'t', QA_TARGET},         {'i', QA_IE},
    {'b', QA_ADAPTER_DEVICE}, {'A', QA_ADAPTER_FABRIC}, {'s', QA_IE_NAME},
    {'S', QA_IE_FABRIC},      {'f', QA_TARGET_PRODUCT}, {'l', QA_LUID},
    {'L', QA_LUID_CAPACITY},  {'p', QA_IE_PORT},        {'c', QA_ATTACHED},
    {'n', QA_PORT_NUMBER},    {'F', QA_LUID_LUNKEY},    {'P', QA_LUNKEY_DEVICE},
    {'x', QA_ADAPTER_SCSI},
};

const char* quillt_traceFile = nullptr;

namespace {

// quillt_usage prints each entry as one line, so "" makes a blank line. The size must equal the
// number of entries: a larger one would leave null pointers at the end to be printed with %s.
constexpr const char* kUsage[30] = {
    "",
    "-i:  Read query arguments from stdin. See description below for format.",
    "     Send all other output to stderr.",
    "-b:  Propagate query arguments to stdout (suitable for piping), and send all",
    "     other output to stderr.",
    "-x:  Generate XML query output.",
    "-s:  Generate no query output (silent).",
    "-t #: Set tracing to specified numeric level [0-3]",
    "-h:  Display this help list to stderr.",
    "",
    "Query arguments to be read from stdin are expected to be given one per line.",
    "The first token is a single letter from the set (a,t,i).  The second token",
    "Is either a single adapter port WWN in hexadecimal format, or a pair of",
    "port WWNs in hexadecimal delimited by a comma (no spaces).",
    "",
    "For the targetscan and bindscan:",
    "\ta adapter_pwwn",
    "",
    "For the unitscan, the adapter port WWN and the target port WWN must be",
    "specified:",
    "\tt adapter_pwwn,target_pwwn",
    "",
    "For the interconnect element topology query, the adapter port WWN and the",
    "WWN of the desired interconnect element must be specified:",
    "\ti adapter_pwwn,ie_pwwn",
    "",
    "Query arguments given on the command line are identical to their stdin ",
    "form except the first token is omitted. adapterscan will ignore query arguments",
    "on the command line because it requires no arguments.",
    "",
};

// Copies at most QUILLT_ARG_MAX characters of [text, text+len) and ends it.
void copyCut(char* dst, const char* text, size_t len) {
    // The text need not be NUL-terminated, since the length alone bounds the copy. A length of 300
    // is cut to 256 and the NUL lands at dst[256], so dst needs QUILLT_ARG_MAX + 1 bytes.
    if (len > QUILLT_ARG_MAX) len = QUILLT_ARG_MAX;
    memcpy(dst, text, len);
    dst[len] = '\0';
}

// The letter that command-line operands of this tool stand for (0: none).
int operandType(int toolKind) {
    // Tools that reach the default case take no operands; getCmdLineQueryArgs then returns without
    // looking at them.
    switch (toolKind) {
    case TOOL_TARGETSCAN:
    case TOOL_BINDSCAN:
        return QA_ADAPTER;
    case TOOL_UNITSCAN:
        return QA_TARGET;
    case TOOL_SWITCHSCAN:
        return QA_IE;
    default:
        return 0;
    }
}

void getCmdLineQueryArgs(int first, int argc, char** argv, ToolArguments* args) {
    int type = operandType(args->toolKind);
    if (type == 0) return;
    for (int i = first; i < argc; i++) {
        // Operands without a comma are skipped silently. This also means that a null from
        // parseCmdLineArg below can only be an allocation failure, which is why it ends the
        // program.
        if (argv[i] == nullptr || strchr(argv[i], ',') == nullptr) continue;
        QueryArgument* qa = parseCmdLineArg(argv[i], type);
        if (qa == nullptr || vectorAppend(args->queryArgs, qa) == nullptr) {
            // Reached with a null qa or with one the vector did not take. Freeing covers both, as
            // free accepts null.
            quillt_destroyQueryArgument(qa);
            fprintf(stderr, "Memory allocation failure, aborting.\n");
            exit(2);
        }
    }
}

void getStdinQueryArgs(ToolArguments* args) {
    quillt_readQueryArgLines(stdin, args->queryArgs);
}

}  // namespace

QueryArgument* quillt_createQueryArgument(void) {
    // The zero fill sets type 0, which has no row in ArgTypeTable, so an argument whose type is
    // never set is skipped when printing.
    return static_cast<QueryArgument*>(calloc(1, sizeof(QueryArgument)));
}

void quillt_destroyQueryArgument(QueryArgument* arg) { free(arg); }

ToolArguments* quillt_createToolArguments(void) {
    // The zero fill matters to quillt_processArgs: outputMode 0 means that no mode has been chosen
    // yet, and the flags start switched off.
    ToolArguments* args = static_cast<ToolArguments*>(calloc(1, sizeof(ToolArguments)));
    if (args == nullptr) return nullptr;
    args->queryArgs = vectorCreate(64);
    // Callers get either a complete record or null, never a record without its vector.
    if (args->queryArgs == nullptr) {
        free(args);
        return nullptr;
    }
    return args;
}

void quillt_destroyToolArguments(ToolArguments* args) {
    if (args == nullptr) return;
    // The elements go first, because the vector holds the only pointers to them.
    vectorApply(args->queryArgs, [](void* e) { quillt_destroyQueryArgument(static_cast<QueryArgument*>(e)); });
    vectorDestroy(args->queryArgs);
    free(args);
}

int quillt_typeOfLetter(char letter) {
    for (const ArgTypeEntry& e : ArgTypeTable)
        if (e.letter == letter) return e.type;
    // 0 is free to mean "unknown" because the type numbers start at 1.
    return 0;
}

char quillt_letterOfType(int type) {
    for (const ArgTypeEntry& e : ArgTypeTable)
        if (e.type == type) return e.letter;
    return 0;
}

// Skipping white space lets one parser serve both sources: operands start with the value, while
// stdin lines are passed from just after the letter and so begin with a blank. Only the first
// comma splits: " p1,p2,x" gives "p1" and "p2,x".
QueryArgument* parseCmdLineArg(const char* text, int type) {
    if (text == nullptr) return nullptr;
    while (*text != '\0' && isspace(static_cast<unsigned char>(*text))) text++;
    const char* comma = strchr(text, ',');
    if (comma == nullptr) return nullptr;
    // Allocated only after the comma is found, so the early returns have nothing to free.
    QueryArgument* qa = quillt_createQueryArgument();
    if (qa == nullptr) return nullptr;
    qa->type = type;
    copyCut(qa->arg1, text, static_cast<size_t>(comma - text));
    copyCut(qa->arg2, comma + 1, strlen(comma + 1));
    return qa;
}

void quillt_readQueryArgLines(FILE* in, PtrVector* queryArgs) {
    if (in == nullptr || queryArgs == nullptr) return;
    char line[512];
    while (fgets(line, sizeof line, in) != nullptr) {
        size_t n = strlen(line);
        // The last line of a stream may lack a newline, so it is removed only when present.
        if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
        // The letter must be the very first character. An empty line, or one that starts with a
        // blank, gets type 0 and is dropped.
        int type = n > 0 ? quillt_typeOfLetter(line[0]) : 0;
        if (type == 0) continue;
        // For "a 2100,host" this passes " 2100,host". The character after the letter is not
        // checked.
        QueryArgument* qa = parseCmdLineArg(line + 1, type);
        if (qa == nullptr) continue;
        // A line that cannot be stored is freed and reading goes on, whereas the same failure for
        // an operand exits with status 2.
        if (vectorAppend(queryArgs, qa) == nullptr) quillt_destroyQueryArgument(qa);
    }
}

int quillt_processArgs(int argc, char** argv, ToolArguments* args) {
    // Checked before anything else, so a null argument leaves getopt's state and the record
    // untouched.
    if (argv == nullptr || args == nullptr) return -1;
    int readStdin = 0;
    int level = 0;
    // Once set to -1 it stays so; the loop still consumes the remaining options, and the error is
    // returned after it.
    int result = 0;
    // Stops getopt from printing its own messages; the caller learns of a bad option through the
    // return value.
    opterr = 0;
    optind = 0;  // full re-initialisation, so the parser can run again
    int c;
    // "+": operands start at the first non-option argument, as POSIX says.
    while ((c = getopt(argc, argv, "+ibxsht:")) != -1) {
        switch (c) {
        case 'i':
            // Only noted here. Stdin is read after the operands have been stored, and not at all
            // if a later option is wrong.
            readStdin = 1;
            args->reportToStderr = 1;
            break;
        case 'b':
            args->propagate = 1;
            args->reportToStderr = 1;
            break;
        case 'x':
            // -x and -s write the same field, so the one given last wins.
            args->outputMode = OUTPUT_XML;
            break;
        case 's':
            args->outputMode = OUTPUT_SILENT;
            break;
        case 't':
            if (sscanf(optarg, "%d", &level) != 1) level = 0;
            break;
        default:  // -h, unknown letters, -t without a value
            result = -1;
            break;
        }
    }
    if (result != 0) return -1;
    // Waits until all options are read, so the last -t decides the level and a usage error leaves
    // tracing uninitialised.
    trace_init(level, quillt_traceFile);
    // Neither -x nor -s was given, so text is the default. This overwrites only the 0 left by
    // quillt_createToolArguments.
    if (args->outputMode == 0) args->outputMode = OUTPUT_TEXT;
    // getopt leaves optind at the first operand. Operands are appended before the stdin lines, and
    // that order is kept when the arguments are printed.
    getCmdLineQueryArgs(optind, argc, argv, args);
    if (readStdin) getStdinQueryArgs(args);
    return 0;
}

void quillt_usage(const char* programName) {
    fprintf(stderr, "Usage:  %s { [-i] [-b] [-x | -s] [-t #] } | [-h] query_args\n", programName);
    for (const char* line : kUsage) fprintf(stderr, "%s\n", line);
}

namespace {

// Copies an argument text (QUILLT_ARG_MAX + 1 bytes) with each newline as
// a space: device texts such as a switch's logical name may hold one, and
// it would end the line early and make the rest read as a line of its own.
void oneLine(char* to, const char* from)
{
    size_t i = 0;
    // Stops at the NUL or after QUILLT_ARG_MAX characters, so the terminator below is at most at
    // index QUILLT_ARG_MAX.
    for (; i < QUILLT_ARG_MAX && from[i] != '\0'; i++)
        to[i] = from[i] == '\n' ? ' ' : from[i];
    to[i] = '\0';
}

}  // namespace

void quillt_printQueryArgs(FILE* out, PtrVector* queryArgs) {
    if (out == nullptr || queryArgs == nullptr) return;
    unsigned n = vectorSize(queryArgs);
    for (unsigned i = 0; i < n; i++) {
        auto* qa = static_cast<QueryArgument*>(vectorElementAt(queryArgs, static_cast<int>(i)));
        if (qa == nullptr) continue;
        char letter = quillt_letterOfType(qa->type);
        // A type without a row in ArgTypeTable has no letter to write, and a line without one
        // could not be read back.
        if (letter == 0) continue;
        char arg1[sizeof qa->arg1];
        char arg2[sizeof qa->arg2];
        oneLine(arg1, qa->arg1);
        oneLine(arg2, qa->arg2);
        // Mirrors what quillt_readQueryArgLines accepts: the letter in the first column, a blank
        // that the parser skips, then two values around a comma.
        fprintf(out, "%c %s,%s\n", letter, arg1, arg2);
    }
}

int quillt_appendQueryArg(PtrVector* queryArgs, int type, const char* arg1, const char* arg2) {
    QueryArgument* qa = quillt_createQueryArgument();
    if (qa == nullptr) return -1;
    qa->type = type;
    // A null value is stored as an empty text, so callers may leave out either one.
    copyCut(qa->arg1, arg1 ? arg1 : "", arg1 ? strlen(arg1) : 0);
    copyCut(qa->arg2, arg2 ? arg2 : "", arg2 ? strlen(arg2) : 0);
    // The vector takes over the argument only when the append succeeds; until then it belongs to
    // this function and must be freed here.
    if (vectorAppend(queryArgs, qa) == nullptr) {
        quillt_destroyQueryArgument(qa);
        return -1;
    }
    return 0;
}
