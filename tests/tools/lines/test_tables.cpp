// Value tables: lookups, the marker row and rows that are easy to get wrong.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "lines_tables.h"

namespace {

const ValueTableEntry* const kAllTables[] = {
    lines_portTypeTable, lines_portStateTable,  lines_portSpeedTable,   lines_deviceTypeTable,
    lines_ieTypeTable,   lines_iePortTypeTable, lines_iePortStateTable, lines_moduleTypeTable,
    lines_txTypeTable,   lines_hbaStatusTable,
};

TEST(Tables, LookupRowsAndMisses)
{
    struct Case {
        const ValueTableEntry* table;
        int32_t value;
        const char* text;
    } const cases[] = {
        {lines_portSpeedTable, 4, "10 Gbit/sec"}, // 4 is 10 Gbit/s, 8 is 4 Gbit/s
        {lines_portSpeedTable, 8, "4 Gbit/sec"},
        {lines_portSpeedTable, 0x8000, "Speed not negotiated"},
        {lines_portSpeedTable, 3, "Value not in table"}, // several bits: no row
        {lines_portTypeTable, 4, "Value not in table"},
        {lines_portTypeTable, 21, "point-to-point"},
        {lines_deviceTypeTable, 10, "Defined by ASC IT8"},
        {lines_deviceTypeTable, 11, "Defined by ASC IT8"},
        {lines_deviceTypeTable, 31, "Unknown/no device type"},
        {lines_deviceTypeTable, 18, "Value not in table"},
        {lines_iePortTypeTable, 0x7F, "Nx_Port"},
        {lines_iePortTypeTable, 0x83, "Value not in table"},
        {lines_moduleTypeTable, 1, "Value not in table"},
        {lines_txTypeTable, 0, "Value not in table"},
        {lines_hbaStatusTable, 0, "HBA_STATUS_OK"},
        {lines_hbaStatusTable, 29, "HBA_STATUS_ERROR_INCAPABLE"},
        {lines_hbaStatusTable, 30, "HBA_STATUS_ERROR_BUSY"},
        {lines_hbaStatusTable, 31, "Value not in table"},
        {lines_hbaStatusTable, -1, "Value not in table"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(lines_lookupTable(c.table, c.value), c.text) << c.value;
}

TEST(Tables, MarkerIsNoMatchAndEveryTableEnds)
{
    for (const ValueTableEntry* table : kAllTables) {
        EXPECT_STREQ(lines_lookupTable(table, LINES_TABLE_END), "Value not in table");
        int rows = 0;
        while (table[rows].text != nullptr)
            rows++;
        EXPECT_EQ(table[rows].value, LINES_TABLE_END);
    }
    EXPECT_STREQ(lines_lookupTable(nullptr, 0), "Value not in table");
}

TEST(Tables, UnsignedLookupBeyondTheSignedRange)
{
    EXPECT_STREQ(lines_lookupTableU(lines_portStateTable, 2u), "Online");
    EXPECT_STREQ(lines_lookupTableU(lines_portStateTable, 0xFFFFFFFFu), "Value not in table");
    EXPECT_STREQ(lines_lookupTableU(lines_portSpeedTable, 0x80000000u), "Value not in table");
}

// Supported speeds are bit masks: every set bit named; single bits, 0,
// and the two values that are not masks read as the table has them.
TEST(Tables, SupportedSpeedsNameEveryBit)
{
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {
        {11, "1 Gbit/sec, 2 Gbit/sec, 4 Gbit/sec"},
        {112, "8 Gbit/sec, 16 Gbit/sec, 32 Gbit/sec"},
        {3, "1 Gbit/sec, 2 Gbit/sec"},
        {0x8001, "1 Gbit/sec, Speed not negotiated"},
        {0x10001, "1 Gbit/sec, Value not in table"},
        {0x10, "8 Gbit/sec"},
        {0, "Unknown"},
        {5, "Value not in table"},
        {0x8000, "Speed not negotiated"},
        {0xFFFFFFFFu, nullptr},
    };
    for (const auto& c : cases) {
        char text[LINES_SPEEDS_TEXT_SIZE];
        const char* got = lines_formatSpeeds(c.value, text);
        if (c.text != nullptr)
            EXPECT_STREQ(got, c.text) << c.value;
        else // all 32 bits: cut to the room, never beyond it
            EXPECT_LT(strlen(got), sizeof text);
    }
}

} // namespace
