// The response reader: what the agent's marshallers write reads back into
// records that marshal to the same text; documents that are not the
// agent's, or not well formed, are told apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marshall.h"
#include "marshallHbaAssetQuery.h"
#include "marshallHbaQuery.h"
#include "marshallIETopologyQuery.h"
#include "marshallLunQuery.h"
#include "marshallTargetMappingQuery.h"
#include "responseReader.h"
#include "xml_test_util.h"

namespace {

// Goes in front of the hand-written documents as well as marshalled ones. It names ISO8859_1, so a
// raw byte such as E9 in a test document stands for one Latin-1 character and is not a broken
// UTF-8 sequence.
const char* kDecl = "<?xml version=\"1.0\" encoding=\"ISO8859_1\"?>\r\n\r\n";

// Every response element, as the agent's marshallers write them.
std::string marshalAll(AgentResponse* a)
{
    CaptureStream cs;
    // The status record holds the address of the response's own host, so the response has to
    // outlive this call.
    AgentStatus st {a->interfaceVersion, a->implVersion, a->status, &a->host};
    outputStreamPrintf(&cs.os, "%s<QUILL.RESPONSE>\r\n", kDecl);
    xmlw_marshallQuill(&cs.os, 1, &st);
    // The order of these calls fixes the order of the elements. Two responses give equal text only
    // if every list holds the same records in the same order, which is what the round-trip tests
    // rely on.
    xmlw_marshallAdapterAssets(&cs.os, 1, a->adapters);
    xmlw_marshallFcpTargets(&cs.os, 1, a->fcpTargets);
    xmlw_marshallIEAssets(&cs.os, 1, a->ieAssets);
    xmlw_marshallAllAdapterConnectivity(&cs.os, 1, a->connectivity);
    xmlw_marshallIETopologyResponse(&cs.os, 1, a->topologies);
    xmlw_marshallAllLunInfo(&cs.os, 1, a->lunInfos);
    xmlw_marshallAllTargetMappings(&cs.os, 1, a->mappings);
    outputStreamPrintf(&cs.os, "</QUILL.RESPONSE>\r\n");
    return cs.text;
}

char* wwnText(const char* wwn)
{
    // The block is allocated on its own because it is handed to a list of the response, and no
    // test frees it separately. The text and its terminator must fit in FCA_WWN_TEXT_SIZE, as
    // strcpy does not check.
    char* t = static_cast<char*>(calloc(1, FCA_WWN_TEXT_SIZE));
    strcpy(t, wwn);
    return t;
}

// A response holding every kind of record, with texts that need escaping,
// a port without counters, a target without INQUIRY data and a LUN
// without LUID or capacity.
AgentResponse* sample()
{
    // The caller owns the result and releases it with one xmlr_destroyResponse. The records
    // appended below go with it, so none of them is destroyed by hand.
    AgentResponse* a = xmlr_createResponse();
    strcpy(a->interfaceVersion, "1.0");
    strcpy(a->implVersion, "1.0");
    strcpy(a->status, "OK");
    strcpy(a->host.hostName, "fchost1");
    strcpy(a->host.osName, "Linux");
    strcpy(a->host.uniqueIdentifier, "0a0b0c0d");

    AdapterAsset* ad = fca_createAdapterAsset();
    strcpy(ad->nodeWWN, "20000000c9a00000");
    strcpy(ad->manufacturer, "Acme & Sons");
    ad->numberOfPorts = 2;
    for (int i = 0; i < 2; ++i) {
        PortAsset* p = fca_createPortAsset();
        // The port points back at its adapter. The text does not show this link, so the round-trip
        // test checks that the reader sets it up again.
        p->adapter = ad;
        // The format has 15 fixed characters and one digit, giving the 16-digit names ending in 1
        // and 2. Two digits would no longer fit the 16-digit form.
        snprintf(p->attributes.portWWN, sizeof p->attributes.portWWN, "10000000c9a0000%d", i + 1);
        strcpy(p->attributes.fabricName, "100000051e0a0000");
        strcpy(p->attributes.osDeviceName, "/sys/class/fc_host/host1");
        p->attributes.portFcID = 0x010200;
        p->attributes.portSpeed = 8;
        // Only the first port gets counters. Its zero is a real count and must stay distinct from
        // the second port's counters, which keep the value the create function gave them.
        if (i == 0) {
            p->linkFailureCount = 0;
            // This is 2 to the power 32, the first value that does not fit in 32 bits; a narrower
            // counter anywhere on the way would turn it into 0.
            p->invalidCRCCount = 4294967296ull;
        }
        vectorAppend(ad->ports, p);
    }
    vectorAppend(a->adapters, ad);

    FCPTargetAsset* t = fca_createFCPTargetAsset();
    strcpy(t->attributes.portWWN, "500a098000001001");
    t->inquiryValid = 1;
    // The trailing blanks belong to the text: INQUIRY pads the vendor to 8 characters and the
    // product to 16. A reader that trimmed them would fail the comparison of the product further
    // down.
    strcpy(t->vendorId, "AC<ME>  ");
    strcpy(t->productId, "KESTREL \"q\"     ");
    strcpy(t->productRevision, "0001");
    vectorAppend(a->fcpTargets, t);
    FCPTargetAsset* t2 = fca_createFCPTargetAsset();
    strcpy(t2->attributes.portWWN, "500a098000001002");
    vectorAppend(a->fcpTargets, t2);

    IEAsset* ie = fca_createIEAsset();
    strcpy(ie->wwn, "100000051e0a0001");
    ie->type = 1;
    strcpy(ie->logicalName, "core's switch");
    char* addr = static_cast<char*>(calloc(1, FCA_MGMT_ADDRESS_SIZE));
    strcpy(addr, "10.0.0.1");
    vectorAppend(ie->mgmtAddresses, addr);
    vectorAppend(a->ieAssets, ie);

    AdapterConnectivity* c = fca_createAdapterConnectivity();
    strcpy(c->adapterPWWN, "10000000c9a00001");
    vectorAppend(c->visibleTargets, wwnText("500a098000001001"));
    vectorAppend(c->visibleTargets, wwnText("500a098000001002"));
    vectorAppend(a->connectivity, c);

    IETopology* topo = fca_createIETopology();
    strcpy(topo->wwn, "100000051e0a0001");
    IEPortAsset* ip = fca_createIEPortAsset();
    strcpy(ip->wwn, "200000051e0a0001");
    ip->physicalPortNumber = 3;
    IEAttachedPortAsset* at = fca_createIEAttachedPortAsset();
    strcpy(at->wwn, "10000000c9a00001");
    at->type = 1;
    vectorAppend(ip->attachedPorts, at);
    vectorAppend(topo->ports, ip);
    vectorAppend(a->topologies, topo);

    TargetLunInfo* li = fca_createTargetLunInfo();
    strcpy(li->targetPWWN, "500a098000001001");
    LunAsset* l0 = fca_createLunAsset();
    l0->luidValid = 1;
    strcpy(l0->luid, "600a0b80001110220000000000000001");
    l0->capacityValid = 1;
    // The count is 2^33 - 1, with all of its low 32 bits set, so cutting it to 32 bits would give
    // 4294967295.
    l0->numBlocks = 8589934591; // a 4 TiB LUN: more than 32 bits
    l0->blockSize = 512;
    LunAsset* l1 = fca_createLunAsset();
    // LUN 1 sits in the first two of the eight bytes. The LUID and capacity markers stay as
    // created, and the round trip expects both to come back as 0.
    l1->fcpLunId = 0x0001000000000000ull;
    vectorAppend(li->luns, l0);
    vectorAppend(li->luns, l1);
    vectorAppend(a->lunInfos, li);

    TargetMapping* m = fca_createTargetMapping();
    strcpy(m->adapterPortWWN, "10000000c9a00001");
    m->portIsSpecific = 1;
    TargetMappingEntry* e = fca_createTargetMappingEntry();
    strcpy(e->osDeviceName, "/dev/sda");
    strcpy(e->portWWN, "500a098000001001");
    // The same FC id as 0x010200 above: 1 * 65536 + 2 * 256 = 66048.
    e->fcId = 66048;
    e->fcpLun = 0x0001000000000000ull;
    e->scsiOSLun = 1;
    vectorAppend(m->mapEntries, e);
    vectorAppend(a->mappings, m);
    return a;
}

TEST(ResponseReader, ReadsBackWhatTheAgentWrites)
{
    AgentResponse* original = sample();
    std::string text = marshalAll(original);
    AgentResponse* back = xmlr_createResponse();
    ASSERT_EQ(xmlr_parseResponse(back, text.data(), text.size()), XMLR_RESPONSE_OK);
    // Comparing texts covers every field the marshallers write without naming each one, but it
    // cannot show a fault that reader and marshaller share. The checks below therefore look at the
    // records themselves.
    EXPECT_EQ(marshalAll(back), text);

    // Fields the text alone would not show: unescaped texts, the markers of
    // what was left out, the port's adapter.
    ASSERT_EQ(vectorSize(back->adapters), 1u);
    AdapterAsset* ad = static_cast<AdapterAsset*>(vectorElementAt(back->adapters, 0));
    EXPECT_STREQ(ad->manufacturer, "Acme & Sons");
    PortAsset* p1 = static_cast<PortAsset*>(vectorElementAt(ad->ports, 1));
    // The port has to point at the adapter just read back, not merely at one with equal contents.
    EXPECT_EQ(p1->adapter, ad);
    // A counter left out of the document must read as the marker and not as 0, which would look
    // like a port without failures.
    EXPECT_EQ(p1->linkFailureCount, FCA_COUNTER_UNAVAILABLE);
    FCPTargetAsset* t = static_cast<FCPTargetAsset*>(vectorElementAt(back->fcpTargets, 0));
    EXPECT_STREQ(t->productId, "KESTREL \"q\"     ");
    EXPECT_EQ(t->inquiryValid, 1);
    EXPECT_EQ(static_cast<FCPTargetAsset*>(vectorElementAt(back->fcpTargets, 1))->inquiryValid, 0);
    TargetLunInfo* li = static_cast<TargetLunInfo*>(vectorElementAt(back->lunInfos, 0));
    LunAsset* l1 = static_cast<LunAsset*>(vectorElementAt(li->luns, 1));
    EXPECT_EQ(l1->fcpLunId, 0x0001000000000000ull);
    EXPECT_EQ(l1->luidValid, 0);
    EXPECT_EQ(l1->capacityValid, 0);
    EXPECT_STREQ(back->host.hostName, "fchost1");
    EXPECT_EQ(back->sawAgentStatus, 1);
    xmlr_destroyResponse(back);
    xmlr_destroyResponse(original);
}

TEST(ResponseReader, PiecesReadAsTheWhole)
{
    AgentResponse* original = sample();
    std::string text = marshalAll(original);
    AgentResponse* back = xmlr_createResponse();
    ResponseReader* r = xmlr_createResponseReader(back);
    // Steps of 7 bytes put the cuts inside tags, names and references. The last piece is what
    // remains: 20 bytes would go in as 7, 7 and 6. Each piece has to be accepted by itself.
    for (size_t i = 0; i < text.size(); i += 7)
        ASSERT_EQ(xmlr_feedResponse(r, text.data() + i, std::min<size_t>(7, text.size() - i)),
                  XMLR_RESPONSE_OK);
    // Feeding only judges the bytes seen so far; finishing tells whether the document ended where
    // it should.
    EXPECT_EQ(xmlr_finishResponse(r), XMLR_RESPONSE_OK);
    // The response is still used after this line, so destroying the reader must leave it alone.
    xmlr_destroyResponseReader(r);
    EXPECT_EQ(marshalAll(back), text);
    xmlr_destroyResponse(back);
    xmlr_destroyResponse(original);
}

// Texts come out as UTF-8 under the text rule: Latin-1 bytes of the
// document and character references alike, none replaced by '?'; a text
// longer than its field is cut before a whole character.
TEST(ResponseReader, TextsReadBackAsUtf8)
{
    // In the last case 254 letters and the two bytes of the accented one would make 256. The
    // expected text stops at 254, because keeping 255 bytes would leave half a character. In the
    // second, the references become sequences of two, three and four bytes. In the third, tab and
    // DEL vanish and leave no blank behind.
    const struct {
        std::string attribute;
        std::string logicalName;
    } cases[] = {
        {"sw\xe9", "sw\xc3\xa9"},
        {"sw&#xE9; &#x20AC;&#x1F600;", "sw\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a&#x9;b&#x7F;c", "abc"},
        {std::string(254, 'x') + "&#xE9;", std::string(254, 'x')},
    };
    for (const auto& c : cases) {
        // The attribute goes in unescaped on purpose, so that its references reach the parser as
        // references.
        std::string doc = std::string(kDecl) +
                          "<QUILL.RESPONSE><IE.ASSET WWN=\"100000051e0a0001\" LogicalName=\"" + c.attribute +
                          "\"/></QUILL.RESPONSE>";
        AgentResponse* a = xmlr_createResponse();
        ASSERT_EQ(xmlr_parseResponse(a, doc.data(), doc.size()), XMLR_RESPONSE_OK);
        EXPECT_EQ(static_cast<IEAsset*>(vectorElementAt(a->ieAssets, 0))->logicalName, c.logicalName);
        xmlr_destroyResponse(a);
    }
}

// Control characters of any text (written as references or raw) never
// reach a record: a host name cannot carry a line break into a line.
TEST(ResponseReader, ControlCharactersOfTextsAreDropped)
{
    // References 13 and 10 are CR and LF. 133 and the raw byte 85 are the same control character,
    // once as a reference and once as Latin-1, and 127 is DEL. Only the letters around them
    // remain.
    std::string doc =
        std::string(kDecl) +
        "<QUILL.RESPONSE><QUILL Status=\"O&#13;K\"><HOST.ASSET HostName=\"h&#13;&#10;forged&#133;\x85x\"/>"
        "</QUILL><IE.ASSET WWN=\"1\" LogicalName=\"sw&#9;&#127;\xe9\"/></QUILL.RESPONSE>";
    AgentResponse* a = xmlr_createResponse();
    ASSERT_EQ(xmlr_parseResponse(a, doc.data(), doc.size()), XMLR_RESPONSE_OK);
    EXPECT_STREQ(a->host.hostName, "hforgedx");
    EXPECT_STREQ(a->status, "OK");
    EXPECT_STREQ(static_cast<IEAsset*>(vectorElementAt(a->ieAssets, 0))->logicalName, "sw\xc3\xa9");
    xmlr_destroyResponse(a);
}

// Records stay within their bound of the bytes read: a flood of empty
// elements is refused early, the agent's own large answers pass.
TEST(ResponseReader, RecordsAreBoundedByTheBytesRead)
{
    std::string flood = std::string(kDecl) + "<QUILL.RESPONSE>";
    // Each element takes 11 bytes of text but asks for a whole IEAsset record, which is many times
    // larger. Memory would grow far faster than the input.
    for (int i = 0; i < 200000; i++)
        flood += "<IE.ASSET/>";
    flood += "</QUILL.RESPONSE>";
    AgentResponse* a = xmlr_createResponse();
    EXPECT_EQ(xmlr_parseResponse(a, flood.data(), flood.size()), XMLR_RESPONSE_TOO_MANY_RECORDS);
    // The records read before the refusal are still in the list, so their total size can be
    // measured against the bound.
    EXPECT_LT(vectorSize(a->ieAssets) * sizeof(IEAsset),
              XMLR_RECORD_FACTOR * flood.size() + XMLR_RECORD_FIXED);
    xmlr_destroyResponse(a);

    // 20,000 LUNs of one target and 20,000 targets, as the agent writes them.
    AgentResponse* big = xmlr_createResponse();
    TargetLunInfo* info = fca_createTargetLunInfo();
    for (int i = 0; i < 20000; i++) {
        LunAsset* l = fca_createLunAsset();
        // The number goes into the top 16 bits, where 19999 still fits. The cast comes first
        // because shifting a plain int by 48 is undefined.
        l->fcpLunId = static_cast<uint64_t>(i) << 48;
        vectorAppend(info->luns, l);
        FCPTargetAsset* t = fca_createFCPTargetAsset();
        // Padding with zeros gives each target a name of 16 digits, e.g. 00000000000000ff for 255.
        snprintf(t->attributes.portWWN, sizeof t->attributes.portWWN, "%016x", i);
        vectorAppend(big->fcpTargets, t);
    }
    vectorAppend(big->lunInfos, info);
    std::string text = marshalAll(big);
    AgentResponse* back = xmlr_createResponse();
    // Every element here carries attributes, so the text grows along with the records and the
    // bound is not reached.
    EXPECT_EQ(xmlr_parseResponse(back, text.data(), text.size()), XMLR_RESPONSE_OK);
    EXPECT_EQ(vectorSize(back->fcpTargets), 20000u);
    xmlr_destroyResponse(back);
    xmlr_destroyResponse(big);
}

TEST(ResponseReader, RefusesWhatIsNotTheAgentsWellFormedDocument)
{
    // Unknown elements are skipped, but a known one in the wrong place (a port outside an adapter,
    // a host outside the status, a second root) makes the document not the agent's. So does any
    // DOCTYPE, even one without entities; in the last case each reference would otherwise expand
    // into two records.
    struct Case {
        const char* doc;
        int expected;
    } cases[] = {
        {"<QUILL.RESPONSE></QUILL.RESPONSE>", XMLR_RESPONSE_OK},
        {"<QUILL.RESPONSE><UNKNOWN.THING/></QUILL.RESPONSE>", XMLR_RESPONSE_OK},
        {"<QUILL.RESPONSE><ADAPTER.ASSET NodeWWN=\"1\">", XMLR_RESPONSE_NOT_WELL_FORMED},
        {"<QUILL.RESPONSE><FCPTARGET.LUNINFO></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_WELL_FORMED},
        {"", XMLR_RESPONSE_NOT_WELL_FORMED},
        {"HTTP/1.0 200 OK", XMLR_RESPONSE_NOT_WELL_FORMED},
        {"<html><body>hello</body></html>", XMLR_RESPONSE_NOT_AGENT},
        {"<html><QUILL.RESPONSE/></html>", XMLR_RESPONSE_NOT_AGENT},
        {"<QUILL.RESPONSE><PORT.ASSET PortWWN=\"1\"/></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_AGENT},
        {"<QUILL.RESPONSE><LUN.ASSET FcpLunId=\"0\"/></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_AGENT},
        {"<QUILL.RESPONSE><HOST.ASSET HostName=\"h\"/></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_AGENT},
        {"<QUILL.RESPONSE><QUILL.RESPONSE/></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_AGENT},
        {"<!DOCTYPE QUILL.RESPONSE><QUILL.RESPONSE></QUILL.RESPONSE>", XMLR_RESPONSE_NOT_AGENT},
        {"<!DOCTYPE QUILL.RESPONSE [<!ENTITY a "
         "\"<IE.ASSET/><IE.ASSET/>\">]><QUILL.RESPONSE>&a;&a;</QUILL.RESPONSE>",
         XMLR_RESPONSE_NOT_AGENT},
    };
    for (const Case& c : cases) {
        // With the declaration in front, the empty case is a document without a root element, and
        // the HTTP line is text where a root should be.
        std::string doc = std::string(kDecl) + c.doc;
        AgentResponse* a = xmlr_createResponse();
        EXPECT_EQ(xmlr_parseResponse(a, doc.data(), doc.size()), c.expected) << c.doc;
        xmlr_destroyResponse(a);
    }
}

} // namespace
