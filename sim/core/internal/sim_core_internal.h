// What the files of the simulated library share: its process-wide state,
// the record of one call (the log line and the facts faults are matched
// on), the entry checks of a call on an adapter handle, the random answer
// mode, and small conversions between the model and hbaapi.h.
//
// Invariants:
// - Every call takes the lock first (a CallLock, or g().lock itself) and
//   holds it until its Call record is gone: the record writes its log line
//   when destroyed, and the handles, the fault counters and the random
//   generator change only under the lock.
// - `State::san` is null until LoadLibrary succeeds and again after the
//   FreeLibrary that balances it; every handle in `State::handles` names a
//   valid index into `san->adapters`.
// - A log line reads "HBA_<name>", the arguments as " key=value" in the
//   order logged, " ->", the answer's values the same way, " pid=<pid>".
//   Nothing is formatted when no log is asked for.
// - A fault answers a call only through Call::fault, once the call's facts
//   (adapter, port, target, LUN, page, command) are set; each matching fault
//   counts the call once.
// - With FCSIM_RANDOM set, every random answer is drawn from one generator
//   seeded at load: the same seed and the same calls give the same answers.
#ifndef FCSIM_SIM_CORE_INTERNAL_H
#define FCSIM_SIM_CORE_INTERNAL_H

#include "sim_api.h"
#include "sim_model.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fcsim {
namespace core {

struct State {
    std::mutex lock;
    San* san = nullptr;
    int loads = 0;
    std::unordered_map<uint32_t, uint32_t> handles; // handle -> adapter index
    uint32_t nextHandle = 1;
    bool sanChanged = false; // statistics or management info set since the load
    int logFd = -1;
    bool logFromEnv = true; // not loaded: look FCSIM_LOG up per call
    bool random = false;
    uint64_t rng = 0;
};

// The one State of the process.
State& g();

inline Wwn wwnOf(const HBA_WWN& w)
{
    return wwnFromBytes(w.wwn);
}

inline HBA_WWN hbaWwn(Wwn w)
{
    HBA_WWN out;
    wwnToBytes(w, out.wwn);
    return out;
}

// Copies `src` into the fixed text field `dst` of `size` bytes, cut to
// size - 1 and NUL-filled to the end.
void copyText(char* dst, size_t size, const std::string& src);

// Random answers (sim_core.cpp).
uint64_t nextRandom();
// Fills buf with n random bytes, eight from each draw.
void randomBytes(uint8_t* buf, size_t n);
// A random HBA status: mostly success or a check condition, sometimes any.
uint32_t randomStatus();

// One API call: collects the log line and the facts faults are matched on.
class Call : public FaultFacts {
public:
    explicit Call(const char* fn);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool logging() const
    {
        return logging_;
    }

    void arg(const char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!logging_)
            return;
        va_list ap;
        va_start(ap, fmt);
        append(line_, key, fmt, ap);
        va_end(ap);
    }
    void out(const char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!logging_)
            return;
        va_list ap;
        va_start(ap, fmt);
        append(out_, key, fmt, ap);
        va_end(ap);
    }
    void wwn(const char* key, Wwn w)
    {
        if (logging_)
            arg(key, "%016llx", static_cast<unsigned long long>(w));
    }
    HBA_STATUS status(HBA_STATUS st)
    {
        out("status", "%u", st);
        return st;
    }

    // The function, without "HBA_"; the facts faults are matched on are
    // the FaultFacts this record is.
    const char* fn_;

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
    const Fault* fault();

private:
    static void append(std::string& s, const char* key, const char* fmt, va_list ap);
    void writeLine();

    bool logging_ = false;
    std::string line_;
    std::string out_;
};

// The adapter of an open handle, or null; logs the handle.
Adapter* adapterOf(HBA_HANDLE handle, Call& c);
// The answer to a handle that is not open.
HBA_STATUS noHandle(Call& c);

// The lock of one call, held from its first step to its last.
struct CallLock {
    std::lock_guard<std::mutex> held;
    CallLock() : held(g().lock) { }
};

// A call on an adapter handle, begun: the lock taken, the call record
// started, the handle logged and looked up. `adapter` is null when the
// handle is not open.
//
// The entry checks run in this order, each answering the call when it
// fails: the handle is open; the adapter port given by index is noted for
// the faults; no fault answers the call; the index is in range; the output
// pointer is given. A check that fails leaves the status in `answer`.
class HandleCall : private CallLock, public Call {
public:
    HandleCall(const char* fn, HBA_HANDLE handle) : Call(fn), adapter(adapterOf(handle, *this)) { }

    Adapter* const adapter;
    HBA_STATUS answer = HBA_STATUS_OK;

    // The handle and the faults.
    bool admit();
    // ... and `out` given.
    bool admit(const void* out);
    // The adapter port `port` (logged as "index"), with, when `discovered`
    // is given, its discovered port of that index (logged as "discovered"):
    // the handle, the ports noted, the faults, both indexes, `out`.
    bool admitPort(HBA_UINT32 port, const void* out, const HBA_UINT32* discovered = nullptr);

private:
    bool refuse(HBA_STATUS st); // keeps `st` as the answer; false
};

// A call the library does not carry out: the handle and the faults are
// checked, then HBA_STATUS_ERROR_NOT_SUPPORTED.
HBA_STATUS unsupported(const char* fn, HBA_HANDLE handle);
// The same for a call without a handle: the faults only.
HBA_STATUS unsupportedNoHandle(const char* fn);

// The adapter port `hbaPort` of this adapter, or -1.
int portIndexOf(const Adapter& a, Wwn hbaPort);
// The first port of the adapter that discovers `remote`, or -1.
int portSeeing(const Adapter& a, Wwn remote);

} // namespace core
} // namespace fcsim

#endif
