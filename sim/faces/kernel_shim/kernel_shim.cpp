// The simulated kernel's SG_IO: a library preloaded by `fcsim --kernel`
// that answers ioctl(SG_IO) on the fake /dev nodes (regular files) from the
// simulated SAN. SCSI commands come as sg_io_hdr (version 3) on sgN, sdX,
// stN nodes; FC transport requests (host CT, host ELS without login, rport
// ELS, rport CT) as sg_io_v4 with an FC bsg request and reply on the bsg
// nodes. Every other ioctl goes to the C library's. SCSI, CT and RNID
// faults of the SAN file apply; every answer is a line of the call log.
// A write(2) to an fc_host's statistics/reset_statistics (a plain tmpfs
// file here) is acted on as the kernel does: the host's counters read 0
// again, or the write fails with ENOENT where the driver has no reset.
// Writes the C library makes inside itself (stdio buffers flushed, a
// shell's redirected echo) do not pass through here and only land in the
// file.
#include "kernel_layout.h"
#include "sim_devices.h"
#include "sim_guard.h"
#include "sim_load.h"

#include <ctime>
#include <hbaapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <atomic>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <unistd.h>

namespace fcsim {

namespace {

// FC bsg request and reply (the kernel's uapi scsi_bsg_fc.h layout).
struct BsgRequest {
    // Selects which union member is meaningful; bsgIo reads it before it touches `u`.
    uint32_t msgcode;
    union {
        struct {
            uint8_t code;
            uint8_t portId[3];
        } hEls;
        struct {
            uint8_t reserved;
            uint8_t portId[3];
            uint32_t w0, w1, w2;
        } hCt;
        struct {
            uint8_t code;
        } rEls;
        struct {
            uint32_t w0, w1, w2;
        } rCt;
    } u;
} __attribute__((packed));
// The largest member, hCt, is 1 + 3 + 12 = 16 bytes; with the 4-byte msgcode that makes 20.
// Packing matters because the caller's request bytes are copied straight over this struct.
static_assert(sizeof(BsgRequest) == 20, "fc_bsg_request layout");

// Built zeroed for each request and copied out by reply(). A rejected ELS is reported here in
// status and reason while the ioctl itself still returns 0.
struct BsgReply {
    uint32_t result;
    uint32_t rcvLen;
    uint32_t status;
    uint8_t action, reason, explanation, vendorUnique;
};
static_assert(sizeof(BsgReply) == 16, "fc_bsg_reply layout");

// Values of msgcode. Bit 31 marks requests sent to an fc_host node, bit 30 those sent to an rport
// node.
enum : uint32_t {
    kHostElsNoLogin = 0x80000003,
    kHostCt = 0x80000004,
    kRportEls = 0x40000001,
    kRportCt = 0x40000002,
};
// Values for BsgReply::status. A rejected CT request keeps kCtelsOk, since ctIo leaves status at 0
// and the rejection travels in the CT response.
enum : uint32_t { kCtelsOk = 0, kCtelsReject = 1, kCtelsFabricReject = 3 };
enum : uint16_t { kDidNoConnect = 0x01, kDidTimeOut = 0x03 };
enum : uint16_t { kDriverSense = 0x08 };

// State shared by the whole process. The exported write and ioctl hold `lock` for as long as they
// use it. `loaded` means that loading was tried, not that it worked: a null `san` with `loaded`
// set is a remembered failure.
struct Shim {
    std::mutex lock;
    bool loaded = false;
    San* san = nullptr;
    KernelLayout layout;
    std::unordered_map<std::string, KNode> nodes;
};

Shim& shim()
{
    static Shim* s = new Shim; // never destroyed: ioctls may come during exit
    return *s;
}

using IoctlFn = int (*)(int, unsigned long, ...);

// RTLD_NEXT finds the definition that follows this library in the search order, so the call does
// not come back to the ioctl exported here. The result may be null, which the caller checks.
IoctlFn realIoctl()
{
    static IoctlFn fn = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

// Loads the SAN on the first ioctl on a node; false when there is none.
bool ensureLoaded(Shim& s)
{
    if (s.loaded)
        return s.san != nullptr;
    // Set before the attempt, so a SAN that fails to load is reported once and not tried again at
    // each ioctl.
    s.loaded = true;
    const char* path = std::getenv("FCSIM_SAN");
    std::string error;
    San* san = sanLoadPath(path, error);
    if (!san || !kernelLayout(*san, s.layout, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        sanDestroy(san);
        return false;
    }
    // Set only after the layout was built too, so code that sees a non-null san may use s.layout.
    s.san = san;
    for (const KNode& n : kernelNodes(s.layout))
        s.nodes.emplace(n.path, n);
    return true;
}

// Finds the node behind a descriptor through its /proc/self/fd link rather than by tracking opens,
// so duplicated and inherited descriptors are recognised as well. Null means the call belongs to
// the C library.
const KNode* nodeOf(Shim& s, int fd)
{
    char link[64], path[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0 || std::strncmp(path, "/dev/", 5) != 0)
        return nullptr;
    // readlink writes no terminator; the size passed above leaves one byte free for it.
    path[n] = '\0';
    // Comes after the /dev/ test, so an ioctl on some other descriptor does not load the SAN.
    if (!ensureLoaded(s))
        return nullptr;
    auto it = s.nodes.find(path);
    // The pointer stays good after return because the map is filled once, in ensureLoaded, and not
    // changed later.
    return it == s.nodes.end() ? nullptr : &it->second;
}

// One log line: request words, " ->", outcome words, the process id.
class Line {
public:
    Line() : on_(std::getenv("FCSIM_LOG") && *std::getenv("FCSIM_LOG")) { }
    // Writes the line when the object goes out of scope, so each return path of a handler is
    // logged with the words gathered up to there.
    ~Line()
    {
        if (!on_)
            return;
        char pid[32];
        std::snprintf(pid, sizeof pid, " pid=%ld\n", static_cast<long>(getpid()));
        // out_ already starts with a space (see add), which gives for example "... size=96 ->
        // scsi=0x00 host=0x00 len=36 pid=123".
        text_ += " ->" + out_ + pid;
        // O_APPEND puts each write at the end of the file, so processes sharing one log do not
        // overwrite each other; the line goes out in a single write to keep it in one piece.
        int fd = open(std::getenv("FCSIM_LOG"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t w = write(fd, text_.data(), text_.size());
            (void)w;
            close(fd);
        }
    }
    // A copy would log the same line a second time from its own destructor.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // The format is argument 2 because the implicit `this` counts as argument 1.
    void in(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        add(text_, fmt, ap);
        va_end(ap);
    }
    void out(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        add(out_, fmt, ap);
        va_end(ap);
    }

private:
    void add(std::string& s, const char* fmt, va_list ap)
    {
        if (!on_)
            return;
        // One call adds at most 255 characters; vsnprintf cuts off what is longer.
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        // The first words of text_ get no space before them. out_ gets one even when empty, since
        // it is joined directly to " ->".
        if (!s.empty() || &s == &out_)
            s += ' ';
        s += buf;
    }
    bool on_;
    std::string text_, out_;
};

// The fault answering a command, matched as the simulator's library does
// (target, LUN, EVPD, page, command; after/times counted per process). The
// launcher refuses faults keyed by call, adapter or port.
struct Match : FaultFacts {
    Match()
    {
        hasTarget = true;
    }
};

// Looks for a fault before the normal answer is worked out. Null means to answer normally;
// otherwise the index is logged and the pointer refers into san.faults, which owns the entry.
const Fault* faultFor(San& san, const Match& m, Line& line)
{
    int hit = sanFaultFor(san, nullptr, m);
    if (hit < 0)
        return nullptr;
    line.out("fault=%d", hit);
    return &san.faults[hit];
}

// Reads a big-endian field: 00 00 01 00 gives 256. The first byte is widened before the shift
// because a value of 0x80 or more moved up 24 bits would not fit a signed int.
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Lets a handler set errno and return the ioctl's failure value in one statement.
int fail(int err)
{
    errno = err;
    return -1;
}

// SCSI command on a LUN's node (sg_io_hdr version 3).
int scsiIo(Shim& s, const KNode& n, sg_io_hdr_t* h, const char* path)
{
    if (!h)
        return fail(EFAULT);
    if (h->interface_id != 'S')
        return fail(ENOSYS);
    // At least 6 command bytes are guaranteed from here on, so cdb[0] to cdb[5] can be read
    // freely; fields further in need their own cmd_len test. Scatter lists are refused, so dxferp
    // is one plain buffer.
    if (h->cmd_len < 6 || h->cmd_len > 16 || !h->cmdp || h->iovec_count || (h->dxfer_len && !h->dxferp))
        return fail(EINVAL);
    // For a Dev node, index points into layout.devs, which leads on to the target and LUN in the
    // SAN and to the rport whose WWN faults are matched on.
    const KDev& d = s.layout.devs[n.index];
    const San& san = *s.san;
    const Target& t = san.targets[d.target];
    const KRport& r = s.layout.rports[d.rport];
    uint64_t lun = t.luns[d.lun].lun;
    const uint8_t* cdb = h->cmdp;
    uint8_t* data = static_cast<uint8_t*>(h->dxferp);
    Line line;
    line.in("SG_IO dev=%s wwn=%016llx lun=%016llx op=0x%02x", path, static_cast<unsigned long long>(r.wwn),
            static_cast<unsigned long long>(lun), cdb[0]);
    Match m;
    m.target = r.wwn;
    m.hasLun = true;
    m.lun = lun;
    // Stays 0 for commands not decoded below, so they offer no data space.
    size_t alloc = 0;
    switch (cdb[0]) {
    case 0x12:
        // The allocation length is big-endian in bytes 3 and 4: 01 00 asks for 256 bytes.
        alloc = static_cast<size_t>(cdb[3]) << 8 | cdb[4];
        m.command = kCmdInquiry;
        m.evpd = cdb[1] & 1;
        m.page = cdb[2];
        line.in("evpd=%d page=0x%02x", m.evpd, cdb[2]);
        break;
    case 0xA0:
        // The length sits in bytes 6 to 9, which exist only when the command has at least 10
        // bytes; a shorter one counts as asking for nothing.
        alloc = h->cmd_len >= 10 ? be32(cdb + 6) : 0;
        m.command = kCmdReportLuns;
        // The command asks about the whole target, so faults are matched on LUN 0 whichever LUN's
        // node it came through.
        m.lun = 0;
        break;
    case 0x25:
        // This command carries no allocation length; its answer has a fixed size of 8 bytes.
        alloc = 8;
        m.command = kCmdReadCapacity;
        break;
    case 0x9E: // SERVICE ACTION IN (16): READ CAPACITY (16) is action 10h
        // Other service actions leave m.command unset, and the answer step below uses that to
        // reject them.
        if (h->cmd_len == 16 && (cdb[1] & 0x1F) == 0x10) {
            alloc = be32(cdb + 10);
            m.command = kCmdReadCapacity;
        }
        break;
    default: break;
    }
    // Limits the answer to the caller's buffer: an INQUIRY asking for 255 bytes with a dxfer_len
    // of 36 gets at most 36. With dxfer_len 0, data may be null and alloc is 0.
    alloc = std::min<size_t>(alloc, h->dxfer_len);
    line.in("size=%u", h->dxfer_len);
    // The header is the caller's memory and may hold values from an earlier command. Clearing must
    // come before the fault step, which may set host_status.
    h->status = h->masked_status = h->msg_status = 0;
    h->host_status = h->driver_status = 0;
    h->sb_len_wr = 0;
    h->info = 0;
    h->duration = 0;
    ScsiResult res;
    bool answered = false;
    if (const Fault* f = faultFor(*s.san, m, line)) {
        answered = true;
        // Sense data wins over the fault's status when it has both.
        if (f->hasSense) {
            res = scsiCheck(f->key, f->asc, f->ascq);
        } else if (f->status == HBA_STATUS_ERROR_BUSY) {
            // SCSI status BUSY; it brings no sense data, so the sense block below is skipped.
            res.status = 0x08;
        } else if (f->status == HBA_STATUS_ERROR_TRY_AGAIN || f->status == HBA_STATUS_ERROR_UNAVAILABLE) {
            // A transport error: the ioctl still returns 0 and the caller learns of the failure
            // from host_status.
            h->host_status = f->status == HBA_STATUS_ERROR_TRY_AGAIN ? kDidTimeOut : kDidNoConnect;
        } else {
            line.out("errno=EIO");
            // Any other fault status fails the ioctl itself, leaving the header without a SCSI
            // result.
            return fail(EIO);
        }
    }
    if (!answered) {
        switch (cdb[0]) {
        case 0x12: res = scsiInquiry(san, t, d.targetPort, lun, cdb[1], cdb[2], data, alloc); break;
        case 0xA0: res = scsiReportLuns(t, data, alloc); break;
        case 0x25: res = scsiReadCapacity(san, t, lun, data, alloc); break;
        case 0x9E:
            // m.command tells a proper READ CAPACITY (16) from other service actions, so the test
            // on length and action is made in one place.
            res = m.command == kCmdReadCapacity ? scsiReadCapacity16(san, t, lun, data, alloc)
                                                : scsiCheck(0x05, 0x24, 0x00); // INVALID FIELD IN CDB
            break;
        // ILLEGAL REQUEST, invalid command operation code: the answer for commands the simulator
        // does not implement.
        default: res = scsiCheck(0x05, 0x20, 0x00); break;
        }
    }
    h->status = res.status;
    // The old form of the status, shifted right by one bit: 0x02 becomes 0x01 and 0x08 becomes
    // 0x04.
    h->masked_status = static_cast<unsigned char>((res.status >> 1) & 0x7F);
    // Bytes of the buffer left unused: dxfer_len 96 with a 36-byte answer gives 60.
    h->resid = static_cast<int>(h->dxfer_len - res.length);
    // Status 2 is CHECK CONDITION, the only case that returns sense data.
    if (res.status == 2) {
        uint8_t sense[18];
        // Bounded both by the local buffer and by the caller's mx_sb_len, so the copy below cannot
        // run past either.
        size_t n = scsiSense(res, sense, std::min<size_t>(sizeof sense, h->mx_sb_len));
        if (n && h->sbp)
            std::memcpy(h->sbp, sense, n);
        h->sb_len_wr = h->sbp ? static_cast<unsigned char>(n) : 0;
        h->driver_status = kDriverSense;
        line.out("sense=%02x/%02x/%02x", res.key, res.asc, res.ascq);
    }
    // Programs may test this one bit instead of the three status fields, so it has to be worked
    // out after they are final.
    if (h->status || h->host_status || h->driver_status)
        h->info |= SG_INFO_CHECK;
    line.out("scsi=0x%02x host=0x%02x len=%zu", h->status, h->host_status, res.length);
    return 0;
}

// Copies the reply into the caller's response buffer.
void reply(sg_io_v4* v, const BsgReply& r, size_t din)
{
    // A caller with a short response buffer gets the front part of the reply, and response_len
    // says how much.
    size_t n = std::min<size_t>(sizeof r, v->max_response_len);
    if (n && v->response)
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(v->response)), &r, n);
    v->response_len = static_cast<uint32_t>(n);
    // din is the length of the payload in the data-in buffer, not of the reply: din_xfer_len 4096
    // with 1024 bytes returned leaves 3072.
    v->din_resid = static_cast<int32_t>(v->din_xfer_len - din);
    v->dout_resid = 0;
    // Zero even for a rejected request; these fields would report a failure to deliver it, while a
    // rejection is itself an answer.
    v->device_status = v->transport_status = v->driver_status = 0;
    v->info = 0;
    v->duration = 0;
}

// A CT request (the whole CT IU in dout) reaching the port `dest`.
int ctIo(Shim& s, sg_io_v4* v, const KHost& h, uint32_t dest, Line& line)
{
    // sg_io_v4 carries pointers as 64-bit integers, hence the step through uintptr_t.
    const uint8_t* req = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v->dout_xferp));
    uint8_t* rsp = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v->din_xferp));
    size_t reqLen = v->dout_xfer_len, cap = v->din_xfer_len;
    // 16 bytes is the CT header, which holds the command code read below. A null response buffer
    // is accepted only with length 0.
    if (!req || reqLen < 16 || (cap && !rsp)) {
        line.out("errno=EINVAL");
        return fail(EINVAL);
    }
    // Big-endian command code in bytes 8 and 9 of the header.
    uint16_t code = static_cast<uint16_t>(req[8] << 8 | req[9]);
    line.in("did=%06x cmd=0x%04x reqsize=%zu rspsize=%zu", dest, code, reqLen, cap);
    const PortInfo& pi = s.san->adapters[h.adapter].ports[h.port].info;
    Match m;
    m.command = kCmdCtBase + code;
    // The first 8 bytes after the header are taken as the WWN for fault matching, if the request
    // is long enough to hold them.
    if (reqLen >= 24)
        m.target = wwnFromBytes(req + 16);
    BsgReply r = {};
    CtResult ct;
    if (const Fault* f = faultFor(*s.san, m, line)) {
        // Only a fault with CT reject codes can be turned into a CT answer; others fail the ioctl.
        if (!f->hasCt) {
            line.out("errno=EIO");
            return fail(EIO);
        }
        ct = ctReject(req, reqLen, f->reason, f->explanation, rsp, cap);
    } else if (pi.fabric < 0) {
        // A port outside any fabric has no management server to reach.
        line.out("errno=EIO");
        return fail(EIO);
    } else if (dest != 0xFFFFFA) {
        // Only the management server answers the fabric configuration
        // requests; other addresses reject them.
        ct = ctReject(req, reqLen, 0x0B, 0x00, rsp, cap);
    } else {
        ct = ctServe(*s.san, static_cast<uint32_t>(pi.fabric), req, reqLen, rsp, cap);
    }
    r.rcvLen = static_cast<uint32_t>(ct.length);
    line.out("ct=0x%04x len=%zu", ct.code, ct.length);
    reply(v, r, ct.length);
    return 0;
}

// An ELS (RNID served; other codes rejected) to the remote port `wwn`.
int elsIo(Shim& s, sg_io_v4* v, Wwn wwn, bool found, Line& line)
{
    const uint8_t* req = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v->dout_xferp));
    uint8_t* rsp = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v->din_xferp));
    size_t reqLen = v->dout_xfer_len, cap = v->din_xfer_len;
    if (!req || reqLen < 4 || (cap && !rsp)) {
        line.out("errno=EINVAL");
        return fail(EINVAL);
    }
    // Byte 4 is the RNID format; a request of just the 4-byte command word counts as format 0.
    uint32_t format = reqLen > 4 ? req[4] : 0;
    line.in("els=0x%02x format=0x%02x wwn=%016llx rspsize=%zu", req[0], format,
            static_cast<unsigned long long>(wwn), cap);
    BsgReply r = {};
    size_t len = 0;
    // No port has the address, so the fabric rejects the request. This comes before fault
    // matching, so no fault is looked up for such a request.
    if (!found) {
        r.status = kCtelsFabricReject;
        line.out("els=F_RJT");
        reply(v, r, 0);
        return 0;
    }
    Match m;
    m.target = wwn;
    // Codes other than RNID get -1 in place of a command number, which keeps them apart from
    // kCmdRnid.
    m.command = req[0] == 0x78 ? kCmdRnid : -1;
    if (const Fault* f = faultFor(*s.san, m, line)) {
        // Only an ELS reject fault becomes an LS_RJT; any other status is a failed ioctl.
        if (f->status != HBA_STATUS_ERROR_ELS_REJECT) {
            line.out("errno=EIO");
            return fail(EIO);
        }
        r.status = kCtelsReject;
        r.reason = 0x09;
    } else if (req[0] != 0x78 || !rnidAnswer(*s.san, wwn, format, rsp, cap, len)) {
        // Reached when the code is not RNID, where rnidAnswer is not called at all, or when
        // rnidAnswer refuses. The reason differs: 0x0B for an unsupported code, 0x09 for a refused
        // RNID.
        r.status = kCtelsReject;
        r.reason = req[0] != 0x78 ? 0x0B : 0x09;
    }
    r.rcvLen = static_cast<uint32_t>(len);
    line.out(r.status ? "els=LS_RJT" : "els=LS_ACC");
    line.out("len=%zu", len);
    reply(v, r, len);
    return 0;
}

int bsgIo(Shim& s, const KNode& n, sg_io_v4* v, const char* path)
{
    if (!v)
        return fail(EFAULT);
    // A request of at least 4 bytes is needed so that msgcode is really the caller's.
    if (v->guard != 'Q' || v->protocol != BSG_PROTOCOL_SCSI ||
        v->subprotocol != BSG_SUB_PROTOCOL_SCSI_TRANSPORT || v->request_len < 4 || !v->request)
        return fail(EINVAL);
    // Zeroed first because the caller's request may be shorter than the struct; the branches below
    // test request_len before relying on later fields.
    BsgRequest q = {};
    std::memcpy(&q, reinterpret_cast<const void*>(static_cast<uintptr_t>(v->request)),
                std::min<size_t>(sizeof q, v->request_len));
    Line line;
    line.in("FC_BSG dev=%s msg=0x%08x", path, q.msgcode);
    const KernelLayout& k = s.layout;
    if (n.kind == KNodeKind::FcHost) {
        const KHost& h = k.hosts[n.index];
        // Which requests an adapter takes depends on its driver, so the same message can work on
        // one host and end in EINVAL on another.
        KBsgSupport sup = kernelBsgSupport(s.san->adapters[h.adapter].driverName);
        uint32_t did = 0;
        if (q.msgcode == kHostCt || q.msgcode == kHostElsNoLogin) {
            const uint8_t* id = q.msgcode == kHostCt ? q.u.hCt.portId : q.u.hEls.portId;
            // The address is big-endian: FF FF FA gives 0xFFFFFA, the one address that ctIo
            // serves.
            did = static_cast<uint32_t>(id[0]) << 16 | id[1] << 8 | id[2];
        }
        if (q.msgcode == kHostCt && sup.hostCt && v->request_len >= sizeof q)
            return ctIo(s, v, h, did, line);
        // 8 bytes cover msgcode, the ELS code and the port address.
        if (q.msgcode == kHostElsNoLogin && sup.hostEls && v->request_len >= 8) {
            // Any port of the host's fabric or link with that address.
            const AdapterPort& p = s.san->adapters[h.adapter].ports[h.port];
            for (Wwn w : p.discovered) {
                const PortInfo* pi = sanPortInfo(*s.san, w);
                if (pi && (pi->fcId & 0xFFFFFF) == did)
                    return elsIo(s, v, w, true, line);
            }
            // No discovered port matched, so elsIo answers with a fabric reject; the WWN of 0 only
            // shows up in the log.
            return elsIo(s, v, 0, false, line);
        }
    } else if (n.kind == KNodeKind::Rport) {
        const KRport& r = k.rports[n.index];
        const KHost& h = k.hosts[r.host];
        KBsgSupport sup = kernelBsgSupport(s.san->adapters[h.adapter].driverName);
        // The rport node already names its port, so no address lookup is needed.
        if (q.msgcode == kRportEls && sup.rportEls)
            return elsIo(s, v, r.wwn, true, line);
        // 16 bytes are msgcode plus the three words of rCt.
        if (q.msgcode == kRportCt && sup.rportCt && v->request_len >= 16) {
            const PortInfo* pi = sanPortInfo(*s.san, r.wwn);
            // The request leaves through the rport's host. An rport unknown to the SAN gets
            // address 0, which ctIo treats like any address other than the management server's.
            return ctIo(s, v, h, pi ? pi->fcId & 0xFFFFFF : 0, line);
        }
    }
    // Reached by unknown messages, requests too short for their type and those the driver does not
    // support.
    line.out("errno=EINVAL");
    return fail(EINVAL);
}

// ---- statistics reset -------------------------------------------------------

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);

// Looks up the C library's version of a function this library also exports; calling it by name
// would enter the wrapper here.
template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

WriteFn realWrite()
{
    static WriteFn fn = next<WriteFn>("write");
    return fn;
}

// Descriptors opened for writing on a file named reset_statistics; checked
// again by path at the write, so a reused number is harmless.
constexpr int kMarkedFds = 4096;
// Atomic because open and write touch it without the lock. Relaxed order is enough: the flag only
// hints, and resetWrite decides by path.
std::atomic<bool> marked[kMarkedFds];

bool endsWith(const char* s, const char* tail)
{
    size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// Accepts the bare name as well, for files opened relative to the working directory or a dirfd.
// The access mode is masked out because O_RDONLY is 0 and cannot be tested as a bit.
void markIfReset(int fd, const char* path, int flags)
{
    if (fd >= 0 && fd < kMarkedFds && (flags & O_ACCMODE) != O_RDONLY && path &&
        (endsWith(path, "/reset_statistics") || std::strcmp(path, "reset_statistics") == 0))
        marked[fd].store(true, std::memory_order_relaxed);
}

// The host number N of ".../fc_host/hostN/statistics/reset_statistics".
long resetHost(const char* path)
{
    const char* tail = "/statistics/reset_statistics";
    if (!endsWith(path, tail))
        return -1;
    // Cuts off the tail: ".../fc_host/host3/statistics/reset_statistics" leaves
    // ".../fc_host/host3", whose last part holds the number.
    std::string p(path, std::strlen(path) - std::strlen(tail));
    size_t slash = p.rfind('/');
    // The test slash < 8 must stand before the second compare, since slash - 8 is unsigned and
    // would wrap around on a short path.
    if (slash == std::string::npos || p.compare(slash + 1, 4, "host") != 0 || slash < 8 ||
        p.compare(slash - 8, 8, "/fc_host") != 0)
        return -1;
    char* end = nullptr;
    long n = std::strtol(p.c_str() + slash + 5, &end, 10);
    // Requires at least one digit and nothing after it: "host3" gives 3, "host" and "host3x" give
    // -1.
    return end && *end == '\0' && end != p.c_str() + slash + 5 ? n : -1;
}

// Zeroes every counter file beside reset_statistics that is not all ones
// (not counted stays not counted), as the drop-in's ResetStatistics does.
void zeroCounters(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n == "reset_statistics")
            continue;
        std::string path = dir + "/" + n;
        char buf[32] = {};
        // Uses the C library's open directly, so these descriptors skip the marking done by the
        // wrapper.
        int fd = next<OpenFn>("open")(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // One byte less than the zeroed buffer, so the text stays terminated for strcmp.
        ssize_t got = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (got <= 0 || std::strcmp(buf, "0xffffffffffffffff\n") == 0)
            continue;
        // O_TRUNC removes the old value first; without it the 4 bytes written would leave the end
        // of a longer number behind.
        fd = next<OpenFn>("open")(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            // Goes past the exported write, whose handling of marked descriptors takes the lock
            // this thread already holds.
            ssize_t w = realWrite()(fd, "0x0\n", 4);
            (void)w;
            close(fd);
        }
    }
    closedir(d);
}

// A write on a marked descriptor: -2 when it is not a reset after all.
ssize_t resetWrite(Shim& s, int fd, size_t n)
{
    // The path is read again from /proc because the mark says only that this number once belonged
    // to such a file. -2 is used because -1 is a real failure with errno set.
    char link[64], path[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return -2;
    path[len] = '\0';
    long host = resetHost(path);
    if (host < 0 || !ensureLoaded(s))
        return -2;
    for (const KHost& h : s.layout.hosts) {
        if (h.number != static_cast<uint32_t>(host))
            continue;
        Line line;
        line.in("WRITE %s", path);
        // Checked before any file is touched, so a host without statistics keeps its files as they
        // were.
        if (!s.san->adapters[h.adapter].ports[h.port].statsAvailable) {
            line.out("errno=ENOENT");
            return fail(ENOENT);
        }
        std::string dir(path);
        zeroCounters(dir.substr(0, dir.rfind('/')));
        line.out("reset");
        // Reports all bytes as written, though they are neither examined nor stored: the write
        // itself is the trigger.
        return static_cast<ssize_t>(n);
    }
    return -2;
}

} // namespace

} // namespace fcsim

extern "C" {

// open, open64, openat and openat64: the C library's call, then the
// descriptor marked when it writes to a reset_statistics file. The mode
// argument is there only with O_CREAT or O_TMPFILE.
#define FCSIM_OPEN_MODE(flags)                                                                               \
    mode_t mode = 0;                                                                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                   \
        va_list ap;                                                                                          \
        va_start(ap, flags);                                                                                 \
        mode = va_arg(ap, mode_t);                                                                           \
        va_end(ap);                                                                                          \
    }
// Each use creates one exported function with its own cached pointer, looked up under the same
// name. When the caller passed no mode, the 0 handed on is ignored by the C library.
#define FCSIM_OPEN(name)                                                                                     \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...)                        \
    {                                                                                                        \
        FCSIM_OPEN_MODE(flags)                                                                               \
        static fcsim::OpenFn real = fcsim::next<fcsim::OpenFn>(#name);                                       \
        int fd = real(path, flags, mode);                                                                    \
        fcsim::markIfReset(fd, path, flags);                                                                 \
        return fd;                                                                                           \
    }
#define FCSIM_OPENAT(name)                                                                                   \
    __attribute__((visibility("default"))) int name(int dirfd, const char* path, int flags, ...)             \
    {                                                                                                        \
        FCSIM_OPEN_MODE(flags)                                                                               \
        static fcsim::OpenatFn real = fcsim::next<fcsim::OpenatFn>(#name);                                   \
        int fd = real(dirfd, path, flags, mode);                                                             \
        fcsim::markIfReset(fd, path, flags);                                                                 \
        return fd;                                                                                           \
    }

// Both names are needed because programs built for large files call the 64 variants.
FCSIM_OPEN(open)
FCSIM_OPEN(open64)
FCSIM_OPENAT(openat)
FCSIM_OPENAT(openat64)

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n)
{
    // Unmarked descriptors cost one atomic load and take no lock, which matters as every write of
    // the program comes through here.
    if (fd >= 0 && fd < fcsim::kMarkedFds && fcsim::marked[fd].load(std::memory_order_relaxed)) {
        // Taken off before the handling, so a later write on the same open goes to the C library.
        fcsim::marked[fd].store(false, std::memory_order_relaxed);
        ssize_t r = fcsim::guardCall(
            ssize_t {-1},
            [&] {
                fcsim::Shim& s = fcsim::shim();
                std::lock_guard<std::mutex> lock(s.lock);
                return fcsim::resetWrite(s, fd, n);
            },
            ENOMEM);
        if (r != -2)
            return r;
    }
    return fcsim::realWrite()(fd, buf, n);
}

} // extern "C"

// Passes the third argument on as a pointer whatever the request, since a variadic call does not
// tell its type. Requests other than the two tested below go on without taking the lock or loading
// the SAN.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == SG_IO || request == SG_GET_VERSION_NUM) {
        // -2: not one of the simulator's nodes.
        int r = fcsim::guardCall(
            -1,
            [&] {
                // Held until the answer is complete, so commands from several threads are served
                // one at a time and the first one loads the SAN alone.
                fcsim::Shim& s = fcsim::shim();
                std::lock_guard<std::mutex> lock(s.lock);
                const fcsim::KNode* n = fcsim::nodeOf(s, fd);
                if (!n)
                    return -2;
                const std::string& path = n->path;
                bool bsg = path.compare(0, 9, "/dev/bsg/") == 0;
                if (request == SG_GET_VERSION_NUM) {
                    // The version query belongs to the sg interface, so a bsg node refuses it even
                    // when the pointer is good.
                    if (bsg || !arg)
                        return fcsim::fail(bsg ? ENOTTY : EFAULT);
                    *static_cast<int*>(arg) = 30536;
                    return 0;
                }
                // A LUN can be reached by a bsg node as well as by its other nodes, so the kind
                // alone does not decide which header the caller passed.
                if (n->kind == fcsim::KNodeKind::Dev) {
                    if (bsg)
                        return fcsim::fail(EINVAL); // the SCSI bsg node takes sg_io_v4 only
                    return fcsim::scsiIo(s, *n, static_cast<sg_io_hdr_t*>(arg), path.c_str());
                }
                // What remains are the fc_host and rport nodes, which bsgIo tells apart by kind.
                return fcsim::bsgIo(s, *n, static_cast<sg_io_v4*>(arg), path.c_str());
            },
            ENOMEM);
        // Only -2 falls through to the C library; 0 and -1 are the simulator's final answers.
        if (r != -2)
            return r;
    }
    fcsim::IoctlFn real = fcsim::realIoctl();
    if (!real)
        return fcsim::fail(ENOSYS);
    return real(fd, request, arg);
}
