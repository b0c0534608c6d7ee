// The agent against a port held for longer than its bind time limit: 24
// attempts 5 seconds apart, each with its reason, then exit status 2. Takes two minutes (the
// agents for the four trace thresholds run side by side).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "agent.h"

using namespace quilltest;

namespace {

// A listener on every address at a free port, so that the agent cannot bind.
int holdPort(unsigned* port)
{
    *port = freePort();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(*port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(AgentStartSlow, GivesUpAfter24BindAttempts)
{
    const struct {
        const char* threshold;
        int attemptLines; // "Unable to bind to port" lines written
        int abortLines;
    } cases[] = {{"1", 24, 1}, {"2", 24, 1}, {"3", 0, 1}, {"0", 0, 0}};

    long from = logSize();
    std::unique_ptr<Agent> agents[4];
    int holders[4];
    unsigned ports[4];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; i++) {
        holders[i] = holdPort(&ports[i]);
        ASSERT_GE(holders[i], 0);
        agents[i] = std::make_unique<Agent>();
        AgentOptions o;
        o.port = ports[i];
        o.args = {"-t", cases[i].threshold};
        o.waitListening = false;
        ASSERT_TRUE(agents[i]->start(o));
    }
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(std::string("threshold ") + cases[i].threshold);
        EXPECT_EQ(agents[i]->waitExit(140000), 2 << 8); // exited with status 2
        std::string port = std::to_string(ports[i]);
        pid_t pid = agents[i]->pid();
        EXPECT_EQ(countLogLines(from, pid, "ERR : Unable to bind to port " + port + "."),
                  cases[i].attemptLines);
        EXPECT_EQ(
            countLogLines(from, pid,
                          "ERR : Unable to bind to server port " + port + " within 120 seconds, aborting."),
            cases[i].abortLines);
        EXPECT_EQ(countLogLines(from, pid, "ERR : Bind error: Address already in use."),
                  cases[i].attemptLines);
        EXPECT_EQ(static_cast<int>(logLines(from, pid).size()),
                  2 * cases[i].attemptLines + cases[i].abortLines);
        close(holders[i]);
    }
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 120.0);
}

} // namespace
