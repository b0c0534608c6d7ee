// Query objects, the writer helpers and the existence response.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets.h"
#include "existenceQuery.h"
#include "host_disco.h"
#include "marshall.h"
#include "query.h"
#include "xml_test_util.h"

namespace {

// The indent is twice the level, so level 3 gives six spaces before PortFcID.
TEST(PrintIndented, TwoSpacesPerLevelThenTheFormattedText)
{
    CaptureStream c;
    xmlw_printIndented(&c.os, 0, "<%s\r\n", "QUILL");
    xmlw_printIndented(&c.os, 3, XMLW_ATTR_FMT_UINT32, "PortFcID", 66048u);
    // A negative level counts as no indent.
    xmlw_printIndented(&c.os, -1, "x\r\n");
    xmlw_printIndented(&c.os, 2, XMLW_ATTR_FMT_UINT64_X, "FcpLunId", 0x0001000000000000ULL);
    // 2^64 - 2 fits only an unsigned 64-bit conversion; read as signed it would print as -2.
    xmlw_printIndented(&c.os, 1, XMLW_ATTR_FMT_UINT64, "InvalidCRCCount", 18446744073709551614ULL);
    EXPECT_EQ(c.text, "<QUILL\r\n"
                      "      PortFcID=\"66048\"\r\n"
                      "x\r\n"
                      "    FcpLunId=\"0001000000000000\"\r\n"
                      "  InvalidCRCCount=\"18446744073709551614\"\r\n");
    EXPECT_EQ(c.prints, 5); // one print call per line

    // A very long format or deep level still comes out whole.
    CaptureStream d;
    std::string longFormat(600, 'f');
    // 300 levels make 600 spaces, followed by 600 characters of text. The next call passes the
    // long text as the format itself, so the length is tested both as an argument and as a format.
    xmlw_printIndented(&d.os, 300, "%s", longFormat.c_str());
    xmlw_printIndented(&d.os, 1, longFormat.c_str());
    EXPECT_EQ(d.text, std::string(600, ' ') + longFormat + "  " + longFormat);

    // Nothing is compared after these two calls; they only have to return.
    xmlw_printIndented(nullptr, 1, "x");
    xmlw_printIndented(&d.os, 1, nullptr);
}

// The writers without the printf family give xmlw_printIndented's bytes, on a
// stream that only formats and on one that takes bytes as they are.
TEST(PrintFixedForm, SameBytesAsTheFormats)
{
    // `want` collects the printf-style output as the reference, `plain` takes the fixed writers
    // through the formatting path and `raw` through the write callback.
    CaptureStream want;
    CaptureStream plain;
    CaptureStream raw;
    // This callback appends the bytes without counting a print, which is why the call count at the
    // end is checked on `plain` only. Returning 0 reports success.
    raw.os.write = [](void* sink, const char* data, size_t n) {
        static_cast<CaptureStream*>(sink)->text.append(data, n);
        return 0;
    };
    // Chosen around the edges: zero, the step from one to two decimal digits, the largest 32-bit
    // value, a value with leading zeros in hex, and the largest 64-bit value.
    const uint64_t values[] = {0, 9, 10, 0xFFFFFFFFull, 0x0001000000000000ull, ~0ull};
    for (CaptureStream* c : {&plain, &raw}) {
        for (uint64_t v : values) {
            xmlw_printHexAttr(&c->os, 2, "FcpLunId", v);
            xmlw_printDecAttr(&c->os, 1, "NumBlocks", v);
        }
        xmlw_printLine(&c->os, 300, "/>\r\n"); // deeper than one line's buffer
        xmlw_printTextAttrIn(&c->os, 1, "<FCPTARGET.LUNINFO %s=\"%s\">\r\n", "TargetPWWN", "a<b");
        xmlw_printTextAttr(&c->os, 0, "LUID", std::string(700, 'x').c_str());
    }
    // The reference must follow the order of the loop above, hex and then decimal for each value,
    // because the whole texts are compared.
    for (uint64_t v : values) {
        // The cast matters because arguments to a variadic function are not converted to the type
        // its format expects, and uint64_t may be a different type from unsigned long long.
        xmlw_printIndented(&want.os, 2, XMLW_ATTR_FMT_UINT64_X, "FcpLunId",
                           static_cast<unsigned long long>(v));
        xmlw_printIndented(&want.os, 1, XMLW_ATTR_FMT_UINT64, "NumBlocks",
                           static_cast<unsigned long long>(v));
    }
    xmlw_printIndented(&want.os, 300, "/>\r\n");
    // The reference is given the text already escaped, since xmlw_printIndented copies its
    // arguments as they are while xmlw_printTextAttrIn escapes a<b itself.
    xmlw_printIndented(&want.os, 1, "<FCPTARGET.LUNINFO %s=\"%s\">\r\n", "TargetPWWN", "a&lt;b");
    xmlw_printIndented(&want.os, 0, XMLW_ATTR_FMT, "LUID", std::string(700, 'x').c_str());
    EXPECT_EQ(plain.text, want.text);
    EXPECT_EQ(raw.text, want.text);
    // Six values with two attributes each give 12 calls, the start tag one more, and the 300-level
    // line and the 700-character value two each: 12 + 1 + 2 + 2 = 17.
    EXPECT_EQ(plain.prints, 17); // one per line, two for each of the long ones
}

TEST(PrintEscapedString, ReplacesMarkupUnderTheTextRule)
{
    CaptureStream c;
    // Tab, line feed and DEL disappear, and the two bytes C3h A9h become one reference. The space
    // before the final f also ends the hex escape, which would otherwise take the f as a further
    // digit.
    xmlw_printEscaped(&c.os, "a<b>&\"c'\td\ne\x7f\xc3\xa9 f");
    EXPECT_EQ(c.text, "a&lt;b&gt;&amp;&quot;c&apos;de&#xE9; f");
    // A null text or a null stream adds nothing, so the comparison below repeats the earlier one.
    xmlw_printEscaped(&c.os, nullptr);
    xmlw_printEscaped(nullptr, "x");
    EXPECT_EQ(c.text, "a&lt;b&gt;&amp;&quot;c&apos;de&#xE9; f");
    CaptureStream u;
    u.os.utf8 = true;
    xmlw_printEscaped(&u.os, "a\xe9\x01<");
    EXPECT_EQ(u.text, "a\xc3\xa9&lt;");
}

TEST(PrintTextAttr, SameBytesAsAttrFmtUnlessMarkupIsPresent)
{
    // In the value with \t the tab is dropped, and the "tab" in the expected text is just the
    // letters t, a and b around it. Of the escape sequence only the 1Bh byte goes; the printable
    // [0m stays.
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"Acme Adapters Inc.", "    Manufacturer=\"Acme Adapters Inc.\"\r\n"},
        {"", "    Manufacturer=\"\"\r\n"},
        {"A&B <x> \"q\" 'a'", "    Manufacturer=\"A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;\"\r\n"},
        // Characters above 7Fh as references in the agent's document.
        {"t\tab\xc3\xa9&", "    Manufacturer=\"tab&#xE9;&amp;\"\r\n"},
        // Every control character is left out, tab, CR, LF and DEL too.
        {"a\x01\x1b[0m\r\n\x7f", "    Manufacturer=\"a[0m\"\r\n"},
    };
    for (const Case& k : cases) {
        CaptureStream c;
        xmlw_printTextAttr(&c.os, 2, "Manufacturer", k.value);
        EXPECT_EQ(c.text, k.expected) << k.value;
        // Even an escaped value goes out in a single print call, together with its indent and
        // name.
        EXPECT_EQ(c.prints, 1) << k.value;
        // Only values that need no change can equal the plain format's output. Here that is the
        // first two cases, the ordinary text and the empty one.
        if (strpbrk(k.value, "&<>\"'\x01\x1b\t\x80\xff") == nullptr) {
            CaptureStream plain;
            xmlw_printIndented(&plain.os, 2, XMLW_ATTR_FMT, "Manufacturer", k.value);
            EXPECT_EQ(c.text, plain.text);
        }
    }
    // Escaped texts longer than any fixed area.
    std::string big;
    // 2000 bytes of input grow to 6000, as each x& becomes the six characters x&amp;.
    std::string bigEscaped;
    for (int i = 0; i < 1000; ++i) {
        big += "x&";
        bigEscaped += "x&amp;";
    }
    CaptureStream c;
    xmlw_printTextAttr(&c.os, 0, "OSDeviceName", big.c_str());
    EXPECT_EQ(c.text, "OSDeviceName=\"" + bigEscaped + "\"\r\n");

    // A null value still writes the attribute, with an empty value, but a null name or a null
    // stream writes nothing.
    CaptureStream n;
    xmlw_printTextAttr(&n.os, 1, "HostName", nullptr);
    xmlw_printTextAttr(&n.os, 1, nullptr, "x");
    xmlw_printTextAttr(nullptr, 1, "HostName", "x");
    EXPECT_EQ(n.text, "  HostName=\"\"\r\n");
}

// The text rule on both kinds of stream: UTF-8 sequences are characters, a
// lone high byte is Latin-1, controls (C0, DEL, C1) are dropped; the tools'
// UTF-8 documents carry the characters, the agent's ISO-8859-1 document
// carries a character reference for each one above 7Fh.
TEST(PrintTextAttr, TheTextRuleOnBothStreams)
{
    // Bytes that do not form a valid sequence are taken one at a time as Latin-1, and those from
    // 80h to 9Fh are then dropped as C1 controls. For F4h 90h 80h 80h this leaves F4h alone,
    // written as C3h B4h or &#xF4;. EFh BFh BFh differs: it decodes properly to U+FFFF and is
    // dropped whole, not split into bytes.
    struct Case {
        const char* value;
        const char* utf8;  // as written on a UTF-8 stream
        const char* agent; // as written in the agent's document
    } cases[] = {
        {"caf\xe9", "caf\xc3\xa9", "caf&#xE9;"}, // Latin-1 text
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf&#xE9; &#x20AC; &#x1F600;"},
        {"\xe9&<\x01\xff", "\xc3\xa9&amp;&lt;\xc3\xbf", "&#xE9;&amp;&lt;&#xFF;"}, // markup, a control
        {"\xc3", "\xc3\x83", "&#xC3;"},                                           // cut at the end
        {"\xe2\x82x", "\xc3\xa2x", "&#xE2;x"},                                    // cut inside; 82h is C1
        {"\x80\xbf", "\xc2\xbf", "&#xBF;"},                                       // lone continuation bytes
        {"\xc0\xaf\xe0\x80\xaf", "\xc3\x80\xc2\xaf\xc3\xa0\xc2\xaf", "&#xC0;&#xAF;&#xE0;&#xAF;"}, // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0", "&#xED;&#xA0;"},     // a surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4", "&#xF4;"},               // above U+10FFFF
        {"\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbd", "&#xFFFD;"}, // U+FFFF is no XML character
    };
    // The lines of all cases are joined so that one parse covers them. The positions in the XPath
    // expressions below follow the order of the table, so cases must not be put before the first
    // two without changing them.
    std::string all, agentAll;
    for (const Case& k : cases) {
        CaptureStream u;
        u.os.utf8 = true;
        xmlw_printTextAttrIn(&u.os, 1, "<MGMT.ADDRESS %s=\"%s\"/>\r\n", "Address", k.value);
        EXPECT_EQ(u.text, std::string("  <MGMT.ADDRESS Address=\"") + k.utf8 + "\"/>\r\n") << k.value;
        EXPECT_EQ(u.prints, 1) << k.value;
        all += u.text;

        CaptureStream agent;
        xmlw_printTextAttrIn(&agent.os, 1, "<MGMT.ADDRESS %s=\"%s\"/>\r\n", "Address", k.value);
        EXPECT_EQ(agent.text, std::string("  <MGMT.ADDRESS Address=\"") + k.agent + "\"/>\r\n") << k.value;
        agentAll += agent.text;
    }
    EXPECT_TRUE(parsesAsXml(all, "utf8-references"));
    // The first case was the single byte E9h; it reads back as the UTF-8 form of the same
    // character.
    EXPECT_EQ(xpathValue(all, "utf8-first", "string(//MGMT.ADDRESS[1]/@Address)"), "caf\xc3\xa9");
    // The agent's form is plain ASCII: any declared encoding reads the
    // same characters from it.
    EXPECT_EQ(xpathValue(agentAll, "agent-second", "string(//MGMT.ADDRESS[2]/@Address)"),
              "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
}

// Starts from a zeroed record. The host name and the OS version contain markup on purpose, so that
// escaping shows in the element built from them.
HostAsset sampleHost()
{
    HostAsset h {};
    strcpy(h.osName, "Linux");
    strcpy(h.hostName, "db&<1>");
    strcpy(h.osReleaseVersion, "6.1.0");
    strcpy(h.osVersion, "#1 SMP \"Debian\"");
    strcpy(h.machineType, "x86_64");
    strcpy(h.uniqueIdentifier, "0a1b2c3d");
    return h;
}

TEST(MarshallQUILL, WritesTheStatusAndHostElementsAndParses)
{
    HostAsset host = sampleHost();
    // The status only points to the host, so the host must outlive the marshalling call.
    AgentStatus status {"1.0", "1.0", "misconfigured", &host};
    CaptureStream c;
    EXPECT_EQ(xmlw_marshallQuill(&c.os, 1, &status), 0);
    // The host element is nested between the start and end tags of QUILL, one level deeper than
    // them, with its attributes a level deeper again.
    EXPECT_EQ(c.text, "  <QUILL\r\n"
                      "    InterfaceVersion=\"1.0\"\r\n"
                      "    ImplVersion=\"1.0\"\r\n"
                      "    Status=\"misconfigured\"\r\n"
                      "  >\r\n"
                      "    <HOST.ASSET\r\n"
                      "      OsName=\"Linux\"\r\n"
                      "      HostName=\"db&amp;&lt;1&gt;\"\r\n"
                      "      OsReleaseVersion=\"6.1.0\"\r\n"
                      "      OsVersion=\"#1 SMP &quot;Debian&quot;\"\r\n"
                      "      MachineType=\"x86_64\"\r\n"
                      "      UniqueIdentifier=\"0a1b2c3d\"\r\n"
                      "    />\r\n"
                      "  </QUILL>\r\n");
    EXPECT_TRUE(parsesAsXml(c.text, "quill_markup"));
    // The parser undoes the escaping: db&amp;&lt;1&gt; in the text is db&<1> as a value.
    EXPECT_EQ(xpathValue(c.text, "quill_markup", "string(//HOST.ASSET/@HostName)"), "db&<1>");

    // Each call lacks one argument and must return -1; the empty text at the end shows that the
    // check comes before any output.
    CaptureStream none;
    EXPECT_EQ(xmlw_marshallQuill(nullptr, 1, &status), -1);
    EXPECT_EQ(xmlw_marshallQuill(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallHostAsset(&none.os, 1, nullptr), -1);
    EXPECT_EQ(xmlw_marshallHostAttributes(nullptr, 1, &host), -1);
    EXPECT_EQ(none.text, "");
}

// Builds the expected answer from the machine the test runs on, using the discovery function
// directly, because the host values differ between machines. They are inserted without escaping,
// so the comparison presumes host texts that the writer leaves unchanged.
std::string expectedExistence(const char* status)
{
    HostAsset h {};
    fcad_discoverHostInfo(&h);
    std::string s = "  <QUILL\r\n";
    s += "    InterfaceVersion=\"1.0\"\r\n    ImplVersion=\"1.0\"\r\n";
    s += std::string("    Status=\"") + status + "\"\r\n  >\r\n    <HOST.ASSET\r\n";
    // The order of the pairs is the attribute order of the document, which is compared byte for
    // byte.
    const std::pair<const char*, const char*> attrs[] = {
        {"OsName", h.osName},       {"HostName", h.hostName},       {"OsReleaseVersion", h.osReleaseVersion},
        {"OsVersion", h.osVersion}, {"MachineType", h.machineType}, {"UniqueIdentifier", h.uniqueIdentifier},
    };
    for (const auto& a : attrs)
        s += std::string("      ") + a.first + "=\"" + a.second + "\"\r\n";
    return s + "    />\r\n  </QUILL>\r\n";
}

TEST(ExistenceQuery, AnswersOverTheConnectionByteForByte)
{
    // The query does not determine the status itself: the text given to the PairContext has to
    // come out unchanged in the Status attribute.
    for (const char* status : {"OK", "misconfigured"}) {
        Query* q = qry_createExistenceQuery();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->kind, QRY_KIND_EXISTENCE);
        EXPECT_EQ(q->body, nullptr);
        PairContext pc(status);
        pc.invoke(q);
        std::string out = pc.collect();
        EXPECT_EQ(out, expectedExistence(status));
        EXPECT_TRUE(parsesAsXml(out, "existence"));
        qry_destroy(q); // only the query record: no body
    }
}

TEST(ExistenceQuery, WritesNothingWithoutAConnection)
{
    // Either the stream or the agent is missing in these calls, and each case has to leave the
    // connection without output.
    PairContext pc;
    qry_invokeExistenceQuery(nullptr, nullptr, &pc.agent);
    qry_invokeExistenceQuery(nullptr, pc.os, nullptr);
    EXPECT_EQ(pc.collect(), "");
}

// The counters live outside the test because the lambdas that change them are stored as plain
// function pointers and so cannot capture local variables.
int invoked = 0;
int destroyed = 0;

TEST(Query, InvokeAndDestroyDispatchToTheKindsFunctions)
{
    // calloc leaves the function pointers null, which the dispatch treats as nothing to call. The
    // record has to come from the C heap because qry_destroy frees it.
    Query* q = static_cast<Query*>(calloc(1, sizeof(Query)));
    int body = 7;
    // A local variable can serve as the body because q has no destroy function, so nothing tries
    // to release it.
    q->body = &body;
    q->invoke = [](void* b, OutputStream* out, const QueryAgent* agent) {
        EXPECT_EQ(*static_cast<int*>(b), 7);
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(agent->status, "OK");
        ++invoked;
    };
    QueryAgent agent {"1.0", "1.0", "OK", nullptr};
    qry_invoke(q, nullptr, &agent);
    EXPECT_EQ(invoked, 1);
    qry_destroy(q); // no destroy function: the record alone is freed

    Query* r = static_cast<Query*>(calloc(1, sizeof(Query)));
    // Adds 1 only when called with a null body. The final count of 1 thus shows that qry_destroy
    // calls the destroy function once even if there is no body.
    r->destroy = [](void* b) { destroyed += b == nullptr; };
    qry_invoke(r, nullptr, nullptr); // no invoke function: nothing happens
    qry_destroy(r);
    EXPECT_EQ(destroyed, 1);
    qry_invoke(nullptr, nullptr, nullptr);
    qry_destroy(nullptr);
}

} // namespace
