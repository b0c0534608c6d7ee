// What the files of the FC-HBA calls share: the adapter and port lookups
// every call starts with, and the conversions of their fields. Every
// function here expects the library lock held (lfc_callOnAdapter takes it).
#ifndef QUILL_LFC_INTERNAL_H
#define QUILL_LFC_INTERNAL_H

#include "lfc_io.h"
#include "lfc_sys.h"

#include <utility>

// ---- the no-exception boundary --------------------------------------------

// Traces, from inside a catch block, what escaped the entry point `call`
// ("out of memory" for std::bad_alloc). Allocates nothing.
void lfc_traceEscape(const char* call) noexcept;

// Every FC-HBA entry point runs its body through lfc_guard: an exception
// (std::bad_alloc above all: the library's containers allocate) never leaves
// the library into the wrapper's C caller. It is traced once and the call
// answers `failure`, its own failure value. Library state is kept whole
// across an exception (built aside, then swapped in), so the next call
// answers as if the failed one had not been made.
template <typename Fn>
auto lfc_guard(const char* call, decltype(std::declval<const Fn&>()()) failure, const Fn& fn) noexcept
    -> decltype(fn())
{
    try {
        return fn();
    } catch (...) {
        lfc_traceEscape(call);
        return failure;
    }
}

// The same for the entry points without an answer.
template <typename Fn>
void lfc_guard(const char* call, const Fn& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        lfc_traceEscape(call);
    }
}

// ---- lookups ----------------------------------------------------------------

// Copies a text into a fixed field, cut to size - 1 bytes and NUL-filled.
void lfc_copyText(char* dst, size_t size, std::string_view src);
HBA_WWN lfc_toWwn(uint64_t v);
uint64_t lfc_fromWwn(const HBA_WWN& w);
// A hex attribute of fc_host N (0 when unreadable).
uint64_t lfc_readHostHex(unsigned host, const char* attr);
// The fabric a local port is in; 0 outside any fabric.
uint64_t lfc_readFabric(unsigned host);

// The adapter a handle names in the loaded library, or null.
LfcAdapter* lfc_findAdapter(LfcState& s, HBA_HANDLE handle);
// The status of a call whose handle names no adapter.
HBA_STATUS lfc_answerNoHandle(const LfcState& s);

// A call on an adapter: takes the library lock for the whole call, checks
// that the handle names an adapter of the loaded library (else lfc_answerNoHandle),
// then `argsOk`, the caller's check of its outputs (else
// HBA_STATUS_ERROR_ARG), and runs `fn(s, a)`.
template <typename Fn>
HBA_STATUS lfc_callOnAdapter(HBA_HANDLE handle, bool argsOk, const Fn& fn)
{
    LfcState& s = lfc_getState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.call++;
    LfcAdapter* a = lfc_findAdapter(s, handle);
    if (!a)
        return lfc_answerNoHandle(s);
    if (!argsOk)
        return HBA_STATUS_ERROR_ARG;
    return fn(s, *a);
}

// A call on one port of an adapter: as lfc_callOnAdapter, with the port index
// checked after the handle and before `argsOk`; `fn(host)` gets the port's
// SCSI host.
template <typename Fn>
HBA_STATUS lfc_callOnPort(HBA_HANDLE handle, HBA_UINT32 port, bool argsOk, const Fn& fn)
{
    return lfc_callOnAdapter(handle, true, [&](LfcState&, LfcAdapter& a) -> HBA_STATUS {
        if (port >= a.hosts.size())
            return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        if (!argsOk)
            return HBA_STATUS_ERROR_ARG;
        return fn(a.hosts[port]);
    });
}

// Port index of a local port WWN, or -1.
int lfc_findPortIndex(const LfcAdapter& a, uint64_t wwn);

// Picks the remote port of a port WWN from a host's view.
inline auto lfc_matchWwn(uint64_t wwn)
{
    return [wwn](const LfcHostPorts& hp) -> long {
        auto it = hp.byWwn.find(wwn);
        return it == hp.byWwn.end() ? -1 : static_cast<long>(it->second);
    };
}

// Picks the first remote port of a host's view that `pred` accepts.
template <typename Pred>
auto lfc_matchFirst(const Pred& pred)
{
    return [pred](const LfcHostPorts& hp) -> long {
        for (size_t i = 0; i < hp.ports.size(); i++)
            if (pred(hp.ports[i]))
                return static_cast<long>(i);
        return -1;
    };
}

// The first port of the adapter that has this remote port, or -1.
int lfc_findPortSeeing(const LfcAdapter& a, uint64_t wwn, LfcRport* out);

// Frees the PCI name lookup of the adapter attributes.
void lfc_freePciNames(LfcState& s);

#endif
