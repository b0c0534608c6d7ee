// The real agent's command line and connection handling: options that are
// refused before anything starts, listening on one address (IPv4 or IPv6),
// and the cap on connection children under many idle connections.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "agent.h"

using namespace quilltest;

namespace {

// The steady clock does not follow changes of the system time, so the deadlines in these tests
// neither stretch nor shrink when the date is set.
double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Connection children of parent that have not ended.
int runningChildren(pid_t parent)
{
    int n = 0;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return -1;
    // A process can end between the listing and the opening of its stat file. The line then stays
    // empty, rfind finds no parenthesis and the entry is skipped.
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may hold spaces or a ')' of its own, so the
        // fields are read from after the last one. From "42 (quilld) S 17 ..." this takes state
        // 'S' and parent 17.
        size_t close = line.rfind(')');
        char state;
        int ppid;
        // A child in state Z has ended and only waits to be reaped. It serves nobody, so it does
        // not count against the cap.
        if (close != std::string::npos && sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z')
            n++;
    }
    closedir(d);
    return n;
}

// A status of -1 stands for a pipe that could not be made, a run killed at the time limit, or an
// end by a signal. After a kill at the time limit err stays empty, because the pipe is not read.
struct AgentRun {
    int status;      // exit status, or -1 when it did not exit by itself
    std::string err; // standard error
};

// Runs the agent in the foreground with args; a run still going after 3
// seconds (the agent started) is killed.
AgentRun runAgent(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        // Standard error becomes the pipe's write end. Both original descriptors are then closed,
        // so that descriptor 2 alone keeps the pipe open in the agent.
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("LD_LIBRARY_PATH", FCSIM_LIB_DIR, 1);
        // With -d the agent stays in the foreground, so the process waited for below is the agent
        // itself. The pointers refer to strings in args, which live until execv has replaced the
        // process.
        std::vector<char*> argv {const_cast<char*>(agentPath()), const_cast<char*>("-d")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. 127 differs from the status 1 the test expects, and _exit
        // leaves out the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    // While the parent held its own copy of the write end, the read loop below would never come to
    // the end of the output.
    close(pipeFds[1]);
    AgentRun r {-1, ""};
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    // Polling without blocking lets the same loop watch for the exit and for the time limit.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (secondsSince(start) > 3) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return r;
        }
        usleep(20 * 1000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buf[1024];
    ssize_t n;
    // The output is read only after the exit, so it has to fit into the pipe's buffer. An agent
    // blocked on a full pipe would run into the 3 second limit.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    return r;
}

TEST(AgentCommandLine, BadOptionsAreRefusedBeforeStarting)
{
    const std::string usage = "usage: quilld [-d] [-p PORT] [-t LEVEL] [-a ADDRESS] [-c MAX] [-C MAX] [-A "
                              "PREFIX[,PREFIX...]] [-m MIB]\n";
    // The rows share one free port, which works because they run one after another. It also gives
    // the last check a single port on which a wrongly started agent would show.
    const std::string port = std::to_string(freePort());
    const struct {
        std::vector<std::string> args;
        const char* named; // the bad value, as the message names it
    } cases[] = {
        {{"-h"}, "-h"},
        {{"-x", "-p", port}, "-x"},
        {{"-p", "70000"}, "70000"},
        {{"-p", "0"}, ": 0"},
        {{"-p", "65536"}, "65536"},
        {{"-p", "-1"}, "-1"},
        {{"-p", "8o20"}, "8o20"},
        {{"-p", " 80"}, " 80"},
        {{"-p"}, "-p"},
        {{"-p", port, "-t", "4"}, ": 4"},
        {{"-p", port, "-t", "x"}, ": x"},
        {{"-p", port, "-c", "0"}, ": 0"},
        {{"-p", port, "-c", "65536"}, "65536"},
        {{"-p", port, "-c", "12x"}, "12x"},
        {{"-p", port, "-a", "localhost"}, "localhost"},
        {{"-p", port, "-a", "10.0.0"}, "10.0.0"},
        {{"-p", port, "operand"}, "operand"},
        {{"-p", port, "-C", "0"}, "0"},
        {{"-p", port, "-m", "-1"}, "-1"},
        {{"-p", port, "-A", "10.0.0.0/33"}, "10.0.0.0/33"},
        {{"-p", port, "-A", "10.0.0.0/8,"}, "10.0.0.0/8,"},
        {{"-p", port, "-A", "fe80::/129"}, "fe80::/129"},
        {{"-p", port, "-A", "host.example"}, "host.example"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        AgentRun r = runAgent(c.args);
        // Status 1 shows that the agent ended by itself. One that accepted the options would be
        // killed after 3 seconds and give -1.
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_NE(r.err.find(usage), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << ": " << r.err;
    }
    EXPECT_FALSE(portListening(static_cast<unsigned>(std::stoul(port))));
}

// Connects to a numeric address; -1 when that fails.
int connectToAddress(const char* address, unsigned port)
{
    // Both pointers view the same zeroed storage, so fields that are not set, such as the IPv6
    // scope, stay zero.
    sockaddr_storage a {};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    // inet_pton returns 1 only for valid text of the family asked for. "::1" fails here and is
    // taken by the next branch, while a host name fails both and is never looked up.
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        return -1;
    }
    int fd = socket(a.ss_family, SOCK_STREAM, 0);
    // A connected descriptor belongs to the caller, who closes it. On failure it is closed here.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), length) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Tells whether this host can use ::1 by binding to it. The port stays 0, so the system picks a
// free one and a busy port cannot be mistaken for missing IPv6.
bool ipv6Loopback()
{
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// With -a the agent takes connections on that address only; "::" takes
// both families. An IPv6 peer is traced with its address text, an IPv4
// peer (also through "::") with the dotted line.
TEST(AgentCommandLine, ListensOnTheAddressGiven)
{
    const bool v6 = ipv6Loopback();
    // Without IPv6 the first row has no refused address, since a failed connection to ::1 would
    // then say nothing about the agent. The "::" rows have none because both families are served.
    const struct {
        const char* listen;
        const char* client;
        const char* traced;
        const char* refused; // a loopback address of the other family, or none
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "Accepted connection from client 127.0.0.1", v6 ? "::1" : nullptr},
        {"::1", "::1", "Accepted connection from client ::1", "127.0.0.1"},
        {"::", "127.0.0.1", "Accepted connection from client 127.0.0.1", nullptr},
        {"::", "::1", "Accepted connection from client ::1", nullptr},
    };
    for (const auto& c : cases) {
        // An address to listen on that contains a colon is IPv6, and such rows cannot run on a
        // host without it.
        if (!v6 && strchr(c.listen, ':') != nullptr)
            continue;
        SCOPED_TRACE(std::string(c.listen) + " from " + c.client);
        long from = logSize();
        Agent agent;
        AgentOptions o;
        o.args = {"-t", "1", "-a", c.listen};
        // Readiness is found by the loop below, which connects from the row's own client address.
        // It gives up after 10 seconds, or at once when the agent has ended.
        o.waitListening = false;
        ASSERT_TRUE(agent.start(o));
        int fd = -1;
        auto start = std::chrono::steady_clock::now();
        while (fd < 0 && secondsSince(start) < 10 && agent.running()) {
            fd = connectToAddress(c.client, agent.port());
            if (fd < 0)
                usleep(50 * 1000);
        }
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.0\r\n\r\n"));
        std::string r = readAll(fd);
        close(fd);
        // With position 0, rfind can match only at the very start, so this tests a prefix.
        EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r;
        EXPECT_NE(r.find("</QUILL.RESPONSE>\r\n"), std::string::npos);
        EXPECT_TRUE(waitForLogLines(from, agent.pid(), c.traced, 1, 5000));
        if (c.refused != nullptr) {
            // The exchange above has shown that the agent is listening, so a failure here comes
            // from the address and not from a slow start.
            EXPECT_EQ(connectToAddress(c.refused, agent.port()), -1);
        }
        EXPECT_EQ(agent.stop(), 0);
    }
}

// 300 idle connections make no more children than the cap, the overflow is
// traced once, and a client waiting behind them is served once one ends.
TEST(AgentChildCap, CapHoldsUnderIdleConnections)
{
    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.args = {"-c", "4"};
    ASSERT_TRUE(agent.start(o));
    std::vector<int> idle;
    for (int i = 0; i < 300; i++) {
        // A connection counts as made once the system has queued it at the listening socket, so
        // this succeeds long before the agent accepts it.
        int fd = connectTo(agent.port());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    while (runningChildren(agent.pid()) < 4 && secondsSince(start) < 10)
        usleep(50 * 1000);
    // Four children are reached by now. The extra half second gives a fifth one time to appear
    // before the count.
    usleep(500 * 1000);
    EXPECT_EQ(runningChildren(agent.pid()), 4);
    EXPECT_TRUE(waitForLogLines(from, agent.pid(), "WARN: Reached the limit of 4 connections", 1, 3000));

    int waiting = connectTo(agent.port());
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(sendAll(waiting, "GET / HTTP/1.0\r\n\r\n"));
    pollfd p {waiting, POLLIN, 0};
    // poll also wakes when the peer closes, so a result of 0 means that the client is neither
    // answered nor dropped.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "served past the cap";
    EXPECT_EQ(countLogLines(from, agent.pid(), "Reached the limit"), 1);

    // The queued ones go away unserved; then one of the served ones ends.
    for (size_t i = 4; i < idle.size(); i++)
        close(idle[i]);
    // Connections are accepted in order of arrival, so idle[0] to idle[3] are the ones with
    // children. Closing one ends its child and frees a place.
    close(idle[0]);
    int most = 0;
    start = std::chrono::steady_clock::now();
    std::string r;
    // The number of children is sampled on each round while the abandoned connections are worked
    // off, since the cap has to hold then too. When no answer comes within 20 seconds, r stays
    // empty and the check below fails.
    while (secondsSince(start) < 20) {
        most = std::max(most, runningChildren(agent.pid()));
        if (poll(&p, 1, 20) > 0) {
            r = readAll(waiting);
            break;
        }
    }
    EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r;
    EXPECT_LE(most, 4);
    close(waiting);
    // The agent waits for running children when it shuts down, so the three remaining peers have
    // to go before stop().
    for (int i = 1; i < 4; i++)
        close(idle[i]);
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
