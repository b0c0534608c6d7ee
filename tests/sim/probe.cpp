// fcsim_probe: lists what the FC-HBA library shows: adapters, ports,
// discovered ports with their LUNs, target mappings, and the switches of
// every fabric an adapter port is in. Used to compare the two faces of the
// simulator (drop-in library and vendor library under the system wrapper).
// Exit status 1 when the library does not load.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "quill_hbaapi.h"

namespace {

// Two lowercase digits per byte without separators; the buffer holds those two and the terminating
// null.
std::string hex(const uint8_t* b, size_t n)
{
    std::string s;
    char d[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(d, sizeof d, "%02x", b[i]);
        s += d;
    }
    return s;
}

// Gives 16 digits. The test for a zero fabric name in main relies on exactly this form.
std::string wwn(const HBA_WWN& w)
{
    return hex(w.wwn, 8);
}

// SCSI text fields have a fixed width, are padded with spaces and need not end in a null, so the
// length is passed in and the padding cut off.
std::string text(const uint8_t* b, size_t n)
{
    std::string s(reinterpret_cast<const char*>(b), n);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Reads the most significant byte first on any host. The first byte is cast before the shift
// because a promoted int would overflow from 0x80 up; the smaller shifts fit. Bytes 00 00 01 02
// give 258.
uint32_t be32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// One CT request to the fabric configuration server through a port.
bool ct(HBA_HANDLE h, const HBA_WWN& port, uint16_t code, const uint8_t* operand, std::vector<uint8_t>& rsp)
{
    // The command code goes into bytes 8 and 9, high byte first: 0x0112 becomes 01 12. The
    // remaining bytes are zero.
    uint8_t req[24] = {
        0x01, 0, 0, 0, 0xFA, 0x01, 0, 0, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    HBA_UINT32 reqSize = 16;
    // An operand is always eight bytes, here the name at the start of a list entry, and lengthens
    // the request from 16 to 24.
    if (operand) {
        std::memcpy(req + 16, operand, 8);
        reqSize = 24;
    }
    // The whole buffer is refilled for each request, so pointers into an earlier answer held in
    // the same vector are lost.
    rsp.assign(65536, 0);
    HBA_UINT32 size = static_cast<HBA_UINT32>(rsp.size());
    HBA_STATUS st = HBA_SendCTPassThruV2(h, port, req, reqSize, rsp.data(), &size);
    // Anything shorter than the 16-byte header, or without the accept code 0x8002 in bytes 8 and
    // 9, counts as no answer.
    if (st != HBA_STATUS_OK || size < 16 || rsp[8] != 0x80 || rsp[9] != 0x02)
        return false;
    // Callers bound their loops by rsp.size(), so it must be the length received, not the 64 KB
    // offered.
    rsp.resize(size);
    return true;
}

void listLuns(HBA_HANDLE h, const HBA_WWN& port, const HBA_WWN& target)
{
    uint8_t rl[8 + 8 * 512];
    HBA_UINT32 size = sizeof rl, senseSize = 18;
    uint8_t sense[18], status = 0;
    HBA_STATUS st = HBA_ScsiReportLUNsV2(h, port, target, rl, &size, &status, sense, &senseSize);
    std::vector<uint64_t> luns;
    if (st == HBA_STATUS_OK && size >= 8) {
        uint32_t n = be32(rl) / 8;
        for (uint32_t i = 0; i < n && 8 + 8 * i + 8 <= size; i++) {
            uint64_t l = 0;
            for (int k = 0; k < 8; k++)
                l = l << 8 | rl[8 + 8 * i + k];
            luns.push_back(l);
        }
    } else if (st == HBA_STATUS_SCSI_CHECK_CONDITION) {
        std::printf("      report luns: check condition, sense key %u asc %02x\n", sense[2] & 0x0F,
                    sense[12]);
        luns.push_back(0);
    } else {
        std::printf("      report luns: status %u\n", st);
        return;
    }
    for (uint64_t l : luns) {
        uint8_t inq[96] = {};
        size = sizeof inq;
        senseSize = 18;
        st = HBA_ScsiInquiryV2(h, port, target, fcad_u64ToHba(l), 0, 0, inq, &size, &status, sense,
                               &senseSize);
        if (st != HBA_STATUS_OK) {
            std::printf("      lun %016llx inquiry status %u\n", static_cast<unsigned long long>(l), st);
            continue;
        }
        std::printf("      lun %016llx type %u \"%s\" \"%s\" \"%s\"", static_cast<unsigned long long>(l),
                    inq[0] & 0x1F, text(inq + 8, 8).c_str(), text(inq + 16, 16).c_str(),
                    text(inq + 32, 4).c_str());
        uint8_t page[255] = {};
        size = sizeof page;
        senseSize = 18;
        if (HBA_ScsiInquiryV2(h, port, target, fcad_u64ToHba(l), 1, 0x83, page, &size, &status, sense,
                              &senseSize) == HBA_STATUS_OK &&
            size >= 8)
            std::printf(" id %s", hex(page + 8, std::min<size_t>(page[7], size - 8)).c_str());
        uint8_t cap[8];
        size = sizeof cap;
        senseSize = 18;
        if (HBA_ScsiReadCapacityV2(h, port, target, fcad_u64ToHba(l), cap, &size, &status, sense,
                                   &senseSize) == HBA_STATUS_OK)
            std::printf(" last-lba %u block %u", be32(cap), be32(cap + 4));
        std::printf("\n");
    }
}

void listSwitches(HBA_HANDLE h, const HBA_WWN& port)
{
    // `e` points into rsp and is used for every later request, so those answers go to other
    // vectors.
    std::vector<uint8_t> rsp, r2;
    if (!ct(h, port, 0x0101, nullptr, rsp)) {
        std::printf("    switches: none (no fabric configuration server)\n");
        return;
    }
    uint32_t n = be32(&rsp[16]);
    // The count is at byte 16 and 12-byte entries start at 20, each with the name in its first
    // eight bytes and the type in its last. Entry 1 covers bytes 32 to 43, so at least 44 are
    // needed.
    for (uint32_t i = 0; i < n && 20 + 12 * i + 12 <= rsp.size(); i++) {
        const uint8_t* e = &rsp[20 + 12 * i];
        std::printf("    switch %s type %u", hex(e, 8).c_str(), e[11]);
        if (ct(h, port, 0x0112, e, r2))
            std::printf(" domain %u", r2[17]);
        // The name has its length in front and need not end in a null, so the length is given to
        // printf as the precision.
        if (ct(h, port, 0x0115, e, r2))
            std::printf(" name \"%.*s\"", r2[16], reinterpret_cast<const char*>(&r2[17]));
        std::printf("\n");
        // Kept apart from r2, which the port requests below overwrite while `pe` still points in
        // here.
        std::vector<uint8_t> gpl;
        if (!ct(h, port, 0x0118, e, gpl))
            continue;
        uint32_t np = be32(&gpl[16]);
        for (uint32_t k = 0; k < np && 20 + 12 * k + 12 <= gpl.size(); k++) {
            const uint8_t* pe = &gpl[20 + 12 * k];
            std::printf("      port %s type 0x%02x", hex(pe, 8).c_str(), pe[11]);
            if (ct(h, port, 0x0122, pe, r2))
                std::printf(" number %u", be32(&r2[16]));
            if (ct(h, port, 0x0126, pe, r2))
                std::printf(" state %u", r2[23]);
            if (ct(h, port, 0x0124, pe, r2)) {
                // The attached names use the same layout of count and 12-byte entries as the lists
                // above.
                uint32_t na = be32(&r2[16]);
                for (uint32_t a = 0; a < na && 20 + 12 * a + 12 <= r2.size(); a++)
                    std::printf(" attached %s", hex(&r2[20 + 12 * a], 8).c_str());
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main()
{
    HBA_STATUS st = HBA_LoadLibrary();
    if (st != HBA_STATUS_OK) {
        std::fprintf(stderr, "fcsim_probe: HBA_LoadLibrary failed with status %u\n", st);
        return 1;
    }
    HBA_UINT32 n = HBA_GetNumberOfAdapters();
    std::printf("adapters %u\n", n);
    std::set<std::string> fabricsListed;
    for (HBA_UINT32 i = 0; i < n; i++) {
        char name[256] = {};
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK)
            continue;
        HBA_HANDLE h = HBA_OpenAdapter(name);
        if (!h) {
            std::printf("adapter \"%s\" does not open\n", name);
            continue;
        }
        HBA_ADAPTERATTRIBUTES a;
        if (HBA_GetAdapterAttributes(h, &a) != HBA_STATUS_OK) {
            HBA_CloseAdapter(h);
            continue;
        }
        std::printf("adapter \"%s\" \"%s\" \"%s\" serial \"%s\" node %s ports %u driver \"%s\" %s\n", name,
                    a.Manufacturer, a.Model, a.SerialNumber, wwn(a.NodeWWN).c_str(), a.NumberOfPorts,
                    a.DriverName, a.DriverVersion);
        for (HBA_UINT32 p = 0; p < a.NumberOfPorts; p++) {
            HBA_PORTATTRIBUTES pa;
            if (HBA_GetAdapterPortAttributes(h, p, &pa) != HBA_STATUS_OK)
                continue;
            std::printf("  port %u %s node %s fcid %06x type %u state %u speed %u/%u fabric %s os \"%s\" "
                        "discovered %u\n",
                        p, wwn(pa.PortWWN).c_str(), wwn(pa.NodeWWN).c_str(), pa.PortFcId, pa.PortType,
                        pa.PortState, pa.PortSpeed, pa.PortSupportedSpeed, wwn(pa.FabricName).c_str(),
                        pa.OSDeviceName, pa.NumberofDiscoveredPorts);
            HBA_PORTSTATISTICS s;
            if (HBA_GetPortStatistics(h, p, &s) == HBA_STATUS_OK)
                std::printf("    statistics link-failure %lld sync %lld signal %lld prim %lld tx-word %lld "
                            "crc %lld\n",
                            s.LinkFailureCount, s.LossOfSyncCount, s.LossOfSignalCount,
                            s.PrimitiveSeqProtocolErrCount, s.InvalidTxWordCount, s.InvalidCRCCount);
            else
                std::printf("    statistics not available\n");
            for (HBA_UINT32 d = 0; d < pa.NumberofDiscoveredPorts; d++) {
                HBA_PORTATTRIBUTES da;
                if (HBA_GetDiscoveredPortAttributes(h, p, d, &da) != HBA_STATUS_OK)
                    continue;
                std::printf("    discovered %s node %s fcid %06x type %u \"%s\"\n", wwn(da.PortWWN).c_str(),
                            wwn(da.NodeWWN).c_str(), da.PortFcId, da.PortType, da.PortSymbolicName);
                listLuns(h, pa.PortWWN, da.PortWWN);
            }
            std::vector<char> buf(sizeof(HBA_FCPTARGETMAPPINGV2) + 2047 * sizeof(HBA_FCPSCSIENTRYV2));
            HBA_FCPTARGETMAPPINGV2* m = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf.data());
            m->NumberOfEntries = 2048;
            if (HBA_GetFcpTargetMappingV2(h, pa.PortWWN, m) == HBA_STATUS_OK)
                for (HBA_UINT32 k = 0; k < m->NumberOfEntries; k++)
                    std::printf("    mapping \"%s\" %u:%u:%u -> %s %016llx\n",
                                m->entry[k].ScsiId.OSDeviceName, m->entry[k].ScsiId.ScsiBusNumber,
                                m->entry[k].ScsiId.ScsiTargetNumber, m->entry[k].ScsiId.ScsiOSLun,
                                wwn(m->entry[k].FcpId.PortWWN).c_str(),
                                static_cast<unsigned long long>(fcad_hbaToU64(m->entry[k].FcpId.FcpLun)));
            std::string fabric = wwn(pa.FabricName);
            if (fabric != "0000000000000000" && fabricsListed.insert(fabric).second) {
                std::printf("  fabric %s\n", fabric.c_str());
                listSwitches(h, pa.PortWWN);
            }
        }
        HBA_CloseAdapter(h);
    }
    HBA_FreeLibrary();
    return 0;
}
