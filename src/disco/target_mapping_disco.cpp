// FCP target mappings: the per-port call first, the adapter-wide call as
// fallback, both appending to the same TargetMapping.
#include "target_mapping_disco.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assets.h"
#include "fcadisco.h"
#include "trace.h"
#include "vector.h"

// The library's mapping layouts: a 32-bit count, the first entry 8 bytes in.
static_assert(sizeof(HBA_FCPSCSIENTRY) == 304, "adapter-wide mapping entry layout");
static_assert(sizeof(HBA_FCPSCSIENTRYV2) == 560, "per-port mapping entry layout");
static_assert(offsetof(HBA_FCPTARGETMAPPING, entry) == 8, "adapter-wide mapping layout");
static_assert(offsetof(HBA_FCPTARGETMAPPINGV2, entry) == 8, "per-port mapping layout");

namespace {

// A mapping buffer of type M for `count` entries of type E, or null.
template <typename M, typename E>
M* allocMapping(int count)
{
    if (count < 1)
        return nullptr;
    const size_t n = static_cast<size_t>(count);
    if (n > (SIZE_MAX - offsetof(M, entry)) / sizeof(E))
        return nullptr;
    M* mapping = static_cast<M*>(calloc(1, offsetof(M, entry) + n * sizeof(E)));
    if (mapping != nullptr)
        mapping->NumberOfEntries = static_cast<HBA_UINT32>(count);
    return mapping;
}

// Entry count reported by the library, as the int the buffer functions take
// (a count beyond INT_MAX can never be allocated).
int reportedCount(HBA_UINT32 numberOfEntries)
{
    return numberOfEntries > static_cast<HBA_UINT32>(INT32_MAX) ? -1 : static_cast<int>(numberOfEntries);
}

// Copies the entries of a mapping of type M into mapping->mapEntries.
template <typename M>
int copyEntries(const M* buffer, int allocated, TargetMapping* mapping)
{
    if (buffer == nullptr || mapping == nullptr)
        return 1;
    HBA_UINT32 count = buffer->NumberOfEntries;
    if (allocated < 0)
        allocated = 0;
    if (count > static_cast<HBA_UINT32>(allocated))
        count = static_cast<HBA_UINT32>(allocated);
    // The entry array runs past its declared length of one.
    const auto* entries = &buffer->entry[0];
    for (HBA_UINT32 i = 0; i < count; ++i) {
        TargetMappingEntry* entry = fcad_createTargetMappingEntry();
        if (entry == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMapEntry memory allocation failure.\n");
            return 1;
        }
        const auto& source = entries[i];
        fcad_copyField(entry->osDeviceName, source.ScsiId.OSDeviceName);
        entry->scsiBusNumber = source.ScsiId.ScsiBusNumber;
        entry->scsiTargetNumber = source.ScsiId.ScsiTargetNumber;
        entry->scsiOSLun = source.ScsiId.ScsiOSLun;
        entry->fcId = source.FcpId.FcId;
        fcad_wwnToString(source.FcpId.NodeWWN, entry->nodeWWN);
        fcad_wwnToString(source.FcpId.PortWWN, entry->portWWN);
        entry->fcpLun = hbaToU64(source.FcpId.FcpLun);
        if (vectorAppend(mapping->mapEntries, entry) == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMap->mapEntries append failure.\n");
            fcad_destroyTargetMappingEntry(entry);
            return 0;
        }
    }
    return 0;
}

}  // namespace

HBA_FCPTARGETMAPPINGV2* getTmapStructV2(int count)
{
    return allocMapping<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>(count);
}

HBA_FCPTARGETMAPPING* getTmapStruct(int count)
{
    return allocMapping<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>(count);
}

int setTmapEntryV2(const HBA_FCPTARGETMAPPINGV2* buffer, int allocated, TargetMapping* mapping)
{
    return copyEntries(buffer, allocated, mapping);
}

int setTmapEntry(const HBA_FCPTARGETMAPPING* buffer, int allocated, TargetMapping* mapping)
{
    return copyEntries(buffer, allocated, mapping);
}

int discoverTargetMappingV2(HBA_HANDLE handle, HBA_WWN adapterPortWWN, TargetMapping* mapping)
{
    if (mapping == nullptr)
        return 1;
    int allocated = FCAD_TMAP_FIRST_COUNT;
    HBA_FCPTARGETMAPPINGV2* buffer = getTmapStructV2(allocated);
    if (buffer == nullptr) {
        QUILL_TRACE(TRACE_ERR, "bindscan: mappingV2 memory allocation failure, numLuns = %d\n", allocated);
        return 1;
    }
    HBA_STATUS status = HBA_GetFcpTargetMappingV2(handle, adapterPortWWN, buffer);
    if (status == HBA_STATUS_ERROR_MORE_DATA) {
        QUILL_TRACE(TRACE_INFO, "Trying HBA_GetFcpTargetMapping() call...\n");
        allocated = reportedCount(buffer->NumberOfEntries);
        free(buffer);
        buffer = getTmapStructV2(allocated);
        if (buffer == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: mappingV2 memory allocation failure, numLuns = %d\n", allocated);
            return 1;
        }
        status = HBA_GetFcpTargetMappingV2(handle, adapterPortWWN, buffer);
    }
    if (status != HBA_STATUS_OK) {
        QUILL_TRACE(TRACE_WARN, "bindscan: HBA_GetFcpTargetMappingV2 = %d\n", static_cast<int>(status));
        free(buffer);
        return 1;
    }
    mapping->portIsSpecific = 1;
    const int copied = setTmapEntryV2(buffer, allocated, mapping);
    free(buffer);
    if (copied != 0) {
        QUILL_TRACE(TRACE_WARN, "bindscan: setTmapEntryV2 = %d\n", copied);
        return 1;
    }
    return 0;
}

int discoverTargetMapping(HBA_HANDLE handle, TargetMapping* mapping)
{
    if (mapping == nullptr)
        return 1;
    int allocated = FCAD_TMAP_FIRST_COUNT;
    HBA_FCPTARGETMAPPING* buffer = getTmapStruct(allocated);
    if (buffer == nullptr) {
        QUILL_TRACE(TRACE_ERR, "bindscan: mapping memory allocation failure, numLuns = %d\n", allocated);
        return 1;
    }
    HBA_STATUS status = HBA_GetFcpTargetMapping(handle, buffer);
    if (status == HBA_STATUS_ERROR_MORE_DATA) {
        QUILL_TRACE(TRACE_INFO, "Trying HBA_GetFcpTargetMapping() call...\n");
        allocated = reportedCount(buffer->NumberOfEntries);
        free(buffer);
        buffer = getTmapStruct(allocated);
        if (buffer == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: mapping memory allocation failure, numLuns = %d\n", allocated);
            return 1;
        }
        status = HBA_GetFcpTargetMapping(handle, buffer);
    }
    if (status != HBA_STATUS_OK) {
        QUILL_TRACE(TRACE_WARN, "bindscan: HBA_GetFcpTargetMapping = %d\n", static_cast<int>(status));
        free(buffer);
        return 1;
    }
    mapping->portIsSpecific = 0;
    const int copied = setTmapEntry(buffer, allocated, mapping);
    free(buffer);
    if (copied != 0) {
        QUILL_TRACE(TRACE_WARN, "bindscan: setTmapEntry = %d\n", copied);
        return 1;
    }
    return 0;
}

void fcad_discoverAllTargetMappings(PtrVector* adapterPortWWNs, PtrVector* targetMappings)
{
    if (adapterPortWWNs == nullptr || targetMappings == nullptr)
        return;
    const int size = static_cast<int>(vectorSize(adapterPortWWNs));
    for (int i = 0; i < size; ++i) {
        const char* text = static_cast<const char*>(vectorElementAt(adapterPortWWNs, i));
        if (text == nullptr)
            continue;
        QUILL_TRACE(TRACE_INFO, "TargetMapping adapterPortWWN: %s\n", text);
        TargetMapping* mapping = fcad_createTargetMapping();
        if (mapping == nullptr) {
            QUILL_TRACE(TRACE_ERR, "bindscan: targetMap - Memory allocation failure.\n");
            return;
        }
        if (vectorAppend(targetMappings, mapping) == nullptr) {
            fcad_destroyTargetMapping(mapping);
            return;
        }
        fcad_copyText(mapping->adapterPortWWN, FCAD_WWN_TEXT_SIZE, text);

        HBA_WWN portWWN;
        fcad_stringToWWN(text, &portWWN);
        HBA_HANDLE handle = 0;
        HBA_UINT32 portIndex = 0;
        HBA_PORTATTRIBUTES portAttributes;
        if (fcad_simulateOpenAdapterByWWN(portWWN, &handle, &portIndex, &portAttributes) != HBA_STATUS_OK) {
            // Ends with a newline so the next message starts its own line.
            QUILL_TRACE(TRACE_WARN, "bindscan: could not open adapter with PWWN \"%s\"\n", text);
            continue;
        }
        FcadAdapterCloser closer(handle);
        const int perPort = discoverTargetMappingV2(handle, portWWN, mapping);
        if (perPort == 1) {
            QUILL_TRACE(TRACE_WARN, "bindscan: discoverTargetMappingV2 = %d\n", perPort);
            const int adapterWide = discoverTargetMapping(handle, mapping);
            QUILL_TRACE(TRACE_WARN, "bindscan: discoverTargetMapping = %d\n", adapterWide);
        }
    }
}
