// Value tables of the text reports.
#include "lines_tables.h"

#include <cstdio>

#define END_ROW                                                                                              \
    {                                                                                                        \
        LINES_TABLE_END, nullptr                                                                             \
    }

const ValueTableEntry lines_portTypeTable[] = {
    {1, "Unknown"}, {2, "Other"},  {3, "Not present"}, {5, "N-Port"},          {6, "NL-Port"},
    {7, "FL-Port"}, {8, "F-Port"}, {20, "L-Port"},     {21, "point-to-point"}, END_ROW,
};

const ValueTableEntry lines_portStateTable[] = {
    {1, "Unknown"},   {2, "Online"},     {3, "Offline"},  {4, "Bypassed"}, {5, "In diagnostics mode"},
    {6, "Link down"}, {7, "Port error"}, {8, "Loopback"}, END_ROW,
};

// Single-bit speed codes of the FC transport, not in rate order: 4 is
// 10 Gbit/s and 8 is 4 Gbit/s, 0x80 is 20 and 0x800 is 25 Gbit/s. A value
// with several bits (a supported-speed mask) matches no row.
const ValueTableEntry lines_portSpeedTable[] = {
    {0, "Unknown"},
    {1, "1 Gbit/sec"},
    {2, "2 Gbit/sec"},
    {4, "10 Gbit/sec"},
    {8, "4 Gbit/sec"},
    {0x10, "8 Gbit/sec"},
    {0x20, "16 Gbit/sec"},
    {0x40, "32 Gbit/sec"},
    {0x80, "20 Gbit/sec"},
    {0x100, "40 Gbit/sec"},
    {0x200, "50 Gbit/sec"},
    {0x400, "100 Gbit/sec"},
    {0x800, "25 Gbit/sec"},
    {0x1000, "64 Gbit/sec"},
    {0x2000, "128 Gbit/sec"},
    {0x4000, "256 Gbit/sec"},
    {0x8000, "Speed not negotiated"},
    END_ROW,
};

const char* lines_formatSpeeds(uint32_t value, char* text)
{
    constexpr uint32_t kNotNegotiated = 5; // the library's HBA_PORTSPEED_NOT_NEGOTIATED
    text[0] = '\0';
    if ((value & (value - 1)) == 0 || value == kNotNegotiated || value == 0x8000)
        return lines_lookupTableU(lines_portSpeedTable, value);
    size_t used = 0;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((value & bit) == 0)
            continue;
        int n = snprintf(text + used, LINES_SPEEDS_TEXT_SIZE - used, "%s%s", used > 0 ? ", " : "",
                         lines_lookupTableU(lines_portSpeedTable, bit));
        if (n < 0 || static_cast<size_t>(n) >= LINES_SPEEDS_TEXT_SIZE - used)
            break; // cut: cannot happen with the table's texts
        used += static_cast<size_t>(n);
    }
    return text;
}

const ValueTableEntry lines_deviceTypeTable[] = {
    {0, "Direct access"},
    {1, "Sequential access"},
    {2, "Printer"},
    {3, "Processor"},
    {4, "Write-once"},
    {5, "CD-ROM"},
    {6, "Scanner"},
    {7, "Optical memory"},
    {8, "Medium changer"},
    {9, "Communications"},
    {10, "Defined by ASC IT8"},
    {11, "Defined by ASC IT8"},
    {12, "Storage array enclosure"},
    {13, "Enclosure services device (SES)"},
    {14, "Simplified direct access"},
    {15, "Optical card reader/writer"},
    {16, "Reserved"},
    {17, "Object-based storage"},
    {31, "Unknown/no device type"},
    END_ROW,
};

const ValueTableEntry lines_ieTypeTable[] = {
    {0, "Unknown"}, {1, "Switch"}, {2, "Hub"}, {3, "Bridge"}, END_ROW,
};

const ValueTableEntry lines_iePortTypeTable[] = {
    {0, "Unidentified"}, {1, "N_Port"},     {2, "NL_Port"},   {3, "F/NL_Port"}, {0x7F, "Nx_Port"},
    {0x81, "F_Port"},    {0x82, "FL_Port"}, {0x84, "E_Port"}, {0x85, "B_Port"}, END_ROW,
};

const ValueTableEntry lines_iePortStateTable[] = {
    {0, "Unknown"}, {1, "Online"}, {2, "Offline"}, {3, "Testing"}, {4, "Fault"}, END_ROW,
};

const ValueTableEntry lines_moduleTypeTable[] = {
    {0, "Unknown"},
    {2, "Other"},
    {3, "GBIC"},
    {4, "Embedded"},
    {5, "GLM"},
    {6, "GBIC with serial ID"},
    {7, "GBIC without serial ID"},
    {8, "SFP with serial ID"},
    {9, "SFP without serial ID"},
    END_ROW,
};

const ValueTableEntry lines_txTypeTable[] = {
    {1, "Unknown"},          {2, "Long wave laser"},
    {3, "Short wave laser"}, {4, "Long wave laser cost reduced"},
    {5, "Electrical"},       END_ROW,
};

const ValueTableEntry lines_hbaStatusTable[] = {
    {0, "HBA_STATUS_OK"},
    {1, "HBA_STATUS_ERROR"},
    {2, "HBA_STATUS_ERROR_NOT_SUPPORTED"},
    {3, "HBA_STATUS_ERROR_INVALID_HANDLE"},
    {4, "HBA_STATUS_ERROR_ARG"},
    {5, "HBA_STATUS_ERROR_ILLEGAL_WWN"},
    {6, "HBA_STATUS_ERROR_ILLEGAL_INDEX"},
    {7, "HBA_STATUS_ERROR_MORE_DATA"},
    {8, "HBA_STATUS_ERROR_STALE_DATA"},
    {9, "HBA_STATUS_ERROR_SCSI_CHECK_CONDITION"},
    {10, "HBA_STATUS_ERROR_BUSY"},
    {11, "HBA_STATUS_ERROR_TRY_AGAIN"},
    {12, "HBA_STATUS_ERROR_UNAVAILABLE"},
    {13, "HBA_STATUS_ERROR_ELS_REJECT"},
    {14, "HBA_STATUS_ERROR_INVALID_LUN"},
    {15, "HBA_STATUS_ERROR_INCOMPATIBLE"},
    {16, "HBA_STATUS_ERROR_AMBIGUOUS_WWN"},
    {17, "HBA_STATUS_ERROR_LOCAL_BUS"},
    {18, "HBA_STATUS_ERROR_LOCAL_TARGET"},
    {19, "HBA_STATUS_ERROR_LOCAL_LUN"},
    {20, "HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND"},
    {21, "HBA_STATUS_ERROR_TARGET_FCID"},
    {22, "HBA_STATUS_ERROR_TARGET_NODE_WWN"},
    {23, "HBA_STATUS_ERROR_TARGET_PORT_WWN"},
    {24, "HBA_STATUS_ERROR_TARGET_LUN"},
    {25, "HBA_STATUS_ERROR_TARGET_LUID"},
    {26, "HBA_STATUS_ERROR_NO_SUCH_BINDING"},
    {27, "HBA_STATUS_ERROR_NOT_A_TARGET"},
    {28, "HBA_STATUS_ERROR_UNSUPPORTED_FC4"},
    {29, "HBA_STATUS_ERROR_INCAPABLE"},
    {30, "HBA_STATUS_ERROR_BUSY"},
    END_ROW,
};

const char* lines_lookupTable(const ValueTableEntry* table, int32_t value)
{
    if (table == nullptr)
        return LINES_NOT_IN_TABLE;
    for (const ValueTableEntry* row = table; row->text != nullptr; ++row)
        if (row->value == value)
            return row->text;
    return LINES_NOT_IN_TABLE;
}

const char* lines_lookupTableU(const ValueTableEntry* table, uint32_t value)
{
    if (value > static_cast<uint32_t>(LINES_TABLE_END))
        return LINES_NOT_IN_TABLE;
    return lines_lookupTable(table, static_cast<int32_t>(value));
}
