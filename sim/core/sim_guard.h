// The no-exception boundary of the faces' C entry points.
//
// The simulator's model and call record are built of std containers, which
// throw when memory is short; the faces are loaded into programs that know
// nothing of that (the agent through the system's wrapper, the tools, every
// program the kernel shim is preloaded into). No exception may leave an
// entry point: each one runs its body through guardCall or guarded, which
// answer the entry point's own failure value instead.
//
// Failure values: HBA_STATUS_ERROR for a status, 0 for a count, a version or
// a handle (0 is the invalid handle), nothing for a void call, -1 with errno
// ENOMEM for a C library call. A call cut short keeps the library's state
// whole (the lock is released, a load that failed leaves nothing loaded); a
// handle opened just before the failure stays open until FreeLibrary.
#ifndef FCSIM_SIM_GUARD_H
#define FCSIM_SIM_GUARD_H

#include <cerrno>
#include <type_traits>

namespace fcsim {

// `body()`, or `fail` when it throws (and errno set to `err` when not 0).
template <typename R, typename Body>
R guardCall(R fail, Body&& body, int err = 0) noexcept
{
    try {
        return body();
    } catch (...) {
        if (err)
            errno = err;
        return fail;
    }
}

// The same for a void body: an exception ends the call.
template <typename Body>
void guardCall(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

namespace guard {

template <auto Fn, auto... Fail>
struct Thunk;

template <typename R, typename... A, R (*Fn)(A...), auto... Fail>
struct Thunk<Fn, Fail...> {
    static_assert(sizeof...(Fail) == (std::is_void_v<R> ? 0 : 1),
                  "a failure value for every entry point that returns one, none for void");

    static R call(A... a) noexcept
    {
        if constexpr (std::is_void_v<R>)
            guardCall([&] { Fn(a...); });
        else
            return guardCall(R(Fail...), [&] { return Fn(a...); });
    }
};

} // namespace guard

// `Fn` behind the boundary, as a function of its own signature:
// guarded<GetAdapterName, HBA_STATUS_ERROR> for a table of entry points, or
// called at once from an exported function. Void functions take no failure
// value.
template <auto Fn, auto... Fail>
constexpr auto guarded = &guard::Thunk<Fn, Fail...>::call;

} // namespace fcsim

#endif
