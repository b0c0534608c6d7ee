#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tmppath.h"
#include "trace.h"
#include "util.h"
#include "util_internal.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// True when text has the shape of a ctime time stamp without its newline,
// e.g. "Wed Jun 30 21:49:08 1993".
bool isTimeStamp(const std::string& text)
{
    static const char shape[] = "Aaa Aaa Dd dd:dd:dd dddd";
    if (text.size() != sizeof shape - 1)
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ok = false;
        switch (shape[i]) {
        case 'A': ok = isupper(c); break;
        case 'a': ok = islower(c); break;
        case 'D': ok = c == ' ' || isdigit(c); break;
        case 'd': ok = isdigit(c); break;
        default: ok = c == static_cast<unsigned char>(shape[i]); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// The text with every well-formed time stamp before " PID: " replaced by
// "<T>"; malformed ones are left as they are, so comparisons fail.
std::string maskStamps(std::string text)
{
    size_t at = 0;
    while ((at = text.find(" PID: ", at)) != std::string::npos) {
        if (at >= 24 && isTimeStamp(text.substr(at - 24, 24))) {
            text.replace(at - 24, 24, "<T>");
            at = at - 24 + 3;
        }
        at += 6;
    }
    return text;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Each test gets its own trace file under the test folder; the process
// trace state is reset afterwards.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = quilltest::tmpDir() + "/trace_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid()) + ".log";
        unlink(path.c_str());
    }
    void TearDown() override
    {
        unlink(path.c_str());
        traceSetLevel(0);
        TRACE_FILE[0] = '\0';
        utilSetClock(nullptr);
    }
    std::string path;
};

// A clock whose value the C library cannot convert to a calendar time.
time_t unconvertibleClock(time_t* out)
{
    time_t t = static_cast<time_t>(LLONG_MAX);
    if (out != nullptr)
        *out = t;
    return t;
}

time_t failingClock(time_t*)
{
    return static_cast<time_t>(-1);
}

TEST_F(Trace, NothingIsWrittenWhileTracingIsOff)
{
    EXPECT_EQ(traceGetLevel(), 0); // the initial threshold
    strcpy(TRACE_FILE, path.c_str());
    tracePrintf(3, "dropped\n");
    EXPECT_FALSE(exists(path));
}

TEST_F(Trace, InitCreatesFileWithoutTruncatingAndRecordsPid)
{
    traceInit(2, path.c_str());
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(traceGetLevel(), 2);
    EXPECT_EQ(QUILL_PID, static_cast<int>(getpid()));
    EXPECT_STREQ(TRACE_FILE, path.c_str());

    {
        std::ofstream(path) << "kept\n";
    }
    traceInit(1, path.c_str());
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST_F(Trace, InitCutsLongPathTo1023Characters)
{
    std::string longPath(2000, 'p');
    traceInit(0, longPath.c_str());
    EXPECT_EQ(strlen(TRACE_FILE), 1023u);
    EXPECT_EQ(std::string(TRACE_FILE), longPath.substr(0, 1023));
}

TEST_F(Trace, ThresholdSelectsLevels)
{
    struct Case {
        int threshold;
        const char* written; // levels of the messages that reach the file
    };
    const Case cases[] = {
        {0, ""}, {1, "123"}, {2, "23"}, {3, "3"}, {4, ""}, {-1, "123"},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        traceInit(c.threshold, path.c_str());
        for (int level = 1; level <= 3; level++)
            tracePrintf(level, "m%d\n", level);
        std::string text = readFile(path);
        std::string levels;
        for (int level = 1; level <= 3; level++) {
            if (text.find("m" + std::to_string(level) + "\n") != std::string::npos)
                levels += std::to_string(level);
        }
        EXPECT_EQ(levels, c.written) << "TRACE " << c.threshold;
        EXPECT_EQ(traceOn(1), c.written[0] == '1') << "TRACE " << c.threshold;
    }
}

TEST_F(Trace, LineIsTimeStampPidTagAndMessage)
{
    traceInit(1, path.c_str());
    QUILL_PID = 412;
    tracePrintf(1, "Connection from %s\n", "10.0.0.1");
    tracePrintf(2, "Server started, listening on port %d\n", 8320);
    tracePrintf(3, "out of memory\n");
    EXPECT_EQ(maskStamps(readFile(path)), "<T> PID: 412 INFO: Connection from 10.0.0.1\n"
                                          "<T> PID: 412 WARN: Server started, listening on port 8320\n"
                                          "<T> PID: 412 ERR : out of memory\n");
}

TEST_F(Trace, MessagesWithoutNewlineRunOnAndOtherLevelsHaveNoHeader)
{
    traceInit(1, path.c_str());
    QUILL_PID = 7;
    tracePrintf(2, "first ");
    tracePrintf(2, "second\n");
    tracePrintf(5, "bare\n"); // written (5 >= 1) but without a header
    EXPECT_EQ(maskStamps(readFile(path)), "<T> PID: 7 WARN: first <T> PID: 7 WARN: second\nbare\n");
}

TEST_F(Trace, UnopenableFileDropsMessageSilently)
{
    traceInit(1, (quilltest::tmpDir() + "/no_such_dir/trace.log").c_str());
    tracePrintf(3, "lost\n"); // must simply return
    EXPECT_FALSE(exists(quilltest::tmpDir() + "/no_such_dir"));
}

TEST_F(Trace, TimeStampIsCtimeWithoutNewline)
{
    const char* stamp = utilTimeStamp();
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(isTimeStamp(stamp)) << stamp;
}

TEST_F(Trace, FailingTimeStampIsReportedOnceWithPlaceholderHeader)
{
    traceInit(1, path.c_str());
    QUILL_PID = 9;
    for (auto clock : {unconvertibleClock, failingClock}) {
        unlink(path.c_str());
        utilSetClock(clock);
        EXPECT_EQ(utilTimeStamp(), nullptr);
        EXPECT_FALSE(exists(path)) << "the clock itself traces nothing";
        tracePrintf(2, "still written\n");
        // The message that could not be stamped is preceded by the report,
        // which shows the placeholder too.
        EXPECT_EQ(readFile(path), "??? ??? ?? ??:??:?? ???? PID: 9 ERR : getTimeStamp: failed.\n"
                                  "??? ??? ?? ??:??:?? ???? PID: 9 WARN: still written\n");
    }
    utilSetClock(nullptr);
    EXPECT_NE(utilTimeStamp(), nullptr);
}

TEST_F(Trace, OpenFileModes)
{
    EXPECT_EQ(utilOpenFile(path.c_str(), 0), nullptr);
    EXPECT_EQ(utilOpenFile(path.c_str(), 4), nullptr);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(utilOpenFile(path.c_str(), UTIL_FILE_MODE_UPDATE), nullptr); // "r+" needs the file
    EXPECT_EQ(utilOpenFile(nullptr, UTIL_FILE_MODE_APPEND), nullptr);

    FILE* f = utilOpenFile(path.c_str(), UTIL_FILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    EXPECT_EQ(utilCloseFile(f), 0);

    f = utilOpenFile(path.c_str(), UTIL_FILE_MODE_APPEND);
    ASSERT_NE(f, nullptr);
    fputs("def", f);
    utilCloseFile(f);
    EXPECT_EQ(readFile(path), "abcdef");

    f = utilOpenFile(path.c_str(), UTIL_FILE_MODE_UPDATE);
    ASSERT_NE(f, nullptr);
    fputs("X", f);
    utilCloseFile(f);
    EXPECT_EQ(readFile(path), "Xbcdef");

    f = utilOpenFile(path.c_str(), UTIL_FILE_MODE_WRITE); // truncates
    utilCloseFile(f);
    EXPECT_EQ(readFile(path), "");

    EXPECT_EQ(utilCloseFile(nullptr), 0);
}

// The message part of the only line in the file (after "INFO: ").
std::string messageOf(const std::string& text)
{
    size_t at = text.find("INFO: ");
    return at == std::string::npos ? "(no message: " + text + ")" : text.substr(at + 6);
}

TEST_F(Trace, ControlBytesInTextValuesAreWrittenAsHexEscapes)
{
    traceInit(1, path.c_str());
    struct Case {
        std::string expected;
        void (*write)();
    } cases[] = {
        // A request's text cannot end the line or steer a terminal.
        {"FcpLunId attribute in incorrect form \"1\\x0a2\\x0d3\\x1b[0m\\x7f\"\n",
         [] { tracePrintf(1, "FcpLunId attribute in incorrect form \"%s\"\n", "1\n2\r3\x1b[0m\x7f"); }},
        // Bytes above 0x7F and the message text's own newline stay.
        {"caf\xc3\xa9 \xe9\t\n", [] { tracePrintf(1, "%s\t\n", "caf\xc3\xa9 \xe9"); }},
        {"\\x09|\n", [] { tracePrintf(1, "%s|\n", "\t"); }},
        // Width pads the escaped text; precision counts the value's bytes.
        {"[    \\x01][\\x01    ][a\\x0a]\n",
         [] { tracePrintf(1, "[%8s][%-8s][%.2s]\n", "\x01", "\x01", "a\nbc"); }},
        {"[\\x01 ][  \\x01]\n", [] { tracePrintf(1, "[%*.*s][%*s]\n", -5, 1, "\x01x", 6, "\x01"); }},
        {"[\\x0a][A][  \\x00]\n", [] { tracePrintf(1, "[%c][%c][%6c]\n", '\n', 'A', '\0'); }},
        {"(null)\n",
         [] {
             const char* volatile none = nullptr;
             tracePrintf(1, "%s\n", none);
         }},
        // A conversion the writer does not take ends the conversions.
        {"a x %2$s b\n",
         [] {
             const std::string positional = "a %s %2$s b\n";
             tracePrintf(1, positional.c_str(), "x", "y");
         }},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        traceInit(1, path.c_str());
        c.write();
        EXPECT_EQ(messageOf(readFile(path)), c.expected);
    }
}

// Clean values come out exactly as printf writes them, whatever the
// conversion, so every message text of the programs stays as it was.
TEST_F(Trace, CleanValuesAreWrittenAsPrintfWritesThem)
{
    char expected[512];
    snprintf(
        expected, sizeof expected,
        "%d|%5u|%016llx|%-3d|%+.2f|%p|%%|%zu|%hhd|%lx|%#o|%ld|%*d|%-*.*s|%8.3s|%c|%e|%Lg|%hu|%jd|%td|%X\n",
        -42, 7u, 0x0001000000000000ULL, 5, 3.14159, static_cast<void*>(expected), static_cast<size_t>(99),
        static_cast<signed char>(-3), 0xdeadbeefUL, 8u, -123456789L, 6, 17, 7, 3, "quill", "fcsim", 'q', 1e-9,
        2.5L, static_cast<unsigned short>(65535), static_cast<intmax_t>(-1), static_cast<ptrdiff_t>(4), 255u);
    traceInit(1, path.c_str());
    tracePrintf(
        1, "%d|%5u|%016llx|%-3d|%+.2f|%p|%%|%zu|%hhd|%lx|%#o|%ld|%*d|%-*.*s|%8.3s|%c|%e|%Lg|%hu|%jd|%td|%X\n",
        -42, 7u, 0x0001000000000000ULL, 5, 3.14159, static_cast<void*>(expected), static_cast<size_t>(99),
        static_cast<signed char>(-3), 0xdeadbeefUL, 8u, -123456789L, 6, 17, 7, 3, "quill", "fcsim", 'q', 1e-9,
        2.5L, static_cast<unsigned short>(65535), static_cast<intmax_t>(-1), static_cast<ptrdiff_t>(4), 255u);
    EXPECT_EQ(messageOf(readFile(path)), expected);
}

TEST_F(Trace, TraceTextWritesThePreparedTextAsItIs)
{
    traceInit(2, path.c_str());
    QUILL_PID = 5;
    traceText(2, "SH_lun_specifier: out of memory\n");
    traceText(1, "dropped\n");
    traceText(2, nullptr);
    EXPECT_EQ(maskStamps(readFile(path)), "<T> PID: 5 WARN: SH_lun_specifier: out of memory\n");
}

// A long value is cut with its length said; a long message is cut to the
// message size, ending its line.
TEST_F(Trace, LongValuesAndMessagesAreCut)
{
    traceInit(1, path.c_str());
    const std::string value(200000, 'A');
    tracePrintf(1, "bad \"%s\"\n", value.c_str());
    EXPECT_EQ(messageOf(readFile(path)),
              "bad \"" + std::string(TRACE_MAX_VALUE, 'A') + "... (200000 bytes)\"\n");
    unlink(path.c_str());
    traceText(1, (std::string(3 * TRACE_MAX_MESSAGE, 'b') + "\n").c_str());
    const std::string cut = readFile(path);
    EXPECT_EQ(cut.size(), TRACE_MAX_MESSAGE - 1u);
    EXPECT_EQ(cut.substr(cut.size() - 4), "...\n");
}

// With a limit, each text is written that often; the rest are counted and
// summed up in one line each.
TEST_F(Trace, RepeatsBeyondTheLimitAreSummedUp)
{
    traceInit(1, path.c_str());
    traceLimitRepeats(3);
    for (int i = 0; i < 10; i++) {
        tracePrintf(1, "cannot open %d\n", i);
        traceText(1, "prepared\n");
    }
    tracePrintf(1, "once\n");
    traceSummariseRepeats();
    tracePrintf(1, "cannot open %d\n", 99); // no limit any more
    const std::string log = maskStamps(readFile(path));
    const std::string h = "<T> PID: " + std::to_string(getpid());
    std::string expected;
    for (int i = 0; i < 3; i++)
        expected += h + " INFO: cannot open " + std::to_string(i) + "\n" + h + " INFO: prepared\n";
    expected += h + " INFO: once\n";
    const std::string summary1 = h + " WARN: 7 more messages like \"cannot open %d\" not written.\n";
    const std::string summary2 = h + " WARN: 7 more messages like \"prepared\" not written.\n";
    EXPECT_EQ(log, expected + summary1 + summary2 + h + " INFO: cannot open 99\n");
}

// Processes writing at once never mix their messages: each is one write.
TEST_F(Trace, MessagesOfConcurrentProcessesDoNotInterleave)
{
    traceInit(1, path.c_str());
    const std::string piece(200, 'x');
    std::vector<pid_t> writers;
    for (int w = 0; w < 6; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            QUILL_PID = w;
            for (int i = 0; i < 200; i++)
                tracePrintf(1, "%d:%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s:end\n", w,
                            piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(),
                            piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(),
                            piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(),
                            piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(),
                            piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str(), piece.c_str());
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers)
        waitpid(pid, nullptr, 0);
    std::istringstream lines(readFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        count++;
        size_t tag = line.find(" INFO: ");
        ASSERT_NE(tag, std::string::npos) << line.substr(0, 80);
        const std::string w = line.substr(line.find("PID: ") + 5, 1);
        EXPECT_EQ(
            line.substr(tag + 7), w + ":" +
                                      [&] {
                                          std::string all;
                                          for (int i = 0; i < 25; i++)
                                              all += piece;
                                          return all;
                                      }() +
                                      ":end")
            << "line " << count;
    }
    EXPECT_EQ(count, 6 * 200);
}

TEST_F(Trace, KeepsErrno)
{
    traceInit(1, (quilltest::tmpDir() + "/no_such_dir/trace.log").c_str());
    errno = ERANGE;
    tracePrintf(1, "x\n");
    EXPECT_EQ(errno, ERANGE);
}

// What is at the trace file's path before a process traces, and what the
// process must find there afterwards.
struct PathCase {
    const char* name;
    // Makes the thing at `path`; `other` is a file beside it that must stay
    // as it is ("" when unused).
    void (*make)(const std::string& path, const std::string& other);
};

void writeText(const std::string& file, const std::string& text, mode_t mode)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, mode);
    close(fd);
}

const PathCase kForeignThings[] = {
    {"symbolic link to a 0600 file",
     [](const std::string& p, const std::string& o) {
         writeText(o, "secret\n", 0600);
         ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0);
     }},
    {"dangling symbolic link",
     [](const std::string& p, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); }},
    {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
    {"another user's file",
     [](const std::string& p, const std::string&) {
         writeText(p, "forged\n", 0666);
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
     }},
    {"second name of a file",
     [](const std::string& p, const std::string& o) {
         writeText(o, "secret\n", 0600);
         ASSERT_EQ(link(o.c_str(), p.c_str()), 0);
     }},
    {"empty folder", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0); }},
    {"folder with a file in it",
     [](const std::string& p, const std::string&) {
         ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
         writeText(p + "/keep", "kept\n", 0644);
     }},
};

// What was moved aside from path: the names beside it that begin with
// "<name>.foreign-".
std::vector<std::string> movedAside(const std::string& path)
{
    std::vector<std::string> names;
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".foreign-";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

void removeTree(const std::string& path)
{
    std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

class TraceFile : public Trace {
protected:
    void SetUp() override
    {
        Trace::SetUp();
        other = path + ".other";
        unlink(other.c_str());
        rmdir(path.c_str());
    }
    void TearDown() override
    {
        unlink(other.c_str());
        rmdir(path.c_str());
        Trace::TearDown();
    }
    void reset()
    {
        unlink(path.c_str());
        rmdir(path.c_str());
        unlink(other.c_str());
    }
    std::string other;
};

// Root moves whatever is at the path aside, under a name of its own, says
// so in the log it then writes there; the file something pointed at, and
// what a folder held, are left as they were.
TEST_F(TraceFile, RootReplacesAnythingButItsOwnLog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    for (const PathCase& c : kForeignThings) {
        SCOPED_TRACE(c.name);
        reset();
        c.make(path, other);
        traceInit(1, path.c_str());
        tracePrintf(1, "mine\n");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        const std::string log = readFile(path);
        EXPECT_EQ(messageOf(log), "mine\n");
        if (exists(other)) {
            EXPECT_EQ(readFile(other), "secret\n");
        }
        std::vector<std::string> moved = movedAside(path);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_NE(
            log.find("WARN: Found something else at " + path + ": moved it aside to " + moved[0] + ".\n"),
            std::string::npos)
            << log;
        if (std::string(c.name) == "folder with a file in it") {
            EXPECT_EQ(readFile(moved[0] + "/keep"), "kept\n");
        }
        removeTree(moved[0]);
    }
}

TEST_F(TraceFile, NewLogHasMode0644WhateverTheUmaskAndOwnLogIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    for (mode_t mask : {0000, 0077, 0022}) {
        reset();
        mode_t old = umask(mask);
        traceInit(1, path.c_str());
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << "umask " << mask;
    }
    // An own log stays (appended to); one others could write loses that.
    writeText(path, "kept\n", 0666);
    traceInit(1, path.c_str());
    tracePrintf(1, "more\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(path).substr(0, 5), "kept\n");
    EXPECT_EQ(messageOf(readFile(path)), "more\n");
}

// Runs body as user nobody in a child process; its exit status (0 when
// every check held), or -1 when the folder is out of nobody's reach.
int asNobody(const std::string& folder, int (*body)(const std::string&, const std::string&),
             const std::string& path, const std::string& other)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            _exit(98);
        _exit(body(path, other));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return 97;
    return WEXITSTATUS(status) == 98 ? -1 : WEXITSTATUS(status);
}

// A process not running as root creates no log, follows no link and writes
// only to a log it owns.
TEST_F(TraceFile, OtherUsersWriteOnlyToTheirOwnLog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // A folder anyone may write, as /var/tmp is.
    std::string folder = quilltest::tmpDir() + "/trace_users_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    chmod(folder.c_str(), 01777);
    std::string log = folder + "/quilld.log";
    std::string own = folder + "/own";
    int status = asNobody(
        folder,
        [](const std::string& p, const std::string& o) {
            traceInit(1, p.c_str()); // nothing there: not created
            tracePrintf(1, "lost\n");
            if (access(p.c_str(), F_OK) == 0)
                return 1;
            writeText(o, "", 0644); // a link to its own file is not followed
            if (symlink(o.c_str(), p.c_str()) != 0)
                return 2;
            tracePrintf(1, "lost\n");
            if (readFile(o) != "" || unlink(p.c_str()) != 0)
                return 3;
            if (rename(o.c_str(), p.c_str()) != 0) // its own log is written
                return 4;
            tracePrintf(1, "mine\n");
            return messageOf(readFile(p)) == "mine\n" ? 0 : 5;
        },
        log, own);
    if (status == -1) {
        rmdir(folder.c_str());
        GTEST_SKIP() << "the test folder is out of reach of user nobody";
    }
    EXPECT_EQ(status, 0);
    // Root's log is not written by another user.
    unlink(log.c_str());
    writeText(log, "root's\n", 0644);
    EXPECT_EQ(asNobody(
                  folder,
                  [](const std::string& p, const std::string&) {
                      traceInit(1, p.c_str());
                      tracePrintf(1, "forged\n");
                      return readFile(p) == "root's\n" ? 0 : 1;
                  },
                  log, own),
              0);
    unlink(log.c_str());
    unlink(own.c_str());
    rmdir(folder.c_str());
}

} // namespace
