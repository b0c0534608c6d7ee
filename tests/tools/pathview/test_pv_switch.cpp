// pathview: the switch physical connectivity view.
#include <gtest/gtest.h>

#include <string>

#include "test_pv_support.h"

namespace {

// Compares the switch view byte for byte with text put together from heading() and port lines
// worked out by hand. The tests feed lines to a PvModel and read them back through switches(), so
// the blanks at the ends of lines count too. Switches come in the order of the hash table and not
// of the input, which is why the expected texts are not in line order. One test looks at the
// stored port number instead of the view.
const std::string kRule(76, '-');

// An empty name still leaves its blank, so such a heading reads "Switch", two blanks, then the WWN
// in brackets.
std::string heading(const std::string& name, const std::string& wwn)
{
    return kRule + "\nSwitch Physical Connectivity\n\nSwitch " + name + " [" + wwn + "]\n\n";
}

TEST(PvSwitch, PortsSortUnknownFirstAndNumbersPad)
{
    PvModel m("s 1000000000000011,core1\n"
              "p 1000000000000011,20000000000000c3\n"
              "p 1000000000000011,20000000000000b2\n"
              "p 1000000000000011,20000000000000a1\n"
              "p 1000000000000011,20000000000000f9\n"
              "p 1000000000000011,20000000000000e8\n"
              "p 1000000000000011,20000000000000d7\n"
              "p 1000000000000011,20000000000000b2\n" // repeat: listed once
              "n 20000000000000c3,123\n"
              "n 20000000000000b2,12\n"
              "n 20000000000000a1,5\n"
              "n 20000000000000d7,x9\n" // not a number: stays unknown
              "n 2000000000000fff,3\n"  // no p line: ignored
              "c 2000000000000fff,2100000000000001\n");
    // Known ports sort by value: as text, 12 and 123 would come before 5. Numbers are padded to
    // two places, and 123 simply runs wider. The unknown ports stand first, in another order than
    // their lines.
    EXPECT_EQ(m.switches(), heading("core1", "1000000000000011") + "Port ?? [20000000000000d7]: \n"
                                                                   "Port ?? [20000000000000e8]: \n"
                                                                   "Port ?? [20000000000000f9]: \n"
                                                                   "Port  5 [20000000000000a1]: \n"
                                                                   "Port 12 [20000000000000b2]: \n"
                                                                   "Port 123 [20000000000000c3]: \n");
}

TEST(PvSwitch, PortNumberReadsLikeUnsignedConversion)
{
    // Leading blanks and a plus sign are accepted and reading stops at the first character that is
    // no digit, so "7x" gives 7. A text without any digit at its start gives -1, the mark of an
    // unknown number.
    struct Case {
        const char* text;
        int32_t number;
    } cases[] = {
        {"7", 7}, {"  42", 42}, {"7x", 7}, {"+3", 3}, {"", -1}, {"abc", -1}, {"-", -1},
    };
    for (const Case& c : cases) {
        // The p line is needed to create the port, as an n line for a port without one is ignored.
        PvModel m(std::string("p 1000000000000011,2000000000000001\nn 2000000000000001,") + c.text + "\n");
        SwitchPortEntry* p = pvGet<SwitchPortEntry>(m.topo()->switchPortTable, "2000000000000001");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->portNumber, c.number) << '"' << c.text << '"';
    }
}

TEST(PvSwitch, AttachedLabelsOfEveryKind)
{
    // Labels follow the order of the c lines. The name 1000000000000013 shows up twice because two
    // different WWNs lead to it, the switch itself and its port ...31; repeats are dropped by WWN
    // and not by label. Target port ...02 is known from a t line alone, so its product is empty.
    PvModel m("a 2100000000000001,h\n"
              "f 5000000000000001,ARRAY1\n"
              "t 2100000000000001,5000000000000002\n"
              "s 1000000000000011,core1\n"
              "p 1000000000000011,2000000000000001\n"
              "p 1000000000000013,2000000000000031\n" // a switch without a name
              "n 2000000000000001,1\n"
              "c 2000000000000001,2100000000000001\n"
              "c 2000000000000001,1000000000000013\n"
              "c 2000000000000001,2000000000000031\n"
              "c 2000000000000001,5000000000000001\n"
              "c 2000000000000001,5000000000000002\n"
              "c 2000000000000001,0123456789abcdef\n"
              "c 2000000000000001,2100000000000001\n" // repeat: listed once
              "c 2000000000000031,2000000000000001\n");
    // Switch table order: 1000000000000011 (bucket 12) after 1000000000000013 (1).
    EXPECT_EQ(m.switches(),
              heading("", "1000000000000013") + "Port ?? [2000000000000031]: Switch[core1] \n" +
                  heading("core1", "1000000000000011") +
                  "Port  1 [2000000000000001]: HBA[2100000000000001] Switch[1000000000000013] "
                  "Switch[1000000000000013] Device[ARRAY1 5000000000000001] Device[ 5000000000000002] "
                  "UnknownWWN[0123456789abcdef] \n");
}

TEST(PvSwitch, SwitchesWithoutPortsAndOrderOfTheTable)
{
    // Text hash modulo 13: ...12 bucket 0, ...13 bucket 1, ...11 bucket 12.
    PvModel m("i 2100000000000001,1000000000000011\n"
              "s 1000000000000012,known only by name\n"
              "S 1000000000000013,1000000000000099\n");
    // An i, s or S line is enough to create a switch; without a p line it has no ports to list and
    // gets this text.
    std::string none = "<no information available>\n\n";
    EXPECT_EQ(m.switches(), heading("known only by name", "1000000000000012") + none +
                                heading("", "1000000000000013") + none + heading("", "1000000000000011") +
                                none);
}

TEST(PvSwitch, ManyAttachedPortsAreAllListed)
{
    // A loop port with far more attachments than a fixed line buffer holds.
    std::string lines = "p 1000000000000011,2000000000000001\nn 2000000000000001,0\n";
    std::string expected;
    for (int i = 0; i < 400; i++) {
        // Counting from 10000000 keeps eight digits, so each WWN has 16 characters. One label
        // takes 29, so the 400 of them make 11600 characters on one line.
        std::string w = "50000000" + std::to_string(10000000 + i);
        lines += "c 2000000000000001," + w + "\n";
        expected += "UnknownWWN[" + w + "] ";
    }
    PvModel m(lines);
    // Port number 0 is a real number and is printed as such, unlike an unknown one.
    EXPECT_EQ(m.switches(),
              heading("", "1000000000000011") + "Port  0 [2000000000000001]: " + expected + "\n");
}

TEST(PvSwitch, NullArgumentsPrintNothing)
{
    PvModel m("s 1000000000000011,x\n");
    // Each call has one null argument and one usable one, so both checks are exercised separately.
    EXPECT_EQ(PvModel::capture([&](FILE* out) {
                  pv_displayAllSwitchConnectivity(out, nullptr);
                  pv_displayAllSwitchConnectivity(nullptr, m.topo());
              }),
              "");
}

} // namespace
