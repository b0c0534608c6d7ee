/*
 * Checks how switch topologies are turned into XML and how the query that collects them is
 * created, run and released. Small builders make attached ports, switch ports and switches, which
 * the tests nest through the list each parent holds; destroying the outermost owner then releases
 * the tree. The writer tests send such trees to a capture stream and compare the complete text, so
 * indentation and CR LF are fixed too. The last part loads a simulated SAN before invoking a query
 * filled with specifiers, and compares what arrives on the connection.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "ieTopologyQuery.h"
#include "marshallIETopologyQuery.h"
#include "outputStream.h"
#include "query.h"
#include "simsan.h"
#include "xml_test_util.h"

namespace {

IEAttachedPortAsset* attached(const char* wwn, uint32_t type, uint32_t flags)
{
    IEAttachedPortAsset* a = fca_createIEAttachedPortAsset();
    textCopy(a->wwn, sizeof a->wwn, wwn);
    a->type = type;
    a->flags = flags;
    return a;
}

// moduleType, txType and type are the same for all ports built here, so tests tell ports apart by
// WWN, number and state. The attached port list starts empty.
IEPortAsset* port(const char* wwn, uint32_t number, uint32_t state)
{
    IEPortAsset* p = fca_createIEPortAsset();
    textCopy(p->wwn, sizeof p->wwn, wwn);
    p->moduleType = 3;
    p->txType = 4;
    p->type = 2;
    p->physicalPortNumber = number;
    p->state = state;
    return p;
}

IETopology* topology(const char* wwn)
{
    IETopology* t = fca_createIETopology();
    textCopy(t->wwn, sizeof t->wwn, wwn);
    return t;
}

} // namespace

// One switch with a port holding two attached ports and a port holding none,
// then a switch that answered no port list: every element's layout and the
// indentation below a response at level 1.
TEST(MarshallIETopology, ResponseLayoutLineByLine)
{
    PtrVector* topologies = vectorCreateOwning(4, vectorDestroyAs<IETopology, fca_destroyIETopology>);
    IETopology* sw = topology("100000051e000001");
    IEPortAsset* p0 = port("200000051e000001", 0, 1);
    vectorAppend(p0->attachedPorts, attached("210000e08b000001", 2, 1));
    vectorAppend(p0->attachedPorts, attached("210000e08b000002", 1, 0));
    vectorAppend(sw->ports, p0);
    // 65537 does not fit in 16 bits (it would become 1), so the expected text shows that the port
    // number keeps its full width. This port has no attached ports and still gets a separate end
    // tag.
    vectorAppend(sw->ports, port("200100051e000001", 65537, 2));
    vectorAppend(topologies, sw);
    vectorAppend(topologies, topology("100000051e0000ff"));

    CaptureStream out;
    // Each nesting step adds two spaces: response at 2, switch at 4, port at 6, attached port at
    // 8, with attributes on their own lines two further in than their tag. ATTACHED.PORT has no
    // children and ends with />.
    EXPECT_EQ(0, xmlw_marshallIETopologyResponse(&out.os, 1, topologies));
    EXPECT_EQ("  <IE.TOPOLOGY.RESPONSE>\r\n"
              "    <IE.TOPOLOGY WWN=\"100000051e000001\">\r\n"
              "      <IE.PORT\r\n"
              "        WWN=\"200000051e000001\"\r\n"
              "        ModuleType=\"3\"\r\n"
              "        TxType=\"4\"\r\n"
              "        Type=\"2\"\r\n"
              "        PhysicalPortNumber=\"0\"\r\n"
              "        State=\"1\"\r\n"
              "      >\r\n"
              "        <ATTACHED.PORT\r\n"
              "          WWN=\"210000e08b000001\"\r\n"
              "          Type=\"2\"\r\n"
              "          Flags=\"1\"\r\n"
              "        />\r\n"
              "        <ATTACHED.PORT\r\n"
              "          WWN=\"210000e08b000002\"\r\n"
              "          Type=\"1\"\r\n"
              "          Flags=\"0\"\r\n"
              "        />\r\n"
              "      </IE.PORT>\r\n"
              "      <IE.PORT\r\n"
              "        WWN=\"200100051e000001\"\r\n"
              "        ModuleType=\"3\"\r\n"
              "        TxType=\"4\"\r\n"
              "        Type=\"2\"\r\n"
              "        PhysicalPortNumber=\"65537\"\r\n"
              "        State=\"2\"\r\n"
              "      >\r\n"
              "      </IE.PORT>\r\n"
              "    </IE.TOPOLOGY>\r\n"
              "    <IE.TOPOLOGY WWN=\"100000051e0000ff\">\r\n"
              "    </IE.TOPOLOGY>\r\n"
              "  </IE.TOPOLOGY.RESPONSE>\r\n",
              out.text);
    vectorDestroy(topologies);
}

// An empty list is not an error: the call returns 0 and both response tags are written, whereas
// the null list in the next test returns -1 and writes nothing.
TEST(MarshallIETopology, EmptyListGivesBareResponse)
{
    PtrVector* topologies = vectorCreate(1);
    CaptureStream out;
    EXPECT_EQ(0, xmlw_marshallIETopologyResponse(&out.os, 1, topologies));
    EXPECT_EQ("  <IE.TOPOLOGY.RESPONSE>\r\n  </IE.TOPOLOGY.RESPONSE>\r\n", out.text);
    vectorDestroy(topologies);
}

TEST(MarshallIETopology, NullArgumentsWriteNothing)
{
    CaptureStream out;
    PtrVector* list = vectorCreate(1);
    // The calls below pair one null with one valid argument, so a -1 is due to that one argument.
    // The objects are not linked to each other, which is why each is destroyed separately at the
    // end.
    IETopology* t = topology("100000051e000001");
    IEPortAsset* p = port("200000051e000001", 1, 1);
    IEAttachedPortAsset* a = attached("210000e08b000001", 2, 1);

    EXPECT_EQ(-1, xmlw_marshallIETopologyResponse(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallIETopologyResponse(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIETopology(nullptr, 1, t));
    EXPECT_EQ(-1, xmlw_marshallIETopology(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEPorts(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallIEPorts(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEPort(nullptr, 1, p));
    EXPECT_EQ(-1, xmlw_marshallIEPort(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEAttachedPorts(nullptr, 1, list));
    EXPECT_EQ(-1, xmlw_marshallIEAttachedPorts(&out.os, 1, nullptr));
    EXPECT_EQ(-1, xmlw_marshallIEAttachedPort(nullptr, 1, a));
    EXPECT_EQ(-1, xmlw_marshallIEAttachedPort(&out.os, 1, nullptr));
    EXPECT_EQ("", out.text);

    vectorDestroy(list);
    fca_destroyIETopology(t);
    fca_destroyIEPortAsset(p);
    fca_destroyIEAttachedPortAsset(a);
}

// A query is made with kind 4, its two functions and empty lists; destroying
// it releases specifiers and the whole topology tree (checked under ASan).
TEST(IETopologyQuery, CreateAndDestroyWithContents)
{
    Query* query = qry_createIETopologyQuery();
    ASSERT_NE(nullptr, query);
    EXPECT_EQ(QRY_KIND_IE_TOPOLOGY, query->kind);
    EXPECT_EQ(&qry_invokeIETopologyQuery, query->invoke);
    EXPECT_EQ(&qry_destroyIETopologyQuery, query->destroy);
    IETopologyQueryBody* body = static_cast<IETopologyQueryBody*>(query->body);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, vectorSize(body->specifiers));
    EXPECT_EQ(0u, vectorSize(body->topologies));
    EXPECT_EQ(64, vectorCapacity(body->specifiers));
    EXPECT_EQ(64, vectorCapacity(body->topologies));

    // Specifiers and topologies sit in separate lists of the body, so both need their own release;
    // the tree goes three levels deep to reach the attached port.
    vectorAppend(body->specifiers, fca_createIESpecifier());
    IETopology* t = topology("100000051e000001");
    IEPortAsset* p = port("200000051e000001", 1, 1);
    vectorAppend(p->attachedPorts, attached("210000e08b000001", 2, 1));
    vectorAppend(t->ports, p);
    vectorAppend(body->topologies, t);
    qry_destroy(query);

    // Null is accepted both for the body alone and for the whole query.
    qry_destroyIETopologyQueryBody(nullptr);
    qry_destroyIETopologyQuery(nullptr);
}

// ---- Invocation on a connection, under the simulated SAN ----------------

namespace {

// The cast is unchecked, so query must come from qry_createIETopologyQuery. Its body takes
// ownership of the specifier.
void addSpecifier(Query* query, const char* adapter, const char* element)
{
    IESpecifier* s = fca_createIESpecifier();
    textCopy(s->adapterPWWN, sizeof s->adapterPWWN, adapter);
    textCopy(s->ieWWN, sizeof s->ieWWN, element);
    vectorAppend(static_cast<IETopologyQueryBody*>(query->body)->specifiers, s);
}

} // namespace

// Specifiers whose adapter port is unknown give no element; the others are
// discovered and written at level 1 on the connection.
TEST(IETopologyQuery, InvokeWritesTheResponseOnTheConnection)
{
    // The switch port lists the adapter port as attached, which links the two sides of the SAN.
    // Module type, transmit type, port type and state are left out here and come from the
    // simulation as 7, 3, 129 and 1.
    SimSan san(R"({
      "adapters": [ { "ports": [ { "portWWN": "1000000000000001" } ] } ],
      "fabrics": [ { "switches": [ { "wwn": "100000000000aaaa", "ports": [
          { "wwn": "2000000000000a00", "number": 4, "attached": ["1000000000000001"] } ] } ] } ]
    })");
    ASSERT_EQ(HBA_STATUS_OK, san.load());

    Query* query = qry_createIETopologyQuery();
    // The specifier with the unknown adapter port comes first, so the test also shows that a
    // failed lookup does not stop the later ones. It leaves no trace in the output: two
    // specifiers, one IE.TOPOLOGY element.
    addSpecifier(query, "10000000000000ff", "100000000000aaaa");
    addSpecifier(query, "1000000000000001", "100000000000aaaa");
    EXPECT_EQ("  <IE.TOPOLOGY.RESPONSE>\r\n"
              "    <IE.TOPOLOGY WWN=\"100000000000aaaa\">\r\n"
              "      <IE.PORT\r\n"
              "        WWN=\"2000000000000a00\"\r\n"
              "        ModuleType=\"7\"\r\n"
              "        TxType=\"3\"\r\n"
              "        Type=\"129\"\r\n"
              "        PhysicalPortNumber=\"4\"\r\n"
              "        State=\"1\"\r\n"
              "      >\r\n"
              "        <ATTACHED.PORT\r\n"
              "          WWN=\"1000000000000001\"\r\n"
              "          Type=\"1\"\r\n"
              "          Flags=\"0\"\r\n"
              "        />\r\n"
              "      </IE.PORT>\r\n"
              "    </IE.TOPOLOGY>\r\n"
              "  </IE.TOPOLOGY.RESPONSE>\r\n",
              invokeOnConnection(query));
    qry_destroy(query);

    // Without specifiers the query still writes the response tags, just as the writer does for an
    // empty list.
    Query* empty = qry_createIETopologyQuery();
    EXPECT_EQ("  <IE.TOPOLOGY.RESPONSE>\r\n  </IE.TOPOLOGY.RESPONSE>\r\n", invokeOnConnection(empty));
    qry_destroy(empty);
}
