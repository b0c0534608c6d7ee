// SCSI commands of simulated logical units.
#include "sim_devices.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fcsim {

namespace {

constexpr uint8_t kIllegalRequest = 5;

bool isBlockDevice(uint8_t type)
{
    return type == 0 || type == 5 || type == 7 || type == 0x0E;
}

// Copies as much of the answer as the caller's buffer holds and returns the copied count. A short
// buffer is no error: 36 bytes into an allocation of 5 gives 5. The other functions take their
// result lengths from here.
size_t put(uint8_t* buf, size_t alloc, const uint8_t* data, size_t n)
{
    size_t k = std::min(alloc, n);
    // With nothing to copy, either pointer may be null, and memcpy must not be called with a null
    // pointer even for zero bytes.
    if (k)
        std::memcpy(buf, data, k);
    return k;
}

// Adds `ordinal` to the identifier of a designator copied into `d`
// (numbers grow as big-endian values, texts get 4 hex digits appended).
void grow(std::vector<uint8_t>& page, const Designator& d, uint32_t ordinal, bool ranged)
{
    // The page may already hold its header and earlier designators, so the offsets below count
    // from where this one begins.
    size_t start = page.size();
    page.insert(page.end(), d.bytes.begin(), d.bytes.end());
    // Only the logical unit's own names grow: T10, EUI-64, NAA.
    uint8_t type = d.bytes[1] & 0x0F;
    // Bits 4-5 of byte 1 are the association, and 0 means the logical unit. Designators of a
    // target port or target device stay equal for all LUNs of a range.
    bool own = (d.bytes[1] & 0x30) == 0 && (type == 1 || type == 2 || type == 3);
    if (!ranged || !own)
        return;
    if (d.text) {
        hexPut(page, ordinal, 4);
        // Byte 3 is the designator's length and must cover the 4 digits just added: 16 becomes 20.
        page[start + 3] = static_cast<uint8_t>(page[start + 3] + 4);
        return;
    }
    uint64_t carry = ordinal;
    // Adds from the last byte towards the first and stops before the 4 header bytes. An identifier
    // ending 01 FF with ordinal 2 gives FF+2=101h, so 01 is stored and 1 carried, and the end
    // becomes 02 01. A carry out of the first identifier byte is dropped.
    for (size_t i = page.size(); i > start + 4 && carry; i--) {
        uint64_t v = page[i - 1] + (carry & 0xFF);
        page[i - 1] = static_cast<uint8_t>(v);
        carry = (carry >> 8) + (v >> 8);
    }
}

void header(std::vector<uint8_t>& p, uint8_t b0, uint8_t code)
{
    // Assigning discards whatever the vector held, which lets scsiInquiry reuse one buffer. The
    // two zeros are the length that setLength fills in later.
    p.assign({b0, code, 0, 0});
}

// Call this last: it counts everything behind the 4 header bytes. A page of 44 bytes gets length
// 40, stored as 00 28h.
void setLength(std::vector<uint8_t>& p)
{
    size_t n = p.size() - 4;
    p[2] = static_cast<uint8_t>(n >> 8);
    p[3] = static_cast<uint8_t>(n);
}

void devicePage83(const San& san, const Target& t, uint32_t port, const Lun& l, const LunProfile& prof,
                  uint8_t b0, std::vector<uint8_t>& p)
{
    header(p, b0, 0x83);
    // The default designator is made from the node WWN and the LUN, so it needs no growing by
    // ordinal. It replaces the profile's list instead of joining it.
    if (prof.defaultDesignator) {
        uint8_t d[20];
        lunDefaultDesignator(t.nodeWWN, l.lun, d);
        p.insert(p.end(), d, d + 20);
    } else {
        for (const Designator& d : prof.designators)
            grow(p, d, l.ordinal, prof.ranged);
    }
    // An unknown port index only leaves out the two port designators; the logical unit's own are
    // still returned.
    if (prof.targetPortDesignators && port < t.ports.size()) {
        uint8_t naa[12] = {0x01, 0x93, 0, 8}; // FCP, binary; PIV, target port, NAA
        wwnToBytes(t.ports[port].info.portWWN, naa + 4);
        p.insert(p.end(), naa, naa + 12);
        uint16_t rel = static_cast<uint16_t>(t.ports[port].relativePort);
        // Relative target port designator (type 4): two reserved bytes, then the port number as 16
        // bits, high byte first.
        uint8_t rp[8] = {0x01, 0x94, 0, 4, 0, 0, static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel)};
        p.insert(p.end(), rp, rp + 8);
    }
    (void)san;
    setLength(p);
}

// Returns the first entry with this code, as a pointer into the profile, or null when the profile
// gives no such page.
const VpdPage* findPage(const LunProfile& prof, uint8_t code)
{
    for (const auto& e : prof.vpd)
        if (e.first == code)
            return &e.second;
    return nullptr;
}

} // namespace

// Checks the CDB fields before it looks up the LUN, so a malformed request fails the same way
// whether or not the LUN exists. After that, standard data comes straight from the profile, and a
// VPD page is either given by the profile or built here.
ScsiResult scsiInquiry(const San& san, const Target& t, uint32_t port, uint64_t lun, uint8_t cdb1,
                       uint8_t page, uint8_t* buf, size_t alloc)
{
    if (cdb1 & 0x02) // CMDDT is obsolete
        return scsiCheck(kIllegalRequest, 0x24, 0);
    bool evpd = cdb1 & 0x01;
    if (!evpd && page != 0)
        return scsiCheck(kIllegalRequest, 0x24, 0);
    auto it = t.lunIndex.find(lun);
    if (it == t.lunIndex.end()) {
        // A VPD request to a missing LUN fails with LOGICAL UNIT NOT SUPPORTED (25h), whereas
        // standard INQUIRY succeeds and reports the absence in its first byte.
        if (evpd)
            return scsiCheck(kIllegalRequest, 0x25, 0);
        // No such logical unit: peripheral qualifier 3, device type 1Fh.
        uint8_t d[36] = {0x7F, 0, 5, 0x12, 31};
        // Vendor, product and revision (bytes 8-35) are borrowed from the target's first LUN;
        // without one they stay zero.
        if (!t.luns.empty()) {
            const std::vector<uint8_t>& first = san.profiles[t.luns[0].profile].inquiry;
            if (first.size() >= 36)
                std::memcpy(d + 8, first.data() + 8, 28);
        }
        ScsiResult r;
        r.length = put(buf, alloc, d, sizeof d);
        return r;
    }
    const Lun& l = t.luns[it->second];
    const LunProfile& prof = san.profiles[l.profile];
    ScsiResult r;
    if (!evpd) {
        r.length = put(buf, alloc, prof.inquiry.data(), prof.inquiry.size());
        return r;
    }
    uint8_t b0 = prof.inquiry.empty() ? 0 : prof.inquiry[0];
    // Keeps its capacity between calls, one buffer per thread. Each branch that reaches the final
    // copy has first reset it through header().
    static thread_local std::vector<uint8_t> p;
    // A page given by the profile wins over the generated one, also for 00h, 80h and 83h.
    if (const VpdPage* given = findPage(prof, page)) {
        // Raw pages carry their own 4-byte header; the others hold only what follows it.
        if (given->raw) {
            r.length = put(buf, alloc, given->bytes.data(), given->bytes.size());
            return r;
        }
        header(p, b0, page);
        p.insert(p.end(), given->bytes.begin(), given->bytes.end());
        setLength(p);
    } else if (page == 0x00) {
        // Page codes must be listed in ascending order, each once. A profile with a serial number
        // and pages B0h and 83h collects 00 83 80 B0 83, which becomes 00 80 83 B0.
        std::vector<uint8_t> codes = {0x00, 0x83};
        if (prof.hasSerial)
            codes.push_back(0x80);
        for (const auto& e : prof.vpd)
            codes.push_back(e.first);
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        header(p, b0, 0x00);
        p.insert(p.end(), codes.begin(), codes.end());
        setLength(p);
    } else if (page == 0x80 && prof.hasSerial) {
        header(p, b0, 0x80);
        p.insert(p.end(), prof.serialNumber.begin(), prof.serialNumber.end());
        // LUNs of a range share one profile, so the ordinal keeps their serial numbers apart.
        if (prof.ranged) {
            hexPut(p, l.ordinal, 4);
        }
        setLength(p);
    } else if (page == 0x83) {
        devicePage83(san, t, port, l, prof, b0, p);
    } else {
        return scsiCheck(kIllegalRequest, 0x24, 0);
    }
    r.length = put(buf, alloc, p.data(), p.size());
    return r;
}

ScsiResult scsiReportLuns(const Target& t, uint8_t* buf, size_t alloc)
{
    if (!t.reportLuns)
        return scsiCheck(kIllegalRequest, 0x20, 0);
    if (alloc < 16)
        return scsiCheck(kIllegalRequest, 0x24, 0);
    // The length counts all LUNs even when the buffer cuts the list, so a caller can ask again
    // with enough room. With 3 LUNs and 16 bytes, it reads 24 and gets one entry.
    uint64_t listLength = static_cast<uint64_t>(t.luns.size()) * 8;
    uint32_t ll = listLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(listLength);
    uint8_t head[8] = {static_cast<uint8_t>(ll >> 24),
                       static_cast<uint8_t>(ll >> 16),
                       static_cast<uint8_t>(ll >> 8),
                       static_cast<uint8_t>(ll),
                       0,
                       0,
                       0,
                       0};
    ScsiResult r;
    r.length = put(buf, alloc, head, 8);
    for (const Lun& l : t.luns) {
        if (r.length >= alloc)
            break;
        uint8_t e[8];
        wwnToBytes(l.lun, e);
        r.length += put(buf + r.length, alloc - r.length, e, 8);
    }
    return r;
}

namespace {

// The LUN's last block address and block length, or a CHECK CONDITION as
// READ CAPACITY answers it for a LUN that is not there or not a disk.
bool capacityOf(const San& san, const Target& t, uint64_t lun, uint64_t& last, uint32_t& blockSize,
                ScsiResult& check)
{
    auto it = t.lunIndex.find(lun);
    if (it == t.lunIndex.end()) {
        check = scsiCheck(kIllegalRequest, 0x25, 0);
        return false;
    }
    const LunProfile& prof = san.profiles[t.luns[it->second].profile];
    // The mask drops the peripheral qualifier. A profile without inquiry data counts as a disk.
    uint8_t type = prof.inquiry.empty() ? 0 : (prof.inquiry[0] & 0x1F);
    if (!isBlockDevice(type)) {
        check = scsiCheck(kIllegalRequest, 0x20, 0);
        return false;
    }
    // READ CAPACITY reports the last address, not the count: 2048 blocks give 2047. The test keeps
    // 0 blocks from wrapping round to the highest address.
    last = prof.blocks ? prof.blocks - 1 : 0;
    blockSize = prof.blockSize;
    return true;
}

void putBe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

} // namespace

namespace {

// READ CAPACITY (10) (8 bytes, the address saturated at FFFFFFFFh) or (16).
ScsiResult capacityAnswer(const San& san, const Target& t, uint64_t lun, uint8_t* buf, size_t alloc,
                          bool sixteen)
{
    uint64_t last = 0;
    uint32_t bs = 0;
    ScsiResult r;
    if (!capacityOf(san, t, lun, last, bs, r))
        return r;
    uint8_t d[kReadCapacity16Size] = {};
    const int lbaBytes = sixteen ? 8 : 4;
    // For the short form, FFFFFFFFh tells the caller that the address does not fit and READ
    // CAPACITY (16) is needed.
    putBe(d, sixteen || last <= 0xFFFFFFFFull ? last : 0xFFFFFFFFull, lbaBytes);
    putBe(d + lbaBytes, bs, 4);
    r.length = put(buf, alloc, d, sixteen ? kReadCapacity16Size : 8);
    return r;
}

} // namespace

ScsiResult scsiReadCapacity(const San& san, const Target& t, uint64_t lun, uint8_t* buf, size_t alloc)
{
    return capacityAnswer(san, t, lun, buf, alloc, false);
}

ScsiResult scsiReadCapacity16(const San& san, const Target& t, uint64_t lun, uint8_t* buf, size_t alloc)
{
    return capacityAnswer(san, t, lun, buf, alloc, true);
}

// Builds the 18 bytes of fixed-format sense data from a check result. The additional length counts
// what follows byte 7, so 18-8=10.
size_t scsiSense(const ScsiResult& r, uint8_t* buf, size_t cap)
{
    uint8_t s[18] = {};
    s[0] = 0x70; // current error, fixed format
    s[2] = r.key & 0x0F;
    s[7] = 10; // additional sense length
    s[12] = r.asc;
    s[13] = r.ascq;
    return put(buf, cap, s, sizeof s);
}

// Returns the first T10, EUI-64 or NAA name of the logical unit, built with the same helpers as
// page 83h, and 0 when the profile has none.
size_t lunIdentifier(const San& san, const Target& t, const Lun& l, uint8_t* out, size_t cap)
{
    const LunProfile& prof = san.profiles[l.profile];
    std::vector<uint8_t> p;
    if (prof.defaultDesignator) {
        uint8_t d[20];
        lunDefaultDesignator(t.nodeWWN, l.lun, d);
        return put(out, cap, d, 20);
    }
    for (const Designator& d : prof.designators) {
        // The mask keeps association and type together, so a value of 1 to 3 also proves that the
        // association is the logical unit.
        uint8_t assocType = d.bytes[1] & 0x3F;
        if (assocType == 1 || assocType == 2 || assocType == 3) {
            p.clear();
            grow(p, d, l.ordinal, prof.ranged);
            return put(out, cap, p.data(), p.size());
        }
    }
    return 0;
}

} // namespace fcsim
