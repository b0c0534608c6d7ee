#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "devid_internal.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One designation descriptor: byte 1 (PIV, association, identifier type)
// and the identifier bytes.
struct Desc {
    unsigned char code;
    Bytes id;
};

constexpr unsigned char kNaa = 0x03;
constexpr unsigned char kEui64 = 0x02;
constexpr unsigned char kT10 = 0x01;
constexpr unsigned char kVendor = 0x00;
constexpr unsigned char kTargetPortNaa = 0x13; // association 1
constexpr unsigned char kPivNaa = 0x83;        // PIV bit, association 0

const Bytes kNaa6 = {0x60, 0x06, 0x01, 0x60, 0x11, 0x22, 0x33, 0x44,
                     0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc};
const Bytes kNaa5 = {0x50, 0x06, 0x04, 0x8a, 0xcc, 0x00, 0x11, 0x22};
const Bytes kNaa2 = {0x20, 0x00, 0x00, 0xe0, 0x8b, 0x01, 0x02, 0x03};
const Bytes kNaa1 = {0x10, 0x00, 0x00, 0xe0, 0x8b, 0x01, 0x02, 0x03};
const Bytes kNaa3 = {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kEui = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
const Bytes kT10Id = {'Q', 'V', ' ', '1'};

// A Device Identification page with the descriptors, its page length byte
// set to what they take.
Bytes page(const std::vector<Desc>& descs, unsigned char pageCode = 0x83)
{
    Bytes p = {0x00, pageCode, 0x00, 0x00};
    for (const Desc& d : descs) {
        p.push_back(0x01); // code set: binary
        p.push_back(d.code);
        p.push_back(0x00);
        p.push_back(static_cast<unsigned char>(d.id.size()));
        p.insert(p.end(), d.id.begin(), d.id.end());
    }
    p[3] = static_cast<unsigned char>(p.size() - 4);
    return p;
}

std::string hex(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Runs fcad_getDevid on a heap copy of exactly the received bytes, so that any
// read past them shows under the address sanitizer.
LunAsset run(const Bytes& received)
{
    LunAsset lun {};
    unsigned char* copy = new unsigned char[received.size()];
    memcpy(copy, received.data(), received.size());
    fcad_getDevid(copy, static_cast<int>(received.size()), &lun);
    delete[] copy;
    return lun;
}

} // namespace

TEST(DeviceId, BestRankedLogicalUnitDesignatorWins)
{
    struct Case {
        const char* name;
        std::vector<Desc> descs;
        const Bytes* expected; // null: no LUID
    };
    const Case cases[] = {
        {"EUI-64 then NAA 5", {{kEui64, kEui}, {kNaa, kNaa5}}, &kNaa5},
        {"NAA 5 then NAA 6", {{kNaa, kNaa5}, {kNaa, kNaa6}}, &kNaa6},
        {"NAA 6 first", {{kNaa, kNaa6}, {kNaa, kNaa5}, {kNaa, kNaa2}}, &kNaa6},
        {"NAA 2 over NAA 1", {{kNaa, kNaa1}, {kNaa, kNaa2}}, &kNaa2},
        {"NAA 1 over EUI-64", {{kEui64, kEui}, {kNaa, kNaa1}}, &kNaa1},
        {"EUI-64 over T10", {{kT10, kT10Id}, {kEui64, kEui}}, &kEui},
        {"T10 alone, as hex", {{kT10, kT10Id}}, &kT10Id},
        {"PIV bit plays no part", {{kPivNaa, kNaa5}}, &kNaa5},
        {"NAA 3 ignored", {{kNaa, kNaa3}}, nullptr},
        {"NAA 3 loses to T10", {{kNaa, kNaa3}, {kT10, kT10Id}}, &kT10Id},
        {"vendor specific only", {{kVendor, kEui}}, nullptr},
        {"target port association only", {{kTargetPortNaa, kNaa6}}, nullptr},
        {"target port NAA 6 beside LU EUI-64", {{kTargetPortNaa, kNaa6}, {kEui64, kEui}}, &kEui},
        {"no descriptors", {}, nullptr},
    };
    for (const Case& c : cases) {
        LunAsset lun = run(page(c.descs));
        if (c.expected == nullptr) {
            EXPECT_EQ(0, lun.luidValid) << c.name;
            EXPECT_STREQ("", lun.luid) << c.name;
        } else {
            EXPECT_EQ(1, lun.luidValid) << c.name;
            EXPECT_EQ(hex(*c.expected), lun.luid) << c.name;
        }
    }
}

TEST(DeviceId, LaterDescriptorOfTheSameKindReplacesEarlier)
{
    const Bytes other = {0x50, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
    LunAsset lun = run(page({{kNaa, kNaa5}, {kNaa, other}}));
    EXPECT_EQ(hex(other), lun.luid);
}

TEST(DeviceId, WrongPageCodeOrShortPageLeavesTheAssetUntouched)
{
    for (const Bytes& p : {page({{kNaa, kNaa5}}, 0x80), Bytes {0x00, 0x83, 0x00}}) {
        LunAsset lun {};
        strcpy(lun.luid, "keep");
        fcad_getDevid(p.data(), static_cast<int>(p.size()), &lun);
        EXPECT_EQ(0, lun.luidValid);
        EXPECT_STREQ("keep", lun.luid);
    }
    LunAsset lun {};
    fcad_getDevid(nullptr, 8, &lun);
    EXPECT_EQ(0, lun.luidValid);
    Bytes p = page({{kNaa, kNaa5}});
    fcad_getDevid(p.data(), static_cast<int>(p.size()), nullptr); // must not crash
}

TEST(DeviceId, PageLengthZeroGivesNoLuid)
{
    Bytes p = page({{kNaa, kNaa5}});
    p[3] = 0; // descriptor bytes present, but outside the page
    EXPECT_EQ(0, run(p).luidValid);
}

TEST(DeviceId, WalkStaysWithinTheReceivedBytes)
{
    // The page length claims more than arrived: a descriptor cut off by the
    // end of the received bytes ends the walk, earlier ones still count.
    Bytes p = page({{kEui64, kEui}, {kNaa, kNaa6}});
    Bytes cut(p.begin(), p.end() - 4);
    LunAsset lun = run(cut);
    EXPECT_EQ(1, lun.luidValid);
    EXPECT_EQ(hex(kEui), lun.luid);

    // Only part of a descriptor header.
    Bytes headerOnly(p.begin(), p.begin() + 6);
    EXPECT_EQ(0, run(headerOnly).luidValid);

    // A page length shorter than the descriptors: the second one lies
    // outside the page even though its bytes were received.
    Bytes shortLength = p;
    shortLength[3] = static_cast<unsigned char>(4 + kEui.size() + 2);
    lun = run(shortLength);
    EXPECT_EQ(hex(kEui), lun.luid);
}

TEST(DeviceId, IdentifierLengthLimits)
{
    // 131 bytes fill the LUID field exactly; 132 do not fit and are not
    // used, so a lesser designator wins or none is set.
    const Bytes fits(131, 0xab);
    const Bytes tooLong(132, 0xcd);
    LunAsset lun = run(page({{kT10, fits}}));
    EXPECT_EQ(1, lun.luidValid);
    EXPECT_EQ(262u, strlen(lun.luid));
    EXPECT_EQ(hex(fits), lun.luid);

    EXPECT_EQ(0, run(page({{kT10, tooLong}})).luidValid);
    lun = run(page({{kT10, kT10Id}, {kT10, tooLong}}));
    EXPECT_EQ(hex(kT10Id), lun.luid) << "an oversized descriptor replaces nothing";

    Bytes naaTooLong(132, 0x00);
    naaTooLong[0] = 0x60;
    lun = run(page({{kEui64, kEui}, {kNaa, naaTooLong}}));
    EXPECT_EQ(hex(kEui), lun.luid);

    // A zero-length EUI-64 gives an empty LUID that counts; a zero-length
    // NAA descriptor has no NAA field and is not used.
    lun = run(page({{kEui64, {}}}));
    EXPECT_EQ(1, lun.luidValid);
    EXPECT_STREQ("", lun.luid);
    EXPECT_EQ(0, run(page({{kNaa, {}}})).luidValid);
}
