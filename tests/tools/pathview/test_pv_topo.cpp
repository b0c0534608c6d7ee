// pathview: building the model from query-argument lines and the host trees.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>

#include "test_pv_support.h"
#include "pv_internal.h"

namespace {

// Builds models from query-argument lines and checks them as host trees in exact text, or through
// the table entries where the text cannot show the rule. The lines join step by step: t puts a
// target under an adapter port, l a LUN under a target, F maps a target port and LUN number to a
// LUID, P gives that key an OS device, and x names the adapter port the device goes through.
// Siblings come out in the reverse of their line order, hosts in the order of the hash table. The
// PvModel owns the topology, so entries fetched with pvGet are valid only while it lives.
const char kTwoPortHost[] = "a 2100000000000002,hostA\n"
                            "b 2100000000000002,/dev/fc1\n"
                            "A 2100000000000002,1000000000000002\n"
                            "a 2100000000000001,hostA\n"
                            "b 2100000000000001,/dev/fc0\n"
                            "A 2100000000000001,1000000000000001\n"
                            "t 2100000000000001,5000000000000001\n"
                            "f 5000000000000001,ARRAY1\n"
                            "i 2100000000000001,1000000000000011\n"
                            "s 1000000000000011,core1\n"
                            "p 1000000000000011,2000000000000001\n"
                            "c 2000000000000001,2100000000000001\n"
                            "l 5000000000000001,600a0b800001\n"
                            "L 600a0b800001,(10.00 GB)\n"
                            "F 600a0b800001,5000000000000001:0001000000000000\n"
                            "P 5000000000000001:0001000000000000,/dev/sdb\n"
                            "x 2100000000000001,/dev/sdb\n";

TEST(PvTree, TwoPortHostShowsEveryPrefixKind)
{
    PvModel m(kTwoPortHost);
    // Port ...02 is read first and so stands last. A node's bar runs on below it only while a
    // sibling follows, which is why the lines under the last port start with blanks. Port ...02 is
    // plugged into no switch, so its fabric line ends in the blank where (core1) stands for the
    // other port.
    EXPECT_EQ(m.trees(), "hostA\n"
                         "|--HBA [2100000000000001] /dev/fc0\n"
                         "|  |--Fabric [1000000000000001] (core1)\n"
                         "|     |--Device ARRAY1 [5000000000000001]\n"
                         "|     |  |--Lun 600a0b800001 (10.00 GB)\n"
                         "|     |     |--/dev/sdb\n"
                         "|     |--Switch core1 [1000000000000011]\n"
                         "|--HBA [2100000000000002] /dev/fc1\n"
                         "   |--Fabric [1000000000000002] \n"
                         "\n");
}

TEST(PvTree, OnePortWithoutFabricShowsSiblingsReversedAndEmptyFields)
{
    // No A line and no switch attachment: everything hangs under the port.
    // No b, f, L or s lines: those label parts stay empty.
    PvModel m("a 2100000000000001,solo\n"
              "i 2100000000000001,1000000000000011\n"
              "i 2100000000000001,1000000000000012\n"
              "t 2100000000000001,5000000000000001\n"
              "t 2100000000000001,5000000000000002\n"
              "l 5000000000000001,luid-1\n"
              "l 5000000000000001,luid-2\n"
              "l 5000000000000001,luid-1\n");
    // Devices stand above switches although the i lines come first, and each group is reversed.
    // luid-1 is given twice and listed once, in the place of its first line. An empty name leaves
    // two blanks before the bracket.
    EXPECT_EQ(m.trees(), "solo\n"
                         "|--HBA [2100000000000001] \n"
                         "   |--Device  [5000000000000002]\n"
                         "   |--Device  [5000000000000001]\n"
                         "   |  |--Lun luid-2 \n"
                         "   |  |--Lun luid-1 \n"
                         "   |--Switch  [1000000000000012]\n"
                         "   |--Switch  [1000000000000011]\n"
                         "\n");
}

// Repeats, letter case, 0x and colon spellings of WWNs and CR LF line
// ends all give the view of the canonical lines read once.
TEST(PvTree, RepeatsAndSpellingsGiveTheCanonicalView)
{
    // One line of each kind needed for a full chain from host to OS device, so that a spelling
    // missed in any join would make part of the tree disappear.
    const std::string canonical = "a 2100000000000001,h\n"
                                  "t 2100000000000001,500a000000000001\n"
                                  "i 2100000000000001,1000000000000011\n"
                                  "l 500a000000000001,600a0b80\n"
                                  "L 600a0b80,(1.00 GB)\n"
                                  "F 600a0b80,500a000000000001:0000000000000000\n"
                                  "P 500a000000000001:0000000000000000,/dev/sda\n"
                                  "x 2100000000000001,/dev/sda\n";
    PvModel once(canonical);
    const std::string expected = once.trees();
    // Pins the reference view itself; otherwise the cases below could all agree with a wrong one.
    ASSERT_EQ(expected, "h\n"
                        "|--HBA [2100000000000001] \n"
                        "   |--Device  [500a000000000001]\n"
                        "   |  |--Lun 600a0b80 (1.00 GB)\n"
                        "   |     |--/dev/sda\n"
                        "   |--Switch  [1000000000000011]\n"
                        "\n");
    // Only the WWNs are respelled. The LUID keeps its letters in each case, so nothing here says
    // how a LUID in upper case is treated.
    const struct {
        const char* what;
        std::string lines;
    } cases[] = {
        {"twice", canonical + canonical},
        {"upper case", "a 2100000000000001,h\n"
                       "t 2100000000000001,500A000000000001\n"
                       "i 2100000000000001,1000000000000011\n"
                       "l 500A000000000001,600a0b80\n"
                       "L 600a0b80,(1.00 GB)\n"
                       "F 600a0b80,500A000000000001:0000000000000000\n"
                       "P 500A000000000001:0000000000000000,/dev/sda\n"
                       "x 2100000000000001,/dev/sda\n"},
        {"0x and colons", "a 0x2100000000000001,h\n"
                          "t 21:00:00:00:00:00:00:01,0x500A000000000001\n"
                          "i 2100000000000001,10:00:00:00:00:00:00:11\n" +
                              canonical.substr(canonical.find("l "))},
        {"CR LF",
         [&] {
             std::string crlf;
             // The search sits in the loop condition, so nl is set before the body uses it. Text
             // after the last newline would be lost, but the canonical text ends in one.
             for (size_t at = 0, nl; (nl = canonical.find('\n', at)) != std::string::npos; at = nl + 1)
                 crlf += canonical.substr(at, nl - at) + "\r\n";
             return crlf;
         }()},
    };
    for (const auto& c : cases) {
        PvModel m(c.lines);
        EXPECT_EQ(m.trees(), expected) << c.what;
        // The lookup uses the canonical spelling, so it also shows under which key the port was
        // stored.
        EXPECT_EQ(vectorSize(pvGet<HBAEntry>(m.topo()->hbaTable, "2100000000000001")->devices), 1u) << c.what;
    }
}

TEST(PvTree, PortPluggedIntoSwitchTakesItsNameAndMissingFabric)
{
    PvModel m("a 2100000000000001,h\n"
              "a 2100000000000002,h\n"
              "A 2100000000000002,100000000000aaaa\n"
              "S 1000000000000011,100000000000ffff\n"
              "s 1000000000000011,edge7\n"
              "p 1000000000000011,2000000000000001\n"
              "p 1000000000000011,2000000000000002\n"
              "c 2000000000000001,2100000000000001\n"
              "c 2000000000000002,2100000000000002\n");
    // Port ...01 has no A line and takes ffff from the S line of the switch it is plugged into:
    // the c line leads to the switch port, the p line from there to the switch. Port ...02 keeps
    // the aaaa of its own A line, since the switch only fills in a missing fabric. Both get the
    // switch name edge7.
    EXPECT_EQ(m.trees(), "h\n"
                         "|--HBA [2100000000000002] \n"
                         "|  |--Fabric [100000000000aaaa] (edge7)\n"
                         "|--HBA [2100000000000001] \n"
                         "   |--Fabric [100000000000ffff] (edge7)\n"
                         "\n");
}

TEST(PvTree, UnitPathIsTheFirstThroughThisAdapterPort)
{
    // One logical unit behind two target ports of each of two adapter ports.
    PvModel m("a 2100000000000001,h\n"
              "a 2100000000000002,h\n"
              "t 2100000000000001,5000000000000001\n"
              "t 2100000000000001,5000000000000002\n"
              "t 2100000000000002,5000000000000001\n"
              "l 5000000000000001,U\n"
              "l 5000000000000002,U\n"
              "F U,5000000000000001:0000000000000000\n"
              "F U,5000000000000002:0000000000000000\n"
              "P 5000000000000001:0000000000000000,/dev/sdc\n"
              "P 5000000000000001:0000000000000000,/dev/sdd\n"
              "P 5000000000000001:0000000000000000,/dev/sde\n"
              "x 2100000000000002,/dev/sdc\n"
              "x 2100000000000001,/dev/sdd\n"
              "x 2100000000000001,/dev/sde\n"
              "x 2100000000000001,/dev/sdc\n"); // a later adapter for sdc loses
    // sdc belongs to adapter port ...02, whose x line came first, which leaves sdd and sde for
    // ...01, and sdd is the earlier. The path is chosen by unit and adapter port, not by target
    // port: sdd also shows under target ...02, although its P line names target ...01.
    EXPECT_EQ(m.trees(), "h\n"
                         "|--HBA [2100000000000002] \n"
                         "|  |--Device  [5000000000000001]\n"
                         "|     |--Lun U \n"
                         "|        |--/dev/sdc\n"
                         "|--HBA [2100000000000001] \n"
                         "   |--Device  [5000000000000002]\n"
                         "   |  |--Lun U \n"
                         "   |     |--/dev/sdd\n"
                         "   |--Device  [5000000000000001]\n"
                         "      |--Lun U \n"
                         "         |--/dev/sdd\n"
                         "\n");
}

// A logical unit with many paths (here through 20 adapter ports, two of
// them twice) shows under each port the first path through that port, as
// with few paths; ports of an unknown x line or none show no path.
TEST(PvTree, ManyPathsOfOneUnitEachUnderItsPort)
{
    std::string lines = "l 5000000000000001,U\nF U,5000000000000001:0000000000000000\n";
    // Two decimal digits after the 14 fixed ones make 16 characters, and the array has one more
    // for the terminator. This holds for i up to 99.
    auto port = [](int i) {
        char wwn[17];
        snprintf(wwn, sizeof wwn, "21000000000000%02d", i);
        return std::string(wwn);
    };
    for (int i = 0; i < 22; i++) {
        lines += "a " + port(i) + ",host\nt " + port(i) + ",5000000000000001\n";
        // Each port gets a device numbered like itself, so the expected path can be worked out
        // from the port. Ports 20 and 21 get the device as well, but no x line that ties it to
        // them.
        std::string dev = "/dev/sd" + std::to_string(i);
        lines += "P 5000000000000001:0000000000000000," + dev + "\n";
        if (i < 20)
            lines += "x " + port(i) + "," + dev + "\n"; // ports 20 and 21 have none
    }
    for (int i : {3, 7}) // a second, later path through ports 3 and 7
        lines += "P 5000000000000001:0000000000000000,/dev/late" + std::to_string(i) + "\nx " + port(i) +
                 ",/dev/late" + std::to_string(i) + "\n";
    // The x line names a port that has no a line. The device is a path of the unit all the same,
    // so the count below would catch it under any of the 22 ports.
    lines += "P 5000000000000001:0000000000000000,/dev/stray\nx 2199999999999999,/dev/stray\n";
    PvModel m(lines);
    std::string trees = m.trees();
    for (int i = 0; i < 22; i++) {
        // These ports have no b line, so the heading ends in a blank and its newline.
        std::string head = "|--HBA [" + port(i) + "] \n";
        size_t at = trees.find(head);
        ASSERT_NE(at, std::string::npos) << i;
        size_t end = trees.find("|--HBA [", at + head.size());
        // Cuts out what stands under one port, from its heading to the next. The last port has no
        // next heading, so its block runs to the end of the text.
        std::string block = trees.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (i < 20) {
            // The newline in the searched text keeps /dev/sd1 from matching /dev/sd10.
            EXPECT_NE(block.find("--/dev/sd" + std::to_string(i) + "\n"), std::string::npos) << block;
        }
        size_t paths = 0;
        for (size_t k = block.find("--/dev/"); k != std::string::npos; k = block.find("--/dev/", k + 1))
            paths++;
        // Ports 3 and 7 have two paths each and must still show one; together with the check
        // above, that one is the first.
        EXPECT_EQ(paths, i < 20 ? 1u : 0u) << block;
    }
}

TEST(PvTree, PathLinesWithoutTheirJoinAreIgnored)
{
    PvModel m("l 5000000000000001,U\n"
              "F U,5000000000000001:0000000000000000\n"
              "F V,5000000000000001:0000000000000001\n"
              "F U,5000000000000001:0000000000000001\n" // first LUID of a key wins
              "P 5000000000000001:0000000000000000,/dev/sda\n"
              "P 5000000000000001:0000000000000001,/dev/sdb\n"   // V has no l or L line
              "P 5000000000000001:0000000000000009,/dev/sdc\n"); // no F line
    LunEntry* u = pvGet<LunEntry>(m.topo()->lunTable, "U");
    ASSERT_NE(u, nullptr);
    // Only sda is left. The key ending in 1 went to V by the earlier F line, and U does not get it
    // back although V never becomes a LUN. The size is asserted first because the next line reads
    // element 0.
    ASSERT_EQ(pv_listSize(&u->paths), 1u);
    EXPECT_STREQ(pv_listAt<const char>(&u->paths, 0), "/dev/sda");
    EXPECT_EQ(pv_textMapGet(m.topo()->lunTable, "V"), nullptr);
}

TEST(PvTree, HostsFollowTheSevenBucketTableOrder)
{
    // Buckets of the text hash modulo 7: delta 1, alpha 3, charlie 6, bravo 6
    // (within a bucket, insertion order).
    PvModel m("a 2100000000000001,alpha\n"
              "a 2100000000000002,charlie\n"
              "a 2100000000000003,bravo\n"
              "a 2100000000000004,delta\n");
    // Reads the labels of the root nodes directly, in table order: delta is on the last line and
    // comes out first.
    std::string roots;
    for (unsigned i = 0; i < vectorSize(m.topo()->trees); i++)
        roots +=
            std::string(static_cast<Node*>(vectorElementAt(m.topo()->trees, static_cast<int>(i)))->label) +
            ";";
    EXPECT_EQ(roots, "delta;alpha;charlie;bravo;");
}

TEST(PvTree, OverlongNamesAreStoredAndLookedUpCut)
{
    // One character more than the 255 that are kept, so a limit that is off by one shows up.
    const std::string longHost(256, 'h');
    const std::string longDev = "/dev/" + std::string(251, 'd'); // 256 characters
    // The a and t lines carry WWNs of 20 digits that differ only after the 16th. Cut to 16 both
    // name 2100000000000001, so they must meet in one adapter port, the one the plain 16-digit
    // lines mean too.
    PvModel m("a 2100000000000001ffff," + longHost +
              "\n"
              "b 2100000000000001," +
              longDev +
              "\n"
              "t 2100000000000001eeee,5000000000000001\n"
              "A 2100000000000001,100000000000000100\n"
              "s 1000000000000011," +
              std::string(256, 's') +
              "\n"
              "p 1000000000000011,2000000000000001\n"
              "c 2000000000000001,2100000000000001\n"
              "l 5000000000000001," +
              std::string(200, 'u') +
              "\n"
              "L " +
              std::string(200, 'u') + "," + std::string(40, 'c') +
              "\n"
              "u 2100000000000001," +
              std::string(20, 'w') +
              "\n"
              "v 2100000000000001," +
              std::string(40, 'v') + "\n");
    Topology* t = m.topo();
    // A second entry here would mean that one line type cuts its WWN differently from the others.
    EXPECT_EQ(pv_textMapSize(t->hbaTable), 1u);
    HBAEntry* hba = pvGet<HBAEntry>(t->hbaTable, "2100000000000001");
    ASSERT_NE(hba, nullptr);
    EXPECT_EQ(vectorSize(hba->devices), 1u);
    EXPECT_EQ(std::string(hba->osDeviceName), longDev.substr(0, 255));
    // The A line gives 18 digits, and the last two are dropped.
    EXPECT_STREQ(hba->fabricName, "1000000000000001");
    EXPECT_EQ(std::string(hba->switchName), std::string(255, 's'));
    // Every field has its own limit: 15 characters for the state, 31 for the speed and the
    // capacity, 127 for a LUID, 255 for names.
    EXPECT_EQ(std::string(hba->state), std::string(15, 'w'));
    EXPECT_EQ(std::string(hba->speed), std::string(31, 'v'));
    // The lookup passes all 256 characters, so the key must be cut in the same way when searching
    // as when storing.
    ASSERT_NE(pvGet<HostEntry>(t->hostTable, longHost.c_str()), nullptr);
    LunEntry* u = pvGet<LunEntry>(t->lunTable, std::string(127, 'u').c_str());
    ASSERT_NE(u, nullptr);
    // The l and L lines both gave 200 characters for the LUID. The capacity is found here only
    // because both were cut to the same 127.
    EXPECT_EQ(std::string(u->capacity), std::string(31, 'c'));
    // Labels are cut to 255 characters.
    Node* root = static_cast<Node*>(vectorElementAt(t->trees, 0));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->label), longHost.substr(0, 255));
    ASSERT_NE(root->child, nullptr);
    // "HBA [2100000000000001] " takes 23 characters, which leaves 232 for the device name.
    EXPECT_EQ(std::string(root->child->label), ("HBA [2100000000000001] " + longDev).substr(0, 255));
    ASSERT_NE(root->child->child, nullptr);
    // The fabric label would need 27 characters before the switch name, 255 for the name and one
    // for the closing parenthesis, 283 in all.
    EXPECT_EQ(strlen(root->child->child->label), 255u);
}

TEST(PvTree, LongListsKeepFirstSeenOrderWithoutRepeats)
{
    // Enough units and attachments that the repeat checks use their index.
    std::string lines = "p 1000000000000011,2000000000000001\n";
    // The second pass repeats every line of the first, so a list that grew in it would come out
    // near twice the expected size.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < 3000; i++) {
            lines += "l 5000000000000001,luid" + std::to_string(i) + "\n";
            lines += "c 2000000000000001,50000000" + std::to_string(10000000 + i) + "\n";
            lines += "p 1000000000000011,20000000" + std::to_string(10000000 + i) + "\n";
        }
    PvModel m(lines);
    DeviceEntry* d = pvGet<DeviceEntry>(m.topo()->deviceTable, "5000000000000001");
    SwitchPortEntry* p = pvGet<SwitchPortEntry>(m.topo()->switchPortTable, "2000000000000001");
    SwitchEntry* s = pvGet<SwitchEntry>(m.topo()->switchTable, "1000000000000011");
    ASSERT_TRUE(d && p && s);
    ASSERT_EQ(vectorSize(d->luns), 3000u);
    ASSERT_EQ(vectorSize(p->attached), 3000u);
    // One more than the others: the port on the very first line is not among the 3000 made in the
    // loop.
    ASSERT_EQ(vectorSize(s->ports), 3001u);
    // Takes samples at 0, 997, 1994 and 2991, enough to show that the order of the first pass was
    // kept.
    for (int i = 0; i < 3000; i += 997) {
        EXPECT_EQ(std::string(static_cast<LunEntry*>(vectorElementAt(d->luns, i))->luid),
                  "luid" + std::to_string(i));
        EXPECT_EQ(std::string(static_cast<char*>(vectorElementAt(p->attached, i))),
                  "50000000" + std::to_string(10000000 + i));
    }
}

TEST(PvTree, NullOrOddArgumentsAreHarmless)
{
    // Without a line array there is no topology at all, whereas an array without a usable line, as
    // below, gives an empty one.
    EXPECT_EQ(pv_buildTopology(nullptr, 0), nullptr);
    QueryArgument odd[3] = {};
    // None of these three types may be used as an index or matched to a line letter, and the array
    // passed below has a null entry between them.
    odd[0].type = -5;
    odd[1].type = 17;
    odd[2].type = 1000;
    QueryArgument* refs[4] = {&odd[0], nullptr, &odd[1], &odd[2]};
    Topology* t = pv_buildTopology(refs, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(vectorSize(t->trees), 0u);
    // This topology was built without a PvModel, so the test frees it itself. The arguments stay
    // on the stack: destroying a topology leaves its lines to their owner.
    pv_destroyTopology(t);
}

TEST(PvTree, RandomLinesNeverBreakTheModel)
{
    // Lines of every letter with random bytes, commas and lengths up to the
    // reader's 511-character pieces; the sanitizer build checks the memory.
    std::mt19937 rng(20240611);
    const char letters[] = "atibAsSflLpcnFPx";
    const char alphabet[] = "0123456789abcdef,:- \r\t\x80\xff";
    for (int round = 0; round < 40; round++) {
        std::string text;
        for (int line = 0; line < 200; line++) {
            // 16 is the number of letters in the array without its terminator. It has to change
            // with the array, or a new letter is never drawn.
            text += letters[rng() % 16];
            // About a quarter of the lines may reach 519 characters and so run past one reader
            // piece; the rest stay below 40.
            size_t len = rng() % 4 == 0 ? rng() % 520 : rng() % 40;
            // One character in five, roughly, is any byte at all, newline and NUL included, so a
            // line can also break in the middle. The others come from the characters that WWNs,
            // keys and separators are made of, which gets more lines past the parser and into the
            // model.
            for (size_t i = 0; i < len; i++)
                text +=
                    rng() % 5 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
            text += '\n';
        }
        PvModel m(text);
        ASSERT_NE(m.topo(), nullptr);
        // Both views are rendered because that walks the lists and links just built. Their text
        // cannot be predicted and is dropped.
        std::string out = m.trees() + m.switches();
        (void)out;
    }
}

} // namespace

// A LUN without a LUID (P lines whose key no F line names) stands under its
// target port by LUN number, with the capacity an L line gives its key and
// its device (the key of that L line in any spelling of its WWN); without
// such an L line it has no capacity.
TEST(PvTree, LunsWithoutLuidStayUnderTheirTarget)
{
    // Three keys without an F line: two behind the target of the t line, one behind a target that
    // appears nowhere else. The L line spells its key in upper case, the P line in lower case.
    PvModel m("a 2100000000000001,h\n"
              "t 2100000000000001,500a000000000001\n"
              "L 500A000000000001:000C000000000000,(10.00 GB)\n"
              "P 500a000000000001:000c000000000000,/dev/sdc\n"
              "P 500a000000000001:000d000000000000,/dev/sdd\n"
              "P 500a000000000009:0000000000000000,/dev/sdz\n"
              "x 2100000000000001,/dev/sdc\n"
              "x 2100000000000001,/dev/sdd\n");
    // The label shows only the LUN number of the key, as the target's WWN already stands on the
    // line above. The LUN with number ...0d has no L line, so its label ends in a blank.
    EXPECT_EQ(m.trees(), "h\n"
                         "|--HBA [2100000000000001] \n"
                         "   |--Device  [500a000000000001]\n"
                         "      |--Lun <no LUID> 000d000000000000 \n"
                         "      |  |--/dev/sdd\n"
                         "      |--Lun <no LUID> 000c000000000000 (10.00 GB)\n"
                         "         |--/dev/sdc\n"
                         "\n");
    // Not among the LUNs by LUID; the one behind a target no line names
    // is kept, in no target's list.
    EXPECT_EQ(pv_textMapSize(m.topo()->lunTable), 0u);
    // All three keys are counted, including the one behind 500a000000000009, which the tree does
    // not show.
    EXPECT_EQ(pv_textMapSize(m.topo()->keyedLunTable), 3u);
    // The lower-case key finds the LUN and its capacity, so the upper-case L line did not create a
    // second entry.
    auto* lun = pvGet<LunEntry>(m.topo()->keyedLunTable, "500a000000000001:000c000000000000");
    ASSERT_NE(lun, nullptr);
    EXPECT_STREQ(pv_lunName(lun), "500a000000000001:000c000000000000");
    EXPECT_STREQ(lun->capacity, "(10.00 GB)");
}

// State lines: the adapter port's state and speed, and each target port's
// state as that adapter port sees it; the tree marks what is not online,
// and nothing at all without state lines.
TEST(PvTree, StatesAreKeptPerAdapterPortAndMarkedWhenNotOnline)
{
    const std::string lines = "a 2100000000000001,h\n"
                              "t 2100000000000001,500a000000000001\n"
                              "t 2100000000000001,500a000000000002\n";
    // An r line names the adapter port and the target port, joined by a colon. The state belongs
    // to that pair, so another adapter port may see the same target differently.
    PvModel m(lines + "u 2100000000000001,linkdown\n"
                      "v 2100000000000001,8 Gbit/sec\n"
                      "r 2100000000000001:500a000000000001,online\n"
                      "r 2100000000000001:500A000000000002,12\n");
    HBAEntry* hba = pvGet<HBAEntry>(m.topo()->hbaTable, "2100000000000001");
    ASSERT_NE(hba, nullptr);
    EXPECT_STREQ(hba->state, "linkdown");
    EXPECT_STREQ(hba->speed, "8 Gbit/sec");
    EXPECT_STREQ(pv_targetState(hba, "500a000000000001"), "online");
    EXPECT_STREQ(pv_targetState(hba, "500a000000000002"), "12");
    // A target port without an r line gives an empty text and not null, so callers can compare or
    // print the result directly.
    EXPECT_STREQ(pv_targetState(hba, "500a000000000003"), "");
    // A state other than online is shown as it was given, even a bare number such as 12. Two
    // blanks stand before [linkdown] because the empty device name keeps its own. The speed is
    // stored but not shown.
    EXPECT_EQ(m.trees(), "h\n"
                         "|--HBA [2100000000000001]  [linkdown]\n"
                         "   |--Device  [500a000000000002] [12]\n"
                         "   |--Device  [500a000000000001]\n"
                         "\n");
    // An online port among state lines, and no state lines at all.
    PvModel up(lines + "u 2100000000000001,online\n");
    PvModel none(lines);
    // An online port gets no mark, so the tree alone cannot tell "online" from "not reported";
    // withStates, checked next, keeps that apart.
    EXPECT_EQ(up.trees(), none.trees());
    EXPECT_EQ(none.topo()->withStates, 0);
    EXPECT_STREQ(pv_targetState(nullptr, "500a000000000001"), "");
}

// Line files viewed together: each file's unqualified devices go with its
// own hosts, a host name two files report becomes NAME@FILE, and one
// stream that names one device for two hosts says so.
TEST(PvTree, SourcesKeepTheirDevicesAndHostsApart)
{
    using Sources = std::vector<std::pair<std::string, std::string>>;
    // Everything but the host name and the adapter port is the same in each text, down to the
    // device name, so nothing except host or source can tell the two /dev/sda apart.
    auto host = [](const char* name, const char* port) {
        return std::string("a ") + port + "," + name + "\nt " + port +
               ",500a000000000001\n"
               "l 500a000000000001,600a0001\n"
               "F 600a0001,500a000000000001:0000000000000000\n"
               "P 500a000000000001:0000000000000000,/dev/sda\n"
               "x " +
               port + ",/dev/sda\n";
    };
    PvModel apart(Sources {{"s1", host("h1", "2100000000000001")}, {"s2", host("h2", "2100000000000002")}});
    EXPECT_EQ(apart.warnings(), "");
    LunEntry* lun = pvGet<LunEntry>(apart.topo()->lunTable, "600a0001");
    ASSERT_NE(lun, nullptr);
    // Both sources name the same LUID and key, so they share one LUN. Its two paths stay distinct
    // because each device name gets its host in front; as plain /dev/sda they would be the same
    // text twice.
    ASSERT_EQ(pv_listSize(&lun->paths), 2u);
    EXPECT_STREQ(pv_listAt<const char>(&lun->paths, 0), "h1:/dev/sda");
    EXPECT_STREQ(pv_listAt<const char>(&lun->paths, 1), "h2:/dev/sda");

    PvModel clones(Sources {{"s1", host("localhost", "2100000000000001")},
                            {"s2", host("localhost", "2100000000000002")}});
    // With one host name in two sources, both are renamed, the first as well, and the plain name
    // must then find nothing.
    EXPECT_NE(pvGet<HostEntry>(clones.topo()->hostIndex, "localhost@s1"), nullptr);
    EXPECT_NE(pvGet<HostEntry>(clones.topo()->hostIndex, "localhost@s2"), nullptr);
    EXPECT_EQ(pvGet<HostEntry>(clones.topo()->hostIndex, "localhost"), nullptr);
    lun = pvGet<LunEntry>(clones.topo()->lunTable, "600a0001");
    ASSERT_NE(lun, nullptr);
    // The device takes the qualified host name, or the two paths would again be alike.
    EXPECT_STREQ(pv_listAt<const char>(&lun->paths, 1), "localhost@s2:/dev/sda");

    // A single string is one source, so nothing marks where the lines of h1 end and those of h2
    // begin. Both x lines claim /dev/sda, for ports of different hosts, and that conflict gives
    // the warning.
    PvModel merged(host("h1", "2100000000000001") + host("h2", "2100000000000002"));
    EXPECT_EQ(merged.warnings(), "pathview: hosts h1 and h2 both name an OS device /dev/sda: the lines do "
                                 "not tell them apart\n");
}
