// Collects what a function writes to a stdio stream.
//
//   std::string text = quilltest::captureFile([&](FILE* out) { quillt_printPortAsset(out, p); });
//
// The stream is a memory stream (open_memstream); it is closed before the
// text is returned, so everything the function wrote is in it.
#ifndef QUILL_TESTS_CAPTURE_FILE_H
#define QUILL_TESTS_CAPTURE_FILE_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quilltest {

// Calls print(FILE*) on a fresh memory stream; what it wrote.
template <typename Print>
std::string captureFile(Print print)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    if (out == nullptr)
        return "(no memory stream)";
    print(out);
    fclose(out);
    std::string text(buf, len);
    free(buf);
    return text;
}

} // namespace quilltest

#endif
