// The kernel's sysfs texts and the LUN conversions.
#include "lfc.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(LfcText, PortTypesAndStates)
{
    // The texts keep the newline that sysfs puts at their end, so the parsers must accept it.
    struct Case {
        const char* text;
        HBA_UINT32 value;
    };
    const Case types[] = {
        {"Unknown\n", HBA_PORTTYPE_UNKNOWN},
        {"Other\n", HBA_PORTTYPE_OTHER},
        {"Not Present\n", HBA_PORTTYPE_NOTPRESENT},
        {"NPort (fabric via point-to-point)\n", HBA_PORTTYPE_NPORT},
        {"NLPort (fabric via loop)\n", HBA_PORTTYPE_NLPORT},
        {"LPort (private loop)\n", HBA_PORTTYPE_LPORT},
        {"Point-To-Point (direct nport connection)\n", HBA_PORTTYPE_PTP},
        {"NPIV VPORT\n", HBA_PORTTYPE_NPORT},
        {"something new\n", HBA_PORTTYPE_UNKNOWN},
        {"", HBA_PORTTYPE_UNKNOWN},
    };
    for (const Case& c : types)
        EXPECT_EQ(lfc_parsePortType(c.text), c.value) << c.text;
    // The kernel knows more states than the HBA API has values for; Blocked, Marginal, Not Present
    // and Deleted all become unknown.
    const Case states[] = {
        {"Online\n", HBA_PORTSTATE_ONLINE},     {"Offline\n", HBA_PORTSTATE_OFFLINE},
        {"Bypassed\n", HBA_PORTSTATE_BYPASSED}, {"Diagnostics\n", HBA_PORTSTATE_DIAGNOSTICS},
        {"Linkdown\n", HBA_PORTSTATE_LINKDOWN}, {"Error\n", HBA_PORTSTATE_ERROR},
        {"Loopback\n", HBA_PORTSTATE_LOOPBACK}, {"Blocked\n", HBA_PORTSTATE_UNKNOWN},
        {"Marginal\n", HBA_PORTSTATE_UNKNOWN},  {"Not Present\n", HBA_PORTSTATE_UNKNOWN},
        {"Deleted\n", HBA_PORTSTATE_UNKNOWN},   {"", HBA_PORTSTATE_UNKNOWN},
    };
    for (const Case& c : states)
        EXPECT_EQ(lfc_parsePortState(c.text), c.value) << c.text;
}

TEST(LfcText, SpeedsClassesAndHex)
{
    // Each speed adds one bit: 0x8, 0x10 and 0x20 together give 0x38.
    EXPECT_EQ(lfc_parseSpeeds("4 Gbit, 8 Gbit, 16 Gbit\n"), 0x8u | 0x10u | 0x20u);
    // The bits do not follow the order of speeds: 10 Gbit is 0x4 and 4 Gbit is 0x8, so these four
    // fill 0xF.
    EXPECT_EQ(lfc_parseSpeeds("1 Gbit, 2 Gbit, 4 Gbit, 10 Gbit\n"), 0xFu);
    EXPECT_EQ(lfc_parseSpeeds("32 Gbit\n"), 0x40u);
    EXPECT_EQ(lfc_parseSpeeds("Not Negotiated\n"), 0x8000u);
    EXPECT_EQ(lfc_parseSpeeds("unknown\n"), 0u);
    // Class n sets bit n: 0x4 for class 2 and 0x8 for class 3.
    EXPECT_EQ(lfc_parseClasses("Class 2, Class 3\n"), 0xCu);
    EXPECT_EQ(lfc_parseClasses("unspecified\n"), 0u);

    uint64_t v = 1;
    EXPECT_TRUE(lfc_parseHex("0x10000090fa000005\n", &v));
    EXPECT_EQ(v, 0x10000090fa000005ull);
    EXPECT_TRUE(lfc_parseHex("0x0\n", &v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(lfc_parseHex("0x010200\n", &v));
    EXPECT_EQ(v, 0x010200u);
    // Seventeen digits do not fit in 64 bits and must be refused, not cut. The next three lack the
    // prefix, lack digits, or have a stray letter.
    EXPECT_FALSE(lfc_parseHex("0xffffffffffffffff0\n", &v));
    EXPECT_FALSE(lfc_parseHex("12\n", &v));
    EXPECT_FALSE(lfc_parseHex("0x\n", &v));
    EXPECT_FALSE(lfc_parseHex("0x12g\n", &v));

    std::string fc4;
    // Builds the full list of 32 bytes with only byte 2 set; a list of two bytes is refused below.
    for (int i = 0; i < 32; i++)
        fc4 += i == 2 ? "0x01 " : "0x00 ";
    uint8_t bits[32];
    ASSERT_TRUE(lfc_parseFc4s(fc4 + "\n", bits));
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_FALSE(lfc_parseFc4s("0x01 0x02\n", bits));

    // PCI function names in the device tree: hex fields, nothing else.
    EXPECT_TRUE(lfc_isPciAddress("0000:0b:00.0"));
    EXPECT_TRUE(lfc_isPciAddress("000A:FF:1f.7"));
    // In order: a bus name, no function, a two-digit function, a digit that is not hex, a wrong
    // separator, and nothing at all.
    for (const char* no : {"pci0000:00", "0000:0b:00", "0000:0b:00.10", "0000:0g:00.0", "0000-0b:00.0", ""})
        EXPECT_FALSE(lfc_isPciAddress(no)) << no;
}

TEST(LfcText, LunsConvertByTwoByteLevels)
{
    struct Case {
        uint64_t linuxLun;
        uint64_t fcp;
    };
    // The lowest 16 bits of the Linux number become the first level, at the top of the FCP value,
    // and the next 16 bits the second. So 65536, which is 0x00010000, has first level 0 and second
    // level 1. 16684 is 0x412C, that is 0x4000 for flat addressing plus 300.
    const Case cases[] = {
        {0, 0},
        {5, 0x0005000000000000ull},
        {16684, 0x412C000000000000ull},         // flat 300
        {65536, 0x0000000100000000ull},         // second level
        {0x4005412Cull, 0x412C400500000000ull}, // two levels
        {0x0b03d204ull, 0xd2040b0300000000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lfc_toFcpLun(c.linuxLun), c.fcp) << c.linuxLun;
        EXPECT_EQ(lfc_toLinuxLun(c.fcp), c.linuxLun) << std::hex << c.fcp;
    }
}

// The page is a 4-byte header and 0x2C = 44 bytes of designators, which start at offsets 4, 16, 24
// and 36. The one at 24 is the first to qualify.
TEST(LfcText, LuidIsTheFirstLogicalUnitDesignator)
{
    // Page 83h: a target-port NAA (association 1), a vendor one (type 0),
    // then the logical unit's EUI-64 and NAA.
    const uint8_t page[] = {
        0x00, 0x83, 0x00, 0x2C, 0x01, 0x93, 0x00, 0x08, 0x50, 0x0a, 0x09, 0x80, 0x00, 0x00, 0x10, 0x01,
        0x02, 0x00, 0x00, 0x04, 'A',  'B',  'C',  'D',  0x01, 0x02, 0x00, 0x08, 1,    2,    3,    4,
        5,    6,    7,    8,    0x01, 0x03, 0x00, 0x08, 0x60, 1,    2,    3,    4,    5,    6,    7,
    };
    uint8_t out[256] = {0};
    // Twelve bytes are the designator's own 4-byte header and its 8-byte identifier, so the
    // identifier runs from out[4] to out[11].
    ASSERT_EQ(lfc_findLuid(page, sizeof page, out, sizeof out), 12u);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[11], 8);
    // Cut pages and pages of another code give nothing; nothing read past.
    EXPECT_EQ(lfc_findLuid(page, 20, out, sizeof out), 0u);
    uint8_t other[sizeof page];
    std::memcpy(other, page, sizeof page);
    // Only the page code changes, so the refusal can come from nothing else.
    other[1] = 0x80;
    EXPECT_EQ(lfc_findLuid(other, sizeof other, out, sizeof out), 0u);
}
