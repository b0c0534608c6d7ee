// sanscan's host operands, -x file names, and the lines of hosts that
// share a host name.
#include <gtest/gtest.h>

#include <string>

#include "args.h"
#include "args_internal.h"
#include "sanscan.h"

namespace {

// Rows with rc 0 pin how an operand splits: brackets are stripped from the host, and an operand
// without a port takes the "8320" passed as the default. Ports 0 and 65536 probe both sides of the
// valid range and must give -1.
TEST(SanscanOperand, HostAndPort)
{
    struct Case {
        const char* operand;
        int rc;
        const char* host;
        const char* port;
    } cases[] = {
        {"fchost1", 0, "fchost1", "8320"},
        {"fchost1:18320", 0, "fchost1", "18320"},
        {"10.0.0.7:1", 0, "10.0.0.7", "1"},
        {"[::1]:8321", 0, "::1", "8321"},
        {"[fd00::17]", 0, "fd00::17", "8320"},
        {"fd00::17", 0, "fd00::17", "8320"}, // several colons, no brackets: no port
        {"host:0", -1, "", ""},
        {"host:65536", -1, "", ""},
        {"host:80x", -1, "", ""},
        {"host:", -1, "", ""},
        {":8320", -1, "", ""},
        {"[::1", -1, "", ""},
        {"[::1]x", -1, "", ""},
        {"[]:8320", -1, "", ""},
        {"", -1, "", ""},
    };
    for (const Case& c : cases) {
        char host[256] = "", port[16] = "";
        EXPECT_EQ(sanscan_splitOperand(c.operand, "8320", host, sizeof host, port, sizeof port), c.rc)
            << c.operand;
        // The buffers are compared only on success, so the empty strings in the -1 rows are
        // fillers and the output after a refusal is left unpinned.
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.operand;
            EXPECT_STREQ(port, c.port) << c.operand;
        }
    }
    // A name longer than the field is refused, not cut.
    std::string longName(300, 'h');
    char host[256], port[16];
    EXPECT_EQ(sanscan_splitOperand(longName.c_str(), "8320", host, sizeof host, port, sizeof port), -1);
}

TEST(SanscanOperand, SafeFileNames)
{
    // Each colon, bracket, slash or blank becomes one underscore while dots stay, so
    // "../../etc/passwd" ends up as a single path component; empty text still yields a usable
    // name.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"fchost1:8320", "fchost1_8320"},
        {"[::1]:8320", "___1__8320"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a b\tc\n", "a_b_c_"},
        {"", "_"},
    };
    for (const Case& c : cases) {
        char out[64];
        sanscan_safeName(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.text;
    }
    // Unlike an overlong host, a long name is cut: four bytes hold "abc" and the terminator.
    char small[4];
    sanscan_safeName("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

// Only the name itself is qualified: in the `a` lines and as the prefix
// of the device names; a longer name it begins, other letters and hosts'
// devices without the prefix stay as they are.
TEST(SanscanQualify, TheHostNameInEveryLineThatCarriesIt)
{
    ScanSettings settings = {SANSCAN_DEFAULT_PORT, 1, nullptr, 1};
    HostJob job;
    sanscan_initJob(&job, "10.0.0.5:8320", &settings);
    snprintf(job.hostAsset.hostName, sizeof job.hostAsset.hostName, "fchost1");
    job.lines = args_createQueryArgList(8);
    const char* in[][3] = {
        {"a", "10000000c9a00001", "fchost1"},
        {"a", "10000000c9a00002", "fchost10"},
        {"b", "10000000c9a00001", "fchost1"},
        {"P", "500a098000001001:0000000000000000", "fchost1:/dev/sda"},
        {"x", "10000000c9a00001", "fchost1:/dev/sda"},
        {"x", "10000000c9a00001", "fchost10:/dev/sdb"},
        {"P", "500a098000001001:0001000000000000", "/dev/sdc"},
    };
    for (auto& l : in)
        args_appendQueryArg(job.lines, args_typeOfLetter(l[0][0]), l[1], l[2]);
    ASSERT_EQ(sanscan_qualifyHost(&job), 0);
    const char* out[] = {
        "fchost1@10.0.0.5:8320",          "fchost10",          "fchost1",  "fchost1@10.0.0.5:8320:/dev/sda",
        "fchost1@10.0.0.5:8320:/dev/sda", "fchost10:/dev/sdb", "/dev/sdc",
    };
    ASSERT_EQ(vectorSize(job.lines), sizeof out / sizeof out[0]);
    for (unsigned i = 0; i < vectorSize(job.lines); i++) {
        auto* qa = static_cast<QueryArgument*>(vectorElementAt(job.lines, static_cast<int>(i)));
        EXPECT_STREQ(qa->arg2, out[i]) << i;
        EXPECT_STREQ(qa->arg1, in[i][1]) << i;
    }
    sanscan_freeJob(&job);
}

} // namespace
