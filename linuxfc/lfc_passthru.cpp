// Pass-through: SCSI commands (INQUIRY, REPORT LUNS, READ CAPACITY) by
// SG_IO to an attached LUN, CT requests and the RNID ELS by FC bsg.
#include "lfc_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries SCSI commands, CT requests and the RNID ELS from the caller to a remote port. The
// exported calls pack their arguments, resolve the adapter handle and the local port, and pass on
// to scsiThrough, ctThrough or rnidThrough. SCSI calls find the device node of an attached LUN,
// build a CDB and send it by SG_IO. CT and RNID go to a bsg node, and when the driver refuses the
// first kind of message, a second kind is tried on another node. Sizes passed by pointer hold the
// capacity on entry and the bytes received on return.
bool findRport(unsigned host, uint64_t wwn, LfcRport* out)
{
    size_t which;
    return lfc_findRport(lfc_getState(), &host, 1, lfc_matchWwn(wwn), &which, out);
}

// ---- SCSI ------------------------------------------------------------------

// ReadCapacity16 is what a V2 READ CAPACITY with room for 32 bytes sends.
enum class Op { Inquiry, ReportLuns, ReadCapacity, ReadCapacity16 };

constexpr uint32_t kReadCapacity16Size = 32;

// One SCSI request on its way to scsiThrough. cdb1 and cdb2 matter for INQUIRY alone, and REPORT
// LUNS ignores fcpLun. The V2 calls leave both capacities at 0 until scsiV2 has checked the
// caller's pointers.
struct ScsiCall {
    Op op;
    uint64_t fcpLun;
    uint8_t cdb1, cdb2;
    void* rsp;
    uint32_t rspCap;
    void* sense;
    uint32_t senseCap;
};

// Resolves the target WWN to a remote port, then to an attached LUN and its node, and sends the
// CDB there. Each step that finds nothing has its own status, and no command is sent then.
LfcScsiResult scsiThrough(unsigned host, uint64_t target, const ScsiCall& c)
{
    LfcScsiResult res;
    LfcRport r;
    if (!findRport(host, target, &r)) {
        res.status = HBA_STATUS_ERROR_ILLEGAL_WWN;
        return res;
    }
    // The port is known but is no SCSI target, which is a different answer from an unknown WWN.
    if (r.targetId < 0) {
        res.status = HBA_STATUS_ERROR_NOT_A_TARGET;
        return res;
    }
    std::string hctl;
    if (c.op == Op::ReportLuns) {
        // REPORT LUNS asks about the target as a whole, so the LUN it goes through hardly matters:
        // LUN 0 is preferred, else the first one attached.
        hctl = lfc_findDevice(host, r.channel, r.targetId, 0);
        if (hctl.empty()) {
            std::vector<LfcScsiDev> devs = lfc_listDevices(r);
            if (!devs.empty())
                hctl = devs[0].hctl; // any LUN of the target
        }
    } else {
        // The caller's LUN is in FCP form and has to be converted to the kernel's numbering before
        // the lookup.
        hctl = lfc_findDevice(host, r.channel, r.targetId, lfc_toLinuxLun(c.fcpLun));
    }
    if (hctl.empty()) {
        res.status = HBA_STATUS_ERROR_INVALID_LUN;
        return res;
    }
    std::string node = lfc_findPassThroughNode(hctl);
    if (node.empty()) {
        res.status = HBA_STATUS_ERROR_INVALID_LUN;
        return res;
    }
    // 12 bytes hold the longest CDB sent from this array, REPORT LUNS; the 16-byte command has its
    // own.
    uint8_t cdb[12] = {0};
    uint8_t cdb16[16] = {0};
    unsigned len = 0;
    uint32_t alloc = c.rspCap;
    switch (c.op) {
    case Op::Inquiry:
        // The allocation length of INQUIRY has two bytes in the CDB. A capacity of 70000 is cut to
        // 65535, sent as 0xFF 0xFF, so that the CDB and the transfer length agree.
        alloc = std::min<uint32_t>(alloc, 0xFFFF);
        cdb[0] = 0x12;
        cdb[1] = c.cdb1;
        cdb[2] = c.cdb2;
        cdb[3] = static_cast<uint8_t>(alloc >> 8);
        cdb[4] = static_cast<uint8_t>(alloc);
        len = 6;
        break;
    case Op::ReportLuns:
        cdb[0] = 0xA0;
        // Here the length has four bytes, high byte first: 4096 goes out as 0x00 0x00 0x10 0x00.
        cdb[6] = static_cast<uint8_t>(alloc >> 24);
        cdb[7] = static_cast<uint8_t>(alloc >> 16);
        cdb[8] = static_cast<uint8_t>(alloc >> 8);
        cdb[9] = static_cast<uint8_t>(alloc);
        len = 12;
        break;
    case Op::ReadCapacity:
        // READ CAPACITY (10) returns 8 bytes and its CDB has no allocation length, so the transfer
        // itself is limited to 8, or to less when the buffer is smaller.
        alloc = std::min<uint32_t>(alloc, 8);
        cdb[0] = 0x25;
        len = 10;
        break;
    case Op::ReadCapacity16:
        // SERVICE ACTION IN (16), READ CAPACITY (16).
        alloc = kReadCapacity16Size;
        cdb16[0] = 0x9E;
        cdb16[1] = 0x10;
        // The allocation length fills bytes 10 to 13; 32 fits in the last one and the others stay
        // 0. The buffer is large enough because scsiV2 picks this operation only from 32 bytes up.
        cdb16[13] = static_cast<uint8_t>(alloc);
        return lfc_sendScsi(node, cdb16, sizeof cdb16, c.rsp, alloc, c.sense, c.senseCap);
    }
    return lfc_sendScsi(node, cdb, len, c.rsp, alloc, c.sense, c.senseCap);
}

// For the calls that name no local port: the port is the one through which the target is seen.
// Just the status goes back, so the caller learns neither the lengths nor the SCSI status byte.
HBA_STATUS scsiV1(HBA_HANDLE handle, HBA_WWN target, ScsiCall c)
{
    // A null buffer is accepted only together with a length of 0.
    bool argsOk = (c.rsp || !c.rspCap) && (c.sense || !c.senseCap);
    return lfc_callOnAdapter(handle, argsOk, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
        LfcRport r;
        int port = lfc_findPortSeeing(a, lfc_fromWwn(target), &r);
        if (port < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        return scsiThrough(a.hosts[port], lfc_fromWwn(target), c).status;
    });
}

// For the calls that name the local port. Unlike scsiV1 it also returns the data length, the sense
// length and the SCSI status.
HBA_STATUS scsiV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, ScsiCall c, HBA_UINT32* rspSize,
                  HBA_UINT8* scsiStatus, HBA_UINT32* senseSize)
{
    // The sizes are read only once they are known to be there.
    return lfc_callOnAdapter(handle, true, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
        if (!rspSize || !scsiStatus || !senseSize || (!c.rsp && *rspSize) || (!c.sense && *senseSize))
            return HBA_STATUS_ERROR_ARG;
        // The capacities must be copied before the same variables are zeroed for the answer.
        c.rspCap = *rspSize;
        c.senseCap = *senseSize;
        // A buffer of 32 bytes or more gets the 16-byte command; one of 31 gets READ CAPACITY (10)
        // and at most 8 bytes.
        if (c.op == Op::ReadCapacity && c.rspCap >= kReadCapacity16Size)
            c.op = Op::ReadCapacity16;
        *rspSize = 0;
        *senseSize = 0;
        *scsiStatus = 0;
        // The outputs are already 0 at this point, so a caller that ignores the status of a failed
        // lookup sees no stale sizes.
        int index = lfc_findPortIndex(a, lfc_fromWwn(port));
        if (index < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        LfcScsiResult r = scsiThrough(a.hosts[index], lfc_fromWwn(target), c);
        *rspSize = r.dataLen;
        *senseSize = r.senseLen;
        *scsiStatus = r.scsiStatus;
        return r.status;
    });
}

// ---- CT and RNID -----------------------------------------------------------

uint32_t wordAt(const uint8_t* p)
{
    // Builds the word from big-endian bytes whatever the host's byte order: 01 02 03 04 gives
    // 0x01020304. The casts come before the shifts because a byte of 0x80 or more shifted by 24
    // would overflow int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes the low 24 bits, high byte first: 0xFFFFFC becomes FF FF FC.
void putId(uint8_t out[3], uint32_t id)
{
    out[0] = static_cast<uint8_t>(id >> 16);
    out[1] = static_cast<uint8_t>(id >> 8);
    out[2] = static_cast<uint8_t>(id);
}

std::string bsgNode(const std::string& name)
{
    return lfc_makePath("dev/bsg/" + name);
}

// A CT request through local port `host`: host CT to the well-known address
// of its GS type, else remote-port CT to the port at that address.
HBA_STATUS ctThrough(unsigned host, const void* req, uint32_t reqSize, void* rsp, uint32_t* rspSize)
{
    // Taken before the size is zeroed, so that every early return below reports an empty answer.
    uint32_t cap = *rspSize;
    *rspSize = 0;
    // A CT request starts with a 16-byte header, and the code below reads its first 12 bytes.
    if (!req || !rsp || reqSize < 16)
        return HBA_STATUS_ERROR_ARG;
    const uint8_t* q = static_cast<const uint8_t*>(req);
    // Byte 4 of the CT header is the GS type, which is also the low byte of the service's
    // well-known address: type 0xFC, the directory service, gives 0xFFFFFC.
    uint32_t did = 0xFFFF00u | q[4];
    LfcBsgRequest rq;
    std::memset(&rq, 0, sizeof rq);
    rq.msgcode = LFC_BSG_HOST_CT;
    putId(rq.u.hostCt.portId, did);
    // The preamble is the first three words of the CT header, converted to host order.
    for (int i = 0; i < 3; i++)
        rq.u.hostCt.preamble[i] = wordAt(q + 4 * i);
    LfcBsgResult b =
        lfc_sendBsg(bsgNode("fc_host" + std::to_string(host)), rq, req, reqSize, rsp, cap, LFC_CT_TIMEOUT_MS);
    if (b.outcome == LFC_BSG_REFUSED) {
        // The driver serves no host CT (lpfc): the remote port at that address.
        LfcRport r;
        size_t which;
        bool sent =
            lfc_findRport(lfc_getState(), &host, 1,
                          lfc_matchFirst([did](const LfcRport& p) { return p.portId == did; }), &which, &r);
        if (sent) {
            // The message variants share a union, so the host CT fields have to be cleared before
            // the other variant is filled.
            std::memset(&rq, 0, sizeof rq);
            rq.msgcode = LFC_BSG_RPORT_CT;
            for (int i = 0; i < 3; i++)
                rq.u.rportCt.preamble[i] = wordAt(q + 4 * i);
            b = lfc_sendBsg(bsgNode(r.name), rq, req, reqSize, rsp, cap, LFC_CT_TIMEOUT_MS);
        }
        // Not supported is the answer both when no remote port has that address and when its node
        // refuses as well.
        if (!sent || b.outcome == LFC_BSG_REFUSED)
            return HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    if (b.outcome != LFC_BSG_DONE)
        return b.status;
    switch (b.reply.ctels.status) {
    case LFC_CTELS_OK: *rspSize = b.received; return HBA_STATUS_OK;
    case LFC_CTELS_REJECT:
        // Fewer than 16 bytes mean that no complete CT header reached the buffer. With a capacity
        // under 16 a header would not fit, and the received length is passed on as it is.
        if (b.received < 16 && cap >= 16) {
            // The driver gave the reject in the reply: build the CT header.
            uint8_t* o = static_cast<uint8_t*>(rsp);
            // The first 8 bytes are taken over from the request, so the answer carries the same
            // revision, GS type and subtype.
            std::memcpy(o, q, 8);
            // 0x8001 is the CT response code for a reject; the reason, its explanation and the
            // vendor byte follow from byte 13 on.
            o[8] = 0x80;
            o[9] = 0x01;
            o[10] = o[11] = 0;
            o[12] = 0;
            o[13] = b.reply.ctels.reasonCode;
            o[14] = b.reply.ctels.reasonExplanation;
            o[15] = b.reply.ctels.vendorUnique;
            b.received = 16;
        }
        *rspSize = b.received;
        // A reject is still an answer: the call succeeds and the caller reads the reason from the
        // CT header.
        return HBA_STATUS_OK;
    case LFC_CTELS_P_BSY:
    case LFC_CTELS_F_BSY: return HBA_STATUS_ERROR_BUSY;
    default: return HBA_STATUS_ERROR;
    }
}

// The first online port of the adapter in a fabric, or -1.
int fabricPort(const LfcAdapter& a)
{
    for (size_t i = 0; i < a.hosts.size(); i++) {
        std::string dir = lfc_makeHostDir(a.hosts[i]);
        // Being online is not enough: a port without a fabric name is passed over, since a CT
        // request needs a fabric service to answer it.
        if (lfc_parsePortState(lfc_readAttr(dir + "port_state")) == HBA_PORTSTATE_ONLINE &&
            lfc_readFabric(a.hosts[i]))
            return static_cast<int>(i);
    }
    return -1;
}

constexpr uint8_t kElsRnid = 0x78;

// Sends RNID first through the remote port's own node and, if that is refused, through the local
// host's node. Both attempts use the same payload and response buffer; rsp must not be null.
HBA_STATUS rnidThrough(unsigned host, const LfcRport& r, uint32_t format, void* rsp, HBA_UINT32* rspSize)
{
    uint32_t cap = *rspSize;
    *rspSize = 0;
    // Byte 0 is the ELS code and byte 4 the identification format asked for; only the low 8 bits
    // of format are sent.
    const uint8_t payload[8] = {kElsRnid, 0, 0, 0, static_cast<uint8_t>(format), 0, 0, 0};
    LfcBsgRequest rq;
    std::memset(&rq, 0, sizeof rq);
    rq.msgcode = LFC_BSG_RPORT_ELS;
    rq.u.rportEls.elsCode = kElsRnid;
    LfcBsgResult b = lfc_sendBsg(bsgNode(r.name), rq, payload, sizeof payload, rsp, cap, LFC_CT_TIMEOUT_MS);
    if (b.outcome == LFC_BSG_REFUSED) {
        std::memset(&rq, 0, sizeof rq);
        // This variant addresses the port by its 24-bit id and needs no login, so it can serve
        // where the remote port's node does not.
        rq.msgcode = LFC_BSG_HOST_ELS_NOLOGIN;
        rq.u.hostEls.commandCode = kElsRnid;
        putId(rq.u.hostEls.portId, r.portId);
        b = lfc_sendBsg(bsgNode("fc_host" + std::to_string(host)), rq, payload, sizeof payload, rsp, cap,
                        LFC_CT_TIMEOUT_MS);
        if (b.outcome == LFC_BSG_REFUSED)
            return HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    if (b.outcome != LFC_BSG_DONE)
        return b.status;
    switch (b.reply.ctels.status) {
    case LFC_CTELS_OK:
        // A driver may report success while the payload is a reject, so the first byte is checked
        // as well. The length test keeps an empty answer from being read, and the size stays 0 on
        // this path.
        if (b.received >= 1 && static_cast<const uint8_t*>(rsp)[0] == 0x01)
            return HBA_STATUS_ERROR_ELS_REJECT; // LS_RJT in the payload
        *rspSize = b.received;
        return HBA_STATUS_OK;
    case LFC_CTELS_REJECT: return HBA_STATUS_ERROR_ELS_REJECT;
    case LFC_CTELS_P_BSY:
    case LFC_CTELS_F_BSY: return HBA_STATUS_ERROR_BUSY;
    default: return HBA_STATUS_ERROR;
    }
}

} // namespace

HBA_STATUS lfc_sendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp,
                              HBA_UINT32 rspSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, true, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
            // This version names no port, so the first one online in a fabric is used; with none
            // there is nowhere to send the request.
            int port = fabricPort(a);
            if (port < 0)
                return HBA_STATUS_ERROR;
            // The size was passed by value, so the received length ends in this local copy and the
            // caller gets just the status.
            HBA_UINT32 size = rspSize;
            return ctThrough(a.hosts[port], req, reqSize, rsp, &size);
        });
    });
}

HBA_STATUS lfc_sendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                                HBA_UINT32* rspSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, rspSize != nullptr, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
            int index = lfc_findPortIndex(a, lfc_fromWwn(port));
            if (index < 0) {
                *rspSize = 0;
                return HBA_STATUS_ERROR_ILLEGAL_WWN;
            }
            return ctThrough(a.hosts[index], req, reqSize, rsp, rspSize);
        });
    });
}

HBA_STATUS lfc_sendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp,
                        HBA_UINT32* rspSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, rsp && rspSize, [&](LfcState& s, LfcAdapter& a) -> HBA_STATUS {
            uint64_t w = lfc_fromWwn(wwn);
            LfcRport r;
            size_t which;
            // A node WWN may belong to several remote ports, and the first match is taken; for
            // other types the WWN is matched as lfc_matchWwn does it.
            bool found =
                type == NODE_WWN
                    ? lfc_findRport(s, a.hosts.data(), a.hosts.size(),
                                    lfc_matchFirst([w](const LfcRport& p) { return p.nodeName == w; }),
                                    &which, &r)
                    : lfc_findRport(s, a.hosts.data(), a.hosts.size(), lfc_matchWwn(w), &which, &r);
            if (found)
                return rnidThrough(a.hosts[which], r, 0xDF, rsp, rspSize);
            *rspSize = 0;
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        });
    });
}

HBA_STATUS lfc_sendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId,
                          HBA_UINT32 format, void* rsp, HBA_UINT32* rspSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        return lfc_callOnAdapter(handle, rsp && rspSize, [&](LfcState& s, LfcAdapter& a) -> HBA_STATUS {
            int index = lfc_findPortIndex(a, lfc_fromWwn(port));
            if (index < 0) {
                *rspSize = 0;
                return HBA_STATUS_ERROR_ILLEGAL_WWN;
            }
            uint64_t d = lfc_fromWwn(dest);
            // A port id has 24 bits, so the top byte is ignored: 0x01010203 is looked up as
            // 0x010203.
            uint32_t id = destFcId & 0xFFFFFF;
            LfcRport r;
            size_t which;
            unsigned host = a.hosts[index];
            // A nonzero WWN decides alone and destFcId is then ignored; the id counts only when
            // dest is all zero.
            bool found = d ? lfc_findRport(s, &host, 1, lfc_matchWwn(d), &which, &r)
                           : lfc_findRport(s, &host, 1,
                                           lfc_matchFirst([id](const LfcRport& p) { return p.portId == id; }),
                                           &which, &r);
            if (found)
                return rnidThrough(host, r, format, rsp, rspSize);
            *rspSize = 0;
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        });
    });
}

HBA_STATUS lfc_sendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd,
                               HBA_UINT32 page, void* rsp, HBA_UINT32 rspSize, void* sense,
                               HBA_UINT32 senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // The CDB has one byte for the page. Without this check page 0x183 would be cut to 0x83
        // and a different page returned.
        if (page > 0xFF)
            return HBA_STATUS_ERROR_ARG;
        ScsiCall c {Op::Inquiry,
                    static_cast<uint64_t>(lun),
                    static_cast<uint8_t>(evpd ? 1 : 0),
                    static_cast<uint8_t>(page),
                    rsp,
                    rspSize,
                    sense,
                    senseSize};
        return scsiV1(handle, target, c);
    });
}

HBA_STATUS lfc_scsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                             HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus,
                             void* sense, HBA_UINT32* senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // Here the caller supplies CDB bytes 1 and 2 itself, and they are sent unchanged. The two
        // zeros are capacities that scsiV2 fills in.
        ScsiCall c {Op::Inquiry, static_cast<uint64_t>(lun), cdb1, cdb2, rsp, 0, sense, 0};
        return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
    });
}

HBA_STATUS lfc_sendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                              HBA_UINT32 senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // No LUN is passed by the caller; the 0 in its place is not used for this operation.
        ScsiCall c {Op::ReportLuns, 0, 0, 0, rsp, rspSize, sense, senseSize};
        return scsiV1(handle, target, c);
    });
}

HBA_STATUS lfc_scsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp,
                                HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                                HBA_UINT32* senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        ScsiCall c {Op::ReportLuns, 0, 0, 0, rsp, 0, sense, 0};
        return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
    });
}

HBA_STATUS lfc_sendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                                HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // Through scsiV1 this stays the 10-byte command however large the buffer is.
        ScsiCall c {Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize, sense, senseSize};
        return scsiV1(handle, target, c);
    });
}

HBA_STATUS lfc_scsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                                  HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                                  HBA_UINT32* senseSize) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        // The operation starts as the 10-byte command; scsiV2 may raise it to the 16-byte one once
        // it has read the caller's size.
        ScsiCall c {Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, 0, sense, 0};
        return scsiV2(handle, port, target, c, rspSize, scsiStatus, senseSize);
    });
}
