// Helpers shared by the fuzz targets: the fuzzer's bytes as a readable
// descriptor, a connection that swallows every write, and the process set-up
// (trace messages formatted and written to a private file, so their formats
// meet the fuzzed data too).
#ifndef QUILL_FUZZ_SUPPORT_H
#define QUILL_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "query.h"
#include "socketOutputStream.h"
#include "quill_socket.h"
#include "trace.h"

namespace fuzz {

// Every trace level on, to a private regular file that is emptied before
// each run, so it holds one input's messages at most. (The trace log never
// points at a device: a root process replaces whatever is not a regular file
// of its own at the log's path.) It lies in memory where the machine has
// /dev/shm: on a disk, emptying it for every input costs most of a run.
// The file is removed at exit.
inline void setUp()
{
    static char path[] = "/dev/shm/quill-fuzz-trace.XXXXXX";
    static int fd = -1;
    if (fd < 0) {
        fd = mkstemp(path);
        if (fd < 0) {
            memcpy(path, "/tmp/quill-fuzz-trace.XXXXXX", sizeof "/tmp/quill-fuzz-trace.XXXXXX");
            fd = mkstemp(path);
        }
        if (fd < 0)
            return;
        fchmod(fd, 0644);
        traceInit(1, path);
        atexit([] { unlink(path); });
    }
    if (ftruncate(fd, 0) != 0)
        return;
}

// A descriptor that reads the bytes, then the end of the stream; -1 when it
// cannot be made. The caller closes it.
inline int bytesFd(const uint8_t* data, size_t size)
{
    int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The process's /dev/null opened for writing, shared by every run; with
// FUZZ_SHOW set in the environment, standard output instead (to look at
// what a seed produces: FUZZ_SHOW=1 build-fuzz/TARGET FILE).
inline int nullFd()
{
    static int fd = getenv("FUZZ_SHOW") != nullptr ? 1 : open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

// A FILE over /dev/null for the text views, shared by every run.
inline FILE* nullFile()
{
    static FILE* f = fopen("/dev/null", "w");
    return f;
}

// A socket output stream writing to /dev/null, and the agent state a query
// may report. Static records: nothing closes the shared descriptor.
inline OutputStream* nullStream()
{
    static Socket client;
    static OutputStream* os = nullptr;
    client.fd = nullFd();
    if (os == nullptr)
        os = socketOutputStreamCreate(&client);
    return os;
}

inline const QueryAgent* nullAgent()
{
    static const QueryAgent agent {"1.0", "1.0", "OK", nullptr};
    return &agent;
}

} // namespace fuzz

#endif
