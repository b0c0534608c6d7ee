/*
 * Checks the exact text that target mappings are marshalled to, and the life of a target mapping
 * query from creation through invocation to release. Two helpers build records with fixed values,
 * and a third builds the expected text of a mapping without entries. The marshalling tests write
 * into a capture stream and compare whole elements, line ends and indentation included. The last
 * test loads a simulated SAN first and then runs a query on a connection, so there the records
 * come from the simulated adapters and not from the helpers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "marshallTargetMappingQuery.h"
#include "outputStream.h"
#include "query.h"
#include "simsan.h"
#include "targetMappingQuery.h"
#include "xml_test_util.h"

namespace {

// The caller owns the returned mapping until it is appended to an owning list or query body. Its
// entry list starts out empty.
TargetMapping* mapping(const char* wwn, int portIsSpecific)
{
    TargetMapping* m = fca_createTargetMapping();
    textCopy(m->adapterPortWWN, sizeof m->adapterPortWWN, wwn);
    m->portIsSpecific = portIsSpecific;
    return m;
}

// Bus, target and LUN get different numbers, so that two attributes written in each other's place
// would show. The caller appends the entry to a mapping, which then owns it, or destroys it.
TargetMappingEntry* entry(const char* device)
{
    TargetMappingEntry* e = fca_createTargetMappingEntry();
    textCopy(e->osDeviceName, sizeof e->osDeviceName, device);
    e->scsiBusNumber = 2;
    e->scsiTargetNumber = 3;
    e->scsiOSLun = 7;
    e->fcId = (1u << 16) | (2u << 8) | 0; // domain 1, area 2, port 0
    textCopy(e->nodeWWN, sizeof e->nodeWWN, "200000a0b8000001");
    textCopy(e->portWWN, sizeof e->portWWN, "201000a0b8000001");
    // LUN 7 in the first two bytes, the same unit as the SCSI LUN above but in the eight-byte
    // form. Its leading zeros have to appear in the text.
    e->fcpLun = 0x0007000000000000ULL;
    return e;
}

// The indent is the blanks themselves, not a level: two blanks stand for level 1. Attributes sit
// two blanks deeper, and the line with the element name ends in a blank before CR LF.
std::string bareMapping(const char* indent, const char* wwn, const char* specific)
{
    const std::string in(indent);
    return in + "<TARGET.MAPPING.RESPONSE \r\n" + in + "  PortWWN=\"" + wwn + "\"\r\n" + in +
           "  PortIsSpecific=\"" + specific + "\"\r\n" + in + ">\r\n" + in + "</TARGET.MAPPING.RESPONSE>\r\n";
}

} // namespace

// A per-port mapping with one entry at level 1: element layout, the entry one
// level deeper, FcId in decimal (domain 1, area 2, port 0 is 66048), FcpLun in
// 16 hex digits, FCPID and SCSIID closed with ">" and an end tag.
TEST(MarshallTargetMapping, EntryLayoutLineByLine)
{
    TargetMapping* m = mapping("210000e08b000001", 1);
    // The mapping takes over the entry, so destroying the mapping at the end is enough.
    vectorAppend(m->mapEntries, entry("/dev/sg3"));

    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallTargetMapping(&out.os, 1, m));
    EXPECT_EQ("  <TARGET.MAPPING.RESPONSE \r\n"
              "    PortWWN=\"210000e08b000001\"\r\n"
              "    PortIsSpecific=\"true\"\r\n"
              "  >\r\n"
              "    <FCPSCSIENTRY>\r\n"
              "      <FCPID \r\n"
              "        FcId=\"66048\"\r\n"
              "        NodeWWN=\"200000a0b8000001\"\r\n"
              "        PortWWN=\"201000a0b8000001\"\r\n"
              "        FcpLun=\"0007000000000000\"\r\n"
              "      >\r\n"
              "      </FCPID>\r\n"
              "      <SCSIID \r\n"
              "        OSDeviceName=\"/dev/sg3\"\r\n"
              "        ScsiBusNumber=\"2\"\r\n"
              "        ScsiTargetNumber=\"3\"\r\n"
              "        ScsiOSLun=\"7\"\r\n"
              "      >\r\n"
              "      </SCSIID>\r\n"
              "    </FCPSCSIENTRY>\r\n"
              "  </TARGET.MAPPING.RESPONSE>\r\n",
              out.text);
    fca_destroyTargetMapping(m);
}

// Every mapping at the same level, in order; PortIsSpecific is "true" for 1
// only; a mapping without entries has no children.
TEST(MarshallTargetMapping, AllMappingsAndPortIsSpecificValues)
{
    // The list owns its mappings and calls fca_destroyTargetMapping for each when it is destroyed;
    // none may be destroyed separately.
    PtrVector* list = vectorCreateOwning(4, vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>);
    vectorAppend(list, mapping("210000e08b000001", 1));
    vectorAppend(list, mapping("210000e08b000002", 0));
    // Neither 0 nor 1: a marshaller that tested for nonzero would write "true" here.
    vectorAppend(list, mapping("210000e08b000003", 2));

    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallAllTargetMappings(&out.os, 1, list));
    EXPECT_EQ(bareMapping("  ", "210000e08b000001", "true") + bareMapping("  ", "210000e08b000002", "false") +
                  bareMapping("  ", "210000e08b000003", "false"),
              out.text);
    vectorDestroy(list);
}

// Texts that come from the request or the OS are written so that they
// cannot break the document.
TEST(MarshallTargetMapping, MarkupInTextsIsEscaped)
{
    // Written as it stands, this name would close the attribute and the element and open a new
    // element x.
    TargetMapping* m = mapping("\"/><x a=\"", 1);
    vectorAppend(m->mapEntries, entry("/dev/<sg&1>"));
    CaptureStream out;
    // At level 0 the mapping's attributes are indented by two blanks and those of SCSIID by six,
    // which the searched texts include.
    xmlw_marshallTargetMapping(&out.os, 0, m);
    EXPECT_NE(std::string::npos, out.text.find("  PortWWN=\"&quot;/&gt;&lt;x a=&quot;\"\r\n"));
    EXPECT_NE(std::string::npos, out.text.find("      OSDeviceName=\"/dev/&lt;sg&amp;1&gt;\"\r\n"));
    fca_destroyTargetMapping(m);
}

// Each call has one null argument and is otherwise valid, so the -1 can only come from that null.
// The empty capture at the end shows that nothing was written before a null record was noticed.
TEST(MarshallTargetMapping, NullArgumentsWriteNothing)
{
    CaptureStream out;
    PtrVector* list = vectorCreate(1);
    TargetMapping* m = mapping("210000e08b000001", 1);
    TargetMappingEntry* e = entry("/dev/sg0");
    EXPECT_EQ(-1, xmlw_marshallAllTargetMappings(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallAllTargetMappings(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallTargetMapping(nullptr, 1, m));
    EXPECT_EQ(-1, xmlw_marshallTargetMapping(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallTargetMappingEntry(nullptr, 1, e));
    EXPECT_EQ(-1, xmlw_marshallTargetMappingEntry(&out.os, 1, nullptr));
    EXPECT_EQ("", out.text);
    vectorDestroy(list);
    fca_destroyTargetMapping(m);
    // This entry was never appended to the mapping, so it needs its own release.
    fca_destroyTargetMappingEntry(e);
}

// Kind 5, its two functions, empty lists of capacity 64; destroying releases
// the text copies and the mapping records (checked under ASan).
TEST(TargetMappingQuery, CreateAndDestroyWithContents)
{
    Query* query = qry_createTargetMappingQuery();
    ASSERT_NE(nullptr, query);
    EXPECT_EQ(QRY_KIND_TARGET_MAPPING, query->kind);
    EXPECT_EQ(&qry_invokeTargetMappingQuery, query->invoke);
    EXPECT_EQ(&qry_destroyTargetMappingQuery, query->destroy);
    TargetMappingQueryBody* body = static_cast<TargetMappingQueryBody*>(query->body);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, vectorSize(body->adapterPortWWNs));
    EXPECT_EQ(0u, vectorSize(body->targetMappings));
    EXPECT_EQ(64, vectorCapacity(body->adapterPortWWNs));
    EXPECT_EQ(64, vectorCapacity(body->targetMappings));

    // The query frees its port names, so each must be a heap copy; a string literal here would be
    // passed to free.
    vectorAppend(body->adapterPortWWNs, strdup("210000e08b000001"));
    TargetMapping* m = mapping("210000e08b000001", 1);
    vectorAppend(m->mapEntries, entry("/dev/sg0"));
    vectorAppend(body->targetMappings, m);
    // Releases the body, both lists, the mapping and its entry in one call. Nothing appended above
    // may be touched afterwards.
    qry_destroy(query);

    qry_destroyTargetMappingQueryBody(nullptr);
    qry_destroyTargetMappingQuery(nullptr);
}

// ---- Invocation on a connection, under the simulated SAN ----------------

// The same port named twice gives two identical elements; an unknown port
// still gets its element, "false" and no entries.
TEST(TargetMappingQuery, InvokeWritesOneElementPerPort)
{
    // The target's fcId 0x010200 comes out as decimal 66048, and LUN 3 as 0003000000000000. The
    // SCSI numbers are given separately from the target and LUN, as the OS would assign them.
    SimSan san(R"({
      "adapters": [ { "ports": [ { "portWWN": "1000000000000001", "discovered": ["5000000000000001"],
          "mappings": [ { "target": "5000000000000001", "lun": 3, "osDeviceName": "/dev/sdc",
                          "scsiBus": 0, "scsiTarget": 1, "scsiLun": 3 } ] } ] } ],
      "targets": [ { "ports": [ { "portWWN": "5000000000000001", "nodeWWN": "5000000000000a01",
                                  "fcId": "0x010200" } ], "luns": [ { "lun": 3 } ] } ]
    })");
    ASSERT_EQ(HBA_STATUS_OK, san.load());

    Query* query = qry_createTargetMappingQuery();
    // Borrowed from the query body: names appended here belong to the query and go when it is
    // destroyed.
    PtrVector* ports = static_cast<TargetMappingQueryBody*>(query->body)->adapterPortWWNs;
    vectorAppend(ports, strdup("1000000000000001"));
    vectorAppend(ports, strdup("1000000000000001"));
    vectorAppend(ports, strdup("10000000000000ff"));
    // Used twice in the expected text, since a port named twice is answered twice and not merged.
    const std::string one = "  <TARGET.MAPPING.RESPONSE \r\n"
                            "    PortWWN=\"1000000000000001\"\r\n"
                            "    PortIsSpecific=\"true\"\r\n"
                            "  >\r\n"
                            "    <FCPSCSIENTRY>\r\n"
                            "      <FCPID \r\n"
                            "        FcId=\"66048\"\r\n"
                            "        NodeWWN=\"5000000000000a01\"\r\n"
                            "        PortWWN=\"5000000000000001\"\r\n"
                            "        FcpLun=\"0003000000000000\"\r\n"
                            "      >\r\n"
                            "      </FCPID>\r\n"
                            "      <SCSIID \r\n"
                            "        OSDeviceName=\"/dev/sdc\"\r\n"
                            "        ScsiBusNumber=\"0\"\r\n"
                            "        ScsiTargetNumber=\"1\"\r\n"
                            "        ScsiOSLun=\"3\"\r\n"
                            "      >\r\n"
                            "      </SCSIID>\r\n"
                            "    </FCPSCSIENTRY>\r\n"
                            "  </TARGET.MAPPING.RESPONSE>\r\n";
    // The elements follow the order of the request. The last port is not in the simulated SAN, and
    // it gets an element all the same, so that the client can match answers to its names.
    EXPECT_EQ(one + one + bareMapping("  ", "10000000000000ff", "false"), invokeOnConnection(query));
    qry_destroy(query);
}
