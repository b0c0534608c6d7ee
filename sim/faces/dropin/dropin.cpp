// The drop-in face: every FC-HBA library function under its published name,
// for programs that find this library instead of the system's (same
// soname). Only these names are exported; the core stays hidden.
//
// The drop-in also keeps the parsed SAN for the process. It parses FCSIM_SAN
// (or the built-in SAN) once when the library is mapped, so a server that
// forks a child per connection holds it before the first fork and every
// child inherits it. Each first HBA_LoadLibrary only compares the file with
// what was parsed (path, device, inode, size, modification time to the
// nanosecond) and parses it again when anything differs. A parsed SAN is
// never freed by a process that inherited it: freeing would write to every
// page it shares with its parent.
#include "sim_api.h"
#include "sim_guard.h"
#include "sim_load.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

// extern "C" keeps the plain symbol names that programs and dlsym look up, and the attribute makes
// a function visible even when the library is built with hidden symbols.
#define FCSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using fcsim::San;

// The SAN kept for the next load and what it was parsed from.
struct KeptSan {
    // Owned by this record; null after forget(), which leaves the record itself in place for the
    // next SAN.
    San* san = nullptr;
    std::string path; // empty: the built-in SAN
    // From here to the modification time: the file's identity as stat() gave it before the parse.
    // These stay zero for the built-in SAN, which is matched by its empty path alone.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    // A fork copies this value but changes getpid(), and that difference is how a child knows the
    // SAN is inherited.
    pid_t parsedBy = 0;
};

// SANs a process inherited and stopped using, kept reachable for its life.
struct Abandoned {
    San* san;
    Abandoned* next;
};

KeptSan* kept = nullptr; // never destroyed: children share it
// Head of a singly linked list, newest first. Nothing walks it; it exists to hold the pointers.
Abandoned* abandoned = nullptr;

// True when the path still leads to the same unchanged file. A file replaced by renaming another
// over it differs in inode, and one edited in place differs in size or modification time.
bool sameFile(const KeptSan& k, const struct stat& st)
{
    return k.device == st.st_dev && k.inode == st.st_ino && k.size == st.st_size &&
           k.modified.tv_sec == st.st_mtim.tv_sec && k.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Stops keeping the SAN: freed by the process that parsed it, otherwise
// left as it is (with a record so it stays reachable, when one fits).
void forget(KeptSan& k)
{
    if (!k.san)
        return;
    // If process 100 parsed the SAN and forked 200, then 200 sees parsedBy 100 and takes the other
    // branch, while 100 itself may free it.
    if (k.parsedBy == getpid()) {
        // Whoever received this SAN must be done with it, because the pointer is dead from here
        // on.
        fcsim::sanDestroy(k.san);
    } else if (Abandoned* a = new (std::nothrow) Abandoned {k.san, abandoned}) {
        abandoned = a;
    }
    // Cleared in each case, so that acquireKept parses again and releaseKept no longer takes an
    // old pointer for the kept one.
    k.san = nullptr;
}

// Returns the kept SAN when its source is unchanged, otherwise parses and usually keeps the new
// one. On failure it returns null, with the reason left to the loader's error text, and the SAN
// kept before stays as it was. Whatever it returns must go back through releaseKept, or be
// destroyed if it was not kept.
San* acquireKept(const char* path, std::string& error)
{
    // An unset variable and an empty one mean the same: the built-in SAN.
    const std::string wanted = path ? path : "";
    struct stat st = {};
    // Taken before the file is read: a change while it is read shows as a
    // difference at the next load.
    const bool regular = !wanted.empty() && stat(wanted.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // The path must match first. The built-in SAN has no file to compare, so that is enough for
    // it; a file must also still exist, be regular and be unchanged. A file that has vanished
    // therefore leads to a new parse and its error, not to the old SAN.
    if (kept && kept->san && kept->path == wanted && (wanted.empty() || (regular && sameFile(*kept, st))))
        return kept->san;
    // Parsed before the old SAN is given up, so a broken file does not cost the process the SAN it
    // already has.
    San* san = fcsim::sanLoadPath(wanted.c_str(), error);
    if (!san)
        return nullptr;
    // Created once, at the first successful parse, and then reused. When memory runs out it stays
    // null and the SAN is handed out without being kept.
    if (!kept)
        kept = new (std::nothrow) KeptSan;
    // The identity of a pipe or device says nothing about its content, so a SAN read from one
    // cannot be checked later and is not kept.
    if (!kept || (!wanted.empty() && !regular))
        return san; // used once, destroyed by the release
    // Must come before the fields below are overwritten: it needs the old pointer and the old
    // process id to decide whether to free.
    forget(*kept);
    kept->san = san;
    kept->path = wanted;
    // These values come from the stat() made before the parse, not from a new one. Taking them
    // again here would hide a change made while the file was being read.
    kept->device = st.st_dev;
    kept->inode = st.st_ino;
    kept->size = st.st_size;
    kept->modified = st.st_mtim;
    // The process that parsed, which may be a forked child: a SAN a child parses for itself is its
    // own to free.
    kept->parsedBy = getpid();
    return san;
}

// Counterpart of acquireKept. An unchanged kept SAN is left in memory, which is what makes the
// next load cheap.
void releaseKept(San* san, bool changed)
{
    // True for a SAN that acquireKept handed out without storing it. Nobody else holds it, so it
    // ends here.
    if (!kept || san != kept->san) {
        fcsim::sanDestroy(san);
        return;
    }
    // The kept SAN would be handed to the next load as it is, so one that was modified has to be
    // dropped.
    if (changed)
        forget(*kept); // the next load starts from the file again
}

// Registered by address, so it needs static storage, which a constant at namespace scope has.
constexpr fcsim::SanSource kKeptSource = {acquireKept, releaseKept};

// Runs when the library is mapped. A SAN that cannot be used is not
// reported here: the first HBA_LoadLibrary reads it again and says why.
__attribute__((constructor)) void parseAtStart()
{
    // Done first and outside the parse, so that later loads go through acquireKept even when the
    // parse below fails.
    fcsim::sanSetSource(&kKeptSource);
    // The parse allocates and can throw, and a library constructor has no caller that could catch
    // it, hence the guard.
    fcsim::guardCall([] {
        std::string error;
        // The error text is dropped together with this local string. Since a failed parse keeps
        // nothing, the next load runs into the same problem and can report it.
        San* san = acquireKept(std::getenv("FCSIM_SAN"), error);
        // No release will follow for this call, so a SAN that could not be kept would leak. A kept
        // one must not be touched.
        if (san && (!kept || san != kept->san))
            fcsim::sanDestroy(san);
    });
    // Hands the heap memory freed after parsing back to the system (glibc), so that neither this
    // process nor the children it forks carry it along.
    malloc_trim(0);
}

} // namespace

// The system library exports this name, the header declares the "Func" one.
FCSIM_EXPORT HBA_STATUS HBA_SetBindingSupport(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY c);

// The functions from here on share one pattern: the C entry point passes its arguments unchanged
// to a core function through guarded. Where there is a result, the second template argument is a
// value of the same return type that reads as failure or nothing: HBA_STATUS_ERROR for a status, 0
// for a version, count or handle. A new entry must choose it to fit its return type.
FCSIM_EXPORT HBA_UINT32 HBA_GetVersion()
{
    return fcsim::guarded<fcsim::GetVersion, 0u>();
}
FCSIM_EXPORT HBA_STATUS HBA_LoadLibrary()
{
    return fcsim::guarded<fcsim::LoadLibrary, HBA_STATUS_ERROR>();
}
FCSIM_EXPORT HBA_STATUS HBA_FreeLibrary()
{
    return fcsim::guarded<fcsim::FreeLibrary, HBA_STATUS_ERROR>();
}
FCSIM_EXPORT HBA_UINT32 HBA_GetNumberOfAdapters()
{
    return fcsim::guarded<fcsim::GetNumberOfAdapters, 0u>();
}
FCSIM_EXPORT HBA_STATUS HBA_GetAdapterName(HBA_UINT32 i, char* n)
{
    return fcsim::guarded<fcsim::GetAdapterName, HBA_STATUS_ERROR>(i, n);
}
FCSIM_EXPORT HBA_HANDLE HBA_OpenAdapter(char* n)
{
    // The call returns a handle, not a status, so 0 is the only way to say that the open failed.
    return fcsim::guarded<fcsim::OpenAdapter, 0u>(n);
}
FCSIM_EXPORT HBA_STATUS HBA_OpenAdapterByWWN(HBA_HANDLE* h, HBA_WWN w)
{
    return fcsim::guarded<fcsim::OpenAdapterByWWN, HBA_STATUS_ERROR>(h, w);
}
FCSIM_EXPORT void HBA_CloseAdapter(HBA_HANDLE h)
{
    // The API gives this call no result, so a caller cannot learn of a failure here; the same
    // holds for the other void functions.
    fcsim::guarded<fcsim::CloseAdapter>(h);
}
FCSIM_EXPORT HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE h, HBA_ADAPTERATTRIBUTES* a)
{
    return fcsim::guarded<fcsim::GetAdapterAttributes, HBA_STATUS_ERROR>(h, a);
}
FCSIM_EXPORT HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE h, HBA_UINT32 p, HBA_PORTATTRIBUTES* a)
{
    return fcsim::guarded<fcsim::GetAdapterPortAttributes, HBA_STATUS_ERROR>(h, p, a);
}
FCSIM_EXPORT HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE h, HBA_UINT32 p, HBA_PORTSTATISTICS* s)
{
    return fcsim::guarded<fcsim::GetPortStatistics, HBA_STATUS_ERROR>(h, p, s);
}
FCSIM_EXPORT HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE h, HBA_UINT32 p, HBA_UINT32 d,
                                                        HBA_PORTATTRIBUTES* a)
{
    return fcsim::guarded<fcsim::GetDiscoveredPortAttributes, HBA_STATUS_ERROR>(h, p, d, a);
}
FCSIM_EXPORT HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE h, HBA_WWN w, HBA_PORTATTRIBUTES* a)
{
    return fcsim::guarded<fcsim::GetPortAttributesByWWN, HBA_STATUS_ERROR>(h, w, a);
}
FCSIM_EXPORT HBA_STATUS HBA_SendCTPassThruV2(HBA_HANDLE h, HBA_WWN w, void* q, HBA_UINT32 qs, void* r,
                                             HBA_UINT32* rs)
{
    // Asked before the guarded call, so in this mode the core function is not entered and the
    // arguments are not looked at.
    if (fcsim::ctPassThruV2Missing())
        return HBA_STATUS_ERROR_NOT_SUPPORTED; // what the wrapper answers for a missing entry
    return fcsim::guarded<fcsim::SendCTPassThruV2, HBA_STATUS_ERROR>(h, w, q, qs, r, rs);
}
// The older form takes the response size by value, so it cannot tell the caller how much was
// written; the V2 form takes a pointer. It also names no port WWN.
FCSIM_EXPORT HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE h, void* q, HBA_UINT32 qs, void* r, HBA_UINT32 rs)
{
    return fcsim::guarded<fcsim::SendCTPassThru, HBA_STATUS_ERROR>(h, q, qs, r, rs);
}
FCSIM_EXPORT void HBA_RefreshAdapterConfiguration()
{
    fcsim::guarded<fcsim::RefreshAdapterConfiguration>();
}
FCSIM_EXPORT HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE h, HBA_EVENTINFO* e, HBA_UINT32* n)
{
    return fcsim::guarded<fcsim::GetEventBuffer, HBA_STATUS_ERROR>(h, e, n);
}
FCSIM_EXPORT HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE h, HBA_MGMTINFO* i)
{
    return fcsim::guarded<fcsim::SetRNIDMgmtInfo, HBA_STATUS_ERROR>(h, i);
}
FCSIM_EXPORT HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE h, HBA_MGMTINFO* i)
{
    return fcsim::guarded<fcsim::GetRNIDMgmtInfo, HBA_STATUS_ERROR>(h, i);
}
FCSIM_EXPORT HBA_STATUS HBA_SendRNIDV2(HBA_HANDLE h, HBA_WWN p, HBA_WWN d, HBA_UINT32 id, HBA_UINT32 f,
                                       void* r, HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendRNIDV2, HBA_STATUS_ERROR>(h, p, d, id, f, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendRNID(HBA_HANDLE h, HBA_WWN w, HBA_WWNTYPE t, void* r, HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendRNID, HBA_STATUS_ERROR>(h, w, t, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendRPL(HBA_HANDLE h, HBA_WWN p, HBA_WWN a, HBA_UINT32 d, HBA_UINT32 i, void* r,
                                    HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendRPL, HBA_STATUS_ERROR>(h, p, a, d, i, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendRPS(HBA_HANDLE h, HBA_WWN p, HBA_WWN a, HBA_UINT32 d, HBA_WWN o, HBA_UINT32 n,
                                    void* r, HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendRPS, HBA_STATUS_ERROR>(h, p, a, d, o, n, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendSRL(HBA_HANDLE h, HBA_WWN p, HBA_WWN w, HBA_UINT32 d, void* r, HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendSRL, HBA_STATUS_ERROR>(h, p, w, d, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendRLS(HBA_HANDLE h, HBA_WWN p, HBA_WWN d, void* r, HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendRLS, HBA_STATUS_ERROR>(h, p, d, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_SendLIRR(HBA_HANDLE h, HBA_WWN s, HBA_WWN d, HBA_UINT8 f, HBA_UINT8 t, void* r,
                                     HBA_UINT32* rs)
{
    return fcsim::guarded<fcsim::SendLIRR, HBA_STATUS_ERROR>(h, s, d, f, t, r, rs);
}
FCSIM_EXPORT HBA_STATUS HBA_GetFC4Statistics(HBA_HANDLE h, HBA_WWN w, HBA_UINT8 t, HBA_FC4STATISTICS* s)
{
    return fcsim::guarded<fcsim::GetFC4Statistics, HBA_STATUS_ERROR>(h, w, t, s);
}
// The unit is named by an HBA_SCSIID that is only read, where HBA_GetFC4Statistics takes a port
// WWN and an FC-4 type.
FCSIM_EXPORT HBA_STATUS HBA_GetFCPStatistics(HBA_HANDLE h, const HBA_SCSIID* l, HBA_FC4STATISTICS* s)
{
    return fcsim::guarded<fcsim::GetFCPStatistics, HBA_STATUS_ERROR>(h, l, s);
}
FCSIM_EXPORT void HBA_RefreshInformation(HBA_HANDLE h)
{
    fcsim::guarded<fcsim::RefreshInformation>(h);
}
FCSIM_EXPORT void HBA_ResetStatistics(HBA_HANDLE h, HBA_UINT32 p)
{
    fcsim::guarded<fcsim::ResetStatistics>(h, p);
}
// Names only the adapter, whereas the V2 form also takes the WWN of the port whose mappings are
// wanted.
FCSIM_EXPORT HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE h, HBA_FCPTARGETMAPPING* m)
{
    return fcsim::guarded<fcsim::GetFcpTargetMapping, HBA_STATUS_ERROR>(h, m);
}
FCSIM_EXPORT HBA_STATUS HBA_GetFcpTargetMappingV2(HBA_HANDLE h, HBA_WWN w, HBA_FCPTARGETMAPPINGV2* m)
{
    return fcsim::guarded<fcsim::GetFcpTargetMappingV2, HBA_STATUS_ERROR>(h, w, m);
}
FCSIM_EXPORT HBA_STATUS HBA_GetBindingCapability(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY* c)
{
    return fcsim::guarded<fcsim::GetBindingCapability, HBA_STATUS_ERROR>(h, w, c);
}
FCSIM_EXPORT HBA_STATUS HBA_GetBindingSupport(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY* c)
{
    return fcsim::guarded<fcsim::GetBindingSupport, HBA_STATUS_ERROR>(h, w, c);
}
// This name and HBA_SetBindingSupport lead to the same core function. Both are needed, since a
// program may have been built against the header or look up the system library's symbol; change
// them together.
FCSIM_EXPORT HBA_STATUS HBA_SetBindingSupportFunc(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY c)
{
    return fcsim::guarded<fcsim::SetBindingSupport, HBA_STATUS_ERROR>(h, w, c);
}
FCSIM_EXPORT HBA_STATUS HBA_SetBindingSupport(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY c)
{
    return fcsim::guarded<fcsim::SetBindingSupport, HBA_STATUS_ERROR>(h, w, c);
}
FCSIM_EXPORT HBA_STATUS HBA_SetPersistentBindingV2(HBA_HANDLE h, HBA_WWN w, const HBA_FCPBINDING2* b)
{
    return fcsim::guarded<fcsim::SetPersistentBindingV2, HBA_STATUS_ERROR>(h, w, b);
}
FCSIM_EXPORT HBA_STATUS HBA_GetPersistentBindingV2(HBA_HANDLE h, HBA_WWN w, HBA_FCPBINDING2* b)
{
    return fcsim::guarded<fcsim::GetPersistentBindingV2, HBA_STATUS_ERROR>(h, w, b);
}
FCSIM_EXPORT HBA_STATUS HBA_RemovePersistentBinding(HBA_HANDLE h, HBA_WWN w, const HBA_FCPBINDING2* b)
{
    return fcsim::guarded<fcsim::RemovePersistentBinding, HBA_STATUS_ERROR>(h, w, b);
}
FCSIM_EXPORT HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE h, HBA_FCPBINDING* b)
{
    return fcsim::guarded<fcsim::GetFcpPersistentBinding, HBA_STATUS_ERROR>(h, b);
}
FCSIM_EXPORT HBA_STATUS HBA_RemoveAllPersistentBindings(HBA_HANDLE h, HBA_WWN w)
{
    return fcsim::guarded<fcsim::RemoveAllPersistentBindings, HBA_STATUS_ERROR>(h, w);
}
// b1 and b2 are bytes 1 and 2 of the INQUIRY CDB, so the EVPD bit sits in b1 and the page code in
// b2. Sizes are passed by pointer, and the SCSI status has its own output.
FCSIM_EXPORT HBA_STATUS HBA_ScsiInquiryV2(HBA_HANDLE h, HBA_WWN p, HBA_WWN t, HBA_UINT64 l, HBA_UINT8 b1,
                                          HBA_UINT8 b2, void* r, HBA_UINT32* rs, HBA_UINT8* st, void* s,
                                          HBA_UINT32* ss)
{
    return fcsim::guarded<fcsim::ScsiInquiryV2, HBA_STATUS_ERROR>(h, p, t, l, b1, b2, r, rs, st, s, ss);
}
// The older form takes an EVPD flag and a page code instead of CDB bytes, a single WWN, and buffer
// sizes by value; it has no output for the SCSI status.
FCSIM_EXPORT HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, HBA_UINT8 e, HBA_UINT32 p,
                                            void* r, HBA_UINT32 rs, void* s, HBA_UINT32 ss)
{
    return fcsim::guarded<fcsim::SendScsiInquiry, HBA_STATUS_ERROR>(h, w, l, e, p, r, rs, s, ss);
}
FCSIM_EXPORT HBA_STATUS HBA_ScsiReportLUNsV2(HBA_HANDLE h, HBA_WWN p, HBA_WWN t, void* r, HBA_UINT32* rs,
                                             HBA_UINT8* st, void* s, HBA_UINT32* ss)
{
    return fcsim::guarded<fcsim::ScsiReportLUNsV2, HBA_STATUS_ERROR>(h, p, t, r, rs, st, s, ss);
}
FCSIM_EXPORT HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE h, HBA_WWN w, void* r, HBA_UINT32 rs, void* s,
                                           HBA_UINT32 ss)
{
    return fcsim::guarded<fcsim::SendReportLUNs, HBA_STATUS_ERROR>(h, w, r, rs, s, ss);
}
FCSIM_EXPORT HBA_STATUS HBA_ScsiReadCapacityV2(HBA_HANDLE h, HBA_WWN p, HBA_WWN t, HBA_UINT64 l, void* r,
                                               HBA_UINT32* rs, HBA_UINT8* st, void* s, HBA_UINT32* ss)
{
    return fcsim::guarded<fcsim::ScsiReadCapacityV2, HBA_STATUS_ERROR>(h, p, t, l, r, rs, st, s, ss);
}
FCSIM_EXPORT HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, void* r, HBA_UINT32 rs,
                                             void* s, HBA_UINT32 ss)
{
    return fcsim::guarded<fcsim::SendReadCapacity, HBA_STATUS_ERROR>(h, w, l, r, rs, s, ss);
}
FCSIM_EXPORT HBA_UINT32 HBA_GetVendorLibraryAttributes(HBA_UINT32 index, HBA_LIBRARYATTRIBUTES* a)
{
    (void)index;
    // The index is ignored, so each index gets the same answer. The text tells the shared core
    // function which of the two libraries to describe.
    return fcsim::guarded<fcsim::GetLibraryAttributes, 0u>(a, "vendor");
}
FCSIM_EXPORT HBA_UINT32 HBA_GetWrapperLibraryAttributes(HBA_LIBRARYATTRIBUTES* a)
{
    return fcsim::guarded<fcsim::GetLibraryAttributes, 0u>(a, "wrapper");
}
FCSIM_EXPORT HBA_STATUS HBA_RemoveCallback(HBA_CALLBACKHANDLE c)
{
    return fcsim::guarded<fcsim::RemoveCallback, HBA_STATUS_ERROR>(c);
}
// Takes no adapter handle, unlike the other registrations: the caller cannot have opened an
// adapter that is yet to appear.
FCSIM_EXPORT HBA_STATUS HBA_RegisterForAdapterAddEvents(void (*cb)(void*, HBA_WWN, HBA_UINT32), void* d,
                                                        HBA_CALLBACKHANDLE* c)
{
    return fcsim::guarded<fcsim::RegisterForAdapterAddEvents, HBA_STATUS_ERROR>(cb, d, c);
}
FCSIM_EXPORT HBA_STATUS HBA_RegisterForAdapterEvents(void (*cb)(void*, HBA_WWN, HBA_UINT32), void* d,
                                                     HBA_HANDLE h, HBA_CALLBACKHANDLE* c)
{
    return fcsim::guarded<fcsim::RegisterForAdapterEvents, HBA_STATUS_ERROR>(cb, d, h, c);
}
FCSIM_EXPORT HBA_STATUS HBA_RegisterForAdapterPortEvents(void (*cb)(void*, HBA_WWN, HBA_UINT32, HBA_UINT32),
                                                         void* d, HBA_HANDLE h, HBA_WWN w,
                                                         HBA_CALLBACKHANDLE* c)
{
    return fcsim::guarded<fcsim::RegisterForAdapterPortEvents, HBA_STATUS_ERROR>(cb, d, h, w, c);
}
// The statistics structure is passed by value, so the caller need not keep its own copy after the
// call.
FCSIM_EXPORT HBA_STATUS HBA_RegisterForAdapterPortStatEvents(void (*cb)(void*, HBA_WWN, HBA_UINT32), void* d,
                                                             HBA_HANDLE h, HBA_WWN w, HBA_PORTSTATISTICS s,
                                                             HBA_UINT32 t, HBA_CALLBACKHANDLE* c)
{
    return fcsim::guarded<fcsim::RegisterForAdapterPortStatEvents, HBA_STATUS_ERROR>(cb, d, h, w, s, t, c);
}
// The flag comes after the callback handle, unlike in the other registrations, where the handle is
// last. Keep the order, since C callers push arguments by position.
FCSIM_EXPORT HBA_STATUS HBA_RegisterForTargetEvents(void (*cb)(void*, HBA_WWN, HBA_WWN, HBA_UINT32), void* d,
                                                    HBA_HANDLE h, HBA_WWN p, HBA_WWN t, HBA_CALLBACKHANDLE* c,
                                                    HBA_UINT32 all)
{
    return fcsim::guarded<fcsim::RegisterForTargetEvents, HBA_STATUS_ERROR>(cb, d, h, p, t, c, all);
}
// b and bs describe a buffer of the caller for the event data, separate from d, which is handed
// back to the callback as its first argument.
FCSIM_EXPORT HBA_STATUS HBA_RegisterForLinkEvents(void (*cb)(void*, HBA_WWN, HBA_UINT32, void*, HBA_UINT32),
                                                  void* d, void* b, HBA_UINT32 bs, HBA_HANDLE h,
                                                  HBA_CALLBACKHANDLE* c)
{
    return fcsim::guarded<fcsim::RegisterForLinkEvents, HBA_STATUS_ERROR>(cb, d, b, bs, h, c);
}
