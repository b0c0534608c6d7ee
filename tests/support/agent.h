// Test harness for the real agent: starts build/bin/quilld in the
// foreground (-d) on a free loopback port under the simulated SAN, sends it
// raw request bytes, reads whole responses, stops it with SIGTERM and
// reports its exit status. Also reads the agent's own lines from its trace
// log.
//
// Build: link the CMake target quill_agent_harness, which defines
// QUILL_BIN_DIR (where quilld is) and FCSIM_LIB_DIR (the fcsim drop-in
// folder put first on the agent's LD_LIBRARY_PATH).
//
// Usage:
//     quilltest::Agent agent;
//     ASSERT_TRUE(agent.start());                  // default SAN, -t 2
//     std::string r = quilltest::exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n");
//     EXPECT_EQ(agent.stop(), 0);                  // raw wait status
//
// The trace log (/var/tmp/quilld.log) is shared by every agent and tool on
// the host: remember logSize() before, then take only the lines carrying
// your agent's process id (logLines).
#ifndef QUILL_TEST_AGENT_H
#define QUILL_TEST_AGENT_H

#ifndef QUILL_BIN_DIR
#error "link quill_agent_harness: QUILL_BIN_DIR names the folder of quilld"
#endif
#ifndef FCSIM_LIB_DIR
#error "link quill_agent_harness: FCSIM_LIB_DIR names the fcsim drop-in folder"
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quilltest {

inline const char* agentPath()
{
    return QUILL_BIN_DIR "/quilld";
}
inline const char* agentLogPath()
{
    return "/var/tmp/quilld.log";
}

// A port that was free a moment ago (bound to port 0, read back, closed).
inline unsigned freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// True when some socket listens on the IPv4 port (from /proc/net/tcp).
inline bool portListening(unsigned port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        size_t colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && state == "0A")
            return true;
    }
    return false;
}

// A loopback connection to the port; -1 on failure.
inline int connectTo(unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes, or until timeoutMs passes with
// nothing arriving (then *closed, when given, is false).
inline std::string readAll(int fd, int timeoutMs = 20000, bool* closed = nullptr)
{
    std::string out;
    char buf[8192];
    bool ended = false;
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    if (closed != nullptr)
        *closed = ended;
    return out;
}

// One request: connect, send the bytes, optionally end the sending side,
// read the whole response.
inline std::string exchange(unsigned port, const std::string& bytes, bool endSending = false)
{
    int fd = connectTo(port);
    if (fd < 0)
        return "(no connection)";
    sendAll(fd, bytes);
    if (endSending)
        shutdown(fd, SHUT_WR);
    std::string r = readAll(fd);
    close(fd);
    return r;
}

// POSTs an XML request document (a Content-Length header, nothing else)
// and returns the whole response.
inline std::string postDocument(unsigned port, const std::string& document)
{
    return quilltest::exchange(port, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(document.size()) +
                                         "\r\n\r\n" + document);
}

// How a successful answer to an XML request begins: status line, content
// type, XML declaration and the opening envelope line.
constexpr const char* kResponseHead = "HTTP/1.0 200 OK\r\n"
                                      "Content-Type:  text/xml\r\n\r\n"
                                      "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n"
                                      "<QUILL.RESPONSE>\r\n";

// The response's body: what follows the blank line after the headers.
inline std::string responseBody(const std::string& response)
{
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// --- Trace log ---

inline long logSize()
{
    struct stat st;
    return stat(agentLogPath(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The log's lines from byte offset `from` on that carry process id `pid`.
inline std::vector<std::string> logLines(long from, pid_t pid)
{
    std::vector<std::string> lines;
    std::ifstream in(agentLogPath());
    in.seekg(from);
    std::string mark = " PID: " + std::to_string(pid) + " ";
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(mark) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// How many of those lines contain `text`.
inline int countLogLines(long from, pid_t pid, const std::string& text)
{
    int n = 0;
    for (const std::string& l : logLines(from, pid))
        n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Waits until `count` such lines exist; false after timeoutMs.
inline bool waitForLogLines(long from, pid_t pid, const std::string& text, int count, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (countLogLines(from, pid, text) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// --- The agent process ---

struct AgentOptions {
    unsigned port = 0;                // 0: a free port
    std::vector<std::string> args;    // after "-d -p PORT", e.g. {"-t", "1"}
    std::string san;                  // FCSIM_SAN; empty: unset (the default SAN)
    std::string callLog;              // FCSIM_LOG; empty: unset
    std::vector<std::string> wrapper; // run before quilld, e.g. {"setpriv", "--reuid=nobody", ...}
    std::string program;              // quilld to run; empty: the build's
    std::string libDir;               // LD_LIBRARY_PATH; empty: the fcsim drop-in folder
    bool waitListening = true;        // start() waits until the port listens
    std::string stderrPath;           // the agent's standard error into this file; empty: the test's
};

class Agent {
public:
    Agent() = default;
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the agent; false when it could not be started or did not
    // listen within 10 seconds.
    bool start(const AgentOptions& options = AgentOptions())
    {
        port_ = options.port != 0 ? options.port : freePort();
        if (port_ == 0)
            return false;
        std::vector<std::string> argv = options.wrapper;
        argv.push_back(options.program.empty() ? agentPath() : options.program);
        argv.push_back("-d");
        argv.push_back("-p");
        argv.push_back(std::to_string(port_));
        argv.insert(argv.end(), options.args.begin(), options.args.end());

        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            setenv("LD_LIBRARY_PATH", options.libDir.empty() ? FCSIM_LIB_DIR : options.libDir.c_str(), 1);
            if (options.san.empty())
                unsetenv("FCSIM_SAN");
            else
                setenv("FCSIM_SAN", options.san.c_str(), 1);
            if (options.callLog.empty())
                unsetenv("FCSIM_LOG");
            else
                setenv("FCSIM_LOG", options.callLog.c_str(), 1);
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                dup2(devnull, 0);
            if (!options.stderrPath.empty()) {
                int err = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err >= 0)
                    dup2(err, 2);
            }
            // Nothing of the test's (listeners holding a port, peers) may
            // live on in the agent.
            close_range(3, ~0u, 0);
            std::vector<char*> cargv;
            for (std::string& a : argv)
                cargv.push_back(a.data());
            cargv.push_back(nullptr);
            execvp(cargv[0], cargv.data());
            _exit(127);
        }
        return !options.waitListening || waitListening(10000);
    }

    // Waits until the port listens; false when the agent ended first or
    // the time ran out.
    bool waitListening(int timeoutMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!portListening(port_)) {
            if (!running() || std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Still running (not yet ended)?
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            pid_ = -pid_; // ended: keep the id for the log lines
            return false;
        }
        return true;
    }

    // Waits for the agent to end by itself; its raw wait status, or -1 when
    // it is still running after timeoutMs.
    int waitExit(int timeoutMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (running()) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    void signal(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }

    // SIGTERM, then the raw wait status (0 for "exited with 0"); -1 when the
    // agent did not end within timeoutMs.
    int stop(int timeoutMs = 70000)
    {
        signal(SIGTERM);
        return waitExit(timeoutMs);
    }

    pid_t pid() const
    {
        return pid_ < 0 ? -pid_ : pid_;
    }
    unsigned port() const
    {
        return port_;
    }

private:
    pid_t pid_ = 0;
    int status_ = -1;
    unsigned port_ = 0;
};

} // namespace quilltest

#endif
