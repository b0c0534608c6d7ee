// GoogleTest fixture for end-to-end tests of the agent on a SAN of their
// own: before each test it writes the SAN JSON to a temporary file (unique
// per test process), starts the agent on it (tests/support/agent.h) and
// afterwards stops the agent, expecting exit status 0, and removes the file.
//
//   class LunAgent : public quilltest::SanAgentTest {
//   protected:
//       LunAgent() : SanAgentTest(kSan) {}
//   };
//   TEST_F(LunAgent, Answers) { std::string r = post(document); ... }
#ifndef QUILL_TEST_AGENT_TEST_H
#define QUILL_TEST_AGENT_TEST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "agent.h"
#include "tmppath.h"

namespace quilltest {

class SanAgentTest : public ::testing::Test {
protected:
    explicit SanAgentTest(std::string san) : san_(std::move(san)) { }

    void SetUp() override
    {
        sanPath_ = tmpPath("agent-san.json");
        std::ofstream(sanPath_) << san_;
        AgentOptions options;
        options.san = sanPath_;
        ASSERT_TRUE(agent_.start(options));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, agent_.stop());
        std::remove(sanPath_.c_str());
    }

    // POSTs the document and returns the whole response.
    std::string post(const std::string& document)
    {
        return postDocument(agent_.port(), document);
    }

    Agent agent_;
    std::string sanPath_;

private:
    std::string san_;
};

} // namespace quilltest

#endif
