// The library's life cycle and adapter handles, and the lookups every call
// on an adapter shares (lfc_internal.h).
#include "lfc_internal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include <dlfcn.h>

// Counts the loads of the library and hands out adapter handles, all kept in one shared state
// under a mutex. The first load takes over the root path set beforehand and starts from empty
// tables; the last free empties them again. In between, a query takes the lock, checks the load
// count, has the adapters enumerated and then answers. A handle is a number that maps to an index
// in the adapter list, not a pointer. The helpers convert names, read host attributes and find
// ports for the other calls.
void lfc_traceEscape(const char* call) noexcept
{
    const char* what = "unknown exception";
    try {
        // Rethrows the exception being handled to learn its type, so this function may only run
        // inside a catch handler; with no active exception the throw would end the program.
        throw;
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        // The text belongs to the exception object, which stays alive after this inner handler
        // because the caller is still handling it.
        what = e.what();
    } catch (...) {
    }
    try {
        lfc_trace("%s: %s, the call failed", call, what);
    } catch (...) {
        // A trace function that throws: the failure stays untold.
    }
}

// Fills the whole field: the text is cut to size - 1 bytes and the rest is zeroed, so the result
// is terminated and no old bytes remain. With size 8, nine characters become seven plus one zero.
// The size must be at least 1.
void lfc_copyText(char* dst, size_t size, std::string_view src)
{
    size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

// The most significant byte goes first: 0x1122334455667788 gives wwn[0] = 0x11 and wwn[7] = 0x88.
// lfc_fromWwn is the exact inverse.
HBA_WWN lfc_toWwn(uint64_t v)
{
    HBA_WWN w;
    for (int i = 0; i < 8; i++)
        w.wwn[i] = static_cast<HBA_UINT8>(v >> (56 - 8 * i));
    return w;
}

uint64_t lfc_fromWwn(const HBA_WWN& w)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | w.wwn[i];
    return v;
}

uint64_t lfc_readHostHex(unsigned host, const char* attr)
{
    uint64_t v = 0;
    // An attribute that cannot be read or parsed gives 0, whatever the reader left in v.
    if (!lfc_readAttrHex(lfc_makeHostDir(host) + attr, &v))
        v = 0;
    return v;
}

uint64_t lfc_readFabric(unsigned host)
{
    return lfc_normalizeFabricName(lfc_readHostHex(host, "fabric_name"));
}

// The pointer leads into the adapter list, so it must not be kept beyond the lock or past the last
// free, which destroys that list.
LfcAdapter* lfc_findAdapter(LfcState& s, HBA_HANDLE handle)
{
    if (s.loads == 0)
        return nullptr;
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? nullptr : &s.adapters[it->second];
}

// Tells a handle unknown to a loaded library from a call made while nothing is loaded.
HBA_STATUS lfc_answerNoHandle(const LfcState& s)
{
    return s.loads ? HBA_STATUS_ERROR_INVALID_HANDLE : HBA_STATUS_ERROR;
}

// Reads each port name afresh from the host's attributes and returns the index in a.hosts, not the
// host number.
int lfc_findPortIndex(const LfcAdapter& a, uint64_t wwn)
{
    for (size_t i = 0; i < a.hosts.size(); i++)
        if (lfc_readHostHex(a.hosts[i], "port_name") == wwn)
            return static_cast<int>(i);
    return -1;
}

// Searches the adapter's local ports for one that sees the remote port; the index returned is
// again one into a.hosts, and out receives the remote port.
int lfc_findPortSeeing(const LfcAdapter& a, uint64_t wwn, LfcRport* out)
{
    size_t which;
    if (!lfc_findRport(lfc_getState(), a.hosts.data(), a.hosts.size(), lfc_matchWwn(wwn), &which, out))
        return -1;
    return static_cast<int>(which);
}

namespace {

constexpr HBA_UINT32 kLibVersion = HBA_LIBVERSION;

// Handles run from 1 to 0xFFFF, and 0 means failure. Numbers still in use are skipped, and after
// 0xFFFF the count goes on at 1.
HBA_HANDLE newHandle(LfcState& s, size_t adapter)
{
    // With all 65535 numbers taken the loop below would never end, so this check has to come
    // first.
    if (s.handles.size() >= 0xFFFF)
        return 0;
    while (s.handles.count(s.nextHandle) || s.nextHandle == 0)
        s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    HBA_HANDLE h = s.nextHandle;
    s.nextHandle = s.nextHandle >= 0xFFFF ? 1 : s.nextHandle + 1;
    s.handles.emplace(h, adapter);
    return h;
}

void dropAll(LfcState& s)
{
    // Swapping with an empty temporary also releases the memory, which clear() would keep.
    // nextHandle is left alone, so numbering goes on across loads instead of starting again at 1.
    std::vector<LfcAdapter>().swap(s.adapters);
    std::unordered_map<HBA_HANDLE, size_t>().swap(s.handles);
    std::set<std::string>().swap(s.traced);
    s.enumerated = false;
    lfc_forgetRports(s);
    lfc_freePciNames(s);
}

} // namespace

void lfc_setRoot(const char* root)
{
    LfcState& s = lfc_getState();
    std::lock_guard<std::mutex> lock(s.lock);
    // Only noted here: the root takes effect at the next load that starts from a count of 0. A
    // null or empty path means "/", and a closing slash is added when absent.
    s.nextRoot = root && *root ? root : "/";
    if (s.nextRoot.back() != '/')
        s.nextRoot += '/';
}

void lfc_setIoctl(LfcIoctlFn fn)
{
    LfcState& s = lfc_getState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.ioctlFn = fn;
}

void lfc_setTrace(LfcTraceFn fn)
{
    LfcState& s = lfc_getState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.traceFn = fn;
}

HBA_UINT32 lfc_getVersion() noexcept
{
    return kLibVersion;
}

HBA_STATUS lfc_loadLibrary() noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.loads == 0) {
            std::string root = s.nextRoot; // the one step that can fail
            // The swap cannot throw, so if the copy above fails, the old root and the load count
            // of 0 are untouched.
            s.root.swap(root);
            dropAll(s);
        }
        s.loads++;
        return HBA_STATUS_OK;
    });
}

HBA_STATUS lfc_freeLibrary() noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.loads == 0)
            return HBA_STATUS_ERROR;
        // Each load needs its own free; the adapters and handles survive until the count reaches
        // 0.
        if (--s.loads == 0)
            dropAll(s);
        return HBA_STATUS_OK;
    });
}

HBA_UINT32 lfc_getNumberOfAdapters() noexcept
{
    return lfc_guard(__func__, 0, [&]() -> HBA_UINT32 {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.loads)
            return 0;
        lfc_enumerateAdapters(s);
        return static_cast<HBA_UINT32>(s.adapters.size());
    });
}

HBA_STATUS lfc_getAdapterName(HBA_UINT32 index, char* name) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.loads)
            return HBA_STATUS_ERROR;
        lfc_enumerateAdapters(s);
        // The index is checked before the buffer, so a bad index with a null name is reported as
        // an illegal index.
        if (index >= s.adapters.size())
            return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        if (!name)
            return HBA_STATUS_ERROR_ARG;
        // All 256 bytes are written, padding included, so the caller's buffer must be that large.
        lfc_copyText(name, 256, s.adapters[index].name);
        return HBA_STATUS_OK;
    });
}

HBA_HANDLE lfc_openAdapter(char* name) noexcept
{
    return lfc_guard(__func__, 0, [&]() -> HBA_HANDLE {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.loads || !name)
            return 0;
        lfc_enumerateAdapters(s);
        // The name must match exactly. Opening the same adapter twice gives two separate handles.
        for (size_t i = 0; i < s.adapters.size(); i++)
            if (s.adapters[i].name == name)
                return newHandle(s, i);
        return 0;
    });
}

HBA_STATUS lfc_openAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) noexcept
{
    return lfc_guard(__func__, HBA_STATUS_ERROR, [&]() -> HBA_STATUS {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.loads)
            return HBA_STATUS_ERROR;
        if (!handle)
            return HBA_STATUS_ERROR_ARG;
        *handle = 0;
        lfc_enumerateAdapters(s);
        uint64_t w = lfc_fromWwn(wwn);
        int found = -1, matches = 0;
        for (size_t i = 0; i < s.adapters.size(); i++) {
            const LfcAdapter& a = s.adapters[i];
            // The WWN may name one of the adapter's ports or its node; the node name is read from
            // the first host only.
            bool hit = lfc_findPortIndex(a, w) >= 0 ||
                       (!a.hosts.empty() && lfc_readHostHex(a.hosts[0], "node_name") == w);
            if (hit) {
                if (found < 0)
                    found = static_cast<int>(i);
                // The search goes on after the first hit, since a WWN shared by two adapters must
                // be answered as ambiguous and not by the first of them.
                matches++;
            }
        }
        if (found < 0)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        if (matches > 1)
            return HBA_STATUS_ERROR_AMBIGUOUS_WWN;
        *handle = newHandle(s, static_cast<size_t>(found));
        // A zero handle here means that the handle numbers ran out.
        return *handle ? HBA_STATUS_OK : HBA_STATUS_ERROR;
    });
}

void lfc_closeAdapter(HBA_HANDLE handle) noexcept
{
    lfc_guard(__func__, [&] {
        LfcState& s = lfc_getState();
        std::lock_guard<std::mutex> lock(s.lock);
        // An unknown handle erases nothing. The adapter itself stays listed, and its other handles
        // remain valid.
        s.handles.erase(handle);
    });
}

void lfc_refreshInformation(HBA_HANDLE handle) noexcept
{
    lfc_guard(__func__, [&] {
        lfc_callOnAdapter(handle, true, [](LfcState& s, LfcAdapter& a) -> HBA_STATUS {
            // Nothing is read here: clearing the flag and the remote ports makes later calls fetch
            // them again. The remote ports are dropped for the whole state, not just this adapter.
            a.attrsRead = false;
            lfc_forgetRports(s);
            return HBA_STATUS_OK;
        });
    });
}

void lfc_refreshAdapterConfiguration() noexcept
{
    // Handles keep naming their adapters: the grouping is read once per load.
}

HBA_UINT32 lfc_getVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* attrs) noexcept
{
    return lfc_guard(__func__, 0, [&]() -> HBA_UINT32 {
        if (attrs) {
            std::memset(attrs, 0, sizeof *attrs);
            attrs->final = 1;
            Dl_info info;
            // Looking up the address of this very function yields the path of the binary that
            // contains it. If the lookup fails, LibPath stays empty.
            if (dladdr(reinterpret_cast<void*>(&lfc_getVendorLibraryAttributes), &info) && info.dli_fname)
                lfc_copyText(attrs->LibPath, sizeof attrs->LibPath, info.dli_fname);
            lfc_copyText(attrs->VName, sizeof attrs->VName, "Quill Linux FC");
            lfc_copyText(attrs->VVersion, sizeof attrs->VVersion, "1.0");
        }
        return kLibVersion;
    });
}
