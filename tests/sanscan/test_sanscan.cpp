// sanscan's host operands and -x file names.
#include <gtest/gtest.h>

#include <string>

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

} // namespace
