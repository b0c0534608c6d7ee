// The fake Linux kernel's files for a simulated SAN: the FC transport and
// SCSI sysfs entries, the PCI functions, driver and module entries, and the
// /dev nodes (regular files: SG_IO on them is answered by the preloaded
// shim). Every attribute is written in the format the kernel's show
// function prints it (drivers/scsi/scsi_transport_fc.c, scsi_sysfs.c).
#ifndef FCSIM_KERNEL_TREE_H
#define FCSIM_KERNEL_TREE_H

#include "kernel_layout.h"

#include <cstdint>
#include <string>

namespace fcsim {

// Writes the tree below `root` ("" for the real places: /sys/..., /dev/...;
// the caller has put empty file systems there). Existing folders are kept.
// Returns false with a message naming the path on a failed write.
bool kernelWriteTree(const San& san, const KernelLayout& k, const std::string& root, std::string& error);

// What kernelWriteTree writes: files, folders and links (inodes), and the
// pages their contents take in a tmpfs (each non-empty file at least one).
struct KernelTreeSize {
    uint64_t inodes = 0;
    uint64_t pages = 0;
};
KernelTreeSize kernelTreeSize(const San& san, const KernelLayout& k);

} // namespace fcsim

#endif
