// The real agent's trace log at its fixed path, /var/tmp/quilld.log, with
// something a local user put there first. Each test runs in a mount
// namespace of its own with a fresh tmpfs on /var/tmp, so the host's log is
// never touched; where namespaces or mounts are not allowed the tests are
// skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent.h"

namespace {

const std::string kLog = "/var/tmp/quilld.log";
const std::string kSecret = "/var/tmp/secret"; // a file of root's, mode 0600
constexpr uid_t kNobody = 65534;

// The file's bytes; "" for anything but a regular file (a FIFO left at the
// path must not block the test).
std::string readFile(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0)
        close(fd);
    return text;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode, uid_t owner = 0)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

class TraceLogPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (mount namespace, an agent running as root)";
        if (unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "unshare(CLONE_NEWNS) not allowed here: " << strerror(errno);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/var/tmp", "tmpfs", 0, "mode=1777,size=64m") != 0)
            GTEST_SKIP() << "cannot mount a private /var/tmp: " << strerror(errno);
        writeFile(kSecret, "secret\n", 0600);
    }

    // Starts an agent at threshold 1, waits for its start line (or a while
    // when the line cannot appear), serves one GET and stops it.
    void runAgent(quilltest::AgentOptions o = quilltest::AgentOptions(), bool expectLine = true)
    {
        o.args = {"-t", "1"};
        quilltest::Agent agent;
        ASSERT_TRUE(agent.start(o));
        EXPECT_NE(quilltest::exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n"), "");
        EXPECT_EQ(quilltest::waitForLogLines(0, agent.pid(), "Server started, listening on port", 1,
                                             expectLine ? 10000 : 300),
                  expectLine);
        EXPECT_EQ(agent.stop(), 0);
        pid = agent.pid();
    }

    // The log is a regular file of root's with one name and mode 0644.
    void expectRootsOwnLog()
    {
        struct stat st;
        ASSERT_EQ(lstat(kLog.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }

    pid_t pid = 0;
};

// A link to root's file, a FIFO and another user's file at the path: root's
// agent writes nothing through them, does not hang, and keeps its lines in
// a log of its own.
TEST_F(TraceLogPath, RootAgentReplacesWhatOthersPutThere)
{
    struct Case {
        const char* name;
        void (*make)();
    } cases[] = {
        {"symbolic link to a 0600 file of root's",
         [] { ASSERT_EQ(symlink(kSecret.c_str(), kLog.c_str()), 0); }},
        {"FIFO", [] { mkfifo(kLog.c_str(), 0666); }},
        {"another user's file", [] { writeFile(kLog, "forged line\n", 0666, kNobody); }},
        // As nobody would: a folder that rmdir cannot remove.
        {"another user's folder with a file in it",
         [] {
             ASSERT_EQ(mkdir(kLog.c_str(), 0777), 0);
             writeFile(kLog + "/keep", "forged\n", 0644, kNobody);
             ASSERT_EQ(chown(kLog.c_str(), kNobody, kNobody), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kLog.c_str());
        c.make();
        runAgent();
        if (HasFatalFailure())
            return;
        expectRootsOwnLog();
        EXPECT_EQ(readFile(kLog).find("forged"), std::string::npos);
        EXPECT_EQ(readFile(kSecret), "secret\n");
        EXPECT_EQ(quilltest::countLogLines(0, pid, "INFO: Accepted connection from client 127.0.0.1"), 1);
        EXPECT_EQ(quilltest::countLogLines(0, pid,
                                           "WARN: Found something else at " + kLog + ": moved it aside to " +
                                               kLog + ".foreign-"),
                  1)
            << readFile(kLog);
        EXPECT_EQ(system("rm -rf /var/tmp/quilld.log.foreign-*"), 0);
    }
}

// The package's logrotate rule, run by logrotate itself with its signal to
// the agent sent by process id (no systemd here): the old log is kept
// aside, the agent writes a new one of root's at once and goes on.
TEST_F(TraceLogPath, PackagedLogrotateRuleRotatesTheLog)
{
    if (system("command -v logrotate > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "logrotate is not installed";
    quilltest::Agent agent;
    quilltest::AgentOptions o;
    o.args = {"-t", "1"};
    ASSERT_TRUE(agent.start(o));
    ASSERT_TRUE(quilltest::waitForLogLines(0, agent.pid(), "Server started", 1, 10000));
    std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/packaging/logrotate");
    std::string rule((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string signal = "systemctl kill --kill-whom=main --signal=HUP quilld.service";
    ASSERT_NE(rule.find(signal), std::string::npos);
    rule.replace(rule.find(signal), signal.size(), "kill -HUP " + std::to_string(agent.pid()));
    writeFile("/var/tmp/rule", rule, 0644);
    ASSERT_EQ(system("logrotate -f -s /var/tmp/rule.state /var/tmp/rule"), 0);
    EXPECT_NE(readFile(kLog + ".1").find("Server started"), std::string::npos);
    EXPECT_TRUE(
        quilltest::waitForLogLines(0, agent.pid(), "WARN: Received SIGHUP, trace log reopened.", 1, 5000));
    expectRootsOwnLog();
    EXPECT_EQ(agent.stop(), 0);
}

// A rotation renames the log away; SIGHUP makes the agent open a new one at
// once (and the agent goes on serving); the package's logrotate rule does
// that.
TEST_F(TraceLogPath, SighupAfterARotationReopensTheLog)
{
    quilltest::Agent agent;
    quilltest::AgentOptions o;
    o.args = {"-t", "1"};
    ASSERT_TRUE(agent.start(o));
    ASSERT_TRUE(quilltest::waitForLogLines(0, agent.pid(), "Server started", 1, 10000));
    ASSERT_EQ(rename(kLog.c_str(), (kLog + ".1").c_str()), 0);
    ASSERT_EQ(kill(agent.pid(), SIGHUP), 0);
    EXPECT_TRUE(
        quilltest::waitForLogLines(0, agent.pid(), "WARN: Received SIGHUP, trace log reopened.", 1, 5000));
    expectRootsOwnLog();
    EXPECT_NE(quilltest::exchange(agent.port(), "GET / HTTP/1.0\r\n\r\n").find("</QUILL.RESPONSE>"),
              std::string::npos);
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(quilltest::countLogLines(0, agent.pid(), "INFO: Accepted connection from client 127.0.0.1"), 1);
    EXPECT_EQ(readFile(kLog + ".1").find("Received SIGHUP"), std::string::npos);
}

// The agent sets umask 0; its log is still not writable by others.
TEST_F(TraceLogPath, NewLogHasMode0644UnderUmask0)
{
    unlink(kLog.c_str());
    mode_t old = umask(0);
    runAgent();
    umask(old);
    expectRootsOwnLog();
}

// An agent not running as root creates no log and leaves root's alone; it
// writes only to a log it owns.
TEST_F(TraceLogPath, OtherUsersAgentWritesOnlyItsOwnLog)
{
    // The checkout may lie where nobody cannot enter: run a copy of the
    // agent and the simulator's library from the private /var/tmp.
    namespace fs = std::filesystem;
    const std::string folder = "/var/tmp/bin";
    std::error_code error;
    fs::create_directory(folder, error);
    ASSERT_FALSE(error) << error.message();
    chmod(folder.c_str(), 0755);
    quilltest::AgentOptions o;
    o.program = folder + "/quilld";
    o.libDir = folder;
    for (const std::string& from :
         {std::string(quilltest::agentPath()), std::string(FCSIM_LIB_DIR) + "/libHBAAPI.so.2"}) {
        const std::string to = folder + "/" + fs::path(from).filename().string();
        ASSERT_TRUE(fs::copy_file(from, to, error)) << error.message();
        chmod(to.c_str(), 0755);
    }
    o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};

    unlink(kLog.c_str());
    runAgent(o, false);
    EXPECT_NE(access(kLog.c_str(), F_OK), 0) << "log created by another user";

    writeFile(kLog, "root's line\n", 0644);
    runAgent(o, false);
    EXPECT_EQ(readFile(kLog), "root's line\n");

    unlink(kLog.c_str());
    ASSERT_EQ(symlink(kSecret.c_str(), kLog.c_str()), 0);
    chmod(kSecret.c_str(), 0666);
    ASSERT_EQ(chown(kSecret.c_str(), kNobody, kNobody), 0);
    runAgent(o, false);
    EXPECT_EQ(readFile(kSecret), "secret\n") << "a link was followed";

    unlink(kLog.c_str());
    writeFile(kLog, "", 0644, kNobody);
    runAgent(o, true);
    EXPECT_EQ(quilltest::countLogLines(0, pid, "ERR : quilld not started as root."), 1);
}

// A request cannot fill the disk through the log: a 200 KB value is traced
// cut, with its length; 50 warnings of one text in one request are 5 lines
// and a sum.
TEST_F(TraceLogPath, ARequestsTracesAreBounded)
{
    quilltest::Agent agent;
    ASSERT_TRUE(agent.start());
    quilltest::postDocument(agent.port(), "<QUILL.REQUEST><INQUIRY.QUERY><LUN.SPECIFIER AdapterPWWN=\"1\" "
                                          "TargetPWWN=\"2\" FcpLunId=\"zz" +
                                              std::string(200000, 'A') +
                                              "\"/></INQUIRY.QUERY></QUILL.REQUEST>");
    std::string targets;
    for (int i = 0; i < 50; i++)
        targets += "<TARGET.SPECIFIER AdapterPWWN=\"" + std::to_string(1000000000000000LL + i) +
                   "\" TargetPWWN=\"500a098000000001\"/>";
    quilltest::postDocument(agent.port(),
                            "<QUILL.REQUEST><LUN.QUERY>" + targets + "</LUN.QUERY></QUILL.REQUEST>");
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(quilltest::countLogLines(0, agent.pid(),
                                       "FcpLunId attribute in incorrect form \"zz" + std::string(254, 'A') +
                                           "... (200002 bytes)\""),
              1);
    EXPECT_LT(readFile(kLog).size(), 4096u);
    EXPECT_EQ(quilltest::countLogLines(0, agent.pid(), "WARN: lun_disco: could not open adapter"), 5);
    EXPECT_EQ(
        quilltest::countLogLines(0, agent.pid(), "45 more messages like \"lun_disco: could not open adapter"),
        1);
}

// A request's text cannot start a line of its own in root's log.
TEST_F(TraceLogPath, ControlCharactersOfARequestAreTracedEscaped)
{
    quilltest::Agent agent;
    ASSERT_TRUE(agent.start());
    const std::string forged = "Wed Jun 30 21:49:08 1993 PID: 1 ERR : forged";
    quilltest::postDocument(
        agent.port(), "<QUILL.REQUEST>\r\n  <INQUIRY.QUERY>\r\n"
                      "    <LUN.SPECIFIER AdapterPWWN=\"1000000000000001\" TargetPWWN=\"5000000000000001\""
                      " FcpLunId=\"zz&#10;" +
                          forged +
                          "&#13;\">\r\n"
                          "      <INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" Length=\"36\"/>\r\n"
                          "    </LUN.SPECIFIER>\r\n  </INQUIRY.QUERY>\r\n</QUILL.REQUEST>\r\n");
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(
        quilltest::countLogLines(0, agent.pid(),
                                 "WARN: SH_lun_specifier: FcpLunId attribute in incorrect form \"zz\\x0a" +
                                     forged + "\\x0d\""),
        1)
        << readFile(kLog);
    EXPECT_EQ(readFile(kLog).find("\n" + forged), std::string::npos);
}

} // namespace
