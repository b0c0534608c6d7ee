// Test fixture for the simulated SAN (fcsim).
//
// A SimSan writes a SAN JSON text to a fresh file under $QUILL_TEST_TMP and
// points FCSIM_SAN at it and FCSIM_LOG at a fresh call log next to it. The
// simulator reads both at the next HBA_LoadLibrary, so build the SimSan
// first, then load the library. At the end of its scope the SimSan puts the
// two variables back as they were and removes its files.
//
//   SimSan san(R"({"adapters": [ ... ], "targets": [ ... ]})");
//   ASSERT_EQ(san.load(), HBA_STATUS_OK);      // or HBA_LoadLibrary()
//   ... discovery ...
//   san.unload();                               // or HBA_FreeLibrary()
//   EXPECT_EQ(san.count("HBA_SendReportLUNs "), 2u);
//
// SimSan() without text uses the built-in default SAN (FCSIM_SAN unset) and
// still records the call log. The call log format is described in
// sim/README.md: one line per call, "HBA_Name key=value ... -> key=value ...".
// load() and unload() are the only members that need the FC-HBA library.
#ifndef QUILL_TESTS_SIMSAN_H
#define QUILL_TESTS_SIMSAN_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "quill_hbaapi.h"

class SimSan {
public:
    // Writes the SAN text; an empty text means the built-in default SAN.
    explicit SimSan(const std::string& json = std::string())
    {
        static unsigned serial = 0;
        const char* tmp = std::getenv("QUILL_TEST_TMP");
        std::string dir = (tmp && *tmp) ? tmp : "/tmp";
        std::string base = dir + "/simsan-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        logPath_ = base + ".log";
        saveEnv("FCSIM_SAN", hadSan_, oldSan_);
        saveEnv("FCSIM_LOG", hadLog_, oldLog_);
        if (!json.empty()) {
            sanPath_ = base + ".json";
            std::ofstream out(sanPath_, std::ios::binary | std::ios::trunc);
            out << json;
            setenv("FCSIM_SAN", sanPath_.c_str(), 1);
        } else {
            unsetenv("FCSIM_SAN");
        }
        std::remove(logPath_.c_str());
        setenv("FCSIM_LOG", logPath_.c_str(), 1);
    }

    ~SimSan()
    {
        if (loaded_)
            HBA_FreeLibrary();
        restoreEnv("FCSIM_SAN", hadSan_, oldSan_);
        restoreEnv("FCSIM_LOG", hadLog_, oldLog_);
        if (!sanPath_.empty())
            std::remove(sanPath_.c_str());
        std::remove(logPath_.c_str());
    }

    SimSan(const SimSan&) = delete;
    SimSan& operator=(const SimSan&) = delete;

    // HBA_LoadLibrary / HBA_FreeLibrary; a loaded library is freed at the end.
    HBA_STATUS load()
    {
        HBA_STATUS s = HBA_LoadLibrary();
        loaded_ = (s == HBA_STATUS_OK);
        return s;
    }
    void unload()
    {
        if (loaded_)
            HBA_FreeLibrary();
        loaded_ = false;
    }

    const std::string& sanPath() const
    {
        return sanPath_;
    }
    const std::string& logPath() const
    {
        return logPath_;
    }

    // Every line of the call log so far, without line ends.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(logPath_);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    // The lines containing the text (e.g. "HBA_SendReportLUNs " or
    // "wwn=500a098000000001").
    std::vector<std::string> log(const std::string& text) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.find(text) != std::string::npos)
                out.push_back(l);
        return out;
    }

    // The lines that call this function ("HBA_SendScsiInquiry").
    std::vector<std::string> calls(const std::string& function) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.compare(0, function.size() + 1, function + " ") == 0)
                out.push_back(l);
        return out;
    }

    // How many lines contain the text.
    size_t count(const std::string& text) const
    {
        return log(text).size();
    }

    // Forgets the log so far (empties the file: the library keeps it open).
    void clearLog() const
    {
        std::ofstream(logPath_, std::ios::trunc);
    }

    // The adapter handles that the call log shows opened and not closed
    // exactly once, each as "<handle> open" or "<handle> closed twice".
    std::vector<std::string> handlesLeftOpen() const
    {
        std::map<std::string, int> open;
        for (const std::string& line : calls("HBA_OpenAdapter")) {
            const std::string h = field(line, "handle");
            if (!h.empty() && h != "0")
                ++open[h];
        }
        for (const std::string& line : calls("HBA_CloseAdapter"))
            --open[field(line, "handle")];
        std::vector<std::string> left;
        for (const auto& [handle, n] : open)
            if (n != 0)
                left.push_back(handle + (n > 0 ? " open" : " closed twice"));
        return left;
    }

    // The value of "key=" in one log line ("" when absent), e.g.
    // SimSan::field(line, "status") == "0".
    static std::string field(const std::string& line, const std::string& key)
    {
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            if (w.compare(0, key.size() + 1, key + "=") == 0)
                return w.substr(key.size() + 1);
        return std::string();
    }

private:
    static void saveEnv(const char* name, bool& had, std::string& old)
    {
        const char* v = std::getenv(name);
        had = (v != nullptr);
        old = v ? v : "";
    }
    static void restoreEnv(const char* name, bool had, const std::string& old)
    {
        if (had)
            setenv(name, old.c_str(), 1);
        else
            unsetenv(name);
    }

    std::string sanPath_;
    std::string logPath_;
    bool hadSan_ = false, hadLog_ = false;
    std::string oldSan_, oldLog_;
    bool loaded_ = false;
};

#endif
