// The real agent under load on loopback (built-in simulated SAN): hundreds
// of concurrent clients mixing GET and POST, idle and trickling peers among
// them, termination while busy, and children that crash or are killed.
// Every check is about correctness (whole, right responses; no zombie; the
// server's memory flat; exit status 0), never about speed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <mutex>

#include "load_support.h"

using namespace quilltest;
using namespace loadtest;

namespace {

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A POST answered by an HBA query and a LUN query of one array.
std::string mixedPost()
{
    return post(document("<HBA.QUERY/>\r\n<LUN.QUERY><TARGET.SPECIFIER AdapterPWWN=\"10000000c9a00001\" "
                         "TargetPWWN=\"500a098000001001\"/></LUN.QUERY>\r\n"));
}

int envInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v != nullptr && *v ? atoi(v) : fallback;
}

// The agent, taking 256 connections at once from one address (all the
// clients here come from one).
bool startForOneAddress(Agent& agent)
{
    AgentOptions o;
    o.args = {"-C", "256"};
    return agent.start(o);
}

// A warm-up of 2 * clients requests, then `total` by `clients` at once,
// with the server's resident memory before and after.
struct MeasuredRun {
    int failures;
    double seconds;
    long before, after; // kB
};
MeasuredRun measuredRun(const Agent& agent, int clients, int total, const std::function<bool(int)>& one)
{
    MeasuredRun r {};
    r.failures = runClients(clients, 2 * clients, one);
    r.before = statusKb(agent.pid(), "VmRSS");
    auto start = std::chrono::steady_clock::now();
    r.failures += runClients(clients, total, one);
    r.seconds = secondsSince(start);
    r.after = statusKb(agent.pid(), "VmRSS");
    return r;
}

// 256 clients at once, half GET, half POST: every answer is byte for byte
// the answer to the same request made alone; afterwards no child is left
// and the server's resident memory has not grown. QUILL_LOAD_REQUESTS sets
// the number of requests (default 20000).
TEST(AgentLoad, ConcurrentGetAndPostAnswerCompletelyAndLeaveNothingBehind)
{
    const int clients = 256;
    const int total = envInt("QUILL_LOAD_REQUESTS", 20000);
    Agent agent;
    ASSERT_TRUE(startForOneAddress(agent));
    const std::string requests[2] = {get(), mixedPost()};
    const std::string expected[2] = {exchange(agent.port(), requests[0]),
                                     exchange(agent.port(), requests[1])};
    ASSERT_TRUE(completeResponse(expected[0]));
    ASSERT_TRUE(completeResponse(expected[1]));
    ASSERT_NE(expected[1].find("<LUN.ASSET"), std::string::npos);

    std::mutex lock;
    std::vector<std::string> wrong;
    auto one = [&](int i) {
        std::string r = exchange(agent.port(), requests[i % 2]);
        if (r == expected[i % 2])
            return true;
        std::lock_guard<std::mutex> g(lock);
        if (wrong.size() < 3)
            wrong.push_back(std::to_string(i) + ": " + r.substr(0, 200));
        return false;
    };

    // Warmed up, so that the server's memory is measured in its steady state.
    const MeasuredRun run = measuredRun(agent, clients, total, one);
    EXPECT_EQ(run.failures, 0);
    const long before = run.before, after = run.after;
    const double took = run.seconds;
    for (const std::string& w : wrong)
        ADD_FAILURE() << "wrong response " << w;
    printf("[ figures  ] %d requests by %d clients in %.1f s; server VmRSS %ld kB before, %ld kB after\n",
           total, clients, took, before, after);

    ASSERT_GT(before, 0);
    EXPECT_LE(after - before, 256) << "the server's memory grew";
    EXPECT_TRUE(waitNoChildren(agent.pid(), 10000));
    Children left = childrenOf(agent.pid());
    EXPECT_EQ(left.zombies, 0);
    EXPECT_EQ(left.running, 0);
    EXPECT_EQ(agent.stop(), 0);
}

// A metrics answer without the values that change from scrape to scrape
// (the scrape's duration, the counters' reset time in whole seconds).
std::string steadyMetrics(const std::string& response)
{
    std::string out;
    size_t at = 0;
    while (at < response.size()) {
        size_t end = response.find('\n', at);
        end = end == std::string::npos ? response.size() : end + 1;
        std::string line = response.substr(at, end - at);
        if (line.rfind("quill_scrape_duration_seconds ", 0) != 0 &&
            line.rfind("quill_fc_port_statistics_reset_timestamp_seconds{", 0) != 0)
            out += line;
        at = end;
    }
    return out;
}

// 256 clients scraping /metrics (all LUNs) at once, as Prometheus servers
// of several sites would: every answer is whole and the same as one made
// alone, and the server's memory stays flat. QUILL_LOAD_SCRAPES sets the
// number of scrapes (default 4000).
TEST(AgentLoad, ConcurrentMetricsScrapesAnswerWholeWithFlatMemory)
{
    const int clients = 256;
    const int total = envInt("QUILL_LOAD_SCRAPES", 4000);
    Agent agent;
    ASSERT_TRUE(startForOneAddress(agent));
    const std::string request = get("/metrics?luns=all");
    const std::string expected = steadyMetrics(exchange(agent.port(), request));
    ASSERT_EQ(expected.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    ASSERT_NE(expected.find("quill_luns{verdict=\"no path up\"} 0\n"), std::string::npos);

    std::mutex lock;
    int wrong = 0;
    auto one = [&](int) {
        if (steadyMetrics(exchange(agent.port(), request)) == expected)
            return true;
        std::lock_guard<std::mutex> g(lock);
        wrong++;
        return false;
    };
    const MeasuredRun run = measuredRun(agent, clients, total, one);
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(wrong, 0);
    const long before = run.before, after = run.after;
    const double took = run.seconds;
    printf("[ figures  ] %d scrapes by %d clients in %.1f s; server VmRSS %ld kB before, %ld kB after\n",
           total, clients, took, before, after);
    ASSERT_GT(before, 0);
    EXPECT_LE(after - before, 256) << "the server's memory grew";
    EXPECT_TRUE(waitNoChildren(agent.pid(), 10000));
    EXPECT_EQ(agent.stop(), 0);
}

// While 64 clients are served, peers that send nothing (or stop halfway)
// are dropped unanswered after 30 seconds, and peers that trickle their
// request a byte every two seconds, longer than 30 seconds in all, are
// served.
TEST(AgentLoad, IdlePeersAreDroppedAndTricklingPeersServedWhileOthersAreServed)
{
    Agent agent;
    AgentOptions o;
    o.args = {"-C", "256"}; // every peer comes from one address here: the read limits are under test
    ASSERT_TRUE(agent.start(o));
    const std::string expected = exchange(agent.port(), get());
    ASSERT_TRUE(completeResponse(expected));

    auto start = std::chrono::steady_clock::now();
    std::vector<int> idle;
    for (int i = 0; i < 24; i++) {
        int fd = connectTo(agent.port());
        ASSERT_GE(fd, 0);
        const char* starts[] = {"", "GET / HTTP/1.0\r\n",
                                "POST / HTTP/1.0\r\nContent-Length: 50\r\n\r\n<QUILL"};
        ASSERT_TRUE(sendAll(fd, starts[i % 3]));
        idle.push_back(fd);
    }

    const std::string request = "GET / HTTP/1.0\r\nX: y\r\n\r\n"; // 24 bytes: 46 seconds
    std::vector<std::string> trickled(8);
    std::vector<std::thread> tricklers;
    for (size_t t = 0; t < trickled.size(); t++) {
        tricklers.emplace_back([&, t] {
            int fd = connectTo(agent.port());
            if (fd < 0)
                return;
            for (char c : request) {
                if (!sendAll(fd, std::string(1, c)))
                    break;
                sleep(2);
            }
            trickled[t] = readAll(fd);
            close(fd);
        });
    }

    // Load until every idle peer has been dropped (bounded at 60 s).
    std::atomic<int> wrong {0}, served {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> load;
    for (int c = 0; c < 64; c++) {
        load.emplace_back([&] {
            while (!stop && secondsSince(start) < 60) {
                (exchange(agent.port(), get()) == expected ? served : wrong)++;
                usleep(20 * 1000);
            }
        });
    }
    std::vector<double> droppedAfter;
    for (int fd : idle) {
        bool closed = false;
        std::string got = readAll(fd, 45000, &closed);
        EXPECT_EQ(got, "");
        EXPECT_TRUE(closed);
        droppedAfter.push_back(secondsSince(start));
        close(fd);
    }
    stop = true;
    for (std::thread& t : load)
        t.join();
    for (std::thread& t : tricklers)
        t.join();

    for (double s : droppedAfter) {
        EXPECT_GE(s, 29.0);
        EXPECT_LT(s, 40.0);
    }
    for (const std::string& r : trickled)
        EXPECT_EQ(r, expected);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(served.load(), 1000);
    printf("[ figures  ] %d requests served beside %zu idle and %zu trickling peers\n", served.load(),
           idle.size(), trickled.size());
    EXPECT_TRUE(waitNoChildren(agent.pid(), 10000));
    EXPECT_EQ(agent.stop(), 0);
}

// SIGTERM while 64 clients keep sending: the agent exits with status 0, and
// every client gets either a whole response or none (a connection closed
// unserved, or refused once the agent has stopped listening).
TEST(AgentLoad, TerminationUnderLoadExitsWithStatus0)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    const std::string requests[2] = {get(), mixedPost()};
    const std::string expected[2] = {exchange(agent.port(), requests[0]),
                                     exchange(agent.port(), requests[1])};

    std::atomic<int> complete {0}, empty {0}, cut {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> load;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < 64; c++) {
        load.emplace_back([&, c] {
            for (int i = c; !stop && secondsSince(start) < 30; i++) {
                std::string r = exchange(agent.port(), requests[i % 2]);
                if (r == "(no connection)")
                    break; // the agent no longer listens
                (r == expected[i % 2] ? complete : r.empty() ? empty : cut)++;
            }
        });
    }
    sleep(1);
    agent.signal(SIGTERM);
    int status = agent.waitExit(70000);
    stop = true;
    for (std::thread& t : load)
        t.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cut.load(), 0);
    EXPECT_GT(complete.load(), 0);
    printf("[ figures  ] before and during shutdown: %d whole responses, %d closed unanswered\n",
           complete.load(), empty.load());
}

// Children that crash (SIGSEGV) or are killed (SIGKILL) in the middle of
// their requests do not disturb the server: it reaps them and serves every
// later request whole.
TEST(AgentLoad, ServerKeepsServingWhenChildrenCrashOrAreKilled)
{
    Agent agent;
    AgentOptions o;
    o.args = {"-C", "256"}; // crashes and kills are under test, not the share of one address
    ASSERT_TRUE(agent.start(o));
    const std::string expected = exchange(agent.port(), get());
    ASSERT_TRUE(completeResponse(expected));

    // Children waiting for the rest of their request are sure victims.
    std::vector<int> waiting;
    for (int i = 0; i < 20; i++) {
        int fd = connectTo(agent.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.0\r\n"));
        waiting.push_back(fd);
    }
    std::atomic<bool> stop {false};
    std::atomic<int> killed {0};
    std::thread killer([&] {
        auto start = std::chrono::steady_clock::now();
        int n = 0;
        while (!stop && secondsSince(start) < 20) {
            for (pid_t child : childPids(agent.pid()))
                if (kill(child, n++ % 2 ? SIGKILL : SIGSEGV) == 0)
                    killed++;
            usleep(2000);
        }
    });
    // Meanwhile other clients come and go; their answers may be cut.
    runClients(32, 2000, [&](int i) {
        exchange(agent.port(), i % 2 ? get() : mixedPost());
        return true;
    });
    for (int fd : waiting) {
        bool closed = false;
        EXPECT_EQ(readAll(fd, 10000, &closed), "");
        EXPECT_TRUE(closed);
        close(fd);
    }
    stop = true;
    killer.join();
    EXPECT_GE(killed.load(), 20);

    EXPECT_TRUE(agent.running());
    EXPECT_EQ(runClients(16, 400, [&](int) { return exchange(agent.port(), get()) == expected; }), 0);
    EXPECT_TRUE(waitNoChildren(agent.pid(), 10000));
    EXPECT_EQ(childrenOf(agent.pid()).zombies, 0);
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
