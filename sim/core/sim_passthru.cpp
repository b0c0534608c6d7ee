// The simulated library's pass-through calls: SCSI commands to the
// logical units of targets, CT requests to a fabric's configuration
// server, RNID requests to ports; the extended link services it lacks.
#include "sim_core_internal.h"
#include "sim_devices.h"

#include <algorithm>
#include <cstdlib>

namespace fcsim {

using namespace core;

namespace {

// ReadCapacity16: a V2 READ CAPACITY with room for the (16) answer.
enum class Op { Inquiry, ReportLuns, ReadCapacity, ReadCapacity16 };

// Everything the SCSI calls share once the adapter port is known.
struct ScsiIo {
    // The buffers belong to the caller, with alloc and senseCap as their capacities. The three
    // members with defaults are results, and they stay zero on each path that returns before
    // filling them.
    uint8_t* rsp;
    size_t alloc;
    uint8_t* sense;
    size_t senseCap;
    size_t dataLen = 0;
    size_t senseLen = 0;
    uint8_t scsiStatus = 0;
};

// Shared tail of the V1 and V2 SCSI calls. It first records what faults are matched on, then tries
// a fault, the discovery checks, random mode and finally the simulated device, in that order. The
// return value is the library status; lengths and SCSI status come back in io.
HBA_STATUS scsiCommand(Call& c, const Adapter& a, int port, Wwn target, Op op, uint64_t lun, uint8_t cdb1,
                       uint8_t page, ScsiIo& io)
{
    State& s = g();
    const San& san = *s.san;
    c.setTarget(target);
    // ReadCapacity16 falls into the last case, so a fault keyed on READ CAPACITY matches whichever
    // answer size was chosen.
    c.command = op == Op::Inquiry ? kCmdInquiry : op == Op::ReportLuns ? kCmdReportLuns : kCmdReadCapacity;
    // REPORT LUNS names no LUN, and both callers clear hasLun for it. Setting LUN 0 here lets a
    // fault keyed on LUN 0 match the command.
    if (op == Op::ReportLuns) {
        c.hasLun = true;
        c.lun = 0;
    }
    // The V1 form passes -1 when it finds no port for the target. This has to return before
    // a.ports[port] is read, and it does so ahead of the fault lookup.
    if (port < 0) {
        const PortRef* r = sanFindPort(san, target);
        return c.status(r && r->kind != PortKind::Target && portSeeing(a, target) >= 0
                            ? HBA_STATUS_ERROR_NOT_A_TARGET
                            : HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    c.setPort(a.ports[port].info.portWWN);
    // Faults come before the discovery checks, so one can answer even for a target this port has
    // not discovered. If it carries sense data, that is built as for a real check condition, but
    // the library status is still the fault's own.
    if (const Fault* f = c.fault()) {
        if (f->hasSense) {
            ScsiResult r = scsiCheck(f->key, f->asc, f->ascq);
            io.senseLen = scsiSense(r, io.sense, io.senseCap);
            io.scsiStatus = 2;
            c.out("sense", "%02x/%02x/%02x", f->key, f->asc, f->ascq);
        }
        return c.status(f->status);
    }
    // The port must have discovered the WWN and the San must know it; a discovered WWN without a
    // record is refused here, before r is dereferenced.
    const PortRef* r = sanFindPort(san, target);
    if (!a.ports[port].discoveredIndex.count(target) || !r)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    // r->a indexes a different vector for each kind of port, so the kind must be settled before
    // san.targets is indexed with it below.
    if (r->kind != PortKind::Target)
        return c.status(HBA_STATUS_ERROR_NOT_A_TARGET);
    if (s.random) {
        uint32_t st = randomStatus();
        if (st == HBA_STATUS_OK) {
            // The + 1 lets the length reach the whole buffer: alloc 36 gives 0 to 36 bytes. Longer
            // buffers are filled up to 65536 bytes at most, and a zero alloc draws no length at
            // all.
            io.dataLen = io.alloc ? nextRandom() % (std::min<size_t>(io.alloc, 65536) + 1) : 0;
            randomBytes(io.rsp, io.dataLen);
        } else if (st == HBA_STATUS_SCSI_CHECK_CONDITION) {
            io.senseLen = io.senseCap ? nextRandom() % (io.senseCap + 1) : 0;
            randomBytes(io.sense, io.senseLen);
            io.scsiStatus = 2;
        }
        c.out("random", "%zu", io.dataLen);
        return c.status(st);
    }
    const Target& t = san.targets[r->a];
    ScsiResult res;
    switch (op) {
    // INQUIRY also gets r->b, the index of the target port addressed, since its answer can depend
    // on the port and not just on the logical unit.
    case Op::Inquiry: res = scsiInquiry(san, t, r->b, lun, cdb1, page, io.rsp, io.alloc); break;
    case Op::ReportLuns: res = scsiReportLuns(t, io.rsp, io.alloc); break;
    case Op::ReadCapacity16: res = scsiReadCapacity16(san, t, lun, io.rsp, io.alloc); break;
    default: res = scsiReadCapacity(san, t, lun, io.rsp, io.alloc); break;
    }
    io.scsiStatus = res.status;
    // Status 2 is CHECK CONDITION: the sense data is returned and dataLen stays 0. Another device
    // status would pass through io.scsiStatus with HBA_STATUS_OK.
    if (res.status == 2) {
        io.senseLen = scsiSense(res, io.sense, io.senseCap);
        c.out("sense", "%02x/%02x/%02x", res.key, res.asc, res.ascq);
        return c.status(HBA_STATUS_SCSI_CHECK_CONDITION);
    }
    io.dataLen = res.length;
    return c.status(HBA_STATUS_OK);
}

// V2 form: port and target named, sizes in and out.
HBA_STATUS scsiV2(Call& c, HBA_HANDLE handle, HBA_WWN hbaPort, HBA_WWN target, Op op, uint64_t lun,
                  uint8_t cdb1, uint8_t page, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus,
                  void* sense, HBA_UINT32* senseSize)
{
    Adapter* a = adapterOf(handle, c);
    c.wwn("port", wwnOf(hbaPort));
    c.wwn("wwn", wwnOf(target));
    if (op != Op::ReportLuns)
        c.arg("lun", "%016llx", static_cast<unsigned long long>(lun));
    if (op == Op::Inquiry) {
        c.arg("cdb1", "0x%02x", cdb1);
        c.arg("page", "0x%02x", page);
    }
    // Sizes are recorded before the pointers are checked, so a null pointer has to be shown as 0
    // here.
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    c.arg("sensesize", "%u", senseSize ? *senseSize : 0);
    if (!a)
        return noHandle(c);
    // A buffer may be null if its size is 0, but both size pointers and the status pointer are
    // required, as they are written at the end.
    if (!rspSize || (!rsp && *rspSize) || !scsiStatus || !senseSize || (!sense && *senseSize))
        return c.status(HBA_STATUS_ERROR_ARG);
    int port = portIndexOf(*a, wwnOf(hbaPort));
    if (port < 0) {
        c.setTarget(wwnOf(target));
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    size_t alloc = *rspSize;
    // The allocation length in an INQUIRY CDB has 16 bits, so a 70000-byte buffer is offered as
    // 65535 bytes.
    if (op == Op::Inquiry)
        alloc = std::min<size_t>(alloc, 0xFFFF);
    // The caller cannot name the long form; the buffer size selects it. The capacity is then
    // trimmed to exactly that answer, and a smaller buffer keeps the short form.
    if (op == Op::ReadCapacity && alloc >= kReadCapacity16Size) {
        op = Op::ReadCapacity16;
        alloc = kReadCapacity16Size;
    }
    ScsiIo io {static_cast<uint8_t*>(rsp), alloc, static_cast<uint8_t*>(sense), *senseSize};
    c.hasLun = op != Op::ReportLuns;
    c.lun = lun;
    // Faults see just bit 0 of cdb1, so 0x03 counts as EVPD 1, while scsiCommand still gets the
    // whole byte. For other commands -1 keeps faults keyed on evpd or page from matching.
    c.evpd = op == Op::Inquiry ? (cdb1 & 1) : -1;
    c.page = op == Op::Inquiry ? page : -1;
    // The sizes are copied back whatever the status, so an error without data or sense reports 0
    // for both. The input sizes were taken into io beforehand.
    HBA_STATUS st = scsiCommand(c, *a, port, wwnOf(target), op, lun, cdb1, page, io);
    *rspSize = static_cast<HBA_UINT32>(io.dataLen);
    *senseSize = static_cast<HBA_UINT32>(io.senseLen);
    *scsiStatus = io.scsiStatus;
    return st;
}

// V1 form: the adapter's first port that discovers the target is used.
HBA_STATUS scsiV1(Call& c, HBA_HANDLE handle, HBA_WWN target, Op op, uint64_t lun, uint8_t cdb1, uint8_t page,
                  void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize)
{
    Adapter* a = adapterOf(handle, c);
    Wwn t = wwnOf(target);
    // May be -1 with a valid adapter. The call still goes on, and scsiCommand turns that into a
    // status after the argument check below.
    int port = a ? portSeeing(*a, t) : -1;
    if (a && port >= 0)
        c.wwn("port", a->ports[port].info.portWWN);
    c.wwn("wwn", t);
    if (op != Op::ReportLuns)
        c.arg("lun", "%016llx", static_cast<unsigned long long>(lun));
    if (op == Op::Inquiry) {
        c.arg("evpd", "%u", cdb1 & 1);
        c.arg("page", "0x%02x", page);
    }
    c.arg("size", "%u", rspSize);
    c.arg("sensesize", "%u", senseSize);
    if (!a)
        return noHandle(c);
    if ((!rsp && rspSize) || (!sense && senseSize))
        return c.status(HBA_STATUS_ERROR_ARG);
    size_t alloc = rspSize;
    if (op == Op::Inquiry)
        alloc = std::min<size_t>(alloc, 0xFFFF);
    // Unlike the V2 form, a large buffer does not switch READ CAPACITY to the 16-byte command.
    ScsiIo io {static_cast<uint8_t*>(rsp), alloc, static_cast<uint8_t*>(sense), senseSize};
    c.hasLun = op != Op::ReportLuns;
    c.lun = lun;
    c.evpd = op == Op::Inquiry ? (cdb1 & 1) : -1;
    c.page = op == Op::Inquiry ? page : -1;
    // This form has no outputs for lengths or SCSI status, so what io collects is dropped and the
    // caller learns the outcome from the returned status.
    return scsiCommand(c, *a, port, t, op, lun, cdb1, page, io);
}

// CT through adapter port `port`; `rspSize` in: buffer size, out: written.
HBA_STATUS ctCommand(Call& c, const Adapter& a, int port, const void* req, HBA_UINT32 reqSize, void* rsp,
                     HBA_UINT32& rspSize)
{
    State& s = g();
    const San& san = *s.san;
    const uint8_t* q = static_cast<const uint8_t*>(req);
    uint16_t code = reqSize >= 10 ? static_cast<uint16_t>(q[8] << 8 | q[9]) : 0;
    if (port >= 0)
        c.wwn("port", a.ports[port].info.portWWN);
    c.arg("cmd", "0x%04x", code);
    c.arg("reqsize", "%u", reqSize);
    c.arg("rspsize", "%u", rspSize);
    // The CT header takes 16 bytes, so a shorter request cannot be served. Every return from this
    // function sets rspSize, 0 meaning that no answer was written.
    if (!req || !rsp || reqSize < 16) {
        rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ARG);
    }
    // The base keeps CT codes apart from SCSI and RNID codes: CT code 0x0012 becomes 0x10012 and
    // cannot be taken for INQUIRY, 0x12.
    c.command = kCmdCtBase + code;
    // The first eight bytes after the header are taken as the target WWN for fault matching,
    // whatever the CT command is; a shorter request has no target.
    if (reqSize >= 24)
        c.setTarget(wwnFromBytes(q + 16));
    if (port >= 0)
        c.setPort(a.ports[port].info.portWWN);
    uint8_t* out = static_cast<uint8_t*>(rsp);
    if (const Fault* f = c.fault()) {
        // A CT fault is a reject inside the answer, so the call itself succeeds unless the fault
        // also sets a status. rspSize goes in as the capacity and is then replaced by the length.
        if (f->hasCt) {
            CtResult r = ctReject(q, reqSize, f->reason, f->explanation, out, rspSize);
            rspSize = static_cast<HBA_UINT32>(r.length);
            c.out("ct", "0x%04x", r.code);
            c.out("reason", "0x%02x", r.reason);
            c.out("explanation", "0x%02x", r.explanation);
            return c.status(f->hasStatus ? f->status : HBA_STATUS_OK);
        }
        rspSize = 0;
        return c.status(f->status);
    }
    // Checked after the faults, so a fault can still answer for an adapter with no port in a
    // fabric. Past this point the fabric index is valid for ctServe.
    if (port < 0 || a.ports[port].info.fabric < 0) {
        rspSize = 0;
        return c.status(HBA_STATUS_ERROR);
    }
    if (s.random) {
        uint32_t st = randomStatus();
        size_t n = rspSize ? nextRandom() % (std::min<size_t>(rspSize, 65536) + 1) : 0;
        randomBytes(out, n);
        // Bytes 8 and 9 hold the response code, so at least 10 bytes must exist. Of four equal
        // draws, two give 0x8002 (accept), one 0x8001 (reject), and the last leaves the random
        // bytes.
        if (n >= 10) {
            uint64_t k = nextRandom() % 4;
            if (k < 3) {
                out[8] = 0x80;
                out[9] = k < 2 ? 0x02 : 0x01;
            }
        }
        rspSize = static_cast<HBA_UINT32>(n);
        c.out("random", "%zu", n);
        return c.status(st);
    }
    CtResult r = ctServe(san, static_cast<uint32_t>(a.ports[port].info.fabric), q, reqSize, out, rspSize);
    rspSize = static_cast<HBA_UINT32>(r.length);
    c.out("ct", "0x%04x", r.code);
    // 0x8002 is the accept code; other answers carry a reason and an explanation. A reject still
    // returns HBA_STATUS_OK, so callers have to look at the response header.
    if (r.code != 0x8002) {
        c.out("reason", "0x%02x", r.reason);
        c.out("explanation", "0x%02x", r.explanation);
    }
    return c.status(HBA_STATUS_OK);
}

// The first port of the adapter that is in a fabric (V1 CT), or -1.
int fabricPort(const Adapter& a)
{
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].info.fabric >= 0)
            return static_cast<int>(i);
    // ctCommand accepts -1 and, if no fault answers first, reports HBA_STATUS_ERROR.
    return -1;
}

// Shared tail of both RNID calls; port is an index into a.ports, or -1 if the caller found none.
// Once the pointers are checked, each path sets *rspSize, with 0 for a failure outside random
// mode.
HBA_STATUS rnidCommand(Call& c, const Adapter& a, int port, Wwn dest, uint32_t format, void* rsp,
                       HBA_UINT32* rspSize)
{
    State& s = g();
    c.setTarget(dest);
    c.command = kCmdRnid;
    if (!rsp || !rspSize)
        return c.status(HBA_STATUS_ERROR_ARG);
    // Kept in a local because *rspSize is overwritten with the result, while the capacity is still
    // needed for the random and the real answer.
    HBA_UINT32 cap = *rspSize;
    if (port < 0) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    c.setPort(a.ports[port].info.portWWN);
    if (const Fault* f = c.fault()) {
        *rspSize = 0;
        return c.status(f->status);
    }
    // Comes after the fault lookup, so a fault can answer for a destination this port has not
    // discovered.
    if (!a.ports[port].discoveredIndex.count(dest)) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    if (s.random) {
        uint32_t st = randomStatus();
        size_t n = cap ? nextRandom() % (std::min<size_t>(cap, 65536) + 1) : 0;
        randomBytes(static_cast<uint8_t*>(rsp), n);
        *rspSize = static_cast<HBA_UINT32>(n);
        c.out("random", "%zu", n);
        return c.status(st);
    }
    size_t len = 0;
    uint16_t flags = 0;
    // False means that the destination gives no RNID answer, which the caller sees as an ELS
    // reject with size 0.
    if (!rnidAnswer(*s.san, dest, format, static_cast<uint8_t*>(rsp), cap, len, &flags)) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ELS_REJECT);
    }
    *rspSize = static_cast<HBA_UINT32>(len);
    c.out("size", "%zu", len);
    c.out("flags", "0x%04x", flags);
    return c.status(HBA_STATUS_OK);
}

} // namespace

HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void* req, HBA_UINT32 reqSize, void* rsp,
                            HBA_UINT32* rspSize)
{
    HandleCall c("SendCTPassThruV2", handle);
    Adapter* a = c.adapter;
    // The error paths here record the port themselves, because ctCommand, which does it for a
    // valid port, is not reached.
    if (!a) {
        c.wwn("port", wwnOf(port));
        return noHandle(c);
    }
    // Must precede the call below, since ctCommand takes the size by reference.
    if (!rspSize) {
        c.wwn("port", wwnOf(port));
        return c.status(HBA_STATUS_ERROR_ARG);
    }
    int index = portIndexOf(*a, wwnOf(port));
    if (index < 0) {
        c.wwn("port", wwnOf(port));
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    return ctCommand(c, *a, index, req, reqSize, rsp, *rspSize);
}

bool ctPassThruV2Missing()
{
    const char* missing = std::getenv("FCSIM_NO_CT_V2");
    // Unset and empty both mean false; any other value, even "0", gives true.
    return missing != nullptr && *missing != '\0';
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 reqSize, void* rsp, HBA_UINT32 rspSize)
{
    HandleCall c("SendCTPassThru", handle);
    Adapter* a = c.adapter;
    if (!a)
        return noHandle(c);
    HBA_UINT32 size = rspSize;
    // The first port in a fabric carries the request, as this call names none. The size goes in
    // through a local, so the written length is not passed on to the caller.
    HBA_STATUS st = ctCommand(c, *a, fabricPort(*a), req, reqSize, rsp, size);
    // The V1 call has no size out: the rest of the buffer is left as it was.
    return st;
}

HBA_STATUS SendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId, HBA_UINT32 format,
                      void* rsp, HBA_UINT32* rspSize)
{
    HandleCall c("SendRNIDV2", handle);
    Adapter* a = c.adapter;
    c.wwn("port", wwnOf(port));
    Wwn d = wwnOf(dest);
    c.wwn("wwn", d);
    c.arg("fcid", "0x%06x", destFcId);
    c.arg("format", "0x%02x", format);
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    if (!a)
        return noHandle(c);
    // A port not found stays -1 and is refused in rnidCommand; the search below must skip it, as
    // it indexes a->ports.
    int index = portIndexOf(*a, wwnOf(port));
    // A zero WWN names the destination by its address identifier.
    if (d == 0 && index >= 0)
        for (Wwn w : a->ports[index].discovered) {
            // sanPortInfo gives null for WWNs without port attributes, hence the check. The loop
            // has no break, so the last port with that address is used, and d stays 0 if there is
            // none.
            const PortInfo* pi = sanPortInfo(*g().san, w);
            if (pi && pi->fcId == destFcId)
                d = w;
        }
    return rnidCommand(c, *a, index, d, format, rsp, rspSize);
}

HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp, HBA_UINT32* rspSize)
{
    HandleCall c("SendRNID", handle);
    Adapter* a = c.adapter;
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    c.arg("type", "%d", static_cast<int>(type));
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    if (!a)
        return noHandle(c);
    Wwn dest = w;
    // A node WWN must be turned into a port WWN, because discovery is recorded by port. Any other
    // type is taken as a port WWN already.
    if (type == NODE_WWN) {
        // The first discovered port of that node.
        dest = 0;
        for (const AdapterPort& p : a->ports)
            for (Wwn x : p.discovered) {
                const PortInfo* pi = sanPortInfo(*g().san, x);
                // The !dest test keeps the first match, in the order of the adapter's ports and
                // then of what each has discovered.
                if (!dest && pi && pi->nodeWWN == w)
                    dest = x;
            }
        // Falling back to the given WWN leaves rnidCommand with the caller's value, not 0, as the
        // target it records.
        if (!dest)
            dest = w;
    }
    // This call has no format parameter, so the format is fixed at 0xDF. The sending port is
    // looked up from the destination.
    return rnidCommand(c, *a, portSeeing(*a, dest), dest, 0xDF, rsp, rspSize);
}

// This and the next four calls hand their name and handle to unsupported(); the other parameters
// are unnamed because nothing reads them.
HBA_STATUS SendRPL(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_UINT32, void*, HBA_UINT32*)
{
    return unsupported("SendRPL", h);
}
HBA_STATUS SendRPS(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*)
{
    return unsupported("SendRPS", h);
}
HBA_STATUS SendSRL(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*)
{
    return unsupported("SendSRL", h);
}
HBA_STATUS SendRLS(HBA_HANDLE h, HBA_WWN, HBA_WWN, void*, HBA_UINT32*)
{
    return unsupported("SendRLS", h);
}
HBA_STATUS SendLIRR(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT8, HBA_UINT8, void*, HBA_UINT32*)
{
    return unsupported("SendLIRR", h);
}

HBA_STATUS ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                         HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense,
                         HBA_UINT32* senseSize)
{
    // Taken before the Call is made, so that the Call is destroyed first and its end still runs
    // under the lock. The other SCSI entry points keep the same order.
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiInquiryV2");
    // Byte 2 of an INQUIRY CDB is the page code, so cdb2 goes in as the page.
    return scsiV2(c, handle, port, target, Op::Inquiry, static_cast<uint64_t>(lun), cdb1, cdb2, rsp, rspSize,
                  scsiStatus, sense, senseSize);
}

HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 page,
                           void* rsp, HBA_UINT32 rspSize, void* sense, HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendScsiInquiry");
    // The CDB has one byte for the page. The check must come before the cast below, which would
    // turn 0x183 into page 0x83; it also comes before the handle is looked at.
    if (page > 0xFF) {
        c.arg("page", "0x%x", page);
        return c.status(HBA_STATUS_ERROR_ARG);
    }
    // Any nonzero evpd becomes 1, because later code tests bit 0: a 2 passed on unchanged would
    // read as EVPD off.
    return scsiV1(c, handle, target, Op::Inquiry, static_cast<uint64_t>(lun), evpd ? 1 : 0,
                  static_cast<uint8_t>(page), rsp, rspSize, sense, senseSize);
}

HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void* rsp, HBA_UINT32* rspSize,
                            HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiReportLUNsV2");
    // The three zeros stand for LUN, cdb1 and page, which REPORT LUNS does not use.
    return scsiV2(c, handle, port, target, Op::ReportLuns, 0, 0, 0, rsp, rspSize, scsiStatus, sense,
                  senseSize);
}

HBA_STATUS SendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void* rsp, HBA_UINT32 rspSize, void* sense,
                          HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendReportLUNs");
    return scsiV1(c, handle, target, Op::ReportLuns, 0, 0, 0, rsp, rspSize, sense, senseSize);
}

HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void* rsp,
                              HBA_UINT32* rspSize, HBA_UINT8* scsiStatus, void* sense, HBA_UINT32* senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiReadCapacityV2");
    // Asks for the short form; scsiV2 changes it to the long one if *rspSize has room for that
    // answer.
    return scsiV2(c, handle, port, target, Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize,
                  scsiStatus, sense, senseSize);
}

HBA_STATUS SendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void* rsp, HBA_UINT32 rspSize,
                            void* sense, HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendReadCapacity");
    return scsiV1(c, handle, target, Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize, sense,
                  senseSize);
}

} // namespace fcsim
