// XML reader: handler dispatch, element stack, status rules, piecewise input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sbuf.h"
#include "xml.h"

namespace {

// Records every handler call as one line, e.g. "S A[x=1]" or "E B 'text'".
struct Log {
    // Kept in call order. The tests compare the whole list, so a missing, extra or reordered call
    // fails them.
    std::vector<std::string> calls;
    int failStartOf = -1; // index of the start call that returns `failWith`
    int failWith = 0;
    // Counts onStart calls only. The default start handler leaves it alone, so failStartOf indexes
    // elements that have a row in kTable.
    int starts = 0;
};

// The attributes are a flat array of name and value pointers ended by a null name, hence the step
// of two; the array itself must not be null. For {"a", "1", "B", "two", null} the first pair sees
// a[2] = "B" and adds a comma, the second sees null and adds none, giving "[a=1,B=two]".
std::string describe(Element* e)
{
    std::string s = e->name;
    s += "[";
    for (char** a = e->attributes; a[0] != nullptr; a += 2)
        s += std::string(a[0]) + "=" + a[1] + (a[2] != nullptr ? "," : "");
    return s + "]";
}

int onStart(Element* e, void* u)
{
    Log* log = static_cast<Log*>(u);
    log->calls.push_back("S " + describe(e));
    // Compares the count before the increment, so the first start has index 0. With failStartOf
    // left at -1, no start fails.
    return log->starts++ == log->failStartOf ? log->failWith : 0;
}

int onEnd(Element* e, void* u)
{
    Log* log = static_cast<Log*>(u);
    // An element can arrive without a text buffer; it is logged as '' because a std::string must
    // not be built from null.
    std::string text = e->text != nullptr ? sbufGetString(e->text) : "";
    log->calls.push_back("E " + describe(e) + " '" + text + "'");
    return 0;
}

int onDefaultStart(Element* e, void* u)
{
    static_cast<Log*>(u)->calls.push_back(std::string("DS ") + e->name);
    return 0;
}

// The names are upper case while kDoc uses lower and mixed case, so a match depends on the reader
// ignoring case. STARTONLY has no end handler, which exercises the fallback to the default one.
const ElementHandler kTable[] = {
    {"OUTER", onStart, onEnd},
    {"INNER", onStart, onEnd},
    {"STARTONLY", onStart, nullptr},
};
constexpr int kRows = 3;

// Mixes both quote styles, entities in an attribute and in text, an element without a row around
// one that has a row, and an empty-element tag.
const char kDoc[] = "<?xml version=\"1.0\"?>\n"
                    "<outer a=\"1\" B='two'>hello <unknown><inner x=\"&amp;y\">text&lt;</inner></unknown>"
                    " world<StartOnly/></outer>";

// Feeds the document in chunks of `piece` bytes, the last one possibly shorter, and hands the
// finish status back through `finish`. `piece` must be above 0 or the loop would not advance.
std::vector<std::string> parseInPieces(const char* doc, size_t piece, int* finish)
{
    Log log;
    XmlParser* p = xmlr_createParser(kTable, kRows, &log);
    EXPECT_NE(p, nullptr);
    size_t len = strlen(doc);
    for (size_t off = 0; off < len; off += piece) {
        size_t n = std::min(piece, len - off);
        EXPECT_EQ(xmlr_parse(p, doc + off, static_cast<int>(n)), 0) << "piece at " << off;
    }
    *finish = xmlr_parseFinish(p);
    xmlr_destroyParser(p);
    return log.calls;
}

TEST(XmlReader, DispatchesByNameIgnoringCaseAndPassesThroughUnknownElements)
{
    int finish = -1;
    // sizeof counts the terminating NUL, so the piece is longer than the text and the document
    // goes in with one call.
    std::vector<std::string> calls = parseInPieces(kDoc, sizeof kDoc, &finish);
    EXPECT_EQ(finish, 0);
    // <unknown> leaves no line, yet its child is still dispatched. The two spaces in 'hello
    // world' come from the text on either side of <unknown>; the text of <inner> is not mixed in.
    const std::vector<std::string> expected = {
        "S outer[a=1,B=two]",
        "S inner[x=&y]",
        "E inner[x=&y] 'text<'",
        "S StartOnly[]",
        "E outer[a=1,B=two] 'hello  world'",
    };
    EXPECT_EQ(calls, expected);
}

TEST(XmlReader, PiecesSplitAnywhereGiveTheSameCalls)
{
    int finish = -1;
    std::vector<std::string> whole = parseInPieces(kDoc, sizeof kDoc, &finish);
    // Starting at one byte, the cuts fall inside tag names, quoted values and entities as well as
    // between them.
    for (size_t piece = 1; piece < sizeof kDoc; ++piece) {
        std::vector<std::string> calls = parseInPieces(kDoc, piece, &finish);
        EXPECT_EQ(calls, whole) << "pieces of " << piece;
        EXPECT_EQ(finish, 0);
    }
}

TEST(XmlReader, HandlerErrorStopsAllLaterDispatchAndSticks)
{
    // A malformed document also yields 2, so trying both values checks that the handler's own code
    // comes back unchanged.
    for (int code : {1, 2}) {
        Log log;
        // <outer> is start 0. <unknown> in between goes to onDefaultStart and is not counted.
        log.failStartOf = 1; // the start of <inner>
        log.failWith = code;
        XmlParser* p = xmlr_createParser(kTable, kRows, &log);
        xmlr_setDefaultStartHandler(p, onDefaultStart);
        // The first 58 bytes run through <unknown>, so this chunk ends after "<i". Two starts have
        // been dispatched and the failing one is still to come.
        EXPECT_EQ(xmlr_parse(p, kDoc, 60), 0); // up to inside <inner ...>
        EXPECT_EQ(xmlr_parse(p, kDoc + 60, static_cast<int>(strlen(kDoc)) - 60), code);
        // Even a harmless blank gets the handler's code again.
        EXPECT_EQ(xmlr_parse(p, " ", 1), code);
        // The document itself is well formed, so finishing succeeds.
        EXPECT_EQ(xmlr_parseFinish(p), 0);
        // Once finishing has been done, both a second finish and further input are answered with
        // 4.
        EXPECT_EQ(xmlr_parseFinish(p), 4);
        EXPECT_EQ(xmlr_parse(p, "x", 1), 4);
        xmlr_destroyParser(p);
        // No end lines and no StartOnly: everything after the failing start is parsed without
        // being dispatched.
        const std::vector<std::string> expected = {"S outer[a=1,B=two]", "DS unknown", "S inner[x=&y]"};
        EXPECT_EQ(log.calls, expected);
    }
}

TEST(XmlReader, DefaultHandlersTakeUnhandledEvents)
{
    Log log;
    XmlParser* p = xmlr_createParser(kTable, kRows, &log);
    xmlr_setDefaultStartHandler(p, onDefaultStart);
    xmlr_setDefaultEndHandler(p, [](Element* e, void* u) {
        static_cast<Log*>(u)->calls.push_back(std::string("DE ") + e->name);
        return 0;
    });
    // <x> has no row and needs both defaults, <startonly/> needs only the default end, and
    // <OUTER/> needs neither.
    const char doc[] = "<x><startonly/><OUTER/></x>";
    EXPECT_EQ(xmlr_parse(p, doc, sizeof doc - 1), 0);
    EXPECT_EQ(xmlr_parseFinish(p), 0);
    xmlr_destroyParser(p);
    // A matching row without an end handler falls back to the default too.
    const std::vector<std::string> expected = {"DS x",      "S startonly[]", "DE startonly",
                                               "S OUTER[]", "E OUTER[] ''",  "DE x"};
    EXPECT_EQ(log.calls, expected);
}

TEST(XmlReader, MalformedOrIncompleteDocumentsAndMissingArguments)
{
    Log log;
    // `parse` and `finish` are the statuses expected from the two calls. Input that merely stops
    // early passes the first and is caught by the second; a syntax error is reported by both.
    struct Case {
        const char* doc;
        int parse;
        int finish;
    } cases[] = {
        {"", 0, 2},                 // no root element
        {"<outer>", 0, 2},          // cut short
        {"<outer></inner>", 2, 2},  // mismatched end tag
        {"<outer a=1/>", 2, 2},     // unquoted attribute
        {"<outer/><outer/>", 2, 2}, // two roots
    };
    for (const Case& c : cases) {
        XmlParser* p = xmlr_createParser(kTable, kRows, &log);
        EXPECT_EQ(xmlr_parse(p, c.doc, static_cast<int>(strlen(c.doc))), c.parse) << c.doc;
        EXPECT_EQ(xmlr_parseFinish(p), c.finish) << c.doc;
        xmlr_destroyParser(p); // frees elements left open
    }
    EXPECT_EQ(xmlr_createParser(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(xmlr_parse(nullptr, "x", 1), 3);
    EXPECT_EQ(xmlr_parseFinish(nullptr), 3);
    XmlParser* p = xmlr_createParser(kTable, kRows, &log);
    // A null buffer is refused with 3 even when the length is 0.
    EXPECT_EQ(xmlr_parse(p, nullptr, 0), 3);
    xmlr_destroyParser(p);
    xmlr_destroyParser(nullptr);
}

TEST(XmlReader, GetAttributeIgnoresCaseAndTakesTheFirstMatch)
{
    // Two names that differ only in case, with different values, show which of them the lookup
    // picks.
    char n1[] = "portwwn", v1[] = "1111", n2[] = "PORTWWN", v2[] = "2222";
    char* atts[] = {n1, v1, n2, v2, nullptr};
    char name[] = "HBA.SPECIFIER";
    Element e {name, atts, nullptr, nullptr};
    EXPECT_STREQ(xmlr_getAttribute(&e, "PortWWN"), "1111");
    EXPECT_EQ(xmlr_getAttribute(&e, "NodeWWN"), nullptr);
    // A null name, a null element and an element without an attribute array each read as "not
    // found".
    EXPECT_EQ(xmlr_getAttribute(&e, nullptr), nullptr);
    EXPECT_EQ(xmlr_getAttribute(nullptr, "PortWWN"), nullptr);
    Element bare {name, nullptr, nullptr, nullptr};
    EXPECT_EQ(xmlr_getAttribute(&bare, "PortWWN"), nullptr);
}

} // namespace
