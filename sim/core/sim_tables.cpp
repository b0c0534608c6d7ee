/*
 * Translates status and CT command codes to names and back, and tests function names, by linear
 * search over constant tables. A status is found by its position in the table, whereas a CT
 * command is stored with its code. Matching is exact and case-sensitive. The tables never change,
 * so lookups from several threads need no lock.
 */
#include "sim_tables.h"

#include <cstring>

namespace fcsim {

namespace {

// The position is the status value, so entries must stay in numeric order without gaps; an
// insertion would renumber everything after it.
constexpr const char* kStatusNames[] = {
    "OK",
    "ERROR",
    "NOT_SUPPORTED",
    "INVALID_HANDLE",
    "ARG",
    "ILLEGAL_WWN",
    "ILLEGAL_INDEX",
    "MORE_DATA",
    "STALE_DATA",
    "SCSI_CHECK_CONDITION",
    "BUSY",
    "TRY_AGAIN",
    "UNAVAILABLE",
    "ELS_REJECT",
    "INVALID_LUN",
    "INCOMPATIBLE",
    "AMBIGUOUS_WWN",
    "LOCAL_BUS",
    "LOCAL_TARGET",
    "LOCAL_LUN",
    "LOCAL_SCSIID_BOUND",
    "TARGET_FCID",
    "TARGET_NODE_WWN",
    "TARGET_PORT_WWN",
    "TARGET_LUN",
    "TARGET_LUID",
    "NO_SUCH_BINDING",
    "NOT_A_TARGET",
    "UNSUPPORTED_FC4",
    "INCAPABLE",
    "TARGET_BUSY",
};

struct CtName {
    uint16_t code;
    const char* name;
};

constexpr CtName kCtNames[] = {
    {kGIEL, "GIEL"},   {kGIET, "GIET"},   {kGDID, "GDID"},   {kGMID, "GMID"}, {kGFN, "GFN"},
    {kGIELN, "GIELN"}, {kGMAL, "GMAL"},   {kGIEIL, "GIEIL"}, {kGPL, "GPL"},   {kGPT, "GPT"},
    {kGPPN, "GPPN"},   {kGAPNL, "GAPNL"}, {kGPS, "GPS"},
};

// Only membership counts here, so the order is free. A name missing from this list is rejected by
// isApiFunction.
constexpr const char* kFunctions[] = {
    "GetVersion",
    "LoadLibrary",
    "FreeLibrary",
    "GetNumberOfAdapters",
    "GetAdapterName",
    "OpenAdapter",
    "OpenAdapterByWWN",
    "CloseAdapter",
    "GetAdapterAttributes",
    "GetAdapterPortAttributes",
    "GetPortStatistics",
    "GetDiscoveredPortAttributes",
    "GetPortAttributesByWWN",
    "SendCTPassThru",
    "SendCTPassThruV2",
    "RefreshInformation",
    "RefreshAdapterConfiguration",
    "ResetStatistics",
    "GetFcpTargetMapping",
    "GetFcpTargetMappingV2",
    "GetFcpPersistentBinding",
    "GetEventBuffer",
    "SetRNIDMgmtInfo",
    "GetRNIDMgmtInfo",
    "SendRNID",
    "SendRNIDV2",
    "SendScsiInquiry",
    "ScsiInquiryV2",
    "SendReportLUNs",
    "ScsiReportLUNsV2",
    "SendReadCapacity",
    "ScsiReadCapacityV2",
    "GetBindingCapability",
    "GetBindingSupport",
    "SetBindingSupport",
    "SetPersistentBindingV2",
    "GetPersistentBindingV2",
    "RemovePersistentBinding",
    "RemoveAllPersistentBindings",
    "GetVendorLibraryAttributes",
    "RemoveCallback",
    "RegisterForAdapterAddEvents",
    "RegisterForAdapterEvents",
    "RegisterForAdapterPortEvents",
    "RegisterForAdapterPortStatEvents",
    "RegisterForTargetEvents",
    "RegisterForLinkEvents",
    "SendRPL",
    "SendRPS",
    "SendSRL",
    "SendLIRR",
    "SendRLS",
    "GetFC4Statistics",
    "GetFCPStatistics",
    "GetWrapperLibraryAttributes",
};

} // namespace

const char* statusName(uint32_t status)
{
    if (status < sizeof kStatusNames / sizeof kStatusNames[0])
        return kStatusNames[status];
    return "?";
}

bool statusFromName(const std::string& text, uint32_t& status)
{
    std::string name = text;
    // Text shorter than the 11-character prefix simply compares unequal and is kept whole.
    if (name.compare(0, 11, "HBA_STATUS_") == 0)
        name = name.substr(11);
    if (name == "CHECK_CONDITION") {
        // 9 is the position of SCSI_CHECK_CONDITION in the table; this alias lacks the SCSI_ part,
        // so the loop would not find it.
        status = 9;
        return true;
    }
    for (uint32_t i = 0; i < sizeof kStatusNames / sizeof kStatusNames[0]; i++) {
        std::string n = kStatusNames[i];
        // Accepts the name with or without ERROR_: "HBA_STATUS_ERROR_BUSY" has become "ERROR_BUSY"
        // and matches "BUSY", giving 10. Plain "ERROR" matches entry 1 directly. The output stays
        // untouched when nothing matches.
        if (name == n || name == "ERROR_" + n) {
            status = i;
            return true;
        }
    }
    return false;
}

const char* ctCommandName(uint16_t code)
{
    for (const CtName& c : kCtNames)
        if (c.code == code)
            return c.name;
    return nullptr;
}

// Writes the code only on a match, so a caller's earlier value survives an unknown name.
bool ctCommandFromName(const std::string& name, uint16_t& code)
{
    for (const CtName& c : kCtNames)
        if (name == c.name) {
            code = c.code;
            return true;
        }
    return false;
}

bool isApiFunction(const std::string& name)
{
    for (const char* f : kFunctions)
        if (name == f)
            return true;
    return false;
}

} // namespace fcsim
