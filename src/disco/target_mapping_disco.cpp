// FCP target mappings: the per-port call first, the adapter-wide call as
// fallback, both appending to the same TargetMapping.
#include "target_mapping_disco.h"
#include "target_mapping_disco_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assets.h"
#include "text.h"
#include "fcadisco.h"
#include "trace.h"
#include "vector.h"

// The library's mapping layouts: a 32-bit count, the first entry 8 bytes in.
static_assert(sizeof(HBA_FCPSCSIENTRY) == 304, "adapter-wide mapping entry layout");
// The library writes its entries at its own stride, so a struct of any other size would misplace
// every entry after the first. The build stops here instead.
static_assert(sizeof(HBA_FCPSCSIENTRYV2) == 560, "per-port mapping entry layout");
static_assert(offsetof(HBA_FCPTARGETMAPPING, entry) == 8, "adapter-wide mapping layout");
static_assert(offsetof(HBA_FCPTARGETMAPPINGV2, entry) == 8, "per-port mapping layout");

namespace {

constexpr char kOpenFailure[] = "bindscan: could not open adapter with PWWN \"%s\"\n";

// A mapping buffer of type M for `count` entries of type E, or null.
template <typename M, typename E>
M* allocMapping(int count)
{
    // This also turns away the -1 that reportedCount gives for an oversized count, and a reported
    // count of 0, so neither reaches the cast to size_t.
    if (count < 1)
        return nullptr;
    const size_t n = static_cast<size_t>(count);
    // Dividing the room left after the header, rather than multiplying first, keeps the test
    // itself from wrapping.
    if (n > (SIZE_MAX - offsetof(M, entry)) / sizeof(E))
        return nullptr;
    // The first fetch of 1024 entries takes 8 + 1024 * 560 = 573448 bytes for the per-port layout
    // and 8 + 1024 * 304 = 311304 for the adapter-wide one.
    M* mapping = static_cast<M*>(calloc(1, offsetof(M, entry) + n * sizeof(E)));
    // On the way in, this field tells the library how many entries fit; the call then overwrites
    // it with its own count.
    if (mapping != nullptr)
        mapping->NumberOfEntries = static_cast<HBA_UINT32>(count);
    return mapping;
}

// Entry count reported by the library, as the int the buffer functions take
// (a count beyond INT_MAX can never be allocated).
int reportedCount(HBA_UINT32 numberOfEntries)
{
    // For example, 3000 stays 3000, while 3000000000 becomes -1 and makes allocMapping return
    // null.
    return numberOfEntries > static_cast<HBA_UINT32>(INT32_MAX) ? -1 : static_cast<int>(numberOfEntries);
}

// Copies the entries of a mapping of type M into mapping->mapEntries.
template <typename M>
int copyEntries(const M* buffer, int allocated, TargetMapping* mapping)
{
    if (buffer == nullptr || mapping == nullptr)
        return 1;
    HBA_UINT32 count = buffer->NumberOfEntries;
    // A negative value must become 0 before the cast below: -1 would turn into 4294967295 and lift
    // the limit on the copy.
    if (allocated < 0)
        allocated = 0;
    // The library's count is not enough on its own: with 1024 allocated and 1500 reported, only
    // 1024 entries are read, as the rest would lie past the buffer.
    if (count > static_cast<HBA_UINT32>(allocated))
        count = static_cast<HBA_UINT32>(allocated);
    // The entry array runs past its declared length of one.
    const auto* entries = &buffer->entry[0];
    for (HBA_UINT32 i = 0; i < count; ++i) {
        TargetMappingEntry* entry = fca_createTargetMappingEntry();
        if (entry == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMapEntry memory allocation failure.\n");
            // Entries appended in earlier rounds stay in mapEntries; the 1 tells the caller that
            // the copy stopped early.
            return 1;
        }
        // Only members that both layouts share are read, which lets one template serve both. The
        // extra 256 bytes of a per-port entry (560 - 304) are not carried over.
        const auto& source = entries[i];
        textCopyField(entry->osDeviceName, source.ScsiId.OSDeviceName);
        entry->scsiBusNumber = source.ScsiId.ScsiBusNumber;
        entry->scsiTargetNumber = source.ScsiId.ScsiTargetNumber;
        entry->scsiOSLun = source.ScsiId.ScsiOSLun;
        entry->fcId = source.FcpId.FcId;
        fcad_wwnToString(source.FcpId.NodeWWN, entry->nodeWWN);
        fcad_wwnToString(source.FcpId.PortWWN, entry->portWWN);
        entry->fcpLun = fcad_hbaToU64(source.FcpId.FcpLun);
        if (vectorAppend(mapping->mapEntries, entry) == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMap->mapEntries append failure.\n");
            // The list did not take the entry, so it still belongs to this function and is
            // released here.
            fca_destroyTargetMappingEntry(entry);
            return 0;
        }
    }
    return 0;
}

} // namespace

// Gives callers outside this file access to the template above, which has internal linkage;
// discoverWith uses the template directly.
HBA_FCPTARGETMAPPINGV2* fcad_getTmapStructV2(int count)
{
    return allocMapping<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(count);
}

HBA_FCPTARGETMAPPING* fcad_getTmapStruct(int count)
{
    return allocMapping<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>(count);
}

int fcad_setTmapEntryV2(const HBA_FCPTARGETMAPPINGV2* buffer, int allocated, TargetMapping* mapping)
{
    return copyEntries(buffer, allocated, mapping);
}

int fcad_setTmapEntry(const HBA_FCPTARGETMAPPING* buffer, int allocated, TargetMapping* mapping)
{
    return copyEntries(buffer, allocated, mapping);
}

namespace {

// What differs between the per-port and the adapter-wide call: the buffer
// layout, the library call, the flag the record gets, and the trace texts
// (each with one %d: the entry count, the status, the copy result).
struct PerPortCall {
    using Mapping = HBA_FCPTARGETMAPPINGV2;
    using Entry = HBA_FCPSCSIENTRYV2;
    static HBA_STATUS fetch(HBA_HANDLE handle, HBA_WWN port, Mapping* buffer)
    {
        return HBA_GetFcpTargetMappingV2(handle, port, buffer);
    }
    static constexpr int portIsSpecific = 1;
    static constexpr const char* allocFailure =
        "bindscan: mappingV2 memory allocation failure, numLuns = %d\n";
    static constexpr const char* callFailure = "bindscan: HBA_GetFcpTargetMappingV2 = %d\n";
    static constexpr const char* copyFailure = "bindscan: setTmapEntryV2 = %d\n";
};

struct AdapterWideCall {
    using Mapping = HBA_FCPTARGETMAPPING;
    using Entry = HBA_FCPSCSIENTRY;
    // The port name is accepted but ignored, so that discoverWith can call both variants with the
    // same arguments.
    static HBA_STATUS fetch(HBA_HANDLE handle, HBA_WWN, Mapping* buffer)
    {
        return HBA_GetFcpTargetMapping(handle, buffer);
    }
    static constexpr int portIsSpecific = 0;
    static constexpr const char* allocFailure = "bindscan: mapping memory allocation failure, numLuns = %d\n";
    static constexpr const char* callFailure = "bindscan: HBA_GetFcpTargetMapping = %d\n";
    static constexpr const char* copyFailure = "bindscan: setTmapEntry = %d\n";
};

// Fetches into a buffer of FCAD_TMAP_FIRST_COUNT entries, once more into
// one of the reported count when the library has more, and copies the
// entries. 0 on success, 1 on failure.
template <typename Call>
int discoverWith(HBA_HANDLE handle, HBA_WWN adapterPortWWN, TargetMapping* mapping)
{
    using Mapping = typename Call::Mapping;
    using Entry = typename Call::Entry;
    if (mapping == nullptr)
        return 1;
    int allocated = FCAD_TMAP_FIRST_COUNT;
    Mapping* buffer = allocMapping<Mapping, Entry>(allocated);
    if (buffer == nullptr) {
        QUILL_TRACE(TRACE_ERR, Call::allocFailure, allocated);
        return 1;
    }
    HBA_STATUS status = Call::fetch(handle, adapterPortWWN, buffer);
    if (status == HBA_STATUS_ERROR_MORE_DATA) {
        QUILL_TRACE(TRACE_INFO, "Trying HBA_GetFcpTargetMapping() call...\n");
        // The needed count is in the old buffer, so it has to be read before the free. If the
        // library reports 3000, the second buffer holds exactly 3000 entries.
        allocated = reportedCount(buffer->NumberOfEntries);
        free(buffer);
        buffer = allocMapping<Mapping, Entry>(allocated);
        if (buffer == nullptr) {
            QUILL_TRACE(TRACE_ERR, Call::allocFailure, allocated);
            return 1;
        }
        // There is no third attempt: if the mappings grew in between and the library asks for more
        // again, that status counts as a failure below.
        status = Call::fetch(handle, adapterPortWWN, buffer);
    }
    // Up to here the record has not been touched, so a failed fetch leaves no entries behind for
    // the fallback to add to.
    if (status != HBA_STATUS_OK) {
        QUILL_TRACE(TRACE_WARN, Call::callFailure, static_cast<int>(status));
        free(buffer);
        return 1;
    }
    // Set only once a fetch has succeeded, so the flag names the last call that delivered data,
    // even if the copy then fails.
    mapping->portIsSpecific = Call::portIsSpecific;
    // Passes the size of the buffer in use, 1024 or the reported count, since the copy limit
    // depends on it.
    const int copied = copyEntries(buffer, allocated, mapping);
    free(buffer);
    if (copied != 0) {
        QUILL_TRACE(TRACE_WARN, Call::copyFailure, copied);
        return 1;
    }
    return 0;
}

} // namespace

int fcad_discoverTargetMappingV2(HBA_HANDLE handle, HBA_WWN adapterPortWWN, TargetMapping* mapping)
{
    return discoverWith<PerPortCall>(handle, adapterPortWWN, mapping);
}

int fcad_discoverTargetMapping(HBA_HANDLE handle, TargetMapping* mapping)
{
    HBA_WWN unused {};
    return discoverWith<AdapterWideCall>(handle, unused, mapping);
}

void fcad_discoverAllTargetMappings(PtrVector* adapterPortWWNs, PtrVector* targetMappings)
{
    if (adapterPortWWNs == nullptr || targetMappings == nullptr)
        return;
    // The size is taken once, before the loop.
    const int size = static_cast<int>(vectorSize(adapterPortWWNs));
    for (int i = 0; i < size; ++i) {
        const char* text = static_cast<const char*>(vectorElementAt(adapterPortWWNs, i));
        if (text == nullptr)
            continue;
        QUILL_TRACE(TRACE_INFO, "TargetMapping adapterPortWWN: %s\n", text);
        TargetMapping* mapping = fca_createTargetMapping();
        if (mapping == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMap - Memory allocation failure.\n");
            return;
        }
        // The record joins the list before it is filled, so a port that fails later still shows
        // up. From here on the list holds it, and only a failed append may destroy it.
        if (vectorAppend(targetMappings, mapping) == nullptr) {
            fca_destroyTargetMapping(mapping);
            return;
        }
        textCopy(mapping->adapterPortWWN, FCA_WWN_TEXT_SIZE, text);

        HBA_WWN portWWN;
        // Declared inside the loop body, so its destructor runs at the end of each pass, also on
        // the continue below, before the next port is opened. portWWN has no value until this call
        // and is read only after the handle check.
        FcadAdapterCloser adapter(fcad_openAdapterHoldingPortText(text, kOpenFailure, &portWWN));
        if (adapter.handle() == 0)
            continue;
        const int perPort = fcad_discoverTargetMappingV2(adapter.handle(), portWWN, mapping);
        if (perPort == 1) {
            QUILL_TRACE(TRACE_WARN, "bindscan: discoverTargetMappingV2 = %d\n", perPort);
            // This call is not limited to portWWN, so the entries can include mappings seen
            // through other ports of the same adapter. Its result is only traced: if it fails too,
            // the record stays listed with whatever it has.
            const int adapterWide = fcad_discoverTargetMapping(adapter.handle(), mapping);
            QUILL_TRACE(TRACE_WARN, "bindscan: discoverTargetMapping = %d\n", adapterWide);
        }
    }
}
