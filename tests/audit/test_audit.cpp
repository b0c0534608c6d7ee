// The redundancy rule on the path sets that matter.
#include <gtest/gtest.h>

#include <vector>

#include "audit.h"

namespace {

constexpr int U = AUDIT_STATE_UNKNOWN, UP = AUDIT_STATE_UP, DN = AUDIT_STATE_DOWN;

struct Case {
    const char* name;
    std::vector<AuditPath> paths;
    const char* text;
    // Being flagged is the wider verdict: the degraded row is flagged though it has no single
    // point of failure.
    bool flagged, spof;
    // Paths of unknown state count as up, so two uncertain paths still expect 2.
    unsigned up;
};

// Two adapter ports in fabrics A and B, each to its own target port: the
// textbook dual-fabric LUN, with one state or another.
std::vector<AuditPath> dual(int s1, int s2)
{
    // Ports, fabrics and targets all differ, so a verdict other than redundant can come only from
    // the states.
    return {{"p1", "fabA", "t1", s1}, {"p2", "fabB", "t2", s2}};
}

TEST(Audit, Verdicts)
{
    // Where paths share something, the text names what is shared: two adapter ports on one fabric
    // and target give "one fabric, one target port".
    const Case cases[] = {
        {"no state: judged as cabled", dual(U, U), "redundant", false, false, 2},
        {"both up", dual(UP, UP), "redundant", false, false, 2},
        {"one fabric down", dual(UP, DN), "single path", true, true, 1},
        {"both down", dual(DN, DN), "no path up", true, true, 0},
        {"single path", {{"p1", "fabA", "t1", U}}, "single path", true, true, 1},
        {"one of four down: degraded",
         {{"p1", "fabA", "t1", UP},
          {"p1", "fabA", "t3", DN},
          {"p2", "fabB", "t2", UP},
          {"p2", "fabB", "t4", UP}},
         "degraded",
         true,
         false,
         3},
        {"shared fabric and target",
         {{"p1", "fabA", "t1", U}, {"p2", "fabA", "t1", U}},
         "one fabric, one target port",
         true,
         true,
         2},
        {"one adapter port",
         {{"p1", "fabA", "t1", U}, {"p1", "fabA", "t2", U}},
         "one adapter port, one fabric",
         true,
         true,
         2},
        {"outside a fabric is not one fabric",
         {{"p1", "", "t1", U}, {"p2", "", "t2", U}},
         "redundant",
         false,
         false,
         2},
        {"no path", {}, "no path", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuditResult r;
        // The row without paths passes a count of 0 and still succeeds; a verdict is expected, not
        // an error.
        ASSERT_EQ(audit_judge(c.paths.data(), c.paths.size(), &r), 0);
        EXPECT_STREQ(r.text, c.text);
        EXPECT_EQ(audit_flagged(&r), c.flagged);
        EXPECT_EQ(audit_singlePointOfFailure(&r), c.spof);
        EXPECT_EQ(r.pathsUp, c.up);
        // The total includes down paths: the degraded row expects 4 paths with 3 up.
        EXPECT_EQ(r.paths, c.paths.size());
    }
}

TEST(Audit, CountsSpanAllPaths)
{
    AuditResult r;
    auto paths = dual(UP, DN);
    ASSERT_EQ(audit_judge(paths.data(), paths.size(), &r), 0);
    // The path through p2 is down, yet its port, fabric and target are counted, so these numbers
    // describe the cabling and not what works now.
    EXPECT_EQ(r.ports, 2u);
    EXPECT_EQ(r.fabrics, 2u);
    EXPECT_EQ(r.targets, 2u);
    // A null array with a nonzero count is refused.
    EXPECT_EQ(audit_judge(nullptr, 1, &r), -1);
}

TEST(Audit, StateWords)
{
    EXPECT_EQ(audit_stateOfWord("online"), AUDIT_STATE_UP);
    EXPECT_EQ(audit_stateOfWord("linkdown"), AUDIT_STATE_DOWN);
    EXPECT_EQ(audit_stateOfWord("offline"), AUDIT_STATE_DOWN);
    EXPECT_EQ(audit_stateOfWord(""), AUDIT_STATE_UNKNOWN);
}

} // namespace
