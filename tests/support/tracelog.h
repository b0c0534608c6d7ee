// Test fixture for the trace log.
//
// A TraceLog points the process's trace log at a fresh file of its own
// (quilltest::tmpPath, so unique per test process) and sets the threshold;
// at the end of its scope it turns tracing off and removes the file. Only
// one TraceLog should live at a time: the trace state is process-wide.
//
//   TraceLog trace;        // warnings and errors (threshold 2)
//   TraceLog all(1);       // every level
//   ... code under test ...
//   EXPECT_EQ(1u, trace.count("WARN: Report LUNs failed on wwn"));
//   EXPECT_EQ(std::vector<std::string>{"INFO: ..."}, all.messages());
//
// The functions read the file as it is now; clear() forgets what is in it.
#ifndef QUILL_TESTS_TRACELOG_H
#define QUILL_TESTS_TRACELOG_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tmppath.h"
#include "trace.h"

class TraceLog {
public:
    explicit TraceLog(int level = 2)
    {
        static unsigned serial = 0;
        path_ = quilltest::tmpPath("trace-" + std::to_string(serial++) + ".log");
        std::remove(path_.c_str());
        traceInit(level, path_.c_str());
    }
    ~TraceLog()
    {
        traceSetLevel(0);
        std::remove(path_.c_str());
    }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    const std::string& path() const
    {
        return path_;
    }

    // The whole file ("" when nothing was written).
    std::string text() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // How many times `what` stands in the file (overlaps counted).
    size_t count(const std::string& what) const
    {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
            n++;
        return n;
    }

    // The messages in order, each with its level tag and without the time
    // stamp and process id ("WARN: text").
    std::vector<std::string> messages() const
    {
        std::ifstream in(path_);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" PID: ");
            const size_t tag = at == std::string::npos ? at : line.find(' ', at + 6);
            out.push_back(tag == std::string::npos ? line : line.substr(tag + 1));
        }
        return out;
    }

    // Empties the file (tracing stays on).
    void clear() const
    {
        std::ofstream(path_, std::ios::trunc);
    }

private:
    std::string path_;
};

#endif
