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
    HostAsset* host = fca_createHostAsset();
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
    fca_destroyHostAsset(host);
}

// The identifier kept in a cache is used while the host name is the one it
// was taken under; under another name it is taken again and kept.
TEST(HostDisco, CachedIdentifierFollowsTheHostName)
{
    struct utsname id;
    ASSERT_EQ(uname(&id), 0);
    char fresh[17];
    snprintf(fresh, sizeof fresh, "%08x", static_cast<unsigned>(gethostid()));

    HostIdCache cache {};
    fcad_refreshHostId(&cache);
    EXPECT_EQ(cache.valid, 1);
    EXPECT_STREQ(cache.hostName, id.nodename);
    cache.hostId = 0x12345678u; // what an earlier call would have kept
    HostAsset host {};
    ASSERT_EQ(fcad_discoverHostInfoCached(&host, &cache), 0);
    EXPECT_STREQ(host.uniqueIdentifier, "12345678");

    cache.hostName[0] ^= 1; // kept under another name
    ASSERT_EQ(fcad_discoverHostInfoCached(&host, &cache), 0);
    EXPECT_STREQ(host.uniqueIdentifier, fresh);
    EXPECT_STREQ(cache.hostName, id.nodename);
    EXPECT_EQ(fcad_discoverHostInfoCached(nullptr, &cache), -1);
}

TEST(HostDisco, NullRecordFails)
{
    EXPECT_EQ(fcad_discoverHostInfo(nullptr), -1);
}

} // namespace
