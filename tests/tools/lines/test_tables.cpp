// Value tables: lookups, the marker row and rows that are easy to get wrong.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "quillt_tables.h"

namespace {

const ValueTableEntry* const kAllTables[] = {
    PortTypeTable,   PortStateTable,   PortSpeedTable,  DeviceTypeTable, IETypeTable,
    IEPortTypeTable, IEPortStateTable, ModuleTypeTable, TxTypeTable,     HbaStatusTable,
};

TEST(Tables, LookupRowsAndMisses)
{
    struct Case {
        const ValueTableEntry* table;
        int32_t value;
        const char* text;
    } const cases[] = {
        {PortSpeedTable, 4, "10 Gbit/sec"}, // 4 is 10 Gbit/s, 8 is 4 Gbit/s
        {PortSpeedTable, 8, "4 Gbit/sec"},
        {PortSpeedTable, 0x8000, "Speed not negotiated"},
        {PortSpeedTable, 3, "Value not in table"}, // several bits: no row
        {PortTypeTable, 4, "Value not in table"},
        {PortTypeTable, 21, "point-to-point"},
        {DeviceTypeTable, 10, "Defined by ASC IT8"},
        {DeviceTypeTable, 11, "Defined by ASC IT8"},
        {DeviceTypeTable, 31, "Unknown/no device type"},
        {DeviceTypeTable, 18, "Value not in table"},
        {IEPortTypeTable, 0x7F, "Nx_Port"},
        {IEPortTypeTable, 0x83, "Value not in table"},
        {ModuleTypeTable, 1, "Value not in table"},
        {TxTypeTable, 0, "Value not in table"},
        {HbaStatusTable, 0, "HBA_STATUS_OK"},
        {HbaStatusTable, 29, "HBA_STATUS_ERROR_INCAPABLE"},
        {HbaStatusTable, 30, "HBA_STATUS_ERROR_BUSY"},
        {HbaStatusTable, 31, "Value not in table"},
        {HbaStatusTable, -1, "Value not in table"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(quillt_tableLookup(c.table, c.value), c.text) << c.value;
}

TEST(Tables, MarkerIsNoMatchAndEveryTableEnds)
{
    for (const ValueTableEntry* table : kAllTables) {
        EXPECT_STREQ(quillt_tableLookup(table, QUILLT_TABLE_END), "Value not in table");
        int rows = 0;
        while (table[rows].text != nullptr)
            rows++;
        EXPECT_EQ(table[rows].value, QUILLT_TABLE_END);
    }
    EXPECT_STREQ(quillt_tableLookup(nullptr, 0), "Value not in table");
}

TEST(Tables, UnsignedLookupBeyondTheSignedRange)
{
    EXPECT_STREQ(quillt_tableLookupU(PortStateTable, 2u), "Online");
    EXPECT_STREQ(quillt_tableLookupU(PortStateTable, 0xFFFFFFFFu), "Value not in table");
    EXPECT_STREQ(quillt_tableLookupU(PortSpeedTable, 0x80000000u), "Value not in table");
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
        char text[QUILLT_SPEEDS_TEXT_SIZE];
        const char* got = quillt_speedsText(c.value, text);
        if (c.text != nullptr)
            EXPECT_STREQ(got, c.text) << c.value;
        else // all 32 bits: cut to the room, never beyond it
            EXPECT_LT(strlen(got), sizeof text);
    }
}

} // namespace
