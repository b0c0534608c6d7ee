// The FC-HBA library functions over the loaded simulated SAN: library life
// cycle, adapter handles, attributes, SCSI/CT/RNID pass-through, target
// mappings; with the call log, the faults of the SAN file and the random
// answer mode applied at one place per call.
#include "sim_api.h"
#include "sim_devices.h"
#include "sim_model.h"
#include "sim_tables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace fcsim {

namespace {

// Answers FC-HBA calls from one process-wide State guarded by a mutex. A typical entry point takes
// the lock, builds a Call, turns the handle into an adapter and records the port and target. It
// then asks Call::fault() for a scripted answer before it checks the remaining arguments and reads
// the model or draws random data. LoadLibrary() creates the SAN on the first load and the last
// FreeLibrary() destroys it, so handles and Adapter pointers are good only in between. The helpers
// expect the lock to be held already, except unsupported() and unsupportedNoHandle(), which take
// it themselves.
static_assert(sizeof(HBA_PORTSTATISTICS) == kStatCount * sizeof(HBA_INT64), "statistics layout");
// These checks guard raw copies: GetPortStatistics() copies the counters over the API structure
// with one memcpy, and the WWN helpers treat the structure as eight bytes.
static_assert(sizeof(HBA_WWN) == 8, "WWN layout");

// The members are used under lock. san is owned here and is non-null exactly while loads is above
// zero.
struct State {
    std::mutex lock;
    San *san = nullptr;
    // Successful LoadLibrary() calls not yet matched by FreeLibrary().
    int loads = 0;
    std::unordered_map<uint32_t, uint32_t> handles;   // handle -> adapter index
    // Where newHandle() starts looking. It runs from 1 to 0xFFFF, as 0 tells a caller that the
    // open failed.
    uint32_t nextHandle = 1;
    // Kept open from the first load to the last free; -1 when there is no open log.
    int logFd = -1;
    bool logFromEnv = true;     // not loaded: look FCSIM_LOG up per call
    bool random = false;
    // Generator state, seeded from FCSIM_RANDOM at load and advanced by each draw.
    uint64_t rng = 0;
};

State &g()
{
    static State *s = new State;    // never destroyed: calls may come during exit
    return *s;
}

Wwn wwnOf(const HBA_WWN &w)
{
    return wwnFromBytes(w.wwn);
}

HBA_WWN hbaWwn(Wwn w)
{
    HBA_WWN out;
    wwnToBytes(w, out.wwn);
    return out;
}

// Cuts the text to size - 1 bytes and zeroes the rest, so the result is terminated and keeps no
// old bytes of the caller's buffer. With size 4, "abcdef" becomes "abc" and a zero. size must be
// at least 1, or size - 1 wraps around.
void copyText(char *dst, size_t size, const std::string &src)
{
    size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

// The SplitMix64 generator: the state moves by a fixed step and the shifts and multiplications mix
// a copy of it. The same seed and the same sequence of calls therefore give the same answers. A
// zero state works too.
uint64_t nextRandom()
{
    uint64_t z = (g().rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fills buf with n random bytes, eight from each draw.
void randomBytes(uint8_t *buf, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t r = nextRandom();
        std::memcpy(buf + i, &r, 8);
    }
    // The tail costs one more draw and uses part of it: n = 11 takes two draws, for 8 and 3 bytes.
    // n = 0 takes none.
    if (i < n) {
        uint64_t r = nextRandom();
        std::memcpy(buf + i, &r, n - i);
    }
}

// A random HBA status: mostly success or a check condition, sometimes any.
uint32_t randomStatus()
{
    // Of ten equal cases, 0-4 give OK, 5-6 a check condition, 7 a general error, and 8-9 a number
    // from 0 to 30, which can again be one of the former.
    uint64_t r = nextRandom() % 10;
    if (r < 5)
        return HBA_STATUS_OK;
    if (r < 7)
        return HBA_STATUS_SCSI_CHECK_CONDITION;
    if (r == 7)
        return HBA_STATUS_ERROR;
    return static_cast<uint32_t>(nextRandom() % 31);
}

// One API call: collects the log line and the facts faults are matched on.
class Call {
public:
    // Settles once whether this call is logged. It reads the shared state, so the lock must
    // already be held. fn is kept as a pointer and must outlive the object; callers pass literals.
    explicit Call(const char *fn) : fn_(fn)
    {
        State &s = g();
        // Before a load there is no kept descriptor, so the environment is asked on each call. An
        // empty FCSIM_LOG counts as unset.
        logging_ = s.logFd >= 0 || (s.logFromEnv && std::getenv("FCSIM_LOG") && *std::getenv("FCSIM_LOG"));
        if (logging_) {
            line_ = "HBA_";
            line_ += fn;
        }
    }
    // Writes the line on whichever path the function returns. Entry points declare the lock before
    // the Call, so this runs while the lock is still held.
    ~Call()
    {
        if (!logging_)
            return;
        line_ += " ->";
        line_ += out_;
        char pid[32];
        // Tells apart processes that append to the same log.
        std::snprintf(pid, sizeof pid, " pid=%ld\n", static_cast<long>(getpid()));
        line_ += pid;
        State &s = g();
        int fd = s.logFd;
        bool own = false;
        // No kept descriptor, as before a load: the file is opened, written and closed for this
        // one line.
        if (fd < 0) {
            const char *path = std::getenv("FCSIM_LOG");
            if (!path)
                return;
            fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            own = true;
        }
        if (fd >= 0) {
            // The whole line goes out in one append write, so that lines of several processes stay
            // whole. The result is ignored, because a failing log must not change the answer of
            // the call.
            ssize_t w = write(fd, line_.data(), line_.size());
            (void)w;
            if (own)
                close(fd);
        }
    }
    // A copy would write the line a second time.
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    bool logging() const { return logging_; }

    // Adds to the part before the arrow, while out() adds to the part after it, so the two may be
    // called in any order. A line reads like "HBA_OpenAdapter name=x -> handle=1 pid=42". The
    // format attribute counts the hidden this as argument 1, which makes fmt number 3.
    void arg(const char *key, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!logging_)
            return;
        va_list ap;
        va_start(ap, fmt);
        append(line_, key, fmt, ap);
        va_end(ap);
    }
    void out(const char *key, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!logging_)
            return;
        va_list ap;
        va_start(ap, fmt);
        append(out_, key, fmt, ap);
        va_end(ap);
    }
    void wwn(const char *key, Wwn w)
    {
        if (logging_)
            arg(key, "%016llx", static_cast<unsigned long long>(w));
    }
    // Returns its argument, so "return c.status(x)" logs and answers in one step. Use it once per
    // path, or the line shows two statuses.
    HBA_STATUS status(HBA_STATUS st)
    {
        out("status", "%u", st);
        return st;
    }

    // Fault context.
    const char *fn_;
    // These fields start as unknown (-1 or false). A fault that asks for an unknown fact does not
    // match, so they must be filled in before fault() is called.
    int adapter = -1;
    bool hasPort = false;
    Wwn port = 0;
    bool hasTarget = false;
    Wwn target = 0;
    bool hasLun = false;
    uint64_t lun = 0;
    int evpd = -1;
    int page = -1;
    int command = -1;

    void setPort(Wwn w)
    {
        hasPort = true;
        port = w;
    }
    void setTarget(Wwn w)
    {
        hasTarget = true;
        target = w;
    }

    // The fault that answers this call, or null. Every matching fault counts
    // the call; the first one whose window is open answers it.
    const Fault *fault()
    {
        // Without a loaded SAN there are no faults, so calls made before LoadLibrary() come
        // through here unharmed.
        San *san = g().san;
        if (!san || san->faults.empty())
            return nullptr;
        const Fault *hit = nullptr;
        for (size_t i = 0; i < san->faults.size(); i++) {
            Fault &f = san->faults[i];
            if (!matches(*san, f))
                continue;
            // Counting goes on after a hit, so later faults keep their own count. For the same
            // reason fault() must run at most once per API call.
            f.seen++;
            // The window opens after `after` matching calls and lasts for `times` of them, or
            // without end if times is negative. With after = 2 and times = 1, the third matching
            // call is answered and the fourth passes.
            if (!hit && f.seen > f.after && (f.times < 0 || f.seen <= f.after + static_cast<uint64_t>(f.times))) {
                hit = &f;
                out("fault", "%zu", i);
            }
        }
        return hit;
    }

private:
    // A value is cut at 319 characters, which bounds what a long name from a caller can add to the
    // line.
    static void append(std::string &s, const char *key, const char *fmt, va_list ap)
    {
        char buf[320];
        vsnprintf(buf, sizeof buf, fmt, ap);
        s += ' ';
        s += key;
        s += '=';
        s += buf;
    }

    // The conditions are joined by "and", and one the fault leaves open matches everything. A
    // fault with no conditions at all therefore matches each call that asks.
    bool matches(const San &san, const Fault &f) const
    {
        // Names are compared with fn_, which has no "HBA_" prefix; the prefix is added only to the
        // log line.
        if (!f.calls.empty() && std::find(f.calls.begin(), f.calls.end(), fn_) == f.calls.end())
            return false;
        if (f.hasAdapter && (adapter < 0 || san.adapters[adapter].name != f.adapter))
            return false;
        if (f.hasPort && (!hasPort || port != f.port))
            return false;
        if (f.hasTarget && (!hasTarget || target != f.target))
            return false;
        if (f.hasLun && (!hasLun || lun != f.lun))
            return false;
        // In these three a negative value in the fault means that it does not care.
        if (f.evpd >= 0 && evpd != f.evpd)
            return false;
        if (f.page >= 0 && page != f.page)
            return false;
        if (f.command >= 0 && command != f.command)
            return false;
        return true;
    }

    bool logging_ = false;
    std::string line_;
    std::string out_;
};

// The adapter of an open handle, or null.
Adapter *adapterOf(HBA_HANDLE handle, Call &c)
{
    State &s = g();
    // Logged before the lookup, so that a call with a bad handle still shows which one it was.
    c.arg("handle", "%u", handle);
    if (!s.san)
        return nullptr;
    auto it = s.handles.find(handle);
    if (it == s.handles.end())
        return nullptr;
    // Lets faults that name an adapter match from here on. The returned pointer leads into the SAN
    // and ends with the last FreeLibrary().
    c.adapter = static_cast<int>(it->second);
    return &s.san->adapters[it->second];
}

// Separates the two reasons for a null adapter: an unknown handle, or no library loaded.
HBA_STATUS noHandle(Call &c)
{
    return c.status(g().san ? HBA_STATUS_ERROR_INVALID_HANDLE : HBA_STATUS_ERROR);
}

// The common writer for adapter, target and switch ports. The discovered count is passed in
// because PortInfo does not carry it.
void fillPort(const San &san, const PortInfo &pi, uint32_t discovered, HBA_PORTATTRIBUTES *a)
{
    std::memset(a, 0, sizeof *a);
    a->NodeWWN = hbaWwn(pi.nodeWWN);
    a->PortWWN = hbaWwn(pi.portWWN);
    a->PortFcId = pi.fcId;
    a->PortType = pi.portType;
    a->PortState = pi.portState;
    a->PortSupportedClassofService = pi.classOfService;
    std::memcpy(a->PortSupportedFc4Types.bits, pi.supportedFc4, 32);
    std::memcpy(a->PortActiveFc4Types.bits, pi.activeFc4, 32);
    copyText(a->PortSymbolicName, sizeof a->PortSymbolicName, pi.symbolicName);
    copyText(a->OSDeviceName, sizeof a->OSDeviceName, pi.osDeviceName);
    a->PortSupportedSpeed = pi.supportedSpeed;
    a->PortSpeed = pi.speed;
    a->PortMaxFrameSize = pi.maxFrameSize;
    // A port outside a fabric reports a zero fabric name.
    a->FabricName = hbaWwn(pi.fabric >= 0 ? san.fabrics[pi.fabric].wwn : 0);
    a->NumberofDiscoveredPorts = discovered;
}

// Attributes of any port by WWN, as a discovered port (switch ports too).
bool remotePortAttributes(const San &san, Wwn w, HBA_PORTATTRIBUTES *a)
{
    const PortRef *r = sanFindPort(san, w);
    // The caller's structure stays untouched when the WWN is unknown.
    if (!r)
        return false;
    // A switch port has no PortInfo in the model, so a temporary one is built from the switch and
    // the port.
    if (r->kind == PortKind::Switch) {
        const Switch &s = san.switches[r->a];
        const SwitchPort &sp = s.ports[r->b];
        PortInfo pi;
        pi.portWWN = sp.wwn;
        pi.nodeWWN = s.wwn;
        // The switch's domain controller address, FFFCxxh: domain 5 gives 0xFFFC05.
        pi.fcId = 0xFFFC00u | s.domainId;
        // Maps the switch port types to the HBA ones. Inter-switch ports (0x84) and undetermined
        // ones become OTHER.
        pi.portType = sp.type == 0x81 ? HBA_PORTTYPE_FPORT : sp.type == 0x82 ? HBA_PORTTYPE_FLPORT
                                                                               : HBA_PORTTYPE_OTHER;
        pi.portState = sp.state == 1 ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_OFFLINE;
        pi.fabric = static_cast<int>(s.fabric);
        pi.speed = 8;
        pi.supportedSpeed = 1 | 2 | 8;
        fillPort(san, pi, 0, a);
        return true;
    }
    const PortInfo *pi = sanPortInfo(san, w);
    // Only adapter ports keep a discovery list; others report 0.
    uint32_t n = r->kind == PortKind::Adapter
                     ? static_cast<uint32_t>(san.adapters[r->a].ports[r->b].discovered.size())
                     : 0;
    fillPort(san, *pi, n, a);
    return true;
}

// The adapter port `hbaPort` of this adapter, or -1.
int portIndexOf(const Adapter &a, Wwn hbaPort)
{
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].info.portWWN == hbaPort)
            return static_cast<int>(i);
    return -1;
}

// The first port of the adapter that discovers `remote`, or -1.
int portSeeing(const Adapter &a, Wwn remote)
{
    // Port order decides, so the V1 calls use the lowest-numbered port when several discover the
    // same target.
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].discoveredIndex.count(remote))
            return static_cast<int>(i);
    return -1;
}

// Selects the fault command code, the logged arguments and the device function, so the V1 and V2
// forms can share one path.
enum class Op { Inquiry, ReportLuns, ReadCapacity };

// Everything the SCSI calls share once the adapter port is known.
struct ScsiIo {
    // The first four members are inputs and the rest are results. The zero defaults matter: a path
    // that returns early reports no data, no sense and status 0.
    uint8_t *rsp;
    size_t alloc;
    uint8_t *sense;
    size_t senseCap;
    size_t dataLen = 0;
    size_t senseLen = 0;
    uint8_t scsiStatus = 0;
};

// Runs one SCSI command and leaves sizes and status in io. The order counts: a fault is asked
// first, then the target is checked, then random mode may answer, and last comes the simulated
// device.
HBA_STATUS scsiCommand(Call &c, const Adapter &a, int port, Wwn target, Op op, uint64_t lun, uint8_t cdb1,
                       uint8_t page, ScsiIo &io)
{
    State &s = g();
    const San &san = *s.san;
    c.setTarget(target);
    c.command = op == Op::Inquiry ? kCmdInquiry : op == Op::ReportLuns ? kCmdReportLuns : kCmdReadCapacity;
    // REPORT LUNS carries no LUN argument. It is recorded as LUN 0, so faults set on LUN 0 match
    // it.
    if (op == Op::ReportLuns) {
        c.hasLun = true;
        c.lun = 0;
    }
    if (port < 0) {
        const PortRef *r = sanFindPort(san, target);
        return c.status(r && r->kind != PortKind::Target && portSeeing(a, target) >= 0 ? HBA_STATUS_ERROR_NOT_A_TARGET
                                                                                      : HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    c.setPort(a.ports[port].info.portWWN);
    // Comes before the target checks, so a fault can answer even for a WWN this port does not
    // discover.
    if (const Fault *f = c.fault()) {
        // A fault with sense data looks like a device error: the sense bytes go into the caller's
        // buffer and the SCSI status becomes 2, CHECK CONDITION. The HBA status still comes from
        // the fault.
        if (f->hasSense) {
            ScsiResult r = scsiCheck(f->key, f->asc, f->ascq);
            io.senseLen = scsiSense(r, io.sense, io.senseCap);
            io.scsiStatus = 2;
            c.out("sense", "%02x/%02x/%02x", f->key, f->asc, f->ascq);
        }
        return c.status(f->status);
    }
    const PortRef *r = sanFindPort(san, target);
    // Existing somewhere in the SAN is not enough: a target that this port does not discover is an
    // illegal WWN.
    if (!a.ports[port].discoveredIndex.count(target) || !r)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    if (r->kind != PortKind::Target)
        return c.status(HBA_STATUS_ERROR_NOT_A_TARGET);
    // Placed after the WWN checks, so wrong WWNs get their proper errors in random mode too.
    if (s.random) {
        uint32_t st = randomStatus();
        if (st == HBA_STATUS_OK) {
            // A length from 0 to the buffer size, both included, and at most 65536: alloc = 36
            // draws modulo 37. An empty buffer gives 0, so nothing is written past it.
            io.dataLen = io.alloc ? nextRandom() % (std::min<size_t>(io.alloc, 65536) + 1) : 0;
            randomBytes(io.rsp, io.dataLen);
        } else if (st == HBA_STATUS_SCSI_CHECK_CONDITION) {
            // The sense length is drawn the same way, within the sense buffer.
            io.senseLen = io.senseCap ? nextRandom() % (io.senseCap + 1) : 0;
            randomBytes(io.sense, io.senseLen);
            io.scsiStatus = 2;
        }
        c.out("random", "%zu", io.dataLen);
        return c.status(st);
    }
    const Target &t = san.targets[r->a];
    ScsiResult res;
    switch (op) {
    case Op::Inquiry: res = scsiInquiry(san, t, r->b, lun, cdb1, page, io.rsp, io.alloc); break;
    case Op::ReportLuns: res = scsiReportLuns(t, io.rsp, io.alloc); break;
    default: res = scsiReadCapacity(san, t, lun, io.rsp, io.alloc); break;
    }
    io.scsiStatus = res.status;
    // On a check condition dataLen stays 0 and the caller gets sense bytes instead. The HBA status
    // and the SCSI status both report it.
    if (res.status == 2) {
        io.senseLen = scsiSense(res, io.sense, io.senseCap);
        c.out("sense", "%02x/%02x/%02x", res.key, res.asc, res.ascq);
        return c.status(HBA_STATUS_SCSI_CHECK_CONDITION);
    }
    io.dataLen = res.length;
    return c.status(HBA_STATUS_OK);
}

// V2 form: port and target named, sizes in and out.
HBA_STATUS scsiV2(Call &c, HBA_HANDLE handle, HBA_WWN hbaPort, HBA_WWN target, Op op, uint64_t lun, uint8_t cdb1,
                  uint8_t page, void *rsp, HBA_UINT32 *rspSize, HBA_UINT8 *scsiStatus, void *sense,
                  HBA_UINT32 *senseSize)
{
    // A null adapter is acted on only after the arguments are logged, so a failing call leaves a
    // full log line.
    Adapter *a = adapterOf(handle, c);
    c.wwn("port", wwnOf(hbaPort));
    c.wwn("wwn", wwnOf(target));
    if (op != Op::ReportLuns)
        c.arg("lun", "%016llx", static_cast<unsigned long long>(lun));
    if (op == Op::Inquiry) {
        c.arg("cdb1", "0x%02x", cdb1);
        c.arg("page", "0x%02x", page);
    }
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    c.arg("sensesize", "%u", senseSize ? *senseSize : 0);
    if (!a)
        return noHandle(c);
    // A null buffer is accepted if its size is 0, which lets a caller skip data or sense. The two
    // sizes and the status byte have to be there.
    if (!rspSize || (!rsp && *rspSize) || !scsiStatus || !senseSize || (!sense && *senseSize))
        return c.status(HBA_STATUS_ERROR_ARG);
    int port = portIndexOf(*a, wwnOf(hbaPort));
    if (port < 0) {
        c.setTarget(wwnOf(target));
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    size_t alloc = *rspSize;
    // The INQUIRY command has a 16-bit allocation length, so a larger buffer counts as 65535
    // bytes.
    if (op == Op::Inquiry)
        alloc = std::min<size_t>(alloc, 0xFFFF);
    ScsiIo io{static_cast<uint8_t *>(rsp), alloc, static_cast<uint8_t *>(sense), *senseSize};
    // False for REPORT LUNS here; scsiCommand() then records LUN 0 itself.
    c.hasLun = op != Op::ReportLuns;
    c.lun = lun;
    // EVPD is bit 0 of CDB byte 1, so 0x01 and 0x03 both count as 1. Other commands keep -1, which
    // a fault with an evpd condition does not match.
    c.evpd = op == Op::Inquiry ? (cdb1 & 1) : -1;
    c.page = op == Op::Inquiry ? page : -1;
    // Whatever the outcome, the results are copied out below, so a command that failed without
    // data sets the response size to 0.
    HBA_STATUS st = scsiCommand(c, *a, port, wwnOf(target), op, lun, cdb1, page, io);
    *rspSize = static_cast<HBA_UINT32>(io.dataLen);
    *senseSize = static_cast<HBA_UINT32>(io.senseLen);
    *scsiStatus = io.scsiStatus;
    return st;
}

// V1 form: the adapter's first port that discovers the target is used.
HBA_STATUS scsiV1(Call &c, HBA_HANDLE handle, HBA_WWN target, Op op, uint64_t lun, uint8_t cdb1, uint8_t page,
                  void *rsp, HBA_UINT32 rspSize, void *sense, HBA_UINT32 senseSize)
{
    Adapter *a = adapterOf(handle, c);
    Wwn t = wwnOf(target);
    // The V1 calls name no port, so the target picks it; -1 means that no port of the adapter
    // discovers the target.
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
    // The rule of the V2 form: a null buffer needs a zero size.
    if ((!rsp && rspSize) || (!sense && senseSize))
        return c.status(HBA_STATUS_ERROR_ARG);
    size_t alloc = rspSize;
    if (op == Op::Inquiry)
        alloc = std::min<size_t>(alloc, 0xFFFF);
    ScsiIo io{static_cast<uint8_t *>(rsp), alloc, static_cast<uint8_t *>(sense), senseSize};
    c.hasLun = op != Op::ReportLuns;
    c.lun = lun;
    c.evpd = op == Op::Inquiry ? (cdb1 & 1) : -1;
    c.page = op == Op::Inquiry ? page : -1;
    // io ends with this function, so the data length, sense length and SCSI status do not reach a
    // V1 caller. The HBA status is all it gets besides the bytes in its buffers.
    return scsiCommand(c, *a, port, t, op, lun, cdb1, page, io);
}

// CT through adapter port `port`; `rspSize` in: buffer size, out: written.
HBA_STATUS ctCommand(Call &c, const Adapter &a, int port, const void *req, HBA_UINT32 reqSize, void *rsp,
                     HBA_UINT32 &rspSize)
{
    State &s = g();
    const San &san = *s.san;
    const uint8_t *q = static_cast<const uint8_t *>(req);
    uint16_t code = reqSize >= 10 ? static_cast<uint16_t>(q[8] << 8 | q[9]) : 0;
    if (port >= 0)
        c.wwn("port", a.ports[port].info.portWWN);
    c.arg("cmd", "0x%04x", code);
    c.arg("reqsize", "%u", reqSize);
    c.arg("rspsize", "%u", rspSize);
    // 16 bytes is the basic CT header; a shorter request cannot be answered.
    if (!req || !rsp || reqSize < 16) {
        rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ARG);
    }
    // The command code is bytes 8 and 9, high byte first: 01h 71h is 0x0171. The base is added
    // because CT, SCSI and RNID commands share this one field.
    c.command = kCmdCtBase + code;
    // The eight bytes after the header are taken as a WWN whatever the command is, so a fault can
    // be tied to the port or node a query names.
    if (reqSize >= 24)
        c.setTarget(wwnFromBytes(q + 16));
    if (port >= 0)
        c.setPort(a.ports[port].info.portWWN);
    uint8_t *out = static_cast<uint8_t *>(rsp);
    if (const Fault *f = c.fault()) {
        // A CT reject is a delivered answer: the reject is in the response, and the HBA status
        // stays OK unless the fault sets one.
        if (f->hasCt) {
            // rspSize is still the buffer size here; the next line turns it into the length of the
            // answer.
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
    // Name services belong to a fabric, so a port outside one gets an error. The V1 call lands
    // here with -1 when no port of its adapter is in a fabric.
    if (port < 0 || a.ports[port].info.fabric < 0) {
        rspSize = 0;
        return c.status(HBA_STATUS_ERROR);
    }
    if (s.random) {
        uint32_t st = randomStatus();
        size_t n = rspSize ? nextRandom() % (std::min<size_t>(rspSize, 65536) + 1) : 0;
        randomBytes(out, n);
        // With room for the response code, three of four draws make it plausible: k = 0 or 1
        // writes 8002h (accept), k = 2 writes 8001h (reject), and k = 3 leaves random bytes.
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
    // The fabric index limits the answer to the fabric of the sending port.
    CtResult r = ctServe(san, static_cast<uint32_t>(a.ports[port].info.fabric), q, reqSize, out, rspSize);
    rspSize = static_cast<HBA_UINT32>(r.length);
    c.out("ct", "0x%04x", r.code);
    // A reject is still a successful pass-through, so the status below is OK and the reason goes
    // to the log.
    if (r.code != 0x8002) {
        c.out("reason", "0x%02x", r.reason);
        c.out("explanation", "0x%02x", r.explanation);
    }
    return c.status(HBA_STATUS_OK);
}

// The first port of the adapter that is in a fabric (V1 CT), or -1.
int fabricPort(const Adapter &a)
{
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].info.fabric >= 0)
            return static_cast<int>(i);
    return -1;
}

// Shared by both RNID calls. Once the pointers are checked, a path without an answer sets the size
// to 0, so the caller does not take old bytes for data.
HBA_STATUS rnidCommand(Call &c, const Adapter &a, int port, Wwn dest, uint32_t format, void *rsp,
                       HBA_UINT32 *rspSize)
{
    State &s = g();
    c.setTarget(dest);
    c.command = kCmdRnid;
    if (!rsp || !rspSize)
        return c.status(HBA_STATUS_ERROR_ARG);
    // Saved because *rspSize is overwritten with the result on the paths below.
    HBA_UINT32 cap = *rspSize;
    if (port < 0) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    c.setPort(a.ports[port].info.portWWN);
    if (const Fault *f = c.fault()) {
        *rspSize = 0;
        return c.status(f->status);
    }
    // The destination must be in this port's discovery list, as with SCSI commands.
    if (!a.ports[port].discoveredIndex.count(dest)) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    if (s.random) {
        uint32_t st = randomStatus();
        size_t n = cap ? nextRandom() % (std::min<size_t>(cap, 65536) + 1) : 0;
        randomBytes(static_cast<uint8_t *>(rsp), n);
        *rspSize = static_cast<HBA_UINT32>(n);
        c.out("random", "%zu", n);
        return c.status(st);
    }
    size_t len = 0;
    uint16_t flags = 0;
    // No answer for this destination and format is reported as a rejected link service.
    if (!rnidAnswer(*s.san, dest, format, static_cast<uint8_t *>(rsp), cap, len, &flags)) {
        *rspSize = 0;
        return c.status(HBA_STATUS_ERROR_ELS_REJECT);
    }
    *rspSize = static_cast<HBA_UINT32>(len);
    c.out("size", "%zu", len);
    c.out("flags", "0x%04x", flags);
    return c.status(HBA_STATUS_OK);
}

// Counts the way disk names do, with no zero digit: 0 is sda, 25 sdz, 26 sdaa and 702 sdaaa. For
// 26, k starts at 27; the first round takes 26 % 26 = 'a' and leaves 1, the second gives another
// 'a' and ends.
std::string deviceName(uint32_t n)
{
    std::string s;
    // 64 bits, so that adding 1 to the largest n does not wrap to 0 and give an empty name.
    uint64_t k = static_cast<uint64_t>(n) + 1;
    while (k > 0) {
        // Taking 1 off in each round is what makes "aa" follow "z".
        k--;
        s.insert(s.begin(), static_cast<char>('a' + k % 26));
        k /= 26;
    }
    return "/dev/sd" + s;
}

// Calls `fn(mapping, target)` for each mapping of a port, in order, until
// it returns false. Auto mappings are made on the fly.
template <typename Fn>
void forEachMapping(const San &san, const AdapterPort &p, Fn fn)
{
    // Mappings listed in the file are passed on as stored.
    if (!p.autoMappings) {
        for (const Mapping &m : p.mappings)
            if (!fn(m))
                return;
        return;
    }
    // One object is refilled for each step, so fn must copy what it wants to keep.
    Mapping m;
    // Counts LUNs over all targets of the port; added to autoDeviceBase it gives each mapping its
    // own device name.
    uint32_t k = 0;
    uint32_t scsiTarget = 0;
    for (Wwn w : p.discovered) {
        const PortRef *r = sanFindPort(san, w);
        if (r->kind != PortKind::Target)
            continue;
        const Target &t = san.targets[r->a];
        m.target = w;
        m.targetIndex = r->a;
        m.targetPort = r->b;
        m.scsiBus = 0;
        // Goes up even for a target without LUNs, which keeps the numbers in line with those
        // mappings() gives to listed entries.
        m.scsiTarget = scsiTarget++;
        for (uint32_t li = 0; li < t.luns.size(); li++, k++) {
            m.lunIndex = li;
            m.scsiLun = lunNumber(t.luns[li].lun);
            // With a base of 3, the first LUN of this port becomes /dev/sdd.
            m.osDeviceName = deviceName(p.autoDeviceBase + k);
            if (!fn(m))
                return;
        }
    }
}

// A template because the V1 and V2 entries are different types that both have ScsiId and FcpId.
// The LUID of a V2 entry is not touched; fillLuid() writes it.
template <typename Entry>
void fillEntry(const San &san, const Mapping &m, Entry &e)
{
    std::memset(&e.ScsiId, 0, sizeof e.ScsiId);
    std::memset(&e.FcpId, 0, sizeof e.FcpId);
    copyText(e.ScsiId.OSDeviceName, sizeof e.ScsiId.OSDeviceName, m.osDeviceName);
    e.ScsiId.ScsiBusNumber = m.scsiBus;
    e.ScsiId.ScsiTargetNumber = m.scsiTarget;
    e.ScsiId.ScsiOSLun = m.scsiLun;
    // The indexes were set when the mapping was made and stay right because targets and LUNs do
    // not change after the load.
    const Target &t = san.targets[m.targetIndex];
    const PortInfo &pi = t.ports[m.targetPort].info;
    e.FcpId.FcId = pi.fcId;
    e.FcpId.NodeWWN = hbaWwn(pi.nodeWWN);
    e.FcpId.PortWWN = hbaWwn(pi.portWWN);
    e.FcpId.FcpLun = static_cast<HBA_UINT64>(t.luns[m.lunIndex].lun);
}

// Clears the buffer first, so an identifier shorter than the field is followed by zeros.
void fillLuid(const San &san, const Mapping &m, HBA_FCPSCSIENTRYV2 &e)
{
    std::memset(&e.LUID, 0, sizeof e.LUID);
    const Target &t = san.targets[m.targetIndex];
    lunIdentifier(san, t, t.luns[m.lunIndex], reinterpret_cast<uint8_t *>(e.LUID.buffer), sizeof e.LUID.buffer);
}

// Random mapping answer: a status, a count and entry bytes.
HBA_STATUS randomMapping(Call &c, HBA_UINT32 &count, void *entries, size_t entrySize)
{
    // Saved because count is both the capacity coming in and the result going out.
    uint32_t cap = count;
    uint32_t st = randomStatus();
    // Makes the "buffer too small" answer frequent, as callers have to handle it with a second
    // call.
    if (nextRandom() % 4 == 0)
        st = HBA_STATUS_ERROR_MORE_DATA;
    uint32_t n = static_cast<uint32_t>(nextRandom() % (std::min<uint32_t>(cap, 4096) + 1));
    // The count must exceed the capacity to fit that status: with room for 10 entries it is 11 to
    // 4106.
    if (st == HBA_STATUS_ERROR_MORE_DATA)
        n = cap + 1 + static_cast<uint32_t>(nextRandom() % 4096);
    // min(n, cap) keeps the bytes within the caller's array even when the reported count is
    // larger.
    randomBytes(static_cast<uint8_t *>(entries), std::min(n, cap) * entrySize);
    count = n;
    c.out("random", "%u", n);
    return c.status(st);
}

// The answer for calls the simulator does not carry out. The handle and the faults are still
// checked, so a SAN file can give such a call another status. It takes the lock itself; a wrapper
// that locked first would deadlock, since std::mutex is not recursive.
HBA_STATUS unsupported(const char *fn, HBA_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c(fn);
    if (!adapterOf(handle, c))
        return noHandle(c);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
}

// The same for calls without a handle. No adapter is recorded, so faults limited to an adapter do
// not match.
HBA_STATUS unsupportedNoHandle(const char *fn)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c(fn);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
}

} // namespace

// Works without a loaded library and does not ask for faults.
HBA_UINT32 GetVersion()
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetVersion");
    c.out("version", "%d", HBA_LIBVERSION);
    return HBA_LIBVERSION;
}

// The first call reads the environment and builds the SAN; nested calls only count. Each success
// needs its own FreeLibrary().
HBA_STATUS LoadLibrary()
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    // The environment is not read again here, so a changed FCSIM_SAN takes effect only after the
    // last free and a new load.
    if (s.loads > 0) {
        Call c("LoadLibrary");
        c.arg("again", "%d", s.loads);
        s.loads++;
        return c.status(HBA_STATUS_OK);
    }
    const char *sanPath = std::getenv("FCSIM_SAN");
    const char *logPath = std::getenv("FCSIM_LOG");
    const char *seed = std::getenv("FCSIM_RANDOM");
    // Opened before the Call below, whose constructor looks at logFd to decide whether to log. The
    // other way round, this call would take the environment path.
    if (logPath && *logPath)
        s.logFd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // From here the kept descriptor alone decides; if the open failed, later calls are not logged.
    s.logFromEnv = false;
    Call c("LoadLibrary");
    c.arg("san", "%s", sanPath && *sanPath ? sanPath : "default");
    std::string error;
    // An empty FCSIM_SAN counts as unset and selects the built-in SAN.
    San *san = (sanPath && *sanPath) ? sanLoadFile(sanPath, error)
                                     : sanLoadText(sanDefaultText(), "built-in default SAN", error);
    if (!san) {
        // The API returns just a status, so the loader's message goes to stderr.
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        // loads stays 0 and san stays null, so the next LoadLibrary() tries again from the start.
        c.status(HBA_STATUS_ERROR);
        return HBA_STATUS_ERROR;
    }
    s.san = san;
    s.loads = 1;
    s.handles.clear();
    // A non-empty FCSIM_RANDOM turns random answers on. Text that is not a number parses as 0 and
    // still counts as a seed.
    s.random = seed && *seed;
    s.rng = s.random ? std::strtoull(seed, nullptr, 10) : 0;
    c.out("adapters", "%zu", san->adapters.size());
    if (s.random)
        c.out("random", "%s", seed);
    return c.status(HBA_STATUS_OK);
}

// Undoes one load. The last one destroys the SAN, which ends open handles and the pointers into
// it.
HBA_STATUS FreeLibrary()
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    HBA_STATUS st;
    {
        // The block ends the Call, and so writes its log line, before the descriptor is closed
        // below.
        Call c("FreeLibrary");
        if (s.loads == 0)
            return c.status(HBA_STATUS_ERROR);
        st = c.status(HBA_STATUS_OK);
    }
    if (--s.loads == 0) {
        sanDestroy(s.san);
        s.san = nullptr;
        // The handles hold adapter indexes of the destroyed SAN and must not be applied to the
        // next one.
        s.handles.clear();
        s.random = false;
        if (s.logFd >= 0)
            close(s.logFd);
        s.logFd = -1;
        // Back to the per-call lookup, so calls made after the last free can still be logged.
        s.logFromEnv = true;
    }
    return st;
}

HBA_UINT32 GetNumberOfAdapters()
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetNumberOfAdapters");
    // There is no status to return, so an unloaded library shows as 0 adapters.
    HBA_UINT32 n = s.san ? static_cast<HBA_UINT32>(s.san->adapters.size()) : 0;
    c.out("count", "%u", n);
    return n;
}

HBA_STATUS GetAdapterName(HBA_UINT32 index, char *name)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetAdapterName");
    c.arg("index", "%u", index);
    if (!s.san)
        return c.status(HBA_STATUS_ERROR);
    // Set before fault() so that faults naming this adapter match. A bad index leaves it unknown,
    // and general faults can still answer.
    if (index < s.san->adapters.size())
        c.adapter = static_cast<int>(index);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (index >= s.san->adapters.size())
        return c.status(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!name)
        return c.status(HBA_STATUS_ERROR_ARG);
    // The call has no size argument: the caller must supply 256 bytes, and all of them are
    // written.
    copyText(name, 256, s.san->adapters[index].name);
    c.out("name", "%s", s.san->adapters[index].name.c_str());
    return c.status(HBA_STATUS_OK);
}

namespace {

// Picks the next free number in 1 to 0xFFFF, or returns 0 when all are in use.
HBA_HANDLE newHandle(uint32_t adapter)
{
    State &s = g();
    // Also guarantees that the search below ends, since at least one number is then free.
    if (s.handles.size() >= 0xFFFF)
        return 0;
    while (s.handles.count(s.nextHandle) || s.nextHandle == 0)
        s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    HBA_HANDLE h = s.nextHandle;
    // Moves on even past numbers that have been closed, so a stale handle is not given to a new
    // adapter at once. After 0xFFFF it returns to 1.
    s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    s.handles.emplace(h, adapter);
    return h;
}

} // namespace

HBA_HANDLE OpenAdapter(char *name)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("OpenAdapter");
    c.arg("name", "%s", name ? name : "(null)");
    // This call has no status; each kind of failure comes back as handle 0.
    if (!s.san || !name) {
        c.out("handle", "0");
        return 0;
    }
    int index = -1;
    for (size_t i = 0; i < s.san->adapters.size(); i++)
        if (s.san->adapters[i].name == name)
            index = static_cast<int>(i);
    c.adapter = index;
    // fault() runs first, so an attempt with an unknown name also counts for the faults it
    // matches. The fault's own status cannot be returned here.
    if (c.fault() || index < 0) {
        c.out("handle", "0");
        return 0;
    }
    HBA_HANDLE h = newHandle(static_cast<uint32_t>(index));
    c.out("handle", "%u", h);
    return h;
}

HBA_STATUS OpenAdapterByWWN(HBA_HANDLE *handle, HBA_WWN wwn)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("OpenAdapterByWWN");
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    if (!s.san)
        return c.status(HBA_STATUS_ERROR);
    if (!handle)
        return c.status(HBA_STATUS_ERROR_ARG);
    *handle = 0;
    int found = -1;
    int matches = 0;
    for (size_t i = 0; i < s.san->adapters.size(); i++) {
        const Adapter &a = s.san->adapters[i];
        // A node WWN or the WWN of one of its ports identifies the adapter.
        bool hit = a.nodeWWN == w || portIndexOf(a, w) >= 0;
        if (hit) {
            if (found < 0)
                found = static_cast<int>(i);
            // Counts adapters, not WWNs: one that matches by both node and port counts once. A WWN
            // shared by two adapters gives 2 and is refused below.
            matches++;
        }
    }
    // With several matches the first is the one faults see.
    c.adapter = found;
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (found < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    if (matches > 1)
        return c.status(HBA_STATUS_ERROR_AMBIGUOUS_WWN);
    *handle = newHandle(static_cast<uint32_t>(found));
    // newHandle() returns 0 when the handle numbers are used up.
    if (*handle == 0)
        return c.status(HBA_STATUS_ERROR);
    c.out("handle", "%u", *handle);
    return c.status(HBA_STATUS_OK);
}

void CloseAdapter(HBA_HANDLE handle)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("CloseAdapter");
    c.arg("handle", "%u", handle);
    // An unknown handle is harmless and shows only in the log, since the call returns nothing.
    bool known = s.handles.erase(handle) > 0;
    c.out("closed", "%d", known ? 1 : 0);
}

// Shows the order most handle calls follow: handle, fault, arguments, then the answer. A fault
// therefore also answers a call with a null pointer.
HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attrs)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetAdapterAttributes");
    Adapter *a = adapterOf(handle, c);
    if (!a)
        return noHandle(c);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!attrs)
        return c.status(HBA_STATUS_ERROR_ARG);
    // Clears the structure first, so members not set below read as zero.
    std::memset(attrs, 0, sizeof *attrs);
    copyText(attrs->Manufacturer, sizeof attrs->Manufacturer, a->manufacturer);
    copyText(attrs->SerialNumber, sizeof attrs->SerialNumber, a->serialNumber);
    copyText(attrs->Model, sizeof attrs->Model, a->model);
    copyText(attrs->ModelDescription, sizeof attrs->ModelDescription, a->modelDescription);
    attrs->NodeWWN = hbaWwn(a->nodeWWN);
    copyText(attrs->NodeSymbolicName, sizeof attrs->NodeSymbolicName, a->nodeSymbolicName);
    copyText(attrs->HardwareVersion, sizeof attrs->HardwareVersion, a->hardwareVersion);
    copyText(attrs->DriverVersion, sizeof attrs->DriverVersion, a->driverVersion);
    copyText(attrs->OptionROMVersion, sizeof attrs->OptionROMVersion, a->optionROMVersion);
    copyText(attrs->FirmwareVersion, sizeof attrs->FirmwareVersion, a->firmwareVersion);
    attrs->VendorSpecificID = a->vendorSpecificID;
    attrs->NumberOfPorts = static_cast<HBA_UINT32>(a->ports.size());
    copyText(attrs->DriverName, sizeof attrs->DriverName, a->driverName);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES *attrs)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetAdapterPortAttributes");
    Adapter *a = adapterOf(handle, c);
    c.arg("index", "%u", port);
    if (!a)
        return noHandle(c);
    // A port outside the range stays unknown, so faults tied to a port cannot match it. The index
    // itself is checked after the fault.
    if (port < a->ports.size())
        c.setPort(a->ports[port].info.portWWN);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (port >= a->ports.size())
        return c.status(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!attrs)
        return c.status(HBA_STATUS_ERROR_ARG);
    const AdapterPort &p = a->ports[port];
    fillPort(*g().san, p.info, static_cast<uint32_t>(p.discovered.size()), attrs);
    // Logged late, but wwn() adds to the argument part, so it still appears before the arrow.
    c.wwn("port", p.info.portWWN);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS *stats)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetPortStatistics");
    Adapter *a = adapterOf(handle, c);
    c.arg("index", "%u", port);
    if (!a)
        return noHandle(c);
    if (port < a->ports.size())
        c.setPort(a->ports[port].info.portWWN);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (port >= a->ports.size())
        return c.status(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!stats)
        return c.status(HBA_STATUS_ERROR_ARG);
    const AdapterPort &p = a->ports[port];
    // A port without counters gives an error instead of a block of zeros.
    if (!p.statsAvailable)
        return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
    // One copy is enough because the layout check at the top ties the size of the structure to the
    // counters.
    std::memcpy(stats, p.stats, sizeof *stats);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES *attrs)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetDiscoveredPortAttributes");
    Adapter *a = adapterOf(handle, c);
    c.arg("index", "%u", port);
    c.arg("discovered", "%u", discovered);
    if (!a)
        return noHandle(c);
    // Both indexes are tested before use, so port and target faults can match wherever the indexes
    // are good.
    if (port < a->ports.size()) {
        c.setPort(a->ports[port].info.portWWN);
        if (discovered < a->ports[port].discovered.size())
            c.setTarget(a->ports[port].discovered[discovered]);
    }
    if (const Fault *f = c.fault())
        return c.status(f->status);
    // The port is tested first; otherwise the second test would read outside the ports.
    if (port >= a->ports.size() || discovered >= a->ports[port].discovered.size())
        return c.status(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!attrs)
        return c.status(HBA_STATUS_ERROR_ARG);
    Wwn w = a->ports[port].discovered[discovered];
    // The result is not needed: the loader lets only known WWNs into the discovery lists.
    remotePortAttributes(*g().san, w, attrs);
    c.wwn("wwn", w);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES *attrs)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetPortAttributesByWWN");
    Adapter *a = adapterOf(handle, c);
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    if (!a)
        return noHandle(c);
    c.setTarget(w);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!attrs)
        return c.status(HBA_STATUS_ERROR_ARG);
    // The adapter's own ports need no discovery and report their discovery count.
    int own = portIndexOf(*a, w);
    if (own >= 0) {
        const AdapterPort &p = a->ports[own];
        fillPort(*g().san, p.info, static_cast<uint32_t>(p.discovered.size()), attrs);
        return c.status(HBA_STATUS_OK);
    }
    // A remote port counts only if some port of this adapter discovers it, even when the SAN
    // contains it.
    if (portSeeing(*a, w) < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    remotePortAttributes(*g().san, w, attrs);
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN port, void *req, HBA_UINT32 reqSize, void *rsp,
                            HBA_UINT32 *rspSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendCTPassThruV2");
    Adapter *a = adapterOf(handle, c);
    if (!a) {
        // ctCommand() logs the port on the normal path, so the early returns have to do it
        // themselves.
        c.wwn("port", wwnOf(port));
        return noHandle(c);
    }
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
    // Passed by reference: the caller's buffer size goes in, the written length comes out.
    return ctCommand(c, *a, index, req, reqSize, rsp, *rspSize);
}

// True while FCSIM_NO_CT_V2 is set and not empty. It reads the environment on each call and
// touches no shared state, so it needs no lock.
bool CtPassThruV2Missing()
{
    const char *missing = std::getenv("FCSIM_NO_CT_V2");
    return missing != nullptr && *missing != '\0';
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void *req, HBA_UINT32 reqSize, void *rsp, HBA_UINT32 rspSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendCTPassThru");
    Adapter *a = adapterOf(handle, c);
    if (!a)
        return noHandle(c);
    // A local copy takes the length that ctCommand() writes back.
    HBA_UINT32 size = rspSize;
    HBA_STATUS st = ctCommand(c, *a, fabricPort(*a), req, reqSize, rsp, size);
    // The V1 call has no size out: the rest of the buffer is left as it was.
    return st;
}

// The SAN is read at load and not again, so this call and the next leave nothing but a log line.
void RefreshAdapterConfiguration()
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("RefreshAdapterConfiguration");
}

void RefreshInformation(HBA_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("RefreshInformation");
    c.arg("handle", "%u", handle);
}

// Clears the counters in the shared model, so each handle on this adapter sees them at zero until
// the library is loaded anew.
void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ResetStatistics");
    Adapter *a = adapterOf(handle, c);
    c.arg("index", "%u", port);
    if (!a || port >= a->ports.size())
        return;
    for (int64_t &v : a->ports[port].stats)
        if (v != -1)
            v = 0;
}

// The simulator has no event queue, so a good call reports 0 events and leaves the event buffer
// alone.
HBA_STATUS GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetEventBuffer");
    if (!adapterOf(handle, c))
        return noHandle(c);
    (void)events;
    if (!count)
        return c.status(HBA_STATUS_ERROR_ARG);
    *count = 0;
    return c.status(HBA_STATUS_OK);
}

// The data is stored with the adapter, not the handle, so it survives closing and is seen through
// other handles. The WWN in the caller's structure is not taken.
HBA_STATUS SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SetRNIDMgmtInfo");
    Adapter *a = adapterOf(handle, c);
    if (!a)
        return noHandle(c);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!info)
        return c.status(HBA_STATUS_ERROR_ARG);
    a->mgmt.unittype = info->unittype;
    a->mgmt.portId = info->PortId;
    a->mgmt.attachedNodes = info->NumberOfAttachedNodes;
    a->mgmt.ipVersion = info->IPVersion;
    a->mgmt.udpPort = info->UDPPort;
    std::memcpy(a->mgmt.ipAddress, info->IPAddress, 16);
    a->mgmt.flags = info->TopologyDiscoveryFlags;
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetRNIDMgmtInfo");
    Adapter *a = adapterOf(handle, c);
    if (!a)
        return noHandle(c);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!info)
        return c.status(HBA_STATUS_ERROR_ARG);
    std::memset(info, 0, sizeof *info);
    // Comes from the adapter, so it stays right whatever a caller passed to SetRNIDMgmtInfo().
    info->wwn = hbaWwn(a->nodeWWN);
    info->unittype = a->mgmt.unittype;
    info->PortId = a->mgmt.portId;
    info->NumberOfAttachedNodes = a->mgmt.attachedNodes;
    info->IPVersion = a->mgmt.ipVersion;
    info->UDPPort = a->mgmt.udpPort;
    std::memcpy(info->IPAddress, a->mgmt.ipAddress, 16);
    info->TopologyDiscoveryFlags = a->mgmt.flags;
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS SendRNIDV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN dest, HBA_UINT32 destFcId, HBA_UINT32 format,
                      void *rsp, HBA_UINT32 *rspSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendRNIDV2");
    Adapter *a = adapterOf(handle, c);
    c.wwn("port", wwnOf(port));
    Wwn d = wwnOf(dest);
    c.wwn("wwn", d);
    c.arg("fcid", "0x%06x", destFcId);
    c.arg("format", "0x%02x", format);
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    if (!a)
        return noHandle(c);
    int index = portIndexOf(*a, wwnOf(port));
    // A zero WWN names the destination by its address identifier.
    if (d == 0 && index >= 0)
        for (Wwn w : a->ports[index].discovered) {
            // If no discovered port has that address, d stays 0 and rnidCommand() handles it like
            // another undiscovered WWN.
            const PortInfo *pi = sanPortInfo(*g().san, w);
            if (pi && pi->fcId == destFcId)
                d = w;
        }
    return rnidCommand(c, *a, index, d, format, rsp, rspSize);
}

HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void *rsp, HBA_UINT32 *rspSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendRNID");
    Adapter *a = adapterOf(handle, c);
    Wwn w = wwnOf(wwn);
    c.wwn("wwn", w);
    c.arg("type", "%d", static_cast<int>(type));
    c.arg("size", "%u", rspSize ? *rspSize : 0);
    if (!a)
        return noHandle(c);
    // A port WWN is used as it is; a node WWN has to be turned into one of its ports, since
    // discovery lists hold port WWNs.
    Wwn dest = w;
    if (type == NODE_WWN) {
        // The first discovered port of that node.
        dest = 0;
        for (const AdapterPort &p : a->ports)
            for (Wwn x : p.discovered) {
                const PortInfo *pi = sanPortInfo(*g().san, x);
                if (!dest && pi && pi->nodeWWN == w)
                    dest = x;
            }
        // Falls back to the given WWN, so the check in rnidCommand() and the faults see what the
        // caller named.
        if (!dest)
            dest = w;
    }
    // The V1 call has no format argument and asks for 0xDF. If no port discovers the destination,
    // portSeeing() gives -1, which rnidCommand() answers as an illegal WWN.
    return rnidCommand(c, *a, portSeeing(*a, dest), dest, 0xDF, rsp, rspSize);
}

// In this group the unnamed parameters are ignored, so no response buffer or size is written;
// callers have to go by the status.
HBA_STATUS SendRPL(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_UINT32, void *, HBA_UINT32 *)
{
    return unsupported("SendRPL", h);
}
HBA_STATUS SendRPS(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_WWN, HBA_UINT32, void *, HBA_UINT32 *)
{
    return unsupported("SendRPS", h);
}
HBA_STATUS SendSRL(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT32, void *, HBA_UINT32 *)
{
    return unsupported("SendSRL", h);
}
HBA_STATUS SendRLS(HBA_HANDLE h, HBA_WWN, HBA_WWN, void *, HBA_UINT32 *)
{
    return unsupported("SendRLS", h);
}
HBA_STATUS SendLIRR(HBA_HANDLE h, HBA_WWN, HBA_WWN, HBA_UINT8, HBA_UINT8, void *, HBA_UINT32 *)
{
    return unsupported("SendLIRR", h);
}
HBA_STATUS GetFC4Statistics(HBA_HANDLE h, HBA_WWN, HBA_UINT8, HBA_FC4STATISTICS *)
{
    return unsupported("GetFC4Statistics", h);
}
HBA_STATUS GetFCPStatistics(HBA_HANDLE h, const HBA_SCSIID *, HBA_FC4STATISTICS *)
{
    return unsupported("GetFCPStatistics", h);
}

// Returns the mappings of all ports of the adapter in one list, in port order.
HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetFcpTargetMapping");
    Adapter *a = adapterOf(handle, c);
    c.arg("entries", "%u", mapping ? mapping->NumberOfEntries : 0);
    if (!a)
        return noHandle(c);
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!mapping)
        return c.status(HBA_STATUS_ERROR_ARG);
    if (s.random)
        return randomMapping(c, mapping->NumberOfEntries, mapping->entry, sizeof(HBA_FCPSCSIENTRY));
    // Saved, because NumberOfEntries is overwritten with the total below.
    uint32_t cap = mapping->NumberOfEntries;
    uint64_t total = 0;
    // Summed from the stored counts, so the full number is known even when the walk below stops
    // early.
    for (const AdapterPort &p : a->ports)
        total += p.mappingCount;
    uint32_t k = 0;
    for (const AdapterPort &p : a->ports)
        forEachMapping(*s.san, p, [&](const Mapping &m) {
            // Ends the walk of the current port. k is shared, so each later port stops at its
            // first mapping too.
            if (k >= cap)
                return false;
            fillEntry(*s.san, m, mapping->entry[k++]);
            return true;
        });
    // Holds the full number even if fewer entries fit: with room for 2 of 5, two are written, the
    // count says 5 and the status is MORE_DATA. A caller can ask with 0 entries, then allocate and
    // call again.
    mapping->NumberOfEntries = static_cast<HBA_UINT32>(total);
    if (total > cap) {
        c.out("needed", "%llu", static_cast<unsigned long long>(total));
        return c.status(HBA_STATUS_ERROR_MORE_DATA);
    }
    c.out("returned", "%llu", static_cast<unsigned long long>(total));
    return c.status(HBA_STATUS_OK);
}

HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN port, HBA_FCPTARGETMAPPINGV2 *mapping)
{
    State &s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    Call c("GetFcpTargetMappingV2");
    Adapter *a = adapterOf(handle, c);
    c.wwn("port", wwnOf(port));
    c.arg("entries", "%u", mapping ? mapping->NumberOfEntries : 0);
    if (!a)
        return noHandle(c);
    int index = portIndexOf(*a, wwnOf(port));
    // An unknown port is not recorded, so faults tied to a port do not match it.
    if (index >= 0)
        c.setPort(wwnOf(port));
    if (const Fault *f = c.fault())
        return c.status(f->status);
    if (!mapping)
        return c.status(HBA_STATUS_ERROR_ARG);
    // Checked before the port, so an adapter without per-port mappings gives the same answer for
    // good and bad WWNs.
    if (!a->perPortMappings)
        return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
    if (index < 0)
        return c.status(HBA_STATUS_ERROR_ILLEGAL_WWN);
    if (s.random)
        return randomMapping(c, mapping->NumberOfEntries, mapping->entry, sizeof(HBA_FCPSCSIENTRYV2));
    uint32_t cap = mapping->NumberOfEntries;
    const AdapterPort &p = a->ports[index];
    uint32_t k = 0;
    forEachMapping(*s.san, p, [&](const Mapping &m) {
        if (k >= cap)
            return false;
        fillEntry(*s.san, m, mapping->entry[k]);
        fillLuid(*s.san, m, mapping->entry[k]);
        // Moves on after both writers have filled the same entry.
        k++;
        return true;
    });
    // As in the V1 call, the full count is returned even when the array was too small.
    mapping->NumberOfEntries = p.mappingCount;
    if (p.mappingCount > cap) {
        c.out("needed", "%u", p.mappingCount);
        return c.status(HBA_STATUS_ERROR_MORE_DATA);
    }
    c.out("returned", "%u", p.mappingCount);
    return c.status(HBA_STATUS_OK);
}

// Persistent bindings are not simulated: the calls of this group give NOT_SUPPORTED for a valid
// handle unless a fault answers. Nothing is stored, and output structures stay as they were.
HBA_STATUS GetBindingCapability(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY *)
{
    return unsupported("GetBindingCapability", h);
}
HBA_STATUS GetBindingSupport(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY *)
{
    return unsupported("GetBindingSupport", h);
}
HBA_STATUS SetBindingSupport(HBA_HANDLE h, HBA_WWN, HBA_BIND_CAPABILITY)
{
    return unsupported("SetBindingSupport", h);
}
HBA_STATUS SetPersistentBindingV2(HBA_HANDLE h, HBA_WWN, const HBA_FCPBINDING2 *)
{
    return unsupported("SetPersistentBindingV2", h);
}
HBA_STATUS GetPersistentBindingV2(HBA_HANDLE h, HBA_WWN, HBA_FCPBINDING2 *)
{
    return unsupported("GetPersistentBindingV2", h);
}
HBA_STATUS RemovePersistentBinding(HBA_HANDLE h, HBA_WWN, const HBA_FCPBINDING2 *)
{
    return unsupported("RemovePersistentBinding", h);
}
HBA_STATUS GetFcpPersistentBinding(HBA_HANDLE h, HBA_FCPBINDING *)
{
    return unsupported("GetFcpPersistentBinding", h);
}
HBA_STATUS RemoveAllPersistentBindings(HBA_HANDLE h, HBA_WWN)
{
    return unsupported("RemoveAllPersistentBindings", h);
}

HBA_STATUS ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 cdb1,
                         HBA_UINT8 cdb2, void *rsp, HBA_UINT32 *rspSize, HBA_UINT8 *scsiStatus, void *sense,
                         HBA_UINT32 *senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiInquiryV2");
    // cdb2 is CDB byte 2, the page code, and goes on as page.
    return scsiV2(c, handle, port, target, Op::Inquiry, static_cast<uint64_t>(lun), cdb1, cdb2, rsp, rspSize,
                  scsiStatus, sense, senseSize);
}

HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 page,
                           void *rsp, HBA_UINT32 rspSize, void *sense, HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendScsiInquiry");
    // The page is 32 bits wide here but one byte in the command. Without this test 0x100 would be
    // cut to page 0x00.
    if (page > 0xFF) {
        c.arg("page", "0x%x", page);
        return c.status(HBA_STATUS_ERROR_ARG);
    }
    // Any non-zero evpd becomes 1, the single bit the command has for it.
    return scsiV1(c, handle, target, Op::Inquiry, static_cast<uint64_t>(lun), evpd ? 1 : 0,
                  static_cast<uint8_t>(page), rsp, rspSize, sense, senseSize);
}

HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, void *rsp, HBA_UINT32 *rspSize,
                            HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiReportLUNsV2");
    // The three zeros stand for LUN, CDB byte 1 and page, which REPORT LUNS does not use.
    return scsiV2(c, handle, port, target, Op::ReportLuns, 0, 0, 0, rsp, rspSize, scsiStatus, sense, senseSize);
}

HBA_STATUS SendReportLUNs(HBA_HANDLE handle, HBA_WWN target, void *rsp, HBA_UINT32 rspSize, void *sense,
                          HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendReportLUNs");
    return scsiV1(c, handle, target, Op::ReportLuns, 0, 0, 0, rsp, rspSize, sense, senseSize);
}

HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN port, HBA_WWN target, HBA_UINT64 lun, void *rsp,
                              HBA_UINT32 *rspSize, HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("ScsiReadCapacityV2");
    // READ CAPACITY needs the LUN alone; the zeros fill CDB byte 1 and page.
    return scsiV2(c, handle, port, target, Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize,
                  scsiStatus, sense, senseSize);
}

HBA_STATUS SendReadCapacity(HBA_HANDLE handle, HBA_WWN target, HBA_UINT64 lun, void *rsp, HBA_UINT32 rspSize,
                            void *sense, HBA_UINT32 senseSize)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("SendReadCapacity");
    return scsiV1(c, handle, target, Op::ReadCapacity, static_cast<uint64_t>(lun), 0, 0, rsp, rspSize, sense,
                  senseSize);
}

// Serves both library attribute calls with the same data; whose selects the name in the log and
// must not be null. The version is returned even without a structure to fill.
HBA_UINT32 GetLibraryAttributes(HBA_LIBRARYATTRIBUTES *attrs, const char *whose)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c(std::strcmp(whose, "wrapper") == 0 ? "GetWrapperLibraryAttributes" : "GetVendorLibraryAttributes");
    if (attrs) {
        std::memset(attrs, 0, sizeof *attrs);
        attrs->final = 1;
        Dl_info info;
        // Asks the dynamic linker which file holds this very function, so the path is that of the
        // library in use. If that fails, LibPath stays empty.
        if (dladdr(reinterpret_cast<void *>(&GetLibraryAttributes), &info) && info.dli_fname)
            copyText(attrs->LibPath, sizeof attrs->LibPath, info.dli_fname);
        copyText(attrs->VName, sizeof attrs->VName, "fcsim");
        copyText(attrs->VVersion, sizeof attrs->VVersion, "1.0");
    }
    c.out("version", "%d", HBA_LIBVERSION);
    return HBA_LIBVERSION;
}

// Callbacks are not simulated: none is stored, so none is called later. This call has no adapter
// handle and takes the variant without the handle check.
HBA_STATUS RemoveCallback(HBA_CALLBACKHANDLE)
{
    return unsupportedNoHandle("RemoveCallback");
}
HBA_STATUS RegisterForAdapterAddEvents(void (*)(void *, HBA_WWN, HBA_UINT32), void *, HBA_CALLBACKHANDLE *)
{
    return unsupportedNoHandle("RegisterForAdapterAddEvents");
}
// The registrations that name an adapter check its handle first, so a bad handle is reported as
// such and not as an unsupported call.
HBA_STATUS RegisterForAdapterEvents(void (*)(void *, HBA_WWN, HBA_UINT32), void *, HBA_HANDLE h,
                                    HBA_CALLBACKHANDLE *)
{
    return unsupported("RegisterForAdapterEvents", h);
}
HBA_STATUS RegisterForAdapterPortEvents(void (*)(void *, HBA_WWN, HBA_UINT32, HBA_UINT32), void *, HBA_HANDLE h,
                                        HBA_WWN, HBA_CALLBACKHANDLE *)
{
    return unsupported("RegisterForAdapterPortEvents", h);
}
HBA_STATUS RegisterForAdapterPortStatEvents(void (*)(void *, HBA_WWN, HBA_UINT32), void *, HBA_HANDLE h, HBA_WWN,
                                            HBA_PORTSTATISTICS, HBA_UINT32, HBA_CALLBACKHANDLE *)
{
    return unsupported("RegisterForAdapterPortStatEvents", h);
}
HBA_STATUS RegisterForTargetEvents(void (*)(void *, HBA_WWN, HBA_WWN, HBA_UINT32), void *, HBA_HANDLE h, HBA_WWN,
                                   HBA_WWN, HBA_CALLBACKHANDLE *, HBA_UINT32)
{
    return unsupported("RegisterForTargetEvents", h);
}
HBA_STATUS RegisterForLinkEvents(void (*)(void *, HBA_WWN, HBA_UINT32, void *, HBA_UINT32), void *, void *,
                                 HBA_UINT32, HBA_HANDLE h, HBA_CALLBACKHANDLE *)
{
    return unsupported("RegisterForLinkEvents", h);
}

} // namespace fcsim
