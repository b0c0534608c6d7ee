// Query-argument lines: what the tools select from their input and the
// lines they add from crafted findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "args_internal.h"
#include "assets.h"
#include "text.h"
#include "lines.h"
#include "lines_internal.h"

namespace {

#define SET(field, text) textCopy(field, sizeof(field), text)

// A queryArgs vector that owns its arguments.
struct Lines {
    PtrVector* v = args_createQueryArgList(64);
    ~Lines()
    {
        vectorDestroy(v);
    }
    void add(int type, const char* a1, const char* a2)
    {
        args_appendQueryArg(v, type, a1, a2);
    }
    // Every line as the tools print it.
    std::vector<std::string> text() const
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < vectorSize(v); i++) {
            auto* qa = static_cast<QueryArgument*>(vectorElementAt(v, static_cast<int>(i)));
            out.push_back(std::string(1, args_letterOfType(qa->type)) + " " + qa->arg1 + "," + qa->arg2);
        }
        return out;
    }
};

using Text = std::vector<std::string>;

PortAsset* port(AdapterAsset* a, const char* wwn, const char* fabric, const char* dev)
{
    PortAsset* p = fca_createPortAsset();
    SET(p->attributes.portWWN, wwn);
    SET(p->attributes.fabricName, fabric);
    SET(p->attributes.osDeviceName, dev);
    vectorAppend(a->ports, p);
    return p;
}

TEST(Lines, AdapterLinesPerPortWithoutFabricZeros)
{
    HostAsset host = {};
    SET(host.hostName, "hostA");
    AdapterAsset* a = fca_createAdapterAsset();
    PortAsset* p1 = port(a, "10000000c9a00001", "100000051e0a0001", "/sys/class/fc_host/host1");
    p1->attributes.portState = 6; // link down
    p1->attributes.portSpeed = 0x10;
    PortAsset* p2 = port(a, "10000000c9a00002", "0000000000000000", "/sys/class/fc_host/host2");
    p2->attributes.portState = 99; // codes in no table: their numbers
    p2->attributes.portSpeed = 3;
    PtrVector* adapters = vectorCreateOwning(4, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>);
    vectorAppend(adapters, a);
    Lines lines;
    lines.add(ARGS_QA_IE, "read", "first");
    lines_generateAdapterLines(lines.v, &host, adapters);
    EXPECT_EQ(lines.text(), (Text {
                                "i read,first",
                                "a 10000000c9a00001,hostA",
                                "b 10000000c9a00001,/sys/class/fc_host/host1",
                                "A 10000000c9a00001,100000051e0a0001",
                                "u 10000000c9a00001,linkdown",
                                "v 10000000c9a00001,8 Gbit/sec",
                                "a 10000000c9a00002,hostA",
                                "b 10000000c9a00002,/sys/class/fc_host/host2",
                                "u 10000000c9a00002,99",
                                "v 10000000c9a00002,3",
                            }));
    vectorDestroy(adapters);

    // A host name of 256 characters fits the field exactly.
    std::string longName(256, 'h');
    SET(host.hostName, longName.c_str());
    AdapterAsset* b = fca_createAdapterAsset();
    port(b, "10000000c9b00001", "0000000000000000", "")->attributes.portState = 2;
    adapters = vectorCreateOwning(1, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>);
    vectorAppend(adapters, b);
    Lines more;
    lines_generateAdapterLines(more.v, &host, adapters);
    EXPECT_EQ(more.text(), (Text {"a 10000000c9b00001," + longName, "b 10000000c9b00001,",
                                  "u 10000000c9b00001,online", "v 10000000c9b00001,Unknown"}));
    vectorDestroy(adapters);
}

TEST(Lines, ProductIdTrimming)
{
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"KESTREL         ", "KESTREL"},          // seven letters and nine spaces
        {"WREN 2200       ", "WREN 2200"},        // inner space stays
        {"                ", "                "}, // all white space: unchanged
        {"SES ENCLOSURE  ", "SES ENCLOSURE  "},   // shorter than 16: untouched
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"}, // 16th not white space
        {"LTO \t           ", "LTO"},             // any white space
        {"A", "A"},
        {"", ""},
        {"CAF\xc3\x89            ", "CAF\xc3\x89"}, // 16 characters in 17 bytes
        {"CAF\xc3\x89           ", "CAF\xc3\x89"},  // a 16-byte field of UTF-8
        {"\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89"
         "\xc3\x89\xc3\x89\xc3\x89\xc3\x89X",
         "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89"
         "\xc3\x89\xc3\x89\xc3\x89\xc3\x89"}, // cut at 16 whole characters
    };
    for (const Case& c : cases) {
        char out[LINES_PRODUCT_SIZE];
        EXPECT_STREQ(lines_trimProductId(out, c.in), c.out) << '"' << c.in << '"';
    }
}

AdapterConnectivity* connectivity(AssetResults* r, const char* adapter, const char* fabric,
                                  std::vector<const char*> targets)
{
    AdapterConnectivity* c = fca_createAdapterConnectivity();
    SET(c->adapterPWWN, adapter);
    SET(c->fabricName, fabric);
    for (const char* t : targets)
        vectorAppend(c->visibleTargets, strdup(t));
    vectorAppend(r->connectivity, c);
    return c;
}

// The target port states of the `r` lines: the adapter port's own view
// where discovery kept it (the first record), else the target record's (a
// record read from an agent's answer, the third); none when neither is
// known (the fourth, whose target is no FCP target record).
TEST(Lines, TargetLinesInThreePasses)
{
    AssetResults r = {
        vectorCreateOwning(4, vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>),
        vectorCreateOwning(4, vectorDestroyAs<IEAsset, fca_destroyIEAsset>),
        vectorCreateOwning(4, vectorDestroyAs<FCPTargetAsset, fca_destroyFCPTargetAsset>)};
    AdapterConnectivity* own = connectivity(&r, "10000000c9a00001", "100000051e0a0001", {});
    ASSERT_EQ(fca_addVisibleTarget(own, "500a098000001001", 2), 0);
    ASSERT_EQ(fca_addVisibleTarget(own, "500a098000002001", 3), 0); // offline seen from here
    connectivity(&r, "10000000c9a00002", "0000000000000000", {});
    // Same fabric as the first: the first record gives the `i` lines.
    connectivity(&r, "10000000c9a00003", "100000051e0a0001", {"500a098000001002"});
    connectivity(&r, "10000000c9a00004", "100000051e0a0001", {"500a098000009999"});

    const struct {
        const char* wwn;
        const char* product;
        uint32_t state;
    } products[] = {
        {"500a098000001001", "KESTREL         ", 6},
        {"500a098000002001", "", 2}, // no product id: no `f` line
        {"500a098000001002", "QT-LTO5 TAPE", 6},
    };
    for (auto& p : products) {
        FCPTargetAsset* t = fca_createFCPTargetAsset();
        SET(t->attributes.portWWN, p.wwn);
        SET(t->productId, p.product);
        t->attributes.portState = p.state;
        vectorAppend(r.fcpTargets, t);
    }
    const char* elements[][3] = {
        {"100000051e0a0001", "100000051e0a0001", "edge-a1"},
        {"100000051e0c0001", "100000051e0c0001", "lonely"}, // no fabric match: `s` only
        {"100000051e0a0002", "100000051e0a0001", ""},
    };
    for (auto& e : elements) {
        IEAsset* ie = fca_createIEAsset();
        SET(ie->wwn, e[0]);
        SET(ie->fabricName, e[1]);
        SET(ie->logicalName, e[2]);
        vectorAppend(r.ieAssets, ie);
    }
    Lines lines;
    lines_generateTargetLines(lines.v, &r);
    EXPECT_EQ(lines.text(), (Text {
                                "t 10000000c9a00001,500a098000001001",
                                "r 10000000c9a00001:500a098000001001,online",
                                "t 10000000c9a00001,500a098000002001",
                                "r 10000000c9a00001:500a098000002001,offline",
                                "t 10000000c9a00003,500a098000001002",
                                "r 10000000c9a00003:500a098000001002,linkdown",
                                "t 10000000c9a00004,500a098000009999",
                                "f 500a098000001001,KESTREL",
                                "f 500a098000001002,QT-LTO5 TAPE",
                                "i 10000000c9a00001,100000051e0a0001",
                                "s 100000051e0a0001,edge-a1",
                                "s 100000051e0c0001,lonely",
                                "i 10000000c9a00001,100000051e0a0002",
                                "s 100000051e0a0002,",
                            }));
    vectorDestroy(r.connectivity);
    vectorDestroy(r.fcpTargets);
    vectorDestroy(r.ieAssets);

    // Nothing found: no line.
    AssetResults none = {vectorCreate(1), vectorCreate(1), vectorCreate(1)};
    Lines empty;
    lines_generateTargetLines(empty.v, &none);
    EXPECT_EQ(vectorSize(empty.v), 0u);
    vectorDestroy(none.connectivity);
    vectorDestroy(none.ieAssets);
    vectorDestroy(none.fcpTargets);
}

TEST(Lines, TopologyLinesPerPort)
{
    IETopology* t = fca_createIETopology();
    SET(t->wwn, "100000051e0a0001");
    IEPortAsset* p0 = fca_createIEPortAsset();
    SET(p0->wwn, "200000051e0a0100");
    p0->physicalPortNumber = 0;
    for (const char* w : {"200000051e0a0200", "10000000c9a00001"}) {
        IEAttachedPortAsset* a = fca_createIEAttachedPortAsset();
        SET(a->wwn, w);
        vectorAppend(p0->attachedPorts, a);
    }
    IEPortAsset* p1 = fca_createIEPortAsset();
    SET(p1->wwn, "200000051e0a0107");
    p1->physicalPortNumber = 4294967295u;
    vectorAppend(t->ports, p0);
    vectorAppend(t->ports, p1);
    PtrVector* list = vectorCreateOwning(1, vectorDestroyAs<IETopology, fca_destroyIETopology>);
    vectorAppend(list, t);
    Lines lines;
    lines_generateTopologyLines(lines.v, list);
    EXPECT_EQ(lines.text(), (Text {
                                "p 100000051e0a0001,200000051e0a0100",
                                "n 200000051e0a0100,0",
                                "c 200000051e0a0100,200000051e0a0200",
                                "c 200000051e0a0100,10000000c9a00001",
                                "p 100000051e0a0001,200000051e0a0107",
                                "n 200000051e0a0107,4294967295",
                            }));
    vectorDestroy(list);
}

TEST(Lines, LunLinesWithLuidAndCapacityByKeyWithout)
{
    TargetLunInfo* info = fca_createTargetLunInfo();
    SET(info->targetPWWN, "500a098000001001");
    auto lun = [&](uint64_t id, const char* luid, int capValid, uint32_t blocks) {
        LunAsset* l = fca_createLunAsset();
        l->fcpLunId = id;
        if (luid != nullptr) {
            l->luidValid = 1;
            SET(l->luid, luid);
        }
        l->capacityValid = capValid;
        l->numBlocks = blocks;
        l->blockSize = 512;
        vectorAppend(info->luns, l);
    };
    lun(0, "600a0b80001110220000000000000000", 1, 2097152);
    lun(0x0001000000000000ull, nullptr, 1, 2097152); // no LUID: its capacity by LUN key
    lun(0x412c000000000000ull, "5000e11000700001", 0, 0);
    lun(0x0004000000000000ull, "600a0b800011102200000000000000aa", 1, 0xFFFFFFFFu);
    // A LUID longer than a line value holds is cut, never overrun.
    std::string longLuid(263, 'e');
    lun(0x0005000000000000ull, longLuid.c_str(), 0, 0);
    PtrVector* list = vectorCreateOwning(1, vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>);
    vectorAppend(list, info);
    Lines lines;
    lines_generateLunLines(lines.v, list);
    std::string cut(256, 'e');
    EXPECT_EQ(lines.text(), (Text {
                                "l 500a098000001001,600a0b80001110220000000000000000",
                                "L 600a0b80001110220000000000000000,(1.00 GB)",
                                "F 600a0b80001110220000000000000000,500a098000001001:0000000000000000",
                                "L 500a098000001001:0001000000000000,(1.00 GB)",
                                "l 500a098000001001,5000e11000700001",
                                "L 5000e11000700001,<unknown capacity>",
                                "F 5000e11000700001,500a098000001001:412c000000000000",
                                "l 500a098000001001,600a0b800011102200000000000000aa",
                                "L 600a0b800011102200000000000000aa,(>= 2048.00 GB)",
                                "F 600a0b800011102200000000000000aa,500a098000001001:0004000000000000",
                                "l 500a098000001001," + cut,
                                "L " + cut + ",<unknown capacity>",
                                "F " + cut + ",500a098000001001:0005000000000000",
                            }));
    vectorDestroy(list);
}

TEST(Lines, MappingLinesShareTheLunKeyFormat)
{
    TargetMapping* m = fca_createTargetMapping();
    SET(m->adapterPortWWN, "10000000c9a00002");
    TargetMappingEntry* e = fca_createTargetMappingEntry();
    SET(e->osDeviceName, "/dev/st0");
    SET(e->portWWN, "500a098000006001");
    e->fcpLun = 0x412c000000000000ull;
    vectorAppend(m->mapEntries, e);
    PtrVector* list = vectorCreateOwning(1, vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>);
    vectorAppend(list, m);
    Lines lines;
    lines_generateMappingLines(lines.v, list);
    EXPECT_EQ(lines.text(),
              (Text {"P 500a098000006001:412c000000000000,/dev/st0", "x 10000000c9a00002,/dev/st0"}));
    vectorDestroy(list);
    char key[64];
    EXPECT_STREQ(lines_formatLunKey(key, sizeof key, "500a098000006001", 0x412c000000000000ull),
                 "500a098000006001:412c000000000000");
}

// The adapter-wide mapping fallback gives each port every entry of the
// adapter; x lines are kept only for targets the port has t lines for,
// while a port without t lines keeps all (P lines are never dropped).
TEST(Lines, MappingLinesFollowTheTargetLinesOfEachPort)
{
    PtrVector* list = vectorCreateOwning(4, vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>);
    for (const char* port : {"10000000c9a00001", "10000000c9a00002", "10000000c9a00003"}) {
        TargetMapping* m = fca_createTargetMapping();
        SET(m->adapterPortWWN, port);
        const char* entries[][2] = {{"500a098000001001", "/dev/sda"},
                                    {"500a098000002001", "/dev/sdb"},
                                    {"500a098000003001", "/dev/sdc"}};
        for (auto& en : entries) {
            TargetMappingEntry* e = fca_createTargetMappingEntry();
            SET(e->portWWN, en[0]);
            SET(e->osDeviceName, en[1]);
            vectorAppend(m->mapEntries, e);
        }
        vectorAppend(list, m);
    }
    Lines lines;
    lines.add(ARGS_QA_TARGET, "10000000c9a00001", "500a098000001001");
    lines.add(ARGS_QA_TARGET, "10000000c9a00001", "500a098000003001");
    lines.add(ARGS_QA_TARGET, "10000000C9A00002", "500A098000002001"); // case does not matter
    lines.add(ARGS_QA_TARGET, "10000000c9a00002", "500a098000003001");
    lines_generateMappingLines(lines.v, list);
    Text text = lines.text();
    Text x;
    for (auto& l : text)
        if (l[0] == 'x')
            x.push_back(l);
    EXPECT_EQ(
        x, (Text {"x 10000000c9a00001,/dev/sda", "x 10000000c9a00001,/dev/sdc", "x 10000000c9a00002,/dev/sdb",
                  "x 10000000c9a00002,/dev/sdc", "x 10000000c9a00003,/dev/sda", "x 10000000c9a00003,/dev/sdb",
                  "x 10000000c9a00003,/dev/sdc"}));
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](const std::string& l) { return l[0] == 'P'; }), 9);
    vectorDestroy(list);
}

TEST(Lines, InputSelection)
{
    Lines lines;
    lines.add(ARGS_QA_TARGET, "10000000c9a00001", "500a098000001001");
    lines.add(ARGS_QA_ADAPTER, "10000000c9a00001", "hostA");
    lines.add(ARGS_QA_IE, "10000000c9a00001", "100000051e0a0001");
    lines.add(ARGS_QA_ADAPTER_DEVICE, "10000000c9a00009", "/dev/x");
    lines.add(ARGS_QA_ADAPTER, "10000000C9B00001", "");
    lines.add(ARGS_QA_TARGET, "10000000c9a00001", "500a098000002001");
    // Fields that are no WWN: not asked about (l lines are never checked).
    lines.add(ARGS_QA_ADAPTER, "zzzz", "");
    lines.add(ARGS_QA_ADAPTER, "0x10000000c9a0001", "");
    lines.add(ARGS_QA_ADAPTER, "10000000c9a0000", "h");
    lines.add(ARGS_QA_TARGET, "10000000c9a00001", "zz");
    lines.add(ARGS_QA_TARGET, "10000000c9a000011", "500a098000002001");
    lines.add(ARGS_QA_IE, "10000000c9a00001xyz", "100000051e0a0001");
    lines.add(ARGS_QA_IE, "10000000c9a00001", "100000051e0a0001\r");
    lines.add(ARGS_QA_LUID, "not a wwn", "luid");

    // `a` lines: the input points at the argument texts; case is kept.
    PtrVector* ports = vectorCreate(4);
    lines_selectAdapterPorts(lines.v, ports, nullptr);
    ASSERT_EQ(vectorSize(ports), 2u);
    EXPECT_EQ(vectorElementAt(ports, 0), static_cast<QueryArgument*>(vectorElementAt(lines.v, 1))->arg1);
    EXPECT_STREQ(static_cast<char*>(vectorElementAt(ports, 1)), "10000000C9B00001");
    vectorDestroy(ports);

    // `i` lines: both WWNs checked.
    PtrVector* specs = vectorCreateOwning(4, vectorDestroyAs<IESpecifier, fca_destroyIESpecifier>);
    lines_selectIESpecifiers(lines.v, specs, nullptr);
    ASSERT_EQ(vectorSize(specs), 1u);
    auto* specifier = static_cast<IESpecifier*>(vectorElementAt(specs, 0));
    EXPECT_STREQ(specifier->adapterPWWN, "10000000c9a00001");
    EXPECT_STREQ(specifier->ieWWN, "100000051e0a0001");
    vectorDestroy(specs);

    // `t` lines: one record per line, even for the same adapter port.
    PtrVector* pairs = vectorCreateOwning(4, vectorDestroyAs<AdapterTarget, fca_destroyAdapterTarget>);
    lines_selectAdapterTargets(lines.v, pairs, nullptr);
    ASSERT_EQ(vectorSize(pairs), 2u);
    const char* expected[] = {"500a098000001001", "500a098000002001"};
    for (int i = 0; i < 2; i++) {
        auto* at = static_cast<AdapterTarget*>(vectorElementAt(pairs, i));
        EXPECT_STREQ(at->adapterPWWN, "10000000c9a00001");
        ASSERT_EQ(vectorSize(at->targets), 1u);
        EXPECT_STREQ(static_cast<char*>(vectorElementAt(at->targets, 0)), expected[i]);
    }
    vectorDestroy(pairs);

    // Null arguments do nothing.
    lines_selectAdapterPorts(nullptr, nullptr, nullptr);
    lines_selectIESpecifiers(lines.v, nullptr, nullptr);
    lines_selectAdapterTargets(nullptr, lines.v, nullptr);
    lines_generateAdapterLines(lines.v, nullptr, nullptr);
    lines_generateTargetLines(nullptr, nullptr);
    lines_generateTopologyLines(lines.v, nullptr);
    lines_generateLunLines(nullptr, nullptr);
    lines_generateMappingLines(lines.v, nullptr);
    EXPECT_EQ(vectorSize(lines.v), 14u);
}

} // namespace
