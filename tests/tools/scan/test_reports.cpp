// Text reports of the query tools: exact blocks, value texts, conditional
// lines and the capacity texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "text.h"
#include "capture_file.h"
#include "hbaAssetQueryOutput.h"
#include "hbaQueryOutput.h"
#include "ieTopoQueryOutput.h"
#include "lunCapacity.h"
#include "lunQueryOutput.h"
#include "quillt_internal.h"
#include "quillt_report.h"
#include "lines_tables.h"
#include "targetMappingOutput.h"

namespace {

// Holds no newline, so the expected texts add it. Blocks are compared byte for byte, and one
// hyphen more or less fails each comparison that starts with it.
const std::string kSep(77, '-');

using quilltest::captureFile;

void setText(char* field, size_t size, const char* text)
{
    textCopy(field, static_cast<int>(size), text);
}
// Takes the size from the field itself, so the argument must be a real char array. For a char
// pointer, sizeof would give the size of the pointer and not of the buffer.
#define SET(field, text) setText(field, sizeof(field), text)

// Builds the port whose text is kPortHead, so the two must change together. The counters stay as
// fca_createPortAsset left them, which prints no counter lines. The caller owns the result until
// it is appended to an adapter's ports.
PortAsset* makePort()
{
    PortAsset* p = fca_createPortAsset();
    // Positional values, so the member order of the struct decides what each one means; the lines
    // of kPortHead follow the same order. 0x010100 prints as 65792, which is 65536 + 256.
    p->attributes = PortAttributes {"10000000c9a00001", "20000000c9a00001",        0x010100, 5, 2, 3, 8, 2048,
                                    "100000051e0a0001", "/sys/class/fc_host/host1"};
    return p;
}

// Supported speed 3 is a bit set, 1 + 2, and lists a text for each bit. The codes do not rise with
// the speed: 8 is 4 Gbit/sec here, and 4 is 10 Gbit/sec in the FCP target test. The closing blank
// line is left out because counter lines may come before it.
const char* kPortHead = "Adapter Port:\n\n"
                        "Port WWN:              10000000c9a00001\n"
                        "Node WWN:              20000000c9a00001\n"
                        "Port FcId:             65792 (0x010100)\n"
                        "Port Type:             5 (N-Port)\n"
                        "Port State:            2 (Online)\n"
                        "Port Supported Speed:  3 (1 Gbit/sec, 2 Gbit/sec)\n"
                        "Port Speed:            8 (4 Gbit/sec)\n"
                        "Port Max Frame Size:   2048\n"
                        "FabricName:            100000051e0a0001\n"
                        "OSDeviceName:          /sys/class/fc_host/host1\n";

// Pins the nesting of the report: separator, adapter fields, blank line, port block, blank line.
// Two of the six counters are set and the other four give no line, so each counter is judged on
// its own.
TEST(Reports, AdapterBlockWithPortAndCounters)
{
    AdapterAsset* a = fca_createAdapterAsset();
    SET(a->nodeWWN, "20000000c9a00001");
    SET(a->manufacturer, "Quill Adapters");
    SET(a->serialNumber, "QA1");
    SET(a->model, "QA-2402");
    SET(a->modelDescription, "dual port");
    SET(a->hardwareVersion, "2");
    SET(a->driverVersion, "8.1.0");
    SET(a->optionROMVersion, "1.72");
    SET(a->firmwareVersion, "2.10");
    // The largest 32-bit value shows that the field is printed unsigned; a signed format would
    // give -1.
    a->vendorSpecificID = 4294967295u;
    // The report prints this field and not the size of the ports vector, which holds one port
    // here.
    a->numberOfPorts = 2;
    SET(a->driverName, "qafc");
    PortAsset* p = makePort();
    p->linkFailureCount = 0;                      // 0 is a value, printed
    p->invalidCRCCount = 18446744073709551614ull; // one below the marker
    vectorAppend(a->ports, p);
    // The list owns its adapters: vectorDestroy runs the given callback on them, so the test frees
    // only the list and must not use the adapter or its port afterwards.
    PtrVector* list = vectorCreateOwning(4, vectorDestroyAs<AdapterAsset, fca_destroyAdapterAsset>);
    vectorAppend(list, a);

    std::string expected = kSep + "\n" +
                           "Fibre Channel Host Bus Adapter:\n\n"
                           "Adapter NodeWWN:       20000000c9a00001\n"
                           "Manufacturer:          Quill Adapters\n"
                           "SerialNumber:          QA1\n"
                           "Model:                 QA-2402\n"
                           "ModelDescription:      dual port\n"
                           "HardwareVersion:       2\n"
                           "DriverVersion:         8.1.0\n"
                           "OptionROMVersion:      1.72\n"
                           "FirmwareVersion:       2.10\n"
                           "VendorSpecificId:      4294967295\n"
                           "NumberOfPorts:         2\n"
                           "DriverName:            qafc\n\n" +
                           kPortHead +
                           "LinkFailureCount:      0\n"
                           "InvalidCRCCount:       18446744073709551614\n"
                           "\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printAdapterAssets(f, list); }), expected);
    vectorDestroy(list);
}

// Prints one port twice, first with its counters as created and then with all six set, which pins
// the order of the counter lines.
TEST(Reports, PortCountersAllOrNone)
{
    PortAsset* p = makePort();
    // All counters unavailable: the block ends with OSDeviceName and a blank.
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printPortAsset(f, p); }), std::string(kPortHead) + "\n");

    p->linkFailureCount = 1;
    p->lossOfSyncCount = 2;
    p->lossOfSignalCount = 3;
    p->primitiveSeqProtocolErrCount = 4;
    p->invalidTxWordCount = 5;
    p->invalidCRCCount = 6;
    // A code without a row keeps its number in the output and gets a placeholder text. The type
    // line then differs from kPortHead, so the second output is searched in parts and not compared
    // whole.
    p->attributes.portType = 4; // no row
    std::string all = captureFile([&](FILE* f) { quillt_printPortAsset(f, p); });
    EXPECT_NE(all.find("Port Type:             4 (Value not in table)\n"), std::string::npos);
    // The match runs from the last fixed line to the blank line, so an extra, missing or swapped
    // counter fails it. PrimitiveSeqProtocolErrCount is longer than the label column and gets a
    // single space before its value.
    EXPECT_NE(all.find("OSDeviceName:          /sys/class/fc_host/host1\n"
                       "LinkFailureCount:      1\n"
                       "LossOfSyncCount:       2\n"
                       "LossOfSignalCount:     3\n"
                       "PrimitiveSeqProtocolErrCount: 4\n"
                       "InvalidTxWordCount:    5\n"
                       "InvalidCRCCount:       6\n"
                       "\n"),
              std::string::npos)
        << all;
    fca_destroyPortAsset(p);
}

// Unlike counters, the lines of this block stay when their fields are empty: the IP address and
// system id are not set here and still print their padded labels.
TEST(Reports, FcpTargetBlockPrintsEveryLine)
{
    FCPTargetAsset* t = fca_createFCPTargetAsset(); // inquiryValid 0: still printed
    // Same member order as in makePort. 0x010200 prints as 66048 (65536 + 512), and 0x8000 as
    // 32768, a code whose text says that no speed was negotiated.
    t->attributes = PortAttributes {
        "500a098000001001", "500a098000001000", 0x010200, 21, 6, 0x8000, 4, 2112, "0000000000000000", ""};
    t->deviceType = 11;
    SET(t->vendorId, "NORTHSTR");
    // The trailing spaces must reach the report unchanged; trimming them in the printer would fail
    // the comparison.
    SET(t->productId, "KESTREL         ");
    SET(t->productRevision, "0712");
    std::string expected = kSep + "\n" +
                           "FCP Target:\n\n"
                           "Port WWN:              500a098000001001\n"
                           "Node WWN:              500a098000001000\n"
                           "Port FcId:             66048 (0x010200)\n"
                           "Port Type:             21 (point-to-point)\n"
                           "Port State:            6 (Link down)\n"
                           "Port Supported Speed:  32768 (Speed not negotiated)\n"
                           "Port Speed:            4 (10 Gbit/sec)\n"
                           "Port Max Frame Size:   2112\n"
                           "FabricName:            0000000000000000\n"
                           "OSDeviceName:          \n"
                           "Target Type:           11 (Defined by ASC IT8)\n"
                           "Target Vendor:         NORTHSTR\n"
                           "Target Product Id:     KESTREL         \n"
                           "Target Product Rev:    0712\n"
                           "Target IP Address:     \n"
                           "Target System Id:      \n\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printFCPTargetAsset(f, t); }), expected);
    fca_destroyFCPTargetAsset(t);
}

TEST(Reports, InterconnectElementAndCleanedAddresses)
{
    IEAsset* e = fca_createIEAsset();
    SET(e->wwn, "100000051e0a0001");
    SET(e->logicalName, "edge-a1");
    e->type = 1;
    // Both ids are printed in decimal and in zero-padded hex: 10 gives 0x0a, and 0xfffc0a gives
    // 16776202.
    e->domainId = 10;
    e->mgmtId = 0xfffc0a;
    SET(e->fabricName, "100000051e0a0001");
    SET(e->vendorName, "QUILLNET");
    SET(e->modelName, "QS-4800");
    SET(e->releaseCode, "v7.2.1");
    std::string head = kSep + "\n" +
                       "Interconnect Element:\n\n"
                       "Logical Name:          edge-a1\n"
                       "Name:                  100000051e0a0001\n"
                       "Type:                  1 (Switch)\n"
                       "Domain ID:             10 (0x0a)\n"
                       "Mgmt ID:               16776202 (0xfffc0a)\n"
                       "Fabric Name:           100000051e0a0001\n"
                       "Vendor Name:           QUILLNET\n"
                       "Model Name:            QS-4800\n"
                       "Release Code:          v7.2.1\n"
                       "Vendor Spec. Info:     \n";
    // No address: no address line.
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printIEAsset(f, e); }), head + "\n");

    // Control characters, tab and bytes above 126 are dropped; spaces stay.
    auto addAddress = [&](const char* text) {
        // Each address gets a zeroed heap buffer of the full field size, which textCopy takes as
        // its limit. Once appended, the buffer belongs to the record and is not freed here.
        char* a = static_cast<char*>(calloc(1, FCA_MGMT_ADDRESS_SIZE));
        textCopy(a, FCA_MGMT_ADDRESS_SIZE, text);
        vectorAppend(e->mgmtAddresses, a);
    };
    addAddress("10.10.1.11\r\n");
    // A hex escape runs on while hex digits follow, so the characters after \x01 and \xa9 matter:
    // i and / end them. Bytes 0x01, tab, 0x7f, 0xc3 and 0xa9 are dropped, while the space before
    // "one" stays.
    addAddress("http://sw\x01itch\t one\x7f\xc3\xa9/");
    std::string expected = head + "Management Addr:       10.10.1.11\n"
                                  "Management Addr:       http://switch one/\n"
                                  "\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printIEAsset(f, e); }), expected);
    fca_destroyIEAsset(e);

    // Only the first 256 bytes are examined.
    std::string longText(300, 'a');
    // The limit counts bytes read, not bytes kept: 256 are examined, the one at index 10 is
    // dropped and 255 letters remain. A limit on the output would give 256.
    longText[10] = '\x02';
    char clean[QUILLT_MGMT_ADDRESS_MAX + 1];
    EXPECT_EQ(std::string(quillt_cleanMgmtAddress(clean, longText.c_str())), std::string(255, 'a'));
}

// An adapter port that sees no targets is left out completely, heading included. The same list is
// then printed again after two targets are added to the record it points to.
TEST(Reports, ConnectivityWithoutTargetsPrintsNothing)
{
    AdapterConnectivity* c = fca_createAdapterConnectivity();
    SET(c->adapterPWWN, "10000000c9a00001");
    SET(c->fabricName, "100000051e0a0001");
    PtrVector* list =
        vectorCreateOwning(4, vectorDestroyAs<AdapterConnectivity, fca_destroyAdapterConnectivity>);
    vectorAppend(list, c);
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printAllAdapterConnectivity(f, list); }), "");

    vectorAppend(c->visibleTargets, strdup("500a098000001001"));
    vectorAppend(c->visibleTargets, strdup("500a098000002001"));
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printAllAdapterConnectivity(f, list); }),
              "Adapter Connectivity:\n\n"
              "Adapter Port WWN:      10000000c9a00001\n"
              "Fabric Name:           100000051e0a0001\n"
              "---> Target Port WWN:  500a098000001001\n"
              "---> Target Port WWN:  500a098000002001\n"
              "\n");
    vectorDestroy(list);
}

// Ports are printed in the order they were appended. The first has no attached port and so no such
// line; the second has one. The ports' own WWNs are set but do not appear in the report.
TEST(Reports, TopologyPortsWithAndWithoutAttachedPorts)
{
    IETopology* t = fca_createIETopology();
    SET(t->wwn, "100000051e0a0001");
    IEPortAsset* free_ = fca_createIEPortAsset();
    SET(free_->wwn, "200000051e0a0106");
    // The physical number becomes part of each label. The padding after a label is fixed, so the
    // values of port 12 sit one column further right than those of port 6.
    free_->physicalPortNumber = 6;
    free_->type = 0x83; // G_Port: no row
    free_->state = 2;
    free_->moduleType = 1; // no row
    free_->txType = 3;
    IEPortAsset* isl = fca_createIEPortAsset();
    SET(isl->wwn, "200000051e0a0100");
    isl->physicalPortNumber = 12;
    isl->type = 0x84;
    isl->state = 1;
    isl->moduleType = 8;
    isl->txType = 2;
    IEAttachedPortAsset* a = fca_createIEAttachedPortAsset();
    SET(a->wwn, "200000051e0a0200");
    a->type = 0x84;
    // Printed as eight hex digits with leading zeros, while the type beside it is decimal: 0x84
    // gives 132.
    a->flags = 0xa5;
    vectorAppend(isl->attachedPorts, a);
    vectorAppend(t->ports, free_);
    vectorAppend(t->ports, isl);
    std::string expected = kSep + "\n" +
                           "Interconnect Element Topology Information:\n\n"
                           "IE WWN:                100000051e0a0001\n\n"
                           "Port 6 type:          131 (Value not in table)\n"
                           "Port 6 state:         2 (Offline)\n"
                           "Port 6 module type:   1 (Value not in table)\n"
                           "Port 6 TX type:       3 (Short wave laser)\n"
                           "\n"
                           "Port 12 type:          132 (E_Port)\n"
                           "Port 12 state:         1 (Online)\n"
                           "Port 12 module type:   8 (SFP with serial ID)\n"
                           "Port 12 TX type:       2 (Long wave laser)\n"
                           "Port 12 attached to:   200000051e0a0200 type=132 (E_Port) flags=0x000000a5\n"
                           "\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printIETopology(f, t); }), expected);
    fca_destroyIETopology(t);
}

struct CapacityCase {
    // The expected texts treat this as the address of the last block, so the count is one more:
    // 1048575 with 4096-byte blocks is 1048576 * 4096 = 2^32 bytes, exactly 4.00 GB.
    uint32_t numBlocks;
    uint32_t blockSize;
    // At 0 the two numbers are ignored and both texts say unknown, even if the numbers look
    // usable.
    int valid;
    const char* report; // after "LUID=... "
    const char* line;   // the `L` line's value
};

TEST(Reports, LunCapacityTexts)
{
    // A GB is 2^30 bytes here. The row with both fields at 0xFFFFFFFF shows the added block: 2^32
    // * (2^32 - 1) / 2^30 is 17179869180, and without it the result would be 17179869176. Adding
    // one in 32 bits would wrap to 0, so the sum as well as the product must be 64 bits wide.
    const CapacityCase cases[] = {
        {2097152, 512, 1, "capacity = 1.00 GB\n", "(1.00 GB)"},
        {0, 512, 1, "capacity = 0.00 GB\n", "(0.00 GB)"},
        {0, 0, 1, "capacity = 0.00 GB\n", "(0.00 GB)"},
        {1048575, 4096, 1, "capacity = 4.00 GB\n", "(4.00 GB)"},
        // The product is taken in 64 bits: no wrap at 4 GiB.
        {0x80000000u, 4096, 1, "capacity = 8192.00 GB\n", "(8192.00 GB)"},
        // The largest exact last block address.
        {0xFFFFFFFEu, 512, 1, "capacity = 2048.00 GB\n", "(2048.00 GB)"},
        // Saturated READ CAPACITY(10): a lower bound.
        {0xFFFFFFFFu, 512, 1, "capacity >= 2048.00 GB\n", "(>= 2048.00 GB)"},
        {0xFFFFFFFFu, 4096, 1, "capacity >= 16384.00 GB\n", "(>= 16384.00 GB)"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, "capacity >= 17179869180.00 GB\n", "(>= 17179869180.00 GB)"},
        {0xFFFFFFFFu, 512, 0, "<capacity unknown>\n", "<unknown capacity>"},
    };
    for (const CapacityCase& c : cases) {
        LunAsset lun = {};
        lun.fcpLunId = 0x0001000000000000ull;
        lun.capacityValid = c.valid;
        lun.numBlocks = c.numBlocks;
        lun.blockSize = c.blockSize;
        lun.luidValid = 1;
        SET(lun.luid, "600a0b80001110220000000000000001");
        TargetLunInfo* info = fca_createTargetLunInfo();
        SET(info->targetPWWN, "500a098000001001");
        // The target needs a heap record of its own, since it takes ownership; the local lun stays
        // usable for the second formatter below.
        LunAsset* copy = fca_createLunAsset();
        *copy = lun;
        vectorAppend(info->luns, copy);
        std::string expected =
            kSep + "\nTarget Lun Information:\n\nTarget Port WWN:       500a098000001001\n\n" +
            "Lun 0001000000000000 LUID=600a0b80001110220000000000000001 " + c.report + "\n";
        EXPECT_EQ(captureFile([&](FILE* f) { quillt_printTargetLunInfo(f, info); }), expected) << c.numBlocks;
        char text[64];
        EXPECT_STREQ(lines_formatCapacityLine(text, sizeof text, &lun), c.line) << c.numBlocks;
        fca_destroyTargetLunInfo(info);
    }
    // A cut buffer is still ended.
    LunAsset big = {};
    big.capacityValid = 1;
    big.numBlocks = 0xFFFFFFFFu;
    big.blockSize = 512;
    // Room for five characters and the terminator, so "(>= 2048.00 GB)" is cut to its first five.
    char small[6];
    EXPECT_STREQ(lines_formatCapacityLine(small, sizeof small, &big), "(>= 2");
}

// A target without LUNs prints its heading and one blank line. A LUN with neither a valid LUID nor
// a valid capacity still gets its line, with placeholders for both.
TEST(Reports, LunWithoutLuidAndEmptyTarget)
{
    TargetLunInfo* info = fca_createTargetLunInfo();
    SET(info->targetPWWN, "500a098000008001");
    std::string head = kSep + "\nTarget Lun Information:\n\nTarget Port WWN:       500a098000008001\n\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printTargetLunInfo(f, info); }), head + "\n");
    LunAsset* lun = fca_createLunAsset();
    lun->fcpLunId = 0x412c000000000000ull;
    SET(lun->luid, "stale text"); // not valid: never shown
    vectorAppend(info->luns, lun);
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printTargetLunInfo(f, info); }),
              head + "Lun 412c000000000000 LUID=<unknown> <capacity unknown>\n\n");
    fca_destroyTargetLunInfo(info);
}

// The flag line is followed by a blank line, then the entries, each ending in a blank line, then a
// closing blank line. Without entries the two blank lines meet, hence three newlines after
// "false".
TEST(Reports, TargetMappingBlock)
{
    TargetMapping* m = fca_createTargetMapping();
    SET(m->adapterPortWWN, "10000000c9a00001");
    std::string head = kSep + "\nTarget Mapping Information:\n\nAdapter Port WWN:      10000000c9a00001\n";
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printTargetMapping(f, m); }),
              head + "PortIsSpecific:        false\n\n\n");
    m->portIsSpecific = 1;
    TargetMappingEntry* e = fca_createTargetMappingEntry();
    SET(e->osDeviceName, "/dev/sda");
    e->scsiBusNumber = 1;
    e->scsiTargetNumber = 2;
    e->scsiOSLun = 3;
    // Printed in decimal only, as 66048; the port blocks add the hex form.
    e->fcId = 0x010200;
    SET(e->nodeWWN, "500a098000001000");
    SET(e->portWWN, "500a098000001001");
    e->fcpLun = 0x0003000000000000ull;
    vectorAppend(m->mapEntries, e);
    EXPECT_EQ(captureFile([&](FILE* f) { quillt_printTargetMapping(f, m); }),
              head + "PortIsSpecific:        true\n\n"
                     "OS Device Name:        /dev/sda\n"
                     "Scsi Bus Number:       1\n"
                     "Scsi Target Number:    2\n"
                     "Scsi OS Lun:           3\n"
                     "FC ID:                 66048\n"
                     "Node WWN:              500a098000001000\n"
                     "Port WWN:              500a098000001001\n"
                     "Fcp Lun:               0003000000000000\n\n"
                     "\n");
    fca_destroyTargetMapping(m);
}

// Calls the list printer and the record printer of each of the eight reports: null must give no
// output, not even a separator. An empty list must do the same.
TEST(Reports, NullStreamsAndRecordsPrintNothing)
{
    PtrVector* empty = vectorCreate(1);
    std::string out = captureFile([&](FILE* f) {
        quillt_printAdapterAssets(f, nullptr);
        quillt_printAdapterAsset(f, nullptr);
        quillt_printPortAssets(f, nullptr);
        quillt_printPortAsset(f, nullptr);
        quillt_printFCPTargetAssets(f, nullptr);
        quillt_printFCPTargetAsset(f, nullptr);
        quillt_printIEAssets(f, nullptr);
        quillt_printIEAsset(f, nullptr);
        quillt_printAllAdapterConnectivity(f, nullptr);
        quillt_printAdapterConnectivity(f, nullptr);
        quillt_printIETopologies(f, nullptr);
        quillt_printIETopology(f, nullptr);
        quillt_printTargetLunInfos(f, nullptr);
        quillt_printTargetLunInfo(f, nullptr);
        quillt_printTargetMappings(f, nullptr);
        quillt_printTargetMapping(f, nullptr);
        quillt_printAdapterAssets(f, empty);
        quillt_printIETopologies(f, empty);
    });
    EXPECT_EQ(out, "");
    // With no stream there is no text to compare; the check is that the calls return.
    quillt_printAdapterAssets(nullptr, empty);
    quillt_printTargetMappings(nullptr, empty);
    vectorDestroy(empty);
}

// Builds the expected text without kSep, so an edit to that constant cannot hide a changed
// separator. The printer adds the newline itself.
TEST(Tables, SeparatorIs77Hyphens)
{
    EXPECT_EQ(quilltest::captureFile(quillt_printSeparator), std::string(77, '-') + "\n");
}

} // namespace
