// The drop-in keeps the parsed SAN between loads: it reads the file again
// only when the file differs (path, device, inode, size, modification time),
// a kept SAN answers as a freshly parsed one, and a forked child uses what
// its parent parsed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "simsan.h"

namespace {

std::string sanNamed(const std::string& name, const std::string& more = "")
{
    return R"({"adapters": [{"name": ")" + name + R"(", "ports": [{"portWWN": "1000000000000001"}]}])" +
           more + "}";
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct stat statOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st;
}

// Gives the file the modification time of `st`, moved by `nanoseconds`.
void setModified(const std::string& path, const struct stat& st, long nanoseconds = 0)
{
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_nsec += nanoseconds;
    if (times[1].tv_nsec >= 1000000000L) {
        times[1].tv_nsec -= 1000000000L;
        times[1].tv_sec++;
    }
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string firstAdapterName()
{
    char name[256] = {};
    if (HBA_GetAdapterName(0, name) != HBA_STATUS_OK)
        return "(none)";
    return name;
}

// Loads the library, returns the first adapter's name, frees the library.
std::string loadedName()
{
    if (HBA_LoadLibrary() != HBA_STATUS_OK)
        return "(load failed)";
    std::string name = firstAdapterName();
    HBA_FreeLibrary();
    return name;
}

} // namespace

TEST(KeptSan, ReadAgainOnlyWhenTheFileDiffers)
{
    // Each case rewrites the file after a first load; only the attributes
    // named change (the text always does).
    struct Case {
        const char* name;
        const char* text; // new adapter name
        bool newInode;    // written to another file renamed over it
        long nanoseconds; // modification time moved by
        const char* expected;
    };
    const Case cases[] = {
        {"same size, inode and time: kept", "gamma", false, 0, "alpha"},
        {"time one nanosecond later", "gamma", false, 1, "gamma"},
        {"other size", "gamma-2", false, 0, "gamma-2"},
        {"other inode", "gamma", true, 0, "gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSan san(sanNamed("alpha"));
        ASSERT_EQ(loadedName(), "alpha");
        const struct stat before = statOf(san.sanPath());
        if (c.newInode) {
            const std::string other = san.sanPath() + ".new";
            writeFile(other, sanNamed(c.text));
            ASSERT_EQ(std::rename(other.c_str(), san.sanPath().c_str()), 0);
        } else {
            writeFile(san.sanPath(), sanNamed(c.text));
        }
        setModified(san.sanPath(), before, c.nanoseconds);
        EXPECT_EQ(loadedName(), c.expected);
    }
}

TEST(KeptSan, AnotherPathIsReadEvenWithTheSameContents)
{
    SimSan one(sanNamed("alpha"));
    ASSERT_EQ(loadedName(), "alpha");
    SimSan two(sanNamed("gamma"));
    EXPECT_EQ(loadedName(), "gamma");
    SimSan builtIn;
    EXPECT_EQ(loadedName(), "fcsim-0");
}

TEST(KeptSan, AKeptSanAnswersAsFreshlyParsed)
{
    // A fault that hits the first OpenAdapter of a load hits it again after
    // the next load, although the file is not read again (it now holds
    // something unusable of the same size and time).
    SimSan faulty(
        sanNamed("alpha", R"(, "faults": [{"call": "OpenAdapter", "times": 1, "status": "ERROR"}])"));
    for (int load = 0; load < 2; load++) {
        SCOPED_TRACE(load);
        ASSERT_EQ(faulty.load(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_OpenAdapter(const_cast<char*>("alpha")), 0u);
        HBA_HANDLE h = HBA_OpenAdapter(const_cast<char*>("alpha"));
        EXPECT_NE(h, 0u);
        HBA_CloseAdapter(h);
        faulty.unload();
        const struct stat st = statOf(faulty.sanPath());
        writeFile(faulty.sanPath(), std::string(st.st_size, '#'));
        setModified(faulty.sanPath(), st);
    }

    // Statistics a caller reset make the next load read the file again.
    const std::string counted = R"({"adapters": [{"name": "alpha", "ports": [{"portWWN": "1000000000000001",
        "statistics": {"txFrames": 5}}]}]})";
    SimSan stats(counted);
    ASSERT_EQ(stats.load(), HBA_STATUS_OK);
    HBA_HANDLE h = HBA_OpenAdapter(const_cast<char*>("alpha"));
    HBA_ResetStatistics(h, 0);
    HBA_PORTSTATISTICS ps;
    ASSERT_EQ(HBA_GetPortStatistics(h, 0, &ps), HBA_STATUS_OK);
    EXPECT_EQ(ps.TxFrames, 0);
    HBA_CloseAdapter(h);
    stats.unload();
    const struct stat st = statOf(stats.sanPath());
    std::string seven = counted;
    seven[seven.find("5}")] = '7';
    writeFile(stats.sanPath(), seven);
    setModified(stats.sanPath(), st);
    ASSERT_EQ(stats.load(), HBA_STATUS_OK);
    h = HBA_OpenAdapter(const_cast<char*>("alpha"));
    ASSERT_EQ(HBA_GetPortStatistics(h, 0, &ps), HBA_STATUS_OK);
    EXPECT_EQ(ps.TxFrames, 7);
    HBA_CloseAdapter(h);
}

TEST(KeptSan, AnUnusableFileFailsEveryLoadWithItsMessage)
{
    SimSan bad(R"({"adapters": [{"portz": []}]})");
    const std::string message = "fcsim: " + bad.sanPath() + ": adapters[0]: unknown field \"portz\"\n";
    for (int load = 0; load < 2; load++) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(bad.load(), HBA_STATUS_ERROR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    }
    EXPECT_EQ(bad.calls("HBA_LoadLibrary").size(), 2u);
    writeFile(bad.sanPath(), sanNamed("fixed"));
    EXPECT_EQ(loadedName(), "fixed");
}

TEST(KeptSan, AForkedChildUsesItsParentsSan)
{
    SimSan san(sanNamed("alpha"));
    ASSERT_EQ(loadedName(), "alpha");
    const struct stat st = statOf(san.sanPath());
    writeFile(san.sanPath(), sanNamed("gamma"));
    setModified(san.sanPath(), st);

    // Child 1 finds the file as its parent parsed it; child 2 finds it
    // changed, reads it and frees the library again; both exit cleanly.
    for (long nanoseconds : {0L, 1L}) {
        SCOPED_TRACE(nanoseconds);
        setModified(san.sanPath(), st, nanoseconds);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string want = nanoseconds ? "gamma" : "alpha";
            _exit(loadedName() == want && loadedName() == want ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(loadedName(), "gamma");
}
