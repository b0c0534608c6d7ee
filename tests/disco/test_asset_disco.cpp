// Interconnect element payload parsing (GMAL, GIEIL).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_disco.h"
#include "assets.h"
#include "vector.h"

namespace {

// Feeds hand-built payloads to processGMALResponse and processGIEILResponse and checks what lands
// in the asset record. Four bytes come first, the last of them carrying the entry count or the
// list length, and the data follows from offset 4. IE ties a record to a scope, so it is destroyed
// even when an ASSERT leaves the test early. It must not be copied, since both copies would
// destroy the same record.
struct IE {
    IEAsset* a = fcad_createIEAsset();
    ~IE() { fcad_destroyIEAsset(a); }
    std::string address(int i) const
    {
        return static_cast<const char*>(vectorElementAt(a->mgmtAddresses, i));
    }
};

// The list has to fit into room minus 4 bytes, 252 by default, because memcpy does not check.
std::vector<unsigned char> gielList(const std::string& list, size_t room = 256)
{
    std::vector<unsigned char> p(room, 0);
    p[3] = static_cast<unsigned char>(list.size());
    memcpy(p.data() + 4, list.data(), list.size());
    return p;
}

}  // namespace

TEST(ProcessGMALResponse, EntriesInPayloadOrderLongEntryCutTo255)
{
    std::vector<unsigned char> p(4 + 2 * 256, 0);
    p[3] = 2;
    memcpy(&p[4], "http://10.1.1.1", 15);
    // The second slot starts at offset 260 and is full to its last byte, which is given up for the
    // NUL, so 255 remain.
    memset(&p[4 + 256], 'x', 256);  // no NUL at all
    IE ie;
    processGMALResponse(p.data(), p.size(), ie.a);
    ASSERT_EQ(2u, vectorSize(ie.a->mgmtAddresses));
    EXPECT_EQ("http://10.1.1.1", ie.address(0));
    EXPECT_EQ(std::string(255, 'x'), ie.address(1));
}

TEST(ProcessGMALResponse, CountBeyondWhatWasReceivedIsCut)
{
    std::vector<unsigned char> p(4 + 256 + 100, 0);  // one whole entry and a part
    p[0] = 0xFF;                                     // claims 4278190081 entries
    p[3] = 0x01;
    memcpy(&p[4], "a", 1);
    IE ie;
    processGMALResponse(p.data(), p.size(), ie.a);
    // Of the 360 bytes, 356 follow the count: one whole slot of 256, and the 100 left over give no
    // entry.
    ASSERT_EQ(1u, vectorSize(ie.a->mgmtAddresses));
    EXPECT_EQ("a", ie.address(0));

    IE none;
    processGMALResponse(p.data(), 3, none.a);  // not even a count
    EXPECT_EQ(0u, vectorSize(none.a->mgmtAddresses));
}

TEST(ProcessGIEILResponse, StringsFillFieldsInTurnWithinTheList)
{
    struct Case {
        const char* name;
        std::string list;
        const char* vendor;
        const char* model;
        const char* release;
        const char* specific;
    };
    // The explicit lengths keep the embedded NULs, at which a plain literal would end.
    const Case cases[] = {
        {"two strings of 13 bytes", std::string("Vendor\0Model\0", 13), "Vendor", "Model", "", ""},
        {"all four", std::string("V\0M\0R1\0extra\0", 13), "V", "M", "R1", "extra"},
        {"last runs to list end", std::string("V\0Mod", 5), "V", "Mod", "", ""},
        {"empty string in between", std::string("V\0\0R\0", 5), "V", "", "R", ""},
        {"empty list", std::string(), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IE ie;
        auto p = gielList(c.list);
        processGIEILResponse(p.data(), p.size(), ie.a);
        EXPECT_STREQ(c.vendor, ie.a->vendorName);
        EXPECT_STREQ(c.model, ie.a->modelName);
        EXPECT_STREQ(c.release, ie.a->releaseCode);
        EXPECT_STREQ(c.specific, ie.a->vendorSpecificInfo);
    }
}

TEST(ProcessGIEILResponse, BytesAfterTheListLengthAreNotRead)
{
    // List length 3 ("Ven"); the bytes after it belong to nothing.
    auto p = gielList("Ven");
    // Offset 7 is 4 plus the list length 3, so a parser that ran on would find Vendor and Model.
    memcpy(&p[7], "dor\0Model", 9);
    IE ie;
    processGIEILResponse(p.data(), p.size(), ie.a);
    EXPECT_STREQ("Ven", ie.a->vendorName);
    EXPECT_STREQ("", ie.a->modelName);

    // A list length past the received payload is cut to it.
    std::vector<unsigned char> shortPayload = {0, 0, 0, 200, 'A', 'B'};
    // Six bytes less the four in front leave 2, so the length 200 shrinks to 2.
    IE cut;
    processGIEILResponse(shortPayload.data(), shortPayload.size(), cut.a);
    EXPECT_STREQ("AB", cut.a->vendorName);
}
