// Who may connect: allow-list prefixes (IPv4 also reaching an IPv6 socket,
// partial bytes), the per-address slot count, the once-a-minute refusal
// trace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "admission.h"

namespace {

// The peer of an accept from this numeric address (IPv4 or IPv6 socket).
PeerAddress peer(const char* text)
{
    sockaddr_storage st {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&st);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&st);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
    return srv_peerAddress(&st);
}

TEST(AllowList, PrefixesHoldTheirAddressesOnly)
{
    AllowList* list = srv_parseAllowList("10.0.0.0/8,192.168.1.5,172.16.0.0/12,2001:db8::/33,fe80::1/128");
    ASSERT_NE(list, nullptr);
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"10.255.1.2", true},       {"11.0.0.1", false},
        {"::ffff:10.1.2.3", true}, // an IPv4 client of an IPv6 socket
        {"192.168.1.5", true},      {"192.168.1.6", false},
        {"172.31.255.255", true},   {"172.32.0.0", false}, // /12 ends inside a byte
        {"2001:db8:7fff::1", true}, {"2001:db8:8000::1", false},
        {"fe80::1", true},          {"fe80::2", false},
        {"::a00:1", false}, // 10.0.0.1's bytes, not mapped: not IPv4
    };
    for (const auto& c : cases) {
        const PeerAddress p = peer(c.address);
        EXPECT_EQ(srv_allowListAllows(list, &p), c.allowed) << c.address;
    }
    srv_destroyAllowList(list);

    AllowList* all = srv_parseAllowList("0.0.0.0/0,::/0");
    ASSERT_NE(all, nullptr);
    PeerAddress v6 = peer("2001:db8::1");
    PeerAddress v4 = peer("198.51.100.7");
    EXPECT_TRUE(srv_allowListAllows(all, &v6));
    EXPECT_TRUE(srv_allowListAllows(all, &v4));
    srv_destroyAllowList(all);
    EXPECT_TRUE(srv_allowListAllows(nullptr, &v4)); // no list: everyone

    for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8,", ",10.0.0.1",
                            "10.0.0.0/-1", "10.0.0.0/8x", "host.example", "10.0.0.0 /8"})
        EXPECT_EQ(srv_parseAllowList(bad), nullptr) << bad;
}

TEST(SlotTable, CountsTheChildrenOfEachAddress)
{
    SlotTable* t = srv_createSlotTable(3);
    ASSERT_NE(t, nullptr);
    PeerAddress a = peer("192.0.2.1"), b = peer("::ffff:192.0.2.1"), c = peer("192.0.2.2");
    EXPECT_TRUE(srv_addSlot(t, 100, &a));
    EXPECT_TRUE(srv_addSlot(t, 101, &b)); // the same address
    EXPECT_TRUE(srv_addSlot(t, 102, &c));
    EXPECT_FALSE(srv_addSlot(t, 103, &c)); // full
    EXPECT_EQ(srv_countSlots(t, &a), 2u);
    EXPECT_EQ(srv_countSlots(t, &c), 1u);
    srv_removeSlot(t, 100);
    srv_removeSlot(t, 999); // not there
    EXPECT_EQ(srv_countSlots(t, &a), 1u);
    EXPECT_TRUE(srv_addSlot(t, 104, &c));
    EXPECT_EQ(srv_countSlots(t, &c), 2u);
    srv_destroySlotTable(t);
}

TEST(RefusalLog, OnceAMinutePerAddressAndTheOldestForgottenFirst)
{
    RefusalLog log {};
    PeerAddress a = peer("192.0.2.1"), b = peer("192.0.2.2");
    EXPECT_TRUE(srv_refusalDue(&log, &a, 1000));
    EXPECT_FALSE(srv_refusalDue(&log, &a, 1000 + SRV_REFUSAL_TRACE_MS - 1));
    EXPECT_TRUE(srv_refusalDue(&log, &b, 2000));
    EXPECT_TRUE(srv_refusalDue(&log, &a, 1000 + SRV_REFUSAL_TRACE_MS));
    // More addresses than the log remembers: the oldest goes, and is due again.
    for (int i = 0; i < SRV_REFUSAL_MEMORY; i++) {
        char text[32];
        snprintf(text, sizeof text, "198.51.100.%d", i);
        PeerAddress p = peer(text);
        EXPECT_TRUE(srv_refusalDue(&log, &p, 70000 + i));
    }
    EXPECT_TRUE(srv_refusalDue(&log, &b, 70000 + SRV_REFUSAL_MEMORY));
}

TEST(Admission, PeerTextShowsIpv4InDottedForm)
{
    char text[64];
    PeerAddress a = peer("::ffff:192.0.2.1");
    srv_peerText(&a, text, sizeof text);
    EXPECT_STREQ(text, "192.0.2.1");
    PeerAddress b = peer("2001:db8::5");
    srv_peerText(&b, text, sizeof text);
    EXPECT_STREQ(text, "2001:db8::5");
}

} // namespace
