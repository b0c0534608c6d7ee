// FCP target mappings: the LUNs the kernel attached behind each remote
// port that is a SCSI target, with their device nodes and LUIDs.
#include "lfc_internal.h"

#include <cstring>

namespace {

// Lists the SCSI LUNs behind an adapter's remote ports and writes them into the caller's mapping
// tables. Each call first collects MapEntry records for the local ports it covers, then copies as
// many as fit, so the total is known even when the table is too small. The first version covers
// all ports of the adapter; the second covers one port and adds a LUID to each entry. That LUID
// comes from a file the kernel keeps or, failing that, from an INQUIRY to the device.
struct MapEntry {
    std::string hctl;
    std::string osName;
    unsigned channel;
    long target;
    uint64_t lun;
    LfcRport rport;
};

// The mapped LUNs of one local port, in remote-port then LUN order.
void portMappings(unsigned host, std::vector<MapEntry>& out)
{
    for (const LfcRport& r : lfc_getHostPorts(lfc_getState(), host).ports) {
        // A negative target number marks a remote port that is no SCSI target and so has no LUNs
        // to map.
        if (r.targetId < 0)
            continue;
        for (const LfcScsiDev& d : lfc_listDevices(r)) {
            // ScsiOSLun has 32 bits, and a cast would fold LUN 0x100000001 onto LUN 1, so such
            // LUNs are traced and skipped. They are missing from the reported total too.
            if (d.lun > 0xFFFFFFFFull) {
                lfc_trace("%s: LUN %llu does not fit a 32-bit OS LUN, left out of the mappings",
                          d.hctl.c_str(), static_cast<unsigned long long>(d.lun));
                continue;
            }
            out.push_back(MapEntry {d.hctl, lfc_findOsDeviceName(d.hctl), r.channel, r.targetId, d.lun, r});
        }
    }
}

// A template because both mapping versions have entries with the same ScsiId and FcpId parts. The
// LUID of a V2 entry is left to fillLuid.
template <typename Entry>
void fillEntry(const MapEntry& m, Entry& e)
{
    std::memset(&e.ScsiId, 0, sizeof e.ScsiId);
    std::memset(&e.FcpId, 0, sizeof e.FcpId);
    lfc_copyText(e.ScsiId.OSDeviceName, sizeof e.ScsiId.OSDeviceName, m.osName);
    e.ScsiId.ScsiBusNumber = m.channel;
    e.ScsiId.ScsiTargetNumber = static_cast<HBA_UINT32>(m.target);
    e.ScsiId.ScsiOSLun = static_cast<HBA_UINT32>(m.lun);
    e.FcpId.FcId = m.rport.portId;
    e.FcpId.NodeWWN = lfc_toWwn(m.rport.nodeName);
    e.FcpId.PortWWN = lfc_toWwn(m.rport.portName);
    e.FcpId.FcpLun = static_cast<HBA_UINT64>(lfc_toFcpLun(m.lun));
}

// The LUID of a mapped LUN: the kernel's copy of page 83h, else an INQUIRY.
void fillLuid(const MapEntry& m, HBA_FCPSCSIENTRYV2& e)
{
    std::memset(&e.LUID, 0, sizeof e.LUID);
    std::string page;
    // A page shorter than its 4-byte header is as good as none and also leads to the INQUIRY.
    if (!lfc_readFile(lfc_makePath("sys/class/scsi_device/" + m.hctl + "/device/vpd_pg83"), &page) ||
        page.size() < 4) {
        uint8_t buf[1024];
        // INQUIRY with the EVPD bit set for page 0x83; the length 1024 goes in high byte first, as
        // 0x04 0x00.
        const uint8_t cdb[6] = {0x12, 0x01, 0x83, sizeof buf >> 8, sizeof buf & 0xFF, 0};
        uint8_t sense[32];
        LfcScsiResult r =
            lfc_sendScsi(lfc_findPassThroughNode(m.hctl), cdb, 6, buf, sizeof buf, sense, sizeof sense);
        // A failed INQUIRY leaves the LUID zeroed and does not fail the mapping call.
        if (r.status != HBA_STATUS_OK)
            return;
        // Only the bytes that really arrived are kept, so the search below does not read unset
        // parts of buf.
        page.assign(reinterpret_cast<char*>(buf), r.dataLen);
    }
    lfc_findLuid(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                 reinterpret_cast<uint8_t*>(e.LUID.buffer), sizeof e.LUID.buffer);
}

} // namespace

HBA_STATUS lfc_getFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, mapping != nullptr, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
            std::vector<MapEntry> all;
            for (unsigned host : a.hosts)
                portMappings(host, all);
            // NumberOfEntries carries the table's capacity in and the number of LUNs out, so the
            // capacity has to be read before it is overwritten. With room for 2 and 5 LUNs found,
            // two entries are filled, the count becomes 5 and the answer is MORE_DATA.
            HBA_UINT32 cap = mapping->NumberOfEntries;
            for (size_t i = 0; i < all.size() && i < cap; i++)
                fillEntry(all[i], mapping->entry[i]);
            mapping->NumberOfEntries = static_cast<HBA_UINT32>(all.size());
            return all.size() > cap ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
        });
    });
}

HBA_STATUS lfc_getFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port,
                                     HBA_FCPTARGETMAPPINGV2* mapping) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, mapping != nullptr, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
            int index = lfc_findPortIndex(a, lfc_fromWwn(port));
            // On an unknown port the mapping is left as the caller passed it, count included.
            if (index < 0)
                return HBA_STATUS_ERROR_ILLEGAL_WWN;
            std::vector<MapEntry> all;
            portMappings(a.hosts[index], all);
            HBA_UINT32 cap = mapping->NumberOfEntries;
            for (size_t i = 0; i < all.size() && i < cap; i++) {
                fillEntry(all[i], mapping->entry[i]);
                // Runs just for entries that fit, so LUNs beyond the capacity cost no INQUIRY.
                fillLuid(all[i], mapping->entry[i]);
            }
            mapping->NumberOfEntries = static_cast<HBA_UINT32>(all.size());
            return all.size() > cap ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
        });
    });
}
