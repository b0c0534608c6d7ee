// Name tables shared by the SAN loader, the call log and the launcher:
// HBA status names, CT command names of the fabric configuration server, the
// HBA API function names a fault may name.
#ifndef FCSIM_SIM_TABLES_H
#define FCSIM_SIM_TABLES_H

#include <cstdint>
#include <string>

namespace fcsim {

// "OK", "ERROR", "NOT_SUPPORTED", ... for HBA_STATUS values 0-30; "?" beyond.
const char* statusName(uint32_t status);
// Reads a status name ("NOT_SUPPORTED", "ERROR_NOT_SUPPORTED",
// "HBA_STATUS_ERROR_NOT_SUPPORTED", "CHECK_CONDITION"); false when unknown.
bool statusFromName(const std::string& name, uint32_t& status);

// CT command codes of the fabric configuration server.
enum : uint16_t {
    kGIEL = 0x0101,
    kGIET = 0x0111,
    kGDID = 0x0112,
    kGMID = 0x0113,
    kGFN = 0x0114,
    kGIELN = 0x0115,
    kGMAL = 0x0116,
    kGIEIL = 0x0117,
    kGPL = 0x0118,
    kGPT = 0x011A,
    kGPPN = 0x0122,
    kGAPNL = 0x0124,
    kGPS = 0x0126,
};
const char* ctCommandName(uint16_t code); // null when not served
bool ctCommandFromName(const std::string& name, uint16_t& code);

// True for the name of an HBA API function, given without "HBA_".
bool isApiFunction(const std::string& name);

} // namespace fcsim

#endif
