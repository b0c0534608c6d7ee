// Helpers of the load and fault tests, on top of the agent harness
// (tests/support/agent.h): the agent's children and memory read from /proc,
// request texts for the built-in simulated SAN, sanitizer report files, and
// many clients at once.
#ifndef QUILL_LOAD_SUPPORT_H
#define QUILL_LOAD_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent.h"

namespace loadtest {

using quilltest::exchange;

// --- The agent's processes ---

struct Children {
    int running = 0; // children in any state but zombie
    int zombies = 0; // ended, not yet reaped
};

inline Children childrenOf(pid_t parent)
{
    Children c;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return c;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int ppid;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            (state == 'Z' ? c.zombies : c.running)++;
    }
    closedir(d);
    return c;
}

// Process ids of the children of parent.
inline std::vector<pid_t> childPids(pid_t parent)
{
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return pids;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        int ppid;
        char state;
        if (close != std::string::npos && sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z')
            pids.push_back(static_cast<pid_t>(atoi(e->d_name)));
    }
    closedir(d);
    return pids;
}

// Waits until the agent has no child left (running or zombie); false
// after timeoutMs.
inline bool waitNoChildren(pid_t parent, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        Children c = childrenOf(parent);
        if (c.running == 0 && c.zombies == 0)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when absent.
inline long statusKb(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return atol(line.c_str() + key.size());
    return -1;
}

// --- Requests on the built-in SAN ---

inline std::string get(const std::string& uri = "/")
{
    return "GET " + uri + " HTTP/1.0\r\n\r\n";
}

inline std::string post(const std::string& body, const std::string& uri = "/")
{
    return "POST " + uri +
           " HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

inline std::string document(const std::string& queries)
{
    return "<?xml version=\"1.0\"?>\r\n<QUILL.REQUEST>\r\n" + queries + "</QUILL.REQUEST>\r\n";
}

// The IE topology query of both switches of the built-in SAN.
inline std::string topologyQuery()
{
    const std::string a = "AdapterPWWN=\"10000000c9a00001\"";
    return "<IE.TOPOLOGY.QUERY><TARGET.SPECIFIER " + a +
           " TargetPWWN=\"100000051e0a0001\"/>"
           "<TARGET.SPECIFIER " +
           a + " TargetPWWN=\"100000051e0a0002\"/></IE.TOPOLOGY.QUERY>\r\n";
}

// Every query kind once, naming ports, targets and switches of the
// built-in SAN (fcsim --default); withTopology false leaves the IE
// topology query out.
inline std::string everyQuery(bool withTopology = true)
{
    const std::string a = "AdapterPWWN=\"10000000c9a00001\"";
    return document(
        "<HBA.QUERY/>\r\n"
        "<HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN=\"10000000c9a00001\"/>"
        "<HBA.SPECIFIER PortWWN=\"10000000c9b00001\"/></HBA.ASSET.QUERY>\r\n" +
        (withTopology ? topologyQuery() : std::string()) + "<LUN.QUERY><TARGET.SPECIFIER " + a +
        " TargetPWWN=\"500a098000001001\"/>"
        "<TARGET.SPECIFIER " +
        a +
        " TargetPWWN=\"500a098000003001\"/>"
        "<TARGET.SPECIFIER AdapterPWWN=\"10000000c9b00001\" TargetPWWN=\"500a098000004001\"/></LUN.QUERY>\r\n"
        "<TARGET.MAPPING.QUERY><HBA.SPECIFIER PortWWN=\"10000000c9a00001\"/>"
        "<HBA.SPECIFIER PortWWN=\"10000000c9b00001\"/></TARGET.MAPPING.QUERY>\r\n"
        "<INQUIRY.QUERY><LUN.SPECIFIER " +
        a +
        " TargetPWWN=\"500a098000001001\" FcpLunId=\"0\">"
        "<INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"131\" Length=\"255\"/>"
        "<INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" "
        "Length=\"96\"/></LUN.SPECIFIER></INQUIRY.QUERY>\r\n");
}

inline bool startsWith(const std::string& s, const std::string& p)
{
    return s.compare(0, p.size(), p) == 0;
}
inline bool endsWith(const std::string& s, const std::string& e)
{
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// A complete success: status line, content type, and the envelope closed.
inline bool completeResponse(const std::string& r)
{
    return startsWith(r, "HTTP/1.0 200 OK\r\nContent-Type:  text/") && endsWith(r, "</QUILL.RESPONSE>\r\n");
}

// --- Sanitizer reports ---

// A fresh folder for the agent's sanitizer reports: sets ASAN_OPTIONS and
// UBSAN_OPTIONS so that reports of processes started from now on (the
// agent, its children, the tools) land there as files. Without the
// sanitizers nothing is ever written.
inline std::string sanitizerReportDir(const std::string& name)
{
    const char* base = getenv("QUILL_TEST_TMP");
    std::string dir =
        std::string(base != nullptr && *base ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    setenv("ASAN_OPTIONS", ("detect_leaks=1:abort_on_error=1:log_path=" + dir + "/asan").c_str(), 1);
    setenv("UBSAN_OPTIONS", ("print_stacktrace=1:halt_on_error=1:log_path=" + dir + "/ubsan").c_str(), 1);
    return dir;
}

// The report files in the folder, each with its first lines.
inline std::vector<std::string> sanitizerReports(const std::string& dir)
{
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return found;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name);
        std::string text, line;
        for (int i = 0; i < 12 && std::getline(in, line); i++)
            text += line + "\n";
        found.push_back(std::string(e->d_name) + ":\n" + text);
    }
    closedir(d);
    return found;
}

// --- Many clients ---

// Runs `clients` threads; thread t makes requests i = t, t + clients, ...
// below `total`, each with one(i). Returns how many calls returned false.
inline int runClients(int clients, int total, const std::function<bool(int)>& one)
{
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; t++) {
        threads.emplace_back([&, t] {
            for (int i = t; i < total; i += clients)
                if (!one(i))
                    failures++;
        });
    }
    for (std::thread& th : threads)
        th.join();
    return failures.load();
}

} // namespace loadtest

#endif
