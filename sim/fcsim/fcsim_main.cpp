// fcsim: runs a program against the simulated SAN, or prints a SAN file.
//
//   fcsim [-f SAN.json] [-l CALL.log] [--] COMMAND [ARG...]
//   fcsim --kernel [-f SAN.json] [-l CALL.log] [--] COMMAND [ARG...]
//   fcsim --default
//   fcsim --generate adapters=A,ports=P,targets=T,luns=L,switches=S[,host=H][,paths=2]
#include "kernel_run.h"
#include "sim_generate.h"
#include "sim_load.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: fcsim [-f SAN.json] [-l CALL.log] [--] COMMAND [ARG...]\n"
    "       fcsim --kernel [-f SAN.json] [-l CALL.log] [--] COMMAND [ARG...]\n"
    "       fcsim --default\n"
    "       fcsim --generate adapters=A,ports=P,targets=T,luns=L,switches=S[,host=H][,paths=2]\n"
    "Runs COMMAND with the simulated FC-HBA library first on LD_LIBRARY_PATH.\n"
    "  -f SAN.json  the SAN to simulate (default: the built-in SAN)\n"
    "  -l CALL.log  append one line per FC-HBA library call to this file\n"
    "  --kernel     run COMMAND through the system's FC-HBA wrapper and the Linux FC\n"
    "               library on a simulated kernel (needs root and unshare -m)\n"
    "  --default    print the built-in SAN\n"
    "  --generate   print a generated SAN of the given size\n";

std::string dirName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string binDir()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    self[n] = '\0';
    return dirName(self);
}

// The drop-in library's folder, found from the launcher's own place.
std::string dropInDir()
{
    std::string bin = binDir();
    if (bin.empty())
        return bin;
    for (const char* rel : {"/../lib/fcsim", "/../lib/quill"}) {
        std::string dir = bin + rel;
        if (isFile(dir + "/libHBAAPI.so.2")) {
            char real[PATH_MAX];
            return realpath(dir.c_str(), real) ? std::string(real) : dir;
        }
    }
    return std::string();
}

// The first library in ../lib or ../lib/quill next to the launcher whose
// name starts with `prefix` and ends in ".so".
std::string findLibrary(const char* prefix)
{
    std::string bin = binDir();
    for (const char* rel : {"/../lib", "/../lib/quill"}) {
        std::string dir = bin + rel;
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        std::string found;
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.compare(0, std::strlen(prefix), prefix) == 0 && n.size() > 3 &&
                n.compare(n.size() - 3, 3, ".so") == 0 && (found.empty() || n < found))
                found = n;
        }
        closedir(d);
        if (!found.empty()) {
            char real[PATH_MAX];
            std::string path = dir + "/" + found;
            return realpath(path.c_str(), real) ? std::string(real) : path;
        }
    }
    return std::string();
}

// An absolute form of a path, so that programs that change directory
// (daemons) still find the file.
std::string absolute(const char* path)
{
    if (path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--default") == 0 && argc == 2) {
        std::fputs(fcsim::sanDefaultText(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--generate") == 0) {
        std::string out, error;
        if (argc > 3 || !fcsim::sanGenerate(argc == 3 ? argv[2] : "", out, error)) {
            std::fprintf(stderr, "%s\n", error.empty() ? kUsage : error.c_str());
            return 2;
        }
        std::fputs(out.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char* san = nullptr;
    const char* log = nullptr;
    bool kernel = argc >= 2 && std::strcmp(argv[1], "--kernel") == 0;
    int i = kernel ? 2 : 1;
    for (; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        if ((std::strcmp(argv[i], "-f") == 0 || std::strcmp(argv[i], "-l") == 0) && i + 1 < argc) {
            (argv[i][1] == 'f' ? san : log) = argv[i + 1];
            i++;
            continue;
        }
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "fcsim: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        break;
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string dir = dropInDir();
    if (kernel) {
        fcsim::KernelPaths paths;
        paths.library = findLibrary("liblinuxfc");
        if (paths.library.empty())
            paths.library = findLibrary("libquill_linuxfc");
        paths.shim = findLibrary("libfcsim_kernel");
        paths.dropInDir = dir;
        const char* envSan = std::getenv("FCSIM_SAN");
        if (!san && envSan && *envSan)
            san = envSan;
        if (san && !isFile(san)) {
            std::fprintf(stderr, "fcsim: %s: no such SAN file\n", san);
            return 2;
        }
        if (san)
            setenv("FCSIM_SAN", absolute(san).c_str(), 1);
        if (log)
            setenv("FCSIM_LOG", absolute(log).c_str(), 1);
        std::string sanFile = san ? absolute(san) : std::string();
        return fcsim::kernelRun(paths, san ? sanFile.c_str() : nullptr, argv + i);
    }
    if (dir.empty()) {
        std::fprintf(
            stderr,
            "fcsim: cannot find libHBAAPI.so.2 in ../lib/fcsim or ../lib/quill next to the launcher\n");
        return 127;
    }
    const char* old = std::getenv("LD_LIBRARY_PATH");
    std::string path = dir + (old && *old ? ":" + std::string(old) : "");
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    if (san) {
        if (!isFile(san)) {
            std::fprintf(stderr, "fcsim: %s: no such SAN file\n", san);
            return 2;
        }
        setenv("FCSIM_SAN", absolute(san).c_str(), 1);
    }
    if (log)
        setenv("FCSIM_LOG", absolute(log).c_str(), 1);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "fcsim: cannot run %s: %s\n", argv[i], std::strerror(errno));
    return 127;
}
