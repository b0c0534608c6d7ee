// fcsim --kernel: runs a program on a simulated Linux kernel. In a private
// mount namespace the FC and SCSI sysfs classes, the fake PCI functions,
// driver and module entries and the /dev nodes of the SAN replace the real
// ones (empty tmpfs over each folder, the real entries bound back, ours
// written beside them), /etc/hba.conf names our Linux FC library, and the
// SG_IO shim is preloaded. The real folders are reached through O_PATH
// descriptors opened before they are covered, so nothing is created
// outside the namespace.
#include "kernel_run.h"
#include "kernel_layout.h"
#include "kernel_tree.h"
#include "sim_load.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fcsim {

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool mounted(const char* what, const std::string& path, std::string& error)
{
    error = std::string("fcsim: --kernel: cannot ") + what + " " + path + ": " + std::strerror(errno);
    return false;
}

// Covers `path` with an empty tmpfs and brings back the real entries that
// `keep` accepts (sub-folders and files bound, links copied).
template <typename Keep>
bool shadow(const std::string& path, Keep keep, const std::string& options, std::string& error)
{
    int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int lfd = fd >= 0 ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* d = lfd >= 0 ? fdopendir(lfd) : nullptr;
    if (!d) {
        if (lfd >= 0)
            close(lfd);
        if (fd >= 0)
            close(fd);
        return mounted("read", path, error);
    }
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && keep(n))
            entries.push_back({n, e->d_type});
    }
    closedir(d);
    bool ok = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID, options.c_str()) == 0;
    if (!ok)
        mounted("mount a tmpfs on", path, error);
    for (const Entry& e : entries) {
        if (!ok)
            break;
        std::string from = "/proc/self/fd/" + std::to_string(fd) + "/" + e.name;
        std::string to = path + "/" + e.name;
        if (e.type == DT_LNK) {
            char target[PATH_MAX];
            ssize_t n = readlinkat(fd, e.name.c_str(), target, sizeof target - 1);
            if (n < 0)
                continue;
            target[n] = '\0';
            ok = symlink(target, to.c_str()) == 0 || mounted("link", to, error);
            continue;
        }
        if (e.type == DT_DIR)
            ok = mkdir(to.c_str(), 0755) == 0;
        else {
            int f = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ok = f >= 0;
            if (f >= 0)
                close(f);
        }
        ok = (ok && mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0) ||
             mounted("bind", to, error);
    }
    close(fd);
    return ok;
}

bool writeFile(const std::string& path, const std::string& text, std::string& error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return ok || mounted("write", path, error);
}

// The class folders the fake kernel replaces.
bool fakeClass(const std::string& n)
{
    return n.compare(0, 3, "fc_") == 0 || n.compare(0, 5, "scsi_") == 0 || n == "bsg";
}

// /dev entries a program needs besides the fake nodes.
bool devKept(const std::string& n)
{
    static const std::set<std::string> keep = {"null", "zero", "full", "random", "urandom", "tty",   "ptmx",
                                               "pts",  "shm",  "fd",   "stdin",  "stdout",  "stderr"};
    return keep.count(n) > 0;
}

std::string joinPreload(const KernelPaths& p)
{
    std::string s = p.shim;
    const char* old = std::getenv("LD_PRELOAD");
    if (old && *old)
        s += std::string(" ") + old;
    return s;
}

// LD_LIBRARY_PATH without the folder of the simulator's drop-in library,
// so that programs reach the system's wrapper.
void dropFromLibraryPath(const std::string& dir)
{
    const char* old = std::getenv("LD_LIBRARY_PATH");
    if (!old)
        return;
    std::string out, rest = old;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        char real[PATH_MAX];
        std::string canon = realpath(part.c_str(), real) ? real : part;
        if (!part.empty() && canon != dir)
            out += (out.empty() ? "" : ":") + part;
        start = end + 1;
    }
    if (out.empty())
        unsetenv("LD_LIBRARY_PATH");
    else
        setenv("LD_LIBRARY_PATH", out.c_str(), 1);
}

// The memory the kernel reports as available for new work, in bytes; 0
// when unknown.
uint64_t memAvailable()
{
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            break;
    std::fclose(f);
    return static_cast<uint64_t>(kb) * 1024;
}

// Mount options of every tmpfs: room for the whole tree with a margin (the
// real entries bound back take an inode each), or false with a message when
// the host has not the memory for it.
bool tmpfsOptions(const San& san, const KernelLayout& k, std::string& options, std::string& error)
{
    KernelTreeSize t = kernelTreeSize(san, k);
    uint64_t inodes = t.inodes + t.inodes / 4 + 16384;
    uint64_t bytes = (t.pages + t.pages / 4) * 4096 + (64u << 20);
    // What the tree costs: its pages, and about 1 KiB of inode and name
    // per entry.
    uint64_t need = t.pages * 4096 + t.inodes * 1024;
    uint64_t avail = memAvailable();
    if (avail && need > avail) {
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "fcsim: --kernel: the SAN's kernel files (%llu entries, %llu of them with content) "
                      "need about %llu MiB of memory in tmpfs; %llu MiB are available",
                      static_cast<unsigned long long>(t.inodes), static_cast<unsigned long long>(t.pages),
                      static_cast<unsigned long long>(need >> 20),
                      static_cast<unsigned long long>(avail >> 20));
        error = buf;
        return false;
    }
    options = "mode=0755,size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes);
    return true;
}

} // namespace

int kernelRun(const KernelPaths& paths, const char* sanPath, char** argv)
{
    std::string error;
    const char* seed = std::getenv("FCSIM_RANDOM");
    if (seed && *seed) {
        std::fprintf(stderr, "fcsim: --kernel: random answers (FCSIM_RANDOM) have no kernel counterpart\n");
        return 2;
    }
    San* san =
        sanPath ? sanLoadFile(sanPath, error) : sanLoadText(sanDefaultText(), "built-in default SAN", error);
    if (!san) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    KernelLayout layout;
    bool ok = kernelLayout(*san, layout, error);
    if (ok && (paths.library.empty() || paths.shim.empty())) {
        error = "fcsim: --kernel: cannot find " +
                std::string(paths.library.empty() ? "the Linux FC library" : "the SG_IO shim") +
                " next to the launcher";
        ok = false;
    }
    if (ok && !exists("/etc/hba.conf")) {
        error = "fcsim: --kernel: /etc/hba.conf is missing (the FC-HBA wrapper package installs it)";
        ok = false;
    }
    if (ok && geteuid() != 0) {
        error = "fcsim: --kernel needs root: it runs COMMAND in a private mount namespace";
        ok = false;
    }
    if (ok && unshare(CLONE_NEWNS) != 0) {
        error = std::string("fcsim: --kernel: no private mount namespace (unshare): ") + std::strerror(errno);
        ok = false;
    }
    if (ok && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ok = mounted("make private", "/", error);
    // A PCI domain the host does not have, for the fake functions.
    for (; ok; layout.domain++)
        if (!exists(kernelPciRoot(layout.domain)))
            break;
    std::string tmpfsOpts;
    if (ok)
        ok = tmpfsOptions(*san, layout, tmpfsOpts, error);
    auto all = [](const std::string&) { return true; };
    // The real drivers and modules stay, but for the SAN's driver names.
    auto notDriver = [&](const std::string& n) {
        for (const Adapter& a : san->adapters)
            if (a.driverName == n)
                return false;
        return true;
    };
    // /sys/bus is covered first so that the SCSI bus folder can be made
    // (the host may have none) without the host's own SCSI devices.
    if (ok)
        ok = shadow("/sys/devices", all, tmpfsOpts, error) &&
             shadow(
                 "/sys/bus", [](const std::string& n) { return n != "scsi"; }, tmpfsOpts, error) &&
             shadow("/sys/bus/pci/devices", all, tmpfsOpts, error) &&
             shadow("/sys/bus/pci/drivers", notDriver, tmpfsOpts, error) &&
             shadow("/sys/module", notDriver, tmpfsOpts, error) &&
             shadow(
                 "/sys/class", [](const std::string& n) { return !fakeClass(n); }, tmpfsOpts, error) &&
             shadow("/sys/class/block", all, tmpfsOpts, error) && shadow("/dev", devKept, tmpfsOpts, error);
    if (ok)
        ok = kernelWriteTree(*san, layout, "", error);
    if (ok)
        ok = writeFile("/dev/.fcsim-hba.conf", "org.quill.linuxfc\t" + paths.library + "\n", error);
    if (ok && mount("/dev/.fcsim-hba.conf", "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0)
        ok = mounted("bind", "/etc/hba.conf", error);
    sanDestroy(san);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    setenv("LD_PRELOAD", joinPreload(paths).c_str(), 1);
    // Sanitizer builds of COMMAND accept the shim ahead of their runtime.
    const char* old = std::getenv("ASAN_OPTIONS");
    std::string opts = old && *old ? std::string(old) + ":" : std::string();
    setenv("ASAN_OPTIONS", (opts + "verify_asan_link_order=0").c_str(), 1);
    dropFromLibraryPath(paths.dropInDir);
    execvp(argv[0], argv);
    std::fprintf(stderr, "fcsim: cannot run %s: %s\n", argv[0], std::strerror(errno));
    return 127;
}

} // namespace fcsim
