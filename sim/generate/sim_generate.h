// Generated SANs of a chosen size, as SAN description text for the loader.
#ifndef FCSIM_SIM_GENERATE_H
#define FCSIM_SIM_GENERATE_H

#include <string>

namespace fcsim {

// `sizes` as "adapters=A,ports=P,targets=T,luns=L,switches=S[,host=H]
// [,paths=2]" (every key optional); false with a message in `error` for a
// bad size text.
bool sanGenerate(const std::string& sizes, std::string& out, std::string& error);

} // namespace fcsim

#endif
