// The agent's queries, the tool pipe and pathview against the simulated SAN
// answering every SCSI, CT, RNID and mapping call with random status, sizes
// and bytes (fcsim's FCSIM_RANDOM=seed). For each seed: the agent answers a
// POST of all six query kinds and a GET completely, each child exits with
// status 0 and the agent with 0; every stage of
// adapterscan | targetscan | unitscan | bindscan | switchscan | pathview
// exits with 0 within its time limit (or, for the tools that send SCSI or
// CT requests, with 5 and its message when every request of a kind failed
// for a port); and in the sanitizer build no report is written.
//
// QUILL_RANDOM_RUNS sets the number of seeds (default 8), split over 16
// shards so that CTest runs them in parallel (bench/run runs 1,000; with the
// default, shards beyond the eighth have none).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <fstream>

#include "load_support.h"

using namespace quilltest;
using namespace loadtest;

namespace {

constexpr int kShards = 16;

int runs()
{
    const char* v = getenv("QUILL_RANDOM_RUNS");
    return v != nullptr && *v ? atoi(v) : 8;
}

std::string tempDir(const std::string& name)
{
    const char* base = getenv("QUILL_TEST_TMP");
    std::string dir =
        std::string(base != nullptr && *base ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the stages as one pipe under the seed, by bash from a script file in
// dir, each stage within 60 seconds; returns the exit status of every stage
// (124 or 137 for a stage stopped at its time limit). `limitKb`, when not
// 0, caps each stage's address space.
std::string runPipe(const std::string& dir, int seed, const std::vector<std::string>& stages,
                    long limitKb = 0)
{
    std::ofstream script(dir + "/pipe.sh");
    script << "export LD_LIBRARY_PATH='" FCSIM_LIB_DIR "'\n"
           << "unset FCSIM_SAN FCSIM_LOG\nexport FCSIM_RANDOM=" << seed << "\ncd '" << dir << "'\n";
    if (limitKb > 0)
        script << "ulimit -v " << limitKb << "\n";
    for (size_t i = 0; i < stages.size(); i++) {
        script << "timeout -k 5 60 " << QUILL_BIN_DIR << "/" << stages[i] << (i == 0 ? " < /dev/null" : "")
               << " 2> " << i + 1 << ".err";
        script << (i + 1 < stages.size() ? " | " : " > out\n");
    }
    script << "echo \"${PIPESTATUS[*]}\" > status\n";
    script.close();
    int rc = system(("bash '" + dir + "/pipe.sh'").c_str());
    if (rc != 0)
        return "shell " + std::to_string(rc);
    std::string status = readFile(dir + "/status");
    while (!status.empty() && status.back() == '\n')
        status.pop_back();
    return status;
}

std::string zeros(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += i == 0 ? "0" : " 0";
    return s;
}

// The statuses with each 5 of a request-sending tool that also said which
// requests failed (stage i's stderr in dir/i+1.err) read as 0, so that
// runs compare with zeros().
std::string failedRequestsAsZero(const std::string& dir, const std::vector<std::string>& stages,
                                 const std::string& status)
{
    std::istringstream in(status);
    std::string out, one;
    for (size_t i = 0; in >> one; i++) {
        bool sends = i < stages.size() &&
                     (stages[i].rfind("targetscan", 0) == 0 || stages[i].rfind("unitscan", 0) == 0 ||
                      stages[i].rfind("switchscan", 0) == 0);
        if (one == "5" && sends &&
            readFile(dir + "/" + std::to_string(i + 1) + ".err").find("the scan is incomplete") !=
                std::string::npos)
            one = "0";
        out += (out.empty() ? "" : " ") + one;
    }
    return out;
}

class RandomAnswers : public ::testing::TestWithParam<int> { };

TEST_P(RandomAnswers, AgentQueriesAndToolPipeSurviveEverySeed)
{
    const int shard = GetParam();
    const std::string reports = sanitizerReportDir("fault-random-" + std::to_string(shard));
    const std::string dir = tempDir("fault-random-pipe-" + std::to_string(shard));
    const std::string all = post(everyQuery());
    const std::vector<std::string> pipe = {"adapterscan -b", "targetscan -i -b", "unitscan -i -b",
                                           "bindscan -i -b", "switchscan -i -b", "pathview -i"};
    int seeds = 0;
    for (int seed = 1 + shard; seed <= runs() && !HasFailure(); seed += kShards, seeds++) {
        setenv("FCSIM_RANDOM", std::to_string(seed).c_str(), 1);
        long from = logSize();
        Agent agent;
        AgentOptions o;
        o.args = {"-t", "1"};
        ASSERT_TRUE(agent.start(o)) << "seed " << seed;
        std::string answer = exchange(agent.port(), all);
        EXPECT_TRUE(completeResponse(answer)) << "seed " << seed << ": " << answer.size() << " bytes, ending "
                                              << answer.substr(answer.size() > 200 ? answer.size() - 200 : 0);
        EXPECT_TRUE(completeResponse(exchange(agent.port(), get()))) << "seed " << seed;
        EXPECT_TRUE(waitNoChildren(agent.pid(), 20000)) << "seed " << seed;
        exchange(agent.port(), get()); // the server reports ended children at its next pass
        EXPECT_TRUE(waitForLogLines(from, agent.pid(), "exited with status", 2, 10000)) << "seed " << seed;
        EXPECT_EQ(agent.stop(), 0) << "seed " << seed;
        // Counted once the agent has ended, so no child's line can come
        // between the two counts.
        EXPECT_EQ(countLogLines(from, agent.pid(), "exited with status 0"),
                  countLogLines(from, agent.pid(), "exited with status"))
            << "seed " << seed;
        unsetenv("FCSIM_RANDOM");

        EXPECT_EQ(failedRequestsAsZero(dir, pipe, runPipe(dir, seed, pipe)), zeros(pipe.size()))
            << "seed " << seed << "; first stage said: " << readFile(dir + "/1.err").substr(0, 300);
    }
    printf("[ figures  ] shard %d: %d seeds\n", shard, seeds);
    for (const std::string& report : sanitizerReports(reports))
        ADD_FAILURE() << "sanitizer report " << report;
    if (!HasFailure()) { // kept for a look otherwise
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(reports);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomAnswers, ::testing::Range(0, kShards));

// switchscan after targetscan under random answers, which name hundreds of
// elements with full port and attached-port lists: within 1 GiB of address
// space and 60 seconds it ends by itself with status 0. Plain build only
// (the sanitizers reserve more address space than that).
TEST(RandomAnswersTopology, TopologyStaysBounded)
{
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "address space limit needs the plain build";
#endif
    const std::string dir = tempDir("fault-random-topology");
    const std::vector<std::string> pipe = {"adapterscan -b", "targetscan -i -b", "switchscan -i -b"};
    for (int seed = 1; seed <= 4; seed++)
        EXPECT_EQ(failedRequestsAsZero(dir, pipe, runPipe(dir, seed, pipe, 1024L * 1024)), zeros(pipe.size()))
            << "seed " << seed;
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

} // namespace
