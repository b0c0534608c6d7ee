#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tmppath.h"
#include "trace.h"
#include "util.h"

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
        path = quilltest::tmpDir() + "/trace_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()) + ".log";
        unlink(path.c_str());
    }
    void TearDown() override
    {
        unlink(path.c_str());
        setTrace(0);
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
    EXPECT_EQ(getTrace(), 0);  // the initial threshold
    strcpy(TRACE_FILE, path.c_str());
    trace(3, "dropped\n");
    EXPECT_FALSE(exists(path));
}

TEST_F(Trace, InitCreatesFileWithoutTruncatingAndRecordsPid)
{
    trace_init(2, path.c_str());
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(getTrace(), 2);
    EXPECT_EQ(QUILL_PID, static_cast<int>(getpid()));
    EXPECT_STREQ(TRACE_FILE, path.c_str());

    { std::ofstream(path) << "kept\n"; }
    trace_init(1, path.c_str());
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST_F(Trace, InitCutsLongPathTo1023Characters)
{
    std::string longPath(2000, 'p');
    trace_init(0, longPath.c_str());
    EXPECT_EQ(strlen(TRACE_FILE), 1023u);
    EXPECT_EQ(std::string(TRACE_FILE), longPath.substr(0, 1023));
}

TEST_F(Trace, ThresholdSelectsLevels)
{
    struct Case {
        int threshold;
        const char* written;  // levels of the messages that reach the file
    };
    const Case cases[] = {
        {0, ""}, {1, "123"}, {2, "23"}, {3, "3"}, {4, ""}, {-1, "123"},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        trace_init(c.threshold, path.c_str());
        for (int level = 1; level <= 3; level++)
            trace(level, "m%d\n", level);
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
    trace_init(1, path.c_str());
    QUILL_PID = 412;
    trace(1, "Connection from %s\n", "10.0.0.1");
    trace(2, "Server started, listening on port %d\n", 8320);
    trace(3, "out of memory\n");
    EXPECT_EQ(maskStamps(readFile(path)),
              "<T> PID: 412 INFO: Connection from 10.0.0.1\n"
              "<T> PID: 412 WARN: Server started, listening on port 8320\n"
              "<T> PID: 412 ERR : out of memory\n");
}

TEST_F(Trace, MessagesWithoutNewlineRunOnAndOtherLevelsHaveNoHeader)
{
    trace_init(1, path.c_str());
    QUILL_PID = 7;
    trace(2, "first ");
    trace(2, "second\n");
    trace(5, "bare\n");  // written (5 >= 1) but without a header
    EXPECT_EQ(maskStamps(readFile(path)), "<T> PID: 7 WARN: first <T> PID: 7 WARN: second\nbare\n");
}

TEST_F(Trace, UnopenableFileDropsMessageSilently)
{
    trace_init(1, (quilltest::tmpDir() + "/no_such_dir/trace.log").c_str());
    trace(3, "lost\n");  // must simply return
    EXPECT_FALSE(exists(quilltest::tmpDir() + "/no_such_dir"));
}

TEST_F(Trace, TimeStampIsCtimeWithoutNewline)
{
    const char* stamp = getTimeStamp();
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(isTimeStamp(stamp)) << stamp;
}

TEST_F(Trace, FailingTimeStampIsReportedOnceWithPlaceholderHeader)
{
    trace_init(1, path.c_str());
    QUILL_PID = 9;
    for (auto clock : {unconvertibleClock, failingClock}) {
        unlink(path.c_str());
        utilSetClock(clock);
        EXPECT_EQ(getTimeStamp(), nullptr);
        trace(2, "still written\n");
        // The failure report's own header cannot get a time stamp either;
        // it must not report again (no recursion), only show the
        // placeholder.
        EXPECT_EQ(readFile(path),
                  "??? ??? ?? ??:??:?? ???? PID: 9 ERR : getTimeStamp: failed.\n"
                  "??? ??? ?? ??:??:?? ???? PID: 9 ERR : getTimeStamp: failed.\n"
                  "??? ??? ?? ??:??:?? ???? PID: 9 WARN: still written\n");
    }
    utilSetClock(nullptr);
    EXPECT_NE(getTimeStamp(), nullptr);
}

TEST_F(Trace, OpenFileModes)
{
    EXPECT_EQ(openFile(path.c_str(), 0), nullptr);
    EXPECT_EQ(openFile(path.c_str(), 4), nullptr);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(openFile(path.c_str(), FILE_MODE_UPDATE), nullptr);  // "r+" needs the file
    EXPECT_EQ(openFile(nullptr, FILE_MODE_APPEND), nullptr);

    FILE* f = openFile(path.c_str(), FILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    EXPECT_EQ(closeFile(f), 0);

    f = openFile(path.c_str(), FILE_MODE_APPEND);
    ASSERT_NE(f, nullptr);
    fputs("def", f);
    closeFile(f);
    EXPECT_EQ(readFile(path), "abcdef");

    f = openFile(path.c_str(), FILE_MODE_UPDATE);
    ASSERT_NE(f, nullptr);
    fputs("X", f);
    closeFile(f);
    EXPECT_EQ(readFile(path), "Xbcdef");

    f = openFile(path.c_str(), FILE_MODE_WRITE);  // truncates
    closeFile(f);
    EXPECT_EQ(readFile(path), "");

    EXPECT_EQ(closeFile(nullptr), 0);
}

} // namespace
