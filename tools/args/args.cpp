// Tool command line and query-argument lines.
#include "args.h"
#include "args_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "trace.h"

// constexpr, so that the letter lookup below is built at compile time.
constexpr ArgTypeEntry args_letterTable[ARGS_LETTER_ROWS] = {
    {'a', ARGS_QA_ADAPTER},        {'t', ARGS_QA_TARGET},         {'i', ARGS_QA_IE},
    {'b', ARGS_QA_ADAPTER_DEVICE}, {'A', ARGS_QA_ADAPTER_FABRIC}, {'s', ARGS_QA_IE_NAME},
    {'S', ARGS_QA_IE_FABRIC},      {'f', ARGS_QA_TARGET_PRODUCT}, {'l', ARGS_QA_LUID},
    {'L', ARGS_QA_LUID_CAPACITY},  {'p', ARGS_QA_IE_PORT},        {'c', ARGS_QA_ATTACHED},
    {'n', ARGS_QA_PORT_NUMBER},    {'F', ARGS_QA_LUID_LUNKEY},    {'P', ARGS_QA_LUNKEY_DEVICE},
    {'x', ARGS_QA_ADAPTER_SCSI},   {'u', ARGS_QA_ADAPTER_STATE},  {'v', ARGS_QA_ADAPTER_SPEED},
    {'r', ARGS_QA_TARGET_STATE},
};

const char* args_traceFile = nullptr;

namespace {

constexpr const char* kUsage[] = {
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
    "adapterscan and targetscan also write the state of the ports they see, and",
    "every tool passes these lines on with -b:",
    "\tu adapter_pwwn,state              (online, offline, linkdown, ...)",
    "\tv adapter_pwwn,speed              (e.g. 8 Gbit/sec)",
    "\tr adapter_pwwn:target_pwwn,state  (the target port as that adapter port sees it)",
    "",
    "A WWN may also be written 0x21000024ff3dbc41 or 21:00:00:24:ff:3d:bc:41, in",
    "either case; the tools write it as 21000024ff3dbc41.",
    "",
    "Query arguments given on the command line are identical to their stdin ",
    "form except the first token is omitted. adapterscan will ignore query arguments",
    "on the command line because it requires no arguments.",
    "",
};

constexpr const char* kRequestsFailed[] = {
    "Exit status 5: every SCSI or CT request of one kind failed for an adapter",
    "port (one message on stderr per port and kind); the scan is incomplete.",
    "",
};

// The letter that command-line operands of this tool stand for (0: none).
int operandType(int toolKind)
{
    switch (toolKind) {
    case ARGS_TOOL_TARGETSCAN:
    case ARGS_TOOL_BINDSCAN: return ARGS_QA_ADAPTER;
    case ARGS_TOOL_UNITSCAN: return ARGS_QA_TARGET;
    case ARGS_TOOL_SWITCHSCAN: return ARGS_QA_IE;
    default: return 0;
    }
}

void getCmdLineQueryArgs(int first, int argc, char** argv, ToolArguments* args)
{
    int type = operandType(args->toolKind);
    if (type == 0)
        return;
    for (int i = first; i < argc; i++) {
        if (argv[i] == nullptr)
            continue;
        if (strchr(argv[i], ',') == nullptr) {
            // Nothing to ask: say so rather than ignore it.
            args_message("%s: \"%s\" has no comma, skipped\n", args_toolName(args->toolKind), argv[i]);
            continue;
        }
        QueryArgument* qa = args_parseCmdLineArg(argv[i], type);
        if (qa == nullptr || vectorAppend(args->queryArgs, qa) == nullptr) {
            args_destroyQueryArgument(qa);
            args_message("Memory allocation failure, aborting.\n");
            exit(2);
        }
    }
}

// What a field of a line holds, for its canonical form.
enum FieldKind {
    FIELD_TEXT = 0, // kept as read
    FIELD_WWN,      // one WWN
    FIELD_PAIR,     // "WWN:WWN" or a LUN key "WWN:LUN" (the LUN as 16 digits)
};

struct LineFields {
    FieldKind arg1;
    FieldKind arg2;
};

// By type number (the LUID of `l`, `L` and `F` lines is no WWN; an `L`
// line of a LUN without a LUID names it by its LUN key, and a LUID, which
// holds no colon, stays as read as a pair).
constexpr LineFields kFields[] = {
    {FIELD_TEXT, FIELD_TEXT}, // 0: no line
    {FIELD_WWN, FIELD_TEXT},  // a
    {FIELD_WWN, FIELD_TEXT},  // l
    {FIELD_WWN, FIELD_WWN},   // t
    {FIELD_WWN, FIELD_WWN},   // A: the fabric name is a WWN
    {FIELD_WWN, FIELD_WWN},   // S
    {FIELD_WWN, FIELD_WWN},   // i
    {FIELD_WWN, FIELD_TEXT},  // b
    {FIELD_WWN, FIELD_TEXT},  // s
    {FIELD_WWN, FIELD_TEXT},  // f
    {FIELD_PAIR, FIELD_TEXT}, // L
    {FIELD_WWN, FIELD_WWN},   // p
    {FIELD_WWN, FIELD_WWN},   // c
    {FIELD_WWN, FIELD_TEXT},  // n
    {FIELD_TEXT, FIELD_PAIR}, // F
    {FIELD_PAIR, FIELD_TEXT}, // P
    {FIELD_WWN, FIELD_TEXT},  // x
    {FIELD_WWN, FIELD_TEXT},  // u
    {FIELD_WWN, FIELD_TEXT},  // v
    {FIELD_PAIR, FIELD_TEXT}, // r
};
static_assert(sizeof kFields / sizeof kFields[0] == ARGS_QA_TARGET_STATE + 1, "one row per type number");

// The canonical form of a field into buf (34 bytes), or the field itself.
std::string_view canonicalField(FieldKind kind, std::string_view text, char* buf)
{
    if (kind == FIELD_WWN)
        return args_canonicalWWN(text, buf) ? std::string_view(buf, ARGS_WWN_DIGITS) : text;
    if (kind != FIELD_PAIR)
        return text;
    // Split at the first colon whose both sides are WWN spellings: a side
    // written with colons holds seven of its own.
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        if (args_canonicalWWN(text.substr(0, colon), buf) &&
            args_canonicalWWN(text.substr(colon + 1), buf + ARGS_WWN_DIGITS + 1)) {
            buf[ARGS_WWN_DIGITS] = ':';
            return std::string_view(buf, 2 * ARGS_WWN_DIGITS + 1);
        }
    }
    return text;
}

// A new argument read from a line or an operand: WWN fields in their
// canonical form (see args.h); null when memory is short.
QueryArgument* readArgument(int type, std::string_view arg1, std::string_view arg2)
{
    LineFields fields = type > 0 && type <= ARGS_QA_TARGET_STATE ? kFields[type] : LineFields {};
    char buf1[2 * ARGS_WWN_DIGITS + 2];
    char buf2[2 * ARGS_WWN_DIGITS + 2];
    return args_makeQueryArgument(type, canonicalField(fields.arg1, arg1, buf1),
                                  canonicalField(fields.arg2, arg2, buf2));
}

// -1 (said on stderr) when stdin could not be read.
int getStdinQueryArgs(ToolArguments* args)
{
    if (args_readQueryArgLines(stdin, args->queryArgs) == 0)
        return 0;
    args_message("%s: cannot read the standard input: %s\n", args_toolName(args->toolKind), strerror(errno));
    return -1;
}

} // namespace

QueryArgument* args_makeQueryArgument(int type, std::string_view arg1, std::string_view arg2)
{
    arg1 = arg1.substr(0, ARGS_VALUE_MAX);
    arg2 = arg2.substr(0, ARGS_VALUE_MAX);
    // The record, then arg1 and arg2 with their NULs.
    void* block = malloc(sizeof(QueryArgument) + arg1.size() + arg2.size() + 2);
    if (block == nullptr)
        return nullptr;
    char* text1 = static_cast<char*>(block) + sizeof(QueryArgument);
    char* text2 = text1 + arg1.size() + 1;
    memcpy(text1, arg1.data(), arg1.size());
    text1[arg1.size()] = '\0';
    memcpy(text2, arg2.data(), arg2.size());
    text2[arg2.size()] = '\0';
    return new (block) QueryArgument {type, text1, text2};
}

QueryArgument* args_createQueryArgument(void)
{
    return args_makeQueryArgument(0, {}, {});
}

void args_destroyQueryArgument(QueryArgument* arg)
{
    free(arg);
}

PtrVector* args_createQueryArgList(int capacity)
{
    return vectorCreateOwning(capacity, vectorDestroyAs<QueryArgument, args_destroyQueryArgument>);
}

ToolArguments* args_createToolArguments(void)
{
    ToolArguments* args = static_cast<ToolArguments*>(calloc(1, sizeof(ToolArguments)));
    if (args == nullptr)
        return nullptr;
    args->queryArgs = vectorCreate(64);
    if (args->queryArgs == nullptr) {
        free(args);
        return nullptr;
    }
    return args;
}

void args_destroyToolArguments(ToolArguments* args)
{
    if (args == nullptr)
        return;
    vectorApply(args->queryArgs, [](void* e) { args_destroyQueryArgument(static_cast<QueryArgument*>(e)); });
    vectorDestroy(args->queryArgs);
    free(args);
}

namespace {

// Type number by letter byte (0: no letter of the table).
struct LetterTypes {
    int type[256];
};

constexpr LetterTypes makeLetterTypes()
{
    LetterTypes t {};
    for (const ArgTypeEntry& e : args_letterTable)
        t.type[static_cast<unsigned char>(e.letter)] = e.type;
    return t;
}

constexpr LetterTypes kLetterTypes = makeLetterTypes();

// White space as isspace() has it in the C locale.
constexpr bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads lines from bytes that arrive in blocks of any size. A line's
// letter, white space, first value (to the first comma) and second value
// (to the newline) are taken byte by byte; each value keeps at most
// ARGS_VALUE_MAX characters and the rest of it is passed over, so a line of
// any length costs the same memory and stays one line.
class LineReader {
public:
    explicit LineReader(PtrVector* out) : out_(out) { }

    void feed(const char* p, size_t size)
    {
        const char* end = p + size;
        while (p < end) {
            switch (state_) {
            case LETTER: {
                char c = *p++;
                if (c == '\n')
                    break; // empty line
                type_ = kLetterTypes.type[static_cast<unsigned char>(c)];
                state_ = type_ != 0 ? SPACE : SKIP;
                break;
            }
            case SPACE:
                if (*p == '\n') { // no comma
                    p++;
                    state_ = LETTER;
                } else if (isSpace(*p)) {
                    p++;
                } else {
                    n1_ = 0;
                    state_ = ARG1;
                }
                break;
            case ARG1: {
                const char* q = p;
                while (q < end && *q != ',' && *q != '\n' && *q != '\0')
                    q++;
                keep(arg1_, &n1_, p, q);
                p = q;
                if (p == end)
                    break;
                char c = *p++;
                if (c == ',') {
                    n2_ = 0;
                    state_ = ARG2;
                } else {
                    state_ = c == '\n' ? LETTER : SKIP; // no comma
                }
                break;
            }
            case ARG2: {
                const char* q = p;
                while (q < end && *q != '\n' && *q != '\0')
                    q++;
                keep(arg2_, &n2_, p, q);
                p = q;
                if (p == end)
                    break;
                emit();
                state_ = *p++ == '\n' ? LETTER : SKIP;
                break;
            }
            case SKIP: {
                const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
                p = nl != nullptr ? nl + 1 : end;
                if (nl != nullptr)
                    state_ = LETTER;
                break;
            }
            }
        }
    }

    // The end of input also ends a last line without its newline.
    void finish()
    {
        if (state_ == ARG2)
            emit();
        state_ = LETTER;
    }

private:
    enum State { LETTER, SPACE, ARG1, ARG2, SKIP };

    static void keep(char* value, size_t* n, const char* from, const char* to)
    {
        size_t room = ARGS_VALUE_MAX - *n;
        size_t len = static_cast<size_t>(to - from);
        if (len > room)
            len = room;
        memcpy(value + *n, from, len);
        *n += len;
    }

    void emit()
    {
        // A CR LF line ending; every CR at the end goes, so that a value
        // written back as a line reads as itself again.
        while (n2_ > 0 && arg2_[n2_ - 1] == '\r')
            n2_--;
        QueryArgument* qa = readArgument(type_, {arg1_, n1_}, {arg2_, n2_});
        if (qa != nullptr && vectorAppend(out_, qa) == nullptr)
            args_destroyQueryArgument(qa);
    }

    PtrVector* out_;
    State state_ = LETTER;
    int type_ = 0;
    size_t n1_ = 0;
    size_t n2_ = 0;
    char arg1_[ARGS_VALUE_MAX];
    char arg2_[ARGS_VALUE_MAX];
};

} // namespace

int args_typeOfLetter(char letter)
{
    return kLetterTypes.type[static_cast<unsigned char>(letter)];
}

char args_letterOfType(int type)
{
    for (const ArgTypeEntry& e : args_letterTable)
        if (e.type == type)
            return e.letter;
    return 0;
}

QueryArgument* args_parseCmdLineArg(const char* text, int type)
{
    if (text == nullptr)
        return nullptr;
    std::string_view rest(text);
    while (!rest.empty() && isSpace(rest.front()))
        rest.remove_prefix(1);
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
        return nullptr;
    return readArgument(type, rest.substr(0, comma), rest.substr(comma + 1));
}

bool args_canonicalWWN(std::string_view text, char out[17])
{
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
    char digits[ARGS_WWN_DIGITS];
    size_t n = 0;
    if (text.size() == 3 * 8 - 1) { // eight pairs and seven colons
        for (size_t i = 0; i < text.size(); i++) {
            bool colon = i % 3 == 2;
            if (colon ? text[i] != ':' : !hex(text[i]))
                return false;
            if (!colon)
                digits[n++] = lower(text[i]);
        }
    } else {
        if (text.size() == ARGS_WWN_DIGITS + 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text.remove_prefix(2);
        if (text.size() != ARGS_WWN_DIGITS)
            return false;
        for (char c : text) {
            if (!hex(c))
                return false;
            digits[n++] = lower(c);
        }
    }
    memcpy(out, digits, ARGS_WWN_DIGITS);
    out[ARGS_WWN_DIGITS] = '\0';
    return true;
}

int args_readQueryArgLines(FILE* in, PtrVector* queryArgs)
{
    if (in == nullptr || queryArgs == nullptr)
        return -1;
    LineReader reader(queryArgs);
    char block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0)
        reader.feed(block, got);
    int failed = ferror(in);
    reader.finish();
    return failed ? -1 : 0;
}

int args_processArgs(int argc, char** argv, ToolArguments* args)
{
    if (argv == nullptr || args == nullptr)
        return -1;
    int readStdin = 0;
    int level = 0;
    int result = 0;
    char* end = nullptr;
    opterr = 0;
    optind = 0; // full re-initialisation, so the parser can run again
    int c;
    // "+": operands start at the first non-option argument, as POSIX says.
    while ((c = getopt(argc, argv, "+ibxsht:")) != -1) {
        switch (c) {
        case 'i':
            readStdin = 1;
            args->readStdin = 1;
            args->reportToStderr = 1;
            break;
        case 'b':
            args->propagate = 1;
            args->reportToStderr = 1;
            break;
        case 'x': args->outputMode = ARGS_OUTPUT_XML; break;
        case 's': args->outputMode = ARGS_OUTPUT_SILENT; break;
        case 't':
            // A level the tools have: 0 (off) to 3, digits only.
            errno = 0;
            level = optarg[0] >= '0' && optarg[0] <= '9' ? static_cast<int>(strtol(optarg, &end, 10)) : -1;
            if (level < 0 || level > 3 || errno != 0 || *end != '\0') {
                args_message("%s: bad trace level (0, 1, 2 or 3): %s\n", args_toolName(args->toolKind),
                             optarg);
                result = -1;
            }
            break;
        default: // -h, unknown letters, -t without a value
            result = -1;
            break;
        }
    }
    if (result != 0)
        return -1;
    traceInit(level, args_traceFile);
    if (args->outputMode == 0)
        args->outputMode = ARGS_OUTPUT_TEXT;
    getCmdLineQueryArgs(optind, argc, argv, args);
    if (readStdin && getStdinQueryArgs(args) != 0)
        return -2;
    return 0;
}

const char* args_toolName(int toolKind)
{
    static constexpr const char* kNames[] = {"",           "adapterscan", "targetscan", "unitscan",
                                             "switchscan", "bindscan",    "pathview"};
    return toolKind > 0 && toolKind <= ARGS_TOOL_PATHVIEW ? kNames[toolKind] : "";
}

void args_message(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fflush(stderr);
}

void args_usage(const char* programName)
{
    fprintf(stderr, "Usage:  %s { [-i] [-b] [-x | -s] [-t #] } | [-h] query_args\n", programName);
    for (const char* line : kUsage)
        fprintf(stderr, "%s\n", line);
    // The query tools' own exit status (pathview shares the text above).
    if (programName != nullptr && std::strcmp(programName, "pathview") != 0)
        for (const char* line : kRequestsFailed)
            fprintf(stderr, "%s\n", line);
}

namespace {

// Copies an argument text (at most ARGS_VALUE_MAX characters) with each
// newline as a space: device texts such as a switch's logical name may
// hold one, and it would end the line early and make the rest read as a
// line of its own.
void oneLine(char* to, const char* from)
{
    size_t i = 0;
    for (; i < ARGS_VALUE_MAX && from[i] != '\0'; i++)
        to[i] = from[i] == '\n' ? ' ' : from[i];
    to[i] = '\0';
}

} // namespace

void args_printQueryArgs(FILE* out, PtrVector* queryArgs)
{
    if (out == nullptr || queryArgs == nullptr)
        return;
    unsigned n = vectorSize(queryArgs);
    for (unsigned i = 0; i < n; i++) {
        auto* qa = static_cast<QueryArgument*>(vectorElementAt(queryArgs, static_cast<int>(i)));
        if (qa == nullptr)
            continue;
        char letter = args_letterOfType(qa->type);
        if (letter == 0)
            continue;
        char arg1[ARGS_VALUE_MAX + 1];
        char arg2[ARGS_VALUE_MAX + 1];
        oneLine(arg1, qa->arg1);
        oneLine(arg2, qa->arg2);
        fprintf(out, "%c %s,%s\n", letter, arg1, arg2);
    }
}

int args_appendQueryArg(PtrVector* queryArgs, int type, const char* arg1, const char* arg2)
{
    QueryArgument* qa = args_makeQueryArgument(type, arg1 ? arg1 : "", arg2 ? arg2 : "");
    if (qa == nullptr)
        return -1;
    if (vectorAppend(queryArgs, qa) == nullptr) {
        args_destroyQueryArgument(qa);
        return -1;
    }
    return 0;
}
