// fcsim --kernel: runs a program against the system's FC-HBA wrapper and
// our Linux FC library on a simulated kernel made from a SAN file.
#ifndef FCSIM_KERNEL_RUN_H
#define FCSIM_KERNEL_RUN_H

#include <string>

namespace fcsim {

// Files the simulated kernel needs, found next to the launcher.
struct KernelPaths {
    std::string library;   // our Linux FC vendor library (for /etc/hba.conf)
    std::string shim;      // the SG_IO shim, preloaded
    std::string dropInDir; // the drop-in library's folder, kept off LD_LIBRARY_PATH
};

// Sets up the namespace and executes argv; returns only on failure: 2 for
// a SAN the kernel cannot show or a namespace that cannot be made (after
// one message on stderr), 127 when the program cannot be run.
int kernelRun(const KernelPaths& paths, const char* sanPath, char** argv);

} // namespace fcsim

#endif
