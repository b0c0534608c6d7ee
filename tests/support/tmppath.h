// Temporary file names for tests.
//
// Every name lies under $QUILL_TEST_TMP (the build's tmp folder; /tmp when
// unset) and carries the process id: CTest runs the cases of one test
// program at the same time as separate processes, so two cases never share
// a file. Within one process the caller keeps names apart.
//
//   std::string path = quilltest::tmpPath("args_stdin.txt");
//   // e.g. <build>/tmp/4711-args_stdin.txt
#ifndef QUILL_TESTS_TMPPATH_H
#define QUILL_TESTS_TMPPATH_H

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quilltest {

// The folder for temporary files.
inline std::string tmpDir()
{
    const char* dir = std::getenv("QUILL_TEST_TMP");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// "<tmpDir>/<pid>-<name>".
inline std::string tmpPath(const std::string& name)
{
    return tmpDir() + "/" + std::to_string(getpid()) + "-" + name;
}

} // namespace quilltest

#endif
