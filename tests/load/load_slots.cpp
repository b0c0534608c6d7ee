// Who may hold the agent's connection slots. Attackers come from 127.0.0.1,
// the management station from 127.0.0.2 (both loopback addresses): the
// station must be served while one address holds idle, trickling and
// reconnecting connections, an address over its share is closed at once,
// and the allow-list closes everyone else at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "load_support.h"
#include "loopback.h"

using namespace quilltest;
using namespace loadtest;

namespace {

std::string exchangeFrom(const char* source, unsigned port, const std::string& bytes)
{
    int fd = connectFrom(source, port);
    if (fd < 0)
        return "(no connection)";
    sendAll(fd, bytes);
    std::string r = readAll(fd);
    close(fd);
    return r;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

// 300 idle connections, 40 trickling ones and a loop reconnecting as fast
// as it can, all from one address: the station's requests are answered
// whole, median under 0.5 s, 95th percentile under 2 s.
TEST(AgentSlots, StationIsServedWhileOneAddressAttacks)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    const std::string expected = exchange(agent.port(), get());
    ASSERT_TRUE(completeResponse(expected));

    std::atomic<bool> stop {false};
    std::vector<int> held;
    for (int i = 0; i < 300; i++) {
        int fd = connectFrom("127.0.0.1", agent.port());
        if (fd >= 0)
            held.push_back(fd);
    }
    std::vector<std::thread> attackers;
    for (int t = 0; t < 40; t++) {
        attackers.emplace_back([&] {
            while (!stop) {
                int fd = connectFrom("127.0.0.1", agent.port());
                if (fd < 0)
                    continue;
                for (char c : std::string("GET / HTTP/1.0\r\n")) {
                    if (stop || !sendAll(fd, std::string(1, c)))
                        break;
                    usleep(500 * 1000);
                }
                close(fd);
            }
        });
    }
    attackers.emplace_back([&] {
        std::vector<int> open;
        while (!stop) {
            int fd = connectFrom("127.0.0.1", agent.port());
            if (fd >= 0)
                open.push_back(fd);
            if (open.size() > 200) {
                for (int f : open)
                    close(f);
                open.clear();
            }
        }
        for (int f : open)
            close(f);
    });

    std::vector<double> seconds;
    int wrong = 0;
    for (int i = 0; i < 20; i++) {
        auto start = std::chrono::steady_clock::now();
        wrong += exchangeFrom("127.0.0.2", agent.port(), get()) == expected ? 0 : 1;
        seconds.push_back(secondsSince(start));
        usleep(100 * 1000);
    }
    stop = true;
    for (std::thread& t : attackers)
        t.join();
    for (int fd : held)
        close(fd);

    EXPECT_EQ(wrong, 0);
    EXPECT_LT(percentile(seconds, 0.5), 0.5);
    EXPECT_LT(percentile(seconds, 0.95), 2.0);
    printf("[ figures  ] station: median %.3f s, 95th percentile %.3f s beside one attacking address\n",
           percentile(seconds, 0.5), percentile(seconds, 0.95));
    EXPECT_EQ(agent.stop(), 0);
}

// With -C 2 a third connection from the address is closed at once, unanswered;
// the refusal is traced once a minute, not per connection; the address is
// served again as soon as its connections end.
TEST(AgentSlots, AnAddressOverItsShareIsClosedAtOnce)
{
    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.args = {"-C", "2"};
    ASSERT_TRUE(agent.start(o));
    int a = connectFrom("127.0.0.1", agent.port());
    int b = connectFrom("127.0.0.1", agent.port());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    usleep(200 * 1000); // both accepted
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        int fd = connectFrom("127.0.0.1", agent.port());
        ASSERT_GE(fd, 0);
        bool closed = false;
        EXPECT_EQ(readAll(fd, 3000, &closed), "");
        EXPECT_TRUE(closed);
        EXPECT_LT(secondsSince(start), 1.0);
        close(fd);
    }
    EXPECT_TRUE(completeResponse(exchangeFrom("127.0.0.2", agent.port(), get())));
    close(a);
    close(b);
    EXPECT_TRUE(waitNoChildren(agent.pid(), 5000));
    EXPECT_TRUE(completeResponse(exchangeFrom("127.0.0.1", agent.port(), get())));
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(countLogLines(from, agent.pid(), "Refused connections from 127.0.0.1: as many connections"), 1);
}

// -A: only the listed prefixes are served; anyone else is closed at once,
// traced once per address.
TEST(AgentSlots, AllowListClosesEveryoneElseAtOnce)
{
    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.args = {"-A", "10.0.0.0/8,127.0.0.2/32,fd00::/8"};
    ASSERT_TRUE(agent.start(o));
    const std::string answer = exchangeFrom("127.0.0.2", agent.port(), get());
    EXPECT_TRUE(completeResponse(answer));
    for (const char* refused : {"127.0.0.1", "127.0.0.3", "127.0.0.1"}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(exchangeFrom(refused, agent.port(), get()), "") << refused;
        EXPECT_LT(secondsSince(start), 1.0);
    }
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(countLogLines(from, agent.pid(), "Refused connections from 127.0.0.1: not in the allow-list"),
              1);
    EXPECT_EQ(countLogLines(from, agent.pid(), "Refused connections from 127.0.0.3: not in the allow-list"),
              1);
}
