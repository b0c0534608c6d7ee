// The agent's memory under large requests, on a generated SAN of 8 adapter
// ports with 128 targets of 64 LUNs each (one LUN query of all 1,024
// adapter-target pairs takes between 16 and 32 MiB of records). Every
// agent runs with its per-child bound (-m), so a failing case cannot take
// the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "load_support.h"
#include "tmppath.h"

using namespace quilltest;
using namespace loadtest;

namespace {

// The generated SAN's file, and a LUN query naming every pair it has.
struct BigSan {
    std::string path = tmpPath("fault-memory-san.json");
    std::string lunQuery;

    BigSan()
    {
        std::string command = std::string(QUILL_BIN_DIR) +
                              "/fcsim --generate adapters=4,ports=2,targets=128,luns=64,switches=1 > " + path;
        EXPECT_EQ(system(command.c_str()), 0);
        std::ifstream in(path);
        std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::regex port(R"re("portWWN": "(\w+)", "fabric": "[^"]*", "discovered": \[([^\]]*)\])re");
        const std::regex wwn(R"re("(\w+)")re");
        lunQuery = "<LUN.QUERY>";
        for (std::sregex_iterator p(json.begin(), json.end(), port), end; p != end; ++p) {
            const std::string targets = (*p)[2];
            for (std::sregex_iterator t(targets.begin(), targets.end(), wwn); t != end; ++t)
                lunQuery += "<TARGET.SPECIFIER AdapterPWWN=\"" + (*p)[1].str() + "\" TargetPWWN=\"" +
                            (*t)[1].str() + "\"/>";
        }
        lunQuery += "</LUN.QUERY>";
    }
    ~BigSan()
    {
        std::remove(path.c_str());
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The sanitizers' allocator keeps freed memory in quarantine and ends the
// process when the system refuses it memory: the bound is theirs to break.
#ifdef QUILL_SANITIZED
#define SKIP_UNDER_SANITIZERS()                                                                              \
    GTEST_SKIP() << "the sanitizers' allocator does not live within a memory bound"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

bool startAgent(Agent& agent, const BigSan& san, const char* mib)
{
    AgentOptions o;
    o.san = san.path;
    o.args = {"-m", mib};
    return agent.start(o);
}

} // namespace

// A response that outgrows the bound ends after what was written, without
// its closing line, traced; the agent and a request beside it go on.
TEST(AgentMemory, BoundEndsOnlyTheResponseThatOverrunsIt)
{
    SKIP_UNDER_SANITIZERS();
    BigSan san;
    long from = logSize();
    Agent agent;
    ASSERT_TRUE(startAgent(agent, san, "16"));
    std::string cut = postDocument(agent.port(), document(san.lunQuery));
    EXPECT_TRUE(startsWith(cut, kResponseHead)) << cut.substr(0, 200);
    EXPECT_EQ(cut.find("</QUILL.RESPONSE>"), std::string::npos);
    EXPECT_TRUE(completeResponse(exchange(agent.port(), get())));
    EXPECT_TRUE(waitForLogLines(from, agent.pid(),
                                "ERR : child: memory bound of 16 MiB reached, response cut.", 1, 5000));
    EXPECT_EQ(agent.stop(), 0);
}

// Six such queries in one request fit a bound of about two, because each
// query's records go once its answer is written; the answer is whole.
TEST(AgentMemory, EachQueryIsFreedOnceItsAnswerIsWritten)
{
    SKIP_UNDER_SANITIZERS();
    BigSan san;
    Agent agent;
    ASSERT_TRUE(startAgent(agent, san, "40"));
    std::string queries;
    for (int i = 0; i < 6; i++)
        queries += san.lunQuery;
    std::string r = postDocument(agent.port(), document(queries));
    EXPECT_TRUE(completeResponse(r)) << r.substr(r.size() > 200 ? r.size() - 200 : 0);
    EXPECT_EQ(count(r, "<FCPTARGET.LUNINFO"), 6u * 1024u);
    EXPECT_EQ(agent.stop(), 0);
}
