// Host discovery: identity fields from uname, host identifier formatting.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/utsname.h>
#include <unistd.h>

#include "host_disco.h"

namespace {

TEST(HostDisco, IdentifierIsEightLowerCaseDigits)
{
    struct {
        uint32_t id;
        const char* text;
    } cases[] = {
        {0x123, "00000123"},
        {0, "00000000"},
        {0xDEADBEEF, "deadbeef"},
        {0x007F0101, "007f0101"},
    };
    for (const auto& c : cases) {
        char text[17];
        EXPECT_STREQ(fcad_formatHostIdentifier(c.id, text), c.text);
    }
}

TEST(HostDisco, FillsTheRecordFromTheSystem)
{
    HostAsset* host = fcad_createHostAsset();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(fcad_discoverHostInfo(host), 0);

    struct utsname id;
    ASSERT_EQ(uname(&id), 0);
    EXPECT_STREQ(host->osName, id.sysname);
    EXPECT_STREQ(host->hostName, id.nodename);
    EXPECT_STREQ(host->osReleaseVersion, id.release);
    EXPECT_STREQ(host->osVersion, id.version);
    EXPECT_STREQ(host->machineType, id.machine);

    char expected[17];
    snprintf(expected, sizeof expected, "%08x", static_cast<unsigned>(gethostid()));
    EXPECT_STREQ(host->uniqueIdentifier, expected);
    fcad_destroyHostAsset(host);
}

TEST(HostDisco, NullRecordFails)
{
    EXPECT_EQ(fcad_discoverHostInfo(nullptr), -1);
}

}  // namespace
