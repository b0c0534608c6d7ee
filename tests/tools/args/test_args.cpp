// Command-line options and query-argument lines of the tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "args.h"
#include "args_internal.h"
#include "capture_file.h"
#include "tmppath.h"
#include "trace.h"

namespace {

using quilltest::tmpPath;

struct Parsed {
    int rc;
    ToolArguments* args;
};

// Runs args_processArgs on argv, with stdin taken from `input`.
Parsed parse(int toolKind, std::vector<std::string> argv, const std::string& input = "")
{
    static std::string tracePath = tmpPath("args_trace.log");
    args_traceFile = tracePath.c_str();
    std::string in = tmpPath("args_stdin.txt");
    FILE* f = fopen(in.c_str(), "w");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    EXPECT_NE(freopen(in.c_str(), "r", stdin), nullptr);
    std::vector<char*> av;
    for (auto& s : argv)
        av.push_back(&s[0]);
    av.push_back(nullptr);
    ToolArguments* args = args_createToolArguments();
    args->toolKind = toolKind;
    int rc = args_processArgs(static_cast<int>(argv.size()), av.data(), args);
    return {rc, args};
}

QueryArgument* at(ToolArguments* a, int i)
{
    return static_cast<QueryArgument*>(vectorElementAt(a->queryArgs, i));
}

std::string printed(PtrVector* v)
{
    return quilltest::captureFile([v](FILE* out) { args_printQueryArgs(out, v); });
}

TEST(Args, LetterTableHasNineteenDistinctRows)
{
    const char* letters = "atibAsSflLpcnFPxuvr";
    const int types[] = {1, 3, 6, 7, 4, 8, 5, 9, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_EQ(strlen(letters), static_cast<size_t>(ARGS_LETTER_ROWS));
    for (int i = 0; i < ARGS_LETTER_ROWS; i++) {
        EXPECT_EQ(args_letterTable[i].letter, letters[i]);
        EXPECT_EQ(args_letterTable[i].type, types[i]);
    }
    EXPECT_EQ(args_typeOfLetter('z'), 0);
    EXPECT_EQ(args_letterOfType(99), 0);
}

TEST(Args, ValuePairParsing)
{
    struct Case {
        const char* text;
        bool accepted;
        const char* arg1;
        const char* arg2;
    } cases[] = {
        {"2100001b32a0c0d1", false, "", ""}, {"2100001b32a0c0d1,", true, "2100001b32a0c0d1", ""},
        {"   aa,bb", true, "aa", "bb"},      {"aa,bb,cc dd", true, "aa", "bb,cc dd"},
        {"aa,bb\r", true, "aa", "bb\r"},     {",x", true, "", "x"},
    };
    for (const Case& c : cases) {
        QueryArgument* qa = args_parseCmdLineArg(c.text, ARGS_QA_TARGET);
        ASSERT_EQ(qa != nullptr, c.accepted) << c.text;
        if (qa == nullptr)
            continue;
        EXPECT_EQ(qa->type, ARGS_QA_TARGET);
        EXPECT_STREQ(qa->arg1, c.arg1);
        EXPECT_STREQ(qa->arg2, c.arg2);
        args_destroyQueryArgument(qa);
    }
}

TEST(Args, LongValuesAreCutToTheField)
{
    std::string long1(400, '1'), long2(600, '2');
    QueryArgument* qa = args_parseCmdLineArg((long1 + "," + long2).c_str(), ARGS_QA_ADAPTER);
    ASSERT_NE(qa, nullptr);
    EXPECT_EQ(strlen(qa->arg1), 256u);
    EXPECT_EQ(strlen(qa->arg2), 256u);
    args_destroyQueryArgument(qa);
}

TEST(Args, StdinLinesSpacingCrAndUnknownLetters)
{
    Parsed p = parse(ARGS_TOOL_TARGETSCAN, {"targetscan", "-i"},
                     "a 1111,h1\n"
                     "a2222,h2\n"
                     "a     3333,h3\n"
                     "\n"
                     " a 4444,h4\n"
                     "z 5555,h5\n"
                     "a 6666\n"
                     "l 7777,luid,more\r\n"
                     "x 8888,/dev/sdb");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.args->reportToStderr, 1);
    EXPECT_EQ(p.args->outputMode, ARGS_OUTPUT_TEXT);
    EXPECT_EQ(printed(p.args->queryArgs),
              "a 1111,h1\na 2222,h2\na 3333,h3\nl 7777,luid,more\nx 8888,/dev/sdb\n");
    args_destroyToolArguments(p.args);
}

// CR LF endings read as LF ones, and every WWN field (by letter) in any
// accepted spelling reads as 16 lower-case digits; LUIDs, names and texts
// that are no WWN stay as they are.
TEST(Args, CrLfEndingsAndWwnSpellingsReadCanonically)
{
    struct Case {
        const char* line;
        const char* read;
    } const cases[] = {
        {"a 0x21000024FF3DBC41,Host\r\n", "a 21000024ff3dbc41,Host"},
        {"t 21:00:00:24:ff:3d:bc:41,0X500A098000001001\r\n", "t 21000024ff3dbc41,500a098000001001"},
        {"r 21:00:00:24:FF:3D:BC:41:50:0a:09:80:00:00:10:01,online\r\n",
         "r 21000024ff3dbc41:500a098000001001,online"},
        {"r 0x21000024FF3DBC41:500A098000001001,linkdown\n", "r 21000024ff3dbc41:500a098000001001,linkdown"},
        {"P 500A098000001001:000C000000000000,/dev/SDA\r\n", "P 500a098000001001:000c000000000000,/dev/SDA"},
        {"F 600A0B80ABCD,500A098000001001:0000000000000001\n",
         "F 600A0B80ABCD,500a098000001001:0000000000000001"},
        {"l 500A098000001001,600A0B80ABCD\n", "l 500a098000001001,600A0B80ABCD"},
        {"A 10000000C9A00001,100000051E0A0001\n", "A 10000000c9a00001,100000051e0a0001"},
        {"a zzzz,h\r\n", "a zzzz,h"},                                           // no WWN: kept, less the CR
        {"a 0x2100,h\n", "a 0x2100,h"},                                         // too short
        {"a 21:00:00:24:ff:3d:bc,h\n", "a 21:00:00:24:ff:3d:bc,h"},             // seven pairs
        {"b 2100-0024-ff3d-bc41,d\n", "b 2100-0024-ff3d-bc41,d"},               // no accepted spelling
        {"P 500a098000001001:0c,/dev/sda\n", "P 500a098000001001:0c,/dev/sda"}, // LUN not 16 digits
        {"a 21000024ff3dbc41,h\r\r\n", "a 21000024ff3dbc41,h"},                 // every CR at the end
        {"s 100000051E000001,Core\r", "s 100000051e000001,Core"},               // last line, no LF
    };
    for (const Case& c : cases) {
        Parsed p = parse(ARGS_TOOL_PATHVIEW, {"pathview", "-i"}, c.line);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(printed(p.args->queryArgs), std::string(c.read) + "\n") << c.line;
        args_destroyToolArguments(p.args);
    }
    // Operands too.
    Parsed q = parse(ARGS_TOOL_UNITSCAN, {"unitscan", "0X10000000C9A00001,50:0a:09:80:00:00:10:01"});
    EXPECT_EQ(printed(q.args->queryArgs), "t 10000000c9a00001,500a098000001001\n");
    args_destroyToolArguments(q.args);
}

// A line is read whole however long it is: each value is cut to 256
// characters and its rest dropped, never read as a line of its own. The
// overlong values here carry what would read as lines of several letters
// at every position a block or an old-size buffer could end.
TEST(Args, OverlongLinesStayOneLine)
{
    auto forged = [](size_t n) {
        std::string s;
        while (s.size() < n)
            s += "x\na 1,intruder\nb 99,dev\n" + std::string(36, 'x');
        return s.substr(0, n);
    };
    // Without the newlines a forged text would be a line; the reader must
    // see them only where the line really ends.
    auto noNewlines = [](std::string s) {
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    };
    std::string v1 = noNewlines(forged(70000));
    std::replace(v1.begin(), v1.end(), ',', ';'); // a first value holds no comma
    const std::string v2 = noNewlines(forged(140000));
    Parsed p = parse(ARGS_TOOL_PATHVIEW, {"pathview", "-i"},
                     "a " + v1 + "," + v2 + "\n" +               // both values overlong
                         "s 100000051e000001," + v2 + "\n" +     // second value overlong
                         "z " + v2 + "\n" +                      // unknown letter: the whole line dropped
                         "a " + v1 + "\n" +                      // no comma anywhere: dropped
                         "t 10000000c9a00001,500a098000001001"); // the last line, without newline
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(vectorSize(p.args->queryArgs), 3u);
    EXPECT_EQ(at(p.args, 0)->type, ARGS_QA_ADAPTER);
    EXPECT_EQ(at(p.args, 0)->arg1, v1.substr(0, 256));
    EXPECT_EQ(at(p.args, 0)->arg2, v2.substr(0, 256));
    EXPECT_EQ(at(p.args, 1)->type, ARGS_QA_IE_NAME);
    EXPECT_STREQ(at(p.args, 1)->arg1, "100000051e000001");
    EXPECT_EQ(at(p.args, 1)->arg2, v2.substr(0, 256));
    EXPECT_EQ(at(p.args, 2)->type, ARGS_QA_TARGET);
    EXPECT_STREQ(at(p.args, 2)->arg2, "500a098000001001");
    args_destroyToolArguments(p.args);

    // A comma far beyond the first 256 characters still splits the line.
    Parsed q = parse(ARGS_TOOL_PATHVIEW, {"pathview", "-i"}, "b " + std::string(1000, 'w') + ",dev\n");
    ASSERT_EQ(vectorSize(q.args->queryArgs), 1u);
    EXPECT_EQ(strlen(at(q.args, 0)->arg1), 256u);
    EXPECT_STREQ(at(q.args, 0)->arg2, "dev");
    args_destroyToolArguments(q.args);
}

// A NUL byte ends a line's text as it ends an operand: what follows it up
// to the newline is dropped.
TEST(Args, NulByteEndsTheLineText)
{
    static const char input[] = "a 11,h1\0a 22,h2\na 33\0,h3\nb 44,d\n";
    Parsed p = parse(ARGS_TOOL_PATHVIEW, {"pathview", "-i"}, std::string(input, sizeof input - 1));
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(printed(p.args->queryArgs), "a 11,h1\nb 44,d\n");
    args_destroyToolArguments(p.args);
}

TEST(Args, OperandsFirstThenStdinByToolKind)
{
    Parsed p = parse(ARGS_TOOL_UNITSCAN, {"unitscan", "-i", "-b", "aaaa,bbbb", "cccc"}, "t dddd,eeee\n");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.args->propagate, 1);
    EXPECT_EQ(printed(p.args->queryArgs), "t aaaa,bbbb\nt dddd,eeee\n");
    args_destroyToolArguments(p.args);

    const std::pair<int, const char*> kinds[] = {
        {ARGS_TOOL_TARGETSCAN, "a w,\n"}, {ARGS_TOOL_BINDSCAN, "a w,\n"}, {ARGS_TOOL_SWITCHSCAN, "i w,\n"},
        {ARGS_TOOL_ADAPTERSCAN, ""},      {ARGS_TOOL_PATHVIEW, ""},
    };
    for (auto& k : kinds) {
        Parsed q = parse(k.first, {"tool", "w,"});
        ASSERT_EQ(q.rc, 0);
        EXPECT_EQ(printed(q.args->queryArgs), k.second) << k.first;
        args_destroyToolArguments(q.args);
    }
}

TEST(Args, OptionSemantics)
{
    struct Case {
        std::vector<std::string> argv;
        int rc;
        int mode;
        int trace;
    } cases[] = {
        {{"t", "-s", "-x"}, 0, ARGS_OUTPUT_XML, 0},
        {{"t", "-x", "-s"}, 0, ARGS_OUTPUT_SILENT, 0},
        {{"t", "-t3"}, 0, ARGS_OUTPUT_TEXT, 3},
        {{"t", "-t", "0"}, 0, ARGS_OUTPUT_TEXT, 0},
        // Levels the tools do not have are usage errors.
        {{"t", "-t", "abc"}, -1, 0, -99},
        {{"t", "-t", "7q"}, -1, 0, -99},
        {{"t", "-t", "4"}, -1, 0, -99},
        {{"t", "-t", "-1"}, -1, 0, -99},
        {{"t", "-t", "99999999999999999999"}, -1, 0, -99},
        {{"t", "-t", ""}, -1, 0, -99},
        {{"t", "-h"}, -1, 0, -99},
        {{"t", "-q"}, -1, 0, -99},
        {{"t", "-t"}, -1, 0, -99},
    };
    for (auto& c : cases) {
        traceSetLevel(-99);
        Parsed p = parse(ARGS_TOOL_TARGETSCAN, c.argv);
        EXPECT_EQ(p.rc, c.rc) << c.argv.back();
        EXPECT_EQ(p.args->outputMode, c.mode) << c.argv.back();
        EXPECT_EQ(traceGetLevel(), c.trace) << c.argv.back(); // untouched on usage errors
        args_destroyToolArguments(p.args);
    }
    traceSetLevel(0);
}

TEST(Args, NullArgumentsAndUnknownTypesOnOutput)
{
    EXPECT_EQ(args_processArgs(0, nullptr, nullptr), -1);
    args_printQueryArgs(nullptr, nullptr);
    PtrVector* v = args_createQueryArgList(4);
    ASSERT_EQ(args_appendQueryArg(v, 99, "x", "y"), 0);
    ASSERT_EQ(args_appendQueryArg(v, ARGS_QA_PORT_NUMBER, "20000000c0ffee01", ""), 0);
    EXPECT_EQ(printed(v), "n 20000000c0ffee01,\n");
    vectorDestroy(v);
}

// A device text holding newlines (here a switch's logical name forging a
// port line) stays one line, newlines written as spaces; a full-length
// value is written whole.
TEST(Args, NewlinesInsideValuesStayOnTheirLine)
{
    PtrVector* v = args_createQueryArgList(4);
    ASSERT_EQ(args_appendQueryArg(v, ARGS_QA_IE_NAME, "100000051e000001", "core\np 1,2\n"), 0);
    const std::string full(ARGS_VALUE_MAX, 'x');
    ASSERT_EQ(args_appendQueryArg(v, ARGS_QA_IE_NAME, "100000051e000002", full.c_str()), 0);
    EXPECT_EQ(printed(v), "s 100000051e000001,core p 1,2 \ns 100000051e000002," + full + "\n");
    vectorDestroy(v);
}

TEST(Args, UsageTextIsFortyLinesAndTheRequestsStatus)
{
    std::string path = tmpPath("args_usage.txt");
    fflush(stderr);
    FILE* saved = fdopen(dup(fileno(stderr)), "w");
    ASSERT_NE(freopen(path.c_str(), "w", stderr), nullptr);
    args_usage("bindscan");
    fflush(stderr);
    dup2(fileno(saved), fileno(stderr));
    fclose(saved);
    FILE* f = fopen(path.c_str(), "r");
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, f))
        text += buf;
    fclose(f);
    EXPECT_EQ(text.rfind("Usage:  bindscan { [-i] [-b] [-x | -s] [-t #] } | [-h] query_args\n\n-i:", 0), 0u);
    EXPECT_NE(text.find("\n\ta adapter_pwwn\n"), std::string::npos);
    EXPECT_NE(text.find("identical to their stdin \nform except"), std::string::npos);
    EXPECT_NE(text.find("\n\tr adapter_pwwn:target_pwwn,state "), std::string::npos);
    // The 40 lines of the text, then the query tools' status 5.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);
    EXPECT_NE(text.find("\n\nExit status 5: every SCSI or CT request"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

} // namespace
