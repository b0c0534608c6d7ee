// The call machinery of the simulated library: the process-wide state, the
// call record with its log line and the faults of the SAN file, the random
// answer mode, the entry checks of calls on a handle; and the library life
// cycle and attributes.
#include "sim_core_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace fcsim {
namespace core {

static_assert(sizeof(HBA_WWN) == 8, "WWN layout");

State& g()
{
    static State* s = new State; // never destroyed: calls may come during exit
    return *s;
}

void copyText(char* dst, size_t size, const std::string& src)
{
    size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

uint64_t nextRandom()
{
    uint64_t z = (g().rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fills buf with n random bytes, eight from each draw.
void randomBytes(uint8_t* buf, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t r = nextRandom();
        std::memcpy(buf + i, &r, 8);
    }
    if (i < n) {
        uint64_t r = nextRandom();
        std::memcpy(buf + i, &r, n - i);
    }
}

// A random HBA status: mostly success or a check condition, sometimes any.
uint32_t randomStatus()
{
    uint64_t r = nextRandom() % 10;
    if (r < 5)
        return HBA_STATUS_OK;
    if (r < 7)
        return HBA_STATUS_SCSI_CHECK_CONDITION;
    if (r == 7)
        return HBA_STATUS_ERROR;
    return static_cast<uint32_t>(nextRandom() % 31);
}

Call::Call(const char* fn) : fn_(fn)
{
    State& s = g();
    logging_ = s.logFd >= 0 || (s.logFromEnv && std::getenv("FCSIM_LOG") && *std::getenv("FCSIM_LOG"));
    if (logging_) {
        line_ = "HBA_";
        line_ += fn;
    }
}

// Never throws: a line that cannot be made for want of memory is left out.
Call::~Call()
{
    if (!logging_)
        return;
    try {
        writeLine();
    } catch (...) {
    }
}

void Call::writeLine()
{
    line_ += " ->";
    line_ += out_;
    char pid[32];
    std::snprintf(pid, sizeof pid, " pid=%ld\n", static_cast<long>(getpid()));
    line_ += pid;
    State& s = g();
    int fd = s.logFd;
    bool own = false;
    if (fd < 0) {
        const char* path = std::getenv("FCSIM_LOG");
        if (!path)
            return;
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        own = true;
    }
    if (fd >= 0) {
        ssize_t w = write(fd, line_.data(), line_.size());
        (void)w;
        if (own)
            close(fd);
    }
}

const Fault* Call::fault()
{
    San* san = g().san;
    if (!san || san->faults.empty())
        return nullptr;
    int hit = sanFaultFor(*san, fn_, *this);
    if (hit < 0)
        return nullptr;
    out("fault", "%d", hit);
    return &san->faults[hit];
}

void Call::append(std::string& s, const char* key, const char* fmt, va_list ap)
{
    char buf[320];
    vsnprintf(buf, sizeof buf, fmt, ap);
    s += ' ';
    s += key;
    s += '=';
    s += buf;
}

// The adapter of an open handle, or null.
Adapter* adapterOf(HBA_HANDLE handle, Call& c)
{
    State& s = g();
    c.arg("handle", "%u", handle);
    if (!s.san)
        return nullptr;
    auto it = s.handles.find(handle);
    if (it == s.handles.end())
        return nullptr;
    c.adapter = static_cast<int>(it->second);
    return &s.san->adapters[it->second];
}

HBA_STATUS noHandle(Call& c)
{
    return c.status(g().san ? HBA_STATUS_ERROR_INVALID_HANDLE : HBA_STATUS_ERROR);
}

bool HandleCall::refuse(HBA_STATUS st)
{
    answer = st;
    return false;
}

bool HandleCall::admit()
{
    if (!adapter)
        return refuse(noHandle(*this));
    if (const Fault* f = fault())
        return refuse(status(f->status));
    return true;
}

bool HandleCall::admit(const void* out)
{
    if (!admit())
        return false;
    if (!out)
        return refuse(status(HBA_STATUS_ERROR_ARG));
    return true;
}

bool HandleCall::admitPort(HBA_UINT32 port, const void* out, const HBA_UINT32* discovered)
{
    arg("index", "%u", port);
    if (discovered)
        arg("discovered", "%u", *discovered);
    bool inRange = false;
    if (adapter && port < adapter->ports.size()) {
        const AdapterPort& p = adapter->ports[port];
        setPort(p.info.portWWN);
        inRange = !discovered || *discovered < p.discovered.size();
        if (discovered && inRange)
            setTarget(p.discovered[*discovered]);
    }
    if (!admit())
        return false;
    if (!inRange)
        return refuse(status(HBA_STATUS_ERROR_ILLEGAL_INDEX));
    if (!out)
        return refuse(status(HBA_STATUS_ERROR_ARG));
    return true;
}

// The adapter port `hbaPort` of this adapter, or -1.
int portIndexOf(const Adapter& a, Wwn hbaPort)
{
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].info.portWWN == hbaPort)
            return static_cast<int>(i);
    return -1;
}

// The first port of the adapter that discovers `remote`, or -1.
int portSeeing(const Adapter& a, Wwn remote)
{
    for (size_t i = 0; i < a.ports.size(); i++)
        if (a.ports[i].discoveredIndex.count(remote))
            return static_cast<int>(i);
    return -1;
}

HBA_STATUS unsupported(const char* fn, HBA_HANDLE handle)
{
    HandleCall c(fn, handle);
    if (!c.admit())
        return c.answer;
    return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
}

HBA_STATUS unsupportedNoHandle(const char* fn)
{
    CallLock lock;
    Call c(fn);
    if (const Fault* f = c.fault())
        return c.status(f->status);
    return c.status(HBA_STATUS_ERROR_NOT_SUPPORTED);
}

namespace {

// Set by the face before the first load (sanSetSource).
const SanSource* sanSource = nullptr;

// Hands an acquired SAN back to its source unless the load kept it.
struct SanReturn {
    San* san;
    ~SanReturn()
    {
        if (san)
            sanSource->release(san, false);
    }
};

// A SAN kept from an earlier load answers as a freshly parsed one: no fault
// has counted a call yet. Only counters that moved are written, so pages a
// forked child shares with its parent stay shared.
void resetFaultCounters(San& san)
{
    for (Fault& f : san.faults)
        if (f.seen != 0)
            f.seen = 0;
}

} // namespace

} // namespace core

using namespace core;

void sanSetSource(const SanSource* source)
{
    sanSource = source;
}

HBA_UINT32 GetVersion()
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c("GetVersion");
    c.out("version", "%d", HBA_LIBVERSION);
    return HBA_LIBVERSION;
}

HBA_STATUS LoadLibrary()
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.loads > 0) {
        Call c("LoadLibrary");
        c.arg("again", "%d", s.loads);
        s.loads++;
        return c.status(HBA_STATUS_OK);
    }
    const char* sanPath = std::getenv("FCSIM_SAN");
    const char* logPath = std::getenv("FCSIM_LOG");
    const char* seed = std::getenv("FCSIM_RANDOM");
    if (s.logFd >= 0)
        close(s.logFd); // left by a load that failed
    s.logFd = -1;
    if (logPath && *logPath)
        s.logFd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    s.logFromEnv = false;
    Call c("LoadLibrary");
    c.arg("san", "%s", sanPath && *sanPath ? sanPath : "default");
    std::string error;
    San* san = sanSource ? sanSource->acquire(sanPath, error) : nullptr;
    if (!sanSource)
        error = "fcsim: no SAN source set";
    if (!san) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        c.status(HBA_STATUS_ERROR);
        return HBA_STATUS_ERROR;
    }
    // The log line is made whole before anything changes: a failure on the
    // way (memory) hands the SAN back and leaves nothing loaded.
    SanReturn back {san};
    const bool random = seed && *seed;
    c.out("adapters", "%zu", san->adapters.size());
    if (random)
        c.out("random", "%s", seed);
    c.status(HBA_STATUS_OK);
    back.san = nullptr;
    resetFaultCounters(*san);
    s.san = san;
    s.sanChanged = false;
    s.loads = 1;
    s.handles.clear();
    s.random = random;
    s.rng = random ? std::strtoull(seed, nullptr, 10) : 0;
    return HBA_STATUS_OK;
}

HBA_STATUS FreeLibrary()
{
    State& s = g();
    std::lock_guard<std::mutex> lock(s.lock);
    HBA_STATUS st;
    {
        Call c("FreeLibrary");
        if (s.loads == 0)
            return c.status(HBA_STATUS_ERROR);
        st = c.status(HBA_STATUS_OK);
    }
    if (--s.loads == 0) {
        sanSource->release(s.san, s.sanChanged);
        s.san = nullptr;
        s.sanChanged = false;
        s.handles.clear();
        s.random = false;
        if (s.logFd >= 0)
            close(s.logFd);
        s.logFd = -1;
        s.logFromEnv = true;
    }
    return st;
}

HBA_UINT32 GetLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs, const char* whose)
{
    std::lock_guard<std::mutex> lock(g().lock);
    Call c(std::strcmp(whose, "wrapper") == 0 ? "GetWrapperLibraryAttributes" : "GetVendorLibraryAttributes");
    if (attrs) {
        std::memset(attrs, 0, sizeof *attrs);
        attrs->final = 1;
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&GetLibraryAttributes), &info) && info.dli_fname)
            copyText(attrs->LibPath, sizeof attrs->LibPath, info.dli_fname);
        copyText(attrs->VName, sizeof attrs->VName, "fcsim");
        copyText(attrs->VVersion, sizeof attrs->VVersion, "1.0");
    }
    c.out("version", "%d", HBA_LIBVERSION);
    return HBA_LIBVERSION;
}

HBA_STATUS RemoveCallback(HBA_CALLBACKHANDLE)
{
    return unsupportedNoHandle("RemoveCallback");
}
HBA_STATUS RegisterForAdapterAddEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_CALLBACKHANDLE*)
{
    return unsupportedNoHandle("RegisterForAdapterAddEvents");
}
HBA_STATUS RegisterForAdapterEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE h,
                                    HBA_CALLBACKHANDLE*)
{
    return unsupported("RegisterForAdapterEvents", h);
}
HBA_STATUS RegisterForAdapterPortEvents(void (*)(void*, HBA_WWN, HBA_UINT32, HBA_UINT32), void*, HBA_HANDLE h,
                                        HBA_WWN, HBA_CALLBACKHANDLE*)
{
    return unsupported("RegisterForAdapterPortEvents", h);
}
HBA_STATUS RegisterForAdapterPortStatEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE h,
                                            HBA_WWN, HBA_PORTSTATISTICS, HBA_UINT32, HBA_CALLBACKHANDLE*)
{
    return unsupported("RegisterForAdapterPortStatEvents", h);
}
HBA_STATUS RegisterForTargetEvents(void (*)(void*, HBA_WWN, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE h,
                                   HBA_WWN, HBA_WWN, HBA_CALLBACKHANDLE*, HBA_UINT32)
{
    return unsupported("RegisterForTargetEvents", h);
}
HBA_STATUS RegisterForLinkEvents(void (*)(void*, HBA_WWN, HBA_UINT32, void*, HBA_UINT32), void*, void*,
                                 HBA_UINT32, HBA_HANDLE h, HBA_CALLBACKHANDLE*)
{
    return unsupported("RegisterForLinkEvents", h);
}

} // namespace fcsim
