// The SAN loader: a SAN description (JSON) read into the model, with every
// check a person writing a file by hand needs, and the built-in default SAN.
//
// Each loading function returns a new San owned by the caller (sanDestroy),
// or null after writing one message naming the source and the place to
// `error`. The JSON library stays inside the loader: nothing here names it.
#ifndef FCSIM_SIM_LOAD_H
#define FCSIM_SIM_LOAD_H

#include "sim_model.h"

#include <string>

namespace fcsim {

San* sanLoadText(const std::string& text, const std::string& source, std::string& error);
San* sanLoadFile(const std::string& path, std::string& error);
// The SAN FCSIM_SAN names: the file `path`, or the built-in SAN when `path`
// is null or empty.
San* sanLoadPath(const char* path, std::string& error);

// The built-in default SAN (sim_default.cpp, made from sim/default_san.json).
const char* sanDefaultText();

// The SAN source that parses at every first load (sanLoadPath) and destroys
// the SAN at the balancing free; for sanSetSource.
const SanSource* sanParsingSource();

} // namespace fcsim

#endif
