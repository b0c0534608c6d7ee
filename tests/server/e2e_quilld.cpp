// The real agent, build/bin/quilld -d -p PORT, under the simulated SAN, over
// TCP on loopback: GET and POST responses, every error status line, real
// clients, non-root start, bind retries, shutdown, idle peers and reaping.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent.h"
#include "tmppath.h"

using namespace quilltest;

namespace {

// This belongs to the body: it follows the blank line that ends the HTTP head, so a client such as
// curl prints it with the rest.
const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n";

// The temporary stream is destroyed at the end of its statement, so the file is complete and
// closed before its path is returned. Binary mode keeps the bytes as given, and the caller removes
// the file.
std::string writeTemp(const std::string& name, const std::string& text)
{
    std::string path = quilltest::tmpPath("e2e-quilld-" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The two spaces after "Content-Type:" are part of the expected bytes, since responses are
// compared exactly.
std::string successHead(bool plainText)
{
    return std::string("HTTP/1.0 200 OK\r\nContent-Type:  ") + (plainText ? "text/plain" : "text/xml") +
           "\r\n\r\n" + kXmlHead;
}

// The whole answer to a GET, built from this host's identity.
std::string existenceResponse(bool plainText, const char* status)
{
    struct utsname u;
    uname(&u);
    char hostId[16];
    // gethostid returns a long, and the cast keeps its low 32 bits. A negative value therefore
    // prints as 8 digits and not 16, and fits the buffer with its end mark.
    snprintf(hostId, sizeof hostId, "%08x", static_cast<unsigned>(gethostid()));
    std::string r = successHead(plainText) + "<QUILL.RESPONSE>\r\n";
    r += "  <QUILL\r\n";
    r += "    InterfaceVersion=\"1.0\"\r\n    ImplVersion=\"1.0\"\r\n";
    r += std::string("    Status=\"") + status + "\"\r\n  >\r\n";
    r += "    <HOST.ASSET\r\n";
    r += std::string("      OsName=\"") + u.sysname + "\"\r\n";
    r += std::string("      HostName=\"") + u.nodename + "\"\r\n";
    r += std::string("      OsReleaseVersion=\"") + u.release + "\"\r\n";
    r += std::string("      OsVersion=\"") + u.version + "\"\r\n";
    r += std::string("      MachineType=\"") + u.machine + "\"\r\n";
    r += std::string("      UniqueIdentifier=\"") + hostId + "\"\r\n";
    r += "    />\r\n  </QUILL>\r\n</QUILL.RESPONSE>\r\n";
    return r;
}

// Content-Length is counted from the body, so the request is always consistent. Tests that need a
// wrong or missing length write their requests out by hand.
std::string post(const std::string& body, const std::string& uri = "/")
{
    return "POST " + uri +
           " HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The queries go in unchanged, so the caller gives them their own indentation and line ends.
std::string request(const std::string& queries)
{
    return "<?xml version=\"1.0\"?>\r\n<QUILL.REQUEST>\r\n" + queries + "</QUILL.REQUEST>\r\n";
}

// Two adapters, three ports, one disk seen by the first port.
const char* kSan = R"({
  "adapters": [
    { "ports": [ { "portWWN": "1000000000000001", "discovered": ["5000000000000001"] } ] },
    { "ports": [ { "portWWN": "1000000000000002" }, { "portWWN": "1000000000000003" } ] }
  ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ], "luns": [ { "lun": 0 } ] } ]
})";

// The offsets come in ascending order, so the size of the result serves as a count and its
// elements as proof of order. In "aXbX", "X" is found at 1 and 3.
std::vector<size_t> positions(const std::string& text, const std::string& what)
{
    std::vector<size_t> at;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        at.push_back(p);
    return at;
}

bool endsWith(const std::string& s, const std::string& end)
{
    // The size is compared first, because the unsigned subtraction would wrap around for a text
    // shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Output of a shell command line.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    // Only standard output is captured, so a command that should show its errors carries "2>&1"
    // itself.
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // The value is a wait status and not an exit code. Zero means a normal exit with 0, and for
    // other values WIFEXITED and WEXITSTATUS are needed. When popen fails, the caller's status is
    // left as it was.
    int s = pclose(p);
    if (status != nullptr)
        *status = s;
    return out;
}

// A listener on every IPv4 address at this port, so that the agent cannot
// bind it; -1 when it cannot be made.
int holdPort(unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The conditions run in order and stop at the first failure, so the cleanup closes the
    // descriptor only if a socket was made. The caller owns the one returned and frees the port by
    // closing it.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Processes whose parent is pid.
int childrenOf(pid_t pid)
{
    // Children that have ended but are not yet reaped count as well, which is what lets the
    // reaping test notice them.
    int n = 0;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // If the process ends before its file is read, the line is empty and the entry is passed
        // over below.
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself contain spaces or ')', so the state and the
        // parent's id are read from after the last one.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int ppid;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
            n++;
    }
    closedir(d);
    return n;
}

TEST(AgentGet, ExistenceResponseByteForByte)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    // Any path gets the same answer as XML. "/HTML" and "/html/" show that the path for plain text
    // is matched exactly, with regard to case and to a trailing slash.
    for (const char* uri : {"/", "/any/where?x=1", "/HTML", "/html/"})
        EXPECT_EQ(exchange(agent.port(), std::string("GET ") + uri + " HTTP/1.0\r\n\r\n"),
                  existenceResponse(false, "OK"))
            << uri;
    // The method is in lower case on purpose: it is accepted like "GET", and the header line after
    // it changes nothing.
    EXPECT_EQ(exchange(agent.port(), "get /html HTTP/1.0\r\nAccept: */*\r\n\r\n"),
              existenceResponse(true, "OK"));
    EXPECT_EQ(agent.stop(), 0);
}

TEST(AgentPost, HbaQueryListsEveryAdapterAndPort)
{
    std::string san = writeTemp("hba.json", kSan);
    Agent agent;
    AgentOptions o;
    o.san = san;
    ASSERT_TRUE(agent.start(o));
    std::string r = exchange(agent.port(), post(request("  <HBA.QUERY/>\r\n")));
    // rfind with position 0 matches only at the start, so this pins the status line, the headers
    // and the first element together.
    EXPECT_EQ(r.rfind(successHead(false) + "<QUILL.RESPONSE>\r\n  <ADAPTER.ASSET\r\n", 0), 0u) << r;
    EXPECT_TRUE(endsWith(r, "  </ADAPTER.ASSET>\r\n</QUILL.RESPONSE>\r\n")) << r;
    EXPECT_EQ(positions(r, "  <ADAPTER.ASSET\r\n").size(), 2u);
    std::vector<size_t> p1 = positions(r, "PortWWN=\"1000000000000001\"");
    std::vector<size_t> p2 = positions(r, "PortWWN=\"1000000000000002\"");
    std::vector<size_t> p3 = positions(r, "PortWWN=\"1000000000000003\"");
    // Each port has to be listed exactly once. These checks end the test on failure, because the
    // comparisons below read element 0.
    ASSERT_EQ(p1.size(), 1u);
    ASSERT_EQ(p2.size(), 1u);
    ASSERT_EQ(p3.size(), 1u);
    // The ports come in the order of the SAN description, across the border between the two
    // adapters.
    EXPECT_LT(p1[0], p2[0]);
    EXPECT_LT(p2[0], p3[0]);

    // The same as plain text for "/html".
    std::string plain = exchange(agent.port(), post(request("  <HBA.QUERY/>\r\n"), "/html"));
    EXPECT_EQ(plain.rfind(successHead(true), 0), 0u);
    // The heads differ in their content type, so the comparison begins at the root element and
    // covers everything from there on.
    EXPECT_EQ(responseBody(plain).substr(responseBody(plain).find("<QUILL.RESPONSE>")),
              responseBody(r).substr(responseBody(r).find("<QUILL.RESPONSE>")));
    EXPECT_EQ(agent.stop(), 0);
    remove(san.c_str());
}

TEST(AgentPost, TwoQueriesAnswerInDocumentOrder)
{
    std::string san = writeTemp("two.json", kSan);
    Agent agent;
    AgentOptions o;
    o.san = san;
    ASSERT_TRUE(agent.start(o));
    const std::string hba = "  <HBA.QUERY/>\r\n";
    const std::string asset = "  <HBA.ASSET.QUERY>\r\n    <HBA.SPECIFIER PortWWN=\"1000000000000001\"/>\r\n  "
                              "</HBA.ASSET.QUERY>\r\n";

    std::string first = exchange(agent.port(), post(request(asset + hba)));
    std::string second = exchange(agent.port(), post(request(hba + asset)));
    // These counts also guard the comparisons after the loop. A missing element would give npos,
    // the largest value, and could pass for one that comes later.
    for (const std::string* r : {&first, &second}) {
        EXPECT_EQ(r->rfind(successHead(false) + "<QUILL.RESPONSE>\r\n", 0), 0u) << *r;
        EXPECT_TRUE(endsWith(*r, "</QUILL.RESPONSE>\r\n")) << *r;
        ASSERT_EQ(positions(*r, "  <ADAPTER.CONNECTIVITY\r\n").size(), 1u) << *r;
        ASSERT_EQ(positions(*r, "  <ADAPTER.ASSET\r\n").size(), 2u) << *r;
    }
    EXPECT_LT(first.find("<ADAPTER.CONNECTIVITY"), first.find("<ADAPTER.ASSET"));
    // Searching from the end finds the close of the second adapter, so the connectivity element
    // has to follow both of them.
    EXPECT_GT(second.find("<ADAPTER.CONNECTIVITY"), second.rfind("</ADAPTER.ASSET>"));
    EXPECT_EQ(agent.stop(), 0);
    remove(san.c_str());
}

TEST(AgentStatusLines, EveryRefusalIsTheStatusLineAlone)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    // A body that is empty or not XML is no refusal: the last two rows expect status 200 with a
    // response that holds no elements.
    const std::string emptyEnvelope = successHead(false) + "<QUILL.RESPONSE>\r\n</QUILL.RESPONSE>\r\n";
    // endSending is set for the two heads cut off before their blank line, since the agent would
    // otherwise wait for the rest. 16777217 is 16 MiB plus one byte. In the row over 64 KiB, the
    // request line and "X: " take 19 bytes, so the filler brings the unfinished head to exactly
    // 65536.
    const struct {
        const char* what;
        std::string request;
        bool endSending;
        std::string response;
    } cases[] = {
        {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", false, "HTTP/1.0 501 Not Supported\r\n\r\n"},
        {"PUT", "PUT / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", false, "HTTP/1.0 501 Not Supported\r\n\r\n"},
        {"no Content-Length", "POST / HTTP/1.0\r\n\r\n", false, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"word Content-Length", "POST / HTTP/1.0\r\nContent-Length: ten\r\n\r\n", false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"negative Content-Length", "POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"Content-Length over 16 MiB", "POST / HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n", false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"Content-Length beyond int", "POST / HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n", false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"head cut off", "GET / HTTP/1.0\r\nHost: x\r\n", true, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"request line cut off", "GET / HTTP/1.0", true, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"two-token request line", "GET /\r\n\r\n", false, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"stray continuation", "GET / HTTP/1.0\r\n folded\r\n\r\n", false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"head over 64 KiB", "GET / HTTP/1.0\r\nX: " + std::string(65536 - 19, 'a'), false,
         "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"empty body", "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", false, emptyEnvelope},
        {"body not XML", "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", false, emptyEnvelope},
    };
    // One agent answers the rows in turn, so each row also shows that the requests before it left
    // the agent able to serve.
    for (const auto& c : cases)
        EXPECT_EQ(exchange(agent.port(), c.request, c.endSending), c.response) << c.what;
    EXPECT_EQ(agent.stop(), 0);
}

// fcsim fails HBA_LoadLibrary on a SAN file it cannot use.
TEST(AgentStatusLines, LibraryFailureAnswers500)
{
    std::string san = writeTemp("bad.json", "{ \"adapters\": [ oops ] }");
    Agent agent;
    AgentOptions o;
    o.san = san;
    // The agent starts in spite of the unusable file. The failure shows only in the answers, for
    // GET and POST alike.
    ASSERT_TRUE(agent.start(o));
    EXPECT_EQ(exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 500 Server Error\r\n\r\n");
    EXPECT_EQ(exchange(agent.port(), post(request("<HBA.QUERY/>"))), "HTTP/1.0 500 Server Error\r\n\r\n");
    EXPECT_EQ(agent.stop(), 0);
    remove(san.c_str());
}

TEST(AgentClients, CurlAndXmllintReadTheResponses)
{
    std::string san = writeTemp("curl.json", kSan);
    Agent agent;
    AgentOptions o;
    o.san = san;
    ASSERT_TRUE(agent.start(o));
    std::string url = "http://127.0.0.1:" + std::to_string(agent.port()) + "/";

    int status = -1;
    // curl prints the body without the head, hence the comparison with responseBody().
    std::string got = run("curl -sS --http1.0 " + url, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, responseBody(existenceResponse(false, "OK")));
    std::string getFile = writeTemp("get.xml", got);
    // With --noout xmllint prints no document, so its exit status alone tells whether the response
    // is well formed.
    run("xmllint --noout " + getFile + " 2>&1", &status);
    EXPECT_EQ(status, 0);

    // The URL already ends in "/", so adding "html" asks for the path that is answered as plain
    // text. The body is thrown away and only the status and content type are printed.
    std::string types =
        run("curl -sS --http1.0 -o /dev/null -w '%{http_code} %{content_type}' " + url + "html");
    EXPECT_EQ(types, "200 text/plain");

    // --data-binary sends the example file byte for byte, where curl's plain -d would strip its
    // line breaks.
    std::string posted = run("curl -sS --http1.0 -H 'Content-Type: text/xml' --data-binary @" QUILL_SOURCE_DIR
                             "/examples/hba-query.xml " +
                                 url,
                             &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(positions(posted, "  <ADAPTER.ASSET\r\n").size(), 2u) << posted;
    std::string postFile = writeTemp("post.xml", posted);
    std::string lint = run("xmllint --noout " + postFile + " 2>&1", &status);
    EXPECT_EQ(status, 0) << lint;

    EXPECT_EQ(agent.stop(), 0);
    for (const std::string& f : {san, getFile, postFile})
        remove(f.c_str());
}

// The agent run as nobody finds itself misconfigured. The checkout may lie
// in a folder nobody cannot enter (a home folder of mode 0700): the program
// and the simulator's library are run from a copy in a folder of mode 0755,
// since nobody's loader would otherwise skip the library it cannot read and
// take the system's wrapper instead.
TEST(AgentStart, NonRootAgentReportsMisconfigured)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char folder[] = "/tmp/quilld-nobody.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The destructor removes the folder also when an ASSERT leaves the test early. The object is
    // declared before the agent and therefore destroyed after it, so the program's folder outlasts
    // the agent object.
    struct Remove {
        const char* path;
        ~Remove()
        {
            std::error_code ignored;
            // The form with an error code does not report a failed removal by an exception, which
            // must not leave a destructor.
            fs::remove_all(path, ignored);
        }
    } remove {folder};
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    const std::string program = std::string(folder) + "/quilld";
    const std::string library = std::string(folder) + "/libHBAAPI.so.2";
    std::error_code error;
    // mkdtemp creates the folder with mode 0700, which would keep nobody out of it.
    fs::permissions(folder, readable, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(fs::copy_file(agentPath(), program, error)) << error.message();
    ASSERT_TRUE(fs::copy_file(std::string(FCSIM_LIB_DIR) + "/libHBAAPI.so.2", library, error))
        << error.message();
    for (const std::string& f : {program, library}) {
        fs::permissions(f, readable, error);
        ASSERT_FALSE(error) << error.message();
    }

    Agent agent;
    AgentOptions o;
    // setpriv changes the user and group, drops the supplementary groups and then runs the program
    // in its own place, so the process id stays the same.
    o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    o.program = program;
    o.libDir = folder;
    ASSERT_TRUE(agent.start(o));
    // The answer is still a complete response with status 200. Only the Status attribute differs
    // from that of an agent run as root.
    EXPECT_EQ(exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n"), existenceResponse(false, "misconfigured"));
    EXPECT_EQ(agent.stop(), 0);
}

// Without -d the starting process exits with 0 once the daemon listens; the daemon, in a
// session of its own with "/" as working directory, serves.
TEST(AgentStart, DaemonizesWithoutForegroundOption)
{
    // The log position is taken before the start, so that lines of earlier agents are not
    // searched.
    long from = logSize();
    unsigned port = freePort();
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        setenv("LD_LIBRARY_PATH", FCSIM_LIB_DIR, 1);
        unsetenv("FCSIM_SAN");
        // Closes every inherited descriptor from 3 upwards, so that the daemon, which outlives
        // this child, does not keep files or sockets of the test process open.
        close_range(3, ~0u, 0);
        std::string p = std::to_string(port);
        execl(agentPath(), agentPath(), "-p", p.c_str(), "-t", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    // The wait ends although the agent keeps running, because the starter is a process of its own.
    // A status of 0 means a normal exit with code 0.
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(portListening(port)); // the starter ended only once the agent listened

    // The daemon's id is the one its trace lines carry.
    const std::string started = "WARN: Server started, listening on port " + std::to_string(port) + "\n";
    pid_t daemon = 0;
    auto start = std::chrono::steady_clock::now();
    while (daemon == 0 && secondsSince(start) < 10) {
        std::ifstream in(agentLogPath());
        in.seekg(from);
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(" PID: ");
            // The line end is put back and compared too, so that port 8320 does not match a line
            // about port 83201. The id begins 6 characters on, after the length of " PID: ", and
            // atoi stops at the first character that is no digit.
            if (at != std::string::npos && (line + "\n").find(started) != std::string::npos)
                daemon = static_cast<pid_t>(atoi(line.c_str() + at + 6));
        }
        usleep(50 * 1000);
    }
    ASSERT_GT(daemon, 0);
    EXPECT_NE(daemon, starter);
    // A process whose session id equals its own id leads that session, so the daemon is detached
    // from the session of the test.
    EXPECT_EQ(getsid(daemon), daemon);
    char cwd[256] = {0};
    // readlink does not end the text with a null character. The zeroed buffer and the size less
    // one make sure that it ends.
    EXPECT_GT(readlink(("/proc/" + std::to_string(daemon) + "/cwd").c_str(), cwd, sizeof cwd - 1), 0);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(exchange(port, "HEAD / HTTP/1.0\r\n\r\n"), "HTTP/1.0 501 Not Supported\r\n\r\n");

    kill(daemon, SIGTERM);
    // The daemon is no child of this process and cannot be waited for, so its log line is the
    // evidence that it is ending.
    EXPECT_TRUE(waitForLogLines(from, daemon, "WARN: Received signal, daemon is exiting.", 1, 5000));
}

// The port is held by another listener: the agent retries every 5 seconds
// and binds as soon as the port is free again.
TEST(AgentStart, BindRetriesUntilThePortIsFree)
{
    unsigned port = freePort();
    int holder = holdPort(port);
    ASSERT_GE(holder, 0);

    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.port = port;
    // The agent cannot listen while the port is held, so start() must not wait for that.
    o.waitListening = false;
    ASSERT_TRUE(agent.start(o));
    const std::string failed = "ERR : Unable to bind to port " + std::to_string(port) + ".";
    ASSERT_TRUE(waitForLogLines(from, agent.pid(), failed, 1, 5000));
    auto firstSeen = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLogLines(from, agent.pid(), failed, 2, 8000));
    // The attempts are 5 seconds apart. The bound is lower because the first line is noticed
    // somewhat after it was written.
    EXPECT_GT(secondsSince(firstSeen), 4.0);
    EXPECT_TRUE(agent.running());

    // The port is released just after the second failure, so the next attempt is about 5 seconds
    // away and within the 8 seconds allowed.
    close(holder);
    ASSERT_TRUE(agent.waitListening(8000));
    // Still two failures: the first attempt after the release has succeeded.
    EXPECT_EQ(countLogLines(from, agent.pid(), failed), 2);
    EXPECT_EQ(
        countLogLines(from, agent.pid(), "WARN: Server started, listening on port " + std::to_string(port)),
        1);
    EXPECT_EQ(exchange(port, "GET / HTTP/1.0\r\n\r\n"), existenceResponse(false, "OK"));
    EXPECT_EQ(agent.stop(), 0);
}

// Starts that cannot succeed end at once with status 2 and the reason,
// in the foreground on the agent's standard error and with -d left out from
// the starting process, which waits for the daemon's word. A busy port is
// said at its first failure (the retries go on; the process is ended here).
TEST(AgentStart, FailedStartsSayWhy)
{
    unsigned port = freePort();
    const std::string p = std::to_string(port);
    const std::string env = std::string("LD_LIBRARY_PATH=") + FCSIM_LIB_DIR + " ";
    const struct {
        const char* flags;
        const char* message;
    } cases[] = {
        {"-d -a 10.255.255.1",
         "quilld: Unable to bind to server port PORT: Cannot assign requested address, aborting.\n"},
        {"-a 10.255.255.1",
         "quilld: Unable to bind to server port PORT: Cannot assign requested address, aborting.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string expected = c.message;
        // The port is known only at run time, so the table carries the word PORT, which is
        // replaced here.
        expected.replace(expected.find("PORT"), 4, p);
        int status = -1;
        auto start = std::chrono::steady_clock::now();
        std::string out = run(env + agentPath() + " " + c.flags + " -p " + p + " -t 0 2>&1", &status);
        EXPECT_EQ(out, expected);
        // Status 2 sets a failed start apart from refused options, which end with status 1.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        // The limit lies below the 5 second retry interval, so an agent that retried before giving
        // up would exceed it.
        EXPECT_LT(secondsSince(start), 4.0);
    }

    // A port in use, in the foreground: said at once, with the reason in
    // the trace log after each attempt, and retried.
    int holder = holdPort(port);
    ASSERT_GE(holder, 0);
    long from = logSize();
    Agent agent;
    AgentOptions o;
    o.port = port;
    o.waitListening = false;
    o.stderrPath = quilltest::tmpPath("e2e-quilld-busy.err");
    ASSERT_TRUE(agent.start(o));
    // Waiting for the trace line first makes sure that the attempt has been made before the file
    // with standard error is read.
    EXPECT_TRUE(waitForLogLines(from, agent.pid(), "ERR : Bind error: Address already in use.", 1, 5000));
    std::ifstream err(o.stderrPath);
    std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // Comparing the whole text also shows that the message has been printed only once so far.
    EXPECT_EQ(said, "quilld: Unable to bind to port " + p +
                        ": Address already in use; retrying for 120 seconds.\n");
    EXPECT_TRUE(agent.running());
    close(holder);
}

TEST(AgentShutdown, TerminationSignalsEndTheAgentWithStatus0)
{
    for (int sig : {SIGTERM, SIGINT}) {
        long from = logSize();
        Agent agent;
        AgentOptions o;
        // At level 2 the WARN lines are written and the INFO lines are not, as the counts at the
        // end of the loop check.
        o.args = {"-t", "2"};
        ASSERT_TRUE(agent.start(o));
        auto start = std::chrono::steady_clock::now();
        agent.signal(sig);
        EXPECT_EQ(agent.waitExit(5000), 0) << sig;
        // No connection is open, so there is no child to wait for and the end comes quickly.
        EXPECT_LT(secondsSince(start), 2.0);
        EXPECT_EQ(countLogLines(from, agent.pid(), "WARN: Received signal, daemon is exiting."), 1);
        EXPECT_EQ(countLogLines(from, agent.pid(), "WARN: Server started"), 1);
        EXPECT_EQ(countLogLines(from, agent.pid(), "INFO:"), 0);
    }
}

// At shutdown the agent waits for a running child; a second SIGTERM does not
// cut that wait short, and the child still answers its client.
TEST(AgentShutdown, FinalWaitLastsUntilTheChildEnds)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    int pending = connectTo(agent.port());
    ASSERT_GE(pending, 0);
    ASSERT_TRUE(sendAll(pending, "GET / HTTP/1.0\r\n")); // the child waits for the rest
    // Gives the agent time to accept the connection and start its child. One still in the backlog
    // at the signal would be closed without an answer.
    usleep(300 * 1000);
    agent.signal(SIGTERM);
    usleep(500 * 1000);
    EXPECT_TRUE(agent.running());
    agent.signal(SIGTERM);
    usleep(500 * 1000);
    EXPECT_TRUE(agent.running());
    // The listening socket is already closed while the child goes on, so new clients are turned
    // away during the wait.
    EXPECT_FALSE(portListening(agent.port()));

    // The blank line completes the head. The child answers and ends, and with it the agent's wait.
    ASSERT_TRUE(sendAll(pending, "\r\n"));
    EXPECT_EQ(readAll(pending), existenceResponse(false, "OK"));
    close(pending);
    EXPECT_EQ(agent.waitExit(5000), 0);
}

// A connection still waiting in the backlog when termination is requested is
// closed without a response.
TEST(AgentShutdown, WaitingConnectionGetsNoResponse)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    // A stopped agent accepts nothing, but the system still completes connections for it, so this
    // one surely waits in the backlog.
    agent.signal(SIGSTOP);
    int waiting = connectTo(agent.port());
    ASSERT_GE(waiting, 0);
    sendAll(waiting, "GET / HTTP/1.0\r\n\r\n");
    // The signal stays pending while the agent is stopped and is delivered as it resumes. Sent
    // after SIGCONT, it could come too late, with the connection already accepted.
    agent.signal(SIGTERM);
    agent.signal(SIGCONT);
    bool closed = false;
    EXPECT_EQ(readAll(waiting, 5000, &closed), "");
    // An empty text alone could also mean that the time ran out, so the end of the connection is
    // checked separately.
    EXPECT_TRUE(closed);
    close(waiting);
    EXPECT_EQ(agent.waitExit(5000), 0);
}

// Peers that send nothing (at all, or after part of the head or body) are
// dropped unanswered after 30 seconds, while other clients are served.
TEST(AgentIdlePeers, IdlePeersAreDroppedAfter30Seconds)
{
    long from = logSize();
    Agent agent;
    ASSERT_TRUE(agent.start());
    // The three stalls lie before the head, within the head and within the body. The last sends 27
    // of the 100 bytes it announces.
    const std::string starts[] = {
        "",
        "GET / HTTP/1.0\r\nHost: stalled",
        "POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n<QUILL.REQUEST><HBA.QUERY/>",
    };
    std::vector<int> idle;
    for (const std::string& s : starts) {
        int fd = connectTo(agent.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, s));
        idle.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    // About five exchanges at 5 second intervals show that the stalled peers hold up nobody. The
    // loop ends near 25 seconds, before the limit is reached.
    while (secondsSince(start) < 25) {
        EXPECT_EQ(exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n"), existenceResponse(false, "OK"));
        sleep(5);
    }
    for (int fd : idle) {
        bool closed = false;
        EXPECT_EQ(readAll(fd, 15000, &closed), "");
        EXPECT_TRUE(closed);
        close(fd);
    }
    double took = secondsSince(start);
    // The clock was started after the last piece was sent, so slightly less than 30 seconds may be
    // measured. The upper bound leaves room for the drops to be noticed.
    EXPECT_GE(took, 29.0);
    EXPECT_LT(took, 36.0);
    // Three lines match the three stalled peers, so none of the exchanges made meanwhile was
    // dropped.
    EXPECT_EQ(countLogLines(from, agent.pid(), "request dropped"), 3);
    EXPECT_EQ(agent.stop(), 0);
}

// A peer that pauses less than the limit between pieces is served, however
// long its request takes in all.
TEST(AgentIdlePeers, SlowButLivePeerIsServed)
{
    Agent agent;
    ASSERT_TRUE(agent.start());
    int fd = connectTo(agent.port());
    ASSERT_GE(fd, 0);
    // Four pauses of 10 seconds make 40 in all, more than the 30 second limit, while each single
    // pause stays below it. The limit thus has to start anew with every piece.
    for (const char* piece : {"GET ", "/ HTTP/1.0\r\n", "Host: slow\r\n", "Accept: */*\r\n"}) {
        ASSERT_TRUE(sendAll(fd, piece));
        sleep(10);
    }
    ASSERT_TRUE(sendAll(fd, "\r\n"));
    EXPECT_EQ(readAll(fd), existenceResponse(false, "OK"));
    close(fd);
    EXPECT_EQ(agent.stop(), 0);
}

TEST(AgentReaping, ManyConnectionsLeaveNoChildren)
{
    long from = logSize();
    Agent agent;
    AgentOptions o;
    // Level 1 is needed for the INFO lines about accepted connections that are counted below.
    o.args = {"-t", "1"};
    ASSERT_TRUE(agent.start(o));
    const int rounds = 40, perRound = 5;
    for (int round = 0; round < rounds; round++) {
        std::vector<int> fds;
        // All connections of a round are opened before the first request is sent, so that several
        // children can be alive together and end close to each other.
        for (int i = 0; i < perRound; i++) {
            int fd = connectTo(agent.port());
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
        }
        // Odd rounds are answered in full and even rounds refused with 501. Both kinds of child
        // have to exit with status 0.
        for (int fd : fds)
            sendAll(fd, round % 2 ? "GET / HTTP/1.0\r\n\r\n" : "HEAD / HTTP/1.0\r\n\r\n");
        for (int fd : fds) {
            EXPECT_FALSE(readAll(fd).empty());
            close(fd);
        }
    }
    const int total = rounds * perRound;
    // Every one of the 200 connections has to leave its own exit line, so a child that ended
    // unnoticed would be missing from the count.
    EXPECT_TRUE(waitForLogLines(from, agent.pid(), "exited with status 0", total, 10000));
    EXPECT_EQ(countLogLines(from, agent.pid(), "INFO: Accepted connection from client 127.0.0.1"), total);
    auto start = std::chrono::steady_clock::now();
    // The children are polled for up to 5 seconds, and one that has ended but is not reaped keeps
    // the number above 0.
    while (childrenOf(agent.pid()) != 0 && secondsSince(start) < 5)
        usleep(50 * 1000);
    EXPECT_EQ(childrenOf(agent.pid()), 0);
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
