#include "trace.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "text.h"
#include "util.h"

int TRACE = 0;
int QUILL_PID = -1;
char TRACE_FILE[1024] = "";

namespace {

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kLogMode = 0644;

// True when the open file is one this process may append to: a regular
// file with one name, owned by the effective user. A log of ours that
// others may write (as an older agent created it under umask 0) is given
// mode 0644 first.
bool isOwnLog(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        fchmod(fd, kLogMode);
    return true;
}

// Creates the log afresh, mode 0644 whatever the umask; -1 when something
// is (again) at the path or the folder does not allow it.
int createLog(const char* path)
{
    int fd = open(path, kOpenFlags | O_CREAT | O_EXCL, kLogMode);
    if (fd >= 0)
        fchmod(fd, kLogMode);
    return fd;
}

// Moves what is at path aside to a name of its own beside it (path, ".",
// the process id and a counter), never over anything that exists; the new
// name goes to movedTo. 0 on success.
int moveAside(const char* path, char* movedTo, size_t size)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(movedTo, size, "%s.foreign-%d-%u", path, static_cast<int>(getpid()), counter++);
        if (renameat2(AT_FDCWD, path, AT_FDCWD, movedTo, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    movedTo[0] = '\0';
    return -1;
}

// Opens the trace log for appending; -1 to skip the message. When root had
// to move a foreign object aside, its new name is in movedTo (else empty).
//
// The log lies in a folder everyone may write, so nothing found at the path
// is trusted: links are not followed, a FIFO cannot block the open, and
// only a regular file with one name that this user owns is written. A
// process running as root moves anything else at the path aside (so no
// user can blind or redirect root's log by creating the path first, and
// nothing of theirs is lost) and creates its own log; any other process
// never creates the log.
int openLog(const char* path, char* movedTo, size_t size)
{
    movedTo[0] = '\0';
    int fd = open(path, kOpenFlags);
    if (fd >= 0 && isOwnLog(fd))
        return fd;
    const int openErrno = fd >= 0 ? 0 : errno;
    if (fd >= 0)
        close(fd);
    if (geteuid() != 0)
        return -1;
    // Opened but not ours alone (another owner, another kind of file, a
    // second name of a file), or refused for what is there: a symbolic
    // link, a FIFO or socket, a folder, a running program. Other failures
    // (no such file, out of descriptors) leave the path alone.
    if (fd >= 0 || openErrno == ELOOP || openErrno == ENXIO || openErrno == EISDIR || openErrno == ETXTBSY ||
        openErrno == EWOULDBLOCK) {
        if (moveAside(path, movedTo, size) != 0)
            return -1;
    } else if (openErrno != ENOENT) {
        return -1;
    }
    return createLog(path);
}

// --- Writing traced values ---------------------------------------------------

// Bytes a traced value may not carry into the log as they are: they could
// end a line or steer a terminal, and so forge or hide log lines.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Writes n bytes of a value with the bytes above written as \xHH, padded
// with blanks to `width` (on the left unless leftAlign).
void printEscapedValue(FILE* file, const unsigned char* value, size_t n, int width, bool leftAlign)
{
    size_t length = n;
    for (size_t i = 0; i < n; i++)
        length += needsEscape(value[i]) ? 3 : 0;
    size_t pad = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    if (!leftAlign)
        fprintf(file, "%*s", static_cast<int>(pad), "");
    for (size_t i = 0; i < n; i++) {
        if (needsEscape(value[i]))
            fprintf(file, "\\x%02x", value[i]);
        else
            fputc(value[i], file);
    }
    if (leftAlign)
        fprintf(file, "%*s", static_cast<int>(pad), "");
}

enum LengthModifier { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_BIG_L, LEN_J, LEN_Z, LEN_T };

// One conversion of a printf format (from its % to its conversion character), taken apart.
struct Conversion {
    char flags[8];      // the flag characters (repeats beyond 7 dropped: they mean nothing)
    bool starWidth;     // width given as `*`
    bool starPrecision; // precision given as `*`
    int width;          // -1: none
    int precision;      // -1: none
    char length[3];     // the length modifier as written
    LengthModifier lengthKind;
    char conversion;
    const char* end; // just past the conversion in the format
};

// Reads a run of decimal digits (saturating); q is moved past them.
int readNumber(const char*& q)
{
    int n = 0;
    for (; *q >= '0' && *q <= '9'; q++)
        n = n < INT_MAX / 10 ? n * 10 + (*q - '0') : INT_MAX;
    return n;
}

// Takes apart the conversion at the '%' at p. False for one this writer
// does not handle: positional arguments, %n, %m, wide characters and
// texts, unknown conversions.
bool parseConversion(const char* p, Conversion* c)
{
    *c = Conversion {};
    c->width = -1;
    c->precision = -1;
    const char* q = p + 1;
    size_t nflags = 0;
    for (; *q != '\0' && strchr("-+ #0'", *q) != nullptr; q++) {
        if (nflags + 1 < sizeof c->flags)
            c->flags[nflags++] = *q;
    }
    if (*q == '*') {
        c->starWidth = true;
        q++;
    } else if (*q >= '0' && *q <= '9') {
        c->width = readNumber(q);
    }
    if (*q == '$')
        return false;
    if (*q == '.') {
        q++;
        if (*q == '*') {
            c->starPrecision = true;
            q++;
        } else {
            c->precision = readNumber(q);
        }
    }
    const char* length = q;
    switch (*q) {
    case 'h': c->lengthKind = q[1] == 'h' ? LEN_HH : LEN_H; break;
    case 'l': c->lengthKind = q[1] == 'l' ? LEN_LL : LEN_L; break;
    case 'q': c->lengthKind = LEN_LL; break;
    case 'L': c->lengthKind = LEN_BIG_L; break;
    case 'j': c->lengthKind = LEN_J; break;
    case 'z':
    case 'Z': c->lengthKind = LEN_Z; break;
    case 't': c->lengthKind = LEN_T; break;
    default: break;
    }
    if (c->lengthKind != LEN_NONE)
        q += q[1] == q[0] && (*q == 'h' || *q == 'l') ? 2 : 1;
    memcpy(c->length, length, static_cast<size_t>(q - length));
    c->conversion = *q;
    if (c->conversion == '\0' || strchr("diouxXeEfFgGaAcsp%", c->conversion) == nullptr)
        return false;
    if ((c->conversion == 'c' || c->conversion == 's') && c->lengthKind != LEN_NONE)
        return false;
    c->end = q + 1;
    return true;
}

// The conversion as one fprintf format, `*` values filled in.
void conversionText(const Conversion& c, char* out, size_t size)
{
    char width[16] = "";
    char precision[16] = "";
    if (c.width >= 0)
        snprintf(width, sizeof width, "%d", c.width);
    if (c.precision >= 0)
        snprintf(precision, sizeof precision, ".%d", c.precision);
    snprintf(out, size, "%%%s%s%s%s%c", c.flags, width, precision, c.length, c.conversion);
}

// Writes format with its arguments as vfprintf does, except that the bytes
// below 0x20 and 0x7F inside %s and %c values are written as \xHH: the
// message texts are the program's own, the values may come from a request
// or a device. A value without such bytes comes out exactly as vfprintf
// writes it. A conversion this writer does not handle ends the
// conversions: the rest of the format is written as it stands.
void printValuesEscaped(FILE* file, const char* format, va_list args)
{
    const char* p = format;
    while (*p != '\0') {
        const char* percent = strchr(p, '%');
        if (percent == nullptr) {
            fputs(p, file);
            return;
        }
        fwrite(p, 1, static_cast<size_t>(percent - p), file);
        Conversion c;
        if (!parseConversion(percent, &c)) {
            fputs(percent, file);
            return;
        }
        p = c.end;
        if (c.starWidth) {
            int width = va_arg(args, int);
            if (width < 0) {
                // A negative `*` width is the '-' flag and its size.
                size_t n = strlen(c.flags);
                if (n + 1 < sizeof c.flags)
                    c.flags[n] = '-';
                width = width == INT_MIN ? INT_MAX : -width;
            }
            c.width = width;
        }
        if (c.starPrecision) {
            int precision = va_arg(args, int);
            c.precision = precision < 0 ? -1 : precision; // negative: as if none
        }
        const bool leftAlign = strchr(c.flags, '-') != nullptr;
        char directive[64];
        conversionText(c, directive, sizeof directive);
        switch (c.conversion) {
        case '%': fputc('%', file); break;
        case 's': {
            const char* value = va_arg(args, const char*);
            if (value == nullptr) {
                fprintf(file, directive, value);
                break;
            }
            size_t n = c.precision >= 0 ? strnlen(value, static_cast<size_t>(c.precision)) : strlen(value);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
            if (n > TRACE_MAX_VALUE) {
                // A long value (a request's attribute, say) is cut, its
                // full length said, so one request cannot fill the disk.
                printEscapedValue(file, bytes, TRACE_MAX_VALUE, 0, false);
                fprintf(file, "... (%zu bytes)", n);
                break;
            }
            bool clean = true;
            for (size_t i = 0; i < n && clean; i++)
                clean = !needsEscape(bytes[i]);
            if (clean)
                fprintf(file, directive, value);
            else
                printEscapedValue(file, bytes, n, c.width, leftAlign);
            break;
        }
        case 'c': {
            int value = va_arg(args, int);
            unsigned char byte = static_cast<unsigned char>(value);
            if (needsEscape(byte))
                printEscapedValue(file, &byte, 1, c.width, leftAlign);
            else
                fprintf(file, directive, value);
            break;
        }
        case 'p': fprintf(file, directive, va_arg(args, void*)); break;
        case 'd':
        case 'i':
            switch (c.lengthKind) {
            case LEN_L: fprintf(file, directive, va_arg(args, long)); break;
            case LEN_LL:
            case LEN_BIG_L: fprintf(file, directive, va_arg(args, long long)); break;
            case LEN_J: fprintf(file, directive, va_arg(args, intmax_t)); break;
            case LEN_Z: fprintf(file, directive, va_arg(args, ssize_t)); break;
            case LEN_T: fprintf(file, directive, va_arg(args, ptrdiff_t)); break;
            default: fprintf(file, directive, va_arg(args, int)); break; // char and short come as int
            }
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            switch (c.lengthKind) {
            case LEN_L: fprintf(file, directive, va_arg(args, unsigned long)); break;
            case LEN_LL:
            case LEN_BIG_L: fprintf(file, directive, va_arg(args, unsigned long long)); break;
            case LEN_J: fprintf(file, directive, va_arg(args, uintmax_t)); break;
            case LEN_Z: fprintf(file, directive, va_arg(args, size_t)); break;
            case LEN_T: fprintf(file, directive, va_arg(args, ptrdiff_t)); break;
            default: fprintf(file, directive, va_arg(args, unsigned)); break;
            }
            break;
        default: // floating point
            if (c.lengthKind == LEN_BIG_L)
                fprintf(file, directive, va_arg(args, long double));
            else
                fprintf(file, directive, va_arg(args, double));
            break;
        }
    }
}

} // namespace

namespace {

// A message is made here and written with one write, so that processes
// sharing the log never interleave inside a line.
char messageBuffer[TRACE_MAX_MESSAGE];

// Repeats of one message text in this process, counted once limiting is on.
struct Repeat {
    const char* format; // the call's format (its address names it)
    unsigned count;     // messages of this format so far
};
constexpr int kRepeatSlots = 32;
Repeat repeats[kRepeatSlots];
unsigned repeatLimit = 0; // 0: every message is written

// False when this message is one repeat too many (then counted only).
bool underRepeatLimit(const char* format)
{
    if (repeatLimit == 0)
        return true;
    for (Repeat& r : repeats) {
        if (r.format == nullptr)
            r.format = format;
        if (r.format == format)
            return ++r.count <= repeatLimit;
    }
    return true; // more distinct texts than slots: written
}

const char* levelTag(int level)
{
    switch (level) {
    case 1: return "INFO";
    case 2: return "WARN";
    case 3: return "ERR ";
    default: return nullptr;
    }
}

// Appends the made message to the log with one write; a message that
// filled the buffer ends in "...\n". With movedTo set, a note of what was
// moved aside goes first, in a write of its own.
void writeMessage(FILE* made)
{
    long length = ftell(made);
    fclose(made);
    if (length <= 0)
        return;
    if (length >= static_cast<long>(sizeof messageBuffer) - 1) {
        length = sizeof messageBuffer - 1;
        memcpy(messageBuffer + length - 4, "...\n", 4);
    }
    char movedTo[sizeof TRACE_FILE + 64];
    int fd = openLog(TRACE_FILE, movedTo, sizeof movedTo);
    if (fd < 0)
        return;
    if (movedTo[0] != '\0') {
        char note[sizeof movedTo + 128];
        const char* stamp = utilTimeStamp();
        int n = snprintf(
            note, sizeof note, "%s PID: %d %s: Found something else at %s: moved it aside to %s.\n",
            stamp != nullptr ? stamp : TRACE_NO_TIME, QUILL_PID, levelTag(TRACE_WARN), TRACE_FILE, movedTo);
        if (n > static_cast<int>(sizeof note) - 1)
            n = static_cast<int>(sizeof note) - 1;
        if (n > 0 && write(fd, note, static_cast<size_t>(n)) < 0)
            n = 0;
    }
    if (write(fd, messageBuffer, static_cast<size_t>(length)) < 0)
        length = 0;
    close(fd);
}

FILE* startMessage(void)
{
    return fmemopen(messageBuffer, sizeof messageBuffer, "w");
}

} // namespace

void traceInit(int level, const char* path)
{
    TRACE = level;
    QUILL_PID = static_cast<int>(getpid());
    textCopy(TRACE_FILE, sizeof TRACE_FILE, path != nullptr ? path : TRACE_DEFAULT_FILE);
    traceReopen();
}

void traceReopen(void)
{
    char movedTo[sizeof TRACE_FILE + 64];
    int fd = openLog(TRACE_FILE, movedTo, sizeof movedTo);
    if (fd < 0)
        return;
    close(fd);
    if (movedTo[0] != '\0' && traceOn(TRACE_WARN))
        tracePrintf(TRACE_WARN, "Found something else at %s: moved it aside to %s.\n", TRACE_FILE, movedTo);
}

void traceSetLevel(int level)
{
    TRACE = level;
}

int traceGetLevel(void)
{
    return TRACE;
}

void traceLimitRepeats(unsigned limit)
{
    repeatLimit = limit;
    memset(repeats, 0, sizeof repeats);
}

void traceSummariseRepeats(void)
{
    const unsigned limit = repeatLimit;
    repeatLimit = 0;
    for (const Repeat& r : repeats) {
        if (r.format == nullptr || r.count <= limit || !traceOn(TRACE_WARN))
            continue;
        size_t n = strlen(r.format);
        while (n > 0 && r.format[n - 1] == '\n')
            n--;
        tracePrintf(TRACE_WARN, "%u more messages like \"%.*s\" not written.\n", r.count - limit,
                    static_cast<int>(n), r.format);
    }
    memset(repeats, 0, sizeof repeats);
}

void tracePrintHeader(FILE* stream, int level)
{
    const char* tag = levelTag(level);
    if (stream == nullptr || tag == nullptr)
        return;
    const char* stamp = utilTimeStamp();
    // The clock failed: say so first, in a message of its own.
    if (stamp == nullptr && traceOn(TRACE_ERR))
        fprintf(stream, "%s PID: %d %s: getTimeStamp: failed.\n", TRACE_NO_TIME, QUILL_PID,
                levelTag(TRACE_ERR));
    if (stamp == nullptr)
        stamp = TRACE_NO_TIME;
    fprintf(stream, "%s PID: %d %s: ", stamp, QUILL_PID, tag);
}

void tracePrintf(int level, const char* format, ...)
{
    if (!traceOn(level) || format == nullptr || !underRepeatLimit(format))
        return;
    const int savedErrno = errno;
    FILE* made = startMessage();
    if (made != nullptr) {
        tracePrintHeader(made, level);
        va_list args;
        va_start(args, format);
        errno = savedErrno;
        printValuesEscaped(made, format, args);
        va_end(args);
        writeMessage(made);
    }
    errno = savedErrno;
}

void traceText(int level, const char* text)
{
    if (!traceOn(level) || text == nullptr || !underRepeatLimit(text))
        return;
    const int savedErrno = errno;
    FILE* made = startMessage();
    if (made != nullptr) {
        tracePrintHeader(made, level);
        fputs(text, made);
        writeMessage(made);
    }
    errno = savedErrno;
}
