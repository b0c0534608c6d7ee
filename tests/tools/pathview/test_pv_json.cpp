// pathview -J (the model as JSON) and -d (the changes between two scans).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pv_json.h"
#include "pv_views.h"
#include "test_pv_support.h"

using json = nlohmann::ordered_json;

namespace {

// Checks the JSON model and the comparison of two scans against results worked out by hand from
// small sets of lines. A test builds one or two PvModel objects, sets adapter states where it
// needs them, and hands over topology, line array and line count together, through modelOf for one
// scan or in a PvScan for each side of a comparison. The three come from one PvModel, which frees
// them when it goes, so it must outlive whatever points at them. kBefore is the shared first scan,
// so an edit to one of its lines moves expectations in several tests.
json modelOf(const PvModel& m)
{
    return pv_modelJson(m.topo(), m.lines(), m.count());
}

// The state goes straight into the entry of the adapter port, so the model's line array gets no
// state line from it. ASSERT_NE returns from this helper only: for an unknown WWN the failure is
// recorded and the calling test goes on without the state.
void setState(const PvModel& m, const char* wwn, const char* state)
{
    HBAEntry* hba = pvGet<HBAEntry>(m.topo()->hbaTable, wwn);
    ASSERT_NE(hba, nullptr) << wwn;
    hba->state = state; // the callers pass texts that outlive the model
}

// One host, two adapter ports in two fabrics, two target ports of one
// array; LUN ...a1 and ...b1 behind both target ports.
const char* const kBefore = "a 2100000000000c01,hostC\n"
                            "a 2100000000000c02,hostC\n"
                            "A 2100000000000c01,1000000000000f01\n"
                            "A 2100000000000c02,1000000000000f02\n"
                            "t 2100000000000c01,5000000000000a01\n"
                            "t 2100000000000c02,5000000000000a02\n"
                            "f 5000000000000a01,ARRAY\n"
                            "f 5000000000000a02,ARRAY\n"
                            "l 5000000000000a01,600000000000000000000000000000a1\n"
                            "l 5000000000000a02,600000000000000000000000000000a1\n"
                            "l 5000000000000a01,600000000000000000000000000000b1\n"
                            "l 5000000000000a02,600000000000000000000000000000b1\n"
                            "L 600000000000000000000000000000a1,(10.00 GB)\n"
                            "L 600000000000000000000000000000b1,(10.00 GB)\n"
                            "F 600000000000000000000000000000a1,5000000000000a01:0000000000000000\n"
                            "F 600000000000000000000000000000a1,5000000000000a02:0000000000000000\n"
                            "F 600000000000000000000000000000b1,5000000000000a01:0001000000000000\n"
                            "F 600000000000000000000000000000b1,5000000000000a02:0001000000000000\n"
                            "P 5000000000000a01:0000000000000000,/dev/sda\n"
                            "P 5000000000000a02:0000000000000000,/dev/sdb\n"
                            "P 5000000000000a01:0001000000000000,/dev/sdc\n"
                            "P 5000000000000a02:0001000000000000,/dev/sdd\n"
                            "x 2100000000000c01,/dev/sda\n"
                            "x 2100000000000c02,/dev/sdb\n"
                            "x 2100000000000c01,/dev/sdc\n"
                            "x 2100000000000c02,/dev/sdd\n";

// The array unmapped ...a1 from its second port (a path lost), ...b1 grew
// to 20 GB, ...d1 is new; the test also takes the second adapter port down.
std::string after()
{
    // Each text below must stand in kBefore letter for letter. If find missed, it would return
    // npos and erase would throw std::out_of_range.
    std::string s = kBefore;
    // The four lines of the path go together: l and F place ...a1 behind target port a02, P and x
    // tie that key to /dev/sdb and to adapter port c02.
    for (const char* gone :
         {"l 5000000000000a02,600000000000000000000000000000a1\n",
          "F 600000000000000000000000000000a1,5000000000000a02:0000000000000000\n",
          "P 5000000000000a02:0000000000000000,/dev/sdb\n", "x 2100000000000c02,/dev/sdb\n"})
        s.erase(s.find(gone), strlen(gone));
    // 13 is the length of the searched text. The leading b1 is needed because ...a1 has the same
    // capacity text on the line before.
    s.replace(s.find("b1,(10.00 GB)"), 13, "b1,(20.00 GB)");
    // The new LUN takes number 0002, which neither target port uses yet, so its keys cannot
    // collide with those of ...a1 (0000) and ...b1 (0001).
    return s + "l 5000000000000a01,600000000000000000000000000000d1\n"
               "l 5000000000000a02,600000000000000000000000000000d1\n"
               "L 600000000000000000000000000000d1,(>= 2048.00 GB)\n"
               "F 600000000000000000000000000000d1,5000000000000a01:0002000000000000\n"
               "F 600000000000000000000000000000d1,5000000000000a02:0002000000000000\n"
               "P 5000000000000a01:0002000000000000,/dev/sde\n"
               "P 5000000000000a02:0002000000000000,/dev/sdf\n"
               "x 2100000000000c01,/dev/sde\n"
               "x 2100000000000c02,/dev/sdf\n";
}

TEST(PvJson, ModelCarriesPathsDevicesStatesAndVerdicts)
{
    // Adapter port c01 sees LUN a1 through two target ports: each path gets
    // the device of its own LUN key, not the first device of the port. A
    // LUN without a LUID (no F line) is listed by its key, not audited.
    PvModel m(std::string(kBefore) + "t 2100000000000c01,5000000000000a02\n"
                                     "P 5000000000000a02:0000000000000000,/dev/sdx\n"
                                     "x 2100000000000c01,/dev/sdx\n"
                                     "P 5000000000000a01:000c000000000000,/dev/sdy\n"
                                     "x 2100000000000c01,/dev/sdy\n");
    // The states must be set before the document is made: with c02 on linkdown, its path is
    // expected as down further below, while both paths through c01 count as up.
    setState(m, "2100000000000c01", "online");
    setState(m, "2100000000000c02", "linkdown");
    json doc = modelOf(m);
    ASSERT_EQ(doc["hosts"].size(), 1u);
    const json& host = doc["hosts"][0];
    EXPECT_EQ(host["name"], "hostC");
    EXPECT_EQ(host["adapterPorts"][1]["state"], "linkdown");
    // No line gives a speed, so the member is there with the value null.
    EXPECT_EQ(host["adapterPorts"][1]["speed"], nullptr);
    ASSERT_EQ(host["luns"].size(), 3u);

    const json& a1 = host["luns"][0];
    EXPECT_EQ(a1["luid"], "600000000000000000000000000000a1");
    // 10 * 1073741824 = 10737418240 bytes. The raw string needs its J delimiter because the
    // capacity text holds a closing parenthesis followed by a quote, which would end a plain raw
    // string. An ordered_json object also compares the order of its members, so the order written
    // here is part of the check.
    EXPECT_EQ(a1["capacity"], json::parse(R"J({"text":"(10.00 GB)","bytes":10737418240,"atLeast":false})J"));
    // The devices stand in the order of their P lines, which puts sdx last; the paths below are
    // grouped by adapter port, so there sdx comes before sdb.
    EXPECT_EQ(a1["devices"], json::parse(R"(["/dev/sda","/dev/sdb","/dev/sdx"])"));
    // The key a02:0000000000000000 has two devices, sdb and sdx. Their x lines decide: sdb goes
    // through c02 and sdx through c01, so each of the two paths to a02 gets its own device.
    EXPECT_EQ(a1["paths"], json::parse(R"([
      {"adapterPort":"2100000000000c01","targetPort":"5000000000000a01","fabric":"1000000000000f01","state":"up","device":"/dev/sda"},
      {"adapterPort":"2100000000000c01","targetPort":"5000000000000a02","fabric":"1000000000000f01","state":"up","device":"/dev/sdx"},
      {"adapterPort":"2100000000000c02","targetPort":"5000000000000a02","fabric":"1000000000000f02","state":"down","device":"/dev/sdb"}])"));
    // Three paths, two up; those two share adapter port and fabric.
    EXPECT_EQ(a1["audit"], json::parse(R"({"paths":3,"pathsUp":2,"adapterPorts":2,"fabrics":2,"targetPorts":2,
      "verdict":"one adapter port, one fabric","flagged":true,"singlePointOfFailure":true})"));

    // The LUN known only by its key comes after the two that have a LUID.
    const json& keyed = host["luns"][2];
    EXPECT_EQ(keyed["luid"], nullptr);
    EXPECT_EQ(keyed["lunKey"], "5000000000000a01:000c000000000000");
    EXPECT_EQ(keyed["devices"], json::parse(R"(["/dev/sdy"])"));
    EXPECT_EQ(keyed["audit"]["verdict"], "not audited");
    // ...b1 is flagged as well, since c01 is the only adapter port still up in front of it. The
    // keyed LUN counts under notAudited and is left out of the 2 in luns.
    EXPECT_EQ(doc["audit"], json::parse(R"({"hosts":1,"luns":2,"flagged":2,"notAudited":1})"));
}

TEST(PvJson, TextsPassTheTextRuleAndNamesSplitAtTheQualifier)
{
    // A Latin-1 byte and a control character in a product id, a host
    // name qualified by sanscan; the document must still be valid UTF-8.
    PvModel m("a 2100000000000c01,fchost1@10.0.0.5:8320\n"
              "t 2100000000000c01,5000000000000a01\n"
              "f 5000000000000a01,AR\x01R\xe9Y\n"
              "l 5000000000000a01,600000000000000000000000000000a1\n"
              "L 600000000000000000000000000000a1,(>= 2048.00 GB)\n");
    json doc = modelOf(m);
    // The name stops before the @, while identity keeps the whole text, so hosts of one name
    // behind different qualifiers can still be told apart.
    EXPECT_EQ(doc["hosts"][0]["name"], "fchost1");
    EXPECT_EQ(doc["hosts"][0]["identity"], "fchost1@10.0.0.5:8320");
    // The byte 01 is dropped and the Latin-1 byte E9 becomes U+00E9, two bytes in UTF-8.
    EXPECT_EQ(doc["targets"][0]["product"], "ARR\u00e9Y");
    // 2048 * 1073741824 = 2199023255552. The >= in the text sets atLeast, as the number is then a
    // lower bound.
    EXPECT_EQ(doc["hosts"][0]["luns"][0]["capacity"],
              json::parse(R"J({"text":"(>= 2048.00 GB)","bytes":2199023255552,"atLeast":true})J"));
    // dump() throws on a string that is not valid UTF-8, so this one call checks every text in the
    // document.
    EXPECT_NO_THROW(doc.dump());
}

TEST(PvJson, DiffReportsEveryChangeLostRedundancyFirst)
{
    PvModel before(kBefore), later(after());
    // Both ports start online, so c02 is the one state that differs between the scans; c01 is
    // online in both and must not be reported.
    for (const char* wwn : {"2100000000000c01", "2100000000000c02"})
        setState(before, wwn, "online");
    setState(later, "2100000000000c01", "online");
    setState(later, "2100000000000c02", "linkdown");
    PvScan b {before.topo(), before.lines(), before.count()};
    PvScan a {later.topo(), later.lines(), later.count()};
    // Starting at -1 keeps a status that was never assigned from passing for a result.
    int status = -1;
    std::string text = PvModel::capture([&](FILE* out) { status = pv_printDiff(out, &b, &a, 0); });
    // A comparison with changes gives 7 here; the one without changes in the next test gives 0.
    EXPECT_EQ(status, 7);
    // The two LUNs lose redundancy for different reasons: ...a1 lost its path through c02, while
    // ...b1 still has both paths but one of them is down with c02. ...b1 therefore appears twice,
    // for its verdict and for its capacity. The new LUN has no earlier verdict to fall from, and
    // its paths are not reported one by one. That makes 2 + 1 + 1 + 1 + 1 = 6 changes.
    EXPECT_EQ(text,
              "hostC: lost redundancy of LUN 600000000000000000000000000000a1: redundant -> single path\n"
              "hostC: lost redundancy of LUN 600000000000000000000000000000b1: redundant -> single path\n"
              "hostC: changed state of adapter port 2100000000000c02: online -> linkdown\n"
              "hostC: lost path 2100000000000c02:5000000000000a02 of LUN "
              "600000000000000000000000000000a1 (/dev/sdb)\n"
              "hostC: changed capacity of LUN 600000000000000000000000000000b1: (10.00 GB) -> (20.00 GB)\n"
              "hostC: added LUN 600000000000000000000000000000d1 (>= 2048.00 GB) /dev/sde /dev/sdf\n"
              "6 changes, 2 LUNs lost redundancy\n");

    // The same changes as JSON, in the same order.
    PvModelJson modelBefore(before.topo(), before.lines(), before.count());
    PvModelJson modelAfter(later.topo(), later.lines(), later.count());
    json diff = pv_diffJson(modelBefore, modelAfter);
    EXPECT_EQ(diff["changed"], true);
    EXPECT_EQ(diff["summary"], json::parse(R"({"changes":6,"lostRedundancy":2})"));
    std::string kinds;
    // The entries for a lost path and an added LUN carry no field, so value() puts "-" in its
    // place; a plain get would throw there.
    for (const json& c : diff["changes"])
        kinds += c["change"].get<std::string>() + "/" + c["what"].get<std::string>() + "/" +
                 c.value("field", std::string("-")) + "\n";
    EXPECT_EQ(kinds, "lost redundancy/LUN/verdict\nlost redundancy/LUN/verdict\nchanged/adapter port/state\n"
                     "lost/path/-\nchanged/LUN/capacity\nadded/LUN/-\n");
    EXPECT_EQ(diff["changes"][0]["host"], "hostC");
    // Entry 4 is the capacity change: 20 * 1073741824 = 21474836480, more than 32 bits hold.
    EXPECT_EQ(diff["changes"][4]["new"]["bytes"], 21474836480u);
}

TEST(PvJson, DiffOfOneScanInAnotherOrderIsEmpty)
{
    std::string reversed;
    std::string lines = kBefore;
    // Walks the text from its end, one line a turn. end stands just past a newline, so the search
    // starts at end - 2 to step over the line's own newline and find the one before it. This
    // relies on each line having some text before its newline.
    for (size_t end = lines.size(); end > 0;) {
        size_t start = lines.rfind('\n', end - 2);
        start = start == std::string::npos ? 0 : start + 1;
        reversed += lines.substr(start, end - start);
        end = start;
    }
    // Both models hold the same facts in a different order of reading, so the comparison has to
    // match entries by their identity and not by position.
    PvModel before(kBefore), again(reversed);
    PvScan b {before.topo(), before.lines(), before.count()};
    PvScan a {again.topo(), again.lines(), again.count()};
    int status = -1;
    std::string text = PvModel::capture([&](FILE* out) { status = pv_printDiff(out, &b, &a, 0); });
    EXPECT_EQ(status, 0);
    // Without changes even the summary line is left out.
    EXPECT_EQ(text, "");
}

TEST(PvJson, DiffNamesLostHostsSwitchesAndTargetPortsSeen)
{
    // hostE has a port but no targets, and the c line plugs c01 into core1. The later scan has
    // neither, so a host, a switch link and an attached port go missing at once.
    PvModel before(std::string(kBefore) + "a 2100000000000e01,hostE\n"
                                          "s 1000000000000f01,core1\n"
                                          "p 1000000000000f01,2000000000000f11\n"
                                          "c 2000000000000f11,2100000000000c01\n");
    PvModel later(std::string(kBefore) + "t 2100000000000c01,5000000000000a02\n"
                                         "s 1000000000000f01,core2\n"
                                         "p 1000000000000f01,2000000000000f11\n");
    PvScan b {before.topo(), before.lines(), before.count()};
    PvScan a {later.topo(), later.lines(), later.count()};
    std::string text = PvModel::capture([&](FILE* out) { pv_printDiff(out, &b, &a, 0); });
    // The single new t line yields three changes, because the l and F lines already put both LUNs
    // behind a02. The added paths show no device: sdb and sdd belong to c02. The switch keeps its
    // WWN, so its new name is one change and not a lost and an added switch. Changes of the fabric
    // follow those of the hosts.
    EXPECT_EQ(text,
              "hostC: changed switch of adapter port 2100000000000c01: core1 -> none\n"
              "hostC: added target 5000000000000a02 of adapter port 2100000000000c01\n"
              "hostC: added path 2100000000000c01:5000000000000a02 of LUN 600000000000000000000000000000a1\n"
              "hostC: added path 2100000000000c01:5000000000000a02 of LUN 600000000000000000000000000000b1\n"
              "hostE: lost host hostE (1 adapter port, 0 LUNs)\n"
              "fabric: changed name of switch 1000000000000f01: core1 -> core2\n"
              "fabric: lost attached port 2100000000000c01 of switch port 2000000000000f11\n"
              "7 changes, 0 LUNs lost redundancy\n");
}

} // namespace
