// Device and adapter texts that are not ASCII, through the real agent and
// the real query tools, under the one text rule: the tools' XML documents
// (declared UTF-8) carry the characters, the agent's (declared ISO-8859-1)
// a character reference for each one above 7Fh, and the lines of the local
// pipe and of sanscan agree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent.h"
#include "tmppath.h"

namespace {

// One adapter port seeing one PLUM- array, whose system identifier (INQUIRY
// bytes 36-43) is Latin-1 text with markup and a control character, and a
// disk whose product id (bytes 16-31) holds a Latin-1 byte and a UTF-8
// character; an adapter manufacturer in UTF-8.
const char* const kSan = R"({
  "adapters": [ { "manufacturer": "Caf\u00e9 & Co",
                  "ports": [ { "portWWN": "1000000000000001",
                               "discovered": ["5000000000000001", "5000000000000002"] } ] } ],
  "targets": [ { "ports": [ { "portWWN": "5000000000000001" } ],
                 "inquiry": { "vendor": "ORCHARD", "product": "PLUM-7000",
                              "vendorSpecific": { "hex": "434146e9263c7a01" } },
                 "luns": [ { "lun": 0 } ] },
               { "ports": [ { "portWWN": "5000000000000002" } ],
                 "inquiry": { "hex": "000005021f00000041434d452020202044495351c95520c3a9544520202020203030303120202020" },
                 "luns": [ { "lun": 0 } ] } ]
})";

// Runs a program of the build with the simulated SAN; its stdout.
std::string runTool(const std::string& san, const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv("LD_LIBRARY_PATH", FCSIM_LIB_DIR, 1);
        setenv("FCSIM_SAN", san.c_str(), 1);
        unsetenv("FCSIM_LOG");
        std::vector<std::string> argv = args;
        argv[0] = std::string(QUILL_BIN_DIR) + "/" + argv[0];
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// xmllint's reading of a document: "" when it does not parse, else the
// XPath's value.
std::string xmllint(const std::string& document, const std::string& name, const std::string& xpath)
{
    std::string path = quilltest::tmpPath(name + ".xml");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << document;
    std::string value = "(does not parse)";
    std::string cmd = "xmllint --xpath '" + xpath + "' '" + path + "' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::string out;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        if (!out.empty() && out.back() == '\n')
            out.pop_back(); // xmllint ends its answer with a newline
        if (pclose(p) == 0)
            value = out;
    }
    std::remove(path.c_str());
    return value;
}

class TextEncoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        san = quilltest::tmpPath("e2e-encoding.json");
        std::ofstream(san) << kSan;
    }
    void TearDown() override
    {
        std::remove(san.c_str());
    }
    std::string san;
};

TEST_F(TextEncoding, ToolsDocumentsCarryTheCharacters)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the query tools run as root only";
    const std::string targets = runTool(san, {"targetscan", "-x", "1000000000000001,"});
    EXPECT_NE(targets.find("\r\n    SystemId=\"CAF\xc3\xa9&amp;&lt;z\"\r\n"), std::string::npos) << targets;
    EXPECT_EQ(xmllint(targets, "targetscan", "string(//FCPTARGET.ASSET/@SystemId)"), "CAF\xc3\xa9&<z");
    EXPECT_NE(targets.find("\r\n    ProductId=\"DISQ\xc3\x89U \xc3\xa9TE     \"\r\n"), std::string::npos)
        << targets;

    // Well-formed UTF-8 is written byte for byte.
    const std::string adapters = runTool(san, {"adapterscan", "-x"});
    EXPECT_NE(adapters.find("\r\n    Manufacturer=\"Caf\xc3\xa9 &amp; Co\"\r\n"), std::string::npos)
        << adapters;
    EXPECT_EQ(xmllint(adapters, "adapterscan", "string(//ADAPTER.ASSET/@Manufacturer)"), "Caf\xc3\xa9 & Co");
}

// The agent's document is ISO-8859-1: every character above 7Fh goes out
// as a character reference, so any XML parser reads the right characters
// (a client that reads the bytes without one sees "&#xE9;").
TEST_F(TextEncoding, AgentDocumentCarriesCharacterReferences)
{
    quilltest::Agent agent;
    quilltest::AgentOptions options;
    options.san = san;
    ASSERT_TRUE(agent.start(options));
    const std::string assets = quilltest::postDocument(
        agent.port(),
        "<QUILL.REQUEST>\r\n  <HBA.ASSET.QUERY>\r\n    <HBA.SPECIFIER PortWWN=\"1000000000000001\"/>\r\n"
        "  </HBA.ASSET.QUERY>\r\n</QUILL.REQUEST>\r\n");
    const std::string adapters =
        quilltest::postDocument(agent.port(), "<QUILL.REQUEST>\r\n  <HBA.QUERY/>\r\n</QUILL.REQUEST>\r\n");

    // sanscan reads the references back: the same `f` line as the local
    // pipe, the product id's characters kept (none as '?', none dropped).
    std::string remote;
    if (FILE* p = popen((std::string(QUILL_BIN_DIR) + "/sanscan 127.0.0.1:" + std::to_string(agent.port()) +
                         " 2>/dev/null")
                            .c_str(),
                        "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            remote.append(buf, n);
        pclose(p);
    }
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_NE(assets.find("\r\n    SystemId=\"CAF&#xE9;&amp;&lt;z\"\r\n"), std::string::npos) << assets;
    EXPECT_NE(assets.find("\r\n    ProductId=\"DISQ&#xC9;U &#xE9;TE     \"\r\n"), std::string::npos)
        << assets;
    EXPECT_NE(adapters.find("\r\n    Manufacturer=\"Caf&#xE9; &amp; Co\"\r\n"), std::string::npos)
        << adapters;
    const std::string fLine = "\nf 5000000000000002,DISQ\xc3\x89U \xc3\xa9TE\n";
    EXPECT_NE(remote.find(fLine), std::string::npos) << remote;
    if (geteuid() == 0) {
        const std::string local = runTool(san, {"targetscan", "-b", "1000000000000001,"});
        EXPECT_NE(local.find(fLine), std::string::npos) << local;
    }
}

} // namespace
